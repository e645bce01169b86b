// pagedraw.h: drawing a page image at any zoom into the current drawing
// context, the blank device-independent bitmaps it builds in memory, the
// tinted grey palette, and recolouring one colour inside a rectangle.
//
// The visible part of the page is down-sampled into one bitmap, tinted with
// the page colour (entry 12 of the program palette), laid over the input-region
// texture (24-bit output) and drawn with a single blit. Callers hold GdiMutex
// while they draw, as for every use of CurrentDrawDC.
#pragma once

#include <windows.h>

#include <cstdint>

// ---- Blank bitmaps -------------------------------------------------------------

// A packed bitmap in one GlobalAlloc block: the 40-byte header (width, height,
// 1 plane, 8 or 24 bits, the rest 0), for 8 bits a 256-entry colour table, then
// the rows, bottom row first, each padded to 4 bytes. Zero-filled. Null for a
// size below 1 pixel, or one whose rows would not fit 2 GB, or when memory is
// short. Free with FreeDib.
BITMAPINFO* CreateDib8(int width, int height);
BITMAPINFO* CreateDib24(int width, int height);
void FreeDib(BITMAPINFO* dib);  // null is harmless

int DibRowBytes(const BITMAPINFO* dib);
uint8_t* DibPixels(BITMAPINFO* dib);  // the bottom row
const uint8_t* DibPixels(const BITMAPINFO* dib);

// ---- Colours -------------------------------------------------------------------

const int kPageColourIndex = 12;        // palette entry that tints every page pixel
const int kPageShadowColourIndex = 1;   // drop shadow of the page frame
const int kPageOutlineColourIndex = 2;  // page outline
const int kPageSurroundColourIndex = 27;

// Entry 12 of ProgramPalette, or of ColourTable on systems without a palette.
COLORREF PageColour();

// Sets the colour table of an 8-bit bitmap: entry 31 light grey (192, 192, 192),
// entries 32 to 239 the page colour scaled by (287 - i) / 255, the rest black.
void SetTintedGreyPalette(BITMAPINFO* dib8);

// Replaces, inside the rectangle (view coordinates, y upwards, clipped to
// CurrentDrawRect), the pixels of ColourTable colour `colourIndex` by colour
// `newColourIndex` on CurrentDrawDC. Nothing for an empty rectangle.
void TintRectangle(int left, int top, int right, int bottom, int colourIndex, int newColourIndex);

// ---- Drawing a page ------------------------------------------------------------

// The pixels of the page to draw: 1 bit (leftmost pixel in bit 0, set = black)
// or 8-bit grey (0 black, 255 white), top row first.
struct PageImageSource {
    const uint8_t* pixels = nullptr;
    int rowBytes = 0;
    int width = 0, height = 0;
    int bitsPerPixel = 1;  // 1 or 8
};

// Displayed size = page size x numerator / denominator, per direction.
struct PageZoom {
    int xNumerator = 1, xDenominator = 1;
    int yNumerator = 1, yDenominator = 1;
};

struct PageDrawRequest {
    PageImageSource image;
    // Page-pixel rectangle that holds the staves, set by the scanned-page view;
    // 1-bit ink outside it is drawn lighter. Null when no stave area is active.
    const RECT* staveArea = nullptr;
    // Drawn over the page after the blit, with the view origin and zoom: the
    // stave markings of a handwriting page. Null for none.
    void (*drawOverlay)(int viewX, int viewY, const PageZoom& zoom) = nullptr;
    DWORD rasterOp = SRCCOPY;
};

// Draws the page on CurrentDrawDC with its top-left corner at the view point
// (viewX, viewY) (y upwards: client pixel (viewX, -viewY)). `clip` is in client
// pixels, null for no clip. With `frame`, the surroundings of the page inside
// the clip (or CurrentDrawRect) are filled with colour 27, the page gets an
// outline in colour 2 and a 4-pixel shadow in colour 1. `eightBit` draws
// through the tinted grey palette; `fade` lightens the page. False when the
// image is unusable or memory is short; the frame is drawn even then.
bool DrawPageImage(const PageDrawRequest& request, int viewX, int viewY, const PageZoom& zoom,
                   const RECT* clip, bool frame, bool eightBit, bool fade);

// ---- The sampling rule, exposed for its callers' tests -------------------------

// How one output pixel samples its box of source pixels in one direction.
struct PageSampling {
    int boxPixels;  // source pixels per output pixel, rounded up, at least 1
    int stride;     // every stride-th pixel of the box is sampled
    int samples;    // how many are sampled (at most 8 columns or 32 rows)
};
const int kMaxSampledColumns = 8;
const int kMaxSampledRows = 32;
PageSampling PageSamplingFor(int numerator, int denominator, int maxSamples);
