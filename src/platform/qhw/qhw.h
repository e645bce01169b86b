// qhw.h: the calls the program makes into the maker's handwriting-notation
// library, in the form the program imports them. A boolean result is the low
// byte of the returned value. Records are little-endian byte blocks read at
// the offsets their readers give.
//
// This build has no recogniser: QHW_Initialise answers false, so a reader
// reports the problem and goes on without handwriting results; every other
// call answers false or nothing, as the library does when it holds no page.
// In its canned mode (SetQHWCannedResults) it serves given records instead,
// byte for byte, and fails the set-up step it is told to fail.
#pragma once

#include <cstdint>
#include <vector>

const int kQHWSetupBlockBytes = 1580;
const int kQHWStaveEntries = 65;
// Sizes of the result records.
const int kQHWChordBytes = 15536;
const int kQHWRestBytes = 456;
const int kQHWClefBytes = 96;
const int kQHWKeySigBytes = 732;
const int kQHWSlurTieBytes = 116;
const int kQHWHairpinBytes = 108;
const int kQHWBarlineBytes = 100;
const int kQHWCountSlots = 9;

// Handed by value to QHW_SetupBitmap.
struct QHWSetupBlock {
    uint8_t bytes[kQHWSetupBlockBytes];
};

using QHWProgressFn = void (*)(int32_t percent);
using QHWCancelFn = int32_t (*)(int32_t poll);  // 0 = stop

int32_t QHW_Initialise(void* programInstance);
int32_t QHW_SetupBitmap(const uint8_t* pageBits, const uint8_t* stavesOnlyCopy, int32_t reserved,
                        int32_t width, int32_t height, int32_t resolution, QHWSetupBlock block);
// The stave table (48-byte records) and their profiles (6 x 1024 int16 each).
int32_t QHW_SetupStaves(const void* staves, const int16_t* profiles, int32_t count);
int32_t QHW_ReadBitmap(int32_t* result, QHWProgressFn progress, QHWCancelFn cancel, int32_t reserved);
void QHW_ReleaseBitmap();
void QHW_Deinitialise();

// Result read-out; `which` -1 is the current result, s the stave's index.
int32_t QHW_GetCounts(int32_t which, int32_t stave, int32_t counts[kQHWCountSlots]);
int32_t QHW_GetChord(int32_t which, int32_t stave, int32_t index, uint8_t* record);
int32_t QHW_GetRest(int32_t which, int32_t stave, int32_t index, uint8_t* record);
int32_t QHW_GetClef(int32_t which, int32_t stave, int32_t index, uint8_t* record);
int32_t QHW_GetKeySig(int32_t which, int32_t stave, int32_t index, uint8_t* record);
int32_t QHW_GetBarline(int32_t which, int32_t stave, int32_t index, uint8_t* record);
int32_t QHW_GetSlurTie(int32_t which, int32_t stave, int32_t index, uint8_t* record);
int32_t QHW_GetHairpin(int32_t which, int32_t stave, int32_t index, uint8_t* record);

// True when a boolean result of the library means success.
inline bool QHWSucceeded(int32_t result) { return (result & 0xff) != 0; }

// The canned mode: per stave (the library's stave index) the records each
// read-out serves, shorter ones padded with zeros; the counts are the list
// sizes. failingStep 1..4 makes QHW_Initialise, QHW_SetupBitmap,
// QHW_SetupStaves or QHW_ReadBitmap answer false.
struct QHWCannedStave {
    std::vector<std::vector<uint8_t>> keys, clefs, barlines, rests, chords, slurs, hairpins;
};
struct QHWCannedResults {
    std::vector<QHWCannedStave> staves;
    int failingStep = 0;
};
void SetQHWCannedResults(const QHWCannedResults& results);
// Back to no recogniser.
void ClearQHWCannedResults();
// How often QHW_ReleaseBitmap and QHW_Deinitialise ran since the canned
// results were set (both are owed after every read that initialised).
int QHWCannedReleaseCount();
