// stavethickness.h: stave-line thickness and page skew from run chains.
//
// Before staves are searched, the page tells how thick its stave lines are and
// how much it is skewed: stave lines leave short vertical runs of about the same
// height in every column. Runs of neighbouring columns are chained (as the
// clustering run would chain them, and handed to it as its clusters), the
// chains that look like pieces of stave lines are kept, and
// their run heights and drift give LineThickness, ThicknessSpread, ChainSkew and
// PageSkew (stavemodel.h). The chains are dropped afterwards.
//
// The page reader's own stave locator drives the same clustering with the same
// callbacks, filters and estimators, so each is offered on its own.
#pragma once

#include <cstdint>

#include "engine/core/runs.h"
#include "engine/symbols/clustering.h"

namespace engine {

inline constexpr int32_t kRunChainThreshold = 4;  // summed top and end change below which runs chain
// A chain looks for its next run in the one column right of its tail: cells
// a column wide hold no runs of the columns beside it to pass over, and list
// that column's runs in the same order as wider cells of the same height.
inline constexpr int32_t kRunChainCellWidth = 1;
inline constexpr int32_t kRunChainCellHeight = 32;
inline constexpr int32_t kThicknessBins = 16;  // run heights 0 .. 15 are counted

// Engraved pages hold about one vertical run per hundred pixels. Noise, a fine
// pattern or halftone holds one per two to eight, and chaining that many runs
// costs a minute with no stave to show for it: such a page is texture, and
// stave location gives up on it before any chaining.
inline constexpr int32_t kMinPixelsPerRun = 8;
bool PageRunsAreTexture();

// A page with more runs than one per kPixelsPerChainedRun pixels (stripes,
// ruled paper, hatching short of texture) has the runs of every n-th band of
// kChainBandRows rows chained, the smallest n that brings them within
// RunChainingBudget: chaining costs in proportion to the runs, and a page of
// music, at one run per hundred pixels, never comes near it.
inline constexpr int32_t kPixelsPerChainedRun = 32;
inline constexpr int32_t kChainBandRows = 64;
int64_t RunChainingBudget(int32_t width, int32_t height);

// The whole sequence over the page's vertical runs: chain, filter, estimate
// twice. `cancel` (may be null) is polled before the first step and after every
// step; 1 when it asked to stop (the clustering run is then left for
// EngineRelease), else 0 with StaveCount 0.
int32_t ClusterRunChains(RunScanCancel cancel);

// The chains that ClusterBuild and ClusterMerge with the run-chain callbacks
// and kRunChainThreshold make of `runs` (listed column by column, top to
// bottom; fatal otherwise), worked out column pair by column pair:
// successor[i] is the run that follows run i, -1 for none. The clustering
// joins the closest pair first, and a run only ever follows one of the column
// before it, so each pair of neighbouring columns is matched on its own,
// nearest pairs first. Where two open pairs of the same distance share a run,
// the clustering's heap order picks one; here the upper left run's, then the
// upper right run's, is taken, and false tells that such a tie was met (on a
// dense page a few are, among short noisy runs, and the estimates come out the
// same or a thousandth of a pixel apart).
bool LinkRunChains(const VerticalRun* const* runs, int32_t count, int32_t* successor);

// Clustering callbacks; the items are VerticalRun pointers.
int32_t RunChainDistance(const ClusterItem* chain, const ClusterItem* candidate);
ClusterPoint RunPosition(const ClusterItem* run);
void RunChainSearchBox(ClusterBox* out, const ClusterItem* chain);
void RunChainNoMerge(ClusterItem* kept, ClusterItem* absorbed);

// Chain filters for ClusterFilter (non-zero keeps).
int32_t KeepLongStraightChains(const ClusterItem* chain);
int32_t KeepThinChains(const ClusterItem* chain);
int32_t KeepChainsAlongSkew(const ClusterItem* chain);

// Estimators over the active chains of the clustering run. With no run heights
// to measure they leave the values as they were.
int32_t EstimateLineThickness();  // sets LineThickness and ThicknessSpread; returns the spread
int32_t EstimateSkew();           // sets ChainSkew and PageSkew; returns the skew

}  // namespace engine
