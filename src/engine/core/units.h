// units.h: the engine's units and the conversion of its thresholds.
//
// Pixel coordinates are integers (x the column, y the row, both from the top
// left). Lengths and sub-pixel positions are in 1/1024 pixel; the staff space
// x1024 is the unit of length, and thresholds are written as whole percentages
// of a staff space, turned into pixels by SpacePercentToPixels.
#pragma once

#include <cstdint>

namespace engine {

// percent of a staff space of spaceX1024 (1/1024 pixel) in whole pixels,
// rounded half away from zero; negative percentages give negative lengths.
int32_t SpacePercentToPixels(int32_t percent, int32_t spaceX1024);
// The same, never below one pixel: for margins and reaches that must not vanish
// on a small stave.
inline int32_t SpacePercentAtLeastOnePixel(int32_t percent, int32_t spaceX1024) {
    const int32_t pixels = SpacePercentToPixels(percent, spaceX1024);
    return pixels > 1 ? pixels : 1;
}

}  // namespace engine
