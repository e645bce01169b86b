// signatures.h: the clef, key signature and time signature in force at a bar
// or at a stroke, found by looking back through the ink. A signature is ink
// linked to a whole symbol, or ink whose principal item is one. A key
// signature found in another part of the same column is re-spelt for this
// part's transposition.
//
// The records are the recogniser's (platform/qhw/qhwrecords.h): clef type and
// octave, time-signature kind (1 common, 2 cut) with numerator and
// denominator, key kind (1 sharps, 2 flats) with its count. Every search holds
// InkStoreMutex for its walk and looks at committed strokes only.
#pragma once

#include <cstdint>

#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/inkstore.h"

const int32_t kNoXLimit = int32_t(0xC0000000);

// What re-spelling a key between parts needs of score editing and of the
// instrument list (a part's transposition from its name). Unset: keys are
// copied unchanged.
struct SignatureHooks {
    int (*transposeKeySignature)(int key, int interval, bool reverse) = nullptr;
    int (*partTransposition)(int32_t part) = nullptr;  // semitones
};
void SetSignatureHooks(const SignatureHooks& hooks);
SignatureHooks GetSignatureHooks();

// The clef of staff 0 (upper) or 1 (lower) of the bar's part in force at the
// start bar, left of the stroke (or of xLimit) when given: type 1, octave 0
// and an empty box when none is written.
void FindClefInForce(const InkBar* bar, int32_t staff, const InkStroke* stroke, int32_t* type,
                     int32_t* octave, InkBox* box, int32_t xLimit);
// 4/4 when none is written; common time reads 4/4, cut time 2/2.
void FindTimeSignatureInForce(const InkBar* bar, int32_t* numerator, int32_t* denominator, InkBox* box);
// The key in force for the bar being recognised (before the stroke when
// given) into `record` (kKeySignatureRecordBytes); zeroed when none.
void FindKeySignatureInForce(const InkStroke* stroke, uint8_t* record, bool thisBarOnly, bool ownPartOnly,
                             bool otherPartsOnly);
void TransposeKeySignatureBetweenParts(int32_t to, uint8_t* record, int32_t from);
// The barline record of the bar's newest barline stroke, or null.
const uint8_t* GetBarlineRecord(const InkBar* bar);
