// bmpread.cpp: the program's own reader of uncompressed Windows bitmaps of 1,
// 4 and 8 bits per pixel (24 and 32 bits for the start-up textures). Colour
// tables are folded into a grey translation table, so a picture reads the same
// whatever the order of its palette.
#include <cstdio>
#include <vector>

#include "pages/imageformats.h"
#include "foundation/datafile.h"

namespace {

const int kFileHeaderBytes = 14;
const int kCoreHeaderBytes = 12;  // the old OS/2 header: 16-bit sizes, 3-byte colours
const int kInfoHeaderBytes = 40;
const int kHeaderBytesRead = kFileHeaderBytes + kInfoHeaderBytes;
const int64_t kInchesPerMetreX100 = 3937;  // 39.37

// Little-endian fields of a byte buffer; a field past the end reads 0.
struct HeaderBytes {
    uint8_t bytes[kHeaderBytesRead] = {};
    size_t count = 0;
    uint32_t U16(size_t at) const { return at + 2 <= count ? bytes[at] | bytes[at + 1] << 8 : 0; }
    uint32_t U32(size_t at) const { return at + 4 <= count ? U16(at) | U16(at + 2) << 16 : 0; }
};

struct BmpHeader {
    int64_t width = 0;
    int64_t height = 0;  // negative for top-down files, which are refused
    int bits = 0;
    uint32_t compression = 0;
    uint32_t infoHeaderBytes = 0;
    uint32_t pixelOffset = 0;
    uint32_t coloursUsed = 0;
    int32_t resolutionDpi = 0;
};

// Pixels per metre to dots per inch, rounded half up: the whole numbers per
// metre that writers store (2835, 11811) read back as 72 and 300 dpi.
int32_t DpiFromPixelsPerMetre(int32_t pixelsPerMetre) {
    int64_t twice = int64_t(pixelsPerMetre) * 200 / kInchesPerMetreX100;
    if (twice % 2) twice++;
    return static_cast<int32_t>(twice / 2);
}

// Reads and checks the file and information headers; the file is left open for
// the caller. 10262 when it cannot be opened, 10266 when it is not a BMP this
// program reads, 10288 when it is compressed.
ImageErrorRecord* ReadBmpHeader(const wchar_t* path, FILE** file, BmpHeader* out) {
    *file = OpenDataFile(path, kFileModeRead, false, 0);
    if (!*file) return ImageError(kImageErrCannotOpen);
    HeaderBytes h;
    h.count = std::fread(h.bytes, 1, sizeof h.bytes, *file);
    if (h.count < 2 || h.bytes[0] != 'B' || h.bytes[1] != 'M') return ImageError(kImageErrBadFile);
    out->pixelOffset = h.U32(10);
    out->infoHeaderBytes = h.U32(14);
    if (out->infoHeaderBytes == kCoreHeaderBytes) {
        if (h.count < size_t(kFileHeaderBytes + kCoreHeaderBytes)) return ImageError(kImageErrBadFile);
        out->width = h.U16(18);
        out->height = h.U16(20);
        out->bits = int(h.U16(24));
    } else {
        if (out->infoHeaderBytes < uint32_t(kInfoHeaderBytes) || h.count < size_t(kHeaderBytesRead))
            return ImageError(kImageErrBadFile);
        out->width = int32_t(h.U32(18));
        out->height = int32_t(h.U32(22));
        out->bits = int(h.U16(28));
        out->compression = h.U32(30);
        out->coloursUsed = h.U32(46);
        out->resolutionDpi = DpiFromPixelsPerMetre(int32_t(h.U32(38)));
    }
    if (out->compression != 0) return ImageError(kImageErrCompressedBmp);
    if (out->width < 1 || out->height < 1 || PaddedImageRowBytes(out->width, out->bits) < 0)
        return ImageError(kImageErrBadFile);
    return nullptr;
}

struct FileCloser {
    FILE* file = nullptr;
    ~FileCloser() { CloseDataFile(file); }
};

// The grey level of every colour-table entry, scaled to `bits` with dark as
// low, except in 1-bit files, where ink is 1. Entries the table lacks stay 0.
bool ReadColourLevels(FILE* file, const BmpHeader& h, uint8_t levels[256]) {
    // A table of more than 256 entries would not fit `levels`; the header
    // reader lets only such depths through. Saying so here, with unsigned
    // indices, lets GCC see every write stay inside (-Wstringop-overflow at -O3).
    if (h.bits < 0 || h.bits > 8) return false;
    const unsigned entries = 1u << h.bits;
    const unsigned entryBytes = h.infoHeaderBytes == kCoreHeaderBytes ? 3 : 4;
    unsigned stored = entries;
    if (h.coloursUsed > 0 && h.coloursUsed < entries) stored = unsigned(h.coloursUsed);
    if (SeekDataFile(file, int64_t(kFileHeaderBytes) + h.infoHeaderBytes)) return false;
    std::vector<uint8_t> table(size_t(stored) * entryBytes);
    if (std::fread(table.data(), 1, table.size(), file) != table.size()) return false;
    for (unsigned i = 0; i < entries; i++) {
        unsigned level = 0;
        if (i < stored) {
            const uint8_t* c = &table[size_t(i) * entryBytes];  // blue, green, red
            level = entries * ((c[0] + c[1] + c[2]) / 3u) / 256u;
        }
        levels[i] = uint8_t(h.bits == 1 ? 1 - level : level);
    }
    return true;
}

// Entry k is byte k with each of its pixel fields replaced by that colour's level.
void BuildTranslation(int bits, const uint8_t levels[256], uint8_t table[256]) {
    const int mask = (1 << bits) - 1;
    for (int k = 0; k < 256; k++) {
        int out = 0;
        for (int shift = 0; shift < 8; shift += bits) out |= levels[(k >> shift) & mask] << shift;
        table[k] = uint8_t(out);
    }
}

int SpriteModeOfDepth(int bits) {
    switch (bits) {
    case 1: return kSpriteMode1Bit;
    case 4: return kSpriteMode4Bit;
    case 8: return kSpriteMode8Bit;
    case 24: return kSpriteMode24Bit;
    }
    return kSpriteMode32Bit;
}

// The translation maps the padding of a row like pixels, so a palette whose
// first entry is black would put ink beyond the right edge of every 1-bit row.
// Everything past the last pixel is cleared again. 1-bit rows hold the leftmost
// pixel in the low bit (after reversal), 4-bit rows in the high nibble.
void ClearRowPadding(uint8_t* row, size_t rowBytes, int64_t width, int bits) {
    const int64_t usedBits = width * bits;
    size_t whole = size_t(usedBits / 8);
    int partBits = int(usedBits % 8);
    if (partBits) {
        row[whole] &= bits == 1 ? uint8_t((1 << partBits) - 1) : uint8_t(0xFF << (8 - partBits));
        whole++;
    }
    for (size_t i = whole; i < rowBytes; i++) row[i] = 0;
}

}  // namespace

ImageErrorRecord* GetBmpFileInfo(const wchar_t* path, ImageFileInfo* out) {
    FileCloser f;
    BmpHeader h;
    if (ImageErrorRecord* error = ReadBmpHeader(path, &f.file, &h)) return error;
    if (h.bits == 24) return ImageError(kImageErrTrueColour);
    return FillImageFileInfo(PaddedImageRowBytes(h.width, h.bits), h.height, h.bits, h.resolutionDpi,
                             kImageErrNoMemory, out);
}

ImageErrorRecord* LoadBmpImage(SpriteArea* area, const wchar_t* path, bool allowTrueColour) {
    FileCloser f;
    BmpHeader h;
    if (ImageErrorRecord* error = ReadBmpHeader(path, &f.file, &h)) return error;
    if (h.bits > 8 && !allowTrueColour) return ImageError(kImageErrTrueColour);

    uint8_t table[256];
    if (h.bits <= 8) {
        uint8_t levels[256];
        if (!ReadColourLevels(f.file, h, levels)) return ImageError(kImageErrBmpReadFailed);
        BuildTranslation(h.bits, levels, table);
    }
    SpriteHeader sprite;
    if (ImageErrorRecord* error =
            StartLoadedSprite(area, h.width, h.height, SpriteModeOfDepth(h.bits), &sprite))
        return error;

    // The file's rows are exactly the sprite's rows: both pad to 4 bytes.
    if (SeekDataFile(f.file, h.pixelOffset)) return ImageError(kImageErrBmpReadFailed);
    const size_t rowBytes = size_t(sprite.rowBytes);
    for (int64_t y = h.height - 1; y >= 0; y--) {
        uint8_t* row = sprite.pixels + size_t(y) * rowBytes;
        if (std::fread(row, 1, rowBytes, f.file) != rowBytes) return ImageError(kImageErrBmpReadFailed);
        if (h.bits == 1)
            for (size_t i = 0; i < rowBytes; i++) row[i] = ReverseImageBits(row[i]);
        if (h.bits <= 8)
            for (size_t i = 0; i < rowBytes; i++) row[i] = table[row[i]];
        if (h.bits <= 8) ClearRowPadding(row, rowBytes, h.width, h.bits);
    }
    FinishLoadedSprite(area, sprite);
    return nullptr;
}
