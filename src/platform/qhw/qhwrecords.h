// qhwrecords.h: where the fields of the handwriting library's result records
// lie. Every record is a little-endian byte block; the chord record's offsets
// are the library's own, the others are the ones the handwriting mode's
// recogniser writes (it fills these records in exactly this layout), so the
// page reader and the handwriting mode read them the same way.
#pragma once

#include <cstdint>

#include "platform/qhw/qhw.h"

// Slots of QHW_GetCounts.
enum QHWCountSlot {
    kQHWCountKeys = 0,
    kQHWCountClefs = 2,
    kQHWCountBarlines = 3,
    kQHWCountRests = 4,
    kQHWCountChords = 5,
    kQHWCountSlurs = 6,
    kQHWCountHairpins = 8,
};

// Chord record (kQHWChordBytes).
const int kQHWChordKind = 64;
const int kQHWChordDuration = 68;
const int kQHWChordDots = 72;  // uint8
const int kQHWChordMark = 140;
const int kQHWChordMarkBox = 148;
const int kQHWChordArticulationCount = 168;  // uint8
const int kQHWChordArticulations = 236;      // entry i at 236 + 92 i: kind, then its box at + 8
const int kQHWArticulationBytes = 92;
const int kQHWArticulationBoxOffset = 8;
const int kQHWChordStemUp = 264;
const int kQHWChordBeamed = 268;
const int kQHWChordBeamSide = 272;
const int kQHWChordNoteCount = 276;  // uint8
const int kQHWChordNotes = 344;      // note entry k at 344 + 460 k
const int kQHWNoteBytes = 460;
const int kQHWChordStemBox = 15512;
const int kQHWChordConfidence = 15528;
// Articulation entries are 92 bytes apart from 236 but the note entries begin
// at 344, so only entries that end before the first note entry are the
// chord's own: one.
const int kQHWMaxChordArticulations = (kQHWChordNotes - kQHWChordArticulations) / kQHWArticulationBytes;
// The note entries that fit the record.
const int kQHWMaxChordNotes = (kQHWChordStemBox - kQHWChordNotes) / kQHWNoteBytes;

// Note entry, offsets within the entry.
const int kQHWNotePosition = 0;  // uint8
const int kQHWNoteAccidental = 68;
const int kQHWNoteAccidentalBox = 84;
const int kQHWNoteStaffOffset = 104;  // int8
const int kQHWNoteHeadBox = 376;
const int kQHWNoteStemSide = 392;

// Chord values.
const int32_t kQHWBeamLeavesGroup = 3;  // beam side: the chord at which a beam group is left
const int32_t kQHWStemAtRight = 3;
const int32_t kQHWStemAtLeft = 2;

// Clef record (kQHWClefBytes): type 0..9, octave, box, confidence.
const int kQHWClefType = 0;
const int kQHWClefOctave = 4;
const int kQHWClefBox = 8;
const int kQHWClefConfidence = 24;

// Key-signature record (kQHWKeySigBytes): kind (0 none, 1 sharps, 2 flats),
// the stave positions of the first two accidentals, their count, box, confidence.
const int kQHWKeyKind = 0;
const int kQHWKeyFirstPosition = 4;
const int kQHWKeySecondPosition = 8;
const int kQHWKeyCount = 12;
const int kQHWKeyBox = 16;
const int kQHWKeyConfidence = 32;

// Rest record (kQHWRestBytes): kind (1 multi-bar), duration code or bars,
// dots, pause kind (1..4 carries a pause), box, confidence.
const int kQHWRestKind = 0;
const int kQHWRestDuration = 4;
const int kQHWRestDots = 8;
const int kQHWRestPause = 12;
const int kQHWRestBox = 16;
const int kQHWRestConfidence = 32;
const int32_t kQHWRestMultiBar = 1;

// Bar-line record (kQHWBarlineBytes): line style (2 double, 4 final, 5 coda
// gap), repeat kind (0 none, 1 end, 2 start, 3 both), box, confidence.
const int kQHWBarlineStyle = 0;
const int kQHWBarlineRepeat = 4;
const int kQHWBarlineBox = 8;
const int kQHWBarlineConfidence = 24;

// Time-signature record (100 bytes, the handwriting mode's): kind (1 common,
// 2 cut, else numbers), numerator and denominator (int16 each), box, confidence.
const int kQHWTimeBytes = 100;
const int kQHWTimeKind = 0;
const int kQHWTimeNumerator = 4;
const int kQHWTimeDenominator = 6;
const int kQHWTimeBox = 8;
const int kQHWTimeConfidence = 24;

// Slur or tie record (kQHWSlurTieBytes): kind (0 slur, 1 tie), then the left
// end, the apex and the right end as x, y pairs.
const int kQHWSlurKind = 0;
const int kQHWSlurLeft = 4;
const int kQHWSlurApex = 12;
const int kQHWSlurRight = 20;

// Hairpin record (kQHWHairpinBytes): kind (0 crescendo, 1 diminuendo), then
// two strokes as x0, y0, x1, y1.
const int kQHWHairpinKind = 0;
const int kQHWHairpinStrokes = 4;  // stroke k at 4 + 16 k
const int kQHWHairpinStrokeBytes = 16;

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

// Fields the recogniser writes beyond those page reading reads. Every element
// carries the ids of its strokes (16 int32, newest stroke first, empty slots
// -1) and its position: its label in the label image.
const int kQHWStrokeIdSlots = 16;
const int kQHWStrokeIdBytes = 4 * kQHWStrokeIdSlots;
const int kQHWChordStemIds = 0;
const int kQHWChordMarkIds = 76;
const int kQHWChordArticulationIds = 172;
const int kQHWChordStemPosition = 15508;
// The chord's beams and flags: a count, then records of ids, position and box.
const int kQHWChordBeamCount = 15004;
const int kQHWChordBeams = 15008;
const int kQHWBeamBytes = 100;
const int kQHWBeamPosition = 64;
const int kQHWBeamBox = 68;
const int kQHWBeamConfidence = 84;
const int kQHWMaxChordBeams = (kQHWChordStemPosition - kQHWChordBeams) / kQHWBeamBytes;
// Within a note entry: its head's ids lie just before it; its dots.
const int kQHWNoteStrokeIds = -kQHWStrokeIdBytes;
const int kQHWNoteDotCount = 105;  // uint8, at most 3
const int kQHWNoteDots = 108;      // dot d at 108 + 88 d: ids, then position and box
const int kQHWDotBytes = 88;
const int kQHWDotPosition = 64;
const int kQHWDotBox = 68;
const int kQHWDotConfidence = 84;
const int kQHWNotePositionLabel = 372;
// Rest record: its ids, dots (as a head's), mark ids and position.
const int kQHWRestStrokeIds = 0;
const int kQHWRestDotEntries = 76;
const int kQHWRestMarkIds = 340;
const int kQHWRestPosition = 432;
const int kQHWMaxDots = 3;
