// resultunits.h: page pixels into the result's units.
//
// Result units are 1/16 of the page's dominant stave space (DominantSpace),
// rounded to an even number; stave positions are 1/16 of the stave's own space
// from its top line, downward. The result builders and the assembly's output
// stages convert through these; they hold no state.
#pragma once

#include <cstdint>

#include "engine/core/result.h"

namespace engine {

// Beyond this many pixels, length x 16384 leaves 32 bits: fatal.
inline constexpr int32_t kResultLengthLimit = 131071;

// A pixel length in result units, half away from zero; fatal when |length| >= 131071.
int32_t PixelsToResultUnits(int32_t length);
// x from the stave's first x in result units, 0 at or left of it.
int32_t StaveXToResultUnits(int32_t stave, int32_t x);
// The stave position of (y, x): from the top line above the stave's middle,
// from the bottom line at or below it.
int32_t StavePositionSixteenths(int32_t stave, int32_t y, int32_t x);
// (StavePositionSixteenths, StaveXToResultUnits) of the point.
ResultPoint StavePointToResultPoint(int32_t stave, int32_t y, int32_t x);
// (y, x) de-skewed by PageSkew and shifted so that no page point is negative.
ResultPoint PageToResultPoint(int32_t y, int32_t x);
// A slur end: its stave position counted from the system's top line, and its stave x.
ResultPoint SystemRelativeResultPoint(int32_t system, int32_t stave, int32_t y, int32_t x);

}  // namespace engine
