#include "engine/symbols/columnscan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/symbols/clustering.h"
#include "syntheticpage.h"

namespace {

using engine::ClusterItem;
using engine::StaveColumnHit;
using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;
using enginetest::SyntheticTruth;

const StaveColumnHit& HitOf(const ClusterItem* c) { return *static_cast<const StaveColumnHit*>(c->item); }
engine::ClusterPoint HitAt(const ClusterItem* c) { return {HitOf(c).column, HitOf(c).lines[0].top}; }
int32_t NeverJoin(const ClusterItem*, const ClusterItem*) { return engine::kClusterNever; }
void Nowhere(engine::ClusterBox* out, const ClusterItem*) { *out = {0, 0, 0, 0}; }

class ColumnScanTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        engine::LineThickness = 2048;
        engine::ThicknessSpread = 512;
        engine::EarlySpace = 0;
    }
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
    // Scans for `lines`-line patterns and returns the hits (the run is released).
    static std::vector<StaveColumnHit> Scan(int32_t lines) {
        engine::ScanStaveColumns(lines);
        engine::ClusterBuild(NeverJoin, HitAt, Nowhere, 4, 32);
        std::vector<StaveColumnHit> hits;
        for (int32_t i = 0; i < engine::ClusterCount(); i++)
            hits.push_back(HitOf(&engine::ClusterRecords()[i]));
        engine::ClusterRelease();
        return hits;
    }
    // A model stave over the whole page along the truth's lines.
    void AddModelStave(const SyntheticStave& s, const std::vector<std::vector<double>>& lines) {
        engine::StaveModelRecord* r = engine::PrepareStaveRecord(engine::StaveCount, s.lines, page_.width);
        r->space = int32_t(s.space * 1024);
        r->firstColumn = s.x0;
        r->endColumn = s.x1;
        for (int k = 0; k < s.lines; k++)
            for (int x = s.x0; x < s.x1; x++) r->lineRows[k][x] = int32_t(lines[size_t(k)][size_t(x)] * 1024);
        engine::StaveCount++;
    }
    enginetest::TestPage page_{1, 1};
};

// Every stave column holds exactly one hit, on the drawn runs; nothing else does.
TEST_F(ColumnScanTest, OneHitPerStaveColumnOnTheDrawnLines) {
    struct Case {
        const char* name;
        int lines;
        double space, degrees;
        int earlySpace;  // pixels
    };
    const Case kCases[] = {
        {"5 lines, space 20",            5, 20, 0,   0 },
        {"5 lines, space 12, 1 degree",  5, 12, 1,   0 },
        {"5 lines, space 49",            5, 49, 0,   0 },
        {"6 lines, space 60",            6, 60, 0,   0 },
        {"4 lines, space 16",            4, 16, 0,   16},
        {"3 lines, space 25, -1 degree", 3, 25, -1,  25},
        {"2 lines, space 30",            2, 30, 0,   30},
        {"1 line",                       1, 20, 0.5, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::EarlySpace = c.earlySpace * 1024;
        SyntheticPageLayout layout;
        layout.width = 400;
        layout.height = 420;
        layout.staves.push_back({c.lines, 40, c.space, 2, 20, 380, c.degrees, 0, {}});
        SyntheticTruth truth = Draw(layout);
        std::map<int, int> perColumn;
        for (const StaveColumnHit& h : Scan(c.lines)) {
            ASSERT_EQ(c.lines, h.lineCount);
            ASSERT_EQ(0, h.dropped);
            perColumn[h.column]++;
            for (int k = 0; k < c.lines; k++) {
                ASSERT_EQ(truth.lineCentres[0][size_t(k)][size_t(h.column)] * 2,
                          h.lines[k].top + h.lines[k].end)
                    << "column " << h.column << " line " << k;
                EXPECT_EQ(0, h.lines[k].missing);
            }
        }
        EXPECT_EQ(360u, perColumn.size());
        for (auto [column, count] : perColumn) {
            EXPECT_EQ(1, count) << "column " << column;
            EXPECT_TRUE(column >= 20 && column < 380) << "column " << column;
        }
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
}

// The page's run list leaves out runs that reach the bottom row; the scan
// still takes such a run as a line, unless it is that row alone.
TEST_F(ColumnScanTest, ALineOnTheBottomRowCountsWhenItStartsAbove) {
    struct Case {
        const char* name;
        int32_t lastTop;  // the bottom line's first row; it ends on the last row, 91
        size_t hits;
    };
    const Case kCases[] = {
        {"two rows",          90, 80},
        {"the last row only", 91, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        page_ = enginetest::TestPage(100, 92);
        for (int32_t k = 0; k < 4; k++) page_.FillRect(10, 10 + 20 * k, 90, 12 + 20 * k);
        page_.FillRect(10, c.lastTop, 90, 92);
        page_.Load();
        std::vector<StaveColumnHit> hits = Scan(5);
        EXPECT_EQ(c.hits, hits.size());
        for (const StaveColumnHit& h : hits) {
            EXPECT_EQ(c.lastTop, h.lines[4].top) << "column " << h.column;
            EXPECT_EQ(92, h.lines[4].end) << "column " << h.column;
        }
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
}

// Five lines are tried up to spacing 49, six up to 69; with the match tolerance
// a stave of space 60 is then out of reach for five lines only.
TEST_F(ColumnScanTest, FiveLinesStopAtALowerSpacingThanSix) {
    SyntheticPageLayout layout;
    layout.width = 400;
    layout.height = 400;
    layout.staves.push_back({6, 20, 60, 2, 10, 390, 0, 0, {}});
    Draw(layout);
    EXPECT_TRUE(Scan(5).empty());
    EXPECT_EQ(380u, Scan(6).size());
}

// The fine pass tries a spacing s only when 10 x its coarse votes >= 4 s: at
// spacing 20 a stave over 70 columns gets 7 votes, one over 80 gets 8.
TEST_F(ColumnScanTest, FinePassTriesOnlySpacingsWithEnoughVotes) {
    struct Case {
        const char* name;
        int width;
        int32_t votes;
        size_t hits;
    };
    const Case kCases[] = {
        {"seven votes", 70, 7, 0 },
        {"eight votes", 80, 8, 80},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SyntheticPageLayout layout;
        layout.width = 200;
        layout.height = 200;
        layout.staves.push_back({5, 30, 20, 2, 0, c.width, 0, 0, {}});
        Draw(layout);
        EXPECT_EQ(c.hits, Scan(5).size());
        EXPECT_EQ(c.votes, engine::SpacingHistogram()[20]);
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
}

// Lines spaced unevenly, each gap one half-pixel inside the match reach of
// the spacing (a doubled centre within (2 s + 12) / 8 - 1 of its expected
// place, below it and then above it), and at no other spacing: the scan's
// shortcut past spacings at which no run has a next line must still see the
// pattern at that spacing, in the coarse votes and the fine pass alike.
TEST_F(ColumnScanTest, UnevenLinesAtTheEdgeOfTheReachAreFound) {
    engine::EarlySpace = 20 * 1024;  // three-line patterns up to spacing 40
    struct Case {
        const char* name;
        int32_t spacing;
        int32_t lines[3]
                     [2];  // rows [top, end) of each line; doubled centres d1 = 2 s - r, d2 = 2 s + r apart
    };
    const Case kCases[] = {
        {"spacing 20, reach 6",  20, {{50, 52}, {67, 70}, {90, 92}}  },
        {"spacing 40, reach 11", 40, {{50, 52}, {85, 87}, {130, 132}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        page_ = enginetest::TestPage(300, 200);
        for (const auto& line : c.lines) page_.FillRect(10, line[0], 290, line[1]);
        page_.Load();
        std::vector<StaveColumnHit> hits = Scan(3);
        EXPECT_EQ(280u, hits.size());
        for (const StaveColumnHit& h : hits) {
            ASSERT_EQ(3, h.lineCount);
            for (int k = 0; k < 3; k++) EXPECT_EQ(c.lines[k][0], h.lines[k].top) << "column " << h.column;
        }
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
}

TEST_F(ColumnScanTest, FewerLinesOnAKnownStaveAreRejected) {
    engine::EarlySpace = 20 * 1024;
    SyntheticPageLayout layout;
    layout.width = 300;
    layout.height = 300;
    layout.staves.push_back({5, 30, 20, 2, 10, 290, 0, 0, {}});
    layout.staves.push_back({4, 180, 20, 2, 10, 290, 0, 0, {}});
    SyntheticTruth truth = Draw(layout);
    AddModelStave(layout.staves[0], truth.lineCentres[0]);
    std::vector<StaveColumnHit> four = Scan(4);
    EXPECT_EQ(280u, four.size()) << "the 4-line stave alone";
    for (const StaveColumnHit& h : four) EXPECT_GE(h.lines[0].top, 170);
    EXPECT_EQ(280u, Scan(5).size()) << "5-line patterns are never checked against the model";
}

TEST_F(ColumnScanTest, VerifyChecksStraightnessAndTheEarlySpace) {
    engine::EarlySpace = 10 * 1024;  // patterns of 2 to 4 lines up to spacing 20
    struct Case {
        const char* name;
        int32_t lines, spacing, middleShift;  // the middle run's doubled centre moves by middleShift
        bool accepted;
    };
    const Case kCases[] = {
        {"even five",                      5, 20, 0, true },
        {"five, middle off by 7 halves",   5, 20, 7, true },
        {"five, middle off by 8 halves",   5, 20, 8, false},
        {"three at twice the early space", 3, 20, 0, true },
        {"three beyond it",                3, 21, 0, false},
        {"one line",                       1, 4,  0, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int32_t runs[6][2];
        for (int32_t k = 0; k < c.lines; k++) runs[k][0] = runs[k][1] = 100 + k * c.spacing;
        for (int32_t k = 0; k < c.lines; k++) runs[k][1] += 2;
        runs[c.lines / 2][1] += c.middleShift;
        EXPECT_EQ(c.accepted, engine::VerifyLinePattern(runs, 50, c.lines, 2 * c.spacing));
    }
}

TEST_F(ColumnScanTest, FindStaveLineAtProbesTopCentreOrEnd) {
    SyntheticPageLayout layout;
    layout.width = 100;
    layout.height = 300;
    layout.staves.push_back({5, 101, 10, 2, 0, 100, 0, 0, {}});  // centres 101 .. 141
    layout.staves.push_back({5, 201, 10, 2, 0, 100, 0, 0, {}});
    SyntheticTruth truth = Draw(layout);
    AddModelStave(layout.staves[0], truth.lineCentres[0]);
    AddModelStave(layout.staves[1], truth.lineCentres[1]);
    struct Case {
        const char* name;
        int32_t top, end, mode, stave, line;
    };
    const Case kCases[] = {
        {"centre on the middle line",        120, 122, 0,  0, 2},
        {"top just inside the band",         97,  99,  -1, 0, 0},
        {"end below every band: stave 0",    140, 147, 1,  0, 4},
        {"centre on the second stave",       210, 212, 0,  1, 1},
        {"past half a space: the next line", 106, 108, 0,  0, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::StaveLineAt at = engine::FindStaveLineAt(c.top, c.end, 50, c.mode);
        EXPECT_EQ(c.stave, at.stave);
        EXPECT_EQ(c.line, at.line);
        // The answer from the column's rows read once is the same.
        engine::ForgetKnownStaveRows();
        engine::KnownStaveLine known = engine::FindKnownStaveLine(c.top, c.end, 50, c.mode);
        EXPECT_EQ(c.stave, known.at.stave);
        EXPECT_EQ(c.line, known.at.line);
        EXPECT_EQ(engine::StaveLineRowX1024(c.stave, c.line, 50), known.rowX1024);
    }
    EXPECT_THROW(engine::FindStaveLineAt(100, 102, 50, 2), engine::EngineFatalError);
}

}  // namespace
