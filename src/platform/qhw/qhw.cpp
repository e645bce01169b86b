// qhw.cpp: the library's calls without a recogniser behind them.
#include "platform/qhw/qhw.h"

#include <cstring>

namespace {
// Set between a successful set-up and its release; never here, since
// QHW_Initialise refuses, but kept so that the calls stay in their order.
bool gReady = false;
}  // namespace

int32_t QHW_Initialise(void*) {
    gReady = false;
    return 0;
}

int32_t QHW_SetupBitmap(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, QHWSetupBlock) {
    return gReady ? 1 : 0;
}

int32_t QHW_SetupStaves(const void*, const int16_t*, int32_t) { return gReady ? 1 : 0; }

int32_t QHW_ReadBitmap(int32_t* result, QHWProgressFn, QHWCancelFn, int32_t) {
    if (result) *result = 0;
    return 0;
}

void QHW_ReleaseBitmap() {}
void QHW_Deinitialise() { gReady = false; }

int32_t QHW_GetCounts(int32_t, int32_t, int32_t counts[kQHWCountSlots]) {
    if (counts) std::memset(counts, 0, sizeof(int32_t) * kQHWCountSlots);
    return 0;
}

int32_t QHW_GetChord(int32_t, int32_t, int32_t, uint8_t*) { return 0; }
int32_t QHW_GetRest(int32_t, int32_t, int32_t, uint8_t*) { return 0; }
int32_t QHW_GetClef(int32_t, int32_t, int32_t, uint8_t*) { return 0; }
int32_t QHW_GetKeySig(int32_t, int32_t, int32_t, uint8_t*) { return 0; }
int32_t QHW_GetBarline(int32_t, int32_t, int32_t, uint8_t*) { return 0; }
int32_t QHW_GetSlurTie(int32_t, int32_t, int32_t, uint8_t*) { return 0; }
int32_t QHW_GetHairpin(int32_t, int32_t, int32_t, uint8_t*) { return 0; }
