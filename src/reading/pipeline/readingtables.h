// readingtables.h: the lookup tables page reading builds at start-up and any
// thread reads afterwards without a lock. Portable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The number of set bits of each byte value (constant from the start).
extern const std::array<uint8_t, 256> ByteBitCounts;

// The zone-scale table of the classifier's zone features: bytes 0..16383 hold
// floor(k x n / 64) at 64k + n (k < 256, n < 64), bytes 16384..24575 hold
// floor(k x t / 32) at 16384 + 32k + t (t < 32).
const size_t kZoneScaleTableBytes = 24576;
void FillZoneScaleTable(uint8_t* table);
