// sprites.cpp: creating, finding and measuring the one sprite of a SpriteArea.
#include "pages/sprites.h"

#include <cstring>

#include "foundation/messages.h"

// Builds and reads a single picture kept in one raw memory block, whose header fields sit at fixed
// byte offsets and go through ReadSpriteAreaField and WriteSpriteAreaField. InitSpriteArea must
// record the block's size first, since CreateSprite and DecodeSprite measure against it.
// FindSprite and GetSpriteSize match the name and let DecodeSprite check the rows before they
// report anything. Failures come back as a pointer to ImageErrorText, which each thread has for
// itself; null means success.
thread_local ImageErrorRecord ImageErrorText;
PageImageAreaSet PageImageAreas;

void ClearImageError() {
    ImageErrorText.status = 0;
    ImageErrorText.text[0] = L'\0';
}

// The pointer refers to this thread's one record, so the next ClearImageError or ImageError on the
// thread overwrites the text; copy it to keep it.
ImageErrorRecord* ImageError(unsigned id) {
    ImageErrorText.status = static_cast<int32_t>(id);
    LoadResourceText(id, ImageErrorText.text, static_cast<int>(kImageErrorChars + 1));
    return &ImageErrorText;
}

namespace {

uint8_t* Bytes(SpriteArea* area) { return reinterpret_cast<uint8_t*>(area); }
const uint8_t* Bytes(const SpriteArea* area) { return reinterpret_cast<const uint8_t*>(area); }

// The stored form of a mode that may be read: 25, 27 and 28 are older codes.
// 0 for an unsupported mode.
int StoredMode(int mode) {
    switch (mode) {
    case 18:
    case 25: return kSpriteMode1Bit;
    case 20:
    case 27: return kSpriteMode4Bit;
    case 21:
    case 28: return kSpriteMode8Bit;
    case 24: return kSpriteMode24Bit;
    case 32: return kSpriteMode32Bit;
    }
    return 0;
}

// Bytes of one row before padding; -1 for an unsupported mode.
int64_t UnpaddedRowBytes(int64_t width, int mode) {
    switch (StoredMode(mode)) {
    case kSpriteMode1Bit: return (width + 7) / 8;
    // Eight 4-bit pixels fill one 32-bit word, so the row grows by whole words: 9 pixels take 8
    // bytes.
    case kSpriteMode4Bit: return (width + 7) / 8 * 4;
    case kSpriteMode8Bit: return width;
    case kSpriteMode24Bit: return width * 3;
    case kSpriteMode32Bit: return width * 4;
    }
    return -1;
}

int64_t PaddedRowBytes(int64_t width, int mode) {
    int64_t bytes = UnpaddedRowBytes(width, mode);
    // Rows end on a 32-bit boundary: 3 pixels of 24 bits take 9 bytes and are padded to 12. The -1
    // of an unsupported mode is passed on.
    return bytes < 0 ? -1 : (bytes + 3) / 4 * 4;
}

// Bits left at the end of a row of `words` 32-bit words. 24-bit rows record their
// padding too (the layout's older form wrote 0 there, which made a width of
// 3 mod 4 pixels read back one pixel wider); WidthFromHeader reads both forms.
int32_t UnusedEndBits(int64_t width, int64_t words, int mode) {
    switch (mode) {
    case kSpriteMode1Bit: return static_cast<int32_t>(words * 32 - width);
    case kSpriteMode4Bit: return static_cast<int32_t>((words * 8 - width) * 4);
    case kSpriteMode8Bit: return static_cast<int32_t>((words * 4 - width) * 8);
    case kSpriteMode24Bit: return static_cast<int32_t>((words * 4 - width * 3) * 8);
    }
    return 0;
}

int64_t WidthFromHeader(int64_t words, int64_t unusedEndBits, int mode) {
    switch (mode) {
    case kSpriteMode1Bit: return words * 32 - unusedEndBits;
    case kSpriteMode4Bit: return words * 8 - unusedEndBits / 4;
    case kSpriteMode8Bit: return words * 4 - unusedEndBits / 8;
    // Undoes UnusedEndBits: 3 words with 24 unused bits give (12 - 3) / 3 = 3 pixels.
    case kSpriteMode24Bit: return (words * 4 - unusedEndBits / 8) / 3;
    case kSpriteMode32Bit: return words;
    }
    return -1;
}

// The 12-byte name field holds exactly `name` (case-sensitive, no prefix match).
bool NameMatches(const uint8_t* field, const char* name) {
    // A name of 12 characters fills the field without a terminator, so strnlen bounds the scan.
    size_t stored = strnlen(reinterpret_cast<const char*>(field), kSpriteNameBytes);
    return std::strlen(name) == stored && std::memcmp(field, name, stored) == 0;
}

// Decodes the sprite header and checks that its rows lie inside the recorded
// areaSize, so that callers may address every pixel row it describes.
bool DecodeSprite(const SpriteArea* area, SpriteHeader* out) {
    SpriteHeader h{};
    std::memcpy(h.name, Bytes(area) + kSpriteName, kSpriteNameBytes);
    h.widthWordsMinus1 = ReadSpriteAreaField(area, kSpriteWidthWordsMinus1);
    h.heightMinus1 = ReadSpriteAreaField(area, kSpriteHeightMinus1);
    h.firstBitUsed = ReadSpriteAreaField(area, kSpriteFirstBitUsed);
    h.unusedEndBits = ReadSpriteAreaField(area, kSpriteUnusedEndBits);
    h.imageOffset = ReadSpriteAreaField(area, kSpriteImageOffset);
    h.maskOffset = ReadSpriteAreaField(area, kSpriteMaskOffset);
    h.mode = ReadSpriteAreaField(area, kSpriteMode);
    // Negative fields are refused before any arithmetic, and an image offset below the header size
    // would make the pixels overlap header fields.
    if (h.widthWordsMinus1 < 0 || h.heightMinus1 < 0 || h.imageOffset < kSpriteHeaderBytes) return false;
    int64_t rowBytes = (int64_t(h.widthWordsMinus1) + 1) * 4;
    // A row longer than 2 GB is refused before it is multiplied: with a
    // damaged height the product would not fit in 64 bits.
    if (rowBytes > INT32_MAX) return false;
    int64_t end = kSpriteHeaderOffset + int64_t(h.imageOffset) + rowBytes * (int64_t(h.heightMinus1) + 1);
    if (end > ReadSpriteAreaField(area, kSpriteAreaSize)) return false;
    h.rowBytes = static_cast<int32_t>(rowBytes);
    // The pointer leads into the area itself and is writable even when the area came in as const;
    // it is valid only while the block lives.
    h.pixels = const_cast<uint8_t*>(Bytes(area)) + kSpriteHeaderOffset + h.imageOffset;
    *out = h;
    return true;
}

}  // namespace

// Reading byte by byte, low byte first, needs no alignment and does not depend on the machine's
// byte order. The caller must pass a non-null area that covers the four bytes at offset.
int32_t ReadSpriteAreaField(const SpriteArea* area, int offset) {
    const uint8_t* p = Bytes(area) + offset;
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

void WriteSpriteAreaField(SpriteArea* area, int offset, int32_t value) {
    uint8_t* p = Bytes(area) + offset;
    uint32_t v = static_cast<uint32_t>(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Works in the caller's block and allocates nothing. areaSize must not exceed the real size of the
// block, because later checks rely on it. Only two fields are set; the sprite itself comes from
// CreateSprite.
SpriteArea* InitSpriteArea(void* block, int32_t areaSize) {
    auto* area = static_cast<SpriteArea*>(block);
    WriteSpriteAreaField(area, kSpriteAreaSize, areaSize);
    WriteSpriteAreaField(area, kFirstSpriteOffset, kSpriteHeaderOffset);
    return area;
}

// A 1-bit image of 100 x 10 pixels has rows of 13 bytes padded to 16, so the result is 160. -1
// stands for an unsupported mode, an empty size or one beyond the limit.
int64_t SpriteImageBytes(int64_t width, int64_t height, int mode) {
    if (width < 1 || height < 1 || width > kMaxSpriteAreaBytes || height > kMaxSpriteAreaBytes) return -1;
    int64_t rowBytes = PaddedRowBytes(width, mode);
    if (rowBytes < 0) return -1;
    // Divide before multiplying: rowBytes x height may exceed 64 bits' worth of sense.
    if (height > (kMaxSpriteAreaBytes - kSpritePixelRows) / rowBytes) return -1;
    return rowBytes * height;
}

ImageErrorRecord* CreateSprite(SpriteArea* area, const char* name, int32_t width, int32_t height,
                               int32_t mode) {
    ClearImageError();
    if (!area) return ImageError(kImageErrNotFound);
    // All checks come before the first write, so a refused request leaves the area as it was.
    int stored = StoredMode(mode);
    if (!stored) return ImageError(kImageErrBadMode);
    int64_t imageBytes = SpriteImageBytes(width, height, stored);
    if (imageBytes < 0 || ReadSpriteAreaField(area, kSpriteAreaSize) < imageBytes + kSpritePixelRows)
        return ImageError(kImageErrNoMemory);

    int64_t rowBytes = PaddedRowBytes(width, stored);
    int64_t words = rowBytes / 4;
    std::memset(Bytes(area) + kSpritePixelRows, 0, static_cast<size_t>(imageBytes));
    WriteSpriteAreaField(area, kSpriteCount, 1);
    WriteSpriteAreaField(area, kSpriteFreeOffset, static_cast<int32_t>(imageBytes + 16));
    WriteSpriteAreaField(area, kSpriteNextOffset, static_cast<int32_t>(imageBytes));
    uint8_t* field = Bytes(area) + kSpriteName;
    std::memset(field, 0, kSpriteNameBytes);
    // At most 11 characters are kept. A longer name is cut, and because NameMatches wants the
    // exact name, a search for the uncut one fails.
    if (name) std::memcpy(field, name, strnlen(name, kSpriteNameBytes - 1));
    WriteSpriteAreaField(area, kSpriteFirstBitUsed, 0);
    WriteSpriteAreaField(area, kSpriteHeightMinus1, height - 1);
    // A 1-bit row of 100 pixels has 4 words: 3 is stored here and 128 - 100 = 28 unused bits next.
    WriteSpriteAreaField(area, kSpriteWidthWordsMinus1, static_cast<int32_t>(words - 1));
    WriteSpriteAreaField(area, kSpriteUnusedEndBits, UnusedEndBits(width, words, stored));
    WriteSpriteAreaField(area, kSpriteImageOffset, kSpriteHeaderBytes);
    WriteSpriteAreaField(area, kSpriteMaskOffset, kSpriteHeaderBytes);
    WriteSpriteAreaField(area, kSpriteMode, stored);
    return nullptr;
}

// On failure *out stays unchanged, and out may be null for a mere test of existence. An
// unsupported mode is not refused here; GetSpriteSize does that.
ImageErrorRecord* FindSprite(SpriteArea* area, const char* name, SpriteHeader* out) {
    ClearImageError();
    SpriteHeader header;
    if (!area || !name || !NameMatches(Bytes(area) + kSpriteName, name) || !DecodeSprite(area, &header))
        return ImageError(kImageErrNotFound);
    if (out) *out = header;
    return nullptr;
}

ImageErrorRecord* GetSpriteSize(const SpriteArea* area, const char* name, SpriteSize* out) {
    ClearImageError();
    SpriteHeader h;
    if (!area || !name || !NameMatches(Bytes(area) + kSpriteName, name) || !DecodeSprite(area, &h))
        return ImageError(kImageErrNotFound);
    int mode = StoredMode(h.mode);
    if (!mode) return ImageError(kImageErrBadMode);
    int64_t width = WidthFromHeader(int64_t(h.widthWordsMinus1) + 1, h.unusedEndBits, mode);
    // A width that does not give back the header's row length is a header this
    // layout cannot have written; reading it would walk off the rows.
    if (width < 1 || PaddedRowBytes(width, mode) != h.rowBytes) return ImageError(kImageErrBadMode);
    if (out) *out = SpriteSize{static_cast<int32_t>(width), h.heightMinus1 + 1, 0, mode};
    return nullptr;
}

int GetSpriteName(const SpriteArea* area, char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    buffer[0] = '\0';
    if (!area) return 0;
    const char* field = reinterpret_cast<const char*>(Bytes(area) + kSpriteName);
    size_t n = strnlen(field, kSpriteNameBytes);
    // One byte is kept for the terminator; a smaller buffer receives a cut name, and the cut
    // length is returned.
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(buffer, field, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

ImageErrorRecord* MakeSpritePalette(const SpriteArea* area, SpriteScale* scale, uint8_t table[256]) {
    ClearImageError();
    if (!area) return ImageError(kImageErrNotFound);
    int entries = 0;
    switch (StoredMode(ReadSpriteAreaField(area, kSpriteMode))) {
    case kSpriteMode1Bit: entries = 2; break;
    case kSpriteMode4Bit: entries = 16; break;
    case kSpriteMode8Bit: entries = 256; break;
    default: return ImageError(kImageErrBadMode);
    }
    if (scale) *scale = SpriteScale{1, 1, 1, 1};
    // Each level maps to itself. Entries past the mode's count are left as they were, so a 1-bit
    // sprite sets only table[0] and table[1].
    if (table)
        for (int i = 0; i < entries; i++) table[i] = static_cast<uint8_t>(i);
    return nullptr;
}

ImageErrorRecord* FindAreaSprite(const SpriteArea* area, SpriteSize* size, SpriteHeader* sprite) {
    if (!area) return ImageError(kImageErrNotFound);
    char name[kSpriteNameBytes + 1];
    GetSpriteName(area, name, sizeof name);
    // The name was just read from the area, so it matches. GetSpriteSize goes first because it
    // also checks the mode and the width; sprite is filled only once both have passed.
    if (ImageErrorRecord* error = GetSpriteSize(area, name, size)) return error;
    return FindSprite(const_cast<SpriteArea*>(area), name, sprite);
}

int SpriteModeBits(int mode) {
    switch (StoredMode(mode)) {
    case kSpriteMode1Bit: return 1;
    case kSpriteMode4Bit: return 4;
    case kSpriteMode8Bit: return 8;
    case kSpriteMode24Bit: return 24;
    }
    // Any unsupported mode also ends up here, so a caller must have had the mode checked first, as
    // GetSpriteSize does.
    return 32;
}
