// The bars of every stave: marks on noteheads, shared bar lines, and the
// columns, clefs, keys and times of each bar, on hand-built scenes.
#include "engine/assembly/barassembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assemblyscene.h"
#include "engine/assembly/columns.h"
#include "engine/assembly/tuplets.h"
#include "engine/assembly/resultbuild.h"
#include "engine/core/fatal.h"
#include "engine/core/result.h"
#include "engine/core/resulttext.h"

namespace {

using enginetest::kSceneSpace;

// Staves with a 20-pixel space: the first stave's top line on row 60, its
// middle line on row 100.
class BarAssembly : public enginetest::AssemblySceneTest {
protected:
    // The columns and the result outlive a test, so they are dropped here before the base fixture
    // takes down the scene they were built from.
    void TearDown() override {
        engine::ReleaseColumns();
        engine::ResetColumns();
        engine::ReleaseRecognitionResult();
        AssemblySceneTest::TearDown();
    }
    // Call this once the scene is built and before AttachMarksToObjects, which fills the page
    // added here. ResultStave then reads it as page 0.
    void StartResult() {
        engine::InitResultHeader();
        engine::AddResultPage("page.tif");
    }
    // A notehead at stave position `position` of stave 0 (row 100 + 10 x
    // position), 20 pixels wide from x, with its node.
    int32_t NoteHead(int32_t x, int32_t position, int32_t type = 0, int32_t stave = 0, int32_t middle = 100) {
        // Positions grow downwards: 2 lies on row 120 and -4 on row 60, the top line. The row and
        // the position are stored separately, so both have to be set for the head to be
        // consistent.
        const int32_t h = Head(x, x + 20, middle + position * kSceneSpace / 2, type, stave);
        engine::Noteheads[h].position = position;
        // The node is added by hand because no association pass runs in these tests, and StemUp
        // needs it for its link.
        engine::GraphAddNode(2, h);
        return h;
    }
    // A stem up from the head's right edge, 70 pixels long, linked to it.
    int32_t StemUp(int32_t head, int32_t top = -1) {
        const engine::NoteheadObject h = engine::Noteheads[head];
        // A negative top stands for the default length, so a head on row 120 gets a stem from row
        // 50. Tests that need another length pass the row of the stem's upper end.
        const int32_t s = Stem(top < 0 ? h.row - 70 : top, h.x1, h.row, h.x1);
        engine::GraphAddNode(1, s);
        // The 6 and 10 are the codes the object passes give a stem that rises from a head's right
        // edge, so the scene looks as if they had run.
        engine::GraphLinkObjects(6, 6, 10, 2, head, 1, s);
        return s;
    }
    int32_t LinkedBeam(const std::vector<int32_t>& stems, int32_t y0, int32_t y1) {
        // The stems must be given from left to right and there must be at least one, since the
        // first and the last set the beam's ends. The right end lies one column past the last
        // stem, which keeps that stem within the beam.
        const int32_t x0 = engine::StemStrokes[stems.front()].startColumn;
        const int32_t x1 = engine::StemStrokes[stems.back()].startColumn + 1;
        // Thickness is held in 1024ths of a pixel, so this beam is 6 pixels thick.
        const int32_t b = Beam(x0, y0, x1, y1, 6 * 1024);
        engine::GraphAddNode(3, b);
        for (int32_t s : stems) engine::GraphLinkObjects(1, 1, 10, 1, s, 3, b);
        return b;
    }
    static const engine::ResultStave& ResultStave(int32_t system, int32_t stave) {
        // The indices are not checked, and the reference points into the global result: it must
        // not be used after ReleaseRecognitionResult.
        return engine::RecognitionResult.pages[0].systems[system].staves[stave];
    }
    // The kinds of a bar's events, in order: C chord, c clef, k key, t time, | bar line.
    static std::string Kinds(const engine::ResultBar& bar) {
        std::string out;
        // The event kind is the index into the letters, so kind 0 gives C and kind 4 the bar line.
        // A new kind, or a new order of the kinds, needs the string changed with it.
        for (int32_t i = 0; i < bar.eventCount; i++) out += "Cckt|"[bar.events[i].kind];
        return out;
    }
};

TEST_F(BarAssembly, ABarHoldsItsClefKeyTimeAndColumnsInOrder) {
    AddStave(60, 0);
    const int32_t clef = Symbol(80, 10, 50, 40, 150, 120);
    Symbol(502, 50, 60, 70, 100);                        // two sharps
    Symbol(1042, 80, 60, 100, 140);                      // 4 over 4
    // The first chord stands at column 130. A key is read only before it, but a clef may change
    // within a bar, so the bass clef at 300 has to appear between the two eighths.
    Symbol(505, 200, 60, 220, 100);                      // a key right of the first chord: ignored
    const int32_t bass = Symbol(81, 300, 60, 330, 120);  // a clef there: kept

    // A quarter with a sharp, a staccato and a dot.
    const int32_t quarter = NoteHead(130, 2);
    StemUp(quarter);
    // Each mark hangs on the head by an edge, as the symbol passes would leave it. The marks must
    // reach the chord through these links to give its sharp, its staccato and its dot.
    engine::GraphLinkObjects(1, 1, 10, 90, Symbol(90, 110, 110, 122, 130), 2, quarter);
    engine::GraphLinkObjects(1, 1, 10, 101, Symbol(101, 135, 130, 141, 136), 2, quarter);
    engine::GraphLinkObjects(1, 1, 10, 150, Symbol(150, 154, 112, 158, 116), 2, quarter);
    // Two beamed eighths.
    const int32_t a = NoteHead(250, 0), b = NoteHead(350, -1);
    const int32_t sa = StemUp(a), sb = StemUp(b);
    // The beam runs from row 30 to 25, while the second stem's own top is on row 20. That gap
    // shows further down whether the stem kept its end.
    LinkedBeam({sa, sb}, 30, 25);
    // A crotchet rest and a flagged eighth.
    Symbol(43, 420, 80, 436, 120);
    const int32_t flagged = NoteHead(480, 3);
    const int32_t sf = StemUp(flagged);
    // A flag belongs to the stem and not to the head, so its edge goes to the stroke.
    engine::GraphLinkObjects(1, 1, 10, 61, Symbol(61, 501, 60, 510, 80), 1, sf);
    StartResult();

    try {
        engine::AttachMarksToObjects();
    } catch (const engine::EngineFatalError& e) {
        // Catching the fatal error puts the engine's reason into the test report.
        FAIL() << e.reason();
    }

    const engine::ResultStave& stave = ResultStave(0, 0);
    // The counts are asserted, not just expected, because the lines below index into the bars and
    // events.
    ASSERT_EQ(1, stave.barCount);
    const engine::ResultBar& bar = stave.bars[0];
    // Events run from left to right: clef, key, time, quarter, eighth, bass clef, eighth, rest,
    // flagged eighth, closing line. The indices used below follow this string.
    ASSERT_EQ("cktCCcCCC|", Kinds(bar));
    EXPECT_EQ(clef, bar.events[0].clef.symbolIndex);
    // The clef's row is 120, two half spaces below the middle line on row 100.
    EXPECT_EQ(2, bar.events[0].clef.pitchposn);
    EXPECT_EQ(2, bar.events[1].key.key);
    EXPECT_EQ(4, bar.events[2].time.top);
    EXPECT_EQ(4, bar.events[2].time.bottom);
    EXPECT_EQ(bass, bar.events[5].clef.symbolIndex);

    const engine::ChordRecord& q = bar.events[3].chord;
    EXPECT_EQ(1, q.noteCount);
    EXPECT_EQ(engine::kShapeSolid, q.notes[0].shape);
    EXPECT_EQ(1, q.stemup);
    EXPECT_EQ(engine::kAccidSharp, q.notes[0].accid);
    EXPECT_EQ(1, q.staccato);
    EXPECT_EQ(1, q.naugdots);
    EXPECT_EQ(0, q.nflags);
    // The dot adds half of the quarter: 1/4 + 1/8 = 3/8.
    EXPECT_EQ(engine::PackSignedFraction(3, 8), engine::ChordDuration(q));

    const engine::ChordRecord& e1 = bar.events[4].chord;
    const engine::ChordRecord& e2 = bar.events[6].chord;
    EXPECT_EQ(2, e1.beam.nofnodes);
    EXPECT_EQ(e1.beam.id, e2.beam.id);
    // The beam lies right of the first chord and left of the second, so each has one level on its
    // inner side, and that level makes it an eighth without any flag.
    EXPECT_EQ(1, e1.beam.nofright);
    EXPECT_EQ(1, e2.beam.nofleft);
    EXPECT_EQ(engine::PackSignedFraction(1, 8), engine::ChordDuration(e1));
    // Two beamed chords keep their stems' own ends.
    EXPECT_EQ(engine::StemStrokes[sa].startRow, e1.stemtopy);
    EXPECT_EQ(engine::StemStrokes[sb].startRow, e2.stemtopy);

    const engine::ChordRecord& rest = bar.events[7].chord;
    EXPECT_EQ(engine::kShapeCrotchetRest, rest.notes[0].shape);
    const engine::ChordRecord& f = bar.events[8].chord;
    EXPECT_EQ(1, f.nflags);
    EXPECT_EQ(engine::PackSignedFraction(1, 8), engine::ChordDuration(f));
    const engine::ResultBarline& line = bar.events[bar.eventCount - 1].barline;
    // The scene has no bar line of its own, so the bar is closed by an invented one, whose pixel
    // columns hold a marker and not a place on the page.
    EXPECT_EQ(1, line.invented);
    EXPECT_EQ(engine::kInventedBarlineX, line.leftPixelX);
}

// A blurred treble clef's upper loop reads as a flagged grace note. Keys and
// times must stand left of the bar's first chord, and such a chord lies left
// of them: only a chord that leaves the clef's box may stop them.
struct ChordAtClefCase {
    const char* name;
    int32_t stemTop;    // of the grace chord, whose head sits on the top line (row 60) at x 15-35
    const char* kinds;  // the bar's events
};

class ChordAtClef : public BarAssembly, public ::testing::WithParamInterface<ChordAtClefCase> {};

// The clef's box spans rows 50 to 150. A stem top on row 55 keeps the grace chord inside it and
// the key and time survive. On row 10 the chord leaves the box, counts as the first chord, and
// both are dropped because they stand right of it.
TEST_P(ChordAtClef, KeepsTheOpeningKeyAndTimeOnlyWhileInsideTheClef) {
    const ChordAtClefCase& c = GetParam();
    AddStave(60, 0);
    Symbol(80, 10, 50, 40, 150, 120);  // treble clef
    Symbol(502, 50, 60, 70, 100);      // two sharps
    Symbol(1042, 80, 60, 100, 140);    // 4 over 4
    StemUp(NoteHead(15, -4, 4), c.stemTop);
    StemUp(NoteHead(130, 2));
    StartResult();

    try {
        engine::AttachMarksToObjects();
    } catch (const engine::EngineFatalError& e) {
        FAIL() << e.reason();
    }

    const engine::ResultStave& stave = ResultStave(0, 0);
    ASSERT_EQ(1, stave.barCount);
    // The left side is a C string and the right a std::string, so their text is compared.
    EXPECT_EQ(c.kinds, Kinds(stave.bars[0]));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChordAtClef,
                         ::testing::Values(ChordAtClefCase{"WhollyInside", 55, "CcktC|"},
                                           ChordAtClefCase{"StemLeavingTheBox", 10, "CcC|"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SharedBarlineCase {
    const char* name;
    int32_t staves;                           // of one system, top lines 40, 160, 280
    std::vector<std::vector<int32_t>> lines;  // {stave, x0, x1}
    int32_t bars;                             // on every stave
    int32_t lastInvented;
    int32_t bow = 0;  // rows the staves' middles rise above their ends
};

// The share has to exceed one half: two of three staves are enough, one of two is not. The columns
// need not match exactly, since lines at 300 and 301 count as one. A shared line in mid-page gives
// two bars, the second closed by an invented line.
TEST_F(BarAssembly, MoreThanHalfTheStavesMustShareABarLine) {
    // clang-format off
    const SharedBarlineCase cases[] = {
        {"one of three staves",                 3, {{1, 300, 303}},                1, 1},
        {"two of three staves",                 3, {{0, 300, 303}, {1, 301, 304}}, 2, 1},
        {"piano system, one stave",             2, {{0, 300, 303}},                1, 1},
        {"piano system, both staves",           2, {{0, 300, 303}, {1, 300, 303}}, 2, 1},
        {"within two spaces of the start",      2, {{0, 30, 33}, {1, 30, 33}},     1, 1},
        {"at the stave's end: no invented bar", 2, {{0, 590, 593}, {1, 590, 593}}, 1, 0},
        {"no bar lines",                        1, {},                             1, 1},
        {"bowed page, bar line at the crest",   2, {{0, 300, 303}, {1, 300, 303}}, 2, 1, 30},
    };
    // clang-format on
    for (const SharedBarlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case loads its own page and builds its staves anew, and the loops below read them
        // by the order in which they were added.
        LoadPage(enginetest::TestPage(600, 400));
        for (int32_t k = 0; k < c.staves; k++) {
            engine::StaveModelRecord& r = engine::StaveModel[AddStave(40 + 120 * k, 0)];
            // All five lines are lifted along a parabola: by the full 30 rows at column 300, by
            // 22.5 at column 150 and by nothing at column 0. The product 30 * 1024 * 90000 is
            // about 2.76 billion, more than 32 bits with a sign can hold, so it is formed in 64
            // bits.
            for (int32_t x = 0; x < 600; x++)
                for (int32_t line = 0; line < 5; line++)
                    r.lineRows[line][x] -=
                        int32_t(int64_t(c.bow) * 1024 * (90000 - (x - 300) * (x - 300)) / 90000);
        }
        for (const std::vector<int32_t>& l : c.lines) Barline(l[0], l[1], l[2]);
        StartResult();
        engine::AttachMarksToObjects();
        for (int32_t k = 0; k < c.staves; k++) {
            const engine::ResultStave& stave = ResultStave(0, k);
            ASSERT_EQ(c.bars, stave.barCount);
            const engine::ResultBar& last = stave.bars[stave.barCount - 1];
            // The kind is asserted before the event is read as a bar line, as an event of another
            // kind has no such content to check.
            ASSERT_EQ(engine::kEventBarline, last.events[last.eventCount - 1].kind);
            EXPECT_EQ(c.lastInvented, last.events[last.eventCount - 1].barline.invented);
        }
        // The result has to go before the next case starts its own, because ResultStave looks at
        // page 0 only.
        engine::ReleaseRecognitionResult();
    }
}

TEST_F(BarAssembly, TheInventedBarLineClosesAtTheMeanStaveLength) {
    AddStave(60, 0);
    StartResult();
    engine::AttachMarksToObjects();
    const engine::ResultBar& bar = ResultStave(0, 0).bars[0];
    // With no marks at all the stave still gets one bar, which holds nothing but its closing line.
    ASSERT_EQ(1, bar.eventCount);
    const engine::ResultBarline& line = bar.events[0].barline;
    EXPECT_EQ(engine::kBarSingle, line.type);
    // With a single stave the mean is its own length, so the line closes on its last column. The
    // centre holds this real place, while the pixel columns hold the marker.
    EXPECT_EQ(599, line.origcentre.x);  // first x 0, last x 599
    EXPECT_EQ(engine::kInventedBarlineX, line.rightPixelX);
}

struct BarlineTypeCase {
    const char* name;
    std::vector<int32_t> widths;  // of the strokes, 8 pixels apart
    bool dotsLeft, dotsRight;
    int32_t type;
};

TEST_F(BarAssembly, ABarLineIsTypedByItsStrokesAndRepeatDots) {
    // Without repeat dots, only thin before thick makes the final type, and thick before thin
    // counts as a plain double. With dots, their side decides the type.
    const BarlineTypeCase cases[] = {
        {"one thin stroke",        {3},       false, false, engine::kBarSingle          },
        {"thin then thick",        {3, 8},    false, false, engine::kBarThinThick       },
        {"thin then thin",         {3, 3},    false, false, engine::kBarDouble          },
        {"thick then thin",        {8, 3},    false, false, engine::kBarDouble          },
        {"dots on the left only",  {3, 8},    true,  false, engine::kBarLeftRepeat      },
        {"dots on the right only", {8, 3},    false, true,  engine::kBarRightRepeat     },
        {"dots on both sides",     {3, 8, 3}, true,  true,  engine::kBarBackToBackRepeat},
    };
    for (const BarlineTypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPage(enginetest::TestPage(600, 400));
        AddStave(60, 0);
        // The record starts zeroed, so lineCount serves as the index of the next stroke and rises
        // with each one. The strokes get x 300, 312 and 324.
        engine::StaveBarlineRecord r{};
        for (int32_t w : c.widths) {
            r.x[r.lineCount] = 300 + 12 * r.lineCount;
            r.width[r.lineCount] = w * 1024;
            // Seven pixels and more make a stroke thick here, so the widths 3 and 8 fall clearly
            // on either side.
            r.thick[r.lineCount] = w >= 7;
            r.lineCount++;
        }
        const int32_t last = r.x[r.lineCount - 1];
        // Left dots end 9 pixels before the first stroke and lie in the two spaces around the
        // middle line on row 100. On the right a single dot, 9 pixels past the last stroke, has to
        // be enough.
        if (c.dotsLeft) {
            Symbol(140, 285, 86, 291, 92);
            Symbol(140, 285, 106, 291, 112);
        }
        if (c.dotsRight) Symbol(140, last + 9, 86, last + 15, 92);
        Symbol(140, 200, 86, 206, 92);  // dots far from the line count for nothing
        EXPECT_EQ(c.type, engine::BarlineType(r, 0));
    }
}

TEST_F(BarAssembly, ASecondAccidentalOnAHeadCombinesOnlyAsListed) {
    struct Case {
        int32_t present, added, result;
    };
    // Only a flat added to a flat doubles. A second sharp changes nothing, a natural joins with a
    // sharp or a flat, and a double flat takes no third one.
    const Case cases[] = {
        {engine::kAccidNone,       engine::kAccidFlat,    engine::kAccidFlat        },
        {engine::kAccidFlat,       engine::kAccidFlat,    engine::kAccidDoubleFlat  },
        {engine::kAccidSharp,      engine::kAccidSharp,   engine::kAccidSharp       },
        {engine::kAccidSharp,      engine::kAccidNatural, engine::kAccidNaturalSharp},
        {engine::kAccidNatural,    engine::kAccidFlat,    engine::kAccidNaturalFlat },
        {engine::kAccidDoubleFlat, engine::kAccidFlat,    engine::kAccidDoubleFlat  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.present << " + " << c.added);
        EXPECT_EQ(c.result, engine::CombineAccidentals(c.present, c.added));
    }

    // On a scene: the two flats make a double flat and the second one is kept.
    AddStave(60, 0);
    const int32_t head = NoteHead(300, 2, 2);  // a semibreve: a stemless column
    // The flats stand side by side left of the head and are linked in that order, so the first one
    // stays the first accidental of the note.
    const int32_t first = Symbol(91, 260, 100, 270, 130), second = Symbol(91, 274, 100, 284, 130);
    engine::GraphLinkObjects(1, 1, 10, 91, first, 2, head);
    engine::GraphLinkObjects(1, 1, 10, 91, second, 2, head);
    StartResult();
    engine::AttachMarksToObjects();
    const engine::ResultBar& bar = ResultStave(0, 0).bars[0];
    // One chord and the closing bar line: the two accidentals must not make columns of their own.
    ASSERT_EQ(2, bar.eventCount);
    const engine::ResultNote& note = bar.events[0].chord.notes[0];
    EXPECT_EQ(engine::kAccidDoubleFlat, note.accid);
    EXPECT_EQ(first, note.firstAccidental.index);
    EXPECT_EQ(second, note.secondAccidental.index);
}

// Three stem-up eighths under one slanted beam from (220, 50) to (341, 38),
// heads 60 pixels apart from x, their stems' own tops far from the beam.
struct BeamedTriplet {
    int32_t stems[3];
};

class BeamedColumns : public BarAssembly {
protected:
    BeamedTriplet Beamed(int32_t x, int32_t count = 3) {
        // The array starts zeroed, so entries past the count stay 0. The count must not exceed 3,
        // the size of the tables below.
        BeamedTriplet t{};
        std::vector<int32_t> stems;
        // The beam passes the stems near rows 50, 44 and 38, while their own tops are on 30, 60
        // and 30. Ends taken from the beam can therefore not be mistaken for the stems' own.
        static const int32_t kPositions[] = {2, 0, 1}, kTops[] = {30, 60, 30};
        for (int32_t i = 0; i < count; i++) {
            t.stems[i] = StemUp(NoteHead(x + 60 * i, kPositions[i]), kTops[i]);
            stems.push_back(t.stems[i]);
        }
        // The beam rises 6 rows for each step of 60 columns, so its slope does not depend on the
        // number of chords.
        LinkedBeam(stems, 50, 50 - 6 * (count - 1));
        return t;
    }
    // This is more than a getter: it starts the result and runs the whole assembly. The scene must
    // be complete before the call, and the reference lasts until the result is released.
    const engine::ResultBar& OnlyBar() {
        StartResult();
        engine::AttachMarksToObjects();
        return ResultStave(0, 0).bars[0];
    }
};

TEST_F(BeamedColumns, ThreeBeamedChordsAreFittedToTheBeamTwoKeepTheirStems) {
    AddStave(60, 0);
    Beamed(200);
    const engine::ResultBar& bar = OnlyBar();
    ASSERT_EQ(4, bar.eventCount);
    // The beam's row at each stem, less half its 6-pixel thickness.
    const int32_t fitted[] = {47, 41, 35};
    // Each pair holds the levels left and right of a chord: the outer chords have the beam on one
    // side only, the middle one on both.
    const int32_t levels[][2] = {
        {0, 1},
        {1, 1},
        {1, 0}
    };
    for (int32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const engine::ChordRecord& c = bar.events[i].chord;
        EXPECT_EQ(fitted[i], c.stemtopy);
        EXPECT_EQ(levels[i][0], c.beam.nofleft);
        EXPECT_EQ(levels[i][1], c.beam.nofright);
        EXPECT_EQ(3, c.beam.nofnodes);
        // A beam is counted in levels and must not show up as flags as well.
        EXPECT_EQ(0, c.nflags);
    }
}

TEST_F(BeamedColumns, ABeamWhoseEndsShareAColumnCountsNoLevel) {
    AddStave(60, 0);
    const int32_t s = StemUp(NoteHead(200, 2));
    // The beam touches the stem, which stands in the same column between rows 50 and 120, but it
    // extends to neither side, so there is no side to count a level on.
    const int32_t b = Beam(220, 70, 220, 90, 6 * 1024);  // upright: both ends in column 220
    engine::GraphAddNode(3, b);
    engine::GraphLinkObjects(1, 1, 10, 1, s, 3, b);
    const engine::ResultBar& bar = OnlyBar();
    ASSERT_EQ(2, bar.eventCount);
    EXPECT_EQ(0, bar.events[0].chord.nflags);
    EXPECT_EQ(0, bar.events[0].chord.beam.nofleft);
}

TEST_F(BeamedColumns, ATupletNumberOverABeamedRunMakesATuplet) {
    struct Case {
        const char* name;
        int32_t code;  // over each group
        int32_t ids[6];
        engine::PackedFraction transform;
    };
    // Three eighths under a 3 get ids by group and a factor of 2/3. The other numbers do not fit
    // the three chords, which keep the id -1 and the factor one.
    const Case cases[] = {
        {"a 3 over each of two groups", 353, {0, 0, 0, 1, 1, 1},      engine::PackSignedFraction(2,     3)},
        {"a 4 never",                             354,                      {-1, -1, -1, -1, -1, -1},              engine::kPackedOne},
        {"a 5 over three eighths",                             355,         {-1, -1, -1, -1, -1, -1}, engine::kPackedOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPage(enginetest::TestPage(600, 400));
        AddStave(60, 0);
        Beamed(200);
        Beamed(400);
        // Each number is centred over the middle stem of its group, at columns 280 and 480, and
        // sits above the beam.
        Symbol(c.code, 272, 20, 288, 32);
        Symbol(c.code, 472, 20, 488, 32);
        const engine::ResultBar& bar = OnlyBar();
        // Six chords and the closing bar line.
        ASSERT_EQ(7, bar.eventCount);
        for (int32_t i = 0; i < 6; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.ids[i], bar.events[i].chord.tupletID);
            EXPECT_EQ(c.transform, bar.events[i].chord.tuplettransform);
        }
        engine::ReleaseRecognitionResult();
    }
}

engine::ChordRecord Note(int32_t shape, int32_t nflags = 0) {
    // Starting from the default record leaves the beam, the dots and the tuplet fields unset, so
    // only the shape and the flags given here, or what a case adds, affect the length.
    engine::ChordRecord c = engine::DefaultChordRecord();
    c.notes[0].shape = shape;
    c.nflags = nflags;
    return c;
}

TEST(ChordDuration, ShapeGroupFlagsAndDotsGiveTheLength) {
    struct Case {
        const char* name;
        engine::ChordRecord chord;
        int32_t num, den;
    };
    engine::ChordRecord beamedMinim = Note(engine::kShapeMinim);
    // In a beamed group an open head counts like a solid one: a quarter halved once for its one
    // level gives 1/8.
    beamedMinim.beam = {0, 2, 0, 1};
    engine::ChordRecord beamedSixteenth = Note(engine::kShapeSolid);
    // The levels on the two sides are 2 and 1 and the larger counts, not their sum: 1/4 halved
    // twice is 1/16.
    beamedSixteenth.beam = {0, 3, 2, 1};
    engine::ChordRecord dotted = Note(engine::kShapeSolid, 1);
    // Two dots add a half and a quarter: 1/8 + 1/16 + 1/32 = 7/32.
    dotted.naugdots = 2;
    engine::ChordRecord graceFirst = Note(engine::kShapeGrace);
    graceFirst.noteCount = 2;
    // A grace note is passed over in favour of the next note, so the minim sets the length. A
    // chord with nothing but a grace note lasts 0.
    graceFirst.notes[1].shape = engine::kShapeMinim;
    const Case cases[] = {
        {"breve",                  Note(engine::kShapeBreve),      2,                      1                                 },
        {"semibreve rest",         Note(engine::kShapeSBreveRest), 1,                      1                                 },
        {"quarter with two flags", Note(engine::kShapeSolid,       2),                     1,                                  16},
        {"minim in a beamed group",                        beamedMinim,                              1,                  8                     },
        {"solid with two levels",                        beamedSixteenth,                                1,                16},
        {"double-dotted eighth",                        dotted,                                 7,                          32                              },
        {"demisemiquaver rest",                        Note(engine::kShapeDSQuaverRest),                                  1, 32},
        {"grace before a minim",                        graceFirst,                                 1,                      2                                                    },
        {"grace alone",                        Note(engine::kShapeGrace),                                          0,                1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::PackSignedFraction(c.num, c.den), engine::ChordDuration(c.chord));
    }
}

TEST(ChordDuration, TupletsNeedTheirNumbersSummedDuration) {
    struct Case {
        const char* name;
        int32_t n;
        std::vector<engine::ChordRecord> run;
        int32_t accepted;
    };
    const engine::ChordRecord quarter = Note(engine::kShapeSolid), eighth = Note(engine::kShapeSolid, 1);
    // The first case shows that the sum counts and not the number of chords: 1/4 + 1/8 makes three
    // eighths from two columns. Two eighths are too short for a 3 but fit a 2, and one column
    // cannot form a tuplet.
    const Case cases[] = {
        {"3 over a quarter and an eighth", 3, {quarter, eighth},           1},
        {"3 over two eighths",             3, {eighth, eighth},            0},
        {"2 over two eighths",             2, {eighth, eighth},            1},
        {"4 over three quarters",          4, {quarter, quarter, quarter}, 0},
        {"3 over one column",              3, {quarter},                   0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A start at 5 tells a new id from a default: an accepted run takes 5 and moves the
        // counter to 6, a refused one keeps -1 and leaves the counter alone.
        engine::TupletCounter = 5;
        // The call writes the tuplet fields through the pointers, so it works on a copy of the
        // case. The pointers are taken once the copy is complete, because a vector that grows may
        // move its records.
        std::vector<engine::ChordRecord> run = c.run;
        std::vector<engine::ChordRecord*> pointers;
        for (engine::ChordRecord& r : run) pointers.push_back(&r);
        EXPECT_EQ(c.accepted, engine::ApplyTupletIfDurationsFit(c.n, pointers.data(), int32_t(run.size())));
        EXPECT_EQ(5 + c.accepted, engine::TupletCounter);
        EXPECT_EQ(c.accepted ? 5 : -1, run[0].tupletID);
    }
    // The counter is shared by the whole program, so it is put back to 0 for whatever runs next.
    engine::TupletCounter = 0;
}

}  // namespace
