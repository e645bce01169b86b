// Chords on the page: where heads, accidentals and dots are asked for, the
// chord's box and the cursor, ledger lines and the diamond head in pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glyphrecording.h"
#include "render/chords.h"
#include "render/placement.h"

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

// The darkest pixel of a row between x0 and x1 (the line drawn there).
uint32_t InkInRow(const DrawingCanvas& canvas, int x0, int x1, int y) {
    uint32_t darkest = 0xFFFFFF;
    auto sum = [](uint32_t p) { return (p >> 16 & 255) + (p >> 8 & 255) + (p & 255); };
    for (int x = std::max(0, x0); x <= x1 && x < canvas.width(); x++)
        if (sum(canvas.Pixel(x, y)) < sum(darkest)) darkest = canvas.Pixel(x, y);
    return darkest;
}

// Which of the chord colours a pixel is nearest to (lines may be smoothed).
int NearestColourIndex(uint32_t pixel) {
    int best = -1, bestDistance = 1 << 30;
    for (int index : {7, 11, 54, 57, 61}) {
        const COLORREF c = ColourTable[index];
        const int dr = int(pixel >> 16 & 255) - GetRValue(c), dg = int(pixel >> 8 & 255) - GetGValue(c),
                  db = int(pixel & 255) - GetBValue(c);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) best = index, bestDistance = d;
    }
    return best;
}

// What the editor and the settings say while a chord is drawn.
struct EditView {
    bool showVoices = false;
    int selected = -1, cursor = -1;  // hit boxes
    bool firstHeadFlagged = false;
};
EditView gView;

void UseEditView(const EditView& view) {
    gView = view;
    EngraverEditHooks hooks;
    hooks.inSelection = [](int box) { return box == gView.selected; };
    hooks.currentObject = [] { return gView.cursor; };
    hooks.selectionCount = [] { return gView.selected >= 0 ? 1 : 0; };
    hooks.noteheadSelected = [](int head) { return head == 0 && gView.firstHeadFlagged; };
    hooks.allNoteheadsSelected = [] { return false; };
    hooks.showVoiceNumbers = [] { return gView.showVoices; };
    SetEngraverEditHooks(hooks);
}

class ChordColours : public ChordTest {
protected:
    void TearDown() override {
        SetEngraverEditHooks(EngraverEditHooks());
        MainScore.entryCount = 0;
        ChordTest::TearDown();
    }
};

// A voice-1 chord of two heads (hit box 1): the colours of its heads and of
// its stem, as colour-table indices.
TEST_F(ChordColours, SelectionVoicesAndPlaybackColourTheHeads) {
    struct Case {
        const char* name;
        EditView view;
        bool performance, allRowsCurrent, played;
        int lowerHead, upperHead, stem;
    };
    // clang-format off
    const Case kCases[] = {
        {"nothing asked: black", {}, false, false, false, 7, 7, 7},
        {"Show voice numbers: the voice's colour", {.showVoices = true}, false, false, false, 61, 61, 61},
        {"selected: the voice's selection colour", {.selected = 1}, false, false, false, 57, 57, 57},
        {"at the cursor the stem stays black", {.showVoices = true, .cursor = 1}, false, false, false, 61, 61, 7},
        {"one head selected at the cursor", {.cursor = 1, .firstHeadFlagged = true}, false, false, false,
         57, 7, 7},
        {"a flagged head is not selected beside a selection", {.selected = 3, .cursor = 1,
         .firstHeadFlagged = true}, false, false, false, 7, 7, 7},
        {"Performance Mode shows no voices", {.showVoices = true}, true, false, false, 7, 7, 7},
        {"played in Performance Mode", {}, true, false, true, 54, 54, 54},
        {"played with every row current: red", {}, true, true, true, 11, 11, 11},
        {"a played mark means nothing outside playback", {}, false, false, true, 7, 7, 7},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UseEditView(c.view);
        EngraveFlags flags;
        flags.performanceMode = c.performance;
        flags.allRowsCurrent = c.allRowsCurrent;
        Tokens t;
        t.RowStart(192, 100)
            .Chord(Fields{
                .voice = 1, .heads = {{0}, {6}}
        })
            .Time(4, 5)
            .SystemEnd();
        ASSERT_TRUE(RenderWithEntries(t, flags, c.played, c.allRowsCurrent ? -1 : 0));
        std::vector<DrawnGlyph> heads = Named("chead");
        ASSERT_EQ(2u, heads.size());
        EXPECT_EQ(ColourTable[c.lowerHead], heads[0].colour);
        EXPECT_EQ(ColourTable[c.upperHead], heads[1].colour);
        // Above the staff the chord's box holds only its stem.
        const ObjectHitBox& box = ObjectHitBoxes[1];
        EXPECT_EQ(c.stem, NearestColourIndex(InkInRow(*canvas_, box.x0, box.x1, box.y0 + 4)));
    }
}

// The chord at the cursor keeps where its heads went; another chord does not.
TEST_F(ChordColours, TheChordAtTheCursorKeepsItsHeadsPlaces) {
    for (int cursor : {1, 3}) {
        SCOPED_TRACE(cursor);
        UseEditView({.cursor = cursor});
        Render(ChordAt200(Fields{
            .heads = {{4}, {5}}
        }));
        const CursorChordRecord& c = CursorChordGeometry;
        if (cursor != 1) {
            EXPECT_EQ(0, c.heads);
            continue;
        }
        EXPECT_EQ(1, c.box);
        ASSERT_EQ(2, c.heads);
        EXPECT_EQ(208, c.stemX);
        EXPECT_FALSE(c.stemDown);
        EXPECT_EQ(208, c.headX[0]);
        EXPECT_EQ(112, c.headY[0]);
        EXPECT_EQ(216, c.headX[1]) << "the upper of the second, right of the stem";
        EXPECT_EQ(109, c.headY[1]);
    }
}

}  // namespace
