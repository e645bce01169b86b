// filters.cpp: Gaussian, box, vote and comb filters over int32 profiles, the
// glyph-grid smoothing and the 16-bit key sort.
// After BuildGaussianVoteTable(): AddGaussianVote may run.
#include "engine/core/filters.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/arena.h"
#include "engine/core/fatal.h"

namespace engine {

static const double kMaxKernelSigma = 8.0;      // bins; wider smoothing goes through box passes
static const double kMaxWideSigma = 256.0;      // bins
static const int64_t kPrescaleLimit = 1 << 20;  // values below this keep every sum within 32 bits
static const int kVoteEntriesPerSigma = 256;    // the vote table's resolution
static const int kVoteScale = 1641;   // with the shifts below, a vote of weight w sums to about w x 1024
static const int kSortRunLength = 9;  // quicksort leaves ranges this short to the insertion sort

// Band edges in sigma: three bands below 1, then every eighth of an octave to 8.
static const double kBandEdges[kGaussKernelCount - 1] = {
    0.595, 0.771, 1.0,   1.091, 1.189, 1.297, 1.414, 1.542, 1.682, 1.834, 2.0,   2.181, 2.378,
    2.594, 2.828, 3.084, 3.364, 3.668, 4.0,   4.362, 4.757, 5.187, 5.657, 6.169, 6.727, 7.336};

using Kernel = int32_t[kGaussKernelMaxWeights + 1];

static int32_t RoundToInt(double v) { return int32_t(std::floor(v + 0.5)); }

// The sampled Gaussian scaled to 2048, cut before the first weight that rounds
// to 0. The rounding error is put back on the centre when odd, then a unit at a
// time on the side weights from the largest outward, so the sum is exact while
// the shape moves as little as possible.
static void BuildKernel(double sigma, Kernel& k) {
    double g[kGaussKernelMaxWeights];
    double total = 0;
    for (int j = 0; j < kGaussKernelMaxWeights; j++) {
        g[j] = std::exp(-double(j) * j / (2 * sigma * sigma));
        total += j ? 2 * g[j] : g[j];
    }
    int len = 1;
    k[0] = RoundToInt(kGaussKernelSum * g[0] / total);
    for (; len < kGaussKernelMaxWeights; len++) {
        int32_t w = RoundToInt(kGaussKernelSum * g[len] / total);
        if (w == 0) break;
        k[len] = w;
    }
    for (int j = len; j <= kGaussKernelMaxWeights; j++) k[j] = 0;
    int32_t error = kGaussKernelSum - k[0];
    for (int j = 1; j < len; j++) error -= 2 * k[j];
    if (error % 2) {
        int32_t d = error > 0 ? 1 : -1;
        k[0] += d;
        error -= d;
    }
    for (int j = 1; error != 0; j = j + 1 < len ? j + 1 : 1) {
        int32_t d = error > 0 ? 1 : -1;
        k[j] += d;
        error -= 2 * d;
    }
}

struct KernelTable {
    Kernel kernels[kGaussKernelCount];
};

static KernelTable BuildKernelTable() {
    KernelTable t;
    for (int band = 0; band < kGaussKernelCount; band++) {
        // Each band's kernel uses the geometric centre of the band.
        double log2Sigma = band < 3 ? (6.0 * band - 15.0) / 16.0 : (2.0 * (band - 3) + 1.0) / 16.0;
        BuildKernel(std::exp2(log2Sigma), t.kernels[band]);
    }
    return t;
}

const int32_t* GaussKernelForSigma(double sigma) {
    static const KernelTable kTable = BuildKernelTable();
    int band = 0;
    while (band < kGaussKernelCount - 1 && sigma >= kBandEdges[band]) band++;
    return kTable.kernels[band];
}

int GaussPrescale(int32_t* values, int n) {
    if (!values) RaiseEngineFatal("GaussPrescale on a null profile");
    int64_t largest = 0;
    for (int i = 0; i < n; i++) {
        int64_t a = values[i] < 0 ? -int64_t(values[i]) : values[i];
        if (a > largest) largest = a;
    }
    int s = 0;
    while (largest >= (kPrescaleLimit << s)) s++;
    if (s == 0) return 0;
    int64_t half = int64_t(1) << (s - 1);
    for (int i = 0; i < n; i++) {
        int64_t v = values[i];
        values[i] = int32_t(v < 0 ? -((-v + half) >> s) : (v + half) >> s);
    }
    return s;
}

// A sample at position p, zero or reflected when p lies outside the profile:
// position -k reads k + 1, position n - 1 + k reads n - k. A reflection that
// still falls outside (a profile shorter than the filter) reads zero.
static inline int64_t Tap(const int32_t* in, int n, int64_t p, bool mirror) {
    if (p >= 0 && p < n) return in[p];
    if (!mirror) return 0;
    int64_t m = p < 0 ? 1 - p : 2 * int64_t(n) - p - 1;
    return m >= 0 && m < n ? in[m] : 0;
}

void BoxPass121(int32_t* out, const int32_t* in, int n, int step, bool mirror) {
    if (!out || !in || out == in) RaiseEngineFatal("BoxPass121 with bad arrays");
    int64_t reach = step < 0 ? -int64_t(step) : step;
    for (int i = 0; i < n; i++) {
        int64_t v;
        if (i - reach >= 0 && i + reach < n) {
            v = 2 * int64_t(in[i]) + in[i - step] + in[i + step];
        } else {
            v = 2 * int64_t(in[i]) + Tap(in, n, int64_t(i) - step, mirror) +
                Tap(in, n, int64_t(i) + step, mirror);
        }
        out[i] = int32_t(v);
    }
}

void ConvolveKernel(int32_t* out, const int32_t* in, int n, const int32_t* kernel, int step, bool mirror) {
    if (!out || !in || !kernel || out == in || n <= 0 || step <= 0)
        RaiseEngineFatal("ConvolveKernel with a bad argument");
    int taps = 1;
    while (taps < kGaussKernelMaxWeights && kernel[taps] != 0) taps++;
    int64_t reach = int64_t(taps - 1) * step;
    for (int i = 0; i < n; i++) {
        int64_t sum = int64_t(kernel[0]) * in[i];
        if (i - reach >= 0 && i + reach < n) {
            for (int j = 1; j < taps; j++)
                sum += int64_t(kernel[j]) * (int64_t(in[i - j * step]) + in[i + j * step]);
        } else {
            for (int j = 1; j < taps; j++) {
                int64_t off = int64_t(j) * step;
                sum += kernel[j] * (Tap(in, n, i - off, mirror) + Tap(in, n, i + off, mirror));
            }
        }
        out[i] = int32_t((sum + (sum < 0 ? -kGaussKernelSum / 2 : kGaussKernelSum / 2)) / kGaussKernelSum);
    }
}

static void ScaleByPowerOfTwo(int32_t* values, int n, int shiftUp) {
    if (shiftUp > 0) {
        for (int i = 0; i < n; i++) values[i] = int32_t(int64_t(values[i]) * (int64_t(1) << shiftUp));
    } else if (shiftUp < 0) {
        int64_t d = int64_t(1) << -shiftUp;
        for (int i = 0; i < n; i++) {
            int64_t v = values[i];
            values[i] = int32_t(v < 0 ? -((-v + d / 2) / d) : (v + d / 2) / d);
        }
    }
}

static int32_t* AllocProfile(int n) {
    int32_t* t = nullptr;
    if (!ArenaAllocZeroed(&t, int64_t(n > 0 ? n : 1) * sizeof(int32_t)))
        RaiseEngineFatal("no memory for a profile copy");
    return t;
}

void GaussSmoothProfile(int32_t* values, int n, double sigma, bool mirror) {
    if (!values || !(sigma <= kMaxKernelSigma)) RaiseEngineFatal("GaussSmoothProfile with a bad argument");
    int s = GaussPrescale(values, n);
    int32_t* t = AllocProfile(n);
    for (int i = 0; i < n; i++) t[i] = values[i];
    ConvolveKernel(values, t, n, GaussKernelForSigma(sigma), 1, mirror);
    ArenaFree(&t);
    ScaleByPowerOfTwo(values, n, s);
}

void GaussSmoothProfileWide(int32_t* values, int n, double sigma, bool mirror) {
    if (!values || !(sigma > kMaxKernelSigma && sigma < kMaxWideSigma))
        RaiseEngineFatal("GaussSmoothProfileWide with a bad argument");
    int32_t* t = AllocProfile(n);
    int s = GaussPrescale(values, n);
    // Each 1-2-1 pass of step d adds d^2 / 2 to the variance and gains 4; the
    // passes shrink what the final kernel (taps f apart) must cover to sigma / f.
    int firstStep = sigma > 128 ? 16 : sigma > 64 ? 8 : sigma > 32 ? 4 : sigma > 16 ? 2 : 1;
    int f = 2 * firstStep;
    int passes = 0;
    for (int step = firstStep; step >= 1; step /= 2, passes++) {
        if (passes % 2 == 0) {
            BoxPass121(t, values, n, step, mirror);
        } else {
            BoxPass121(values, t, n, step, mirror);
        }
    }
    if (passes % 2 == 0) {
        for (int i = 0; i < n; i++) t[i] = values[i];
    }
    s += GaussPrescale(t, n);
    ConvolveKernel(values, t, n, GaussKernelForSigma(sigma / f), f, mirror);
    ArenaFree(&t);
    int gainShift = 2 * passes;  // the passes' gain f x f
    ScaleByPowerOfTwo(values, n, s - gainShift);
}

// One output row: the column sums of the rows that exist around `row`, then the
// same weights along the row. The weights add up to 15 each way, so a sum of
// bytes stays below 15 x 15 x 255 < 65536: 16-bit lanes hold it exactly, and
// twice as many of them fit a vector.
#if defined(__SSE2__)
// Eight columns' 1-4-5-4-1 sum, each column taken from its own place in
// `column` onwards: 16-bit lanes wrap exactly as the uint16_t sums do.
static inline __m128i Weighted14541(const uint16_t* column) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + 2));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + 3));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + 4));
    const __m128i bd = _mm_add_epi16(b, d);
    return _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(a, e), _mm_slli_epi16(bd, 2)),
                         _mm_add_epi16(_mm_slli_epi16(c, 2), c));
}

// The same sums as the loops below, eight columns at a time: a glyph's
// features smooth thirty rows, and the text and notehead classifiers take
// the features of thousands of glyphs a page.
static void SmoothGridRow(int32_t* out, const GlyphGrid& in, int row) {
    static const int kW[5] = {1, 4, 5, 4, 1};
    const __m128i zero = _mm_setzero_si128();
    __m128i sums[4] = {zero, zero, zero, zero};
    for (int dr = -2; dr <= 2; dr++) {
        const int r = row + dr;
        if (r < 0 || r >= kGlyphGridSize) continue;
        const __m128i weight = _mm_set1_epi16(int16_t(kW[dr + 2]));
        for (int half = 0; half < 2; half++) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[r] + 16 * half));
            sums[2 * half] =
                _mm_add_epi16(sums[2 * half], _mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), weight));
            sums[2 * half + 1] =
                _mm_add_epi16(sums[2 * half + 1], _mm_mullo_epi16(_mm_unpackhi_epi8(bytes, zero), weight));
        }
    }
    uint16_t column[kGlyphGridSize + 8] = {};  // two empty columns either side, then slack for the last loads
    for (int k = 0; k < 4; k++) _mm_storeu_si128(reinterpret_cast<__m128i*>(column + 2 + 8 * k), sums[k]);
    for (int c = 0; c < kGlyphGridSize; c += 8) {
        const __m128i v = Weighted14541(column + c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_unpacklo_epi16(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c + 4), _mm_unpackhi_epi16(v, zero));
    }
}
#else
static void SmoothGridRow(int32_t* out, const GlyphGrid& in, int row) {
    static const uint16_t kW[5] = {1, 4, 5, 4, 1};
    uint16_t column[kGlyphGridSize + 4] = {};
    for (int dr = -2; dr <= 2; dr++) {
        int r = row + dr;
        if (r < 0 || r >= kGlyphGridSize) continue;
        for (int c = 0; c < kGlyphGridSize; c++)
            column[c + 2] = uint16_t(column[c + 2] + kW[dr + 2] * in[r][c]);
    }
    for (int c = 0; c < kGlyphGridSize; c++) {
        out[c] =
            uint16_t(column[c] + 4 * column[c + 1] + 5 * column[c + 2] + 4 * column[c + 3] + column[c + 4]);
    }
}
#endif

void SmoothGrid544A(int32_t* out, const GlyphGrid& in) {
    if (!out) RaiseEngineFatal("SmoothGrid544A without an output row");
    SmoothGridRow(out, in, kGlyphGridSize - 2);
}

void SmoothGrid544B(int32_t* out, const GlyphGrid& in) {
    if (!out) RaiseEngineFatal("SmoothGrid544B without an output row");
    SmoothGridRow(out, in, 1);
}

void SmoothGrid544C(int32_t* out, const GlyphGrid& in, int row) {
    if (!out || row < 2 || row > kGlyphGridSize - 3)
        RaiseEngineFatal("SmoothGrid544C outside the middle rows");
    SmoothGridRow(out, in, row);
}

struct VoteTable {
    uint8_t entries[kGaussVoteEntries];
    bool built;
};
static VoteTable gVotes;  // built once at engine start, kept for the program's life

void BuildGaussianVoteTable() {
    for (int i = 0; i < kGaussVoteEntries; i++) {
        double d = double(i) / kVoteEntriesPerSigma;
        gVotes.entries[i] = uint8_t(std::floor(255.0 * std::exp(-0.5 * d * d) + 0.5));
    }
    gVotes.built = true;
}

const uint8_t* GaussianVoteTable() { return gVotes.built ? gVotes.entries : nullptr; }

void AddGaussianVote(int32_t* profile, int centre, int sigma, int weight, int n) {
    if (!gVotes.built) RaiseEngineFatal("AddGaussianVote before the vote table is built");
    if (!profile || sigma <= 0 || weight < 0 || weight > 1023)
        RaiseEngineFatal("AddGaussianVote with a bad argument");
    if (weight == 0) return;
    int32_t c = ((sigma >> 1) + 16384) / sigma;  // table entries per bin, in 1/64
    int32_t scaled = weight * c / 1024;
    auto vote = [scaled](int32_t e) { return scaled * e / 256 * kVoteScale / 64; };
    if (centre >= 0 && centre < n) profile[centre] += vote(gVotes.entries[0]);
    for (int64_t j = 1; j < 4 * int64_t(sigma); j++) {
        int64_t d = j * c;
        if (d >= 64 * kGaussVoteEntries) break;
        int32_t e = gVotes.entries[d / 64];
        int32_t v = vote(e);
        if (e == 0 || v == 0) break;
        int64_t right = centre + j, left = centre - j;
        if (right >= 0 && right < n) profile[right] += v;
        if (left >= 0 && left < n) profile[left] += v;
    }
}

void AddToAllBins(int32_t* profile, int32_t value, int n) {
    if (!profile || n <= 0) RaiseEngineFatal("AddToAllBins with a bad argument");
    int32_t add = int32_t(int64_t(value) * 1024 / n);
    for (int i = 0; i < n; i++) profile[i] += add;
}

void CombFilterProfile(int32_t* out, const int32_t* q, int n, int32_t period) {
    static const int32_t kW[10] = {26, 25, 23, 20, 16, 12, 8, 6, 3, 2};  // sums to 256 over both sides
    if (!out || !q || out == q) RaiseEngineFatal("CombFilterProfile with bad arrays");
    for (int i = 0; i < n; i++) {
        int64_t sum = int64_t(kW[0]) * q[i];
        for (int k = 1; k <= 9; k++) {
            int64_t at = 4096 * int64_t(i) + 2048;
            int64_t up = (at + k * int64_t(period)) >> 12;
            int64_t down = (at - k * int64_t(period)) >> 12;
            if (up >= 0 && up < n) sum += kW[k] * int64_t(q[up]);
            if (down >= 0 && down < n) sum += kW[k] * int64_t(q[down]);
        }
        out[i] = int32_t((sum + 128) >> 8);
    }
}

static inline int16_t Key16(int32_t item) { return int16_t(uint32_t(item) & 0xFFFF); }

static inline void Swap(int32_t& a, int32_t& b) {
    int32_t t = a;
    a = b;
    b = t;
}

void SortByKey16(int32_t* items, int n) {
    if (n <= 1) return;
    if (!items) RaiseEngineFatal("SortByKey16 on a null array");
    // Working on the smaller part first bounds the stack by log2(n) ranges.
    struct Range {
        int lo, hi;
    };
    Range stack[64];
    int depth = 0;
    stack[depth++] = {0, n - 1};
    while (depth > 0) {
        Range r = stack[--depth];
        while (r.hi - r.lo + 1 > kSortRunLength) {
            int mid = r.lo + (r.hi - r.lo) / 2;
            if (Key16(items[mid]) < Key16(items[r.lo])) Swap(items[mid], items[r.lo]);
            if (Key16(items[r.hi]) < Key16(items[r.lo])) Swap(items[r.hi], items[r.lo]);
            if (Key16(items[r.hi]) < Key16(items[mid])) Swap(items[r.hi], items[mid]);
            int16_t pivot = Key16(items[mid]);
            int i = r.lo, j = r.hi;
            while (i <= j) {
                while (Key16(items[i]) < pivot) i++;
                while (Key16(items[j]) > pivot) j--;
                if (i <= j) Swap(items[i++], items[j--]);
            }
            Range left{r.lo, j}, right{i, r.hi};
            bool leftSmaller = left.hi - left.lo < right.hi - right.lo;
            stack[depth++] = leftSmaller ? right : left;
            r = leftSmaller ? left : right;
        }
    }
    for (int i = 1; i < n; i++) {
        int32_t item = items[i];
        int16_t key = Key16(item);
        int j = i - 1;
        while (j >= 0 && Key16(items[j]) > key) {
            items[j + 1] = items[j];
            j--;
        }
        items[j + 1] = item;
    }
}

}  // namespace engine
