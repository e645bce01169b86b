// segmentcache.cpp: the segment result cache (see segmentcache.h).
#include "engine/text/segmentcache.h"

#include <algorithm>
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/runs.h"
#include "engine/text/blobsegmenter.h"
#include "engine/text/linemetrics.h"

namespace engine {

// Classifies stretches of text blobs at most once while their entries are held, and turns the
// stored results into costs. CacheSegmentResult probes for the stretch's key, draws its blobs into
// the shared gImage, has them classified and files the result in gCache; the cost functions later
// find that entry by the same key. A stretch must therefore be cached before its cost is asked
// for, and the scale must be set first, because CandidateCost multiplies by it. Entries stay in
// place until ReleaseSegmentCache drops them together.
static const int32_t kKeyFactor = 103;
static const int32_t kLineCostScale = 9;
static const int32_t kNoCandidateCurveCost = 96000;

// Knots shared by both curves. At scale 9 a capped cost is 3072 x 9 = 27648, which falls between
// the knots 24000 and 36000.
static const int32_t kCurveX[14] = {0,     3000,  4500,  6000,  7500,  9000,  10500,
                                    12000, 13500, 15000, 18000, 24000, 36000, 72000};
static const int32_t kRisingY[14] = {10,   46,   97,   199,  390,  710,   1178,
                                     1775, 2460, 3197, 4736, 7877, 14178, 58289};
static const int32_t kFallingY[14] = {1014, 979, 931, 843, 700, 512, 324, 181, 93, 45, 10, 0, 0, 0};

struct SegmentCacheState {
    SegmentResult* buckets[kSegmentCacheBuckets];
    int32_t count;
    int32_t scale;
};
static SegmentCacheState gCache;
static SegmentImage gImage;

// The key alone identifies a stretch in the table: (2, 5) gives 2 x 103 + 5 = 211. Stretches of up
// to 104 blobs cannot share a key, since (a, b) and (a + 1, b - 103) differ by 104 in length.
int32_t SegmentCacheKey(int32_t a, int32_t b) { return a * kKeyFactor + b; }
int32_t ScaleSegmentCost(int32_t x) { return x * gCache.scale; }
void ResetSegmentCostScale() { gCache.scale = kLineCostScale; }
// The entries stay in their buckets and can still be found; just the number tested against the
// limit of 800 starts again.
void ClearSegmentCacheCount() { gCache.count = 0; }
int32_t SegmentCostScale() { return gCache.scale; }
int32_t SegmentCacheCount() { return gCache.count; }

// The scale becomes 0 as well, so costs come out as 0 until ResetSegmentCostScale is called.
// Pointers handed out by the look-ups are dead after this.
void ReleaseSegmentCache() {
    for (SegmentResult*& entry : gCache.buckets) ArenaFree(&entry);
    gCache = {};
}

int32_t RisingCostCurve(int32_t x) {
    if (x < 0) RaiseEngineFatal("a negative cost on the rising curve");
    return InterpolateTable(kCurveX, kRisingY, 14, x);
}

int32_t FallingCostCurve(int32_t x) {
    if (x < 0) RaiseEngineFatal("a negative cost on the falling curve");
    return InterpolateTable(kCurveX, kFallingY, 14, x);
}

// Returns the one static image, which the next call overwrites. When the box is too large the
// pixels still belong to an earlier stretch, so the box has to be compared with the limits before
// they are read.
const SegmentImage& BuildSegmentImage(const CutList& cuts, int32_t k) {
    if (k < 0 || k >= cuts.count) RaiseEngineFatal("a segment outside its cut list");
    int32_t a = cuts.positions[k], b = cuts.positions[k + 1];
    if (a < 0 || a >= b || b > TextBlobCount()) RaiseEngineFatal("a segment of blobs the line does not hold");
    SegmentImage& image = gImage;
    // The box starts from the first blob, which exists because a < b was checked, and grows over
    // the rest.
    const TextBlob& first = TextBlobAt(a);
    image.top = first.top;
    image.bottom = first.bottom;
    image.left = first.left;
    image.right = first.right;
    for (int32_t i = a + 1; i < b; i++) {
        const TextBlob& blob = TextBlobAt(i);
        image.top = std::min(image.top, blob.top);
        image.bottom = std::max(image.bottom, blob.bottom);
        image.left = std::min(image.left, blob.left);
        image.right = std::max(image.right, blob.right);
    }
    int32_t width = image.right - image.left, height = image.bottom - image.top;
    if (width > kSegmentImageWidth || height > kSegmentImageHeight) return image;
    std::memset(image.pixels, 0, size_t(width) * size_t(height));
    const ImageRun* runs = ImageRunList();
    for (int32_t i = a; i < b; i++) {
        const TextBlob& blob = TextBlobAt(i);
        for (int32_t r = blob.firstRun; r < blob.endRun; r++) {
            const ImageRun& run = runs[r];
            // A blob's range of runs may also hold runs of other labels; without this test their
            // ink would be drawn too, possibly outside the box.
            if (run.label != blob.label) continue;
            // A run is vertical: column x, rows top to end - 1. In a box 20 wide, the pixel 3 rows
            // down and 5 columns in is byte 3 x 20 + 5 = 65.
            for (int32_t y = run.top; y < run.end; y++)
                image.pixels[(y - image.top) * width + (run.x - image.left)] = 1;
        }
    }
    return image;
}

// The bucket holding `key`, or the first empty one on its probe; -1 when a
// whole round found neither (only possible once cleared counts let the table
// fill up).
static int32_t ProbeBucket(int32_t key) {
    // The key must not be negative, or the remainder would be a negative index; callers reject
    // negative cuts first. Key 1042, from cuts (10, 12), starts at bucket 18.
    int32_t bucket = key % kSegmentCacheBuckets;
    for (int32_t step = 0; step < kSegmentCacheBuckets; step++) {
        SegmentResult* entry = gCache.buckets[bucket];
        // An empty bucket may end the search because entries are not removed one by one, so a
        // probe path has no holes.
        if (!entry || entry->key == key) return bucket;
        bucket = (bucket + 1) % kSegmentCacheBuckets;
    }
    return -1;
}

// Null means not cached, whether the probe met an empty bucket or went all the way round. The
// entry stays owned by the cache.
SegmentResult* SegmentHashLookup(int32_t a, int32_t b) {
    if (a < 0 || b < 0) return nullptr;
    int32_t bucket = ProbeBucket(SegmentCacheKey(a, b));
    return bucket < 0 ? nullptr : gCache.buckets[bucket];
}

SegmentResult* CachedSegmentResult(const CutList& cuts, int32_t k) {
    if (k < 0 || k >= cuts.count) RaiseEngineFatal("a segment outside its cut list");
    return SegmentHashLookup(cuts.positions[k], cuts.positions[k + 1]);
}

int32_t CacheSegmentResult(const CutList& cuts, int32_t k) {
    // Tested before k, so a full cache answers -1 even for a stretch that would otherwise be
    // fatal.
    if (gCache.count >= kSegmentCacheEntries) return -1;
    if (k < 0 || k >= cuts.count) RaiseEngineFatal("a segment outside its cut list");
    int32_t a = cuts.positions[k], b = cuts.positions[k + 1];
    if (a < 0 || b < 0) RaiseEngineFatal("a negative cut position");
    int32_t key = SegmentCacheKey(a, b);
    int32_t bucket = ProbeBucket(key);
    if (bucket < 0) return -1;
    if (gCache.buckets[bucket]) return 0;
    // The image first: a bad stretch stops here, before anything is held.
    const SegmentImage& image = BuildSegmentImage(cuts, k);
    SegmentResult* entry = nullptr;
    if (!ArenaAllocZeroed(&entry, sizeof(SegmentResult))) RaiseEngineFatal("no memory for the segment cache");
    // The key has to be in place as soon as the bucket is filled, because probes read it from any
    // entry they meet.
    entry->key = key;
    gCache.buckets[bucket] = entry;
    gCache.count++;
    ClassifyGlyph(image.pixels, image.right - image.left, image.bottom - image.top, entry);
    entry->top = image.top;
    entry->bottom = image.bottom;
    entry->left = image.left;
    entry->right = image.right;
    // The classifier was given the whole entry to write to, so the key is stored again after it.
    entry->key = key;
    // Comes last because rescoring receives just the entry and needs its box and candidates filled
    // in.
    if (AreLineMetricsReady()) RescoreSegmentWithLineMetrics(entry);
    return 1;
}

int32_t CandidateCost(const SegmentResult& result, int32_t i) {
    if (i < 0 || i >= result.count) RaiseEngineFatal("a candidate outside its segment");
    // Summed in 64 bits and capped before scaling: 500 + 300 - 100 = 700 gives 6300 at scale 9,
    // while a sum of 4000 gives 27648. There is no lower cap, and the rising curve is fatal for a
    // negative cost.
    int64_t cost = int64_t{result.metricCost[i]} + result.distance[i] - result.acceptanceBase[i];
    return static_cast<int32_t>(std::min<int64_t>(cost, kSegmentCostCap) * gCache.scale);
}

// The cost of `character` in stretch k; false for a stretch without candidates.
static bool CharCost(int32_t k, const CutList& cuts, uint8_t character, int32_t* cost) {
    const SegmentResult* result = CachedSegmentResult(cuts, k);
    if (!result) RaiseEngineFatal("the cost of a segment not in the cache");
    // *cost is left untouched here, so a default set by the caller survives.
    if (result->count == 0) return false;
    for (int32_t i = 0; i < result->count; i++) {
        if (result->character[i] == character) {
            *cost = CandidateCost(*result, i);
            return true;
        }
    }
    RaiseEngineFatal("the cost of a character the segment does not offer");
}

int32_t CachedCharCost(int32_t k, const CutList& cuts, uint8_t character) {
    int32_t cost = 0;
    return CharCost(k, cuts, character, &cost) ? cost : kSegmentCostCap * gCache.scale;
}

int32_t CachedCharCostCurve(int32_t k, const CutList& cuts, uint8_t character) {
    // Lies past the last knot, 72000, so a stretch without candidates reads the curve's end value
    // 58289, above what a capped cost reaches at scale 9.
    int32_t cost = kNoCandidateCurveCost;
    CharCost(k, cuts, character, &cost);
    return RisingCostCurve(cost);
}

}  // namespace engine
