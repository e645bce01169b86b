// units.cpp: the conversion of thresholds in staff spaces (see units.h).
#include "engine/core/units.h"

namespace engine {

int32_t SpacePercentToPixels(int32_t percent, int32_t spaceX1024) {
    // Below 20480 % the exact product is rounded; from there on the percentage
    // is first rounded to whole spaces, so a large threshold is a whole number
    // of spaces. Both forms are computed in 64 bits, so neither overflows.
    const int64_t kDirectLimit = 20480;
    int64_t p = percent < 0 ? -int64_t{percent} : int64_t{percent};
    int64_t pixels;
    if (p < kDirectLimit) {
        int64_t product = p * spaceX1024;
        pixels = (product >= 0 ? product + 51200 : product - 51200) / 102400;
    } else {
        int64_t product = (p + 50) / 100 * spaceX1024;
        pixels = (product >= 0 ? product + 512 : product - 512) / 1024;
    }
    if (percent < 0) pixels = -pixels;
    if (pixels > INT32_MAX) return INT32_MAX;
    if (pixels < -INT32_MAX) return -INT32_MAX;
    return static_cast<int32_t>(pixels);
}

}  // namespace engine
