// linemetrics.h: where a text line's reference lines run and how large its
// characters are, estimated from a first reading of the line.
//
// BuildLineMetrics takes the best path of a line (its segments through the
// segment cache) and the line's size unit U. Every candidate votes, weighted by
// how sure its segment is of it, for the line's character height X and width
// Y and, block by block of 256 units of x, for its three reference lines
// (line 0 the baseline, line 1 and line 2 above it), using the per-character
// statistics of the classifier data. Each candidate then gets a metric cost
// for how well its character fits there; poor fits leave their segment. Once
// ready, segments classified later are rescored against the same metrics.
#pragma once

#include <cstdint>

#include "engine/text/glyphclassifier.h"
#include "engine/text/segmentcache.h"

namespace engine {

inline constexpr int32_t kLineMetricBlockWidth = 256;

struct LineMetricItem {
    int32_t line[3];
    int32_t confidence[3];  // 0 .. 1000
    int32_t centre, width;
};

// Fatal for a path without segments or with a segment not in the cache.
void BuildLineMetrics(const CutList& path, int32_t sizeUnit);
// Metric costs of one more segment from the ready metrics; fatal when not ready.
void RescoreSegmentWithLineMetrics(SegmentResult* segment);

// Orders the candidates by distance + metric cost and drops those whose cost
// (x 9) is above 25000 or more than 9000 above the best's.
void SortCandidatesByMetric(SegmentResult* segment);
void RemoveCandidate(SegmentResult* segment, int32_t k);

bool AreLineMetricsReady();
// Each fatal when the metrics are not ready.
int32_t GetLineSizeX();
int32_t GetLineSizeY();
int32_t GetLineSizeXConfidence();
int32_t GetLineSizeYConfidence();
int32_t GetLowerLineAt(int32_t x);
int32_t LineMetricItemCount();
const LineMetricItem& LineMetricItemAt(int32_t i);

// Frees the items and the vote matrices and clears the ready flag; idempotent.
void ReleaseTextLineMetrics();

}  // namespace engine
