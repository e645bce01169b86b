// tiffread.cpp: reading one page of a (possibly multi-page) TIFF file through
// libtiff. Every page is read as an RGBA raster, so any photometric, codec or
// depth libtiff understands arrives as grey levels; 8-bit pages keep them, all
// others are thresholded into one bit per pixel.
#include <windows.h>  // before tiffio.h, which must accept basetsd.h's INT32

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <vector>

#include <tiffio.h>

#include "pages/imageformats.h"

namespace {

const int32_t kResolutionWithoutUnitDpi = 200;
const int kInkBelowLevel = 128;  // grey levels below this are ink in 1-bit pages

struct TiffCloser {
    TIFF* tif = nullptr;
    ~TiffCloser() {
        if (tif) TIFFClose(tif);
    }
};

// Opens the file and selects directory SourcePageIndex; null on failure.
TIFF* OpenTiffPage(const wchar_t* path) {
    SilenceTiffHandlers();
    if (SourcePageIndex < 0) return nullptr;
    TIFF* tif = TIFFOpenW(path, "r");
    if (tif && !TIFFSetDirectory(tif, tdir_t(SourcePageIndex))) {
        TIFFClose(tif);
        tif = nullptr;
    }
    return tif;
}

bool EndsWithIgnoringCase(const wchar_t* text, const wchar_t* tail) {
    size_t n = std::wcslen(text), m = std::wcslen(tail);
    if (n < m) return false;
    for (size_t i = 0; i < m; i++)
        if (std::towlower(text[n - m + i]) != std::towlower(tail[i])) return false;
    return true;
}

int32_t TiffResolutionDpi(TIFF* tif, const wchar_t* path) {
    // A page the PDF import rendered carries the resolution it was asked for.
    if (EndsWithIgnoringCase(path, L".pdf.tif") || EndsWithIgnoringCase(path, L".pdf.bmp"))
        return PageImageAreas.resolutionDpi;
    float xResolution = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_NONE) return kResolutionWithoutUnitDpi;
    double dpi = unit == RESUNIT_CENTIMETER ? double(xResolution) * 2.54 : double(xResolution);
    if (!(dpi >= 0 && dpi < INT32_MAX)) return 0;
    return static_cast<int32_t>(dpi);
}

// The depth of the sprite a page of this many bits per sample becomes.
int SpriteBits(uint16_t bitsPerSample) { return bitsPerSample == 8 ? 8 : 1; }

// Row length as the file measures it: by its own depth where the sprite keeps
// that depth's layout, else as 1 bit.
int FileRowBits(uint16_t bitsPerSample) {
    switch (bitsPerSample) {
    case 4:
    case 8:
    case 24: return bitsPerSample;
    }
    return 1;
}

void StoreGreyRow(const uint32_t* rgba, uint32_t width, int bits, bool minIsWhite, uint8_t* row) {
    for (uint32_t x = 0; x < width; x++) {
        uint32_t px = rgba[x];
        int level = int((TIFFGetR(px) + TIFFGetG(px) + TIFFGetB(px)) / 3);
        if (bits == 8) {
            // Inverted for min-is-white, so that the program's own files (written
            // as the sprite holds them, under min-is-white) read back unchanged.
            row[x] = uint8_t(minIsWhite ? 255 - level : level);
        } else if (level < kInkBelowLevel) {
            row[x / 8] |= uint8_t(1 << (x % 8));
        }
    }
}

// One sample of 1 or 8 bits, grey, in strips top row first: nearly every
// scanned, engraved or rendered page. Such a page decodes straight into the
// sprite's rows; anything else goes through libtiff's RGBA raster.
bool IsPlainGreyPage(TIFF* tif, uint16_t bits, uint16_t photometric) {
    uint16_t samples = 1, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    return (bits == 1 || bits == 8) && samples == 1 && orientation == ORIENTATION_TOPLEFT &&
           !TIFFIsTiled(tif) &&
           (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
}

// The rows as the raster path would leave them: 8-bit levels as stored (the
// raster's inversion of min-is-white undone again), 1-bit ink as set bits.
bool DecodePlainRows(TIFF* tif, uint32_t width, uint32_t height, int bits, bool minIsWhite,
                     const SpriteHeader& sprite) {
    std::vector<uint8_t> row;
    try {
        row.resize(size_t(TIFFScanlineSize(tif)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t used = bits == 8 ? width : (size_t(width) + 7) / 8;
    if (row.size() < used) return false;
    const uint8_t lastByteMask = uint8_t(width % 8 ? (1u << (width % 8)) - 1 : 0xFF);
    if (bits == 1) {
        uint8_t table[256];
        for (int b = 0; b < 256; b++) table[b] = ReverseImageBits(uint8_t(minIsWhite ? b : ~b));
        for (uint32_t y = 0; y < height; y++) {
            if (TIFFReadScanline(tif, row.data(), y, 0) != 1) return false;
            uint8_t* out = sprite.pixels + size_t(y) * size_t(sprite.rowBytes);
            for (size_t i = 0; i < used; i++) out[i] = table[row[i]];
            out[used - 1] &= lastByteMask;
        }
        return true;
    }
    for (uint32_t y = 0; y < height; y++) {
        uint8_t* out = sprite.pixels + size_t(y) * size_t(sprite.rowBytes);
        if (TIFFReadScanline(tif, row.data(), y, 0) != 1) return false;
        std::memcpy(out, row.data(), used);
    }
    return true;
}

}  // namespace

void SilenceTiffHandlers() {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
}

ImageErrorRecord* GetTiffFileInfo(const wchar_t* path, ImageFileInfo* out) {
    TiffCloser t;
    t.tif = OpenTiffPage(path);
    if (!t.tif) return ImageError(kImageErrTiffReadFailed);
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t bits = 1;
    TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t.tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t.tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    int64_t rowBytes = PaddedImageRowBytes(width, FileRowBits(bits));
    if (rowBytes < 0 || height < 1) return ImageError(kImageErrTiffReadFailed);
    return FillImageFileInfo(rowBytes, height, SpriteBits(bits), TiffResolutionDpi(t.tif, path),
                             kImageErrTiffNoMemory, out);
}

ImageErrorRecord* LoadTiffImage(SpriteArea* area, const wchar_t* path) {
    TiffCloser t;
    t.tif = OpenTiffPage(path);
    if (!t.tif) return ImageError(kImageErrTiffReadFailed);
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, photometric = PHOTOMETRIC_MINISBLACK;  // as libtiff assumes when absent
    TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t.tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t.tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (width < 1 || height < 1) return ImageError(kImageErrTiffReadFailed);
    if (int64_t(height) > kMaxImageBufferBytes / 4 / int64_t(width)) return ImageError(kImageErrTiffNoMemory);

    const int spriteBits = SpriteBits(bits);
    SpriteHeader sprite;
    if (ImageErrorRecord* error = StartLoadedSprite(
            area, width, height, spriteBits == 8 ? kSpriteMode8Bit : kSpriteMode1Bit, &sprite))
        return error;

    const bool minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    if (IsPlainGreyPage(t.tif, bits, photometric)) {
        if (!DecodePlainRows(t.tif, width, height, bits, minIsWhite, sprite))
            return ImageError(kImageErrTiffReadFailed);
        FinishLoadedSprite(area, sprite);
        return nullptr;
    }

    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(width) * height);
    } catch (const std::bad_alloc&) {
        return ImageError(kImageErrTiffNoMemory);
    }
    if (!TIFFReadRGBAImage(t.tif, width, height, raster.data(), 1))
        return ImageError(kImageErrTiffReadFailed);

    // The raster holds the bottom row of the picture first.
    for (uint32_t y = 0; y < height; y++)
        StoreGreyRow(&raster[size_t(height - 1 - y) * width], width, spriteBits, minIsWhite,
                     sprite.pixels + size_t(y) * size_t(sprite.rowBytes));
    FinishLoadedSprite(area, sprite);
    return nullptr;
}
