// rasterfile.cpp: a rendered page written to disk as an 8-bit grey TIFF.
#include <windows.h>  // before libtiff: its headers must accept basetsd.h's INT32

#include <tiffio.h>

#include "platform/pdf/render.h"

namespace pdf {

// Writes the raster as a single-channel 8-bit TIFF, row by row from the top; one flag carries a
// failed tag or scanline past the remaining steps to the close, the clean-up and the PdfException.
void WriteGreyTiff(const Raster& raster, const wchar_t* path) {
    // These handlers are process-wide in libtiff. With none set it reports nothing itself, and
    // failures show only in the return values tested below.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpenW(path, "w");
    if (!tif) throw PdfException("Could not create the rendered page file");
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(raster.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(raster.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(raster.dpi)) &&
              TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(raster.dpi)) &&
              TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    for (int32_t y = 0; ok && y < raster.height; y++) {
        auto* row = const_cast<uint8_t*>(raster.pixels.data() + size_t(y) * size_t(raster.width));
        ok = TIFFWriteScanline(tif, row, uint32_t(y), 0) >= 0;
    }
    // Closed before the delete, because Windows does not remove a file that libtiff still holds
    // open.
    TIFFClose(tif);
    if (!ok) {
        DeleteFileW(path);
        throw PdfException("Could not write the rendered page file");
    }
}

}  // namespace pdf
