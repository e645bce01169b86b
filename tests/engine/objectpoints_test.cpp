// Symbol classes and object points: the class tests at their borders, the
// centre of each object kind, and the line a clef stands on.
#include <gtest/gtest.h>

#include "engine/assembly/objectpoints.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/text/textlines.h"
#include "resultfixture.h"

namespace {

using engine::EngineFatalError;

// Checks which codes belong to each symbol class, where an object's centre lies, and which stave
// line a clef names. The class tests are plain functions and need no fixture. The point tests fill
// the engine's global tables by hand or through its Add and Install calls, then look an object up
// by kind and index. Those tables outlive a test, so TearDown empties them before the base fixture
// does its own clean-up.
class ObjectPointsTest : public resulttest::ResultFixture {
protected:
    void TearDown() override {
        engine::ReleaseStemStrokes();
        engine::ReleaseNoteheadObjects();
        engine::ReleaseBarlineObjects();
        engine::ReleaseTextLines();
        ResultFixture::TearDown();
    }
};

TEST(SymbolClasses, BordersOfEachClass) {
    struct Case {
        const char* name;
        bool (*test)(int32_t);
        int32_t in[4], out[4];
    };
    // Each row holds codes just inside and just outside a class. Rests also have holes: 700 and
    // 726 belong, 707 and 717 between them do not.
    const Case kCases[] = {
        {"rests", engine::IsRestCode,         {40, 46, 700, 726},     {39, 47, 707, 717}    },
        {"flags", engine::IsFlagCode,         {61, 64, 71, 74},       {60, 65, 70, 75}      },
        {"keys",  engine::IsKeySignatureCode, {500, 507, 510, 517},   {499, 508, 509, 518}  },
        {"marks", engine::IsMarkCode,         {100, 110, 120, 122},   {99, 111, 119, 123}   },
        {"coded", engine::IsCodedSymbolCode,  {490, 491, 1001, 1999}, {489, 492, 1000, 2000}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (int32_t code : c.in) EXPECT_TRUE(c.test(code)) << code;
        for (int32_t code : c.out) EXPECT_FALSE(c.test(code)) << code;
    }
    EXPECT_EQ(1, engine::IsSymbolType61To64Or71To74(74, 0, 0));
    EXPECT_EQ(0, engine::IsSymbolType61To64Or71To74(2, 0, 0));
    // No notehead is added here, so kind 2 has to be accepted on the kind alone, whatever the
    // index. Code 47 passes too, although IsRestCode above stops at 46.
    EXPECT_EQ(1, engine::IsNoteheadOrType40To47(2, 5, 0));
    EXPECT_EQ(1, engine::IsNoteheadOrType40To47(47, 0, 0));
    EXPECT_EQ(0, engine::IsNoteheadOrType40To47(48, 0, 0));
}

TEST_F(ObjectPointsTest, TheCentreOfEachKind) {
    const int32_t stave = AddStave(50, 0);  // lines on rows 50 .. 90
    engine::AddStemStrokeObject({10, 20, 41, 25, 2048, 0, 0});
    ASSERT_TRUE(engine::ArenaAllocZeroed(&engine::Noteheads, int64_t(sizeof(engine::NoteheadObject))));
    engine::Noteheads[0].x0 = 30;
    engine::Noteheads[0].x1 = 43;
    engine::Noteheads[0].row = 65;
    engine::NoteheadCount = 1;
    ASSERT_TRUE(engine::ArenaAllocZeroed(&engine::Barlines, int64_t(sizeof(engine::BarlineObject))));
    engine::Barlines[0] = {stave, 100, 103, 0, 0, -1, 0, 0};
    engine::BarlineCount = 1;
    engine::TextLineItem item{};
    item.box = {200, 20, 231, 35};
    engine::TextLineObject line{};
    line.itemCount = 1;
    line.items = &item;
    engine::InstallLineTable(engine::kTextItemKind, &line, 1);
    // The same local item is reused for the second table. Kind 29 can still give 27, 215 only if
    // the first install took its own copy of the box.
    item.box = {-7, 0, 0, 9};
    engine::InstallLineTable(engine::kLyricItemKind, &line, 1);
    // The last argument, 80, differs from the box's middle row, (40 + 100) / 2 = 70, so the case
    // shows that the centre comes from the box.
    const int32_t clef = engine::AddSymbol(80, 0, 300, 40, 321, 100, 80);

    struct Case {
        const char* name;
        int32_t kind, index, row, column;
    };
    // Odd sums are halved downwards, as 10 + 41 = 51 gives 25. With a negative sum, -7 / 2 gives
    // -3, where a shift or floor would give -4.
    const Case kCases[] = {
        {"stem stroke: the middle of its ends",  1,  0,    25, 22 },
        {"notehead: its row, between its edges", 2,  0,    65, 36 },
        {"bar line: between its outer lines",    6,  0,    70, 101},
        {"text item: its box's centre",          29, 0,    27, 215},
        {"halves truncate towards zero",         30, 0,    4,  -3 },
        {"symbol: its box's centre",             80, clef, 70, 310},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const engine::ObjectPoint p = engine::ObjectCentrePoint(c.kind, c.index);
        EXPECT_EQ(c.row, p.row);
        EXPECT_EQ(c.column, p.column);
    }
    for (int32_t kind : {0, 4, 8, 31, 2000}) {
        SCOPED_TRACE(kind);
        EXPECT_THROW(engine::ObjectCentrePoint(kind, 0), EngineFatalError);
    }
    // One stem stroke exists, so index 1 is the first one past the end; clef + 1 likewise lies
    // just past the last symbol.
    EXPECT_THROW(engine::ObjectCentrePoint(1, 1), EngineFatalError);
    EXPECT_THROW(engine::ObjectCentrePoint(80, clef + 1), EngineFatalError);
}

TEST_F(ObjectPointsTest, AClefStandsOnALine) {
    AddStave(50, 0);   // steps -4 .. 4 on rows 50 .. 90
    AddStave(200, 1);  // the nearest stave of nothing here
    struct Case {
        const char* name;
        int32_t type, y0, y1, step;
    };
    // A step is 5 rows and lines fall on even steps. The alto box 60 .. 92 has its centre on row
    // 76, nearer the line at 80 (step 2); 60 .. 88 has it on 74, nearer the line at 70 (step 0).
    const Case kCases[] = {
        {"treble: the second line from the bottom", 80, 40, 100, 2 },
        {"bass: the second line from the top",      81, 45, 80,  -2},
        {"alto on the middle line",                 82, 60, 80,  0 },
        {"alto below the middle: down to the line", 82, 60, 92,  2 },
        {"alto above the middle: up to the line",   82, 60, 88,  0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t symbol = engine::AddSymbol(c.type, 0, 100, c.y0, 120, c.y1, (c.y0 + c.y1) / 2);
        // No case expects -9, so a field left unwritten shows up as a failure.
        engine::StavePosition p{-9, -9, -9};
        engine::SymbolLinePosition(symbol, &p);
        EXPECT_EQ(0, p.stave);
        EXPECT_EQ(c.step, p.step);
        EXPECT_EQ(0, p.remainder);
    }
    // Type 90 has no line of its own and is refused, yet its plain stave position still works:
    // centre row 70 is step 0.
    const int32_t other = engine::AddSymbol(90, 0, 100, 60, 110, 80, 70);
    engine::StavePosition p{};
    EXPECT_THROW(engine::SymbolLinePosition(other, &p), EngineFatalError);
    const engine::StavePosition onMiddle = engine::SymbolStavePosition(other);
    EXPECT_EQ(0, onMiddle.stave);
    EXPECT_EQ(0, onMiddle.step);
}

}  // namespace
