// Tests of scanning through WIA against the in-process fake WIA objects: the
// device layer, the banded transfer with its faults, the scanner list and the
// scan commands through the real dialogs into the page store.
#include "scan/wiascan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/dialogdriver.h"
#include "fakesource.h"
#include "fakewia.h"
#include "foundation/messages.h"
#include "pageimage.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "resources/resourceids.h"
#include "scan/scanflow.h"
#include "scan/scanlog.h"
#include "scan/scannedimage.h"
#include "scan/wiatransfer.h"
#include "scanprofile.h"

namespace wiascan_test {

using namespace scanprofile;

namespace fs = std::filesystem;
using fakewia::Bytes;
using fakewia::Wia;

int ReadNextPagePosts = 0;
std::vector<int> AskedAtCounter;  // the page counter each time the question between pages came
int ScansWanted = 0;              // "Scan" answers before "Finish"
// The hooks hand out the addresses of these two and of Selected, so the scan code reads its
// settings from here. Listing the scanners also writes to Selected when the chosen name is not
// found.
int32_t ScannerResolution = 300, ScannerPixelType = 1;
wchar_t Selected[256] = L"";

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PM_READNEXTPAGE) {
        ReadNextPagePosts++;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// An engraved page (tests/fixtures/pages) as a top-down memory bitmap of
// the depth asked for: 1 bit (0 black, leftmost pixel in the top bit) or 8.
Bytes FixturePage(const char* name, int bits, int32_t* width, int32_t* height) {
    BitPage page;
    std::string error;
    EXPECT_TRUE(ReadPageImage(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".tif", &page, &error))
        << error;
    // Rows are padded to whole 32-bit words. A width of 100 takes (100 + 31) / 32 = 4 words or 16
    // bytes at 1 bit, and 25 words or 100 bytes at 8 bits. The source page is laid out by the same
    // rule at 1 bit.
    const int64_t stride = ((int64_t(page.width) * bits + 31) / 32) * 4;
    const int64_t source = ((page.width + 31) / 32) * 4;
    Bytes rows(size_t(stride * page.height), 0);
    for (int32_t y = 0; y < page.height; y++) {
        uint8_t* row = rows.data() + y * stride;
        for (int32_t x = 0; x < page.width; x++) {
            // The two formats differ in bit order and in colour. In the source the leftmost pixel
            // is the lowest bit and a set bit is black; in the target it is the top bit and a set
            // bit is white. Pixel 10 is bit 2 of source byte 1 and mask 0x20 of target byte 1. The
            // rows start as zeros, so at 1 bit only white pixels are written.
            const bool black = (page.bytes[size_t(y * source + x / 8)] >> (x % 8)) & 1;
            if (bits == 8)
                row[x] = black ? 0 : 255;
            else if (!black)
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    *width = page.width;
    *height = page.height;
    // A negative height in a bitmap header means that the top row comes first, which is the order
    // in which the loop filled the rows.
    return fakewia::MemoryBitmap(page.width, -page.height, bits, rows);
}

// A small 1-bit image: width 100 (16-byte rows), rows alternately black and white.
Bytes SmallPage(int32_t headerHeight, int rows) {
    Bytes pixels;
    for (int y = 0; y < rows; y++)
        for (int i = 0; i < 16; i++) pixels.push_back(y % 2 ? 0xFF : 0x00);
    return fakewia::MemoryBitmap(100, headerHeight, 1, pixels);
}

// The page name dialog of the thread once it shows. The scan dialog (ended
// but not yet destroyed while the scan runs inside it, and holding an item
// of the same number) and the transfer's progress window are dialogs too.
HWND NameDialog(DWORD thread, HWND scanDialog) {
    // The callback has to be a plain function and cannot capture, so the window to skip and the
    // result travel through lParam. Returning FALSE ends the enumeration at the first match. With
    // no match the result is null, and the caller may ask again.
    struct Search {
        HWND except, found;
    } search{scanDialog, nullptr};
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            if (window == s->except || !IsWindowVisible(window) || !GetDlgItem(window, IDC_SCANNED_NAME))
                return TRUE;
            s->found = window;
            return FALSE;
        },
        LPARAM(&search));
    return search.found;
}

std::vector<std::wstring> StoredNames() {
    std::vector<std::wstring> names;
    for (int i = 0; i < PageList.count; i++) names.emplace_back(PageList.records[i].name);
    return names;
}

// The written values of one item property, in order.
std::vector<int32_t> Written(PROPID id) {
    std::vector<int32_t> values;
    for (const auto& w : Wia().writes)
        if (w.first == id) values.push_back(w.second);
    return values;
}

// A page store in a temporary profile, a frame, the fake WIA world with one
// flatbed ("Flatbed One", selected), and a TWAIN manager that cannot open.
class WiaScan : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(profile_.Open(L"wiascan"));
        AppInstance = GetModuleHandleW(nullptr);
        PageList.count = 0;
        CurrentStoredPage = -1;
        ScanPageNameBase = kUseDefaultPageName;
        ReadNextPagePosts = 0;
        AskedAtCounter.clear();
        ScansWanted = 0;
        wcscpy(Selected, L"Flatbed One");
        ScanState = ScanStateRecord{};
        ScannedPageCounter = 0;
        MainFrameWindow = MakeFrame(L"WiaScanTestFrame", FrameProc);
        // Starts from the shared hooks and replaces only the scanner settings and the question
        // between pages, so that no dialog has to be answered there.
        ScanFlowHooks hooks = SettingsHooks();
        hooks.settings.selectedScanner = Selected;
        hooks.settings.scannerResolution = &ScannerResolution;
        hooks.settings.scannerPixelType = &ScannerPixelType;
        hooks.askScanAnother = [] {
            AskedAtCounter.push_back(ScannedPageCounter);
            // Stands in for the user's answer: a raised counter means another page, -1 means
            // finish. With ScansWanted at 2, two questions are answered with a scan and the third
            // with finish.
            ScannedPageCounter = ScansWanted-- > 0 ? ScannedPageCounter + 1 : -1;
        };
        SetScanFlowHooks(hooks);
        fakesource::Install();
        // With a manager that cannot open, a fall back to TWAIN shows up as a message box and not
        // as a scan.
        fakesource::Fake().openManagerAnswer = TWRC_FAILURE;
        fakewia::Install();
        Wia().scanners.push_back(fakewia::Flatbed(L"Flatbed One", L"{dev-1}"));
    }
    void TearDown() override {
        // Lets go of the device manager and the scanner while the fake that supplied them is still
        // installed.
        ReleaseWia();
        fakewia::Uninstall();
        SetDsmEntryForTesting(nullptr);
        SetScanFlowHooks(ScanFlowHooks{});
        DestroyWindow(MainFrameWindow);
        MainFrameWindow = nullptr;
        FreePageImageAreas();
        PageList.count = 0;
        profile_.Close();
    }
    // The reference points into a vector that some tests insert into, erase from or assign anew,
    // so call this again afterwards and don't keep the result.
    static fakewia::Scanner& Scanner() { return Wia().scanners[0]; }
    // A null window takes the messages of the whole thread, including those for dialogs and the
    // progress window, and not just the frame's.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // The selected scanner opened, as a scan opens it.
    static ScannerDevice* Open() {
        EXPECT_TRUE(CreateWiaDeviceManager());
        EXPECT_TRUE(OpenWiaScanner());
        return OpenedWiaScanner();
    }
    // One scan at 300 dpi without a frame on a later page of a one-page
    // command: the page takes its default name without asking.
    static bool ScanOneLaterPage(bool grey = false) {
        ScanState.onePage = true;
        ScanState.namePrompt = false;
        return ScanWithWia(grey, 300, ScanFrame{0, 0, 8500, 0});
    }
    scanprofile::ScanProfile profile_;
};

TEST_F(WiaScan, ScanDialogStoresOneBitAndGreyPagesOfTheSelectedScanner) {
    struct Case {
        const char* name;
        std::set<int32_t> depths;
        int bits;
        int32_t mode;  // of the stored page image
    } cases[] = {
        {"black and white only", {1},    1, 18},
        {"grey",                 {1, 8}, 8, 21},
    };
    int32_t width = 0, height = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageList.count = 0;
        ScanPageNameBase = kUseDefaultPageName;
        // Another scanner is put in front, so a scan that took the first one instead of the
        // selected name would use the wrong device. Flatbed One is at index 1 until the erase at
        // the end of the loop puts it back at 0.
        Wia().scanners.insert(Wia().scanners.begin(), fakewia::Flatbed(L"Another", L"{dev-0}"));
        Wia().scanners[1].depths = c.depths;
        Wia().scanners[1].image = FixturePage("barsymbols", c.bits, &width, &height);
        Wia().writes.clear();
        // Taken out here and captured, because the search for the name dialog must look at the
        // thread that shows the dialogs, whichever thread runs the second callback.
        const DWORD self = GetCurrentThreadId();
        dialogdriver::RunDialog(
            [] {
                ScanOnePageCommand();
                return INT_PTR(0);
            },
            [self](HWND dialog) {
                wchar_t caption[64] = L"";
                GetWindowTextW(dialog, caption, 64);
                EXPECT_STREQ(L"Flatbed One", caption);
                // Posted: a WIA scan runs to its end inside the click, name dialog included.
                PostMessageW(dialog, WM_COMMAND, IDC_SCAN_SCAN, 0);
                // The page name dialog follows while the scan is still on the stack.
                HWND named = nullptr;
                // Polls up to 500 times with 10 ms between, about five seconds, since the dialog
                // shows up only after the transfer. If it doesn't come, the assert below ends the
                // callback before the click.
                for (int i = 0; i < 500 && !(named = NameDialog(self, dialog)); i++) Sleep(10);
                ASSERT_NE(nullptr, named);
                dialogdriver::Click(named, IDC_SCANNED_NAME_OK);
            });
        Pump();
        // The first page's name comes back in both cases because the list and the name base were
        // reset at the top of the loop.
        EXPECT_EQ(std::vector<std::wstring>{L"Score 1, Page 1"}, StoredNames());
        EXPECT_EQ(width, PageImageSize.width);
        EXPECT_EQ(height, PageImageSize.height);
        EXPECT_EQ(c.mode, PageImageSize.mode);
        EXPECT_EQ(300, PageImageAreas.resolutionDpi);
        // The whole list is compared, so the resolution must be written exactly once. For the
        // depth only the last value written counts.
        EXPECT_EQ(std::vector<int32_t>{300}, Written(WIA_IPS_YRES));
        EXPECT_EQ(c.bits, Written(WIA_IPA_DEPTH).back());
        EXPECT_EQ(1, ReadNextPagePosts);
        EXPECT_TRUE(Boxes.empty());
        ReadNextPagePosts = 0;
        Wia().scanners.erase(Wia().scanners.begin());
    }
}

TEST_F(WiaScan, ScannerListSelectsTheNameInAnyCaseElseTheFirst) {
    Wia().scanners.push_back(fakewia::Flatbed(L"Flatbed Two", L"{dev-2}"));
    // The odd width marks the second scanner: the bed width read after opening tells which of the
    // two was really opened.
    Wia().scanners[1].device[WIA_DPS_HORIZONTAL_BED_SIZE] = 12000;
    HWND combo = CreateWindowW(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_CHILD, 0, 0, 200, 200, MainFrameWindow,
                               nullptr, AppInstance, nullptr);
    struct Case {
        const char* name;
        const wchar_t* selected;
        size_t scanners;
        bool xp;
        bool found;
        int selectedIndex;
        const wchar_t* selectedAfter;
        int openedBedWidth;  // 0: nothing opened
    } cases[] = {
        {"second in other case", L"fLATBED tWO", 2, true,  true,  1, L"fLATBED tWO", 12000},
        {"unknown name",         L"Gone",        2, true,  true,  0, L"Flatbed One", 8500 },
        {"no scanner",           L"Gone",        0, true,  false, 0, L"Gone",        0    },
        {"before XP",            L"Gone",        2, false, false, 0, L"Gone",        0    },
    };
    // Each case cuts its scanners from this copy, as the assignment below replaces the live list.
    // A count of 0 gives an empty one.
    const std::vector<fakewia::Scanner> both = Wia().scanners;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wia().scanners.assign(both.begin(), both.begin() + ptrdiff_t(c.scanners));
        Wia().xp = c.xp;
        // Copied into the buffer and not pointed to, as the listing may overwrite it: Gone becomes
        // Flatbed One when there are scanners to choose from, and stays when there are none. A
        // name that matches but for case keeps the user's spelling.
        wcscpy(Selected, c.selected);
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        EXPECT_EQ(c.found, ListWiaScanners(combo));
        EXPECT_STREQ(c.selectedAfter, Selected);
        if (c.found) {
            EXPECT_EQ(LRESULT(c.scanners), SendMessageW(combo, CB_GETCOUNT, 0, 0));
            EXPECT_EQ(LRESULT(c.selectedIndex), SendMessageW(combo, CB_GETCURSEL, 0, 0));
            EXPECT_TRUE(IsWindowEnabled(combo));
        } else if (c.xp) {
            // With nothing to choose, the box holds a single line that says so and is disabled, so
            // that the line cannot be taken for a scanner.
            wchar_t text[128] = L"";
            SendMessageW(combo, CB_GETLBTEXT, 0, LPARAM(text));
            EXPECT_EQ(ResourceString(IDS_NO_WIA_SCANNERS), text);
            EXPECT_FALSE(IsWindowEnabled(combo));
        }
        CreateWiaDeviceManager();
        EXPECT_EQ(c.openedBedWidth != 0, OpenWiaScanner());
        if (c.openedBedWidth) {
            EXPECT_EQ(c.openedBedWidth, OpenedWiaScanner()->device().bedWidth());
        }
        ReleaseWia();
    }
    DestroyWindow(combo);
}

TEST_F(WiaScan, DevicePropertiesAreReadWholeAndStatusBitsTested) {
    // Bed sizes: the bed's, else the sheet feeder's, else 0.
    struct Bed {
        const char* name;
        std::map<PROPID, int32_t> sizes;
        int width, height;
    } beds[] = {
        {"bed",             {{3074, 8500}, {3075, 11700}, {3076, 8000}, {3077, 14000}}, 8500,  11700},
        {"sheet feed only", {{3076, 8000}, {3077, 14000}},                              8000,  14000},
        {"unreadable",      {},                                                         0,     0    },
        {"above 32767",     {{3074, 40000}, {3075, 50000}},                             40000, 50000},
    };
    for (const Bed& b : beds) {
        SCOPED_TRACE(b.name);
        // This replaces the whole property map of the device, not only the sizes, which is why the
        // scanner is built anew before the status cases.
        Scanner().device = b.sizes;
        ScannerDevice* device = Open();
        ASSERT_NE(nullptr, device);
        EXPECT_EQ(b.width, device->device().bedWidth());
        EXPECT_EQ(b.height, device->device().bedHeight());
        ReleaseWia();
    }
    // Document status: each problem bit on its own, whatever else is set.
    struct Status {
        // The combined values catch a test for equality: 0x28 is 0x08 and 0x20 together, 0x21 is
        // 0x01 and 0x20, and neither equals a single problem value. A status that cannot be read
        // does not hold up the scan.
        const char* name;
        int32_t value;  // -1: unreadable
        bool ready;
    } statuses[] = {
        {"unreadable",           -1,   true },
        {"flatbed ready",        0x02, true },
        {"cover up",             0x08, false},
        {"jam",                  0x20, false},
        {"cover up and jam",     0x28, false},
        {"feeder ready and jam", 0x21, false},
    };
    Scanner() = fakewia::Flatbed(L"Flatbed One", L"{dev-1}");
    for (const Status& s : statuses) {
        SCOPED_TRACE(s.name);
        if (s.value >= 0)
            Scanner().device[WIA_DPS_DOCUMENT_HANDLING_STATUS] = s.value;
        else
            Scanner().device.erase(WIA_DPS_DOCUMENT_HANDLING_STATUS);
        EXPECT_EQ(s.ready, Open()->device().isReadyToScan());
        ReleaseWia();
    }
    // Pages of a feeder that counts them; a value past 16 bits is kept whole both ways.
    Scanner().device[WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES] = FEED | DETECT_FEED;
    Scanner().device[WIA_DPS_PAGES] = 40000;
    ScannerDevice* device = Open();
    EXPECT_EQ(40000, device->device().pagesToScan());
    // 70000 does not fit in 16 bits and would be written as 4464.
    EXPECT_TRUE(device->item().setProperty(WIA_IPS_XPOS, 70000));
    EXPECT_EQ(70000, Written(WIA_IPS_XPOS).back());
}

TEST_F(WiaScan, ResolutionsFromTheFirstTheDriverAccepts) {
    // The driver takes 75 to 1200 in steps of 25, but the list offered to the user holds only 100
    // to 600 in steps of 50, eleven entries. The preview takes 75, the lowest one accepted.
    for (int r = 75; r <= 1200; r += 25) Scanner().resolutions.insert(r);
    ScannerInfo info;
    GetSystemScannerInfo(&info);
    EXPECT_TRUE(info.uiControllable);
    EXPECT_EQ(75, info.previewDpi);
    ASSERT_EQ(11, info.nReses);
    EXPECT_EQ(100, info.resolutions[0]);
    EXPECT_EQ(600, info.resolutions[10]);
    EXPECT_FLOAT_EQ(8.5f, info.pageWidth);
    EXPECT_FLOAT_EQ(11.7f, info.pageHeight);
    EXPECT_TRUE(info.canGrey && info.canBW);
    EXPECT_EQ(75, Open()->item().resolutions().front());
}

TEST_F(WiaScan, RegionIsWrittenInPixelsWithinTheBed) {
    ScannerDevice* device = Open();
    // The region is given in thousandths of an inch and written in pixels: 8500 * 300 / 1000 =
    // 2550 and 11000 * 300 / 1000 = 3300.
    EXPECT_TRUE(device->PrepareForScan(300, 1, 0, 8500, 0, 11000));
    EXPECT_EQ((std::vector<int32_t>{0}), Written(WIA_IPS_XPOS));
    EXPECT_EQ((std::vector<int32_t>{2550}), Written(WIA_IPS_XEXTENT));
    EXPECT_EQ((std::vector<int32_t>{0}), Written(WIA_IPS_YPOS));
    EXPECT_EQ((std::vector<int32_t>{3300}), Written(WIA_IPS_YEXTENT));
    try {
        // One thousandth past the bed is 2550.3 pixels, less than a pixel too wide, and it must
        // still be refused. ADD_FAILURE is reached only when nothing was thrown.
        device->PrepareForScan(300, 1, 0, 8501, 0, 11000);
        ADD_FAILURE() << "a region past the bed was taken";
    } catch (const ScannerError& e) {
        EXPECT_EQ("Unable to set scan region.", e.message);
    }
}

TEST_F(WiaScan, BandsAreAskedForAtTwiceTheScannersBufferSize) {
    // The request is double what the scanner reports, 2 * 40000 = 80000. A report of 0 or below
    // counts as 65536, which gives 131072. An unreadable size has no such fallback: PrepareForScan
    // throws.
    struct Case {
        const char* name;
        int32_t reported;  // 0x7FFFFFFF: not readable
        ULONG asked;
    } cases[] = {
        {"65536",      65536,      131072},
        {"40000",      40000,      80000 },
        {"0",          0,          131072},
        {"negative",   -40000,     131072},
        {"unreadable", 0x7FFFFFFF, 0     }, // the controller refuses to start
    };
    Scanner().image = SmallPage(-4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reported == 0x7FFFFFFF)
            Scanner().item.erase(WIA_IPA_BUFFER_SIZE);
        else
            Scanner().item[WIA_IPA_BUFFER_SIZE] = c.reported;
        ScannerDevice* device = Open();
        try {
            device->PrepareForScan(300, 1);
        } catch (const ScannerError& e) {
            // Only the unreadable case may end here. Should it get through PrepareForScan instead,
            // the comparison with the size asked for would fail, as asked is 0.
            EXPECT_EQ(0u, c.asked);
            EXPECT_NE(std::string::npos, e.where.find("Unable to get WIA_IPA_BUFFER_SIZE"));
            ReleaseWia();
            continue;
        }
        WiaImageBuffer buffer;
        EXPECT_EQ(0, device->PerformScan(&buffer));
        EXPECT_EQ(c.asked, Wia().bufferSizes.back());
        ReleaseWia();
    }
}

TEST_F(WiaScan, WarmingUpWaitsAndRetriesTenTimes) {
    // The wait goes in steps of 100 ms, so 2000 ms are 20 sleeps, and it is cut at ten seconds, so
    // 60000 ms are 100. Without a readable time there is one sleep before each retry. Ten retries
    // and the first attempt make 11 transfers; if the eleventh is still refused, the scan throws.
    struct Case {
        const char* name;
        int32_t warmUp;      // ms; 0x7FFFFFFF: not readable
        int warmUps;         // answers "warming up" before the image
        int escAfterSleeps;  // -1: never
        int pages;           // -1: no image
        int sleeps;
        int transfers;
        bool thrown;
    } cases[] = {
        {"no readable time, ten retries",  0x7FFFFFFF, 10, -1, 0,  10,  11, false},
        {"two seconds",                    2000,       1,  -1, 0,  20,  2,  false},
        {"negative time read as its size", -2000,      1,  -1, 0,  20,  2,  false},
        {"longer than ten seconds",        60000,      1,  -1, 0,  100, 2,  false},
        {"still warming after ten",        0x7FFFFFFF, 11, -1, -1, 10,  11, true },
        {"Esc while waiting",              2000,       1,  3,  -1, 3,   1,  false},
    };
    Scanner().image = SmallPage(-4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wia().sleeps = Wia().transfers = 0;
        Wia().clock = 0;
        Wia().escAfterSleeps = c.escAfterSleeps;
        if (c.warmUp == 0x7FFFFFFF)
            Scanner().item.erase(WIA_IPS_WARM_UP_TIME);
        else
            Scanner().item[WIA_IPS_WARM_UP_TIME] = c.warmUp;
        // Each refusal in the list is used up by one transfer; once they run out, the image is
        // delivered.
        Scanner().answers.assign(size_t(c.warmUps), WIA_ERROR_WARMING_UP);
        ScannerDevice* device = Open();
        device->PrepareForScan(300, 1);
        WiaImageBuffer buffer;
        // PerformScan gives 0 or -1 in these cases, so a -2 left over would show that it did not
        // return.
        int pages = -2;
        bool thrown = false;
        try {
            pages = device->PerformScan(&buffer);
        } catch (const ScannerError& e) {
            thrown = true;
            EXPECT_NE(std::string::npos, e.where.find("WIA_ERROR_WARMING_UP"));
        }
        EXPECT_EQ(c.thrown, thrown);
        if (!c.thrown) {
            EXPECT_EQ(c.pages, pages);
        }
        EXPECT_EQ(c.sleeps, Wia().sleeps);
        EXPECT_EQ(c.transfers, Wia().transfers);
        ReleaseWia();
    }
}

TEST_F(WiaScan, EscDuringTheTransferCancelsAndPaperEmptyTellsOrReads) {
    Scanner().image = SmallPage(-40, 40);
    // Bands of 160 bytes split the image, 640 bytes of rows behind its header, into several. Esc
    // after the second one leaves 2 * 160 = 320 bytes, and the scan reports no page without a
    // message.
    Scanner().band = 160;
    Wia().escAfterBands = 2;
    ScannerDevice* device = Open();
    device->PrepareForScan(300, 1);
    WiaImageBuffer buffer;
    EXPECT_EQ(-1, device->PerformScan(&buffer));
    EXPECT_EQ(320u, buffer.bytesReceived) << "the bands that arrived stay";
    EXPECT_TRUE(Boxes.empty());
    ReleaseWia();

    Wia().escAfterBands = -1;
    for (bool firstPage : {true, false}) {
        SCOPED_TRACE(firstPage ? "first page" : "later page");
        Boxes.clear();
        ReadNextPagePosts = 0;
        Scanner().answers = {WIA_ERROR_PAPER_EMPTY};
        // namePrompt tells the first page from a later one. An empty feeder on the first page is a
        // mistake to tell the user about; on a later page it means that the stack is done, so the
        // frame is asked to go on to reading the pages.
        ScanState.namePrompt = firstPage;
        device = Open();
        device->PrepareForScan(300, 1);
        EXPECT_EQ(-1, device->PerformScan(&buffer));
        Pump();
        EXPECT_EQ(firstPage ? std::vector<std::wstring>{ResourceString(IDS_NO_PAGE_IN_SCANNER)}
                            : std::vector<std::wstring>{},
                  Boxes);
        EXPECT_EQ(firstPage ? 0 : 1, ReadNextPagePosts);
        ReleaseWia();
    }
}

// Every way the delivered image can go wrong ends in a whole page or in no
// page, never in a read past what arrived.
TEST_F(WiaScan, DeliveredImagesAreHeldAndCheckedBeforeTheyBecomeAPage) {
    const Bytes page = SmallPage(-40, 40);
    // Two cases turn on the block's size. A second band at offset 0 with 40 bytes must not cut the
    // 688 already held, and an offset of 1 << 30 must be refused with the message about memory,
    // not allocated. An announced 0x7FFFFFFF is only a claim, so the page still arrives through
    // its bands.
    struct Case {
        const char* name;
        Bytes image;
        LONG announced;  // -1: the image's size
        std::vector<fakewia::Band> bands;
        // False leaves out the end of the transfer. The image then counts as incomplete, even
        // though its bytes have arrived, and gives neither a page nor a message.
        bool terminate;
        int32_t storedHeight;  // 0: no page
        UINT box;
    } cases[] = {
        {"whole page",                                         page,          -1,                                {},                                true,  40,   0 },
        {"header announces 0: grows band by band",             page,          0,                                 {},                                true,  40,   0 },
        {"a band again at offset 0 does not shrink the block",
         page,                                                                0,
         {{0, LONG(page.size())}, {0, 40}},
         true,                                                                                                                                             40,
         0                                                                                                                                                         },
        {"a band past any page is refused",
         page,                                                                -1,
         {{0, 40}, {LONG(1) << 30, 100}},
         true,                                                                                                                                             0,
         IDS_SCAN_NO_MEMORY                                                                                                                                        },
        {"a huge announced size is not allocated",             page,          0x7FFFFFFF,                        {},                                true,  40,   0 },
        {"no end of transfer",                                 page,          -1,                                {},                                false, 0,    0 },
        {"header claims more rows than arrived",               SmallPage(-41, 40),                               -1,                                {},    true, 0,  0},
        {"feeder: height 0 from 10,048 bytes",                                                    SmallPage(0,                              625), -1, {},    true,      625, 0},
        {"height 0 with a part row",
         [] {
             // Three rows of 16 bytes less one byte are 47. With a height of 0 the rows are
             // counted from what arrived, 47 / 16 = 2 whole ones, and the part row is dropped.
             Bytes b = SmallPage(0, 3);
             b.resize(b.size() - 1);
             return b;
         }(),
         -1,
         {},
         true,                                                                                                                                               2,
         0                                                                                                                                                      },
    };
    // Keeps the case's name true: 48 bytes of header and palette and 625 rows of 16 bytes make
    // 10048.
    ASSERT_EQ(10048u, SmallPage(0, 625).size());
    // Cases without bands of their own are delivered in pieces of 100 bytes, so the 688 bytes of
    // the whole page need seven.
    Scanner().band = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageList.count = 0;
        Boxes.clear();
        Scanner().image = c.image;
        Scanner().announced = c.announced;
        Scanner().bands = c.bands;
        Scanner().terminate = c.terminate;
        const bool scanned = ScanOneLaterPage();
        Pump();
        // Checks both directions: a page is stored when one is expected, and a refused image
        // leaves nothing in the list.
        EXPECT_EQ(c.storedHeight != 0, StoredNames().size() == 1);
        if (c.storedHeight) {
            EXPECT_TRUE(scanned);
            EXPECT_EQ(100, PageImageSize.width);
            EXPECT_EQ(c.storedHeight, PageImageSize.height);
        }
        EXPECT_EQ(c.box ? std::vector<std::wstring>{ResourceString(c.box)} : std::vector<std::wstring>{},
                  Boxes);
    }
}

TEST_F(WiaScan, AFailedTransferAsksAgainForTheSamePage) {
    Interface = 0;  // automatic: no dialog to work
    Scanner().image = SmallPage(-40, 40);
    // Page 1 arrives, page 2 is cancelled with Esc and scanned again, then "Finish".
    Wia().escInTransfer = 2;
    ScansWanted = 2;
    ScanPagesCommand();
    Pump();
    EXPECT_EQ((std::vector<std::wstring>{L"Score 1, Page 1", L"Score 1, Page 2"}), StoredNames());
    // The question after the cancelled page comes with the counter it had
    // before that page: the dialog offers the same page number again.
    EXPECT_EQ((std::vector<int>{0, 0, 1}), AskedAtCounter);
    EXPECT_EQ(3, Wia().transfers);
    EXPECT_EQ(1, ReadNextPagePosts);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(WiaScan, AFailingCallEndsTheScanQuietlyOrFallsBackToTwain) {
    // The stage of the failure decides the outcome. When no scanner can be listed, the scan falls
    // back to TWAIN, whose manager does not open here. A listed scanner that cannot be opened is
    // reported as not responding. A failure after that, while preparing or transferring, ends
    // without a message.
    struct Case {
        const char* call;
        bool listed;
        UINT box;  // 0: none
    } cases[] = {
        {"CoCreateInstance", false, IDS_CANNOT_OPEN_TWAIN_MANAGER      },
        {"EnumDeviceInfo",   false, IDS_CANNOT_OPEN_TWAIN_MANAGER      },
        {"ReadDeviceInfo",   false, IDS_CANNOT_OPEN_TWAIN_MANAGER      },
        {"CreateDevice",     true,  IDS_SELECTED_SCANNER_NOT_RESPONDING},
        {"device storage",   true,  IDS_SELECTED_SCANNER_NOT_RESPONDING},
        {"EnumChildItems",   true,  IDS_SELECTED_SCANNER_NOT_RESPONDING},
        {"no scan item",     true,  IDS_SELECTED_SCANNER_NOT_RESPONDING},
        {"item storage",     true,  IDS_SELECTED_SCANNER_NOT_RESPONDING},
        {"IWiaDataTransfer", true,  0                                  },
        {"write 4108",       true,  0                                  },
        {"idtGetBandedData", true,  0                                  },
    };
    Interface = 0;
    Scanner().image = SmallPage(-40, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Boxes.clear();
        PageList.count = 0;
        // Assigned and not added to, so that each case has one failing call and the one before
        // works again.
        Wia().failing = {c.call};
        EXPECT_EQ(c.listed, ListWiaScanners(nullptr));
        ScanOnePageCommand();
        Pump();
        EXPECT_EQ(c.box ? std::vector<std::wstring>{ResourceString(c.box)} : std::vector<std::wstring>{},
                  Boxes);
        EXPECT_TRUE(StoredNames().empty());
        // Checked after the failures as well, because a scanner left open would be carried over
        // into the next scan.
        EXPECT_EQ(nullptr, OpenedWiaScanner()) << "nothing stays open";
    }
}

}  // namespace wiascan_test
