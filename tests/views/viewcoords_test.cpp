// The zoom of the score view and the handwriting area, the strip's height and
// the refresh of a score without pages.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "score/scorefile.h"
#include "score/streams.h"
#include "viewstesting.h"

namespace {

using viewstesting::ScoreWindowFixture;

class ViewZoom : public ScoreWindowFixture {};

// A zoom within about a hundredth of 1, 1.33 or 2 is stored as that factor. 1.335 is 0.005 from
// 1.33 and snaps; 1.35 and 0.98 are 0.02 away and stay.
TEST_F(ViewZoom, ScoreZoomSnapsToTheRoundFactors) {
    struct Case {
        const char* name;
        double asked, stored;
    } cases[] = {
        {"near 1",             1.005, 1.0 },
        {"near 100 %",         1.335, 1.33},
        {"just outside 100 %", 1.35,  1.35},
        {"near 2",             2.009, 2.0 },
        {"0.99 is near 1",     0.99,  1.0 },
        {"not snapped",        0.98,  0.98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetViewZoom(c.asked, false);
        EXPECT_DOUBLE_EQ(c.stored, ViewZoomState.scoreZoom);
        EXPECT_DOUBLE_EQ(c.stored, CurrentViewZoom());
    }
}

TEST_F(ViewZoom, HandwritingZoomSnapsAndLaysNothingOut) {
    ScorePageWidth254 = 2100;
    ScorePageHeight254 = 2970;
    SetViewZoom(1.33, false);
    int laidOutWidth = ScoreWindowMetrics.pageWidthPixels;
    ASSERT_GT(laidOutWidth, 0) << "a score zoom lays the window out";
    // An arbitrary mark that a new layout would overwrite, so finding 1234 later shows that none
    // took place.
    TallestPageHeight = 1234;
    SelectHandwritingZoom();
    SetViewZoom(2.995, true);
    EXPECT_DOUBLE_EQ(3.0, ViewZoomState.handwritingZoom);
    EXPECT_DOUBLE_EQ(3.0, CurrentViewZoom());
    EXPECT_DOUBLE_EQ(1.33, ViewZoomState.scoreZoom);
    EXPECT_EQ(1234, TallestPageHeight) << "no relayout on the handwriting selector";
    EXPECT_EQ(laidOutWidth, ScoreWindowMetrics.pageWidthPixels);
    // 3.98 is 0.02 from 4 and is kept, while 2.995 above was near enough to become 3.
    SetViewZoom(3.98, false);
    EXPECT_DOUBLE_EQ(3.98, ViewZoomState.handwritingZoom) << "only within a hundredth";
    // The handwriting selector is still active here. The call must reach the score zoom and leave
    // the selector at 1.
    SetScoreZoom(2.0);
    EXPECT_DOUBLE_EQ(2.0, ViewZoomState.scoreZoom) << "the score zoom whatever the selector";
    EXPECT_EQ(1, ViewZoomState.selector) << "the selector is restored";
    SelectScoreZoom();
    // The page measures are multiplied by 0.3 and the zoom: 2970 gives 1782 pixels and 2100 gives
    // 1260. The mark 1234 is gone, so this switch did lay the window out.
    EXPECT_EQ(int(2970 * 0.3 * 2.0), TallestPageHeight) << "a score zoom keeps the new extent";
    EXPECT_EQ(int(2100 * 0.3 * 2.0), ScoreWindowMetrics.pageWidthPixels);
}

TEST_F(ViewZoom, StripHeightFollowsTheZoomUpToHalfTheWindow) {
    struct Case {
        const char* name;
        int size;
        double zoom;
        int pixels;
    } cases[] = {
        {"no strip", kImageStripOff, 1.33, 0  },
        {"at 100 %", 110,            1.33, 146},
        {"at 200 %", 110,            2.0,  220},
        {"halved",   120,            8.0,  287}, // (600 - 26) / 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageStripSize = c.size;
        ViewZoomState.scoreZoom = c.zoom;
        // Size times zoom, cut to whole pixels: 110 * 1.33 = 146.3 gives 146. 120 * 8 = 960 is
        // more than half the window, so it is held at 287.
        EXPECT_EQ(c.pixels, ScoreStripHeightPixels());
    }
}

TEST_F(ViewZoom, AScoreWithoutPagesHasNoStrip) {
    int savedPages = ScorePages.pageCount;
    ScorePages.pageCount = 0;
    ImageStripSize = 110;
    // The refresh itself switches the strip off when there are no pages; the size of 110 set just
    // before is replaced.
    EXPECT_EQ(kImageStripOff, RefreshScoreView());
    EXPECT_EQ(kImageStripOff, ImageStripSize);
    EXPECT_EQ(0, ScoreStripHeightPixels());
    ScorePages.pageCount = savedPages;
}

// The expected sizes fit twice the row distance less 32, held between 60 and 120: 60 apart gives
// 88, 30 apart would give 28 and becomes 60, 100 apart would give 168 and becomes 120. A single
// row gets 120.
TEST_F(ViewZoom, StripSizeComesFromTheRowsOfOneSystem) {
    struct Row {
        int middle, system;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        int size;
    } cases[] = {
        {"one row",                      {{100, 0}},                     120},
        {"two rows 60 apart",            {{100, 0}, {160, 0}},           88 },
        {"rows close together",          {{100, 0}, {130, 0}},           60 },
        {"rows far apart",               {{100, 0}, {200, 0}},           120},
        {"systems alone: any neighbour", {{100, 0}, {150, 1}},           68 },
        {"within a system only",         {{100, 0}, {150, 0}, {300, 1}}, 68 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StaffRowExtents.count = int32_t(c.rows.size());
        // The row extents and the row records are separate tables read by the same index, so both
        // counts must match the case's rows.
        RowRecordCount = int32_t(c.rows.size());
        for (size_t i = 0; i < c.rows.size(); i++) {
            StaffRowExtents.rows[i].middle = c.rows[i].middle;
            RowRecords.system[i] = c.rows[i].system;
        }
        EXPECT_EQ(c.size, ImageStripSizeForRows());
    }
}

TEST_F(ViewZoom, FitZoomFitsPageAndStripIntoTheWindow) {
    ScorePageWidth254 = 2000;
    ScorePageHeight254 = 3000;
    int savedSize = MainScore.typicalStaveSize;
    MainScore.typicalStaveSize = 0;  // unknown: taken as 80, never a division by zero
    ImageStripSize = kImageStripOff;
    // A page of 2000 x 3000 comes to 601 x 901 pixels at zoom 1.
    double w = 2000 * 0.3 + 1, h = 3000 * 0.3 + 1;
    // The smaller ratio wins: 574 / 901 = 0.637 for the height against 696 / 601 = 1.158 for the
    // width, less 0.001.
    EXPECT_NEAR(std::min((600 - 26) / h, (800 - 104) / w) - 0.001, ScoreViewFitZoom(), 1e-9);
    ImageStripSize = 100;
    // The strip grows with the zoom, so its 100 is added to the height before dividing: 574 / 1001
    // = 0.573, less 0.001.
    EXPECT_NEAR(std::min((600 - 26) / (h + 100), (800 - 104) / w) - 0.001, ScoreViewFitZoom(), 1e-9);
    MainScore.typicalStaveSize = savedSize;
}

}  // namespace
