// The handwriting library's results read into note and symbol records, with
// byte-exact records served by the stand-in's canned mode: chords (duplicates,
// small notes, steps, cross-staff copies, marks), clefs, keys, rests, bar
// lines, time signatures, the handwriting mode's bar-line items, the clef
// guessed from a key, and the handwriting mode's stored results.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/qhw/qhwrecords.h"
#include "reading/core/pagereading.h"
#include "reading/core/qhwchords.h"
#include "reading/core/qhwsource.h"
#include "reading/core/qhwsymbols.h"

namespace qhwreadout_test {

// The distance between two stave lines. Stave() builds four of these into each stave, so one with
// its top at 50 ends at 90, and the boxes in the tests are laid out against that.
const int kSpace = 10;

// Builds a five-line stave on a level curve: the curve's middle and right y both equal the top,
// and 300 is halfway between 20 and 580. Fields not set here stay 0 from the braces.
StaveRecord Stave(int top, int system, int staffInSystem) {
    StaveRecord s{};
    s.left = 20;
    s.right = 580;
    s.top = int16_t(top);
    s.bottom = int16_t(top + 4 * kSpace);
    s.lineCount = 5;
    s.lineThickness = 1;
    s.system = int16_t(system);
    s.staffInSystem = int16_t(staffInSystem);
    s.curveMidX = 300;
    s.curveMidY = s.curveRightY = int16_t(top);
    s.gapStartX = s.gapEndX = -1;
    return s;
}

// One head of a chord. The tests fill it by position, so NoteSpec{50, 100} means staff position 50
// and left x 100 with the other two at their defaults; moving a field would silently change those
// tests.
struct NoteSpec {
    int position = 24;
    int left = 100;
    int8_t staffOffset = 0;
    int accidental = 0;
};

// What Chord() turns into bytes. Left alone it is a quarter with its stem up and a single default
// head, so a test sets just the fields it is about.
struct ChordSpec {
    int kind = 0, duration = kDurationQuarter, dots = 0;
    bool stemUp = true, beamed = false;
    int beamSide = 0;
    int stemLeft = 100;
    int articulations = 0;
    std::vector<NoteSpec> notes = std::vector<NoteSpec>(1);
};

// A chord record as the library writes it.
std::vector<uint8_t> Chord(const ChordSpec& c) {
    // The vector starts out zeroed, so whatever is not written below, such as the articulation
    // kinds and the mark, reads as 0 until a test patches it in. Its size is fixed, so a spec must
    // not have more notes than the record has head entries.
    std::vector<uint8_t> r(kQHWChordBytes);
    uint8_t* p = r.data();
    PutQHWInt32(p, kQHWChordKind, c.kind);
    PutQHWInt32(p, kQHWChordDuration, c.duration);
    p[kQHWChordDots] = uint8_t(c.dots);
    PutQHWInt32(p, kQHWChordStemUp, c.stemUp ? 1 : 0);
    PutQHWInt32(p, kQHWChordBeamed, c.beamed ? 1 : 0);
    PutQHWInt32(p, kQHWChordBeamSide, c.beamSide);
    p[kQHWChordNoteCount] = uint8_t(c.notes.size());
    p[kQHWChordArticulationCount] = uint8_t(c.articulations);
    // Boxes are written as left, top, right, bottom in four consecutive 32-bit words; the heads
    // below follow the same order.
    int32_t stem[4] = {c.stemLeft, 40, c.stemLeft + 2, 95};
    for (int i = 0; i < 4; i++) PutQHWInt32(p, kQHWChordStemBox + 4 * i, stem[i]);
    PutQHWInt32(p, kQHWChordConfidence, 92);
    for (size_t k = 0; k < c.notes.size(); k++) {
        const NoteSpec& n = c.notes[k];
        // Head fields are offsets from the start of the k-th head entry, not from the start of the
        // record, so they must be written through e and not through p.
        uint8_t* e = QHWChordHead(p, k);
        e[kQHWHeadStaffPosition] = uint8_t(n.position);
        // The offset is signed but stored in one byte: -1 would be written as 255.
        e[kQHWHeadStaffOffset] = uint8_t(n.staffOffset);
        PutQHWInt32(e, kQHWHeadAccidental, n.accidental);
        // Each head is 12 wide, so a third of the width is 4. The duplicate test rests on that
        // number and needs new positions if the width changes.
        int32_t head[4] = {n.left, 90, n.left + 12, 100};
        for (int i = 0; i < 4; i++) PutQHWInt32(e, kQHWHeadBox + 4 * i, head[i]);
        PutQHWInt32(e, kQHWHeadStemSide, kQHWStemAtRight);
    }
    return r;
}

class QHWReadOutTest : public ::testing::Test {
protected:
    // Staves 0 to 2 make up system 0 and stave 3 stands alone in system 1, so a test can tell what
    // spreads over one system from what spreads over the page.
    StaveRecord staves[4] = {Stave(50, 0, 1), Stave(110, 0, 2), Stave(170, 0, 3), Stave(300, 1, 1)};
    std::vector<NoteRecord> notes = std::vector<NoteRecord>(kNoteTableRoom);
    std::vector<SymbolRecord> symbols = std::vector<SymbolRecord>(kSymbolTableRoom);
    int32_t noteCount = 0, symbolCount = 0;
    QHWCannedResults canned;

    void SetUp() override {
        // One canned entry for each of the four staves, so the tests can fill canned.staves[i]
        // directly by stave index.
        canned.staves.resize(4);
        PageReadingSettings = ReadingSettings();
    }
    void TearDown() override {
        // The canned results, the hooks and the settings live outside the fixture. Without this
        // reset a held result store or a changed setting would carry over into the next test.
        ClearQHWCannedResults();
        SetHandwritingResultHooks(HandwritingResultHooks());
        PageReadingSettings = ReadingSettings();
    }
    // Serves the canned records and reads stave 0's chords.
    void ReadChords() {
        // Handed over again at each read, because tests change the canned records between two
        // calls. The count goes back to 0 as well, so that a second read fills the table from its
        // start and does not append to the first.
        SetQHWCannedResults(canned);
        noteCount = 0;
        EXPECT_TRUE(NotesFromQHWChords(staves, 0, 4, notes.data(), &noteCount, 0, 0));
    }
    void ReadSymbols(int stave = 0) {
        SetQHWCannedResults(canned);
        symbolCount = 0;
        EXPECT_TRUE(ReadQHWPageSymbols(staves, 4, symbols.data(), &symbolCount, stave, stave));
    }
};

// Chords a and b are one chord reported twice: their heads are 3 apart, under the limit of 4, so
// one of them is dropped. Chord c, 50 further on, stays.
TEST_F(QHWReadOutTest, AChordReadTwiceGivesOneSetOfNotes) {
    ChordSpec a, b, c;
    b.stemLeft = 101;
    b.notes[0].left = 103;  // less than a third of the head's width further on
    c.stemLeft = 150;
    c.notes[0].left = 150;
    // Served from right to left, so the ascending x values checked below can only come from the
    // reader's own sorting.
    canned.staves[0].chords = {Chord(c), Chord(b), Chord(a)};
    ReadChords();
    ASSERT_EQ(2, noteCount);
    EXPECT_EQ(100, notes[0].left) << "sorted by the stems' left x";
    EXPECT_EQ(150, notes[1].left);
    EXPECT_EQ(1, notes[0].chordIndex);
    EXPECT_EQ(kWeightRecognised, notes[0].weight);
    EXPECT_EQ(3, notes[0].doubt) << "confidence 92";

    // 104 - 100 = 4 is exactly a third of 12 and no longer counts as a duplicate. The stems are
    // still just 1 apart, so it is the distance between the heads that decides here.
    b.notes[0].left = 104;  // a third of the width: two chords
    canned.staves[0].chords = {Chord(a), Chord(b)};
    ReadChords();
    EXPECT_EQ(2, noteCount);
}

// Kinds 18 and 19 are the small ones: they are dropped with the setting off and marked as cue
// notes with it on. Kind 19 also gets head form 1, the same form as the normal kind 3, which needs
// no setting.
TEST_F(QHWReadOutTest, SmallNotesFollowTheSetting) {
    struct Case {
        const char* name;
        int kind;
        bool readSmall;
        int notes, cue, headForm;
    } cases[] = {
        {"small, setting off", 18, false, 0, 0, 0},
        {"small, setting on",  18, true,  1, 1, 0},
        {"small slashed",      19, true,  1, 1, 1},
        {"normal kind 3",      3,  false, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChordSpec chord;
        chord.kind = c.kind;
        canned.staves[0].chords = {Chord(chord)};
        PageReadingSettings.readSmallNotes = c.readSmall;
        ReadChords();
        ASSERT_EQ(c.notes, noteCount);
        // The note table is not cleared between cases, so with a count of 0 there is no record to
        // look at.
        if (noteCount == 0) continue;
        EXPECT_EQ(c.cue, notes[0].cue);
        EXPECT_EQ(c.cue, notes[0].cueCopy);
        EXPECT_EQ(c.headForm, notes[0].headForm);
    }
}

// Position 30 becomes step 14, which is 16 less. By the same shift 50 would give 34 and 10 would
// give -6, and these are held at 31 and 1, the ends of the scale. The three heads share one x and
// keep the record's order.
TEST_F(QHWReadOutTest, PositionsBecomeStepsWithinTheScale) {
    ChordSpec chord;
    chord.duration = kDurationWhole;
    chord.notes = {
        NoteSpec{50, 100},
        NoteSpec{10, 100},
        NoteSpec{30, 100}
    };
    canned.staves[0].chords = {Chord(chord)};
    ReadChords();
    ASSERT_EQ(3, noteCount);
    EXPECT_EQ(31, notes[0].step);
    EXPECT_EQ(1, notes[1].step);
    EXPECT_EQ(14, notes[2].step);
    EXPECT_EQ(0, notes[0].chordIndex) << "a whole note belongs to no chord index";
}

// The eighth at x 100 lies on stave 0, and its beam partner has its head one stave further down.
// With the stem down the eighth also gets a second note record on stave 1; with the stem up it
// does not.
TEST_F(QHWReadOutTest, ABeamedEighthGetsItsCrossStaffCopyOnlyWithADownStem) {
    for (bool down : {true, false}) {
        SCOPED_TRACE(down ? "stem down" : "stem up");
        ChordSpec eighth, partner;
        eighth.duration = 4;
        eighth.beamed = partner.beamed = true;
        eighth.stemUp = !down;
        partner.stemLeft = 150;
        partner.notes[0].left = 150;
        partner.notes[0].staffOffset = 1;
        canned.staves[0].chords = {Chord(eighth), Chord(partner)};
        ReadChords();
        int copies = 0;
        for (int i = 0; i < noteCount; i++) {
            // The copy is recognised by having the eighth's x on stave 1. The partner's records
            // are at x 150, so they are not counted here.
            if (notes[i].left != 100 || notes[i].staff != 1) continue;
            copies++;
            EXPECT_EQ(4, notes[i].headForm);
            // The copy is filed under the stave it stands on, so it must carry no further offset.
            EXPECT_EQ(0, notes[i].staffOffset);
        }
        EXPECT_EQ(down ? 1 : 0, copies);
        // The partner's own head on the stave below always leaves its copy.
        EXPECT_EQ(down ? 4 : 3, noteCount);
    }
}

// The record claims three articulations, but the reader must stop after the first entry. What
// would be the second entry overlaps the first head's bytes, so reading on would turn head data
// into marks.
TEST_F(QHWReadOutTest, OnlyTheArticulationEntryBeforeTheNotesIsRead) {
    ChordSpec chord;
    chord.articulations = 3;
    chord.notes[0].accidental = 2;
    std::vector<uint8_t> r = Chord(chord);
    PutQHWInt32(r.data(), kQHWChordArticulations, 1);
    // A second entry's kind would lie inside the first head, past the stem words.
    PutQHWInt32(r.data(), kQHWChordArticulations + kQHWArticulationBytes, 2);
    // The mark is a field of its own beside the articulation entries. It follows the same setting:
    // with readArticulation off, further down, it disappears together with the articulation.
    PutQHWInt32(r.data(), kQHWChordMark, 5);
    canned.staves[0].chords = {r};
    PageReadingSettings.readArticulation = true;
    ReadChords();
    ASSERT_EQ(1, noteCount);
    std::vector<int> codes;
    for (int i = 0; i < notes[0].itemCount; i++) codes.push_back(notes[0].items[i].code);
    // The comparison covers the order of the items as well as their codes, so adding them to the
    // note in another order fails here.
    EXPECT_EQ((std::vector<int>{149, 152, 129}), codes);
    EXPECT_EQ(1, kQHWMaxChordArticulations);

    PageReadingSettings.readArticulation = false;
    ReadChords();
    ASSERT_EQ(1, noteCount);
    EXPECT_EQ(1, notes[0].itemCount) << "the accidental only";
}

TEST_F(QHWReadOutTest, TheResultStoreServesTheChordsWhileHeld) {
    // Static, so that the hook below can reach it without capturing anything.
    static std::vector<uint8_t> stored;
    ChordSpec chord;
    chord.notes[0].left = 222;
    stored = Chord(chord);
    HandwritingResultHooks hooks;
    hooks.resultStoreHeld = [] { return true; };
    hooks.storeChordCount = [](int32_t) { return int32_t(1); };
    // The hook fills a buffer owned by the caller, which has to have room for a whole chord record
    // of kQHWChordBytes.
    hooks.storeChord = [](int32_t, int32_t, uint8_t* record) {
        std::memcpy(record, stored.data(), stored.size());
        return true;
    };
    SetHandwritingResultHooks(hooks);
    // A canned chord at x 100 is on offer at the same time. Reading 222 proves that the store was
    // asked in place of the library and that the two were not merged.
    canned.staves[0].chords = {Chord(ChordSpec{})};
    ReadChords();
    ASSERT_EQ(1, noteCount);
    EXPECT_EQ(222, notes[0].left);
}

// Makes a zeroed record from pairs of byte offset and value. Every value is written as a 32-bit
// word, so 16-bit fields have to be put in separately or they would overwrite their neighbour.
std::vector<uint8_t> Record(int size, std::initializer_list<std::pair<int, int32_t>> fields) {
    std::vector<uint8_t> r(size_t(size), 0);
    for (const auto& f : fields) PutQHWInt32(r.data(), f.first, f.second);
    return r;
}

// Takes the record by value and returns it with the box written in, so it can be wrapped around
// Record() in a single expression.
std::vector<uint8_t> Box(std::vector<uint8_t> r, int offset, int left, int top, int right, int bottom) {
    int32_t box[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; i++) PutQHWInt32(r.data(), offset + 4 * i, box[i]);
    return r;
}

TEST_F(QHWReadOutTest, ClefsAndKeys) {
    auto clef = [](int type) {
        return Box(Record(kQHWClefBytes,
                          {
                              {kQHWClefType,       type},
                              {kQHWClefOctave,     -1  },
                              {kQHWClefConfidence, 95  }
        }),
                   kQHWClefBox, 30, 40, 50, 100);
    };
    auto key = [](int kind, int count) {
        return Box(Record(kQHWKeySigBytes,
                          {
                              {kQHWKeyKind,       kind },
                              {kQHWKeyCount,      count},
                              {kQHWKeyConfidence, 95   }
        }),
                   kQHWKeyBox, 60, 45, 80, 80);
    };
    // Type 8 gives code 10 and type 1 gives code 2. Type 42 comes out as code 2 too and is not
    // dropped, so a type without a code of its own still leaves a clef on the stave.
    canned.staves[0].clefs = {clef(8), clef(1), clef(42)};
    canned.staves[0].keys = {key(0, 0), key(1, 3), key(2, 2)};
    ReadSymbols();
    std::vector<int> codes;
    for (int i = 0; i < symbolCount; i++) codes.push_back(symbols[size_t(i)].code);
    EXPECT_EQ((std::vector<int>{10, 2, 2, 17, 16}), codes) << "a key of kind 0 is skipped";
    // For a clef the symbol's value is the octave field; for a key, in the next check, it is the
    // number of accidentals.
    EXPECT_EQ(-1, symbols[0].value);
    EXPECT_EQ(3, symbols[3].value);

    // Page reading leaves out a key of kind 0, yet the function that adds a single key does make a
    // symbol of it. The skipping is therefore done in the page reader, and a direct caller has to
    // expect kSymbolKeyNone.
    std::vector<uint8_t> none = key(0, 0);
    symbolCount = 0;
    EXPECT_TRUE(AddQHWKeySignatureSymbol(none.data(), staves, 4, symbols.data(), &symbolCount, 0, 0));
    ASSERT_EQ(1, symbolCount);
    EXPECT_EQ(kSymbolKeyNone, symbols[0].code);
}

// One record on stave 0 becomes a symbol on staves 0, 1 and 2. Stave 3 belongs to the next system
// and gets none, which is why the count must be exactly 3.
TEST_F(QHWReadOutTest, ARepeatBarLineStandsOnEveryStaveOfTheSystem) {
    canned.staves[0].barlines = {
        Box(Record(kQHWBarlineBytes, {{kQHWBarlineRepeat, 3}, {kQHWBarlineConfidence, 90}}
         ), kQHWBarlineBox,
            200, 50, 204, 90)
    };
    ReadSymbols();
    ASSERT_EQ(3, symbolCount);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(52, symbols[size_t(i)].code);
        EXPECT_EQ(i, symbols[size_t(i)].staff);
        // Rows 4 and 12 are the top and bottom line of a five-line stave. Each copy spans its own
        // stave, although the box in the record covers stave 0 alone.
        EXPECT_EQ(4, symbols[size_t(i)].topRow);
        EXPECT_EQ(12, symbols[size_t(i)].bottomRow);
    }
}

TEST_F(QHWReadOutTest, RestsWithDotsBarsAndPauses) {
    auto rest = [](int kind, int duration, int dots, int pause) {
        return Box(Record(kQHWRestBytes,
                          {
                              {kQHWRestKind,       kind    },
                              {kQHWRestDuration,   duration},
                              {kQHWRestDots,       dots    },
                              {kQHWRestPause,      pause   },
                              {kQHWRestConfidence, 95      }
        }),
                   kQHWRestBox, 200, 60, 210, 80);
    };
    canned.staves[0].rests = {rest(0, 5, 1, 0), rest(1, 12, 0, 2)};
    ReadSymbols();
    ASSERT_EQ(2, symbolCount);
    EXPECT_EQ(69, symbols[0].code);
    // For a rest of kind 0 the symbol's value is the number of dots, here 1. For kind 1 it is the
    // duration field, so the 12 below is taken over unchanged.
    EXPECT_EQ(1, symbols[0].value);
    EXPECT_EQ(0, symbols[0].itemCount);
    EXPECT_EQ(74, symbols[1].code);
    EXPECT_EQ(12, symbols[1].value);
    ASSERT_EQ(1, symbols[1].itemCount) << "the pause";
    EXPECT_EQ(144, symbols[1].items[0].code);
    // The pause does not take its doubt from the rest, whose confidence is 95, but it does take
    // over the rest's left x of 200.
    EXPECT_EQ(-5, symbols[1].items[0].doubt);
    EXPECT_EQ(200, symbols[1].items[0].left);
}

TEST_F(QHWReadOutTest, TimeSignatureDigits) {
    std::vector<uint8_t> time = Box(Record(kQHWTimeBytes,
                                           {
                                               {kQHWTimeConfidence, 95}
    }),
                                    kQHWTimeBox, 90, 50, 110, 90);
    // These two fields are 16 bits wide, so they are written here and not through Record().
    PutQHWInt16(time.data(), kQHWTimeNumerator, 12);
    PutQHWInt16(time.data(), kQHWTimeDenominator, 8);
    AddQHWTimeSignatureSymbols(time.data(), staves, 4, symbols.data(), &symbolCount, 0, 0);
    ASSERT_EQ(3, symbolCount);
    // Each row is code, top row, bottom row. A digit's code is 32 plus the digit: 12 over 8 gives
    // 33 and 34 in the upper half of the stave, rows 4 to 8, and 40 in the lower half, rows 8 to
    // 12.
    int expected[3][3] = {
        {33, 4, 8 },
        {34, 4, 8 },
        {40, 8, 12}
    };
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(expected[i][0], symbols[size_t(i)].code);
        EXPECT_EQ(expected[i][1], symbols[size_t(i)].topRow);
        EXPECT_EQ(expected[i][2], symbols[size_t(i)].bottomRow);
    }
    // The record still says 12 over 8, but kind 2 takes precedence over the numbers and gives a
    // single sign.
    PutQHWInt32(time.data(), kQHWTimeKind, 2);
    symbolCount = 0;
    AddQHWTimeSignatureSymbols(time.data(), staves, 4, symbols.data(), &symbolCount, 0, 0);
    ASSERT_EQ(1, symbolCount);
    EXPECT_EQ(kSymbolCutTime, symbols[0].code);
}

// A non-zero repeat field overrides the style: style 4 alone is 55, with repeat 1 it is 51. A
// repeat value that is not known gives the plain 48 even with style 2, not the 54 that style has
// by itself.
TEST(QHWBarlineCodes, LibraryRecordsAndInkItems) {
    struct Case {
        const char* name;
        int style, repeat, code;
    } cases[] = {
        {"plain",      0, 0, 48},
        {"double",     2, 0, 54},
        {"final",      4, 0, 55},
        {"coda gap",   5, 0, 57},
        {"end repeat", 4, 1, 51},
        {"both",       0, 3, 52},
        {"odd repeat", 2, 9, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> r(kQHWBarlineBytes);
        PutQHWInt32(r.data(), kQHWBarlineStyle, c.style);
        PutQHWInt32(r.data(), kQHWBarlineRepeat, c.repeat);
        EXPECT_EQ(c.code, GetQHWBarlineCode(r.data()));
        // The same style and repeat must give the same code by either route. The item has no end
        // mark and no later items, so nothing but these two fields can decide.
        InkBarlineItem item{c.style, c.repeat, 0};
        EXPECT_EQ(c.code, GetInkBarlineSymbolCode(&item, nullptr, 0));
    }
    EXPECT_EQ(48, GetQHWBarlineCode(nullptr));
    EXPECT_EQ(48, GetInkBarlineSymbolCode(nullptr, nullptr, 0));
    // An item with end mark 2 becomes an end repeat when a later one also has it.
    InkBarlineItem marked{0, 0, 2};
    InkBarlineItem later[] = {
        {0, 0, 0},
        {0, 0, 2}
    };
    // The plain item in between does not end the search; the second one carries the mark, so the
    // first becomes an end repeat.
    EXPECT_EQ(51, GetInkBarlineSymbolCode(&marked, later, 2));
    // Here an item of style 2 comes before the marked one and ends the search, so the mark behind
    // it is not found and the code stays plain.
    InkBarlineItem stopped[] = {
        {2, 0, 0},
        {0, 0, 2}
    };
    EXPECT_EQ(48, GetInkBarlineSymbolCode(&marked, stopped, 2));
}

// The first accidental's position is usually enough, but for flats the second one can change the
// answer: 31 alone gives clef 5, while 31 followed by 30 gives 8. The 99 passed in is the fallback
// and comes back when no rule fits.
TEST_F(QHWReadOutTest, ClefGuessedFromTheFirstKey) {
    struct Case {
        const char* name;
        int kind, first, second, count, clef;
    } cases[] = {
        {"sharps at 36",         1, 36, 0,  1, 2 },
        {"sharps at 34",         1, 34, 0,  1, 8 },
        {"flats at 31, one",     2, 31, 0,  1, 5 },
        {"flats at 31, then 30", 2, 31, 30, 2, 8 },
        {"flats at 33, then 29", 2, 33, 29, 2, 8 },
        {"flats at 33, then 31", 2, 33, 31, 2, 2 },
        {"unknown position",     1, 20, 0,  1, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> key = Record(kQHWKeySigBytes, {
                                                               {kQHWKeyKind, c.kind}
        });
        key[kQHWKeyCount] = uint8_t(c.count);
        key[kQHWKeyAccidentals + kQHWKeyAccidentalStaffPosition] = uint8_t(c.first);
        // The second accidental's entry lies kQHWKeyAccidentalBytes after the first. It is written
        // even when the count is 1, where it is 0.
        key[kQHWKeyAccidentals + kQHWKeyAccidentalBytes + kQHWKeyAccidentalStaffPosition] = uint8_t(c.second);
        canned.staves[2].keys = {key};
        SetQHWCannedResults(canned);
        EXPECT_EQ(c.clef, GuessClefFromQHWKey(2, 99));
    }
    EXPECT_EQ(7, GuessClefFromQHWKey(1, 7)) << "a stave without a key";
}

TEST_F(QHWReadOutTest, StoredResultsHoldNoBarLines) {
    static QHWCannedStave stored;
    // Being static, it would keep its contents if the test ran twice in one process, so it is
    // emptied first.
    stored = QHWCannedStave{};
    stored.clefs = {
        Record(kQHWClefBytes, {{kQHWClefType, 7}}
         )
    };
    HandwritingResultHooks hooks;
    hooks.storedResultsInForce = [] { return true; };
    hooks.storedCounts = [](int32_t, int32_t counts[kQHWCountSlots]) {
        counts[kQHWCountClefs] = 1;
        // The counts announce a bar line, but storedRecord refuses every kind except the clef.
        // Together with the canned bar line below, this shows that none is taken from either
        // source while stored results are in force.
        counts[kQHWCountBarlines] = 1;
    };
    hooks.storedRecord = [](QHWRecordKind kind, int32_t, int32_t, uint8_t* record) {
        if (kind != QHWRecordKind::kClef) return false;
        std::memcpy(record, stored.clefs[0].data(), stored.clefs[0].size());
        return true;
    };
    SetHandwritingResultHooks(hooks);
    canned.staves[0].barlines = {Record(kQHWBarlineBytes, {})};
    ReadSymbols();
    ASSERT_EQ(1, symbolCount);
    EXPECT_EQ(8, symbols[0].code);
}

}  // namespace qhwreadout_test
