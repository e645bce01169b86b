// qhwsource.cpp: the library, or the handwriting mode's copies of its results.
#include "reading/core/qhwsource.h"

#include <cstring>

#include "platform/qhw/qhwrecords.h"

namespace {

// Chooses, at the time of each call, whether handwriting results come from the hooks set by the
// handwriting mode or from the library. A chord read tries the result store first, then the stored
// copy, then the library; counts and the other kinds pass the store by. The hooks sit in one
// global that is replaced whole, so the source can change between two calls.
HandwritingResultHooks gHandwritingResultHooks;

// A store without a record reader counts as not held, so chord reads can then fall through to the
// next source.
bool StoreHeld() {
    return gHandwritingResultHooks.resultStoreHeld && gHandwritingResultHooks.resultStoreHeld() &&
           gHandwritingResultHooks.storeChord;
}

int32_t FromLibrary(QHWRecordKind kind, int32_t stave, int32_t index, uint8_t* record) {
    switch (kind) {
    case QHWRecordKind::kChord: return QHW_GetChord(-1, stave, index, record);
    case QHWRecordKind::kRest: return QHW_GetRest(-1, stave, index, record);
    case QHWRecordKind::kClef: return QHW_GetClef(-1, stave, index, record);
    case QHWRecordKind::kKeySig: return QHW_GetKeySig(-1, stave, index, record);
    case QHWRecordKind::kBarline: return QHW_GetBarline(-1, stave, index, record);
    case QHWRecordKind::kSlurTie: return QHW_GetSlurTie(-1, stave, index, record);
    case QHWRecordKind::kHairpin: return QHW_GetHairpin(-1, stave, index, record);
    case QHWRecordKind::kTuplet: return QHW_GetTuplet(-1, stave, index, record);
    }
    return 0;
}

}  // namespace

void SetHandwritingResultHooks(const HandwritingResultHooks& hooks) { gHandwritingResultHooks = hooks; }
const HandwritingResultHooks& GetHandwritingResultHooks() { return gHandwritingResultHooks; }

bool QHWStoredResultsInForce() {
    return gHandwritingResultHooks.storedResultsInForce && gHandwritingResultHooks.storedResultsInForce() &&
           gHandwritingResultHooks.storedCounts && gHandwritingResultHooks.storedRecord;
}

void ReadQHWCounts(int32_t stave, int32_t counts[kQHWCountSlots]) {
    // Cleared first, so a slot the source leaves unfilled reads as 0 and a loop over it does not
    // run.
    std::memset(counts, 0, sizeof(int32_t) * kQHWCountSlots);
    if (QHWStoredResultsInForce())
        gHandwritingResultHooks.storedCounts(stave, counts);
    else
        QHW_GetCounts(-1, stave, counts);
}

int32_t ReadQHWChordCount(int32_t stave) {
    // A held store with no count hook gives 0, not another source's count, which would not match
    // the store's records.
    if (StoreHeld())
        return gHandwritingResultHooks.storeChordCount ? gHandwritingResultHooks.storeChordCount(stave) : 0;
    int32_t counts[kQHWCountSlots];
    ReadQHWCounts(stave, counts);
    return counts[kQHWCountChords];
}

bool ReadQHWRecord(QHWRecordKind kind, int32_t stave, int32_t index, uint8_t* record) {
    if (kind == QHWRecordKind::kChord && StoreHeld())
        return gHandwritingResultHooks.storeChord(stave, index, record);
    if (QHWStoredResultsInForce()) {
        // Refused here and not passed on to the library, whose bar lines need not belong to the
        // stored results.
        if (kind == QHWRecordKind::kBarline) return false;
        return gHandwritingResultHooks.storedRecord(kind, stave, index, record);
    }
    return QHWSucceeded(FromLibrary(kind, stave, index, record));
}
