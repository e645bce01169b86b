// The steps of the staff finder between the column scan and the check: the
// chaining callbacks and gap costs, the stave records made from chains, and the
// matching of runs to lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/runs.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/stavechains.h"
#include "engine/symbols/staverefine.h"
#include "engine/symbols/stavetrace.h"
#include "syntheticpage.h"

namespace {

using engine::ClusterItem;
using engine::StaveColumnHit;
using engine::StaveSegment;
using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;
using enginetest::SyntheticTruth;

// An n-line hit whose line k runs from top + k x spacing over `thickness` rows.
StaveColumnHit MakeHit(int32_t column, int32_t lines, int32_t top, double spacing, int32_t thickness = 2) {
    // Value-initialising the hit leaves each line's missing mark at zero, so a test sets it only
    // where it wants a gap. Adding 0.5 rounds the line offset to the nearest row: a spacing of
    // 22.5 puts lines at 0, 23, 45, 68 and 90 below top. The end row is exclusive, so top 100 with
    // thickness 2 gives end 102 and centre 101.
    StaveColumnHit h{};
    h.lineCount = lines;
    h.column = column;
    for (int32_t k = 0; k < lines; k++) {
        h.lines[k].top = top + int32_t(k * spacing + 0.5);
        h.lines[k].end = h.lines[k].top + thickness;
    }
    return h;
}

// Head and tail carry the same five line rows and differ only in their column, so the segment runs
// level until a test replaces one of them. The hit count includes the flagged hits: 85 hits with 5
// flagged leave 80 clean ones.
StaveSegment MakeSegment(int32_t head, int32_t tail, int32_t hits, int32_t flagged = 0) {
    StaveSegment s{};
    s.head = MakeHit(head, 5, 100, 20);
    s.tail = MakeHit(tail, 5, 100, 20);
    s.hitCount = hits;
    s.flaggedHits = flagged;
    return s;
}

class StaveChainsTest : public enginetest::EngineCoreTest {
protected:
    // This also runs when an ASSERT leaves a test body early and skips the releases at the end of
    // its loop, so the clusters and the stave model do not reach the next test.
    void TearDown() override {
        engine::ClusterRelease();
        engine::ReleaseStaveModel();
        EngineCoreTest::TearDown();
    }
    SyntheticTruth Draw(const SyntheticPageLayout& layout) {
        SyntheticTruth truth = enginetest::DrawSyntheticPage(layout, &page_);
        page_.Load();
        return truth;
    }
    // A model stave along the drawn lines over the drawn columns.
    int32_t AddModelStave(const SyntheticStave& s, const std::vector<std::vector<double>>& lines) {
        // The record takes its width from page_, so Draw must have run first. Rows, space and
        // thickness are in 1/1024 pixel. Only the columns from x0 up to, but not including, x1 get
        // a row; the others keep what PrepareStaveRecord left there, which the interpolation test
        // expects to be -1.
        engine::StaveModelRecord* r = engine::PrepareStaveRecord(engine::StaveCount, s.lines, page_.width);
        r->space = int32_t(s.space * 1024);
        r->lineThickness = s.thickness * 1024;
        r->thicknessTolerance = 1024;
        r->firstColumn = s.x0;
        r->endColumn = s.x1;
        for (int k = 0; k < s.lines; k++)
            for (int x = s.x0; x < s.x1; x++) r->lineRows[k][x] = int32_t(lines[size_t(k)][size_t(x)] * 1024);
        // The count goes up only after the record is filled, and its old value is the new stave's
        // index. The next call therefore prepares the record after this one.
        return engine::StaveCount++;
    }
    enginetest::TestPage page_{1, 1};
};

TEST_F(StaveChainsTest, HitsJoinOnlyNeighbouringColumnsOfLikeSpacing) {
    struct Case {
        const char* name;
        StaveColumnHit next;
        bool missingLine;
        int32_t distance;
    };
    // The spacing limit includes its end: 22 is exactly a tenth above 20 and still joins, while
    // 22.5 does not. In the expected costs, 819 is 16384 / 20 without its fraction, the same
    // factor the gap test below calls t, and 780 is 16384 / 21, where 21 lies midway between
    // spacings 20 and 22.
    const Case kCases[] = {
        {"the same pattern one column on",     MakeHit(11, 5, 100, 20),   false, 0                    },
        {"two columns on",                     MakeHit(12, 5, 100, 20),   false, engine::kClusterNever},
        {"spacing 22 is within a tenth",       MakeHit(11, 5, 100, 22),   false, 16 * 780             },
        {"spacing 22.5 is not",                MakeHit(11, 5, 100, 22.5), false, engine::kClusterNever},
        {"one row lower costs every line",     MakeHit(11, 5, 101, 20),   false, 2 * 819              },
        {"a missing line costs at least 2048", MakeHit(11, 5, 100, 20),   true,  2048                 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StaveColumnHit tail = MakeHit(10, 5, 100, 20);
        // The cases are const, so the hit is copied before its fourth line is marked. A chain of
        // one item must name itself as its tail, which is why both items get their tail set after
        // construction.
        StaveColumnHit next = c.next;
        next.lines[3].missing = c.missingLine;
        ClusterItem chain{&tail, nullptr, nullptr};
        chain.tail = &chain;
        ClusterItem candidate{&next, nullptr, nullptr};
        candidate.tail = &candidate;
        int32_t d = engine::HitChainDistance(&chain, &candidate);
        EXPECT_EQ(c.distance, d);
    }
}

TEST_F(StaveChainsTest, SegmentGapsCostByLineShiftAndMissingInk) {
    SyntheticPageLayout layout;
    layout.width = 400;
    layout.height = 200;
    layout.staves.push_back({5, 50, 20, 2, 0, 400, 0, 0, {{200, 240}}});
    Draw(layout);
    int32_t t = 16384 / 20;
    StaveSegment left = MakeSegment(100, 150, 51), right = MakeSegment(160, 199, 40);
    left.tail = MakeHit(150, 5, 49, 20);
    right.head = MakeHit(160, 5, 49, 20);
    int32_t inkPerColumn = 15;  // every line present
    // The gap from column 150 to 160 counts 10 columns at 15 each. With t = 819 the factor (6 * t)
    // / 4 is 1228, so the cost is 150 * 1228 / 1024 = 179. The expected value keeps this order of
    // integer divisions, because rounding at another step could change the result.
    EXPECT_EQ((10 * inkPerColumn * ((6 * t) / 4)) / 1024, engine::SegmentGapCost(left, right, t))
        << "lines continue with ink between";
    right.head = MakeHit(160, 5, 50, 20);
    EXPECT_GT(engine::SegmentGapCost(left, right, t), 2 * t) << "a shifted pattern costs";
    // The head now lies in the same column as the left tail. Without a column between them there
    // is nothing to sum, and the fixed overlap cost is the answer even though the line rows agree.
    right.head = MakeHit(150, 5, 49, 20);
    EXPECT_EQ(engine::kOverlapCost, engine::SegmentGapCost(left, right, t)) << "no gap between them";
    // Across the white gap every column but the first costs the most there is.
    StaveSegment before = MakeSegment(100, 199, 100), after = MakeSegment(240, 300, 61);
    // The 41 counted columns run from 199, the tail's own, to 239, just before the head. Column
    // 199 still has ink and costs 15, and the 40 white ones cost 300 each, so the sum is 12015 and
    // the result 12015 * 1228 / 1024 = 14408.
    before.tail = MakeHit(199, 5, 49, 20);
    after.head = MakeHit(240, 5, 49, 20);
    int32_t across = engine::SegmentGapCost(before, after, t);
    EXPECT_EQ(((inkPerColumn + 40 * 300) * ((6 * t) / 4)) / 1024, across);
}

TEST_F(StaveChainsTest, MissingLinesCostCountsLinesWithoutInk) {
    SyntheticPageLayout layout;
    layout.width = 100;
    layout.height = 200;
    layout.staves.push_back({5, 50, 20, 2, 0, 100, 0, 0, {{40, 60}}});
    Draw(layout);
    int32_t rows[5] = {49, 69, 89, 109, 129};
    // A column with all its lines inked still costs 15, so a gap is never free. Column 50 lies in
    // the white stretch from 40 to 60, where no line is found and the cost reaches 300.
    EXPECT_EQ(15, engine::MissingLinesCost(rows, 5, 10));
    EXPECT_EQ(300, engine::MissingLinesCost(rows, 5, 50));
    rows[1] = 75;  // off its line
    EXPECT_EQ(27, engine::MissingLinesCost(rows, 5, 10));
    // With a count of 1 only the first row matters, so the second row, moved to 75, no longer
    // raises the cost. The result equals that of five inked lines, so the floor of 15 does not
    // grow with the line count.
    EXPECT_EQ(15, engine::MissingLinesCost(rows, 1, 10));
    // A count of 7 is refused, though the array holds only five rows, so the check has to come
    // before the rows are read. The page is 100 columns wide, which makes column 100 in the next
    // call the first one outside it.
    EXPECT_THROW(engine::MissingLinesCost(rows, 7, 10), engine::EngineFatalError);
    EXPECT_THROW(engine::GapInkCost(rows, 60, rows, 100, 5), engine::EngineFatalError) << "past the page";
    EXPECT_THROW(engine::GapInkCost(rows, 60, rows, 50, 5), engine::EngineFatalError) << "reversed";
}

TEST_F(StaveChainsTest, OnlyWideChainsWithEnoughCleanHitsStay) {
    struct Case {
        const char* name;
        int32_t width;      // columns from the first head to the last tail
        int32_t cleanHits;  // summed over both segments
        int32_t kept;
    };
    const Case kCases[] = {
        {"31 spacings wide",                620, 600, 0},
        {"32 spacings, 8 spacings of hits", 640, 160, 1},
        {"32 spacings, fewer hits",         640, 159, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The five flagged hits are added on top and must not count. For 160 clean hits the first
        // segment has 85 with 5 flagged and the second has 80; for 159 they are 84 with 5 flagged
        // and 80. A function that counted flagged hits would keep the last case as well.
        StaveSegment a = MakeSegment(0, 100, c.cleanHits / 2 + 5, 5);
        StaveSegment b = MakeSegment(200, c.width, c.cleanHits - c.cleanHits / 2);
        ClusterItem second{&b, nullptr, nullptr};
        ClusterItem first{&a, &second, &second};
        EXPECT_EQ(c.kept, engine::KeepWideStaveChains(&first));
    }
}

// Hand-ruled staves may be short for their space: while they are allowed, a
// chain half as wide (16 spacings) stays, with the same share of clean hits.
TEST_F(StaveChainsTest, ShortChainsStayOnlyWhileShortStavesAreAllowed) {
    struct Case {
        const char* name;
        bool shortAllowed;
        int32_t width;  // columns from the first head to the last tail, spacing 20
        int32_t kept;
    };
    const Case kCases[] = {
        {"16 spacings, engraved",      false, 320, 0},
        {"16 spacings, short allowed", true,  320, 1},
        {"15 spacings, short allowed", true,  300, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The flag is global and outlives the call, so each case sets it before the chains are
        // judged. Both segments together have 160 clean hits in every case, as many as the test
        // above needs at twice the width, which leaves the width and the flag to decide.
        engine::ShortStavesAllowed = c.shortAllowed;
        StaveSegment a = MakeSegment(0, 100, 80);
        StaveSegment b = MakeSegment(200, c.width, 80);
        ClusterItem second{&b, nullptr, nullptr};
        ClusterItem first{&a, &second, &second};
        EXPECT_EQ(c.kept, engine::KeepWideStaveChains(&first));
    }
    engine::ReleaseStaveModel();
    EXPECT_FALSE(engine::ShortStavesAllowed) << "the release clears it";
}

TEST_F(StaveChainsTest, HitLineCentresPlaceOneMissingLineOfFive) {
    StaveColumnHit hit = MakeHit(10, 5, 100, 20);        // centres 101, 121, ... 181
    for (int32_t missing = 1; missing < 4; missing++) {  // the spacing comes from the outer lines
        SCOPED_TRACE(missing);
        StaveColumnHit h = hit;
        h.lines[missing].missing = 1;
        h.lines[missing].top = h.lines[missing].end = 0;
        int32_t rows[5];
        engine::HitLineCentres(rows, 5, h);
        for (int32_t k = 0; k < 5; k++) EXPECT_EQ((101 + 20 * k) * 1024, rows[k]) << "line " << k;
    }
    StaveColumnHit two = hit;
    two.lines[1].missing = two.lines[3].missing = 1;
    int32_t rows[5];
    EXPECT_THROW(engine::HitLineCentres(rows, 5, two), engine::EngineFatalError);
    StaveColumnHit four = MakeHit(10, 4, 100, 20);
    four.lines[1].missing = 1;
    EXPECT_THROW(engine::HitLineCentres(rows, 4, four), engine::EngineFatalError);
}

TEST_F(StaveChainsTest, InterpolationFillsOnlyBetweenKnownColumns) {
    SyntheticPageLayout layout;
    layout.width = 40;
    layout.height = 40;
    Draw(layout);
    engine::StaveModelRecord* r = engine::PrepareStaveRecord(0, 1, 40);
    engine::StaveCount = 1;
    // The two known columns are 10 apart and 10 rows apart, so the line falls 1024 units per
    // column: column 13 becomes 103 * 1024. Columns before 10 and after 20 have a known neighbour
    // on one side only and must stay -1.
    r->lineRows[0][10] = 100 * 1024;
    r->lineRows[0][20] = 110 * 1024;
    engine::InterpolateLineGaps(0);
    for (int32_t x = 0; x < 40; x++) {
        int32_t want = x < 10 || x > 20 ? -1 : 100 * 1024 + 1024 * (x - 10);
        EXPECT_EQ(want, r->lineRows[0][x]) << "column " << x;
    }
}

// Lines that stray from the model by more than a sixteenth of a space in a tenth
// of the samples are kept as measured, unless the stave is small.
TEST_F(StaveChainsTest, SmoothingTrustsTheModelUnlessTheLinesStray) {
    struct Case {
        const char* name;
        double space;
        int32_t jitter;  // 1/1024 pixel, alternating up and down every other column
        bool rewritten;
    };
    const Case kCases[] = {
        {"straight lines",             20, 0,    true },
        {"jittery lines",              20, 2048, false},
        {"jittery lines, small stave", 12, 2048, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SyntheticPageLayout layout;
        layout.width = 400;
        layout.height = 200;
        layout.staves.push_back({5, 40, c.space, 2, 50, 350, 0, 0, {}});
        SyntheticTruth truth = Draw(layout);
        int32_t stave = AddModelStave(layout.staves[0], truth.lineCentres[0]);
        engine::StaveModelRecord& r = engine::StaveModel[stave];
        for (int32_t x = 50; x < 350; x += 2) r.lineRows[1][x] += (x % 4 ? c.jitter : -c.jitter);
        engine::SmoothStave(stave, false, 2.0);
        int32_t off = 0;
        // A jittered line kept as measured is off by 2048, while a rewritten one returns to the
        // drawn centre. The bound of 512, half a pixel, lies well between the two.
        for (int32_t x = 50; x < 350; x++)
            off = std::max(off,
                           std::abs(r.lineRows[1][x] - int32_t(truth.lineCentres[0][1][size_t(x)] * 1024)));
        EXPECT_EQ(c.rewritten, off < 512) << "largest offset " << off;
        if (c.rewritten) {
            EXPECT_NEAR(50, r.firstColumn, 2);
            EXPECT_NEAR(350, r.endColumn, 2);
        }
        engine::ReleaseStaveModel();
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
}

TEST_F(StaveChainsTest, EndsMoveByTheInkWithinTheirLimits) {
    SyntheticPageLayout layout;
    layout.width = 400;
    layout.height = 200;
    layout.staves.push_back({5, 40, 20, 2, 50, 350, 0, 0, {}});
    SyntheticTruth truth = Draw(layout);
    // The model lines cover the whole page, so there are rows to follow beyond the ink, which
    // fills columns 50 to 349. Row 41 is the drawn top 40 plus half the thickness of 2.
    SyntheticStave wide = layout.staves[0];
    wide.x0 = 0;
    wide.x1 = 400;
    std::vector<std::vector<double>> lines(5, std::vector<double>(400));
    for (int k = 0; k < 5; k++)
        for (int x = 0; x < 400; x++) lines[size_t(k)][size_t(x)] = 41 + 20 * k;
    int32_t stave = AddModelStave(wide, lines);
    engine::StaveModelRecord& r = engine::StaveModel[stave];
    r.firstColumn = 100;
    r.endColumn = 300;
    engine::ExtendStaveEnds(stave, 0, 400);
    EXPECT_EQ(51, r.firstColumn) << "one right of the first inked column";
    EXPECT_EQ(348, r.endColumn) << "one left of the last inked column";
    // Passing the current ends as limits shows that a repeated call is not neutral: 51 becomes 52
    // and 348 becomes 347, although the ink goes on further out.
    engine::ExtendStaveEnds(stave, r.firstColumn, r.endColumn);
    EXPECT_EQ(52, r.firstColumn) << "limits at the ends step them in by one";
    EXPECT_EQ(347, r.endColumn);
}

TEST_F(StaveChainsTest, RunsMatchLinesWithinTheirTolerance) {
    struct Case {
        const char* name;
        int32_t shift;  // the model's line against the drawn centre, 1/1024 pixel (down)
        bool matched;
    };
    const Case kCases[] = {
        {"on the line",                 0,     true },
        {"half a pixel above",          -512,  true },
        {"a run starting 1.5 px below", -2560, false},
        {"a run ending 2 px above",     4096,  false},
    };
    SyntheticPageLayout layout;
    layout.width = 300;
    layout.height = 200;
    layout.staves.push_back({5, 50, 20, 2, 20, 280, 0, 0, {}});
    SyntheticTruth truth = Draw(layout);
    // The runs are counted after the page is loaded and before the matching, which pairs these
    // runs with the model's lines. A null result means success here.
    ASSERT_EQ(nullptr, engine::CountVerticalRuns(nullptr));
    int32_t stave = AddModelStave(layout.staves[0], truth.lineCentres[0]);
    engine::StaveModelRecord& r = engine::StaveModel[stave];
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (int32_t x = 20; x < 280; x++)
            r.lineRows[2][x] = int32_t(truth.lineCentres[0][2][size_t(x)] * 1024) + c.shift;
        engine::MatchRunsToLines(stave, 5);
        int32_t matched = 0;
        // Each column has two entries in lineRuns, hence the index 2 * x, and a negative first
        // entry means no run was matched. Counting over the whole page also catches matches
        // outside the stave, whose 260 columns are 20 to 279.
        for (int32_t x = 0; x < 300; x++) matched += r.lineRuns[2][2 * x] >= 0;
        EXPECT_EQ(c.matched ? 260 : 0, matched);
        EXPECT_EQ(c.matched ? 0 : 1, r.sparse);
        EXPECT_EQ(2 * 260, [&] {
            int32_t n = 0;
            for (int32_t x = 0; x < 300; x++) n += (r.lineRuns[0][2 * x] >= 0) + (r.lineRuns[4][2 * x] >= 0);
            return n;
        }()) << "the other lines keep their runs";
    }
}

TEST_F(StaveChainsTest, ALineWithFewerThanTenRunsMakesTheStaveSparse) {
    for (int32_t columns : {9, 10}) {
        SCOPED_TRACE(columns);
        SyntheticPageLayout layout;
        layout.width = 300;
        layout.height = 200;
        layout.staves.push_back({4, 50, 20, 2, 20, 280, 0, 0, {}});
        layout.staves.push_back({1, 130, 20, 2, 100, 100 + columns, 0, 0, {}});
        SyntheticTruth truth = Draw(layout);
        ASSERT_EQ(nullptr, engine::CountVerticalRuns(nullptr));
        // The model claims five full lines, but the page has four full ones and a short fifth at
        // row 130. Only that last line comes near the limit: 9 inked columns make the stave
        // sparse, 10 do not.
        SyntheticStave five{5, 50, 20, 2, 20, 280, 0, 0, {}};
        std::vector<std::vector<double>> lines = truth.lineCentres[0];
        lines.push_back(std::vector<double>(300, 131.0));
        int32_t stave = AddModelStave(five, lines);
        engine::MatchRunsToLines(stave, 8);
        EXPECT_EQ(columns < engine::kSparseLineRuns ? 1 : 0, engine::StaveModel[stave].sparse);
        engine::ReleaseStaveModel();
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
}

}  // namespace
