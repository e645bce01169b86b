// stavecheck.cpp: sorting, merging, the dominant space and pruning of staves.
// After CheckStaves() succeeds: at most 65 staves, top to bottom, each with its
// quality, aligned-stave count, fitted extent, system and brace flag;
// DominantSpace and LargestSpace are set and the vertical runs are flagged.
#include "engine/symbols/stavecheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/braces.h"
#include "engine/symbols/staveextents.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/staverunflags.h"
#include "engine/symbols/stavesystems.h"
#include "engine/symbols/stavetrace.h"

namespace engine {

static const int32_t kMinWidthSpaces = 25;        // a narrower stave is dropped
static const int32_t kMinShortWidthSpaces = 12;   // the same while ShortStavesAllowed
static const int32_t kNoLineQuality = 15000;      // fewest line hits of a stave without lines
static const int32_t kFiveLineWeight = 100;       // histogram weight of a 5-line stave
static const int32_t kOtherStaveWeight = 10;      // of any other stave of 2 or more lines
static const int32_t kFiveLineLargestSpace = 50;  // pixels; 5-line staves vote below it
static const int32_t kLowestSpaceBin = 4;
static const int32_t kLowSpaceBins = 50;  // bins 0 .. 49 weigh the peaks against the prior
static const double kSpaceSmoothing = 1.0;
static const int32_t kPeakFloor = 50;
static const int64_t kPriorSpace = 25600;     // 25 pixels, of weight 1
static const int32_t kAlignedReachPct = 300;  // of the dominant space
static const int32_t kPruneLimit = 100;
static const int32_t kUnalignedPenalty = 200;
static const int32_t kOneLineReach = 20;   // rows beside a one-line stave looked at for another line
static const int32_t kLongLineShare = 75;  // percent of its columns black: a long line

static int32_t RoundPixels(int64_t x1024) { return int32_t((x1024 + 512) >> 10); }
static int32_t MiddleColumn(const StaveModelRecord& r) { return (r.firstColumn + r.endColumn) / 2; }
static int32_t Width(const StaveModelRecord& r) { return r.endColumn - r.firstColumn; }

// ---------------------------------------------------------------- quality

static bool InkNearRow(int32_t x, int32_t row, int32_t height) {
    if (row < 1 || row + 1 >= height) return false;
    return CountColumnBlack(x, row - 1, row + 2, DominantSpace) > 0;
}

int32_t StaveQuality(int32_t stave) {
    if (stave < 0 || stave >= StaveCount) RaiseEngineFatal("quality of a stave outside the model");
    StaveModelRecord& r = StaveModel[stave];
    const PageBitmap& page = CurrentPage();
    int32_t n = r.lineCount;
    int64_t hits[kMaxStaveLines] = {};
    int64_t matched = 0;
    for (int32_t x = std::max(0, r.firstColumn); x < std::min(r.endColumn, page.width); x++) {
        for (int32_t k = 0; k < n; k++) {
            if (r.lineRuns[k][2 * x] >= 0) matched++;
            if (InkNearRow(x, (r.lineRows[k][x] + 512) >> 10, page.height)) hits[k]++;
        }
    }
    int64_t sum = 0, fewest = n > 0 ? hits[0] : kNoLineQuality;
    for (int32_t k = 0; k < n; k++) {
        sum += hits[k];
        fewest = std::min(fewest, hits[k]);
    }
    r.matchedRuns = int32_t(matched);
    r.fewestLineHits = int32_t(fewest);
    r.lineHits = int32_t(sum);
    int64_t e =
        sum + 3 * matched + n * fewest + (n > 0 ? 10 * (std::min(hits[0], hits[n - 1]) - sum / n) : 0);
    int64_t q = std::max<int64_t>(1, int64_t(std::sqrt(double(r.space))));
    r.quality = int32_t(std::llround(50.0 * double(std::max<int64_t>(e, 0)) / double(q)));
    return r.quality;
}

// ---------------------------------------------------------------- merging

static int32_t TopRowAtMiddle(const StaveModelRecord& r) {
    return RoundPixels(r.lineRows[0][MiddleColumn(r)]);
}

static void DropNarrowStaves() {
    for (int32_t s = StaveCount - 1; s >= 0; s--) {
        const StaveModelRecord& r = StaveModel[s];
        const int32_t least = ShortStavesAllowed ? kMinShortWidthSpaces : kMinWidthSpaces;
        if (Width(r) < least * RoundPixels(r.space)) DropStaveRecord(s);
    }
}

// Staves closer than their mean space that share columns, or that differ in
// line count, cannot both be real.
static bool InConflict(const StaveModelRecord& s, const StaveModelRecord& t) {
    int32_t bottom = RoundPixels(s.lineRows[s.lineCount - 1][MiddleColumn(s)]);
    int32_t top = TopRowAtMiddle(t);
    if (top >= bottom + ((int64_t(s.space) + t.space + 512) >> 10)) return false;
    bool overlap = t.firstColumn < s.endColumn && s.firstColumn < t.endColumn;
    return overlap || s.lineCount != t.lineCount;
}

static bool DropOneConflict() {
    for (int32_t i = 0; i + 1 < StaveCount; i++) {
        const StaveModelRecord& s = StaveModel[i];
        const StaveModelRecord& t = StaveModel[i + 1];
        if (!InConflict(s, t)) continue;
        DropStaveRecord(t.quality >= s.quality ? i : i + 1);
        return true;
    }
    return false;
}

void SortAndMergeStaves() {
    std::stable_sort(StaveModel, StaveModel + StaveCount,
                     [](const StaveModelRecord& a, const StaveModelRecord& b) {
                         return TopRowAtMiddle(a) < TopRowAtMiddle(b);
                     });
    for (int32_t s = 0; s < StaveCount; s++) StaveQuality(s);
    DropNarrowStaves();
    while (DropOneConflict()) {
    }
}

// ---------------------------------------------------------------- the space

int32_t MaxStaveSpace() {
    int32_t largest = 0;
    for (int32_t s = 0; s < StaveCount; s++) largest = std::max(largest, StaveModel[s].space);
    return largest;
}

static int32_t PeakWindowPosition(const int32_t* smoothed, int32_t peak, int32_t radius) {
    int32_t lo = peak - radius, hi = peak + radius;
    if (lo < kLowestSpaceBin || hi >= kLowSpaceBins) {
        lo = kLowestSpaceBin;
        hi = kSpaceBins - 1;
    }
    return FindPeakPosition(smoothed, lo, hi);
}

int32_t DominantStaveSpace() {
    int32_t bins[kSpaceBins] = {};
    for (int32_t s = 0; s < StaveCount; s++) {
        const StaveModelRecord& r = StaveModel[s];
        int32_t p = RoundPixels(r.space);
        if (p < 0) continue;
        if (r.lineCount == 5 && p < kFiveLineLargestSpace)
            bins[p] += kFiveLineWeight;
        else if (r.lineCount >= 2 && r.lineCount != 5 && p < kSpaceBins)
            bins[p] += kOtherStaveWeight;
    }
    int64_t c = 0;
    for (int32_t i = 0; i < kLowSpaceBins; i++) c += bins[i];
    GaussSmoothProfile(bins, kSpaceBins, kSpaceSmoothing, false);
    int32_t m = ArgMaxRange(bins, kLowestSpaceBin, kSpaceBins - 1);
    int64_t v = bins[m];
    int32_t radius = std::max(1, (m + 5) / 10);
    int32_t peaks[kSpaceBins];
    FindLocalMaxima(peaks, bins, kSpaceBins, radius);
    int32_t widest = 0, highest = 0, counted = 0;
    int64_t widestScore = 0;
    for (int32_t i = kLowestSpaceBin; i < kSpaceBins; i++) {
        if (peaks[i] <= kPeakFloor) continue;
        int64_t score = peaks[i] + counted * v;
        if (counted == 0 || score > widestScore) {
            widest = i;
            widestScore = score;
        }
        if (counted == 0 || peaks[i] > peaks[highest]) highest = i;
        counted++;
    }
    int64_t fa = PeakWindowPosition(bins, widest, radius);
    int64_t fb = PeakWindowPosition(bins, highest, radius);
    int64_t sum = c * fa / 3 + 2 * c * fb / 3 + kPriorSpace;
    int64_t weight = c + 1;
    return int32_t((sum + weight / 2) / weight);
}

// ---------------------------------------------------------------- pruning

int32_t CountAlignedStaves(int32_t a) {
    if (a < 0 || a >= StaveCount) RaiseEngineFatal("alignment of a stave outside the model");
    const StaveModelRecord& ra = StaveModel[a];
    int32_t limit = std::max(1, SpacePercentToPixels(kAlignedReachPct, DominantSpace));
    int64_t middleA = StaveMiddleY(a, MiddleColumn(ra));
    int32_t count = 0;
    for (int32_t i = 0; i < StaveCount; i++) {
        const StaveModelRecord& ri = StaveModel[i];
        if (i == a || ri.lineCount <= 3) continue;
        int64_t shift = ((StaveMiddleY(i, MiddleColumn(ri)) - middleA) * PageSkew + 512) >> 10;
        if (std::llabs(ri.firstColumn + shift - ra.firstColumn) < limit &&
            std::llabs(ri.endColumn + shift - ra.endColumn) < limit)
            count++;
    }
    return count;
}

static int32_t LineCountScore(int32_t lines, bool penaliseUnaligned, int32_t aligned) {
    int32_t unaligned = penaliseUnaligned && aligned == 0 ? kUnalignedPenalty : 0;
    switch (lines) {
    case 1: return 40 + unaligned;
    case 2:
    case 3: return 60 + unaligned;
    case 4:
    case 6: return 30;
    default: return 0;
    }
}

// A stave's implausibility: narrow, patchy, or of a line count that text
// underlines and rules imitate.
static int32_t PruneScore(const StaveModelRecord& r, bool penaliseUnaligned) {
    int64_t width = Width(r);
    int64_t u = std::max(1, RoundPixels(DominantSpace));
    int64_t w = (2 * width + u) / (2 * u);
    int64_t m = width > 0 ? (400 * (width - r.fewestLineHits) + width) / (2 * width) : 0;
    int64_t score = std::max<int64_t>(0, 30 - w) + std::max<int64_t>(0, 50 - w) + m;
    return int32_t(score + LineCountScore(r.lineCount, penaliseUnaligned, r.alignedStaves));
}

// Whether another long line runs beside a one-line stave, within its own hit
// spacing above or below: some row at that distance, following the line, is
// black over most of the stave's columns. A percussion line has notes and
// ledger lines beside it but no second line; a page of stripes or ruled
// lines, whose other lines the wider searches took and the pruning dropped,
// would otherwise keep one of them as a stave.
static bool LongLineBeside(const StaveModelRecord& r) {
    const PageBitmap& page = CurrentPage();
    const int32_t first = std::max(0, r.firstColumn), end = std::min(r.endColumn, page.width);
    const int32_t nearest = RoundPixels(r.lineThickness) + 2;
    for (int32_t d = nearest; d <= kOneLineReach; d++) {
        for (int32_t side : {-1, 1}) {
            int64_t columns = 0, black = 0;
            for (int32_t x = first; x < end; x++) {
                if (r.lineRows[0][x] == -1) continue;
                const int32_t y = RoundPixels(r.lineRows[0][x]) + side * d;
                columns++;
                if (y >= 0 && y < page.height && CountRowBlack(y, x, x + 1) > 0) black++;
            }
            if (columns > 0 && 100 * black >= kLongLineShare * columns) return true;
        }
    }
    return false;
}

void PruneStaves() {
    for (int32_t s = 0; s < StaveCount; s++) StaveQuality(s);
    for (int32_t s = StaveCount - 1; s >= 0; s--) {
        const StaveModelRecord& r = StaveModel[s];
        if (Width(r) < kMinWidthSpaces * RoundPixels(r.space) ||
            4 * int64_t(r.fewestLineHits) < 3 * int64_t(Width(r)) || (r.lineCount == 1 && LongLineBeside(r)))
            DropStaveRecord(s);
    }
    for (int32_t s = 0; s < StaveCount; s++) StaveModel[s].alignedStaves = CountAlignedStaves(s);
    bool penaliseUnaligned = false;
    for (int32_t s = 0; s < StaveCount; s++)
        if (StaveModel[s].lineCount >= 4) penaliseUnaligned = true;
    int32_t scores[kMaxStaves];
    for (int32_t s = 0; s < StaveCount; s++) scores[s] = PruneScore(StaveModel[s], penaliseUnaligned);
    for (int32_t s = StaveCount - 1; s >= 0; s--)
        if (scores[s] > kPruneLimit) DropStaveRecord(s);
    while (StaveCount > kMaxKeptStaves) DropStaveRecord(StaveCount - 1);
}

// ---------------------------------------------------------------- the stage

EngineErrorToken CheckStaves() {
    SortAndMergeStaves();
    if (StaveCount == 0) return "Xnostaves";
    int32_t d = DominantStaveSpace();
    if (d > kLargestDominantSpace) return "Xbigstaves";
    DominantSpace = d;
    LargestSpace = MaxStaveSpace();
    for (int32_t s = 0; s < StaveCount; s++) FitStaveExtent(s);
    PruneStaves();
    if (StaveCount == 0) return "Xnostaves";
    AssignStaveSystems();
    DetectBraces();
    MarkRunsOnStaveLines();
    return nullptr;
}

}  // namespace engine
