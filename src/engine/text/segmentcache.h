// segmentcache.h: each stretch of a text line between two cuts, classified
// once.
//
// The lattices and the recogniser ask for the same stretch many times while a
// line is read; the cache keeps its SegmentResult keyed by the stretch's pair
// of cut positions (blob indexes, blobsegmenter.h) in 1024 buckets with linear
// probing, filled to at most 800 so a look-up always meets an empty bucket.
// It also holds the line's cost scale (9 while a line is read) and the cost
// curves the recogniser reads costs through. The recogniser clears the count
// and sets the scale at the start of a line and releases the entries after it.
#pragma once

#include <cstdint>

#include "engine/text/glyphclassifier.h"

namespace engine {

inline constexpr int32_t kSegmentCacheBuckets = 1024;
inline constexpr int32_t kSegmentCacheEntries = 800;
inline constexpr int32_t kSegmentCostCap = 3072;
inline constexpr int32_t kSegmentImageWidth = 100;
inline constexpr int32_t kSegmentImageHeight = 80;

// A path of cuts: stretch k runs from positions[k] to positions[k + 1], for k
// from 0 to count - 1 (positions holds count + 1 values).
struct CutList {
    int32_t count;
    const int16_t* positions;
};

// The glyph image of the blobs cut[k] .. cut[k + 1] - 1, one byte per pixel,
// rows `width` long, and its box; a box wider than 100 or higher than 80
// leaves the image unfilled.
struct SegmentImage {
    int32_t top, bottom, left, right;
    uint8_t pixels[kSegmentImageWidth * kSegmentImageHeight];
};
// Fatal when k is not a stretch of the cut list or its blobs are not all blobs
// of the line.
const SegmentImage& BuildSegmentImage(const CutList& cuts, int32_t k);

// Adds stretch k: 1 when added, 0 when already there, -1 when the cache is full
// (the caller goes on without it).
int32_t CacheSegmentResult(const CutList& cuts, int32_t k);
SegmentResult* SegmentHashLookup(int32_t a, int32_t b);
// Fatal when k is not a stretch of the cut list.
SegmentResult* CachedSegmentResult(const CutList& cuts, int32_t k);

// min(metric cost + distance - acceptance base, 3072) x scale; 3072 x scale for
// a stretch without candidates. Fatal when the stretch is not cached or has no
// candidate with that character.
int32_t CachedCharCost(int32_t k, const CutList& cuts, uint8_t character);
// The rising curve of that cost; of 96000 for a stretch without candidates.
int32_t CachedCharCostCurve(int32_t k, const CutList& cuts, uint8_t character);
int32_t CandidateCost(const SegmentResult& result, int32_t i);

// Costs into confidences and back: both clamp at their ends; fatal for x < 0.
int32_t RisingCostCurve(int32_t x);
int32_t FallingCostCurve(int32_t x);

int32_t SegmentCacheKey(int32_t a, int32_t b);
int32_t ScaleSegmentCost(int32_t x);
void ResetSegmentCostScale();  // 9, for a line being read
void ClearSegmentCacheCount();
int32_t SegmentCostScale();
int32_t SegmentCacheCount();

// Drops every entry, the count and the scale; idempotent.
void ReleaseSegmentCache();

}  // namespace engine
