// Stave line positions, the copy of the score page's staves into the page
// view, and the drawing extents of the off-screen painters.
#include <windows.h>

#include <gtest/gtest.h>

#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "render/scoreunits.h"
#include "score/scorehooks.h"
#include "views/stavegeometry.h"

namespace {

// Uses one five-line stave from x 50 to 1074 and y 100 to 200, so its lines are 25 apart. The
// layout is static and shared by the tests, so SetUp resets it to keep one test's profile out of
// the next.
class StaveGeometry : public testing::Test {
protected:
    void SetUp() override {
        savedPage_ = CurrentStoredPage;
        ResetPageLayout(layout_);
        ResetPageLayout(MainPageLayout);
        ResetPageLayout(PageViewLayout);
        PageStaveRecord& s = layout_.staves[0];
        s.left = 50;
        s.right = 1074;
        s.top = 100;
        s.bottom = 200;
        s.lineCount = 5;
    }
    void TearDown() override {
        CurrentStoredPage = savedPage_;
        HandwritingScoreFlag = 0;
        ResetPageLayout(MainPageLayout);
        ResetPageLayout(PageViewLayout);
    }
    static PageLayout layout_;
    int savedPage_ = -1;
};
PageLayout StaveGeometry::layout_;

// Line n lies at top + n x height / (lines - 1), rounded. Counts of 1 and 0 have no spacing to
// divide by and give the top line, whichever line is asked for.
TEST_F(StaveGeometry, EvenLinesSpanTheStaveFromTopToBottomLine) {
    CurrentStoredPage = -1;  // no page shown or read: even lines
    for (int line = 0; line < 5; line++) {
        SCOPED_TRACE(line);
        EXPECT_EQ(100 + 25 * line, StaveLineY(layout_, 0, line, 500));
    }
    layout_.staves[0].lineCount = 1;
    EXPECT_EQ(100, StaveLineY(layout_, 0, 0, 500)) << "a one-line stave is its top line";
    layout_.staves[0].lineCount = 0;
    EXPECT_EQ(100, StaveLineY(layout_, 0, 3, 500));
    layout_.staves[0].lineCount = 4;
    EXPECT_EQ(167, StaveLineY(layout_, 0, 2, 500)) << "100 + 33.3 x 2, rounded";
}

// A valid profile holds each line's height along the stave, relative to its top: the first sample
// of 44 gives 100 + 44 = 144. Positions beyond either end take the end sample, so x -300 gives the
// same 144 as x 50.
TEST_F(StaveGeometry, ProfilesGiveTheLinesOfAShownPage) {
    CurrentStoredPage = 0;
    StaveLineProfile& p = layout_.profiles[0];
    p.profileValid = 1;
    for (int k = 0; k < kProfileSamples; k++) p.samples[2][k] = int16_t(50 + k / 512);
    p.samples[2][0] = 44;
    p.samples[2][kProfileSamples - 1] = 57;
    struct Case {
        const char* name;
        int x, y;
    } cases[] = {
        {"left of the stave",  -300, 144},
        {"at its left end",    50,   144},
        {"one sample in",      51,   150},
        {"in the middle",      562,  151},
        {"right of the stave", 5000, 157},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.y, StaveLineY(layout_, 0, 2, c.x));
    }
    HandwritingScoreFlag = 1;
    EXPECT_EQ(150, StaveLineY(layout_, 0, 2, 5000)) << "handwritten scores have even lines";
}

// Passing false adds the page offset to the copies and keeps it: 10 + 7 = 17 and 300 - 3 = 297.
// Passing true sets the offset to 0 before copying, so the staves arrive at their own positions.
TEST_F(StaveGeometry, CopiedStavesFollowThePageOffsetUnlessItIsCleared) {
    MainPageLayout.staveCount = 2;
    for (int i = 0; i < 2; i++) {
        PageStaveRecord& s = MainPageLayout.staves[i];
        s.left = 10, s.right = 500, s.top = int16_t(100 + 200 * i), s.bottom = int16_t(180 + 200 * i);
        s.curveMidX = 250, s.curveMidY = 101, s.curveRightY = 102;
        s.gapStartX = 200, s.gapEndX = 220;
    }
    MainPageLayout.dx = 7;
    MainPageLayout.dy = -3;
    CopyStavesToPageView(false);
    ASSERT_EQ(2, PageViewLayout.staveCount);
    const PageStaveRecord& moved = PageViewLayout.staves[1];
    EXPECT_EQ(17, moved.left);
    EXPECT_EQ(507, moved.right);
    EXPECT_EQ(257, moved.curveMidX);
    EXPECT_EQ(297, moved.top);
    EXPECT_EQ(377, moved.bottom);
    EXPECT_EQ(98, moved.curveMidY);
    EXPECT_EQ(102, moved.curveRightY) << "the right end is not shifted";
    EXPECT_EQ(200, moved.gapStartX);
    EXPECT_EQ(7, MainPageLayout.dx) << "the offset stays";

    CopyStavesToPageView(true);
    EXPECT_EQ(10, PageViewLayout.staves[1].left);
    EXPECT_EQ(300, PageViewLayout.staves[1].top);
    EXPECT_EQ(0, MainPageLayout.dx);
    EXPECT_EQ(0, MainPageLayout.dy);
}

// The rectangle is given with its sides swapped, and the extents must still be positive: 30 to 10
// is 20 wide, 200 to 50 is 150 high. The viewport is cut to whole pixels, not rounded.
TEST(DrawExtents, ViewportIsTheRectangleAtTheDrawScale) {
    SIZE viewport{}, window{};
    ComputeDrawExtents(&viewport, &window, RECT{30, 200, 10, 50});
    EXPECT_EQ(20, window.cx);
    EXPECT_EQ(150, window.cy);
    EXPECT_EQ(LONG(20 * MaxDrawScale()), viewport.cx);
    EXPECT_EQ(LONG(150 * MaxDrawScale()), viewport.cy);

    HDC dc = CreateCompatibleDC(nullptr);
    // Not the default mode of a new device context, so the last check can tell a restored mode
    // from one merely reset.
    SetMapMode(dc, MM_LOENGLISH);
    SetIsotropicMapping(dc, window, viewport);
    EXPECT_EQ(MM_ISOTROPIC, GetMapMode(dc));
    RestoreMapMode(dc);
    EXPECT_EQ(MM_LOENGLISH, GetMapMode(dc));
    DeleteDC(dc);
}

}  // namespace
