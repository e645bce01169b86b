// spatialgrid.h: the engine's hash grid over the page.
//
// Several stages must find, among thousands of items, those whose reference
// point lies in a rectangle. The grid covers the area with power-of-two cells,
// each heading a singly linked chain of the items whose point falls in it. Items
// are int32 keys; the owner's callback gives a key's point. Entries come from
// a plain array that grows in large steps; a removed key's entry goes onto a
// chain of free ones, which the next insertions take first (a clustering run
// removes and files its clusters again at every merge, and the pool would
// otherwise grow by one cold entry each time). An entry keeps the point its key had when filed, so that a
// query walking a chain meets each key's point in the same cache line as the
// link, rather than asking the owner for every key it passes; the cell heads
// are a separate table of plain entry numbers, so the many cells of a fine
// grid stay dense. The owner must not move a filed item (remove it, move it,
// file it again); debug builds check that on every query.
#pragma once

#include <cstdint>

namespace engine {

struct GridPoint {
    int32_t x, y;
};
using GridKeyToPoint = GridPoint (*)(int32_t key);

inline constexpr int32_t kGridGrowEntries = 10000;

struct GridEntry {
    int32_t key;
    int32_t next;  // entry number, -1 at the end of a chain
    int32_t x, y;  // the key's point when it was filed
};

// Entry e is entries[e], numbered from 0 in filing order. Cell (cx, cy) heads
// its chain at heads[cx + cy x cellsAcross] (-1 when empty).
struct SpatialGrid {
    int32_t width, height;   // the area, in pixels
    int32_t shiftX, shiftY;  // a cell is 2^shiftX x 2^shiftY pixels
    int32_t cellsAcross, cellsDown;
    GridKeyToPoint keyToPoint;
    int32_t nextFree;    // the next entry number never handed out
    int32_t capacity;    // entries the pool holds
    int32_t freed;       // head of the chain of removed keys' entries, -1 when empty
    GridEntry* entries;  // null when the grid does not exist
    int32_t* heads;      // cellsAcross x cellsDown chain heads
};

// The cell shift for a requested cell size: cells come out at about 11/16 of the
// request, rounded up to a power of two (1 -> 0, 2 -> 1, 3..5 -> 2).
int GridCellShift(int size);
// Builds a grid over width x height. Fatal when `grid` is null or already holds a
// grid, when a size is below 1, or when there is no memory for it.
void GridCreate(SpatialGrid* grid, GridKeyToPoint keyToPoint, int cellWidth, int cellHeight, int width,
                int height);
// Files the key at the front of its point's cell chain and returns its entry
// number (the last freed entry when there is one). Fatal when the point lies
// outside the area.
int32_t GridInsert(SpatialGrid* grid, int32_t key);
// Unlinks the key's first entry from its cell chain and frees the entry;
// nothing when absent.
void GridRemove(SpatialGrid* grid, int32_t key);
// Copies into out, at most maxCount, the keys whose point lies in the half-open
// rectangle x0 <= x < x1, y0 <= y < y1 (clipped to the area); the order is cell
// column by cell column, then cell row, then newest first. Fatal for a missing
// grid or output or maxCount < 1, and (debug builds) for a filed key whose
// point has moved.
int GridQuery(const SpatialGrid* grid, int32_t* out, int maxCount, int x0, int y0, int x1, int y1);
// Frees the pool and empties the grid; harmless on an empty or released grid.
void GridRelease(SpatialGrid* grid);

}  // namespace engine
