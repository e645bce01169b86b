// Chords on the page: where heads, accidentals and dots are asked for, the
// chord's box and the cursor, ledger lines and the diamond head in pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphrecording.h"

namespace {

using Fields = Tokens::ChordFields;
using ChordTest = GlyphRecordingTest;

// A row at x 192: its first token stands at 200. The time signature after
// the chord shows where the cursor went.
Tokens ChordAt200(const Fields& chord) {
    Tokens t;
    t.RowStart(192, 100).Chord(chord).Time(4, 5).SystemEnd();
    return t;
}

std::vector<DrawnGlyph> ChordGlyphs() {
    std::vector<DrawnGlyph> chord;
    for (const DrawnGlyph& g : gGlyphs)
        if (g.name.compare(0, 2, "ts") != 0) chord.push_back(g);
    return chord;
}

TEST_F(ChordTest, HeadsAccidentalsAndDotsStandByTheStem) {
    struct Case {
        const char* name;
        Fields chord;
        std::vector<DrawnGlyph> glyphs;
        int cursor;
    };
    // Steps count from the bottom line (step 4: the middle line, position 16, y 112).
    // clang-format off
    const Case kCases[] = {
        {"a quarter on the middle line, stem up", Fields{.heads = {{4}}},
         {{"chead", 1, 208, 112}}, 217},
        {"stem down: no nudge, the head left of the stem", Fields{.heads = {{4}}, .stemDown = true},
         {{"chead", 0, 201, 112}}, 218},
        {"a second, stem up: the upper head right of the stem", Fields{.heads = {{4}, {5}}},
         {{"chead", 1, 208, 112}, {"chead", 1, 216, 109}}, 217},
        {"a second, stem down: moved right, the lower head left of the stem",
         Fields{.heads = {{4}, {5}}, .stemDown = true},
         {{"chead", 0, 200, 112}, {"chead", 0, 208, 109}}, 225},
        {"accidentals three steps apart take two columns", Fields{.heads = {{4, 2}, {7, 2}}},
         {{"sharp", 0, 191, 112}, {"chead", 1, 216, 112}, {"sharp", 0, 199, 103}, {"chead", 1, 216, 103}}, 225},
        {"a dotted half: the dot in the space above", Fields{.code = 6, .heads = {{4}}, .dots = 1},
         {{"mhead", 1, 208, 112}, {"dot", 0, 212, 109}}, 221},
        {"a whole note left of its reference point", Fields{.code = 7, .heads = {{4}}},
         {{"sbhead", 0, 199.7, 112}}, 217},
        {"a cross head", Fields{.heads = {{4}}, .noteheadStyle = 1},
         {{"xhead", 1, 208, 112}}, 217},
        {"a cue-size head is two thirds and nudged further", Fields{.heads = {{4}}, .small = true},
         {{"chead", 1, 197 + 5 + 8.0 / 3, 112}}, 215},
        {"the fourth style draws no head", Fields{.heads = {{4}}, .noteheadStyle = 3}, {}, 217},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Render(ChordAt200(c.chord));
        std::vector<DrawnGlyph> drawn = ChordGlyphs();
        ASSERT_EQ(c.glyphs.size(), drawn.size());
        for (size_t i = 0; i < drawn.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.glyphs[i].name, drawn[i].name);
            EXPECT_EQ(c.glyphs[i].codeOffset, drawn[i].codeOffset);
            EXPECT_NEAR(c.glyphs[i].x, drawn[i].x, 1e-9);
            EXPECT_EQ(c.glyphs[i].y, drawn[i].y);
        }
        EXPECT_EQ(c.cursor, ObjectHitBoxes[2].x0);
    }
}

// A chord that starts with the one before stands in its column; when their
// heads come within a step, a stem-down chord moves right, a stem-up one left
// with the cursor moving further after it.
TEST_F(ChordTest, ASecondVoiceSharesTheColumn) {
    struct Case {
        const char* name;
        Fields second;
        DrawnGlyph head;
        int cursor;
    };
    const Case kCases[] = {
        {"apart: the same column",
         Fields{.heads = {{-4}}, .together = true, .stemDown = true},
         {"chead", 0, 200, 136},
         217},
        {"touching, stem down: moved right",
         Fields{.heads = {{3}}, .together = true, .stemDown = true},
         {"chead", 0, 208, 115},
         225},
        {"touching, stem up: moved left",
         Fields{.heads = {{3}}, .together = true},
         {"chead", 1, 201, 115},
         222},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Tokens t;
        t.RowStart(192, 100).Chord(Fields{.heads = {{4}}}).Chord(c.second).Time(4, 5).SystemEnd();
        Render(t);
        std::vector<DrawnGlyph> drawn = ChordGlyphs();
        ASSERT_EQ(2u, drawn.size());
        EXPECT_EQ(c.head.codeOffset, drawn[1].codeOffset);
        EXPECT_EQ(c.head.x, drawn[1].x);
        EXPECT_EQ(c.head.y, drawn[1].y);
        EXPECT_EQ(c.cursor, ObjectHitBoxes[3].x0);
    }
}

TEST_F(ChordTest, TheBoxCoversHeadsAndDots) {
    Render(ChordAt200(Fields{.code = 6, .heads = {{4}}, .dots = 1}));
    const ObjectHitBox& box = ObjectHitBoxes[1];
    EXPECT_EQ(200, box.x0) << "the head's left";
    EXPECT_EQ(210 + 5, box.x1) << "and room for the dot";
    EXPECT_EQ(109 - 3 * 6, box.y0) << "and the stem, three spaces up";
    EXPECT_EQ(115, box.y1);
}

// A head on position 24 (two ledger lines above the staff) and one on 22:
// ledger lines at 94 and 88 in the head's columns, none further up.
TEST_F(ChordTest, LedgerLinesUpToTheHead) {
    Render(ChordAt200(Fields{
        .heads = {{10}, {12}}
    }));
    const DrawingCanvas& canvas = *canvas_;
    auto inked = [&](int y) { return IsDarkInk(canvas.Pixel(200, y)); };
    EXPECT_TRUE(inked(94));
    EXPECT_TRUE(inked(88));
    EXPECT_FALSE(inked(82));
    EXPECT_FALSE(IsDarkInk(canvas.Pixel(225, 94))) << "a ledger line is short";
    Render(ChordAt200(Fields{.heads = {{-4}}}));
    EXPECT_TRUE(IsDarkInk(canvas_->Pixel(200, 130)));
    EXPECT_TRUE(IsDarkInk(canvas_->Pixel(200, 136)));
}

// The keypad's diamond head: filled for a quarter, an outline for a half note.
TEST_F(ChordTest, DiamondHeadsAreDrawn) {
    for (int code : {5, 6}) {
        SCOPED_TRACE(code);
        Render(ChordAt200(
            Fields{.code = code, .heads = {{3}}, .noteheadStyle = 2}));  // a space: no line through it
        EXPECT_TRUE(ChordGlyphs().empty());
        const DrawingCanvas& canvas = *canvas_;
        PixelBox ink = FindInkInColumns(canvas, 195, 215);
        ASSERT_FALSE(ink.Empty());
        EXPECT_TRUE(IsDarkInk(canvas.Pixel(204, 115)) == (code == 5))
            << "the middle is filled only for a quarter";
        bool leftCorner = false;
        for (int y = 114; y <= 116; y++)
            for (int x = 199; x <= 201; x++) leftCorner |= IsDarkInk(canvas.Pixel(x, y));
        EXPECT_TRUE(leftCorner);
    }
}

TEST_F(ChordTest, TablatureFretsAndCrossHeads) {
    // On a six-line tablature staff a head's step is its fret and its
    // accidental field the string.
    Render(ChordAt200(Fields{
               .heads = {{-12 + 3, 2}, {-12 + 0, 4}}
    }),
           nullptr, 6, true);
    EXPECT_TRUE(ChordGlyphs().empty()) << "fret numbers are text";
    const ObjectHitBox& box = ObjectHitBoxes[1];
    EXPECT_LE(box.x0, 199) << "the fret text starts at 199";
    EXPECT_GE(box.x1, 204);
    EXPECT_FALSE(FindInkInColumns(*canvas_, 200, 212).Empty());
    Render(ChordAt200(Fields{.heads = {{-12 + 3, 2}}, .noteheadStyle = 1}), nullptr, 6, true);
    ASSERT_EQ(1u, Named("xhead").size());
    EXPECT_EQ(1, Named("xhead")[0].codeOffset);
    EXPECT_EQ(100 + 3 * 9, Named("xhead")[0].y) << "on string 2 of six";
}

}  // namespace
