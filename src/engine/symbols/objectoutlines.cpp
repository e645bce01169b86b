// objectoutlines.cpp: the outlines of the detectors' objects (see
// objectoutlines.h).
// After RasteriseObjectRegion(): the object's pixels are gone from the page and,
// unless the region was dropped, held in its cropped bits.
#include "engine/symbols/objectoutlines.h"

#include <algorithm>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/units.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thincurves.h"

namespace engine {

// Smallest regions worth keeping, in percent of the dominant space.
static const int32_t kStrokeMinHeightPct = 100;
static const int32_t kHeadMinWidthPct = 40, kHeadMinHeightPct = 25;
static const int32_t kBarlineMinHeightPct = 200;

static OutlineTriangle Triangle(ObjectPoint a, ObjectPoint b, ObjectPoint c) {
    return {a.row, a.column, b.row, b.column, c.row, c.column};
}

static void StemStrokeOutline(ObjectOutline* outline, int32_t index) {
    const StemStrokeObject& b = StemStrokeAt(index);
    const int32_t h = (b.width / 2 + 512) >> 10;
    if (!ArenaAllocZeroed(&outline->triangles, 2 * int64_t(sizeof(OutlineTriangle))))
        RaiseEngineFatal("no memory for an outline");
    // The quadrilateral around the stroke, h + 1 wider on both sides and one
    // row longer at both ends.
    const ObjectPoint topLeft{b.startRow - 1, b.startColumn - h - 1};
    const ObjectPoint topRight{b.startRow - 1, b.startColumn + h + 1};
    const ObjectPoint bottomLeft{b.endRow + 1, b.endColumn - h - 1};
    const ObjectPoint bottomRight{b.endRow + 1, b.endColumn + h + 1};
    outline->triangles[0] = Triangle(topLeft, topRight, bottomLeft);
    outline->triangles[1] = Triangle(bottomRight, topRight, bottomLeft);
    outline->triangleCount = 2;
}

// The detectors of noteheads and bar lines write their triangles into a
// caller's array of fixed size and answer how many they wrote.
using TriangleGetter = int32_t (*)(int32_t index, OutlineTriangle* out);

static constexpr int32_t kMostDetectorTriangles =
    std::max(kNoteheadOutlineTriangles, kBarlineOutlineTriangles);

// The getter runs before anything is allocated, so that its fatal error on a
// bad index leaves no block behind.
static void TriangleOutline(ObjectOutline* outline, int32_t index, TriangleGetter get) {
    OutlineTriangle written[kMostDetectorTriangles] = {};
    const int32_t count = get(index, written);
    if (count < 0 || count > kMostDetectorTriangles)
        RaiseEngineFatal("an outline with more triangles than its room");
    if (count == 0) return;
    if (!ArenaAlloc(&outline->triangles, int64_t(count) * int64_t(sizeof(OutlineTriangle))))
        RaiseEngineFatal("no memory for an outline");
    std::copy(written, written + count, outline->triangles);
    outline->triangleCount = count;
}

void GetObjectOutline(ObjectOutline* outline, int32_t kind, int32_t index) {
    if (!outline) RaiseEngineFatal("no outline record");
    *outline = {};
    switch (kind) {
    case 1: StemStrokeOutline(outline, index); return;
    case 2: TriangleOutline(outline, index, GetNoteheadOutline); return;
    case 5: GetCurveOutline(index, outline); return;
    case 6: TriangleOutline(outline, index, GetBarlineOutline); return;
    }
    RaiseEngineFatal("an object kind without an outline");
}

RegionMinSize ObjectRegionMinSize(int32_t kind) {
    auto pixels = [](int32_t percent) { return std::max(1, SpacePercentToPixels(percent, DominantSpace)); };
    switch (kind) {
    case 1: return {1, pixels(kStrokeMinHeightPct)};
    case 2:
    case 5: return {pixels(kHeadMinWidthPct), pixels(kHeadMinHeightPct)};
    case 6: return {1, pixels(kBarlineMinHeightPct)};
    }
    RaiseEngineFatal("an object kind without a region size");
}

ObjectRegion RasteriseObjectRegion(int32_t kind, int32_t index) {
    ObjectOutline outline{};
    GetObjectOutline(&outline, kind, index);
    const RegionMinSize least = ObjectRegionMinSize(kind);
    ObjectRegion region = CutOutlineRegion(outline, least);
    FreeObjectOutline(&outline);
    region.kind = kind;
    region.index = index;
    return region;
}

}  // namespace engine
