// Tests of the TWAIN session against the system's own source manager (under
// Wine, twain_32.dll) with the test data source of this folder installed in
// a scanner's place: the real protocol, the real manager, the program's own
// session code from opening the manager to closing the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialogdriver.h"
#include "foundation/messages.h"
#include "pageimage.h"
#include "pages/openfiles.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "resources/resourceids.h"
#include "scan/scanflow.h"
#include "scan/scanlog.h"
#include "scan/scannedimage.h"
#include "scan/twainsession.h"
#include "scanprofile.h"

namespace twainsource_test {

namespace fs = std::filesystem;
using namespace scanprofile;

// PM_XFERDONE goes to the scan flow, or is only counted (with or without an
// image) when a test drives the session itself.
bool CountOnly = false;
std::vector<bool> Deliveries;
int AnotherAsked = 0;

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PM_XFERDONE) {
        Deliveries.push_back(wParam != 0);
        if (CountOnly) {
            if (wParam) GlobalFree(reinterpret_cast<HGLOBAL>(wParam));
        } else {
            ScanFinished(window, reinterpret_cast<HGLOBAL>(wParam),
                         reinterpret_cast<const TwainImageInfo*>(lParam));
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool Black(const BitPage& page, int32_t x, int32_t y) {
    const size_t rowBytes = size_t(page.width + 31) / 32 * 4;
    return page.bytes[size_t(y) * rowBytes + size_t(x / 8)] >> (x % 8) & 1;
}

// A page as a scanner's source hands it over: a packed DIB with rows
// bottom-up. 1 bit: the leftmost pixel in the high bit, colour 1 black.
// 8 bits: a reversed grey palette (index 255 is black), so that only a
// reader that looks the colours up gets the greys right.
std::string PackedDib(const BitPage& page, int bits) {
    const size_t rowBytes = (size_t(page.width) * size_t(bits) + 31) / 32 * 4;
    const int colours = 1 << bits;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = page.width;
    header.biHeight = page.height;
    header.biPlanes = 1;
    header.biBitCount = WORD(bits);
    header.biSizeImage = DWORD(rowBytes * size_t(page.height));
    header.biXPelsPerMeter = header.biYPelsPerMeter = 11811;
    std::string dib(reinterpret_cast<const char*>(&header), sizeof header);
    for (int i = 0; i < colours; i++) {
        const uint8_t level = bits == 1 ? (i ? 0 : 255) : uint8_t(255 - i);
        const uint8_t bgrx[4] = {level, level, level, 0};
        dib.append(reinterpret_cast<const char*>(bgrx), 4);
    }
    std::string row(rowBytes, '\0');
    for (int32_t y = page.height - 1; y >= 0; y--) {
        std::fill(row.begin(), row.end(), '\0');
        for (int32_t x = 0; x < page.width; x++) {
            if (!Black(page, x, y)) continue;
            if (bits == 1)
                row[size_t(x / 8)] = char(row[size_t(x / 8)] | (0x80 >> (x % 8)));
            else
                row[size_t(x)] = char(255);
        }
        dib += row;
    }
    return dib;
}

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A temporary profile with its page store, a frame window, and the source's
// settings file named in the environment (the source reads it when opened).
class TwainSource : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ReadPageImage(MERROWDALE_PAGE_FIXTURES "/melody.tif", &Page, &error)) << error;
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(profile_.Open(L"twainsource"));
        AppInstance = GetModuleHandleW(nullptr);
        Deliveries.clear();
        CountOnly = false;
        PageList.count = 0;
        CurrentStoredPage = -1;
        ScanPageNameBase = kUseDefaultPageName;
        ScanState = ScanStateRecord{};
        TwainSession = TwainSessionState{};
        TwainSourceIdentity = TwainIdentity{};
        FillTwainIdentity(&TwainAppIdentity);  // as start-up does
        MainFrameWindow = MakeFrame(L"TwainSourceTestFrame", FrameProc);
        ScanFlowHooks hooks = SettingsHooks();
        hooks.askScanAnother = [] {
            AnotherAsked++;
            ScannedPageCounter = -1;  // "Finish"
        };
        AnotherAsked = 0;
        SetScanFlowHooks(hooks);
        SetEnvironmentVariableW(L"MERROWDALE_TEST_SOURCE", (profile_.Root() / L"source.txt").c_str());
    }
    void TearDown() override {
        CloseConnection();
        TWCloseDS();
        TWCloseDSM();
        SetEnvironmentVariableW(L"MERROWDALE_TEST_SOURCE", nullptr);
        SetScanFlowHooks(ScanFlowHooks{});
        DestroyWindow(MainFrameWindow);
        MainFrameWindow = nullptr;
        FreePageImageAreas();
        PageList.count = 0;
        profile_.Close();
    }
    // The source's settings; every line of its log is kept beside them.
    void Configure(const std::string& lines, int bits = 1) const {
        std::ofstream(profile_.Root() / L"page.dib", std::ios::binary) << PackedDib(Page, bits);
        std::ofstream(profile_.Root() / L"source.txt")
            << lines << "image " << (profile_.Root() / L"page.dib").string() << "\n"
            << "log " << (profile_.Root() / L"source.log").string() << "\n";
    }
    std::string SourceLog() const { return ReadText(profile_.Root() / L"source.log"); }
    std::string ScanLog() const { return ReadText(profile_.Store() / L"ScanLog.txt"); }
    // The program's message loop: the manager's filter sees every message
    // first. The manager posts its events before the call that raised them
    // returns, so the queue holds everything there is; nothing is waited for.
    static void Pump() {
        MSG msg;
        for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); i++) {
            if (ProcessTWMessage(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    static BitPage Page;
    scanprofile::ScanProfile profile_;
};
BitPage TwainSource::Page;

TEST_F(TwainSource, ManagerFindsAndOpensTheSource) {
    Configure("resolutions 150 300 600\n");
    // Wine's manager: the system folder's TWAIN_32.DLL, a 64-bit library.
    EXPECT_NE(std::wstring::npos, FindSourceManager().find(L"\\system32\\TWAIN_32.DLL"))
        << FindSourceManager();
    ASSERT_EQ(1, TWOpenDSM()) << ScanLog();
    ASSERT_EQ(1, TWOpenDS()) << ScanLog();
    EXPECT_STREQ("Merrowdale test source", TwainSourceIdentity.productName);
    EXPECT_NE(0u, TwainSourceIdentity.id) << "the manager gives the open source its id";
    EXPECT_TRUE(TWCloseDS());
    EXPECT_TRUE(TWCloseDSM());
    EXPECT_NE(std::string::npos, SourceLog().find("open Velkorant Merrowdale\n"));
    EXPECT_NE(std::string::npos, SourceLog().find("close\n"));
}

// A source offering grey is scanned in grey (8 bits); one offering only
// black and white in 1 bit.
struct StoredPageCase {
    const char* name;
    const char* pixelTypes;
    int bits;
    const char* pixelTypeSet;  // the source's log line of the scan's pixel type
    int mode;                  // of the stored page image's sprite
};

void PrintTo(const StoredPageCase& c, std::ostream* out) { *out << c.name; }

class TwainSourceStoredPage : public TwainSource, public testing::WithParamInterface<StoredPageCase> {};

TEST_P(TwainSourceStoredPage, OwnDialogScanStoresTheServedPage) {
    const StoredPageCase& c = GetParam();
    Configure(
        std::string("resolutions 150 300 600\npixeltypes ") + c.pixelTypes + "\npages 1\ntransfer done\n",
        c.bits);
    dialogdriver::RunDialog(
        [] {
            ScanOnePageCommand();
            return INT_PTR(0);
        },
        [](HWND dialog) { dialogdriver::Click(dialog, IDC_SCAN_SCAN); });
    ASSERT_EQ(1, TwainSession.sourceEnabled) << ScanLog();
    // The transfer runs from the message loop; the page is named, then stored.
    dialogdriver::RunDialog(
        [] {
            Pump();
            return INT_PTR(0);
        },
        [](HWND dialog) { dialogdriver::Click(dialog, IDC_SCANNED_NAME_OK); });
    Pump();
    EXPECT_EQ(std::vector<bool>{true}, Deliveries);
    EXPECT_TRUE(Boxes.empty());
    ASSERT_EQ(1, PageList.count);
    EXPECT_EQ(std::wstring(L"Score 1, Page 1"), PageList.records[0].name);
    // Stored at 300 dpi, the source's bottom-up rows the right way up, 1-bit
    // rows in the page image's bit order (leftmost pixel in the low bit),
    // greys looked up in the source's palette.
    EXPECT_EQ(300, PageImageAreas.resolutionDpi);
    SpriteHeader sprite;
    ASSERT_NE(nullptr, PageImageAreas.pageImage);
    ASSERT_EQ(nullptr, FindSprite(PageImageAreas.pageImage, PageImageAreas.pageImageName, &sprite));
    EXPECT_EQ(c.mode, sprite.mode);
    ASSERT_EQ(Page.height, sprite.heightMinus1 + 1);
    ASSERT_GE(int64_t(sprite.rowBytes) * 8, int64_t(Page.width) * c.bits);
    int64_t wrong = 0;
    for (int32_t y = 0; y < Page.height; y++) {
        const uint8_t* row = sprite.pixels + size_t(y) * size_t(sprite.rowBytes);
        for (int32_t x = 0; x < Page.width; x++) {
            const bool black = c.bits == 1 ? (row[x / 8] >> (x % 8) & 1) != 0 : row[x] == 0;
            const bool white = c.bits == 1 ? !black : row[x] == 255;
            if (black != Black(Page, x, y) || black == white) wrong++;
        }
    }
    EXPECT_EQ(0, wrong) << "pixels differ from the page served";
    // The source was asked for 300 dpi, the pixel type and native transfers,
    // and was closed after its one page.
    const std::string log = SourceLog();
    const std::string info = "imageinfo 2480 3508 " + std::to_string(c.bits) + "\n";
    for (const char* line : {"set 259 0\n", "set 4376 300\n", "set 4377 300\n", c.pixelTypeSet, "enable 0\n",
                             info.c_str(), "endxfer 0\n", "disable\n", "close\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(std::string::npos, log.find(line)) << log;
    }
    EXPECT_EQ(0, TwainSession.managerOpen);
}

INSTANTIATE_TEST_SUITE_P(Pages, TwainSourceStoredPage,
                         testing::Values(StoredPageCase{"BlackAndWhite", "0", 1, "set 257 0\n", 18},
                                         StoredPageCase{"Grey", "0 1", 8, "set 257 1\n", 21}),
                         [](const testing::TestParamInfo<StoredPageCase>& info) { return info.param.name; });

TEST_F(TwainSource, ScanPagesStoresEveryPendingPage) {
    Configure("resolutions 300\npages 3\ntransfer done\n");
    dialogdriver::RunDialog(
        [] {
            ScanPagesCommand();
            return INT_PTR(0);
        },
        [](HWND dialog) { dialogdriver::Click(dialog, IDC_SCAN_SCAN); });
    // Only the first page asks for its name; the others take the next default.
    dialogdriver::RunDialog(
        [] {
            Pump();
            return INT_PTR(0);
        },
        [](HWND dialog) { dialogdriver::Click(dialog, IDC_SCANNED_NAME_OK); });
    Pump();
    EXPECT_EQ((std::vector<bool>{true, true, true}), Deliveries);
    ASSERT_EQ(3, PageList.count);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(L"Score 1, Page " + std::to_wstring(i + 1), std::wstring(PageList.records[i].name));
    EXPECT_EQ(1, AnotherAsked) << "asked once, when none was pending";
    const std::string log = SourceLog();
    EXPECT_NE(std::string::npos, log.find("endxfer 2\n"));
    EXPECT_NE(std::string::npos, log.find("endxfer 1\n"));
    EXPECT_NE(std::string::npos, log.find("endxfer 0\ndisable\nclose\n")) << log;
    EXPECT_EQ(0, TwainSession.managerOpen);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(TwainSource, SourcesOwnInterfaceScansWithItsOwnSettings) {
    Interface = 2;
    Configure("resolutions 300\npages 1\ntransfer done\n");
    ScanOnePageCommand();  // the own dialog ends before it shows
    ASSERT_EQ(1, TwainSession.sourceEnabled) << ScanLog();
    dialogdriver::RunDialog(
        [] {
            Pump();
            return INT_PTR(0);
        },
        [](HWND dialog) { dialogdriver::Click(dialog, IDC_SCANNED_NAME_OK); });
    Pump();
    ASSERT_EQ(1, PageList.count);
    EXPECT_EQ(300, PageImageAreas.resolutionDpi);
    const std::string log = SourceLog();
    EXPECT_NE(std::string::npos, log.find("enable 1\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("set 4376 ")) << "the source's interface sets the resolution";
    EXPECT_EQ(0, TwainSession.managerOpen);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(TwainSource, FailedOrCancelledTransferDeliversNoImage) {
    struct Case {
        const char* name;
        const char* transfer;
    } cases[] = {
        {"failed",    "fail"  },
        {"cancelled", "cancel"},
    };
    CountOnly = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deliveries.clear();
        Configure(std::string("resolutions 300\npages 1\ntransfer ") + c.transfer + "\n");
        fs::remove(profile_.Root() / L"source.log");
        ASSERT_TRUE(TWAcquire(false, 1)) << ScanLog();
        Pump();
        EXPECT_EQ(std::vector<bool>{false}, Deliveries);
        EXPECT_EQ(0, TwainSession.managerOpen) << "nothing pending: the connection is closed";
        const std::string log = SourceLog();
        EXPECT_NE(std::string::npos, log.find(std::string("transfer ") + c.transfer + "\n")) << log;
        EXPECT_NE(std::string::npos, log.find("disable\nclose\n")) << log;
    }
}

}  // namespace twainsource_test
