// spatialgrid.cpp: a hash grid of power-of-two cells with chained int32 keys.
// After GridCreate(): every cell head is empty and the pool has room for
// kGridGrowEntries items; after GridRelease(): the grid is all zero.
#include "engine/core/spatialgrid.h"

#include "engine/core/arena.h"
#include "engine/core/fatal.h"

namespace engine {

// Sizes 1 to 5 have fixed answers; the formula alone would give 2 and 3 smaller cells. For 20 it
// gives (220 + 8) / 16 = 14, and the next power of two is 16, so the shift is 4. The product is
// taken in 64 bits so that a large size cannot overflow.
int GridCellShift(int size) {
    if (size == 1) return 0;
    if (size == 2) return 1;
    if (size >= 3 && size <= 5) return 2;
    int64_t want = (11 * int64_t(size) + 8) / 16;
    int s = 0;
    while ((int64_t(1) << s) < want) s++;
    return s;
}

void GridCreate(SpatialGrid* grid, GridKeyToPoint keyToPoint, int cellWidth, int cellHeight, int width,
                int height) {
    // The test reads grid->entries, so a new grid must be zeroed before its first use here.
    if (!grid || grid->entries) RaiseEngineFatal("GridCreate over an existing grid");
    if (!keyToPoint || cellWidth < 1 || cellHeight < 1 || width < 1 || height < 1)
        RaiseEngineFatal("GridCreate with a bad size");
    // A cell wider than the area would leave one cell; half the area keeps two.
    int sx = GridCellShift(width < cellWidth ? (width + 1) / 2 : cellWidth);
    int sy = GridCellShift(height < cellHeight ? (height + 1) / 2 : cellHeight);
    // Rounding up gives a partly covered last cell its own column: width 100 with shift 4 makes
    // (100 + 15) >> 4 = 7 cells.
    int64_t gx = (int64_t(width) + (int64_t(1) << sx) - 1) >> sx;
    int64_t gy = (int64_t(height) + (int64_t(1) << sy) - 1) >> sy;
    // Cell numbers are int32_t, so the product is checked in 64 bits before it is narrowed.
    if (gx * gy > INT32_MAX) RaiseEngineFatal("GridCreate with too many cells");
    const int32_t cells = int32_t(gx * gy);
    GridEntry* entries = nullptr;
    int32_t* heads = nullptr;
    // Both tables are held in locals until they exist, so the grid's fields are not touched when
    // either allocation fails.
    if (!ArenaAlloc(&entries, int64_t(kGridGrowEntries) * int64_t(sizeof(GridEntry))) ||
        !ArenaAlloc(&heads, int64_t(cells) * int64_t(sizeof(int32_t)))) {
        ArenaFree(&entries);
        RaiseEngineFatal("no memory for a grid");
    }
    // Entry 0 is a real entry, so an empty chain needs -1 rather than zero.
    for (int32_t c = 0; c < cells; c++) heads[c] = -1;
    grid->width = width;
    grid->height = height;
    grid->shiftX = sx;
    grid->shiftY = sy;
    grid->cellsAcross = int32_t(gx);
    grid->cellsDown = int32_t(gy);
    grid->keyToPoint = keyToPoint;
    grid->nextFree = 0;
    grid->capacity = kGridGrowEntries;
    grid->freed = -1;
    grid->entries = entries;
    grid->heads = heads;
}

// The point must lie inside the area, as nothing is checked here. With shifts of 4 and 7 cells
// across, point (35, 20) is in cell 2 + 1 x 7 = 9.
static inline int32_t CellOf(const SpatialGrid* g, GridPoint p) {
    return (p.x >> g->shiftX) + (p.y >> g->shiftY) * g->cellsAcross;
}

// Duplicates are not looked for: a key filed twice has two entries, and GridRemove takes out one
// per call.
int32_t GridInsert(SpatialGrid* grid, int32_t key) {
    if (!grid || !grid->entries) RaiseEngineFatal("GridInsert without a grid");
    // The pool grows only when no freed entry is waiting and every slot has been handed out.
    // Growing may move the array, so chains link by entry number, which stays valid, and not by
    // pointer.
    if (grid->freed < 0 && grid->nextFree == grid->capacity) {
        int64_t grown = GrownTableCount(grid->capacity, kGridGrowEntries);
        if (grown <= grid->capacity) RaiseEngineFatal("grid pool too large");
        if (!ArenaRealloc(&grid->entries, grown * int64_t(sizeof(GridEntry))))
            RaiseEngineFatal("no memory to grow a grid");
        grid->capacity = int32_t(grown);
    }
    GridPoint p = grid->keyToPoint(key);
    if (p.x < 0 || p.x >= grid->width || p.y < 0 || p.y >= grid->height)
        RaiseEngineFatal("GridInsert of a point outside the area");
    int32_t* head = &grid->heads[CellOf(grid, p)];
    int32_t n = grid->freed;
    if (n >= 0) {
        // A freed entry's `next` links the free chain, so it must be read before the entry is
        // overwritten below.
        grid->freed = grid->entries[n].next;
    } else {
        n = grid->nextFree++;
    }
    grid->entries[n] = {key, *head, p.x, p.y};
    *head = n;
    return n;
}

// The cell is found from the key's present point, not the stored one, so the owner must call this
// before moving the item.
void GridRemove(SpatialGrid* grid, int32_t key) {
    if (!grid || !grid->entries) RaiseEngineFatal("GridRemove without a grid");
    GridPoint p = grid->keyToPoint(key);
    // A point outside the area was never filed; looking it up would leave the
    // cell table.
    if (p.x < 0 || p.x >= grid->width || p.y < 0 || p.y >= grid->height) return;
    GridEntry* e = grid->entries;
    // `link` points at the number that leads to the current entry, either the cell head or the
    // previous entry's `next`. The first entry of a chain therefore needs no special case.
    for (int32_t* link = &grid->heads[CellOf(grid, p)]; *link != -1; link = &e[*link].next) {
        if (e[*link].key == key) {
            const int32_t removed = *link;
            *link = e[removed].next;
            // The entry has left its cell chain by now, so its `next` can be reused to put it at
            // the front of the free chain.
            e[removed].next = grid->freed;
            grid->freed = removed;
            return;
        }
    }
}

int GridQuery(const SpatialGrid* grid, int32_t* out, int maxCount, int x0, int y0, int x1, int y1) {
    if (!grid || !grid->entries || !out || maxCount <= 0) RaiseEngineFatal("GridQuery with a bad argument");
    // The limit is the width or height itself, not one less, because the upper bounds are
    // exclusive.
    auto clip = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    x0 = clip(x0, grid->width);
    x1 = clip(x1, grid->width);
    y0 = clip(y0, grid->height);
    y1 = clip(y1, grid->height);
    // This also catches a rectangle wholly outside the area, whose two bounds are clipped to the
    // same value.
    if (x1 <= x0 || y1 <= y0) return 0;
    // The last cell comes from x1 - 1, the last column included. With shift 4 and x1 = 32 that is
    // cell 1; using x1 would visit cell 2 for nothing.
    int cx0 = x0 >> grid->shiftX, cx1 = (x1 - 1) >> grid->shiftX;
    int cy0 = y0 >> grid->shiftY, cy1 = (y1 - 1) >> grid->shiftY;
    if (cx1 >= grid->cellsAcross || cy1 >= grid->cellsDown)
        RaiseEngineFatal("GridQuery outside the cell table");
    const GridEntry* e = grid->entries;
    int count = 0;
    for (int cx = cx0; cx <= cx1; cx++) {
        for (int cy = cy0; cy <= cy1; cy++) {
            for (int32_t at = grid->heads[cx + cy * grid->cellsAcross]; at != -1; at = e[at].next) {
                const GridEntry& entry = e[at];
#ifndef NDEBUG
                const GridPoint now = grid->keyToPoint(entry.key);
                if (now.x != entry.x || now.y != entry.y) RaiseEngineFatal("a filed grid item has moved");
#endif
                // Cells on the rectangle's border can also hold points outside it, so each stored
                // point is tested exactly.
                if (entry.x < x0 || entry.x >= x1 || entry.y < y0 || entry.y >= y1) continue;
                // The output is full and one more match was found. The result is maxCount whether
                // or not keys were left out, so a caller cannot tell the two apart.
                if (count == maxCount) return maxCount;
                out[count++] = entry.key;
            }
        }
    }
    return count;
}

// Clearing every field also nulls `entries`, which lets GridCreate build in the same object again.
void GridRelease(SpatialGrid* grid) {
    if (!grid) return;
    ArenaFree(&grid->entries);
    ArenaFree(&grid->heads);
    *grid = {};
}

}  // namespace engine
