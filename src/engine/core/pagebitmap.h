// pagebitmap.h: the engine's 1-bit page image and its pixel queries.
//
// The application hands over one black-and-white page per engine run
// (LoadPageBitmap); every detector reads pixels, runs and counts from it through
// the queries below, and two stages change it for a while and restore it from a
// saved copy. The text reader cuts small "textline" images of the same form.
//
// Pixel (x, y) is bit x % 32 of word x / 32 of row y, the least significant bit
// leftmost; 1 is black (ink). Rows are padded to whole 32-bit words with zero
// bits. Read as bytes, pixel x is bit x % 8 of byte x / 8.
//
// Stored as bytes, an image starts with a 76-byte header of little-endian int32
// fields (and a 12-byte name); EncodeBitImageHeader and DecodeBitImageHeader
// write and read it field by field. In memory the header is a PageBitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/errors.h"

namespace engine {

inline constexpr int kBitImageHeaderBytes = 76;
inline constexpr int kBitImageNameBytes = 12;  // zero-padded; at most 11 characters are kept
inline constexpr const char* kPageImageName = "onebpp";
inline constexpr const char* kTextLineImageName = "textline";

struct PageBitmap {
    char name[kBitImageNameBytes];
    int32_t width;        // pixels
    int32_t height;       // rows
    int32_t wordsPerRow;  // (width + 31) / 32
    uint32_t* rows;       // height x wordsPerRow words, top row first
};

// Bytes of the rows of a width x height image: height x ((width + 31) / 32) x 4.
int64_t BitImageDataBytes(int32_t width, int32_t height);
// Makes `image` a white width x height image named `name` over `rows`, which must
// hold BitImageDataBytes(width, height) bytes (zeroed here). Fatal on a negative
// size, or on missing rows when the image has any.
void InitBitImageHeader(PageBitmap* image, uint32_t* rows, int32_t width, int32_t height, const char* name);

// The 76-byte header of `image`. False, writing nothing, when the image is too
// large for the header's 32-bit size fields.
bool EncodeBitImageHeader(const PageBitmap& image, uint8_t out[kBitImageHeaderBytes]);
// Reads a header; the rows pointer comes back null. False, leaving *out as it
// was, when the bytes are short or the header does not describe a 1-bit image.
bool DecodeBitImageHeader(const uint8_t* bytes, size_t size, PageBitmap* out);

// The page: set by LoadPageBitmap, cleared by ReleasePageBitmap. rows is null
// while there is no page. The fields are fixed for the page's life; detectors
// may change pixels.
const PageBitmap& CurrentPage();

// Copies the caller's rows (top row first, each padded to 32 bits, the bit order
// above), thickens each row when `thicken` > 1 (a black pixel starts a run of
// `thicken` pixels, and the pixels it sets start nothing), and lists the page's
// vertical runs. A page already loaded is released first, with its runs and its
// saved copy. "Xmem1bpp" when the page block cannot be allocated; the run list's
// token when that fails. Fatal for a height below 1 or a negative width.
EngineErrorToken LoadPageBitmap(const uint8_t* bits, int32_t width, int32_t height, int32_t thicken);
// Keeps a copy of the page's pixels; fatal without a page or with a copy kept.
void SavePageBitmap();
// Puts the copy back and drops it; fatal without a page or a copy.
void RestorePageBitmap();
// Frees the page block and its saved copy; harmless when there is none.
void ReleasePageBitmap();

// Column and row walks. Unless said otherwise a walk's start must lie on the page
// and have the stated colour, else the call is fatal (as it is without a page).
//
// The first black row r with y <= r < min(limit, H - 1); that bound when there
// is none, except that H - 1 is answered as H (the last row is never reported).
int32_t NextBlackDown(int32_t y, int32_t x, int32_t limit);
// From a black pixel: the first white row below it, at most limit.
int32_t BlackRunEndDown(int32_t y, int32_t x, int32_t limit);
// From a black pixel: the nearest white row above it; limit - 1 when every pixel
// up to row limit is black (limits below 0 count as 0).
int32_t BlackRunEndUp(int32_t y, int32_t x, int32_t limit);
// From a white pixel: the nearest black row above it; limit - 1 when there is
// none down to row limit (limits below 0 count as 0).
int32_t PrevBlackUp(int32_t y, int32_t x, int32_t limit);
// From a white pixel: the first black column at or right of x, at most min(limit, W).
int32_t NextBlackRight(int32_t y, int32_t x, int32_t limit);
// From a black pixel: the first white column right of x, at most min(limit, W).
int32_t BlackRunEndRight(int32_t y, int32_t x, int32_t limit);

// Counts over ranges clipped to the page (0 outside it or for an empty range).
int32_t CountRowBlack(int32_t y, int32_t x0, int32_t x1);  // row y, columns x0 .. x1 - 1
int32_t CountRectBlack(int32_t y0, int32_t x0, int32_t y1, int32_t x1);
// Column x, rows y0 .. y1 - 1. When the staff space (dominantSpaceX1024, in
// 1/1024 pixel) is 20 pixels or more, every other row is read and the count
// scaled up, in integers.
int32_t CountColumnBlack(int32_t x, int32_t y0, int32_t y1, int32_t dominantSpaceX1024);
// Clears row y, columns x0 .. x1 - 1 clipped to the page.
void ClearRowSpan(int32_t y, int32_t x0, int32_t x1);
// How many steps along the segment from (y0, x0) to (y1, x1) find a window of 3
// pixels across it all white, measured along rows when the segment is steep and
// along columns when it is flat (the smaller count when it is both); at most 1024.
int32_t CountSegmentGaps(int32_t y0, int32_t x0, int32_t y1, int32_t x1);

// One byte (0 or 1) per pixel: out (rowCount x columnCount bytes) is zeroed, then
// filled for the rows and columns that lie on the page, at their offset from
// (firstRow, firstColumn). Fatal without a page.
void RowBitsToBytes(uint8_t* out, int32_t firstRow, int32_t firstColumn, int32_t rowCount,
                    int32_t columnCount);

// A rectangle of the page as bytes; pixels outside the page are 0.
struct ByteRegion {
    int32_t firstRow, firstColumn;
    int32_t rowCount, columnCount;
    uint8_t** rowStarts;  // rowStarts[i] = pixels + i x columnCount
    uint8_t* pixels;      // rowCount x columnCount bytes
};
// Allocates and fills the region's bytes and row starts (the caller frees both
// with ArenaFree). Fatal unless both pointers are null and both counts positive,
// or when there is no memory.
void ExtractRegionBytes(ByteRegion* region);

}  // namespace engine
