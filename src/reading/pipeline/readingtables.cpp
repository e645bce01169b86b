// readingtables.cpp: the lookup tables of page reading.
#include "reading/pipeline/readingtables.h"

#include <array>

namespace {

// Builds the bit counts at compile time, each from the already known count of b >> 1, and fills
// the zone-scale table on request.
constexpr std::array<uint8_t, 256> CountBits() {
    std::array<uint8_t, 256> counts{};
    for (int b = 1; b < 256; b++) counts[b] = uint8_t((b & 1) + counts[b >> 1]);
    return counts;
}

}  // namespace

const std::array<uint8_t, 256> ByteBitCounts = CountBits();

void FillZoneScaleTable(uint8_t* table) {
    for (int k = 0; k < 256; k++) {
        // The largest entry is 255 * 63 / 64 = 251, so it fits a byte.
        for (int n = 0; n < 64; n++) table[64 * k + n] = uint8_t(k * n / 64);
        for (int t = 0; t < 32; t++) table[16384 + 32 * k + t] = uint8_t(k * t / 32);
    }
}
