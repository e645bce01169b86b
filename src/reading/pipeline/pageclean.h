// pageclean.h: the content box of a page, cropping, cleaning speckle and
// pinholes, and the white frame.
//
// Sizes scale with the resolution r (dots per inch): holes up to r / 100
// pixels are filled, specks up to r / 150 removed; below 100 dpi nothing is
// cleaned. Cleaning works in place and skips bytes that are all white or all
// black.
#pragma once

#include <cstdint>

#include "reading/pipeline/pageplanes.h"

// Pixel positions, inclusive; -1 marks a side not found.
struct ContentBox {
    int32_t left = -1, top = -1, right = -1, bottom = -1;
};

// The box of the page content, widened by half an inch and kept inside the
// page; false when a side has no content (that side and the later ones -1).
bool FindContentBox(const BitPlane& page, int resolutionDpi, ContentBox* box);

// The crop box after clamping to the page; false when it is narrower or lower
// than 3 pixels. The cropped page is (right - left) x (bottom - top): the right
// column and the bottom row are not included.
bool ClampCropBox(int32_t width, int32_t height, int32_t* left, int32_t* top, int32_t* right,
                  int32_t* bottom);
// Copies the box at (left, top) of source into destination (sized as above).
void CropBits(const BitPlane& source, const BitPlane& destination, int32_t left, int32_t top);
void CropGrey(const GreyPlane& source, const GreyPlane& destination, int32_t left, int32_t top);

struct CleaningSizes {
    int holeLimit, speckLimit, holeStep, speckStep;
};
CleaningSizes CleaningSizesAt(int resolutionDpi);

// readHandwritten: the setting "Read handwritten music" (only dots and specks
// go); pageHandwritten: the page carries the handwritten-music flag (no hole
// filling).
void CleanPageBits(const BitPlane& page, int resolutionDpi, bool readHandwritten, bool pageHandwritten);

// Clears rows 0, 1, H - 2, H - 1 and the two columns at each side, so that no
// pass meets ink at the page edge.
void WhitenPageBorder(const BitPlane& page);

// Complements a negative two-level page (more black than white among every
// 4th pixel of every 4th row; a tie counts as negative). A page of one colour
// is left alone.
void InvertIfMostlyDark(const BitPlane& page);

struct PageFinishing {
    bool clean = true;             // off for a page that comes with staves of its own
    bool readHandwritten = false;  // the setting "Read handwritten music"
    bool pageHandwritten = false;  // the page carries the handwritten-music flag
    bool whitenBorder = true;      // off for a preview scan
};

// The steps every page's preparation ends with, once it is black and white,
// upright and cropped: cleaning, then the white frame. The program and the
// developer tools that read pages as the program does both end with this, so
// that a noisy page reaches stave location the same way in both.
void FinishPageBits(const BitPlane& page, int resolutionDpi, const PageFinishing& finishing);
