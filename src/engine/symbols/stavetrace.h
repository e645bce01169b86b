// stavetrace.h: stave chains into stave records with smooth lines and ends.
//
// A chain of segments knows its lines only at the segments' ends. Tracing lays
// those rows into a stave record, fills the columns between, measures the
// space, and replaces the lines by a smooth model of the stave (a straight trend
// plus a Gaussian-smoothed wave, with one fixed offset per line) whose ends are
// then walked outwards and back by the ink. The refinement passes and the stave
// check reuse the smoothing and the end operations.
#pragma once

#include <cstdint>

#include "engine/symbols/columnscan.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

inline constexpr int32_t kOneLinePriorSpace = 20480;  // a single line's space before others are known

// After TraceStaves(n): one record per chain of FindStavesWithLines(n), with
// extent, smooth lines over it (possibly two spaces beyond), space, thickness,
// tolerance and slope; the clustering run is released.
void TraceStaves(int32_t lineCount);
// Appends one record per active chain of the open clustering run.
void SegmentsToStaves();
// The centre rows (1/1024 pixel) of a hit's lines; a 5-line hit may miss one
// line, which is then placed by the other four. Any other missing line is fatal.
void HitLineCentres(int32_t* out, int32_t lineCount, const StaveColumnHit& hit);
// Fills unset columns between set ones by straight interpolation; columns before
// the first and after the last set one stay unset.
void InterpolateLineGaps(int32_t stave);
// Sets the space of every stave of n lines (single lines: the mean of the other
// staves' spaces, with a prior of 20 pixels).
void MeasureStaveSpacing(int32_t lineCount);
// Fits the model and, when the lines follow it closely (or the stave is small),
// rewrites them from it and moves the ends by the ink; `keep` holds the rewrite
// to the present extent; `factor` scales the smoothing width.
void SmoothStave(int32_t stave, bool keep, double factor);
// Moves the first and end column by the ink between column lo and limit hi.
void ExtendStaveEnds(int32_t stave, int32_t lo, int32_t hi);
// Fills the unset columns at both ends of each line along the stave's slope,
// clamped to the page. Fatal for a page of no rows.
void ExtrapolateLineEnds(int32_t stave);

}  // namespace engine
