// stavefit.h: snapping a stave the user placed in the scanned-page view onto
// the stave lines of the page image: its top and bottom line, the middle
// point of its top-line curve and its two ends move onto the ink; the line
// count may be worked out, the line thickness is measured, the kind follows
// the count and the stave's line profile is recomputed.
//
// Every search measures how much ink lies under a candidate line, sampled
// every 64 pixels, a few multiples of R/200 around the placed position, so a
// fit runs at once while the user edits. UI thread; portable.
#pragma once

#include <cstdint>

#include "reading/core/staves.h"
#include "reading/pipeline/readingtables.h"

// The y of the top-line curve at page x (the cubic curve the profiles are
// laid along, from (left, yLeft) through the middle point to (right, yRight)),
// minus yLeft, plus 1.
int CurveYAtX(int left, int right, int curveMidX, int yLeft, int yMid, int yRight, int x);

// Fits stave `index` of `page` (the page view's record, profiles and 1-bit
// image) to the image; with detectLines the line count is worked out too.
// The values are updated in place and the stave's profile recomputed. A
// stave narrower than 5 pixels, or a page without an image, stays as it is.
void FitStaveToImage(int16_t& left, int16_t& right, int16_t& top, int16_t& bottom, int16_t& curveMidX,
                     int16_t& curveMidY, int16_t& curveRightY, int16_t& lineCount, int16_t& lineThickness,
                     int16_t& slope, int16_t& kind, int index, bool detectLines, StavePage& page);
