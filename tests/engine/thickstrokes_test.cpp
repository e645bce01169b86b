// Thick strokes: beams of one to three levels, level and slanted, with and
// without stems, found where they are drawn with their thickness; runs cut at
// the right heights; strokes at the page's edge and broken strokes refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/assembly/pointindex.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/thickstrokes.h"
#include "syntheticpage.h"
#include "noprogress.h"

namespace {

// A parallelogram: every column from x0 holds `thickness` rows from its top,
// which falls by `rise` rows over the length.
struct DrawnBeam {
    int32_t x0, top, length, rise, thickness;

    double TopAt(int32_t x) const { return top + double(rise) * (x - x0) / std::max(1, length - 1); }
    int32_t TopRow(int32_t x) const { return int32_t(std::lround(TopAt(x))); }
    // The engine's middle of a run: (top + end) / 2.
    double MiddleAt(int32_t x) const { return TopRow(x) + thickness / 2.0; }
};

void DrawBeam(const DrawnBeam& b, enginetest::TestPage* page) {
    for (int32_t x = b.x0; x < b.x0 + b.length; x++)
        for (int32_t y = b.TopRow(x); y < b.TopRow(x) + b.thickness; y++)
            if (x >= 0 && x < page->width && y >= 0 && y < page->height) page->Set(x, y);
}

// Levels of one beam group, `gap` white rows apart.
std::vector<DrawnBeam> Levels(int32_t count, int32_t x0, int32_t top, int32_t length, int32_t rise,
                              int32_t thickness = 10, int32_t gap = 5) {
    std::vector<DrawnBeam> beams;
    for (int32_t k = 0; k < count; k++)
        beams.push_back({x0, top + k * (thickness + gap), length, rise, thickness});
    return beams;
}

class ThickStrokeTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        engine::InitMathTables();
        engine::InitFeatureTables();
    }
    void TearDown() override {
        Reset();
        engine::ReleaseClusterHeap();
        EngineCoreTest::TearDown();
    }
    void Reset() {
        engine::ReleaseThickStrokes();
        engine::ReleaseStrokeChains();
        engine::ReleasePointIndex();
        engine::ClusterRelease();
        engine::ReleaseStaveModel();
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
    // One stave low on the page (space 20), the beams above it, stems hanging
    // from both ends of each group's lowest beam when asked.
    void Detect(const std::vector<DrawnBeam>& beams, bool stems = false, int32_t width = 1000) {
        Reset();
        enginetest::SyntheticPageLayout layout;
        layout.width = width;
        layout.height = 520;
        layout.staves = {
            {5, 380, 20, 2, 40, width - 60, 0, 0, {}}
        };
        enginetest::DrawSyntheticPage(layout, &page_);
        for (const DrawnBeam& b : beams) {
            DrawBeam(b, &page_);
            if (!stems) continue;
            for (int32_t x : {b.x0, b.x0 + b.length - 2})
                page_.FillRect(x, b.TopRow(x), x + 2, b.TopRow(x) + b.thickness + 70);
        }
        page_.Load();
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
        engine::PointIndexInit();
        engine::DetectThickStrokes();
    }
    // Whether stroke i lies on the drawn beam, ends and thickness included.
    static bool Matches(const engine::ThickStrokeObject& s, const DrawnBeam& b) {
        const int32_t end = b.x0 + b.length;
        return std::abs(s.x0 - b.x0) <= 2 && std::abs(s.x1 - end) <= 2 &&
               std::abs(s.y0 - b.MiddleAt(b.x0)) <= 2 && std::abs(s.y1 - b.MiddleAt(end - 1)) <= 2 &&
               std::abs(s.thickness / 1024.0 - b.thickness) <= 1.5;
    }
    enginetest::TestPage page_{1, 1};
};

struct BeamCase {
    const char* name;
    std::vector<DrawnBeam> beams;
    bool stems;
};

TEST_F(ThickStrokeTest, EveryBeamLevelIsFoundWhereItIsDrawn) {
    auto join = [](std::vector<DrawnBeam> a, const std::vector<DrawnBeam>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const BeamCase cases[] = {
        {"one level",                Levels(1,      200, 120, 100, 0),   false                },
        {"two levels",               Levels(2,      200, 120, 100, 0),   false                },
        {"three levels",             Levels(3,      200, 100, 140, 0),   false                },
        {"slanted up",               Levels(1,      300, 160, 120, -24), false                },
        {"slanted down, two levels", Levels(2,      300, 100, 160, 30),  false                },
        {"three levels slanted",     Levels(3,      150, 120, 200, -36), false                },
        {"with stems",               join(Levels(2, 200, 100, 120, 0),   Levels(1,              500, 120, 90, 12)), true},
        {"short: one and a half spaces",                       Levels(1,                                  400,                                 150,                                30,                                   0),          false},
    };
    for (const BeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        Detect(c.beams, c.stems);
        for (size_t k = 0; k < c.beams.size(); k++) {
            bool found = false;
            for (int32_t i = 0; i < engine::ThickStrokeCount(); i++)
                found |= Matches(engine::ThickStrokeAt(i), c.beams[k]);
            EXPECT_TRUE(found) << "beam " << k;
        }
        for (int32_t i = 0; i < engine::ThickStrokeCount(); i++) {
            const engine::ThickStrokeObject& s = engine::ThickStrokeAt(i);
            bool drawn = false;
            for (const DrawnBeam& b : c.beams) drawn |= Matches(s, b);
            EXPECT_TRUE(drawn) << "stroke " << i << " at columns " << s.x0 << ".." << s.x1 << ", rows "
                               << s.y0 << ".." << s.y1 << ", cost " << s.cost;
            EXPECT_LT(s.cost, 1400);
        }
        // Both ends of every record, under the stroke's point kinds.
        ASSERT_EQ(2 * engine::ThickStrokeCount(), engine::PointIndexCount());
        for (int32_t i = 0; i < engine::PointIndexCount(); i++) {
            const engine::PointIndexEntry& e = engine::PointIndexEntryAt(i);
            const engine::ObjectPoint p =
                i % 2 ? engine::GetThickStrokeEnd(e.id) : engine::GetThickStrokeStart(e.id);
            EXPECT_EQ(i % 2 ? engine::kPointBeamEnd : engine::kPointBeamStart, e.pointKind);
            EXPECT_EQ(p.row, e.y);
            EXPECT_EQ(p.column, e.x);
        }
    }
}

TEST_F(ThickStrokeTest, ShortAndLongRecordsFollowTheStrokesLength) {
    struct LengthCase {
        const char* name;
        int32_t length;
        bool isShort, isLong;  // at space 20: short up to 60 columns, long from 25
    };
    const LengthCase cases[] = {
        {"one space: only short",  20,  true,  false},
        {"two spaces: both",       40,  true,  true },
        {"five spaces: only long", 100, false, true },
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        Detect(Levels(1, 300, 150, c.length, 0));
        bool isShort = false, isLong = false;
        for (int32_t i = 0; i < engine::ThickStrokeCount(); i++) {
            (engine::IsShortThickStroke(i) ? isShort : isLong) = true;
            EXPECT_EQ(engine::GetThickStrokeScore(i), engine::ThickStrokeAt(i).cost);
        }
        EXPECT_EQ(c.isShort, isShort);
        EXPECT_EQ(c.isLong, isLong);
    }
}

TEST_F(ThickStrokeTest, RunsTallerThanAStrokeAreCutIntoStrokes) {
    // At space 20 a run of up to 18 rows is one stroke deep; 19 to 36 rows are
    // two strokes lying on each other, up to 54 three; the rows at the cuts
    // belong to the stroke above them. A stroke cut out of the middle of a
    // block has no edge of its own and is refused.
    struct CutCase {
        const char* name;
        int32_t height;
        std::vector<int32_t> thicknesses;  // of the strokes found, top first
    };
    const CutCase cases[] = {
        {"18 rows: one stroke",                      18, {18}    },
        {"19 rows: two strokes",                     19, {9, 9}  },
        {"40 rows: three, the middle without edges", 40, {13, 13}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Detect({
            {300, 100, 100, 0, c.height}
        });
        std::vector<std::pair<int32_t, int32_t>> found;  // (row, thickness) of the long records
        for (int32_t i = 0; i < engine::ThickStrokeCount(); i++)
            if (!engine::IsShortThickStroke(i))
                found.push_back({engine::ThickStrokeAt(i).y0, engine::GetThickStrokeThickness(i)});
        std::sort(found.begin(), found.end());
        ASSERT_EQ(c.thicknesses.size(), found.size());
        for (size_t k = 0; k < found.size(); k++)
            EXPECT_NEAR(c.thicknesses[k], found[k].second / 1024.0, 0.5) << "stroke " << k;
    }
}

TEST_F(ThickStrokeTest, BrokenStrokesAndStrokesAtTheRightEdgeGiveNoRecord) {
    SCOPED_TRACE("dashes: fewer segments than half the columns");
    std::vector<DrawnBeam> dashes;
    for (int32_t x = 200; x < 400; x += 12) dashes.push_back({x, 150, 4, 0, 10});
    Detect(dashes);
    EXPECT_EQ(0, engine::ThickStrokeCount());

    // The stroke would end on the column after the page.
    Detect(Levels(1, 900, 150, 100, 0), false, 1000);
    EXPECT_EQ(0, engine::ThickStrokeCount()) << "reaching the right edge";
    Detect(Levels(1, 890, 150, 100, 0), false, 1000);
    EXPECT_GT(engine::ThickStrokeCount(), 0) << "ending ten columns before it";
}

TEST_F(ThickStrokeTest, AccessorsAreFatalOutsideTheTable) {
    Detect(Levels(1, 200, 120, 100, 0));
    const int32_t n = engine::ThickStrokeCount();
    ASSERT_GT(n, 0);
    for (int32_t bad : {-1, n}) {
        EXPECT_THROW(engine::GetThickStrokeStart(bad), engine::EngineFatalError);
        EXPECT_THROW(engine::GetThickStrokeEnd(bad), engine::EngineFatalError);
        EXPECT_THROW(engine::GetThickStrokeThickness(bad), engine::EngineFatalError);
        EXPECT_THROW(engine::GetThickStrokeScore(bad), engine::EngineFatalError);
        EXPECT_THROW(engine::IsShortThickStroke(bad), engine::EngineFatalError);
    }
}

// The edge score worked out line by line from the page's pixels: what the
// stroke's edge tables must give for every box, rise and reach.
int32_t EdgeScoreByLines(const enginetest::TestPage& page, int32_t x0, int32_t x1, int32_t rowA, int32_t rowB,
                         int32_t reach, int32_t probeAbove, int32_t probeBelow, bool blackAbove) {
    auto black = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < page.width && y < page.height && page.Get(x, y);
    };
    int32_t best = 0;
    for (int32_t da = -reach; da <= reach; da++)
        for (int32_t db = -reach; db <= reach; db++) {
            int32_t score = 0;
            for (int32_t x = x0; x < x1; x++) {
                const int32_t a = rowA + da, b = rowB + db;
                const int32_t row =
                    a + int32_t(engine::RoundDiv(int64_t(b - a) * (x - x0), int64_t(x1) - x0));
                const bool above = black(x, row - probeAbove), below = black(x, row + probeBelow);
                score += blackAbove ? (above && !below) : (!above && below);
            }
            best = std::max(best, score);
        }
    return best;
}

TEST_F(ThickStrokeTest, EdgeScoresFromTablesAreTheLineByLineScores) {
    // A noisy page with slanted beams, so that the shifted lines find edges
    // of many lengths; rows and columns run off the page in some cases.
    page_ = enginetest::TestPage(400, 300);
    page_.FillRandom(5, 20);
    DrawBeam({20, 60, 300, 25, 9}, &page_);
    DrawBeam({40, 200, 250, -40, 12}, &page_);
    page_.Load();
    struct Case {
        const char* name;
        int32_t x0, x1, rowA, rowB, reach, probeAbove, probeBelow;
        bool blackAbove;
    };
    // clang-format off
    const Case kCases[] = {
        {"top edge of a falling beam",  20,  320, 60,  85,  4, 3, 1, false},
        {"bottom edge of a falling beam", 20, 320, 68, 93, 4, 1, 3, true},
        {"rising beam, wide reach",     40,  290, 212, 172, 7, 2, 1, false},
        {"no reach",                    40,  290, 200, 160, 0, 1, 1, true},
        {"one column",                  100, 101, 50,  50,  3, 1, 1, false},
        {"no columns",                  100, 100, 50,  50,  3, 1, 1, false},
        {"reversed columns",            120, 100, 50,  50,  3, 1, 1, false},
        {"rows above the page",         0,   200, 2,   -5,  5, 4, 1, false},
        {"rows below and columns past the page", 300, 460, 290, 305, 5, 1, 4, true},
        {"columns left of the page",    -30, 60,  100, 110, 2, 1, 1, true},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EdgeScoreByLines(page_, c.x0, c.x1, c.rowA, c.rowB, c.reach, c.probeAbove, c.probeBelow,
                                   c.blackAbove),
                  engine::BestStrokeEdgeScore(c.x0, c.x1, c.rowA, c.rowB, c.reach, c.probeAbove, c.probeBelow,
                                              c.blackAbove));
    }
    EXPECT_GT(engine::BestStrokeEdgeScore(20, 320, 60, 85, 4, 3, 1, false), 200) << "the beam's top edge";
}

TEST_F(ThickStrokeTest, EdgeScoresOfAStrokeTooSteepForTheTablesAreScoredLineByLine) {
    // Over 2000 columns and rows the tables would pass their size: the lines
    // are then scored one by one, to the same answer.
    page_ = enginetest::TestPage(2100, 2200);
    page_.FillRandom(9, 30);
    page_.Load();
    for (int32_t reach : {0, 1}) {
        SCOPED_TRACE(reach);
        EXPECT_EQ(EdgeScoreByLines(page_, 10, 2060, 20, 2150, reach, 2, 1, false),
                  engine::BestStrokeEdgeScore(10, 2060, 20, 2150, reach, 2, 1, false));
    }
}

}  // namespace
