// imageformats.h: what the per-format modules of the image-file readers share.
// Only the page store includes it (its page image files call LoadBmpImage).
#pragma once

#include <cstdint>

#include "pages/imagefiles.h"

enum class ImageFileType { kNone, kBmp, kTiff, kJpeg, kPdf };

// The type by the path's extension (ignoring case), or by the file's first
// bytes when the path has none.
ImageFileType ImageFileTypeOf(const wchar_t* path);

// Bytes of one sprite or file row of `width` pixels at `bits` per pixel, padded
// to 4 bytes: ceil(w / 8) for 1 bit, ceil(w / 8) x 4 for 4 bits, w for 8, 3w for
// 24, 4w for 32. -1 for a width below 1 or another depth.
int64_t PaddedImageRowBytes(int64_t width, int bits);

// Fills `out` from a row size, a height and a depth; `errorId` when the rows
// would exceed kMaxImageBufferBytes. The mode is written only for 1, 4 and 8 bits.
ImageErrorRecord* FillImageFileInfo(int64_t rowBytes, int64_t height, int bits, int32_t resolutionDpi,
                                    unsigned errorId, ImageFileInfo* out);

// Creates the sprite "scanned" of this size in `area` (zeroed rows), with the
// checks of CreateSprite: 10267 when the area does not hold it.
ImageErrorRecord* StartLoadedSprite(SpriteArea* area, int64_t width, int64_t height, int mode,
                                    SpriteHeader* sprite);
// Records in areaSize what the sprite occupies, once its rows are in place.
void FinishLoadedSprite(SpriteArea* area, const SpriteHeader& sprite);

// Reverses the bit order of a byte: sprites keep their leftmost pixel in the low
// bit, BMP and TIFF files in the high bit.
uint8_t ReverseImageBits(uint8_t b);

// Per-format halves of GetImageFileInfo and LoadPageImage.
ImageErrorRecord* GetBmpFileInfo(const wchar_t* path, ImageFileInfo* out);
ImageErrorRecord* LoadBmpImage(SpriteArea* area, const wchar_t* path, bool allowTrueColour);
ImageErrorRecord* GetTiffFileInfo(const wchar_t* path, ImageFileInfo* out);
ImageErrorRecord* LoadTiffImage(SpriteArea* area, const wchar_t* path);
ImageErrorRecord* GetJpegFileInfo(const wchar_t* path, ImageFileInfo* out);
ImageErrorRecord* LoadJpegIntoArea(SpriteArea* area, const wchar_t* path);

// libtiff's warning and error handlers write to the console or raise boxes;
// they are switched off before every use.
void SilenceTiffHandlers();
