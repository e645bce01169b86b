// glyphclassifier.cpp: glyph classification and word style scores (see
// glyphclassifier.h).
#include "engine/text/glyphclassifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/text/languagemodel.h"
#include "engine/text/segmentcache.h"
#include "engine/text/textclassifier.h"

namespace engine {

// Stage margins, in raw feature distance (groups, models) or in cost (x 9).
static const int64_t kGroupScanMargin = 300;
static const int64_t kGroupKeepMargin = 500;
static const int64_t kGroupKeepStep = 4;
static const int64_t kModelScanMargin = 600;
static const int64_t kModelKeepMargin = 800;
static const int64_t kModelKeepStep = 20;
static const int64_t kPrototypeAcceptCost = 20000;
static const int64_t kPrototypeMarginCost = 9431;
// Quote marks are small and read from almost any speck: they must fit better.
static const int64_t kQuotePenalty = 400;
static const int32_t kLargestStageDistance = 32767;
static const int32_t kAspectFeature = kGlyphFeatureCount;  // features 90 .. 95
static const int32_t kUnstyledCost = 16000;
static const int32_t kCostCap = 3072;
static const int32_t kInkDeviationCap = 16000;

struct StageEntry {
    int32_t distance;  // 0 .. 32767
    int32_t number;
};

// A stage list that, once full, keeps its best entries.
struct StageList {
    StageEntry entries[kGlyphStageRoom];
    int32_t count;

    void Add(int64_t distance, int32_t number) {
        int32_t d = static_cast<int32_t>(std::min<int64_t>(distance, kLargestStageDistance));
        if (count < kGlyphStageRoom) {
            entries[count++] = {d, number};
            return;
        }
        int32_t worst = 0;
        for (int32_t i = 1; i < count; i++)
            if (entries[i].distance > entries[worst].distance) worst = i;
        if (d < entries[worst].distance) entries[worst] = {d, number};
    }
    void Sort() {
        std::stable_sort(entries, entries + count,
                         [](const StageEntry& a, const StageEntry& b) { return a.distance < b.distance; });
    }
    // Keeps entry 0 and the following ones while d(i) - d(0) + step x i stays
    // within the margin.
    void KeepNear(int64_t margin, int64_t step) {
        int32_t kept = std::min(count, 1);
        while (kept < count && entries[kept].distance - entries[0].distance + step * kept <= margin) kept++;
        count = kept;
    }
};

struct ClassifierWork {
    StageList groups, models, prototypes;
    uint8_t features[kPrototypeFeatures];
    uint8_t coarse[kModelFeatures];
    uint8_t strokes[kGroupFeatures];
};
static ClassifierWork gWork;

int32_t GlyphAspectCode(int32_t width, int32_t height) {
    return static_cast<int32_t>(RoundDiv(int64_t{FixedAtan2(width, height)} * 160, 1024));
}

static int64_t IntSqrtFloor(uint64_t x) {
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
    while (r * r > x) r--;
    while ((r + 1) * (r + 1) <= x) r++;
    return static_cast<int64_t>(r);
}

int32_t GlyphInkMeasure(const uint8_t* image, int32_t width, int32_t height) {
    int64_t sum = 0;
    for (int64_t i = 0; i < int64_t{width} * height; i++) sum += image[i];
    if (sum == 0 || height <= 0) return 0;
    uint64_t x = static_cast<uint64_t>(sum) * 16384;
    int32_t k = 0;
    while (x <= 0x1FFFFFFCu) {
        x <<= 2;
        k++;
    }
    int64_t r = IntSqrtFloor(x);
    int64_t half = (int64_t{1} << k) / 2;
    return static_cast<int32_t>((r + half) / (int64_t{1} << k) / height);
}

// Glyphs read before, with what they were read as. A page of fret numbers or
// lyrics shows the same few characters in the same pixels thousands of times,
// and a reading depends only on the pixels and the classifier's enabled
// records: the memo is emptied when TextClassifierGeneration moves on, and at
// EngineRelease. Images are kept as bits, and only images of 0s and 1s.
static const int32_t kMemoLargestEntries = 50000;

struct MemoEntry {
    int32_t width, height;
    size_t bitsAt;  // into GlyphMemo::bits
    SegmentResult result;
};

struct GlyphMemo {
    uint32_t generation = 0;
    std::vector<MemoEntry> entries;
    std::vector<uint8_t> bits;
    std::unordered_multimap<uint64_t, int32_t> byHash;
    std::vector<uint8_t> packed;  // the glyph being looked up
};
static GlyphMemo gMemo;

void ReleaseGlyphMemo() { gMemo = {}; }

// The image as bits, row after row; false when a byte is other than 0 or 1.
static bool PackGlyph(const uint8_t* image, int32_t width, int32_t height, std::vector<uint8_t>* out) {
    const int64_t pixels = int64_t{width} * height;
    out->assign(size_t((pixels + 7) / 8), 0);
    for (int64_t i = 0; i < pixels; i++) {
        if (image[i] > 1) return false;
        (*out)[size_t(i / 8)] |= uint8_t(image[i] << (i % 8));
    }
    return true;
}

static uint64_t GlyphHash(const std::vector<uint8_t>& packed, int32_t width, int32_t height) {
    uint64_t h = 14695981039346656037ull ^ (uint64_t(uint32_t(width)) << 32 | uint32_t(height));
    for (uint8_t b : packed) h = (h ^ b) * 1099511628211ull;
    return h;
}

static const MemoEntry* FindInMemo(uint64_t hash, int32_t width, int32_t height) {
    auto [from, to] = gMemo.byHash.equal_range(hash);
    for (auto it = from; it != to; ++it) {
        const MemoEntry& e = gMemo.entries[size_t(it->second)];
        if (e.width == width && e.height == height &&
            std::memcmp(gMemo.bits.data() + e.bitsAt, gMemo.packed.data(), gMemo.packed.size()) == 0)
            return &e;
    }
    return nullptr;
}

// Writes what ClassifyGlyph writes: the count, the ink and the candidates.
static void CopyReading(const SegmentResult& from, SegmentResult* to) {
    to->count = from.count;
    to->ink = from.ink;
    for (int32_t i = 0; i < from.count; i++) {
        to->character[i] = from.character[i];
        to->distance[i] = from.distance[i];
        to->metricCost[i] = from.metricCost[i];
        to->acceptanceBase[i] = from.acceptanceBase[i];
        to->styleFlags[i] = from.styleFlags[i];
    }
}

static void AddToMemo(uint64_t hash, int32_t width, int32_t height, const SegmentResult& result) {
    if (int64_t(gMemo.entries.size()) >= kMemoLargestEntries) return;
    MemoEntry e{width, height, gMemo.bits.size(), {}};
    CopyReading(result, &e.result);
    gMemo.bits.insert(gMemo.bits.end(), gMemo.packed.begin(), gMemo.packed.end());
    gMemo.byHash.emplace(hash, int32_t(gMemo.entries.size()));
    gMemo.entries.push_back(e);
}

static bool IsQuote(uint8_t c) { return c == '\'' || c == '"'; }

// The largest distance a stage still looks at: one within the tree's limit and
// within `margin` of the best so far. A larger one changes neither the best
// nor the list, so its sum may stop early.
static int64_t StageLimit(int64_t treeLimit, int64_t best, int64_t margin) {
    return best == INT64_MAX ? treeLimit : std::min(treeLimit, best + margin);
}

// The same for a prototype, whose raw distance d counts as d + quote: kept
// only while (d + quote - base) x 9 <= accept cost and (d + quote - best) x 9
// <= margin cost, that is while d + quote - base <= accept cost / 9 and
// d + quote - best <= margin cost / 9 (rounded down).
static int64_t PrototypeLimit(const GlyphPrototypeRecord& prototype, int64_t best) {
    const int64_t quote = IsQuote(prototype.character) ? kQuotePenalty : 0;
    const int64_t accepted = kPrototypeAcceptCost / kGlyphDistanceWeight + prototype.acceptanceBase - quote;
    if (best == INT64_MAX) return accepted;
    return std::min(accepted, best + kPrototypeMarginCost / kGlyphDistanceWeight - quote);
}

static void ReadGlyph(const uint8_t* image, int32_t width, int32_t height, SegmentResult* result) {
    ClassifierWork& w = gWork;
    std::memset(w.features, 0, sizeof w.features);
    ComputeGlyphFeatures(w.features, w.coarse, w.strokes, image, width, height);
    uint8_t aspect = static_cast<uint8_t>(GlyphAspectCode(width, height));
    for (int32_t i = kAspectFeature; i < kPrototypeFeatures; i++) w.features[i] = aspect;
    result->ink = GlyphInkMeasure(image, width, height);

    w.groups.count = 0;
    int64_t best = INT64_MAX;
    for (int32_t g = 0; g < GlyphGroupCount(); g++) {
        const GlyphGroupRecord& group = GlyphGroupAt(g);
        if (!group.active) continue;
        const int64_t limit = GlyphTreeLimit(group.limitBase, group.limitSlope);
        int64_t d = PrototypeDistanceWithin(w.strokes, group.features, kGroupFeatures,
                                            StageLimit(limit, best, kGroupScanMargin));
        if (d > limit) continue;
        best = std::min(best, d);
        if (d - best <= kGroupScanMargin) w.groups.Add(d, g);
    }
    if (w.groups.count == 0) return;
    w.groups.Sort();
    w.groups.KeepNear(kGroupKeepMargin, kGroupKeepStep);

    w.models.count = 0;
    best = INT64_MAX;
    for (int32_t i = 0; i < w.groups.count; i++) {
        const GlyphGroupRecord& group = GlyphGroupAt(w.groups.entries[i].number);
        for (int32_t m = group.first; m < group.end; m++) {
            const GlyphModelRecord& model = GlyphModelAt(m);
            if (!model.active) continue;
            const int64_t limit = GlyphTreeLimit(model.limitBase, model.limitSlope);
            int64_t d = PrototypeDistanceWithin(w.coarse, model.features, kModelFeatures,
                                                StageLimit(limit, best, kModelScanMargin));
            if (d > limit) continue;
            best = std::min(best, d);
            if (d - best <= kModelScanMargin) w.models.Add(d, m);
        }
    }
    if (w.models.count == 0) return;
    w.models.Sort();
    w.models.KeepNear(kModelKeepMargin, kModelKeepStep);

    w.prototypes.count = 0;
    best = INT64_MAX;
    for (int32_t i = 0; i < w.models.count; i++) {
        const GlyphModelRecord& model = GlyphModelAt(w.models.entries[i].number);
        for (int32_t p = model.first; p < model.end; p++) {
            const GlyphPrototypeRecord& prototype = GlyphPrototypeAt(p);
            if (!prototype.active) continue;
            int64_t d = PrototypeDistanceWithin(w.features, prototype.features, kPrototypeFeatures,
                                                PrototypeLimit(prototype, best));
            if (IsQuote(prototype.character)) d += kQuotePenalty;
            if ((d - prototype.acceptanceBase) * kGlyphDistanceWeight > kPrototypeAcceptCost) continue;
            best = std::min(best, d);
            if ((d - best) * kGlyphDistanceWeight <= kPrototypeMarginCost) w.prototypes.Add(d, p);
        }
    }
    if (w.prototypes.count == 0) return;
    w.prototypes.Sort();

    const StageEntry* list = w.prototypes.entries;
    for (int32_t i = 0; i < w.prototypes.count; i++) {
        if (int64_t{list[i].distance - list[0].distance} * kGlyphDistanceWeight > kPrototypeMarginCost) break;
        const GlyphPrototypeRecord& prototype = GlyphPrototypeAt(list[i].number);
        int32_t at = 0;
        while (at < result->count && result->character[at] != prototype.character) at++;
        if (at < result->count) {
            result->styleFlags[at] |= prototype.styleFlags;
            continue;
        }
        if (result->count == kMaxGlyphCandidates) break;
        result->character[at] = prototype.character;
        result->distance[at] = list[i].distance;
        result->metricCost[at] = 0;
        result->acceptanceBase[at] = prototype.acceptanceBase;
        result->styleFlags[at] = prototype.styleFlags;
        result->count++;
    }
}

void ClassifyGlyph(const uint8_t* image, int32_t width, int32_t height, SegmentResult* result) {
    result->count = 0;
    result->ink = 0;
    if (width > kMaxGlyphWidth || height > kMaxGlyphHeight || width <= 0 || height <= 0) return;
    if (gMemo.generation != TextClassifierGeneration()) {
        ReleaseGlyphMemo();
        gMemo.generation = TextClassifierGeneration();
    }
    if (!PackGlyph(image, width, height, &gMemo.packed)) {
        ReadGlyph(image, width, height, result);
        return;
    }
    const uint64_t hash = GlyphHash(gMemo.packed, width, height);
    if (const MemoEntry* known = FindInMemo(hash, width, height)) {
        CopyReading(known->result, result);
        return;
    }
    ReadGlyph(image, width, height, result);
    AddToMemo(hash, width, height, *result);
}

void WordStyleScores(const int16_t* cuts, const uint8_t* characters, int32_t count, int16_t scores[12]) {
    int64_t sums[kWordStyleClasses] = {};
    for (int32_t i = 0; i < count; i++) {
        const SegmentResult* segment = SegmentHashLookup(cuts[i], cuts[i + 1]);
        uint8_t c = characters[i];
        if (!segment || !HasCharacterClass(c, kStyleIndicatorClass)) continue;
        int32_t j = 0;
        while (j < segment->count && segment->character[j] != c) j++;
        int32_t glyphClass = GlyphClassOfCharacter(c);
        if (j == segment->count || glyphClass < 0) continue;
        int32_t a = 0, b = 0;
        GlyphInkDeviations(glyphClass, segment->ink, &a, &b);
        int64_t cost = std::min<int64_t>(
            int64_t{segment->metricCost[j]} + segment->distance[j] - segment->acceptanceBase[j], kCostCap);
        for (int32_t s = 0; s < kWordStyleClasses; s++) {
            int64_t v = (segment->styleFlags[j] >> s) & 1 ? cost * kGlyphDistanceWeight : kUnstyledCost;
            sums[s] += v / 32;
            sums[s] += std::min(s % 2 ? a : b, kInkDeviationCap) / 96;
        }
    }
    for (int32_t s = 0; s < kWordStyleClasses; s++)
        scores[s] = static_cast<int16_t>(std::min<int64_t>(sums[s], 32767));
}

}  // namespace engine
