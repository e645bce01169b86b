// linemetrics.cpp: line and glyph metrics (see linemetrics.h).
#include "engine/text/linemetrics.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/core/fixedmath.h"
#include "engine/text/languagemodel.h"
#include "engine/text/textclassifier.h"

namespace engine {

// Finds a text line's character sizes and reference lines by letting the candidates of its
// segments vote into bins, then costs each candidate against the winners. BuildLineMetrics drives
// it through the one shared gLine: sizes first, then the lines, because the size costs already
// thin out and reweight the candidates that vote for the lines. Logs of the votes are added over
// the segments; the peak gives the value, and its sharpness gives the confidence that later
// weights the cost. The segments are the cache's own and are changed in place. Getters and
// rescoring work only between a build and the next release.
static const int32_t kBins = 60;
static const int32_t kWidthBins = 45;
static const int32_t kSizeScale = 80;        // X and Y bins: 80 to U
static const int32_t kHeightBinOffset = 20;  // X bins start at 20/80 of U
static const int32_t kWidthBinOffset = 15;
static const int32_t kDefaultXPercent = 55;
static const int32_t kDefaultYPercent = 45;
static const int32_t kLineBinOffset[3] = {25, 60, 70};       // bin of the line at its expected place
static const int32_t kDefaultLinePercent[3] = {10, 45, 65};  // of U above the mean bottom
static const int32_t kSizeCostLimit = 1000;
static const int32_t kLineCostLimit = 2000;
static const int64_t kPruneCost = 25000;
static const int64_t kPruneMargin = 9000;
static const int32_t kFullMass = 1024;

// The segment pointers are borrowed from the segment cache, so only the array that holds them is
// freed here. votes and blocks exist only while EstimateReferenceLines runs.
struct LineMetricsState {
    int32_t segmentCount;
    int16_t* cuts;  // segmentCount + 1
    SegmentResult** segments;
    int32_t sizeUnit;
    bool ready;
    int32_t x, xConfidence, y, yConfidence;
    int32_t origin, end, blockCount;
    LineMetricItem* items;
    int64_t* votes;   // segmentCount x 60
    int64_t* blocks;  // blockCount x 60
};
static LineMetricsState gLine;

void ReleaseTextLineMetrics() {
    ArenaFree(&gLine.cuts);
    ArenaFree(&gLine.segments);
    ArenaFree(&gLine.items);
    ArenaFree(&gLine.votes);
    ArenaFree(&gLine.blocks);
    gLine = {};
}

// Keeps a caller from taking the zeroed state for real sizes and lines. The build itself reads
// gLine directly, as ready is set at its very end.
static void RequireReady() {
    if (!gLine.ready) RaiseEngineFatal("line metrics read before they were built");
}

bool AreLineMetricsReady() { return gLine.ready; }
int32_t GetLineSizeX() { return RequireReady(), gLine.x; }
int32_t GetLineSizeY() { return RequireReady(), gLine.y; }
int32_t GetLineSizeXConfidence() { return RequireReady(), gLine.xConfidence; }
int32_t GetLineSizeYConfidence() { return RequireReady(), gLine.yConfidence; }
int32_t LineMetricItemCount() { return RequireReady(), gLine.segmentCount; }

const LineMetricItem& LineMetricItemAt(int32_t i) {
    RequireReady();
    if (i < 0 || i >= gLine.segmentCount) RaiseEngineFatal("a line metric item outside the line");
    return gLine.items[i];
}

// The first item whose centre is at or right of x, else the last.
static const LineMetricItem& ItemAt(int32_t x) {
    // A gap between two characters goes to the one on its right. The fallback needs at least one
    // item, which BuildLineMetrics ensures by refusing an empty path.
    for (int32_t i = 0; i < gLine.segmentCount; i++)
        if (gLine.items[i].centre >= x) return gLine.items[i];
    return gLine.items[gLine.segmentCount - 1];
}

int32_t GetLowerLineAt(int32_t x) { return RequireReady(), ItemAt(x).line[0]; }

static int32_t Round(int64_t n, int64_t d) { return static_cast<int32_t>(RoundDiv(n, d)); }

static int32_t ClampToInt(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

static int32_t ClassOf(uint8_t character) {
    int32_t glyphClass = GlyphClassOfCharacter(character);
    if (glyphClass < 0) RaiseEngineFatal("a candidate character without a glyph class");
    return glyphClass;
}

// ---------------------------------------------------------------- votes

static int64_t Score(const SegmentResult& s, int32_t j) {
    // When the reference lines are voted on, metricCost already holds the size cost, so a
    // candidate of the wrong size weighs less there.
    return int64_t{s.metricCost[j]} + s.distance[j] - s.acceptanceBase[j];
}

// How much of a segment's vote each candidate carries (w), and the mass no
// candidate is sure enough to place (T), spread evenly.
static int32_t CandidateVoteWeights(const SegmentResult& s, int32_t* w) {
    if (s.count == 0) return kFullMass;
    int64_t best = std::min<int64_t>(Score(s, 0), kSegmentCostCap) * 9;
    if (best < 0) RaiseEngineFatal("a negative candidate cost in the line metrics");
    int32_t b = FallingCostCurve(ClampToInt(best));
    if (HasCharacterClass(s.character[0], kCouldBeGraphicClass)) b /= 2;
    int32_t likeness[kMaxGlyphCandidates];
    int64_t sum = 0;
    for (int32_t j = 0; j < s.count; j++) {
        // A candidate that scores better than the first is held at a difference of 0, so the first
        // always has the largest likeness, which is above 0 and keeps the division by sum valid.
        likeness[j] = FixedExpNeg(ClampToInt(std::max<int64_t>(0, Score(s, j) - Score(s, 0)) * 9 * 1024));
        sum += likeness[j];
    }
    // b is shared out by likeness: with b = 600 and two equal candidates each gets 300, and 424 is
    // returned as unplaced. Rounding down never places more than b.
    for (int32_t j = 0; j < s.count; j++) w[j] = static_cast<int32_t>(int64_t{b} * likeness[j] / sum);
    return kFullMass - b;
}

// How sharply a profile peaks at k: 0 for a flat profile, 1000 for a lone peak.
static int32_t PeakConfidence(const int32_t* v, int32_t n, int32_t k) {
    int64_t peak = v[k] / 1024;
    int64_t spread = 0;
    for (int32_t i = 0; i < n; i++) {
        if (i == k) continue;
        spread += RoundDiv(int64_t{std::min(std::abs(k - i), n / 8)} * v[i], n);
    }
    int64_t s = spread / 1024;
    if (s >= peak) return 0;
    // Mass counts more the farther it lies from the peak, up to n / 8 bins, so a broad peak loses
    // less than two distant ones. A peak of 1024 with s = 100 gives (1024 - 400) * 1000 / 1024 =
    // 609; once s reaches a quarter of the peak the confidence is 0.
    int64_t c = std::max<int64_t>(peak - 4 * s, 0) * 1000 / 1024;
    if (c > 1000) RaiseEngineFatal("a line metric confidence above 1000");
    return static_cast<int32_t>(c);
}

// On a tie the lowest bin wins.
static int32_t ArgMax(const int64_t* v, int32_t n) {
    int32_t k = 0;
    for (int32_t i = 1; i < n; i++)
        if (v[i] > v[k]) k = i;
    return k;
}

// Turns log-likelihoods into likelihoods relative to their peak and measures
// the peak.
static int32_t PeakOfLogProfile(const int64_t* logs, int32_t n, int32_t* k) {
    int32_t v[kBins];
    *k = ArgMax(logs, n);
    // Summed logs of a long line are far too large to turn back one by one; relative to the peak,
    // the best bin becomes e^0 and the others at most that. v has room for kBins, so n must not
    // exceed it.
    for (int32_t i = 0; i < n; i++) v[i] = FixedExpNeg(ClampToInt(logs[*k] - logs[i]));
    return PeakConfidence(v, n, *k);
}

static int32_t Height(const SegmentResult& s) { return s.bottom - s.top; }
static int32_t Width(const SegmentResult& s) { return s.right - s.left; }

// One size, X from the heights (block 4) or Y from the widths (block 5).
static void EstimateLineSize(int32_t block, int32_t bins, int32_t offset, int32_t* size, int32_t* confidence,
                             int32_t defaultPercent) {
    const int32_t U = gLine.sizeUnit;
    int64_t sums[kBins] = {};
    for (int32_t i = 0; i < gLine.segmentCount; i++) {
        const SegmentResult& s = *gLine.segments[i];
        int32_t w[kMaxGlyphCandidates];
        int32_t rest = CandidateVoteWeights(s, w);
        int32_t profile[kBins] = {};
        int32_t extent = block == 3 ? Height(s) : Width(s);
        for (int32_t j = 0; j < s.count; j++) {
            const GlyphMetricBlock& m = GlyphClassAt(ClassOf(s.character[j])).blocks[block];
            // The line size this character implies, in 1/80 of U. With U = 100, a height of 40 and
            // a position of 1024 it is 40 * 80 / 100 = 32, bin 12 after the offset of 20; a peak
            // there gives back 100 * 32 / 80 = 40.
            int32_t l = Round(int64_t{extent} * m.position * kSizeScale, int64_t{U} * 1024);
            if (l < offset || l >= offset + bins) {
                // A vote outside the bins joins the evenly spread rest, so the segment abstains by
                // that much.
                rest += w[j];
                continue;
            }
            int32_t width =
                std::max(1, Round(int64_t{extent} * m.spreadCoefficient * kSizeScale, int64_t{U} * 1024));
            AddGaussianVote(profile, l - offset, width, w[j], bins);
        }
        // Adding logs multiplies the segments' likelihoods, so the even share under the votes
        // limits how far one misread segment can pull down a bin the others agree on.
        AddToAllBins(profile, rest, bins);
        for (int32_t b = 0; b < bins; b++) sums[b] += FixedLn(static_cast<uint32_t>(profile[b]));
    }
    int32_t k = 0;
    // Confidence 0 means no usable peak: the size becomes 55% of U for X or 45% for Y, and the 0
    // becomes its weight in MetricsOf.
    int32_t c = PeakOfLogProfile(sums, bins, &k);
    *size = c > 0 ? Round(int64_t{U} * (k + offset), kSizeScale) : U * defaultPercent / 100;
    *confidence = c;
}

// Fills segment i's row of votes for line t, as logs, with positions relative to r, the mean
// bottom. The row is overwritten in full, so one matrix serves the three lines in turn without
// clearing.
static void VoteReferenceLine(int32_t i, int32_t r, int32_t t) {
    const int32_t U = gLine.sizeUnit;
    const SegmentResult& s = *gLine.segments[i];
    int32_t w[kMaxGlyphCandidates];
    int32_t rest = CandidateVoteWeights(s, w);
    int32_t profile[kBins] = {};
    int32_t edge = t == 0 ? s.bottom : s.top;
    for (int32_t j = 0; j < s.count; j++) {
        const GlyphMetricBlock& m = GlyphClassAt(ClassOf(s.character[j])).blocks[t];
        int64_t predicted = int64_t{edge} - r - Round(int64_t{Height(s)} * m.position, 1024);
        int32_t l = Round(kBins * predicted, U) + kLineBinOffset[t];
        if (l < 0 || l >= kBins) continue;
        int32_t width =
            std::max(1, Round(int64_t{Height(s)} * m.spreadCoefficient * kBins, int64_t{U} * 1024));
        AddGaussianVote(profile, l, width, w[j], kBins);
    }
    AddToAllBins(profile, rest, kBins);
    for (int32_t b = 0; b < kBins; b++)
        gLine.votes[int64_t{i} * kBins + b] = FixedLn(static_cast<uint32_t>(profile[b]));
}

// Blocks count from the first segment's left edge: origin 10 and centre 300 give 290 / 256, block
// 1. A centre left of the origin would fall into block 0 or a negative row, hence the fatal.
static int32_t BlockOf(const LineMetricItem& item) {
    int32_t f = (item.centre - gLine.origin) / kLineMetricBlockWidth;
    if (item.centre < gLine.origin) RaiseEngineFatal("a line metric item left of the line");
    return f;
}

// Neighbouring blocks share their votes, so a short block still sees the line.
static void SmoothVotesAcrossBlocks() {
    const int32_t n = gLine.blockCount;
    int64_t* v = nullptr;
    if (!ArenaAllocZeroed(&v, int64_t{n} * kBins * 8)) RaiseEngineFatal("no memory for the line metrics");
    for (int32_t i = 0; i < gLine.segmentCount; i++) {
        int32_t f = BlockOf(gLine.items[i]);
        for (int32_t b = 0; b < kBins; b++) v[size_t(f) * kBins + b] += gLine.votes[int64_t{i} * kBins + b];
    }
    for (int32_t f = 0; f < n; f++) {
        for (int32_t b = 0; b < kBins; b++) {
            // A block's own votes count twice and each neighbour's once; sums of 30, 60 and 90
            // give 240 / 4 = 60 in the middle and 120 / 3 = 40 at the left end. v stays unchanged
            // meanwhile, so no block sees a neighbour already smoothed.
            int64_t t = 2 * v[size_t(f) * kBins + b];
            if (f > 0) t += v[size_t(f - 1) * kBins + b];
            if (f + 1 < n) t += v[size_t(f + 1) * kBins + b];
            gLine.blocks[int64_t{f} * kBins + b] = (f == 0 || f == n - 1) ? t / 3 : t / 4;
        }
    }
    ArenaFree(&v);
}

static void PickReferenceLines(int32_t t, int32_t r) {
    const int32_t U = gLine.sizeUnit;
    int32_t previous = -1, line = 0, confidence = 0;
    for (int32_t i = 0; i < gLine.segmentCount; i++) {
        LineMetricItem& item = gLine.items[i];
        int32_t f = BlockOf(item);
        // Items of one block share one line, so the peak is searched again only when the block
        // changes.
        if (f != previous) {
            int32_t k = 0;
            confidence = PeakOfLogProfile(gLine.blocks + int64_t{f} * kBins, kBins, &k);
            line = confidence > 0 ? r + Round(int64_t{U} * (k - kLineBinOffset[t]), kBins)
                                  : r - U * kDefaultLinePercent[t] / 100;
            previous = f;
        }
        item.line[t] = line;
        item.confidence[t] = confidence;
    }
}

static void EstimateReferenceLines() {
    const int32_t n = gLine.segmentCount;
    if (!ArenaAllocZeroed(&gLine.votes, int64_t{n} * kBins * 8) ||
        !ArenaAllocZeroed(&gLine.blocks, int64_t{gLine.blockCount} * kBins * 8))
        RaiseEngineFatal("no memory for the line metrics");
    // The mean bottom only fixes where the bins lie; the votes then place the lines within them.
    int64_t bottoms = 0;
    for (int32_t i = 0; i < n; i++) bottoms += gLine.segments[i]->bottom;
    int32_t r = static_cast<int32_t>(bottoms / n);
    for (int32_t t = 0; t < 3; t++) {
        for (int32_t i = 0; i < n; i++) VoteReferenceLine(i, r, t);
        SmoothVotesAcrossBlocks();
        PickReferenceLines(t, r);
    }
    ArenaFree(&gLine.votes);
    ArenaFree(&gLine.blocks);
}

// ---------------------------------------------------------------- costs

enum MetricPairs { kSizePairs = 1, kLinePairs = 2, kAllPairs = 3 };

// Each value is the angle of an offset or line size against the segment's own extent, so it does
// not depend on the scale of the image. Pairs not asked for keep weight 0. Extents are raised to
// at least 1, so a flat box still gives an angle.
static GlyphMetrics MetricsOf(const SegmentResult& s, const LineMetricItem& item, int32_t pairs) {
    GlyphMetrics m{};
    int32_t h = std::max(1, Height(s)), w = std::max(1, Width(s));
    if (pairs & kLinePairs) {
        m.value[0] = FixedAtan2(s.bottom - item.line[0], h);
        m.value[1] = FixedAtan2(s.top - item.line[1], h);
        m.value[2] = FixedAtan2(s.top - item.line[2], h);
        for (int32_t t = 0; t < 3; t++) m.weight[t] = item.confidence[t];
    }
    if (pairs & kSizePairs) {
        m.value[3] = FixedAtan2(gLine.x, h);
        m.weight[3] = gLine.xConfidence;
        m.value[4] = FixedAtan2(gLine.y, w);
        m.weight[4] = gLine.yConfidence;
    }
    return m;
}

// In a segment that has a candidate below the limit, the others leave.
static void DropCandidatesAbove(SegmentResult* s, int32_t limit) {
    // Checked first so that this step cannot empty a segment: when every candidate is at or above
    // the limit, all stay.
    bool anyBelow = false;
    for (int32_t j = 0; j < s->count; j++) anyBelow |= s->metricCost[j] < limit;
    if (!anyBelow) return;
    for (int32_t j = 0; j < s->count;) {
        if (s->metricCost[j] >= limit)
            RemoveCandidate(s, j);
        else
            j++;
    }
}

// The five arrays run in parallel, one entry a candidate, so an array added to the segment must
// move here and in SwapCandidates too. The order of the rest is kept.
void RemoveCandidate(SegmentResult* s, int32_t k) {
    if (k < 0 || k >= s->count) RaiseEngineFatal("a candidate outside its segment");
    for (int32_t j = k; j + 1 < s->count; j++) {
        s->distance[j] = s->distance[j + 1];
        s->metricCost[j] = s->metricCost[j + 1];
        s->acceptanceBase[j] = s->acceptanceBase[j + 1];
        s->character[j] = s->character[j + 1];
        s->styleFlags[j] = s->styleFlags[j + 1];
    }
    s->count--;
}

static void SwapCandidates(SegmentResult* s, int32_t a, int32_t b) {
    std::swap(s->distance[a], s->distance[b]);
    std::swap(s->metricCost[a], s->metricCost[b]);
    std::swap(s->acceptanceBase[a], s->acceptanceBase[b]);
    std::swap(s->character[a], s->character[b]);
    std::swap(s->styleFlags[a], s->styleFlags[b]);
}

void SortCandidatesByMetric(SegmentResult* s) {
    // Sorts by the sum without the acceptance base, which is the sum ExtendBeam adds up and
    // expects in rising order.
    for (int32_t i = 0; i < s->count; i++) {
        int32_t least = i;
        for (int32_t j = i + 1; j < s->count; j++)
            if (int64_t{s->distance[j]} + s->metricCost[j] <
                int64_t{s->distance[least]} + s->metricCost[least])
                least = j;
        if (least != i) SwapCandidates(s, i, least);
    }
    if (s->count == 0) return;
    // Unlike the sort, the pruning subtracts the acceptance base. Scores of 500, 1400 and 1600
    // become 4500, 12600 and 14400: the second is 8100 above the first and stays, the third is
    // 9900 above and goes. A score over 2777 goes in any case, the first one's included, so a
    // segment can end up empty.
    int64_t best = 9 * Score(*s, 0);
    for (int32_t j = 0; j < s->count;) {
        int64_t v = 9 * Score(*s, j);
        if (v > kPruneCost || v - best > kPruneMargin)
            RemoveCandidate(s, j);
        else
            j++;
    }
}

void RescoreSegmentWithLineMetrics(SegmentResult* s) {
    RequireReady();
    // Costs all five pairs at once, and neither drop limit of the build applies; only the pruning
    // after the sort removes candidates.
    GlyphMetrics m = MetricsOf(*s, ItemAt((s->left + s->right) / 2), kAllPairs);
    for (int32_t j = 0; j < s->count; j++)
        s->metricCost[j] = GlyphMetricDistance(ClassOf(s->character[j]), m);
    SortCandidatesByMetric(s);
}

void BuildLineMetrics(const CutList& path, int32_t sizeUnit) {
    const int32_t n = path.count;
    if (n <= 0) RaiseEngineFatal("line metrics of a path without segments");
    if (sizeUnit <= 0) RaiseEngineFatal("line metrics without a size unit");
    ReleaseTextLineMetrics();
    gLine.segmentCount = n;
    gLine.sizeUnit = sizeUnit;
    if (!ArenaAllocZeroed(&gLine.cuts, (int64_t{n} + 1) * 2) ||
        !ArenaAllocZeroed(&gLine.segments, int64_t{n} * int64_t{sizeof(SegmentResult*)}) ||
        !ArenaAllocZeroed(&gLine.items, int64_t{n} * int64_t{sizeof(LineMetricItem)}))
        RaiseEngineFatal("no memory for the line metrics");
    std::memcpy(gLine.cuts, path.positions, (size_t(n) + 1) * 2);
    for (int32_t i = 0; i < n; i++) {
        // These pointers lead into the cache, so later lookups of the same cells see the costs,
        // order and removals made below.
        gLine.segments[i] = SegmentHashLookup(path.positions[i], path.positions[i + 1]);
        if (!gLine.segments[i]) RaiseEngineFatal("line metrics of a segment not in the cache");
    }
    gLine.origin = gLine.segments[0]->left;
    gLine.end = gLine.segments[n - 1]->right;
    // Every item's block must have its row, also for a segment reaching past the last.
    int32_t lastBlock = std::max(0, (gLine.end - gLine.origin) / kLineMetricBlockWidth);
    for (int32_t i = 0; i < n; i++) {
        const SegmentResult& s = *gLine.segments[i];
        gLine.items[i].centre = (s.left + s.right) / 2;
        gLine.items[i].width = s.right - s.left;
        lastBlock = std::max(lastBlock, (gLine.items[i].centre - gLine.origin) / kLineMetricBlockWidth);
    }
    gLine.blockCount = lastBlock + 1;

    EstimateLineSize(3, kBins, kHeightBinOffset, &gLine.x, &gLine.xConfidence, kDefaultXPercent);
    EstimateLineSize(4, kWidthBins, kWidthBinOffset, &gLine.y, &gLine.yConfidence, kDefaultYPercent);
    for (int32_t i = 0; i < n; i++) {
        SegmentResult* s = gLine.segments[i];
        GlyphMetrics m = MetricsOf(*s, gLine.items[i], kSizePairs);
        // Replaces any metric cost the segment had, while the line pass below adds to this one.
        for (int32_t j = 0; j < s->count; j++)
            s->metricCost[j] = GlyphMetricDistance(ClassOf(s->character[j]), m);
        DropCandidatesAbove(s, kSizeCostLimit);
    }

    EstimateReferenceLines();
    for (int32_t i = 0; i < n; i++) {
        SegmentResult* s = gLine.segments[i];
        GlyphMetrics m = MetricsOf(*s, gLine.items[i], kLinePairs);
        for (int32_t j = 0; j < s->count; j++)
            s->metricCost[j] += GlyphMetricDistance(ClassOf(s->character[j]), m);
        DropCandidatesAbove(s, kLineCostLimit);
    }
    for (int32_t i = 0; i < n; i++) SortCandidatesByMetric(gLine.segments[i]);
    gLine.ready = true;
}

}  // namespace engine
