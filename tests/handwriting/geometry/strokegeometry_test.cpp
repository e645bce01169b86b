// Stroke geometry: simplification, cutting, line classes, lassos and dots on
// small hand-made strokes, then the line fit, moving and hit-testing.
#include "handwriting/geometry/strokegeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace strokegeometry_test {

const double kSpace = kInkStaffSpace;

// A stroke over its own copy of the points, and a bar of such strokes.
struct TestStroke {
    std::vector<InkPoint> points;
    InkStroke stroke{};

    // The stroke points into this object's own vector. A copy would still point at the first
    // object's points, so each test stroke is built in place and kept until the calls are done.
    explicit TestStroke(std::vector<InkPoint> p) : points(std::move(p)) {
        // Taken from the member and not from p, which has been moved from by now.
        stroke.points = points.data();
        stroke.pointCount = uint32_t(points.size());
        stroke.penWidth = kDefaultPenWidth;
    }
};

// Joins the corners with evenly spaced integer points, so a test can name just the corners of a
// shape. It needs at least one corner and a step above zero.
std::vector<InkPoint> Polyline(std::vector<InkPoint> corners, int32_t step) {
    std::vector<InkPoint> points{corners[0]};
    for (size_t i = 1; i < corners.size(); i++) {
        const InkPoint a = corners[i - 1], b = corners[i];
        // The longer axis sets the number of points, rounded down, so the spacing can exceed step:
        // a side of 37 with step 8 gets 4 points about 9 apart. A side shorter than step gets
        // none, and its end corner is left out: from (160, 2) to (160, 6) with step 10 nothing is
        // added, and the next side starts at (150, 6).
        const int32_t steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)) / step;
        // Starts at 1 because the side's first corner belongs to the side before. Multiplying
        // before dividing makes the last point, k = steps, land exactly on the corner.
        for (int32_t k = 1; k <= steps; k++)
            points.push_back({a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps});
    }
    return points;
}

// Evenly spaced points from the origin. At least two are needed, as the spacing divides by count -
// 1.
std::vector<InkPoint> Line(double degrees, double length, int count) {
    std::vector<InkPoint> points;
    const double r = degrees * std::numbers::pi / 180;
    for (int i = 0; i < count; i++) {
        const double d = length * i / (count - 1);
        // The minus sign sends a positive angle towards smaller y. With a space of 37.5 units, 20
        // degrees over half a space ends at (18, -6).
        points.push_back({int32_t(std::lround(d * std::cos(r))), int32_t(std::lround(-d * std::sin(r)))});
    }
    return points;
}

// The first point is not repeated at the end, so the outline stays open by one step: 36 points
// leave a gap of 10 degrees that the lasso test has to accept.
std::vector<InkPoint> Circle(double radius, int count) {
    std::vector<InkPoint> points;
    for (int i = 0; i < count; i++) {
        const double a = 2 * std::numbers::pi * i / count;
        points.push_back(
            {int32_t(std::lround(radius * std::cos(a))), int32_t(std::lround(radius * std::sin(a)))});
    }
    return points;
}

enum class Operation { kSimplifiedCount, kCuts, kLineKind, kLasso, kIsolatedDot };

// One row of the table: the operation decides how the points are used and how the result is to be
// read.
struct Case {
    const char* name;
    Operation operation;
    std::vector<InkPoint> points;
    // A number of points or cuts, a line kind, or a yes or no as 1 or 0, depending on the
    // operation.
    int expected;
    // Read by the isolated-dot operation alone; the other rows leave it empty.
    std::vector<InkPoint> other = {};  // a second stroke in the bar
};

// Runs one operation and turns its result into an int, so that counts, kinds and truth values can
// share one table. The subject has its own copy of the points, so operations that change a stroke
// leave the table as it was.
int Measure(const Case& c) {
    TestStroke subject(c.points);
    const StrokeMeasures measures;
    switch (c.operation) {
    case Operation::kSimplifiedCount:
        // Simplifying works on the stroke in place, so the result is read back from its point
        // count.
        SimplifyStroke(&subject.stroke, measures);
        return int(subject.stroke.pointCount);
    case Operation::kCuts: {
        int cuts = 0;
        // A mark of zero or more is a cut; negative marks stand for no cut and add nothing.
        for (float mark : FindStrokeCutPoints(subject.stroke, measures)) cuts += mark >= 0;
        return cuts;
    }
    // The class is left in the stroke's kind field: 0 for no line, 1 for horizontal, 2 for
    // vertical.
    case Operation::kLineKind: ClassifyStrokeAsLine(&subject.stroke); return subject.stroke.kind;
    case Operation::kLasso: return IsLassoStroke(subject.stroke, 0, 0, measures);
    case Operation::kIsolatedDot: {
        // Lives in this block together with the bar, so the links between the strokes hold until
        // the answer has been returned.
        TestStroke other(c.other);
        InkBar bar{};
        bar.firstStroke = &other.stroke;
        // The strokes are linked in both directions, the other ink first and the subject last, so
        // a search from either end of the bar can reach both.
        other.stroke.next = &subject.stroke;
        subject.stroke.previous = &other.stroke;
        bar.lastStroke = bar.committedStroke = &subject.stroke;
        // The distance runs between the facing edges: the dot ends at x = 5, so ink starting at
        // 155 is 150 units away, four spaces, and counts as far enough, while ink starting at 151
        // is 146 away and does not.
        return IsIsolatedDot(bar, subject.stroke, measures);
    }
    }
    // No row expects -1, so an operation without a branch above would fail its row instead of
    // passing by chance.
    return -1;
}

TEST(StrokeGeometry, MeasuresWrittenStrokes) {
    // The x value alone marks a lift; this entry is no place on the page and must not be measured
    // as one.
    const InkPoint lift{kPenLiftX, 0};
    const int32_t arm = 100;
    // A mouse's flat head outline at 0.8 pixels a unit, begun at its right:
    // its upper and lower arcs share little of their boxes but close a loop.
    // clang-format off
    const std::vector<InkPoint> closedOutline = {
        {87, 216}, {91, 221}, {89, 224}, {87, 229}, {84, 234}, {76, 236}, {67, 237}, {64, 241}, {56, 241},
        {51, 241}, {47, 241}, {42, 239}, {37, 232}, {35, 229}, {35, 224}, {35, 217}, {39, 212}, {47, 211},
        {54, 207}, {61, 206}, {69, 207}, {76, 207}, {77, 207}, {82, 209}, {86, 214}, {86, 217}};
    // Many rows come in pairs on either side of a limit. The chord from (0, 0) to (24, 7) is 25
    // long, so (2, 1) lies |2 * 7 - 1 * 24| / 25 = 0.4 off it and goes, while (9, 2) lies 15 / 25
    // = 0.6 off it and stays. Around the pen lift, 7 entries become 5: the middle point of each
    // run goes, the ends and the lift stay. The two dot rows are 7 and 8 units wide, either side
    // of a fifth of a space.
    const std::vector<Case> cases = {
        {"middle point 0.4 off the chord is dropped",
         Operation::kSimplifiedCount,
         {{0, 0}, {2, 1}, {24, 7}},
         2                                                                                                                                                                                                                       },
        {                                                                                          "middle point 0.6 off the chord stays",                                Operation::kSimplifiedCount, {{0, 0}, {9, 2}, {24, 7}},                                     3                                                                                         },
        {                                                            "points beside a pen lift stay",
         Operation::kSimplifiedCount,
         {{0, 0}, {10, 0}, {20, 0}, lift, {30, 0}, {40, 0}, {50, 0}},
         5                                                                                                                                                                                 },
        {      "under a fifth of a space is a dot",                                                          Operation::kSimplifiedCount,                                                                                   {{0, 0}, {3, 4}, {7, 2}},                                                                                        1    },
        {           "a fifth of a space is not a dot",                                                           Operation::kSimplifiedCount,                                                        {{0, 0}, {4, 4}, {8, 2}},                   3                            },
        {                                                                                    "L with 100-unit arms is cut",                                                           Operation::kCuts,                                         Polyline({{0, 0}, {arm, 0}, {arm, arm}},    10),                                                                                                                                                        1},
        {                                                                                                                                                                                                                                "a beam filled in back and forth is not cut",                                                           Operation::kCuts,
         Polyline({{0, 0}, {160, 2}, {160, 6}, {0, 5}, {0, 10}, {160, 12}},               10),         0},
        {"a head's outline closing where it began is not cut", Operation::kCuts, closedOutline, 0},
        {                                                                           "L with a 40-unit arm is not cut",                                                           Operation::kCuts,                                                          Polyline({{0, 0}, {arm, 0}, {arm, 40}},                     10),                                                                                                                                0},
        {                                                                                                                                                                                                                       "7 x 1 spaces is never cut",                                                           Operation::kCuts,
         Polyline({{0, 0}, {37, 37}, {75, 0}, {112, 37}, {150, 0}, {187, 37}, {225, 0}, {262, 37}}, 8), 0},
        { "20 degrees over half a space is horizontal",                                                          Operation::kLineKind,                                                                                   Line(20,                                                                                kSpace / 2,                                                                                              10), 1},
        {                                                                                                 "20 degrees over three spaces is no line",                                                        Operation::kLineKind,                                                                                Line(20,                                                                                                                     3 * kSpace,                                                                                                                                                                                     10), 0},
        {                      "steep stroke is vertical",                                                 Operation::kLineKind,                                                                       Line(80,                                                                                                           3 * kSpace,                                                                                          10), 2},
        {                                                          "circle of two spaces is a lasso",                                          Operation::kLasso,                                                                Circle(2 * kSpace,                                     36),                                                                                          1},
        {                                                              "straight stroke is no lasso",                                                    Operation::kLasso,                                                                   Line(30,                                   8 * kSpace,                                                                                         40), 0},
        {                                                                                          "short straight stroke is no lasso",                                          Operation::kLasso,                   Line(30,                            2 * kSpace,                                                                                       10), 0},
        {                                                                                         "dot 3.9 spaces from ink is not isolated",
         Operation::kIsolatedDot,
         {{0, 0}, {5, 5}},
         0,                                                                                                                                                                                                                        {{5 + 146, 0}, {5 + 246, 5}}},
        {                                                              "dot 4 spaces from ink is isolated",
         Operation::kIsolatedDot,
         {{0, 0}, {5, 5}},
         1,                                                                                                                                                                                                                        {{5 + 150, 0}, {5 + 250, 5}}},
        {                                                              "stroke over half a space is no dot",
         Operation::kIsolatedDot,
         {{0, 0}, {20, 5}},
         0,                                                                                                                                                                                                                        {{500, 0}, {600, 5}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Names the row in a failure message, as all rows share the one check below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Measure(c), c.expected);
    }
}

TEST(StrokeGeometry, LineFitOverALongStrokeSumsWithoutOverflow) {
    // 30000 points up to x = 29999: the sum of squares is near 9e12.
    std::vector<InkPoint> points;
    // The points lie exactly on y = 2x + 5, so any error in the fit comes from the summing. A
    // signed 32-bit sum would end near 2.1e9, far below what is needed here.
    for (int32_t x = 0; x < 30000; x++) points.push_back({x, 2 * x + 5});
    TestStroke line(points);
    double slope, intercept;
    // Both indices are included, so 29999 is the last of the 30000 points. The outputs start out
    // unset, and a failed fit must end the test before they are read.
    ASSERT_TRUE(FitStrokeLine(line.stroke, 0, 29999, &slope, &intercept, false));
    EXPECT_NEAR(slope, 2.0, 1e-9);
    EXPECT_NEAR(intercept, 5.0, 1e-6);
    // Fitted the other way round the same points give x = y / 2 - 2.5.
    ASSERT_TRUE(FitStrokeLine(line.stroke, 0, 29999, &slope, &intercept, true));
    EXPECT_NEAR(slope, 0.5, 1e-9);
    EXPECT_NEAR(intercept, -2.5, 1e-6);
    // A vertical line has no y-on-x fit: flat at the mean.
    TestStroke vertical({
        {7, 0 },
        {7, 10},
        {7, 20}
    });
    // All x are 7, so there is no spread in x to divide by and the fit reports false. It still
    // fills both outputs: slope 0 and the mean height (0 + 10 + 20) / 3 = 10.
    EXPECT_FALSE(FitStrokeLine(vertical.stroke, 0, 2, &slope, &intercept, false));
    EXPECT_EQ(slope, 0.0);
    EXPECT_EQ(intercept, 10.0);
}

TEST(StrokeGeometry, MovingAStrokeMovesItsSlurPayload) {
    // A curve whose apex is at (50, -20), followed by a lift and one more point, so the move has
    // to step over the lift entry.
    TestStroke slur({
        {0,         0  },
        {50,        -20},
        {kPenLiftX, 0  },
        {100,       0  }
    });
    StrokeItem item{};
    item.type = 13;
    item.left = 0, item.top = -20, item.right = 100, item.bottom = 0;
    // Words 1 to 6 are the start, apex and end as x, y pairs, and words 7 to 10 are a copy of the
    // box as left, top, right, bottom. Word 0 is not a position and stays as it is.
    int32_t words[11] = {0, 0, 0,   40,  -20, 100,
                         0, 0, -22, 100, 0};  // the box copy's top 2 units above the item's
    item.payload = words;
    // The stroke reaches its item, and the item its words, through plain pointers, so the move
    // changes these local variables directly.
    slur.stroke.items[0] = &item;
    slur.stroke.itemCount = 1;

    OffsetStroke(&slur.stroke, 10, 5);
    // The stroke shares its points with the vector, so the move shows here: 50 + 10 = 60.
    EXPECT_EQ(slur.points[1].x, 60);
    EXPECT_EQ(slur.points[2].x, kPenLiftX);  // a pen lift stays a pen lift
    EXPECT_EQ(item.left, 10);
    EXPECT_EQ(item.top, -15);
    // Ends at the new box edges, the apex at its old share of the span, the
    // y values moved by the offset and the old box copy's error.
    const int32_t expected[11] = {0, 10, 7, 50, -13, 110, 7, 10, -15, 110, 5};
    // The copy's top is -22 where the item's is -20, an error of 2, so the curve's y values move
    // by 5 + 2 = 7: 0 becomes 7 and -20 becomes -13. The apex was at 40 of a span of 100 and lands
    // at 10 + 40 = 50. The box copy ends equal to the item's new box, which removes the error.
    for (int i = 0; i < 11; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(words[i], expected[i]);
    }
}

TEST(StrokeGeometry, HitTestFollowsTheInkNotThePenLifts) {
    // Two dashes with a pen lift between them.
    TestStroke dashes({
        {0,         0},
        {40,        0},
        {kPenLiftX, 0},
        {200,       0},
        {240,       0}
    });
    const StrokeMeasures measures;
    // Three units off the ink is still a hit, on either side of it and on both dashes, so the
    // search has to carry on past the lift.
    EXPECT_TRUE(HitTestStroke(dashes.stroke, 20, 3, false, false, 0, 0, measures));
    EXPECT_TRUE(HitTestStroke(dashes.stroke, 220, -3, false, false, 0, 0, measures));
    // The point lies right on the straight line from 40 to 200, so joining the dashes across the
    // lift would wrongly give a hit.
    EXPECT_FALSE(HitTestStroke(dashes.stroke, 120, 0, false, false, 0, 0, measures));
    EXPECT_FALSE(HitTestStroke(dashes.stroke, 20, 30, false, false, 0, 0, measures));
    // Offset with the bar, and in pixels at half scale the reach doubles.
    EXPECT_TRUE(HitTestStroke(dashes.stroke, 520, 300, false, false, 500, 300, measures));
    StrokeMeasures zoomedOut;
    zoomedOut.scale = 0.5f;
    // Both checks use the same point and the same scale and differ in the second flag alone.
    // Without it the scale does not matter and 10 units is out of reach; with it the doubled reach
    // covers them.
    EXPECT_FALSE(HitTestStroke(dashes.stroke, 20, 10, false, false, 0, 0, zoomedOut));
    EXPECT_TRUE(HitTestStroke(dashes.stroke, 20, 10, false, true, 0, 0, zoomedOut));
}

TEST(StrokeGeometry, PointInStrokeWindsRoundTheOutline) {
    // The outline stops at (0, 100) and its left side is never drawn, so the points do not return
    // to where they began.
    TestStroke square(Polyline(
        {
            {0,   0  },
            {100, 0  },
            {100, 100},
            {0,   100}
    },
        10));
    // The centre counts as inside although the left side is open, so the function must allow for
    // the gap between the last point and the first.
    EXPECT_TRUE(PointInStroke(square.points.data(), uint32_t(square.points.size()), 50, 50));
    EXPECT_FALSE(PointInStroke(square.points.data(), uint32_t(square.points.size()), 150, 50));
    // Just 5 units beyond the top edge, nearer than the 10 between neighbouring points, so being
    // close to the outline is not enough to count as inside.
    EXPECT_FALSE(PointInStroke(square.points.data(), uint32_t(square.points.size()), 50, -5));
}

}  // namespace strokegeometry_test
