// staverefine.cpp: matching of vertical runs to stave lines, and the refinement
// passes. After RefineStaves(n): every n-line stave's line runs hold the runs of
// the last pass, its lines follow the runs, and its tolerance and space are
// measured from them.
#include "engine/symbols/staverefine.h"

#include <algorithm>
#include <cmath>

#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stavetrace.h"

namespace engine {

// Fits stave lines to the page's vertical runs over three passes. In a pass, MatchRunsToLines
// stores the runs that carry the lines, MeasureTolerance compares them with the lines' present
// rows, and LinesFromRuns then replaces those rows with the run centres before spacing and
// smoothing. The tolerance left by one pass sets how far runs may stray in the next. The run list
// must be sorted by column and, within a column, downwards.
struct RefinePassShape {
    int32_t marginPercent;
    bool keep;
    double factor;
};
// Each pass trusts its lines more: a narrower margin and a gentler smoothing,
// the last one within the stave's present extent.
static const RefinePassShape kRefinePasses[] = {
    {8, false, 2.0},
    {5, false, 1.0},
    {5, true,  0.5},
};
static const int32_t kMinToleranceShareOfThickness = 8;  // tolerance at least thickness / 8
static const int32_t kMinToleranceShareOfSpace = 32;     // and space / 32
static const int32_t kMinTolerance = 512;

static const VerticalRun* FirstRunOfColumn(int32_t column) {
    const VerticalRun* runs = VerticalRunList();
    int32_t count = VerticalRunCount();
    // The binary search needs runs in ascending x. It may return a later column's run or the list
    // end, so the caller tests for both.
    return std::lower_bound(runs, runs + count, column,
                            [](const VerticalRun& r, int32_t x) { return r.x < x; });
}

// Whether the run can carry a line whose centre lies at row L (1/1024 pixel).
static bool RunCarriesLine(const VerticalRun& run, int64_t L, int64_t T, int64_t R, int64_t margin) {
    int64_t top = int64_t(run.top) * 1024, end = int64_t(run.end) * 1024;
    if (top > L + 1024) return false;
    if (top < L - 2 * R - T / 2 - margin) return false;
    if (end > L + T / 2 + 2 * R + margin) return false;
    return end >= L - 1024;
}

static void MatchColumn(StaveModelRecord& r, int32_t b, int64_t margin, int32_t* matchedColumns) {
    const VerticalRun* runs = VerticalRunList();
    const VerticalRun* end = runs + VerticalRunCount();
    int64_t T = r.lineThickness, R = r.thicknessTolerance;
    int32_t n = r.lineCount;
    for (const VerticalRun* run = FirstRunOfColumn(b); run < end && run->x == b; run++) {
        if (int64_t(run->end) * 1024 + R / 2 < r.lineRows[0][b]) continue;
        // The remaining runs of the column lie lower still, so none can reach the last line.
        if (r.lineRows[n - 1][b] < int64_t(run->top) * 1024 - R / 2) break;
        for (int32_t k = 0; k < n; k++) {
            if (!RunCarriesLine(*run, r.lineRows[k][b], T, R, margin)) continue;
            // Counts a column once per line; if several runs match, the last one overwrites the
            // earlier.
            if (r.lineRuns[k][2 * b] < 0) matchedColumns[k]++;
            r.lineRuns[k][2 * b] = run->top;
            r.lineRuns[k][2 * b + 1] = run->end;
        }
    }
}

void MatchRunsToLines(int32_t stave, int32_t marginPercent) {
    if (stave < 0 || stave >= StaveCount) RaiseEngineFatal("matching runs to a stave outside the model");
    if (!VerticalRunList()) RaiseEngineFatal("matching runs without the page's runs");
    StaveModelRecord& r = StaveModel[stave];
    int32_t width = CurrentPage().width;
    int64_t margin = std::llround(double(marginPercent) * r.thicknessTolerance / 100);
    // Fills by the page's width, so the arrays must have been prepared for at least that many
    // columns.
    for (int32_t k = 0; k < kMaxStaveLines; k++)
        if (r.lineRuns[k]) std::fill(r.lineRuns[k], r.lineRuns[k] + 2 * int64_t(width), -1);
    int32_t matchedColumns[kMaxStaveLines] = {};
    for (int32_t b = std::max(0, r.firstColumn); b < std::min(r.endColumn, width); b++)
        MatchColumn(r, b, margin, matchedColumns);
    r.sparse = width <= 0 ? 1 : 0;
    for (int32_t k = 0; k < r.lineCount; k++)
        if (matchedColumns[k] < kSparseLineRuns) r.sparse = 1;
}

// The spread of the matched runs' edges about the lines' drawn edges.
static void MeasureTolerance(StaveModelRecord& r) {
    int32_t width = CurrentPage().width;
    double sum = 0, count = 0;
    double half = r.lineThickness / 2;
    for (int32_t k = 0; k < r.lineCount; k++) {
        for (int32_t x = 0; x < width; x++) {
            int32_t t = r.lineRuns[k][2 * x], e = r.lineRuns[k][2 * x + 1];
            if (t < 0) continue;
            double L = r.lineRows[k][x];
            // For a line at 102400 with thickness 3072 and a run from 98 to 102, above is 512 and
            // below is -512, so the root mean square is 512.
            double above = L - 1024.0 * t - half, below = L + half - 1024.0 * e;
            sum += above * above + below * below;
            count += 2;
        }
    }
    if (count <= 0) return;
    int64_t spread = std::llround(std::sqrt(sum / count));
    // A spread of 512 with space 20480 becomes 640, the space's share. The floors keep very
    // regular runs from narrowing the next match too far.
    r.thicknessTolerance =
        int32_t(std::max({spread, int64_t(r.lineThickness / kMinToleranceShareOfThickness),
                          int64_t(r.space / kMinToleranceShareOfSpace), int64_t(kMinTolerance)}));
}

static void LinesFromRuns(int32_t stave) {
    StaveModelRecord& r = StaveModel[stave];
    int32_t width = CurrentPage().width;
    for (int32_t k = 0; k < kMaxStaveLines; k++)
        if (r.lineRows[k]) std::fill(r.lineRows[k], r.lineRows[k] + width, -1);
    for (int32_t k = 0; k < r.lineCount; k++) {
        for (int32_t x = 0; x < width; x++) {
            int32_t t = r.lineRuns[k][2 * x];
            // Half the sum times 1024: a run from 98 to 102 gives 200 * 512 = 102400. Columns
            // without a run are still -1 when the two calls below start.
            if (t >= 0) r.lineRows[k][x] = (t + r.lineRuns[k][2 * x + 1]) * 512;
        }
    }
    InterpolateLineGaps(stave);
    ExtrapolateLineEnds(stave);
}

void RefinePass(int32_t marginPercent, bool keep, double factor, int32_t n) {
    for (int32_t s = 0; s < StaveCount; s++)
        if (StaveModel[s].lineCount == n) MatchRunsToLines(s, marginPercent);
    // Must come before LinesFromRuns: once the rows are the run centres, the runs' distance from
    // the old lines is lost.
    for (int32_t s = 0; s < StaveCount; s++)
        if (StaveModel[s].lineCount == n) MeasureTolerance(StaveModel[s]);
    // A sparse stave keeps its former rows but is still smoothed below.
    for (int32_t s = 0; s < StaveCount; s++)
        if (StaveModel[s].lineCount == n && !StaveModel[s].sparse) LinesFromRuns(s);
    MeasureStaveSpacing(n);
    for (int32_t s = 0; s < StaveCount; s++)
        if (StaveModel[s].lineCount == n) SmoothStave(s, keep, factor);
}

void RefineStaves(int32_t n) {
    for (const RefinePassShape& p : kRefinePasses) RefinePass(p.marginPercent, p.keep, p.factor, n);
}

}  // namespace engine
