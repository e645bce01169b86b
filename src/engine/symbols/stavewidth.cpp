// stavewidth.cpp: the stave width trend and local space conversion.
// After MeasureStaveWidthTrend(): StaveWidthTrend describes the page's staves.
#include "engine/symbols/stavewidth.h"

#include <algorithm>

#include "engine/core/units.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// Compares each stave's first and end column with those of the stave above it and records whether
// the page steadily widens or narrows. A single pair that breaks both patterns leaves trend 0 and
// the first stave's extent. The result is kept in the global StaveWidthTrend, which StemLeanAt
// reads, so the measuring has to run before the stems are built. A separate helper turns a
// percentage into pixels with the nearest stave's space.
static const int32_t kLeastShiftDivisor = 4096;  // DominantSpace / 4096: a quarter space in pixels
static const int32_t kLeastShiftPixels = 2;

StaveWidthTrendRecord StaveWidthTrend;

void MeasureStaveWidthTrend() {
    StaveWidthTrend = {};
    if (StaveCount < 1) return;
    StaveWidthTrend.widestFirstColumn = StaveFirstX(0);
    StaveWidthTrend.widestEndColumn = StaveEndX(0);
    if (StaveCount < 2) return;
    // With a dominant space of 20480 (20 pixels) m is 5: one end must move by 5 pixels, the other
    // by at least one.
    const int32_t m = std::max(kLeastShiftPixels, DominantSpace / kLeastShiftDivisor);
    bool narrowing = true, widening = true;
    int32_t widestFirst = StaveFirstX(0), widestEnd = StaveEndX(0);
    for (int32_t s = 1; s < StaveCount; s++) {
        const int32_t prevFirst = StaveFirstX(s - 1), prevEnd = StaveEndX(s - 1);
        const int32_t first = StaveFirstX(s), end = StaveEndX(s);
        if (narrowing)
            narrowing = first > prevFirst && end < prevEnd && !(first < prevFirst + m && end > prevEnd - m);
        if (widening) {
            widening = first < prevFirst && end > prevEnd && !(first > prevFirst - m && end < prevEnd + m);
            if (widening) {
                widestFirst = first;
                widestEnd = end;
            }
        }
        if (!narrowing && !widening) return;  // trend 0, the first stave's extent
    }
    StaveWidthTrend.trend = widening ? 1 : -1;
    if (widening) {
        StaveWidthTrend.widestFirstColumn = widestFirst;
        StaveWidthTrend.widestEndColumn = widestEnd;
    }
}

int32_t SpacePercentToPixelsAt(int32_t y, int32_t x, int32_t percent) {
    return std::max(1, SpacePercentToPixels(percent, StaveSpace(NearestStave(y, x))));
}

}  // namespace engine
