// prototypefixture.h: symbol prototypes made by the tests from the features of
// drawn images, so that a test decides which image matches which class.
#pragma once

#include <cstdint>

#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/prototypes.h"

namespace enginetest {

// A prototype that matches the image (width x height bytes, 1 for ink, for a
// stave space of spaceX1024) as closely as the weight codes allow, with a
// height window of [minPct, maxPct] of the space and a width window of its own
// when given. Needs InitFeatureTables.
inline engine::SymbolPrototype MatchingPrototype(const uint8_t* image, int32_t width, int32_t height,
                                                 int32_t spaceX1024, int32_t typeCode, int32_t minPct = 0,
                                                 int32_t maxPct = 2000, int32_t minWidthPct = -1,
                                                 int32_t maxWidthPct = -1) {
    uint8_t f[engine::kSymbolFeatureCount];
    engine::ComputeSymbolFeatures(f, image, width, height, spaceX1024);
    int32_t code = 0;
    for (int32_t w = 1; w < 64; w++)
        if (engine::FeaturePenalty(w, 0) < engine::FeaturePenalty(code, 0)) code = w;
    engine::SymbolPrototype p{};
    p.typeCode = typeCode;
    auto pack = [&](int32_t k) {
        return uint32_t(f[2 * k]) | uint32_t(code) << 8 | uint32_t(f[2 * k + 1]) << 16 | uint32_t(code) << 24;
    };
    for (int32_t k = 0; k < 45; k++) p.main[k] = pack(k);
    for (int32_t k = 0; k < 2; k++) p.shape[k] = pack(45 + k);
    p.minHeightPct = minPct;
    p.maxHeightPct = maxPct;
    p.minWidthPct = minWidthPct < 0 ? minPct : minWidthPct;
    p.maxWidthPct = maxWidthPct < 0 ? maxPct : maxWidthPct;
    return p;
}

}  // namespace enginetest
