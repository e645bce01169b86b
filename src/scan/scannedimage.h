// scannedimage.h: a scanner's image into the page store. The DIB a source
// delivers is checked against its block, copied into the page image's
// "scanned" sprite (rows top-down, 8-bit colours to grey, 1-bit bytes in the
// sprite's bit order), named by the user (dialog 249) and stored, or shown as
// a preview. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "scan/twaintypes.h"

// The handler of PM_XFERDONE: dib is the source's global block or null, info
// the transfer's image information (null without an image). Frees the block.
void ScanFinished(HWND window, HGLOBAL dib, const TwainImageInfo* info);

// Allocates the page image with one sprite "scanned" for the image; the
// address of its first row and the row length, or null after telling the
// user why (resolution, pixel type, depth or memory).
uint8_t* PrepareScanSprite(int width, int height, int dpi, int pixelType, int bits, int64_t* rowBytes);

// After the rows were copied into the sprite PrepareScanSprite made: a
// preview is shown, a page is named (dialog 249) and stored.
void HandOnScannedImage();
// Frees the sprite PrepareScanSprite made when it is not handed on.
void DiscardScannedImage();

// The default name of the next scanned page (at most 255 characters).
std::wstring MakeDefaultPageName();
// The base the next default name is built from; after a score is closed it
// holds the sentinel that asks for "Score n, Page ".
extern std::wstring ScanPageNameBase;
extern const wchar_t kUseDefaultPageName[];

INT_PTR CALLBACK ScannedNameDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
