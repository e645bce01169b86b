// bitimage.h: bit arrays and one-bit images.
//
// A bit array is a sequence of 32-bit words; bit k is bit k % 32 of word k / 32,
// least significant bit first, the order of the page image's rows. A bit image
// holds height x width bits with rows packed at a stride of exactly `width`
// bits, so pixel (r, c) is bit r x width + c. Buffers are allocated from the
// arena, zero-filled and rounded up to whole words.
//
// Mind the two range conventions: CountSetBits takes (first, end), ClearBitRange
// and OrBitRange take (first, length). The operations on plain bit arrays know
// no buffer size and trust the caller's range; the operations on a bit image
// derive every range from its box and are fatal when the box and the buffer do
// not agree.
#pragma once

#include <cstdint>

namespace engine {

// The page components use this record as it stands.
struct BitImage {
    int32_t top, left;      // page row and column of the box's top-left pixel
    int32_t height, width;  // 0 x 0 for an empty image
    uint32_t* pixels;       // owned by the record; null for an empty image
    int32_t state;          // owner's use (the page components' live or removed)
    int32_t index;          // owner's use
};

// Set bits in [first, end). Fatal for null bits or first >= end taken unsigned.
int32_t CountSetBits(const uint32_t* bits, int64_t first, int64_t end);
// Clears `length` bits from `first`. Fatal for null bits or a length of 0.
void ClearBitRange(uint32_t* bits, int64_t first, int64_t length);
// ORs `length` bits of source from sourceFirst into destination from
// destinationFirst. Fatal for a null array or a length of 0.
void OrBitRange(const uint32_t* source, int64_t sourceFirst, uint32_t* destination, int64_t destinationFirst,
                int64_t length);
// The n bits from `first`, bit `first` as bit 0; n = 0 gives 0. Fatal for null
// bits or n above 32. Reads no word beyond the last bit asked for.
uint32_t ReadBits(const uint32_t* bits, int64_t first, int32_t n);
// The first set (clear) bit in [first, end), or end when there is none: a
// row's next black (white) pixel, a word at a time. Reads only the words of
// bits first .. end - 1.
int32_t NextSetBitInRow(const uint32_t* row, int32_t first, int32_t end);
int32_t NextClearBitInRow(const uint32_t* row, int32_t first, int32_t end);
// Whether none of the `count` bits first, first + stride, ... is set.
bool IsBitColumnEmpty(const uint32_t* bits, int64_t stride, int32_t count, int64_t first);
// Whether bits [stride x row, stride x (row + 1)) are all clear. Fatal for a
// zero stride.
bool IsBitRowEmpty(const uint32_t* bits, int64_t stride, int32_t row);

// The pixel's bit; 0 outside the image.
int32_t GetBitImagePixel(const BitImage& image, int32_t row, int32_t column);
// Gives the image a zeroed buffer of height x width bits (the old one is
// replaced, not freed). Fatal for a negative size or no memory.
void AllocBitImagePixels(BitImage* image);
// Shrinks the image to the bounding box of its set pixels in a new buffer and
// frees the old one. Without any set pixel: top = left = -1, 0 x 0, no buffer.
// Fatal for a negative size, or a buffer missing under a box with pixels, or
// no memory.
void CropBitImage(BitImage* image);
// Byte r x width + c of `bytes` becomes pixel (r, c), 0 or 1; the caller's
// buffer holds height x width bytes.
void UnpackComponentToBytes(uint8_t* bytes, const BitImage& image);

// Cuts the image at the empty column nearest its middle, searching outward from
// width / 2 over width x 3 / 8 columns (right side first); the column itself
// goes. Fails (0, outputs untouched) when no such column exists or one side
// holds no ink; on success both halves are cropped and their state and index
// are -1.
int32_t SplitBitImageAtGap(BitImage* leftOut, BitImage* rightOut, int32_t top, int32_t left, int32_t height,
                           int32_t width, const uint32_t* pixels);
// The same at a given column, without the tests. Fatal for a column outside
// 0 .. width - 1.
void SplitBitImageAtColumn(BitImage* leftOut, BitImage* rightOut, int32_t column, int32_t top, int32_t left,
                           int32_t height, int32_t width, const uint32_t* pixels);

}  // namespace engine
