// staveextents.cpp: fitting the stave ends to the ink, and aligning the ends of
// the application's staves within a system.
// After FitStaveExtent(s): stave s spans first .. end - 1 with lines filled there.
#include "engine/symbols/staveextents.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stavetrace.h"

namespace engine {

// Scores how stave-like each column of a stave's extent looks, takes a rough extent around the
// best stretch, then refines each end by scoring the columns near it. Lines are followed through
// the row tables in StaveModel, and the result goes back into the same record, so the line rows
// are extended last, once the extent is settled. The fit handles one stave at a time and needs
// DominantSpace set beforehand. The alignment works across staves and needs their system numbers,
// so it can only follow the system assignment.
static const int32_t kPresenceWindowPct = 20;   // of the stave space, around a line or gap middle
static const int32_t kPresenceFull = 1000;      // a column that looks fully like a stave
static const int32_t kPresencePenalty = 1140;   // spread over the 4n - 1 faults a column can show
static const int32_t kPeakBlock = 16;           // columns per block of the peak search
static const int32_t kSmoothingSpacePct = 100;  // the smoothing width, over 6 or 12
static const int32_t kLowestLevel = 300, kHighestLevel = 500;
static const int32_t kEndInsetPct = -30;  // of the dominant space: inner to outer column
static const int32_t kEndGapPct = 60;
static const int32_t kEndReachPct = 200;
static const int32_t kOuterClear = 500, kEdgeInk = 100, kInnerClear = 500, kInnerLine = 800;

// Scales by the stave's own space, unlike the DominantPercentToPixels calls below; the floor of 1
// keeps a window from collapsing on a tiny stave.
static int32_t StavePct(int32_t stave, int32_t percent) {
    return std::max(1, SpacePercentToPixels(percent, StaveSpace(stave)));
}
static bool InkIn(int32_t x, int32_t y0, int32_t yLast) {  // rows y0 .. yLast inclusive
    return CountColumnBlack(x, y0, yLast + 1, DominantSpace) > 0;
}

// Gaussian smoothing of any width, zero beyond the ends.
static void SmoothZeroEnds(int32_t* values, int32_t n, double sigma) {
    if (n <= 0 || sigma <= 0) return;
    if (sigma <= 8)
        GaussSmoothProfile(values, n, sigma, false);
    else
        GaussSmoothProfileWide(values, n, std::min(sigma, 255.0), false);
}

// Gives a whole pixel row, rounded down, for any column. Where the table has no row (-1), it
// extends from a set column along the slope: a row of 102400 with slope 20, 100 columns further
// on, gives 104400 >> 10 = 101. Returns -1 only when the line has no set column in its extent.
int32_t StaveLineRowAnywhere(int32_t stave, int32_t line, int32_t column) {
    if (stave < 0 || stave >= StaveCount || line < 0 || line >= StaveModel[stave].lineCount)
        RaiseEngineFatal("line row of a stave outside the model");
    const StaveModelRecord& r = StaveModel[stave];
    const int32_t* rows = r.lineRows[line];
    const int32_t width = CurrentPage().width;
    // The extent may reach past the page, while the row table is indexed by page column.
    const int32_t first = std::clamp(r.firstColumn, 0, width - 1);
    const int32_t last = std::clamp(r.endColumn - 1, 0, width - 1);
    if (column >= first && column <= last && rows[column] != -1) return rows[column] >> 10;
    // The nearest set column on the side of the extent that faces the column.
    const bool before = column < first;
    // An unset column inside the extent counts as "not before", so it is extrapolated from the
    // right end.
    int32_t from = before ? first : last;
    const int32_t stop = before ? last : first;
    while (rows[from] == -1 && from != stop) from += before ? 1 : -1;
    if (rows[from] == -1) return -1;
    return int32_t((rows[from] + int64_t(column - from) * r.slope) >> 10);
}

// The profile must hold one entry per page column; columns outside the stave's current extent stay
// 0.
void StavePresenceProfile(int32_t stave, int32_t* profile) {
    const StaveModelRecord& r = StaveModel[stave];
    const int32_t width = CurrentPage().width;
    std::fill(profile, profile + width, 0);
    const int32_t n = r.lineCount;
    const int32_t f = StavePct(stave, kPresenceWindowPct);
    // A column has at most 3n faults from lines and n - 1 from gaps. For five lines the step is
    // 1140 / 19 = 60, so a missing line costs 180, ink in a gap costs 60, and a blank column still
    // scores 1000 - 15 * 60 = 100.
    const int32_t step = int32_t(std::lround(double(kPresencePenalty) / (4 * n - 1)));
    for (int32_t x = std::max(0, r.firstColumn); x < std::min(r.endColumn, width); x++) {
        int32_t faults = 0, previous = 0;
        for (int32_t k = 0; k < n; k++) {
            int32_t row = StaveLineRowAnywhere(stave, k, x);
            if (!InkIn(x, row - f, row + f)) faults += 3;
            if (k > 0) {
                int32_t middle = (previous + row) / 2;
                if (InkIn(x, middle - f, middle + f)) faults++;
            }
            previous = row;
        }
        // All faults together cost more than 1000, hence the floor at 0.
        profile[x] = std::max(0, kPresenceFull - faults * step);
    }
}

// The width is counted in array entries, so it spans 16 page columns per entry in the peak search
// but only 2 in the extent search.
static double ProfileSigma() { return std::max(1, DominantPercentToPixels(kSmoothingSpacePct)) / 6.0; }

// Averages whole blocks of 16 columns, smooths them and returns the middle of the best one, the
// leftmost on a tie: block 30 gives column 488. Columns after the last whole block are ignored.
int32_t ProfilePeakColumn(const int32_t* profile, int32_t width) {
    int32_t blocks = width / kPeakBlock;
    if (blocks <= 0) return width / 2;
    std::vector<int32_t> sums(size_t(blocks), 0);
    for (int32_t b = 0; b < blocks; b++) {
        int64_t sum = 0;
        for (int32_t i = 0; i < kPeakBlock; i++) sum += profile[b * kPeakBlock + i];
        sums[size_t(b)] = int32_t(sum / kPeakBlock);
    }
    SmoothZeroEnds(sums.data(), blocks, ProfileSigma());
    int32_t best = int32_t(std::max_element(sums.begin(), sums.end()) - sums.begin());
    return best * kPeakBlock + kPeakBlock / 2;
}

// Walks outwards from the centre over smoothed column pairs until the profile falls to the level
// or the page ends. The level rises with levelArg within 300 to 500: 1024 gives 300, 1424 gives
// 400, and 1824 or more gives 500.
void StaveExtentFromProfile(const int32_t* profile, int32_t width, int32_t centre, int32_t levelArg,
                            int32_t* low, int32_t* high) {
    int32_t level = std::min(kHighestLevel, std::max(kLowestLevel, (levelArg - 1024) / 4 + kLowestLevel));
    int32_t pairs = width / 2;
    if (pairs <= 0) {
        *low = 0;
        *high = std::max(0, width - 1);
        return;
    }
    std::vector<int32_t> p(size_t(pairs), 0);
    for (int32_t i = 0; i < pairs; i++) p[size_t(i)] = (profile[2 * i] + profile[2 * i + 1]) / 2;
    SmoothZeroEnds(p.data(), pairs, ProfileSigma());
    // Both walks start one pair off the centre, so a centre of 488 starts them at pairs 243 and
    // 245.
    int32_t left = std::clamp(centre / 2 - 1, 0, pairs - 1);
    while (left > 0 && p[size_t(left)] > level) left--;
    int32_t right = std::clamp(centre / 2 + 1, 0, pairs - 1);
    while (right < pairs - 1 && p[size_t(right)] > level) right++;
    *low = 2 * left + 1;
    *high = 2 * right + 1;
}

// The end score of candidate column i (see FindStaveEnd).
static int32_t EndScore(int32_t stave, int32_t i, int32_t inner, int32_t outer) {
    const int32_t n = StaveLineCount(stave);
    const int32_t w20 = StavePct(stave, 20), w30 = StavePct(stave, 30), w50 = StavePct(stave, 50),
                  w70 = StavePct(stave, 70);
    int32_t rows[kMaxStaveLines];
    // The rows at column i also serve for the inner and outer columns, which lie close enough to
    // neglect the slope.
    for (int32_t k = 0; k < n; k++) rows[k] = StaveLineRowAnywhere(stave, k, i);
    int32_t score = 0;
    for (int32_t k = 0; k < n; k++) {
        if (k > 0) {
            int32_t middle = (rows[k - 1] + rows[k]) / 2;
            if (!InkIn(outer, middle - w20, middle + w20)) score += kOuterClear;
            if (!InkIn(inner, middle - w20, middle + w20)) score += kInnerClear;
        }
        if (!InkIn(outer, rows[k] - w20, rows[k] + w20)) score += kOuterClear;
        // These two bands start clear of the line itself, so ink in them suggests a vertical
        // stroke such as a bar line at the end.
        if (InkIn(i, rows[k] - w50, rows[k] - w20)) score += kEdgeInk;
        if (InkIn(i, rows[k] + w20, rows[k] + w50)) score += kEdgeInk;
        if (InkIn(inner, rows[k] - w20, rows[k] + w20)) score += kInnerLine;
    }
    // The inner column should also be empty just above the top line and below the bottom one. A
    // perfect five-line end scores 4000 for gaps, 7500 for lines and 1000 here.
    if (!InkIn(inner, rows[0] - w70, rows[0] - w30)) score += kInnerClear;
    if (!InkIn(inner, rows[n - 1] + w30, rows[n - 1] + w70)) score += kInnerClear;
    return score;
}

int32_t FindStaveEnd(int32_t stave, int32_t* buffer, int32_t width, int32_t x, bool left) {
    // The inset is negative. With c = -6 and g = 12, a left end at i has its inner column at i + 7
    // and its outer at i + 1; a right end mirrors this.
    const int32_t c = std::min(DominantPercentToPixels(kEndInsetPct), -1);
    const int32_t g = std::max(1, DominantPercentToPixels(kEndGapPct));
    const int32_t reach = std::max(1, DominantPercentToPixels(kEndReachPct));
    // Columns out of reach must be 0, since the smoothing and the final search cover the whole
    // page width.
    std::fill(buffer, buffer + width, 0);
    for (int32_t i = std::max(0, x - reach); i < std::min(x + reach, width - 1); i++) {
        int32_t inner = left ? i + c + g + 1 : i - c - g - 1;
        int32_t outer = left ? inner + c : inner - c;
        buffer[i] = EndScore(stave, i, inner, outer);
    }
    SmoothZeroEnds(buffer, width, std::max(1, DominantPercentToPixels(kSmoothingSpacePct)) / 12.0);
    int32_t best = 0;
    // Ties go to the leftmost column for a left end and the rightmost for a right end, so they
    // widen the stave.
    for (int32_t i = 1; i < width; i++)
        if (left ? buffer[i] > buffer[best] : buffer[i] >= buffer[best]) best = i;
    return best;
}

void FitStaveExtent(int32_t stave) {
    if (stave < 0 || stave >= StaveCount) RaiseEngineFatal("extent of a stave outside the model");
    const int32_t width = CurrentPage().width;
    std::vector<int32_t> profile(static_cast<size_t>(width)), buffer(static_cast<size_t>(width));
    StavePresenceProfile(stave, profile.data());
    StaveModelRecord& r = StaveModel[stave];
    int32_t centre = ProfilePeakColumn(profile.data(), width);
    int32_t low = 0, high = 0;
    StaveExtentFromProfile(profile.data(), width, centre, r.lineThickness - 2 * r.thicknessTolerance, &low,
                           &high);
    // Both ends are found before the record changes, because the scoring reads line rows through
    // the old extent.
    int32_t first = FindStaveEnd(stave, buffer.data(), width, low, true);
    int32_t end = FindStaveEnd(stave, buffer.data(), width, high, false);
    // Without ends to trust the traced extent stays. Columns the stave gains
    // are filled along its slope from the rows it had.
    if (end > first) {
        r.firstColumn = std::max(first, 0);
        r.endColumn = std::min(end, width);
    }
    ExtrapolateLineEnds(stave);
}

// ---------------------------------------------------------------- application staves

static int32_t SkewShift(int32_t row) { return int32_t((int64_t(row) * PageSkew + 512) >> 10); }

// Rounds halves away from zero on both sides, as integer division truncates: 5 / 2 gives 3 and -5
// / 2 gives -3. The count must be positive.
static int32_t RoundedMean(int64_t sum, int64_t count) {
    return int32_t(sum >= 0 ? (2 * sum + count) / (2 * count) : -((-2 * sum + count) / (2 * count)));
}

// Averages the ends of each run of consecutive staves with the same system number, with the skew
// taken out, then puts the skew back for each stave. First columns 100 and 104 with shifts 0 and 6
// average to 105 and become 105 and 99. Staves of one system must be adjacent in the model.
void AlignSystemEnds() {
    const int32_t width = CurrentPage().width;
    for (int32_t first = 0; first < StaveCount;) {
        int32_t last = first;
        while (last + 1 < StaveCount && StaveModel[last + 1].system == StaveModel[first].system) last++;
        int64_t firstSum = 0, endSum = 0, count = last - first + 1;
        for (int32_t s = first; s <= last; s++) {
            const StaveModelRecord& r = StaveModel[s];
            firstSum += r.firstColumn + SkewShift(StaveMiddleY(s, r.firstColumn));
            // The end column is exclusive, so the row is taken one column before it.
            endSum += r.endColumn + SkewShift(StaveMiddleY(s, r.endColumn - 1));
        }
        int32_t firstMean = RoundedMean(firstSum, count), endMean = RoundedMean(endSum, count);
        // A second pass is needed because it overwrites the columns that the sums are built from.
        for (int32_t s = first; s <= last; s++) {
            StaveModelRecord& r = StaveModel[s];
            int32_t newFirst =
                std::clamp(firstMean - SkewShift(StaveMiddleY(s, r.firstColumn)), 0, width - 1);
            int32_t newEnd = std::clamp(endMean - SkewShift(StaveMiddleY(s, r.endColumn - 1)), 0, width - 1);
            // If clamping to the page makes the ends meet or cross, the stave keeps its extent.
            if (newEnd <= newFirst) continue;
            r.firstColumn = newFirst;
            r.endColumn = newEnd;
            ExtrapolateLineEnds(s);
        }
        first = last + 1;
    }
}

}  // namespace engine
