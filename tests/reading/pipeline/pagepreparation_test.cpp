// The preparation driver over the page store's images: the companion stave
// file keeps a page's geometry, a grey scan becomes the ink of its staves,
// only pages the PDF import rendered are deleted, level counts outside 2..256
// are refused, the progress caption names the file; and the narrow-stave
// message.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pagedrawing.h"
#include "pages/openfiles.h"
#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "pages/sprites.h"
#include "reading/pipeline/pagepreparation.h"
#include "reading/pipeline/pageplanes.h"
#include "reading/pipeline/stavelocate.h"
#include "foundation/messages.h"
#include "foundation/progress.h"
#include "foundation/windowslots.h"

namespace pagepreparation_test {

namespace fs = std::filesystem;
using pagedrawing::Page;

// Filled by RecordBox and emptied in SetUp, and again before each row of the level-count test, so
// its size there is the number of boxes raised by one call.
std::vector<std::wstring> gBoxes;
// Answers IDOK at once, so no test waits for a click. A null text is stored as an empty string,
// because a std::wstring can't be built from a null pointer.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text ? text : L"");
    return IDOK;
}
int gAdviceShown = 0;
void CountAdvice() { gAdviceShown++; }
// _TRUNCATE cuts a name that doesn't fit instead of calling the invalid-parameter handler. The
// companion-file test expects this exact text in SourceFilePath afterwards.
void DefaultName(wchar_t* name, size_t capacity) { wcsncpy_s(name, capacity, L"Score 1, Page 1", _TRUNCATE); }
bool Acquiring() { return true; }

// The tests talk to the driver through globals: a scan builder fills ScanImage, its name and its
// size, the test sets SourceFilePath, and PreparePageImage leaves its result in PageImageAreas and
// PageImageSize. ScanImage is expected to be null after a successful run, so what TearDown frees
// is mainly the scan of a test that stopped early.
class Preparation : public ::testing::Test {
protected:
    void SetUp() override {
        previousBox_ = SetMessageBoxHandler(RecordBox);
        gBoxes.clear();
        gAdviceShown = 0;
        PagePreparationHooks hooks;
        hooks.showBwAdvice = CountAdvice;
        hooks.makeDefaultPageName = DefaultName;
        SetPagePreparationHooks(hooks);
        // The process id keeps two test runs going at the same time out of each other's folder.
        root_ = fs::temp_directory_path() / ("prep-test-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(root_);
        // At 300 dpi a grey scan is not resampled, so the size checks see only the effect of
        // levelling. The resolution table overrides this value row by row.
        PageImageAreas.resolutionDpi = 300;
        PreviewScanActive = false;
    }
    void TearDown() override {
        SetMessageBoxHandler(previousBox_);
        SetPagePreparationHooks({});
        FreePageImageAreas();
        // free accepts null, so this also suits a test whose scan was already used up. Clearing
        // the pointer afterwards keeps the next test from seeing freed memory.
        free(ScanImage);
        ScanImage = nullptr;
        // With an error_code remove_all reports failure instead of throwing, so a file still held
        // open can't fail the test here.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A two-level scan of staves falling by 2 degrees, as the page store leaves it.
    void ScanOfSkewedStaves() {
        Page page(900, 700);
        // Draws three staves, with tops at 100, 300 and 500.
        for (int32_t top = 100; top < 600; top += 200) pagedrawing::DrawStave(page, 60, 840, top, 20, 3, 2.0);
        // The area needs kSpritePixelRows bytes on top of the image's own. The same total goes to
        // malloc and to InitSpriteArea, so the size the area is told matches its allocation.
        const int64_t bytes = kSpritePixelRows + SpriteImageBytes(page.width, page.height, kSpriteMode1Bit);
        ScanImage = InitSpriteArea(malloc(size_t(bytes)), int32_t(bytes));
        // A null result means success. An ASSERT in a helper leaves only the helper, so after a
        // failure here the calling test still runs on.
        ASSERT_EQ(nullptr, CreateSprite(ScanImage, "scan", page.width, page.height, kSpriteMode1Bit));
        SpriteHeader header{};
        ASSERT_EQ(nullptr, FindSprite(ScanImage, "scan", &header));
        // Copied row by row, since the sprite's row length is its own and need not equal the
        // page's.
        for (int32_t y = 0; y < page.height; y++)
            memcpy(header.pixels + y * header.rowBytes, page.bits.data() + y * page.rowBytes,
                   size_t(page.rowBytes));
        strcpy_s(ScanImageName, "scan");
        GetSpriteSize(ScanImage, "scan", &ScanImageSize);
    }
    // Level staves as an 8-bit grey scan (0 black, as the page store
    // holds grey pages): dark ink on shaded paper.
    void GreyScanOfStaves(double slope = 0) {
        Page page(900, 700);
        for (int32_t top = 100; top < 600; top += 200)
            pagedrawing::DrawStave(page, 60, 840, top, 20, 3, slope);
        const std::vector<uint8_t> grey = pagedrawing::RenderGrey(page, 40, 220, 240);
        const int64_t bytes = kSpritePixelRows + SpriteImageBytes(page.width, page.height, kSpriteMode8Bit);
        ScanImage = InitSpriteArea(malloc(size_t(bytes)), int32_t(bytes));
        ASSERT_EQ(nullptr, CreateSprite(ScanImage, "scan", page.width, page.height, kSpriteMode8Bit));
        SpriteHeader header{};
        ASSERT_EQ(nullptr, FindSprite(ScanImage, "scan", &header));
        // The rendered grey has exactly one byte per pixel and no padding, so its row y starts at
        // y * width, while the sprite's rows are rowBytes apart.
        for (int32_t y = 0; y < page.height; y++)
            memcpy(header.pixels + y * header.rowBytes, grey.data() + size_t(y) * page.width,
                   size_t(page.width));
        strcpy_s(ScanImageName, "scan");
        GetSpriteSize(ScanImage, "scan", &ScanImageSize);
        // Keeps the two-level drawing behind the grey scan, as the reference the ink test compares
        // the result with.
        drawn_ = page;
    }
    Page drawn_{1, 1};
    // Makes a one-byte file, since these tests need only its name and existence; the image itself
    // comes from ScanImage. The temporary stream closes at the end of its statement, so the file
    // is complete before the path is returned.
    std::wstring Touch(const std::wstring& name) {
        std::wstring path = (root_ / name).wstring();
        std::ofstream(fs::path(path)) << "x";
        return path;
    }
    MessageBoxHandler previousBox_ = nullptr;
    fs::path root_;
};

// The scan is skewed on purpose. Without the companion file the same scan is rotated and changes
// size, as the next test shows, so an unchanged 900 by 700 means that levelling was skipped.
TEST_F(Preparation, CompanionStaveFileKeepsThePageGeometry) {
    ScanOfSkewedStaves();
    std::wstring image = Touch(L"page.tif");
    // The companion's name is the whole image name with .stv added, not .tif replaced by it.
    Touch(L"page.tif.stv");
    wcscpy_s(SourceFilePath, image.c_str());
    ASSERT_TRUE(PreparePageImage(2, true));
    EXPECT_EQ(0, gAdviceShown);
    EXPECT_STREQ(L"Score 1, Page 1", SourceFilePath);
    EXPECT_EQ(nullptr, ScanImage);
    EXPECT_EQ(900, PageImageSize.width);  // not levelled, not cropped
    EXPECT_EQ(700, PageImageSize.height);
}

TEST_F(Preparation, TwoLevelScanIsAdvisedAgainstAndLevelled) {
    ScanOfSkewedStaves();
    wcscpy_s(SourceFilePath, Touch(L"page.tif").c_str());
    ASSERT_TRUE(PreparePageImage(2, false));
    EXPECT_EQ(1, gAdviceShown);
    // Only a change of width is required, so the test doesn't depend on the exact angle found or
    // on how the rotated page is cropped.
    EXPECT_NE(900, PageImageSize.width);  // rotated, so its size changed
}

// The name has .pdf in the middle, yet the file must survive and SourceFilePath must still point
// to it: a name alone is no ground for deletion.
TEST_F(Preparation, UsersOwnPdfNamedImageIsNeverDeleted) {
    ScanOfSkewedStaves();
    std::wstring image = Touch(L"x.pdf.tif");
    wcscpy_s(SourceFilePath, image.c_str());
    ASSERT_TRUE(PreparePageImage(2, false));
    EXPECT_TRUE(fs::exists(fs::path(image)));
    EXPECT_EQ(image, std::wstring(SourceFilePath));
}

TEST_F(Preparation, GreyScanBecomesTheInkOfItsStaves) {
    GreyScanOfStaves();
    wcscpy_s(SourceFilePath, Touch(L"page.tif").c_str());
    ASSERT_TRUE(PreparePageImage(256, false));
    EXPECT_EQ(nullptr, ScanImage);
    SpriteSize size{};
    SpriteHeader header{};
    ASSERT_EQ(nullptr, FindAreaSprite(PageImageAreas.pageImage, &size, &header));
    ASSERT_EQ(1, SpriteModeBits(size.mode));
    // A view of the sprite's pixels, not a copy, so it is good only until the page image areas are
    // freed.
    const BitPlane got{header.pixels, size.width, size.height, header.rowBytes};
    // The sizes must agree before the loop, which uses the same x and y in both images.
    ASSERT_EQ(drawn_.width, got.width);
    ASSERT_EQ(drawn_.height, got.height);
    // Here black counts all ink in the result, and kept only the ink that was also drawn.
    int64_t kept = 0, black = 0;
    for (int32_t y = 0; y < got.height; y++)
        for (int32_t x = 0; x < got.width; x++) {
            black += got.Black(x, y);
            kept += got.Black(x, y) && drawn_.Black(x, y);
        }
    // Multiplying before dividing keeps the integer limits exact to a pixel. With 10000 drawn
    // pixels, more than 9000 must be found again and fewer than 15000 may be black in all.
    EXPECT_GT(kept, drawn_.Ink() * 9 / 10) << "the stave lines stay ink";
    EXPECT_LT(black, drawn_.Ink() * 3 / 2) << "the paper stays white";
}

// A grey scan laid askew comes out level when "Auto rotate" is on, as a
// two-level one does; with it off, or for a level scan, the page keeps its
// size (it was not rotated).
bool AutoRotateOff() { return false; }
struct GreySkewCase {
    const char* name;
    double slope;
    bool autoRotate, levelled;
};
const GreySkewCase kGreySkewCases[] = {
    {"skewed",                  2.0, true,  true },
    {"skewed, auto rotate off", 2.0, false, false},
    {"level",                   0,   true,  false},
};

TEST_F(Preparation, GreyScanIsLevelledOnlyWhenSkewedAndAllowed) {
    for (const GreySkewCase& c : kGreySkewCases) {
        SCOPED_TRACE(c.name);
        PagePreparationHooks hooks;
        hooks.makeDefaultPageName = DefaultName;
        // With rotation on, the hook stays unset, so the first row also checks that an unset hook
        // allows levelling.
        if (!c.autoRotate) hooks.autoRotate = AutoRotateOff;
        SetPagePreparationHooks(hooks);
        GreyScanOfStaves(c.slope);
        wcscpy_s(SourceFilePath, Touch(L"page.tif").c_str());
        ASSERT_TRUE(PreparePageImage(256, false));
        EXPECT_EQ(nullptr, ScanImage);
        // Comparing two truth values checks both directions: a levelled page must change size and
        // any other must not.
        EXPECT_EQ(c.levelled, PageImageSize.width != 900);
        EXPECT_EQ(c.levelled, PageImageSize.height != 700);
        FreePageImageAreas();
    }
}

// A grey scan below 300 dpi is resampled and stored at 300 dpi; a page
// with a companion staves file keeps its geometry, so its resolution too.
struct GreyResolutionCase {
    const char* name;
    int dpi;
    bool staveFile;
    int storedDpi;
    int32_t width, height;
};
// Going from 150 to 300 dpi doubles both sides, so 900 by 700 becomes 1800 by 1400. The last row
// shows that a scan already at 300 dpi is left at its size.
const GreyResolutionCase kGreyResolutionCases[] = {
    {"150 dpi",                    150, false, 300, 1800, 1400},
    {"150 dpi with a staves file", 150, true,  150, 900,  700 },
    {"300 dpi",                    300, false, 300, 900,  700 },
};

TEST_F(Preparation, GreyScanBelow300DpiIsStoredAt300Dpi) {
    for (const GreyResolutionCase& c : kGreyResolutionCases) {
        SCOPED_TRACE(c.name);
        GreyScanOfStaves();
        // Must be set again for each row, because preparation writes the stored resolution back
        // here; the first row leaves 300.
        PageImageAreas.resolutionDpi = c.dpi;
        const std::wstring image = Touch(L"page.tif");
        if (c.staveFile) Touch(L"page.tif.stv");
        wcscpy_s(SourceFilePath, image.c_str());
        ASSERT_TRUE(PreparePageImage(256, false));
        EXPECT_EQ(c.storedDpi, PageImageAreas.resolutionDpi);
        EXPECT_EQ(c.width, PageImageSize.width);
        EXPECT_EQ(c.height, PageImageSize.height);
        // The rows share one image name, so a staves file left behind would also count for the
        // next row.
        if (c.staveFile) fs::remove(root_ / L"page.tif.stv");
        FreePageImageAreas();
    }
}

// Every caption the progress window is given while the hook is in.
std::vector<std::wstring> gCaptions;
// A WH_CALLWNDPROC hook sees each sent message before the window does. For WM_SETTEXT the lParam
// points to the sender's text, which is copied because the pointer needn't outlive the message.
LRESULT CALLBACK RecordCaption(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == WM_SETTEXT && sent->hwnd == ProgressWindow.load() &&
        sent->lParam)
        gCaptions.push_back(reinterpret_cast<const wchar_t*>(sent->lParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(Preparation, ProgressCaptionNamesTheFileBeingPrepared) {
    // Saved before InstallPagePreparation puts in the program's own hooks and restored below, so
    // that later tests don't run with them.
    const WindowHooks savedWindows = GetWindowHooks();
    const OpenFilesHooks savedOpen = GetOpenFilesHooks();
    const PageStoreHooks savedStore = GetPageStoreHooks();
    InstallPagePreparation();
    ScanOfSkewedStaves();
    wcscpy_s(SourceFilePath, Touch(L"Sonata p1.tif").c_str());
    gCaptions.clear();
    // Limited to this thread. No module handle is needed, since the procedure and the thread both
    // belong to this process.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, RecordCaption, nullptr, GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    // The result is kept and asserted only after the hooks are restored, because a failing ASSERT
    // returns at once and would leave them installed.
    bool prepared = PreparePageImage(2, false);
    UnhookWindowsHookEx(hook);
    SetPagePrepHooks({});
    SetWindowHooks(savedWindows);
    SetOpenFilesHooks(savedOpen);
    SetPageStoreHooks(savedStore);
    ASSERT_TRUE(prepared);
    std::vector<std::wstring> named;
    for (const std::wstring& caption : gCaptions)
        if (caption.rfind(L"Processing '", 0) == 0) named.push_back(caption);
    // Without this check the loop below would pass on an empty list. Captions with another
    // beginning are allowed and ignored.
    ASSERT_FALSE(named.empty()) << "the steps name the file";
    for (const std::wstring& caption : named) EXPECT_EQ(L"Processing 'Sonata p1.tif'...", caption);
}

// 1 and 257 lie just outside the two ends; the tests above show 2 and 256 accepted. Each refusal
// must raise exactly one box.
TEST_F(Preparation, LevelCountsOutsideTwoTo256AreRefused) {
    for (int levels : {1, 257}) {
        SCOPED_TRACE(levels);
        gBoxes.clear();
        EXPECT_FALSE(PreparePageImage(levels, false));
        EXPECT_EQ(1u, gBoxes.size());
    }
}

TEST(NarrowStaveMessage, ListsRangesAndAdvisesTheResolution) {
    StaveLocationHooks hooks;
    hooks.acquiringPages = Acquiring;  // no file name in front
    SetStaveLocationHooks(hooks);
    MainScore.resolution = 200;
    std::vector<StaveRecord> staves(8);
    for (int i = 0; i < 8; i++) {
        staves[size_t(i)].lineCount = 5;
        staves[size_t(i)].top = int16_t(100 * i);
        // Indexes 0, 1, 2 and 4 are narrow, and the message counts from one, hence "1-3, 5".
        const bool narrow = i == 0 || i == 1 || i == 2 || i == 4;
        staves[size_t(i)].bottom = int16_t(100 * i + (narrow ? 12 : 40));
    }
    wchar_t text[600];
    EXPECT_FALSE(CheckStaveSizes(text, 600, staves.data(), 8));
    EXPECT_STREQ(
        L"Staves 1-3, 5 are very narrow. Try re-scanning this page using the 4 - 6 mm minimum staff "
        L"height option (300 dpi). Alternatively the staves may not have been detected correctly, in "
        L"which case try taking a darker scan.",
        text);
    // With no buffer the call still gives its verdict and writes no message.
    EXPECT_FALSE(CheckStaveSizes(nullptr, 0, staves.data(), 8));
    staves[0].bottom = staves[0].top;  // a collapsed stave is not narrow
    // The tops are 100, 200 and 400 and the bottoms all become 440, giving heights of 340, 240 and
    // 40, none of them narrow. Stave 0 has height 0 and doesn't count either.
    staves[1].bottom = staves[2].bottom = staves[4].bottom = int16_t(staves[4].top + 40);
    EXPECT_TRUE(CheckStaveSizes(text, 600, staves.data(), 8));
    // This test has no fixture, so it puts the shared hooks and resolution back itself.
    SetStaveLocationHooks({});
    MainScore.resolution = 0;
}

}  // namespace pagepreparation_test
