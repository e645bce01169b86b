// Object outlines and regions: triangles scan-converted exactly (checked against
// a point-in-triangle reference, degenerate and off-page ones included), column
// segments, the four accumulator modes, and cutting objects out of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "detectionfixture.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/outlines.h"
#include "engine/symbols/objectoutlines.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/stavemodel.h"
#include "testpage.h"

namespace {

using engine::ObjectOutline;
using engine::OutlineSegment;
using engine::OutlineTriangle;
using engine::RegionAccumulator;

// Checks how outlines made of triangles and column segments are turned into pixels, and how
// objects are lifted off the page with them. A test loads a synthetic page, passes an outline to
// AddOutlineToRegion with an accumulator whose mode decides what happens to covered pixels, and
// compares the result with a separate integer reference or with hand-worked counts. The later
// tests go through RasteriseObjectRegion, which erases an object's ink and returns it as a packed
// bitmap. The current page, the object tables and DominantSpace are global, so the fixture resets
// or restores what it changes.
class OutlineTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        savedSpace_ = engine::DominantSpace;
        // The space is kept in 1/1024 pixel, so this is 20 pixels. Least region sizes are derived
        // from it, and the tests below rely on that value.
        engine::DominantSpace = 20 * 1024;
    }
    void TearDown() override {
        engine::ReleaseStemStrokes();
        engine::DominantSpace = savedSpace_;
        EngineCoreTest::TearDown();
    }
    // Loads a page of the given size, all black.
    void LoadBlack(int32_t width, int32_t height) {
        page_ = enginetest::TestPage(width, height);
        page_.FillRect(0, 0, width, height);
        page_.Load();
    }
    bool Black(int32_t x, int32_t y) const {
        const engine::PageBitmap& p = engine::CurrentPage();
        // Pixels are packed 32 to a word with the lowest bit leftmost, so column 33 is bit 1 of a
        // row's second word. There is no bounds check: x and y must lie on the page.
        return (p.rows[int64_t(y) * p.wordsPerRow + x / 32] >> (x % 32)) & 1u;
    }
    int32_t WhiteCount() const {
        const engine::PageBitmap& p = engine::CurrentPage();
        int32_t n = 0;
        for (int32_t y = 0; y < p.height; y++)
            for (int32_t x = 0; x < p.width; x++) n += Black(x, y) ? 0 : 1;
        return n;
    }
    enginetest::TestPage page_{1, 1};
    int32_t savedSpace_ = 0;
};

// The reference: pixel (r, c) covers the unit square [c - 1/2, c + 1/2] x
// [r, r + 1]; its sample point is (r + 1/2, c). A triangle's corner (row, column)
// sits at (row, column - 1/2), the corner of its pixel. The pixel is covered
// when its sample lies in the closed triangle (and strictly between the
// triangle's top and bottom rows, which only matters for flat triangles).
// Everything is doubled to stay in integers.
bool ReferenceCovers(const OutlineTriangle& t, int32_t r, int32_t c) {
    // Doubling turns the half-pixel offsets into whole numbers: a corner at column 2 becomes 3,
    // the centre of pixel column 2 becomes 4. The casts come first so that the products below are
    // worked in 64 bits.
    const int64_t ys[3] = {2 * int64_t(t.row0), 2 * int64_t(t.row1), 2 * int64_t(t.row2)};
    const int64_t xs[3] = {2 * int64_t(t.column0) - 1, 2 * int64_t(t.column1) - 1,
                           2 * int64_t(t.column2) - 1};
    const int64_t py = 2 * int64_t(r) + 1, px = 2 * int64_t(c);
    const int64_t lo = std::min({ys[0], ys[1], ys[2]}), hi = std::max({ys[0], ys[1], ys[2]});
    // Corner rows are even and py is odd, so a sample cannot fall level with a corner. When all
    // corners share a row, lo equals hi and nothing is covered.
    if (py <= lo || py >= hi) return false;
    bool negative = false, positive = false;
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3;
        // The sign tells on which side of edge i the sample lies. For corners (2, 2), (2, 12),
        // (14, 2) and pixel (2, 2) the three values are 20, 436 and 24, all of one sign, so the
        // pixel is covered.
        const int64_t e = (xs[j] - xs[i]) * (py - ys[i]) - (ys[j] - ys[i]) * (px - xs[i]);
        negative |= e < 0;
        positive |= e > 0;
    }
    // Zero sets neither flag, so samples on an edge count as covered, and either winding order
    // works. A collinear triangle keeps just the samples on its line: the slanted case covers the
    // 20 diagonal pixels (0, 0) to (19, 19).
    return !(negative && positive);
}

// No expected coverage is stored with a case, as CheckTriangle works it out from ReferenceCovers.
// The numbers in t are row and column of each corner in turn.
struct TriangleCase {
    const char* name;
    OutlineTriangle t;
};

// clang-format off
const TriangleCase kTriangleCases[] = {
    {"right angle",                 {2, 2, 2, 12, 14, 2}},
    {"upside down",                 {3, 1, 15, 9, 15, 20}},
    {"thin sliver",                 {0, 0, 39, 3, 20, 2}},
    {"wide and low",                {10, 0, 12, 39, 11, 20}},
    {"points in any order",         {14, 2, 2, 2, 2, 12}},
    {"flat: one row high",          {5, 5, 5, 20, 6, 12}},
    {"zero height",                 {8, 3, 8, 30, 8, 15}},
    {"zero width: a vertical line", {2, 10, 20, 10, 11, 10}},
    {"all three corners one point", {9, 9, 9, 9, 9, 9}},
    {"collinear, slanted",          {0, 0, 10, 10, 20, 20}},
    {"reaching past every edge",    {-10, -5, 60, 18, 10, 70}},
    {"wholly left of the page",     {2, -30, 30, -20, 15, -2}},
    {"wholly right of the page",    {2, 45, 30, 60, 15, 50}},
    {"wholly above the page",       {-20, 2, -10, 30, -3, 14}},
    {"wholly below the page",       {31, 2, 45, 30, 50, 14}},
};
// clang-format on

void CheckTriangle(const OutlineTriangle& t, int32_t width, int32_t height, const std::string& name,
                   const std::function<bool(int32_t, int32_t)>& black) {
    SCOPED_TRACE(name);
    // The page must be wholly black on entry, because a white pixel is read as one that the
    // triangle erased.
    RegionAccumulator erase;
    erase.mode = engine::kRegionErase;
    engine::AddOutlineToRegion(&erase, 0, nullptr, 1, &t);
    int32_t covered = 0;
    // These start inside out, so the first covered pixel sets all four. Bottom and right are one
    // past the last covered pixel, matching the accumulator's box.
    int32_t top = INT32_MAX, left = INT32_MAX, bottom = INT32_MIN, right = INT32_MIN;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            const bool want = ReferenceCovers(t, y, x);
            // A failed ASSERT leaves just this function, so the caller goes on to its next
            // triangle.
            ASSERT_EQ(want, !black(x, y)) << "row " << y << ", column " << x;
            if (!want) continue;
            covered++;
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
            left = std::min(left, x);
            right = std::max(right, x + 1);
        }
    // The triangle's ink is already gone by now, and the full area is still expected: counting and
    // boxing go by the outline's shape, not by what is black.
    RegionAccumulator count;
    count.mode = engine::kRegionCount;
    engine::AddOutlineToRegion(&count, 0, nullptr, 1, &t);
    EXPECT_EQ(covered, count.area);
    RegionAccumulator box;
    box.mode = engine::kRegionBox;
    engine::AddOutlineToRegion(&box, 0, nullptr, 1, &t);
    if (covered == 0) {
        // With nothing covered only an empty row range is required; left and right are not
        // checked.
        EXPECT_LE(box.bottom, box.top);
    } else {
        EXPECT_EQ(top, box.top);
        EXPECT_EQ(left, box.left);
        EXPECT_EQ(bottom, box.bottom);
        EXPECT_EQ(right, box.right);
    }
}

TEST_F(OutlineTest, TrianglesCoverExactlyThePixelsWhoseCentresTheyHold) {
    const int32_t w = 40, h = 30;
    // CheckTriangle is a free function and cannot call the fixture's protected Black, so it is
    // handed this wrapper.
    auto black = [this](int32_t x, int32_t y) { return Black(x, y); };
    for (const TriangleCase& c : kTriangleCases) {
        // Each check erases its triangle, so the page has to be filled afresh every time.
        LoadBlack(w, h);
        CheckTriangle(c.t, w, h, c.name, black);
    }
    // The fixed seed repeats the same triangles on every run, so a failing number can be looked up
    // again.
    std::mt19937 rng(7);
    // Corners may fall up to 8 pixels outside the page on each side, which mixes clipped triangles
    // in with whole ones.
    std::uniform_int_distribution<int32_t> row(-8, h + 8), column(-8, w + 8);
    for (int i = 0; i < 200; i++) {
        LoadBlack(w, h);
        // Braces evaluate their elements from left to right, so the order of the random draws is
        // fixed; function arguments would not promise that.
        const OutlineTriangle t{row(rng), column(rng), row(rng), column(rng), row(rng), column(rng)};
        CheckTriangle(t, w, h, "random triangle " + std::to_string(i), black);
    }
}

TEST_F(OutlineTest, AnOutlineWhollyOffThePageLeavesThePageAsItWas) {
    LoadBlack(40, 30);
    // Spans of these rows lie right of the page; clamping them into the last
    // column would erase it.
    const OutlineTriangle right{0, 41, 29, 41, 29, 80};
    // On a 40 by 30 page these are the nearest misses: row 30 is the first below the page, and
    // columns -1 and 40 lie just beside it.
    const OutlineSegment below{5, 30, 40, 0}, beside{-1, 0, 30, 0}, after{40, 0, 30, 0};
    const OutlineSegment segments[] = {below, beside, after};
    RegionAccumulator erase;
    engine::AddOutlineToRegion(&erase, 3, segments, 1, &right);
    EXPECT_EQ(0, WhiteCount());
}

// A segment's end row is exclusive: {7, 12, 16, 0} covers rows 12 to 15 of column 7, hence an area
// of 4.
struct SegmentCase {
    const char* name;
    OutlineSegment segment;
    int64_t area;     // covered pixels on the 40 x 30 page
    int64_t covered;  // of those, inside the mask's rows 10 .. 19 and columns 5 .. 14
};

// clang-format off
const SegmentCase kSegmentCases[] = {
    {"empty: end equals top",         {7, 12, 12, 0},  0,  0},
    {"inside the mask",               {7, 12, 16, 0},  4,  4},
    {"straddling the mask's rows",    {7, 5, 25, 0},   20, 10},
    {"beside the mask",               {20, 10, 20, 0}, 10, 0},
    {"above the page, clipped",       {7, -5, 3, 0},   3,  0},
    {"below the page, clipped",       {7, 25, 40, 0},  5,  0},
    {"left of the page",              {-1, 0, 30, 0},  0,  0},
    {"end above top",                 {7, 20, 10, 0},  0,  0},
};
// clang-format on

TEST_F(OutlineTest, ColumnSegmentsCountAreaAndMaskHits) {
    LoadBlack(40, 30);
    // All mask bytes are set, so covered is simply the overlap with the mask's rectangle. For rows
    // 5 .. 24 the area is 20, of which rows 10 .. 19 give 10.
    std::vector<uint8_t> mask(10 * 10, 1);
    for (const SegmentCase& c : kSegmentCases) {
        SCOPED_TRACE(c.name);
        // A fresh accumulator for each case keeps the totals of earlier segments out of the
        // comparison.
        RegionAccumulator count;
        count.mode = engine::kRegionCount;
        count.maskTop = 10;
        // The mask's bottom and right are exclusive, giving 10 rows of 10 bytes to match the
        // vector's size.
        count.maskBottom = 20;
        count.maskLeft = 5;
        count.maskRight = 15;
        count.mask = mask.data();
        engine::AddOutlineToRegion(&count, 1, &c.segment, 0, nullptr);
        EXPECT_EQ(c.area, count.area);
        EXPECT_EQ(c.covered, count.covered);
    }
}

TEST_F(OutlineTest, CountModeCountsOnlyMaskBytesThatAreSet) {
    LoadBlack(40, 30);
    // A checkerboard mask under a triangle: half its covered pixels, give or
    // take one per row, are marked.
    std::vector<uint8_t> mask(30 * 40);
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 40; x++) mask[size_t(y * 40 + x)] = uint8_t((x + y) % 2);
    const OutlineTriangle t{0, 0, 0, 40, 30, 0};
    RegionAccumulator count;
    count.mode = engine::kRegionCount;
    // The top and left bounds keep their defaults. The mask is indexed from the page's corner, so
    // the test counts on both being 0.
    count.maskBottom = 30;
    count.maskRight = 40;
    count.mask = mask.data();
    engine::AddOutlineToRegion(&count, 0, nullptr, 1, &t);
    int64_t marked = 0;
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 40; x++) marked += ReferenceCovers(t, y, x) && mask[size_t(y * 40 + x)];
    EXPECT_EQ(marked, count.covered);
    // Area counts all covered pixels, marked or not, so it must exceed covered when about half the
    // mask is clear.
    EXPECT_GT(count.area, count.covered);
    EXPECT_EQ(0, WhiteCount()) << "counting leaves the page alone";
}

TEST_F(OutlineTest, MisuseIsFatal) {
    LoadBlack(10, 10);
    RegionAccumulator acc;
    // A count above zero with a null array is refused, for segments here and for triangles on the
    // next line.
    EXPECT_THROW(engine::AddOutlineToRegion(&acc, 1, nullptr, 0, nullptr), engine::EngineFatalError);
    EXPECT_THROW(engine::AddOutlineToRegion(&acc, 0, nullptr, 2, nullptr), engine::EngineFatalError);
    acc.mode = 4;
    // Both lists are empty, so the mode has to be checked even when there is nothing to draw.
    EXPECT_THROW(engine::AddOutlineToRegion(&acc, 0, nullptr, 0, nullptr), engine::EngineFatalError);
    ObjectOutline outline{};
    // Kind 29, a text item, has a centre point but no outline, so not every kind that can be
    // located can be cut out.
    for (int32_t kind : {0, 3, 4, 7, 29})
        EXPECT_THROW(engine::GetObjectOutline(&outline, kind, 0), engine::EngineFatalError)
            << "kind " << kind;
    EXPECT_THROW(engine::GetObjectOutline(&outline, 1, 0), engine::EngineFatalError) << "no stem strokes";
    EXPECT_THROW(engine::ObjectRegionMinSize(3), engine::EngineFatalError);
}

TEST_F(OutlineTest, RegionMinimumSizesFollowTheSpace) {
    struct MinCase {
        int32_t kind, space, width, height;
    };
    // At a space of 20, kinds 2 and 5 need 8 by 5 pixels, kind 1 a full space of height and kind 6
    // two spaces. At a space of 1 the same shares, 8/20 and 5/20 of a pixel, would round down to
    // nothing, hence the floor of 1.
    const MinCase cases[] = {
        {1, 20, 1, 20},
        {2, 20, 8, 5 },
        {5, 20, 8, 5 },
        {6, 20, 1, 40},
        {2, 1,  1, 1 }, // tiny spaces still ask for a pixel
        {6, 0,  1, 1 },
    };
    for (const MinCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", space " + std::to_string(c.space));
        // This overrides the fixture's 20-pixel space; TearDown puts the saved value back.
        engine::DominantSpace = c.space * 1024;
        const engine::RegionMinSize least = engine::ObjectRegionMinSize(c.kind);
        EXPECT_EQ(c.width, least.width);
        EXPECT_EQ(c.height, least.height);
    }
}

// ---------------------------------------------------------------- cutting out

class RegionTest : public OutlineTest {
protected:
    // A white page with a black vertical stroke over columns x0 .. x1 - 1 and
    // rows y0 .. y1 - 1, and a stem stroke record for it.
    int32_t StrokePage(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        page_ = enginetest::TestPage(60, 80);
        page_.FillRect(x0, y0, x1, y1);
        page_.Set(2, 2);  // ink the outline must not reach
        page_.Load();
        // FillRect's far edges are exclusive while a stroke's end points are pixels it contains,
        // hence the - 1. For columns 20 .. 22 the centre is (20 + 23 - 1) / 2 = 21 with a
        // thickness of 3 * 1024. An odd width keeps the centre on a whole pixel.
        const int32_t column = (x0 + x1 - 1) / 2;
        return engine::AddStemStrokeObject({y0, column, y1 - 1, column, (x1 - x0) * 1024, 0, 0});
    }
    bool RegionBit(const engine::ObjectRegion& r, int32_t y, int32_t x) const {
        // Region rows follow one another without padding, unlike the page's rows, which start on
        // whole words. With a width of 3, row 11, column 0 is bit 33, that is bit 1 of the second
        // word.
        const int64_t k = int64_t(y) * r.width + x;
        return (r.bits[k / 32] >> (k % 32)) & 1u;
    }
};

TEST_F(RegionTest, AStrokeMovesFromThePageIntoItsCroppedRegion) {
    const int32_t index = StrokePage(20, 10, 23, 50);
    engine::ObjectRegion r = engine::RasteriseObjectRegion(1, index);
    ASSERT_NE(nullptr, r.bits);
    EXPECT_EQ(1, r.kind);
    EXPECT_EQ(index, r.index);
    EXPECT_EQ(10, r.top);
    EXPECT_EQ(20, r.left);
    EXPECT_EQ(40, r.height);
    EXPECT_EQ(3, r.width);
    for (int32_t y = 0; y < r.height; y++)
        for (int32_t x = 0; x < r.width; x++) ASSERT_TRUE(RegionBit(r, y, x)) << y << ", " << x;
    EXPECT_EQ(60 * 80 - 1, WhiteCount()) << "only the far speck stays";
    EXPECT_TRUE(Black(2, 2));
    // The caller owns the region's bits and has to give them back to the arena.
    engine::ArenaFree(&r.bits);
}

TEST_F(RegionTest, AStrokeShorterThanItsKindsMinimumIsDroppedButStillErased) {
    // 100 % of a 20-pixel space is the least height of a stem stroke.
    const int32_t index = StrokePage(20, 10, 23, 29);
    engine::ObjectRegion r = engine::RasteriseObjectRegion(1, index);
    EXPECT_EQ(nullptr, r.bits);
    EXPECT_EQ(19, r.height) << "the box stays";
    EXPECT_EQ(60 * 80 - 1, WhiteCount());
}

TEST_F(RegionTest, EmptyAndOffPageOutlinesGiveRegionsWithoutBits) {
    struct EmptyCase {
        const char* name;
        engine::StemStrokeObject stroke;
    };
    // The first two strokes miss the page; the third lies on it but away from the black square, so
    // it finds no ink. All three end with an empty 0 by 0 box, whereas a stroke that is merely too
    // short keeps its size.
    const EmptyCase cases[] = {
        {"wholly right of the page", {10, 200, 40, 200, 4096, 0, 0}},
        {"wholly above the page",    {-90, 5, -40, 5, 4096, 0, 0}  },
        {"over white paper only",    {40, 40, 70, 40, 4096, 0, 0}  },
    };
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = enginetest::TestPage(60, 80);
        page_.FillRect(0, 0, 30, 30);
        page_.Load();
        // Drops the stroke of the previous case, so that the table holds one record at a time.
        engine::ReleaseStemStrokes();
        const int32_t index = engine::AddStemStrokeObject(c.stroke);
        engine::ObjectRegion r = engine::RasteriseObjectRegion(1, index);
        EXPECT_EQ(nullptr, r.bits);
        EXPECT_EQ(0, r.width);
        EXPECT_EQ(0, r.height);
        // Only the 30 by 30 square is black, and it must survive whole: 4800 - 900 = 3900 white
        // pixels.
        EXPECT_EQ(60 * 80 - 30 * 30, WhiteCount());
    }
}

TEST_F(RegionTest, ZeroLengthAndZeroThicknessStrokesAreTakenAsPoints) {
    page_ = enginetest::TestPage(60, 80);
    page_.FillRect(0, 0, 60, 80);
    page_.Load();
    // Both ends at one point, no thickness: the outline is the two-by-two
    // pixels up and left of the point's far corner, the point among them.
    const int32_t index = engine::AddStemStrokeObject({30, 30, 30, 30, 0, 0, 0});
    RegionAccumulator box;
    box.mode = engine::kRegionBox;
    ObjectOutline outline{};
    // The outline is filled here and must be released with FreeObjectOutline once it has been
    // used.
    engine::GetObjectOutline(&outline, 1, index);
    engine::AddOutlineToRegion(&box, outline);
    engine::FreeObjectOutline(&outline);
    // Bottom and right are exclusive, so 29 and 31 mean pixels 29 and 30 in both directions.
    EXPECT_EQ(29, box.top);
    EXPECT_EQ(31, box.bottom);
    EXPECT_EQ(29, box.left);
    EXPECT_EQ(31, box.right);
    engine::ObjectRegion r = engine::RasteriseObjectRegion(1, index);
    EXPECT_EQ(nullptr, r.bits) << "three rows are less than a space";
    // Even a point-sized stroke takes its pixel off the page although its region is dropped.
    EXPECT_FALSE(Black(30, 30));
}

// The bar-line detector writes its triangles into the outline's array.
class DetectedOutlineTest : public enginetest::DetectionTest {};

TEST_F(DetectedOutlineTest, ABarLineIsCutOutThroughItsDetectorsOutline) {
    enginetest::SyntheticPageLayout layout;
    layout.width = 600;
    layout.height = 300;
    layout.staves = {
        {5, 100, 20, 2, 60, 540, 0, 0, {}}
    };
    layout.symbols = {
        {enginetest::SyntheticKind::BarLine, 0, 300, 0, 0, 0}
    };
    Load(layout);
    engine::PointIndexInit();
    engine::DetectBarlines();
    ASSERT_EQ(1, engine::BarlineCount);
    // A copy is taken before the cut, so the checks below compare against the bar as it was
    // detected.
    const engine::BarlineObject bar = engine::Barlines[0];

    engine::ObjectRegion r = engine::RasteriseObjectRegion(6, 0);
    ASSERT_NE(nullptr, r.bits);
    EXPECT_EQ(6, r.kind);
    // The cut may be wider than the detected bar but must contain it, so these are bounds and not
    // equalities.
    EXPECT_LE(r.left, bar.x0);
    EXPECT_GE(r.left + r.width, bar.x1);
    EXPECT_GE(r.height, 80) << "from the top line to the bottom line";
    for (int32_t x = bar.x0; x < bar.x1; x++)
        EXPECT_EQ(0, engine::CountColumnBlack(x, 0, layout.height, 0)) << "column " << x;
    // Row 100 is the top stave line, drawn from column 60. With a bar near column 300 the stretch
    // ending 10 columns before it is about 230 pixels, and more than 200 must still be black.
    EXPECT_GT(engine::CountRowBlack(100, 60, bar.x0 - 10), 200) << "the stave line away from the bar stays";
    engine::ArenaFree(&r.bits);
}

}  // namespace
