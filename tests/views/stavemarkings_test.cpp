// The stave markings drawn over the page image, read back from an off-screen
// 32-bit surface: a gap drawn dotted between solid parts with its bars, the
// colours of a locked page, other views' one-pixel lines without labels or
// handles, the line-count labels, and the rectangles the editing repaints.
#include "stavetesting.h"

#include "resources/resourceids.h"
#include "views/stavemarkings.h"

namespace stavemarkings_test {

using stavetesting::kLeft;
using stavetesting::kRight;
using stavetesting::kSpace;
using stavetesting::StavePageView;

const COLORREF kWhite = RGB(255, 255, 255);
// These are the table entries SetUp replaces and TearDown puts back. An index set in SetUp but
// left out here would keep its test colour in later tests.
const int kColours[] = {0, 7, 15, kSystemLineColour, kStaveColour, kSelectedStaveColour, kLockedStaveColour};

// A white 32-bit surface that is CurrentDrawDC while it lives.
class Surface {
public:
    // The negative height makes the bitmap top-down, so row 0 is the top row and pixel (x, y) lies
    // at y * width + x; 32-bit rows need no padding. The former CurrentDrawDC is kept, so surfaces
    // that overlap must end in the reverse order of their making.
    Surface(int width, int height) : width_(width), height_(height) {
        BITMAPINFOHEADER header{sizeof header, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        RECT all{0, 0, width, height};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        kept_ = CurrentDrawDC;
        CurrentDrawDC = dc_;
    }
    ~Surface() {
        // CurrentDrawDC goes back before the DC is deleted, so the drawing code is not left with a
        // dead handle. The bitmap is deselected first because GDI does not delete a bitmap still
        // selected into a DC.
        CurrentDrawDC = kept_;
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    COLORREF At(int x, int y) const {
        // A read outside the surface gives white, so a count that runs past an edge finds
        // background there.
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return kWhite;
        // The DIB keeps blue in the low byte and red in the third, while a COLORREF has red
        // lowest, so the channels are taken apart and rebuilt. For example 0x000000FF in the
        // buffer becomes RGB(0, 0, 255).
        uint32_t v = bits_[size_t(y) * width_ + x];
        return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
    }
    // Pixels of `colour` in row y from x0 to x1 inclusive.
    int CountInRow(int y, int x0, int x1, COLORREF colour) const {
        int n = 0;
        for (int x = x0; x <= x1; x++) n += At(x, y) == colour;
        return n;
    }
    int CountInColumn(int x, int y0, int y1, COLORREF colour) const {
        int n = 0;
        for (int y = y0; y <= y1; y++) n += At(x, y) == colour;
        return n;
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    HDC kept_;
    uint32_t* bits_ = nullptr;
};

class StaveMarkings : public StavePageView {
protected:
    void SetUp() override {
        StavePageView::SetUp();
        // At 100 % the staves' page coordinates are also the surface's pixels, and the tests below
        // read them that way.
        ViewZoomState.pageZoomPercent = 100;
        for (int i : kColours) kept_[i] = ColourTable[i];
        // Entry 0 matches the cleared surface and the other entries differ from it and from one
        // another, so a count of one colour tells which entry was drawn with.
        ColourTable[0] = kWhite;
        ColourTable[7] = RGB(0, 0, 0);
        ColourTable[15] = RGB(128, 128, 128);
        ColourTable[kSystemLineColour] = RGB(0, 0, 255);
        ColourTable[kStaveColour] = RGB(0, 128, 0);
        ColourTable[kSelectedStaveColour] = RGB(255, 0, 0);
        ColourTable[kLockedStaveColour] = RGB(255, 128, 0);
    }
    void TearDown() override {
        for (int i : kColours) ColourTable[i] = kept_[i];
        StavePageView::TearDown();
    }
    // Indexed by colour number, not by position in kColours; the entries not listed there stay
    // zero and are not written back.
    COLORREF kept_[kColourTableSize] = {};
};

TEST_F(StaveMarkings, AGapIsDottedBetweenSolidPartsWithBarsAtItsEnds) {
    PageStaveRecord s = Stave(100, 0);
    s.left = 100;
    s.right = 900;
    s.gapStartX = 300;
    s.gapEndX = 500;
    DrawStave(100);
    SetStaves({s});
    Surface surface(1000, 300);
    DrawStaveMarkings(0, 0, nullptr);
    const COLORREF green = ColourTable[kStaveColour];
    // The samples in this row stop 10 to 20 pixels short of the stave's ends and of the gap, so
    // the bars and line ends do not enter the counts.
    const int y = 100 + 2 * kSpace;  // the middle line, away from the labels
    // 110 to 290 inclusive is 181 pixels, so a single missing one fails: the line is unbroken.
    EXPECT_EQ(181, surface.CountInRow(y, 110, 290, green)) << "solid before the gap";
    // 161 pixels are read here. The two bounds leave the dot pattern free but turn down both an
    // empty gap and a solid line.
    int dotted = surface.CountInRow(y, 320, 480, green);
    EXPECT_GT(dotted, 30);
    EXPECT_LT(dotted, 140) << "dotted inside the gap";
    EXPECT_GT(surface.CountInRow(y, 520, 880, green), 350) << "solid after the gap";
    // Rows 105 to 135 are 31 pixels and cross the stave's lines at 110, 120 and 130. Those alone
    // would give a handful of green pixels, so 30 needs a vertical bar.
    for (int x : {300, 500}) EXPECT_GE(surface.CountInColumn(x, 105, 135, green), 30) << "bar at " << x;
}

TEST_F(StaveMarkings, ALockedPageIsDrawnInColour52WithoutSystemColour) {
    DrawStave(200);
    SetStaves({Stave(100, 0), Stave(200, 0)});
    // Record 0 is the shown page, since the fixture sets CurrentStoredPage to 0. The next test's
    // SetUp clears the flag with a fresh PageRecord.
    PageList.records[0].flags |= kPageStavesFromFile;
    Surface surface(1500, 400);
    DrawStaveMarkings(0, 0, nullptr);
    EXPECT_GT(surface.CountInRow(100, 200, 1300, ColourTable[kLockedStaveColour]), 1000);
    EXPECT_EQ(0, surface.CountInRow(100, 200, 1300, ColourTable[kStaveColour]));
    // The first stave ends at row 140 and the second begins at 200, so rows 141 to 199 at the left
    // end hold nothing but the join of the two staves of system 0.
    EXPECT_EQ(0, surface.CountInColumn(kLeft + 1, 141, 199, ColourTable[kSystemLineColour]));
    EXPECT_GT(surface.CountInColumn(kLeft + 1, 150, 190, ColourTable[kLockedStaveColour]), 30) << "the join";
}

TEST_F(StaveMarkings, OtherScalesDrawOnePixelLinesWithoutLabelsOrHandles) {
    SetStaves({Stave(100, 0), Stave(300, 1)});
    // A selected stave gets handles and the selected colour. The page view is drawn first to show
    // that the handle and a label are there, so that finding none at the other scale means
    // something.
    SelectedStave = 0;
    {
        Surface page(1500, 400);
        DrawStaveMarkings(0, 0, nullptr);
        EXPECT_GT(page.CountInColumn(kLeft - 5, 110, 130, ColourTable[7]), 0) << "the left-end handle";
        EXPECT_GT(page.CountInRow(100 + 4 * kSpace + 10, kLeft, kLeft + 40, ColourTable[7]), 0) << "a label";
    }
    Surface half(800, 300);
    // This scale halves both directions: the first stave's lines at 100 to 140 land on rows 50,
    // 55, 60, 65 and 70.
    StaveMarkingScale scale{1, 1, 2, 2};
    DrawStaveMarkings(0, 0, &scale);
    const COLORREF red = ColourTable[kSelectedStaveColour];
    // Column 350 is page x 700, mid-stave. Lines two pixels thick would give 10 here, and the
    // second stave, from row 150 on, lies outside the range.
    EXPECT_EQ(5, half.CountInColumn(350, 40, 80, red)) << "five lines, one pixel each";
    int black = 0;
    for (int y = 0; y < 300; y++) black += half.CountInRow(y, 0, 799, ColourTable[7]);
    EXPECT_EQ(0, black) << "no handle, label or warning";
}

TEST_F(StaveMarkings, LabelsNameTheLineCount) {
    struct Case {
        int lines;
        const wchar_t* text;
    };
    const Case cases[] = {
        {4, L"-line bass TAB staff"  },
        {5, L"-line staff"           },
        {6, L"-line TAB staff"       },
        {1, L"-line percussion staff"}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The label's string id is the base id plus the line count, so the strings for 1, 4, 5 and
        // 6 lines must keep these distances from IDS_STAVE_NEEDS_ADJUSTMENT when ids are
        // renumbered.
        EXPECT_EQ(c.text, ResourceString(IDS_STAVE_NEEDS_ADJUSTMENT + c.lines));
    }
}

TEST_F(StaveMarkings, RectanglesCoverTheStaveItsLabelsAndTheGapAtTheZoom) {
    SetStaves({Stave(100, 0), Stave(300, 1)});
    ViewZoomState.pageZoomPercent = 50;
    RECT stave{}, gap{};
    ASSERT_TRUE(GetStaveScreenBounds(0, &stave));
    EXPECT_LE(stave.left, kLeft / 2 - 20);
    EXPECT_GE(stave.right, kRight / 2 + 20);
    // The top line at 100 halves to 50, less a margin of 20, plus the 26 pixels the page starts
    // below the window's top: 56.
    EXPECT_EQ(50 - 20 + 26, stave.top);
    EXPECT_GT(stave.bottom, (100 + 4 * kSpace) / 2 + 20 + 26) << "room for the labels";
    ASSERT_TRUE(GetGapScreenBounds(0, &gap));
    // The gap runs from this stave's bottom line, 140 / 2 + 26 = 96, to the next stave's top line,
    // 300 / 2 + 26 = 176, with no margin added.
    EXPECT_EQ((100 + 4 * kSpace) / 2 + 26, gap.top);
    EXPECT_EQ(300 / 2 + 26, gap.bottom);
    EXPECT_FALSE(GetGapScreenBounds(1, &gap)) << "no stave below the last";
    // Index 2 equals the stave count and -1 is the value for no selection; both must be refused
    // rather than read from the table.
    EXPECT_FALSE(GetStaveScreenBounds(2, &stave));
    EXPECT_FALSE(GetStaveScreenBounds(-1, &stave));
}

}  // namespace stavemarkings_test
