// segmentlattice.h: the shortest-path search that decides where the elements
// of a text line begin.
//
// Along n units (the blobs of a line, the blobs of one word, or the character
// cells of a line) every run of up to S consecutive units is a candidate
// element, a LatticeCell with a box and three cost terms. A path from unit 0 to
// unit n through cells that do not overlap is one segmentation; FindBestPaths
// keeps the k cheapest in a work pool. The character lattice of a line is this
// module's own (built by InitSegmentLatticeBoxes and BuildSegmentLattice from
// the blob table); the word lattice and a word's re-reading lattice are their
// modules' and only use the search.
#pragma once

#include <cstdint>

#include "engine/text/textsetup.h"

namespace engine {

inline constexpr int32_t kCharacterLatticeSpans = 14;
inline constexpr int32_t kPathEndCost = 1073741823;  // 2^30 - 1: no path
inline constexpr int32_t kLineCutLengthBound = 300;

struct LatticeCell {
    int32_t top, bottom, left, right;  // union box of its units, bottom and right exclusive
    int32_t start, end;                // the values naming its first unit and the unit after its last
    int32_t joinCost;                  // the boundaries it covers and its left boundary
    int32_t shapeCost;                 // its size
    int32_t extraCost;                 // set by the lattice's user
};
inline int64_t LatticeCellCost(const LatticeCell& cell) {
    return int64_t{cell.joinCost} + cell.shapeCost + cell.extraCost;
}
// Cells are stored span-major: cell (span, start) at span x n + start.
inline int32_t LatticeCellIndex(int32_t span, int32_t start, int32_t n) { return span * n + start; }

// Fills pool entries 0 .. used - 1 with the k cheapest paths through the n x
// spans cells, cheapest first; paths of `lengthBound` cells or more are never
// produced. Entry r: items[0] = cells[0].start, items[c] = the end value of the
// span-0 cell before the position reached after c cells; its cost is the sum of
// the cells' costs. On equal costs the path whose last cell starts earlier
// comes first. used = 0 when no path exists. Fatal unless the pool has entries,
// cells exist, n > 0, spans > 1, k > 0, lengthBound > 0, the pool's length is
// at least lengthBound and its capacity at least k.
void FindBestPaths(WorkPool* pool, const LatticeCell* cells, int32_t n, int32_t spans, int32_t k,
                   int32_t lengthBound);

// The character lattice of the current line: n = the blob count, 14 spans.
// Allocates the cells and sets every box (span 0 the blob's, span s the union
// of cell (s - 1, k) and cell (0, k + s)), start, end and extra cost 0. Fatal
// for a line without blobs or without memory.
void InitSegmentLatticeBoxes();
using LatticeShapeFn = int32_t (*)(int32_t width);
// Join and shape costs of every character cell, with the join-gap factor a and
// the cut factor b of the line: a gap g costs g x a / H + a / 10 (0 for g <= 0),
// the left boundary of a cell max(0, cut cost) x b / 1024, a cell w wide
// shape(w), or shape(200) when w > 99. Fatal before InitSegmentLatticeBoxes.
void BuildSegmentLattice(LatticeShapeFn shape, int32_t joinGapFactor, int32_t cutFactor);
// The two shape costs of character cells over x = w x 1024 / H.
int32_t ProbeShapeCost(int32_t width);
int32_t LineShapeCost(int32_t width);

LatticeCell* CharacterLatticeCells();  // null before InitSegmentLatticeBoxes
int32_t CharacterLatticeUnits();

// Frees the character lattice and the search tables; idempotent.
void ReleaseSegmentLattice();

}  // namespace engine
