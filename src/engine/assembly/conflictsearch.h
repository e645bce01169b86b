// conflictsearch.h: objects that explain the same ink.
//
// Two heads on top of each other, a beam lying across heads, a stroke found
// twice, a text item covering a head: each such pair is joined in the
// association graph by a conflict link (relation -1 both ways, weight -1),
// and the conflict pruning later keeps one of the two. Points are (y, x).
#pragma once

#include <cstdint>

#include "engine/core/symbollist.h"

namespace engine {

// The walk callback (user unused): the conflict links of the node's object.
// Pairs of one kind are linked from the lower index only.
void FindObjectConflicts(int32_t node, void* user);
// A text or lyric item (kind 29 or 30) against the heads whose centre row lies
// in the box and which it covers by more than a space, and the curves lying
// wholly inside it.
void FindTextItemConflicts(int32_t itemKind, int32_t itemIndex, const SymbolBox& box);
// The item against each listed symbol its box overlaps by more than three
// quarters of the smaller or a quarter of the larger box; fatal for a deleted
// symbol.
void LinkSymbolsOverlappingBox(const int32_t* symbols, int32_t count, int32_t itemKind, int32_t itemIndex,
                               const SymbolBox& box);

// Two thin vertical strokes with thicknesses x1024 that overlap in rows and
// whose nearer end of b lies on a's line within the mean thickness.
bool StrokesCollinear(PixelPoint a1, PixelPoint a2, int32_t thicknessA, PixelPoint b1, PixelPoint b2,
                      int32_t thicknessB);
// Two different beams that overlap in x and meet at either end of the overlap
// within their mean thickness (at most half a space). A beam whose ends share
// a column is flat: its row there is its start row.
bool BeamsCoincide(int32_t beamA, int32_t beamB);

}  // namespace engine
