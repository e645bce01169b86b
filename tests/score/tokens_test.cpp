/*
 * Pins down the byte layout of the score's tokens. The low three bits of a token's first byte give
 * its kind, and the kind decides how long the token is and what its other bits mean. The tables
 * pair raw bytes with the values the field accessors must return, and the setter tests then check
 * that a write leaves neighbouring bits alone. Text tokens also depend on the encoding version,
 * which is either passed in or read from the process-wide ScoreFormatVersion.
 */
#include "score/tokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tokens_test {

// Keeps the process-wide encoding version as the test found it.
class VersionGuard {
public:
    // Just remembers the version; the test assigns ScoreFormatVersion itself, as often as it needs
    // to.
    VersionGuard() : saved_(ScoreFormatVersion) {}
    ~VersionGuard() { ScoreFormatVersion = saved_; }

private:
    uint8_t saved_;
};

struct LengthCase {
    const char* name;
    uint8_t bytes[3];
    int version;
    int32_t length;
};
// The bytes are just the start of a token, which is all the length needs. A chord takes 5 bytes
// plus one per notehead, with the count in bits 3-7: 0x1C holds 3 and gives 8. From version 3 a
// text has a three-byte header with a 16-bit length, so 0x0102 gives 3 + 258 = 261. Below that the
// header is two bytes and the third byte is already payload: 2 + 2 = 4.
const LengthCase kLengthCases[] = {
    {"bar line",                    {0x80},             5, 1  },
    {"end of stream",               {0x90},             5, 1  },
    {"key signature",               {0x3A},             5, 1  },
    {"clef",                        {0x39, 0x02},       5, 2  },
    {"time signature",              {0x33, 0x04},       5, 2  },
    {"rest",                        {0x75, 0x00},       5, 2  },
    {"chord without noteheads",     {0x04},             5, 5  },
    {"chord of three",              {0x1C},             5, 8  },
    {"chord of 31",                 {0xFC},             5, 36 },
    {"pedal attribute",             {0xD6, 0xFF, 0xFF}, 5, 5  },
    {"null attribute",              {0xFE},             5, 5  },
    {"text, 16-bit length 0x0102",  {0x07, 0x02, 0x01}, 5, 261},
    {"the same bytes as version 2", {0x07, 0x02, 0x01}, 2, 4  },
    {"text at version 3",           {0x07, 0x05, 0x00}, 3, 8  },
    {"text at version 1, empty",    {0x07, 0x00},       1, 2  },
};

TEST(ScoreTokenLength, FollowsTheKindAndTheEncodingVersion) {
    VersionGuard guard;
    for (const LengthCase& c : kLengthCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.length, ScoreTokenLength(c.bytes, c.version));
        // The overload without a version reads the process-wide one and must agree with the
        // explicit form.
        ScoreFormatVersion = uint8_t(c.version);
        EXPECT_EQ(c.length, ScoreTokenLength(c.bytes));
    }
}

TEST(NextTokenOffset, StopsAtATokenThatRunsPastTheEnd) {
    VersionGuard guard;
    ScoreFormatVersion = 5;
    // A clef at 0, a chord with one notehead at 2, a bar line at 8 and a text at 9 whose length
    // would need a byte at offset 11. A token that does not fit gives the end offset itself, so
    // walking the stream never passes the end. That result alone does not tell a cut token from
    // one that ends exactly there, which is what TokenFitsBefore is for.
    const uint8_t stream[] = {0x39, 0x00, 0x0C, 0x14, 0x00, 0x00, 0x00, 0x18, 0x80, 0x07, 0x09};
    EXPECT_EQ(2, NextTokenOffset(stream, 0, 11));
    EXPECT_EQ(8, NextTokenOffset(stream, 2, 11));
    EXPECT_EQ(9, NextTokenOffset(stream, 8, 11));
    EXPECT_EQ(11, NextTokenOffset(stream, 9, 11)) << "a text token whose length bytes are cut off";
    EXPECT_EQ(7, NextTokenOffset(stream, 2, 7)) << "a chord cut by the end";
    EXPECT_FALSE(TokenFitsBefore(stream, 2, 7));
    EXPECT_TRUE(TokenFitsBefore(stream, 2, 8));
    // At the end the offset no longer advances, so a loop has to compare it with the end.
    EXPECT_EQ(11, NextTokenOffset(stream, 11, 11));
}

struct ControlCase {
    uint8_t byte;
    int code;
};
// The code comes from bits 3-7 by table and not by arithmetic: 0x48 holds 9 and means 9, but 0x80
// holds 16 and means 10.
const ControlCase kControlCases[] = {
    {0x00, 0 },
    {0x08, 1 },
    {0x10, 2 },
    {0x18, 3 },
    {0x20, 4 },
    {0x28, 5 },
    {0x30, 6 },
    {0x38, 7 },
    {0x40, 8 },
    {0x48, 9 },
    {0x80, 10},
    {0x88, 11},
    {0x90, 12},
 // Every other byte of kind 0 is a normal bar end.
    {0x50, 0 },
    {0x58, 0 },
    {0x78, 0 },
    {0x98, 0 },
    {0xA0, 0 },
    {0xF8, 0 },
};

TEST(ControlCodes, DecodeByTheTableAndEveryOtherByteIsANormalBarEnd) {
    for (const ControlCase& c : kControlCases) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(c.byte));
        EXPECT_EQ(kControlToken, TokenKindOf(&c.byte));
        EXPECT_EQ(c.code, ControlCodeOf(c.byte));
    }
    // The round trip is checked from code to byte and back. The other direction would fail,
    // because bytes such as 0x50 also decode to 0 and cannot be recovered from it.
    for (int code = 0; code <= kCodeEndOfStream; code++) EXPECT_EQ(code, ControlCodeOf(ControlByteFor(code)));
}

struct ClefCase {
    const char* name;
    uint8_t bytes[2];
    int type, octave, referenceStep;
};
// The bytes the editor inserts for each clef, plus bits that must not be read.
const ClefCase kClefCases[] = {
    {"treble",                                 {0x09, 0x00}, kClefTreble,        0,               2},
    {"treble two octaves up",                  {0x09, 0x04}, kClefTreble,        kClefSounds15ma, 2},
    {"treble an octave up",                    {0x09, 0x02}, kClefTreble,        kClefSounds8va,  2},
    {"treble an octave down",                  {0x09, 0x01}, kClefTreble,        kClefSounds8vb,  2},
    {"French violin",                          {0x01, 0x00}, kClefFrenchViolin,  0,               0},
    {"soprano",                                {0x11, 0x00}, kClefSoprano,       0,               0},
    {"mezzo-soprano",                          {0x19, 0x00}, kClefMezzoSoprano,  0,               2},
    {"alto",                                   {0x21, 0x00}, kClefAlto,          0,               4},
    {"tenor an octave down",                   {0x29, 0x01}, kClefTenor,         kClefSounds8vb,  6},
    {"baritone",                               {0x31, 0x00}, kClefBaritone,      0,               4},
    {"bass sounding an octave higher",         {0x39, 0x02}, kClefBass,          kClefSounds8va,  6},
    {"normal tablature",                       {0x49, 0x00}, kClefTablature,     0,               8},
    {"bass tablature",                         {0x41, 0x00}, kClefBassTablature, 0,               6},
    {"percussion on five lines",               {0x51, 0x00}, kClefPercussion,    0,               4},
    {"bit 7 and byte 1 bits 3-7 are not read", {0x89, 0xFA}, kClefTreble,        kClefSounds8va,  2},
};

TEST(ClefTokens, DecodeTypeOctaveAndReferenceLine) {
    for (const ClefCase& c : kClefCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kClefToken, TokenKindOf(c.bytes));
        EXPECT_EQ(c.type, ClefToken::Type::Get(c.bytes));
        EXPECT_EQ(c.octave, ClefToken::Octave::Get(c.bytes));
        EXPECT_EQ(c.referenceStep, ClefReferenceStep(c.type, 5));
    }
    // The percussion step follows the number of lines: 4 is the middle of five, and 0 is the
    // single line. Type 11 lies just past the last clef type in the table and gives -1.
    EXPECT_EQ(0, ClefReferenceStep(kClefPercussion, 1));
    EXPECT_EQ(-1, ClefReferenceStep(11, 5));
}

struct KeyCase {
    const char* name;
    uint8_t byte;
    int readerValue;
};
// Bits 4-6 count the accidentals, bit 3 set means sharps and bit 7 means hidden. The reader's
// value is 1-7 for sharps, 7 plus the count for flats, and 0x40 more when hidden: 0xA2 has two
// flats, so 7 + 2 + 0x40 = 0x49. A count of zero must give 0 even without the sharp bit, not 7.
const KeyCase kKeyCases[] = {
    {"three flats",                     0x32, 10  },
    {"three sharps",                    0x3A, 3   },
    {"no accidentals, sharp bit set",   0x0A, 0   },
    {"no accidentals, sharp bit clear", 0x02, 0   },
    {"seven flats",                     0x72, 14  },
    {"seven sharps",                    0x7A, 7   },
    {"hidden one sharp",                0x9A, 0x41},
    {"hidden two flats",                0xA2, 0x49},
};

TEST(KeySignatureTokens, GiveTheReadersValue) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kKeyToken, TokenKindOf(&c.byte));
        EXPECT_EQ(c.readerValue, KeyReaderValue(&c.byte));
    }
}

struct TimeCase {
    const char* name;
    uint8_t bytes[2];
    int numerator, beatType, barTicks;
    bool symbol, hidden, marker;
};
// Bits 3-7 of byte 0 are the numerator, and bits 0-2 of byte 1 a code for the beat type, 128
// shifted right by the code: 4 gives 8 and 0 gives 128. A whole note has 1024 ticks, so 6/8 lasts
// 6 * 128 = 768. The other byte-1 bits used here are 3 for the marker, 5 for the symbol and 7 for
// hidden; none of them changes the bar length.
const TimeCase kTimeCases[] = {
    {"4/4",         {0x23, 0x05}, 4,  4,   1024, false, false, false},
    {"6/8",         {0x33, 0x04}, 6,  8,   768,  false, false, false},
    {"3/4",         {0x1B, 0x05}, 3,  4,   768,  false, false, false},
    {"cut time",    {0x13, 0x26}, 2,  2,   1024, true,  false, false},
    {"common time", {0x23, 0x25}, 4,  4,   1024, true,  false, false},
    {"hidden 4/4",  {0x23, 0x85}, 4,  4,   1024, false, true,  false},
    {"marked 5/4",  {0x2B, 0x0D}, 5,  4,   1280, false, false, true },
    {"31/128",      {0xFB, 0x00}, 31, 128, 248,  false, false, false},
    {"7/1",         {0x3B, 0x07}, 7,  1,   7168, false, false, false},
};

TEST(TimeSignatureTokens, DecodeMetreBarLengthAndFlags) {
    for (const TimeCase& c : kTimeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kTimeToken, TokenKindOf(c.bytes));
        EXPECT_EQ(c.numerator, TimeToken::Numerator::Get(c.bytes));
        EXPECT_EQ(c.beatType, TimeBeatType(TimeToken::DenominatorCode::Get(c.bytes)));
        EXPECT_EQ(c.barTicks, TimeBarTicks(c.bytes));
        EXPECT_EQ(c.symbol, TimeToken::Symbol::Get(c.bytes) != 0);
        EXPECT_EQ(c.hidden, TimeToken::Hidden::Get(c.bytes) != 0);
        EXPECT_EQ(c.marker, TimeToken::Marker::Get(c.bytes) != 0);
    }
}

struct TickCase {
    const char* name;
    int code, dots;
    int32_t ticks;
};
// Codes 0 to 8 double from 8 ticks, so code 5 gives 256. Each dot adds half of the part before it:
// a whole note with three dots is 1024 + 512 + 256 + 128 = 1920. Code 15 stands apart with a
// single tick, and its dots add nothing because half of 1 rounds down to 0. Codes outside these
// give 0 instead of failing.
const TickCase kTickCases[] = {
    {"quarter",                 5,  0, 256          },
    {"dotted quarter",          5,  1, 384          },
    {"double-dotted quarter",   5,  2, 448          },
    {"whole, three dots",       7,  3, 1920         },
    {"one-tick code, two dots", 15, 2, 1            },
    {"128th",                   0,  0, 8            },
    {"dotted eighth",           4,  1, 192          },
    {"breve",                   8,  0, 2048         },
    {"dotted 128th",            0,  3, 8 + 4 + 2 + 1},
    {"invalid code 9",          9,  0, 0            },
    {"negative code",           -1, 0, 0            },
};

TEST(NoteCodeTicks, AddsHalfThePreviousPartPerDot) {
    for (const TickCase& c : kTickCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ticks, NoteCodeTicks(c.code, c.dots));
    }
}

// A chord of two noteheads with every field and every carried flag set to a
// distinct value, so that a field that reads or writes the wrong bits shows.
const uint8_t kFullChord[] = {
    0x14,  // 2 noteheads, kind 4
    0x53,  // shares time, byte-1 flag, eighth (code 4), one dot
    0xB4,  // byte-2 flag, stem up, articulation code 5
    0x95,  // articulation bits 0x15, byte-3 flag
    0xF9,  // notehead style 1, voice 3, byte-4 flag, beamed, beam start
    0x20,  // step -12, natural
    0xFF,  // step 19, natural-flat
};

TEST(ChordTokens, DecodeEveryField) {
    const uint8_t* t = kFullChord;
    EXPECT_EQ(kChordToken, TokenKindOf(t));
    EXPECT_EQ(7, ScoreTokenLength(t, 5));
    EXPECT_EQ(2, ChordToken::HeadCount::Get(t));
    EXPECT_EQ(1, ChordToken::SharesTime::Get(t));
    EXPECT_EQ(1, ChordToken::Byte1Flag::Get(t));
    EXPECT_EQ(4, ChordToken::DurationCode::Get(t));
    EXPECT_EQ(1, ChordToken::Dots::Get(t));
    EXPECT_EQ(1, ChordToken::Byte2Flag::Get(t));
    // Bits 3-4 of 0xB4 hold 2, the value for drawing on the stave below.
    EXPECT_EQ(kCrossStaffBelow, ChordToken::CrossStaff::Get(t));
    EXPECT_EQ(5, ChordToken::ArticulationCode::Get(t));
    EXPECT_EQ(0x15, ChordToken::ArticulationBits::Get(t));
    EXPECT_EQ(1, ChordToken::SmallNote::Get(t));
    EXPECT_EQ(1, ChordToken::NoteheadStyle::Get(t));
    EXPECT_EQ(0, ChordToken::Grace::Get(t));
    EXPECT_EQ(3, ChordToken::Voice::Get(t));
    EXPECT_EQ(1, ChordToken::StemDown::Get(t));
    // The beam predicates are true here because the duration is an eighth and the grace bit is
    // clear, not just because bits 6 and 7 of byte 4 are set.
    EXPECT_TRUE(ChordIsBeamed(t));
    EXPECT_TRUE(ChordStartsBeam(t));
    // The low five bits of a notehead hold the step plus 12, so 0 reads as -12 and 31 as 19. The
    // accidental takes the three bits above.
    EXPECT_EQ(kLowestNoteheadStep, NoteheadStep(ChordNotehead(t, 0)));
    EXPECT_EQ(kAccidentalNatural, NoteheadByte::Accidental::Get(ChordNotehead(t, 0)));
    EXPECT_EQ(kHighestNoteheadStep, NoteheadStep(ChordNotehead(t, 1)));
    EXPECT_EQ(19, kHighestNoteheadStep);
    EXPECT_EQ(kAccidentalNaturalFlat, NoteheadByte::Accidental::Get(ChordNotehead(t, 1)));
}

TEST(ChordTokens, SettingAFieldKeepsEveryOtherBit) {
    // The setters write in place, so they work on a copy and the shared constant stays as it is
    // for the other tests.
    uint8_t t[sizeof kFullChord];
    memcpy(t, kFullChord, sizeof t);
    ChordToken::Voice::Set(t, 1);
    ChordToken::DurationCode::Set(t, 3);
    ChordToken::CrossStaff::Set(t, kCrossStaffAbove);
    SetNoteheadStep(ChordNotehead(t, 0), 4);
    // Voice sits in bits 3-4: going from 3 to 1 clears bit 4 and turns 0xF9 into 0xE9.
    EXPECT_EQ(0xE9, t[4]) << "voice 1, the rest of byte 4 unchanged";
    EXPECT_EQ(0x4F, t[1]) << "code 3, flags and dots unchanged";
    EXPECT_EQ(0xAC, t[2]) << "drawn on the stave above, flag and articulation unchanged";
    // Step 4 is stored as 16, and the natural adds 0x20.
    EXPECT_EQ(0x30, t[5]) << "step 4 keeps the natural";
    EXPECT_EQ(0x95, t[3]);
    // A value that is too wide is cut to the field's two bits, 7 & 3 = 3, so it cannot spill into
    // the stem bit next to it.
    ChordToken::Voice::Set(t, 7);  // wider than the field
    EXPECT_EQ(3, ChordToken::Voice::Get(t));
    EXPECT_EQ(0xF9, t[4]);
}

struct BeamCase {
    const char* name;
    uint8_t byte1, byte4;
    bool beamed, startsBeam;
};
// In byte 1, 0x10 is duration code 4, an eighth, and 0x14 is a quarter. In byte 4, bit 6 means
// beamed, bit 7 starts a beam and bit 2 is grace. The start bit counts only together with the
// beamed bit, and longer or grace notes ignore both, so code that asks about beams has to use the
// predicates rather than the raw bits.
const BeamCase kBeamCases[] = {
    {"eighth starting a beam",           0x10, 0xC0, true,  true },
    {"eighth inside a beam",             0x10, 0x40, true,  false},
    {"start bit without the beamed bit", 0x10, 0x80, false, false},
    {"quarter with beam bits",           0x14, 0xC0, false, false},
    {"grace eighth with beam bits",      0x10, 0xC4, false, false},
    {"128th starting a beam",            0x00, 0xC0, true,  true },
};

TEST(ChordTokens, BeamBitsCountOnlyForUngracedEighthsAndShorter) {
    for (const BeamCase& c : kBeamCases) {
        SCOPED_TRACE(c.name);
        const uint8_t t[] = {0x04, c.byte1, 0x00, 0x00, c.byte4};
        EXPECT_EQ(c.beamed, ChordIsBeamed(t));
        EXPECT_EQ(c.startsBeam, ChordStartsBeam(t));
    }
}

// One header field set alone: where its bits land in a fresh header.
struct ChordFieldCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*set)(ChordFields&);
    int byte;
    uint8_t bits;
};
// The bits are those expected in the finished byte. For 31 noteheads the count itself gives 0xF8,
// and the chord kind 4 fills in the rest of 0xFC.
const ChordFieldCase kChordFieldCases[] = {
    {"31 noteheads",             [](ChordFields& c) { c.noteheadCount = 31; },                  0, 0xFC},
    {"shares time",              [](ChordFields& c) { c.startsWithPrevious = 1; },              1, 0x01},
    {"byte-1 flag",              [](ChordFields& c) { c.byte1Flag = 1; },                       1, 0x02},
    {"duration code 15",         [](ChordFields& c) { c.durationCode = kOneTickDurationCode; }, 1, 0x3C},
    {"three dots",               [](ChordFields& c) { c.dots = 3; },                            1, 0xC0},
    {"byte-2 flag",              [](ChordFields& c) { c.byte2Flag = 1; },                       2, 0x04},
    {"drawn on the stave above", [](ChordFields& c) { c.crossStaff = kCrossStaffAbove; },       2, 0x08},
    {"drawn on the stave below", [](ChordFields& c) { c.crossStaff = kCrossStaffBelow; },       2, 0x10},
    {"articulation code 6",      [](ChordFields& c) { c.articulationCode = 6; },                2, 0xC0},
    {"articulation bits",        [](ChordFields& c) { c.articulationBits = 0x7F; },             3, 0x7F},
    {"small note",               [](ChordFields& c) { c.smallNote = 1; },                       3, 0x80},
    {"notehead style 2",         [](ChordFields& c) { c.noteheadStyle = 2; },                   4, 0x02},
    {"grace",                    [](ChordFields& c) { c.grace = 1; },                           4, 0x04},
    {"voice 3",                  [](ChordFields& c) { c.voice = 3; },                           4, 0x18},
    {"stem down",                [](ChordFields& c) { c.stemDown = 1; },                        4, 0x20},
    {"beamed",                   [](ChordFields& c) { c.beamed = 1; },                          4, 0x40},
    {"beam start",               [](ChordFields& c) { c.beamStart = 1; },                       4, 0x80},
};

TEST(ChordTokens, EachFieldIsEncodedIntoItsOwnBitsAndDecodedBack) {
    for (const ChordFieldCase& c : kChordFieldCases) {
        SCOPED_TRACE(c.name);
        // The comparison below needs every field that the case leaves alone to start at zero.
        ChordFields fields;
        c.set(fields);
        uint8_t t[ChordToken::kHeaderBytes];
        // Filling the buffer with ones shows whether NewChordHeader writes whole bytes; a bit it
        // left untouched would remain set.
        memset(t, 0xFF, sizeof t);
        NewChordHeader(t, fields);
        for (int b = 0; b < ChordToken::kHeaderBytes; b++) {
            // Byte 0 carries the chord kind in every case, while the other bytes must be zero
            // unless the case names them.
            uint8_t expected = uint8_t((b == 0 ? kChordToken : 0) | (b == c.byte ? c.bits : 0));
            EXPECT_EQ(expected, t[b]) << "byte " << b;
        }
        EXPECT_EQ(fields, DecodeChordFields(t));
    }
}

// Every header bit a field holds survives decoding and encoding into a fresh
// header; only byte 2 bits 0-1, which no field holds, are left behind.
TEST(ChordTokens, DecodeThenEncodeKeepsEveryFieldBitOfEveryByteValue) {
    for (int b = 0; b < ChordToken::kHeaderBytes; b++) {
        for (int v = 0; v < 256; v++) {
            uint8_t t[ChordToken::kHeaderBytes];
            memcpy(t, kFullChord, sizeof t);
            // The kind bits of byte 0 are forced to 4, so the token stays a chord while its upper
            // five bits still take all 32 values.
            t[b] = uint8_t(b == 0 ? (v & ~7) | kChordToken : v);
            uint8_t fresh[ChordToken::kHeaderBytes];
            NewChordHeader(fresh, DecodeChordFields(t));
            // Those two bits are cleared in the source, because a header built from fields alone
            // has nowhere to take them from.
            t[2] &= uint8_t(~0x03);
            ASSERT_EQ(0, memcmp(t, fresh, sizeof t)) << "byte " << b << " = " << v;
        }
    }
}

TEST(ChordTokens, EditingFieldsKeepsTheOtherBitsAndTheNoteheads) {
    uint8_t t[sizeof kFullChord];
    memcpy(t, kFullChord, sizeof t);
    t[2] |= 0x03;  // bits no field holds
    // Unlike building a new header from decoded fields, editing in place has to keep bits 0-1 of
    // byte 2. Starting from 0xB7, moving to the stave above gives 0xAF with both bits still set.
    // Voice 1 and a cleared stem bit turn 0xF9 into 0xC9.
    EditChordFields(t, [](ChordFields& c) {
        c.voice = 1;
        c.crossStaff = kCrossStaffAbove;
        c.stemDown = 0;
    });
    const uint8_t expected[] = {0x14, 0x53, 0xAF, 0x95, 0xC9, 0x20, 0xFF};
    EXPECT_EQ(0, memcmp(expected, t, sizeof t));
    EditChordFields(t, [](ChordFields& c) { c.voice = 7; });  // wider than the field
    EXPECT_EQ(3, DecodeChordFields(t).voice);
}

struct HeadByteCase {
    const char* name;
    uint8_t byte;
    int first, second;  // biased step and accidental, or string and fret
    bool tablature;
};
// Both forms split the byte into five low and three high bits. Pitched heads name the low part
// first: step 12 and sharp, 2, give 0x40 + 0x0C = 0x4C. Tablature names the high part first:
// string 5 and fret 31 give 0xA0 + 0x1F = 0xBF. Nothing in the byte says which form it has, so the
// caller must know the kind of stave.
const HeadByteCase kHeadByteCases[] = {
    {"bottom line, sharp",         0x4C, 12, kAccidentalSharp,       false},
    {"highest step, natural-flat", 0xFF, 31, kAccidentalNaturalFlat, false},
    {"open lowest string",         0x00, 0,  0,                      true },
    {"sixth string, fret 31",      0xBF, 5,  31,                     true },
};

TEST(ChordTokens, NoteheadBytesAreBuiltAndReadFieldByField) {
    for (const HeadByteCase& c : kHeadByteCases) {
        SCOPED_TRACE(c.name);
        if (c.tablature) {
            EXPECT_EQ(c.byte, TabHeadByte(c.first, c.second));
            EXPECT_EQ(c.first, HeadString(c.byte));
            EXPECT_EQ(c.second, HeadFret(c.byte));
        } else {
            EXPECT_EQ(c.byte, PitchedHeadByte(c.first, c.second));
            EXPECT_EQ(c.first, HeadBiasedStep(c.byte));
            EXPECT_EQ(c.second, HeadAccidental(c.byte));
        }
    }
}

TEST(RestTokens, DecodeSingleAndMultiBarForms) {
    const uint8_t single[] = {0xF5, 0xBE};  // whole rest sharing time; 2 dots, carried bits, voice 2
    EXPECT_EQ(kRestToken, TokenKindOf(single));
    // Bit 3 of byte 0 separates the two forms and has to be checked first, because the other bits
    // change meaning with it. The low six bits of byte 1 hold dots and flags in a single rest, but
    // the upper part of the bar count in a multi-bar rest.
    EXPECT_EQ(0, RestToken::MultiBar::Get(single));
    EXPECT_EQ(7, RestToken::DurationCode::Get(single));
    EXPECT_EQ(1, RestToken::SharesTime::Get(single));
    EXPECT_EQ(2, RestToken::Dots::Get(single));
    EXPECT_EQ(3, RestToken::Byte1Bits::Get(single));
    EXPECT_EQ(1, RestToken::Byte1Flag4::Get(single));
    EXPECT_EQ(1, RestToken::Byte1Flag5::Get(single));
    EXPECT_EQ(2, RestToken::Voice::Get(single));

    uint8_t multi[] = {0xFD, 0x7F};  // 1023 bars, voice 1
    EXPECT_EQ(1, RestToken::MultiBar::Get(multi));
    // The count has ten bits, four in the high nibble of byte 0 and six in byte 1: 0x3F * 16 + 15
    // = 1023.
    EXPECT_EQ(kMaxRestBarCount, RestBarCount(multi));
    EXPECT_EQ(1, RestToken::Voice::Get(multi));
    // For 37 bars, nibble 5 above the unchanged low bits 0xD gives 0x5D, and 2 next to voice 1 in
    // bits 6-7 gives 0x42.
    SetRestBarCount(multi, 37);  // 0x25: low nibble 5, high bits 2
    EXPECT_EQ(0x5D, multi[0]);
    EXPECT_EQ(0x42, multi[1]) << "the voice stays";
    EXPECT_EQ(37, RestBarCount(multi));
}

struct AttributeCase {
    const char* name;
    uint8_t bytes[5];
    int subCode, editorFlag, value;
};
// Bit 7 of byte 0 is the editor flag, bits 3-6 are the sub-code and byte 3 is the value. 0xD6 is
// therefore sub-code 10 with the flag set. What the value means depends on the sub-code: 0 is a
// pedal press in one row and nothing at all in another.
const AttributeCase kAttributeCases[] = {
    {"pedal release",        {0xD6, 0x00, 0x00, 0x01, 0x00}, kAttributePedal,    1, kPedalUp     },
    {"pedal down",           {0xD6, 0x00, 0x00, 0x00, 0x00}, kAttributePedal,    1, kPedalDown   },
    {"lower mordent",        {0xE6, 0x00, 0x00, 0x02, 0x00}, kAttributeOrnament, 1, kLowerMordent},
    {"inverted turn",        {0xE6, 0x00, 0x00, 0x04, 0x00}, kAttributeOrnament, 1, kInvertedTurn},
    {"slur from the reader", {0x0E, 0x00, 0x00, 0x40, 0x08}, kAttributeSlur,     0, 0x40         },
    {"null attribute",       {0xFE, 0x00, 0x00, 0x00, 0x00}, kAttributeNull,     1, 0            },
    {"NIFF-only attribute",  {0x16, 0x00, 0x00, 0x00, 0x00}, kAttributeNiffFlag, 0, 0            },
};

TEST(AttributeTokens, DecodeSubCodeAndValue) {
    for (const AttributeCase& c : kAttributeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kAttributeToken, TokenKindOf(c.bytes));
        EXPECT_EQ(5, ScoreTokenLength(c.bytes, 5));
        EXPECT_EQ(c.subCode, AttributeToken::SubCode::Get(c.bytes));
        EXPECT_EQ(c.editorFlag, AttributeToken::EditorFlag::Get(c.bytes));
        EXPECT_EQ(c.value, AttributeToken::Value::Get(c.bytes));
    }
}

TEST(AttributeTokens, TupletAndSlurSpansAreFourteenBits) {
    // The span takes byte 1 and the low six bits of byte 2, here 0x3FFF, and the voice shares byte
    // 2 in its top two bits. In byte 3 the low bits hold the tuplet number and bit 7 the bracket.
    uint8_t tuplet[] = {0x86, 0xFF, 0xBF, 0x83, 0x0F};
    EXPECT_EQ(kAttributeTuplet, AttributeToken::SubCode::Get(tuplet));
    EXPECT_EQ(kMaxAttributeSpan, AttributeSpan(tuplet));
    EXPECT_EQ(2, AttributeToken::Voice::Get(tuplet));
    EXPECT_EQ(3, AttributeToken::TupletNumber::Get(tuplet));
    EXPECT_EQ(1, AttributeToken::TupletBracket::Get(tuplet));
    EXPECT_EQ(8, TupletUnitDenominator(tuplet)) << "unit 15: an eighth";
    // 300 is 0x12C: 0x2C goes to byte 1, and the 1 joins voice 2, stored as 0x80, to make 0x81.
    SetAttributeSpan(tuplet, 300);
    EXPECT_EQ(0x2C, tuplet[1]);
    EXPECT_EQ(0x81, tuplet[2]) << "the voice stays";
    EXPECT_EQ(300, AttributeSpan(tuplet));

    // The two slurs differ just in bit 7 of the last byte, which puts the curve above.
    const uint8_t above[] = {0x8E, 0x00, 0x00, 0x40, 0x88};
    const uint8_t below[] = {0x8E, 0x00, 0x00, 0x40, 0x08};
    EXPECT_EQ(kAttributeSlur, AttributeToken::SubCode::Get(above));
    EXPECT_EQ(1, AttributeToken::SlurAbove::Get(above));
    EXPECT_EQ(0, AttributeToken::SlurAbove::Get(below));
    EXPECT_EQ(0x40, AttributeToken::SlurShape::Get(below));
}

struct PlacementCase {
    int subCode;
    TextPlacement placement;
};
// The layout cannot be worked out from the order of the sub-codes, so the rows sit mostly where it
// changes, as at 4 and 5, 8 and 9 or 24 and 25. It decides how the first payload bytes are read,
// and a wrong entry would make offsets out of characters or the reverse.
const PlacementCase kPlacementCases[] = {
    {0,  kPlacementRelative},
    {1,  kPlacementRelative},
    {4,  kPlacementRelative},
    {5,  kPlacementPage    },
    {8,  kPlacementPage    },
    {9,  kPlacementRelative},
    {10, kPlacementRelative},
    {11, kPlacementOwn     },
    {12, kPlacementRelative},
    {13, kPlacementPage    },
    {14, kPlacementRelative},
    {15, kPlacementOwn     },
    {16, kPlacementPage    },
    {17, kPlacementPage    },
    {18, kPlacementHairpin },
    {19, kPlacementHairpin },
    {20, kPlacementPage    },
    {21, kPlacementRelative},
    {24, kPlacementRelative},
    {25, kPlacementPage    },
    {26, kPlacementOwn     },
    {31, kPlacementOwn     },
};

TEST(TextTokens, PlacementLayoutFollowsTheSubCode) {
    for (const PlacementCase& c : kPlacementCases) {
        SCOPED_TRACE(testing::Message() << "sub-code " << c.subCode);
        EXPECT_EQ(c.placement, TextPlacementOf(c.subCode));
    }
}

// The coda sign as the editor writes it: offsets 0 and 7, "To Coda".
std::vector<uint8_t> CodaSign(int version) {
    const char* text = "To Coda";
    std::vector<uint8_t> t = {0x4F};
    // The payload is two offset bytes plus seven characters: 16 bytes from version 3 and 9 below.
    // Both fit in one byte, so the high length byte that version 3 adds is zero.
    int payload = 2 + 7 * (version >= 3 ? 2 : 1);
    t.push_back(uint8_t(payload));
    if (version >= 3) t.push_back(0);
    t.push_back(0x00);
    t.push_back(0x07);
    for (const char* c = text; *c; c++) {
        t.push_back(uint8_t(*c));
        if (version >= 3) t.push_back(0);
    }
    return t;
}

TEST(TextTokens, CharactersAreWideFromVersionThreeAndNarrowBelow) {
    for (int version : {2, 5}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        std::vector<uint8_t> t = CodaSign(version);
        // The hand-built size, 19 bytes for version 5 and 11 for version 2, must match the length
        // read from the header.
        EXPECT_EQ(int32_t(t.size()), ScoreTokenLength(t.data(), version));
        EXPECT_EQ(kTextCodaSign, TextToken::SubCode::Get(t.data()));
        // The offsets come first in the payload under both versions; just the header before them
        // changes size.
        EXPECT_EQ(0, SignMagnitude7(TextPayload(t.data(), version)[0]));
        EXPECT_EQ(7, SignMagnitude7(TextPayload(t.data(), version)[1]));
        ASSERT_EQ(7, TextCharacterCount(t.data(), version));
        std::wstring text;
        for (int i = 0; i < 7; i++) text += wchar_t(TextCharacterAt(t.data(), version, i));
        EXPECT_EQ(L"To Coda", text);
    }
}

TEST(TextTokens, RepeatEndingNumberStandsBeforeTheLabel) {
    // 0x67: offsets 0 and 30, ending 1, label "1.".
    const uint8_t t[] = {0x67, 0x07, 0x00, 0x00, 0x1E, 0x01, '1', 0, '.', 0};
    EXPECT_EQ(kTextRepeatEnding, TextToken::SubCode::Get(t));
    EXPECT_EQ(10, ScoreTokenLength(t, 5));
    EXPECT_EQ(30, SignMagnitude7(TextPayload(t, 5)[1]));
    EXPECT_EQ(1, RepeatEndingNumber(t, 5));
    // Three header bytes, two offsets and the ending number put the label at 6, leaving four bytes
    // for two wide characters. Taking it for an ordinary relative text would read the number as
    // part of the label.
    EXPECT_EQ(6, TextCharactersOffset(t, 5));
    ASSERT_EQ(2, TextCharacterCount(t, 5));
    EXPECT_EQ(L'1', TextCharacterAt(t, 5, 0));
    EXPECT_EQ(L'.', TextCharacterAt(t, 5, 1));
}

TEST(TextTokens, PagePositionsAreSignedSixteenBitValues) {
    uint8_t title[] = {0x2F, 0x06, 0x00, 0, 0, 0, 0, 'A', 0};
    // Positions are 16-bit two's complement, low byte first: 1200 is 0x04B0 and -5 is 0xFFFB. The
    // header must already be in place, and the character behind the position is left alone.
    SetTextPagePosition(title, 5, 1200, -5);
    EXPECT_EQ(0xB0, title[3]);
    EXPECT_EQ(0x04, title[4]);
    EXPECT_EQ(0xFB, title[5]);
    EXPECT_EQ(0xFF, title[6]);
    EXPECT_EQ(1200, TextPageX(title, 5));
    EXPECT_EQ(-5, TextPageY(title, 5));
    EXPECT_EQ(1, TextCharacterCount(title, 5));

    const uint8_t stavePosition[] = {0x87, 0x04, 0x00, 0x64, 0x00, 0xC8, 0x00};
    EXPECT_EQ(kTextStavePosition, TextToken::SubCode::Get(stavePosition));
    EXPECT_EQ(7, ScoreTokenLength(stavePosition, 5));
    EXPECT_EQ(100, TextPageX(stavePosition, 5));
    EXPECT_EQ(200, TextPageY(stavePosition, 5));
    // The four payload bytes are used up by the position, so the count comes out as zero.
    EXPECT_EQ(0, TextCharacterCount(stavePosition, 5));
}

TEST(TextTokens, HairpinSignsDifferForXAndY) {
    // Start x -300 (bit 15 set is negative), start y +20 (bit 7 set is
    // positive), end x 40, end y -20, opening 10.
    const uint8_t bytes[] = {0x9F, 0x07, 0x00, 0x2C, 0x81, 0x94, 0x28, 0x00, 0x14, 0x0A};
    EXPECT_EQ(kTextDiminuendo, TextToken::SubCode::Get(bytes));
    EXPECT_EQ(10, ScoreTokenLength(bytes, 5));
    HairpinPlacement h = GetHairpinPlacement(bytes, 5);
    // x is a 16-bit magnitude with its sign in bit 15: 0x812C is 0x12C = 300, made negative.
    EXPECT_EQ(-300, h.startX);
    // For y the sign bit works the other way round: 0x94 has bit 7 set and reads as +20, while
    // 0x14 below reads as -20. Using one helper for both axes would flip every hairpin.
    EXPECT_EQ(20, h.startY);
    EXPECT_EQ(40, h.endX);
    EXPECT_EQ(-20, h.endY);
    EXPECT_EQ(10, h.opening);
    // A hairpin has no characters, and -1 says so; callers must check for it before using the
    // result as an offset.
    EXPECT_EQ(-1, TextCharactersOffset(bytes, 5));

    // Just the three header bytes are given, so the comparison fails unless the setter writes all
    // seven payload bytes with both sign conventions.
    uint8_t written[sizeof bytes] = {0x9F, 0x07, 0x00};
    SetHairpinPlacement(written, 5, h);
    EXPECT_EQ(0, memcmp(bytes, written, sizeof bytes));
}

TEST(TextTokens, RelativeOffsetsAreSignAndMagnitude) {
    // Bit 7 is the sign and the low seven bits are the size, so the range is -127 to 127. A plain
    // signed byte would read 0x85 as -123.
    EXPECT_EQ(-5, SignMagnitude7(0x85));
    EXPECT_EQ(5, SignMagnitude7(0x05));
    EXPECT_EQ(-127, SignMagnitude7(0xFF));
    EXPECT_EQ(0x85, ToSignMagnitude7(-5));
    EXPECT_EQ(0x7F, ToSignMagnitude7(127));
}

}  // namespace tokens_test
