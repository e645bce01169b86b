// stavecheck.h: the last stage of stave location.
//
// The searches for each line count leave candidates that may be found twice,
// overlap, be too narrow or be a run of text underlines. The check sorts them
// top to bottom, resolves conflicts by quality, fixes the page's dominant space
// (the engine's unit of length from here on) and drops implausible staves.
#pragma once

#include <cstdint>

#include "engine/core/errors.h"

namespace engine {

inline constexpr int32_t kMaxKeptStaves = 65;
inline constexpr int32_t kLargestDominantSpace = 71680;  // 70 pixels
inline constexpr int32_t kSpaceBins = 70;

// Sorts, merges, sets DominantSpace and LargestSpace, and prunes. "Xnostaves"
// when nothing survives the merge or the pruning, "Xbigstaves" when the dominant
// space exceeds 70 pixels; null on success.
EngineErrorToken CheckStaves();
// Sorts the staves top to bottom by their top line at their middle column,
// measures their quality, drops narrow ones and settles pairs that overlap.
void SortAndMergeStaves();
// Fills the stave's matched runs, line hits and quality; returns the quality.
int32_t StaveQuality(int32_t stave);
// The page's dominant space x1024 from the staves' spaces: a weighted mean of
// the highest peak of the space histogram and the widest-spaced one, with a
// prior of 25 pixels; 25600 without staves.
int32_t DominantStaveSpace();
// The largest space of any stave x1024; 0 without staves.
int32_t MaxStaveSpace();
// Drops narrow, patchy and implausible staves, then all beyond the first 65.
void PruneStaves();
// The number of other staves of more than three lines whose ends line up with
// the stave's (after the page's skew).
int32_t CountAlignedStaves(int32_t stave);

}  // namespace engine
