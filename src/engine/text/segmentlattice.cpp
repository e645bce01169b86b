// segmentlattice.cpp: the lattice path search and the character lattice (see
// segmentlattice.h).
#include "engine/text/segmentlattice.h"

#include <algorithm>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/text/blobsegmenter.h"

namespace engine {

namespace {

// One entry of the k-best table: the r-th cheapest path ending at a position.
struct PathEntry {
    int16_t back;    // rank of the path it extends, in the row where its last cell starts
    int16_t length;  // cells
    uint8_t step;    // units its last cell covers
    int32_t cost;
};

// One candidate start of the last cell while a row is merged. The cost is that of the start row's
// entry at `rank` plus the cell's own, in 64 bits so that adding to the end marker cannot
// overflow.
struct PathHead {
    int32_t rank;   // the entry of the start row it extends next
    int32_t start;  // position where the candidate last cell starts
    int64_t cost;
};

// The cells live from InitSegmentLatticeBoxes to the release; the other tables exist just while a
// search runs.
struct LatticeState {
    LatticeCell* cells;  // the character lattice
    int32_t units;
    PathEntry* table;  // (n + 1) x (k + 1)
    PathHead* heads;   // spans
    int64_t* cellCosts;
};
LatticeState gLattice;

// The curves are lowest at x = 600, a cell about 0.59 of the height unit wide, and climb on both
// sides. The line curve is ten times the probe curve at each knot.
const int32_t kShapeX[6] = {0, 100, 600, 960, 1200, 3000};
const int32_t kProbeShapeY[6] = {400, 50, 0, 50, 400, 4000};
const int32_t kLineShapeY[6] = {4000, 500, 0, 500, 4000, 40000};
const int32_t kTabulatedWidths = 100;  // 0 .. 99; wider cells cost shape(200)
const int32_t kWideCellWidth = 200;
const int32_t kMaxPathCells = 1024;  // far above every caller's bound

// Leaves the character cells alone, since they may be the very cells being searched.
void FreeSearchTables() {
    ArenaFree(&gLattice.table);
    ArenaFree(&gLattice.heads);
    ArenaFree(&gLattice.cellCosts);
}

}  // namespace

void ReleaseSegmentLattice() {
    ArenaFree(&gLattice.cells);
    FreeSearchTables();
    gLattice = {};
}

LatticeCell* CharacterLatticeCells() { return gLattice.cells; }
int32_t CharacterLatticeUnits() { return gLattice.units; }

// Dynamic programming over positions: row j lists up to k cheapest paths ending at unit j, in
// rising cost. Each row is a merge of the rows where its last cell can start, each already sorted,
// so taking the cheapest head again and again yields the new row in order. The paths are then
// walked back from row n into the pool.
void FindBestPaths(WorkPool* pool, const LatticeCell* cells, int32_t n, int32_t spans, int32_t k,
                   int32_t lengthBound) {
    if (!pool || !pool->entries || !cells || n <= 0 || spans <= 1 || k <= 0 || lengthBound <= 0 ||
        pool->length < lengthBound || pool->capacity < k)
        RaiseEngineFatal("a lattice path search with impossible parameters");
    // These bounds keep a step within its byte and a path within the local `steps` array.
    if (n > 32767 || lengthBound > kMaxPathCells || spans > 255)
        RaiseEngineFatal("a lattice too long for its path table");
    FreeSearchTables();
    // One place more than k, so that a full row still has room for its end marker.
    const int32_t width = k + 1;
    if (!ArenaAlloc(&gLattice.table, (int64_t{n} + 1) * width * int64_t{sizeof(PathEntry)}) ||
        !ArenaAlloc(&gLattice.heads, int64_t{spans} * int64_t{sizeof(PathHead)}) ||
        !ArenaAlloc(&gLattice.cellCosts, int64_t{spans} * int64_t{sizeof(int64_t)}))
        RaiseEngineFatal("no memory for the lattice path search");
    PathEntry* table = gLattice.table;
    PathHead* heads = gLattice.heads;
    int64_t* cellCosts = gLattice.cellCosts;
    auto row = [&](int32_t j) { return table + int64_t{j} * width; };

    // The empty path, cost 0. Its step of 0 is what ends the walk back.
    row(0)[0] = {0, 0, 0, 0};
    row(0)[1] = {0, 0, 0, kPathEndCost};
    for (int32_t j = 1; j <= n; j++) {
        // With n = 5, spans = 3 and j = 4, the last cell can start at 1, 2 or 3. The one starting
        // at 1 covers three units, so it is cell (2, 1) at index 2 x 5 + 1 = 11.
        const int32_t first = std::max(0, j - spans);
        const int32_t headCount = j - first;
        for (int32_t h = 0; h < headCount; h++) {
            const int32_t m = first + h;
            cellCosts[h] = LatticeCellCost(cells[LatticeCellIndex(j - m - 1, m, n)]);
            // A start row without paths holds just the end marker, so its head costs at least
            // kPathEndCost and is never taken, provided cell costs are not negative.
            heads[h] = {0, m, int64_t{row(m)[0].cost} + cellCosts[h]};
        }
        PathEntry* out = row(j);
        int32_t r = 0;
        while (r < k) {
            // The strict comparison keeps the earlier start on equal costs, which gives the tie
            // order promised in the header.
            int32_t best = 0;
            for (int32_t h = 1; h < headCount; h++)
                if (heads[h].cost < heads[best].cost) best = h;
            PathHead& head = heads[best];
            if (head.cost >= kPathEndCost) break;
            const PathEntry& from = row(head.start)[head.rank];
            const int32_t length = from.length + 1;
            if (length >= lengthBound) break;  // withdrawn: the row stops here
            out[r] = {static_cast<int16_t>(head.rank), static_cast<int16_t>(length),
                      static_cast<uint8_t>(j - head.start), static_cast<int32_t>(head.cost)};
            r++;
            head.rank++;
            // Rank + 1 exists because each row ends in a marker. Reaching it lifts the head's cost
            // out of the running.
            head.cost = int64_t{row(head.start)[head.rank].cost} + cellCosts[best];
        }
        out[r] = {0, 0, 0, kPathEndCost};
    }

    // Extraction: every row n entry before the end marker is a path.
    pool->used = 0;
    int16_t steps[kMaxPathCells];
    for (int32_t r = 0; r < k && row(n)[r].cost != kPathEndCost; r++) {
        const PathEntry& last = row(n)[r];
        int32_t count = 0, position = n, rank = r;
        for (;;) {
            const PathEntry& e = row(position)[rank];
            if (e.step == 0) break;
            // Checked before the write, so a damaged table cannot run past `steps`.
            if (count >= last.length) RaiseEngineFatal("a lattice path longer than its length");
            steps[count++] = e.step;
            position -= e.step;
            rank = e.back;
        }
        if (count != last.length || position != 0) RaiseEngineFatal("a lattice path that does not walk back");
        WorkPoolEntry& entry = pool->entries[r];
        entry.count = count;
        entry.cost = last.cost;
        // A path of `count` cells fills count + 1 items. That fits, because count is below
        // lengthBound and the pool's length is at least lengthBound.
        entry.items[0] = static_cast<int16_t>(cells[0].start);
        int32_t p = 0;
        for (int32_t c = 1; c <= count; c++) {
            // Steps were collected from the last cell to the first, so they are read backwards.
            // Steps {2, 1} mean one unit, then two: p becomes 1, then 3, and the items are the
            // start of unit 0 and the ends of units 0 and 2.
            p += steps[count - c];
            entry.items[c] = static_cast<int16_t>(cells[LatticeCellIndex(0, p - 1, n)].end);
        }
        pool->used = r + 1;
    }
    FreeSearchTables();
}

void InitSegmentLatticeBoxes() {
    const int32_t n = TextBlobCount();
    if (n <= 0) RaiseEngineFatal("a character lattice of a line without blobs");
    ArenaFree(&gLattice.cells);
    // Units stay 0 while there are no cells, and are set after the allocation has succeeded.
    gLattice.units = 0;
    if (!ArenaAllocZeroed(&gLattice.cells,
                          int64_t{n} * kCharacterLatticeSpans * int64_t{sizeof(LatticeCell)}))
        RaiseEngineFatal("no memory for the character lattice");
    gLattice.units = n;
    LatticeCell* cells = gLattice.cells;
    for (int32_t s = 0; s < kCharacterLatticeSpans; s++) {
        // Cells that would run past the last unit are skipped and keep their zeros.
        for (int32_t k = 0; k + s < n; k++) {
            LatticeCell& cell = cells[LatticeCellIndex(s, k, n)];
            if (s == 0) {
                const TextBlob& blob = TextBlobAt(k);
                cell.top = blob.top;
                cell.bottom = blob.bottom;
                cell.left = blob.left;
                cell.right = blob.right;
            } else {
                // Spans must be built in rising order, since each box extends the one a unit
                // shorter. Cell (2, 1) joins cell (1, 1), blobs 1 and 2, with blob 3, and gets
                // start 1 and end 4.
                const LatticeCell& a = cells[LatticeCellIndex(s - 1, k, n)];
                const LatticeCell& b = cells[LatticeCellIndex(0, k + s, n)];
                cell.top = std::min(a.top, b.top);
                cell.bottom = std::max(a.bottom, b.bottom);
                cell.left = std::min(a.left, b.left);
                cell.right = std::max(a.right, b.right);
            }
            cell.start = k;
            cell.end = k + s + 1;
            cell.extraCost = 0;
        }
    }
}

// Both shape costs read the cell width against the line's height unit.
static int32_t ShapeCost(const int32_t* costs, int32_t width) {
    // At least 1, so a height unit of 0 cannot divide by zero. A cell 30 wide at H = 50 reads the
    // curve at 30 x 1024 / 50 = 614, just past its lowest point.
    const int32_t h = std::max(1, TextLineHeightUnit());
    return InterpolateTable(kShapeX, costs, 6, static_cast<int32_t>(int64_t{width} * 1024 / h));
}
int32_t ProbeShapeCost(int32_t width) { return ShapeCost(kProbeShapeY, width); }
int32_t LineShapeCost(int32_t width) { return ShapeCost(kLineShapeY, width); }

// Boxes and extra costs are left as they are, so the costs can be built again with another shape
// function or other factors.
void BuildSegmentLattice(LatticeShapeFn shape, int32_t joinGapFactor, int32_t cutFactor) {
    const int32_t n = gLattice.units;
    if (!gLattice.cells || n != TextBlobCount())
        RaiseEngineFatal("a character lattice built before its boxes");
    const int32_t h = std::max(1, TextLineHeightUnit());
    auto joinOfGap = [&](int32_t g) {
        // With a factor of 100 and h = 50, a gap of 10 costs 20 + 10 = 30. The fixed tenth applies
        // to any gap above 0; touching or overlapping blobs join free.
        return g <= 0 ? 0 : static_cast<int32_t>(int64_t{g} * joinGapFactor / h + joinGapFactor / 10);
    };
    // Widths and gaps repeat across the cells, so the common ones are worked out once.
    int32_t joinTable[kTabulatedWidths], widthTable[kTabulatedWidths];
    for (int32_t g = 0; g < kTabulatedWidths; g++) {
        joinTable[g] = joinOfGap(g);
        widthTable[g] = shape(g);
    }
    const int32_t wide = shape(kWideCellWidth);
    LatticeCell* cells = gLattice.cells;
    for (int32_t s = 0; s < kCharacterLatticeSpans; s++) {
        for (int32_t k = 0; k + s < n; k++) {
            LatticeCell& cell = cells[LatticeCellIndex(s, k, n)];
            cell.start = k;
            cell.end = k + s + 1;
            if (s == 0) {
                // A cell of one blob pays for its left boundary: a cut cost of 2048 with factor
                // 100 gives 200. Negative cut costs count as 0.
                cell.joinCost =
                    static_cast<int32_t>(int64_t{std::max(0, TextBlobAt(k).cutCost)} * cutFactor / 1024);
            } else {
                const int32_t gap = TextBlobAt(k + s).gap;
                const int32_t join = gap >= 0 && gap < kTabulatedWidths ? joinTable[gap] : joinOfGap(gap);
                // Adds the gap before the newest blob to the shorter cell's cost, so the total is
                // the left boundary plus each gap inside. This again needs spans in rising order.
                cell.joinCost = cells[LatticeCellIndex(s - 1, k, n)].joinCost + join;
            }
            const int32_t w = cell.right - cell.left;
            // A negative width also takes the wide cost, which keeps the table index in range.
            cell.shapeCost = w >= 0 && w < kTabulatedWidths ? widthTable[w] : wide;
        }
    }
}

}  // namespace engine
