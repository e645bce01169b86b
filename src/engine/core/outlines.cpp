// outlines.cpp: outlines, their scan conversion and the region accumulators.
// After CutOutlineRegion(): the outline's pixels are gone from the page and,
// unless the region was dropped, held in its cropped bits.
#include "engine/core/outlines.h"

#include <algorithm>

#include "engine/core/arena.h"
#include "engine/core/bitimage.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"

namespace engine {

void FreeObjectOutline(ObjectOutline* outline) {
    if (!outline) return;
    ArenaFree(&outline->segments);
    ArenaFree(&outline->triangles);
    *outline = {};
}

// ---------------------------------------------------------------- visiting spans

static bool PagePixel(const PageBitmap& page, int32_t x, int32_t y) {
    return (page.rows[int64_t(y) * page.wordsPerRow + (x >> 5)] >> (x & 31)) & 1u;
}

static void SetBit(uint32_t* bits, int64_t k) { bits[k >> 5] |= 1u << (k & 31); }

// Row r, columns a .. b - 1, already clipped to the page with a < b.
static void VisitSpan(RegionAccumulator* acc, const PageBitmap& page, int32_t r, int32_t a, int32_t b) {
    switch (acc->mode) {
    case kRegionErase: ClearRowSpan(r, a, b); return;
    case kRegionBox:
        acc->top = std::min(acc->top, r);
        acc->bottom = std::max(acc->bottom, r + 1);
        acc->left = std::min(acc->left, a);
        acc->right = std::max(acc->right, b);
        return;
    case kRegionCut: {
        if (!acc->bits) RaiseEngineFatal("a cut-out region without bits");
        if (r < acc->top || r >= acc->bottom || a < acc->left || b > acc->right)
            RaiseEngineFatal("a span outside the cut-out box");
        const int64_t width = int64_t(acc->right) - acc->left;
        const int64_t base = (int64_t(r) - acc->top) * width - acc->left;
        for (int32_t x = a; x < b; x++)
            if (PagePixel(page, x, r)) SetBit(acc->bits, base + x);
        ClearRowSpan(r, a, b);
        return;
    }
    case kRegionCount: {
        acc->area += b - a;
        if (r < acc->maskTop || r >= acc->maskBottom || !acc->mask) return;
        const int32_t from = std::max(a, acc->maskLeft), to = std::min(b, acc->maskRight);
        const int64_t stride = int64_t(acc->maskRight) - acc->maskLeft;
        const uint8_t* row = acc->mask + (int64_t(r) - acc->maskTop) * stride - acc->maskLeft;
        for (int32_t x = from; x < to; x++)
            if (row[x]) acc->covered++;
        return;
    }
    }
    RaiseEngineFatal("an unknown region mode");
}

// ---------------------------------------------------------------- triangles

// An edge taken through the corner of its start pixel: its column at the middle
// of row r is num / den exactly.
struct EdgeColumn {
    int64_t num, den;
};

// Only called for r0 <= r < r1, so den is never 0.
static EdgeColumn EdgeAt(ObjectPoint from, ObjectPoint to, int32_t r) {
    const int64_t dr = int64_t(to.row) - from.row;
    const int64_t num = (2 * int64_t(from.column) - 1) * dr +
                        (int64_t(to.column) - from.column) * (2 * (int64_t(r) - from.row) + 1);
    return {num, 2 * dr};
}

static int64_t FloorDiv(int64_t n, int64_t d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0))); }
static int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// Rows first .. end - 1 between two edges, each given by its two points.
static void FillBetween(RegionAccumulator* acc, const PageBitmap& page, int32_t first, int32_t end,
                        ObjectPoint l0, ObjectPoint l1, ObjectPoint r0, ObjectPoint r1) {
    first = std::max(first, 0);
    end = std::min(end, page.height);
    for (int32_t r = first; r < end; r++) {
        const EdgeColumn left = EdgeAt(l0, l1, r), right = EdgeAt(r0, r1, r);
        // A span wholly off either side of the page clips to nothing.
        const int64_t a = std::clamp<int64_t>(CeilDiv(left.num, left.den), 0, page.width);
        const int64_t b = std::clamp<int64_t>(FloorDiv(right.num, right.den) + 1, 0, page.width);
        if (b > a) VisitSpan(acc, page, r, int32_t(a), int32_t(b));
    }
}

static void ScanTriangle(RegionAccumulator* acc, const PageBitmap& page, const OutlineTriangle& t) {
    ObjectPoint p[3] = {
        {t.row0, t.column0},
        {t.row1, t.column1},
        {t.row2, t.column2}
    };
    std::sort(p, p + 3, [](const ObjectPoint& a, const ObjectPoint& b) { return a.row < b.row; });
    // Which side P1 lies on of the long edge P0-P2 decides the left edge; a flat
    // triangle (all three points in a line) covers at most a pixel per row.
    const int64_t cross = (int64_t(p[2].row) - p[0].row) * (int64_t(p[1].column) - p[0].column) -
                          (int64_t(p[2].column) - p[0].column) * (int64_t(p[1].row) - p[0].row);
    const bool longEdgeLeft = cross >= 0;
    if (longEdgeLeft) {
        FillBetween(acc, page, p[0].row, p[1].row, p[0], p[2], p[0], p[1]);
        FillBetween(acc, page, p[1].row, p[2].row, p[0], p[2], p[1], p[2]);
    } else {
        FillBetween(acc, page, p[0].row, p[1].row, p[0], p[1], p[0], p[2]);
        FillBetween(acc, page, p[1].row, p[2].row, p[1], p[2], p[0], p[2]);
    }
}

void AddOutlineToRegion(RegionAccumulator* acc, int32_t segmentCount, const OutlineSegment* segments,
                        int32_t triangleCount, const OutlineTriangle* triangles) {
    if (!acc) RaiseEngineFatal("no region accumulator");
    if (segmentCount < 0 || triangleCount < 0) RaiseEngineFatal("a negative outline count");
    if ((segmentCount && !segments) || (triangleCount && !triangles))
        RaiseEngineFatal("an outline without its array");
    if (acc->mode < kRegionErase || acc->mode > kRegionCount) RaiseEngineFatal("an unknown region mode");
    const PageBitmap& page = CurrentPage();
    if (!page.rows) RaiseEngineFatal("no page image");
    for (int32_t i = 0; i < triangleCount; i++) ScanTriangle(acc, page, triangles[i]);
    for (int32_t i = 0; i < segmentCount; i++) {
        const OutlineSegment& s = segments[i];
        if (s.column < 0 || s.column >= page.width) continue;
        const int32_t end = std::min(s.end, page.height);
        for (int32_t r = std::max(s.top, 0); r < end; r++) VisitSpan(acc, page, r, s.column, s.column + 1);
    }
}

void AddOutlineToRegion(RegionAccumulator* acc, const ObjectOutline& outline) {
    AddOutlineToRegion(acc, outline.segmentCount, outline.segments, outline.triangleCount, outline.triangles);
}

// ---------------------------------------------------------------- regions

// The region's record is a bit image under other field names.
static void CropRegionBits(ObjectRegion* region) {
    BitImage image = {region->top, region->left, region->height, region->width, region->bits, 0, 0};
    CropBitImage(&image);
    region->top = image.top;
    region->left = image.left;
    region->height = image.height;
    region->width = image.width;
    region->bits = image.pixels;
}

ObjectRegion CutOutlineRegion(const ObjectOutline& outline, RegionMinSize least) {
    ObjectRegion region{};
    RegionAccumulator box;
    box.mode = kRegionBox;
    AddOutlineToRegion(&box, outline);
    if (box.bottom > box.top && box.right > box.left) {
        const int64_t w = int64_t(box.right) - box.left, h = int64_t(box.bottom) - box.top;
        RegionAccumulator cut = box;
        cut.mode = kRegionCut;
        region = {box.top, box.left, int32_t(h), int32_t(w), nullptr, 0, 0};
        if (ArenaAllocZeroed(&cut.bits, (w * h + 31) / 32 * 4)) {
            AddOutlineToRegion(&cut, outline);
            region.bits = cut.bits;
            CropRegionBits(&region);
            if (region.bits && (region.width < least.width || region.height < least.height))
                ArenaFree(&region.bits);
        }
    }
    return region;
}

}  // namespace engine
