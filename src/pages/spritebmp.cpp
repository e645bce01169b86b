// spritebmp.cpp: saves a sprite as a Windows BMP file (bottom-up rows, 40-byte
// information header, grey colour tables). The page store falls back to it when
// memory is too short to compress a page, and the user saves page images with it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "pages/sprites.h"
#include "foundation/datafile.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"

namespace {

const int kBmpFileHeaderBytes = 14;
const int kBmpInfoHeaderBytes = 40;
const int32_t kMaxBmpWidth = 16383;              // wider rows are refused
const int32_t kDefaultPixelsPerMetre = 3780;     // 96 dpi, for areas other than the page image
const int64_t kSpriteInchesPerMetreX100 = 3937;  // 39.37, exact in integers

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

void PutGrey(std::vector<uint8_t>& out, uint8_t level) {
    out.push_back(level);  // blue, green, red, reserved
    out.push_back(level);
    out.push_back(level);
    out.push_back(0);
}

// Everything before the pixel rows: file header, information header, colours.
std::vector<uint8_t> SpriteBmpHeader(int32_t width, int32_t height, int bits, int32_t rowBytes,
                                     int32_t pixelsPerMetre) {
    int colours = bits <= 8 ? 1 << bits : 0;
    uint32_t pixelOffset = kBmpFileHeaderBytes + kBmpInfoHeaderBytes + 4 * colours;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    PutU32(out, pixelOffset + uint32_t(rowBytes) * uint32_t(height));
    PutU32(out, 0);
    PutU32(out, pixelOffset);
    PutU32(out, kBmpInfoHeaderBytes);
    PutU32(out, uint32_t(width));
    PutU32(out, uint32_t(height));
    PutU16(out, 1);  // planes
    PutU16(out, uint32_t(bits));
    PutU32(out, 0);  // no compression
    PutU32(out, 0);  // image size, implied
    PutU32(out, uint32_t(pixelsPerMetre));
    PutU32(out, uint32_t(pixelsPerMetre));
    PutU32(out, 0);  // colours used: all
    PutU32(out, 0);  // important colours: all
    if (bits == 1) {
        PutGrey(out, 255);  // a clear sprite bit is white paper
        PutGrey(out, 0);
    } else if (bits == 4) {
        for (int k = 0; k < 16; k++) PutGrey(out, uint8_t(255 * k / 16));
    } else if (bits == 8) {
        for (int i = 0; i < 256; i++) PutGrey(out, uint8_t(i));
    }
    return out;
}

// The sprite keeps its leftmost pixel in the low bit of a byte, BMP in the high bit.
uint8_t ReverseBits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool WriteAll(FILE* file, const uint8_t* data, size_t n) { return std::fwrite(data, 1, n, file) == n; }

}  // namespace

ImageErrorRecord* WriteSpriteAsBmp(const SpriteArea* area, const wchar_t* path) {
    ClearImageError();
    SpriteSize size;
    SpriteHeader sprite;
    if (ImageErrorRecord* error = FindAreaSprite(area, &size, &sprite)) return error;
    // Refused before the file is opened, so that an existing file of that name
    // survives instead of being cut down to a header.
    if (size.width > kMaxBmpWidth) return ImageError(kImageErrTooWide);

    bool opened = false;
    FileErrorRecord* failed = ReplaceFileWithWriter(path, [&](FILE* file) {
        opened = true;
        int32_t pixelsPerMetre = kDefaultPixelsPerMetre;
        if (area == PageImageAreas.pageImage)
            pixelsPerMetre =
                static_cast<int32_t>(PageImageAreas.resolutionDpi * kSpriteInchesPerMetreX100 / 100);
        int bits = SpriteModeBits(size.mode);
        int32_t rowBytes = sprite.rowBytes;  // GetSpriteSize checked it is the BMP row size
        std::vector<uint8_t> header =
            SpriteBmpHeader(size.width, size.height, bits, rowBytes, pixelsPerMetre);
        bool ok = WriteAll(file, header.data(), header.size());

        std::vector<uint8_t> reversed(bits == 1 ? rowBytes : 0);
        for (int32_t y = size.height - 1; ok && y >= 0; y--) {
            const uint8_t* row = sprite.pixels + size_t(y) * size_t(rowBytes);
            if (bits == 1) {
                for (int32_t i = 0; i < rowBytes; i++) reversed[i] = ReverseBits(row[i]);
                row = reversed.data();
            }
            ok = WriteAll(file, row, size_t(rowBytes));
        }
        return ok;
    });
    // A failure leaves no cut BMP behind, which would later load as a damaged page.
    if (failed) return ImageError(opened ? kImageErrWriteFailed : kImageErrCannotCreate);
    return nullptr;
}
