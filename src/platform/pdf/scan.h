// scan.h: the anti-aliased scan converter: closed outlines in device pixels
// to the share of each pixel they cover, by the nonzero or even-odd rule.
//
// Each pixel row is sampled on kSubScanlines horizontal lines; on each line
// the spans inside the outline are added with their exact horizontal extent,
// so a pixel's coverage is its inked area to within 1/kSubScanlines of its
// height.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pdf/geometry.h"

namespace pdf {

enum class FillRule { kNonZero, kEvenOdd };

// Loops of points in device pixels (y downwards); each loop is closed by a
// straight line back to its first point.
struct Outline {
    std::vector<Point> points;
    std::vector<size_t> loopEnds;  // one past each loop's last point
    void AddLoop(const std::vector<Point>& loop);
    void AddLoop(const Point* p, size_t n);
    bool Empty() const { return points.empty(); }
};

// A rectangle of whole pixels, x0 <= x < x1, y0 <= y < y1.
struct PixelBox {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    PixelBox Intersect(const PixelBox& o) const;
};

// Coverage 0 to 255 of the pixels of box, rows top first; outside it, none.
struct CoverageMask {
    PixelBox box;
    std::vector<uint8_t> cover;
    uint8_t At(int32_t x, int32_t y) const {
        if (x < box.x0 || x >= box.x1 || y < box.y0 || y >= box.y1) return 0;
        return cover[size_t(y - box.y0) * size_t(box.x1 - box.x0) + size_t(x - box.x0)];
    }
};

// The area a clipping path leaves to paint: a box, within it an optional
// mask. Shared between saved graphics states and never changed once made.
struct Clip {
    PixelBox box;
    std::shared_ptr<const CoverageMask> mask;  // null: the whole box
};

const int kSubScanlines = 4;

// Receives one row's coverage: cover[i] (0 to 1) belongs to pixel x0 + i.
class CoverageSink {
public:
    virtual ~CoverageSink() = default;
    virtual void Row(int32_t y, int32_t x0, const float* cover, int32_t n) = 0;
};

// Scans outline within limit and hands every row that holds coverage to
// sink. Non-finite points leave the outline unpainted; far ones are clamped.
// Spends painting work on budget (which throws when it runs out).
void ScanOutline(const Outline& outline, FillRule rule, const PixelBox& limit, PageBudget* budget,
                 CoverageSink* sink);

// The bounds of the outline in whole pixels (empty when it has no area or
// a non-finite point).
PixelBox OutlineBounds(const Outline& outline);

// When the outline is one rectangle whose sides run along the pixel axes,
// its pixel box with the sides rounded to the nearest pixel edges.
bool AxisAlignedRectangle(const Outline& outline, PixelBox* box);

}  // namespace pdf
