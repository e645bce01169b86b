// stavechains.h: column hits chained into stave segments, segments into chains.
//
// The column scan finds an n-line pattern column by column. Hits of neighbouring
// columns that continue the same pattern form a stave segment; segments that
// continue each other across a gap (where notes, bar lines, text or a bad scan
// interrupt the lines) are joined into a stave chain, first with a short reach,
// then with a long one. Chains wide enough to be staves stay as the active
// clusters of an open clustering run, which TraceStaves consumes.
#pragma once

#include <cstdint>

#include "engine/symbols/clustering.h"
#include "engine/symbols/columnscan.h"

namespace engine {

inline constexpr int32_t kHitChainThreshold = 3276;       // 1/16384 of the mean spacing per line
inline constexpr int32_t kSegmentNarrowThreshold = 2730;  // first chaining, short reach
inline constexpr int32_t kSegmentWideThreshold = 19456;   // second chaining, long reach
inline constexpr int32_t kOverlapCost = 163840;           // segments that overlap in columns

// A run of columns where the same n-line pattern continues (44 32-bit words).
struct StaveSegment {
    StaveColumnHit head;  // first column's hit
    StaveColumnHit tail;  // last column's hit
    int32_t hitCount;
    int32_t flaggedHits;  // hits with a line marked missing
};
// The segment a clustering item of the stave chains carries.
inline const StaveSegment& StaveSegmentOf(const ClusterItem* c) {
    return *static_cast<const StaveSegment*>(c->item);
}
static_assert(sizeof(StaveSegment) == 176, "a stave segment is 44 words");

// The whole search for staves of n lines up to the chains: the column scan, both
// chaining stages and the width filter. Leaves the clustering run open; its
// active clusters are chains of StaveSegment items in column order, which the
// run owns (ClusterRelease, also reached from EngineRelease, frees them).
void FindStavesWithLines(int32_t lineCount);

// The mean line spacing over the segments of the last search, in pixels, with a
// prior of 20 pixels of weight 1.
double AverageSpacing();

// Clustering callbacks of the hit stage (items are StaveColumnHit).
ClusterPoint HitPosition(const ClusterItem* hit);
void HitSearchBox(ClusterBox* out, const ClusterItem* chain);
int32_t HitChainDistance(const ClusterItem* chain, const ClusterItem* candidate);
// Of the segment stage (items are StaveSegment, member lists in column order).
ClusterPoint SegmentPosition(const ClusterItem* segment);
void SegmentSearchBoxNarrow(ClusterBox* out, const ClusterItem* chain);
void SegmentSearchBoxWide(ClusterBox* out, const ClusterItem* chain);
int32_t SegmentChainDistance(const ClusterItem* a, const ClusterItem* b);
int32_t CompareSegmentsByColumn(const void* a, const void* b);
int32_t KeepWideStaveChains(const ClusterItem* chain);
// The merge callback of both stages: the run joins the member lists itself.
void NoStaveMerge(ClusterItem* kept, ClusterItem* absorbed);

// How well L's tail continues into R's head across the gap between them; t is
// the cost of one pixel of change (16384 / AverageSpacing).
int32_t SegmentGapCost(const StaveSegment& left, const StaveSegment& right, int32_t t);
// The summed MissingLinesCost along straight lines from the doubled rows `from`
// at column x0 to `to` at x1 (columns x0 .. x1 - 1). Fatal unless
// 0 <= x0 <= x1 < page width, or outside a search.
int32_t GapInkCost(const int32_t* from, int32_t x0, const int32_t* to, int32_t x1, int32_t lineCount);
// The cost of a column by how many of the n lines (rows[k] .. rows[k] + 2) hold
// no ink: 15 when all are there, rising steeply with each missing line. Fatal
// for n outside 1..6.
int32_t MissingLinesCost(const int32_t* rows, int32_t lineCount, int32_t column);

}  // namespace engine
