// episoderaster.h: the raster a bar is recognised in. Before the recogniser
// reads the episode's bar, the recognition job sets up two bit planes large
// enough for all of the bar's writing and the staff geometry at their
// origin; each stroke is then drawn into its own raster (strokeraster.h).
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"
#include "handwriting/geometry/partgeometry.h"

// Margins of the raster around the bar's writing, ink units.
const int32_t kEpisodeMarginX = 50;
const int32_t kEpisodeMarginY = 30;
// The writing's right edge counts at most this far right.
const int32_t kEpisodeRightLimit = 6000;
// Red writing is read only by its middle: its box shrinks by this on each side.
const int32_t kRedWritingInset = 300;

// For the episode's bar (under InkStoreMutex): the two planes over its
// writing and the staff geometry at their origin (geometry->xOffset,
// yOffset), each staff spanning the raster from the left margin. True when
// the bar holds writing still to be read; false when it holds none, when its
// writing counts for nothing (red writing only), or when the raster would be
// too large or cannot be had.
bool PrepareEpisodeRaster(BitPlanes* raster, PartStaffGeometry* geometry);
// The staff geometry alone, for a bar assembled again from its items with no
// library run: the origin PrepareEpisodeRaster gives it, and for a bar whose
// strokes are all linked symbols (a part's header) the origin of a bar
// without writing. The assembly reads the bar on these staves, so they must
// be the bar's own, not those of the bar read before.
void PrepareEpisodeGeometry(PartStaffGeometry* geometry);
