/*
 * Tests how the thickness and slope of stave lines are measured from vertical runs. Runs of
 * neighbouring columns are linked into chains, by the clustering or by LinkRunChains with
 * ClusterBuildChains; long straight chains are kept, and the thickness, its spread and the skew
 * are estimated from chains. The earlier tests take these stages singly on runs written by hand,
 * the later ones call ClusterRunChains on drawn pages. The clustering, the stave model and the
 * estimates are global state, so the tests release or reset them between cases.
 */
#include "engine/symbols/stavethickness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/runs.h"
#include "engine/pipeline/engine.h"
#include "engine/symbols/columnscan.h"
#include "engine/symbols/stavemodel.h"
#include "syntheticpage.h"

namespace {

using engine::VerticalRun;
using enginetest::SyntheticKind;
using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;

class StaveThicknessTest : public enginetest::EngineCoreTest {
protected:
    // A failed ASSERT can leave a test with chains still held, so the clustering is released here
    // too, often for the second time. The base class comes last because its tear-down counts the
    // blocks not given back.
    void TearDown() override {
        engine::ClusterRelease();
        engine::ReleaseStaveModel();
        EngineCoreTest::TearDown();
    }
    // Chains the given runs with the run-chain callbacks.
    void Chain(std::vector<VerticalRun> runs) {
        // The clustering is handed the addresses of the runs, so they are kept in a member that
        // lasts beyond this call and is not changed while the chains are in use.
        runs_ = std::move(runs);
        // The items go in between the begin and the build, and the merge works on what the build
        // made. The chains stay for the caller to read, who must release them before chaining
        // again.
        engine::ClusterBegin();
        for (VerticalRun& r : runs_) engine::ClusterAddItem(&r);
        engine::ClusterBuild(engine::RunChainDistance, engine::RunPosition, engine::RunChainSearchBox,
                             engine::kRunChainCellWidth, engine::kRunChainCellHeight);
        engine::ClusterMerge(engine::RunChainDistance, engine::RunChainNoMerge, engine::RunChainSearchBox,
                             nullptr, engine::kRunChainThreshold);
    }
    // A straight run chain: `count` runs from column x, the top drifting by
    // `drift` rows in all.
    static std::vector<VerticalRun> Line(int32_t x, int32_t top, int32_t height, int32_t count,
                                         int32_t drift = 0) {
        std::vector<VerticalRun> runs;
        for (int32_t i = 0; i < count; i++) {
            // Whole-number division spreads the drift: 5 runs drifting 2 rows get offsets 0, 0, 1,
            // 1, 2. A single run has no step to divide by, hence the test of the count.
            int32_t t = top + (count > 1 ? drift * i / (count - 1) : 0);
            // The third value is the end row, one past the run's last pixel, so end minus top is
            // the height.
            runs.push_back({x + i, t, t + height, 0, 0, 0});
        }
        return runs;
    }
    std::vector<VerticalRun> runs_;
};

// The distance is the difference of the tops plus that of the ends, and it must stay below 4. One
// and one make 2 and chain; one and three make 4 and do not. Runs with a column between them stay
// apart even when their rows are equal.
TEST_F(StaveThicknessTest, NeighbouringRunsChainBelowASumOfFour) {
    struct Case {
        const char* name;
        VerticalRun left, right;
        int32_t chains;
    };
    const Case kCases[] = {
        {"tops and ends one apart", {10, 100, 103, 0, 0, 0}, {11, 101, 104, 0, 0, 0}, 1},
        {"ends three apart",        {10, 100, 103, 0, 0, 0}, {11, 101, 106, 0, 0, 0}, 2},
        {"a column between",        {10, 100, 103, 0, 0, 0}, {12, 100, 103, 0, 0, 0}, 2},
        {"eight rows lower",        {10, 100, 101, 0, 0, 0}, {11, 108, 109, 0, 0, 0}, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Chain({c.left, c.right});
        EXPECT_EQ(c.chains, engine::ClusterActiveCount());
        engine::ClusterRelease();
    }
}

// Each run's successor and chain end as numbers (-1 for none), read from the
// clustering run's records.
struct ChainShape {
    std::vector<int32_t> next, tail;
    bool operator==(const ChainShape&) const = default;
};
// Pointers become positions in the record array, so the shapes of two separate clustering runs can
// be compared. A position is also the order in which the run was added.
ChainShape ReadChainShape() {
    ChainShape shape;
    const engine::ClusterItem* records = engine::ClusterRecords();
    for (int32_t i = 0; i < engine::ClusterCount(); i++) {
        shape.next.push_back(records[i].next ? int32_t(records[i].next - records) : -1);
        shape.tail.push_back(records[i].tail ? int32_t(records[i].tail - records) : -1);
    }
    return shape;
}

// Runs of neighbouring columns: a line `height` rows thick from column x0 to
// x1 (exclusive) whose top steps by `step` rows every `every` columns.
void AddLine(std::vector<VerticalRun>* runs, int32_t x0, int32_t x1, int32_t top, int32_t height,
             int32_t every = 0, int32_t step = 0) {
    for (int32_t x = x0; x < x1; x++) {
        // The division comes first, so the top moves in whole jumps: with `every` 9 and `step` 1,
        // columns 0 to 8 stay at `top` and columns 9 to 17 lie one row lower. `every` 0 means a
        // level line and avoids dividing by zero.
        const int32_t t = top + (every > 0 ? (x - x0) / every * step : 0);
        runs->push_back({x, t, t + height, 0, 0, 0});
    }
}

// By column, then from top to bottom. This order sets the numbers that ChainShape and the
// successor list use.
std::vector<VerticalRun> SortedRuns(std::vector<VerticalRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const VerticalRun& a, const VerticalRun& b) {
        return a.x != b.x ? a.x < b.x : a.top < b.top;
    });
    return runs;
}

// The column-by-column linking stands in for the clustering on every page:
// where no tie lets the clustering's order choose, it makes the very chains
// the clustering makes, and the records built from them are the clustering's.
TEST_F(StaveThicknessTest, LinkedChainsAreTheClusteringsChains) {
    std::vector<VerticalRun> staff, thickening, crossed, specks;
    // A jump of one row moves top and end by 1 each, a sum of 2, so the lines do not break: five
    // chains, and the piece after the gap is the sixth.
    for (int32_t line = 0; line < 5; line++) AddLine(&staff, 0, 80, 40 + 12 * line, 2, 9, 1);
    AddLine(&staff, 90, 120, 40, 2);  // after a gap
    // Only the end moves here and only the top in the next line, a sum of 1 at each step, so both
    // stay whole. With the 20 runs that never link they make 22 chains.
    for (int32_t x = 0; x < 30; x++)
        thickening.push_back({x, 20, 22 + x / 6, 0, 0, 0});  // ends step 1 a time
    for (int32_t x = 0; x < 30; x++) thickening.push_back({x, 60 - x / 3, 62, 0, 0, 0});  // tops too
    AddLine(&thickening, 40, 60, 100, 2, 1, 3);  // 3 rows a column: 6 apart, never linked
    AddLine(&crossed, 0, 40, 30, 3);
    AddLine(&crossed, 0, 40, 50, 3);
    crossed.erase(
        std::remove_if(crossed.begin(), crossed.end(), [](const VerticalRun& r) { return r.x == 20; }),
        crossed.end());
    // The stem is 20 rows from the line's top and 37 from its end, far over the limit. It stands
    // in for both lines' runs in column 20, so each line falls into two pieces: four pieces and
    // the stem make five chains.
    crossed.push_back({20, 10, 70, 0, 0, 0});  // a stem through both lines
    AddLine(&crossed, 50, 60, 30, 1);          // two lines joining: the nearer takes the joint line
    AddLine(&crossed, 50, 60, 32, 2);
    // The joint line covers rows 30 to 33. The upper line is 0 + 3 = 3 away and the lower 2 + 0 =
    // 2, so both could link, but the lower one is nearer and gets it. That leaves two chains here,
    // seven in all.
    AddLine(&crossed, 60, 70, 30, 4);
    AddLine(&specks, 0, 50, 30, 3, 7, -1);
    // Ten specks here and five from the next loop, none in neighbouring columns of one another and
    // all too far from the line to link. With the line they make 16 chains.
    for (int32_t x = 3; x < 50; x += 5) specks.push_back({x, 37 + x % 3, 38 + x % 3, 0, 0, 0});
    for (int32_t x = 2; x < 50; x += 11) specks.push_back({x, 10, 11, 0, 0, 0});
    struct Case {
        const char* name;
        const std::vector<VerticalRun>* runs;
        int32_t chains;
    };
    const Case kCases[] = {
        {"five drifting lines and a piece after a gap", &staff,      6 },
        {"lines thickening and drifting",               &thickening, 22},
        {"lines crossed by a stem, lines joining",      &crossed,    7 },
        {"a rising line among specks",                  &specks,     16},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Chain(SortedRuns(*c.runs));
        // Read before the release, as the records belong to the clustering run that is about to be
        // dropped.
        const ChainShape clustered = ReadChainShape();
        EXPECT_EQ(c.chains, engine::ClusterActiveCount());
        engine::ClusterRelease();

        // Listed in the order in which Chain added them, so entry i of the successors and record i
        // of the clustering stand for the same run.
        std::vector<const VerticalRun*> listed;
        for (const VerticalRun& r : runs_) listed.push_back(&r);
        std::vector<int32_t> successor(listed.size());
        // True means that no tie was met; only then must the result equal the clustering's.
        EXPECT_TRUE(engine::LinkRunChains(listed.data(), int32_t(listed.size()), successor.data()));
        EXPECT_EQ(clustered.next, successor);
        engine::ClusterBegin();
        for (VerticalRun& r : runs_) engine::ClusterAddItem(&r);
        // Successors are positions, so the runs have to be added in the very order they were
        // listed in. Comparing whole shapes afterwards checks the chain ends too, which
        // LinkRunChains does not give.
        engine::ClusterBuildChains(successor.data());
        EXPECT_EQ(clustered, ReadChainShape());
        EXPECT_EQ(c.chains, engine::ClusterActiveCount());
        engine::ClusterRelease();
    }
}

// Only a tie between two open pairs that share a run is left to an order of
// the linking's own: the upper run is taken, and the tie is told.
TEST_F(StaveThicknessTest, LinkingTellsATieOfTwoOpenPairs) {
    struct Case {
        const char* name;
        std::vector<VerticalRun> runs;
        bool decided;
        std::vector<int32_t> successor;
    };
    // In the first case the left run is 0 + 2 from the upper run and 2 + 0 from the lower, a tie
    // at 2; the second case is its mirror image. In the third the distances are 1 + 2 = 3 and 1 +
    // 0 = 1, so the lower left run wins without a tie, and the result counts as decided.
    const Case kCases[] = {
        {"one run between two as near",
         {{10, 100, 103, 0, 0, 0}, {11, 100, 101, 0, 0, 0}, {11, 102, 103, 0, 0, 0}},
         false, {1, -1, -1}},
        {"two runs onto one as near",
         {{10, 100, 101, 0, 0, 0}, {10, 102, 103, 0, 0, 0}, {11, 100, 103, 0, 0, 0}},
         false, {2, -1, -1}},
        {"the nearer pair first",
         {{10, 100, 101, 0, 0, 0}, {10, 102, 103, 0, 0, 0}, {11, 101, 103, 0, 0, 0}},
         true,  {-1, 2, -1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<const VerticalRun*> listed;
        for (const VerticalRun& r : c.runs) listed.push_back(&r);
        std::vector<int32_t> successor(listed.size());
        EXPECT_EQ(c.decided, engine::LinkRunChains(listed.data(), int32_t(listed.size()), successor.data()));
        EXPECT_EQ(c.successor, successor);
    }
}

TEST_F(StaveThicknessTest, LongStraightChainsOnly) {
    struct Case {
        const char* name;
        int32_t count, drift;
        bool kept;
    };
    // Five runs are the least that can be kept. One row over four column steps passes and two rows
    // do not; over 40 steps even three rows are only 0.075 rows per column.
    const Case kCases[] = {
        {"four runs, however straight", 4,  0, false},
        {"five straight runs",          5,  0, true },
        {"five runs drifting a row",    5,  1, true },
        {"five runs drifting two rows", 5,  2, false},
        {"41 runs drifting 3 rows",     41, 3, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Chain(Line(10, 100, 2, c.count, c.drift));
        // All cases link into one chain, as a step of one row is a sum of 2. Whatever is missing
        // afterwards was taken out by the filter.
        ASSERT_EQ(1, engine::ClusterActiveCount());
        engine::ClusterFilter(engine::KeepLongStraightChains);
        EXPECT_EQ(c.kept ? 1 : 0, engine::ClusterActiveCount());
        engine::ClusterRelease();
    }
}

// The thickness is the height x1024 and the spread an eighth of it, but at least 512: 2048 / 8 =
// 256 is raised to 512, 6144 / 8 = 768 stands. The spread is both returned and stored.
TEST_F(StaveThicknessTest, ThicknessOfUniformRuns) {
    struct Case {
        const char* name;
        int32_t height, thickness, spread;
    };
    const Case kCases[] = {
        {"2-pixel runs: the spread's floor",  2,  2048,  512 },
        {"6-pixel runs: an eighth",           6,  6144,  768 },
        {"15-pixel runs: the limit stays 15", 15, 15360, 1920},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Chain(Line(10, 100, c.height, 30));
        EXPECT_EQ(c.spread, engine::EstimateLineThickness());
        EXPECT_EQ(c.thickness, engine::LineThickness);
        EXPECT_EQ(c.spread, engine::ThicknessSpread);
        engine::ClusterRelease();
    }
}

// With nothing to measure, both estimates return the stored values and leave them as they are, so
// a page without chains keeps what was set before.
TEST_F(StaveThicknessTest, NoChainsLeaveTheEstimatesAlone) {
    engine::LineThickness = 3072;
    engine::ThicknessSpread = 700;
    engine::ChainSkew = 12;
    Chain({});
    EXPECT_EQ(700, engine::EstimateLineThickness());
    EXPECT_EQ(12, engine::EstimateSkew());
    EXPECT_EQ(3072, engine::LineThickness);
}

// Pages with two staves over most of the width, drawn at a known skew.
SyntheticPageLayout SkewedPage(double degrees, int thickness) {
    SyntheticPageLayout layout;
    layout.width = 1000;
    layout.height = 420;
    // The rows a line falls or rises over its 900 columns, about 31 at 2 degrees.
    double drop = 900 * std::tan(std::fabs(degrees) * 3.14159265358979 / 180);
    // Lines with a negative angle rise to the right, so they start lower by the drop and end at
    // row 40 instead of running off the top.
    double first = degrees < 0 ? 40 + drop : 40;
    layout.staves.push_back({5, first, 20, thickness, 50, 950, degrees, 0, {}});
    layout.staves.push_back({5, first + 170, 18, thickness, 50, 950, degrees, 0, {}});
    return layout;
}

TEST_F(StaveThicknessTest, RecoversThicknessAndSkewOfDrawnPages) {
    struct Case {
        const char* name;
        double degrees;
        int thickness;
        int noisePerMille, speckles;
        bool symbols, gaps;
        int32_t thicknessTolerance;  // x1024: noise touching the lines thickens a few runs
        int32_t tolerance;           // of the skew, in rows per column x1024
    };
    // The tolerance of 0 asks for the exact thickness on pages without noise, even where symbols
    // cross the lines and gaps cut them. Only noise may shift it, by 30 / 1024 of a pixel.
    const Case kCases[] = {
        {"0.5 degrees, 2-pixel lines",          0.5,  2, 0, 0,   false, false, 0,  1},
        {"2 degrees, 2-pixel lines",            2.0,  2, 0, 0,   false, false, 0,  1},
        {"-2 degrees, 3-pixel lines",           -2.0, 3, 0, 0,   false, false, 0,  1},
        {"0.5 degrees with noise and speckles", 0.5,  2, 2, 300, false, false, 30, 1},
        {"2 degrees with symbols and gaps",     2.0,  2, 0, 0,   true,  true,  0,  1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SyntheticPageLayout layout = SkewedPage(c.degrees, c.thickness);
        layout.noisePerMille = c.noisePerMille;
        layout.speckles = c.speckles;
        if (c.gaps)
            layout.staves[0].gaps = {
                {300, 330},
                {600, 640}
            };
        if (c.symbols) {
            for (int x = 100; x < 900; x += 60) {
                layout.symbols.push_back({SyntheticKind::FilledHead, 0, x, 3});
                layout.symbols.push_back({SyntheticKind::Stem, 0, x + 24, -4});
                layout.symbols.push_back({SyntheticKind::HollowHead, 1, x + 30, 4});
            }
            layout.symbols.push_back({SyntheticKind::BarLine, 0, 500});
            layout.symbols.push_back({SyntheticKind::Beam, 1, 200, -6, 80, 10});
            layout.symbols.push_back({SyntheticKind::LedgerLine, 1, 700, 10});
        }
        enginetest::TestPage page(1, 1);
        enginetest::DrawSyntheticPage(layout, &page);
        page.Load();
        // A count left over from an earlier page: the chaining has to set it back to 0.
        engine::StaveCount = 3;
        ASSERT_EQ(0, engine::ClusterRunChains(nullptr));
        EXPECT_EQ(0, engine::StaveCount);
        EXPECT_NEAR(c.thickness * 1024, engine::LineThickness, c.thicknessTolerance);
        // A 2-pixel line has its spread at the floor. With noise the measured spread may differ,
        // so it is not checked there.
        if (c.thickness == 2 && c.thicknessTolerance == 0) {
            EXPECT_EQ(512, engine::ThicknessSpread);
        }
        // Rows per column x1024: 0.5 degrees gives 9, 2 degrees gives 36 and -2 degrees -36.
        int32_t expected = int32_t(std::lround(1024 * std::tan(c.degrees * 3.14159265358979 / 180)));
        EXPECT_NEAR(expected, engine::ChainSkew, c.tolerance);
        EXPECT_EQ(engine::ChainSkew, engine::PageSkew);
        EXPECT_EQ(0, engine::ClusterCount()) << "the chains are dropped";
        // Each case loads a page of its own, so the runs and the bitmap of this one have to go
        // first.
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
}

// A page read chains the same runs twice (stave search, then recognition):
// the second chaining takes the first one's estimates, but only when both the
// runs and the estimates it starts from are the same.
TEST_F(StaveThicknessTest, ChainingAgainGivesTheEstimatesOfThePageAndStartingValues) {
    enginetest::TestPage thin(1, 1), thick(1, 1), dots(300, 100);
    enginetest::DrawSyntheticPage(SkewedPage(1.0, 2), &thin);
    enginetest::DrawSyntheticPage(SkewedPage(-2.0, 4), &thick);
    // Eight single pixels, 40 columns apart, so no two runs are neighbours.
    for (int32_t x = 10; x < 300; x += 40) dots.Set(x, 50, true);  // no chain: nothing is measured
    struct Estimates {
        int32_t thickness, spread, skew;
        bool operator==(const Estimates&) const = default;
    };
    struct Step {
        const char* name;
        const enginetest::TestPage* page;
        Estimates start;
    };
    const Estimates zero{0, 0, 0}, odd{3000, 700, 55};
    // The thick page comes between the two thin ones, so an answer kept from the page before would
    // show. The last two steps share a page and differ only in their starting values.
    const Step kSteps[] = {
        {"thin lines",                 &thin,  zero},
        {"thick lines",                &thick, zero},
        {"thin lines again",           &thin,  zero},
        {"thin lines from odd values", &thin,  odd },
        {"dots",                       &dots,  zero},
        {"dots from odd values",       &dots,  odd },
    };
    std::vector<Estimates> got;
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        step.page->Load();
        engine::LineThickness = step.start.thickness;
        engine::ThicknessSpread = step.start.spread;
        engine::ChainSkew = engine::PageSkew = step.start.skew;
        engine::ResetStaveSearchWork();
        ASSERT_EQ(0, engine::ClusterRunChains(nullptr));
        // The work counter must show the page's full run count even when the estimates are taken
        // over from an earlier chaining.
        EXPECT_EQ(engine::VerticalRunCount(), engine::GetStaveSearchWork().runsChained)
            << "counted either way";
        EXPECT_EQ(engine::ChainSkew, engine::PageSkew);
        got.push_back({engine::LineThickness, engine::ThicknessSpread, engine::ChainSkew});
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
    EXPECT_NEAR(2 * 1024, got[0].thickness, 200);
    EXPECT_NEAR(4 * 1024, got[1].thickness, 200);
    EXPECT_LT(got[1].skew, 0);
    EXPECT_EQ(got[0], got[2]);
    EXPECT_EQ(got[0], got[3]) << "the measured values do not hang on the starting ones";
    EXPECT_EQ(zero, got[4]) << "nothing measured: the starting values stay";
    // Remembering by the runs alone would return the zeros of the step before. The starting values
    // have to be compared as well.
    EXPECT_EQ(odd, got[5]);
}

// Stripes hold far more runs than a page of music: the chaining takes the runs
// of evenly spread bands of rows alone, within the page's budget, and still
// measures the stripes' thickness and slope.
TEST_F(StaveThicknessTest, DenseStripesChainWithinTheBudgetAndKeepTheirEstimates) {
    struct Case {
        const char* name;
        int32_t period, thickness;
        int32_t slope;  // rows per column x1024
    };
    const Case kCases[] = {
        {"2 of 12, level",               12, 2, 0 },
        {"3 of 10, falling 1 row in 64", 10, 3, 16},
    };
    constexpr int32_t kWidth = 600, kHeight = 840;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        enginetest::TestPage page(kWidth, kHeight);
        // The rows the last column lies below the first: 599 * 16 / 1024 = 9 for the falling
        // stripes. The loop below takes it off the height, so no stripe is cut by the page's lower
        // edge.
        const int32_t drop = (kWidth - 1) * c.slope / 1024;
        // The level stripes start at rows 4, 16 and so on up to 832: 70 stripes of 600 columns are
        // 42000 runs.
        for (int32_t first = 4; first + drop + c.thickness <= kHeight; first += c.period)
            for (int32_t x = 0; x < kWidth; x++) {
                const int32_t top = first + x * c.slope / 1024;
                page.FillRect(x, top, x + 1, top + c.thickness);
            }
        page.Load();
        engine::ResetStaveSearchWork();
        ASSERT_EQ(0, engine::ClusterRunChains(nullptr));
        const int64_t chained = engine::GetStaveSearchWork().runsChained;
        EXPECT_GT(chained, 0);
        EXPECT_LE(chained, engine::RunChainingBudget(kWidth, kHeight));
        // Makes sure that the page really is too dense. Without this the check against the budget
        // could pass with every run chained.
        EXPECT_GT(engine::VerticalRunCount(), 2 * engine::RunChainingBudget(kWidth, kHeight));
        // An exact match, so taking only some bands of rows must not make the stripes measure
        // thinner.
        EXPECT_EQ(c.thickness * 1024, engine::LineThickness);
        EXPECT_NEAR(c.slope, engine::ChainSkew, 1);
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
}

int32_t gPolls, gStopAt;
// Returning 0 asks the chaining to stop and 1 to go on. The counter only grows from 1, so a
// gStopAt of -1 is never met and the run goes to its end.
int32_t StopAtPoll(int32_t flag) {
    EXPECT_EQ(1, flag);
    return ++gPolls == gStopAt ? 0 : 1;
}

TEST_F(StaveThicknessTest, ACancelPollStopsBetweenAnyTwoSteps) {
    enginetest::TestPage page(1, 1);
    enginetest::DrawSyntheticPage(SkewedPage(1.0, 2), &page);
    page.Load();
    gPolls = 0;
    gStopAt = -1;
    ASSERT_EQ(0, engine::ClusterRunChains(StopAtPoll));
    const int32_t kPolls = gPolls;
    EXPECT_EQ(10, kPolls) << "before the first step and after each of nine";
    // Stops at each poll in turn, the one after the last step included; even then the call has to
    // return 1, not 0.
    for (gStopAt = 1; gStopAt <= kPolls; gStopAt++) {
        SCOPED_TRACE(gStopAt);
        gPolls = 0;
        EXPECT_EQ(1, engine::ClusterRunChains(StopAtPoll));
        EXPECT_EQ(gStopAt, gPolls) << "no poll after the stop";
        engine::ClusterRelease();  // what EngineRelease does after a cancel
    }
}

// A run stopped half way, a stave record prepared but not counted and a column
// scan's histogram: the engine's release gives every block back (TearDown counts).
TEST_F(StaveThicknessTest, EngineReleaseFreesHalfBuiltStaveState) {
    enginetest::TestPage page(1, 1);
    enginetest::DrawSyntheticPage(SkewedPage(1.0, 2), &page);
    page.Load();
    gPolls = 0;
    // The third poll comes after the second step, so the clustering is left part way through.
    gStopAt = 3;
    ASSERT_EQ(1, engine::ClusterRunChains(StopAtPoll));
    // StaveCount is not raised, so a release that went by the count alone would miss this record.
    engine::PrepareStaveRecord(0, 5, 1000);
    engine::EngineRelease();
    // The second call finds nothing left and must do no harm.
    engine::EngineRelease();
    EXPECT_EQ(0, engine::ClusterCount());
    EXPECT_EQ(nullptr, engine::StaveModel[0].lineRows[0]);
    // And a new run may begin.
    engine::ClusterBegin();
    engine::ClusterRelease();
}

}  // namespace
