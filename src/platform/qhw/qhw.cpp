// qhw.cpp: the library's calls without a recogniser behind them, or, in the
// canned mode, serving the records a test gave.
#include "platform/qhw/qhw.h"

#include <algorithm>
#include <cstring>

#include "platform/qhw/qhwrecords.h"

namespace {

enum SetupStep { kStepInitialise = 1, kStepSetupBitmap, kStepSetupStaves, kStepReadBitmap };

struct StandInState {
    bool canned = false;
    bool ready = false;  // between a successful QHW_Initialise and QHW_Deinitialise
    QHWCannedResults results;
    int releases = 0;
};
StandInState gState;

int32_t Step(int step) {
    if (!gState.canned || !gState.ready) return 0;
    return gState.results.failingStep == step ? 0 : 1;
}

const QHWCannedStave* CannedStave(int32_t stave) {
    if (!gState.canned || stave < 0 || stave >= int32_t(gState.results.staves.size())) return nullptr;
    return &gState.results.staves[size_t(stave)];
}

// Record `index` of one list into `record` (size bytes, zero-padded).
int32_t Serve(const std::vector<std::vector<uint8_t>>* list, int32_t index, uint8_t* record, int size) {
    if (!list || !record || index < 0 || index >= int32_t(list->size())) return 0;
    const std::vector<uint8_t>& bytes = (*list)[size_t(index)];
    std::memset(record, 0, size_t(size));
    std::memcpy(record, bytes.data(), std::min(bytes.size(), size_t(size)));
    return 1;
}

using ListOf = std::vector<std::vector<uint8_t>> QHWCannedStave::*;
int32_t ServeFrom(ListOf list, int32_t stave, int32_t index, uint8_t* record, int size) {
    const QHWCannedStave* s = CannedStave(stave);
    return Serve(s ? &(s->*list) : nullptr, index, record, size);
}

}  // namespace

void SetQHWCannedResults(const QHWCannedResults& results) {
    gState = StandInState{};
    gState.canned = true;
    gState.results = results;
}

void ClearQHWCannedResults() { gState = StandInState{}; }

int QHWCannedReleaseCount() { return gState.releases; }

int32_t QHW_Initialise(void*) {
    gState.ready = gState.canned && gState.results.failingStep != kStepInitialise;
    return gState.ready ? 1 : 0;
}

int32_t QHW_SetupBitmap(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, QHWSetupBlock) {
    return Step(kStepSetupBitmap);
}

int32_t QHW_SetupStaves(const void*, const int16_t*, int32_t) { return Step(kStepSetupStaves); }

int32_t QHW_ReadBitmap(int32_t* result, QHWProgressFn progress, QHWCancelFn, int32_t) {
    if (result) *result = 0;
    int32_t ok = Step(kStepReadBitmap);
    if (ok && progress) progress(100);
    return ok;
}

void QHW_ReleaseBitmap() {
    if (gState.canned) gState.releases++;
}
void QHW_Deinitialise() { gState.ready = false; }

int32_t QHW_GetCounts(int32_t, int32_t stave, int32_t counts[kQHWCountSlots]) {
    if (!counts) return 0;
    std::memset(counts, 0, sizeof(int32_t) * kQHWCountSlots);
    const QHWCannedStave* s = CannedStave(stave);
    if (!s) return 0;
    counts[kQHWCountKeys] = int32_t(s->keys.size());
    counts[kQHWCountClefs] = int32_t(s->clefs.size());
    counts[kQHWCountBarlines] = int32_t(s->barlines.size());
    counts[kQHWCountRests] = int32_t(s->rests.size());
    counts[kQHWCountChords] = int32_t(s->chords.size());
    counts[kQHWCountSlurs] = int32_t(s->slurs.size());
    counts[kQHWCountHairpins] = int32_t(s->hairpins.size());
    return 1;
}

int32_t QHW_GetChord(int32_t, int32_t stave, int32_t index, uint8_t* record) {
    return ServeFrom(&QHWCannedStave::chords, stave, index, record, kQHWChordBytes);
}
int32_t QHW_GetRest(int32_t, int32_t stave, int32_t index, uint8_t* record) {
    return ServeFrom(&QHWCannedStave::rests, stave, index, record, kQHWRestBytes);
}
int32_t QHW_GetClef(int32_t, int32_t stave, int32_t index, uint8_t* record) {
    return ServeFrom(&QHWCannedStave::clefs, stave, index, record, kQHWClefBytes);
}
int32_t QHW_GetKeySig(int32_t, int32_t stave, int32_t index, uint8_t* record) {
    return ServeFrom(&QHWCannedStave::keys, stave, index, record, kQHWKeySigBytes);
}
int32_t QHW_GetBarline(int32_t, int32_t stave, int32_t index, uint8_t* record) {
    return ServeFrom(&QHWCannedStave::barlines, stave, index, record, kQHWBarlineBytes);
}
int32_t QHW_GetSlurTie(int32_t, int32_t stave, int32_t index, uint8_t* record) {
    return ServeFrom(&QHWCannedStave::slurs, stave, index, record, kQHWSlurTieBytes);
}
int32_t QHW_GetHairpin(int32_t, int32_t stave, int32_t index, uint8_t* record) {
    return ServeFrom(&QHWCannedStave::hairpins, stave, index, record, kQHWHairpinBytes);
}
