// outlines.h: the area an object covers, and what is done with the pixels in it.
//
// Later stages need the pixels of a recognised object: to erase it before
// looking at what remains, to cut it out and classify it again, or to count how
// much of it overlaps something else. Each object kind describes its area as an
// outline of triangles and one-pixel-wide column segments; AddOutlineToRegion
// scan-converts the outline and hands every covered page pixel to an
// accumulator, which erases, measures, cuts out or counts. The outlines of the
// detectors' objects, by kind, are engine/symbols/objectoutlines.h.
//
// Points are (row, column), rows counting downwards. Pixels outside the page are
// never visited, so an outline may reach past the page's edges.
#pragma once

#include <cstdint>

namespace engine {

struct ObjectPoint {
    int32_t row, column;
};

// Three corners, each (row, column).
struct OutlineTriangle {
    int32_t row0, column0;
    int32_t row1, column1;
    int32_t row2, column2;
};

struct OutlineSegment {
    int32_t column;
    int32_t top;  // first row
    int32_t end;  // first row below the segment; equal to top: an empty segment
    int32_t unused;
};

// The arrays are ArenaAlloc blocks owned by the outline's user, who frees them
// (FreeObjectOutline).
struct ObjectOutline {
    int32_t segmentCount;
    OutlineSegment* segments;
    int32_t triangleCount;
    OutlineTriangle* triangles;
};

enum RegionMode : int32_t {
    kRegionErase = 0,  // every covered page pixel is cleared
    kRegionBox = 1,    // the bounding box of the covered pixels
    kRegionCut = 2,    // the box's bits receive the covered pixels, which leave the page
    kRegionCount = 3,  // the covered area, and how much of it the mask marks
};

struct RegionAccumulator {
    int32_t mode = kRegionErase;
    // Box and cut: half-open, empty until a pixel is covered.
    int32_t top = INT32_MAX, left = INT32_MAX, bottom = INT32_MIN, right = INT32_MIN;
    // Cut: (bottom - top) x (right - left) bits, row-major with no padding
    // between rows; the box must already hold every covered pixel.
    uint32_t* bits = nullptr;
    // Count: a byte per pixel of the mask rectangle, rows (maskRight - maskLeft) long.
    int32_t maskTop = 0, maskBottom = 0, maskLeft = 0, maskRight = 0;
    const uint8_t* mask = nullptr;
    int64_t area = 0;     // covered pixels, on the page
    int64_t covered = 0;  // of those, the ones whose mask byte is non-zero
};

// An object cut out of the page as a 1-bit image (the layout of a page
// component): rows of `width` bits with no padding between them.
struct ObjectRegion {
    int32_t top, left, height, width;
    uint32_t* bits;  // null when the region was dropped (too small, empty, no memory)
    int32_t kind, index;
};

struct RegionMinSize {
    int32_t width, height;
};

// Frees the outline's arrays and clears it; harmless on a cleared outline.
void FreeObjectOutline(ObjectOutline* outline);

// Scan-converts every triangle, then visits every column segment, handing each
// covered page pixel to the accumulator. Fatal for a null array with a non-zero
// count, a negative count, or an unknown mode.
void AddOutlineToRegion(RegionAccumulator* accumulator, int32_t segmentCount, const OutlineSegment* segments,
                        int32_t triangleCount, const OutlineTriangle* triangles);
void AddOutlineToRegion(RegionAccumulator* accumulator, const ObjectOutline& outline);

// Cuts the outline out of the page: its covered pixels move into the region's
// bits, which are then cropped to their black pixels. The pixels leave the page
// even when the region is dropped for being smaller than `least`. The region's
// bits are an ArenaAlloc block the caller frees; kind and index stay 0.
ObjectRegion CutOutlineRegion(const ObjectOutline& outline, RegionMinSize least);

}  // namespace engine
