// partscale.h: the staff geometry and pixel scale of a handwriting part, and
// the measures stroke geometry needs for the current part. A part index of
// kCurrentInkPart stands for the current part; a part that does not exist
// (or has no bars) reads as a one-staff part.
#pragma once

#include <cstdint>

#include "handwriting/geometry/partgeometry.h"
#include "handwriting/geometry/strokegeometry.h"

// The staff count read from the part's first bar (1 when none).
int32_t PartStaffCountOf(int32_t part);
const PartStaffGeometry& PartGeometryOf(int32_t part);
int32_t PartStaffTop(int32_t staff, int32_t part);
int32_t PartStaffBottom(int32_t staff, int32_t part);
int32_t PartStaffLineCount(int32_t staff, int32_t part);
int32_t PartStaffMiddle(int32_t staff, int32_t part);
double PartStaffSpace(int32_t staff, int32_t part);
int32_t PartGeometryHeight(int32_t part);
int32_t PartGeometryUnit(int32_t part);
int32_t PartGeometryStaffCount(int32_t part);

// Pixels per ink unit of the part in the area's present placement.
float GetPartScale(int32_t part);
// The part-label column in ink units of the current part: where every
// part's first bar starts.
int32_t PartLeftMargin();
// Staff space, reference length, scale and pen width of the current part.
StrokeMeasures CurrentStrokeMeasures();
