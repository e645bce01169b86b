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

}  // namespace engine
