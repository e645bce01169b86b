// stavesystems.cpp: the strokes that join staves into systems.
// After AssignStaveSystems(): every stave's system is set.
#include "engine/symbols/stavesystems.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/staveextents.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

static const int32_t kEndsApartPct = 2000;  // staves whose ends differ more are never joined
static const int32_t kStrokeWidthPct = 60;  // columns searched either side of a stroke's top
static const int32_t kInkBoxPct = 50;       // box above and below the gap's middle; late gap limit
static const int32_t kEarlyGapPct = 100;    // longest gap in a stroke near the staves' start
static const int32_t kEarlyReachPct = 200;  // strokes this near the start count twice
static const int32_t kStrokeSkipPct = 500;  // columns skipped after a stroke

// A straight stroke from (top, column near m) down to (bottom, column i): the
// first start column whose walk stays inked but for short gaps.
static bool StrokeBetween(int32_t top, int32_t bottom, int32_t m, int32_t i, int32_t v, int32_t maxGap) {
    const int32_t width = CurrentPage().width;
    const int32_t rows = bottom - top;
    if (rows <= 0) return false;
    for (int32_t s = std::max(0, m - v); s < std::min(width, m + v); s++) {
        int32_t inkless = 0, gap = 0;
        bool gaveUp = false;
        for (int32_t j = top; j < bottom; j++) {
            int32_t column = s + int32_t(int64_t(j - top) * (i - s) / rows);
            int32_t from = std::clamp(column - 1, 0, width), to = std::clamp(column + 1, 0, width);
            if (from < to && CountRowBlack(j, from, to) > 0) {
                gap = 0;
                continue;
            }
            inkless++;
            if (++gap > maxGap) {
                gaveUp = true;
                break;
            }
        }
        if (!gaveUp && inkless < rows / 4) return true;
    }
    return false;
}

bool StavesConnected(int32_t lower) {
    if (lower < 1 || lower >= StaveCount) RaiseEngineFatal("connection of a stave outside the model");
    const int32_t u = lower - 1, l = lower;
    const StaveModelRecord& ru = StaveModel[u];
    const StaveModelRecord& rl = StaveModel[l];
    const int32_t apart = DominantPercentToPixels(kEndsApartPct);
    if (std::abs(ru.firstColumn - rl.firstColumn) > apart || std::abs(ru.endColumn - rl.endColumn) > apart)
        return false;
    const int32_t width = CurrentPage().width;
    const int32_t lastLine = rl.lineCount - 1;
    int32_t mid = (ru.firstColumn + rl.firstColumn + ru.endColumn + rl.endColumn) / 4;
    int32_t shift = int32_t(
        (int64_t(StaveLineRowAnywhere(l, lastLine, mid) - StaveLineRowAnywhere(u, 0, mid)) * PageSkew +
         512) >>
        10);
    const int32_t v = DominantPercentToPixels(kStrokeWidthPct);
    const int32_t a = std::max(1, DominantPercentToPixels(kInkBoxPct));
    const int32_t b = std::max(1, DominantPercentToPixels(kEarlyGapPct));
    const int32_t limit =
        std::max(1, DominantPercentToPixels(kEarlyReachPct)) + std::max(ru.firstColumn, rl.firstColumn);
    const int32_t skip =
        DominantPercentToPixels(kStrokeSkipPct) == 0 ? 1 : DominantPercentToPixels(kStrokeSkipPct);
    int32_t points = 0;
    int32_t stop = std::min(std::max(ru.endColumn, rl.endColumn) + a, width);
    for (int32_t i = std::max(0, std::min(ru.firstColumn, rl.firstColumn) - a); i < stop; i++) {
        if (points > 1) return true;
        int32_t e = StaveLineRowAnywhere(l, lastLine, i);
        int32_t m = i + shift;
        int32_t n = StaveLineRowAnywhere(u, 0, std::clamp(m, 0, width - 1));
        int32_t o = (e + n) / 2;
        int32_t p = (i + m - v) / 2;
        if (CountRectBlack(o, p, o + a, p + v) == 0 || CountRectBlack(o - a, p, o, p + v) == 0) continue;
        int32_t maxGap = i < rl.firstColumn + b ? b : a;
        if (!StrokeBetween(n, e, m, i, v, maxGap)) continue;
        points += i < limit ? 2 : 1;
        i += skip;
    }
    return points > 1;
}

void AssignStaveSystems() {
    for (int32_t s = 0; s < StaveCount; s++)
        StaveModel[s].system = s == 0 ? 0 : StaveModel[s - 1].system + (StavesConnected(s) ? 0 : 1);
}

}  // namespace engine
