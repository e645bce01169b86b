// Stems, flags and beam groups of chords on the page, and the articulation
// marks stacked on a chord: where the glyphs and beams are asked for, and
// the chord's box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphrecording.h"
#include "render/beams.h"
#include "score/scorefile.h"

namespace {

using Fields = Tokens::ChordFields;

// Renders short rows of chord tokens and checks which flags, beams and articulation marks are
// asked for, and where. Each test builds its tokens from Row(), renders them and reads three
// global records: glyphs in gGlyphs, strokes in gStrokes and boxes in ObjectHitBoxes. Stems and
// beams arrive as the same kind of stroke, and Bands() picks out the beams. Glyph positions count
// down the page while stroke positions count up it, hence the minus signs on expected stroke
// heights. A test that renders several times and counts strokes has to empty gStrokes itself.
void Printing(EngraveOptions& o) { o.printing = true; }

// RecordStroke is a free function with no fixture to write to, so the strokes gather at namespace
// level.
std::vector<BeamStroke> gStrokes;
void RecordStroke(const BeamStroke& s) { gStrokes.push_back(s); }

class StemTest : public GlyphRecordingTest {
protected:
    void SetUp() override {
        GlyphRecordingTest::SetUp();
        gStrokes.clear();
        SetBeamStrokeRecorderForTesting(RecordStroke);
    }
    // The tablature test changes PrintGuitarTabRhythm, a global, so it goes back to true here. The
    // recorder is taken out so that later tests in the program do not feed gStrokes.
    void TearDown() override {
        SetBeamStrokeRecorderForTesting(nullptr);
        PrintGuitarTabRhythm = true;
        GlyphRecordingTest::TearDown();
    }
    // The beams keep the order in which they were drawn, which the tests rely on when they index
    // the result.
    static std::vector<BeamStroke> Bands() {
        std::vector<BeamStroke> bands;
        for (const BeamStroke& s : gStrokes)
            if (!s.stem) bands.push_back(s);
        return bands;
    }
    // A row at x 192, staff at y 100: the first token stands at 200.
    static Tokens Row() {
        Tokens t;
        t.RowStart(192, 100);
        return t;
    }
};

// Steps count from the bottom line: step 4 the middle line (y 112), step 8
// the top line (y 100).
TEST_F(StemTest, FlagsAtTheStemEnd) {
    struct Case {
        const char* name;
        Fields chord;
        DrawnGlyph flag;
    };
    // One step is 3 units, so 7 half spaces + 1 make 22 and the first flag stands at 112 - 22 + 15
    // = 105. A head at step 16 lies at 112 - 12 * 3 = 76; a stem of 22 would end at 98, short of
    // the middle line, so it is drawn on to 112. A head at step -8 lies at 148 and its stem is
    // lengthened the same way. Up stems put the flag at x 208, down stems at 201.
    const Case kCases[] = {
        {"an eighth, stem up: 7 half spaces + 1, the flag 15 below its end",
         Fields{.code = 4},
         {"flagu1", 0, 208, 112 - 22 + 15}                                                                                                  },
        {"a sixteenth",                                                      Fields{.code = 3}, {"flagu2", 0, 208, 112 - 22 + 15}           },
        {"a 32nd: longer",                                                   Fields{.code = 2}, {"flagu3", 0, 208, 112 - (15 + 15 + 1) + 15}},
        {"stem down from the top line: past the middle already",
         Fields{.code = 4, .heads = {{8}}, .stemDown = true},
         {"flagd1", 0, 201, 100 + 23 + 1 - 2 + 1}                                                                                           },
        {"stem down from high above: to the middle line",
         Fields{.code = 4, .heads = {{16}}, .stemDown = true},
         {"flagd1", 0, 201, 112 + 1}                                                                                                        },
        {"stem up from far below: to the middle line",
         Fields{.code = 4, .heads = {{-8}}},
         {"flagu1", 0, 208, 112 + 15}                                                                                                       },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Render(Row().Chord(c.chord).BarEnd().SystemEnd());
        // The note head is recorded too, so only names that begin with "flag" are counted.
        std::vector<DrawnGlyph> flags;
        for (const DrawnGlyph& g : gGlyphs)
            if (g.name.compare(0, 4, "flag") == 0) flags.push_back(g);
        ASSERT_EQ(1u, flags.size());
        EXPECT_EQ(c.flag.name, flags[0].name);
        EXPECT_EQ(c.flag.x, flags[0].x);
        EXPECT_EQ(c.flag.y, flags[0].y);
        EXPECT_TRUE(Bands().empty());
    }
}

TEST_F(StemTest, ALoneBeamedEighthIsAStub) {
    // With no second chord to reach, the beam is 8 units long and beamStart picks its side: 208 to
    // 216 when it is set, 208 to 200 when it is not.
    for (bool continues : {true, false}) {
        SCOPED_TRACE(continues ? "the beam goes on: to the right" : "to the left");
        gStrokes.clear();
        Render(Row().Chord(Fields{.code = 4, .beamed = true, .beamStart = continues}).BarEnd().SystemEnd());
        EXPECT_TRUE(Named("flagu1").empty());
        std::vector<BeamStroke> bands = Bands();
        ASSERT_EQ(1u, bands.size());
        EXPECT_EQ(208, bands[0].x0);
        EXPECT_EQ(continues ? 216 : 200, bands[0].x1);
        // 5 half spaces + 1 are 16 units, so the beam lies at 112 - 16 = 96 down the page,
        // recorded as -96.
        EXPECT_EQ(-(112 - 16), bands[0].y0) << "a beamed stem is 5 half spaces + 1";
    }
}

TEST_F(StemTest, BeamGroupsCloseAtTheNextUnbeamedChordAndAtBarLines) {
    Tokens t = Row();
    // The second pair follows with no plain chord between, so beamStart on the third chord is all
    // that separates the two beams.
    t.Chord(Fields{.code = 4, .beamed = true, .beamStart = true}).Chord(Fields{.code = 4, .beamed = true});
    t.Chord(Fields{.code = 4, .beamed = true, .beamStart = true}).Chord(Fields{.code = 4, .beamed = true});
    // The plain chord closes the second beam. The sixth chord then opens a group that the bar line
    // cuts off before the seventh can join it, which leaves two stubs pointing towards each other.
    t.Chord(Fields{}).Chord(Fields{.code = 4, .beamed = true, .beamStart = true});
    t.BarEnd().Chord(Fields{.code = 4, .beamed = true}).BarEnd().SystemEnd();
    Render(t);
    std::vector<BeamStroke> bands = Bands();
    ASSERT_EQ(4u, bands.size());
    // Each chord stands 17 right of the one before (18 less the nudge of 1).
    EXPECT_EQ(208, bands[0].x0);
    EXPECT_EQ(225, bands[0].x1);
    EXPECT_EQ(242, bands[1].x0) << "a new beam starts";
    EXPECT_EQ(259, bands[1].x1);
    EXPECT_EQ(bands[2].x0 + 8, bands[2].x1) << "the bar line ends the group: a stub";
    EXPECT_EQ(bands[3].x0 - 8, bands[3].x1) << "a lone eighth after the bar";
}

TEST_F(StemTest, AGroupOpenAtTheRowsEndIsDrawnThere) {
    Tokens t = Row();
    t.Chord(Fields{.code = 4, .beamed = true, .beamStart = true}).Chord(Fields{.code = 4, .beamed = true});
    // No bar line comes before the system end, so the end itself has to draw the open group;
    // otherwise its two stems would be left without a beam.
    Render(t.SystemEnd());
    ASSERT_EQ(1u, Bands().size());
    EXPECT_EQ(208, Bands()[0].x0);
    EXPECT_EQ(225, Bands()[0].x1);
}

// None of these chords sets beamStart, so they all try to join one group. Between 1024 stems lie
// 1023 bands, the last ending at 208 + 1023 * 17 = 17599. The chord after them finds the group
// full and gets a flag at 17616.
TEST_F(StemTest, TheGroupTakes1024ChordsAndTheNextGetsAFlag) {
    Tokens t = Row();
    for (int i = 0; i < 1025; i++) t.Chord(Fields{.code = 4, .beamed = true});
    Render(t.BarEnd().SystemEnd());
    std::vector<DrawnGlyph> flags = Named("flagu1");
    ASSERT_EQ(1u, flags.size());
    EXPECT_EQ(208 + 1024 * 17, flags[0].x) << "the 1025th chord";
    std::vector<BeamStroke> bands = Bands();
    ASSERT_EQ(1023u, bands.size()) << "1024 stems beamed together";
    EXPECT_EQ(208 + 1023 * 17, bands.back().x1);
}

// All four chords are in voice 1 and alternate between ordinary and grace. A single group per
// voice would join neighbours, 208 to 225; with grace chords kept apart, the two beams overlap
// instead, 208 to 242 and 225 to 259.
TEST_F(StemTest, GraceChordsBeamApartFromTheirVoice) {
    Tokens t = Row();
    t.Chord(Fields{.code = 4, .voice = 1, .beamed = true, .beamStart = true});
    t.Chord(Fields{.code = 4, .voice = 1, .beamed = true, .beamStart = true, .grace = true});
    t.Chord(Fields{.code = 4, .voice = 1, .beamed = true});
    t.Chord(Fields{.code = 4, .voice = 1, .beamed = true, .grace = true});
    Render(t.BarEnd().SystemEnd());
    std::vector<BeamStroke> bands = Bands();
    ASSERT_EQ(2u, bands.size());
    EXPECT_EQ(208, bands[0].x0) << "the voice's own chords, first and third";
    EXPECT_EQ(242, bands[0].x1);
    EXPECT_EQ(225, bands[1].x0) << "the grace chords, second and fourth";
    EXPECT_EQ(259, bands[1].x1);
}

TEST_F(StemTest, TablatureRhythmIsLeftOutWhenPrintedWithoutIt) {
    struct Case {
        const char* name;
        bool printRhythm, printing;
        bool drawn;
    };
    // The setting counts only when printing: on screen the rhythm is drawn although printRhythm is
    // false.
    const Case kCases[] = {
        {"on screen",              false, false, true },
        {"printed without rhythm", false, true,  false},
        {"printed with rhythm",    true,  true,  true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PrintGuitarTabRhythm = c.printRhythm;
        gStrokes.clear();
        Tokens t = Row();
        // The first chord would get a flag and the next two a beam, so one row tests both ways of
        // showing rhythm.
        t.Chord(Fields{.code = 4, .heads = {{-12 + 3, 2}}});
        t.Chord(Fields{.code = 4, .heads = {{-12 + 3, 2}}, .beamed = true, .beamStart = true});
        t.Chord(Fields{.code = 4, .heads = {{-12 + 3, 2}}, .beamed = true});
        Render(t.BarEnd().SystemEnd(), c.printing ? Printing : nullptr, 6, true);
        EXPECT_EQ(c.drawn, !Named("flagu1").empty());
        // The whole list is tested instead of Bands(), because the stems have to disappear along
        // with the beams.
        EXPECT_EQ(c.drawn, !gStrokes.empty());
    }
}

// Marks on a quarter on the middle line (head at y 112, stem up to 94) unless a case says otherwise.
TEST_F(StemTest, ArticulationsStackOutwardsByVoiceAndStem) {
    struct Case {
        const char* name;
        Tokens tokens;
        std::vector<DrawnGlyph> marks;
        int boxTop, boxBottom;  // of the first chord
    };
    const Fields staccato = {.articulationCode = 5};
    // The rows are built before the table because Chord() changes the tokens it is called on; each
    // case then takes a copy.
    Tokens oneVoice = Row(), twoVoices = Row(), bows = Row(), marcatoUp = Row(), marcatoDown = Row(),
           fermataBelow = Row();
    oneVoice.Chord(staccato);
    // The second chord shares the first one's column, and its presence alone moves the dot from
    // under the head, 121, to above the stem end, 94 - 6 = 88.
    twoVoices.Chord(staccato).Chord(Fields{.voice = 1, .heads = {{0}}, .together = true, .stemDown = true});
    bows.Chord(Fields{.articulationFlags = 0x20 | 0x08});
    // These two rows set voice against stem: voice 2 with its stem down, and voice 1 with its stem
    // up. The marcato goes above in one and below in the other, so the voice decides.
    marcatoUp.Chord(Fields{.voice = 2, .stemDown = true, .articulationFlags = 2});
    marcatoDown.Chord(Fields{.voice = 1, .articulationFlags = 2});
    fermataBelow.Chord(Fields{.voice = 1, .stemDown = true, .articulationCode = 1});
    const Case kCases[] = {
        {"one voice, stem up: a staccato below, in the space under the head",
         oneVoice,                                                                          {{"dot", 0, 208, 121}},
         94 - 3,
         121 + 5 - 3                                                                                                                                                },
        {"a second voice in the column: above",                               twoVoices,    {{"dot", 0, 208, 88}},                             89 - 3,  118 - 3     },
        {"harmonic 5 above the stem, the up-bow 8 higher",
         bows,                                                                              {{"harmonic", 0, 208, 89}, {"upbow", 0, 208, 81}},
         94 - 8 - 14 - 3,
         118 - 3                                                                                                                                                    },
        {"marcato follows the voice: voice 2 above a down stem",
         marcatoUp,                                                                         {{"marcatou", 0, 201, 102 - 5}},
         102 - 8 - 3,
         118 + 18 - 3                                                                                                                                               },
        {"voice 1 below an up stem",                                          marcatoDown,  {{"marcatod", 0, 208, 127 + 4}},                   94 - 3,  127 + 8 - 3 },
        {"a fermata under voice 1",                                           fermataBelow, {{"fermatad", 0, 201, 136 + 8}},                   102 - 3, 136 + 11 - 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The case is const and BarEnd() adds to the tokens, so the row is finished on a copy.
        Tokens t = c.tokens;
        Render(t.BarEnd().SystemEnd());
        // A quarter has no flag, so every glyph except the head should be a mark. An unexpected
        // glyph makes the count fail.
        std::vector<DrawnGlyph> marks;
        for (const DrawnGlyph& g : gGlyphs)
            if (g.name != "chead") marks.push_back(g);
        ASSERT_EQ(c.marks.size(), marks.size());
        for (size_t i = 0; i < marks.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.marks[i].name, marks[i].name);
            EXPECT_EQ(c.marks[i].x, marks[i].x);
            EXPECT_EQ(c.marks[i].y, marks[i].y);
        }
        // Box 0 belongs to the row start, which makes box 1 the first chord's.
        EXPECT_EQ(c.boxTop, ObjectHitBoxes[1].y0) << "the marks join the chord's box";
        EXPECT_EQ(c.boxBottom, ObjectHitBoxes[1].y1);
    }
}

TEST_F(StemTest, AMarkOnTheStemSideOfABeamedNoteWaitsForTheBeam) {
    // Voice 1, stems down from the middle line: stem ends at 128, the beam
    // line 6 below. The accent keeps its distance from the stem end, now
    // measured from the beam.
    Tokens t = Row();
    t.Chord(Fields{
        .code = 4, .voice = 1, .beamed = true, .beamStart = true, .stemDown = true, .articulationFlags = 1});
    // A second chord gives the group a full beam. The mark hangs on the first one, and its place
    // depends on a beam that is settled only when the group closes.
    t.Chord(Fields{.code = 4, .voice = 1, .beamed = true, .stemDown = true});
    Render(t.BarEnd().SystemEnd());
    ASSERT_EQ(1u, Bands().size());
    EXPECT_EQ(-134, Bands()[0].y0);
    std::vector<DrawnGlyph> accents = Named("accent");
    ASSERT_EQ(1u, accents.size());
    EXPECT_EQ(201, accents[0].x);
    // The accent sits 6 beyond the end it is measured from. Measured from the stem end at 128 it
    // would be at 134, right on the beam; measured from the beam it moves to 140.
    EXPECT_EQ(134 + 6, accents[0].y) << "below the beam";
}

}  // namespace
