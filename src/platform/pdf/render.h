// render.h: drawing a page into an 8-bit grey raster, and writing it as TIFF.
//
// The renderer draws paths (filled by the nonzero or even-odd rule, stroked
// with their caps, joins, miter limit and dashes, anti-aliased), clipping
// paths, images (with any transform, also inside form XObjects and as inline
// images), shadings and patterns in their mean colour, and text in every
// render mode (font.h). A page asking for more work than the limits of
// geometry.h is refused with PageTooComplexMessage.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pdf/document.h"

namespace pdf {

// No raster larger than this in either direction or in area.
const int64_t kMaxRasterSide = 1 << 15;
const int64_t kMaxRasterPixels = int64_t(1) << 29;

struct Raster {
    int32_t width = 0;
    int32_t height = 0;
    double dpi = 72;
    std::vector<uint8_t> pixels;  // rows top first, 0 black to 255 white
};

// The page's size in points after its rotation (the crop box, not scaled by
// the user unit).
double PageWidthPoints(const PageInfo& page);
double PageHeightPoints(const PageInfo& page);

// The page's pixel size at dpi: points x user unit x dpi / 72, rounded.
void PagePixelSize(const PageInfo& page, double dpi, int64_t* width, int64_t* height);

// Draws page index (from 0) at dpi on white. Throws PdfException.
Raster RenderPage(Document& doc, int index, double dpi);

// Writes the raster as an 8-bit grey TIFF (min-is-black, its resolution).
// Throws PdfException when the file cannot be written.
void WriteGreyTiff(const Raster& raster, const wchar_t* path);

}  // namespace pdf
