// Snapping a hand-placed stave onto the page: the fifth line of a four-line
// stave, line-count detection, the ends, the wide-stave rule and the measured
// thickness, on staves drawn into a 300-dpi page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pagedrawing.h"
#include "reading/pipeline/stavefit.h"

namespace stavefit_test {

using pagedrawing::DrawStave;
using pagedrawing::Page;

const int kDpi = 300;
// Five lines starting at row 200 have their tops at 200, 220, 240, 260 and 280. The last one inks
// rows 280 to 282, which is why the bar lines below are filled down to 282.
const int kSpace = 20, kThickness = 3;

// Every field is an int16_t, so the struct has no padding and memcmp can compare two staves whole.
// A field of another size could break that.
struct Stave {
    int16_t left, right, top, bottom, curveMidX, curveMidY, curveRightY, lineCount, lineThickness, slope,
        kind;
};

// Gives a flat stave: the curve's middle and right heights both equal top, and its middle x is
// halfway, 800 for ends 200 and 1400. Thickness, slope and kind start at 0, so other values seen
// after a fit were written by it.
Stave Placed(int left, int right, int top, int bottom, int lines) {
    return {int16_t(left),
            int16_t(right),
            int16_t(top),
            int16_t(bottom),
            int16_t((left + right) / 2),
            int16_t(top),
            int16_t(top),
            int16_t(lines),
            0,
            0,
            0};
}

class StaveFit : public ::testing::Test {
protected:
    // Must run before Fit, since it wires target to the fixture's members. The image is taken
    // after page is replaced, so that it describes the new page. Only the page is renewed: record
    // and profiles carry over between the cases of a loop.
    void MakePage(int width, int height) {
        page = Page(width, height);
        record.resolution = kDpi;
        target.record = &record;
        target.profiles = profiles.data();
        target.image = page.Plane();
    }
    void Fit(Stave& s, bool detect) {
        FitStaveToImage(s.left, s.right, s.top, s.bottom, s.curveMidX, s.curveMidY, s.curveRightY,
                        s.lineCount, s.lineThickness, s.slope, s.kind, 0, detect, target);
    }

    Page page;
    ScoreRecord record;
    std::vector<StaveLineProfile> profiles = std::vector<StaveLineProfile>(1);
    StavePage target;
};

TEST(CurveYAtX, FlatLineIsOneBelowItsLeftEndAndABowPeaksInTheMiddle) {
    for (int x : {0, 300, 999}) EXPECT_EQ(1, CurveYAtX(0, 1000, 500, 100, 100, 100, x));
    // Control points at the middle's height pulled a third further: the
    // curve's middle lies 19 below the ends (plus the one of the result).
    EXPECT_EQ(20, CurveYAtX(0, 1000, 500, 100, 120, 100, 500));
    // One percent of the way in, the bow of 20 has barely left the end's height.
    EXPECT_LE(CurveYAtX(0, 1000, 500, 100, 120, 100, 10), 2);
    EXPECT_LE(CurveYAtX(0, 1000, 500, 100, 120, 100, 5000), 2);  // beyond the right end: the last step
    EXPECT_EQ(1, CurveYAtX(500, 400, 450, 100, 120, 100, 450));  // reversed ends walk no step
}

TEST_F(StaveFit, FourLineStaveTakesAVisibleFifthLineElseBecomesTablature) {
    struct Case {
        const char* name;
        int drawnLines, firstLineDrawn, placedTop;
        int lines, kind, top, bottom;
    };
    // The placed stave covers four lines, 60 rows from top to bottom. Placed at 200 it ends at
    // 260, so the fifth line at 280 moves the bottom; placed at 220 it ends at 280, so the line at
    // 200 moves the top.
    const Case cases[] = {
        {"fifth line below", 5, 200, 200, 5, kStaveNormal,    200, 280},
        {"fifth line above", 5, 200, 220, 5, kStaveNormal,    200, 280},
        {"no fifth line",    4, 200, 200, 4, kStaveTablature, 200, 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakePage(1700, 600);
        DrawStave(page, 200, 1400, c.firstLineDrawn, kSpace, kThickness, 0, c.drawnLines);
        Stave s = Placed(200, 1400, c.placedTop, c.placedTop + 3 * kSpace, 4);
        Fit(s, false);
        EXPECT_EQ(c.lines, s.lineCount);
        EXPECT_EQ(c.kind, s.kind);
        EXPECT_NEAR(c.top, s.top, 1);
        EXPECT_NEAR(c.bottom, s.bottom, 1);
        EXPECT_EQ(kThickness, s.lineThickness);
    }
}

TEST_F(StaveFit, DetectionCountsTheLinesAndALowStaveBecomesOneLine) {
    struct Case {
        const char* name;
        int drawnLines, placedBottom;
        int lines, kind;
    };
    // Each stave is placed as five lines, so the other counts must come from detection. The placed
    // bottom is the last drawn line, 200 + 5 * 20 = 300 for six, except in the last case, where
    // the height is only 5.
    const Case cases[] = {
        {"five lines",             5, 280, 5, kStaveNormal           },
        {"six lines of tablature", 6, 300, 6, kStaveTablature        },
        {"three lines",            3, 240, 3, kStaveSpacingFromOthers},
        {"under ten pixels high",  1, 205, 1, kStaveSpacingFromOthers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakePage(1700, 600);
        DrawStave(page, 200, 1400, 200, kSpace, kThickness, 0, c.drawnLines);
        Stave s = Placed(200, 1400, 200, c.placedBottom, 5);
        Fit(s, true);
        EXPECT_EQ(c.lines, s.lineCount);
        EXPECT_EQ(c.kind, s.kind);
    }
}

TEST_F(StaveFit, TopAndBottomAreSearchedOnlyOnStavesNarrowerThanEightInches) {
    // The stave placed two rows below its drawn lines.
    struct Case {
        const char* name;
        int right;
        bool moved;
    };
    // Eight inches are 8 * 300 = 2400 pixels. The first stave is 1200 wide and the second 2450, so
    // the exact limit is not exercised.
    const Case cases[] = {
        {"narrow",            1400,                true },
        {"eight inches wide", 200 + 8 * kDpi + 50, false}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakePage(2900, 600);
        DrawStave(page, 200, c.right, 200, kSpace, kThickness);
        Stave s = Placed(200, c.right, 202, 282, 5);
        Fit(s, false);
        if (c.moved) {
            EXPECT_NEAR(200, s.top, 1);
            EXPECT_NEAR(280, s.bottom, 1);
        } else {
            // Exact, not within a pixel: the wide stave must keep the rows it was placed on, even
            // with its lines two rows higher.
            EXPECT_EQ(202, s.top);
            EXPECT_EQ(282, s.bottom);
        }
    }
}

TEST_F(StaveFit, LeftEndKeepsItsPlaceBesideAWhiteColumn) {
    // A bar line 30 pixels in from the placed left end is a column full of
    // ink; it becomes the end only while the lines go on to its left.
    struct Case {
        const char* name;
        int linesFrom, left;
    };
    // With lines from 200, column 199 is white and the end stays. With lines from 100, the columns
    // left of 200 still carry ink, and the end moves to the bar line's first column, 230.
    const Case cases[] = {
        {"white column beside the end", 200, 200},
        {"lines go on to the left",     100, 230}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakePage(1700, 600);
        DrawStave(page, c.linesFrom, 1400, 200, kSpace, kThickness);
        page.Fill(230, 200, 232, 282);
        Stave s = Placed(200, 1400, 200, 280, 5);
        Fit(s, false);
        EXPECT_EQ(c.left, s.left);
    }
}

TEST_F(StaveFit, RightEndMovesToTheFinalBarLine) {
    MakePage(1700, 600);
    DrawStave(page, 200, 1400, 200, kSpace, kThickness);
    page.Fill(1398, 200, 1400, 282);
    // Placed 40 pixels short of the bar line's last column.
    Stave s = Placed(200, 1360, 200, 280, 5);
    Fit(s, false);
    EXPECT_NEAR(1400, s.right, 2);
    EXPECT_EQ(0, s.slope);
}

TEST_F(StaveFit, ThicknessIsZeroWhereNoColumnHoldsALine) {
    MakePage(1700, 600);
    Stave s = Placed(200, 1400, 200, 280, 5);
    Fit(s, false);
    EXPECT_EQ(0, s.lineThickness);
    EXPECT_EQ(200, s.left);
    EXPECT_EQ(200, s.top);
    // A blank page still marks the profile valid, unlike the early exits in the next test.
    EXPECT_EQ(1, profiles[0].profileValid);
}

TEST_F(StaveFit, NarrowStaveOrMissingImageIsLeftAsItIs) {
    MakePage(1700, 600);
    DrawStave(page, 200, 1400, 200, kSpace, kThickness);
    // Four pixels wide, three rows off the drawn lines and with a wrong line count, so a fit that
    // went ahead would have something to change.
    Stave narrow = Placed(600, 604, 203, 283, 4);
    Stave before = narrow;
    Fit(narrow, true);
    EXPECT_EQ(0, std::memcmp(&before, &narrow, sizeof narrow));
    target.image = BitPlane();
    Stave noImage = Placed(200, 1400, 203, 283, 4);
    before = noImage;
    Fit(noImage, true);
    EXPECT_EQ(0, std::memcmp(&before, &noImage, sizeof noImage));
    // One check covers both calls, as they share the single profile slot and neither may mark it.
    EXPECT_EQ(0, profiles[0].profileValid);
}

}  // namespace stavefit_test
