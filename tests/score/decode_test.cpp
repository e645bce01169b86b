/*
 * Checks the decoders that turn single stave tokens into records: chord headers, noteheads,
 * control bytes, clefs, time signatures, rests and tuplets. Most tests feed hand-written bytes
 * straight to one decoder and compare the fields, case by case. Notehead and chord decoding also
 * depends on the line count and tablature flag of the stave in the global StaveAttributes, so
 * those tests set them through StaveGuard before decoding. One test sends a whole stream through
 * the reader to see the decoded chord arrive in its callback.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/chorddecode.h"
#include "score/reader.h"
#include "score/score.h"
#include "score/tokendecode.h"
#include "score/tokenfields.h"

namespace decode_test {

using FileExporting::CTimeSig;
using Bytes = std::vector<uint8_t>;

const int kStave = 2;

std::string Frac(const CBeatCounter& v) {
    return std::to_string(v.numerator) + "/" + std::to_string(v.denominator);
}

// Sets up stave kStave as a pitched or tablature stave and restores it after.
class StaveGuard {
public:
    // The old values are read in the initialiser list, before the body overwrites them. Guards may
    // therefore be nested: they are destroyed in reverse order, and each puts back what it found.
    StaveGuard(int lines, bool tablature)
        : lines_(StaveAttributes.lineCount[kStave]), tab_(StaveAttributes.tablature[kStave]) {
        StaveAttributes.lineCount[kStave] = lines;
        StaveAttributes.tablature[kStave] = tablature ? 1 : 0;
    }
    ~StaveGuard() {
        StaveAttributes.lineCount[kStave] = lines_;
        StaveAttributes.tablature[kStave] = tab_;
    }

private:
    int32_t lines_;
    uint16_t tab_;
};

// ---- Chord header -----------------------------------------------------------

struct HeaderCase {
    const char* name;
    uint8_t bytes[5];
    int shape, voice, dots, heads;
    const char* duration;
    int grace, stemDown, smallNote, shares;
};
// Byte 1: bit 0 shares time, bits 2-5 duration code, 6-7 dots. Byte 4: bits 0-1
// notehead style, bit 2 grace, 3-4 voice, bit 5 stem down. Byte 3 bit 7 a small note.
const HeaderCase kHeaderCases[] = {
    {"quarter, normal head",         {0x0C, 0x14, 0, 0x00, 0x00}, 4, 0, 0, 1, "1/4",   0, 0, 0, 0},
    {"half, style 1",                {0x0C, 0x18, 0, 0x00, 0x01}, 8, 0, 0, 1, "1/2",   0, 0, 0, 0},
    {"breve, normal head",           {0x0C, 0x20, 0, 0x00, 0x00}, 1, 0, 0, 1, "2/1",   0, 0, 0, 0},
    {"whole, style 2",               {0x0C, 0x1C, 0, 0x00, 0x02}, 5, 0, 0, 1, "1/1",   0, 0, 0, 0},
    {"eighth, style 1",              {0x0C, 0x10, 0, 0x00, 0x01}, 7, 0, 0, 1, "1/8",   0, 0, 0, 0},
    {"double-dotted half, voice 3",  {0x14, 0x98, 0, 0x00, 0x18}, 3, 3, 2, 2, "7/8",   0, 0, 0, 0},
    {"small grace 1/128, stem down", {0x1C, 0x01, 0, 0x80, 0x24}, 4, 0, 0, 3, "1/128", 1, 1, 1, 1},
};

// In the double-dotted half, 0x98 holds duration code 6 and two dots, giving 1/2 + 1/4 + 1/8 =
// 7/8, and 0x18 in byte 4 is voice 3. The head count sits above the low three bits of byte 0: 0x14
// >> 3 = 2. The shape follows from duration and style together, so style 1 is 8 on a half but 7 on
// an eighth.
TEST(ChordHeader, DecodesShapeTimeAndFlags) {
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        StaveChord h;
        h.DecodeHeader(c.bytes);
        EXPECT_EQ(c.shape, h.niffNoteheadShape);
        EXPECT_EQ(c.voice, h.voice);
        EXPECT_EQ(c.dots, h.dots);
        EXPECT_EQ(c.heads, h.noteheadCount);
        EXPECT_EQ(c.duration, Frac(h.duration));
        EXPECT_EQ(c.grace, h.grace);
        EXPECT_EQ(c.stemDown, h.stemDown);
        EXPECT_EQ(c.smallNote, h.smallNote);
        EXPECT_EQ(c.shares, h.startsWithPrevious);
    }
}

// Byte 2 bits 3-4 are the cross-staff code and byte 4 bit 5 the stem; neither
// leaks into the other, nor into the flags beside them.
TEST(ChordHeader, CrossStaffCodeAndStemHaveBitsOfTheirOwn) {
    const struct {
        const char* name;
        uint8_t byte2, byte4;
        int crossStaff, stemDown, byte2Flag, voice;
    } cases[] = {
        {"own stave, stem up",                 0x00, 0x00, kCrossStaffNone,  0, 0, 0},
        {"stave above",                        0x08, 0x00, kCrossStaffAbove, 0, 0, 0},
        {"stave below, stem down",             0x10, 0x20, kCrossStaffBelow, 1, 0, 0},
        {"stem down, voice 3 beside it",       0x00, 0x38, kCrossStaffNone,  1, 0, 3},
        {"carried flag and articulation code", 0xE4, 0x00, kCrossStaffNone,  0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0xE4 in byte 2 sets articulation code 7 and the flag in bit 2 while bits 3-4 stay clear,
        // so the chord remains on its own stave. 0x38 in byte 4 is the stem bit next to voice 3.
        const uint8_t token[6] = {0x0C, 0x14, c.byte2, 0x00, c.byte4, 12};
        StaveChord h;
        h.DecodeHeader(token);
        EXPECT_EQ(c.crossStaff, h.crossStaff);
        EXPECT_EQ(c.stemDown, h.stemDown);
        EXPECT_EQ(c.byte2Flag, h.byte2Flag);
        EXPECT_EQ(c.voice, h.voice);
    }
}

// Byte 1 holds the duration code from bit 2 up, so 0x24 is code 9 and 0x3C is code 15. The breve,
// code 8, is the longest that the accepted cases use.
TEST(ChordHeader, RejectsUndefinedDurationsAndHeadStyles) {
    const struct {
        const char* name;
        uint8_t bytes[5];
    } cases[] = {
        {"notehead style 3", {0x0C, 0x14, 0, 0, 0x03}},
        {"duration code 9",  {0x0C, 0x24, 0, 0, 0x00}},
        {"one-tick code 15", {0x0C, 0x3C, 0, 0, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StaveChord h;
        EXPECT_THROW(h.DecodeHeader(c.bytes), CNiffWriterError);
    }
}

TEST(ChordArticulations, MapTheCodeAndEachFlag) {
    const struct {
        const char* name;
        uint8_t byte2, byte3;
        int bits;
    } cases[] = {
        {"none",                               0x00, 0x00, 0                              },
        {"code 5 with flags 0 and 3",          0xA0, 0x09, 42                             },
        {"codes 1 to 4 share a bit",           0x40, 0x00, 128                            },
        {"code 4",                             0x80, 0x00, 128                            },
        {"code 6",                             0xC0, 0x00, 2048                           },
        {"undefined code 7 adds nothing",      0xE0, 0x02, 1                              },
        {"every flag; the carried bit is not", 0x00, 0xFF, 2 | 1 | 4 | 32 | 16 | 64 | 1024},
        {"stem bits of byte 2 are not read",   0x1C, 0x00, 0                              },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t t[5] = {0x04, 0x14, c.byte2, c.byte3, 0};
        // The code in the top three bits of byte 2 and the flags in byte 3 are combined into one
        // mask. 0xA0 is code 5 and gives 8; 0x09 sets flags 0 and 3, which give 2 and 32, together
        // 42. Bit 7 of byte 3 is the small-note mark and adds nothing.
        EXPECT_EQ(c.bits, DecodeChordArticulations(t));
    }
}

// ---- Noteheads --------------------------------------------------------------

TEST(PitchedNoteheads, GivePositionAndAccidentalPair) {
    StaveGuard stave(5, false);
    const struct {
        const char* name;
        uint8_t head;
        int position, accidental, accidental2;
    } cases[] = {
        {"sharp on the bottom line",   0x4C, 0,   4, 0},
        {"lowest step, no accidental", 0x00, -12, 0, 0},
        {"highest step, natural",      0x3F, 19,  3, 0},
        {"flat",                       0x6E, 2,   2, 0},
        {"double sharp",               0x8E, 2,   5, 0},
        {"double flat",                0xAE, 2,   1, 0},
        {"natural-sharp",              0xCE, 2,   7, 4},
        {"natural-flat",               0xEE, 2,   6, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t t[6] = {0x0C, 0x14, 0, 0, 0, c.head};
        StaveNotehead n;
        // The low five bits are the step plus 12 and the top three the accidental. 0x4C splits
        // into 12 and 2: position 0 with a sharp. Positions therefore run from -12 to 19, and the
        // two combined accidentals fill both result fields.
        DecodePitchedNotehead(t, kStave, 0, 0, nullptr, &n);
        EXPECT_EQ(c.position, n.position);
        EXPECT_EQ(c.accidental, n.accidental);
        EXPECT_EQ(c.accidental2, n.accidental2);
        // 255 marks that a pitched notehead has neither string nor fret.
        EXPECT_EQ(255, n.string);
        EXPECT_EQ(255, n.fret);
    }
    // This inner guard turns the same stave into tablature, where the pitched decoder must refuse
    // the token.
    StaveGuard tab(6, true);
    uint8_t t[6] = {0x0C, 0x14, 0, 0, 0, 0x4C};
    StaveNotehead n;
    EXPECT_THROW(DecodePitchedNotehead(t, kStave, 0, 0, nullptr, &n), CNiffWriterError);
}

struct TabCase {
    const char* name;
    int lines, string, fret;
    // Clipping limits only the position, to 19, the highest step a pitched notehead can store;
    // accidental and MIDI pitch stay the same.
    bool clip;
    int position, accidental, midi;
};
// Strings count from 0 at the lowest, and position 0 is the G of MIDI pitch 43. String 3 at fret 1
// sounds 55 + 1 = 56, which is spelled A flat: step 8 with accidental 2. An unaltered pitch
// carries accidental 3, the natural.
const TabCase kTabCases[] = {
    {"six strings, open low E",              6, 0, 0,  true,  -2, 3, 40},
    {"six strings, low string fret 1 is F",  6, 0, 1,  true,  -1, 3, 41},
    {"fret 2 is F sharp",                    6, 0, 2,  true,  -1, 4, 42},
    {"fret 6 is B flat",                     6, 0, 6,  true,  2,  2, 46},
    {"A string fret 1 is B flat",            6, 1, 1,  true,  2,  2, 46},
    {"G string fret 1 is A flat",            6, 3, 1,  true,  8,  2, 56},
    {"high E string open",                   6, 5, 0,  true,  12, 3, 64},
    {"high E fret 31 clips at the top step", 6, 5, 31, true,  19, 3, 95},
    {"the same unclipped",                   6, 5, 31, false, 30, 3, 95},
    {"four strings, open low string",        4, 0, 0,  true,  -9, 3, 28},
    {"four strings, top string fret 5",      4, 3, 5,  true,  3,  3, 48},
};

TEST(TablatureNoteheads, SpellTheSoundingPitch) {
    for (const TabCase& c : kTabCases) {
        SCOPED_TRACE(c.name);
        StaveGuard stave(c.lines, true);
        uint8_t t[6] = {0x0C, 0x14, 0, 0, 0, 0};
        NoteheadByte::String::Set(t + 5, c.string);
        NoteheadByte::Fret::Set(t + 5, c.fret);
        StaveNotehead n;
        DecodeTabNotehead(t, kStave, 0, 0, nullptr, &n, c.clip);
        EXPECT_EQ(c.position, n.position);
        EXPECT_EQ(c.accidental, n.accidental);
        EXPECT_EQ(0, n.accidental2);
        EXPECT_EQ(c.string, n.string);
        EXPECT_EQ(c.fret, n.fret);
        // The pitch is worked out from the token and the stave tuning alone, so it can be compared
        // for the clipped and unclipped cases alike.
        EXPECT_EQ(c.midi, TabNoteheadMidiPitch(t, kStave, 0));
    }
}

TEST(TablatureNoteheads, RejectMissingStringsAndPitchedStaves) {
    uint8_t t[6] = {0x0C, 0x14, 0, 0, 0, 0};
    StaveNotehead n;
    {
        StaveGuard six(6, true);
        // Six strings are numbered 0 to 5, so 6 is the first missing one.
        NoteheadByte::String::Set(t + 5, 6);
        EXPECT_THROW(DecodeTabNotehead(t, kStave, 0, 0, nullptr, &n, true), CNiffWriterError);
    }
    {
        StaveGuard four(4, true);
        // String 4 exists on a six-line stave but not on this one, so the limit has to come from
        // the line count of the stave.
        NoteheadByte::String::Set(t + 5, 4);
        EXPECT_THROW(DecodeTabNotehead(t, kStave, 0, 0, nullptr, &n, true), CNiffWriterError);
    }
    StaveGuard pitched(5, false);
    // The string goes back to a valid number, so that the pitched stave is the only reason left
    // for the next two errors.
    NoteheadByte::String::Set(t + 5, 0);
    EXPECT_THROW(DecodeTabNotehead(t, kStave, 0, 0, nullptr, &n, true), CNiffWriterError);
    EXPECT_THROW(TabNoteheadMidiPitch(t, kStave, 0), CNiffWriterError);
    // kScoreSlotCount as a stave number is refused too.
    EXPECT_THROW(DecodeTabNotehead(t, kScoreSlotCount, 0, 0, nullptr, &n, true), CNiffWriterError);
}

TEST(StaveChordDecode, SortsHeadsHighestFirstAndClearsGraceBeams) {
    StaveGuard stave(5, false);
    CMRWReader reader;
    // Three heads at 2, 7, 4; an eighth starting a beam; articulation code 5.
    uint8_t t[8] = {0x1C, 0x10, 0xA0, 0x00, 0xC0, 0, 0, 0};
    // The heads are stored out of order on purpose: 2, 7, 4 must come out as 7, 4, 2.
    SetNoteheadStep(ChordNotehead(t, 0), 2);
    SetNoteheadStep(ChordNotehead(t, 1), 7);
    SetNoteheadStep(ChordNotehead(t, 2), 4);
    NoteheadByte::Accidental::Set(ChordNotehead(t, 2), kAccidentalSharp);
    StaveChord chord;
    chord.noteheads.resize(9);  // a previous decode's heads go
    chord.Decode(t, reader, kStave, false);
    ASSERT_EQ(3u, chord.noteheads.size());
    EXPECT_EQ(7, chord.noteheads[0].position);
    EXPECT_EQ(4, chord.noteheads[1].position);
    // The sharp was set on the third stored head and has to travel with it when the heads are
    // sorted.
    EXPECT_EQ(4, chord.noteheads[1].accidental);
    EXPECT_EQ(2, chord.noteheads[2].position);
    EXPECT_EQ(1, chord.beamed);
    EXPECT_EQ(1, chord.beamStart);
    EXPECT_EQ(0, chord.beamChordCount);
    EXPECT_EQ(8, chord.articulations);
    EXPECT_EQ(5, chord.lineCount);
    EXPECT_EQ(4, chord.niffNoteheadShape);

    // The same token is decoded again into the same object, so the beam fields still hold 1 from
    // the first pass and must be actively reset for a grace chord.
    ChordToken::Grace::Set(t, 1);
    chord.Decode(t, reader, kStave, false);
    EXPECT_EQ(0, chord.beamed);
    EXPECT_EQ(0, chord.beamStart);
}

// The reader reports a tablature chord with the sounding positions, highest
// first, and the strings and frets it was written with.
TEST(StaveChordDecode, TablatureChordThroughTheReader) {
    StaveGuard stave(6, true);
    class Heads : public CMRWReader {
    public:
        std::vector<StaveNotehead> heads;
        // The heads are copied out for the checks after the run, and the base handler is still
        // called so that the reader's own chord handling takes place.
        void OnChord(const StaveChord& c) override {
            heads = c.noteheads;
            CMRWReader::OnChord(c);
        }
    } reader;
    // Low E open, then the B string at fret 1 (C).
    uint8_t stream[] = {0x14, 0x14, 0, 0, 0, 0x00, 0x81, kEndOfStreamByte};
    // The stream is passed directly with its size, but the stave number still matters, because the
    // tablature flag and tuning are looked up by it. The signature is supplied by Begin before
    // Run.
    reader.SetStave(stream, int32_t(sizeof stream), 0, kStave, kStave + 1);
    reader.Begin({CTimeSig(4, 4)});
    reader.Run(0);
    ASSERT_EQ(2u, reader.heads.size());
    // 0x81 is string 4 at fret 1, sounding 59 + 1 = 60. That C lies ten steps above position 0, so
    // it comes before the low E although it is stored second.
    EXPECT_EQ(10, reader.heads[0].position);
    EXPECT_EQ(4, reader.heads[0].string);
    EXPECT_EQ(1, reader.heads[0].fret);
    EXPECT_EQ(-2, reader.heads[1].position);
    EXPECT_EQ(0, reader.heads[1].string);
}

// ---- Other tokens -----------------------------------------------------------

TEST(ControlBytes, DecodeToTheirCodes) {
    // Below 0x80 the code is the byte divided by 8, up to 0x48 / 8 = 9; the three bytes from 0x80
    // on continue with 10, 11 and 12. Undefined bytes give 0, the same as a normal bar end, so a
    // caller cannot tell these two apart by the code.
    const struct {
        const char* name;
        uint8_t byte;
        int code;
    } cases[] = {
        {"normal bar end", 0x00, 0 },
        {"style 1",        0x08, 1 },
        {"start repeat",   0x10, 2 },
        {"coda gap",       0x48, 9 },
        {"undefined 0x50", 0x50, 0 },
        {"bar line",       0x80, 10},
        {"page start",     0x88, 11},
        {"end of stream",  0x90, 12},
        {"0x98 and above", 0x98, 0 },
        {"0xF8",           0xF8, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, DecodeControlCode(c.byte));
    }
}

TEST(ClefTokenDecode, ShapeLineOctaveAndPitchedStave) {
    const struct {
        const char* name;
        uint8_t bytes[2];
        int lines;
        bool tablature;
        int shape, line, octave;
        bool pitched;
    } cases[] = {
        {"treble an octave down",         {0x09, 0x01}, 5, false, 1, 2, 2, true },
        {"percussion on five lines",      {0x51, 0x00}, 5, false, 4, 4, 0, false},
        {"percussion on one line",        {0x51, 0x00}, 1, false, 4, 0, 0, false},
        {"bass two octaves up",           {0x39, 0x04}, 5, false, 2, 6, 3, true },
        {"alto on four lines",            {0x21, 0x00}, 4, false, 3, 4, 0, false},
        {"tablature clef on a tab stave", {0x49, 0x00}, 6, true,  6, 8, 0, true },
        {"undefined octave code 6",       {0x09, 0x06}, 5, false, 1, 2, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedClef clef = DecodeClefToken(c.bytes, c.lines, c.tablature);
        EXPECT_EQ(c.shape, clef.shape);
        EXPECT_EQ(c.line, clef.line);
        EXPECT_EQ(c.octave, clef.octave);
        EXPECT_EQ(c.pitched, clef.pitched);
    }
    // 0x59 is type 11, one past percussion at 0x51. The two calls after it use a good clef, so the
    // line counts 0 and 7 alone cause the error.
    const uint8_t type11[2] = {0x59, 0x00}, treble[2] = {0x09, 0x00};
    EXPECT_THROW(DecodeClefToken(type11, 5, false), CNiffWriterError);
    EXPECT_THROW(DecodeClefToken(treble, 0, false), CNiffWriterError);
    EXPECT_THROW(DecodeClefToken(treble, 7, false), CNiffWriterError);
}

TEST(TimeSignatureDecode, GivesSignatureSymbolHiddenAndMarker) {
    // Byte 0 carries the numerator from bit 3 up: 0x23 >> 3 = 4 and 0x33 >> 3 = 6. The low three
    // bits of byte 1 are a duration code, 5 for quarters and 4 for eighths, which becomes the
    // denominator.
    const uint8_t common[2] = {0x23, 0x25}, hiddenSixEight[2] = {0x33, 0x8C};
    DecodedTimeSignature c = DecodeTimeSignatureToken(common);
    EXPECT_EQ("4/4", Frac(c.signature));
    EXPECT_EQ(1, c.signature.symbol);
    EXPECT_FALSE(c.hidden);
    DecodedTimeSignature h = DecodeTimeSignatureToken(hiddenSixEight);
    EXPECT_EQ(6, h.signature.numerator);
    EXPECT_EQ(8, h.signature.denominator);
    EXPECT_TRUE(h.hidden);
    EXPECT_EQ(1, h.marker);
}

TEST(AttributeValues, PedalAndOrnamentCodes) {
    // Indexed by the value in byte 3; the last two values have no ornament and give 0.
    const int kOrnaments[] = {7, 2, 1, 5, 6, 0, 0};
    for (int v = 0; v < 7; v++) {
        SCOPED_TRACE(v);
        uint8_t t[5] = {0x66, 0, 0, uint8_t(v), 0};
        EXPECT_EQ(kOrnaments[v], DecodeAttributeCode12Value(t));
        // The pedal decoder reads the same byte, and only the value 1 gives 2.
        EXPECT_EQ(v == 1 ? 2 : 1, DecodeAttributeCode10Value(t));
    }
}

TEST(RestDecode, WholeBarAndMultiBarRestsFollowTheSignature) {
    const struct {
        const char* name;
        uint8_t bytes[2];
        CTimeSig signature;
        const char* duration;
        int code, bars, dots, voice;
    } cases[] = {
        {"whole rest in 3/4 lasts the bar", {0x75, 0x00}, CTimeSig(3, 4), "3/4",   2,  0,  0, 0},
        {"whole rest in 4/4",               {0x75, 0x00}, CTimeSig(4, 4), "1/1",   2,  0,  0, 0},
        {"dotted whole in 3/4 stays",       {0x75, 0x01}, CTimeSig(3, 4), "3/2",   2,  0,  1, 0},
        {"quarter, voice 2",                {0x55, 0x80}, CTimeSig(4, 4), "1/4",   4,  0,  0, 2},
        {"shortest rest",                   {0x05, 0x00}, CTimeSig(4, 4), "1/128", 9,  0,  0, 0},
        {"35 bars in 2/2",                  {0x3D, 0x02}, CTimeSig(2, 2), "1/1",   12, 35, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The signature is all that the test sets in the clock. An undotted whole rest takes its
        // length from it, 3/4 in a 3/4 bar, while a dotted one keeps its written 1 + 1/2 = 3/2.
        ReaderTimeState clock;
        clock.timeSignature = c.signature;
        RestRecord r = DecodeRestRecord(c.bytes, clock);
        EXPECT_EQ(c.duration, Frac(r.duration));
        EXPECT_EQ(c.code, r.niffRestCode);
        // The bar count is split over both bytes: 0x3D gives 3 as its upper half and 0x02 counts
        // sixteens, so 2 * 16 + 3 = 35. The duration of such a rest is still that of one bar, 1/1
        // in 2/2.
        EXPECT_EQ(c.bars, r.barCount);
        EXPECT_EQ(c.dots, r.dots);
        EXPECT_EQ(c.voice, r.voice);
    }
}

TEST(TupletDecode, RatioSpanBracketAndRejectedTokens) {
    StaveGuard stave(5, false);
    CMRWReader reader;
    uint8_t t[5] = {0x06, 32, 0x40, 0x83, 15};
    // The span byte counts 128ths, so 32 gives 1/4. The number is 3, from 0x83 without its top
    // bit, and 0x40 in byte 2 is voice 1.
    DecodedTuplet d = DecodeTupletToken(t, kStave, reader, false);
    EXPECT_EQ(3, d.ratio.numerator);
    EXPECT_EQ(8, d.ratio.denominator);
    EXPECT_EQ("1/4", Frac(d.span));
    EXPECT_EQ(7, d.bracket);
    EXPECT_EQ(1, d.voice);
    EXPECT_EQ(255, d.noteCount);
    EXPECT_EQ(1, d.valid);
    const struct {
        const char* name;
        uint8_t bytes[5];
    } bad[] = {
        {"no span",       {0x06, 0, 0, 0x03, 15}  },
        {"number 0",      {0x06, 32, 0, 0x80, 15} },
        {"unit byte 128", {0x06, 32, 0, 0x03, 128}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        // The exception is caught by hand because its detail code is checked too. All three bad
        // tokens report the same code, also when the span is fine and the number or the unit byte
        // is wrong.
        try {
            DecodeTupletToken(c.bytes, kStave, reader, false);
            ADD_FAILURE() << "no error";
        } catch (const CNiffWriterError& e) {
            EXPECT_EQ(kNiffErrorTupletWithoutSpan, e.Detail());
        }
    }
}

}  // namespace decode_test
