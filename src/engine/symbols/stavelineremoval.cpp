// stavelineremoval.cpp: slope probes around the stave lines and a Gaussian vote.
// After RemoveStaveLines(): the page image has lost the pixels of bare stave
// line; pixels of anything crossing a line, and every pixel outside the probed
// bands, are as they were.
#include "engine/symbols/stavelineremoval.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

static const int32_t kSlopeSteps = 4;             // slopes -4 .. 4 quarter columns per row
static const double kLineDistanceWeight = 0.2;    // evidence added per probe length away from the line centre
static const double kSigmaPerThickness = 0.0004;  // x LineThickness (1/1024 pixel): about 0.41 of a line
static const int32_t kKernelRadiusSigmas = 3;
static const int32_t kLargestKernelRadius = 49;  // (2 x 49 + 1)^2 entries fit the kernel
static const int32_t kBandSpaceDivisor = 20;     // the band reaches the tolerance plus a twentieth of a space
static const int32_t kProbeSpaceDivisor = 8;     // probes reach an eighth of a space, plus 1.5 tolerances
static const int32_t kKeepEvidence = 16;         // the mean evidence above which a probed pixel stays
// The most evidence a work byte holds: a probe gives at most 32, unprobed
// black 32, unprobed white 0.
static const int64_t kLargestEvidence = 32;
static const int32_t kEntriesBetweenLooks = 8;  // kernel entries summed between two looks at the decision

struct KernelEntry {
    int32_t row, column, weight;
};

struct RemovalState {
    ByteRegion work;
    // One flag a row: 1 once a pixel of it is probed. The other rows hold the
    // page's black and white only, which the vote neither reads as probed nor
    // changes.
    uint8_t* probedRows;
    // One flag a row: 1 once the row holds the page's pixels. Rows are made
    // when first touched: the probes and the vote reach only the bands around
    // the stave lines, a small part of the page.
    uint8_t* builtRows;
    KernelEntry* kernel;  // heaviest first
    // weightLeft[i]: the weights of entries i and on; one more entry, 0.
    int64_t* weightLeft;
    int32_t kernelCount;
    int64_t kernelWeight;  // W, the sum of the weights
};
static RemovalState gRemoval;

// Slope shares by (distance from the line, up, down) for one probe length; -1
// where not yet worked out. Distances from kShareDistances on are not kept.
static const int32_t kShareDistances = 64;
struct ShareTable {
    int32_t length = -1;
    std::vector<double> values;
};
static ShareTable gShares;

static bool PageBlack(const PageBitmap& page, int32_t row, int32_t column) {
    return (page.rows[int64_t(row) * page.wordsPerRow + column / 32] >> (column % 32)) & 1u;
}

// Each byte of a page row as its 8 work bytes, leftmost pixel first.
static constexpr std::array<std::array<uint8_t, 8>, 256> kByteToWork = [] {
    std::array<std::array<uint8_t, 8>, 256> t{};
    for (int b = 0; b < 256; b++)
        for (int k = 0; k < 8; k++) t[size_t(b)][size_t(k)] = (b >> k) & 1 ? kWorkBlack : kWorkWhite;
    return t;
}();

// One page row as work bytes, written once (the page is megabytes of them).
static void FillWorkRow(uint8_t* out, const uint32_t* row, int32_t width) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8)
        std::memcpy(out + x, kByteToWork[(row[x >> 5] >> (x & 31)) & 0xFF].data(), 8);
    for (; x < width; x++) out[x] = (row[x >> 5] >> (x & 31)) & 1 ? kWorkBlack : kWorkWhite;
}

void BuildStaveWorkImage() {
    const PageBitmap& page = CurrentPage();
    if (!page.rows || page.width < 1) RaiseEngineFatal("stave-line removal without a page");
    ReleaseStaveLineRemoval();
    ByteRegion& w = gRemoval.work;
    w = {0, 0, page.height, page.width, nullptr, nullptr};
    if (!ArenaAlloc(&w.pixels, int64_t(page.height) * page.width) ||
        !ArenaAlloc(&w.rowStarts, int64_t(page.height) * int64_t(sizeof(uint8_t*))) ||
        !ArenaAllocZeroed(&gRemoval.probedRows, page.height) ||
        !ArenaAllocZeroed(&gRemoval.builtRows, page.height))
        RaiseEngineFatal("no memory for the stave-line work image");
    for (int32_t y = 0; y < page.height; y++) w.rowStarts[y] = w.pixels + int64_t(y) * page.width;
}

// Row `row` of the work image, made from the page's row on first use.
static uint8_t* WorkRow(int32_t row) {
    const ByteRegion& w = gRemoval.work;
    if (!gRemoval.builtRows[row]) {
        const PageBitmap& page = CurrentPage();
        FillWorkRow(w.rowStarts[row], page.rows + int64_t(row) * page.wordsPerRow, page.width);
        gRemoval.builtRows[row] = 1;
    }
    return w.rowStarts[row];
}

static uint8_t* WorkByte(int32_t row, int32_t column) {
    const ByteRegion& w = gRemoval.work;
    if (!w.pixels) RaiseEngineFatal("no stave-line work image");
    if (row < 0 || row >= w.rowCount || column < 0 || column >= w.columnCount)
        RaiseEngineFatal("a pixel outside the stave-line work image");
    return WorkRow(row) + column;
}

uint8_t StaveWorkByte(int32_t row, int32_t column) { return *WorkByte(row, column); }

// Black rows met going from `row` in direction `dir` (one row at a time, the
// column moving `slope` quarter columns per row), at most `limit`. Step m
// reads column (4 x column + 2 + dir x m x slope) >> 2, the quarter-column
// position of the pixel's centre floored, which is column + ((2 + dir x m x
// slope) >> 2): at most m columns either side.
static int32_t ProbeRun(const PageBitmap& page, int32_t row, int32_t column, int32_t slope, int32_t dir,
                        int32_t limit) {
    const bool inside =
        row - limit >= 0 && row + limit < page.height && column - limit >= 0 && column + limit < page.width;
    if (inside) {
        const int64_t step = dir * int64_t{page.wordsPerRow};
        const uint32_t* words = page.rows + int64_t(row) * page.wordsPerRow;
        for (int32_t m = 1; m <= limit; m++) {
            words += step;
            const int32_t c = column + ((2 + dir * m * slope) >> 2);
            if (!((words[c >> 5] >> (c & 31)) & 1u)) return m - 1;
        }
        return limit;
    }
    int32_t count = 0;
    for (int32_t m = 1; m <= limit; m++) {
        int32_t r = row + dir * m;
        int32_t c = (4 * column + 2 + dir * m * slope) >> 2;
        if (r < 0 || r >= page.height || c < 0 || c >= page.width || !PageBlack(page, r, c)) break;
        count++;
    }
    return count;
}

// One slope's share of a pixel's evidence, from its two walks.
static double SlopeShare(int32_t up, int32_t down, int32_t length, int32_t distance) {
    const double n = 2.0 * length + 2;
    const double d = kLineDistanceWeight * distance / length;
    double g = (2.0 * down + 1) / n * ((2.0 * up + 1) / n) + d;
    return std::pow(g, 8) / (2 * kSlopeSteps + 1);
}

// The shares already worked out for the probe length in use: a page's probed
// pixels call for a few hundred distinct (distance, up, down) triples but
// millions of shares, and pow is the dearest step. Each entry is the value
// SlopeShare gives, so the sums are the same to the bit.
static double CachedSlopeShare(int32_t up, int32_t down, int32_t length, int32_t distance) {
    const int32_t side = length + 1;
    if (distance >= kShareDistances) return SlopeShare(up, down, length, distance);
    if (gShares.length != length) {
        gShares.length = length;
        gShares.values.assign(size_t(kShareDistances) * size_t(side) * size_t(side), -1.0);
    }
    double& share =
        gShares.values[(size_t(distance) * size_t(side) + size_t(up)) * size_t(side) + size_t(down)];
    if (share < 0) share = SlopeShare(up, down, length, distance);
    return share;
}

// The evidence of a pixel, min(32, round(32 x sum^(1/8))). Rounded, it is
// the count of steps k = 1 .. 32 with sum >= ((k - 1/2) / 32)^8; pow is
// called only for a sum within a millionth of a step, where its last bit could
// decide, so every value is the one pow gives.
static const double kStepMargin = 1e-6;

static long EvidenceOfSum(double sum) {
    static const std::array<double, 34> steps = [] {
        std::array<double, 34> t{};
        t[0] = -1;
        for (int32_t k = 1; k <= 32; k++) {
            const double r = (k - 0.5) / 32, r2 = r * r, r4 = r2 * r2;
            t[size_t(k)] = r4 * r4;
        }
        t[33] = 2;  // above any sum that reaches 32 anyway
        return t;
    }();
    const long k = long(std::upper_bound(steps.begin() + 1, steps.begin() + 33, sum) - (steps.begin() + 1));
    const bool nearStep = (k >= 1 && sum < steps[size_t(k)] * (1 + kStepMargin)) ||
                          (k < 32 && sum > steps[size_t(k) + 1] * (1 - kStepMargin));
    if (nearStep) return std::min(32L, std::lround(32 * std::pow(sum, 1.0 / 8)));
    return k;
}

static const int32_t kSlopes = 2 * kSlopeSteps + 1;
// The longest walk whose rows' windows (2 x steps + 1 bits from any bit of a
// word) fit in two words.
static const int32_t kLongestWindowWalk = 16;

// ProbeRun for every slope at once, for walks that stay on the page (row and
// column within `limit` of its edges) and are at most kLongestWindowWalk
// long: step m reads the bits column - m .. column + m of its row once and
// takes each slope still walking from them. runs[i] is slope i - kSlopeSteps.
static void ProbeRunsInside(const PageBitmap& page, int32_t row, int32_t column, int32_t dir, int32_t limit,
                            int32_t* runs) {
    uint32_t walking = (1u << kSlopes) - 1;
    for (int32_t i = 0; i < kSlopes; i++) runs[i] = limit;
    const int64_t step = dir * int64_t{page.wordsPerRow};
    const uint32_t* words = page.rows + int64_t(row) * page.wordsPerRow;
    for (int32_t m = 1; m <= limit && walking; m++) {
        words += step;
        const int32_t first = column - m;
        const int32_t w0 = first >> 5, w1 = (column + m) >> 5;
        uint64_t bits = words[w0];
        if (w1 > w0) bits |= uint64_t{words[w1]} << 32;
        bits >>= (first & 31);
        for (uint32_t left = walking; left; left &= left - 1) {
            const int32_t i = std::countr_zero(left);
            const int32_t at = m + ((2 + dir * m * (i - kSlopeSteps)) >> 2);  // 0 .. 2m
            if (!((bits >> at) & 1u)) {
                runs[i] = m - 1;
                walking &= ~(1u << i);
            }
        }
    }
}

void MeasureLineRunsAlongSlopes(int32_t row, int32_t column, int32_t probeLength, int32_t lineRow) {
    uint8_t* out = WorkByte(row, column);
    gRemoval.probedRows[row] = 1;
    const PageBitmap& page = CurrentPage();
    const int32_t length = std::max(1, probeLength);
    const int32_t distance = std::abs(lineRow - row);
    // The walks stop on the row after the last black one: 2 |j - r| - 1 and
    // 2 (k - r) - 1 are then 2 x (black rows) + 1.
    int32_t up[kSlopes], down[kSlopes];
    const bool inside = length <= kLongestWindowWalk && row - length >= 0 && row + length < page.height &&
                        column - length >= 0 && column + length < page.width;
    if (inside) {
        ProbeRunsInside(page, row, column, -1, length, up);
        ProbeRunsInside(page, row, column, +1, length, down);
    } else {
        for (int32_t i = 0; i < kSlopes; i++) {
            up[i] = ProbeRun(page, row, column, i - kSlopeSteps, -1, length);
            down[i] = ProbeRun(page, row, column, i - kSlopeSteps, +1, length);
        }
    }
    double sum = 0;
    for (int32_t i = 0; i < kSlopes; i++) sum += CachedSlopeShare(up[i], down[i], length, distance);
    *out = uint8_t(EvidenceOfSum(sum));
}

void ProbeStaveLineBands() {
    const PageBitmap& page = CurrentPage();
    for (int32_t s = 0; s < StaveCount; s++) {
        const StaveModelRecord& r = StaveModel[s];
        const int64_t thickness = r.lineThickness, tolerance = r.thicknessTolerance, space = r.space;
        const int64_t band = tolerance + space / kBandSpaceDivisor;
        const int32_t probe = int32_t((space / kProbeSpaceDivisor + 3 * tolerance / 2 + 512) >> 10);
        for (int32_t k = 0; k < r.lineCount; k++) {
            if (!r.lineRows[k]) continue;
            for (int32_t x = std::max(0, r.firstColumn); x < std::min(r.endColumn, page.width); x++) {
                const int64_t y = r.lineRows[k][x];
                if (y == -1) continue;  // no line row here
                const int32_t lineRow = int32_t((y + 512) >> 10);
                const int64_t first = std::max<int64_t>(0, (y - band - thickness / 2 + 512) >> 10);
                const int64_t end = std::min<int64_t>(page.height, (y + band + thickness / 2 + 512) >> 10);
                for (int64_t row = first; row < end; row++)
                    if (PageBlack(page, int32_t(row), x))
                        MeasureLineRunsAlongSlopes(int32_t(row), x, probe, lineRow);
            }
        }
    }
}

// The kernel from the page's line thickness. Without a thickness the kernel is
// the pixel alone, so each probed pixel keeps or loses by its own value.
static void BuildStaveKernel() {
    ArenaFree(&gRemoval.kernel);
    if (!ArenaAlloc(&gRemoval.kernel, int64_t{kStaveKernelEntries} * int64_t{sizeof(KernelEntry)}))
        RaiseEngineFatal("no memory for the stave-line kernel");
    gRemoval.kernelCount = 0;
    gRemoval.kernelWeight = 0;
    const double sigma = kSigmaPerThickness * LineThickness;
    if (sigma > 0) {
        const int32_t radius = std::min(kLargestKernelRadius, int32_t(kKernelRadiusSigmas * sigma));
        for (int32_t p = -radius; p <= radius; p++)
            for (int32_t q = -radius; q <= radius; q++) {
                double w = std::exp(-(p * p + q * q) / (2 * sigma * sigma)) / (sigma * 2.50662827) * 1024;
                int32_t weight = int32_t(std::floor(std::min(w, 1e9) + 0.5));
                if (weight == 0) continue;
                gRemoval.kernel[gRemoval.kernelCount++] = {p, q, weight};
                gRemoval.kernelWeight += weight;
            }
    }
    if (gRemoval.kernelWeight == 0) {
        gRemoval.kernel[0] = {0, 0, 1};
        gRemoval.kernelCount = 1;
        gRemoval.kernelWeight = 1;
    }
    // Heaviest first, so that the vote's sum is decided early (the order of
    // an integer sum changes nothing).
    std::stable_sort(gRemoval.kernel, gRemoval.kernel + gRemoval.kernelCount,
                     [](const KernelEntry& a, const KernelEntry& b) { return a.weight > b.weight; });
    ArenaFree(&gRemoval.weightLeft);
    if (!ArenaAlloc(&gRemoval.weightLeft, (int64_t{gRemoval.kernelCount} + 1) * int64_t{sizeof(int64_t)}))
        RaiseEngineFatal("no memory for the stave-line kernel");
    gRemoval.weightLeft[gRemoval.kernelCount] = 0;
    for (int32_t i = gRemoval.kernelCount - 1; i >= 0; i--)
        gRemoval.weightLeft[i] = gRemoval.weightLeft[i + 1] + gRemoval.kernel[i].weight;
}

// Whether the vote keeps a probed pixel: the kernel's weighted sum of the
// evidence around it (pixels off the image add nothing) above `threshold`.
// Inside the image the sum stops once the entries left can no longer carry it
// past the threshold, or it is past already.
static bool KernelKeeps(int32_t row, int32_t x, int32_t rowReach, int32_t columnReach, int64_t threshold) {
    const ByteRegion& w = gRemoval.work;
    int64_t e = 0;
    if (row >= rowReach && row + rowReach < w.rowCount && x >= columnReach &&
        x + columnReach < w.columnCount) {
        for (int32_t i = 0; i < gRemoval.kernelCount;) {
            const int32_t end = std::min(gRemoval.kernelCount, i + kEntriesBetweenLooks);
            for (; i < end; i++) {
                const KernelEntry& k = gRemoval.kernel[i];
                e += int64_t(k.weight) * (w.rowStarts[row + k.row][x + k.column] & kWorkEvidence);
            }
            if (e > threshold) return true;
            if (e + gRemoval.weightLeft[i] * kLargestEvidence <= threshold) return false;
        }
        return e > threshold;
    }
    for (int32_t i = 0; i < gRemoval.kernelCount; i++) {
        const KernelEntry& k = gRemoval.kernel[i];
        int32_t r = row + k.row, c = x + k.column;
        if (r < 0 || r >= w.rowCount || c < 0 || c >= w.columnCount) continue;
        e += int64_t(k.weight) * (w.rowStarts[r][c] & kWorkEvidence);
    }
    return e > threshold;
}

void ApplyStaveGaussian() {
    ByteRegion& w = gRemoval.work;
    if (!w.pixels) RaiseEngineFatal("no stave-line work image");
    BuildStaveKernel();
    int32_t rowReach = 0, columnReach = 0;
    for (int32_t i = 0; i < gRemoval.kernelCount; i++) {
        rowReach = std::max(rowReach, std::abs(gRemoval.kernel[i].row));
        columnReach = std::max(columnReach, std::abs(gRemoval.kernel[i].column));
    }
    // The kernel reads the rows around each probed one: make them first.
    for (int32_t row = 0; row < w.rowCount; row++) {
        if (!gRemoval.probedRows[row]) continue;
        for (int32_t r = std::max(0, row - rowReach); r <= std::min(w.rowCount - 1, row + rowReach); r++)
            WorkRow(r);
    }
    for (int32_t row = 0; row < w.rowCount; row++) {
        if (!gRemoval.probedRows[row]) continue;
        uint8_t* line = w.rowStarts[row];
        for (int32_t x = 0; x < w.columnCount; x++) {
            if (line[x] & kWorkNotProbed) continue;
            if (KernelKeeps(row, x, rowReach, columnReach, kKeepEvidence * gRemoval.kernelWeight))
                line[x] |= kWorkKeep;
        }
    }
    const PageBitmap& page = CurrentPage();
    for (int32_t row = 0; row < w.rowCount; row++) {
        if (!gRemoval.probedRows[row]) continue;  // nothing below kWorkWhite
        const uint8_t* line = w.rowStarts[row];
        uint32_t* bits = page.rows + int64_t(row) * page.wordsPerRow;
        for (int32_t x = 0; x < w.columnCount; x++)
            if (line[x] < kWorkWhite) bits[x / 32] &= ~(1u << (x % 32));
    }
}

void RemoveStaveLines() {
    // A fatal error half-way still gives the blocks back.
    struct Release {
        ~Release() { ReleaseStaveLineRemoval(); }
    } release;
    BuildStaveWorkImage();
    ProbeStaveLineBands();
    ApplyStaveGaussian();
}

void ReleaseStaveLineRemoval() {
    ArenaFree(&gRemoval.work.pixels);
    ArenaFree(&gRemoval.work.rowStarts);
    ArenaFree(&gRemoval.probedRows);
    ArenaFree(&gRemoval.builtRows);
    ArenaFree(&gRemoval.kernel);
    ArenaFree(&gRemoval.weightLeft);
    gRemoval = {};
    gShares = {};
}

}  // namespace engine
