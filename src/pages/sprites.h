// sprites.h: page images in memory.
//
// A page image is a SpriteArea: one heap block holding a 16-byte area header,
// one 44-byte sprite header and the pixel rows. The page store compresses this
// block byte for byte into its page image files, so the layout is also a stored
// format. Every field is a 32-bit little-endian signed integer, read and written
// through ReadSpriteAreaField/WriteSpriteAreaField, never through a C++ struct:
//
//   0 areaSize           size of the block as recorded by whoever allocated it
//   4 spriteCount        1
//   8 firstSpriteOffset  16, set by whoever allocated the block
//  12 freeOffset         image bytes + 16
//  16 nextOffset         image bytes (the sprite header starts here)
//  20 name               12 bytes, 8-bit, NUL-terminated
//  32 widthWordsMinus1   row length in 32-bit words, minus 1
//  36 heightMinus1       number of rows, minus 1
//  40 firstBitUsed       0
//  44 unusedEndBits      bits left unused at the end of every row
//  48 imageOffset        44, from the start of the sprite header
//  52 maskOffset         44 (no mask)
//  56 mode               pixel format: 18 1 bit, 20 4 bits, 21 8 bits, 24, 32
//  60 pixel rows         top row first, each padded to a multiple of 4 bytes
//
// Pixels: in 1-bit sprites the leftmost pixel of a byte is its lowest bit and a
// set bit is black; 8-bit sprites hold grey levels from 0 (black) to 255 (white);
// 4-bit sprites hold 16 grey levels.
//
// The image routines report failures through ImageErrorText: null on success,
// else the record with a message from the string table. Nothing is shown here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "resources/resourceids.h"

// The block itself; only ever used through a pointer to its first byte.
struct SpriteArea;

// Byte offsets of the fields above, from the start of the block.
enum SpriteAreaOffset : int {
    kSpriteAreaSize = 0,
    kSpriteCount = 4,
    kFirstSpriteOffset = 8,
    kSpriteFreeOffset = 12,
    kSpriteNextOffset = 16,
    kSpriteName = 20,
    kSpriteWidthWordsMinus1 = 32,
    kSpriteHeightMinus1 = 36,
    kSpriteFirstBitUsed = 40,
    kSpriteUnusedEndBits = 44,
    kSpriteImageOffset = 48,
    kSpriteMaskOffset = 52,
    kSpriteMode = 56,
    kSpritePixelRows = 60,
};

const int kSpriteHeaderOffset = 16;  // where the one sprite header starts
const int kSpriteHeaderBytes = 44;   // sprite header before its pixel rows
const int kSpriteNameBytes = 12;

// Pixel formats as stored. 25, 27 and 28 are older codes for 18, 20 and 21,
// accepted wherever a mode is read.
const int kSpriteMode1Bit = 18;
const int kSpriteMode4Bit = 20;
const int kSpriteMode8Bit = 21;
const int kSpriteMode24Bit = 24;
const int kSpriteMode32Bit = 32;

// Bits per pixel of a mode: 1, 4, 8, 24, or 32 for any other.
int SpriteModeBits(int mode);

// Every size of the layout is a 32-bit field, so no area may exceed this.
const int64_t kMaxSpriteAreaBytes = INT32_MAX;

// String-table numbers of the image routines' messages.
const unsigned kImageErrNoMemory = IDS_IMAGE_NO_MEMORY;          // area too small for the image
const unsigned kImageErrBadMode = IDS_IMAGE_BAD_MODE;            // pixel format not supported
const unsigned kImageErrCannotCreate = IDS_IMAGE_CANNOT_CREATE;  // output file cannot be created
const unsigned kImageErrTooWide = IDS_IMAGE_TOO_WIDE;            // BMP of 16384 pixels or wider
const unsigned kImageErrWriteFailed = IDS_IMAGE_WRITE_FAILED;    // short write while saving
const unsigned kImageErrNotFound = IDS_IMAGE_NOT_FOUND;          // null area, other name, or no valid sprite

const size_t kImageErrorChars = 250;

// The result record of the image routines. status holds the string number of the
// last failure and is cleared when an operation starts. One record per thread,
// since the page-reading thread measures sprites while the UI thread saves them.
struct ImageErrorRecord {
    int32_t status;
    wchar_t text[kImageErrorChars + 1];
};
extern thread_local ImageErrorRecord ImageErrorText;

// Every image routine clears the record when it starts, and on failure fills it
// with string `id` and returns it: `return ImageError(id);`.
void ClearImageError();
ImageErrorRecord* ImageError(unsigned id);

// The program's two page images, each with the name of its sprite beside it: the
// page image and the optional second image (the page store saves it as ".tif").
// resolutionDpi is the page image's resolution, written into its BMP files.
struct PageImageAreaSet {
    SpriteArea* pageImage;
    char pageImageName[kSpriteNameBytes + 1];
    SpriteArea* secondImage;
    char secondImageName[kSpriteNameBytes + 1];
    int32_t resolutionDpi;
};
extern PageImageAreaSet PageImageAreas;

// A sprite header as FindSprite decodes it.
struct SpriteHeader {
    char name[kSpriteNameBytes + 1];
    int32_t widthWordsMinus1;
    int32_t heightMinus1;
    int32_t firstBitUsed;
    int32_t unusedEndBits;
    int32_t imageOffset;
    int32_t maskOffset;
    int32_t mode;      // as stored (25, 27, 28 not mapped)
    int32_t rowBytes;  // (widthWordsMinus1 + 1) * 4
    uint8_t* pixels;   // the top row; rows follow every rowBytes bytes
};

// What GetSpriteSize reports; mode is mapped to 18, 20, 21, 24 or 32.
struct SpriteSize {
    int32_t width;
    int32_t height;
    int32_t reserved;  // always 0
    int32_t mode;
};

// Scale factors that MakeSpritePalette hands to the page views.
struct SpriteScale {
    int32_t xMultiplier;
    int32_t yMultiplier;
    int32_t xDivisor;
    int32_t yDivisor;
};

// Field access by offset, little-endian whatever the host.
int32_t ReadSpriteAreaField(const SpriteArea* area, int offset);
void WriteSpriteAreaField(SpriteArea* area, int offset, int32_t value);

// Makes a raw block an area: records areaSize (which may be less than the block,
// never more) and the first sprite offset 16. CreateSprite does the rest.
SpriteArea* InitSpriteArea(void* block, int32_t areaSize);

// Bytes of the pixel rows of a sprite of this size and mode, computed in 64 bits;
// -1 for a size below 1 pixel, an unsupported mode, or rows that with the
// 60 header bytes would not fit a 32-bit area. Allocators size their blocks with
// it: an area needs kSpritePixelRows + this many bytes.
int64_t SpriteImageBytes(int64_t width, int64_t height, int mode);

// Creates the area's one sprite: zeroed pixel rows and every header field. The
// area must carry its areaSize. 10275 for a null area, 10269 for an unsupported
// mode, 10267 when the image does not fit areaSize (or its size is nonsense).
ImageErrorRecord* CreateSprite(SpriteArea* area, const char* name, int32_t width, int32_t height,
                               int32_t mode);

// Finds the sprite by its exact, case-sensitive name. 10275 when the area is null,
// the name differs, or the header describes rows outside the recorded areaSize.
ImageErrorRecord* FindSprite(SpriteArea* area, const char* name, SpriteHeader* out);

// Width and height in pixels and the mode of the named sprite. 10275 as for
// FindSprite; 10269 for an unknown mode or a width the header cannot hold.
ImageErrorRecord* GetSpriteSize(const SpriteArea* area, const char* name, SpriteSize* out);

// Copies the sprite's name (at most capacity - 1 bytes, terminated) and returns
// its length; 0 for a null area.
int GetSpriteName(const SpriteArea* area, char* buffer, size_t capacity);

// Sets the four scale factors to 1 and fills table with the identity translation
// (entry i = i) of 2, 16 or 256 entries for 1-, 4- and 8-bit sprites. The table
// holds 256 entries. 10275 for a null area, 10269 for other depths.
ImageErrorRecord* MakeSpritePalette(const SpriteArea* area, SpriteScale* scale, uint8_t table[256]);

// The area's one sprite, measured and found, for the routines that save it.
ImageErrorRecord* FindAreaSprite(const SpriteArea* area, SpriteSize* size, SpriteHeader* sprite);

// Writes the area's sprite as a bottom-up Windows BMP with a 40-byte information
// header. 10275, 10269 as for GetSpriteSize; 10273 for a width of 16384 or more
// (checked before the file is touched); 10270 when the file cannot be created;
// 10274 when a write falls short (the partial file is removed).
ImageErrorRecord* WriteSpriteAsBmp(const SpriteArea* area, const wchar_t* path);
