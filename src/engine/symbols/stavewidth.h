// stavewidth.h: whether the page's staves widen or narrow down the page, and
// percentages of the space near a point.
//
// A page photographed or scanned at an angle shows its staves steadily wider
// (or narrower) from top to bottom; the beam stage tells from the trend on which
// side of the widest stave's middle a column lies. Stages that work near one
// stave convert their thresholds with that stave's space rather than the page's.
#pragma once

#include <cstdint>

namespace engine {

struct StaveWidthTrendRecord {
    int32_t trend;              // +1 widening, -1 narrowing, 0 neither (or fewer than two staves)
    int32_t widestFirstColumn;  // the widest stave's extent (the first stave's when the trend is 0)
    int32_t widestEndColumn;
};
extern StaveWidthTrendRecord StaveWidthTrend;

// The first stage of page recognition, after the page skew is set from the
// staves. A stave counts as wider (narrower) than the one above only when it
// starts left (right) of it and ends right (left) of it, and one of its ends
// moved by a quarter of the dominant space or more.
void MeasureStaveWidthTrend();

// percent of the space of the stave nearest to (y, x), in pixels, at least 1.
int32_t SpacePercentToPixelsAt(int32_t y, int32_t x, int32_t percent);

}  // namespace engine
