// thickstrokes.h: straight, roughly horizontal thick strokes, the shape of
// beams and other solid bars (object kind 3).
//
// Vertical runs as tall as a stroke is thick become segments (taller runs, where
// strokes lie on top of one another, are cut in two or three); segments of
// neighbouring columns are chained, chains on one line are grouped, a line is
// fitted to each group and followed along the ink, and the stroke is scored.
// One stroke may give two records: one judged as a short stroke, one as a long
// one. The beam stage builds on them; the assembly reads the table directly.
#pragma once

#include <cstdint>

#include "engine/core/outlines.h"

namespace engine {

inline constexpr int32_t kThickStrokeKind = 3;
inline constexpr int32_t kThickStrokeListStep = 100;

struct ThickStrokeObject {
    int32_t x0;         // first column
    int32_t x1;         // the column after the last
    int32_t y0;         // the fitted row at column x0 - 1
    int32_t y1;         // the fitted row at column x1
    int32_t thickness;  // x1024: the mean length of the stroke's segments
    int32_t cost;       // lower is better
    int32_t isShort;    // 1: judged under the short-stroke rule, 0: the long-stroke rule
};

// A piece of a vertical run, one clustering item. A cluster's first segment
// carries the sums of its members.
struct StrokeSegment {
    int32_t x, top, bottom;
    int32_t count;   // 1, or the members' sum
    int32_t length;  // bottom - top, or the members' sum
};

struct StrokeMember {
    int32_t x, top, bottom;
};

// A chain of segments in neighbouring columns. The first chain of a group
// carries the group's running sums.
struct StrokeChain {
    int32_t segmentCount;   // running
    int32_t lengthSum;      // running
    int32_t ownCount;       // the chain's own segments
    StrokeMember* members;  // ownCount, in column order; owned
};

// The stage: rebuilds the table and registers both ends of every stroke in the
// point index. Needs the vertical runs with their stave-line flags,
// DominantSpace and LineThickness.
void DetectThickStrokes();

// The least thickness of a segment, x1024.
int32_t MinStrokeThickness();

// How clean one edge of a stroke is: over the lines from (x0, rowA + da) to
// (x1, rowB + db), da and db each within `reach`, the most columns x0 .. x1 - 1
// where the line's row has ink `probeAbove` rows above it and none
// `probeBelow` rows below (blackAbove), or the reverse. Off the page is white.
int32_t BestStrokeEdgeScore(int32_t x0, int32_t x1, int32_t rowA, int32_t rowB, int32_t reach,
                            int32_t probeAbove, int32_t probeBelow, bool blackAbove);

int32_t ThickStrokeCount();
// Fatal for an index outside the table.
const ThickStrokeObject& ThickStrokeAt(int32_t index);
// Appends a stroke and returns its index, growing the table; fatal without
// memory. The caller enters its points (scenes built in code, the tests).
int32_t AddThickStrokeObject(const ThickStrokeObject& stroke);
ObjectPoint GetThickStrokeStart(int32_t index);  // (y0, x0)
ObjectPoint GetThickStrokeEnd(int32_t index);    // (y1, x1)
int32_t GetThickStrokeThickness(int32_t index);
int32_t GetThickStrokeScore(int32_t index);
int32_t IsShortThickStroke(int32_t index);

// Frees every chain's members and the chain list; the stage calls it at its
// end. Idempotent.
void ReleaseStrokeChains();
// Frees the table and the fit arrays; idempotent.
void ReleaseThickStrokes();

}  // namespace engine
