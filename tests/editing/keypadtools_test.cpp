// Keypad codes applied to chord and rest tokens, the flags that describe a
// token, and the Create and Notes commands' templates and field changes,
// checked byte for byte.
#include "editing/keypadtools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "editing/editstate.h"
#include "editing/notecommands.h"
#include "editing/templates.h"
#include "score/chordtoken.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokens.h"

namespace keypadtools_test {

using Bytes = std::vector<uint8_t>;

// Holds one on/off flag per keypad code. `on` returns the object, so a case can chain codes, as in
// `Tools().on(32).on(33)`. The code indexes the array unchecked and must stay within 0 to 255.
struct Tools {
    uint8_t flags[256] = {};
    Tools& on(int code) {
        flags[code] = 1;
        return *this;
    }
};

// Leaves `headFlags` and `tablature` at their defaults; a test that needs them sets them on the
// result. A temporary `Tools` may be passed when the edit is used up in the same full expression,
// because the temporary lives until that expression ends.
KeypadEdit Edit(const Tools& tools, int code, bool single) {
    KeypadEdit e;
    e.code = code;
    e.single = single;
    e.flags = tools.flags;
    return e;
}

// A quarter note in voice 1 with one head on the middle line.
Bytes Quarter() { return {0x0C, 0x14, 0x00, 0x00, 0x08, 0x10}; }

// In byte 1 of a chord the duration sits from bit 2 up (4 eighth, 5 quarter, 8 breve) and the dots
// in the top two bits. A rest keeps its duration in the high nibble of byte 0, so the breve gives
// 7, a whole rest. Both chords have bit 0 of byte 1 set, but only the dotted eighth carries it
// over, as 0x80 in the rest's byte 0.
TEST(KeypadCodes, ABreveBecomesTheFirstOfTwoWholeRests) {
    Bytes breve = {0x0C, 0x20 | 0x01, 0x00, 0x00, 0x10, 0x10};  // voice 2, sharing its time
    uint8_t rest[2];
    ChordToRest(breve.data(), rest);
    EXPECT_EQ(0x75, rest[0]);
    EXPECT_EQ(0x80, rest[1]) << "voice 2, no dots";
    Bytes dotted = {0x0C, 0x40 | 0x10 | 0x01, 0x20, 0x00, 0x08, 0x10};  // dotted eighth, fermata, stacked
    ChordToRest(dotted.data(), rest);
    EXPECT_EQ(0x80 | 0x45, rest[0]);
    // Voice 1 is 0x40, one dot adds 4 and the fermata adds 1, giving 0x45.
    EXPECT_EQ(0x40 | (4 * 1 + 1), rest[1]);
}

// The reverse mapping: the dot moves to 0x40 of byte 1, the fermata to 0x20 of byte 2 and voice 1
// to 0x08 of byte 4. The new chord also gets the stem bit 0x20 there, hence 0x28, and its single
// head lands on the middle line, 0x10.
TEST(KeypadCodes, ARestBecomesAOneHeadedChord) {
    const uint8_t rest[2] = {0x55, 0x40 | 0x04 | 0x01};  // dotted quarter, fermata, voice 1
    uint8_t chord[6];
    RestToChord(rest, false, chord);
    EXPECT_EQ((Bytes{0x0C, 0x40 | 0x14, 0x20, 0x00, 0x28, 0x10}), Bytes(chord, chord + 6));
    RestToChord(rest, true, chord);
    EXPECT_EQ(0, chord[5]) << "a tablature head";
}

TEST(KeypadCodes, BarRestOfAVoiceAndTheTieOfAChord) {
    uint8_t rest[2], tie[5];
    BarRestOfVoice(1, rest);
    EXPECT_EQ((Bytes{0x1D, 0x40}), Bytes(rest, rest + 2));
    Bytes down = Quarter();
    // Sets the stem bit that the "flip stem" row below toggles, so the expected tie bytes are
    // those for a chord with its stem down.
    down[4] |= 0x20;
    TieBeforeChord(down.data(), tie);
    EXPECT_EQ((Bytes{0x96, 0x01, 0x40, 0x40, 0x8A}), Bytes(tie, tie + 5));
}

// Each row starts from a fresh `Quarter()`, so a differing byte shows which field the code writes.
// Durations need their flag on, while accent and staccato act with no flag set. With `single`, the
// marks are rebuilt from all the flags: code 32 with 33 also on yields both 0xC0 in byte 2 and
// 0x02 in byte 3.
TEST(KeypadCodes, ChordFieldsByCode) {
    struct Case {
        const char* name;
        Tools tools;
        int code;
        bool single;
        Bytes expected;
    } cases[] = {
        {"half",                  Tools().on(3),         3,  false, {0x0C, 0x18, 0x00, 0x00, 0x08, 0x10}},
        {"duration off keeps it", Tools(),               3,  false, Quarter()                           },
        {"double dot",            Tools().on(59),        59, false, {0x0C, 0x94, 0x00, 0x00, 0x08, 0x10}},
        {"accent toggles",        Tools(),               6,  false, {0x0C, 0x14, 0x00, 0x01, 0x08, 0x10}},
        {"staccato kind",         Tools(),               8,  false, {0x0C, 0x14, 0xA0, 0x00, 0x08, 0x10}},
        {"single rebuilds",       Tools().on(32).on(33), 32, true,  {0x0C, 0x14, 0xC0, 0x02, 0x08, 0x10}},
        {"sharp",                 Tools().on(13),        13, false, {0x0C, 0x14, 0x00, 0x00, 0x08, 0x50}},
        {"appoggiatura",          Tools(),               87, false, {0x0C, 0x14, 0x00, 0x80, 0x0C, 0x10}},
        {"cross head",            Tools(),               51, false, {0x0C, 0x14, 0x00, 0x00, 0x09, 0x10}},
        {"start beam",            Tools().on(61),        61, false, {0x0C, 0x14, 0x00, 0x00, 0xC8, 0x10}},
        {"flip stem",             Tools(),               69, false, {0x0C, 0x14, 0x00, 0x00, 0x28, 0x10}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chord = Quarter();
        ApplyCodeToChord(chord.data(), Edit(c.tools, c.code, c.single));
        EXPECT_EQ(c.expected, chord);
    }
}

// The flag for code 6 is on for all three calls, yet the middle note loses its accent. Without
// `single`, the result depends on the note's own bit and not on the flag.
TEST(KeypadCodes, AccentOverASelectionFlipsEachNoteOnItsOwn) {
    Bytes notes[3] = {Quarter(), Quarter(), Quarter()};
    notes[1][3] = 0x01;
    Tools tools;
    tools.on(6);
    for (Bytes& n : notes) ApplyCodeToChord(n.data(), Edit(tools, 6, false));
    EXPECT_EQ(0x01, notes[0][3]);
    EXPECT_EQ(0x00, notes[1][3]) << "it had the accent";
    EXPECT_EQ(0x01, notes[2][3]);
}

TEST(KeypadCodes, AccidentalsGoToTheFlaggedHeadsOnly) {
    // The low three bits of byte 0 are the token type and the upper five the number of heads: 0x1C
    // is 3 << 3 | 4, so three head bytes follow the five fixed ones.
    Bytes chord = {0x1C, 0x14, 0x00, 0x00, 0x08, 0x10, 0x12, 0x14};
    uint8_t heads[31] = {0, 1, 0};
    Tools tools;
    tools.on(12);
    KeypadEdit e = Edit(tools, 12, false);
    e.headFlags = heads;
    ApplyCodeToChord(chord.data(), e);
    // Only the second head is flagged, so only it gains 0x60: 0x12 becomes 0x72.
    EXPECT_EQ((Bytes{0x10, 0x72, 0x14}), Bytes(chord.begin() + 5, chord.end()));
    e.tablature = true;
    e.code = 132;
    ApplyCodeToChord(chord.data(), e);
    EXPECT_EQ(0x72, chord[6]) << "tablature heads keep their bytes";
}

TEST(KeypadCodes, RestFields) {
    Bytes rest = {0x55, 0x40};
    Tools tools;
    tools.on(1).on(5);
    // Code -1 names no single key; with `single` set, the flags alone decide. Flag 1 turns the
    // quarter into an eighth (0x55 to 0x45) and flag 5 sets the fermata bit.
    ApplyCodeToRest(rest.data(), Edit(tools, -1, true));
    EXPECT_EQ((Bytes{0x45, 0x41}), rest);
    // Works on the rest left by the call above: the bar rest replaces the duration and drops the
    // fermata, but the voice bits 0x40 stay.
    ApplyCodeToRest(rest.data(), Edit(Tools().on(134), 134, false));
    EXPECT_EQ((Bytes{0x1D, 0x40}), rest);
}

TEST(KeypadCodes, ASharpIsDescribedOnlyWhenEveryConsideredHeadHasIt) {
    Bytes chord = {0x1C, 0x14, 0x00, 0x00, 0x08, 0x50, 0x52, 0x14};  // two sharps, one plain
    // `allHeads` is all zeros: with no head flagged, every head is considered, so the plain third
    // one prevents the sharp from being reported.
    uint8_t sharpHeads[31] = {1, 1, 0}, allHeads[31] = {};
    uint8_t flags[256] = {};
    EXPECT_EQ(1, DescribeKeypadToken(chord.data(), false, sharpHeads, false, flags));
    EXPECT_EQ(1, flags[13]);
    EXPECT_EQ(1, flags[0]) << "quarter";
    // Cleared so that the 0 expected below cannot be confused with the 1 from the first call.
    std::memset(flags, 0, sizeof flags);
    DescribeKeypadToken(chord.data(), false, allHeads, false, flags);
    EXPECT_EQ(0, flags[13]);
}

// The field moves one step along 1, 0, 2: direction -1 leads towards 1 and direction 1 towards 2.
// At either end, and for the value 3, the call returns false and leaves the field alone.
TEST(NoteCommands, CrossStaffMovesAndRestsHide) {
    struct Case {
        uint8_t field;
        int direction;
        bool moves;
        uint8_t after;
    } cases[] = {
        {0, -1, true,  1},
        {1, -1, false, 1},
        {2, -1, true,  0},
        {0, 1,  true,  2},
        {2, 1,  false, 2},
        {1, 1,  true,  0},
        {3, -1, false, 3},
        {3, 1,  false, 3}
    };
    for (const Case& c : cases) {
        Bytes chord = Quarter();
        chord[2] = uint8_t(c.field << 3);
        EXPECT_EQ(c.moves, MoveCrossStaffField(chord.data(), c.direction))
            << int(c.field) << " " << c.direction;
        // The shift alone isolates the field only because `Quarter()` has the articulation bits
        // above it clear.
        EXPECT_EQ(c.after, chord[2] >> 3);
    }
    // Hiding toggles 0x20 in byte 1 of an ordinary rest. The bar rest 0x1D and the chord are
    // refused, and the chord must come back unchanged.
    Bytes rest = {0x55, 0x40}, multi = {0x1D, 0x40}, chord = Quarter();
    EXPECT_TRUE(FlipRestHidden(rest.data()));
    EXPECT_EQ(0x60, rest[1]);
    EXPECT_FALSE(FlipRestHidden(multi.data()));
    EXPECT_FALSE(FlipRestHidden(chord.data()));
    EXPECT_EQ(Quarter(), chord);
}

// An eighth is 16 ticks, so a quarter is 32 and its dot adds 16, giving 48.
TEST(NoteCommands, SlurSpansCountDurationsAndDots) {
    Bytes eighth = {0x0C, 0x10, 0, 0, 0x08, 0x10}, dottedQuarter = {0x0C, 0x54, 0, 0, 0x08, 0x10};
    EXPECT_EQ(16, ChordSpanTicks(eighth.data()));
    EXPECT_EQ(48, 3 * ChordSpanTicks(eighth.data())) << "three eighths after the first";
    EXPECT_EQ(48, ChordSpanTicks(dottedQuarter.data()));
}

// Where the low three bits of the first byte are 7, a length follows that counts the bytes after
// itself: one byte wide in version 2, two in version 5. "Title" in version 2 has 4 field bytes and
// 5 letters, so 9; "1." in version 5 has 3 field bytes and 4 bytes of UTF-16, so 7.
TEST(NoteCommands, Templates) {
    struct Case {
        int command, version;
        Bytes expected;
    } cases[] = {
        {42212, 5, {0x7F, 5, 0, 1, 0, 0, 0, 0}                                  },
        {42210, 2, {0x77, 7, 0, 7, 2, 0, 0, 0, 0}                               },
        {42031, 5, {0x97, 0x07, 0x00, 0x00, 0x14, 0x28, 0x00, 0x14, 0x0A, 0x00} },
        {42034, 5, {0x8E, 0x00, 0x00, 0x40, 0x08}                               },
        {42035, 5, {0x67, 7, 0, 0, 30, 1, '1', 0, '.', 0}                       },
        {54004, 5, {0xE6, 0, 0, 2, 0}                                           },
        {54008, 5, {0xD6, 0, 0, 1, 0}                                           },
        {42305, 2, {47, 9, 0, 0, 0, 0, 'T', 'i', 't', 'l', 'e'}                 },
        {42301, 2, {0xB7, 11, 0, 5, 'T', 'e', 'c', 'h', 'n', 'i', 'q', 'u', 'e'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        uint8_t out[64] = {};
        int n = BuildCreateTemplate(c.command, c.version, out, sizeof out);
        EXPECT_EQ(c.expected, Bytes(out, out + n));
    }
    uint8_t out[64];
    // An unknown command yields length 0, so `out` is never read here and needs no initial value.
    EXPECT_EQ(0, BuildCreateTemplate(12345, 5, out, sizeof out));
}

// With nothing selected the command arms insert mode with a chord-symbol
// token of seven field bytes, its diagram shown and its grid empty.
TEST(NoteCommands, AChordDiagramTemplateIsAChordSymbolWithItsDiagramFlag) {
    // Static, so that the lambda below can set it without a capture. The explicit reset matters
    // when the test runs more than once in a process.
    static bool armed;
    armed = false;
    CreateCommandHooks hooks;
    hooks.enterInsertMode = [] { armed = true; };
    SetCreateCommandHooks(hooks);
    const uint8_t savedVersion = ScoreFormatVersion;
    EditState.CurrentObject = -1;
    EditState.SelectionCount = 0;
    for (uint8_t version : {uint8_t(2), uint8_t(5)}) {
        SCOPED_TRACE(int(version));
        ScoreFormatVersion = version;
        armed = false;
        InsertChordDiagram();
        const uint8_t* t = InsertionTemplates[kTextToken];
        // Both versions hold the same seven field bytes; version 5 only widens the length by a
        // zero byte.
        Bytes expected =
            version < 3 ? Bytes{0x77, 7, 0, 7, 1, 0, 0, 0, 0} : Bytes{0x77, 7, 0, 0, 7, 1, 0, 0, 0, 0};
        EXPECT_EQ(expected, Bytes(t, t + expected.size()));
        EXPECT_TRUE(IsChordDiagramShown(t));
        EXPECT_FALSE(IsChordSymbolShown(t));
        EXPECT_TRUE(armed);
    }
    ScoreFormatVersion = savedVersion;
    // Removes the test's hook so later tests do not run it.
    SetCreateCommandHooks({});
}

// A staff's key and clef just before a position: the last ones before it,
// nothing of the position's own token; other staves and staves beyond the
// score give the starting state.
TEST(NoteCommands, TheStateOfAStaffAtAPositionOfItsStream) {
    // Staff 1: bass clef with an octave line below, two sharps, a note, three flats.
    uint8_t stream[] = {0x39, 0x02, 0x2A, 0x0C, 0x14, 0x00, 0x00, 0x08, 0x10, 0x32, kEndOfStreamByte};
    // The score and its streams are global, and `stream` lives on this function's stack. The old
    // pointer must be back before the test returns, so the checks use EXPECT, which carries on
    // after a failure, and not ASSERT.
    const int savedCount = MainScore.staveCount;
    uint8_t* savedBlock = ScoreStreams.block[1];
    const int32_t savedUsed = ScoreStreams.used[1];
    MainScore.staveCount = 2;
    ScoreStreams.block[1] = stream;
    ScoreStreams.used[1] = int32_t(sizeof stream);
    struct Case {
        int staff;
        int32_t position;
        int key, clef, octave;
    } cases[] = {
        {1, 0,  0,  1, 0}, // before anything: treble, no key
        {1, 2,  0,  7, 2}, // after the clef
        {1, 9,  2,  7, 2}, // the sharps in force at the last key
        {1, 11, -3, 7, 2},
        {0, 11, 0,  1, 0}, // another staff
        {5, 11, 0,  1, 0}, // beyond the score
    };
    // The tokens start at 0 (clef, two bytes), 2 (first key), 3 (six-byte chord) and 9 (second
    // key). Position 9 therefore still reports two sharps, and 11, past the end marker, reports
    // three flats.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.staff << " at " << c.position);
        // 99 is none of the expected values, so an output left unwritten fails the check, also for
        // the staff beyond the score.
        int key = 99, clef = 99, octave = 99;
        GetStaffStateAtPosition(c.staff, c.position, &key, &clef, &octave);
        EXPECT_EQ(c.key, key);
        EXPECT_EQ(c.clef, clef);
        EXPECT_EQ(c.octave, octave);
    }
    ScoreStreams.block[1] = savedBlock;
    ScoreStreams.used[1] = savedUsed;
    MainScore.staveCount = savedCount;
}

}  // namespace keypadtools_test
