// staverefine.h: traced staves refined against the page's vertical runs.
//
// Tracing knows the lines only from the column hits and the model. Refinement
// matches, per column and line, the vertical run that carries the line, learns
// from the matched runs how far a run may stray from the line (the thickness
// tolerance), rebuilds the lines from the runs' centres, measures the space
// again and smooths the stave. Three passes tighten the margin and the
// smoothing; staves given by the application go through the same passes.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kSparseLineRuns = 10;  // a line matched in fewer columns makes the stave sparse

// The three passes over every stave of n lines. Needs the page's vertical runs.
void RefineStaves(int32_t lineCount);
// One pass: match, tolerance, lines from runs (not on sparse staves), space,
// smoothing with `keep` and `factor` (SmoothStave).
void RefinePass(int32_t marginPercent, bool keep, double factor, int32_t lineCount);
// Records, per column and line of the stave, the run that carries the line
// (top and end row; -1 when none) and sets the stave's sparse flag. The margin
// is a percentage of the stave's thickness tolerance.
void MatchRunsToLines(int32_t stave, int32_t marginPercent);

}  // namespace engine
