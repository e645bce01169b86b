// symbolclassifier.cpp: the prototype symbol classifier (see symbolclassifier.h).
#include "engine/symbols/symbolclassifier.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/units.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/prototypes.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

namespace {

// Work buffers kept between calls: the kept comparisons, the cut-out halves of
// a time signature and the flag histograms. ReleaseSymbolClassifier frees them.
struct ClassifierBuffers {
    void* candidates = nullptr;
    int64_t candidateCapacity = 0;
    void* crop = nullptr;
    int64_t cropCapacity = 0;
    void* histograms = nullptr;
};
ClassifierBuffers gBuffers;

constexpr int32_t kFlagSlopes = 10;
// Rows per column x100; the fourth is 0.78, the progression's 0.76 is not used.
constexpr int32_t kFlagSlopeX100[kFlagSlopes] = {40, 52, 64, 78, 90, 102, 114, 126, 138, 150};
constexpr int32_t kMaxFlagBins = 633;
// The thickest band of ink, in a column, that a tie or slur leaves beside a
// time signature it touches (a dark copy thickens it); a number's column
// next to it holds more.
constexpr int32_t kCurveBandMaxPct = 40;
// The shortest such band cut off: a number's own thin ends (a 4's or a 7's
// bar, a 2's foot) reach out less far past its thicker strokes.
constexpr int32_t kCurveBandMinLengthPct = 50;

void* GrowBuffer(void** block, int64_t* capacity, int64_t bytes, const char* what) {
    if (bytes <= *capacity && *block) return *block;
    ArenaFree(block);
    *capacity = 0;
    if (!ArenaAlloc(block, bytes)) RaiseEngineFatal(what);
    *capacity = bytes;
    return *block;
}

// The kept comparisons, grown keeping the entries already kept.
PrototypeCandidate* KeptCandidateRoom(int32_t needed) {
    const int64_t bytes = int64_t(needed) * int64_t(sizeof(PrototypeCandidate));
    if (bytes > gBuffers.candidateCapacity || !gBuffers.candidates) {
        const int64_t grown = std::max<int64_t>(64 * int64_t(sizeof(PrototypeCandidate)), 2 * bytes);
        const int ok = gBuffers.candidates ? ArenaRealloc(&gBuffers.candidates, grown)
                                           : ArenaAlloc(&gBuffers.candidates, grown);
        if (!ok) RaiseEngineFatal("no memory for the kept prototype comparisons");
        gBuffers.candidateCapacity = grown;
    }
    return static_cast<PrototypeCandidate*>(gBuffers.candidates);
}

bool IsFlagClass(int32_t c) { return (c >= 61 && c <= 64) || (c >= 71 && c <= 74); }
bool HasLowerBase(int32_t c) { return c == 101 || c == 140 || c == 150; }

int32_t ThresholdBonus(int32_t c) {
    if (c >= 40 && c <= 42) return 250;
    if (IsFlagClass(c)) return 500;
    if (c >= 80 && c <= 82) return 500;
    if (c == 90 || c == 91) return 1000;
    if (c >= 92 && c <= 95) return 300;
    if (c == 96 || (c >= 100 && c <= 110) || (c >= 120 && c <= 122)) return 300;
    if (c == 140) return 500;
    if (c == 150) return 300;
    if ((c >= 402 && c <= 409) || c == 412 || c == 416) return 1000;
    return 0;
}

int32_t StavePercent(int32_t stave, int32_t percent) {
    return std::max(1, SpacePercentToPixels(percent, StaveSpace(stave)));
}

int32_t RoundSlope(int32_t slopeX100, int32_t j) { return (slopeX100 * j + 50) / 100; }

// The flag count of the chosen projection: its peaks, thinned to the strongest
// within 40 % of a space, then checked for flag spacing.
int32_t CountProjectionFlags(const int32_t* v, int32_t n, int32_t stave) {
    struct Peak {
        int32_t position, strength;
        bool dropped;
    };
    Peak peaks[kMaxFlagBins];
    int32_t count = 0;
    const int32_t minStrength = StavePercent(stave, 200);
    int32_t strongest = 0;
    for (int32_t i = 2; i < n; i++) {
        const int32_t value = v[i - 1];
        if (value < v[i - 2] || value < v[i]) continue;
        if (3 * value < minStrength) continue;
        const int32_t edge = 3 * value / 4;
        int32_t k = i - 2;
        while (k >= 0 && v[k] > edge) k--;
        int32_t l = i;
        while (l < n && v[l] > edge) l++;
        peaks[count++] = {(k + l) / 2, 3 * value, false};
        strongest = std::max(strongest, 3 * value);
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < count; i++)
        if (peaks[i].strength > strongest / 2) peaks[kept++] = peaks[i];
    std::stable_sort(peaks, peaks + kept,
                     [](const Peak& a, const Peak& b) { return a.position < b.position; });
    const int32_t near = StavePercent(stave, 40);
    for (int32_t i = 0; i < kept; i++) {
        for (int32_t o = 0; o < kept; o++) {
            if (o == i || peaks[o].dropped) continue;
            if (std::abs(peaks[o].position - peaks[i].position) >= near) continue;
            if (peaks[o].strength > peaks[i].strength || (peaks[o].strength == peaks[i].strength && o < i)) {
                peaks[i].dropped = true;
                break;
            }
        }
    }
    int32_t positions[kMaxFlagBins];
    int32_t remaining = 0;
    for (int32_t i = 0; i < kept; i++)
        if (!peaks[i].dropped) positions[remaining++] = peaks[i].position;
    if (remaining < 2) return remaining;
    const int32_t p40 = StavePercent(stave, 40);
    const int32_t p130 = StavePercent(stave, 130);
    int32_t flags = 1;
    for (int32_t g = 0; g + 1 < remaining && flags < 4; g++) {
        const int32_t gap = positions[g + 1] - positions[g];
        if (gap < p40 || gap > p130) break;
        flags++;
    }
    return flags;
}

// The row of the symbol's flat lower part (a flat's or a natural's bowl).
int32_t FlatReferenceRow(const uint8_t* image, const CandidateBox& box) {
    const int32_t width = box.right - box.left;
    const int32_t height = box.bottom - box.top;
    const int32_t cx = (box.left + box.right) / 2;
    const int32_t cy = (box.top + box.bottom) / 2;
    const int32_t d = StavePercent(NearestStave(cy, cx), 150);
    const int32_t cap = (width + 3) / 6;
    int64_t sum = 0;
    int64_t weights = 0;
    for (int32_t j = std::max(0, height - d); j < height; j++) {
        int32_t count = 0;
        for (int32_t x = std::max(0, (height - j) / 3); x < width; x++)
            count += image[int64_t(j) * width + x] ? 1 : 0;
        const int32_t w = std::min(count, cap);
        sum += int64_t(j) * w;
        weights += w;
    }
    if (weights > 0) return box.top + int32_t(RoundDiv(sum, weights));
    // No ink in the lower rows: a space's 70 % above the bottom, measured on
    // the stave nearest to the box's own bottom (page coordinates, never the
    // box-relative ones).
    const int32_t stave = NearestStave(box.bottom, cx);
    return box.bottom - StavePercent(stave, 70);
}

int32_t CentroidRow(const uint8_t* image, const CandidateBox& box) {
    const int32_t width = box.right - box.left;
    const int32_t height = box.bottom - box.top;
    int64_t sum = 0;
    int64_t black = 0;
    for (int32_t r = 0; r < height; r++) {
        int32_t count = 0;
        for (int32_t x = 0; x < width; x++) count += image[int64_t(r) * width + x] ? 1 : 0;
        sum += int64_t(r) * count;
        black += count;
    }
    if (black == 0) return (box.top + box.bottom) / 2;
    return box.top + int32_t(RoundDiv(sum, black));
}

// The ink columns of rows [rowStart, rowEnd) within columns [columnStart,
// columnEnd) of an image `width` bytes wide: false when they hold no ink.
bool InkColumnsBetween(const uint8_t* image, int32_t width, int32_t rowStart, int32_t rowEnd,
                       int32_t columnStart, int32_t columnEnd, int32_t* firstColumn, int32_t* endColumn) {
    int32_t first = columnEnd;
    int32_t last = -1;
    for (int32_t r = rowStart; r < rowEnd; r++)
        for (int32_t x = columnStart; x < columnEnd; x++)
            if (image[int64_t(r) * width + x]) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    if (last < 0) return false;
    *firstColumn = first;
    *endColumn = last + 1;
    return true;
}

// Classifies rows [rowStart, rowEnd) of the image cut to their ink columns,
// those of columns [columnStart, columnEnd) only when given.
PrototypeResult ClassifyRows(const uint8_t* image, int32_t width, int32_t rowStart, int32_t rowEnd,
                             int32_t stave, int32_t columnStart = 0, int32_t columnEnd = -1) {
    PrototypeResult none{};
    if (columnEnd < 0) columnEnd = width;
    int32_t first = 0;
    int32_t end = 0;
    if (!InkColumnsBetween(image, width, rowStart, rowEnd, columnStart, columnEnd, &first, &end)) return none;
    const int32_t w = end - first;
    const int32_t h = rowEnd - rowStart;
    auto* crop = static_cast<uint8_t*>(GrowBuffer(&gBuffers.crop, &gBuffers.cropCapacity, int64_t(w) * h,
                                                  "no memory for a time-signature half"));
    for (int32_t r = 0; r < h; r++)
        std::copy(image + int64_t(rowStart + r) * width + first, image + int64_t(rowStart + r) * width + end,
                  crop + int64_t(r) * w);
    return ClassifyByPrototypes(crop, w, h, stave);
}

// A time signature's two halves: rows and columns [start, end) of each, the
// upper number's first.
struct NumberHalves {
    int32_t rows[2][2];
    int32_t columns[2][2];
};

// An upper number over a lower one, each read in its half's rows and columns;
// empty when either is no number of a time signature.
PrototypeResult ReadNumberPair(const uint8_t* image, int32_t width, int32_t stave, const NumberHalves& h) {
    PrototypeResult none{};
    const PrototypeResult upper =
        ClassifyRows(image, width, h.rows[0][0], h.rows[0][1], stave, h.columns[0][0], h.columns[0][1]);
    if (upper.count == 0) return none;
    const int32_t u = upper.entries[0].typeCode;
    if (!((u >= 402 && u <= 407) || u == 409 || u == 412)) return none;
    const PrototypeResult lower =
        ClassifyRows(image, width, h.rows[1][0], h.rows[1][1], stave, h.columns[1][0], h.columns[1][1]);
    if (lower.count == 0) return none;
    const int32_t l = lower.entries[0].typeCode;
    if (l != 402 && l != 404 && l != 408 && l != 416) return none;
    PrototypeResult result{};
    result.count = 1;
    result.entries[0] = {TimeSignatureCode(u, l), (upper.entries[0].score + lower.entries[0].score) / 3};
    return result;
}

// The rows column x inks within [rowStart, rowEnd), from its first inked row
// to past its last: false when it inks none.
bool InkSpan(const uint8_t* image, int32_t width, int32_t rowStart, int32_t rowEnd, int32_t x, int32_t* top,
             int32_t* end) {
    *top = -1;
    for (int32_t r = rowStart; r < rowEnd; r++) {
        if (!image[int64_t(r) * width + x]) continue;
        if (*top < 0) *top = r;
        *end = r + 1;
    }
    return *top >= 0;
}

// A tie or slur that touches a time signature joins it into one piece, and
// the curve's end beside a number widens the box past the number's shape.
// The curve leaves the half's ink at its side as a thin band: the ink of
// each column lies within a few rows (a stave line's remains beside the
// curve included), overlapping those of the column before; the number
// begins where the ink of a column spans more rows. Narrows each half's
// columns to what the bands leave; false when no band was cut off.
bool NumberColumns(const uint8_t* image, int32_t width, int32_t stave, NumberHalves* h) {
    const int32_t thickestBand = std::max(1, StavePercent(stave, kCurveBandMaxPct));
    const int32_t shortestBand = StavePercent(stave, kCurveBandMinLengthPct);
    bool cut = false;
    for (int32_t half = 0; half < 2; half++) {
        const int32_t r0 = h->rows[half][0];
        const int32_t r1 = h->rows[half][1];
        int32_t first = 0;
        int32_t end = 0;
        if (!InkColumnsBetween(image, width, r0, r1, 0, width, &first, &end)) return false;
        const int32_t inkFirst = first;
        const int32_t inkEnd = end;
        // From each end of the ink inwards: +1 from the left, -1 from the right.
        for (int32_t side = 0; side < 2; side++) {
            const int32_t step = side == 0 ? 1 : -1;
            const int32_t from = side == 0 ? first : end - 1;
            int32_t x = from;
            int32_t top = 0;
            int32_t bottom = 0;
            int32_t lastTop = -1;
            int32_t lastBottom = -1;
            while (x >= first && x < end && InkSpan(image, width, r0, r1, x, &top, &bottom) &&
                   bottom - top <= thickestBand && (lastTop < 0 || (top < lastBottom && lastTop < bottom))) {
                lastTop = top;
                lastBottom = bottom;
                x += step;
            }
            if (std::abs(x - from) < shortestBand) continue;
            if (side == 0)
                first = x;
            else
                end = x + 1;
        }
        // What the bands leave, to its ink: a band that ended short of the
        // number leaves white between them.
        if (first >= end || !InkColumnsBetween(image, width, r0, r1, first, end, &first, &end)) return false;
        cut = cut || first > inkFirst || end < inkEnd;
        h->columns[half][0] = first;
        h->columns[half][1] = end;
    }
    return cut;
}

}  // namespace

int32_t BaseAcceptThreshold(int32_t typeCode) { return HasLowerBase(typeCode) ? 3200 : 3700; }

int32_t AcceptThreshold(int32_t typeCode) { return BaseAcceptThreshold(typeCode) + ThresholdBonus(typeCode); }

int32_t NormalisedPrototypeScore(int32_t typeCode, int32_t rawScore) {
    const int64_t l = HasLowerBase(typeCode) ? 1700 : 2200;
    return int32_t((int64_t(std::max(0, rawScore - 1500)) * 1024 + l / 2) / l);
}

void CorrectFlagCandidate(PrototypeCandidate* candidate, int32_t flags) {
    const int32_t c = candidate->typeCode;
    if (!IsFlagClass(c)) return;
    const int32_t familyBase = c >= 71 ? 71 : 61;
    if (flags == 0) candidate->rawScore += 300;
    if (flags == c - familyBase + 1) candidate->rawScore -= 300;
    candidate->rawScore = std::max(0, candidate->rawScore);
    if (flags >= 1 && flags <= 4) candidate->typeCode = familyBase + flags - 1;
}

PrototypeResult FillPrototypeResult(PrototypeCandidate* candidates, int32_t count) {
    std::stable_sort(
        candidates, candidates + count,
        [](const PrototypeCandidate& a, const PrototypeCandidate& b) { return a.rawScore < b.rawScore; });
    PrototypeResult result{};
    for (int32_t i = 0; i < count && result.count < kMaxPrototypeResults; i++) {
        const PrototypeCandidate& c = candidates[i];
        if (c.rawScore >= AcceptThreshold(c.typeCode)) continue;
        bool seen = false;
        for (int32_t k = 0; k < result.count; k++) seen = seen || result.entries[k].typeCode == c.typeCode;
        if (seen) continue;
        result.entries[result.count++] = {c.typeCode, NormalisedPrototypeScore(c.typeCode, c.rawScore)};
    }
    return result;
}

int32_t TimeSignatureCode(int32_t upperClass, int32_t lowerClass) {
    const bool upperOk = (upperClass >= 402 && upperClass <= 409) || upperClass == 412 || upperClass == 416;
    int32_t k = 0;
    switch (lowerClass) {
    case 402: k = 1; break;
    case 404: k = 2; break;
    case 408: k = 3; break;
    case 416: k = 4; break;
    default: break;
    }
    if (!upperOk || k == 0) RaiseEngineFatal("no time signature of these numbers");
    return 1000 + 10 * (upperClass - 400) + k;
}

bool CropInkColumns(const uint8_t* image, int32_t width, int32_t rowStart, int32_t rowEnd,
                    int32_t* firstColumn, int32_t* endColumn) {
    return InkColumnsBetween(image, width, rowStart, rowEnd, 0, width, firstColumn, endColumn);
}

int32_t SlantProjectionScore(const int32_t* v, int32_t n) {
    // a: a fall from some earlier bin k to bin i, b: a rise from bin i to some
    // later bin j, both weighing the height three times the distance; the
    // best earlier and later terms are carried along instead of searched.
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    for (int32_t i = 0; i < n; i++) c = std::max(c, v[i]);
    int64_t bestBefore = n > 0 ? 3 * int64_t(v[0]) : 0;  // max over k < i of 3 v[k] + k
    for (int32_t i = 1; i < n; i++) {
        a = int32_t(std::max<int64_t>(a, bestBefore - 3 * int64_t(v[i]) - i));
        bestBefore = std::max<int64_t>(bestBefore, 3 * int64_t(v[i]) + i);
    }
    int64_t bestAfter = INT64_MIN;  // max over j > i of 3 v[j] - j
    for (int32_t i = n - 1; i >= 1; i--) {
        if (bestAfter != INT64_MIN) b = int32_t(std::max<int64_t>(b, bestAfter - 3 * int64_t(v[i]) + i));
        bestAfter = std::max<int64_t>(bestAfter, 3 * int64_t(v[i]) - i);
    }
    return a + b + 2 * c;
}

int32_t CountFlags(const uint8_t* image, int32_t width, int32_t height, int32_t stave, int32_t family) {
    if (stave < 0 || stave >= StaveCount) RaiseEngineFatal("a flag count on no stave");
    if (family != 0 && family != 1) RaiseEngineFatal("no flag family");
    if (!gBuffers.histograms &&
        !ArenaAlloc(&gBuffers.histograms, int64_t(kFlagSlopes) * (kMaxFlagBins + 1) * 4))
        RaiseEngineFatal("no memory for the flag projections");
    auto* all = static_cast<int32_t*>(gBuffers.histograms);
    int32_t bins[kFlagSlopes];
    int32_t best = -1;
    int32_t bestScore = INT32_MIN;
    for (int32_t s = 0; s < kFlagSlopes; s++) {
        int32_t* v = all + int64_t(s) * (kMaxFlagBins + 1);
        const int32_t shift = RoundSlope(kFlagSlopeX100[s], width);
        const int32_t n = std::min(kMaxFlagBins, height + shift);
        bins[s] = n;
        std::fill(v, v + n, 0);
        // A flag on a stem's top end (family 1) hangs from it and falls to the
        // right; one on its bottom end rises. Each family's lines run along its
        // flags, so every flag fills bins of its own. (Binned the other way
        // round, engraved flags of two to four strokes blur into one or two.)
        // The origin puts every pixel of the image in a bin: the lines through
        // the corners that start and end the slant land on 0 and n - 1 (before
        // the 633-bin cap, which drops the far end of very large images).
        for (int32_t r = 0; r < height; r++)
            for (int32_t j = 0; j < width; j++) {
                if (!image[int64_t(r) * width + j]) continue;
                const int32_t rise = RoundSlope(kFlagSlopeX100[s], j);
                const int32_t bin = family == 1 ? r - rise + shift : height - 1 - r - rise + shift;
                if (bin >= 0 && bin < n) v[bin]++;
            }
        const int32_t score = SlantProjectionScore(v, n);
        if (score > bestScore) {
            bestScore = score;
            best = s;
        }
    }
    if (best < 0) RaiseEngineFatal("no flag slope chosen");
    return CountProjectionFlags(all + int64_t(best) * (kMaxFlagBins + 1), bins[best], stave);
}

PrototypeResult ClassifyByPrototypes(const uint8_t* image, int32_t width, int32_t height, int32_t stave) {
    if (stave < 0 || stave >= StaveCount) RaiseEngineFatal("a symbol classified on no stave");
    const int64_t s = StaveSpace(stave);
    uint8_t features[kSymbolFeatureCount];
    ComputeSymbolFeatures(features, image, width, height, int32_t(s));
    const int32_t prototypes = SymbolPrototypeCount();
    int32_t count = 0;
    const int64_t w = int64_t(width) * 102400;
    const int64_t h = int64_t(height) * 102400;
    for (int32_t p = 0; p < prototypes; p++) {
        const SymbolPrototype& proto = SymbolPrototypeAt(p);
        if (proto.typeCode == kBracePrototypeClass) continue;
        if (s * proto.minWidthPct > w || w > s * proto.maxWidthPct) continue;
        if (s * proto.minHeightPct > h || h > s * proto.maxHeightPct) continue;
        const int64_t g = PrototypeDistance(features, proto.main, kGlyphFeatureCount);
        const int64_t shape =
            PrototypeDistance(features + kGlyphFeatureCount, proto.shape, kShapeFeatureCount);
        const int64_t raw = std::min<int64_t>(INT32_MAX, g + 8 * shape);
        if (raw - 300 > AcceptThreshold(proto.typeCode)) continue;
        auto* list = KeptCandidateRoom(count + 1);
        list[count++] = {int32_t(raw), p, proto.typeCode};
    }
    auto* list = static_cast<PrototypeCandidate*>(gBuffers.candidates);
    int32_t familyFlags[2] = {-1, -1};
    for (int32_t i = 0; i < count; i++) {
        if (!IsFlagClass(list[i].typeCode)) continue;
        const int32_t family = list[i].typeCode <= 64 ? 1 : 0;
        if (familyFlags[family] < 0) familyFlags[family] = CountFlags(image, width, height, stave, family);
        CorrectFlagCandidate(&list[i], familyFlags[family]);
    }
    return FillPrototypeResult(list, count);
}

PrototypeResult ClassifyTimeSignature(const uint8_t* image, int32_t stave, const CandidateBox& box,
                                      CandidateBox* numbersBox) {
    PrototypeResult none{};
    if (numbersBox) *numbersBox = box;
    const int32_t width = box.right - box.left;
    const int32_t height = box.bottom - box.top;
    const int32_t cx = (box.left + box.right) / 2;
    const int32_t middle = StaveMiddleY(stave, cx);
    const int32_t top = StaveLineY(stave, 0, cx);
    const int32_t bottom = StaveLineY(stave, StaveLineCount(stave) - 1, cx);
    NumberHalves h{};
    h.rows[0][0] = std::max(0, top - box.top);
    h.rows[0][1] = std::min(height, middle - top);
    h.rows[1][0] = std::max(0, middle - box.top);
    h.rows[1][1] = std::min(height, std::min(box.bottom, bottom) - box.top);
    if (h.rows[0][0] >= h.rows[0][1] || h.rows[1][0] >= h.rows[1][1]) return none;
    for (auto& c : h.columns) c[0] = 0, c[1] = width;
    const PrototypeResult whole = ReadNumberPair(image, width, stave, h);
    if (whole.count > 0 || !NumberColumns(image, width, stave, &h)) return whole;
    const PrototypeResult numbers = ReadNumberPair(image, width, stave, h);
    if (numbers.count > 0 && numbersBox) {
        numbersBox->left = box.left + std::min(h.columns[0][0], h.columns[1][0]);
        numbersBox->right = box.left + std::max(h.columns[0][1], h.columns[1][1]);
    }
    return numbers;
}

PrototypeResult ClassifySymbolImage(const uint8_t* image, const CandidateBox& box, int32_t* referenceRow,
                                    CandidateBox* symbolBox) {
    if (StaveCount <= 0) RaiseEngineFatal("a symbol classified on a page without staves");
    const int32_t width = box.right - box.left;
    const int32_t height = box.bottom - box.top;
    if (width <= 0 || height <= 0) RaiseEngineFatal("an empty symbol box");
    const int32_t cx = (box.left + box.right) / 2;
    const int32_t cy = (box.top + box.bottom) / 2;
    const int32_t stave = NearestStave(cy, cx);
    const int32_t p25 = StavePercent(stave, 25);
    const int32_t p80 = StavePercent(stave, 80);
    PrototypeResult result{};
    if (symbolBox) *symbolBox = box;
    if (StaveLineCount(stave) == 5 && std::abs(box.bottom - StaveLineY(stave, 4, cx)) <= p25 &&
        std::abs(box.top - StaveLineY(stave, 0, cx)) <= p25 && width >= p80)
        result = ClassifyTimeSignature(image, stave, box, symbolBox);
    if (result.count == 0) result = ClassifyByPrototypes(image, width, height, stave);
    int32_t row = cy;
    for (int32_t i = 0; i < result.count; i++) {
        const int32_t c = result.entries[i].typeCode;
        if (c < 90 || c > 95) continue;
        row = (c == 91 || c == 94) ? FlatReferenceRow(image, box) : CentroidRow(image, box);
        break;
    }
    if (referenceRow) *referenceRow = row;
    return result;
}

void ReleaseSymbolClassifier() {
    ArenaFree(&gBuffers.candidates);
    ArenaFree(&gBuffers.crop);
    ArenaFree(&gBuffers.histograms);
    gBuffers = ClassifierBuffers{};
}

}  // namespace engine
