// pageimage.cpp: TIFF through libtiff, PNG through libpng and JPEG through
// libjpeg (each when built with it: ORVAK_PAGEIMAGE_TIFF, ORVAK_PAGEIMAGE_PNG,
// ORVAK_PAGEIMAGE_JPEG), BMP read here. A 1-bit TIFF or BMP goes straight into
// 1-bit rows; every other file gives grey, and its 1-bit page is the grey one
// at half brightness.
#include "pageimage.h"

#include <csetjmp>
#include <cstdio>

#ifdef ORVAK_PAGEIMAGE_PNG
#include <png.h>
#endif
#ifdef ORVAK_PAGEIMAGE_JPEG
#include <jpeglib.h>
#endif
#ifdef ORVAK_PAGEIMAGE_TIFF
#include <tiffio.h>
#endif

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// Decodes a page image into either 8-bit grey levels or packed 1-bit rows, the decoder being
// picked by the ending of the file name. Each decoder checks the size before it allocates the
// page, then fills it row by row or in one library call. Two-level TIFF and BMP files skip the
// grey page, and a filled BitPage (width above 0) is the sign by which the last step knows that no
// thresholding is left to do. Failures come back as false with a message in *error.
static const int32_t kLargestSide = 30000;  // pixels; larger images are refused
static const int kHalfBrightness = 128;

// The bit for x is counted from the low end of its byte: x = 10 sets bit 2 of byte 1. Nothing is
// checked here, so x and y must lie within a page whose bytes are already allocated.
void BitPage::SetBlack(int32_t x, int32_t y) {
    size_t rowBytes = size_t((width + 31) / 32) * 4;
    bytes[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(1u << (x % 8));
}

// Takes 64-bit sizes so that unsigned 32-bit widths from the libraries and signed ones from a BMP
// header are judged alike, before any narrowing to int32_t.
static bool CheckPageSize(int64_t width, int64_t height, std::string* error) {
    if (width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide) return true;
    *error = "image size out of range";
    return false;
}

// Starts the page all white. ReadPng relies on that, since libpng blends transparent pixels onto
// what the buffer already holds.
static bool StartPage(int64_t width, int64_t height, GreyPage* page, std::string* error) {
    if (!CheckPageSize(width, height, error)) return false;
    page->width = int32_t(width);
    page->height = int32_t(height);
    page->pixels.assign(size_t(height) * size_t(width), 255);
    return true;
}

// Rows are padded to whole 32-bit words: a width of 33 gives (33 + 31) / 32 = 2 words, so 8 bytes.
static size_t BitRowBytes(int32_t width) { return size_t((width + 31) / 32) * 4; }

// Starts all clear, which is white here, so the padding bytes that PutFileBitRow doesn't write
// stay 0. The size is not checked; callers do that first.
static void StartBitPage(int32_t width, int32_t height, BitPage* page) {
    page->width = width;
    page->height = height;
    page->bytes.assign(size_t(height) * BitRowBytes(width), 0);
}

// Files keep the leftmost pixel of a byte in its highest bit, the engine's rows
// in the lowest.
static constexpr std::array<uint8_t, 256> kReversedBits = [] {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; b++)
        for (int bit = 0; bit < 8; bit++)
            if (b & (1 << bit)) table[size_t(b)] |= uint8_t(0x80 >> bit);
    return table;
}();

// One file row of 1-bit pixels into row y of the page: black where the file's
// bit is set when setIsBlack, else where it is clear. The bits past the width
// stay clear.
static void PutFileBitRow(const uint8_t* row, bool setIsBlack, int32_t y, BitPage* page) {
    uint8_t* out = &page->bytes[size_t(y) * BitRowBytes(page->width)];
    const uint8_t flip = setIsBlack ? 0 : 0xFF;
    const size_t bytes = (size_t(page->width) + 7) / 8;
    for (size_t i = 0; i < bytes; i++) out[i] = kReversedBits[row[i] ^ flip];
    // Flipping turns clear padding bits of the last byte black, so they are masked off. For width
    // 10 the second byte keeps its low two bits, mask 3; a width divisible by 8 has no spare bits.
    if (page->width % 8) out[bytes - 1] &= uint8_t((1u << (page->width % 8)) - 1);
}

// Only the name is lowered, so the tail must be given in lower case; "PAGE.TIF" then matches
// ".tif".
static bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

#ifdef ORVAK_PAGEIMAGE_TIFF
// One sample of `bits` bits, grey, stored in strips top row first: nearly
// every scanned, engraved or rendered page. Their rows go straight into the
// page's rows: 1-bit ones into bit rows, 8-bit ones as the grey levels
// themselves (inverted under min-is-white), with no colour conversion.
static bool IsPlainStripTiff(TIFF* tif, uint16_t wantedBits) {
    uint16_t bits = 0, samples = 0, photometric = 0, orientation = ORIENTATION_TOPLEFT;
    // The defaulted calls supply the TIFF default when a tag is absent. Photometric has none, so a
    // file without it is not plain and goes on to the general RGBA decoder.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    return bits == wantedBits && samples == 1 && orientation == ORIENTATION_TOPLEFT && !TIFFIsTiled(tif) &&
           (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
}

static bool ReadBilevelTiffRows(TIFF* tif, BitPage* page) {
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool setIsBlack = photometric == PHOTOMETRIC_MINISWHITE;
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
    // PutFileBitRow reads this many bytes from the row, so a shorter scanline would be overrun.
    if (row.size() < (size_t(page->width) + 7) / 8) return false;
    for (int32_t y = 0; y < page->height; y++) {
        if (TIFFReadScanline(tif, row.data(), uint32_t(y), 0) != 1) return false;
        PutFileBitRow(row.data(), setIsBlack, y, page);
    }
    return true;
}

static bool ReadGreyTiffRows(TIFF* tif, GreyPage* page) {
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool inverted = photometric == PHOTOMETRIC_MINISWHITE;
    const size_t width = size_t(page->width);
    // Rows are decoded straight into the page without a buffer between, so the scanline must be
    // exactly one page row; a longer one would spill into the next row or past the end.
    if (size_t(TIFFScanlineSize(tif)) != width) return false;
    for (int32_t y = 0; y < page->height; y++) {
        uint8_t* row = page->pixels.data() + size_t(y) * width;
        if (TIFFReadScanline(tif, row, uint32_t(y), 0) != 1) return false;
        if (inverted)
            for (size_t x = 0; x < width; x++) row[x] = uint8_t(255 - row[x]);
    }
    return true;
}

static bool ReadTiff(const std::string& path, GreyPage* page, BitPage* bits, std::string* error) {
    // These handlers are global to libtiff, not tied to this file: its messages are silenced for
    // the whole process from here on.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        *error = "cannot open the TIFF file";
        return false;
    }
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // If the size is out of range this falls through to StartPage, which fails on the same check,
    // and the file is closed below.
    if (CheckPageSize(w, h, error) && IsPlainStripTiff(tif, 1)) {
        StartBitPage(int32_t(w), int32_t(h), bits);
        bool ok = ReadBilevelTiffRows(tif, bits);
        if (!ok) {
            *bits = BitPage();
            *error = "cannot decode the TIFF page";
        }
        TIFFClose(tif);
        return ok;
    }
    bool ok = StartPage(w, h, page, error);
    if (ok && IsPlainStripTiff(tif, 8)) {
        ok = ReadGreyTiffRows(tif, page);
        if (!ok) {
            *page = GreyPage();
            *error = "cannot decode the TIFF page";
        }
        TIFFClose(tif);
        return ok;
    }
    std::vector<uint32_t> rgba;
    if (ok) {
        rgba.resize(size_t(w) * h);
        // The general route lets libtiff handle tiles, colour, palettes and other orientations;
        // top-left makes row 0 of the result the top of the page.
        ok = TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0) == 1;
        if (!ok) *error = "cannot decode the TIFF page";
    }
    TIFFClose(tif);
    if (!ok) return false;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint32_t p = rgba[size_t(y) * w + x];
            // The weights add up to 1000, so white stays 255. Pure red gives 255 * 299 / 1000 =
            // 76, which the half-brightness threshold takes as black.
            page->pixels[size_t(y) * w + x] =
                uint8_t((int(TIFFGetR(p)) * 299 + int(TIFFGetG(p)) * 587 + int(TIFFGetB(p)) * 114) / 1000);
        }
    return true;
}
#else
static bool ReadTiff(const std::string&, GreyPage*, BitPage*, std::string* error) {
    *error = "this build reads no TIFF (libtiff-dev was missing)";
    return false;
}
#endif

#ifdef ORVAK_PAGEIMAGE_PNG
static bool ReadPng(const std::string& path, GreyPage* page, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = image.message;
        return false;
    }
    // Set between the two library calls: the header has filled in the size by now, and finish_read
    // converts to this format, one byte a pixel.
    image.format = PNG_FORMAT_GRAY;
    if (!StartPage(image.width, image.height, page, error)) {
        // Needed only when stopping between the two calls; png_image_finish_read releases the
        // image itself, on failure too.
        png_image_free(&image);
        return false;
    }
    // A row stride of 0 means tightly packed rows, which matches the width-byte rows of GreyPage.
    if (!png_image_finish_read(&image, nullptr, page->pixels.data(), 0, nullptr)) {
        *error = image.message;
        return false;
    }
    return true;
}
#else
static bool ReadPng(const std::string&, GreyPage*, std::string* error) {
    *error = "this build reads no PNG (libpng-dev was missing)";
    return false;
}
#endif

static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
static uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Uncompressed BMP of 1, 8 or 24 bits per pixel; every read is bounds-checked.
// A 1-bit file whose two colours are black and white goes into *bits.
static bool ReadBmp(const std::string& path, GreyPage* page, BitPage* bitPage, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    *error = "not a BMP file this tool reads";
    // 54 bytes cover the file header of 14 and an info header of 40, so the fixed offsets read
    // below lie inside the buffer.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    uint32_t offset = U32(b, 10);
    int32_t w = int32_t(U32(b, 18)), h = int32_t(U32(b, 22));
    uint16_t bits = U16(b, 28);
    uint32_t compression = U32(b, 30);
    // A positive height means the bottom row is stored first, a negative one the top row first.
    bool bottomUp = h > 0;
    if (h < 0) h = -h;
    if (compression != 0 || (bits != 1 && bits != 8 && bits != 24)) return false;
    if (!CheckPageSize(w, h, error)) return false;
    // File rows are padded to 4 bytes: 10 pixels of 24 bits are 30 bytes, stored as 32.
    size_t stride = (size_t(w) * bits + 31) / 32 * 4;
    if (offset > b.size() || b.size() - offset < stride * size_t(h)) {
        *error = "the BMP file is short";
        return false;
    }
    // A colour count of 0 stands for the full palette, 2 or 256 entries; 24-bit files use none.
    uint32_t colours = bits <= 8 ? (U32(b, 46) ? U32(b, 46) : (1u << bits)) : 0;
    size_t palette = 14 + U32(b, 14);
    // The palette must end before the pixels start, and offset is already known to lie within the
    // file, so greyOf stays inside the buffer.
    if (colours > 256 || palette + size_t(colours) * 4 > offset) return false;
    // Entries are 4 bytes in the order blue, green, red, unused. An index beyond the palette reads
    // as black.
    auto greyOf = [&](uint32_t index) {
        if (index >= colours) return 0;
        size_t at = palette + size_t(index) * 4;
        return (b[at + 2] * 299 + b[at + 1] * 587 + b[at] * 114) / 1000;
    };
    auto rowOf = [&](int32_t y) { return b.data() + offset + stride * size_t(bottomUp ? h - 1 - y : y); };
    const int grey0 = greyOf(0), grey1 = greyOf(1);
    // Either palette order is accepted; grey1 == 0 tells PutFileBitRow which bit value is ink. Two
    // equal or coloured entries take the grey route below.
    if (bits == 1 && (grey0 == 0 || grey0 == 255) && (grey1 == 0 || grey1 == 255) && grey0 != grey1) {
        StartBitPage(w, h, bitPage);
        for (int32_t y = 0; y < h; y++) PutFileBitRow(rowOf(y), grey1 == 0, y, bitPage);
        return true;
    }
    if (!StartPage(w, h, page, error)) return false;
    for (int32_t y = 0; y < h; y++) {
        const uint8_t* row = rowOf(y);
        for (int32_t x = 0; x < w; x++) {
            int grey;
            if (bits == 1)
                grey = greyOf((row[x / 8] >> (7 - x % 8)) & 1u);
            else if (bits == 8)
                grey = greyOf(row[x]);
            else
                grey = (row[3 * x + 2] * 299 + row[3 * x + 1] * 587 + row[3 * x] * 114) / 1000;
            page->pixels[size_t(y) * size_t(w) + size_t(x)] = uint8_t(grey);
        }
    }
    return true;
}

#ifdef ORVAK_PAGEIMAGE_JPEG
// manager must stay the first member: libjpeg only keeps a pointer to it, and JpegFailed casts
// that pointer back to the whole struct to find the jump.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
// libjpeg expects error_exit not to return, and its default ends the process; the jump goes back
// to the setjmp in ReadJpeg instead.
static void JpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

static bool ReadJpeg(const std::string& path, GreyPage* page, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open the JPEG file";
        return false;
    }
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JpegFailed;
    // Set before the decoding calls, so an error in one of them lands here and both the decoder
    // and the file are released.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        *error = "cannot decode the JPEG file";
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Has to come after the header is read, which sets the default, and before decompression
    // starts, which fixes the output format.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    bool ok = StartPage(info.output_width, info.output_height, page, error);
    while (ok && info.output_scanline < info.output_height) {
        JSAMPROW row = page->pixels.data() + size_t(info.output_scanline) * size_t(page->width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    // libjpeg raises an error if finished before all rows are read, so a page refused for its size
    // goes straight to destroy.
    if (ok) jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return ok;
}
#else
static bool ReadJpeg(const std::string&, GreyPage*, std::string* error) {
    *error = "this build reads no JPEG (libjpeg-dev was missing)";
    return false;
}
#endif

// Both pages are emptied first, so whatever the caller held before cannot be mistaken for a
// result. The ending alone decides, not the content.
bool ReadTwoLevelOrGreyPageImage(const std::string& path, GreyPage* grey, BitPage* bits, std::string* error) {
    *grey = GreyPage();
    *bits = BitPage();
    if (EndsWith(path, ".tif") || EndsWith(path, ".tiff")) return ReadTiff(path, grey, bits, error);
    if (EndsWith(path, ".png")) return ReadPng(path, grey, error);
    if (EndsWith(path, ".bmp")) return ReadBmp(path, grey, bits, error);
    if (EndsWith(path, ".jpg") || EndsWith(path, ".jpeg")) return ReadJpeg(path, grey, error);
    *error = "unknown image type (TIFF, PNG, BMP or JPEG)";
    return false;
}

bool ReadPageImage(const std::string& path, BitPage* page, std::string* error) {
    GreyPage grey;
    if (!ReadTwoLevelOrGreyPageImage(path, &grey, page, error)) return false;
    // The file was two-level and its rows are in place; otherwise the grey page is thresholded
    // below, 127 becoming black and 128 staying white.
    if (page->width > 0) return true;
    StartBitPage(grey.width, grey.height, page);
    const size_t rowBytes = BitRowBytes(grey.width);
    for (int32_t y = 0; y < grey.height; y++) {
        const uint8_t* in = grey.pixels.data() + size_t(y) * size_t(grey.width);
        uint8_t* out = page->bytes.data() + size_t(y) * rowBytes;
        for (int32_t x = 0; x < grey.width; x++)
            if (in[x] < kHalfBrightness) out[x >> 3] |= uint8_t(1u << (x & 7));
    }
    return true;
}
