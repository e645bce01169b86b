// Rests on the page: the glyph and its place, dots and fermata, hidden rests,
// multi-bar rests, the box and the cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphrecording.h"
#include "render/placement.h"
#include "render/textstyles.h"

namespace {

using Fields = Tokens::ChordFields;

// Builds short token rows by hand, has the engraver draw them, and checks the recorded glyphs and
// texts, the hit boxes and where the cursor ends. RenderRest puts one rest between a row start and
// a time signature, so hit box 1 is the rest and the left edge of box 2 tells how far the cursor
// moved. RestByte0 and RestByte1 pack the rest's two token bytes. The text recorder, the shading
// source and CurrentRow are process-wide, so TearDown resets them for the tests that follow.
bool ShadeOn() { return true; }

class RestTest : public GlyphRecordingTest {
protected:
    void SetUp() override {
        GlyphRecordingTest::SetUp();
        gTexts.clear();
        SetStyledTextRecorderForTesting(RecordText);
    }
    void TearDown() override {
        SetStyledTextRecorderForTesting(nullptr);
        SetShadeUnhighlightedSource(nullptr);
        CurrentRow = -1;
        GlyphRecordingTest::TearDown();
    }
    // A row at x 192, staff at y 100 (middle line 112): the rest stands at
    // 200; the time signature after it shows where the cursor went.
    void RenderRest(std::initializer_list<uint8_t> rest) {
        Tokens t;
        t.RowStart(192, 100).Add(rest).Time(4, 5).SystemEnd();
        Render(t);
    }
    // Leaves out names beginning with "ts", the glyphs of the closing time signature, so that a
    // case lists just the rest and its marks.
    static std::vector<DrawnGlyph> RestGlyphs() {
        std::vector<DrawnGlyph> found;
        for (const DrawnGlyph& g : gGlyphs)
            if (g.name.compare(0, 2, "ts") != 0) found.push_back(g);
        return found;
    }
};

// The 0 is a filler: the case loop compares the name, x and y and ignores that field.
DrawnGlyph G(const char* name, double x, double y) { return {name, 0, x, y}; }
// Lets a table row pass any number of glyphs as one vector argument; each argument has to be a
// DrawnGlyph.
template <class... Glyph>
std::vector<DrawnGlyph> Glyphs(Glyph... glyphs) {
    return {glyphs...};
}

// The low four bits are 5 and d stands in the bits above: a quarter, d = 5, gives 0x55 and a whole
// rest, d = 7, gives 0x75. Bit 7 stays clear for d up to 7; the second-voice test sets it by hand.
uint8_t RestByte0(int d) { return uint8_t(5 | d << 4); }
// Dots take bits 0-1, the mark bits 2-4, hidden bit 5 and the voice bits 6-7. A hidden rest in
// voice 2 is 0x20 | 0x80 = 0xA0. Larger values would spill into the next field, so keep dots and
// voice within 0 to 3 and the mark within 0 to 7.
uint8_t RestByte1(int voice, int dots = 0, int mark = 0, bool hidden = false) {
    return uint8_t(dots | mark << 2 | (hidden ? 0x20 : 0) | voice << 6);
}

TEST_F(RestTest, GlyphsPlacesAndCursor) {
    struct Case {
        const char* name;
        uint8_t byte0, byte1;
        std::vector<DrawnGlyph> glyphs;
        int x0, x1, y0, y1;  // the box
        int cursor;
    };
    auto RestCase = [](const char* name, uint8_t byte0, uint8_t byte1, std::vector<DrawnGlyph> glyphs, int x0,
                       int x1, int y0, int y1,
                       int cursor) { return Case{name, byte0, byte1, glyphs, x0, x1, y0, y1, cursor}; };
    // A staff space is 6 units and the middle line is y 112, so 106 is one space above it and the
    // dot's 109 half a space. The dotted half's dot stands at 200 + 2 + 9 + 1 = 212 and widens the
    // box to 216, yet the cursor still moves 18. The fermata leaves the box as it is for a plain
    // quarter.
    const Case kCases[] = {
        RestCase("a quarter on the middle line", RestByte0(5), RestByte1(0), Glyphs(G("crest", 200, 112)),
                 200, 207, 103, 121, 218),
        RestCase("a sixteenth: 12 more", RestByte0(3), RestByte1(0), Glyphs(G("sqrest", 200, 112)), 200, 210,
                 106, 124, 230),
        RestCase("a 128th", RestByte0(0), RestByte1(0), Glyphs(G("shdsqrest", 200, 112)), 200, 215, 100, 130,
                 230),
        RestCase("a whole rest hangs from the fourth line", RestByte0(7), RestByte1(0),
                 Glyphs(G("sbrest", 200, 106)), 200, 209, 106, 118, 218),
        RestCase("in voice 1: 12 lower", RestByte0(7), RestByte1(1), Glyphs(G("sbrest", 200, 118)), 200, 209,
                 118, 130, 218),
        RestCase("a half rest sits on the middle line", RestByte0(6), RestByte1(0),
                 Glyphs(G("mrest", 200, 112)), 200, 209, 106, 118, 218),
        RestCase("a dotted half: the dot half a space above the middle line, 2 + 9 + 1 right", RestByte0(6),
                 RestByte1(0, 1), Glyphs(G("mrest", 200, 112), G("dot", 212, 109)), 200, 216, 106, 118, 218),
        RestCase("a fermata over a quarter", RestByte0(5), RestByte1(0, 0, 1),
                 Glyphs(G("crest", 200, 112), G("fermatau", 201, 97)), 200, 207, 103, 121, 218),
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RenderRest({c.byte0, c.byte1});
        std::vector<DrawnGlyph> drawn = RestGlyphs();
        // Stops the case here on a different count, because the loop below indexes both lists
        // together.
        ASSERT_EQ(c.glyphs.size(), drawn.size());
        for (size_t i = 0; i < drawn.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.glyphs[i].name, drawn[i].name);
            EXPECT_EQ(c.glyphs[i].x, drawn[i].x);
            EXPECT_EQ(c.glyphs[i].y, drawn[i].y);
        }
        const ObjectHitBox& box = ObjectHitBoxes[1];
        EXPECT_EQ(c.x0, box.x0);
        EXPECT_EQ(c.x1, box.x1);
        EXPECT_EQ(c.y0, box.y0);
        EXPECT_EQ(c.y1, box.y1);
        EXPECT_EQ(c.cursor, ObjectHitBoxes[2].x0);
    }
}

TEST_F(RestTest, ASecondVoiceRestClearsTheOtherVoicesNotes) {
    // A voice-0 chord on the top line with its stem up, then a voice-1 rest in
    // its column: the rest goes (22 - 20) / 2 spaces below the middle line.
    Tokens t;
    // Bit 7 of the first byte, 0x55 | 0x80 = 0xD5, puts the rest in the chord's column, which is
    // why x is 199 and not the usual 200.
    t.RowStart(192, 100).Chord(Fields{.heads = {{8}}}).Add({uint8_t(RestByte0(5) | 0x80), RestByte1(1)});
    Render(t.Time(4, 5).SystemEnd());
    std::vector<DrawnGlyph> rests = Named("crest");
    ASSERT_EQ(1u, rests.size());
    EXPECT_EQ(199, rests[0].x) << "in the chord's column";
    // One space of 6 units below the middle line, by the sum above; without a chord the voice-1
    // whole rest in the table moves 12.
    EXPECT_EQ(112 + 6, rests[0].y);
}

TEST_F(RestTest, AHiddenRestOutsideTheCurrentRowIsCountedNotDrawn) {
    SetShadeUnhighlightedSource(ShadeOn);
    // The page has one row, row 0, so CurrentRow 5 makes it a row that is not current. With
    // shading on, the hidden rest then draws no glyph and the cursor stays at 200; in the current
    // row it moves 18 as for a visible quarter.
    for (int row : {0, 5}) {
        SCOPED_TRACE(row == 0 ? "in the current row: drawn grey" : "in another row");
        CurrentRow = row;
        RenderRest({RestByte0(5), RestByte1(0, 0, 0, true)});
        EXPECT_EQ(row == 0, !Named("crest").empty());
        EXPECT_EQ(row == 0 ? 218 : 200, ObjectHitBoxes[2].x0) << "the cursor moves only past a drawn rest";
    }
}

TEST_F(RestTest, AMultiBarRestIsAnHBarWithItsCount) {
    Tokens t;
    t.RowStart(192, 100).MultiBarRest(12).Time(4, 5).SystemEnd();
    Render(t);
    ASSERT_EQ(1u, gTexts.size());
    EXPECT_EQ(L"12", gTexts[0].text);
    EXPECT_EQ(18, gTexts[0].style);
    // The bar runs from 200 - 8 to 200 + 4, so its middle is 198 and the text starts 10 to the
    // left, at 188. Text y counts upward, hence the minus sign on the next check: 97 below the
    // page's top is -97.
    EXPECT_EQ((192 + 204) / 2 - 10, gTexts[0].x) << "centred over the bar from x - 8 to x + 4";
    EXPECT_EQ(-(106 - 6 - 3), gTexts[0].y);
    const ObjectHitBox& box = ObjectHitBoxes[1];
    EXPECT_EQ(192, box.x0);
    EXPECT_EQ(205, box.x1);
    EXPECT_EQ(106, box.y0);
    EXPECT_EQ(118, box.y1);
    EXPECT_EQ(200 + 4 + 6 + 18, ObjectHitBoxes[2].x0);
    EXPECT_FALSE(FindInkInColumns(*canvas_, 192, 206).Empty()) << "the H-bar";

    // Emptied so that the check below sees the second render alone, where a count of 1 must write
    // no number.
    gTexts.clear();
    t = Tokens();
    t.RowStart(192, 100).MultiBarRest(1).Time(4, 5).SystemEnd();
    Render(t);
    EXPECT_TRUE(gTexts.empty());
    ASSERT_EQ(1u, Named("sbrest").size()) << "one bar: a whole rest";
    // The single bar moves the cursor 32, four more than the 28 of the H-bar above.
    EXPECT_EQ(200 + 8 + 6 + 18, ObjectHitBoxes[2].x0);
}

// A voice-2 quarter rest (hit box 1) coloured by the selection, "Show voice
// numbers" and playback.
TEST_F(RestTest, SelectionVoicesAndPlaybackColourTheRest) {
    struct Case {
        const char* name;
        bool selected, showVoices, hidden, performance, played;
        int colour;
    };
    // The rows fix which rule wins: selection beats the voice colour, hidden grey beats it too,
    // and in Performance Mode the voice colour is off, leaving the played colour 54 or plain 7.
    const Case kCases[] = {
        {"plain",                       false, false, false, false, false, 7 },
        {"selected",                    true,  true,  false, false, false, 58},
        {"Show voice numbers",          false, true,  false, false, false, 62},
        {"a hidden rest stays grey",    false, true,  true,  false, false, 3 },
        {"played in Performance Mode",  false, true,  false, true,  true,  54},
        {"Performance Mode: no voices", false, true,  false, true,  false, 7 },
    };
    // The hooks are lambdas without captures, so they reach the running case through a static
    // pointer. It must be set before each render, since both hooks follow it.
    static const Case* current;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        current = &c;
        EngraverEditHooks hooks;
        hooks.inSelection = [](int box) { return current->selected && box == 1; };
        hooks.showVoiceNumbers = [] { return current->showVoices; };
        SetEngraverEditHooks(hooks);
        Tokens t;
        t.RowStart(192, 100).Add({RestByte0(5), RestByte1(2, 0, 0, c.hidden)}).Time(4, 5).SystemEnd();
        EngraveFlags flags;
        flags.performanceMode = c.performance;
        const bool ok = RenderWithEntries(t, flags, c.played, 0);
        // Hooks and entry count are reset before the first ASSERT, which would leave the function
        // on failure and let the hooks run later with a pointer to a case that is gone.
        SetEngraverEditHooks(EngraverEditHooks());
        MainScore.entryCount = 0;
        ASSERT_TRUE(ok);
        ASSERT_EQ(1u, Named("crest").size());
        EXPECT_EQ(ColourTable[c.colour], Named("crest")[0].colour);
    }
}

}  // namespace
