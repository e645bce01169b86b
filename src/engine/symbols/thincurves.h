// thincurves.h: thin curved lines, the shapes of slurs and ties (object kind 5).
//
// Chains of short vertical runs in neighbouring columns start a trace; each
// trace is extended at both ends by following the run that continues its
// fitted end line, bridging short gaps where ink lies near the predicted row. A
// trace that bows enough and stays thin becomes an object with a score, and its
// ends go into the point index. The assembly and the application read the table
// directly, the outline code asks for a curve's columns.
#pragma once

#include <cstdint>

#include "engine/core/outlines.h"

namespace engine {

inline constexpr int32_t kCurveObjectKind = 5;
inline constexpr int32_t kCurveListStep = 100;
inline constexpr int32_t kCurveRejected = 3000;  // the score of a trace that is no curve at all
inline constexpr int32_t kCurveScoreLimit = 1024;

// One column of a trace.
struct CurveColumn {
    int32_t top;
    int32_t bottom;   // exclusive: bottom - top is the thickness
    int32_t bridged;  // 1 when interpolated across a gap, 0 when a run was found there
};

struct CurveObject {
    int32_t columnCount;
    CurveColumn* columns;  // from startX to endX; owned
    int32_t radius;        // of the arc through both ends and the middle, pixels
    int32_t startY, startX;
    int32_t endY, endX;  // endX inclusive
    int32_t top;         // lowest top of any column
    int32_t bottom;      // highest bottom of any column
    int32_t bowsUp;      // 1 when the middle lies above the chord
    int32_t deleted;     // only while the stage removes overlaps
    int32_t score;       // 0 .. 1023, lower is better
};

// The stage: rebuilds the table for the page and registers both ends of every
// curve in the point index. Needs the vertical runs with their stave-line flags
// and DominantSpace. It runs before the stave lines are removed, so a flat tie
// that lies along a line for more than a space is not found.
void TraceCurves();

int32_t CurveCount();
// Fatal for an index outside the table.
const CurveObject& CurveObjectAt(int32_t index);
ObjectPoint GetCurveStart(int32_t index);
ObjectPoint GetCurveEnd(int32_t index);
int32_t GetCurveScore(int32_t index);
// One column segment per column, leaving out bridged columns unless a line of
// the stave nearest to them passes through their span. Fatal for a bad index.
void GetCurveOutline(int32_t index, ObjectOutline* out);

// Frees every curve's columns, the table and the work array; idempotent.
void ReleaseCurveObjects();

}  // namespace engine
