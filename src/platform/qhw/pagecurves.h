// pagecurves.h: ties and slurs parted from the notes they touch on a
// handwritten page, for page mode (pagemode.cpp).
#pragma once

#include <cstdint>
#include <vector>

// A curve parted from its notes: its own pixels, and those it shares with a
// head it runs through (band indices).
struct PageCurve {
    std::vector<int32_t> own, through;
};

// The curves of one piece of ink: `pixels` are band indices of a band `bandW`
// wide whose first pixel is (x0, y0) on the page; the box (page pixels, right
// and bottom exclusive) holds them. `sp` is the staff space, `pen` the pen's
// width. The heads' and beams' blobs survive an opening wider than the pen,
// the pen's lines do not; of the lines left, one bowing clear of the line
// between its ends, with no stem's upright run in it and a pen's width thick
// along its length, is a curve; lines either side of a head that run on into
// each other through it are one. With `betweenHeads` (notes the piece's stems
// already part, whose flags and hollow outlines bow as well) heads hatched
// with gaps are closed first, the stems' upright runs left out, and a curve
// is only an open line running from a head or through one. None when there
// are none.
std::vector<PageCurve> FindTouchingCurves(const std::vector<int32_t>& pixels, int32_t left, int32_t top,
                                          int32_t right, int32_t bottom, int32_t bandW, int32_t x0,
                                          int32_t y0, int32_t sp, int32_t pen, bool betweenHeads);
