// wordreread.h: a costly word read again with other cuts.
//
// A word whose reading costs more than 300 is read again over a lattice of its
// own blobs, whose costs then include what the glyph classifier said of each
// cell. Up to 80 alternative cuts are read like the first and the best reading
// is kept. Cuts that reproduce a known mis-segmentation of the first reading
// (the language data's unsafe segments) are penalised, and the search stops as
// soon as the best reading is cheap enough for the effort spent.
#pragma once

#include <cstdint>

#include "engine/text/linerecogniser.h"

namespace engine {

inline constexpr int32_t kRereadSpans = 14;
inline constexpr int32_t kRereadPathsNeeded = 80;

// Replaces `word` by the best reading found, if any. costFactor: the cost scale
// times the line's mean glyph distance. Fatal when the RereadPathPool holds
// fewer than 80 entries.
void RereadWord(TextWordReading* word, int32_t costFactor, int32_t mode);

// The re-reading lattice's cost terms, with the join factors of the line.
int32_t RereadGapCost(int32_t gap);
int32_t RereadCutCost(int32_t cutCost);
int32_t RereadShapeCost(int32_t width);

// What the last call did: readings tried, cells classified for the first time.
struct RereadStatistics {
    int32_t trials;
    int32_t newCells;
    int32_t goodWord;
};
RereadStatistics LastRereadStatistics();

// Frees the lattice and clears the best and trial readings and the counters;
// idempotent.
void ReleaseLineLattice();

}  // namespace engine
