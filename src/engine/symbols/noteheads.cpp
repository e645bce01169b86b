// noteheads.cpp: candidates classified against the notehead prototypes,
// weighed by the page's typical notehead widths, kept as objects of kind 2.
// After DetectNoteheads(): Noteheads holds the accepted heads of types 0, 1, 2
// and 4 in that order, each with its two points in the point index.
#include "engine/symbols/noteheads.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/prototypes.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// Kernel half heights: the tilted and upright shapes, the small one.
static const int32_t kNormalKernelPct = 45, kSmallKernelPct = 30;
static const int32_t kLargestBox = 10000;  // pixels a classified box may hold
static const int32_t kPrototypeFeatureWord = 6;
static const int32_t kPrototypeClassWord = 0, kPrototypeFamilyWord = 2;
static const int32_t kExcludedFamily = 2;
static const int32_t kNeighbourReach = 10;  // candidates either side compared in the width statistics
static const int32_t kWidthScale = 320;     // width index = width x 320 / 1000 % of the space
static const int32_t kStrongPeak = 6432;
static const int32_t kStrongestAmount = 2000;
static const int32_t kStrengthCap = 1000;
static const int32_t kZeroProfile[kNoteheadProfilePoints] =
    {};  // the second profile of the tilted and small shapes

// Per type slot (types 0, 1, 2, 4).
struct TypeConstants {
    int32_t baseCost;
    int32_t statisticsLimit;
    double boxHalfHeight;  // of the space
    double boxMargin;      // of the width, either side
};
static const TypeConstants kTypes[kNoteheadTypeCount] = {
    {1400, 3000, 0.62, 0.105},
    {1800, 2900, 0.62, 0.105},
    {1800, 3000, 0.66, 0.105},
    {1200, 2700, 0.41, 0.07 },
};

// The outline templates: (vertical, horizontal) in units of the head's height
// and width, closed.
static const double kUprightOval[15][2] = {
    {0,     -0.69},
    {-0.25, -0.63},
    {-0.41, -0.48},
    {-0.5,  -0.3 },
    {-0.5,  0.3  },
    {-0.41, 0.48 },
    {-0.25, 0.63 },
    {0,     0.69 },
    {0.25,  0.63 },
    {0.41,  0.48 },
    {0.5,   0.3  },
    {0.5,   -0.3 },
    {0.41,  -0.48},
    {0.25,  -0.63},
    {0,     -0.69}
};
static const double kTiltedOval[15][2] = {
    {0,     -0.69},
    {-0.25, -0.52},
    {-0.42, -0.23},
    {-0.49, -0.12},
    {-0.48, 0.45 },
    {-0.4,  0.61 },
    {-0.25, 0.68 },
    {0,     0.69 },
    {0.25,  0.52 },
    {0.42,  0.23 },
    {0.49,  -0.12},
    {0.48,  -0.45},
    {0.4,   -0.61},
    {0.25,  -0.68},
    {0,     -0.69}
};

NoteheadObject* Noteheads;
int32_t NoteheadCount;

struct NoteheadState {
    int32_t accumulators[kNoteheadTypeCount];
    int32_t typicalWidths[kNoteheadTypeCount];
    int32_t strengths[kNoteheadTypeCount];
};
static NoteheadState gHeads;
static NoteheadCandidateState& gC = NoteheadCandidates;

static int32_t DistanceLimit(int32_t slot) {
    const int32_t dominantPixels = (DominantSpace + 512) >> 10;
    switch (slot) {
    case 0: return dominantPixels <= 5 ? 3280 : 3440;
    case 1: return dominantPixels <= 12 ? 3390 : 3280;
    default: return 3000;
    }
}

int32_t NoteheadAcceptanceLimit(int32_t type) {
    const int32_t slot = NoteheadTypeSlot(type);
    return DistanceLimit(slot) + gHeads.accumulators[slot] / 8;
}
int32_t NoteheadTypicalWidth(int32_t type) { return gHeads.typicalWidths[NoteheadTypeSlot(type)]; }
int32_t NoteheadTypeStrength(int32_t type) { return gHeads.strengths[NoteheadTypeSlot(type)]; }

// The page box a candidate of `slot` is classified from: its row band and
// its columns widened either side. False when the box is empty or too large.
// Ink before column `keepFrom` or after `keepTo` (of the box) that no unbroken
// run of its row joins to the middle column between them (with `fromEdges`:
// to the nearer of the two) is read white.
struct NoteheadBox {
    int32_t top, left, height, width, keepFrom, keepTo, fromEdges;
};
static bool NoteheadGlyphBox(const NoteheadCandidate& c, int32_t slot, NoteheadBox* box) {
    const int64_t g = std::llround(double(StaveSpace(c.stave)) * kTypes[slot].boxHalfHeight);
    const int32_t top = int32_t((c.rowX1024 - g + 512) >> 10);
    const int32_t height = int32_t((c.rowX1024 + g + 512) >> 10) - top;
    const double spread = double(c.x1 - c.x0) * kTypes[slot].boxMargin;
    const int32_t left = int32_t(std::lround(c.x0 - spread));
    const int32_t width = int32_t(std::lround(c.x1 + spread)) - left +
                          1;  // both end columns, as the training tool cuts its samples
    if (height <= 0 || width <= 0 || int64_t(height) * width > kLargestBox) return false;
    if (height >= kGlyphSizeLimit || width >= kGlyphSizeLimit) return false;
    *box = {top, left, height, width, 0, width - 1, 0};
    return true;
}

// The same box with the ink of its widened margins that belongs to a
// neighbour read white. In a second the head beyond the stem reaches into the
// margin beside this head, parted from it by a white gap in its rows, and the
// whole box matched no head; stave lines and what touches the head stay.
// A hollow head of one voice beside the other voice's head on its step is
// the same; its runs are taken from its edges, as the middle column crosses
// the hole. Only normal and hollow heads the whole box rejects are tried so:
// the other shapes, tried bare, took pieces of thickened clusters of heads,
// and so did hollow heads whose runs started in the hole.
static NoteheadBox BareNoteheadBox(const NoteheadBox& box, const NoteheadCandidate& c, int32_t type) {
    NoteheadBox bare = box;
    bare.fromEdges = type == 1 ? 1 : 0;
    bare.keepFrom = std::max(0, c.x0 - box.left);
    bare.keepTo = std::min(box.width - 1, c.x1 - box.left);
    return bare;
}

static bool MatchedBareToo(int32_t type) { return type == 0 || type == 1; }

static void NoteheadBoxFeatures(const NoteheadBox& box, uint8_t* features) {
    uint8_t glyph[kLargestBox];
    RowBitsToBytes(glyph, box.top, box.left, box.height, box.width);
    const bool whole = box.keepFrom == 0 && box.keepTo == box.width - 1;
    for (int32_t y = 0; y < box.height && !whole; y++) {
        uint8_t* row = glyph + int64_t(y) * box.width;
        const int32_t centre = (box.keepFrom + box.keepTo) / 2;
        bool joined = true;
        for (int32_t x = box.fromEdges ? box.keepFrom : centre; x >= 0; x--) {
            joined = joined && row[x] != 0;
            if (!joined && x < box.keepFrom) row[x] = 0;
        }
        joined = true;
        for (int32_t x = box.fromEdges ? box.keepTo : centre; x < box.width; x++) {
            joined = joined && row[x] != 0;
            if (!joined && x > box.keepTo) row[x] = 0;
        }
    }
    ComputeGlyphFeatures(features, nullptr, nullptr, glyph, box.width, box.height);
}

// The best distance of the features to the prototypes of `type`, or
// kRejectedCost when even that is too far.
static int32_t MatchNoteheadPrototypes(const uint8_t* features, int32_t type) {
    // Every prototype compared is of `type`, so the best is held to this limit.
    const int64_t limit = DistanceLimit(NoteheadTypeSlot(type));
    bool any = false;
    uint32_t best = 0;
    for (int32_t p = 0; p < NoteheadPrototypeCount(); p++) {
        const NoteheadPrototype& proto = NoteheadPrototypeAt(p);
        if (proto.words[kPrototypeFamilyWord] == kExcludedFamily || proto.words[kPrototypeClassWord] != type)
            continue;
        // Only a distance below the best so far and within the limit matters:
        // one cut short lies above the limit, as does the best unless some
        // prototype is within it, and then that one is worked out in full.
        const uint32_t d = PrototypeDistanceWithin(
            features, reinterpret_cast<const uint32_t*>(&proto.words[kPrototypeFeatureWord]),
            kGlyphFeatureCount, any ? std::min(int64_t{best} - 1, limit) : limit);
        if (!any || d < best) {
            best = d;
            any = true;
        }
    }
    if (!any) RaiseEngineFatal("no notehead prototype of a candidate's type");
    if (best > uint64_t(limit)) return kRejectedCost;
    return int32_t(best);
}

int32_t ClassifyNoteheadCandidate(const NoteheadCandidate& c, int32_t type) {
    NoteheadBox box;
    if (!NoteheadGlyphBox(c, NoteheadTypeSlot(type), &box)) return kRejectedCost;
    uint8_t features[kGlyphFeatureCount];
    NoteheadBoxFeatures(box, features);
    const int32_t cost = MatchNoteheadPrototypes(features, type);
    if (cost < kRejectedCost || !MatchedBareToo(type)) return cost;
    NoteheadBoxFeatures(BareNoteheadBox(box, c, type), features);
    return MatchNoteheadPrototypes(features, type);
}

// The features of every box classified on this page, so that a box that
// candidates of several types share (types with the same box shape find
// many of the same heads) is resampled once. Open addressing over a table
// of at least twice as many slots as boxes. The used flags are an array of
// their own, so that only they are cleared: on a dense page the slots run to
// tens of megabytes, most of them never touched.
struct NoteheadFeatureCache {
    struct Slot {
        NoteheadBox box;
        uint8_t features[kGlyphFeatureCount];
    };
    Slot* slots;
    uint8_t* used;
    uint32_t mask;
};

static uint32_t HashNoteheadBox(const NoteheadBox& b) {
    uint32_t h = 2166136261u;
    for (int32_t v : {b.top, b.left, b.height, b.width, b.keepFrom, b.keepTo, b.fromEdges})
        h = (h ^ uint32_t(v)) * 16777619u;
    return h ^ (h >> 15);
}

static bool SameNoteheadBox(const NoteheadBox& a, const NoteheadBox& b) {
    return a.top == b.top && a.left == b.left && a.height == b.height && a.width == b.width &&
           a.keepFrom == b.keepFrom && a.keepTo == b.keepTo && a.fromEdges == b.fromEdges;
}

static const uint8_t* CachedNoteheadFeatures(NoteheadFeatureCache* cache, const NoteheadBox& box) {
    for (uint32_t at = HashNoteheadBox(box) & cache->mask;; at = (at + 1) & cache->mask) {
        NoteheadFeatureCache::Slot& slot = cache->slots[at];
        if (cache->used[at]) {
            if (SameNoteheadBox(slot.box, box)) return slot.features;
            continue;
        }
        cache->used[at] = 1;
        slot.box = box;
        NoteheadBoxFeatures(box, slot.features);
        return slot.features;
    }
}

void ClassifyNoteheadCandidates() {
    int64_t candidates = 0;
    for (int32_t t = 0; t < kNoteheadTypeCount; t++) candidates += gC.counts[t];
    int64_t boxes = candidates;
    for (int32_t t = 0; t < kNoteheadTypeCount; t++)
        if (MatchedBareToo(kNoteheadTypes[t])) boxes += gC.counts[t];  // their bare boxes too
    uint32_t slots = 2;
    while (slots < 2 * boxes && slots < (1u << 30)) slots *= 2;
    NoteheadFeatureCache cache{nullptr, nullptr, slots - 1};
    if (!ArenaAlloc(&cache.slots, int64_t(slots) * int64_t(sizeof(NoteheadFeatureCache::Slot))) ||
        !ArenaAllocZeroed(&cache.used, int64_t(slots))) {
        ArenaFree(&cache.slots);
        RaiseEngineFatal("no memory for the notehead features");
    }
    for (int32_t t = 0; t < kNoteheadTypeCount; t++) {
        NoteheadCandidate* table = gC.tables[t];
        for (int32_t i = 0; i < gC.counts[t]; i++) {
            NoteheadBox box;
            if (!NoteheadGlyphBox(table[i], t, &box)) {
                table[i].cost = kRejectedCost;
                continue;
            }
            table[i].cost = MatchNoteheadPrototypes(CachedNoteheadFeatures(&cache, box), kNoteheadTypes[t]);
            if (table[i].cost >= kRejectedCost && MatchedBareToo(kNoteheadTypes[t]))
                table[i].cost = MatchNoteheadPrototypes(
                    CachedNoteheadFeatures(&cache, BareNoteheadBox(box, table[i], kNoteheadTypes[t])),
                    kNoteheadTypes[t]);
        }
    }
    ArenaFree(&cache.slots);
    ArenaFree(&cache.used);
}

static bool CandidateLess(const NoteheadCandidate& a, const NoteheadCandidate& b) {
    const bool ra = a.cost >= kRejectedCost, rb = b.cost >= kRejectedCost;
    if (ra != rb) return rb;
    if (a.stave != b.stave) return a.stave < b.stave;
    if (a.position != b.position) return a.position < b.position;
    if (a.x0 != b.x0) return a.x0 < b.x0;
    return a.x1 < b.x1;
}

// The width in 1/32 of the stave's space.
static int32_t WidthIndex(const NoteheadCandidate& c) {
    const int32_t p = std::max(1, SpacePercentToPixels(1000, StaveSpace(c.stave)));
    const int32_t index = int32_t(RoundDiv(int64_t(c.x1 - c.x0) * kWidthScale, p));
    if (index < 1 || index >= kWidthBins) RaiseEngineFatal("a notehead width outside the histogram");
    return index;
}

static bool PositionCounted(int32_t stave, int32_t position) {
    const int32_t lines = StaveLineCount(stave);
    if (lines == 5) return position >= -15 && position <= 15;
    return position >= -1 && position <= 2 * lines - 1;
}

// The four histograms: per stave position, a candidate of cost below its
// type's statistics limit adds its weight unless an overlapping neighbour
// of that position fits its own type better.
static void BuildWidthHistograms(int32_t histograms[kNoteheadTypeCount][kWidthBins]) {
    std::vector<NoteheadCandidate> all;
    for (int32_t t = 0; t < kNoteheadTypeCount; t++)
        for (int32_t i = 0; i < gC.counts[t]; i++) {
            NoteheadCandidate c = gC.tables[t][i];
            c.type = t;  // the slot while merged
            if (c.cost < kRejectedCost) all.push_back(c);
        }
    std::stable_sort(all.begin(), all.end(), CandidateLess);
    for (size_t g0 = 0; g0 < all.size();) {
        size_t g1 = g0;
        while (g1 < all.size() && all[g1].stave == all[g0].stave && all[g1].position == all[g0].position)
            g1++;
        if (PositionCounted(all[g0].stave, all[g0].position)) {
            for (size_t n = g0; n < g1; n++) {
                const NoteheadCandidate& c = all[n];
                const int32_t limit = kTypes[c.type].statisticsLimit;
                if (c.cost >= limit) continue;
                const int32_t own = c.cost - kTypes[c.type].baseCost;
                bool beaten = false;
                size_t from = n >= g0 + kNeighbourReach ? n - kNeighbourReach : g0;
                size_t to = std::min(g1, n + kNeighbourReach + 1);
                for (size_t m = from; m < to && !beaten; m++) {
                    const NoteheadCandidate& o = all[m];
                    beaten = m != n && o.x0 < c.x1 && c.x0 < o.x1 && o.cost - kTypes[o.type].baseCost < own;
                }
                if (beaten) continue;
                const int64_t closeness = RoundDiv(int64_t(limit - c.cost) * (limit - c.cost), limit);
                histograms[c.type][WidthIndex(c)] += int32_t(RoundDiv(closeness * 300, limit));
            }
        }
        g0 = g1;
    }
}

// The typical width (1/64 space: the sum of the half-peak bounds) and how
// clearly the histogram peaks.
static void MeasurePeak(const int32_t* h, int32_t* width, int32_t* strength) {
    const int32_t p = ArgMaxRange(h, 1, kWidthBins - 1);
    int32_t i = 0;
    while (i < kWidthBins - 1 && int64_t(h[i]) * 2 < h[p]) i++;
    int32_t j = kWidthBins - 1;
    while (j > p && int64_t(h[j]) * 2 < h[p]) j--;
    *width = i + j;
    static const int32_t kPeakWeights[7] = {1, 2, 3, 4, 3, 2, 1};
    int64_t b = 0;
    for (int32_t o = -3; o <= 3; o++)
        if (p + o >= 0 && p + o < kWidthBins - 1) b += int64_t(kPeakWeights[o + 3]) * h[p + o];
    const double x = 1.0 - 3.0 * (j - i) / p;
    *strength = x > 0 && b >= kStrongPeak ? int32_t((double(b) / 32.0 - 200.0) * x) : 0;
}

void PenaliseNoteheadWidths(int32_t type, int32_t amount, int32_t low, int32_t mid, int32_t high) {
    const int32_t slot = NoteheadTypeSlot(type);
    gHeads.accumulators[slot] += amount;
    for (int32_t i = 0; i < gC.counts[slot]; i++) {
        NoteheadCandidate& c = gC.tables[slot][i];
        const int32_t l = WidthIndex(c) * 200;
        double x = 0;
        if (low > 0 && l < mid)
            x = double(mid - l) / double(mid - low);
        else if (high > 0 && l > mid)
            x = double(l - mid) / double(high - mid);
        c.cost += int32_t(x * x * amount);
    }
}

void WeighNoteheadWidths() {
    int32_t histograms[kNoteheadTypeCount][kWidthBins] = {};
    for (int32_t& a : gHeads.accumulators) a = 0;
    BuildWidthHistograms(histograms);
    int32_t* w = gHeads.typicalWidths;
    int32_t* s = gHeads.strengths;
    for (int32_t t = 0; t < kNoteheadTypeCount; t++) MeasurePeak(histograms[t], &w[t], &s[t]);
    const int32_t normal = NoteheadTypeSlot(0), small = NoteheadTypeSlot(4);
    const int32_t upright = NoteheadTypeSlot(2), second = NoteheadTypeSlot(1);
    // Normal and small heads part at a width between their typical widths.
    if (s[normal] + s[small] > 0) {
        const int32_t amount = std::min(s[normal] + s[small], kStrongestAmount);
        const int64_t boundary = RoundDiv(
            int64_t(s[small]) * w[small] * 125 + int64_t(s[normal]) * w[normal] * 80, s[normal] + s[small]);
        for (int32_t i = 0; i < gC.counts[small]; i++)
            if (WidthIndex(gC.tables[small][i]) * 200 > boundary) gC.tables[small][i].cost += amount;
        for (int32_t i = 0; i < gC.counts[normal]; i++)
            if (WidthIndex(gC.tables[normal][i]) * 200 < boundary) gC.tables[normal][i].cost += amount;
    }
    for (int32_t t = 0; t < kNoteheadTypeCount; t++) s[t] = std::clamp(s[t], 0, kStrengthCap);
    for (int32_t t = 0; t < kNoteheadTypeCount; t++)
        if (s[t] > 0) PenaliseNoteheadWidths(kNoteheadTypes[t], s[t], w[t] * 80, w[t] * 100, w[t] * 125);
    // Without their own peak, the other normal shapes are measured against type 0's.
    if (s[normal] > 0) {
        if (s[second] < 1)
            PenaliseNoteheadWidths(1, s[normal] / 2, w[normal] * 80, w[normal] * 110, w[normal] * 170);
        if (s[upright] < 1)
            PenaliseNoteheadWidths(2, s[normal] / 2, w[normal] * 90, w[normal] * 120, w[normal] * 210);
    }
}

void AddNoteheadObjects(int32_t type) {
    const int32_t slot = NoteheadTypeSlot(type);
    const int32_t limit = NoteheadAcceptanceLimit(type);
    const PageBitmap& page = CurrentPage();
    for (int32_t i = 0; i < gC.counts[slot]; i++) {
        const NoteheadCandidate& c = gC.tables[slot][i];
        const int32_t row = (c.rowX1024 + 512) >> 10;
        if (c.cost >= limit || row < 0 || row >= page.height || c.x0 < 0 || c.x1 >= page.width) continue;
        NoteheadObject o{};
        o.x0 = c.x0;
        o.x1 = c.x1;
        o.row = row;
        o.stave = c.stave;
        o.position = c.position;
        o.type = type;
        o.cost = c.cost;
        o.firstAttachY = o.firstAttachX = o.secondAttachY = o.secondAttachX = -1;
        Noteheads[NoteheadCount++] = o;
    }
}

// The candidate steps for every position item: the kernels of an item's stave
// are built once and kept while the items stay on it.
void FindNoteheadCandidates() {
    const PageBitmap& page = CurrentPage();
    BuildRightProfiles();
    PrepareNoteheadCandidates(page.width);
    CollectHorizontalRuns();
    BuildNoteheadPositions(StaveCount, LedgerLineCount());
    ProfileKernel* k = gC.kernels;
    for (int32_t n = 0; n < gC.itemCount; n++) {
        const NoteheadPositionItem item = gC.items[n];
        if (item.end <= item.first) continue;
        CollectRunEnds(item);
        BuildProfileKernel(&k[kTiltedLeftKernel], kNormalKernelPct, item.stave, NoteheadLeftProfile(0),
                           kZeroProfile);
        BuildProfileKernel(&k[kTiltedRightKernel], kNormalKernelPct, item.stave, NoteheadRightProfile(0),
                           kZeroProfile);
        BuildProfileKernel(&k[kUprightLeftKernel], kNormalKernelPct, item.stave, NoteheadLeftProfile(1),
                           NoteheadLeftProfile(1));
        BuildProfileKernel(&k[kUprightRightKernel], kNormalKernelPct, item.stave, NoteheadRightProfile(1),
                           NoteheadRightProfile(1));
        BuildProfileKernel(&k[kSmallLeftKernel], kSmallKernelPct, item.stave, NoteheadLeftProfile(2),
                           kZeroProfile);
        BuildProfileKernel(&k[kSmallRightKernel], kSmallKernelPct, item.stave, NoteheadRightProfile(2),
                           kZeroProfile);
        NoteheadEdgeResponses(item, k[kTiltedLeftKernel], k[kTiltedRightKernel]);
        PairNoteheadEdges(item, 0);
        PairNoteheadEdges(item, 1);
        NoteheadEdgeResponses(item, k[kUprightLeftKernel], k[kUprightRightKernel]);
        PairNoteheadEdges(item, 2);
        NoteheadEdgeResponses(item, k[kSmallLeftKernel], k[kSmallRightKernel]);
        PairNoteheadEdges(item, 4);
    }
}

void DetectNoteheads() {
    ReleaseNoteheadObjects();
    const PageBitmap& page = CurrentPage();
    // Without trained prototypes no candidate can be judged: no heads.
    if (NoteheadPrototypeCount() == 0 || StaveCount == 0 || page.width < 3) return;
    FindNoteheadCandidates();
    int64_t accepted = 0;
    ClassifyNoteheadCandidates();
    for (int32_t t = 0; t < kNoteheadTypeCount; t++) {
        NoteheadCandidate* table = gC.tables[t];
        std::stable_sort(table, table + gC.counts[t], CandidateLess);
        while (gC.counts[t] > 0 && table[gC.counts[t] - 1].cost >= kRejectedCost) gC.counts[t]--;
        accepted += gC.counts[t];
    }
    WeighNoteheadWidths();
    if (accepted == 0) return;
    if (!ArenaAllocZeroed(&Noteheads, accepted * int64_t(sizeof(NoteheadObject))))
        RaiseEngineFatal("no memory for the noteheads");
    for (int32_t type : kNoteheadTypes) AddNoteheadObjects(type);
    for (int32_t i = 0; i < NoteheadCount; i++) {
        PointIndexAdd(kPointHeadLeft, i, Noteheads[i].row, Noteheads[i].x0);
        PointIndexAdd(kPointHeadRight, i, Noteheads[i].row, Noteheads[i].x1);
    }
}

static void CheckIndex(int32_t index) {
    if (index < 0 || index >= NoteheadCount || !Noteheads) RaiseEngineFatal("notehead outside the table");
}

NoteheadObject& HeadAt(int32_t index) {
    CheckIndex(index);
    return Noteheads[index];
}
int32_t GetNoteheadX0(int32_t index) {
    CheckIndex(index);
    return Noteheads[index].x0;
}
int32_t GetNoteheadX1(int32_t index) {
    CheckIndex(index);
    return Noteheads[index].x1;
}
int32_t GetNoteheadRow(int32_t index) {
    CheckIndex(index);
    return Noteheads[index].row;
}
int32_t GetNoteheadType(int32_t index) {
    CheckIndex(index);
    return Noteheads[index].type;
}

int32_t GetNoteheadScore(int32_t index) {
    CheckIndex(index);
    const NoteheadObject& o = Noteheads[index];
    const int32_t base = kTypes[NoteheadTypeSlot(o.type)].baseCost;
    const int32_t range = std::max(1, NoteheadAcceptanceLimit(o.type) - base);
    return int32_t(RoundDiv(int64_t(std::max(0, o.cost - base)) * 1024, range));
}

int32_t GetNoteheadOutline(int32_t index, OutlineTriangle* out) {
    CheckIndex(index);
    if (!out) RaiseEngineFatal("no room for an outline");
    const NoteheadObject& o = Noteheads[index];
    const double(*shape)[2] = o.type == 2 ? kUprightOval : kTiltedOval;
    const double k = o.type == 4 ? 1.0 : 1.25;
    const int64_t s = StaveSpace(o.stave);
    const int64_t middle = int64_t(o.x0 + o.x1) * 512 + 512;
    auto pointY = [&](int32_t p) {
        return int32_t((int64_t(o.row) * 1024 + 512 + std::llround(shape[p][0] * k * double(s)) + 1024) >>
                       10);
    };
    auto pointX = [&](int32_t p) {
        return int32_t((middle + std::llround(shape[p][1] * 1088.0 * double(o.x1 - o.x0) / 1.38)) >> 10);
    };
    const int32_t cy = o.row, cx = int32_t(middle >> 10);
    for (int32_t i = 0; i < kNoteheadOutlineTriangles; i++)
        out[i] = {pointY(i), pointX(i), pointY(i + 1), pointX(i + 1), cy, cx};
    return kNoteheadOutlineTriangles;
}

void ReleaseNoteheadObjects() {
    ArenaFree(&Noteheads);
    NoteheadCount = 0;
    ReleaseNoteheadCandidates();
    gHeads = {};
}

}  // namespace engine
