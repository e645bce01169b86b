// tokenfields.h: the byte layout of every score token, in one place.
//
// A staff stream is a plain concatenation of packed tokens; the kind of a token
// is in bits 0-2 of its first byte. Every field of every kind is named here as a
// TokenField (byte, first bit, width) with Get and Set, so that readers, writers
// and editors never repeat the bit arithmetic. Set changes only the field's own
// bits: the flags that are merely carried survive every edit.
//
// Fields are read from a pointer to the token's first byte; the caller makes sure
// the token's bytes are there (see ScoreTokenLength and NextTokenOffset).
#pragma once

#include <cstdint>

template <int Byte, int Shift, int Width>
struct TokenField {
    static constexpr int kByte = Byte;
    static constexpr uint8_t kMask = uint8_t(((1u << Width) - 1u) << Shift);
    static constexpr int kMax = (1 << Width) - 1;

    static constexpr int Get(const uint8_t* token) { return (token[Byte] & kMask) >> Shift; }
    // Values wider than the field are cut to its width.
    static constexpr void Set(uint8_t* token, int value) {
        token[Byte] = uint8_t((token[Byte] & ~kMask) | ((unsigned(value) << Shift) & kMask));
    }
};

enum ScoreTokenKind : int {
    kControlToken = 0,    // 1 byte: bar lines, bar-line styles, page start, end of stream
    kClefToken = 1,       // 2 bytes
    kKeyToken = 2,        // 1 byte
    kTimeToken = 3,       // 2 bytes
    kChordToken = 4,      // 5 bytes + one per notehead
    kRestToken = 5,       // 2 bytes
    kAttributeToken = 6,  // 5 bytes: tuplet, slur, pedal mark, ornament
    kTextToken = 7,       // length-prefixed, see TextHeaderBytes
};

using TokenKindField = TokenField<0, 0, 3>;
inline ScoreTokenKind TokenKindOf(const uint8_t* token) { return ScoreTokenKind(TokenKindField::Get(token)); }

// ---- Kind 0: control bytes --------------------------------------------------
// The code of a control byte is the byte shifted right by 3. Style codes 0 to 8
// end a bar with their bar line; 0x80 ends a system (score building also
// follows each bar line with 0x03 0x80, a hidden time signature of no beats
// kept for the bar's own metre, and closes a stave group with a lone 0x80).

const uint8_t kSystemEndByte = 0x80;
const uint8_t kPageStartByte = 0x88;    // the next page's music begins after it
const uint8_t kEndOfStreamByte = 0x90;  // ends a finished stream

enum ControlCode : int {
    kCodeBarEndNormal = 0,
    kCodeBarEndDouble = 1,  // light-light
    kCodeStartRepeat = 2,   // marks the bar's start when it comes before any chord or rest
    kCodeEndRepeat = 3,
    kCodeEndStartRepeat = 4,
    kCodeBarEndLightHeavy = 5,
    kCodeEditorDouble = 6,  // the editor's "double barline"
    kCodeEditorFinal = 7,   // the editor's "final barline"
    kCodeBarEndLightLight = 8,
    kCodeCodaGap = 9,  // a gap in the system before a coda section
    kCodeSystemEnd = 10,
    kCodePageStart = 11,
    kCodeEndOfStream = 12,
};

// The bytes the editor's bar-line choices write.
const uint8_t kStyleNormalByte = 0x00;
const uint8_t kStyleDoubleByte = 0x30;
const uint8_t kStyleFinalByte = 0x38;
const uint8_t kStyleCodaGapByte = 0x48;
const uint8_t kStyleStartRepeatByte = 0x10;
const uint8_t kStyleEndRepeatByte = 0x18;
const uint8_t kStyleDoubleRepeatByte = 0x20;

// Any byte that is not one of the thirteen decodes as code 0, a normal bar end.
inline int ControlCodeOf(uint8_t byte) {
    switch (byte) {
    case kSystemEndByte: return kCodeSystemEnd;
    case kPageStartByte: return kCodePageStart;
    case kEndOfStreamByte: return kCodeEndOfStream;
    }
    if ((byte & 7) == 0 && byte <= kStyleCodaGapByte) return byte >> 3;
    return kCodeBarEndNormal;
}

// Codes outside 0..12 give a normal bar end.
inline uint8_t ControlByteFor(int code) {
    if (code == kCodeSystemEnd) return kSystemEndByte;
    if (code == kCodePageStart) return kPageStartByte;
    if (code == kCodeEndOfStream) return kEndOfStreamByte;
    if (code >= 0 && code <= kCodeCodaGap) return uint8_t(code << 3);
    return kStyleNormalByte;
}

// ---- Kind 1: clef (2 bytes) -------------------------------------------------

namespace ClefToken {
using Type = TokenField<0, 3, 4>;    // ClefType; above 10 is invalid
using Octave = TokenField<1, 0, 3>;  // ClefOctave
}  // namespace ClefToken

enum ClefType : int {
    kClefFrenchViolin = 0,
    kClefTreble = 1,
    kClefSoprano = 2,
    kClefMezzoSoprano = 3,
    kClefAlto = 4,
    kClefTenor = 5,
    kClefBaritone = 6,
    kClefBass = 7,
    kClefBassTablature = 8,
    kClefTablature = 9,
    kClefPercussion = 10,
};
const int kMaxClefType = kClefPercussion;

enum ClefOctave : int {
    kClefSoundsAsWritten = 0,
    kClefSounds8vb = 1,   // an octave lower
    kClefSounds8va = 2,   // an octave higher
    kClefSounds15mb = 3,  // two octaves lower
    kClefSounds15ma = 4,  // two octaves higher
};

// The clef's reference line in staff steps from the bottom line (percussion: the
// middle of a stave of lineCount lines); -1 for an invalid type.
inline int ClefReferenceStep(int type, int lineCount) {
    static const int kSteps[] = {0, 2, 0, 2, 4, 6, 4, 6, 6, 8};
    if (type == kClefPercussion) return lineCount - 1;
    if (type < 0 || type > kMaxClefType) return -1;
    return kSteps[type];
}

// ---- Kind 2: key signature (1 byte) -----------------------------------------

namespace KeyToken {
using Sharps = TokenField<0, 3, 1>;  // set: sharps, clear: flats
using Count = TokenField<0, 4, 3>;   // accidentals, 0 to 7
using Hidden = TokenField<0, 7, 1>;  // not reported to the score readers
}  // namespace KeyToken

const int kKeyHiddenValue = 0x40;

// The key as the score readers receive it: 0 to 7 sharps, 8 to 14 for 1 to 7
// flats, plus 0x40 when hidden. No accidentals is 0 whichever sign bit is set.
inline int KeyReaderValue(const uint8_t* token) {
    int count = KeyToken::Count::Get(token);
    int value = (count != 0 && !KeyToken::Sharps::Get(token)) ? 7 + count : count;
    return KeyToken::Hidden::Get(token) ? value + kKeyHiddenValue : value;
}

// ---- Kind 3: time signature (2 bytes) ---------------------------------------

namespace TimeToken {
using Numerator = TokenField<0, 3, 5>;
using DenominatorCode = TokenField<1, 0, 3>;  // k: the beat is a 128 >> k note
using Marker = TokenField<1, 3, 1>;           // carried to the readers beside the signature
using Symbol = TokenField<1, 5, 1>;           // 4/4 as common time, 2/2 as cut time
using Hidden = TokenField<1, 7, 1>;           // not reported to the readers
}  // namespace TimeToken

inline int TimeBeatType(int denominatorCode) { return 128 >> (denominatorCode & 7); }

// numerator x (8 << k): 4/4 is 1024 ticks, 6/8 is 768.
inline int TimeBarTicks(const uint8_t* token) {
    return TimeToken::Numerator::Get(token) * (8 << TimeToken::DenominatorCode::Get(token));
}

// ---- Kind 4: chord (5 + n bytes) --------------------------------------------
// The ByteNFlag fields are carried unchanged through editing, saving and loading.

namespace ChordToken {
const int kHeaderBytes = 5;  // then one byte per notehead
using HeadCount = TokenField<0, 3, 5>;
using SharesTime = TokenField<1, 0, 1>;  // starts with the previous event (another voice)
using Byte1Flag = TokenField<1, 1, 1>;
using DurationCode = TokenField<1, 2, 4>;  // 0 to 8, or 15; see NoteCodeTicks
using Dots = TokenField<1, 6, 2>;
using Byte2Flag = TokenField<2, 2, 1>;
using CrossStaff = TokenField<2, 3, 2>;        // ChordCrossStaff
using ArticulationCode = TokenField<2, 5, 3>;  // 0 to 6
using ArticulationBits = TokenField<3, 0, 7>;
using SmallNote = TokenField<3, 7, 1>;      // drawn small: a cue note (or a grace note's size)
using NoteheadStyle = TokenField<4, 0, 2>;  // 0 normal, 1 and 2 special, 3 invalid
using Grace = TokenField<4, 2, 1>;          // takes no time
using Voice = TokenField<4, 3, 2>;
using StemDown = TokenField<4, 5, 1>;  // set: the stem points down; clear: up
using Beamed = TokenField<4, 6, 1>;
using BeamStart = TokenField<4, 7, 1>;  // with Beamed: a beam starts here
}  // namespace ChordToken

// Where a chord is drawn: on its own stave, or reaching over to the stave above
// or below (score building, the renderer and editing write and read it).
enum ChordCrossStaff : int { kCrossStaffNone = 0, kCrossStaffAbove = 1, kCrossStaffBelow = 2 };

const int kMaxChordDurationCode = 8;  // a breve
const int kOneTickDurationCode = 15;
const int kLongestBeamedDurationCode = 4;  // an eighth

// The beam bits count only for eighths and shorter, and never for grace chords.
inline bool ChordBeamBitsApply(const uint8_t* token) {
    return ChordToken::DurationCode::Get(token) <= kLongestBeamedDurationCode &&
           !ChordToken::Grace::Get(token);
}
inline bool ChordIsBeamed(const uint8_t* token) {
    return ChordBeamBitsApply(token) && ChordToken::Beamed::Get(token);
}
inline bool ChordStartsBeam(const uint8_t* token) {
    return ChordIsBeamed(token) && ChordToken::BeamStart::Get(token);
}

// Every header field of a chord token, decoded once. The score readers
// (StaveChord), rhythm correction's event grid and the exporters all start from
// it. Values are as stored: nothing is checked here, and the beam bits are
// the raw bits (see ChordBeamBitsApply for when they count).
struct ChordFields {
    int voice = 0;
    int durationCode = 0;
    int dots = 0;
    int noteheadCount = 0;
    int noteheadStyle = 0;
    int articulationCode = 0;
    int articulationBits = 0;
    int crossStaff = kCrossStaffNone;  // ChordCrossStaff
    uint8_t startsWithPrevious = 0;
    uint8_t grace = 0;
    uint8_t smallNote = 0;
    uint8_t stemDown = 0;
    uint8_t beamed = 0;
    uint8_t beamStart = 0;
    uint8_t byte1Flag = 0;  // carried
    uint8_t byte2Flag = 0;  // carried

    bool operator==(const ChordFields&) const = default;
};

inline ChordFields DecodeChordFields(const uint8_t* token) {
    ChordFields c;
    c.voice = ChordToken::Voice::Get(token);
    c.durationCode = ChordToken::DurationCode::Get(token);
    c.dots = ChordToken::Dots::Get(token);
    c.noteheadCount = ChordToken::HeadCount::Get(token);
    c.noteheadStyle = ChordToken::NoteheadStyle::Get(token);
    c.articulationCode = ChordToken::ArticulationCode::Get(token);
    c.articulationBits = ChordToken::ArticulationBits::Get(token);
    c.crossStaff = ChordToken::CrossStaff::Get(token);
    c.startsWithPrevious = uint8_t(ChordToken::SharesTime::Get(token));
    c.grace = uint8_t(ChordToken::Grace::Get(token));
    c.smallNote = uint8_t(ChordToken::SmallNote::Get(token));
    c.stemDown = uint8_t(ChordToken::StemDown::Get(token));
    c.beamed = uint8_t(ChordToken::Beamed::Get(token));
    c.beamStart = uint8_t(ChordToken::BeamStart::Get(token));
    c.byte1Flag = uint8_t(ChordToken::Byte1Flag::Get(token));
    c.byte2Flag = uint8_t(ChordToken::Byte2Flag::Get(token));
    return c;
}

// The notehead count alone, from the first byte: the length rule reads only
// that byte, before it knows whether the rest of the header is there.
inline int ChordHeadCount(const uint8_t* token) { return ChordToken::HeadCount::Get(token); }

// Writes every header field back; the inverse of DecodeChordFields. The kind
// bits are set to a chord and the bits no field holds (byte 2 bits 0-1) keep
// what they held, so decoding and encoding an existing token gives back its
// bytes. Values wider than their field are cut to its width: a flag is
// written from its low bit, so give it 0 or 1, never a masked byte.
inline void EncodeChordFields(uint8_t* token, const ChordFields& c) {
    TokenKindField::Set(token, kChordToken);
    ChordToken::Voice::Set(token, c.voice);
    ChordToken::DurationCode::Set(token, c.durationCode);
    ChordToken::Dots::Set(token, c.dots);
    ChordToken::HeadCount::Set(token, c.noteheadCount);
    ChordToken::NoteheadStyle::Set(token, c.noteheadStyle);
    ChordToken::ArticulationCode::Set(token, c.articulationCode);
    ChordToken::ArticulationBits::Set(token, c.articulationBits);
    ChordToken::CrossStaff::Set(token, c.crossStaff);
    ChordToken::SharesTime::Set(token, c.startsWithPrevious);
    ChordToken::Grace::Set(token, c.grace);
    ChordToken::SmallNote::Set(token, c.smallNote);
    ChordToken::StemDown::Set(token, c.stemDown);
    ChordToken::Beamed::Set(token, c.beamed);
    ChordToken::BeamStart::Set(token, c.beamStart);
    ChordToken::Byte1Flag::Set(token, c.byte1Flag);
    ChordToken::Byte2Flag::Set(token, c.byte2Flag);
}

// Changes some header fields of a chord token in place and leaves the others:
// EditChordFields(t, [](ChordFields& c) { c.voice = 2; }).
template <typename Edit>
inline void EditChordFields(uint8_t* token, Edit edit) {
    ChordFields c = DecodeChordFields(token);
    edit(c);
    EncodeChordFields(token, c);
}

// A fresh chord header: the kind set, every other header bit from the fields.
inline void NewChordHeader(uint8_t* token, const ChordFields& c) {
    for (int i = 0; i < ChordToken::kHeaderBytes; i++) token[i] = 0;
    EncodeChordFields(token, c);
}

inline uint8_t* ChordNotehead(uint8_t* token, int index) { return token + ChordToken::kHeaderBytes + index; }
inline const uint8_t* ChordNotehead(const uint8_t* token, int index) {
    return token + ChordToken::kHeaderBytes + index;
}

// One notehead byte: its position in staff steps biased by 12 (step 0 is the
// bottom line, so steps -12 to 19) and its accidental.
namespace NoteheadByte {
using BiasedStep = TokenField<0, 0, 5>;
using Accidental = TokenField<0, 5, 3>;  // NoteAccidental
// On a tablature stave the same byte holds a fret and a string (0 the lowest).
using Fret = TokenField<0, 0, 5>;
using String = TokenField<0, 5, 3>;
}  // namespace NoteheadByte

const int kNoteheadStepBias = 12;
const int kLowestNoteheadStep = -kNoteheadStepBias;
const int kHighestNoteheadStep = NoteheadByte::BiasedStep::kMax - kNoteheadStepBias;

enum NoteAccidental : int {
    kAccidentalNone = 0,
    kAccidentalNatural = 1,
    kAccidentalSharp = 2,
    kAccidentalFlat = 3,
    kAccidentalDoubleSharp = 4,
    kAccidentalDoubleFlat = 5,
    kAccidentalNaturalSharp = 6,
    kAccidentalNaturalFlat = 7,
};

// The same fields read from a notehead byte's value.
inline int HeadBiasedStep(uint8_t head) { return NoteheadByte::BiasedStep::Get(&head); }
inline int HeadAccidental(uint8_t head) { return NoteheadByte::Accidental::Get(&head); }
inline int HeadFret(uint8_t head) { return NoteheadByte::Fret::Get(&head); }
inline int HeadString(uint8_t head) { return NoteheadByte::String::Get(&head); }

// Notehead bytes as the writers build them; values are cut to their fields.
inline uint8_t PitchedHeadByte(int biasedStep, int accidental) {
    uint8_t head = 0;
    NoteheadByte::BiasedStep::Set(&head, biasedStep);
    NoteheadByte::Accidental::Set(&head, accidental);
    return head;
}
inline uint8_t TabHeadByte(int string, int fret) {
    uint8_t head = 0;
    NoteheadByte::String::Set(&head, string);
    NoteheadByte::Fret::Set(&head, fret);
    return head;
}

inline int NoteheadStep(const uint8_t* head) {
    return NoteheadByte::BiasedStep::Get(head) - kNoteheadStepBias;
}
inline void SetNoteheadStep(uint8_t* head, int step) {
    NoteheadByte::BiasedStep::Set(head, step + kNoteheadStepBias);
}

// ---- Kind 5: rest (2 bytes) -------------------------------------------------

namespace RestToken {
using MultiBar = TokenField<0, 3, 1>;
using Voice = TokenField<1, 6, 2>;  // both forms
// A single rest:
using DurationCode = TokenField<0, 4, 3>;  // 7 a whole note (a whole-bar rest in 3/4 without dots)
using SharesTime = TokenField<0, 7, 1>;
using Dots = TokenField<1, 0, 2>;
using Byte1Bits = TokenField<1, 2, 2>;   // carried
using Byte1Flag4 = TokenField<1, 4, 1>;  // carried
using Byte1Flag5 = TokenField<1, 5, 1>;  // carried
// A multi-bar rest's 10-bit bar count:
using BarCountLow = TokenField<0, 4, 4>;
using BarCountHigh = TokenField<1, 0, 6>;
}  // namespace RestToken

const int kMaxRestBarCount = 1023;

inline int RestBarCount(const uint8_t* token) {
    return RestToken::BarCountLow::Get(token) | RestToken::BarCountHigh::Get(token) << 4;
}
inline void SetRestBarCount(uint8_t* token, int bars) {
    RestToken::BarCountLow::Set(token, bars & 0xF);
    RestToken::BarCountHigh::Set(token, (bars >> 4) & 0x3F);
}

// ---- Kind 6: attribute (5 bytes) --------------------------------------------

namespace AttributeToken {
const int kBytes = 5;
using SubCode = TokenField<0, 3, 4>;     // AttributeSubCode
using EditorFlag = TokenField<0, 7, 1>;  // set on the attributes the editor inserts
// Tuplet and slur: a span in 1/128 of a whole note, 14 bits over bytes 1 and 2.
using SpanLow = TokenField<1, 0, 8>;
using SpanHigh = TokenField<2, 0, 6>;
using Voice = TokenField<2, 6, 2>;
using TupletNumber = TokenField<3, 0, 7>;  // 3 for a triplet
using TupletBracket = TokenField<3, 7, 1>;
using TupletUnit = TokenField<4, 0, 8>;  // the note value is 128 / (unit + 1)
using SlurShape = TokenField<3, 0, 8>;   // the editor writes 0x40
using SlurAbove = TokenField<4, 7, 1>;   // 0x88 above, 0x08 below
using Value = TokenField<3, 0, 8>;       // PedalMark or Ornament
}  // namespace AttributeToken

enum AttributeSubCode : int {
    kAttributeTuplet = 0,
    kAttributeSlur = 1,
    kAttributeNiffFlag = 2,  // only the NIFF writer reacts to it
    kAttributePedal = 10,
    kAttributeOrnament = 12,
    kAttributeNull = 15,  // with the editor flag: byte 0xFE, ignored by every reader
};
const uint8_t kNullAttributeByte = 0xFE;

enum PedalMark : int { kPedalDown = 0, kPedalUp = 1 };
enum Ornament : int { kTrill = 0, kUpperMordent = 1, kLowerMordent = 2, kTurn = 3, kInvertedTurn = 4 };

const int kMaxAttributeSpan = 0x3FFF;

inline int AttributeSpan(const uint8_t* token) {
    return AttributeToken::SpanLow::Get(token) | AttributeToken::SpanHigh::Get(token) << 8;
}
inline void SetAttributeSpan(uint8_t* token, int span) {
    AttributeToken::SpanLow::Set(token, span & 0xFF);
    AttributeToken::SpanHigh::Set(token, (span >> 8) & 0x3F);
}
// The tuplet's note value as a fraction 1/n of a whole note: returns n.
inline int TupletUnitDenominator(const uint8_t* token) {
    return 128 / (AttributeToken::TupletUnit::Get(token) + 1);
}

// ---- Kind 7: text -----------------------------------------------------------
// From encoding version 3 on: bytes 1-2 count the bytes after byte 2 (16-bit
// little-endian) and characters are UTF-16LE; below 3: byte 1 counts the bytes
// after byte 1 and characters are 8-bit. The placement fields follow the length,
// then the characters, with no terminator. Every offset below that says
// "payload" counts from the first byte after the length.

namespace TextToken {
using SubCode = TokenField<0, 3, 5>;  // TextSubCode
}

enum TextSubCode : int {
    kTextMisc = 0,
    kTextLyric = 1,
    kTextRehearsal = 4,
    kTextTitle = 5,
    kTextComposer = 6,
    kTextLyricist = 7,
    kTextCopyright = 8,
    kTextCodaSign = 9,
    kTextSegnoSign = 10,
    kTextRepeatEnding = 12,
    kTextChordSymbol = 14,
    kTextFingering = 15,
    kTextStavePosition = 16,
    kTextGeneralPage = 17,
    kTextCrescendo = 18,
    kTextDiminuendo = 19,
    kTextPageNumber = 20,
    kTextExpression = 21,
    kTextTechnique = 22,
    kTextTempo = 23,
    kTextSubtitle = 25,
};

enum TextPlacement : int {
    kPlacementRelative,  // x, y offsets from the anchor: one sign-magnitude byte each
    kPlacementPage,      // x, y on the page: 16-bit little-endian each
    kPlacementHairpin,   // start x, start y, end x, end y, opening; no characters
    kPlacementOwn,       // a layout of its own (11, 15, 26 to 31), left untouched by conversions
};

inline TextPlacement TextPlacementOf(int subCode) {
    switch (subCode) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 13:
    case 16:
    case 17:
    case 20:
    case 25: return kPlacementPage;
    case kTextCrescendo:
    case kTextDiminuendo: return kPlacementHairpin;
    case 11:
    case kTextFingering: return kPlacementOwn;
    }
    return subCode >= 26 ? kPlacementOwn : kPlacementRelative;
}

const int kFirstWideTextVersion = 3;
const int kStavePositionPayloadBytes = 4;
const int kHairpinPayloadBytes = 7;

inline int TextHeaderBytes(int version) { return version >= kFirstWideTextVersion ? 3 : 2; }
inline int TextCharacterBytes(int version) { return version >= kFirstWideTextVersion ? 2 : 1; }

inline int TextPayloadLength(const uint8_t* token, int version) {
    return version >= kFirstWideTextVersion ? token[1] | token[2] << 8 : token[1];
}
inline void SetTextPayloadLength(uint8_t* token, int version, int length) {
    token[1] = uint8_t(length);
    if (version >= kFirstWideTextVersion) token[2] = uint8_t(length >> 8);
}
inline uint8_t* TextPayload(uint8_t* token, int version) { return token + TextHeaderBytes(version); }
inline const uint8_t* TextPayload(const uint8_t* token, int version) {
    return token + TextHeaderBytes(version);
}

// A 7-bit magnitude with bit 7 as the sign (set is negative): relative offsets.
inline int SignMagnitude7(uint8_t byte) { return byte & 0x80 ? -(byte & 0x7F) : byte & 0x7F; }
inline uint8_t ToSignMagnitude7(int value) {
    return value < 0 ? uint8_t(0x80 | (-value & 0x7F)) : uint8_t(value & 0x7F);
}
// Relative placement: payload 0 the x offset, payload 1 the y offset; the readers scale them by 5.
const int kTextOffsetScale = 5;

// Page placement: payload 0-1 x, payload 2-3 y, signed 16-bit little-endian.
inline int TextPageX(const uint8_t* token, int version) {
    const uint8_t* p = TextPayload(token, version);
    return int16_t(p[0] | p[1] << 8);
}
inline int TextPageY(const uint8_t* token, int version) {
    const uint8_t* p = TextPayload(token, version);
    return int16_t(p[2] | p[3] << 8);
}
inline void SetTextPagePosition(uint8_t* token, int version, int x, int y) {
    uint8_t* p = TextPayload(token, version);
    p[0] = uint8_t(x);
    p[1] = uint8_t(x >> 8);
    p[2] = uint8_t(y);
    p[3] = uint8_t(y >> 8);
}

// Hairpins: payload 0-1 start x (15-bit magnitude, bit 15 set is negative),
// payload 2 start y (7-bit magnitude, bit 7 set is POSITIVE), payload 3-4 end x,
// payload 5 end y, payload 6 the opening (the readers scale it by 10, the rest by 5).
struct HairpinPlacement {
    int startX, startY, endX, endY, opening;
};
const int kHairpinOpeningScale = 10;

inline HairpinPlacement GetHairpinPlacement(const uint8_t* token, int version) {
    const uint8_t* p = TextPayload(token, version);
    auto x = [](const uint8_t* b) {
        int m = (b[0] | b[1] << 8) & 0x7FFF;
        return b[1] & 0x80 ? -m : m;
    };
    auto y = [](uint8_t b) { return b & 0x80 ? b & 0x7F : -(b & 0x7F); };
    return {x(p), y(p[2]), x(p + 3), y(p[5]), p[6]};
}
inline void SetHairpinPlacement(uint8_t* token, int version, const HairpinPlacement& h) {
    uint8_t* p = TextPayload(token, version);
    auto x = [](uint8_t* b, int v) {
        int m = (v < 0 ? -v : v) & 0x7FFF;
        b[0] = uint8_t(m);
        b[1] = uint8_t((m >> 8) | (v < 0 ? 0x80 : 0));
    };
    auto y = [](int v) { return v > 0 ? uint8_t(0x80 | (v & 0x7F)) : uint8_t(-v & 0x7F); };
    x(p, h.startX);
    p[2] = y(h.startY);
    x(p + 3, h.endX);
    p[5] = y(h.endY);
    p[6] = uint8_t(h.opening);
}

// Repeat endings carry their number (1 for "1.") right after the two offsets.
inline int RepeatEndingNumber(const uint8_t* token, int version) { return TextPayload(token, version)[2]; }
inline void SetRepeatEndingNumber(uint8_t* token, int version, int number) {
    TextPayload(token, version)[2] = uint8_t(number);
}

// Bytes of placement fields before the characters: relative 2 (3 for a repeat
// ending), page 4. Hairpins and own layouts have no characters of this form: -1.
inline int TextFieldBytes(int subCode) {
    switch (TextPlacementOf(subCode)) {
    case kPlacementRelative: return subCode == kTextRepeatEnding ? 3 : 2;
    case kPlacementPage: return 4;
    default: return -1;
    }
}

// Where the characters start, from the token's first byte; -1 when the sub-code
// has no characters of the common form. A chord symbol's first character unit
// holds flags (ChordSymbolFlags).
inline int TextCharactersOffset(const uint8_t* token, int version) {
    int fields = TextFieldBytes(TextToken::SubCode::Get(token));
    return fields < 0 ? -1 : TextHeaderBytes(version) + fields;
}

// The number of characters (UTF-16 units from version 3, bytes below); 0 when
// the token has none or its length is shorter than its fields.
inline int TextCharacterCount(const uint8_t* token, int version) {
    int fields = TextFieldBytes(TextToken::SubCode::Get(token));
    int bytes = TextPayloadLength(token, version) - fields;
    return fields < 0 || bytes <= 0 ? 0 : bytes / TextCharacterBytes(version);
}

// Character i (a UTF-16 unit, or an 8-bit character below version 3).
inline int TextCharacterAt(const uint8_t* token, int version, int i) {
    const uint8_t* c = token + TextCharactersOffset(token, version) + i * TextCharacterBytes(version);
    return version >= kFirstWideTextVersion ? c[0] | c[1] << 8 : c[0];
}
inline void SetTextCharacterAt(uint8_t* token, int version, int i, int character) {
    uint8_t* c = token + TextCharactersOffset(token, version) + i * TextCharacterBytes(version);
    c[0] = uint8_t(character);
    if (version >= kFirstWideTextVersion) c[1] = uint8_t(character >> 8);
}

// The flags in a chord symbol's first character unit.
const int kChordSymbolHasName = 0x02;
const int kChordSymbolHasGrid = 0x01;

// A chord symbol's name follows the three bytes that hold the flags and the
// chord grid: root and bass are spellings 0 to 16, the suffix (0 to 63, defined 0 to
// 49) is split over the two bytes.
const int kChordSymbolGridBytes = 3;
namespace ChordSymbolNameBytes {
using Root = TokenField<0, 0, 5>;
using SuffixLow = TokenField<0, 5, 3>;
using SuffixHigh = TokenField<1, 0, 3>;
using Bass = TokenField<1, 3, 5>;
}  // namespace ChordSymbolNameBytes
const int kChordSymbolNameBytes = 2;

// Where the name's two bytes start, from the token's first byte.
inline int ChordSymbolNameOffset(int version) {
    return TextHeaderBytes(version) + TextFieldBytes(kTextChordSymbol) + kChordSymbolGridBytes;
}
inline int ChordSymbolRoot(const uint8_t* token, int version) {
    return ChordSymbolNameBytes::Root::Get(token + ChordSymbolNameOffset(version));
}
inline int ChordSymbolSuffix(const uint8_t* token, int version) {
    const uint8_t* p = token + ChordSymbolNameOffset(version);
    return ChordSymbolNameBytes::SuffixLow::Get(p) | ChordSymbolNameBytes::SuffixHigh::Get(p) << 3;
}
inline int ChordSymbolBass(const uint8_t* token, int version) {
    return ChordSymbolNameBytes::Bass::Get(token + ChordSymbolNameOffset(version));
}
