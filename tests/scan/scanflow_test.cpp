// Tests of the scan commands' road through the own scan dialog, the transfer
// and the page name dialog into the page store, against the in-process fake
// source; the dialogs are real and driven as a user drives them.
#include "scan/scanflow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/dialogdriver.h"
#include "fakesource.h"
#include "foundation/messages.h"
#include "pages/openfiles.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "resources/resourceids.h"
#include "scan/capabilities.h"
#include "scan/scanlog.h"
#include "scan/scannedimage.h"
#include "scanprofile.h"

namespace scanflow_test {

using namespace scanprofile;

namespace fs = std::filesystem;
using namespace fakesource;

// Each test scripts the fake source through Fake(), runs a scan command while a callback clicks in
// the dialog it opens, then checks stored names, recorded boxes or the session's state. A ready
// transfer goes in through ProcessTWMessage; FrameProc receives the result as a window message and
// hands the image to ScanFinished. Much of the state is global, here and in scanprofile, so SetUp
// puts it back to known values before each test. Posted messages wait until Pump or a dialog's own
// loop dispatches them, so the place of each Pump decides what the checks after it can see.
int ReadNextPagePosts = 0, AnotherAsked = 0;
// A value of 0 or more is reported by the storedPageCount hook in place of PageList.count, so a
// test can act out a full store without making pages.
int StoreCount = -1;  // -1: the page list's own count

// PM_XFERDONE carries the image's global handle in wParam and a pointer to its image info in
// lParam. PM_READNEXTPAGE is counted and goes no further, so receiving it starts no scan here.
LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PM_XFERDONE) {
        ScanFinished(window, reinterpret_cast<HGLOBAL>(wParam),
                     reinterpret_cast<const TwainImageInfo*>(lParam));
        return 0;
    }
    if (message == PM_READNEXTPAGE) {
        ReadNextPagePosts++;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A 1-bit DIB of 8 x 2 pixels at 300 dpi.
Transfer Page1Bit(uint16_t code = TWRC_XFERDONE) {
    Transfer t;
    t.code = code;
    // The 40-byte BITMAPINFOHEADER: its size, width 8, height 2, one plane, one bit per pixel,
    // then six zero fields. A positive height means the bottom row comes first.
    Put32(&t.dib, 40);
    Put32(&t.dib, 8);
    Put32(&t.dib, 2);
    Put16(&t.dib, 1);
    Put16(&t.dib, 1);
    for (int i = 0; i < 6; i++) Put32(&t.dib, 0);
    // The colour table: bit 0 is white, bit 1 black.
    Put32(&t.dib, 0xFFFFFF);
    Put32(&t.dib, 0);
    // Eight pixels fill one byte and a DIB row is padded to four, so each row is one 32-bit value
    // with its pixels in the low byte. The whole DIB is 40 + 8 + 8 = 56 bytes.
    for (uint32_t row : {0x01u, 0x80u}) Put32(&t.dib, row);
    t.info.xResolution = t.info.yResolution = ToTwainFix32(300);
    t.info.pixelType = TWPT_BW;
    t.info.bitsPerPixel = 1;
    return t;
}

// A page store in a temporary profile, a frame, the fake source with a
// plain inch scanner offering 200 to 600 dpi.
class ScanFlow : public testing::Test {
protected:
    void SetUp() override {
        // Open checks with ASSERT_TRUE, which on failure leaves Open alone; this wrapper makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(profile_.Open(L"scanflow"));
        AppInstance = GetModuleHandleW(nullptr);
        PageList.count = 0;
        CurrentStoredPage = -1;
        ScanPageNameBase = kUseDefaultPageName;
        ReadNextPagePosts = AnotherAsked = 0;
        StoreCount = -1;
        ScanState = ScanStateRecord{};
        MainFrameWindow = MakeFrame(L"ScanFlowTestFrame", FrameProc);
        ScanFlowHooks hooks = SettingsHooks();
        // Answers without a dialog, so a run of pages ends the first time the question comes up.
        hooks.askScanAnother = [] {
            AnotherAsked++;
            ScannedPageCounter = -1;  // "Finish"
        };
        hooks.storedPageCount = [] { return StoreCount >= 0 ? StoreCount : PageList.count; };
        SetScanFlowHooks(hooks);
        Install();
        Offer({200, 300, 400, 600});
    }
    // Runs after a failed test too. The session record is overwritten, not closed call by call, so
    // a source left open by a failed check does not carry over into the next test.
    void TearDown() override {
        SetDsmEntryForTesting(nullptr);
        TwainSession = TwainSessionState{};
        SetScanFlowHooks(ScanFlowHooks{});
        DestroyWindow(MainFrameWindow);
        MainFrameWindow = nullptr;
        FreePageImageAreas();
        PageList.count = 0;
        profile_.Close();
    }
    static void Offer(const std::vector<uint32_t>& resolutions) {
        Fake().capabilities[ICAP_PIXELTYPE] = {TWON_ENUMERATION, Enumeration(TWTY_UINT16, {TWPT_BW})};
        Fake().capabilities[ICAP_XRESOLUTION] = {TWON_ENUMERATION, Enumeration(TWTY_UINT16, resolutions)};
        Fake().capabilities[ICAP_YRESOLUTION] = {TWON_ENUMERATION, Enumeration(TWTY_UINT16, resolutions)};
    }
    static void Pump() {
        // Goes on until the queue is empty, so messages posted by the handlers it runs are
        // dispatched in the same call.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // The source says a transfer is ready: the message loop's filter runs it.
    static void TransferReady() {
        Fake().events = {MSG_XFERREADY};
        // The timer message is a mere carrier; the scripted event is what reports the transfer.
        MSG msg{MainFrameWindow, WM_TIMER, 0, 0, 0, {}};
        ProcessTWMessage(&msg);
    }
    static std::vector<std::wstring> StoredNames() {
        std::vector<std::wstring> names;
        for (int i = 0; i < PageList.count; i++) names.emplace_back(PageList.records[i].name);
        return names;
    }
    // The x resolution last sent to the source, or 0 when none was. The item follows the
    // container's two-byte item type, hence the offset of 2.
    static float SetResolution() {
        const auto sets = SetsOf(ICAP_XRESOLUTION);
        if (sets.empty()) return 0;
        return TwainItemValue(TWTY_FIX32, sets.back()->sent.data() + 2);
    }
    scanprofile::ScanProfile profile_;
};

TEST_F(ScanFlow, ScanPagesStoresEveryPendingPageThenAsks) {
    Fake().transfers = {Page1Bit(), Page1Bit(), Page1Bit()};
    dialogdriver::RunDialog(
        [] {
            ScanPagesCommand();
            return INT_PTR(0);
        },
        [](HWND dialog) { dialogdriver::Click(dialog, IDC_SCAN_SCAN); });
    EXPECT_FLOAT_EQ(300.0f, SetResolution());
    ASSERT_EQ(1, TwainSession.sourceEnabled);
    // The first page asks for its name; the others take the next default.
    dialogdriver::RunDialog(
        [] {
            TransferReady();
            return INT_PTR(0);
        },
        [](HWND dialog) { dialogdriver::Click(dialog, IDC_SCANNED_NAME_OK); });
    EXPECT_EQ(0, AnotherAsked) << "pages were pending";
    Pump();
    EXPECT_EQ((std::vector<std::wstring>{L"Score 1, Page 1", L"Score 1, Page 2", L"Score 1, Page 3"}),
              StoredNames());
    EXPECT_EQ(1, AnotherAsked) << "asked once none was pending";
    Pump();
    // Three pages were stored, yet the message comes once for the whole run.
    EXPECT_EQ(1, ReadNextPagePosts);
    EXPECT_EQ(0, TwainSession.managerOpen);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(ScanFlow, OnePageNeverAsksAndEmptyTransfersEndTheScan) {
    struct Case {
        const char* name;
        uint16_t code;
        size_t stored;
    } cases[] = {
        {"one page",  TWRC_XFERDONE, 1},
        {"cancelled", TWRC_CANCEL,   0},
        {"failed",    TWRC_FAILURE,  0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not per case, so the loop installs the source again and clears
        // the counters and the page list itself.
        Install();
        Offer({300});
        ReadNextPagePosts = AnotherAsked = 0;
        PageList.count = 0;
        Fake().transfers = {Page1Bit(c.code)};
        dialogdriver::RunDialog(
            [] {
                ScanOnePageCommand();
                return INT_PTR(0);
            },
            [](HWND dialog) { dialogdriver::Click(dialog, IDC_SCAN_SCAN); });
        if (c.stored) {
            dialogdriver::RunDialog(
                [] {
                    TransferReady();
                    Pump();
                    return INT_PTR(0);
                },
                [](HWND dialog) {
                    // Windows allows neither / nor : in a file name; the stored name must have _
                    // in place of each.
                    dialogdriver::SetText(dialog, IDC_SCANNED_NAME, L"a/b:c");
                    dialogdriver::Click(dialog, IDC_SCANNED_NAME_OK);
                });
        } else {
            // No dialog is driven here, because an empty first transfer must end the scan without
            // asking for a name.
            TransferReady();
        }
        Pump();
        EXPECT_EQ(c.stored, StoredNames().size());
        if (c.stored) {
            EXPECT_EQ(L"a_b_c", StoredNames()[0]);
        }
        EXPECT_EQ(0, AnotherAsked);
        // A page stored, or an empty transfer after the name prompt was
        // cleared, posts PM_READNEXTPAGE; an empty one on the first page does not.
        EXPECT_EQ(c.stored ? 1 : 0, ReadNextPagePosts);
        EXPECT_EQ(0, TwainSession.managerOpen);
    }
}

TEST_F(ScanFlow, DialogChoosesAResolutionTheScannerOffers) {
    struct Case {
        const char* name;
        int32_t interfaceSetting, stored;
        bool faster;
        std::vector<uint32_t> offered;
        float scanned;  // 0: none
        UINT box;       // 0: none
    } cases[] = {
        {"500 with 300, 400, 600 scans 300", 1, 500, false, {300, 400, 600}, 300, 0                            },
        {"fast automatic with 200 and 600",  0, 300, true,  {200, 600},      200, 0                            },
        {"fast automatic with only 600",     0, 300, true,  {600},           0,   IDS_SCANNER_NOT_FOR_AUTOMATIC},
        {"no usable resolution",             1, 300, false, {100, 150, 700}, 0,   IDS_SCANNER_NOT_SUITABLE     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install();
        Offer(c.offered);
        Boxes.clear();
        Interface = c.interfaceSetting;
        Resolution = c.stored;
        Faster = c.faster;
        if (c.interfaceSetting == 1 && c.scanned) {
            dialogdriver::RunDialog(
                [] {
                    ScanOnePageCommand();
                    return INT_PTR(0);
                },
                [](HWND dialog) {
                    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, IDC_SCAN_CUSTOM));
                    dialogdriver::Click(dialog, IDC_SCAN_SCAN);
                });
        } else {
            ScanOnePageCommand();  // the dialog ends in its initialisation
        }
        // In the first case 500 is not offered, and 300 is expected although 400 and 600 are
        // nearer. The refused cases send no resolution, so SetResolution gives 0.
        EXPECT_FLOAT_EQ(c.scanned, SetResolution());
        EXPECT_EQ(c.box ? std::vector<std::wstring>{ResourceString(c.box)} : std::vector<std::wstring>{},
                  Boxes);
        if (c.box) {
            EXPECT_EQ(0, TwainSession.managerOpen) << "a refusal closes source and manager";
        }
        // No transfer is delivered in this test, so a scan that went ahead is still open. TWAIN
        // wants the steps undone in this order: disable, close the source, close the manager.
        TWDisableDS();
        TWCloseDS();
        TWCloseDSM();
    }
}

TEST_F(ScanFlow, FeederGreysTheRegionButtonAndAFullStoreRefuses) {
    // A physical height of 0 marks the scanner as a feeder here.
    Fake().capabilities[ICAP_PHYSICALHEIGHT] = {TWON_ONEVALUE, OneValue16(0)};
    dialogdriver::RunDialog(
        [] {
            ScanOnePageCommand();
            return INT_PTR(0);
        },
        [](HWND dialog) {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_SCAN_SELECT_REGION)));
            dialogdriver::Click(dialog, IDC_SCAN_CANCEL);
        });
    EXPECT_EQ(0, TwainSession.managerOpen);
    StoreCount = 4096;
    // Drops the calls of the cancelled scan above, so an empty list shows that the refusal came
    // before any call to the source.
    Fake().calls.clear();
    ScanPagesCommand();
    EXPECT_EQ(std::vector<std::wstring>{ResourceString(IDS_MAX_PAGES_REACHED)}, Boxes);
    EXPECT_TRUE(Fake().calls.empty()) << "no dialog, no source";
}

// The previewMode hook captures nothing, so the value it reads has to live outside the test.
bool Previewing = false;

TEST_F(ScanFlow, ImagesAreCheckedBeforeTheyBecomeAPage) {
    ScanFlowHooks hooks = GetScanFlowHooks();
    hooks.previewMode = [] { return Previewing; };
    SetScanFlowHooks(hooks);
    const Transfer good = Page1Bit();
    Bytes rgb = good.dib;
    // Offset 14 follows size, width and height (4 bytes each) and planes (2). The low byte alone
    // changes, from 1 to 24.
    rgb[14] = 24;  // biBitCount
    // 55 of the 56 bytes, so the last row is incomplete.
    const Bytes cut(good.dib.begin(), good.dib.end() - 1);
    struct Case {
        const char* name;
        Bytes dib;
        float dpi;
        int16_t pixelType;
        bool preview;
        UINT box;  // 0: a page image was made
    } cases[] = {
        {"300 dpi",         good.dib, 300, TWPT_BW,  false, 0                             },
        {"600 dpi",         good.dib, 600, TWPT_BW,  false, 0                             },
        {"601 dpi",         good.dib, 601, TWPT_BW,  false, IDS_SCAN_RESOLUTION_UNSUITABLE},
        {"150 dpi",         good.dib, 150, TWPT_BW,  false, IDS_SCAN_RESOLUTION_UNSUITABLE},
        {"150 dpi preview", good.dib, 150, TWPT_BW,  true,  0                             },
        {"RGB pixel type",  good.dib, 300, TWPT_RGB, false, IDS_SCAN_COLOURS_UNSUITABLE   },
        {"24-bit DIB",      rgb,      300, TWPT_BW,  false, IDS_SCAN_COLOURS_UNSUITABLE   },
        {"short DIB",       cut,      300, TWPT_BW,  false, IDS_CANNOT_ACCESS_IMAGE       },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boxes.clear();
        Previewing = c.preview;
        // No name asked (a later page of a run); a re-scan of no page stores nothing.
        ScanState.rescanning = true;
        PageToReplace = -1;
        // Frees the previous case's image, so that the null check below speaks for this case
        // alone.
        FreePageImageAreas();
        TwainImageInfo info = good.info;
        info.xResolution = ToTwainFix32(c.dpi);
        info.pixelType = c.pixelType;
        // Called directly with a fresh global copy of the DIB, without a transfer or its messages.
        ScanFinished(MainFrameWindow, GlobalCopy(c.dib), &info);
        EXPECT_EQ(c.box ? std::vector<std::wstring>{ResourceString(c.box)} : std::vector<std::wstring>{},
                  Boxes);
        EXPECT_EQ(c.box == 0, PageImageAreas.pageImage != nullptr);
        if (!c.box) {
            SpriteHeader sprite;
            ASSERT_EQ(nullptr, FindSprite(PageImageAreas.pageImage, "scanned", &sprite));
            // Bottom-up rows 0x01 then 0x80 arrive top-down and bit-reversed.
            EXPECT_EQ(0x01, sprite.pixels[0]);
            // The DIB's last row, 0x80, is the top one and reversed gives the 0x01 above; its
            // first row, 0x01, gives 0x80 one rowBytes further on.
            EXPECT_EQ(0x80, sprite.pixels[sprite.rowBytes]);
        }
    }
    Previewing = false;
}

}  // namespace scanflow_test
