// Bar lines: found where drawn, linked across the staves of a system, stems
// that continue beyond a stave deleted, scores kept or halved as linked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "detectionfixture.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"

namespace {

using enginetest::SyntheticKind;
using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;
using enginetest::SyntheticSymbol;

// Stave 0 at rows 100 .. 180, stave 1 at rows 260 .. 340 (space 20, lines 2 thick).
SyntheticPageLayout TwoStaves(std::vector<SyntheticSymbol> symbols) {
    SyntheticPageLayout layout;
    layout.width = 1000;
    layout.height = 460;
    layout.staves = {
        {5, 100, 20, 2, 60, 940, 0, 0, {}},
        {5, 260, 20, 2, 60, 940, 0, 0, {}},
    };
    layout.symbols = std::move(symbols);
    return layout;
}

SyntheticSymbol Bar(int stave, int column) { return {SyntheticKind::BarLine, stave, column, 0, 0, 0}; }
// A vertical stroke 3 columns wide from a step of the stave down over `rows`.
SyntheticSymbol Stroke(int stave, int column, int step, int rows) {
    // A step is half a space, 10 rows here, counted down from the top line: step -4 over 122 rows
    // runs from row 60 to 182, just past the first stave's bottom line at 180.
    return {SyntheticKind::Stem, stave, column, step, rows, 0};
}

class BarlineTest : public enginetest::DetectionTest {
protected:
    // The stage as the page pipeline runs it.
    void RunStage() {
        engine::PointIndexInit();
        engine::DetectBarlines();
        int32_t changed;
        // MeasureBarlines judges with the links in place and may mark bar lines deleted; once
        // those are dropped, the links are worked out again from what is left. The loop ends on
        // the first pass that changes nothing, so links and table agree afterwards.
        do {
            engine::LinkBarlinesAcrossStaves();
            changed = engine::MeasureBarlines();
            engine::DropDeletedBarlines();
        } while (changed);
        // Halving stays outside the loop, so that a score is halved once and not once a pass.
        engine::HalveLinkedBarlineScores();
        // Points are filed under bar line indices, so this waits until no entry can move any more.
        engine::RegisterBarlinePoints();
    }
    // What the cases compare of a bar line. x1 is one past the last inked column, so 3 columns
    // from 300 give 300 and 303; partner is an index into the table, or -1.
    struct Found {
        int32_t stave, x0, x1, partner;
        bool operator==(const Found&) const = default;
    };
    static std::vector<Found> Table() {
        std::vector<Found> out;
        for (int32_t i = 0; i < engine::BarlineCount; i++) {
            const engine::BarlineObject& b = engine::Barlines[i];
            out.push_back({b.stave, b.x0, b.x1, b.partner});
        }
        return out;
    }
};

TEST_F(BarlineTest, FoundWhereDrawnAndLinkedAcrossTheSystem) {
    struct Case {
        const char* name;
        std::vector<SyntheticSymbol> symbols;
        // The system number of each stave: {0, 0} puts both in one system, {0, 1} separates them.
        std::vector<int32_t> systems;
        std::vector<std::vector<int32_t>> found;  // {stave, x0, x1, partner}
    };
    // A stroke from row 100 over 242 rows ends at 342, past the lower stave's bottom line at 340,
    // so it crosses both staves and the white between them. Within one system the upper entry
    // names the lower as partner and the lower shows -1; across two systems both show -1.
    const Case kCases[] = {
        {"one stave's bar lines, two systems",
         {Bar(0, 300), Bar(0, 600)},
         {0, 1},
         {{0, 300, 303, -1}, {0, 600, 603, -1}}                                                                  },
        {"a system's bar line through both staves",
         {Stroke(0, 400, 0, 242)},
         {0, 0},
         {{0, 400, 403, 1}, {1, 400, 403, -1}}                                                                   },
        {"bar lines of each stave, not joined, stay apart",
         {Bar(0, 300), Bar(1, 300)},
         {0, 0},
         {{0, 300, 303, -1}, {1, 300, 303, -1}}                                                                  },
        {"never joined across systems",
         {Stroke(0, 400, 0, 242)},
         {0, 1},
         {{0, 400, 403, -1}, {1, 400, 403, -1}}                                                                  },
        {"a stem through the lower stave is not a bar line",
         {Bar(1, 300), Stroke(1, 500, -4, 122)},
         {0, 0},
         {{1, 300, 303, -1}}                                                                                     },
        {"the same stroke through the system's first stave is kept",
         {Stroke(0, 500, -4, 122)},
         {0, 0},
         {{0, 500, 503, -1}}                                                                                     },
        {"a stroke that stops short of the bottom line",             {Stroke(0, 500, 0, 60)},          {0, 1}, {}},
 // A stroke 4 columns wide, white for a space across the middle line:
  // every gap holds enough ink, but the white rows cost more than any
  // bar line may (a stroke of 3 columns counts no row as thin).
        {"a stroke broken for a space",
         {Stroke(0, 500, 0, 30), Stroke(0, 501, 0, 30), Stroke(0, 500, 5, 32), Stroke(0, 501, 5, 32)},
         {0, 1},
         {}                                                                                                      },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Load(TwoStaves(c.symbols), c.systems);
        RunStage();
        std::vector<Found> want;
        for (const auto& f : c.found) want.push_back({f[0], f[1], f[2], f[3]});
        std::vector<Found> got = Table();
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE("bar line " + std::to_string(i));
            EXPECT_EQ(want[i].stave, got[i].stave);
            EXPECT_NEAR(want[i].x0, got[i].x0, 1);
            EXPECT_NEAR(want[i].x1, got[i].x1, 1);
            EXPECT_EQ(want[i].partner, got[i].partner);
            // A bar line counts as connected from either end of a link: for the stroke through
            // both staves, entry 0 has partner 1, while entry 1 has -1 but is named by entry 0.
            // Looking at the entry just before is enough because linked pairs are adjacent in
            // these cases.
            EXPECT_EQ(want[i].partner >= 0 || (i > 0 && got[i - 1].partner == int32_t(i)),
                      engine::IsBarlineConnected(int32_t(i)) == 1);
        }
    }
}

TEST_F(BarlineTest, RegistersItsPointsOnTheOuterLines) {
    Load(TwoStaves({Bar(0, 300)}), {0, 1});
    RunStage();
    ASSERT_EQ(1, engine::BarlineCount);
    engine::StavePoint top = engine::GetBarlineTop(0), bottom = engine::GetBarlineBottom(0);
    // The middle of 300 and 303 is 301 in whole numbers, and the stave's lines are looked up at
    // that column.
    EXPECT_EQ(301, top.column);
    EXPECT_EQ(engine::StaveLineY(0, 0, 301), top.row);
    EXPECT_EQ(engine::StaveLineY(0, 4, 301), bottom.row);
    EXPECT_EQ(3 * 1024, engine::GetBarlineWidth(0));
    for (int32_t kind : {engine::kPointBarlineTop, engine::kPointBarlineBottom}) {
        SCOPED_TRACE(kind);
        int32_t* ids = nullptr;
        // The box spans the whole page, so a count of 1 also shows that no second point of this
        // kind was filed.
        EXPECT_EQ(1, engine::PointIndexQuery(kind, &ids, 0, 0, 1000, 460));
        EXPECT_EQ(0, ids[0]);
        engine::ArenaFree(&ids);
    }
}

TEST_F(BarlineTest, PoorUnlinkedBarLinesAreDeletedAndLinkedOnesHalved) {
    Load(TwoStaves({Stroke(0, 400, 0, 242), Bar(0, 700)}), {0, 0});
    engine::DetectBarlines();
    ASSERT_EQ(3, engine::BarlineCount);  // 400 on both staves, 700 on the first
    // All three get the same score, so the link alone decides which stay: the two at column 400
    // are partners, the one at 700 has none.
    for (int32_t i = 0; i < engine::BarlineCount; i++) engine::Barlines[i].score = 1025;
    engine::LinkBarlinesAcrossStaves();
    EXPECT_EQ(1, engine::MeasureBarlines());
    engine::DropDeletedBarlines();
    engine::LinkBarlinesAcrossStaves();
    EXPECT_EQ(0, engine::MeasureBarlines());
    engine::HalveLinkedBarlineScores();
    ASSERT_EQ(2, engine::BarlineCount);
    for (int32_t i = 0; i < 2; i++) {
        EXPECT_NEAR(400, engine::Barlines[i].x0, 1);
        // 1025 / 2 rounds down to 512, on both ends of the link.
        EXPECT_EQ(512, engine::GetBarlineScore(i));
    }
}

TEST_F(BarlineTest, DroppingKeepsPartnersOnTheirBarLines) {
    Load(TwoStaves({Stroke(0, 400, 0, 242), Stroke(0, 700, 0, 242)}), {0, 0});
    engine::DetectBarlines();
    engine::LinkBarlinesAcrossStaves();
    ASSERT_EQ(4, engine::BarlineCount);
    // Delete the first stave's first bar line: the second keeps its partner,
    // which moves up one place.
    const int32_t partner = engine::Barlines[1].partner;
    // The column is remembered because the index does not survive the drop: with the entries in
    // stave order the partner is entry 3, which becomes entry 2.
    const int32_t partnerX = engine::Barlines[partner].x0;
    engine::Barlines[0].deleted = 1;
    // No relinking follows, so the drop itself has to renumber the partners.
    engine::DropDeletedBarlines();
    ASSERT_EQ(3, engine::BarlineCount);
    ASSERT_GE(engine::Barlines[0].partner, 0);
    EXPECT_EQ(partnerX, engine::Barlines[engine::Barlines[0].partner].x0);
    EXPECT_EQ(1, engine::Barlines[engine::Barlines[0].partner].stave);
}

TEST_F(BarlineTest, OutlineCoversTheStaveAndTheBandToThePartner) {
    Load(TwoStaves({Stroke(0, 400, 0, 242)}), {0, 0});
    RunStage();
    ASSERT_EQ(2, engine::BarlineCount);
    engine::OutlineTriangle t[engine::kBarlineOutlineTriangles] = {};
    // Two triangles cover the stave's part and two more the band down to the partner. The lower
    // bar line names no partner of its own, so it gets only two.
    ASSERT_EQ(4, engine::GetBarlineOutline(0, t));
    // The margin around the ink, rounded from 1024ths to whole pixels and at least 1. For a
    // thickness of 2 and a space of 20 pixels it is (256 + 512 + 512) >> 10 = 1.
    const int32_t m = std::max(1, (engine::LineThickness / 8 + engine::DominantSpace / 40 + 512) >> 10);
    EXPECT_EQ(engine::GetBarlineTop(0).row - m, t[0].row0);
    EXPECT_EQ(engine::Barlines[0].x0 - m, t[0].column0);
    EXPECT_EQ(engine::GetBarlineBottom(0).row + m, t[1].row1);
    EXPECT_EQ(engine::Barlines[0].x1 + m, t[1].column1);
    EXPECT_EQ(engine::GetBarlineTop(1).row + m, t[3].row1);  // the band reaches the partner's top line
    EXPECT_EQ(2, engine::GetBarlineOutline(1, t));
    EXPECT_THROW(engine::GetBarlineOutline(2, t), engine::EngineFatalError);
    EXPECT_THROW(engine::GetBarlineScore(-1), engine::EngineFatalError);
}

TEST_F(BarlineTest, StavesOfOneLineHaveNone) {
    // The stroke runs from row 80 to 140 and so crosses the single line at 100, yet no bar line
    // may come of it.
    SyntheticPageLayout layout = TwoStaves({Stroke(0, 300, -2, 60)});
    layout.staves = {
        {1, 100, 20, 2, 60, 940, 0, 0, {}}
    };
    Load(layout);
    RunStage();
    EXPECT_EQ(0, engine::BarlineCount);
}

}  // namespace
