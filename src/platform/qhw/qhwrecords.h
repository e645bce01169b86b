// qhwrecords.h: where the fields of the handwriting library's element records
// lie. Every record is a little-endian byte block shared by the program and
// the library: the page reader, the handwriting mode's result reader and the
// recogniser that writes them all go through these names, so a layout fix
// lands everywhere at once. Every element record (and every sub-record of an
// accidental, dot or mark) begins with the ids of the strokes that carry it:
// 16 int32, empty slots -1. "Position" is the element's label in the
// library's label image; boxes are left, top, right, bottom.
#pragma once

#include <cstdint>

#include "platform/qhw/qhw.h"

// Slots of QHW_GetCounts.
enum QHWCountSlot {
    kQHWCountKeys = 0,
    kQHWCountTimes = 1,
    kQHWCountClefs = 2,
    kQHWCountBarlines = 3,
    kQHWCountRests = 4,
    kQHWCountChords = 5,
    kQHWCountSlurs = 6,
    kQHWCountTuplets = 7,
    kQHWCountHairpins = 8,
};

// Stroke-id lists.
const int kQHWStrokeIdSlots = 16;
const int kQHWStrokeIdBytes = 4 * kQHWStrokeIdSlots;
const int32_t kQHWNoStroke = -1;

// Sub-records of a dot or a beam: ids, position, box, confidence.
const int kQHWDotBytes = 88;
const int kQHWDotPosition = 64;
const int kQHWDotBox = 68;
const int kQHWDotConfidence = 84;
const int kQHWMaxDots = 3;

// Chord record (kQHWChordBytes), one per stem.
const int kQHWChordStemIds = 0;
const int kQHWChordKind = 64;  // head kind by vote: 0 filled, 1 hollow, 3 cross, 16..20 small
const int32_t kQHWHeadKindCross = 3;
const int32_t kQHWHeadKindSmall = 16;        // a grace or cue note's filled head
const int32_t kQHWHeadKindSmallHollow = 17;  // and its hollow one
const int kQHWChordDuration = 68;
const int kQHWChordDots = 72;  // uint8, the largest dot count of the heads
const int kQHWChordMarkIds = 76;
const int kQHWChordMark = 140;  // staccato or fermata kind
const int kQHWChordMarkPosition = 144;
const int kQHWChordMarkBox = 148;
const int kQHWChordMarkConfidence = 164;
const int32_t kQHWMarkStaccato = 5;          // mark kinds: 1 fermata, 5 staccato, 6 staccatissimo
const int kQHWChordArticulationCount = 168;  // uint8
// Articulation i: a 92-byte sub-record from 172 + 92 i (ids, kind, position,
// box, confidence). Only one fits before the stem words.
const int kQHWChordArticulationRecords = 172;
const int kQHWChordArticulationIds = kQHWChordArticulationRecords;
const int kQHWArticulationBytes = 92;
const int kQHWChordArticulations = kQHWChordArticulationRecords + 64;  // kind of articulation i at + 92 i
const int kQHWArticulationPosition = 4;                                // from the kind
const int kQHWArticulationBoxOffset = 8;                               // from the kind
const int kQHWArticulationConfidence = 24;                             // from the kind
const int32_t kQHWArticulationAccent = 1;                              // articulation kinds by bit: 1 accent
const int kQHWChordStemUp = 264;     // direction value: 1 the stem points up
const int kQHWChordBeamed = 268;     // beam value: 1 the chord is beamed
const int kQHWChordBeamSide = 272;   // a fourth value (below)
const int kQHWChordNoteCount = 276;  // uint8, heads
const int kQHWChordHeads = 280;      // head k at 280 + 460 k
const int kQHWHeadBytes = 460;
const int kQHWMaxChordHeads = 32;
const int kQHWChordBeamCount = 15004;  // beams or flags of the stem
const int kQHWChordBeams = 15008;      // 100-byte sub-records: ids, position, box, confidence
const int kQHWBeamBytes = 100;
const int kQHWBeamPosition = 64;
const int kQHWBeamBox = 68;
const int kQHWBeamConfidence = 84;
const int kQHWMaxChordBeams = 5;
const int kQHWChordStemPosition = 15508;
const int kQHWChordStemBox = 15512;
const int kQHWChordConfidence = 15528;
const int kQHWMaxChordArticulations =
    (kQHWChordStemUp - kQHWChordArticulationRecords) / kQHWArticulationBytes;

// Head k, offsets within the head.
const int kQHWHeadStaffPosition = 64;  // uint8: 32 the middle line, one per line or space
const int kQHWHeadAccidentalIds = 68;
const int kQHWHeadAccidental = 132;  // kind 1..7, 0 none
const int kQHWHeadAccidentalPosition = 144;
const int kQHWHeadAccidentalBox = 148;
const int kQHWHeadAccidentalConfidence = 164;
const int kQHWHeadStaffOffset = 168;  // int8: -1 the staff above, 1 the staff below
const int kQHWHeadDotCount = 169;     // uint8
const int kQHWHeadDots = 172;         // dot d at 172 + 88 d
const int kQHWHeadPosition = 436;
const int kQHWHeadBox = 440;
const int kQHWHeadStemSide = 456;  // kQHWStemAtRight or kQHWStemAtLeft

// The same head seen from its note entry, which begins after the head's
// stroke ids: note entry k at 344 + 460 k, as the page reader walks them.
const int kQHWChordNotes = kQHWChordHeads + kQHWStrokeIdBytes;
const int kQHWNoteBytes = kQHWHeadBytes;
const int kQHWMaxChordNotes = kQHWMaxChordHeads;
const int kQHWNoteStrokeIds = -kQHWStrokeIdBytes;
const int kQHWNotePosition = kQHWHeadStaffPosition - kQHWStrokeIdBytes;  // uint8
const int kQHWNoteAccidental = kQHWHeadAccidental - kQHWStrokeIdBytes;
const int kQHWNoteAccidentalBox = kQHWHeadAccidentalBox - kQHWStrokeIdBytes;
const int kQHWNoteStaffOffset = kQHWHeadStaffOffset - kQHWStrokeIdBytes;
const int kQHWNoteDotCount = kQHWHeadDotCount - kQHWStrokeIdBytes;
const int kQHWNoteDots = kQHWHeadDots - kQHWStrokeIdBytes;
const int kQHWNotePositionLabel = kQHWHeadPosition - kQHWStrokeIdBytes;
const int kQHWNoteHeadBox = kQHWHeadBox - kQHWStrokeIdBytes;
const int kQHWNoteStemSide = kQHWHeadStemSide - kQHWStrokeIdBytes;

// Chord values.
const int32_t kQHWBeamLeavesGroup = 3;  // beam side: the chord at which a beam group is left
const int32_t kQHWStemAtRight = 3;
const int32_t kQHWStemAtLeft = 2;

// Rest record (kQHWRestBytes).
const int kQHWRestStrokeIds = 0;
const int kQHWRestKind = 64;      // 1 a multi-bar rest
const int kQHWRestDuration = 68;  // duration code, or the bars of a multi-bar rest
const int kQHWRestDots = 72;      // uint8
const int kQHWRestDotRecords = 76;
const int kQHWRestDotEntries = kQHWRestDotRecords;
const int kQHWRestMarkIds = 340;
const int kQHWRestPause = 404;  // the mark's kind: 1..4 the rest carries a pause
const int kQHWRestMarkPosition = 408;
const int kQHWRestMarkBox = 412;
const int kQHWRestMarkConfidence = 428;
const int kQHWRestPosition = 432;
const int kQHWRestBox = 436;
const int kQHWRestConfidence = 452;
const int32_t kQHWRestMultiBar = 1;

// Clef record (kQHWClefBytes): type 0..9, octave value, position, box, confidence.
const int kQHWClefType = 64;
const int kQHWClefOctave = 68;
const int kQHWClefPosition = 72;
const int kQHWClefBox = 76;
const int kQHWClefConfidence = 92;

// Key-signature record (kQHWKeySigBytes): kind (0 none, 1 sharps, 2 flats),
// accidental k as an 88-byte sub-record from 4 + 88 k (ids, kind byte, staff
// position byte, position, box), their count, the whole signature's box.
const int kQHWKeyKind = 0;
const int kQHWKeyAccidentals = 4;
const int kQHWKeyAccidentalBytes = 88;
const int kQHWKeyAccidentalKind = 64;           // uint8, within the accidental
const int kQHWKeyAccidentalStaffPosition = 65;  // uint8, within the accidental
const int kQHWKeyAccidentalPosition = 68;
const int kQHWKeyAccidentalBox = 72;
const int kQHWKeyCount = 708;  // uint8
const int kQHWMaxKeyAccidentals = 8;
const int kQHWKeyBox = 712;
const int kQHWKeyConfidence = 728;

// Bar-line record (kQHWBarlineBytes): line style (2 double, 4 final, 5 coda
// gap), repeat kind (0 none, 1 end, 2 start, 3 both), ending number, box.
const int kQHWBarlineStyle = 64;
const int kQHWBarlineRepeat = 68;
const int kQHWBarlineEnding = 72;  // uint8
const int kQHWBarlinePosition = 76;
const int kQHWBarlineBox = 80;
const int kQHWBarlineConfidence = 96;

// Time-signature record (kQHWTimeBytes): kind (1 common, 2 cut, else
// numbers), numerator and denominator (int16 each), position, box.
const int kQHWTimeKind = 64;
const int kQHWTimeNumerator = 68;
const int kQHWTimeDenominator = 70;
const int kQHWTimePosition = 76;
const int kQHWTimeBox = 80;
const int kQHWTimeConfidence = 96;

// Slur or tie record (kQHWSlurTieBytes): kind (0 slur, 1 tie), position, then
// the left end, the apex and the right end as x, y pairs, box, confidence.
const int kQHWSlurKind = 64;
const int kQHWSlurPosition = 68;
const int kQHWSlurLeft = 72;
const int kQHWSlurApex = 80;
const int kQHWSlurRight = 88;
const int kQHWSlurBox = 96;
const int kQHWSlurConfidence = 112;

// Hairpin record (kQHWHairpinBytes): kind (0 crescendo, 1 diminuendo),
// position, then two strokes as x0, y0, x1, y1, confidence.
const int kQHWHairpinKind = 64;
const int kQHWHairpinPosition = 68;
const int kQHWHairpinStrokes = 72;  // stroke k at 72 + 16 k
const int kQHWHairpinStrokeBytes = 16;
const int kQHWHairpinConfidence = 104;

// Tuplet record (kQHWTupletBytes): its number and two further bytes,
// position, box, confidence.
const int kQHWTupletNumber = 64;  // uint8
const int kQHWTupletPosition = 68;
const int kQHWTupletBox = 72;
const int kQHWTupletConfidence = 88;

// Every record ends with its last field: a layout change that overruns a
// record, or leaves a gap at its end, does not compile.
static_assert(kQHWChordArticulationRecords + kQHWMaxChordArticulations * kQHWArticulationBytes <=
              kQHWChordStemUp);
static_assert(kQHWMaxChordArticulations == 1);
static_assert(kQHWChordHeads + kQHWMaxChordHeads * kQHWHeadBytes <= kQHWChordBeamCount);
static_assert(kQHWChordBeams + kQHWMaxChordBeams * kQHWBeamBytes == kQHWChordStemPosition);
static_assert(kQHWChordConfidence + 4 + 4 == kQHWChordBytes);  // four unused bytes end the chord
static_assert(kQHWHeadDots + kQHWMaxDots * kQHWDotBytes <= kQHWHeadPosition);
static_assert(kQHWHeadStemSide + 4 == kQHWHeadBytes);
static_assert(kQHWChordNotes == 344 && kQHWNoteHeadBox == 376 && kQHWNoteStemSide == 392);
static_assert(kQHWRestDotRecords + kQHWMaxDots * kQHWDotBytes <= kQHWRestMarkIds);
static_assert(kQHWRestConfidence + 4 == kQHWRestBytes);
static_assert(kQHWClefConfidence + 4 == kQHWClefBytes);
static_assert(kQHWKeyAccidentals + kQHWMaxKeyAccidentals * kQHWKeyAccidentalBytes == kQHWKeyCount);
static_assert(kQHWKeyAccidentalBox + 16 == kQHWKeyAccidentalBytes);
static_assert(kQHWKeyConfidence + 4 == kQHWKeySigBytes);
static_assert(kQHWBarlineConfidence + 4 == kQHWBarlineBytes);
static_assert(kQHWTimeConfidence + 4 == kQHWTimeBytes);
static_assert(kQHWSlurConfidence + 4 == kQHWSlurTieBytes);
static_assert(kQHWHairpinStrokes + 2 * kQHWHairpinStrokeBytes == kQHWHairpinConfidence);
static_assert(kQHWHairpinConfidence + 4 == kQHWHairpinBytes);
static_assert(kQHWTupletConfidence + 4 == kQHWTupletBytes);

// Little-endian fields.
inline int32_t QHWInt32(const uint8_t* record, int offset) {
    const uint8_t* p = record + offset;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline int16_t QHWInt16(const uint8_t* record, int offset) {
    return int16_t(uint16_t(record[offset] | record[offset + 1] << 8));
}
inline void PutQHWInt32(uint8_t* record, int offset, int32_t value) {
    for (int i = 0; i < 4; i++) record[offset + i] = uint8_t(uint32_t(value) >> (8 * i));
}
inline void PutQHWInt16(uint8_t* record, int offset, int16_t value) {
    record[offset] = uint8_t(value);
    record[offset + 1] = uint8_t(uint16_t(value) >> 8);
}
// Four int32 from `offset` as {x0, y0, x1, y1} (or left, top, right, bottom).
inline void QHWBox(const uint8_t* record, int offset, int32_t box[4]) {
    for (int i = 0; i < 4; i++) box[i] = QHWInt32(record, offset + 4 * i);
}
inline void PutQHWBox(uint8_t* record, int offset, const int32_t box[4]) {
    for (int i = 0; i < 4; i++) PutQHWInt32(record, offset + 4 * i, box[i]);
}
// A stroke-id list from `offset`: all slots empty.
inline void ClearQHWStrokeIds(uint8_t* record, int offset) {
    for (int i = 0; i < kQHWStrokeIdSlots; i++) PutQHWInt32(record, offset + 4 * i, kQHWNoStroke);
}

// Head k of a chord record and accidental k of a key-signature record.
inline const uint8_t* QHWChordHead(const uint8_t* chord, int k) {
    return chord + kQHWChordHeads + kQHWHeadBytes * k;
}
inline uint8_t* QHWChordHead(uint8_t* chord, int k) { return chord + kQHWChordHeads + kQHWHeadBytes * k; }
inline const uint8_t* QHWKeyAccidental(const uint8_t* key, int k) {
    return key + kQHWKeyAccidentals + kQHWKeyAccidentalBytes * k;
}
