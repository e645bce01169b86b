// What page reading takes over from the engine's recognition result: chords as
// note records, bar events as symbol records, the object queries over the
// result, the slur test, and the two note stages that follow (placeholders to
// rests, symbol-note conflicts). Results are built with the engine's own
// result builders on a page of two systems (staves 0 and 1, then stave 2).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

namespace {

using resulttest::kSpace;

const int32_t kHeadType = 100;  // a result symbol type: the heads' boxes come from the symbol list
const int32_t kRestType = 43;
const int32_t kClefType = 80;
const int32_t kTimeType = 1042;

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
    void TearDown() override {
        PageReadingSettings = ReadingSettings();
        ResultFixture::TearDown();
    }
    // A head (or rest) object whose box is x .. x + 11 around row y.
    static engine::ObjectRef Object(int32_t x, int32_t y, int32_t type = kHeadType, int32_t value = 0) {
        return {type, engine::AddSymbol(type, value, x, y - 5, x + 11, y + 5, y)};
    }
    // A one-note chord on stave (0, t) whose head lies at x on row y.
    static engine::ChordRecord HeadChord(int32_t x, int32_t y, int32_t shape = engine::kShapeSolid) {
        engine::ChordRecord c = engine::DefaultChordRecord();
        c.notes[0].source = Object(x, y);
        c.notes[0].shape = shape;
        c.notes[0].firstAccidental = c.notes[0].secondAccidental = {-1, -1};
        c.stemup = 1;
        c.stemtopx = c.stembottomx = x + 11;
        c.stemtopy = y - 30;
        c.stembottomy = y;
        return c;
    }
    static void AddChord(int32_t t, const engine::ChordRecord& c, int32_t system = 0) {
        engine::AppendChordEvent(engine::LastResultBar(system, t), c, system == 0 ? t : 2);
    }
    bool Notes(int stave, int staff = 0) {
        return NotesFromEngineChords(staves_, stave == 2 ? 0 : stave, 3, notes_.data(), &noteCount_, staff,
                                     stave);
    }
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
    int u = StaveLineUnit;

    const NoteRecord& a = notes_[0];
    EXPECT_EQ(100, a.confidence);
    EXPECT_EQ(-5, a.doubt);
    EXPECT_EQ(60, a.left);
    EXPECT_EQ(71, a.right);
    EXPECT_EQ(65, a.top);
    EXPECT_EQ(75, a.bottom);
    EXPECT_EQ(16, a.step);
    EXPECT_EQ(1, a.dots);
    EXPECT_EQ(50, a.staveTopY);
    EXPECT_EQ(kSpace, a.space);
    EXPECT_EQ(0, a.stemDown);
    EXPECT_EQ(1, a.stemRight);      // up and on the normal side: at the head's right
    EXPECT_EQ(3, a.stemLength[1]);  // (65 - 40) / 10, rounded half up
    EXPECT_EQ(71 + 4 * u - 71, a.stemOffset[1]);
    EXPECT_EQ(0, a.stemLength[0] + a.stemLength[2] + a.stemLength[3]);

    const NoteRecord& b = notes_[1];
    EXPECT_EQ(90, b.confidence);
    EXPECT_EQ(5, b.doubt);
    EXPECT_EQ(13, b.step);
    EXPECT_EQ(1, b.stemDown);
    EXPECT_EQ(0, b.stemRight);
    EXPECT_EQ(4, b.stemLength[2]);  // (125 - 90) / 10, rounded
    EXPECT_EQ(100 + 4 * u - 100, b.stemOffset[2]);
}

TEST_F(EngineResultTest, SmallNotesFollowTheSetting) {
    AddChord(0, HeadChord(60, 70, engine::kShapeGrace));
    ASSERT_TRUE(Notes(0));
    EXPECT_EQ(0, noteCount_);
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
    EXPECT_EQ(4, notes_[2].headForm);
    EXPECT_EQ(notes_[1].top, notes_[2].top);
    EXPECT_EQ(0, notes_[3].headForm);
}

TEST_F(EngineResultTest, NoPlaceholderOnAStaveOfAnotherSystem) {
    engine::ChordRecord c = HeadChord(60, 150);
    c.notes[0].staveoffset = 1;  // stave 1's "stave below" is stave 2, of the next system
    AddChord(1, c);
    ASSERT_TRUE(Notes(1, 1));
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
    noteCount_ = 0;
    ASSERT_TRUE(Notes(0));
    const NoteRecord& n = notes_[0];
    ASSERT_EQ(4, n.itemCount);  // the tenuto is not taken from chords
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
    EXPECT_EQ(30, item.left);
    EXPECT_EQ(53, item.right);
    EXPECT_EQ(63, item.top);
    EXPECT_EQ(75, item.bottom);
    EXPECT_EQ(DoubtFromConfidence(EngineConfidence(1000)), item.doubt);
    // A first symbol that is no accidental leaves the box empty.
    c.notes[0].firstAccidental = Object(30, 70, 101, 0);
    ASSERT_TRUE(AddEngineNoteItem(133, notes_.data(), 0, c, 0));
    EXPECT_EQ(INT16_MIN, notes_[0].items[1].left);
    EXPECT_EQ(-5, notes_[0].items[1].doubt);
}

TEST_F(EngineResultTest, SpacingBelowOnePixelCountsAsOne) {
    AddChord(0, HeadChord(60, 70));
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
    engine::Noteheads = saved;
    engine::NoteheadCount = savedCount;
    EXPECT_EQ(100, b.x0);
    EXPECT_EQ(113, b.x1);
    EXPECT_EQ(67, b.y0);
    EXPECT_EQ(77, b.y1);
    EXPECT_TRUE(IsAbsentBox(EngineObjectBox(6, 0)));
    EXPECT_TRUE(IsAbsentBox(EngineObjectBox(-1, 0)));
}

TEST_F(EngineResultTest, EqualXKeepResultOrderAndLaterBarsFollow) {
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
    EXPECT_FALSE(NotesFromEngineChords(staves_, 2, 3, notes_.data(), &noteCount_, 0, 0));
    StaveRecord beyond[3] = {staves_[0], staves_[1], staves_[2]};
    beyond[0].system = 5;
    EXPECT_FALSE(NotesFromEngineChords(beyond, 0, 3, notes_.data(), &noteCount_, 0, 0));
    EXPECT_EQ(0, noteCount_);
}

TEST_F(EngineResultTest, FullTableTakesNoMore) {
    AddChord(0, HeadChord(60, 70));
    noteCount_ = kMaxPageNotes;
    EXPECT_TRUE(Notes(0));
    EXPECT_EQ(kMaxPageNotes, noteCount_);
}

}  // namespace
