// stavetrace.cpp: stave records from stave chains; line smoothing and stave ends.
// After TraceStaves(n): the n-line staves of the search are in the model with
// smooth lines; the clustering run and its segments are gone.
#include "engine/symbols/stavetrace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/stavechains.h"

namespace engine {

// Multiplied by the stave's space in whole pixels to give the Gaussian's sigma in columns: a space
// of 20 pixels smooths with a sigma of 40.
static const double kTraceSmoothing = 2.0;      // smoothing width in spaces when tracing
static const int32_t kDeviationShare = 16;      // a line sample deviates beyond space / 16
static const int32_t kDeviationPerMille = 100;  // the model is trusted below 10 % deviating samples
static const int32_t kSmallSpacePixels = 13;    // below it the model is always trusted
static const int32_t kReachSpaces = 2;          // a trusted model is laid this far beyond the ends
static const int32_t kOneLineSpacePixels = 20;
static const int32_t kEndCostLimit = 70;  // a column costing more has more than about two lines missing
static const int32_t kMaxGaussSigma = 8;  // above it the wide smoothing serves

// Line rows and spaces are held in 1024ths of a pixel. Half a pixel is added before the shift, so
// 1536 gives 2.
static int32_t RoundPixels(int64_t x1024) { return int32_t((x1024 + 512) >> 10); }
static int64_t RoundHalfAway(double v) { return std::llround(v); }

// Rounds to nearest with halves away from zero, for negative sums too: -7 / 2 gives (-7 - 1) / 2 =
// -4. The divisor b must be positive.
static int32_t RoundedDivide(int64_t a, int64_t b) {
    return int32_t(a >= 0 ? (a + b / 2) / b : (a - b / 2) / b);
}

// ---------------------------------------------------------------- records

void HitLineCentres(int32_t* out, int32_t n, const StaveColumnHit& hit) {
    // Fills in the line centres of one column hit, in 1024ths of a pixel. A single missing line of
    // a five-line stave is worked out from the other four; with any other lines missing the call
    // is fatal.
    int32_t missing = -1, missingCount = 0;
    int64_t known = 0;
    for (int32_t k = 0; k < n; k++) {
        if (hit.lines[k].missing) {
            missing = k;
            missingCount++;
            continue;
        }
        // The mean of top and end times 1024, so the halving is folded into the factor 512.
        out[k] = (hit.lines[k].top + hit.lines[k].end) * 512;
        known += out[k];
    }
    if (missingCount == 0) return;
    if (n != 5 || missingCount != 1) RaiseEngineFatal("a column hit with lines missing it cannot place");
    int64_t d = RoundHalfAway(1024 * HitSpacing(hit));
    out[missing] = int32_t((known + 5 * (missing - 2) * d) / 4);
}

// Fills the columns between two set ones linearly; -1 marks a column not set. Columns before a
// line's first set column and after its last stay -1, since there is only one side to work from.
void InterpolateLineGaps(int32_t stave) {
    StaveModelRecord& r = StaveModel[stave];
    int32_t width = CurrentPage().width;
    for (int32_t k = 0; k < r.lineCount; k++) {
        int32_t* line = r.lineRows[k];
        int32_t last = -1;  // the last set column
        for (int32_t j = 0; j < width; j++) {
            if (line[j] == -1) continue;
            if (last >= 0 && j > last + 1) {
                int64_t c = line[last], v = line[j];
                int32_t a = last + 1;
                // The divisor j - a + 1 equals j - last, the whole distance between the set
                // columns. With 1000 in column 2 and 1300 in column 5, columns 3 and 4 get 1100
                // and 1200. The product is taken in 64 bits.
                for (int32_t x = a; x < j; x++) line[x] = int32_t(c + ((v - c) * (x - a + 1)) / (j - a + 1));
            }
            last = j;
        }
    }
}

// The hit must have as many lines as the record, because the record's line count decides how many
// are read.
static void StoreHitRows(StaveModelRecord& r, const StaveColumnHit& hit) {
    int32_t rows[kMaxStaveLines];
    HitLineCentres(rows, r.lineCount, hit);
    for (int32_t k = 0; k < r.lineCount; k++) r.lineRows[k][hit.column] = rows[k];
}

// The table keeps its last slot free: chains beyond it are not recorded.
static void ChainToStave(const ClusterItem* chain) {
    if (StaveCount >= kMaxStaves - 1) return;
    int32_t width = CurrentPage().width;
    StaveModelRecord* r = PrepareStaveRecord(StaveCount, StaveSegmentOf(chain).head.lineCount, width);
    // Starts as an empty range, so the first segment sets both ends whatever order the chain's
    // members come in. Only head and tail columns of the segments get rows here; the columns
    // between them are left to InterpolateLineGaps.
    r->firstColumn = width;
    r->endColumn = 0;
    for (const ClusterItem* m = chain; m; m = m->next) {
        const StaveSegment& s = StaveSegmentOf(m);
        r->firstColumn = std::min(r->firstColumn, s.head.column);
        r->endColumn = std::max(r->endColumn, s.tail.column + 1);
        StoreHitRows(*r, s.head);
        StoreHitRows(*r, s.tail);
    }
    r->lineThickness = LineThickness;
    // The added 512 is half a pixel.
    r->thicknessTolerance = ThicknessSpread + 512;
    r->bracedToNext = 0;
    StaveCount++;
    InterpolateLineGaps(StaveCount - 1);
}

// Only records with a tail are heads of chains. The staves are appended, so those already in the
// model keep their indices.
void SegmentsToStaves() {
    for (int32_t i = 0; i < ClusterCount(); i++)
        if (ClusterRecords()[i].tail) ChainToStave(&ClusterRecords()[i]);
}

void MeasureStaveSpacing(int32_t n) {
    if (n == 1) {
        // A one-line stave has no spacing of its own to measure. It takes the mean space of the
        // multi-line staves in the model, with the prior counted as one more stave, so the divisor
        // is never zero.
        int64_t sum = kOneLinePriorSpace, count = 1;
        for (int32_t s = 0; s < StaveCount; s++) {
            if (StaveModel[s].lineCount > 1) {
                sum += StaveModel[s].space;
                count++;
            }
        }
        int32_t space = std::max(1, RoundedDivide(sum, count));
        for (int32_t s = 0; s < StaveCount; s++)
            if (StaveModel[s].lineCount == 1) StaveModel[s].space = space;
        return;
    }
    for (int32_t s = 0; s < StaveCount; s++) {
        StaveModelRecord& r = StaveModel[s];
        if (r.lineCount != n || r.endColumn <= r.firstColumn) continue;
        int64_t sum = 0;
        for (int32_t x = r.firstColumn; x < r.endColumn; x++)
            sum += (r.lineRows[n - 1][x] - r.lineRows[0][x]) / (n - 1);
        // The mean over all columns of the distance from top to bottom line divided by its n - 1
        // gaps. At least 1 is stored.
        r.space = std::max(1, RoundedDivide(sum, r.endColumn - r.firstColumn));
    }
}

// ---------------------------------------------------------------- smoothing

// The stave's lines as a centre row, a straight trend, a smooth wave about it
// and one offset per line, all relative to centre0.
struct StaveFit {
    // Column offset 0 is page column first. Rows are in 1024ths of a pixel, and slope is in those
    // units per column.
    int32_t first, width, lines, centre0;
    double slope, intercept;
    int32_t offsets[kMaxStaveLines];
    std::vector<int32_t> wave;  // per stave column
    int32_t Trend(int32_t i) const { return int32_t(RoundHalfAway(i * slope + intercept)); }
    // The model's centre (without centre0) at column offset i.
    int32_t Centre(int32_t i) const { return (i >= 0 && i < width ? wave[size_t(i)] : 0) + Trend(i); }
};

// Least squares line through the centres. One column has no spread in its index, and the slope
// would be a division by zero, hence the separate case.
static void FitTrend(StaveFit& fit, const std::vector<int32_t>& y) {
    if (fit.width == 1) {
        fit.slope = 0;
        fit.intercept = y[0];
        return;
    }
    std::vector<int32_t> index(size_t(fit.width));
    for (int32_t i = 0; i < fit.width; i++) index[size_t(i)] = i;
    fit.slope = CovarianceSum64(index.data(), y.data(), fit.width) /
                CovarianceSum64(index.data(), index.data(), fit.width);
    fit.intercept =
        (SumValues64(y.data(), fit.width) - fit.slope * SumValues64(index.data(), fit.width)) / fit.width;
}

// A space that rounds to 0 pixels gives a sigma of 0, and the wave is then left unsmoothed.
static void SmoothWave(std::vector<int32_t>& wave, double sigma) {
    int n = int(wave.size());
    if (sigma <= 0) return;
    if (sigma > kMaxGaussSigma) {
        GaussSmoothProfileWide(wave.data(), n, sigma, true);
    } else {
        GaussSmoothProfile(wave.data(), n, sigma, true);
    }
}

// Splits the traced lines into parts: each column's mean row gives the centre, the mean distance
// of a line from it gives the offset, and what the trend leaves of the centre becomes the wave.
// The stave must have at least one column, with every line set in each of them.
static StaveFit FitStave(const StaveModelRecord& r, double factor) {
    StaveFit fit{};
    fit.first = r.firstColumn;
    fit.width = r.endColumn - r.firstColumn;
    fit.lines = r.lineCount;
    int32_t n = r.lineCount;
    int32_t c = (r.firstColumn + r.endColumn) / 2;
    fit.centre0 = int32_t((int64_t(r.lineRows[n - 1][c]) + r.lineRows[0][c]) / 2);
    std::vector<int32_t> y(size_t(fit.width));
    int64_t offsets[kMaxStaveLines] = {};
    for (int32_t x = r.firstColumn; x < r.endColumn; x++) {
        if (r.lineRows[0][x] == -1) RaiseEngineFatal("a stave column without its top line");
        int64_t sum = 0;
        for (int32_t k = 0; k < n; k++) sum += r.lineRows[k][x];
        int32_t m = RoundedDivide(sum, n);
        y[size_t(x - r.firstColumn)] = m - fit.centre0;
        for (int32_t k = 0; k < n; k++) offsets[k] += r.lineRows[k][x] - m;
    }
    for (int32_t k = 0; k < n; k++) fit.offsets[k] = RoundedDivide(offsets[k], fit.width);
    FitTrend(fit, y);
    fit.wave.resize(size_t(fit.width));
    for (int32_t i = 0; i < fit.width; i++) fit.wave[size_t(i)] = y[size_t(i)] - fit.Trend(i);
    SmoothWave(fit.wave, RoundPixels(r.space) * factor);
    return fit;
}

// Compares each traced row with the row the fit would give it. At a space of 20480 (20 pixels) a
// sample deviates beyond 1280, or 1.25 pixels.
static int64_t CountDeviatingSamples(const StaveModelRecord& r, const StaveFit& fit) {
    int64_t count = 0;
    for (int32_t x = r.firstColumn; x < r.endColumn; x++) {
        int32_t b = fit.Centre(x - fit.first);
        for (int32_t k = 0; k < r.lineCount; k++) {
            int64_t d = int64_t(r.lineRows[k][x]) - fit.offsets[k] - b - fit.centre0;
            if (std::llabs(d) > r.space / kDeviationShare) count++;
        }
    }
    return count;
}

// Replaces the traced rows by the fitted model if the model agrees with them, then looks for the
// stave's ends along the new rows. Needs the stave's space measured beforehand, as smoothing
// width, deviation limit and reach all come from it.
void SmoothStave(int32_t stave, bool keep, double factor) {
    if (stave < 0 || stave >= StaveCount) RaiseEngineFatal("smoothing a stave outside the model");
    StaveModelRecord& r = StaveModel[stave];
    int32_t n = r.lineCount;
    if (r.endColumn <= r.firstColumn) return;
    int32_t c = (r.firstColumn + r.endColumn) / 2;
    int32_t pixelSpacing =
        n == 1 ? kOneLineSpacePixels : ((r.lineRows[n - 1][c] - r.lineRows[0][c]) / (n - 1) + 512) >> 10;
    StaveFit fit = FitStave(r, factor);
    int64_t deviating = CountDeviatingSamples(r, fit);
    // Stored before the model is judged, so a stave that keeps its traced rows has a slope for
    // ExtrapolateLineEnds as well.
    r.slope = int32_t(RoundHalfAway(fit.slope));
    // Five lines over 1000 columns are 5000 samples: from 500 deviating ones on, the traced rows
    // and the ends stay as they are.
    if (deviating >= int64_t(fit.width) * n * kDeviationPerMille / 1000 && pixelSpacing >= kSmallSpacePixels)
        return;
    int32_t reach = kReachSpaces * RoundPixels(r.space);
    // With keep, rows are rewritten only within the stave's present columns; otherwise the reach
    // is cut off at the page's edges.
    int32_t lo = keep ? r.firstColumn : std::max(0, r.firstColumn - reach);
    int32_t hi = keep ? r.endColumn : std::min(r.endColumn + reach, CurrentPage().width);
    // Each line becomes the stave's centre (trend plus wave) and its own offset.
    for (int32_t x = lo; x < hi; x++) {
        int32_t b = fit.Centre(x - fit.first);
        for (int32_t k = 0; k < n; k++) r.lineRows[k][x] = b + fit.offsets[k] + fit.centre0;
    }
    ExtendStaveEnds(stave, lo, hi);
    // The second pass starts from the ends the first one set and with a fresh cost allowance, so
    // it can get further out.
    ExtendStaveEnds(stave, lo, hi);
}

// ---------------------------------------------------------------- ends

static int32_t ColumnCost(const StaveModelRecord& r, int32_t x) {
    // Hands over the pixel row one above the one holding each centre: a centre at 100.5 is 102912,
    // and (102912 - 1024) >> 10 is 99.
    int32_t rows[kMaxStaveLines];
    for (int32_t k = 0; k < r.lineCount; k++) rows[k] = (r.lineRows[k][x] - 1024) >> 10;
    return MissingLinesCost(rows, r.lineCount, x);
}

// Each end walks outward over columns where the lines are present until about
// half a space of cost is gathered, then back inward past columns where more
// than about two lines are missing.
void ExtendStaveEnds(int32_t stave, int32_t lo, int32_t hi) {
    if (stave < 0 || stave >= StaveCount) RaiseEngineFatal("stave ends outside the model");
    StaveModelRecord& r = StaveModel[stave];
    // The outward walks read line rows beyond the old ends, so the caller must have set them from
    // lo up to hi - 1.
    int32_t half = r.space / 2;
    int32_t oldFirst = r.firstColumn, oldEnd = r.endColumn;
    int32_t x = oldFirst;
    for (int32_t a = 0; x > lo && a < half; x--) a += ColumnCost(r, x);
    x++;
    // Starting c above the limit makes the loop measure at least one column when the walk has
    // moved outward. It stops at the old end, so columns the stave already had are not tested.
    for (int32_t c = 100; x < oldFirst && c > kEndCostLimit; x++) c = ColumnCost(r, x);
    r.firstColumn = x;
    x = oldEnd;
    for (int32_t a = 0; x < hi && a < half; x++) a += ColumnCost(r, x);
    x--;
    for (int32_t c = 100; x >= oldEnd && c > kEndCostLimit; x--) c = ColumnCost(r, x);
    r.endColumn = x;
}

// Continues each line along the stave's slope from its first and last set columns to the stave's
// ends. Gaps between those two columns are not touched, and a line with no set column is skipped.
void ExtrapolateLineEnds(int32_t stave) {
    if (stave < 0 || stave >= StaveCount) RaiseEngineFatal("stave ends outside the model");
    int32_t height = CurrentPage().height;
    // Without rows the upper clamp bound would fall below the lower one, which std::clamp does not
    // allow.
    if (height <= 0) RaiseEngineFatal("extrapolating lines on a page of no rows");
    StaveModelRecord& r = StaveModel[stave];
    int64_t lowest = 0, highest = int64_t(height - 1) * 1024;
    for (int32_t k = 0; k < r.lineCount; k++) {
        int32_t* line = r.lineRows[k];
        int32_t first = r.firstColumn;
        while (first < r.endColumn && line[first] == -1) first++;
        if (first >= r.endColumn) continue;
        int32_t last = r.endColumn - 1;
        while (line[last] == -1) last--;
        for (int32_t x = r.firstColumn; x < first; x++)
            line[x] = int32_t(std::clamp(line[first] - int64_t(first - x) * r.slope, lowest, highest));
        for (int32_t x = last; x < r.endColumn; x++)
            line[x] = int32_t(std::clamp(line[last] + int64_t(x - last) * r.slope, lowest, highest));
    }
}

// ---------------------------------------------------------------- the stage

void TraceStaves(int32_t n) {
    // The order matters: the segments are read through the clustering's records, so these are
    // released only afterwards, and the spacing has to be known before smoothing. Staves with
    // other line counts are not smoothed again.
    SegmentsToStaves();
    ClusterRelease();
    MeasureStaveSpacing(n);
    for (int32_t s = 0; s < StaveCount; s++)
        if (StaveModel[s].lineCount == n) SmoothStave(s, false, kTraceSmoothing);
}

}  // namespace engine
