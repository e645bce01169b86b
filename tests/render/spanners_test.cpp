// Slurs, ties and tuplets spanning the chords and rests of their voice: where
// they start and end (their boxes), and the tuplet's number and bracket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphrecording.h"
#include "render/chordparts.h"
#include "render/textstyles.h"

namespace {

using Fields = Tokens::ChordFields;

class SpannerTest : public GlyphRecordingTest {
protected:
    void SetUp() override {
        GlyphRecordingTest::SetUp();
        gTexts.clear();
        SetStyledTextRecorderForTesting(RecordText);
    }
    void TearDown() override {
        SetStyledTextRecorderForTesting(nullptr);
        GlyphRecordingTest::TearDown();
    }
    // A row at x 192, staff at y 100: the first token stands at 200.
    static Tokens Row() {
        Tokens t;
        t.RowStart(192, 100);
        return t;
    }
    // Chord k of a row of quarters or eighths on the middle line stands at
    // 199 + 17 k (18 a chord less the nudge of 1).
    static constexpr int ChordX(int k) { return 199 + 17 * k; }
};

TEST_F(SpannerTest, ASlurEndsWhenItsTimeIsUsedUp) {
    // Span 48 over eighths (16 each): the first starts it, the fourth ends it.
    Tokens t = Row();
    t.Slur(48);
    for (int i = 0; i < 5; i++) t.Chord(Fields{.code = 4});
    Render(t.BarEnd().SystemEnd());
    const ObjectHitBox& box = ObjectHitBoxes[1];
    EXPECT_EQ(ChordX(0) + 3, box.x0);
    EXPECT_EQ(ChordX(3) + 3, box.x1);
    EXPECT_EQ(0, box.row);
    EXPECT_LT(box.y1, 112) << "over the notes";
}

TEST_F(SpannerTest, ATieEndsAtTheNextChord) {
    Tokens t = Row();
    t.Tie().Chord(Fields{.code = 6}).Chord(Fields{.code = 6}).Chord(Fields{.code = 6});
    Render(t.BarEnd().SystemEnd());
    const ObjectHitBox& box = ObjectHitBoxes[1];
    EXPECT_EQ(ChordX(0) + 10 + 1, box.x0) << "right of the head";
    EXPECT_EQ(ChordX(1), box.x1);
    EXPECT_EQ(0, box.row);
}

TEST_F(SpannerTest, ATieAtARowsEndRunsTo16BeforeIt) {
    // A rest of another voice moves the cursor on to 199 + 18 + 18 = 235.
    Tokens t = Row();
    t.Tie().Chord(Fields{.code = 6}).Rest(5, 1).SystemEnd();
    t.RowStart(192, 200).Chord(Fields{.code = 6}).SystemEnd();
    Render(t);
    const ObjectHitBox& box = ObjectHitBoxes[1];
    EXPECT_EQ(ChordX(0) + 11, box.x0);
    EXPECT_EQ(235 - 16, box.x1);
    EXPECT_EQ(0, box.row) << "drawn in the first row";
}

TEST_F(SpannerTest, TupletNumbersAndRatios) {
    struct Case {
        const char* name;
        int span128, count, voice;
        int chords;  // eighths before the bar line
        std::wstring text;
        int x0, x1, y0;  // the number's box
        int textX, textY;
    };
    // An eighth's box runs from its x + 1 to its x + 11 (a chord at 199: 200 .. 210); the
    // tuplet starts 1 left of it.
    const Case kCases[] = {
        {"a triplet of eighths: the number alone, after the third", 32, 3, 0, 4, L"3",   ChordX(0),
         ChordX(2) + 11,                                                                                            96 - 12, (ChordX(0) + ChordX(2) + 11) / 2 - 4, 3 - 96   },
        {"three in the time of four: the ratio",                    64, 3, 0, 4, L"3:4", ChordX(0), ChordX(2) + 11, 96 - 12,
         (ChordX(0) + ChordX(2) + 11) / 2 - 10,                                                                                                                    3 - 96   },
        {"voice 1 without an entry table: below the staff",         32, 3, 1, 4, L"3",   ChordX(0), ChordX(2) + 11,
         100 + 6 * 4,                                                                                                        (ChordX(0) + ChordX(2) + 11) / 2 - 4, -14 - 124},
        {"pending at the bar line: it ends there",                  32, 3, 0, 2, L"3",   ChordX(0), 199 + 18 + 17,  96 - 12,
         (ChordX(0) + 199 + 18 + 17) / 2 - 4,                                                                                                                      3 - 96   },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gTexts.clear();
        Tokens t = Row();
        t.Tuplet(c.span128, c.count, 8, c.voice);
        for (int i = 0; i < c.chords; i++) t.Chord(Fields{.code = 4, .voice = c.voice});
        Render(t.BarEnd().SystemEnd());
        ASSERT_EQ(1u, gTexts.size());
        EXPECT_EQ(c.text, gTexts[0].text);
        EXPECT_EQ(23, gTexts[0].style);
        EXPECT_EQ(c.textX, gTexts[0].x);
        EXPECT_EQ(c.textY, gTexts[0].y);
        const ObjectHitBox& box = ObjectHitBoxes[1];
        EXPECT_EQ(c.x0, box.x0);
        EXPECT_EQ(c.x1, box.x1);
        EXPECT_EQ(c.y0, box.y0);
        EXPECT_EQ(c.y0 + 12, box.y1);
        EXPECT_EQ(0, box.row);
    }
}

TEST_F(SpannerTest, TheBracketOnlyWithItsBit) {
    for (bool bracket : {false, true}) {
        SCOPED_TRACE(bracket ? "with the bracket bit" : "without");
        Tokens t = Row();
        t.Tuplet(32, 3 | (bracket ? 0x80 : 0), 8);
        for (int i = 0; i < 3; i++) t.Chord(Fields{.code = 4});
        Render(t.BarEnd().SystemEnd());
        // The bracket's hook at its start: x 199, from 8 above the number's
        // bottom (y 88) down to it (96).
        bool hook = false;
        for (int y = 89; y < 96; y++) hook |= IsDarkInk(canvas_->Pixel(ChordX(0), y));
        EXPECT_EQ(bracket, hook);
        EXPECT_EQ(1u, gTexts.size());
        gTexts.clear();
    }
}

// The hairpin texts' own drawer hands the hairpin's geometry over; this
// one stands in for it.
void OpenCrescendo(Engraver& e, const uint8_t* token) {
    const int hitBox = ObjectHitBoxCount;
    AddTokenHitBox(e, 0, 0, 0, 0);
    HairpinGeometry h;
    h.voice = 0;
    h.textSubCode = token[0] >> 3;
    h.dx = 2;
    h.length = 40;
    h.y1 = h.y2 = 130;
    h.opening = 4;
    h.hitBox = hitBox;
    EXPECT_TRUE(OpenHairpinSlot(e, h));
}

// On a read page the pedal and ornament lines run between the two points the
// page image gave them, whether they start at a chord or a rest.
TEST_F(SpannerTest, LineSignsOfAReadPageTakeTheirEntrysPoints) {
    struct Case {
        const char* name;
        bool fromRest;
        bool entries;
        int x0, x1, y0, y1;  // the sign's box
    };
    const Case kCases[] = {
        {"pedal from a chord",         false, true,  150,           260,           110, 130},
        {"ornament from a rest",       true,  true,  150,           260,           110, 130},
        {"no entry table: the chords", false, false, ChordX(0) + 3, ChordX(1) + 3, -1,  -1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Tokens t = Row();
        if (c.fromRest)
            t.Ornament(0).Rest(5);
        else
            t.Pedal(0).Chord(Fields{});
        t.Chord(Fields{}).Chord(Fields{});
        score_.Set(1, t.BarEnd().SystemEnd().bytes);
        score_.Finish();
        // Every object of the page read at one box: the sign's points are its corners.
        MainScore.entryCount = c.entries ? 8 : 0;
        MainScore.systemCount = 1;
        ScoreWindowMetrics.imageScaleX = ScoreWindowMetrics.imageScaleY = 100;
        for (int i = 0; i < 8; i++) MainScore.entries[i] = {150, 260, 120, 130};
        canvas_ = std::make_unique<DrawingCanvas>(400, 240);
        PrepareCanvas(*canvas_);
        EngraveRun run;
        MainScore.entryCount = 0;
        MainScore.systemCount = 0;
        ASSERT_TRUE(run.ok);
        const ObjectHitBox& box = ObjectHitBoxes[1];
        EXPECT_EQ(c.x0, box.x0);
        EXPECT_EQ(c.x1, box.x1);
        if (c.y0 < 0) continue;
        EXPECT_EQ(c.y0, box.y0) << "10 above the start point";
        EXPECT_EQ(c.y1, box.y1) << "at the end point";
    }
}

TEST_F(SpannerTest, AHairpinIsDrawnAtTheNextChordOfAnyVoice) {
    SetTokenDrawer(7, OpenCrescendo);
    for (int sub : {18, 19}) {
        SCOPED_TRACE(sub == 18 ? "a crescendo opens at its end" : "a diminuendo at its start");
        Tokens t = Row();
        t.Hairpin(sub).Chord(Fields{.voice = 1}).Chord(Fields{.voice = 1});
        Render(t.BarEnd().SystemEnd());
        const ObjectHitBox& box = ObjectHitBoxes[1];
        EXPECT_EQ(ChordX(0) + 2, box.x0);
        EXPECT_EQ(ChordX(0) + 42, box.x1);
        EXPECT_EQ(126, box.y0);
        EXPECT_EQ(134, box.y1);
        EXPECT_EQ(0, box.row);
        // At the wide end the two lines stand 8 apart, at the narrow end they meet.
        const int wideX = sub == 18 ? ChordX(0) + 41 : ChordX(0) + 3;
        const int narrowX = sub == 18 ? ChordX(0) + 3 : ChordX(0) + 41;
        auto inked = [&](int x, int y0, int y1) {
            bool any = false;
            for (int y = y0; y <= y1; y++) any |= IsDarkInk(canvas_->Pixel(x, y));
            return any;
        };
        EXPECT_TRUE(inked(wideX, 125, 127));
        EXPECT_TRUE(inked(wideX, 133, 135));
        EXPECT_FALSE(inked(wideX, 129, 131));
        EXPECT_TRUE(inked(narrowX, 129, 131));
        EXPECT_FALSE(inked(narrowX, 125, 127));
    }
    SetTokenDrawer(7, nullptr);
}

}  // namespace
