// Clefs, key signatures and time signatures on the page: where each glyph is
// asked for (a recorder on the music glyph drawer), the boxes and the cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engravertesting.h"
#include "glyphrecording.h"
#include "render/barlines.h"
#include "render/signatures.h"
#include "rendertestsupport.h"
#include "testscores.h"

namespace {

using SignatureTest = GlyphRecordingTest;

// Box 0 is the row start; the clef of every row starts at the row's x + 8.
Tokens Row() { return std::move(Tokens().RowStart(60, 100)); }

struct Place {
    double x, y;
};
void ExpectPlaces(const std::vector<DrawnGlyph>& glyphs, const std::vector<Place>& places) {
    ASSERT_EQ(places.size(), glyphs.size());
    for (size_t i = 0; i < places.size(); i++) {
        EXPECT_DOUBLE_EQ(places[i].x, glyphs[i].x) << "glyph " << i;
        EXPECT_DOUBLE_EQ(places[i].y, glyphs[i].y) << "glyph " << i;
    }
}

TEST_F(SignatureTest, ClefGlyphStandsOnItsLineAndInsideTheRowItIsSmall) {
    struct Case {
        const char* name;
        int type, octave;
        const char* glyph;
        double y;
        const char* mark;
    };
    const Case kCases[] = {
        {"treble on the second line from the bottom", 1, 0, "tclef", 118, nullptr  },
        {"bass on the fourth line",                   7, 0, "bclef", 106, nullptr  },
        {"alto on the middle line",                   4, 0, "aclef", 112, nullptr  },
        {"tenor on the fourth line",                  5, 0, "aclef", 106, nullptr  },
        {"treble with an eight below",                1, 1, "tclef", 118, "clefs8" },
        {"treble with a fifteen above",               1, 4, "tclef", 118, "clefs15"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Render(Row().Clef(c.type, c.octave).SystemEnd());
        std::vector<DrawnGlyph> clefs = Named(c.glyph);
        ASSERT_EQ(1u, clefs.size());
        EXPECT_EQ(68, clefs[0].x);
        EXPECT_EQ(c.y, clefs[0].y);
        EXPECT_EQ(21, ObjectHitBoxes[1].x1 - ObjectHitBoxes[1].x0);
        if (c.mark) {
            ASSERT_EQ(1u, Named(c.mark).size());
            bool below = Named(c.mark)[0].y > 124;
            EXPECT_EQ(c.octave == 1, below);
            EXPECT_EQ(below, ObjectHitBoxes[1].y1 > 124 + 6) << "the box takes in the mark";
        }
    }

    // Clefs at 8, 36 and 64 units from the row start: only a clef more than
    // six spaces (36) in is small, unless a row-start bar line stands before it.
    Render(Row().Clef(1).Clef(7).Clef(1).BarEnd(9).Clef(7).SystemEnd());
    EXPECT_EQ(68 + 21, ObjectHitBoxes[1].x1);
    EXPECT_EQ(96 + 21, ObjectHitBoxes[2].x1) << "36 units in is not inside the row";
    EXPECT_EQ(124 + 14, ObjectHitBoxes[3].x1) << "64 units in: small";
    EXPECT_EQ(21, ObjectHitBoxes[5].x1 - ObjectHitBoxes[5].x0) << "after a row-start bar line";
    EXPECT_EQ(0, CueSizeFlag) << "cleared after the small clef";
}

TEST_F(SignatureTest, KeySignaturesByClefAndTheKeyInForce) {
    struct Case {
        const char* name;
        Tokens tokens;
        int initialKey;
        bool printing;
        const char* glyph;
        std::vector<Place> places;
        int keyBox;       // the box of the key token of interest
        int cursorAfter;  // the next token's x
    };
    // clang-format off
    // The key after a treble clef starts at 96; positions from y = 127 - 3t.
    const Case kCases[] = {
        {"three sharps, treble", Row().Clef(1).Key(3).Time(4, 5), 0, false, "sharp",
         {{96, 100}, {103, 109}, {110, 97}}, 2, 96 + 21 + 10},
        {"two flats, bass", Row().Clef(7).Key(-2).Time(4, 5), 0, false, "flat",
         {{96, 118}, {103, 109}}, 2, 96 + 14 + 10},
        {"no key after two flats: naturals at their places",
         Row().Clef(1).Key(-2).Key(0).Time(4, 5), 0, false, "natural", {{120, 112}, {127, 103}}, 3,
         120 + 14 + 10},
        {"no key after the page's key of one sharp", Row().Clef(1).Key(0).Time(4, 5), 1, false, "natural",
         {{96, 100}}, 2, 96 + 7 + 10},
        {"no key after no key: one grey natural, on screen", Row().Clef(1).Key(-1).Key(0).Key(0).Time(4, 5), 0,
         false, "natural", {{113, 112}, {130, 112}}, 4, 130 + 7 + 10},
        {"no key after no key: nothing printed, the room kept", Row().Clef(1).Key(0).Time(4, 5), 0, true,
         "natural", {}, 2, 96 + 7 + 10},
        {"a key under a tablature clef shows nothing", Row().Clef(9).Key(3).Time(4, 5), 0, false, "sharp", {},
         2, 96 + 21 + 10},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        static int initialKey;
        static bool printing;
        initialKey = c.initialKey;
        printing = c.printing;
        Render(c.tokens, [](EngraveOptions& o) {
            o.initialKey = initialKey;
            o.printing = printing;
        });
        ExpectPlaces(Named(c.glyph), c.places);
        const ObjectHitBox& key = ObjectHitBoxes[c.keyBox];
        EXPECT_EQ(c.cursorAfter - 10, key.x1) << "the box ends after the last sign";
        EXPECT_EQ(100 - 12, key.y0);
        EXPECT_EQ(100 + 36, key.y1);
        EXPECT_EQ(c.cursorAfter, ObjectHitBoxes[c.keyBox + 1].x0);
    }
}

TEST_F(SignatureTest, TheNoKeyNaturalIsGrey) {
    Render(Row().Clef(1).Key(0).Note(5).SystemEnd());
    const DrawingCanvas& canvas = *canvas_;
    // Off the staff lines, the natural's columns hold grey ink and no black.
    int grey = 0, black = 0;
    for (int y = 80; y < 150; y++) {
        if ((y - 100) % 6 <= 1 || (y - 100) % 6 == 5) continue;
        for (int x = 96; x < 103; x++) {
            uint32_t p = canvas.Pixel(x, y);
            int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            if (r < 40 && g < 40 && b < 40)
                black++;
            else if (r < 200 && r == g && g == b)
                grey++;
        }
    }
    EXPECT_GT(grey, 5);
    EXPECT_EQ(0, black);
}

TEST_F(SignatureTest, TimeSignatureDigitsSymbolsAndTheCursor) {
    struct Case {
        const char* name;
        Tokens tokens;
        std::vector<std::string> glyphs;
        std::vector<Place> places;
        int end;    // the box's right end, from the start 96
        int after;  // the next token's x, from 96
    };
    // clang-format off
    const Case kCases[] = {
        {"4/4", Row().Clef(1).Time(4, 5).Key(0), {"ts4", "ts4"}, {{96, 112}, {96, 124}}, 9, 28},
        {"12/8: the denominator 5 right", Row().Clef(1).Time(12, 4).Key(0), {"ts1", "ts2", "ts8"},
         {{96, 112}, {106, 112}, {101, 124}}, 19, 38},
        {"3/16: the numerator 5 right", Row().Clef(1).Time(3, 3).Key(0), {"ts3", "ts1", "ts6"},
         {{101, 112}, {96, 124}, {106, 124}}, 19, 38},
        {"2/2 as a symbol", Row().Clef(1).Time(2, 6, true).Key(0), {"24"}, {{96, 112}}, 11, 28},
        {"4/4 as a symbol", Row().Clef(1).Time(4, 5, true).Key(0), {"44"}, {{96, 112}}, 11, 28},
        {"3/4 as a symbol draws nothing", Row().Clef(1).Time(3, 5, true).Key(0), {}, {}, 11, 28},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Render(c.tokens);
        std::vector<DrawnGlyph> drawn;
        for (const DrawnGlyph& g : gGlyphs)
            if (g.name != "tclef" && g.name != "natural") drawn.push_back(g);
        ASSERT_EQ(c.glyphs.size(), drawn.size());
        for (size_t i = 0; i < drawn.size(); i++) EXPECT_EQ(c.glyphs[i], drawn[i].name);
        ExpectPlaces(drawn, c.places);
        EXPECT_EQ(96, ObjectHitBoxes[2].x0);
        EXPECT_EQ(96 + c.end, ObjectHitBoxes[2].x1);
        EXPECT_EQ(96 + c.after, ObjectHitBoxes[3].x0);
    }
}

TEST_F(SignatureTest, HiddenAndScreenOnlyTimeSignatures) {
    // A hidden 3/4 after 4/4: no glyph, a box off the page, the time in force kept.
    Tokens hidden = Row().Clef(1).Time(4, 5);
    hidden.Add({uint8_t(3 | 3 << 3), uint8_t(5 | 0x80)}).Key(0).SystemEnd();
    Render(hidden);
    EXPECT_TRUE(Named("ts3").empty());
    EXPECT_EQ(-100, ObjectHitBoxes[3].x0);
    EXPECT_EQ(124, ObjectHitBoxes[4].x0) << "the cursor did not move";

    // Screen only: drawn on screen; printed, it keeps only its slot.
    Tokens screen = Row().Clef(1);
    screen.Add({uint8_t(3 | 3 << 3), uint8_t(5 | 8)}).Key(0).SystemEnd();
    Render(screen);
    EXPECT_EQ(1u, Named("ts3").size());
    Render(screen, [](EngraveOptions& o) { o.printing = true; });
    EXPECT_TRUE(Named("ts3").empty());
    EXPECT_EQ(96, ObjectHitBoxes[3].x0) << "the next token takes its place";
    // A view that leaves screen-only signatures out treats them as printing does.
    Render(screen, [](EngraveOptions& o) { o.screenOnlyTimes = false; });
    EXPECT_TRUE(Named("ts3").empty());
    EXPECT_EQ(96, ObjectHitBoxes[3].x0);
}

TEST(ClefGlyph, GlyphAndReferenceLineByType) {
    const struct {
        int type;
        const char* glyph;
        int line;  // counted from the top line
    } kCases[] = {
        {0, "tclef", 4},
        {1, "tclef", 3},
        {2, "aclef", 4},
        {3, "aclef", 3},
        {4, "aclef", 2},
        {5, "aclef", 1},
        {6, "bclef", 2},
        {7, "bclef", 1},
        {8, "tclef", 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.type);
        ClefGlyphChoice choice = ChooseClefGlyph(c.type, 0, 0, 6, false);
        EXPECT_STREQ(c.glyph, choice.glyph);
        EXPECT_EQ(c.line, choice.ReferenceLine());
    }
}

}  // namespace
