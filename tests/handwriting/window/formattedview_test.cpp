// The formatted display's view in a real 800 x 600 window with a stepped
// clock: the fitted zoom and its limits, a narrow page centred, scroll
// limits, page turns, the halving smooth scroll, a fling slowing down and
// stopping, and the window pixel that a score point lies under.
#include "windowfixture.h"

#include "handwriting/window/formattedview.h"
#include "handwriting/window/viewpainting.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "views/panepainting.h"
#include "views/viewcoords.h"

namespace formattedview_test {

using windowfixture::gNow;
using windowfixture::HandwritingWindowTest;

// A score of `pages` A4 pages (tenths of a millimetre) with staves 2 mm apart.
class FormattedView : public HandwritingWindowTest {
protected:
    // The page size, stave size and zoom are globals shared with other tests, so they are saved
    // before Pages overwrites them. The hooks connect the fixture's clock to the two step
    // functions; without them Advance would not move a smooth scroll or a fling.
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        keptWidth_ = ScorePageWidth254;
        keptHeight_ = ScorePageHeight254;
        keptStave_ = MainScore.typicalStaveSize;
        keptZoom_ = ViewZoomState.handwritingZoom;
        HandwritingTimerHooks t;
        t.stepSmoothScroll = StepSmoothScroll;
        t.stepFormattedFling = StepFormattedViewMomentum;
        SetHandwritingTimerHooks(t);
        Pages(3);
        FormattedScoreDisplay = 1;
        ResetFormattedView();
    }
    // The display is switched off and its view reset before the saved values return, and the base
    // class goes last because it was set up first. The page count is set to zero, not restored.
    void TearDown() override {
        FormattedScoreDisplay = 0;
        ResetFormattedView();
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ScorePageWidth254 = keptWidth_;
        ScorePageHeight254 = keptHeight_;
        MainScore.typicalStaveSize = keptStave_;
        ViewZoomState.handwritingZoom = keptZoom_;
        HandwritingWindowTest::TearDown();
    }
    static void Pages(int count) {
        ScorePageWidth254 = 2100;
        ScorePageHeight254 = 2970;
        MainScore.typicalStaveSize = 20;
        ScorePages.pageCount = count;
        ScorePages.currentPage = 1;
    }
    // Sets the remembered zoom and lets the view fit itself, so the zoom in force may differ from
    // the one asked for: 0.01 ends up as the whole page. The leading :: is needed because the
    // fixture class hides the global of the same name.
    static void Fit(double zoom) {
        ::FormattedView.pageZoom = zoom;
        FitFormattedScoreView();
    }
    // The position after each of n 10 ms steps of the clock.
    static std::vector<POINT> Steps(int n) {
        std::vector<POINT> seen;
        for (int i = 0; i < n; i++) {
            Advance(kSmoothScrollStepMs);
            seen.push_back(FormattedScroll);
        }
        return seen;
    }
    int32_t keptWidth_ = 0, keptHeight_ = 0, keptStave_ = 0;
    double keptZoom_ = 1;
};

// With nothing remembered the zoom is 800 / 400 = 2.0. A remembered 0.2 is raised to the whole
// page, the smaller of 800 / 400 and 600 / 1000, so 0.6; with a 50 pixel strip, (650 - 50) / 1000
// gives the same. The last two rows would come to 80 and 0.008 and are held at the limits.
TEST(FormattedFitZoom, TakesTheRememberedZoomButShowsAtLeastTheWholePageWithinItsLimits) {
    const struct {
        const char* what;
        int32_t width, height, reserved;
        double pageWidth, pageHeight, remembered, zoom;
    } cases[] = {
        {"none remembered: the page's width fills the window", 800, 600, 0,  400,    1000,   0,   2.0},
        {"a remembered zoom is kept",                          800, 600, 0,  400,    1000,   3.0, 3.0},
        {"never smaller than the whole page",                  800, 600, 0,  400,    1000,   0.2, 0.6},
        {"the toolbar strip's height is not the page's",       800, 650, 50, 400,    1000,   0.2, 0.6},
        {"a wide page fits its width",                         800, 600, 0,  1600,   100,    0,   0.5},
        {"held at 8",                                          800, 600, 0,  10,     10,     0,   8.0},
        {"held at 0.1",                                        800, 600, 0,  100000, 100000, 0,   0.1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(
            c.zoom, FormattedFitZoom(c.width, c.height, c.reserved, c.pageWidth, c.pageHeight, c.remembered))
            << c.what;
}

TEST_F(FormattedView, ANarrowPageIsCentredAndTheScrollStaysOnThePage) {
    Fit(0.01);  // the whole page: narrower than the window
    double pageWidth = 0, pageHeight = 0;
    ASSERT_TRUE(FormattedPageExtent(&pageWidth, &pageHeight));
    // A negative largest scroll is the width the page leaves unused. If the page were 200 pixels
    // narrower than the window, the value would be -200 and the centred position -100.
    const int32_t largestX = ::FormattedView.maxScroll.x;
    ASSERT_LT(largestX, 0);
    EXPECT_EQ(largestX / 2, FormattedScroll.x) << "centred";
    EXPECT_FALSE(StartSmoothScroll(400, 0, true)) << "a centred page does not scroll sideways";
    EXPECT_EQ(largestX / 2, FormattedScroll.x);

    Fit(2.0);
    const POINT largest = ::FormattedView.maxScroll;
    ASSERT_GT(largest.x, 0);
    ASSERT_GT(largest.y, 0);
    // The largest y is the page's height in pixels less the 600 of the window, with one pixel
    // allowed for rounding. A page 1000 units high would give 999 * 2 + 1 - 600 = 1399.
    EXPECT_NEAR((pageHeight - 1) * 2.0 + 1 - 600, largest.y, 1.0);
    const struct {
        int32_t x, y;
        POINT expected;
    } moves[] = {
        {-50,    -50,    {0, 0}    },
        {100,    200,    {100, 200}},
        {100000, 100000, largest   },
    };
    // Passing true moves the view at once, so the position can be read without advancing the
    // clock. Targets beyond either end are pulled back to 0 or to the largest scroll.
    for (const auto& m : moves) {
        StartSmoothScroll(m.x, m.y, true);
        EXPECT_EQ(m.expected.x, FormattedScroll.x) << m.x;
        EXPECT_EQ(m.expected.y, FormattedScroll.y) << m.y;
    }
}

TEST_F(FormattedView, PagesTurnForwardFromTheTopAndBackToTheBottomRight) {
    const struct {
        int32_t page, direction, expectedPage;
        bool atBottomRight;
    } turns[] = {
        {1, 1,  2, false}, // the next page from its top left
        {2, -1, 1, true }, // back: where the previous page ended
        {3, 1,  3, false}, // no page after the last
        {1, -1, 1, false}, // none before the first
    };
    for (const auto& t : turns) {
        Fit(2.0);
        ScorePages.currentPage = t.page;
        // The position 37, 41 is neither the top left nor the bottom right, so a refused turn
        // shows itself by leaving it as it was.
        StartSmoothScroll(37, 41, true);
        TurnFormattedPage(t.direction);
        EXPECT_EQ(t.expectedPage, ScorePages.currentPage) << t.page << " " << t.direction;
        const POINT expected = t.atBottomRight            ? ::FormattedView.maxScroll
                               : t.page != t.expectedPage ? POINT{0, 0}
                                                          : POINT{37, 41};
        EXPECT_EQ(expected.x, FormattedScroll.x) << t.page << " " << t.direction;
        EXPECT_EQ(expected.y, FormattedScroll.y) << t.page << " " << t.direction;
    }
}

TEST_F(FormattedView, ASmoothScrollHalvesTheWayEveryTenMilliseconds) {
    Fit(2.0);
    StartSmoothScroll(0, 100, false);
    EXPECT_EQ(0, FormattedScroll.y) << "nothing moves before the first step";
    const std::vector<POINT> seen = Steps(8);
    std::vector<int32_t> ys;
    for (const POINT& p : seen) ys.push_back(p.y);
    // Each step covers half the remaining way, rounded down: 100 left gives 50, then 25, then 12
    // of the 25 left, which makes 87. With one pixel left the half is 0, so the last two readings
    // are both 99.
    EXPECT_EQ((std::vector<int32_t>{50, 75, 87, 93, 96, 98, 99, 99}), ys);

    // While a fling moves the view a smooth scroll is refused.
    FormattedDrag.lastDy = 0;
    FormattedDrag.lastElapsed = 10;
    StartFormattedViewFling(-40, 5);
    EXPECT_TRUE(IsFormattedViewMoving());
    StartSmoothScroll(0, 0, false);
    // A deadline of 0 means that no smooth scroll timer is set, so the refused call left nothing
    // waiting to run against the fling.
    EXPECT_EQ(0, HandwritingTimerDeadline(kSmoothScrollTimer));
}

// Speed is the last distance over the last elapsed time, 100 / 10 = 10 pixels per ms, and the view
// moves opposite in sign to the -100 given. The first step therefore moves it by 100.
TEST_F(FormattedView, AFlingSlowsByATenthAStepAtLeastAndStopsUnderThreePixels) {
    Fit(2.0);
    FormattedDrag.lastDy = 0;
    FormattedDrag.lastElapsed = 10;
    StartFormattedViewFling(-100, 5);  // 10 pixels per ms to the right
    std::vector<int32_t> moves;
    int32_t x = FormattedScroll.x;
    // The limit of 60 steps keeps a fling that fails to stop from hanging the test.
    for (int i = 0; i < 60 && IsFormattedViewMoving(); i++) {
        Advance(kFlingStepMs);
        moves.push_back(FormattedScroll.x - x);
        x = FormattedScroll.x;
    }
    ASSERT_GT(moves.size(), 3u);
    EXPECT_EQ(100, moves[0]);
    // The extra pixel allows for rounding to whole pixels: after a move of 100 the next may be at
    // most 101 / 1.1, so 91. The last move is left out because it is the 0 that ends the fling.
    for (size_t i = 1; i + 1 < moves.size(); i++)
        EXPECT_LE(moves[i] * 1.1, moves[i - 1] + 1.0) << "step " << i;
    EXPECT_EQ(0, moves.back()) << "the step under 3 pixels ends it";
    EXPECT_FALSE(IsFormattedViewMoving());

    // A flick long after the last move does not fling.
    StartFormattedViewFling(-100, kFlingLatestMoveMs + 1);
    EXPECT_FALSE(IsFormattedViewMoving());
    // A finger down again stops it at the next step.
    StartFormattedViewFling(-100, 5);
    // The flag is looked at when the fling steps, so the clock has to advance before the stop can
    // be seen. It is cleared afterwards because it is global and would stop later flings too.
    PenDragActive = 1;
    Advance(kFlingStepMs);
    EXPECT_FALSE(IsFormattedViewMoving());
    PenDragActive = 0;
}

// The toolbar strip's height comes off y, the scroll is added and the sum is divided by the zoom.
// At the corner x is 99 / 2 = 49.5 and y is 199 / 2 = 99.5, expected as 50 and 99, so the two axes
// do not settle a half the same way. Going 200 pixels right and 100 down adds 100 and 50 units.
TEST_F(FormattedView, AWindowPixelMapsToTheScoreUnitsUnderIt) {
    Fit(2.0);
    StartSmoothScroll(99, 199, true);
    const POINT atCorner = FormattedPointInViewUnits(0, kToolbarStripHeight);
    EXPECT_EQ(50, atCorner.x);
    EXPECT_EQ(99, atCorner.y);
    const POINT further = FormattedPointInViewUnits(200, kToolbarStripHeight + 100);
    EXPECT_EQ(150, further.x);
    EXPECT_EQ(149, further.y);
}

}  // namespace formattedview_test
