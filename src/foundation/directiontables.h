// directiontables.h: unit directions the stroke painters look up instead of
// taking sines, cosines and square roots per point. Portable: the renderer,
// the stroke rasteriser and the tools share them. Each table is built once,
// on first use, from any thread.
#pragma once

#include <atomic>

// Circle tables: for n = 4, 8, ..., 48 points, row k (n = 4k) from element
// 48 (k - 1) holds cos and sin of i 2pi/n for i = 1..n.
const int kCircleTableRows = 12;
const int kCircleRowStride = 48;
extern float CircleCosines[kCircleTableRows * kCircleRowStride];
extern float CircleSines[kCircleTableRows * kCircleRowStride];
extern std::atomic<bool> CircleTablesBuilt;
void BuildCircleTables();

// Octant tables: for i = 0..512, a = i / 512, t1 = atan2(1, a), t2 = atan2(a, 1):
// cos and sin of pi/2 - t1, pi/2 + t1, pi/2 - t2, pi/2 + t2, in that order.
// Row 0 and 1 are the unit perpendicular of a steep line of slope dx/dy = a,
// rows 4 and 5 that of a flat line of slope dy/dx = a.
const int kOctantTableSize = 513;
const int kOctantSteps = 512;  // table steps per unit slope
extern float OctantDirections[8][kOctantTableSize];
extern std::atomic<bool> OctantTablesBuilt;
void BuildOctantDirectionTables();
