// What page reading takes over from the engine's recognition result: chords as
// note records, bar events as symbol records, the object queries over the
// result, the slur test, and the two note stages that follow (placeholders to
// rests, symbol-note conflicts). Results are built with the engine's own
// result builders on a page of two systems (staves 0 and 1, then stave 2).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/resultread.h"
#include "engine/resultfixture.h"
#include "engine/symbols/noteheads.h"
#include "reading/core/bigsymbols.h"
#include "reading/core/enginechords.h"
#include "reading/core/engineobjects.h"
#include "reading/core/enginesymbols.h"
#include "reading/core/notestages.h"
#include "reading/core/objectqueries.h"
#include "reading/core/pagereading.h"
#include "reading/core/slurarcs.h"
#include "reading/core/staves.h"
#include "reading/symbols/classifierdata.h"

namespace engineresult_test {

using resulttest::kSpace;

const int32_t kHeadType = 100;  // a result symbol type: the heads' boxes come from the symbol list
const int32_t kRestType = 43;
const int32_t kClefType = 80;
const int32_t kTimeType = 1042;

// Five lines enclose four spaces, so top 50 with a space of 10 gives bottom 90. The curve's middle
// and right heights equal the top, which makes the stave straight and level.
StaveRecord ReadingStave(int top, int system, int staffInSystem, int kind = kStaveNormal) {
    StaveRecord s{};
    s.left = resulttest::kFirstX;
    s.right = resulttest::kEndX;
    s.top = int16_t(top);
    s.bottom = int16_t(top + 4 * kSpace);
    s.lineCount = 5;
    s.kind = int16_t(kind);
    s.system = int16_t(system);
    s.staffInSystem = int16_t(staffInSystem);
    s.curveMidX = int16_t((s.left + s.right) / 2);
    s.curveMidY = s.curveRightY = int16_t(top);
    return s;
}

// Bars are added in SetUp because chords and bar events are appended to a bar that must already
// exist. The tests then fill the engine's result, run a take-over into notes_ or symbols_, and
// read the records. The two counts are where the next record goes, so a test that runs a take-over
// twice resets the count or expects the records to add up.
class EngineResultTest : public resulttest::ResultFixture {
protected:
    void SetUp() override {
        ResultFixture::SetUp();
        BuildTwoSystemPage();
        for (int t = 0; t < 2; t++) engine::AddResultBar(0, t);
        engine::AddResultBar(1, 0);
        staves_[0] = ReadingStave(50, 0, 1);
        staves_[1] = ReadingStave(110, 0, 2);
        staves_[2] = ReadingStave(200, 1, 1);
        notes_.assign(kNoteTableRoom, NoteRecord{});
        symbols_.assign(kSymbolTableRoom, SymbolRecord{});
        PageReadingSettings = ReadingSettings();
    }
    // The settings are global; without this reset a test that turns on small notes or articulation
    // would change what later tests read.
    void TearDown() override {
        PageReadingSettings = ReadingSettings();
        ResultFixture::TearDown();
    }
    // A head (or rest) object whose box is x .. x + 11 around row y.
    static engine::ObjectRef Object(int32_t x, int32_t y, int32_t type = kHeadType, int32_t value = 0) {
        // The box is one space tall, five rows either way. The value becomes the record's
        // confidence: 0 is tested below as confidence 100 and 100000 as 90.
        return {type, engine::AddSymbol(type, value, x, y - 5, x + 11, y + 5, y)};
    }
    // A one-note chord on stave (0, t) whose head lies at x on row y.
    static engine::ChordRecord HeadChord(int32_t x, int32_t y, int32_t shape = engine::kShapeSolid) {
        engine::ChordRecord c = engine::DefaultChordRecord();
        c.notes[0].source = Object(x, y);
        c.notes[0].shape = shape;
        // The reference {-1, -1} stands for no object, so the head starts without accidentals.
        c.notes[0].firstAccidental = c.notes[0].secondAccidental = {-1, -1};
        c.stemup = 1;
        // The default stem goes up from the right edge of the head's box, 30 rows or three spaces.
        // Tests that need a down stem replace these fields.
        c.stemtopx = c.stembottomx = x + 11;
        c.stemtopy = y - 30;
        c.stembottomy = y;
        return c;
    }
    static void AddChord(int32_t t, const engine::ChordRecord& c, int32_t system = 0) {
        // The chord goes to the last bar of the stave, so a bar added by a test takes the chords
        // that follow. The final argument is the stave's index on the page: system 1 has the
        // single stave 2.
        engine::AppendChordEvent(engine::LastResultBar(system, t), c, system == 0 ? t : 2);
    }
    // Two different indexes are passed: the stave's place within its system and, last, its index
    // on the page. Stave 2 opens the second system, so its place there is 0.
    bool Notes(int stave, int staff = 0) {
        return NotesFromEngineChords(staves_, stave == 2 ? 0 : stave, 3, notes_.data(), &noteCount_, staff,
                                     stave);
    }
    // The records' staff is counted from 0 within the system while staffInSystem counts from 1,
    // hence the subtraction.
    bool Symbols(int stave) {
        return TakeOverEngineSymbols(staves_, stave == 2 ? 0 : stave, symbols_.data(), &symbolCount_,
                                     staves_[stave].staffInSystem - 1, stave);
    }

    StaveRecord staves_[3];
    std::vector<NoteRecord> notes_;
    std::vector<SymbolRecord> symbols_;
    int32_t noteCount_ = 0, symbolCount_ = 0;
};

// ---------------------------------------------------------------- chords

TEST_F(EngineResultTest, DurationsFromShapesFlagsAndBeams) {
    // A solid head starts at 5 and loses one for each flag or, without flags, for each beam on the
    // fuller side: two left and three right give 5 - 3 = 2. Six beams would give -1 and stop at 0.
    // The open heads keep their own values, 8, 7 and 6. In these cases beamsRight is set where
    // flags decide, or where the right side has more beams than the left.
    struct Case {
        const char* name;
        int32_t shape, flags, left, right;
        int duration, beamed, beamsRight;
    } cases[] = {
        {"breve",                    engine::kShapeBreve,  0, 0, 0, 8, 0, 0},
        {"whole",                    engine::kShapeSBreve, 0, 0, 0, 7, 0, 0},
        {"half ignores beams",       engine::kShapeMinim,  0, 2, 0, 6, 0, 0},
        {"plain quarter",            engine::kShapeSolid,  0, 0, 0, 5, 0, 0},
        {"two flags",                engine::kShapeSolid,  2, 0, 0, 3, 0, 1},
        {"flags win over beams",     engine::kShapeSolid,  1, 3, 3, 4, 0, 1},
        {"beams 2 left, 3 right",    engine::kShapeSolid,  0, 2, 3, 2, 1, 1},
        {"beams 2 left, 1 right",    engine::kShapeSolid,  0, 2, 1, 3, 1, 0},
        {"six beams stop at 128ths", engine::kShapeSolid,  0, 6, 0, 0, 1, 0},
    };
    int32_t x = 40;
    for (const Case& c : cases) {
        engine::ChordRecord chord = HeadChord(x, 70, c.shape);
        chord.nflags = c.flags;
        chord.beam.nofleft = c.left;
        chord.beam.nofright = c.right;
        AddChord(0, chord);
        // Chords come back ordered by x, so moving each one 30 to the right keeps notes_[i] in
        // step with cases[i].
        x += 30;
    }
    ASSERT_TRUE(Notes(0));
    ASSERT_EQ(int(std::size(cases)), noteCount_);
    for (int i = 0; i < noteCount_; i++) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].duration, notes_[i].duration);
        EXPECT_EQ(cases[i].beamed, notes_[i].beamed);
        EXPECT_EQ(cases[i].beamsRight, notes_[i].beamsRight);
        EXPECT_EQ(kWeightRecognised, notes_[i].weight);
    }
}

TEST_F(EngineResultTest, HeadRecordGeometryAndConfidence) {
    engine::ChordRecord sure = HeadChord(60, 70);  // p 0: the middle line
    sure.naugdots = 1;
    AddChord(0, sure);
    engine::ChordRecord doubtful = HeadChord(100, 85);
    doubtful.notes[0].source = Object(100, 85, kHeadType, 100000);
    doubtful.notes[0].p = 3;
    doubtful.stemup = 0;  // a down stem at the head's left: x 100, ending at row 125
    doubtful.stemtopx = doubtful.stembottomx = 100;
    doubtful.stemtopy = 85;
    doubtful.stembottomy = 125;
    AddChord(0, doubtful);
    ASSERT_TRUE(Notes(0));
    ASSERT_EQ(2, noteCount_);
    SetStaveDrawingUnits(staves_, 0);
    // StaveLineUnit is read only after the drawing units are set for stave 0; the expected stem
    // offsets are measured with it.
    int u = StaveLineUnit;

    const NoteRecord& a = notes_[0];
    EXPECT_EQ(100, a.confidence);
    EXPECT_EQ(-5, a.doubt);
    EXPECT_EQ(60, a.left);
    EXPECT_EQ(71, a.right);
    EXPECT_EQ(65, a.top);
    EXPECT_EQ(75, a.bottom);
    // Steps count upwards from the engine's position, which counts downwards: 16 - p gives 16 for
    // the middle line and 13 for p = 3, one and a half spaces below it.
    EXPECT_EQ(16, a.step);
    EXPECT_EQ(1, a.dots);
    EXPECT_EQ(50, a.staveTopY);
    EXPECT_EQ(kSpace, a.space);
    EXPECT_EQ(0, a.stemDown);
    EXPECT_EQ(1, a.stemRight);      // up and on the normal side: at the head's right
    EXPECT_EQ(3, a.stemLength[1]);  // (65 - 40) / 10, rounded half up
    // The offset is the stem's column less the head's edge on the stem's side, plus 4 * u. A stem
    // exactly on the edge therefore gives 4 * u, not 0. An up stem on the right uses slot 1, and
    // the down stem on the left below uses slot 2 and is measured from the head's left edge.
    EXPECT_EQ(71 + 4 * u - 71, a.stemOffset[1]);
    EXPECT_EQ(0, a.stemLength[0] + a.stemLength[2] + a.stemLength[3]);

    const NoteRecord& b = notes_[1];
    EXPECT_EQ(90, b.confidence);
    // Doubt falls as confidence rises: here 95 - 90 = 5, and for the sure head above 95 - 100 =
    // -5.
    EXPECT_EQ(5, b.doubt);
    EXPECT_EQ(13, b.step);
    EXPECT_EQ(1, b.stemDown);
    EXPECT_EQ(0, b.stemRight);
    EXPECT_EQ(4, b.stemLength[2]);  // (125 - 90) / 10, rounded
    EXPECT_EQ(100 + 4 * u - 100, b.stemOffset[2]);
}

TEST_F(EngineResultTest, SmallNotesFollowTheSetting) {
    AddChord(0, HeadChord(60, 70, engine::kShapeGrace));
    // Leaving small notes out is no failure: the call still returns true and the count stays 0.
    ASSERT_TRUE(Notes(0));
    EXPECT_EQ(0, noteCount_);
    // Reading does not use up the result, so the same chord can be read again under the other
    // setting.
    PageReadingSettings.readSmallNotes = true;
    ASSERT_TRUE(Notes(0));
    ASSERT_EQ(1, noteCount_);
    EXPECT_EQ(1, notes_[0].cue);
    EXPECT_EQ(1, notes_[0].cueCopy);
    EXPECT_EQ(kDurationQuarter, notes_[0].duration);
}

TEST_F(EngineResultTest, OneCrossStaffPlaceholderPerChord) {
    engine::ChordRecord c = HeadChord(60, 70);
    c.notes[0].p = -4;  // the builder orders a chord's notes by position
    c.noteCount = 3;
    // The copy is taken before the cross-staff fields are set, so the new head inherits shape and
    // empty accidentals and differs from the first only in what follows.
    c.notes[1] = c.notes[0];
    c.notes[1].source = Object(60, 120);
    c.notes[1].staveoffset = 1;
    c.notes[1].p = -2;
    c.notes[2] = c.notes[1];
    c.notes[2].source = Object(60, 130);
    c.notes[2].p = 0;
    AddChord(0, c);
    ASSERT_TRUE(Notes(0));
    ASSERT_EQ(4, noteCount_);  // three heads and one copy after the first cross-staff head
    EXPECT_EQ(0, notes_[0].headForm);
    EXPECT_EQ(1, notes_[1].staffOffset);
    EXPECT_EQ(0, notes_[1].staff);
    EXPECT_EQ(1, notes_[2].staff);
    EXPECT_EQ(0, notes_[2].staffOffset);
    // Head form 4 marks the placeholder, a copy of the cross-staff head placed on the staff the
    // head points to. MakeRestSymbolsFromNotes later looks for this mark. The head itself keeps
    // staff 0 with offset 1, and the second cross-staff head brings no further copy.
    EXPECT_EQ(4, notes_[2].headForm);
    EXPECT_EQ(notes_[1].top, notes_[2].top);
    EXPECT_EQ(0, notes_[3].headForm);
}

TEST_F(EngineResultTest, NoPlaceholderOnAStaveOfAnotherSystem) {
    engine::ChordRecord c = HeadChord(60, 150);
    c.notes[0].staveoffset = 1;  // stave 1's "stave below" is stave 2, of the next system
    AddChord(1, c);
    ASSERT_TRUE(Notes(1, 1));
    // The head itself is still taken; only its copy is left out, since the next stave on the page
    // has another system number.
    EXPECT_EQ(1, noteCount_);
}

TEST_F(EngineResultTest, AccidentalsAndArticulationsBecomeItems) {
    struct Case {
        const char* name;
        int32_t accid;
        int16_t code;
    } cases[] = {
        {"sharp",         engine::kAccidSharp,        129},
        {"flat",          engine::kAccidFlat,         130},
        {"natural",       engine::kAccidNatural,      128},
        {"natural-sharp", engine::kAccidNaturalSharp, 133},
        {"natural-flat",  engine::kAccidNaturalFlat,  134},
    };
    int32_t x = 60;
    for (const Case& c : cases) {
        engine::ChordRecord chord = HeadChord(x, 70);
        chord.notes[0].accid = c.accid;
        // The accidental's box runs from x - 12 to x - 1, just left of the head. Its value 0 means
        // full confidence, which gives the item the doubt -5 expected below.
        chord.notes[0].firstAccidental = Object(x - 12, 70, 90);
        AddChord(0, chord);
        x += 40;
    }
    ASSERT_TRUE(Notes(0));
    ASSERT_EQ(int(std::size(cases)), noteCount_);
    for (int i = 0; i < noteCount_; i++) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(1, notes_[i].itemCount);
        EXPECT_EQ(cases[i].code, notes_[i].items[0].code);
        EXPECT_EQ(notes_[i].left - 12, notes_[i].items[0].left);
        EXPECT_EQ(-5, notes_[i].items[0].doubt);
        EXPECT_EQ(kWeightRecognised, notes_[i].items[0].weight);
    }
}

TEST_F(EngineResultTest, ArticulationsInTheirOrderThenTheAccidental) {
    engine::ChordRecord c = HeadChord(60, 70);
    c.staccato = c.accent = c.pause = c.tenuto = 1;
    c.nofmarks = 3;
    c.marks[0] = Object(60, 40, 101);
    c.marks[1] = Object(70, 30, 102);
    c.marks[2] = Object(80, 20, 103);
    c.notes[0].accid = engine::kAccidFlat;
    c.notes[0].firstAccidental = Object(45, 70, 91);
    AddChord(0, c);
    AddChord(0, c);
    ASSERT_TRUE(Notes(0));
    ASSERT_EQ(1, notes_[0].itemCount);  // "Read articulation" off: the accidental alone
    EXPECT_EQ(130, notes_[0].items[0].code);
    PageReadingSettings.readArticulation = true;
    // The count is the append position, so it goes back to 0 for the second reading to overwrite
    // notes_[0] rather than add after it.
    noteCount_ = 0;
    ASSERT_TRUE(Notes(0));
    const NoteRecord& n = notes_[0];
    ASSERT_EQ(4, n.itemCount);  // the tenuto is not taken from chords
    // The order is fixed by the reading, not by the order the flags are set in: accent 152,
    // staccato 149, pause 144. Each takes the next entry of marks, which gives the lefts 60, 70
    // and 80. The accidental comes last with its own object at 45.
    const int16_t codes[] = {152, 149, 144, 130};
    const int16_t lefts[] = {60, 70, 80, 45};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codes[i], n.items[i].code);
        EXPECT_EQ(lefts[i], n.items[i].left);
    }
}

TEST_F(EngineResultTest, ItemsStopAtTenAndUnusedCodesAreRefused) {
    engine::ChordRecord c = HeadChord(60, 70);
    AddChord(0, c);
    ASSERT_TRUE(Notes(0));
    EXPECT_FALSE(AddEngineNoteItem(135, notes_.data(), 0, c, 0));
    EXPECT_FALSE(AddEngineNoteItem(143, notes_.data(), 0, c, 0));
    // The two refused codes must not have used up places: exactly kMaxNoteItems further items fit,
    // and the one after them is refused without changing the count.
    for (int i = 0; i < kMaxNoteItems; i++) EXPECT_TRUE(AddEngineNoteItem(149, notes_.data(), 0, c, 0));
    EXPECT_FALSE(AddEngineNoteItem(149, notes_.data(), 0, c, 0));
    EXPECT_EQ(kMaxNoteItems, notes_[0].itemCount);
}

TEST_F(EngineResultTest, TwoSymbolAccidentalIsTheUnionOfALiveFirstAccidental) {
    engine::ChordRecord c = HeadChord(60, 70);
    c.notes[0].accid = engine::kAccidNaturalSharp;
    c.notes[0].firstAccidental = Object(30, 70, 92, 0);
    c.notes[0].secondAccidental = Object(42, 68, 90, 2000);
    AddChord(0, c);
    ASSERT_TRUE(Notes(0));
    const NoteItem& item = notes_[0].items[0];
    EXPECT_EQ(133, item.code);
    // The first box is columns 30 to 41, rows 65 to 75, and the second columns 42 to 53, rows 63
    // to 73, so their union is 30 to 53 by 63 to 75. The doubt comes from the mean of the two
    // values, (0 + 2000) / 2 = 1000.
    EXPECT_EQ(30, item.left);
    EXPECT_EQ(53, item.right);
    EXPECT_EQ(63, item.top);
    EXPECT_EQ(75, item.bottom);
    EXPECT_EQ(DoubtFromConfidence(EngineConfidence(1000)), item.doubt);
    // A first symbol that is no accidental leaves the box empty.
    c.notes[0].firstAccidental = Object(30, 70, 101, 0);
    ASSERT_TRUE(AddEngineNoteItem(133, notes_.data(), 0, c, 0));
    // The call added to the same note, so the new item is items[1]. Its box stays at the empty
    // box's starting limit, while its doubt is the one that full confidence gives.
    EXPECT_EQ(INT16_MIN, notes_[0].items[1].left);
    EXPECT_EQ(-5, notes_[0].items[1].doubt);
}

TEST_F(EngineResultTest, SpacingBelowOnePixelCountsAsOne) {
    AddChord(0, HeadChord(60, 70));
    // The model keeps spacing in units finer than a pixel, and 300 of them are less than one. The
    // spacing divides the stem's length, so it must not become 0; taken as 1 it gives (65 - 40) /
    // 1 = 25 instead of 3.
    engine::StaveModel[0].space = 300;
    ASSERT_TRUE(Notes(0));
    EXPECT_EQ(1, notes_[0].space);
    EXPECT_EQ(25, notes_[0].stemLength[1]);
}

TEST_F(EngineResultTest, NoteheadBoxesSpanOneSpaceAroundTheirRow) {
    engine::NoteheadObject head{};
    head.x0 = 100;
    head.x1 = 113;
    head.row = 72;
    head.stave = 0;
    engine::NoteheadObject* saved = engine::Noteheads;
    int32_t savedCount = engine::NoteheadCount;
    engine::Noteheads = &head;
    engine::NoteheadCount = 1;
    engine::SymbolBox b = EngineObjectBox(engine::kNoteheadObjectKind, 0);
    // The global list is put back before the checks, so that it does not go on pointing at the
    // local head after this test ends.
    engine::Noteheads = saved;
    engine::NoteheadCount = savedCount;
    EXPECT_EQ(100, b.x0);
    EXPECT_EQ(113, b.x1);
    // Only a row is stored for a notehead; the box is made from half a space either way, 72 - 5
    // and 72 + 5.
    EXPECT_EQ(67, b.y0);
    EXPECT_EQ(77, b.y1);
    EXPECT_TRUE(IsAbsentBox(EngineObjectBox(6, 0)));
    EXPECT_TRUE(IsAbsentBox(EngineObjectBox(-1, 0)));
}

TEST_F(EngineResultTest, EqualXKeepResultOrderAndLaterBarsFollow) {
    // This chord is added first but lies furthest right, so it must come last. The two at x 100
    // differ only in height, which shows that a tie keeps the order of adding: top 55 before top
    // 75.
    AddChord(0, HeadChord(200, 70));
    engine::ChordRecord first = HeadChord(100, 60), second = HeadChord(100, 80);
    AddChord(0, first);
    AddChord(0, second);
    ASSERT_TRUE(Notes(0));
    ASSERT_EQ(3, noteCount_);
    EXPECT_EQ(100, notes_[0].left);
    EXPECT_EQ(55, notes_[0].top);
    EXPECT_EQ(75, notes_[1].top);
    EXPECT_EQ(200, notes_[2].left);
}

TEST_F(EngineResultTest, StaveOutsideTheResultGivesNothing) {
    AddChord(0, HeadChord(60, 70));
    // System 0 holds two staves, so place 2 does not exist in it. A missing stave and, below, a
    // missing system both return false and leave the count at 0.
    EXPECT_FALSE(NotesFromEngineChords(staves_, 2, 3, notes_.data(), &noteCount_, 0, 0));
    StaveRecord beyond[3] = {staves_[0], staves_[1], staves_[2]};
    beyond[0].system = 5;
    EXPECT_FALSE(NotesFromEngineChords(beyond, 0, 3, notes_.data(), &noteCount_, 0, 0));
    EXPECT_EQ(0, noteCount_);
}

TEST_F(EngineResultTest, FullTableTakesNoMore) {
    AddChord(0, HeadChord(60, 70));
    noteCount_ = kMaxPageNotes;
    // A full table is not an error: the call returns true as usual and writes nothing past the
    // limit.
    EXPECT_TRUE(Notes(0));
    EXPECT_EQ(kMaxPageNotes, noteCount_);
}

// ---------------------------------------------------------------- symbols

TEST_F(EngineResultTest, TimeSignaturesAsDigitsOrOneSymbol) {
    struct Case {
        const char* name;
        int32_t showAsSymbol, top, bottom;
        std::vector<int> codes, topRows;
    } cases[] = {
        {"6/8",              0, 6,  8, {38, 40},     {4, 8}   },
        {"12/8",             0, 12, 8, {33, 34, 40}, {4, 4, 8}},
        {"4/4 as digits",    0, 4,  4, {36, 36},     {4, 8}   },
        {"4/4 as a symbol",  1, 4,  4, {42},         {6}      },
        {"2/2 as a symbol",  1, 2,  2, {43},         {6}      },
        {"3/4 drawn as one", 1, 3,  4, {35, 36},     {4, 8}   },
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        // SetUp already made bar 0, so a bar is added only from the second case on. Each case then
        // has a bar of its own, and the case index serves as the bar index.
        if (i > 0) engine::AddResultBar(0, 0);
        engine::ResultEvent e = TimeEvent(cases[i].top, cases[i].bottom, 40);
        e.time.showasalpha = cases[i].showAsSymbol;
        engine::ObjectRef source = Object(40, 70, kTimeType, 0);
        e.time.symbolType = source.kind;
        e.time.symbolIndex = source.index;
        engine::AppendBarEvent(0, 0, e);
    }
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        symbolCount_ = 0;
        TakeOverEngineTimeSignature(0, 0, int(i), symbols_.data(), &symbolCount_, 0, 0);
        ASSERT_EQ(int(c.codes.size()), symbolCount_);
        for (int k = 0; k < symbolCount_; k++) {
            // A digit's code is 32 plus the digit, so 12/8 gives 33, 34 and 40. Upper digits take
            // rows 4 to 8, lower ones 8 to 12, and a single sign 6 to 10. 3/4 has no such sign and
            // comes out as digits even when the symbol flag is set.
            EXPECT_EQ(c.codes[k], symbols_[k].code);
            EXPECT_EQ(c.topRows[k], symbols_[k].topRow);
            EXPECT_EQ(c.topRows[k] + 4, symbols_[k].bottomRow);
            EXPECT_EQ(40, symbols_[k].left);
            EXPECT_EQ(100, symbols_[k].confidence);
            EXPECT_EQ(0, symbols_[k].derived);
        }
    }
    // Digits need room for two records.
    symbolCount_ = kMaxPageSymbols - 1;
    TakeOverEngineTimeSignature(0, 0, 0, symbols_.data(), &symbolCount_, 0, 0);
    EXPECT_EQ(kMaxPageSymbols - 1, symbolCount_);
}

TEST_F(EngineResultTest, ClefCodesFromShapeAndLine) {
    // The line counts half spaces down from the middle line. The code goes up by one for each line
    // higher: alto gives 5 - line / 2, so -2 gives 6 and 4 gives 3; bass starts from 7 and treble
    // from 3 in the same way. The value is 1 for an octave down and 2 for an octave up.
    struct Case {
        const char* name;
        int32_t shape, line;
        int code, value;
    } cases[] = {
        {"treble",               engine::kResultClefTreble,      2,  2,  0},
        {"treble on the bottom", engine::kResultClefTreble,      4,  1,  0},
        {"treble 8 up",          engine::kResultClefTrebleUp8,   2,  2,  2},
        {"treble 8 down",        engine::kResultClefTrebleDown8, 2,  2,  1},
        {"bass",                 engine::kResultClefBass,        -2, 8,  0},
        {"bass on the middle",   engine::kResultClefBass,        0,  7,  0},
        {"bass 8 up",            engine::kResultClefBassUp8,     -2, 8,  2},
        {"bass 8 down",          engine::kResultClefBassDown8,   -2, 8,  1},
        {"alto",                 engine::kResultClefAlto,        0,  5,  0},
        {"alto on the 4th line", engine::kResultClefAlto,        -2, 6,  0},
        {"alto on the 2nd line", engine::kResultClefAlto,        2,  4,  0},
        {"alto on the 1st line", engine::kResultClefAlto,        4,  3,  0},
        {"no clef",              -1,                             0,  -1, 0},
    };
    int32_t x = 30;
    for (const Case& c : cases) {
        engine::ResultEvent e = ClefEvent(x);
        e.clef.shape = c.shape;
        e.clef.pitchposn = c.line;
        engine::ObjectRef source = {kClefType, engine::AddSymbol(kClefType, 0, x, 45, x + 15, 95, 70)};
        e.clef.symbolType = source.kind;
        e.clef.symbolIndex = source.index;
        engine::AppendBarEvent(0, 0, e);
        x += 20;
    }
    TakeOverEngineClefs(0, 0, 0, symbols_.data(), &symbolCount_, 0, 0);
    // The entry without a clef gives no record. It stands last, so the records before it still
    // match their cases by index.
    ASSERT_EQ(int(std::size(cases)) - 1, symbolCount_);
    for (int i = 0; i < symbolCount_; i++) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].code, symbols_[i].code);
        EXPECT_EQ(cases[i].value, symbols_[i].value);
        EXPECT_EQ(2, symbols_[i].topRow);  // the box starts half a space above the top line
        // Rows count two to a space, with the top line at 4 and the bottom line at 12. The box,
        // rows 45 to 95 of the page, ends half a space outside the stave at both ends and is
        // widened to whole spaces, giving 2 and 14.
        EXPECT_EQ(14, symbols_[i].bottomRow);
        EXPECT_EQ(50, symbols_[i].staveTopY);
        EXPECT_EQ(kSpace, symbols_[i].space);
        EXPECT_EQ(kWeightRecognised, symbols_[i].weight);
    }
}

TEST_F(EngineResultTest, RestsWithTheirCodesCountsAndItems) {
    struct Case {
        const char* name;
        int32_t shape;
        int code;
    } cases[] = {
        {"breve rest",     engine::kShapeBreveRest,     72},
        {"whole rest",     engine::kShapeSBreveRest,    71},
        {"quarter rest",   engine::kShapeCrotchetRest,  69},
        {"128th rest",     engine::kShapeHDSQuaverRest, 65},
        {"multi-bar rest", engine::kShapeMultiBarRest,  74},
        {"invisible rest", engine::kShapeInvisibleRest, -1},
    };
    int32_t x = 40;
    for (const Case& c : cases) {
        engine::ChordRecord rest = HeadChord(x, 70, c.shape);
        rest.notes[0].source = Object(x, 70, kRestType);
        rest.naugdots = 1;
        // Every listed rest carries a bar count of 12 and one dot. Only the multi-bar rest may use
        // the count as its value; the others must give their dots.
        rest.nofmmrestbars = 12;
        AddChord(0, rest);
        x += 30;
    }
    engine::ChordRecord marked = HeadChord(x, 70, engine::kShapeCrotchetRest);
    marked.notes[0].source = Object(x, 70, kRestType);
    marked.pause = marked.staccato = 1;
    marked.nofmarks = 2;
    marked.marks[0] = Object(x, 90, 101);
    marked.marks[1] = Object(x, 40, 104);
    AddChord(0, marked);
    AddChord(0, HeadChord(x + 30, 70));  // a head: not a rest

    TakeOverEngineRests(0, 0, 0, symbols_.data(), &symbolCount_, 0, 0);
    // The invisible rest and the head give nothing. The marked rest is the last record, which is
    // why the loop below stops one short and compares only the five listed rests.
    ASSERT_EQ(int(std::size(cases)), symbolCount_);  // five rests and the marked one
    for (int i = 0; i + 1 < symbolCount_; i++) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].code, symbols_[i].code);
        EXPECT_EQ(cases[i].code == 74 ? 12 : 1, symbols_[i].value);
    }
    const SymbolRecord& r = symbols_[symbolCount_ - 1];
    EXPECT_EQ(69, r.code);
    ASSERT_EQ(2, r.itemCount);
    EXPECT_EQ(149, r.items[0].code);  // staccato before pause, each taking the next mark
    EXPECT_EQ(90 - 5, r.items[0].top);
    EXPECT_EQ(144, r.items[1].code);
    EXPECT_EQ(40 - 5, r.items[1].top);
    // Code 143 is refused for a rest's marks just as it is for a note's items.
    EXPECT_FALSE(AddEngineMarkItem(143, symbols_.data(), symbolCount_ - 1, marked));
}

// The engine reads no rest shorter than a 32nd: a 64th rest comes as a 32nd one
// flag (a space) taller, and read as a 32nd it lengthened its bar.
TEST_F(EngineResultTest, RestFlagsCountedFromTheRestsHeight) {
    struct Case {
        const char* name;
        int32_t shape;
        int32_t spacesTall10;  // tenths of a space
        int code;
    } cases[] = {
        {"32nd rest, short",            engine::kShapeDSQuaverRest, 38, 66},
        {"32nd rest, tall",             engine::kShapeDSQuaverRest, 40, 66},
        {"64th rest, short",            engine::kShapeDSQuaverRest, 48, 65},
        {"64th rest, tall",             engine::kShapeDSQuaverRest, 50, 65},
        {"64th rest with a long stem",  engine::kShapeDSQuaverRest, 55, 65},
        {"16th rest stays a 16th",      engine::kShapeSQuaverRest,  50, 67},
        {"eighth rest stays an eighth", engine::kShapeQuaverRest,   50, 68},
    };
    int32_t x = 40;
    for (const Case& c : cases) {
        engine::ChordRecord rest = HeadChord(x, 70, c.shape);
        // Tenths of a space keep the heights in whole numbers: 48 gives 48 rows at a space of 10.
        // The cases put the change from code 66 to 65 between 4.0 and 4.8 spaces; 5.5 spaces still
        // moves the code by one step, and only the 32nd shape is adjusted.
        const int32_t tall = c.spacesTall10 * kSpace / 10;
        // The bottom is the top plus the full height, because halving an odd height loses a row:
        // 55 gives 43 to 98, whereas 70 + 27 would stop at 97.
        rest.notes[0].source = {
            kRestType, engine::AddSymbol(kRestType, 0, x, 70 - tall / 2, x + 11, 70 - tall / 2 + tall, 70)};
        AddChord(0, rest);
        x += 30;
    }
    TakeOverEngineRests(0, 0, 0, symbols_.data(), &symbolCount_, 0, 0);
    ASSERT_EQ(int(std::size(cases)), symbolCount_);
    for (int i = 0; i < symbolCount_; i++) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].code, symbols_[i].code);
    }
}

TEST_F(EngineResultTest, BarLineCodesAndWidths) {
    SetStaveDrawingUnits(staves_, 0);
    int u = StaveLineUnit;
    struct Case {
        const char* name;
        int32_t type;
        int code, left, right;
    } cases[] = {
        {"single",       engine::kBarSingle,           48, 99,     101    },
        {"double",       engine::kBarDouble,           54, 99,     101    },
        {"right repeat", engine::kBarRightRepeat,      50, 99,     101    },
        {"left repeat",  engine::kBarLeftRepeat,       51, 99 - u, 101    },
        {"back to back", engine::kBarBackToBackRepeat, 52, 99 - u, 101 + u},
        {"thin-thick",   engine::kBarThinThick,        55, 99,     101    },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is built anew for each type, so that the bar read is always bar 0 of a result
        // with one bar line. The header must exist before the page, and the page before the bar.
        engine::ReleaseRecognitionResult();
        engine::InitResultHeader();
        engine::AddResultPage("page.tif");
        engine::AddResultBar(0, 0);
        CloseBar(0, 100, c.type);
        symbolCount_ = 0;
        TakeOverEngineBarline(0, 0, 0, symbols_.data(), &symbolCount_, 0, 0);
        ASSERT_EQ(1, symbolCount_);
        EXPECT_EQ(c.code, symbols_[0].code);
        // The line at x 100 is given one column either side, 99 to 101. A left repeat reaches one
        // unit further left, and a back-to-back repeat one unit further both ways.
        EXPECT_EQ(c.left, symbols_[0].left);
        EXPECT_EQ(c.right, symbols_[0].right);
        EXPECT_EQ(100, symbols_[0].confidence);
        EXPECT_EQ(-5, symbols_[0].doubt);
        EXPECT_EQ(4, symbols_[0].topRow);
        EXPECT_EQ(12, symbols_[0].bottomRow);
    }
}

TEST_F(EngineResultTest, LeftRepeatOverAnEarlierRightRepeatMakesOneRecord) {
    CloseBar(0, 150, engine::kBarRightRepeat);
    engine::AddResultBar(0, 0);
    CloseBar(0, 150, engine::kBarLeftRepeat);
    engine::AddResultBar(0, 0);
    engine::CloseWithInventedBarline(0, 0);
    ASSERT_TRUE(Symbols(0));
    ASSERT_EQ(2, symbolCount_);  // the invented bar line is not taken
    EXPECT_EQ(50, symbols_[0].code);
    // The earlier record is not removed but marked with the dropped doubt, so the table still
    // counts two records while only the left repeat stands.
    EXPECT_EQ(kDoubtDropped, symbols_[0].doubt);
    EXPECT_EQ(51, symbols_[1].code);
    SetStaveDrawingUnits(staves_, 0);
    EXPECT_EQ(149 - StaveLineUnit, symbols_[1].left);
    EXPECT_EQ(151, symbols_[1].right);
}

TEST_F(EngineResultTest, TablatureStavesTakeOnlyBarLines) {
    engine::ResultEvent clef = ClefEvent(30);
    engine::ObjectRef source = Object(30, 70, kClefType);
    clef.clef.symbolType = source.kind;
    clef.clef.symbolIndex = source.index;
    engine::AppendBarEvent(0, 0, clef);
    engine::ChordRecord rest = HeadChord(80, 70, engine::kShapeCrotchetRest);
    rest.notes[0].source = Object(80, 70, kRestType);
    AddChord(0, rest);
    CloseBar(0, 200);
    // The same three events are read twice and only the stave's kind changes, so the difference
    // between one record and three comes from the kind alone.
    staves_[0].kind = kStaveTablature;
    ASSERT_TRUE(Symbols(0));
    ASSERT_EQ(1, symbolCount_);
    EXPECT_EQ(kSymbolBarLine, symbols_[0].code);
    staves_[0].kind = kStaveSpacingFromOthers;
    symbolCount_ = 0;
    ASSERT_TRUE(Symbols(0));
    EXPECT_EQ(3, symbolCount_);
}

TEST_F(EngineResultTest, SymbolTakeOverOutsideTheResultOrTheModel) {
    EXPECT_FALSE(TakeOverEngineSymbols(staves_, 2, symbols_.data(), &symbolCount_, 0, 0));
    EXPECT_EQ(0, symbolCount_);
    // A stave outside the model ends in an exception, unlike a stave outside the result, which
    // gives false. The model has staves 0 to 2, so 3 and -1 lie just past either end.
    EXPECT_THROW(AppendEngineSymbolRecord(symbols_.data(), 0, {-1, -1}, 0, 3), engine::EngineFatalError);
    EXPECT_THROW(AppendEngineSymbolRecord(symbols_.data(), 0, {-1, -1}, 0, -1), engine::EngineFatalError);
}

TEST_F(EngineResultTest, BigSymbolsTakeOverAndSortThePage) {
    CloseBar(0, 300);
    CloseBar(1, 250);
    // Stave 1 is read first, so the final order, staff 0 before staff 1, must come from sorting
    // and not from the order of the calls. The empty plane has no ink, so both records come from
    // the engine's bar lines.
    ASSERT_TRUE(FindBigSymbols(BitPlane(), staves_, 3, 1, symbols_.data(), &symbolCount_, 1, 0, false));
    ASSERT_TRUE(FindBigSymbols(BitPlane(), staves_, 3, 0, symbols_.data(), &symbolCount_, 0, 0, false));
    ASSERT_EQ(2, symbolCount_);
    EXPECT_EQ(0, symbols_[0].staff);
    EXPECT_EQ(1, symbols_[1].staff);
    // Seven lines make the stave an unknown one: the call still returns true, but stave 0's bar
    // line is not added a second time.
    staves_[0].lineCount = 7;
    ASSERT_TRUE(FindBigSymbols(BitPlane(), staves_, 3, 0, symbols_.data(), &symbolCount_, 0, 0, false));
    EXPECT_EQ(2, symbolCount_);
}

// ---------------------------------------------------------------- object queries

// A chord on stave 0: head at 100..111 around row 70, stem x 111 from row 40
// to 70, an accidental at 85..96, a second attached object at 85..96 below,
// and a mark at 100..111 around row 30; a clef at 30..41.
class EngineObjectsTest : public EngineResultTest {
protected:
    void SetUp() override {
        EngineResultTest::SetUp();
        engine::ChordRecord c = HeadChord(100, 70);
        c.notes[0].firstAccidental = Object(85, 70, 90);
        c.notes[0].secondAccidental = Object(85, 90, 91);
        c.nofmarks = 1;
        c.marks[0] = Object(100, 30, 101);
        AddChord(0, c);
        engine::ResultEvent clef = ClefEvent(30);
        engine::ObjectRef source = Object(30, 70, kClefType);
        clef.clef.symbolType = source.kind;
        clef.clef.symbolIndex = source.index;
        engine::AppendBarEvent(0, 0, clef);
    }
    // The answer is the right column of the object met, or -1 for none. Bits in the mask leave
    // kinds out, so 0 looks at everything; 0x37FF leaves the stems, and without its bit 0x1000 the
    // accidentals count as well. The argument e widens what is looked for, as the grace stem test
    // shows.
    int Find(int stave, int x0, int y0, int x1, int y1, int mask, int e = 0) {
        return FindEngineObjectInBox(staves_, 3, stave, x0, y0, x1, y1, mask, e);
    }
};

TEST_F(EngineObjectsTest, MasksChooseTheKindsLookedAt) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        int stems, stemsAndAttachments, all;  // answers under 0x37FF, 0x27FF and 0
    } cases[] = {
        {"head",              100, 68, 104, 72, -1,  -1,  111},
        {"stem",              109, 45, 113, 50, 111, 111, 111},
        {"accidental",        86,  68, 90,  72, -1,  96,  96 },
        {"accidental, grown", 86,  58, 90,  62, -1,  96,  96 },
        {"second attached",   86,  88, 90,  92, -1,  96,  96 },
        {"chord mark",        100, 28, 104, 32, -1,  -1,  111},
        {"clef",              30,  68, 34,  72, -1,  -1,  41 },
        {"empty paper",       250, 68, 260, 72, -1,  -1,  -1 },
        {"stem's right edge", 111, 45, 120, 50, 111, 111, 111},
        {"head's right edge", 111, 74, 120, 76, -1,  -1,  -1 },
    };
    // Two edges matter here. The accidental covers rows 65 to 75 yet answers a box of rows 58 to
    // 62, so it is grown upwards. A head's right column 111 does not count as part of it, while a
    // stem standing on that column does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stems, Find(0, c.x0, c.y0, c.x1, c.y1, 0x37FF));
        EXPECT_EQ(c.stemsAndAttachments, Find(0, c.x0, c.y0, c.x1, c.y1, 0x27FF));
        EXPECT_EQ(c.all, Find(0, c.x0, c.y0, c.x1, c.y1, 0));
    }
}

TEST_F(EngineObjectsTest, NeighbouringStavesGiveOnlyTheNotesPointingHere) {
    engine::ChordRecord c = HeadChord(200, 70);
    c.noteCount = 2;
    c.notes[0].p = -4;
    c.notes[1] = c.notes[0];
    c.notes[1].p = 0;
    // The offset alone makes this note belong to stave 1. The chord stays in stave 0's bar, so a
    // query for stave 1 has to look through its neighbour's chords too.
    c.notes[1].staveoffset = 1;
    c.notes[1].source = Object(200, 125);
    AddChord(0, c);
    AddChord(0, HeadChord(300, 125));  // all on stave 0, though drawn low
    EXPECT_EQ(211, Find(1, 200, 123, 204, 127, 0));
    EXPECT_EQ(-1, Find(1, 200, 66, 204, 70, 0x800));  // stave 0's own head is not stave 1's
    EXPECT_EQ(-1, Find(1, 300, 123, 304, 127, 0));
    EXPECT_EQ(-1, Find(2, 300, 123, 304, 127, 0));  // stave 2 begins the next system
    StaveRecord beyond = staves_[2];
    beyond.system = 4;
    // A stave whose system the result does not hold answers 0, which is distinct from the -1 for
    // nothing found.
    EXPECT_EQ(0, FindEngineObjectInBox(&beyond, 1, 0, 0, 0, 10, 10, 0, 0));
}

TEST_F(EngineObjectsTest, BeamedGraceStemEndsOnlyWhenAsked) {
    engine::ChordRecord grace = HeadChord(200, 70, engine::kShapeGrace);
    grace.beam.nofright = 1;  // up stem at x 211, top row 40
    AddChord(0, grace);
    EXPECT_EQ(-1, Find(0, 213, 41, 215, 43, 0x800));
    // With e = 4 the end of the stem at 211 is stretched to 215 on the beamed side, so the box
    // from 213 meets it and the answer is the stretched right edge. The same box without the
    // 0x4000 bit finds nothing.
    EXPECT_EQ(215, Find(0, 213, 41, 215, 43, 0x4800, 4));
    EXPECT_EQ(-1, Find(0, 205, 41, 209, 43, 0x4800, 4));  // beams go right only
}

// A scan asks thousands of boxes of one result: inside a scope the answers
// come from lists walked once per stave, mask and widening, and must be the
// walk's answers for every box, mask and stave (boxes wider than the gap
// between the accidental and the head meet both: the first in the walk's
// order answers, however many column bands the box and the objects span);
// a scope ended leaves the result to be walked afresh.
TEST_F(EngineObjectsTest, ListsKeptInAScopeGiveTheWalksAnswers) {
    engine::ChordRecord grace = HeadChord(200, 70, engine::kShapeGrace);
    grace.beam.nofright = 1;
    AddChord(0, grace);
    CloseBar(0, 240);
    engine::AddResultFloatingSymbol(0, 0, 40, 64, 290, 74);     // wide, walked after the heads it covers
    engine::AddResultFloatingSymbol(0, 0, 160, 100, 130, 110);  // its columns given right to left
    engine::AddResultFloatingSymbol(0, 0, -40, 40, -8, 50);     // left of the page
    const int masks[][2] = {
        {0,      0},
        {0x37FF, 0},
        {0x27FF, 0},
        {0x800,  0},
        {0x4800, 4}
    };
    // Asks 3 staves, 5 masks, 14 rows, 53 columns and 2 widths, 22260 boxes in a fixed order, so
    // that two runs can be compared element by element. The first columns are negative and so lie
    // left of the page.
    auto answers = [&] {
        std::vector<int> all;
        for (int stave = 0; stave < 3; stave++)
            for (const auto& m : masks)
                for (int y = 20; y < 140; y += 9)
                    for (int x = -50; x < 320; x += 7)
                        for (int w : {12, 70}) all.push_back(Find(stave, x, y, x + w, y + 6, m[0], m[1]));
        return all;
    };
    const std::vector<int> walked = answers();
    // Guards the comparison: if nearly every answer were -1, equal lists would prove little.
    ASSERT_GT(std::count_if(walked.begin(), walked.end(), [](int a) { return a > 0; }), 20);
    {
        EngineObjectListScope scope;
        EXPECT_EQ(walked, answers());
        {
            // A scope inside another must give the same answers, and its end must leave the outer
            // scope working, which the third comparison checks.
            EngineObjectListScope inner;
            EXPECT_EQ(walked, answers());
        }
        EXPECT_EQ(walked, answers());
    }
    // The result is changed after the scope has ended. Lists kept beyond it would not know this
    // head; a fresh walk finds it and answers its right edge, 250 + 11.
    AddChord(0, HeadChord(250, 70));
    EXPECT_EQ(261, Find(0, 250, 68, 254, 72, 0));
}

TEST_F(EngineObjectsTest, ColumnsOfTheIncludedObjects) {
    engine::AddResultFloatingSymbol(0, 0, 150, 200, 160, 210);  // far below stave 0
    engine::AddResultFloatingSymbol(0, 0, 170, 45, 180, 55);
    std::vector<uint8_t> columns(resulttest::kPageWidth, 0);
    MarkEngineObjectColumns(columns.data(), int(columns.size()), staves_, 3, 0, 0);
    SetStaveDrawingUnits(staves_, 0);
    int u = StaveLineUnit;
    auto marked = [&](int from, int to) {  // to excluded
        for (int x = from; x < to; x++)
            if (!columns[x]) return false;
        return true;
    };
    EXPECT_TRUE(marked(30, 41));
    EXPECT_FALSE(columns[41]);  // a clef's right column is left out
    EXPECT_TRUE(marked(85, 96));
    EXPECT_TRUE(marked(100, 112));  // the head with its right column
    // A stem marks a band 2 * u wide, from 111 - u up to but not including 111 + u. That is why
    // the mask leaving just the stems gives a count of exactly 2 * u below.
    EXPECT_TRUE(marked(111 - u, 111 + u));
    EXPECT_FALSE(columns[111 + u]);
    EXPECT_TRUE(marked(170, 180));
    EXPECT_FALSE(columns[155]);
    EXPECT_FALSE(columns[84]);

    // The map is cleared between calls so that the count reflects one call and not columns marked
    // by an earlier one.
    std::fill(columns.begin(), columns.end(), 0);
    MarkEngineObjectColumns(columns.data(), int(columns.size()), staves_, 3, 0, 0x37FF);
    EXPECT_EQ(2 * u, std::count(columns.begin(), columns.end(), 1));
    std::fill(columns.begin(), columns.end(), 0);
    MarkEngineObjectColumns(columns.data(), int(columns.size()), staves_, 3, 2, 0);
    EXPECT_EQ(0, std::count(columns.begin(), columns.end(), 1));
}

TEST_F(EngineResultTest, StandardStavesToTheEndOfTheSystem) {
    StaveRecord staves[4] = {ReadingStave(50, 0, 1), ReadingStave(110, 0, 2, kStaveTablature),
                             ReadingStave(170, 0, 3, kStaveSpacingFromOthers), ReadingStave(250, 1, 1)};
    // Counting starts at the given stave and stops where the system number changes. From stave 0
    // the tablature in between is skipped and the other two count; from the tablature itself only
    // the one after it is left.
    EXPECT_EQ(2, CountStandardStavesInSystem(staves, 4, 0));
    EXPECT_EQ(1, CountStandardStavesInSystem(staves, 4, 1));
    EXPECT_EQ(1, CountStandardStavesInSystem(staves, 4, 3));
}

// ---------------------------------------------------------------- slurs

TEST_F(EngineResultTest, SlurArcsAgainstBoxes) {
    // The ends lie at row 100, columns 100 and 200, and a negative radius bends the arc upwards.
    // It rises 60 - sqrt(60 * 60 - 50 * 50), about 26.8 rows. Only the line itself counts, so a
    // box between the arc and its chord is not crossed.
    engine::AddResultSlur(0, -60, 100, 100, 100, 200);  // bulges up to row 73
    engine::AddResultSlur(2, 60, 230, 100, 230, 200);   // bulges down to row 256
    struct Case {
        const char* name;
        int system, left, top, right, bottom;
        bool crosses;
    } cases[] = {
        {"across the apex",     0, 140, 70,  160, 80,  true },
        {"below the apex",      0, 140, 85,  160, 95,  false},
        {"above the apex",      0, 140, 60,  160, 70,  false},
        {"right of the slur",   0, 210, 60,  230, 120, false},
        {"over its left end",   0, 90,  95,  105, 105, true },
        {"downward arc's apex", 1, 140, 250, 160, 260, true },
        {"other system's rows", 1, 140, 70,  160, 80,  false},
        {"system beyond",       5, 140, 70,  160, 80,  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.crosses, SlurArcCrossesBox(c.system, c.left, c.top, c.right, c.bottom));
    }
}

TEST_F(EngineResultTest, SlursWithoutACircleArePassedOverOrClamped) {
    engine::AddResultSlur(0, -20, 100, 100, 100, 200);  // radius below half the chord: no real centre
    engine::AddResultSlur(0, -60, 150, 300, 150, 360);
    engine::ResultSystem& system = engine::RecognitionResult.pages[0].systems[0];
    ASSERT_EQ(2, system.slurCount);
    // At the ends the roots are negative: taken as 0, the arc lies on the chord.
    EXPECT_TRUE(SlurArcCrossesBox(0, 95, 95, 105, 105));
    // A radius of 0 cannot give a circle, so the slur is passed over: the same box that was
    // crossed a moment ago no longer is.
    system.slurs[0].radiusPixels = 0;
    EXPECT_FALSE(SlurArcCrossesBox(0, 95, 95, 105, 105));
    // The second slur is shrunk to a single point. Without a chord it has no direction to build an
    // arc on, and it too is passed over.
    system.slurs[1].rightPixelX = system.slurs[1].leftPixelX;
    system.slurs[1].rightPixelY = system.slurs[1].leftPixelY;
    EXPECT_FALSE(SlurArcCrossesBox(0, 290, 140, 310, 160));
    engine::ReleaseRecognitionResult();
    EXPECT_FALSE(SlurArcCrossesBox(0, 95, 95, 105, 105));
}

// ---------------------------------------------------------------- note stages

NoteRecord ScannedNote(int left, int top, int duration, int staff = 0) {
    NoteRecord n;
    // Zeroing first gives every field not set below a neutral value, such as no stem, no items,
    // doubt 0 and head form 0. The cases rely on this when they change one or two fields.
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + 12);
    n.top = int16_t(top);
    n.bottom = int16_t(top + kSpace);
    n.duration = duration;
    n.staff = int16_t(staff);
    n.weight = 6;
    n.space = kSpace;
    return n;
}

SymbolRecord Symbol(int code, int left, int right, int topRow, int bottomRow, int doubt, int weight) {
    SymbolRecord r;
    std::memset(&r, 0, sizeof r);
    r.code = int16_t(code);
    r.left = int16_t(left);
    r.right = int16_t(right);
    r.topRow = int16_t(topRow);
    r.bottomRow = int16_t(bottomRow);
    r.doubt = int16_t(doubt);
    r.weight = int16_t(weight);
    r.space = kSpace;
    return r;
}

TEST_F(EngineResultTest, NeighbourSupportOfASymbol) {
    struct Case {
        const char* name;
        std::vector<SymbolRecord> records;  // the first is scored
        int support;
    };
    SymbolRecord bar = Symbol(kSymbolBarLine, 100, 102, 4, 12, 0, 3);
    SymbolRecord upper = Symbol(36, 104, 112, 4, 8, 0, 0), lower = Symbol(36, 104, 112, 8, 12, 0, 0);
    SymbolRecord far = lower;
    far.left = 113;  // beyond the bar line's right + one space
    SymbolRecord otherStaff = lower;
    otherStaff.staff = 1;
    // The score starts from the record's own weight. A bar line gains 64 when both digits of a
    // time signature follow on its staff within one space: its right is 102, so a left of 112
    // still counts and 113 does not. A treble clef on either line gains 10, hence 4 + 10 = 14,
    // while the bass clef keeps its 4.
    Case cases[] = {
        {"bar line before a time signature", {bar, upper, lower},            3 + 64},
        {"only its upper digit",             {bar, upper},                   3     },
        {"lower digit too far",              {bar, upper, far},              3     },
        {"lower digit on another staff",     {bar, upper, otherStaff},       3     },
        {"treble clef",                      {Symbol(2, 0, 9, 0, 15, 0, 4)}, 14    },
        {"French violin clef",               {Symbol(1, 0, 9, 0, 15, 0, 0)}, 10    },
        {"bass clef",                        {Symbol(8, 0, 9, 2, 10, 0, 4)}, 4     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.support, ScoreSymbolNeighbours(c.records.data(), int32_t(c.records.size()), 0));
    }
    // A left neighbour list of the classifier: a bar line within two spaces counts 7.
    NeighbourLists saved = gSymbolClassifierTables.left;
    gSymbolClassifierTables.left.count = 1;
    gSymbolClassifierTables.left.typeCode[0][0] = kSymbolBarLine;
    gSymbolClassifierTables.left.distance[0][0] = 2;
    gSymbolClassifierTables.left.weight[0][0] = 7;
    gSymbolClassifierTables.left.typeCode[0][1] = 0;
    SymbolRecord rest = Symbol(69, 115, 125, 6, 10, 0, 0);
    // List ids count from 1, so id 1 means the entries at index 0 filled in above. The type code 0
    // after the first entry ends the list.
    rest.leftListId = 1;
    std::vector<SymbolRecord> near = {rest, bar}, away = {rest, bar};
    away[1].right = 94;  // 21 pixels left of the rest: beyond two spaces
    int nearSupport = ScoreSymbolNeighbours(near.data(), 2, 0);
    int awaySupport = ScoreSymbolNeighbours(away.data(), 2, 0);
    // The classifier's table is global and is restored before the checks, so a failed expectation
    // cannot leave the altered list to other tests.
    gSymbolClassifierTables.left = saved;
    EXPECT_EQ(7, nearSupport);
    EXPECT_EQ(0, awaySupport);
}

TEST_F(EngineResultTest, PlaceholdersBecomeRestsOnTheirStaff) {
    notes_[0] = ScannedNote(60, 115, kDurationQuarter, 1);
    notes_[0].headForm = 4;
    notes_[0].dots = 1;
    notes_[0].downStemMark = 1;
    notes_[0].doubt = -3;
    notes_[0].confidence = 98;
    notes_[1] = ScannedNote(80, 65, kDurationQuarter, 0);
    notes_[2] = ScannedNote(90, 115, 9, 1);  // longer than a breve: no rest
    notes_[2].headForm = 4;
    noteCount_ = 3;
    symbols_[0] = Symbol(kSymbolBarLine, 200, 202, 4, 12, 0, 0);
    symbols_[0].staff = 1;
    symbolCount_ = 1;
    MakeRestSymbolsFromNotes(staves_, 0, 3, notes_.data(), &noteCount_, symbols_.data(), &symbolCount_);
    // Both placeholders leave the note table, also the one whose duration 9 has no rest to match;
    // the ordinary note moves up to index 0.
    ASSERT_EQ(1, noteCount_);
    EXPECT_EQ(80, notes_[0].left);
    ASSERT_EQ(2, symbolCount_);
    const SymbolRecord& r = symbols_[0];  // sorted before the bar line
    EXPECT_EQ(kSymbolQuarterRest, r.code);
    EXPECT_EQ(1, r.staff);
    // The rest takes its details from the placeholder: dots become the value, the down-stem mark
    // the voice, and doubt and confidence are copied. The derived flag sets it apart from signs
    // read from the engine, which have 0 there.
    EXPECT_EQ(1, r.value);
    EXPECT_EQ(1, r.voice);
    EXPECT_EQ(-3, r.doubt);
    EXPECT_EQ(98, r.confidence);
    EXPECT_EQ(115, r.staveTopY);
    EXPECT_EQ(1, r.derived);
    EXPECT_EQ(4, r.topRow);  // from the top line (110) to the second space's line (130)
    EXPECT_EQ(8, r.bottomRow);
    EXPECT_EQ(kSymbolBarLine, symbols_[1].code);
}

TEST_F(EngineResultTest, PlaceholderGoesWithoutARestWhenTheTableIsFull) {
    notes_[0] = ScannedNote(60, 115, kDurationQuarter, 1);
    notes_[0].headForm = 4;
    noteCount_ = 1;
    symbolCount_ = kMaxPageSymbols;
    MakeRestSymbolsFromNotes(staves_, 0, 3, notes_.data(), &noteCount_, symbols_.data(), &symbolCount_);
    // The placeholder must go even when no rest can be stored, since left in place it would count
    // as a real note on a staff where none is drawn.
    EXPECT_EQ(0, noteCount_);
    EXPECT_EQ(kMaxPageSymbols, symbolCount_);
}

TEST_F(EngineResultTest, SymbolNoteConflicts) {
    SetStaveDrawingUnits(staves_, 0);
    int u = StaveLineUnit;
    struct Case {
        const char* name;
        SymbolRecord symbol;
        NoteRecord note;
        bool symbolStays, noteStays;
    };
    NoteRecord whole = ScannedNote(100, 70, kDurationWhole);
    NoteRecord quarter = ScannedNote(100, 70, kDurationQuarter);
    NoteRecord stemmed = quarter;
    stemmed.stemRight = 1;
    stemmed.stemLength[1] = 3;
    // An offset of 4 * u puts the stem exactly on the head's right edge, column 112. That lies
    // inside the rest's columns 108 to 116, so the rest is taken as a misread piece of the stem.
    stemmed.stemOffset[1] = int16_t(4 * u);  // stem x 112, rows 35 .. 80
    NoteRecord strong = quarter;
    strong.doubt = -5;
    NoteRecord engineNote = quarter;
    engineNote.weight = kWeightRecognised;
    NoteRecord cue = strong;
    cue.cue = 1;
    // A time digit's bowl read as a head is centred inside the digit; a note
    // beside the signature may reach into its box but is centred outside it.
    NoteRecord beside = strong;
    // The centre is now (112 + 134) / 2 = 123, outside the digit's columns 95 to 120 although the
    // boxes overlap. The plain head at 100 to 112 has its centre at 106, inside them.
    beside.left = 112;
    beside.right = 134;
    // A lower doubt makes the stronger record. Several cases differ in one property, so that a
    // changed outcome points to its rule: the strong note and the cue share doubt -5 against the
    // same clef, yet the cue goes; the same key sign removes a scanned note but leaves one with
    // the engine's weight.
    Case cases[] = {
        {"quarter rest in a whole head",     Symbol(69, 102, 110, 6, 10, 0,   0),   whole,      false, true },
        {"quarter rest on a stem",           Symbol(69, 108, 116, 4, 8,  -5,  0),   stemmed,    false, true },
        {"weaker note under an engine key",  Symbol(16, 95,  120, 4, 12, -5,  100), quarter,    true,  false},
        {"engine notes are not compared",    Symbol(16, 95,  120, 4, 12, -5,  100), engineNote, true,  true },
        {"engine clef is not compared",      Symbol(2,  95,  120, 2, 14, -5,  100), quarter,    true,  true },
        {"sure digit: note beside stays",    Symbol(36, 95,  120, 4, 8,  -70, 0),   beside,     true,  true },
        {"sure digit: head inside goes",     Symbol(36, 95,  120, 4, 8,  -70, 0),   strong,     true,  false},
        {"engine digit: head inside goes",   Symbol(40, 95,  120, 4, 8,  0,   100), strong,     true,  false},
        {"engine digit: note beside stays",  Symbol(40, 95,  120, 4, 8,  0,   100), beside,     true,  true },
        {"lone digit beats a weak note",     Symbol(36, 95,  120, 4, 8,  0,   8),   quarter,    true,  false},
        {"rest beside a stronger note goes", Symbol(68, 95,  120, 4, 12, 5,   0),   strong,     false, true },
        {"clef and stronger note both stay", Symbol(2,  95,  120, 4, 12, 5,   0),   strong,     true,  true },
        {"a small note always goes",         Symbol(2,  95,  120, 4, 12, 5,   0),   cue,        true,  false},
        {"bar line is left alone",           Symbol(48, 95,  120, 4, 12, 5,   0),   quarter,    true,  true },
        {"half rest is left alone",          Symbol(70, 95,  120, 4, 12, 5,   0),   whole,      true,  true },
        {"rest right of the note",           Symbol(69, 130, 140, 6, 10, 0,   0),   whole,      true,  true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        symbols_[0] = c.symbol;
        notes_[0] = c.note;
        // With one symbol and one note per case, the two counts afterwards say which of them
        // survived.
        symbolCount_ = noteCount_ = 1;
        ResolveSymbolNoteConflicts(notes_.data(), &noteCount_, symbols_.data(), &symbolCount_, staves_, 3, 0);
        EXPECT_EQ(c.symbolStays ? 1 : 0, symbolCount_);
        EXPECT_EQ(c.noteStays ? 1 : 0, noteCount_);
    }
}

TEST_F(EngineResultTest, OneSymbolDeletesEveryWeakerNoteItCovers) {
    // The sign spans columns 95 to 160 and so covers two neighbouring notes. Removing the first
    // closes the gap in the table, and the second must still be compared after that.
    symbols_[0] = Symbol(16, 95, 160, 4, 12, -5, 100);
    symbols_[1] = Symbol(69, 300, 310, 6, 10, 0, 0);
    symbolCount_ = 2;
    notes_[0] = ScannedNote(100, 70, kDurationQuarter);
    notes_[1] = ScannedNote(130, 60, kDurationQuarter);
    notes_[2] = ScannedNote(300, 60, kDurationWhole);
    notes_[2].staff = 1;  // another staff: not compared with the rest
    noteCount_ = 3;
    ResolveSymbolNoteConflicts(notes_.data(), &noteCount_, symbols_.data(), &symbolCount_, staves_, 3, 0);
    ASSERT_EQ(1, noteCount_);
    EXPECT_EQ(300, notes_[0].left);
    // The rest at 300 overlaps a whole head, which would remove it on the same staff. That it is
    // still there shows that the staff is compared before the boxes decide.
    EXPECT_EQ(2, symbolCount_);
}

}  // namespace engineresult_test
