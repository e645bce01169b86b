// objectoutlines.h: the outline of a detected object by its kind, and the
// object cut out of the page.
//
// The detectors of stem strokes (kind 1), noteheads (2), thin curves (5) and
// bar lines (6) describe their objects' areas; later stages erase, count or cut
// out an object through these without knowing which detector made it.
#pragma once

#include <cstdint>

#include "engine/core/outlines.h"

namespace engine {

// The outline of object (kind, index): kinds 1 (stem strokes), 2 (noteheads),
// 5 (thin curves) and 6 (bar lines). Fatal for any other kind and for an index
// outside the kind's list.
void GetObjectOutline(ObjectOutline* outline, int32_t kind, int32_t index);

// Cuts object (kind, index) out of the page: its covered pixels move into the
// region's bits, which are then cropped to their black pixels. Pixels under the
// outline leave the page even when the region is dropped for being smaller than
// the kind's minimum. The region's bits are an ArenaAlloc block the caller frees.
ObjectRegion RasteriseObjectRegion(int32_t kind, int32_t index);
// The smallest region of the kind worth keeping, in pixels of the dominant space;
// fatal for a kind without one.
RegionMinSize ObjectRegionMinSize(int32_t kind);

}  // namespace engine
