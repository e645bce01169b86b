// clustering.cpp: one agglomerative clustering run at a time.
// After ClusterMerge(): ClusterRecords() holds every cluster; the active ones
// (tail set) list their members along `next`, and no two of them are closer than
// the threshold as far as their nearest neighbours were last evaluated.
#include "engine/symbols/clustering.h"

#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/spatialgrid.h"

namespace engine {

struct ClusterAsker {
    int32_t cluster;
    int32_t next;  // the next asker of the same cluster, -1 at the end
};

// A heap slot keeps its cluster's distance beside the number, so that a sift
// compares slots without reaching into the neighbour records at every level
// (on a page of runs those reads missed the cache at every step). The copy is
// taken whenever a cluster is placed; every change of a filed cluster's
// distance is followed by a sift that places it again.
struct ClusterHeapSlot {
    int32_t distance;
    int32_t cluster;
};

struct ClusterState {
    // Collecting: the item table and which slots the run allocated itself.
    void** items;
    uint8_t* owned;  // one flag per slot; survives the build for the release
    int32_t itemCount, itemRoom;
    bool open;  // between ClusterBegin and ClusterRelease
    // Built: the records, the grid and the query buffer.
    ClusterItem* records;
    // One byte per cluster, set while it is active: the asker walks test it
    // for every entry they pass, and many entries name clusters merged away
    // since, so a dense table keeps those tests in the cache where the
    // records (three pointers each) do not stay.
    uint8_t* active;  // inside the records' block
    int32_t clusterCount, activeCount;
    ClusterPositionFn position;
    SpatialGrid grid;
    int32_t* query;
    // Merging: heap of clusters, 1-based; slot 0 holds the sentinel n.
    ClusterHeapSlot* heap;
    int32_t heapSize;
    // Each cluster's place in the heap, -1 when not in it: a sift files every
    // slot it moves, and a table of these alone keeps those writes dense
    // where the neighbour records, four times as wide, missed the cache.
    int32_t* heapPositions;        // n + 1 entries, inside the heap's block
    ClusterNeighbour* neighbours;  // n + 1 records
    // Every cluster's askers, chained through one pool (a block per cluster
    // cost an allocation for nearly every search). The entries of a chain a
    // merge has walked go onto a free chain and are handed out again first:
    // the pool then stays about as large as the chains still open, and the
    // refreshes that follow a walk file their askers in entries just read.
    ClusterAsker* askers;
    int32_t askerCount, askerRoom;
    int32_t freeAsker;  // head of the free chain, -1 when empty
    // Searching: the best distance found so far by ClusterFindNearest.
    int32_t searchBound = kClusterNever;
};
static ClusterState gCluster;  // the module's only state

static const int32_t kSentinelDistance = INT32_MIN;

// ---------------------------------------------------------------- collecting

void ClusterBegin() {
    if (gCluster.open || gCluster.items) RaiseEngineFatal("ClusterBegin while a run is open");
    if (!ArenaAllocZeroed(&gCluster.items, int64_t(kClusterTableStep) * int64_t(sizeof(void*))) ||
        !ArenaAllocZeroed(&gCluster.owned, kClusterTableStep) ||
        !ArenaAllocZeroed(&gCluster.query, int64_t(kClusterQueryLimit) * int64_t(sizeof(int32_t))))
        RaiseEngineFatal("no memory for a clustering run");
    gCluster.itemRoom = kClusterTableStep;
    gCluster.itemCount = 0;
    gCluster.open = true;
}

static void GrowItemTable(int64_t room) {
    if (room > INT32_MAX / int64_t(sizeof(void*))) RaiseEngineFatal("clustering item table too large");
    if (!ArenaResizeArray(&gCluster.items, sizeof(void*), gCluster.itemRoom, room) ||
        !ArenaResizeArray(&gCluster.owned, 1, gCluster.itemRoom, room))
        RaiseEngineFatal("no memory to grow the clustering items");
    gCluster.itemRoom = int32_t(room);
}

void ClusterReserveItem() {
    if (!gCluster.items) RaiseEngineFatal("ClusterReserveItem outside a run");
    if (gCluster.itemCount < gCluster.itemRoom) return;
    GrowItemTable(GrownTableCount(gCluster.itemRoom, kClusterTableStep));
}

void ClusterReserveItems(int32_t count) {
    if (!gCluster.items) RaiseEngineFatal("ClusterReserveItems outside a run");
    if (count > gCluster.itemRoom) GrowItemTable(count);
}

void ClusterAddItem(void* item) {
    ClusterReserveItem();
    gCluster.owned[gCluster.itemCount] = 0;
    gCluster.items[gCluster.itemCount++] = item;
}

void* ClusterNewItem(int64_t size) {
    ClusterReserveItem();
    void* item = nullptr;
    if (!ArenaAllocZeroed(&item, size)) RaiseEngineFatal("no memory for a clustering item");
    gCluster.owned[gCluster.itemCount] = 1;
    gCluster.items[gCluster.itemCount++] = item;
    return item;
}

int32_t ClusterItemCount() { return gCluster.itemCount; }

// ---------------------------------------------------------------- the heap

static inline int32_t HeapDistance(int32_t position) { return gCluster.heap[position].distance; }

static inline void HeapPlace(int32_t position, ClusterHeapSlot slot) {
    gCluster.heap[position] = slot;
    gCluster.heapPositions[slot.cluster] = position;
}

// The slot at `position` with its cluster's distance as it is now.
static inline ClusterHeapSlot FreshSlot(int32_t position) {
    int32_t cluster = gCluster.heap[position].cluster;
    return {gCluster.neighbours[cluster].distance, cluster};
}

// Moves the entry above every parent whose distance is not smaller.
static void SiftUp(int32_t position) {
    ClusterHeapSlot slot = FreshSlot(position);
    while (position > 1 && HeapDistance(position / 2) >= slot.distance) {
        HeapPlace(position, gCluster.heap[position / 2]);
        position /= 2;
    }
    HeapPlace(position, slot);
}

// Moves the smaller child (the left on a tie) up while it is strictly smaller.
static void SiftDown(int32_t position) {
    ClusterHeapSlot slot = FreshSlot(position);
    for (;;) {
        int32_t child = 2 * position;
        if (child > gCluster.heapSize) break;
        if (child + 1 <= gCluster.heapSize && HeapDistance(child + 1) < HeapDistance(child)) child++;
        if (HeapDistance(child) >= slot.distance) break;
        HeapPlace(position, gCluster.heap[child]);
        position = child;
    }
    HeapPlace(position, slot);
}

static void HeapPush(int32_t cluster) {
    gCluster.heapSize++;
    gCluster.heap[gCluster.heapSize].cluster = cluster;
    SiftUp(gCluster.heapSize);
}

// Takes the cluster out; the last entry fills its place and moves as needed.
static void HeapRemove(int32_t cluster) {
    int32_t position = gCluster.heapPositions[cluster];
    if (position < 1) return;
    int32_t removedDistance = gCluster.neighbours[cluster].distance;
    ClusterHeapSlot last = gCluster.heap[gCluster.heapSize--];
    gCluster.heapPositions[cluster] = -1;
    if (last.cluster == cluster) return;
    HeapPlace(position, last);
    if (last.distance > removedDistance) {
        SiftDown(position);
    } else {
        SiftUp(position);
    }
}

static const ClusterNeighbour kNoNeighbour = {-1, 0, -1, -1};

// A pool entry: a freed one when there is one, else the next new one.
static int32_t TakeAskerEntry() {
    if (gCluster.freeAsker >= 0) {
        const int32_t at = gCluster.freeAsker;
        gCluster.freeAsker = gCluster.askers[at].next;
        return at;
    }
    if (gCluster.askerCount == gCluster.askerRoom) {
        int64_t room = GrownTableCount(gCluster.askerRoom, kClusterTableStep);
        if (room <= gCluster.askerRoom) RaiseEngineFatal("clustering asker pool too large");
        if (!ArenaRealloc(&gCluster.askers, room * int64_t(sizeof(ClusterAsker))))
            RaiseEngineFatal("no memory for a cluster's askers");
        gCluster.askerRoom = int32_t(room);
    }
    return gCluster.askerCount++;
}

static void FreeAskerEntry(int32_t at) {
    gCluster.askers[at].next = gCluster.freeAsker;
    gCluster.freeAsker = at;
}

static void AddAsker(int32_t target, int32_t asker) {
    const int32_t at = TakeAskerEntry();
    gCluster.askers[at] = {asker, -1};
    ClusterNeighbour& n = gCluster.neighbours[target];
    if (n.lastAsker < 0) {
        n.firstAsker = at;
    } else {
        gCluster.askers[n.lastAsker].next = at;
    }
    n.lastAsker = at;
}

// The cluster's chain of askers stays in the pool as it is: a merge still
// walks the chains of the pair after clearing both.
static void ClearNeighbour(int32_t cluster) { gCluster.neighbours[cluster] = kNoNeighbour; }

// Sets the nearest candidate found for `cluster` (none: -1 and kClusterNever).
static void SetNearest(int32_t cluster, ClusterNearestResult found) {
    ClusterNeighbour& n = gCluster.neighbours[cluster];
    if (found.nearest >= 0) {
        n.nearest = found.nearest;
        n.distance = found.distance;
        AddAsker(found.nearest, cluster);
    } else {
        n.nearest = -1;
        n.distance = kClusterNever;
    }
}

// ---------------------------------------------------------------- building

static GridPoint ClusterKeyPoint(int32_t key) {
    ClusterPoint p = gCluster.position(&gCluster.records[key]);
    return {p.x, p.y};
}

static void CheckCluster(int32_t cluster) {
    if (!gCluster.records || cluster < 0 || cluster >= gCluster.clusterCount)
        RaiseEngineFatal("cluster number outside the run");
}

ClusterNearestResult ClusterFindNearest(int32_t cluster, ClusterSearchBoxFn box, ClusterDistanceFn distance) {
    CheckCluster(cluster);
    if (!box || !distance) RaiseEngineFatal("ClusterFindNearest without a callback");
    ClusterBox b{};
    box(&b, &gCluster.records[cluster]);
    int found = GridQuery(&gCluster.grid, gCluster.query, kClusterQueryLimit, b.x0, b.y0, b.x1, b.y1);
    ClusterNearestResult best{-1, kClusterNever};
    for (int i = 0; i < found; i++) {
        int32_t k = gCluster.query[i];
        if (k == cluster) continue;
        gCluster.searchBound = best.distance;
        int32_t d = distance(&gCluster.records[cluster], &gCluster.records[k]);
        if (d < best.distance) best = {k, d};
    }
    gCluster.searchBound = kClusterNever;
    return best;
}

int32_t ClusterSearchBound() { return gCluster.searchBound; }

void ClusterUpdateNearest(int32_t cluster, int32_t nearest, int32_t distance) {
    CheckCluster(cluster);
    if (!gCluster.neighbours) RaiseEngineFatal("ClusterUpdateNearest without a heap");
    if (nearest >= gCluster.clusterCount) RaiseEngineFatal("nearest cluster outside the run");
    ClusterNeighbour& n = gCluster.neighbours[cluster];
    int32_t before = n.distance;
    n.nearest = nearest;
    if (nearest >= 0) AddAsker(nearest, cluster);
    n.distance = distance;
    const int32_t position = gCluster.heapPositions[cluster];
    if (position < 1) return;
    if (distance > before) {
        SiftDown(position);
    } else {
        SiftUp(position);
    }
}

static void BuildRecords() {
    const int32_t n = gCluster.itemCount;
    if (n < 0) RaiseEngineFatal("a negative cluster item count");
    // Every record and flag is written below: no zero-filling first. The
    // flags follow the records in the same block.
    if (!ArenaAlloc(&gCluster.records, int64_t(n) * int64_t(sizeof(ClusterItem) + 1)))
        RaiseEngineFatal("no memory for the clusters");
    for (int32_t i = 0; i < n; i++) gCluster.records[i] = {gCluster.items[i], nullptr, &gCluster.records[i]};
    gCluster.active = reinterpret_cast<uint8_t*>(gCluster.records + n);
    std::memset(gCluster.active, 1, size_t(n));
    ArenaFree(&gCluster.items);
    gCluster.itemRoom = 0;
    gCluster.clusterCount = n;
    gCluster.activeCount = n;
}

static void BuildGrid(int32_t cellWidth, int32_t cellHeight) {
    int32_t maxX = 0, maxY = 0;
    for (int32_t i = 0; i < gCluster.clusterCount; i++) {
        GridPoint p = ClusterKeyPoint(i);
        if (p.x < 0 || p.y < 0) RaiseEngineFatal("a cluster position below 0");
        if (p.x > maxX) maxX = p.x;
        if (p.y > maxY) maxY = p.y;
    }
    if (maxX == INT32_MAX || maxY == INT32_MAX) RaiseEngineFatal("a cluster position too large");
    GridCreate(&gCluster.grid, ClusterKeyPoint, cellWidth, cellHeight, maxX + 1, maxY + 1);
    for (int32_t i = 0; i < gCluster.clusterCount; i++) GridInsert(&gCluster.grid, i);
}

static void InitHeap() {
    int32_t n = gCluster.clusterCount;
    // The positions follow the heap's slots in the same block.
    if (!ArenaAlloc(&gCluster.heap, (int64_t(n) + 1) * int64_t(sizeof(ClusterHeapSlot) + sizeof(int32_t))) ||
        !ArenaAlloc(&gCluster.neighbours, (int64_t(n) + 1) * int64_t(sizeof(ClusterNeighbour))))
        RaiseEngineFatal("no memory for the clustering heap");
    gCluster.heapPositions = reinterpret_cast<int32_t*>(gCluster.heap + n + 1);
    for (int32_t i = 0; i <= n; i++) {
        gCluster.neighbours[i] = kNoNeighbour;
        gCluster.heapPositions[i] = -1;
    }
    gCluster.askerCount = 0;
    gCluster.freeAsker = -1;
    gCluster.heapSize = 0;
    gCluster.heap[0] = {kSentinelDistance, n};
    gCluster.neighbours[n].distance = kSentinelDistance;
}

void ClusterBuild(ClusterDistanceFn distance, ClusterPositionFn position, ClusterSearchBoxFn box,
                  int32_t cellWidth, int32_t cellHeight) {
    if (!distance || !position || !box) RaiseEngineFatal("ClusterBuild without a callback");
    if (cellWidth < 1 || cellHeight < 1) RaiseEngineFatal("ClusterBuild with a cell below 1");
    if (!gCluster.items) RaiseEngineFatal("ClusterBuild without items");
    BuildRecords();
    gCluster.position = position;
    BuildGrid(cellWidth, cellHeight);
    InitHeap();
    for (int32_t i = 0; i < gCluster.clusterCount; i++) {
        SetNearest(i, ClusterFindNearest(i, box, distance));
        HeapPush(i);
    }
}

void ClusterBuildChains(const int32_t* successor) {
    if (!gCluster.items) RaiseEngineFatal("ClusterBuildChains without items");
    const int32_t n = gCluster.itemCount;
    if (n > 0 && !successor) RaiseEngineFatal("ClusterBuildChains without the chains");
    BuildRecords();
    ClusterItem* records = gCluster.records;
    for (int32_t i = 0; i < n; i++) {
        const int32_t s = successor[i];
        if (s < 0) continue;
        if (s <= i || s >= n || !gCluster.active[s]) RaiseEngineFatal("a broken chain of cluster items");
        records[i].next = &records[s];
        gCluster.active[s] = 0;  // a follower is no chain's first member
        gCluster.activeCount--;
    }
    // Every member's tail is found from the back: a follower's is its
    // successor's, which lies later in the table and is settled first.
    for (int32_t i = n - 1; i >= 0; i--)
        records[i].tail = successor[i] < 0 ? &records[i] : records[successor[i]].tail;
    for (int32_t i = 0; i < n; i++)
        if (!gCluster.active[i]) records[i].tail = nullptr;
}

// ---------------------------------------------------------------- merging

// Joins d's members into c's: appended, or merged in `order` with d's records
// first among equals.
static void JoinMembers(ClusterItem* c, ClusterItem* d, ClusterOrderFn order) {
    if (!order) {
        c->tail->next = d;
        c->tail = d->tail;
        return;
    }
    if (order(c->item, d->item) > 0) RaiseEngineFatal("merge order puts the kept cluster second");
    if (order(c->tail->item, d->tail->item) < 0) c->tail = d->tail;
    ClusterItem* placed = c;
    ClusterItem* from = d;
    while (from) {
        ClusterItem* following = placed->next;
        if (!following) {
            placed->next = from;
            break;
        }
        if (order(following->item, from->item) < 0) {
            placed = following;
        } else {
            ClusterItem* rest = from->next;
            from->next = following;
            placed->next = from;
            placed = from;
            from = rest;
        }
    }
}

// The askers of c and d, taken before their records are cleared: the heads of
// their chains, which no later asker extends (a cleared cluster starts a new
// chain).
struct AskerList {
    int32_t first[2];
};
static AskerList CollectAskers(int32_t c, int32_t d) {
    return {
        {gCluster.neighbours[c].firstAsker, gCluster.neighbours[d].firstAsker}
    };
}

// Looks again for the nearest neighbour of `a`, one asker of the merged pair
// c and d, and moves it in the heap.
static void RefreshAsker(int32_t a, int32_t c, int32_t d, ClusterSearchBoxFn box,
                         ClusterDistanceFn distance) {
    if (a == c || a == d || !gCluster.active[a]) return;
    ClusterNearestResult found = ClusterFindNearest(a, box, distance);
    int32_t before = gCluster.neighbours[a].distance;
    SetNearest(a, found);
    const int32_t position = gCluster.heapPositions[a];
    if (position < 1) return;
    if (gCluster.neighbours[a].distance > before) {
        SiftDown(position);
    } else {
        SiftUp(position);
    }
}

// Looks again for the nearest neighbour of each asker of c, then of d. The
// chains are read only here (both clusters were cleared), so each entry is
// freed once read, before the refresh that may take it again.
static void RefreshAskers(AskerList list, int32_t c, int32_t d, ClusterSearchBoxFn box,
                          ClusterDistanceFn distance) {
    for (int32_t at : list.first) {
        while (at >= 0) {
            const ClusterAsker entry = gCluster.askers[at];
            FreeAskerEntry(at);
            RefreshAsker(entry.cluster, c, d, box, distance);
            at = entry.next;
        }
    }
}

static int32_t HeapTopDistance() { return gCluster.heapSize > 0 ? HeapDistance(1) : kClusterNever; }

static int32_t PopTop() {
    int32_t c = gCluster.heap[1].cluster;
    ClusterHeapSlot last = gCluster.heap[gCluster.heapSize--];
    gCluster.heapPositions[c] = -1;
    if (gCluster.heapSize > 0) {
        HeapPlace(1, last);
        SiftDown(1);
    }
    return c;
}

static void MergePair(int32_t c, int32_t d, ClusterDistanceFn distance, ClusterMergeFn merge,
                      ClusterSearchBoxFn box, ClusterOrderFn order) {
    AskerList askers = CollectAskers(c, d);
    ClearNeighbour(c);
    ClusterItem* kept = &gCluster.records[c];
    ClusterItem* absorbed = &gCluster.records[d];
    GridRemove(&gCluster.grid, c);
    GridRemove(&gCluster.grid, d);
    merge(kept, absorbed);
    JoinMembers(kept, absorbed, order);
    gCluster.activeCount--;
    absorbed->tail = nullptr;
    gCluster.active[d] = 0;
    GridInsert(&gCluster.grid, c);
    SetNearest(c, ClusterFindNearest(c, box, distance));
    HeapPush(c);
    HeapRemove(d);
    ClearNeighbour(d);
    RefreshAskers(askers, c, d, box, distance);
}

int32_t ClusterMerge(ClusterDistanceFn distance, ClusterMergeFn merge, ClusterSearchBoxFn box,
                     ClusterOrderFn order, int32_t threshold) {
    if (!distance || !merge || !box) RaiseEngineFatal("ClusterMerge without a callback");
    if (!gCluster.neighbours) RaiseEngineFatal("ClusterMerge before ClusterBuild");
    for (;;) {
        int32_t t = HeapTopDistance();
        if (t >= threshold) return t;
        int32_t c = PopTop();
        if (c < 0 || c >= gCluster.clusterCount) RaiseEngineFatal("bad cluster at the heap top");
        int32_t d = gCluster.neighbours[c].nearest;
        if (d < 0 || d >= gCluster.clusterCount || d == c || !gCluster.records[c].tail)
            RaiseEngineFatal("bad pair at the heap top");
        if (!gCluster.records[d].tail) {
            // The partner was filtered out since it was found: look again.
            SetNearest(c, ClusterFindNearest(c, box, distance));
            HeapPush(c);
            continue;
        }
        MergePair(c, d, distance, merge, box, order);
    }
}

// ---------------------------------------------------------------- results

void ClusterFilter(ClusterKeepFn keep) {
    if (!keep) RaiseEngineFatal("ClusterFilter without a callback");
    for (int32_t i = 0; i < gCluster.clusterCount; i++) {
        ClusterItem* r = &gCluster.records[i];
        if (!r->tail || keep(r)) continue;
        // Out of the grid too, so that no later search offers it as a partner.
        if (gCluster.grid.entries) GridRemove(&gCluster.grid, i);
        r->tail = nullptr;
        gCluster.active[i] = 0;
        gCluster.activeCount--;
    }
}

void ClusterForEach(ClusterVisitFn visit) {
    if (!visit) RaiseEngineFatal("ClusterForEach without a callback");
    for (int32_t i = 0; i < gCluster.clusterCount; i++)
        if (gCluster.records[i].tail) visit(&gCluster.records[i]);
}

int32_t ClusterActiveCount() {
    int32_t count = 0;
    for (int32_t i = 0; i < gCluster.clusterCount; i++)
        if (gCluster.records[i].tail) count++;
    if (count != gCluster.activeCount) RaiseEngineFatal("active cluster count out of step");
    return count;
}

int32_t ClusterMemberCount(const ClusterItem* cluster) {
    int32_t count = 0;
    for (const ClusterItem* r = cluster; r; r = r->next) count++;
    return count;
}

ClusterItem* ClusterRecords() { return gCluster.records; }
int32_t ClusterCount() { return gCluster.clusterCount; }
const ClusterNeighbour* ClusterNeighbours() { return gCluster.neighbours; }

int32_t ClusterNumber(const ClusterItem* cluster) {
    if (!gCluster.records || cluster < gCluster.records ||
        cluster >= gCluster.records + gCluster.clusterCount)
        RaiseEngineFatal("a record outside the clustering run");
    return int32_t(cluster - gCluster.records);
}

// ---------------------------------------------------------------- release

void ReleaseClusterHeap() {
    ArenaFree(&gCluster.askers);
    gCluster.askerCount = gCluster.askerRoom = 0;
    ArenaFree(&gCluster.neighbours);
    gCluster.heapPositions = nullptr;
    ArenaFree(&gCluster.heap);
    gCluster.heapSize = 0;
}

static void FreeOwnedItems() {
    if (!gCluster.owned) return;
    if (gCluster.records) {
        for (int32_t i = 0; i < gCluster.clusterCount; i++)
            if (gCluster.owned[i]) ArenaFree(&gCluster.records[i].item);
    } else if (gCluster.items) {
        for (int32_t i = 0; i < gCluster.itemCount; i++)
            if (gCluster.owned[i]) ArenaFree(&gCluster.items[i]);
    }
}

void ClusterRelease() {
    ReleaseClusterHeap();
    FreeOwnedItems();
    ArenaFree(&gCluster.records);
    ArenaFree(&gCluster.query);
    ArenaFree(&gCluster.items);
    ArenaFree(&gCluster.owned);
    GridRelease(&gCluster.grid);
    gCluster = {};
}

}  // namespace engine
