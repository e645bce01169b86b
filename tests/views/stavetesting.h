// stavetesting.h: a scanned-page view for the stave tests: a stored page of
// a drawn 1-bit image at 150 dpi in a page store of its own, its staves in the
// view's table, a real view window at 50 % that shows the whole page, and the shell's hooks recorded (beeps,
// status texts, message boxes, drag handlers), all put back at the end.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "pages/sprites.h"
#include "reading/core/readingjob.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/scanpreview.h"
#include "views/staveediting.h"
#include "views/stavepage.h"
#include "views/staveundo.h"
#include "views/viewcoords.h"

namespace stavetesting {

namespace fs = std::filesystem;

const int kDpi = 150;
const int kPageWidth = 1500, kPageHeight = 1100;
const int kSpace = 10;  // five lines: 40 pixels from top to bottom line
const int kLeft = 100, kRight = 1400;

// What the shell was asked for.
struct Recorded {
    int beeps = 0;
    std::vector<std::wstring> statusTexts;
    std::vector<std::wstring> boxes;
    // The handlers the page view last passed to setDragHandlers. MoveTo and Release call them in
    // place of the mouse, and null means no drag is running.
    void (*motion)() = nullptr;
    void (*end)() = nullptr;
};
// A static inside an inline function is one object for the whole test program, so the hooks and
// the tests see the same record. SetUp empties it.
inline Recorded& Calls() {
    static Recorded calls;
    return calls;
}
// The position the page view gets when it asks for the pointer. Press and MoveTo set it before
// they call into the view.
inline POINT& Pointer() {  // client pixels
    static POINT pointer;
    return pointer;
}

// Answers OK at once, so a test does not wait for a user; the caption and flags are dropped.
inline int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    Calls().boxes.push_back(text);
    return IDOK;
}

// A derived fixture with its own SetUp calls this one first, and its TearDown calls this one last,
// as StaveMarkings does.
class StavePageView : public testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test programs that run at the same time out of each
        // other's files.
        root_ = fs::temp_directory_path() / (L"staves_" + std::to_wstring(GetCurrentProcessId()));
        fs::create_directories(root_ / L"Velkorant" / L"VazadIvoza_v5");
        // The folder is redirected before InitDataFolder runs, so that page data is written below
        // root_ and removed with it.
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        previousBox_ = SetMessageBoxHandler(RecordBox);
        Calls() = Recorded();
        PageList.count = 1;
        // A fresh record also drops flags an earlier test set. There is one page, index 0; a test
        // that sets ReadingPageIndex to another number means a page that is not shown.
        PageList.records[0] = PageRecord{};
        PageList.records[0].folderNumber = 5;
        PageList.records[0].pageId = 700;
        PageList.records[0].resolution = kDpi;
        CurrentStoredPage = 0;
        strcpy(keptSpriteName_, PageImageSpriteName);
        strcpy(PageImageSpriteName, "scan");  // not the waiting image
        MakeImage();
        ResetPageLayout(PageViewLayout);
        ResetPageLayout(MainPageLayout);
        // 1500 x 1100 halves to 750 x 550, and with the 26 pixels above it the page takes 576 of
        // the window's 600 rows.
        ViewZoomState.pageZoomPercent = 50;  // the whole page fits the window
        PageViewScroll = {};
        SelectedStave = -1;
        StaveDragMode = -1;
        PageViewHoverHandle = -1;
        PreviewScanOnShow = false;
        PreviewDragActive = false;
        ReadingBusy = 0;
        ReadingPageIndex = -1;
        // The ring is global, so snapshots of an earlier test could otherwise be undone in this
        // one.
        ClearStaveUndoRing();
        // A popup without a border has a client area of the full 800 x 600, on which the zoom
        // above relies.
        window_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                                  nullptr, nullptr);
        ScannedPageWindow = window_;
        StaveEditHooks hooks;
        // The hooks write to the shared Calls() object, so the lambdas need no pointer to the
        // fixture.
        hooks.beep = [] { Calls().beeps++; };
        hooks.showStatusText = [](const wchar_t* text) { Calls().statusTexts.push_back(text); };
        hooks.setDragHandlers = [](void (*motion)(), void (*end)()) {
            Calls().motion = motion, Calls().end = end;
        };
        SetStaveEditHooks(hooks);
        SetPageViewPointerForTesting([] { return Pointer(); });
        // A Ctrl state left over would turn a plain press into a Ctrl press.
        SetCtrl(false);
    }
    void TearDown() override {
        SetCtrl(false);
        SetPageViewPointerForTesting(nullptr);
        SetStaveEditHooks(StaveEditHooks());
        DestroyWindow(window_);
        ScannedPageWindow = nullptr;
        ClearStaveUndoRing();
        SelectedStave = StaveDragMode = PageViewHoverHandle = -1;
        PreviewScanOnShow = PreviewDragActive = false;
        ReadingBusy = 0;
        ReadingPageIndex = -1;
        ResetPageLayout(PageViewLayout);
        ResetPageLayout(MainPageLayout);
        MainStavePage.image = BitPlane();
        // The global pointer into area_ is cleared before the block is freed.
        PageImageAreas.pageImage = nullptr;
        PageImageAreas.pageImageName[0] = '\0';
        PageImageSize = {};
        // The block must come from malloc or calloc. Tests that load an image file free this one
        // and put their own in area_, which then ends here.
        free(area_);
        area_ = nullptr;
        PageList.count = 0;
        CurrentStoredPage = -1;
        strcpy(PageImageSpriteName, keptSpriteName_);
        SetMessageBoxHandler(previousBox_);
        SetAppDataFolderForTesting(nullptr);
        DataFolderPath[0] = L'\0';
        // With an error code remove_all does not throw, so a file that cannot be removed does not
        // stop the teardown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // ---- the page image ----
    void MakeImage() {
        int64_t image = SpriteImageBytes(kPageWidth, kPageHeight, kSpriteMode1Bit);
        size_t bytes = size_t(image) + kSpritePixelRows + 100;
        // The block starts zeroed because Ink sets bits and has no way to clear one.
        area_ = InitSpriteArea(calloc(1, bytes), int32_t(bytes));
        ASSERT_EQ(nullptr, CreateSprite(area_, "scanned", kPageWidth, kPageHeight, kSpriteMode1Bit));
        PageImageAreas.pageImage = area_;
        strcpy(PageImageAreas.pageImageName, "scanned");
        PageImageAreas.resolutionDpi = kDpi;
        PageImageSize = {kPageWidth, kPageHeight, 0, kSpriteMode1Bit};
        SpriteHeader sprite{};
        ASSERT_EQ(nullptr, FindSprite(area_, "scanned", &sprite));
        // pixels_ and rowBytes_ belong to the area made here. After a test puts another image in
        // area_, Ink and the functions built on it must not be used.
        pixels_ = sprite.pixels;
        rowBytes_ = sprite.rowBytes;
    }
    void Ink(int x0, int y0, int x1, int y1) {  // inclusive
        // The leftmost pixel of a byte is its lowest bit: x = 100 is bit 4 of byte 12 in the row.
        // Coordinates are not checked and must lie inside the page.
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) pixels_[size_t(y) * rowBytes_ + x / 8] |= uint8_t(1u << (x % 8));
    }
    // Five lines from kLeft to kRight with the top line at y, two rows thick.
    void DrawStave(int y, int lines = 5) {
        for (int l = 0; l < lines; l++) Ink(kLeft, y + l * kSpace, kRight, y + l * kSpace + 1);
    }
    // A bracket at the staves' left end.
    void DrawBracket(int y0, int y1) { Ink(kLeft - 3, y0, kLeft + 1, y1); }

    // ---- the stave table ----
    static PageStaveRecord Stave(int top, int system, int lines = 5) {
        PageStaveRecord s;
        s.left = kLeft;
        s.right = kRight;
        // The heights at the left, middle and right agree, so the stave is straight and level.
        s.top = s.curveMidY = s.curveRightY = int16_t(top);
        // Five lines have four spaces: a top of 200 gives a bottom of 240. With one line the
        // bottom equals the top.
        s.bottom = int16_t(top + (lines - 1) * kSpace);
        s.curveMidX = (kLeft + kRight) / 2;
        s.lineCount = int16_t(lines);
        s.lineThickness = 2;
        s.system = int16_t(system);
        return s;
    }
    void SetStaves(std::initializer_list<PageStaveRecord> staves) {
        PageViewLayout.staveCount = 0;
        for (const PageStaveRecord& s : staves) {
            // The profile at this index may belong to a stave of an earlier table, so it is marked
            // invalid before the new stave takes the place.
            PageViewLayout.profiles[PageViewLayout.staveCount].profileValid = 0;
            PageViewLayout.staves[PageViewLayout.staveCount++] = s;
        }
    }
    // Three staves drawn: two joined by a bracket (system 0) and one alone.
    void ThreeStaves() {
        DrawStave(200);
        DrawStave(320);
        DrawStave(520);
        // The bracket runs from the first stave's top line at 200 to the second's bottom line at
        // 360 and stops well above the third at 520.
        DrawBracket(200, 360);
        SetStaves({Stave(200, 0), Stave(320, 0), Stave(520, 1)});
    }

    // ---- input as the page window hands it on ----
    static POINT ClientOf(int x, int y) {
        // Page pixels are scaled, moved down 26 and shifted by the scroll. At 50 % without scroll
        // (700, 210) becomes (350, 131).
        double z = PageViewScale();
        return {LONG(x * z) - PageViewScroll.x, LONG(y * z) + 26 - PageViewScroll.y};
    }
    static void Press(int x, int y, uint32_t flags) {
        POINT c = ClientOf(x, y);
        Pointer() = c;
        // The click event counts y upwards, so the client y is negated here, while Pointer() keeps
        // it as it is.
        PageViewClick({c.x, -c.y, flags, ScannedPageWindow});
    }
    static void MoveTo(int x, int y) {
        Pointer() = ClientOf(x, y);
        // The handler takes no arguments and finds the new place through Pointer(), which is why
        // that is set first. Without a drag nothing is called.
        if (Calls().motion) Calls().motion();
    }
    static void Release() {
        if (Calls().end) Calls().end();
        // Cleared after the end handler has run, so a later MoveTo does not call into a finished
        // drag.
        Calls().motion = Calls().end = nullptr;
    }
    static void Drag(POINT from, POINT to) {
        // This sends the drag start without a click before it. The tests first click the stave to
        // select it.
        Press(from.x, from.y, kPaneEventDragStart);
        MoveTo(to.x, to.y);
        Release();
    }
    static void SetCtrl(bool down) {
        BYTE keys[256] = {};
        // The present state is read first so that the other keys keep theirs; the high bit 0x80
        // marks a key as down.
        GetKeyboardState(keys);
        keys[VK_CONTROL] = down ? 0x80 : 0;
        SetKeyboardState(keys);
    }

    // The staves the page data file holds now.
    static PageLayout& Saved() {
        static PageLayout saved;
        // The object is shared by all calls, so a new call changes what an earlier reference
        // shows. The reset keeps staves of the previous load from passing for saved ones.
        ResetPageLayout(saved);
        LoadPageData(0, &saved);
        return saved;
    }
    static void ExpectSavedAsShown() {
        const PageLayout& saved = Saved();
        // A differing count ends the comparison here, before staves are paired by index. The gap
        // and the curve's middle are not compared below.
        ASSERT_EQ(PageViewLayout.staveCount, saved.staveCount);
        for (int i = 0; i < saved.staveCount; i++) {
            SCOPED_TRACE(i);
            const PageStaveRecord &a = PageViewLayout.staves[i], &b = saved.staves[i];
            EXPECT_EQ(a.left, b.left);
            EXPECT_EQ(a.right, b.right);
            EXPECT_EQ(a.top, b.top);
            EXPECT_EQ(a.bottom, b.bottom);
            EXPECT_EQ(a.system, b.system);
            EXPECT_EQ(a.lineCount, b.lineCount);
            EXPECT_EQ(a.curveRightY, b.curveRightY);
        }
    }

    fs::path root_;
    MessageBoxHandler previousBox_ = nullptr;
    SpriteArea* area_ = nullptr;
    uint8_t* pixels_ = nullptr;
    int rowBytes_ = 0;
    HWND window_ = nullptr;
    char keptSpriteName_[sizeof PageImageSpriteName] = {};
};

}  // namespace stavetesting
