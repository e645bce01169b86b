// pointindex.cpp: the object points of the page in an entry array with a hash
// grid over the page for rectangle queries.
// After the detectors: every object of kinds 1 to 7 has its two points here;
// removed entries keep their place, so positions found earlier stay valid.
#include "engine/assembly/pointindex.h"

#include <algorithm>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/spatialgrid.h"

namespace engine {

struct PointIndexState {
    PointIndexEntry* entries;
    int32_t count, capacity;
    SpatialGrid grid;
    // Pointers to the entries ordered by (point kind, id), built by the first
    // removal after an addition; an addition may move the entries, so it drops it.
    PointIndexEntry** sorted;
    // The grid's answer to a query, room for every entry, kept between queries
    // so that a query costs what it finds, not what the index holds.
    int32_t* found;
    int32_t foundCapacity;
};
static PointIndexState gIndex;

static GridPoint EntryPoint(int32_t key) {
    const PointIndexEntry& e = gIndex.entries[key];
    return {e.x, e.y};
}

static void DropSortedLookup() { ArenaFree(&gIndex.sorted); }

void PointIndexInit() {
    if (gIndex.grid.entries || gIndex.sorted)
        RaiseEngineFatal("the point index of another page is still there");
    const PageBitmap& page = CurrentPage();
    ArenaFree(&gIndex.entries);
    if (!ArenaAllocZeroed(&gIndex.entries, int64_t(kPointIndexStep) * int64_t(sizeof(PointIndexEntry))))
        RaiseEngineFatal("no memory for the point index");
    gIndex.count = 0;
    gIndex.capacity = kPointIndexStep;
    GridCreate(&gIndex.grid, EntryPoint, kPointIndexCellPixels, kPointIndexCellPixels, page.width,
               page.height);
}

void PointIndexAdd(int32_t pointKind, int32_t id, int32_t y, int32_t x) {
    const PageBitmap& page = CurrentPage();
    if (y < 0 || y >= page.height || x < 0 || x >= page.width) RaiseEngineFatal("a point outside the page");
    // A detector run on its own (by a tool or a test) starts the index itself.
    if (!gIndex.entries || !gIndex.grid.entries) PointIndexInit();
    DropSortedLookup();
    if (gIndex.count == gIndex.capacity) {
        int32_t grown = gIndex.capacity + kPointIndexStep;
        if (!ArenaResizeArray(&gIndex.entries, int64_t(sizeof(PointIndexEntry)), gIndex.capacity, grown))
            RaiseEngineFatal("no memory for the point index");
        gIndex.capacity = grown;
    }
    gIndex.entries[gIndex.count] = {pointKind, id, y, x};
    GridInsert(&gIndex.grid, gIndex.count);
    gIndex.count++;
}

static bool KindIdLess(const PointIndexEntry* a, int32_t kind, int32_t id) {
    return a->pointKind != kind ? a->pointKind < kind : a->id < id;
}

void PointIndexRemove(int32_t pointKind, int32_t id) {
    if (gIndex.count == 0) return;
    if (!gIndex.sorted) {
        if (!ArenaAlloc(&gIndex.sorted, int64_t(gIndex.count) * int64_t(sizeof(PointIndexEntry*))))
            RaiseEngineFatal("no memory for the point lookup");
        for (int32_t i = 0; i < gIndex.count; i++) gIndex.sorted[i] = &gIndex.entries[i];
        // Entries of one (point kind, id) stay in entry order, on every build.
        std::sort(gIndex.sorted, gIndex.sorted + gIndex.count,
                  [](const PointIndexEntry* a, const PointIndexEntry* b) {
                      return a->pointKind != b->pointKind || a->id != b->id
                                 ? KindIdLess(a, b->pointKind, b->id)
                                 : a < b;
                  });
    }
    PointIndexEntry** end = gIndex.sorted + gIndex.count;
    PointIndexEntry** at = std::lower_bound(
        gIndex.sorted, end, 0, [&](const PointIndexEntry* e, int) { return KindIdLess(e, pointKind, id); });
    // One object may have been entered twice under a kind; the first live one goes.
    for (; at != end && (*at)->pointKind == pointKind && (*at)->id == id; ++at) {
        if ((*at)->y == kPointRemoved) continue;
        GridRemove(&gIndex.grid, int32_t(*at - gIndex.entries));
        (*at)->y = kPointRemoved;
        (*at)->x = kPointRemoved;
        return;
    }
}

int32_t PointIndexQuery(int32_t pointKind, int32_t** ids, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!ids || !gIndex.grid.entries) RaiseEngineFatal("a point query without an index");
    *ids = nullptr;
    if (gIndex.foundCapacity < gIndex.count) {
        ArenaFree(&gIndex.found);
        gIndex.foundCapacity = 0;
        if (!ArenaAlloc(&gIndex.found, int64_t(gIndex.count) * int64_t(sizeof(int32_t))))
            RaiseEngineFatal("no memory for a query");
        gIndex.foundCapacity = gIndex.count;
    }
    int32_t kept = 0;
    if (gIndex.count > 0) {
        const int32_t found = GridQuery(&gIndex.grid, gIndex.found, gIndex.count, x0, y0, x1, y1);
        for (int32_t i = 0; i < found; i++) {
            const PointIndexEntry& e = gIndex.entries[gIndex.found[i]];
            if (e.y == kPointRemoved) RaiseEngineFatal("a removed point came back from the grid");
            if (e.pointKind == pointKind) gIndex.found[kept++] = e.id;
        }
    }
    if (!ArenaAlloc(ids, int64_t(std::max(kept, 1)) * int64_t(sizeof(int32_t))))
        RaiseEngineFatal("no memory for a query");
    std::copy(gIndex.found, gIndex.found + kept, *ids);
    if (kept == 0) (*ids)[0] = 0;
    return kept;
}

bool PointIndexLookupBuilt() { return gIndex.sorted != nullptr; }
int32_t PointIndexCount() { return gIndex.count; }

const PointIndexEntry& PointIndexEntryAt(int32_t index) {
    if (index < 0 || index >= gIndex.count) RaiseEngineFatal("point index entry outside the index");
    return gIndex.entries[index];
}

void ReleasePointIndex() {
    ArenaFree(&gIndex.entries);
    DropSortedLookup();
    ArenaFree(&gIndex.found);
    GridRelease(&gIndex.grid);
    gIndex = {};
}

}  // namespace engine
