// Thin curves: slurs above and below, slanted slurs and ties traced end to end
// with their bow and radius; straight rules and too-short traces refused; gaps
// bridged, and bridged columns kept out of the outline unless a stave line
// crosses them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/outlines.h"
#include "engine/symbols/objectoutlines.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/thincurves.h"
#include "syntheticpage.h"
#include "noprogress.h"

namespace {

// A bow between two ends: its centre row at column x is the chord's row raised
// by bow x 4u(1 - u) (a negative bow hangs down), `thickness` rows around it.
struct DrawnCurve {
    int32_t x0, x1;  // columns x0 .. x1 - 1
    double startRow, endRow;
    double bow;
    int32_t thickness = 3;
    std::vector<std::pair<int32_t, int32_t>> gaps = {};  // column ranges left white

    double CentreAt(int32_t x) const {
        const double u = double(x - x0) / std::max(1, x1 - 1 - x0);
        return startRow + (endRow - startRow) * u - bow * 4 * u * (1 - u);
    }
    int32_t TopRow(int32_t x) const { return int32_t(std::lround(CentreAt(x) - thickness / 2.0)); }
    // The engine's middle of the drawn run: (top + end) / 2.
    int32_t Middle(int32_t x) const { return (2 * TopRow(x) + thickness) / 2; }
    // The radius of the circle through both ends and the middle.
    double Radius() const {
        const double half = std::hypot(x1 - 1 - x0, endRow - startRow) / 2;
        return (half * half + bow * bow) / (2 * std::abs(bow));
    }
};

void DrawCurve(const DrawnCurve& c, enginetest::TestPage* page) {
    for (int32_t x = c.x0; x < c.x1; x++) {
        bool white = false;
        for (const auto& g : c.gaps) white |= x >= g.first && x < g.second;
        if (!white) page->FillRect(x, c.TopRow(x), x + 1, c.TopRow(x) + c.thickness);
    }
}

class ThinCurveTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        engine::InitMathTables();
        engine::InitFeatureTables();
        savedSpace_ = engine::DominantSpace;
    }
    void TearDown() override {
        Reset();
        engine::ReleaseClusterHeap();
        engine::DominantSpace = savedSpace_;
        EngineCoreTest::TearDown();
    }
    void Reset() {
        engine::ReleaseCurveObjects();
        engine::ReleasePointIndex();
        engine::ClusterRelease();
        engine::ReleaseStaveModel();
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
    // A page of curves alone, at a dominant space given in pixels.
    void Trace(const std::vector<DrawnCurve>& curves, int32_t space = 20) {
        Reset();
        page_ = enginetest::TestPage(800, 400);
        for (const DrawnCurve& c : curves) DrawCurve(c, &page_);
        page_.Load();
        engine::DominantSpace = space * 1024;
        engine::PointIndexInit();
        engine::TraceCurves();
    }
    enginetest::TestPage page_{1, 1};
    int32_t savedSpace_ = 0;
};

struct CurveCase {
    const char* name;
    DrawnCurve curve;
    int32_t bowsUp;
};

TEST_F(ThinCurveTest, SlursAndTiesAreTracedEndToEnd) {
    // clang-format off
    const CurveCase cases[] = {
        {"slur above the notes",  {100, 300, 200, 200, 25},   1},
        {"slur below the notes",  {100, 300, 200, 200, -25},  0},
        {"slanted slur, rising",  {150, 400, 260, 180, 20},   1},
        {"slanted slur, falling", {150, 400, 160, 230, -18},  0},
        {"thick middle",          {100, 340, 200, 200, 30, 5}, 1},
        {"tie above",             {400, 450, 200, 200, 5},    1},
        {"tie below",             {400, 450, 200, 200, -5},   0},
    };
    // clang-format on
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DrawnCurve& d = c.curve;
        Trace({d});
        ASSERT_EQ(1, engine::CurveCount());
        const engine::CurveObject& o = engine::CurveObjectAt(0);
        EXPECT_NEAR(d.x0, o.startX, 1);
        EXPECT_NEAR(d.x1 - 1, o.endX, 1);
        EXPECT_NEAR(d.Middle(o.startX), o.startY, 2);
        EXPECT_NEAR(d.Middle(o.endX), o.endY, 2);
        EXPECT_EQ(c.bowsUp, o.bowsUp);
        EXPECT_NEAR(d.Radius(), o.radius, 0.15 * d.Radius());
        EXPECT_EQ(o.endX - o.startX + 1, o.columnCount);
        EXPECT_LT(o.score, engine::kCurveScoreLimit);
        EXPECT_EQ(o.score, engine::GetCurveScore(0));
        const engine::ObjectPoint start = engine::GetCurveStart(0), end = engine::GetCurveEnd(0);
        EXPECT_EQ(o.startY, start.row);
        EXPECT_EQ(o.endX, end.column);
        ASSERT_EQ(2, engine::PointIndexCount());
        EXPECT_EQ(engine::kPointCurveStart, engine::PointIndexEntryAt(0).pointKind);
        EXPECT_EQ(o.startX, engine::PointIndexEntryAt(0).x);
        EXPECT_EQ(engine::kPointCurveEnd, engine::PointIndexEntryAt(1).pointKind);
        EXPECT_EQ(o.endY, engine::PointIndexEntryAt(1).y);
    }
}

TEST_F(ThinCurveTest, StraightThinRulesAreNoCurves) {
    Trace({
        {100, 400, 100, 100, 0},
        {100, 400, 200, 230, 0}
    });
    EXPECT_EQ(0, engine::CurveCount());
}

TEST_F(ThinCurveTest, ShortTracesBecomeCurvesOnlyOnLargerSpaces) {
    // A chain of no more runs than a space is skipped; a trace up to one and a
    // half spaces long scores 1023 when the space is 10 pixels or more, and is
    // refused below that.
    struct ShortCase {
        const char* name;
        int32_t space, columns;
        double bow;
        int32_t thickness;
        int32_t count;  // curves found
        int32_t score;  // theirs; 0: not checked
    };
    const ShortCase cases[] = {
        {"one space of runs",            20, 20, 3, 3, 0, 0   },
        {"one run more",                 20, 21, 3, 3, 1, 1023},
        {"one and a half spaces",        20, 30, 4, 3, 1, 1023},
        {"small space: refused",         8,  12, 2, 2, 0, 0   },
        {"small space, longer: a curve", 8,  24, 3, 2, 1, 0   },
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DrawnCurve arc{200, 200 + c.columns, 150, 150, c.bow, c.thickness};
        Trace({arc}, c.space);
        ASSERT_EQ(c.count, engine::CurveCount());
        if (c.count == 1 && c.score != 0) {
            EXPECT_EQ(c.score, engine::GetCurveScore(0));
        }
    }
}

TEST_F(ThinCurveTest, AGapIsBridgedAndLeftOutOfTheOutline) {
    // At a space of 20 pixels two columns ahead are probed for ink, so a gap of
    // one column is crossed.
    const DrawnCurve d{100, 300, 200, 200, 25, 3, {{200, 201}}};
    Trace({d});
    ASSERT_EQ(1, engine::CurveCount());
    const engine::CurveObject& o = engine::CurveObjectAt(0);
    EXPECT_NEAR(d.x0, o.startX, 1);
    EXPECT_NEAR(d.x1 - 1, o.endX, 1);
    std::vector<int32_t> bridged;
    for (int32_t k = 0; k < o.columnCount; k++)
        if (o.columns[k].bridged) bridged.push_back(o.startX + k);
    EXPECT_EQ(std::vector<int32_t>{200}, bridged);

    engine::ObjectOutline outline{};
    engine::GetObjectOutline(&outline, engine::kCurveObjectKind, 0);
    EXPECT_EQ(0, outline.triangleCount);
    ASSERT_EQ(o.columnCount - 1, outline.segmentCount);
    for (int32_t i = 0; i < outline.segmentCount; i++) EXPECT_NE(200, outline.segments[i].column);
    engine::FreeObjectOutline(&outline);

    // Cutting the curve out takes every one of its pixels off the page.
    engine::ObjectRegion region = engine::RasteriseObjectRegion(engine::kCurveObjectKind, 0);
    EXPECT_NE(nullptr, region.bits);
    EXPECT_EQ(0, engine::CountRectBlack(0, 0, 400, 800));
    engine::ArenaFree(&region.bits);
}

TEST_F(ThinCurveTest, BridgedColumnsWhereAStaveLineCrossesStayInTheOutline) {
    Reset();
    enginetest::SyntheticPageLayout layout;
    layout.width = 800;
    layout.height = 400;
    layout.staves = {
        {5, 200, 20, 2, 40, 760, 0, 0, {}}
    };
    enginetest::DrawSyntheticPage(layout, &page_);
    // A slur from below the top line rising over it, with a gap as well.
    const DrawnCurve d{200, 420, 212, 212, 30, 3, {{370, 371}}};
    DrawCurve(d, &page_);
    page_.Load();
    ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
    engine::PointIndexInit();
    engine::TraceCurves();
    ASSERT_EQ(1, engine::CurveCount());
    const engine::CurveObject& o = engine::CurveObjectAt(0);
    EXPECT_NEAR(d.x0, o.startX, 2);
    EXPECT_NEAR(d.x1 - 1, o.endX, 2);

    engine::ObjectOutline outline{};
    engine::GetCurveOutline(0, &outline);
    std::vector<bool> inOutline(size_t(o.columnCount), false);
    for (int32_t i = 0; i < outline.segmentCount; i++)
        inOutline[size_t(outline.segments[i].column - o.startX)] = true;
    int32_t onLine = 0;
    for (int32_t k = 0; k < o.columnCount; k++) {
        const int32_t x = o.startX + k;
        if (!o.columns[k].bridged) {
            EXPECT_TRUE(inOutline[size_t(k)]) << "measured column " << x;
            continue;
        }
        const int32_t lineY = engine::StaveLineY(0, 0, x);
        const bool crossed = o.columns[k].top <= lineY && lineY <= o.columns[k].bottom;
        EXPECT_EQ(crossed, bool(inOutline[size_t(k)])) << "bridged column " << x;
        onLine += crossed;
    }
    EXPECT_GT(onLine, 0) << "the slur crosses the top line on bridged columns";
    EXPECT_FALSE(inOutline[size_t(370 - o.startX)]) << "the gap off the line";
    engine::FreeObjectOutline(&outline);
}

TEST_F(ThinCurveTest, AccessorsAreFatalOutsideTheTable) {
    Trace({
        {100, 300, 200, 200, 25}
    });
    ASSERT_EQ(1, engine::CurveCount());
    engine::ObjectOutline outline{};
    for (int32_t bad : {-1, 1}) {
        EXPECT_THROW(engine::GetCurveStart(bad), engine::EngineFatalError);
        EXPECT_THROW(engine::GetCurveEnd(bad), engine::EngineFatalError);
        EXPECT_THROW(engine::GetCurveScore(bad), engine::EngineFatalError);
        EXPECT_THROW(engine::GetCurveOutline(bad, &outline), engine::EngineFatalError);
    }
}

}  // namespace
