// badtiming_test.cpp: the Bad Timing Navigator painted into its pane and
// clicked, and the Detail pane.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "pages/pagedata.h"
#include "pages/pageimages.h"
#include "pages/sprites.h"
#include "render/drawingresources.h"
#include "score/tokenfields.h"
#include "testscores.h"
#include "foundation/pagedraw.h"
#include "viewstesting.h"
#include "views/badtiming.h"

namespace badtiming_test {

using viewstesting::MakeWindow;

// A 32-bit off-screen surface that is CurrentDrawDC while it lives.
class Surface {
public:
    Surface(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        // The negative height makes the bitmap top-down, so bits_[y * width_ + x] is the pixel x
        // from the left and y from the top. At 32 bits a pixel the rows need no padding.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        // The DC's own bitmap is kept, because the destructor has to select it back before it can
        // delete this one.
        old_ = SelectObject(dc_, bitmap_);
        for (int i = 0; i < width * height; i++) bits_[i] = 0x00FFFFFF;
        // The destructor puts the earlier DC back, so surfaces that overlap in time must end in
        // reverse order.
        kept_ = CurrentDrawDC;
        CurrentDrawDC = dc_;
    }
    ~Surface() {
        CurrentDrawDC = kept_;
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    COLORREF Pixel(int x, int y) const {
        // GDI may still hold drawing calls in its batch, and bits_ is read directly, so they are
        // flushed first. A pixel is stored as 0x00RRGGBB while a COLORREF has red in its low byte,
        // hence the rebuild through RGB: 0x00FF2020 becomes RGB(0xFF, 0x20, 0x20).
        GdiFlush();
        uint32_t p = bits_[y * width_ + x];
        return RGB(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
    }
    // Looks at rows top to bottom - 1 over the full width, cut off at the surface's foot. One
    // pixel of exactly this colour is enough; a blended shade does not count.
    bool RowHas(int top, int bottom, COLORREF colour) const {
        for (int y = top; y < bottom && y < height_; y++)
            for (int x = 0; x < width_; x++)
                if (Pixel(x, y) == colour) return true;
        return false;
    }

private:
    int width_, height_;
    HDC dc_ = nullptr, kept_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t* bits_ = nullptr;
};

const COLORREF kWrongBarRed = RGB(0xFF, 0x20, 0x20);

class Navigator : public viewstesting::ScoreWindowFixture {
protected:
    void SetUp() override {
        ScoreWindowFixture::SetUp();
        InitDrawingResourcesOn(nullptr, DisplayKindOf(-1));
        ClearBadTimingList();
    }
    void TearDown() override {
        // Both panes are globals shared by the tests, so each is set to null once destroyed and
        // the next test finds no stale handle.
        if (RhythmErrorWindow) DestroyWindow(RhythmErrorWindow);
        RhythmErrorWindow = nullptr;
        if (DetailWindow) DestroyWindow(DetailWindow);
        DetailWindow = nullptr;
        ClearBadTimingList();
        ScoreWindowFixture::TearDown();
    }
    // `bars` bars a half note short on staff 1, `perPage` bars a page.
    void WrongBars(int bars, int perPage = 1000) {
        Tokens t;
        t.Clef(1).Time(4, 5);
        for (int i = 0; i < bars; i++) {
            t.Note(6).BarEnd();
            // No break follows the last bar, so the score does not end in an empty page: two bars
            // at one a page give one break and two pages.
            if ((i + 1) % perPage == 0 && i + 1 < bars) t.SystemEnd().PageStart();
        }
        score_.Set(1, t.SystemEnd().End().bytes);
        score_.Finish();
    }
    // Paints into the Surface that is CurrentDrawDC.
    void Paint() { PaintBadTimingList(0, 0); }
    // The click takes y negated: a point 23 pixels below the pane's top goes in as -23.
    void Click(int clientY) { BadTimingListClick({4, -clientY, kPaneEventAltClick, RhythmErrorWindow}); }

    TestScore score_;
};

TEST_F(Navigator, APaneTwoLinesHighShowsOneEntryAndTheRest) {
    RhythmErrorWindow = MakeWindow(nullptr, 0, 0, 200, 40);
    RECT client{};
    GetClientRect(RhythmErrorWindow, &client);
    // The line sums need a client area of exactly 40 pixels, with nothing lost to a window frame.
    // Lines start 2 pixels down and take 16 each, so two fit (2 + 2 * 16 = 34) and a third does
    // not.
    ASSERT_EQ(40, client.bottom);
    WrongBars(5);
    Surface surface(200, 40);
    Paint();
    EXPECT_EQ(5, BadTimingNavigator.count);
    EXPECT_EQ(1, BadTimingNavigator.shown);
    EXPECT_TRUE(surface.RowHas(0, 16, kWrongBarRed));
    EXPECT_TRUE(surface.RowHas(18, 32, kWrongBarRed));  // "Plus 4 more..."
}

TEST_F(Navigator, ListsAtMost256Bars) {
    // The pane has room for 300 lines, so its height is not what ends the list at 256.
    RhythmErrorWindow = MakeWindow(OutputChildWindow, 0, 0, 200, 300 * kBadTimingLineHeight);
    WrongBars(300);
    Surface surface(200, 40);
    Paint();
    EXPECT_EQ(300, BadTimingNavigator.count);
    EXPECT_EQ(256, BadTimingNavigator.shown);
}

TEST_F(Navigator, WithoutBadBarsSaysSoInGreen) {
    RhythmErrorWindow = MakeWindow(nullptr, 0, 0, 200, 40);
    WrongBars(0);
    Surface surface(200, 40);
    Paint();
    EXPECT_EQ(0, BadTimingNavigator.shown);
    EXPECT_TRUE(surface.RowHas(0, 16, RGB(0, 0xA0, 0)));
}

TEST_F(Navigator, AClickHighlightsAnEntryReadablyAndBelowTheListTakesItAway) {
    RhythmErrorWindow = MakeWindow(nullptr, 0, 0, 200, 100);
    WrongBars(3);
    {
        // This surface ends before the click, so CurrentDrawDC has its earlier value again when
        // the click is handled.
        Surface surface(200, 100);
        Paint();
    }
    // Entry 0 covers pixels 2 to 17 and entry 1 covers 18 to 33, so 23 pixels down is entry 1, the
    // second bar.
    Click(2 + 16 + 5);
    EXPECT_EQ(1, BadTimingNavigator.highlight);
    EXPECT_TRUE(IsHighlightedBadBar(1, 1));
    EXPECT_FALSE(IsHighlightedBadBar(1, 0));
    EXPECT_EQ(1, SelectedBadBar.staff);
    {
        Surface surface(200, 100);
        Paint();
        // The sample is taken near the right edge, halfway down entry 1, to meet the band's fill
        // rather than the text.
        const COLORREF band = surface.Pixel(190, 2 + 16 + 8);
        EXPECT_NE(RGB(0, 0, 0), band);
        EXPECT_EQ(ColourTable[15], band);
        EXPECT_FALSE(surface.RowHas(2 + 16, 2 + 32, kWrongBarRed));  // its text is black
        EXPECT_TRUE(surface.RowHas(2 + 16, 2 + 32, RGB(0, 0, 0)));
    }
    // Three entries end at 2 + 3 * 16 = 50, so 55 is below the last one but still inside the pane.
    Click(2 + 3 * 16 + 5);
    EXPECT_EQ(-1, BadTimingNavigator.highlight);
    EXPECT_EQ(-1, SelectedBadBar.staff);
}

TEST_F(Navigator, AClickOnABarOfAnotherPageShowsThatPage) {
    RhythmErrorWindow = MakeWindow(nullptr, 0, 0, 200, 100);
    WrongBars(2, 1);
    ASSERT_EQ(2, ScorePages.pageCount);
    {
        Surface surface(200, 100);
        Paint();
    }
    ASSERT_EQ(2, BadTimingNavigator.shown);
    // Pages count from 1 while entries count from 0: entry 1, clicked below, is the bar on page 2.
    ASSERT_EQ(1, ScorePages.currentPage);
    Click(2 + 16 + 5);
    EXPECT_EQ(2, ScorePages.currentPage);
}

// ---- The Detail pane ----

TEST_F(Navigator, TheDetailPaneShowsOnlyItsFillWhileThePageLoads) {
    DetailWindow = MakeWindow(nullptr, 0, 0, 60, 50);
    strcpy(PageImageSpriteName, kWaitingImageSpriteName);
    Surface surface(60, 50);
    PaintDetailPane(0, 0);
    // A grid of 8 by 9 points stands for the whole pane; the first wrong one ends the test.
    for (int y = 0; y < 50; y += 7)
        for (int x = 0; x < 60; x += 7) ASSERT_EQ(ColourTable[kPageSurroundColourIndex], surface.Pixel(x, y));
}

// A white 1-bit page of 200 x 200 pixels as the current page's image.
SpriteArea* WhitePage() {
    // The area needs room for the header up to kSpritePixelRows as well as the pixels. It comes
    // from malloc and passes to the caller, which hangs it in PageImageAreas.
    int64_t image = SpriteImageBytes(200, 200, kSpriteMode1Bit);
    size_t bytes = size_t(image) + kSpritePixelRows + 100;
    SpriteArea* area = InitSpriteArea(malloc(bytes), int32_t(bytes));
    EXPECT_EQ(nullptr, CreateSprite(area, "scan", 200, 200, kSpriteMode1Bit));
    // A 0 bit is white in this image, so clearing the rows leaves blank paper on which a tint can
    // be seen.
    memset(reinterpret_cast<uint8_t*>(area) + kSpritePixelRows, 0, size_t(image));
    return area;
}

TEST_F(Navigator, TheDetailPaneCentresTheCurrentNoteAndTintsItsStemSide) {
    DetailWindow = MakeWindow(nullptr, 0, 0, 100, 100);
    // The sprite in the area, pageImageName and PageImageSpriteName must all carry the same name,
    // and not the waiting image's, for the page to count as loaded.
    PageImageAreas.pageImage = WhitePage();
    strcpy(PageImageAreas.pageImageName, "scan");
    strcpy(PageImageSpriteName, "scan");
    ViewZoomState.scoreZoom = 1;
    MainPageLayout.staveCount = 1;
    Tokens t;
    t.Clef(1).Chord(Tokens::ChordFields{.code = 5});
    score_.Set(1, t.bytes);
    score_.Finish();
    MainScore.entryCount = 1;
    // The entry's middle is (100, 100) and the pane's is (50, 50), so at this zoom page points
    // move by -50 and the box lands at (40, 45)-(60, 55).
    MainScore.entries[0] = {90, 110, 95, 105};
    ObjectHitBoxCount = 1;
    // Staff 1, offset 2: the chord token follows the two bytes of the clef. The pane is centred on
    // the entry above, not on this box's own coordinates.
    ObjectHitBoxes[0] = {0, 10, 0, 10, 1, 2, 0};
    ViewHooks hooks;
    hooks.currentObject = [] { return 0; };
    SetViewHooks(hooks);
    {
        Surface surface(100, 100);
        PaintDetailPane(0, 0);
        // The note's box (40, 45)-(60, 55) on the pane, 4 pixels around it and
        // two staff spaces (12 pixels) above, on its stem side.
        const COLORREF tint = ColourTable[15];
        // The mark runs from x 36 to 64 and from y 29 (45 - 4 - 12) to 59. The first two points
        // are in it; the other three lie just above, below and left of it.
        EXPECT_EQ(tint, surface.Pixel(50, 50));
        EXPECT_EQ(tint, surface.Pixel(37, 31));
        EXPECT_NE(tint, surface.Pixel(50, 26));
        EXPECT_NE(tint, surface.Pixel(50, 62));
        EXPECT_NE(tint, surface.Pixel(33, 50));
    }
    FreePageImageAreas();
}

TEST(DetailMarkRect, WidensANoteOnItsStemSide) {
    // Builds a chord token with one head. The second byte holds the duration code times 4, so 5
    // gives 0x14, and bit 0x20 of the fifth byte turns the stem down.
    auto chord = [](int code, bool stemDown) {
        std::vector<uint8_t> t = {
            uint8_t(4 | 1 << 3), uint8_t(code << 2), 0, 0, uint8_t(stemDown ? 0x20 : 0), 16};
        return t;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> token;
        RECT expected;
    };
    // Each expected box is the input grown by 4 on all sides. A stem adds two spaces of 10 on its
    // side: the top goes from 46 to 26, or the bottom from 64 to 84. A whole note has no stem and
    // gains 5 more at left and right instead.
    const Case cases[] = {
        {"not a note", {uint8_t(5 | 5 << 4), 0}, {96, 46, 124, 64}},
        { "quarter, stem up",     chord(5,                   false), {96, 26, 124, 64}},
        { "quarter, stem down",     chord(5,                    true), {96, 46, 124, 84}},
        { "whole note",     chord(7,                   false), {91, 46, 129, 64}},
    };
    const RECT box = {100, 50, 120, 60};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT r = DetailMarkRect(box, c.token.data(), 10);
        EXPECT_EQ(c.expected.left, r.left);
        EXPECT_EQ(c.expected.top, r.top);
        EXPECT_EQ(c.expected.right, r.right);
        EXPECT_EQ(c.expected.bottom, r.bottom);
    }
    // A box without height gives a mark without width, so there is nothing to tint.
    RECT flat = DetailMarkRect({100, 50, 120, 50}, chord(5, false).data(), 10);
    EXPECT_EQ(flat.left, flat.right);
}

}  // namespace badtiming_test
