// clustering.h: agglomerative clustering over the caller's items.
//
// Several stages group small pieces into larger ones: the staff finder chains
// vertical runs into line pieces and column hits into stave segments, other
// stages group strokes, symbol parts and words. Each gives its own callbacks to
// one shared run: every item starts as a cluster of its own, and the two closest
// clusters (by the caller's distance) are joined until the closest pair is no
// closer than a threshold. Candidates come from a spatial grid over the
// clusters' positions, the closest pair from a min-heap of each cluster's
// nearest neighbour.
//
// One run exists at a time (module state, so a callback must never begin
// another run):
//
//   ClusterBegin();
//   for (...) ClusterAddItem(&myRecord[i]);      // or ClusterNewItem(size)
//   ClusterBuild(distance, position, box, cellW, cellH);
//   ClusterMerge(distance, merge, box, order, threshold);   // once or more
//   ClusterFilter(keep);                          // any number of times
//   ... read ClusterRecords() / ClusterCount() ...
//   ClusterRelease();
//
// Every misuse (a null callback, a bad cell size, a begin while a run is open,
// an inconsistent heap) is fatal.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kClusterTableStep = 5000;   // item table growth
inline constexpr int32_t kClusterQueryLimit = 3000;  // candidates looked at per search
inline constexpr int32_t kClusterNever = INT32_MAX;  // a distance that never joins

// One per item, indexed by cluster number (the item's slot at build time). The
// record is both the cluster (while active) and its own item's member node.
struct ClusterItem {
    void* item;         // the caller's item
    ClusterItem* next;  // next member of the cluster this record belongs to
    ClusterItem* tail;  // active cluster: its last member; null once merged away or filtered out
};

struct ClusterNeighbour {
    int32_t nearest;   // cluster number, -1 when none
    int32_t distance;  // to it; kClusterNever when none
    // The clusters that found this one as their nearest (never pruned), in the
    // order they found it: a chain through the run's asker pool, -1 when empty.
    int32_t firstAsker, lastAsker;
};

struct ClusterPoint {
    int32_t x, y;
};
struct ClusterBox {
    int32_t x0, y0, x1, y1;  // half-open
};

// How far b is from a; smaller is closer; kClusterNever rules b out. A
// distance dear to work out may stop once it knows it reaches
// ClusterSearchBound() and return any value at or above that bound: the
// search under way then passes b over exactly as it would have.
using ClusterDistanceFn = int32_t (*)(const ClusterItem* a, const ClusterItem* b);
// The point under which a cluster is filed in the grid; both coordinates >= 0.
using ClusterPositionFn = ClusterPoint (*)(const ClusterItem* cluster);
// The rectangle in which a cluster's nearest candidates are looked for.
using ClusterSearchBoxFn = void (*)(ClusterBox* out, const ClusterItem* cluster);
// Brings the caller's data of `kept` up to date; may move kept's position
// (inside the grid's area).
using ClusterMergeFn = void (*)(ClusterItem* kept, ClusterItem* absorbed);
// Orders two items (< 0, 0, > 0) to keep member lists sorted.
using ClusterOrderFn = int32_t (*)(const void* a, const void* b);
// Non-zero keeps the cluster.
using ClusterKeepFn = int32_t (*)(const ClusterItem* cluster);
using ClusterVisitFn = void (*)(ClusterItem* cluster);

// Opens a run: an empty item table with room for kClusterTableStep items.
void ClusterBegin();
// Makes room for one more item in the table.
void ClusterReserveItem();
// Makes room for `count` items in all, so that a caller who knows how many it
// adds grows the table once.
void ClusterReserveItems(int32_t count);
// Appends the caller's item.
void ClusterAddItem(void* item);
// Appends a zero-filled item of `size` bytes that the run owns and frees.
void* ClusterNewItem(int64_t size);
// Items collected so far (before ClusterBuild).
int32_t ClusterItemCount();

// Makes one cluster per item, files them in a grid of the given cell size and
// finds every cluster's nearest neighbour. The item table is gone afterwards.
void ClusterBuild(ClusterDistanceFn distance, ClusterPositionFn position, ClusterSearchBoxFn box,
                  int32_t cellWidth, int32_t cellHeight);
// Makes the clusters straight from chains the caller has already worked out,
// in place of ClusterBuild and ClusterMerge: item i is followed by item
// successor[i] (-1 ends a chain, each item follows at most one other, and a
// successor comes after its item in the table). The clusters are then those
// chains, numbered by their first item, as ClusterMerge leaves them when it
// joins the same pairs with appended member lists. No grid or heap is built,
// so only ClusterFilter and the readers may follow. The item table is gone
// afterwards.
void ClusterBuildChains(const int32_t* successor);
// Joins the closest pair while its distance is below `threshold`; returns the
// smallest distance left (kClusterNever when none). `order` may be null: member
// lists are then appended.
int32_t ClusterMerge(ClusterDistanceFn distance, ClusterMergeFn merge, ClusterSearchBoxFn box,
                     ClusterOrderFn order, int32_t threshold);
// Deactivates every active cluster that `keep` rejects.
void ClusterFilter(ClusterKeepFn keep);
// Calls `visit` for every active cluster in cluster-number order.
void ClusterForEach(ClusterVisitFn visit);
// The number of active clusters; fatal when it differs from the kept count.
int32_t ClusterActiveCount();
// Records from `cluster` along `next`.
int32_t ClusterMemberCount(const ClusterItem* cluster);

struct ClusterNearestResult {
    int32_t nearest;  // -1 when none
    int32_t distance;
};
// The nearest other cluster whose position lies in box(cluster): the first one
// in grid order with the smallest distance below kClusterNever.
ClusterNearestResult ClusterFindNearest(int32_t cluster, ClusterSearchBoxFn box, ClusterDistanceFn distance);
// The distance a candidate must stay below to be chosen by the search under
// way (the best found before it); kClusterNever outside a search.
int32_t ClusterSearchBound();
// Stores a cluster's nearest neighbour and moves it in the heap, so that a caller
// may re-evaluate neighbours with another search box between two merges.
void ClusterUpdateNearest(int32_t cluster, int32_t nearest, int32_t distance);

// The results, readable until ClusterRelease.
ClusterItem* ClusterRecords();
int32_t ClusterCount();
const ClusterNeighbour* ClusterNeighbours();  // ClusterCount() + 1 records (the last a sentinel)
// The number of the record, which must belong to the run.
int32_t ClusterNumber(const ClusterItem* cluster);

// Ends the run: the heap, the records, the grid, the item table and the items
// the run allocated. Idempotent.
void ClusterRelease();
// Frees the heap and the neighbour records alone; idempotent.
void ReleaseClusterHeap();

}  // namespace engine
