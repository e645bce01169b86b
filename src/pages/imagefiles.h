// imagefiles.h: reading page images from BMP, TIFF and JPEG files into a
// SpriteArea, and writing sprites as TIFF files.
//
// GetImageFileInfo measures a file before anything is allocated; the caller
// allocates the area bytes it reports, records them with InitSpriteArea, and
// LoadPageImage fills the area as the sprite "scanned". BMP files are parsed
// here, TIFF files go through libtiff (multi-page: directory SourcePageIndex),
// JPEG files through libjpeg with the EXIF orientation applied. Failures come
// back as ImageErrorText (sprites.h); nothing is shown here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pages/sprites.h"
#include "resources/resourceids.h"

struct jpeg_decompress_struct;

// The page taken from a multi-page source file (from 0) and the number of pages
// in it. The TIFF paths read directory SourcePageIndex; callers set both.
extern int32_t SourcePageIndex;
extern int32_t SourcePageCount;

// No image file may ask for more than this many bytes in any one buffer (pixel
// rows, the TIFF RGBA raster, the JPEG file or its decoded pixels): a damaged
// header must not make the program allocate gigabytes.
const int64_t kMaxImageBufferBytes = int64_t(1) << 30;

// Bytes added to the pixel rows for the headers when an area is allocated.
const int64_t kImageAreaSlackBytes = 1024;

// String-table numbers of the image-file messages (see sprites.h for the rest).
const unsigned kImageErrCannotOpen = IDS_IMAGE_CANNOT_OPEN;           // "File cannot be opened."
const unsigned kImageErrTrueColour = IDS_IMAGE_TRUE_COLOUR;           // "Cannot load 24-bit images."
const unsigned kImageErrBadFile = IDS_IMAGE_BAD_FILE;                 // "Bad Bitmap file.(2)"
const unsigned kImageErrBmpReadFailed = IDS_IMAGE_BMP_READ_FAILED;    // short read of BMP rows
const unsigned kImageErrCompressedBmp = IDS_IMAGE_COMPRESSED_BMP;     // RLE or other compressed BMP
const unsigned kOpeningImageText = IDS_OPENING_IMAGE;                 // progress text "Opening image"
const unsigned kImageErrTiffNoMemory = IDS_IMAGE_TIFF_NO_MEMORY;      // TIFF raster cannot be held
const unsigned kImageErrTiffReadFailed = IDS_IMAGE_TIFF_READ_FAILED;  // TIFF cannot be opened or read

// What GetImageFileInfo reports.
struct ImageFileInfo {
    int64_t areaBytes;         // pixel rows + kImageAreaSlackBytes: the size to allocate
    int32_t widthWordsMinus1;  // row length in 32-bit words, minus 1
    int32_t heightMinus1;
    // 18, 20 or 21 for 1, 4 or 8 bits (for TIFF the sprite's: 21 for 8 bits per
    // sample, else 18); left as the caller set it for 32-bit BMPs.
    int32_t mode;
    int32_t resolutionDpi;  // dots per inch
};

// Measures the file at `path`, typed by its extension, or by its first bytes
// when it has none; a file of no known type is read as a BMP (the page store's
// plain page files have no extension). 10262 when a BMP cannot be opened, 10266
// for a file that is not a readable image (a PDF among them), 10263 for a 24-bit BMP, 10288 for a
// compressed BMP, 10458 for a TIFF that libtiff cannot open, 10267 (10457 for
// TIFF) when the image would exceed kMaxImageBufferBytes.
ImageErrorRecord* GetImageFileInfo(const wchar_t* path, ImageFileInfo* out);

// Reads the file into `area`, which must record (areaSize) at least the area
// bytes GetImageFileInfo reported. allowTrueColour admits 24- and 32-bit BMPs
// as they stand (the start-up textures); otherwise they give 10263. Shows the
// progress window "Opening image..." while it works and closes it at the end.
// On success the area holds the one sprite "scanned" and its areaSize is the
// size the sprite occupies (pixel rows + 60).
ImageErrorRecord* LoadPageImage(SpriteArea* area, const wchar_t* path, bool allowTrueColour);

// A JPEG file decoded to 8-bit grey, turned upright by its EXIF orientation.
// Rows are top first, `stride` bytes each; width is the picture's width rounded
// up to a multiple of 4 (equal to stride), the extra columns white.
struct JpegImage {
    int32_t width;
    int32_t height;
    int32_t stride;
    std::vector<uint8_t> pixels;  // stride x height bytes
};

// Decodes the file; false (and `out` emptied) when it cannot be read or libjpeg
// refuses it. A file cut short inside the image data still decodes: its missing
// rows stay as libjpeg fills them.
bool LoadJpegImage(const wchar_t* path, JpegImage* out);

// ".tif", ".pdf", ".jpg" or "" from the first four bytes of the file, for paths
// that have no extension; "" also when the file cannot be read.
const wchar_t* GuessImageExtension(const wchar_t* path);

// The EXIF orientation (1 to 8) among the markers the decompressor saved, or 0
// when there is none or it is malformed.
int ReadExifOrientation(const jpeg_decompress_struct* decompressor);
// The same for one APP1 marker's data (from "Exif\0\0" on).
int ExifOrientationFromMarker(const uint8_t* data, size_t length);

// Writes the area's sprite as a one-sample-per-pixel TIFF (CCITT run-length for
// 1 bit, PackBits otherwise, min-is-white, the page resolution). 10275 for a
// null area, 10269 for a mode outside 18, 20, 21, 24, 32; 10270 when the file
// cannot be created; 10274 when libtiff fails to write it (the partial file is
// removed).
ImageErrorRecord* WriteSpriteAsTiff(const SpriteArea* area, const wchar_t* path);

// The paths last saved and the names proposed for the next save, per format.
// AddPage sets both proposed names; a successful save sets both strings of its
// format to the path saved. The frame's save dialogs propose them.
const size_t kSavedImageNameChars = 260;  // with the terminator
struct SavedImageNamePair {
    wchar_t lastSaved[kSavedImageNameChars];
    wchar_t proposed[kSavedImageNameChars];
};
struct SavedImageNameSet {
    SavedImageNamePair bmp;
    SavedImageNamePair tiff;
};
extern SavedImageNameSet SavedImageNames;

// The user's save commands. TIFF writes the second image when one is held, else
// the page image; BMP writes the page image. True on success; on failure
// ImageErrorText holds the text to show and SavedImageNames is unchanged.
bool SavePageImageAsTiff(const wchar_t* path);
bool SavePageImageAsBmp(const wchar_t* path);
