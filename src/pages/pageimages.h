// pageimages.h: the stored page images, adding a page and loading it back.
//
// A stored page keeps its image in its Scan file (pagelist.h), normally
// compressed: the ASCII text "Compressed", a 0 byte, the raw length L (32-bit
// little-endian) and run-length code that decodes to the first L bytes of the
// page's SpriteArea exactly as they were in memory (area header, sprite header,
// pixel rows). When memory is too short to compress, or the code would not be
// smaller, the Scan file is a plain BMP (WriteSpriteAsBmp) instead. The second
// image of a page, if any, is a TIFF beside it (Scan file name + ".tif").
//
// Run-length code: byte pairs (value, count). A count of 1 to 255 stands for
// count copies of value; a count of 0 announces value (1 to 255) literal bytes.
//
// The blocks of PageImageAreas are C runtime heap blocks (malloc/free): every
// load frees the previous block; FreePageImageAreas frees both. UI thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "pages/pageimagecodec.h"
#include "pages/sprites.h"
#include "resources/resourceids.h"

const int kSourcePathChars = 520;  // with the terminator

// Where the current page came from: the file (or page name) and, for a
// scanned page, the scanner's name. SourcePageIndex and SourcePageCount
// (imagefiles.h) tell which page of a multi-page file it was.
extern wchar_t SourceFilePath[kSourcePathChars];
extern bool PageFromScanner;  // the image came from the scanner
// A preview scan is on show in the scanned-page window (scanning sets it);
// loading a stored page leaves it.
extern bool PreviewScanOnShow;
// The page image's size as GetSpriteSize gives it; zero while none is held.
extern SpriteSize PageImageSize;

// String-table numbers of the messages of this module.
const UINT kTextMaxPagesReached = IDS_MAX_PAGES_REACHED;         // list full; takes the maximum as %d
const UINT kTextNoMemoryToLoad = IDS_NO_MEMORY_TO_LOAD_PAGE;     // a plain page image or second image
const UINT kTextNoMemoryToCompress = IDS_NO_MEMORY_TO_COMPRESS;  // the page is then stored uncompressed
const UINT kTextNoMemoryToDecompress = IDS_NO_MEMORY_TO_DECOMPRESS;

// Frees the page image and the second image (both names emptied).
void FreePageImageAreas();

// Allocates size bytes (malloc) into *block. On failure shows the text of
// textId, " - Need ", the amount still missing and "bytes more." or "k more.",
// and with exitAfter 1 " - Merrowdale will now exit."; *block is then null.
// The caller decides whether to end.
bool AllocWithMessage(void** block, size_t size, UINT textId, int exitAfter);
// The message AllocWithMessage shows when `size` bytes could not be had;
// for allocations made some other way.
void ShowAllocFailureMessage(size_t size, UINT textId, int exitAfter);

// Writes the area as a page image file at path: compressed when memory allows
// and the code is smaller, else as a BMP. The file is first written beside
// path and then put in its place, so a failure leaves an older file as it was.
// Null on success, else the message to show (the text of ImageErrorText or
// FileErrorText).
const wchar_t* WritePageImageFile(const SpriteArea* area, const wchar_t* path);

// Reads a page image file into a new heap block (compressed or BMP) and
// returns it, or null after telling the user why (quiet: without telling,
// apart from a shortage of memory). *plain tells a BMP file.
SpriteArea* ReadPageImageFile(const wchar_t* path, bool* plain, bool quiet = false);

// With newPage, stores the current page image as a new page record at the end
// of the list (refused with message 10013 when the list is full); without it,
// rewrites the image files of CurrentStoredPage. False, after telling the user,
// when the files could not be written; a new record is then not added.
bool AddPage(bool newPage);

// Makes the image of CurrentStoredPage the page image again, with its second
// image, resolution and page data. False when it cannot be read (the user has
// been told; the page image held before stays).
bool LoadStoredPageImage(bool useStoredPage);
