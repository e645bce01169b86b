// tiffwrite.cpp: saving a sprite as a single-page TIFF through libtiff: the
// second image of a stored page and the user's "save as TIFF" command.
#include <windows.h>  // before tiffio.h, which must accept basetsd.h's INT32

#include <vector>

#include <tiffio.h>

#include "pages/imageformats.h"
#include "foundation/datafile.h"
#include "foundation/unicode.h"

namespace {

void SetPageFields(TIFF* tif, const SpriteSize& size, int bits) {
    const float dpi = float(PageImageAreas.resolutionDpi);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(size.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(size.height));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, bits == 1 ? COMPRESSION_CCITTRLE : COMPRESSION_PACKBITS);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Min-is-white for every depth: right for 1-bit ink; grey sprites are
    // stored as they stand and the reader inverts them back.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
}

bool WriteRows(TIFF* tif, const SpriteHeader& sprite, int32_t height, int bits) {
    std::vector<uint8_t> row(size_t(sprite.rowBytes));
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* source = sprite.pixels + size_t(y) * size_t(sprite.rowBytes);
        for (size_t i = 0; i < row.size(); i++) row[i] = bits == 1 ? ReverseImageBits(source[i]) : source[i];
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) return false;
    }
    return TIFFFlush(tif) == 1;
}

}  // namespace

ImageErrorRecord* WriteSpriteAsTiff(const SpriteArea* area, const wchar_t* path) {
    ClearImageError();
    SpriteSize size;
    SpriteHeader sprite;
    if (ImageErrorRecord* error = FindAreaSprite(area, &size, &sprite)) return error;

    SilenceTiffHandlers();
    bool opened = false;
    FileErrorRecord* failed = ReplaceFileFromTemp(path, [&](const wchar_t* temp) {
        TIFF* tif = TIFFOpenW(temp, "w");
        opened = tif != nullptr;
        if (!tif) return false;
        const int bits = SpriteModeBits(size.mode);
        SetPageFields(tif, size, bits);
        bool ok = WriteRows(tif, sprite, size.height, bits);
        TIFFClose(tif);
        return ok;
    });
    if (!failed) return nullptr;
    return ImageError(opened ? kImageErrWriteFailed : kImageErrCannotCreate);
}
