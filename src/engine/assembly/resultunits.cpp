// resultunits.cpp: pixel to result-unit conversions (see resultunits.h).
#include "engine/assembly/resultunits.h"

#include "engine/core/fixedmath.h"
#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// t / d rounded half away from zero, d > 0.
int32_t PixelsToResultUnits(int32_t length) {
    if (length >= kResultLengthLimit || length <= -kResultLengthLimit)
        RaiseEngineFatal("length too large for result units");
    if (DominantSpace < 1) RaiseEngineFatal("result units without a dominant space");
    int64_t t = int64_t{length} * 16384;
    int64_t s = DominantSpace;
    // One dominant space is 16 units, and the quotient is rounded in steps of two, so results are
    // even. With a space of 20480 (20 pixels), 17 pixels are 13.6 units and become 14.
    int64_t q = t >= 0 ? (t + s) / (2 * s) : (t - s) / (2 * s);
    return static_cast<int32_t>(2 * q);
}

int32_t StaveXToResultUnits(int32_t stave, int32_t x) {
    int32_t d = x - StaveFirstX(stave);
    // Points left of the stave's start are clamped to 0.
    return PixelsToResultUnits(d < 1 ? 0 : d);
}

int32_t StavePositionSixteenths(int32_t stave, int32_t y, int32_t x) {
    int32_t lines = StaveLineCount(stave);
    int32_t top = StaveLineY(stave, 0, x);
    int32_t bottom = StaveLineY(stave, lines - 1, x);
    int32_t u = SpacePercentToPixels(100, StaveSpace(stave));
    if (u < 1) u = 1;
    // Each half is measured from its own outer line, so the outer lines land exactly on 0 and 16 *
    // (lines - 1) even if the spacing is uneven. With five lines and u = 20, a point 10 pixels
    // below the bottom line gives 8 + 64 = 72.
    if (y < (top + bottom) / 2) return static_cast<int32_t>(RoundDiv(16 * int64_t{y - top}, u));
    return static_cast<int32_t>(RoundDiv(16 * int64_t{y - bottom}, u)) + 16 * (lines - 1);
}

ResultPoint PageToResultPoint(int32_t y, int32_t x) {
    int64_t k = PageSkew;
    int64_t c = 512, e = 0;
    // The offset keeps points on the page non-negative. With a skew of 10 and a width of 2048, the
    // point (1024, 1024) moves by 10 pixels in both directions to (1034, 1034).
    if (k > 0)
        e = k * CurrentPage().width;
    else
        c = 512 - k * CurrentPage().height;
    int64_t xs = x + ((c + k * y) >> 10);
    int64_t ys = y + ((e - k * x + 512) >> 10);
    if (xs < 0 || ys < 0) RaiseEngineFatal("de-skewed point off the page");
    if (xs >= kResultLengthLimit || ys >= kResultLengthLimit)
        RaiseEngineFatal("length too large for result units");
    return {PixelsToResultUnits(static_cast<int32_t>(ys)), PixelsToResultUnits(static_cast<int32_t>(xs))};
}

ResultPoint StavePointToResultPoint(int32_t stave, int32_t y, int32_t x) {
    return {StavePositionSixteenths(stave, y, x), StaveXToResultUnits(stave, x)};
}

ResultPoint SystemRelativeResultPoint(int32_t system, int32_t stave, int32_t y, int32_t x) {
    int32_t p = StavePositionSixteenths(stave, y, x);
    StaveCorners systemCorners = GetSystemCorners(system);
    StaveCorners staveCorners = GetStaveCorners(system, StaveIndexInSystem(stave));
    // The distance between the first rows of the system and the stave moves the position from
    // stave-relative to system-relative; x needs no such shift.
    int32_t below = staveCorners.topFirst.row - systemCorners.topFirst.row;
    return {p + PixelsToResultUnits(below), StaveXToResultUnits(stave, x)};
}

}  // namespace engine
