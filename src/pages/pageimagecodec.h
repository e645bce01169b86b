// pageimagecodec.h: the run-length code of compressed page image files and
// the checks that decide whether a decoded area can be trusted. No Windows
// header: the file readers' fuzzers build it natively.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/sprites.h"

// Bytes added to every block that holds a page image.
const size_t kPageImageSlackBytes = 1024;

// Encodes length bytes into dst. False as soon as the code would reach limit
// bytes (dst holds limit bytes); else true with *encodedLength set.
bool RleEncode(const uint8_t* src, size_t length, uint8_t* dst, size_t limit, size_t* encodedLength);
// Decodes into dst, which holds capacity bytes, and returns the bytes produced;
// -1 for damaged code (a run or literal stretch that would pass capacity, a
// literal stretch cut short, a zero-length literal, an odd trailing byte).
int64_t RleDecode(const uint8_t* src, size_t length, uint8_t* dst, size_t capacity);

// The bytes of the area that a page image file keeps: from the area start to
// the end of the pixel rows. 0 when the area has no sprite whose rows lie
// within its areaSize.
size_t StoredPageImageBytes(const SpriteArea* area);

// Whether a compressed file's raw length and code length can belong to a page
// image this program wrote: both are checked before any block is sized.
bool CompressedPageImageLengthsFit(uint32_t rawLength, size_t codeLength);

// Decodes the code into block, which holds rawLength + kPageImageSlackBytes
// bytes, and checks the area it holds: it must decode to exactly rawLength
// bytes, and its areaSize is trimmed to the block so later code can trust it.
// False for damaged code or an area without a whole sprite.
bool DecodeCompressedPageImage(const uint8_t* code, size_t codeLength, uint32_t rawLength, uint8_t* block);
