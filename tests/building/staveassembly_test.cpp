// Stave groups of records into page staff stream tokens: the bytes of every
// token, one index entry per token, whole streams, and one page at a time.
#include "building/staveassembly.h"

#include <atomic>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "building/pagerecords.h"
#include "export/musicxmlwriter.h"
#include "export/exporttesting.h"
#include "reading/pipeline/rhythmcorrection.h"
#include "reading/core/staves.h"
#include "score/streamevents.h"

namespace staveassembly_test {

using building_test::AssemblyBoxes;
using building_test::AssemblyTest;
using building_test::PageRecords;
using building_test::ResetAssembly;
using building_test::WalksToEnd;
using Bytes = std::vector<uint8_t>;

// The staff-start marker of a stave whose top is `top` (system left x 100).
Bytes Marker(int top) {
    // Page y is scaled by 127/300 and cut to a whole number before it is split into two bytes, low
    // byte first. A top of 200 gives 84.67, so 84 and the bytes 0x54, 0x00; a top of 300 gives
    // exactly 127. The fixed 42 is the x of 100 put through the same scale.
    int y = int(top * 127.0 / 300.0);
    return {0x87, 4, 0, 42, 0, uint8_t(y & 0xFF), uint8_t(y >> 8)};
}
// Empty parts add nothing, so a table row whose token is empty expects the marker to be followed
// directly by the end byte.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        for (uint8_t b : p) all.push_back(b);
    return all;
}

// Shared ground for the assembly tests. A test fills a PageRecords, assembles it, then compares
// the bytes of a slot's stream and the boxes in ReadingScore.entries. Those streams and entries
// are global, so a test that assembles more than once has to reset between runs or count on what
// the earlier run left.
class StaveAssembly : public AssemblyTest {
protected:
    void TearDown() override {
        // The passes are global and outlive the test that installed them. Left in place, a stub
        // such as DropLastChord would go on cutting bars in the tests that follow.
        SetRhythmCorrectionPasses({});
        AssemblyTest::TearDown();
    }
    // Every slot walks to its end token by token.
    static void ExpectStreamsWhole() {
        // Slot 0 is walked too although the assembly leaves it empty, so an empty stream has to
        // count as whole here.
        for (int slot = 0; slot < kScoreSlotCount; slot++)
            EXPECT_TRUE(WalksToEnd(Stream(slot))) << "slot " << slot;
    }
    static ScoreIndexEntry Entry(int i) { return ReadingScore.entries[i]; }
    // The page y of a symbol row on the first stave (top 200).
    static int RowY(int row) {
        // The page here exists only to supply the same default stave the tests use, so expected
        // rows come from the stave geometry and not from fixed pixel numbers.
        PageRecords page;
        page.Stave(0, 1);
        return StaveStepToY(page.staves, 1, 0, 300, row);
    }
    static void ExpectEntry(int i, int left, int right, int top, int bottom) {
        SCOPED_TRACE(::testing::Message() << "entry " << i);
        // An index at or past entryCount may hold an entry of an earlier run, so it is not
        // compared. The assertion leaves only this helper; the calling test carries on.
        ASSERT_LT(i, ReadingScore.entryCount);
        EXPECT_EQ(Entry(i).left, left);
        EXPECT_EQ(Entry(i).right, right);
        EXPECT_EQ(Entry(i).top, top);
        EXPECT_EQ(Entry(i).bottom, bottom);
    }
    // One system of one staff: the page's streams after it.
    static void OneStaff(PageRecords& page) {
        // The records live in the page and not in the global state, so a test may fill the page
        // before this reset.
        ResetAssembly(1);
        // A stave is added only when the test brought none. That lets the tablature test supply a
        // stave of another kind and still use this helper.
        if (page.staveCount == 0) page.Stave(0, 1);
        ASSERT_TRUE(page.Assemble(0));
    }
};

// Slots from 1 up get the end byte 0x80 even when no stave of the group feeds them. Page reading
// also puts a marker before it for each of the two staves, and only the markers are indexed: two
// entries for two staves, none while the layout runs.
TEST_F(StaveAssembly, EmptyGroupClosesEverySlotAndMarksItsStaves) {
    for (uint8_t layout : {0, 1}) {
        SCOPED_TRACE(layout ? "layout running" : "page reading");
        ResetAssembly(2);
        TracksLayoutActive = layout;
        PageRecords page;
        page.Stave(0, 1);
        page.Stave(0, 2);
        ASSERT_TRUE(page.Assemble(0));
        EXPECT_EQ(Stream(1), layout ? Bytes{0x80} : Join({Marker(200), {0x80}}));
        EXPECT_EQ(Stream(2), layout ? Bytes{0x80} : Join({Marker(300), {0x80}}));
        for (int slot = 3; slot < kScoreSlotCount; slot++) EXPECT_EQ(Stream(slot), Bytes{0x80}) << slot;
        EXPECT_TRUE(Stream(0).empty());
        ASSERT_EQ(ReadingScore.entryCount, layout ? 0 : 2);
        if (!layout) {
            ExpectEntry(0, -100, -99, 200, 240);
            ExpectEntry(1, -100, -99, 300, 340);
        }
        ExpectStreamsWhole();
    }
}

// kSymbolClefAgain stands for the clef in force on its staff. With nothing read yet that is 09 00
// on the first staff and 39 00 on the second. The C clef then replaces the first staff's, so the
// next system repeats 19 01 there while the second staff stays at 39 00.
TEST_F(StaveAssembly, FirstSystemStartsFromTrebleAndBassThenClefsCarryOn) {
    ResetAssembly(2);
    PageRecords first;
    first.Stave(0, 1);
    first.Stave(0, 2);
    first.Symbol(kSymbolClefAgain, 1, 120);
    first.Symbol(kSymbolClefAgain, 0, 120);
    first.Symbol(4, 0, 200, 1);  // a C clef with an octave mark
    ASSERT_TRUE(first.Assemble(0));
    PageRecords second = first;
    second.symbolCount = 0;
    // Both staves move to system 1, so this group is no longer the first of its page and has to go
    // on from the clefs the first one left.
    second.staves[0].system = second.staves[1].system = 1;
    second.Symbol(kSymbolClefAgain, 0, 120);
    second.Symbol(kSymbolClefAgain, 1, 120);
    ASSERT_TRUE(second.Assemble(0));
    EXPECT_EQ(Stream(1), Join({
                             Marker(200), {0x09,  0x00, 0x19, 0x01, 0x80},
                              Marker(200), {0x19, 0x01,     0x80     }
    }));
    EXPECT_EQ(Stream(2), Join({
                             Marker(300), {0x39, 0x00, 0x80},
                              Marker(300), {0x39, 0x00, 0x80}
    }));
    ExpectEntry(1, 120, 130, RowY(4), RowY(12));

    // The first system of a later page keeps the clefs too.
    ScorePagePosition = 2;
    // Only the streams are emptied, not the whole assembly state. Stream(1) therefore holds the
    // third system alone, while the clef to repeat, 19 01, is still the one carried over from the
    // earlier systems.
    ClearPageStreams();
    PageRecords third = first;
    third.symbolCount = 0;
    third.Symbol(kSymbolClefAgain, 0, 120);
    ASSERT_TRUE(third.Assemble(0));
    EXPECT_EQ(Stream(1), Join({
                             Marker(200), {0x19, 0x01, 0x80}
    }));
}

// The first byte is 3 plus the numerator times 8: 12 gives 0x63 and 4 gives 0x23. That leaves five
// bits, so 32 cannot be held and the run falls back to its first digit, 3. The second byte holds a
// code for the denominator (4 for 8, 5 for 4, 6 for 2), plus 0x08 for a cautionary signature and
// 0x20 for the common and cut time signs.
TEST_F(StaveAssembly, TimeSignatures) {
    struct Digit {
        int code, left, topRow;
    };
    struct Case {
        const char* name;
        std::vector<Digit> digits;
        uint8_t firstFlag;
        Bytes token;  // empty: nothing written
    } cases[] = {
        {"12/8: the longest run",     {{33, 300, 4}, {34, 310, 4}, {40, 305, 8}}, 0, {0x63, 0x04}},
        {"cautionary 4/4",            {{36, 300, 4}, {36, 300, 8}},               1, {0x23, 0x0D}},
        {"32 is too many: 3/4",       {{35, 300, 4}, {34, 310, 4}, {36, 305, 8}}, 0, {0x1B, 0x05}},
        {"upper 0: dropped",          {{32, 300, 4}, {36, 300, 8}},               0, {}          },
        {"lower 3: dropped",          {{36, 300, 4}, {35, 300, 8}},               0, {}          },
        {"common time",               {{kSymbolCommonTime, 300, 4}},              1, {0x23, 0x2D}},
        {"cut time ignores the flag", {{kSymbolCutTime, 300, 4}},                 1, {0x13, 0x26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRecords page;
        // Digit codes are 32 plus the digit, so 36 is a 4. Row 4 makes a digit part of the
        // numerator and row 8 part of the denominator, whatever the order of their left edges.
        for (const Digit& d : c.digits) page.Symbol(d.code, 0, d.left).topRow = int16_t(d.topRow);
        page.symbols[0].derived = c.firstFlag;
        OneStaff(page);
        EXPECT_EQ(Stream(1), Join({Marker(200), c.token, {0x80}}));
        // Digits of a dropped signature are marked as written as well, so this mark means the
        // assembly has dealt with a record, not that bytes came of it.
        for (int i = 0; i < page.symbolCount; i++) EXPECT_EQ(page.symbols[i].doubt, kDoubtWritten) << i;
        ASSERT_EQ(ReadingScore.entryCount, c.token.empty() ? 1 : 2);
        // The box covers all the digits, each 10 wide: with digits at 300, 310 and 305 it ends at
        // 320. This holds for the 32 case too, where the 2 adds nothing to the token but still
        // widens the box.
        if (!c.token.empty())
            ExpectEntry(1, 300, c.digits.size() > 1 ? 310 + (c.digits.size() > 2 ? 10 : 0) : 310, RowY(4),
                        RowY(12));
    }
}

// Records are walked from left to right, and two at the same left keep the order they were added
// in: the key signature comes before the clef, both at 300. A bar line counts by its middle, so
// the note at 410 still falls before a bar line that starts at 400 and has its middle at 420.
TEST_F(StaveAssembly, WalkOrderOfSymbolsAndNotes) {
    PageRecords page;
    page.Symbol(kSymbolKeySharps, 0, 300, 2);
    page.Symbol(kSymbolTrebleClef, 0, 300);
    page.Symbol(kSymbolBarLine, 0, 400, 0, 40);  // middle 420
    page.Note(0, 410, 16);                       // left of the bar line's middle
    page.Note(0, 9000, 16);                      // never reached
    page.Symbol(kSymbolBarLine, 0, 8192);
    OneStaff(page);
    EXPECT_EQ(Stream(1),
              Join({
                  Marker(200), {0x2A,  0x09, 0x00},
                   {  0x0C, 0x14,    0,    0, 0, 0x10},
                   { 0x00,     0x03,      0x80,  0x80}
    }));
    ASSERT_EQ(ReadingScore.entryCount, 6);
    ExpectEntry(3, 410, 422, page.notes[0].top, page.notes[0].bottom);
    ExpectEntry(4, 400, 440, RowY(4), RowY(12));
    // The open time signature after a bar line has no symbol of its own. Its box is a point one to
    // the right of the bar line, 440 + 1, at the stave's top.
    ExpectEntry(5, 441, 441, 200, 200);
    // The walk ends before the bar line at 8192 and the note at 9000. Their doubt stays 0, which
    // tells a record that was not reached from one that was reached and dropped.
    EXPECT_EQ(page.notes[1].doubt, 0);
    EXPECT_EQ(page.symbols[3].doubt, 0);
    ExpectStreamsWhole();
}

// A clef change printed just before a bar line is the next bar's: written
// after the bar line, the bar before keeps its clef.
TEST_F(StaveAssembly, AClefChangeAgainstABarLineStartsTheNextBar) {
    const Bytes quarter = {0x0C, 0x14, 0, 0, 0, 0x10}, bass = {0x39, 0x00}, bar = {0x00, 0x03, 0x80};
    struct Case {
        const char* name;
        std::function<void(PageRecords&)> build;
        Bytes tokens;
    } cases[] = {
        {"against the bar line",
         [](PageRecords& p) {
             p.Note(0, 300, 16);
             p.Symbol(kSymbolBassClef, 0, 380);
             p.Symbol(kSymbolBarLine, 0, 400, 0, 2);
             p.Note(0, 450, 16);
         }, Join({quarter, bar, bass, quarter})},
        {"a note between it and the bar line",
         [](PageRecords& p) {
             // The note at 360 stands between the clef and the bar line and is to be read in the
             // new clef, so the clef must stay where it was found.
             p.Note(0, 300, 16);
             p.Symbol(kSymbolBassClef, 0, 330);
             p.Note(0, 360, 16);
             p.Symbol(kSymbolBarLine, 0, 400, 0, 2);
         }, Join({quarter, bass, quarter, bar})},
        {"a courtesy clef at the line's end",
         [](PageRecords& p) {
             // Nothing follows the bar line in this system, so there is no next bar for the clef
             // to open and it keeps its place before the bar line.
             p.Note(0, 300, 16);
             p.Symbol(kSymbolBassClef, 0, 380);
             p.Symbol(kSymbolBarLine, 0, 400, 0, 2);
         }, Join({quarter, bass, bar})         },
        {"no bar line after it",
         [](PageRecords& p) {
             p.Note(0, 300, 16);
             p.Symbol(kSymbolBassClef, 0, 380);
             p.Note(0, 450, 16);
         }, Join({quarter, bass, quarter})     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRecords page;
        c.build(page);
        OneStaff(page);
        EXPECT_EQ(Stream(1), Join({Marker(200), c.tokens, {0x80}}));
        ExpectStreamsWhole();
    }
}

TEST_F(StaveAssembly, Chords) {
    PageRecords units;
    units.Stave(0, 1);
    // StaveLineUnit is set by this call and copied into u before the table is built, because the
    // builders capture u by value and measure their stem offsets in it.
    SetStaveDrawingUnits(units.staves, 0);
    const int u = StaveLineUnit;
    struct Case {
        const char* name;
        std::function<void(PageRecords&)> build;
        Bytes tokens;
    } cases[] = {
        {"sorted heads, a third in the staff and a second outside it dropped",
         [](PageRecords& p) {
             // Equal heads are limited by where they stand: of three at step 14 two stay, of two
             // at step 25 one stays. The four left are sorted upwards and counted in the first
             // byte, 4 * 8 + 4 = 0x24.
             for (int step : {16, 25, 14, 14, 14, 25}) p.Note(0, 300, step);
         }, {0x24, 0x14, 0, 0, 0, 14, 14, 16, 25}                },
        {"dotted eighth with a sixteenth head",
         [](PageRecords& p) {
             // Heads of different lengths at one place still make one chord. Its second byte 0x4C
             // holds code 3 from the sixteenth, shifted left by two, and one dot from the eighth
             // as 0x40.
             p.Note(0, 300, 14, 4).dots = 1;
             p.Note(0, 300, 16, 3);
         }, {0x14, 0x4C, 0, 0, 0, 14, 16}                        },
        {"a second on both sides of one stem",
         [u](PageRecords& p) {
             // A head is 12 wide, so this one's right edge at 312 is where the other head begins,
             // and one stem there serves both. That joins them into a chord of two although their
             // left edges differ.
             NoteRecord& a = p.Note(0, 300, 16);
             a.stemLength[1] = 3;
             a.stemOffset[1] = int16_t(4 * u);
             NoteRecord& b = p.Note(0, 312, 17);
             b.stemRight = 0;
             b.stemLength[0] = 3;
             b.stemOffset[0] = int16_t(4 * u);
         }, {0x14, 0x14, 0, 0, 0, 16, 17}                        },
        {"side-by-side voices follow at once",
         [](PageRecords& p) {
             // The same left edge is not enough to join heads whose stems point opposite ways. The
             // down-stem head gets a token of its own, which differs from the first in 0x15
             // against 0x14, in the 0x20 and in its step.
             p.Note(0, 300, 18);
             NoteRecord& down = p.Note(0, 300, 12);
             down.stemDown = 1;
             down.stemRight = 0;
         }, {0x0C, 0x14, 0, 0, 0, 18, 0x0C, 0x15, 0, 0, 0x20, 12}},
        {"every source of the chord bytes",
         [](PageRecords& p) {
             // All the optional fields are set at once, so a value written into a neighbour's bits
             // shows in the bytes. In the head byte the step 16 keeps the low five bits and the 3
             // sits above them.
             NoteRecord& n = p.Note(0, 300, 16);
             n.weight = kWeightRecognised;
             n.staffOffset = 1;
             n.cue = 1;
             n.voice = 3;
             n.grace = 1;
             n.twoBit = 2;
             n.beamed = n.beamsRight = 1;
             for (int code : {146, 130, 155, 129}) n.items[n.itemCount++].code = int16_t(code);
         }, {0x0C, 0x16, 0x50, 0x84, 0xDE, 16 + 3 * 32}          },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRecords page;
        c.build(page);
        OneStaff(page);
        EXPECT_EQ(Stream(1), Join({Marker(200), c.tokens, {0x80}}));
        // Heads left out of a chord, such as the third one at step 14, are marked as written too.
        for (int i = 0; i < page.noteCount; i++) EXPECT_EQ(page.notes[i].doubt, kDoubtWritten) << i;
        ExpectStreamsWhole();
    }
}

// For tablature the note's step is the string and a head byte is string * 32 + fret: string 2 with
// fret 5 gives 0x45, string 0 with fret 3 gives 0x03. Heads are sorted by string, and a second
// number on a string is dropped, so fret 7 leaves no byte.
TEST_F(StaveAssembly, TablatureHeadsAreStringsAndFrets) {
    PageRecords page;
    page.Stave(0, 1, kStaveTablature);
    page.Note(0, 300, 2, kDurationTabNumber).tabFret = 5;
    page.Note(0, 300, 0, kDurationTabNumber).tabFret = 3;
    page.Note(0, 300, 2, kDurationTabNumber).tabFret = 7;  // the same string again
    OneStaff(page);
    EXPECT_EQ(Stream(1), Join({
                             Marker(200), {0x14, 0x3C, 0, 0, 0, 0x03, 0x45, 0x80}
    }));
}

// Whatever page reading leaves in its records, every chord the assembly writes
// is one the MusicXML export takes, with the bar lines it stands between: a
// fret number whose stave stopped being tablature used to go out as a chord of
// the fret numbers' code, and the whole read score could then not be exported.
TEST_F(StaveAssembly, EveryChordWrittenIsOneTheExportTakes) {
    struct Case {
        const char* name;
        std::function<void(PageRecords&)> build;
        std::vector<int> codes;  // of the chords written
    } cases[] = {
        {"a fret number left on a five-line stave before a quarter",
         [](PageRecords& p) {
             p.Note(0, 300, 2, kDurationTabNumber).tabFret = 5;
             p.Note(0, 400, 16);
         },                                                                 {kDurationQuarter}                      },
        {"a fret number where a half note stands",
         [](PageRecords& p) {
             p.Note(0, 300, 16, kDurationHalf);
             p.Note(0, 300, 1, kDurationTabNumber).tabFret = 3;
         },                                                                 {kDurationHalf}                         },
        {"a breve, the longest chord",
         [](PageRecords& p) { p.Note(0, 300, 16, kMaxChordDurationCode); },
         {kMaxChordDurationCode}                                                                                    },
 // Alone after the last bar line it would open a bar of no time.
        {"a grace note right of the system's last bar line",
         [](PageRecords& p) {
             p.Note(0, 300, 16);
             p.Symbol(kSymbolBarLine, 0, 500);
             NoteRecord& grace = p.Note(0, 600, 18, kDurationQuarter - 1);
             grace.cue = grace.grace = 1;
         },                                                                 {kDurationQuarter}                      },
        {"a grace note before a note after the last bar line stays",
         [](PageRecords& p) {
             p.Symbol(kSymbolBarLine, 0, 200);
             NoteRecord& grace = p.Note(0, 300, 18, kDurationQuarter - 1);
             grace.cue = grace.grace = 1;
             p.Note(0, 400, 16);
         },                                                                 {kDurationQuarter - 1, kDurationQuarter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRecords page;
        c.build(page);
        OneStaff(page);
        Bytes stream = Stream(1);
        Tokens score;
        // The exported score is built afresh from a clef and just the chords and bar lines of the
        // stream. Markers and time signatures stay out, so a refusal can only come from the chords
        // and the bars they make.
        score.Clef(1);
        std::vector<int> codes;
        const int32_t used = int32_t(stream.size());
        // The end of the token is found before anything is skipped, so a token that is passed over
        // still moves the walk on, and a kept one is copied whole from at to next.
        for (int32_t at = 0, next = 0; at < used; at = next) {
            next = NextTokenOffset(stream.data(), at, used);
            const uint8_t* t = stream.data() + at;
            const bool barLine = TokenKindOf(t) == kControlToken && next - at == 1 &&
                                 ControlCodeOf(t[0]) <= kCodeBarEndLightLight;
            if (TokenKindOf(t) != kChordToken && !barLine) continue;
            if (!barLine) codes.push_back(ChordToken::DurationCode::Get(t));
            score.bytes.insert(score.bytes.end(), stream.begin() + at, stream.begin() + next);
        }
        // This is checked apart from the export, because a stream that had lost a good chord would
        // export just as well.
        EXPECT_EQ(codes, c.codes);
        ExportScore exported;
        exported.Set(1, score.SystemEnd().End().bytes);
        TempExportFile file(L"staveassembly-chords.xml");
        EXPECT_TRUE(WriteMusicXmlFile(file.path())) << "refused: the read score could not be exported";
        EXPECT_EQ(ExportScore::boxes, 0);
    }
}

// A chord token as the moments of a bar read it.
struct Chord {
    // The grace field tells a chord that takes no time. A sharesTime of 1 puts a chord at the
    // moment of the one before it, and 0 gives it a moment of its own.
    int heads, grace, sharesTime;
    bool operator==(const Chord&) const = default;
};
void PrintTo(const Chord& c, std::ostream* os) {
    *os << "{heads " << c.heads << ", grace " << c.grace << ", shares time " << c.sharesTime << "}";
}

// A grace note takes no time: a note of another voice whose head it overlaps
// stands at the moment of a later note of the grace's voice, never at the
// grace's own. Heads kept out of the grace's chord so still make one chord
// after it.
TEST_F(StaveAssembly, AGraceNoteSharesNoMomentWithATimedNote) {
    auto grace = [](PageRecords& p, int left, int step, bool down) {
        NoteRecord& n = p.Note(0, left, step, kDurationQuarter - 1);
        n.cue = n.grace = 1;
        n.stemDown = uint8_t(down);
        SetNoteOnNormalSide(n, true);
    };
    struct Case {
        const char* name;
        std::function<void(PageRecords&)> build;
        std::vector<Chord> chords;  // in stream order
    } cases[] = {
        {"the other voice's note first",
         [&](PageRecords& p) {
             // The heads overlap, 300 to 312 against 305 to 317, and their stems are opposite,
             // which for two timed notes would mean one shared moment. Since one is a grace note,
             // both chords are expected with sharesTime 0.
             p.Note(0, 300, 18, kDurationQuarter - 2);
             grace(p, 305, 12, true);
         }, {{1, 0, 0}, {1, 1, 0}}},
        {"the grace note first",
         [&](PageRecords& p) {
             grace(p, 295, 12, true);
             p.Note(0, 300, 18, kDurationQuarter - 2);
         }, {{1, 1, 0}, {1, 0, 0}}},
        {"a chord of two heads after the grace note",
         [&](PageRecords& p) {
             grace(p, 295, 12, true);
             p.Note(0, 300, 18, kDurationQuarter - 2);
             p.Note(0, 300, 20, kDurationQuarter - 2);
         }, {{1, 1, 0}, {2, 0, 0}}},
        {"grace notes of two voices share their moment",
         [&](PageRecords& p) {
             // Neither note takes time here, so the opposite stems have their usual effect: two
             // chords, the second at the moment of the first.
             grace(p, 300, 18, false);
             grace(p, 300, 12, true);
         }, {{1, 1, 0}, {1, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRecords page;
        c.build(page);
        OneStaff(page);
        Bytes stream = Stream(1);
        std::vector<Chord> chords;
        const int32_t used = int32_t(stream.size());
        for (int32_t at = 0; at < used; at = NextTokenOffset(stream.data(), at, used)) {
            const uint8_t* t = stream.data() + at;
            if (TokenKindOf(t) != kChordToken) continue;
            ChordFields f = DecodeChordFields(t);
            chords.push_back({f.noteheadCount, f.grace, f.startsWithPrevious});
        }
        EXPECT_EQ(chords, c.chords);
    }
}

TEST_F(StaveAssembly, ChordBoxGrowsOverItsMarksUnlessOneHandwrittenBar) {
    for (bool handwrittenBar : {false, true}) {
        SCOPED_TRACE(handwrittenBar ? "handwritten bar" : "page");
        PageRecords page;
        page.Stave(0, 1);
        NoteRecord& n = page.Note(0, 300, 16);
        NoteItem& sharp = n.items[n.itemCount++];
        // The mark reaches from 290 to 330 across and from 150 to 260 down. On a page the box
        // takes its right, top and bottom edges, but its left stays at the notehead's 300. For one
        // handwritten bar the mark is ignored altogether.
        sharp = {290, 330, 150, 260, 129, 0, 0, 0, 100};
        n.tag = 0x12345678;
        ResetAssembly(1);
        ASSERT_TRUE(page.Assemble(0, handwrittenBar));
        if (handwrittenBar)
            ExpectEntry(1, 300, 312, n.top, n.bottom);
        else
            ExpectEntry(1, 300, 330, 150, 260);
        uint32_t tag;
        // The note's tag travels with the index entry, at the same index as the chord's box.
        // Copying its bytes reads it back without relying on the type entryMarks is declared with.
        std::memcpy(&tag, &ReadingScore.entryMarks[1], sizeof tag);
        EXPECT_EQ(tag, 0x12345678u);
    }
}

TEST_F(StaveAssembly, Rests) {
    struct Case {
        const char* name;
        int code, value, voice, weight;
        uint8_t altForm, derived;
        int16_t item;
        Bytes token;
        // Left edge of the index box. It is the symbol's own 300, except for the rest of several
        // bars, which is entered from its middle, 305. Where no token is written it is not used.
        int entryLeft;
    } cases[] = {
        {"half rest, two dots, voice 2, recognised", kSymbolHalfRest,     2,  2, 100, 0, 0, 0,   {0x65, 0x92}, 300},
        {"21 bars",                                  kSymbolMultiBarRest, 21, 0, 0,   0, 0, 0,   {0x5D, 0x01}, 305},
        {"moved, derived, with a mark",              kSymbolQuarterRest,  0,  1, 0,   1, 1, 147, {0xD5, 0x6C}, 300},
        {"breve rest writes nothing",                kSymbolBreveRest,    0,  0, 0,   0, 0, 0,   {},           0  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRecords page;
        SymbolRecord& s = page.Symbol(c.code, 0, 300, c.value);
        s.voice = int16_t(c.voice);
        s.weight = int16_t(c.weight);
        s.altForm = c.altForm;
        s.derived = c.derived;
        // An item of 0 means the rest carries no mark.
        if (c.item) s.items[s.itemCount++].code = c.item;
        OneStaff(page);
        EXPECT_EQ(Stream(1), Join({Marker(200), c.token, {0x80}}));
        EXPECT_EQ(page.symbols[0].doubt, kDoubtWritten);
        ASSERT_EQ(ReadingScore.entryCount, c.token.empty() ? 1 : 2);
        if (!c.token.empty()) ExpectEntry(1, c.entryLeft, 310, RowY(4), RowY(12));
    }
}

// A clef does not count as an event. On the second staff it comes first and the two open
// signatures stand between it and the chord; on the first staff they follow the marker directly.
TEST_F(StaveAssembly, AdvancedCorrectionPutsTwoOpenTimeSignaturesBeforeTheFirstEvent) {
    ResetAssembly(2);
    SetStaveAssemblySettings({true});
    PageRecords page;
    page.Stave(0, 1);
    page.Stave(0, 2);
    page.Symbol(kSymbolQuarterRest, 0, 300);
    page.Symbol(kSymbolQuarterRest, 0, 350);
    page.Symbol(kSymbolTrebleClef, 1, 120);
    page.Note(1, 300, 16);
    ASSERT_TRUE(page.Assemble(0));
    EXPECT_EQ(Stream(1), Join({
                             Marker(200), {0x03, 0x80, 0x03, 0x80, 0x55, 0x00, 0x55, 0x00, 0x80}
    }));
    EXPECT_EQ(Stream(2),
              Join({
                  Marker(300), {0x09,  0x00, 0x03, 0x80, 0x03, 0x80},
                   { 0x0C, 0x14,    0,    0,    0,   16, 0x80}
    }));
    ExpectEntry(1, 108, 108, 200, 200);
    ExpectEntry(2, 109, 109, 200, 200);
    // These two stand at 131 and 132, just right of the clef that ends at 130. They are entries 7
    // and 8 because the first staff took 0 to 4 (marker, two signatures, two rests) and this
    // staff's marker and clef took 5 and 6.
    ExpectEntry(7, 131, 131, 300, 300);
    ExpectEntry(8, 132, 132, 300, 300);
    ExpectStreamsWhole();
}

std::vector<std::pair<int32_t, int32_t>>& RhythmCalls() {
    static std::vector<std::pair<int32_t, int32_t>> calls;
    return calls;
}
// Records how long the bar is in bytes and which index entry is its first, the two values that
// show where a bar was taken to start and end.
int32_t RecordRhythmCall(uint8_t*, int32_t start, int32_t end, const StreamEvent*, const uint8_t*, int,
                         int firstIndex, int, bool) {
    RhythmCalls().push_back({end - start, firstIndex});
    return 0;
}

TEST_F(StaveAssembly, BarRhythmRunsOverEachBarUnlessTheLayoutRuns) {
    for (bool advanced : {false, true}) {
        for (uint8_t layout : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "advanced " << advanced << " layout " << int(layout));
            RhythmCorrectionPasses passes;
            passes.applyRhythmCorrection = RecordRhythmCall;
            SetRhythmCorrectionPasses(passes);
            ResetAssembly(1);
            SetStaveAssemblySettings({advanced});
            TracksLayoutActive = layout;
            PageRecords page;
            page.Stave(0, 1);
            page.Note(0, 300, 16);
            page.Symbol(kSymbolBarLine, 0, 400, 0, 2);
            page.Note(0, 500, 16);
            RhythmCalls().clear();
            ASSERT_TRUE(page.Assemble(0));
            if (layout) {
                EXPECT_TRUE(RhythmCalls().empty());
                continue;
            }
            // The first bar: marker and chord (entries from 0); the last: the
            // open time signature and the chord (entries from the signature's).
            ASSERT_EQ(RhythmCalls().size(), 2u);
            // With "Advanced Correction" two open time signatures precede the first chord.
            EXPECT_EQ(RhythmCalls()[0], std::make_pair(7 + (advanced ? 4 : 0) + 6, 0));
            // The bar line belongs to neither bar, so this length is the signature's 2 and the
            // chord's 6. Marker, chord and bar line are entries 0 to 2, which makes the signature
            // entry 3; the two extra signatures of the first bar push it to 5.
            EXPECT_EQ(RhythmCalls()[1], std::make_pair(2 + 6, advanced ? 5 : 3));
        }
    }
}

// A write-back that drops the bar's last token (the chord, 6 bytes), or keeps
// the bar as it is.
int32_t DropLastChord(uint8_t*, int32_t, int32_t end, const StreamEvent*, const uint8_t*, int, int, int,
                      bool) {
    // Six bytes are a chord of one head, five and the head itself. The stub fits only bars that
    // end in such a chord; after a longer one the cut would fall inside the token.
    return end - 6;
}
int32_t KeepBar(uint8_t*, int32_t, int32_t end, const StreamEvent*, const uint8_t*, int, int, int, bool) {
    return end;
}

TEST_F(StaveAssembly, ABarTheRhythmPassShortensEndsWhereThePassSays) {
    for (bool advanced : {false, true}) {
        SCOPED_TRACE(advanced ? "advanced" : "voices only");
        Bytes written[2];
        for (int drop = 0; drop < 2; drop++) {
            RhythmCorrectionPasses passes;
            passes.applyRhythmCorrection = drop ? DropLastChord : KeepBar;
            SetRhythmCorrectionPasses(passes);
            ResetAssembly(1);
            SetStaveAssemblySettings({advanced});
            PageRecords page;
            page.Stave(0, 1);
            page.Note(0, 300, 16);
            page.Note(0, 500, 14);
            ASSERT_TRUE(page.Assemble(0));
            written[drop] = Stream(1);
            ExpectStreamsWhole();
        }
        // The second chord and nothing else is gone: the closing bar line follows the first.
        ASSERT_EQ(written[0].size(), written[1].size() + 6);
        // Both streams end with the byte 0x80. The six bytes before it are the second chord, so
        // erasing just those from the kept stream must give the shortened one.
        Bytes kept = written[0];
        kept.erase(kept.end() - 7, kept.end() - 1);
        EXPECT_EQ(kept, written[1]);
    }
}

// The ticks of every event of each bar of staff 1's page stream.
std::vector<std::vector<int32_t>> BarEventTicks() {
    const Bytes s = building_test::PageStream(1);
    std::vector<std::vector<int32_t>> bars;
    std::vector<StreamEvent> events(kEventGridSize);
    uint8_t counts[kEventGridSlots];
    int32_t start = 0;
    for (int32_t at = 0; at < int32_t(s.size()); at = NextTokenOffset(s.data(), at, int32_t(s.size()))) {
        // Only a control token up to the system's end byte closes a bar; chords, rests, signatures
        // and markers are stepped over and left for the decoder.
        if ((s[size_t(at)] & 7) != kControlToken || s[size_t(at)] > kSystemEndByte) continue;
        int slots = 0;
        DecodeStreamEvents(s.data(), start, at, -1, events.data(), counts, &slots);
        std::vector<int32_t> ticks;
        for (int p = 0; p < slots; p++)
            for (int k = 0; k < std::min<int>(counts[p], kEventsPerSlot); k++)
                ticks.push_back(events[size_t(p * kEventsPerSlot + k)].ticks);
        // A stretch without events is left out. After the last bar line of a system only the open
        // time signature remains before the end byte, and it would otherwise count as one more
        // bar.
        if (!ticks.empty()) bars.push_back(ticks);
        // The closing token is one byte, so the next bar starts right after it and includes the
        // open time signature that follows a bar line.
        start = at + 1;
    }
    return bars;
}

// The opening bar of a score in 4/4 that holds less than a bar is a pick-up:
// the rhythm search used to fill it (a half and a quarter became a dotted half
// and a quarter), and every later onset of the score moved a beat.
TEST_F(StaveAssembly, APickUpOpeningTheScoreKeepsItsLength) {
    // Ticks of a quarter note. A half is 512 and a full bar of 4/4 is 1024, so the first two
    // openings hold 768 and 256 and are short, while the third is full and shows that an ordinary
    // bar is left alone as well.
    const int32_t q = 256;
    struct Case {
        const char* name;
        std::vector<int> opening;  // durations of the opening bar's notes
        std::vector<int32_t> ticks;
    } cases[] = {
        {"half and quarter",   {kDurationHalf, kDurationQuarter},                   {2 * q, q}   },
        {"one quarter",        {kDurationQuarter},                                  {q}          },
        {"a full opening bar", {kDurationHalf, kDurationQuarter, kDurationQuarter}, {2 * q, q, q}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The real correction is installed here in place of a stub, because the test is about what
        // its search does to a short bar.
        InstallRhythmCorrection();
        ResetAssembly(1);
        SetStaveAssemblySettings({true});
        PageRecords page;
        page.Stave(0, 1);
        page.Symbol(36, 0, 200).topRow = 4;
        page.Symbol(36, 0, 200).topRow = 8;
        int x = 300;
        for (int d : c.opening) {
            page.Note(0, x, 16, d);
            x += 100;
        }
        // x now stands one step past the last opening note. For a half and a quarter that puts the
        // bar line at 500, the next four notes at 560 to 860 and the closing bar line at 960.
        page.Symbol(kSymbolBarLine, 0, x, 0, 2);
        for (int i = 0; i < 4; i++) page.Note(0, x + 60 + 100 * i, 14);
        page.Symbol(kSymbolBarLine, 0, x + 460, 0, 2);
        ASSERT_TRUE(page.Assemble(0));
        ExpectStreamsWhole();
        auto bars = BarEventTicks();
        ASSERT_EQ(bars.size(), 2u);
        EXPECT_EQ(bars[0], c.ticks);
        EXPECT_EQ(bars[1], std::vector<int32_t>(4, q));
    }
}

TEST_F(StaveAssembly, AChordHoldsAtMostThirtyOneHeads) {
    PageRecords page;
    // Steps 0 to 30 give 31 different heads, and the loop after it repeats nine of them inside the
    // staff, where a pair is allowed. So it is the limit on heads that cuts the 40 down, not the
    // rule on repeats.
    for (int step = 0; step <= 30; step++) page.Note(0, 300, step);
    for (int step = 11; step <= 19; step++) page.Note(0, 300, step);
    ASSERT_EQ(page.noteCount, 40);
    OneStaff(page);
    Bytes s = Stream(1);
    // Guards the read of the chord's first byte at index 7, just after the marker.
    ASSERT_GE(s.size(), 7u + 5 + 31 + 1);
    // The count takes the upper five bits of this byte, so 31 is the largest it can hold. A 32nd
    // head would overflow it and the token's length would no longer match its bytes.
    EXPECT_EQ(s[7], 0x04 | 31 << 3);
    EXPECT_EQ(s.size(), 7u + 5 + 31 + 1);
    for (int i = 0; i < page.noteCount; i++) EXPECT_EQ(page.notes[i].doubt, kDoubtWritten) << i;
    ExpectStreamsWhole();
}

TEST_F(StaveAssembly, FullNoteTableOnOneStaffStaysWhole) {
    // The columns stand 40 apart with heads 12 wide, so neighbours do not join into one chord. The
    // last one, at 5360, is still within the reach of the walk.
    PageRecords page;
    // 130 chords of 31 heads, 4680 bytes: the walk grows the stream on its way.
    for (int chord = 0; chord < 130; chord++)
        for (int step = 0; step <= 30; step++) page.Note(0, 200 + 40 * chord, step);
    OneStaff(page);
    int tokens = 0;
    ASSERT_TRUE(WalksToEnd(Stream(1), &tokens));
    // The marker and the end byte count as tokens besides the chords, which makes 7 + 4680 + 1 =
    // 4688 bytes. The end byte has no index entry, so the entries come to one fewer.
    EXPECT_EQ(tokens, 1 + 130 + 1);
    EXPECT_EQ(ReadingScore.entryCount, 1 + 130);
    // Beyond the group's first 16 KB: grown again on the way, with 16 KB to spare.
    EXPECT_GT(ScoreStreamCapacity(PageStaffStreams, 1), 16384 + 32);
    EXPECT_GE(ScoreStreamCapacity(PageStaffStreams, 1) - PageStaffStreams.used[1], 16384 - 1783 - 36);
}

TEST_F(StaveAssembly, FullIndexKeepsReplacingItsLastEntry) {
    PageRecords page;
    page.Note(0, 300, 16);
    page.Symbol(kSymbolBarLine, 0, 400, 0, 2);
    OneStaff(page);
    Bytes expected = Stream(1);
    ResetAssembly(1);
    // The index starts out full, so no entry can be added. Each new one overwrites the last
    // instead, and the count stays at the limit.
    ReadingScore.entryCount = kMaxScoreIndexEntries;
    // The first run left both records marked as written. Clearing the marks hands the second run
    // the same input, so the two streams can be compared.
    page.notes[0].doubt = page.symbols[0].doubt = 0;
    ASSERT_TRUE(page.Assemble(0));
    EXPECT_EQ(Stream(1), expected) << "the tokens are still written";
    EXPECT_EQ(ReadingScore.entryCount, kMaxScoreIndexEntries);
    ExpectEntry(kMaxScoreIndexEntries - 1, 403, 403, 200, 200);  // the open time signature's, written last
}

TEST_F(StaveAssembly, GrowthFailureEndsTheGroupAfterTheMessage) {
    PageRecords page;
    page.Stave(0, 1);
    page.Note(0, 300, 16);
    SetStreamGrowthFailsForTesting(true);
    EXPECT_FALSE(page.Assemble(0));
    // The switch is turned off before the first assertion that can leave the test, so a failure
    // here does not make later tests run out of room.
    SetStreamGrowthFailsForTesting(false);
    ASSERT_EQ(AssemblyBoxes().size(), 1u);
    EXPECT_NE(AssemblyBoxes()[0].find(L"16k more."), std::wstring::npos);
    // Not even the staff's marker or an end byte is left behind when the first growth fails.
    EXPECT_EQ(PageStaffStreams.used[1], 0);
}

// A page of three systems of two staves: chords on one staff, rests on the
// other; all its streams one after the other.
Bytes AssemblePage(int step, bool* ok) {
    // Runs from one thread at a time only: it clears and fills the global streams and index. A
    // caller that shares them with another thread has to hold the page streams from before the
    // call until the copy is returned.
    PageRecords page;
    for (int system = 0; system < 3; system++) {
        page.Stave(system, 1);
        page.Stave(system, 2);
    }
    ClearPageStreams();
    ReadingScore.entryCount = 0;
    ReadingScore.staveCount = 3;
    *ok = true;
    // The records are emptied for each system while the staves stay, and 2 * system is where that
    // system's two staves begin. A failed system does not stop the later ones, but ok stays false
    // from then on.
    for (int system = 0; system < 3; system++) {
        page.noteCount = page.symbolCount = 0;
        for (int i = 0; i < 8; i++) {
            page.Note(0, 200 + 40 * i, step);
            page.Note(0, 200 + 40 * i, step + 2);
            page.Symbol(kSymbolQuarterRest, 1, 200 + 40 * i);
        }
        *ok = page.Assemble(2 * system) && *ok;
    }
    Bytes all;
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        Bytes s = building_test::PageStream(slot);
        all.insert(all.end(), s.begin(), s.end());
        // Without a separator, bytes that slipped from the end of one slot to the start of the
        // next would give the same joined result.
        all.push_back(0xEE);  // slot separator
    }
    return all;
}

TEST_F(StaveAssembly, OnePageAtATimeFromTwoThreads) {
    bool ok = false;
    // Both expected results are made before any other thread runs. They must differ, or a worker
    // that got the other's page would go unnoticed.
    const Bytes low = AssemblePage(12, &ok);
    ASSERT_TRUE(ok);
    const Bytes high = AssemblePage(18, &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(low, high);

    // The UI thread never waits: while the streams are taken it is refused.
    PageStreamsHold held = TakePageStreams(true);
    ASSERT_NE(held, 0u);
    EXPECT_EQ(TakePageStreams(false), 0u);
    // The hold must be given back before the workers start, since they ask to wait and the joins
    // below would otherwise not return.
    GivePageStreamsBack(held);

    std::atomic<int> wrong{0};
    auto worker = [&](int step, const Bytes& expected) {
        for (int round = 0; round < 15; round++) {
            // The hold covers the whole page, from clearing the streams to copying them out. Taken
            // for less, the other worker could clear or extend the streams between two systems.
            PageStreamsHold hold = TakePageStreams(true);
            bool done = false;
            Bytes got = AssemblePage(step, &done);
            if (!done || got != expected) wrong++;
            GivePageStreamsBack(hold);
        }
    };
    // A thread copies its arguments, so cref passes the expected bytes by reference. They outlive
    // both workers because the joins come before the end of the test.
    std::thread a(worker, 12, std::cref(low));
    std::thread b(worker, 18, std::cref(high));
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
    // With both workers done, a take that does not wait succeeds only if every earlier hold was
    // given back.
    PageStreamsHold last = TakePageStreams(false);
    EXPECT_NE(last, 0u);
    GivePageStreamsBack(last);
}

}  // namespace staveassembly_test
