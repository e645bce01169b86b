// staveextents.h: where each stave's lines really start and stop.
//
// Tracing leaves a stave's ends where its column hits ended, which text, braces
// and bar lines beside the stave can push out or pull in. The fit first finds
// the span of columns where the stave looks like a stave (its presence
// profile), then settles each end on the column where the lines' ink stops
// while the gaps between them stay clear.
#pragma once

#include <cstdint>

namespace engine {

// A line's row (floored pixels) at any column of the page: inside the stave's
// extent the stored row, outside it (or where a row is unset) the nearest end's
// row carried along the stave's slope.
int32_t StaveLineRowAnywhere(int32_t stave, int32_t line, int32_t column);

// profile[x] (page width entries) = 0 .. 1000, how much column x of the stave
// shows lines with clear gaps; 0 outside the stave.
void StavePresenceProfile(int32_t stave, int32_t* profile);
// The centre column of the 16-column block where the smoothed profile peaks.
int32_t ProfilePeakColumn(const int32_t* profile, int32_t width);
// The span around `centre` where the profile, smoothed over column pairs, stays
// above a level set by `levelArg` (thickness minus twice the tolerance, x1024).
void StaveExtentFromProfile(const int32_t* profile, int32_t width, int32_t centre, int32_t levelArg,
                            int32_t* low, int32_t* high);
// The column near x where the stave ends, looking at its left (left true) or
// right end; `buffer` holds `width` scores and is overwritten.
int32_t FindStaveEnd(int32_t stave, int32_t* buffer, int32_t width, int32_t x, bool left);
// All of the above for one stave: sets its first and end column and fills its
// lines over the new extent. Needs DominantSpace.
void FitStaveExtent(int32_t stave);

// Staves given by the application: the staves of each system get common first
// and end columns (after the page's skew).
void AlignSystemEnds();

}  // namespace engine
