// strokeraster.h: a small software renderer over 1-bit planes, for the
// stroke rasters the handwriting recogniser reads: spans, filled triangles,
// thick lines with round caps and discs, in integer ink units (one unit is
// one pixel), without anti-aliasing. Portable: the program and the tools
// draw strokes the same way.
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"

// The smallest dot a one-point stroke leaves, ink units.
const int32_t kMinimumDotWidth = 9;

// Rows padded to 4 bytes; bit x of a row is bit x mod 32 of the row's
// little-endian 32-bit word x / 32 (bit x mod 8 of byte x / 8).
struct BitPlane {
    uint8_t* bits;
    int32_t width, height;
    int32_t rowBytes;
};
inline bool BitAt(const BitPlane& plane, int32_t x, int32_t y) {
    return (plane.bits[size_t(y) * size_t(plane.rowBytes) + size_t(x / 8)] >> (x % 8)) & 1;
}

struct BitPoint {
    float x, y;
};

// Value 1 sets bits, 0 clears them. Everything outside the plane is clipped.
void FillBitSpan(const BitPlane& plane, int value, int32_t x, int32_t y, int32_t width, int32_t height);
void FillBitTriangle(const BitPlane& plane, int value, const BitPoint triangle[3]);
void FillBitDisc(const BitPlane& plane, int value, int32_t cx, int32_t cy, int32_t radius);
// Caps: 1 a round start, 2 a round end, 3 both.
const int kRoundStart = 1;
const int kRoundEnd = 2;
void DrawBitLine(const BitPlane& plane, int value, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t width, int caps);
// Draws the stroke with its points moved by (-dx, -dy): its pen's pixels set,
// or cleared for an eraser stroke. Red writing and template ink draw nothing.
void RasteriseStroke(const InkStroke& stroke, const BitPlane& plane, int32_t dx, int32_t dy);
