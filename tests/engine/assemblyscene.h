// assemblyscene.h: scenes for the association stage built straight into the
// object tables: level staves of a 20-pixel space, and heads, stems, beams,
// ledger lines, bar lines and symbols placed by hand with their points in the
// point index, on a page that is white unless a test draws on it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/assembly/graph.h"
#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/fixedmath.h"
#include "engine/core/symbollist.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stavewidth.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"
#include "engine/text/textlines.h"
#include "testpage.h"

namespace enginetest {

// Rows and thicknesses kept in fixed point use 1024 units to the pixel, so this space is stored as
// 20480.
inline constexpr int32_t kSceneSpace = 20;  // pixels
// Size of the notehead table, allocated once by the first Head call; a scene must stay within it.
inline constexpr int32_t kSceneHeadRoom = 64;

// Fixture for tests that need a recognised page without running the recognisers. A test adds
// staves and then objects; each helper writes the record into the engine's global table, enters
// its end points in the point index where the kind has them, and returns the table index. That
// index, with the kind, is how the test later names the object in the graph.
class AssemblySceneTest : public EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        engine::InitMathTables();
        LoadPage(TestPage(600, 400));
    }
    void TearDown() override {
        // The scene goes first, while what the base fixture set up is still in place.
        ReleaseScene();
        EngineCoreTest::TearDown();
    }
    void ReleaseScene() {
        engine::ResetGraph();
        engine::ReleaseStemStrokes();
        engine::ReleaseNoteheadObjects();
        engine::ReleaseThickStrokes();
        engine::ReleaseLedgerLines();
        engine::ReleaseBarlineObjects();
        engine::ReleaseCurveObjects();
        engine::ReleaseTextLines();
        engine::ReleaseSymbolList();
        engine::ReleasePointIndex();
        engine::ReleaseStaveModel();
        // These globals are plain values that no release call above is relied on to clear, so they
        // are reset by hand and one test's scale or skew cannot reach the next.
        engine::DominantSpace = 0;
        engine::PageSkew = 0;
        engine::StaveWidthTrend = {};
    }
    // Loads the page and starts an empty point index over it; the staves go.
    void LoadPage(const TestPage& page) {
        // Everything placed so far is dropped, so a test that draws its own page must load it
        // before adding staves or objects.
        ReleaseScene();
        page_ = page;
        page_.Load();
        engine::PointIndexInit();
        // Has to follow ReleaseScene, which sets it to 0.
        engine::DominantSpace = kSceneSpace * 1024;
    }
    // A level five-line stave across the page, top line on `top`.
    int32_t AddStave(int32_t top, int32_t system) {
        // The new stave takes the next free index, and StaveCount is raised once the record is
        // filled.
        const int32_t s = engine::StaveCount;
        engine::StaveModelRecord* r = engine::PrepareStaveRecord(s, 5, page_.width);
        r->space = kSceneSpace * 1024;
        r->firstColumn = 0;
        // One past the last column, as the row loop below uses it.
        r->endColumn = page_.width;
        r->system = system;
        r->lineThickness = 2048;
        // Every column of a line gets the same row, which makes the stave level. With top = 100
        // the five lines lie on rows 100, 120, 140, 160 and 180, each times 1024.
        for (int32_t k = 0; k < 5; k++)
            for (int32_t x = 0; x < page_.width; x++) r->lineRows[k][x] = (top + k * kSceneSpace) * 1024;
        engine::StaveCount++;
        engine::LineThickness = 2048;
        return s;
    }
    int32_t Head(int32_t x0, int32_t x1, int32_t row, int32_t type = 0, int32_t stave = 0) {
        // The table is created on first use, so a scene without heads leaves the pointer null.
        if (!engine::Noteheads) {
            EXPECT_TRUE(engine::ArenaAllocZeroed(&engine::Noteheads,
                                                 kSceneHeadRoom * int64_t(sizeof(engine::NoteheadObject))));
        }
        EXPECT_LT(engine::NoteheadCount, kSceneHeadRoom);
        const int32_t i = engine::NoteheadCount++;
        // Clears the fields that are not set below, so the head carries nothing from earlier use
        // of the slot.
        engine::Noteheads[i] = {};
        engine::Noteheads[i].x0 = x0;
        engine::Noteheads[i].x1 = x1;
        engine::Noteheads[i].row = row;
        engine::Noteheads[i].stave = stave;
        engine::Noteheads[i].type = type;
        // Both sides are indexed on the head's row, so a search can meet the head from the left or
        // the right. The index takes row before column, the reverse of this helper's own
        // parameters.
        engine::PointIndexAdd(engine::kPointHeadLeft, i, row, x0);
        engine::PointIndexAdd(engine::kPointHeadRight, i, row, x1);
        return i;
    }
    int32_t Stem(int32_t topRow, int32_t topColumn, int32_t bottomRow, int32_t bottomColumn) {
        const int32_t i =
            engine::AddStemStrokeObject({topRow, topColumn, bottomRow, bottomColumn, 3072, 100, 0});
        engine::PointIndexAdd(engine::kPointStemTop, i, topRow, topColumn);
        engine::PointIndexAdd(engine::kPointStemBottom, i, bottomRow, bottomColumn);
        return i;
    }
    // The default thickness is ten pixels, half a stave space. The record takes both columns
    // before both rows, while the point index wants row and column of one end together.
    int32_t Beam(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness = 10 * 1024,
                 int32_t cost = 100) {
        const int32_t i = engine::AddThickStrokeObject({x0, x1, y0, y1, thickness, cost, 0});
        engine::PointIndexAdd(engine::kPointBeamStart, i, y0, x0);
        engine::PointIndexAdd(engine::kPointBeamEnd, i, y1, x1);
        return i;
    }
    // A ledger line is level, so its two end points share one row. Here the row comes first,
    // unlike in Head.
    int32_t Ledger(int32_t row, int32_t left, int32_t end, int32_t position, int32_t stave = 0) {
        const int32_t i =
            engine::AddLedgerLineObject({row, left, end, engine::kLedgerScore, stave, position});
        engine::PointIndexAdd(engine::kPointLedgerLeft, i, row, left);
        engine::PointIndexAdd(engine::kPointLedgerRight, i, row, end);
        return i;
    }
    int32_t Barline(int32_t stave, int32_t x0, int32_t x1) {
        // Room for 16 bar lines, allocated by the first call.
        if (!engine::Barlines) {
            EXPECT_TRUE(
                engine::ArenaAllocZeroed(&engine::Barlines, 16 * int64_t(sizeof(engine::BarlineObject))));
        }
        const int32_t i = engine::BarlineCount++;
        engine::Barlines[i] = {stave, x0, x1, 0, 0, -1, 0, 0};
        // The end points are worked out by the engine from the stored record, so the record must
        // be filled before this line, and the indexed points agree with what the engine computes
        // for the same bar line.
        const engine::StavePoint top = engine::GetBarlineTop(i), bottom = engine::GetBarlineBottom(i);
        engine::PointIndexAdd(engine::kPointBarlineTop, i, top.row, top.column);
        engine::PointIndexAdd(engine::kPointBarlineBottom, i, bottom.row, bottom.column);
        return i;
    }
    // A symbol with its graph node, as the classifier leaves it.
    static int32_t Symbol(int32_t type, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t referenceY) {
        // The node is keyed by the symbol's type and table index, the same pair EdgeRelation and
        // EdgeCount look up. Symbols get no entry in the point index.
        const int32_t i = engine::AddSymbol(type, 0, x0, y0, x1, y1, referenceY);
        engine::GraphAddNode(type, i);
        return i;
    }
    // Puts the reference row at the middle of the box, rounded down for positive rows: 100 and 121
    // give 110.
    static int32_t Symbol(int32_t type, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        return Symbol(type, x0, y0, x1, y1, (y0 + y1) / 2);
    }

    // The relation on the edge from (kindA, indexA) to (kindB, indexB), 0 when
    // there is none.
    static int32_t EdgeRelation(int32_t kindA, int32_t indexA, int32_t kindB, int32_t indexB) {
        const int32_t a = engine::GraphFindNode(kindA, indexA), b = engine::GraphFindNode(kindB, indexB);
        // Walks the edges of the first node and returns the relation of the first one that leads
        // to the second.
        for (int32_t e = 0; e < engine::GraphEdgeCount(a); e++)
            if (engine::GraphEdgePartner(a, e) == b) return engine::GraphEdgeRelation(a, e);
        return 0;
    }
    static int32_t EdgeCount(int32_t kind, int32_t index) {
        return engine::GraphEdgeCount(engine::GraphFindNode(kind, index));
    }

    // A placeholder until SetUp loads the 600 by 400 page. AddStave takes its width from here, so
    // it must match the page that was loaded.
    TestPage page_{1, 1};
};

}  // namespace enginetest
