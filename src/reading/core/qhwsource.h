// qhwsource.h: where the readers of the handwriting library's results get
// their counts and records. Normally from the library; while the handwriting
// mode holds the results of one recognition in its result store, the chords
// come from there, and while it has a stored copy of the library's latest
// results in force, the counts and the other records come from that copy (it
// keeps no bar lines).
#pragma once

#include <cstdint>

#include "platform/qhw/qhw.h"

enum class QHWRecordKind { kChord, kRest, kClef, kKeySig, kBarline, kSlurTie, kHairpin, kTuplet };

// What the handwriting mode offers; unset entries mean it holds nothing.
struct HandwritingResultHooks {
    bool (*resultStoreHeld)() = nullptr;
    int32_t (*storeChordCount)(int32_t stave) = nullptr;
    bool (*storeChord)(int32_t stave, int32_t index, uint8_t* record) = nullptr;
    bool (*storedResultsInForce)() = nullptr;
    void (*storedCounts)(int32_t stave, int32_t counts[kQHWCountSlots]) = nullptr;
    bool (*storedRecord)(QHWRecordKind kind, int32_t stave, int32_t index, uint8_t* record) = nullptr;
};
void SetHandwritingResultHooks(const HandwritingResultHooks& hooks);
const HandwritingResultHooks& GetHandwritingResultHooks();

// The nine counts of stave s.
void ReadQHWCounts(int32_t stave, int32_t counts[kQHWCountSlots]);
int32_t ReadQHWChordCount(int32_t stave);
// Record `index` of a kind into `record` (the kind's full size); false when
// there is none. Bar lines are never read from stored results.
bool ReadQHWRecord(QHWRecordKind kind, int32_t stave, int32_t index, uint8_t* record);
bool QHWStoredResultsInForce();
