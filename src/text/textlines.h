// textlines.h: from a page's raw character boxes to text lines the OCR step
// can crop: boxes without enough ink of their own and rows of dots go, then
// lines grow outwards from the tallest boxes, clear of the staves.
#pragma once

#include <cstdint>
#include <vector>

#include "text/textpass.h"

// Removes the boxes whose own ink (ink wholly inside the box, nothing that
// reaches out of it) covers too little of the box's window; sets the density
// of the others.
void DropSparseBoxes(const TextPageImage& page, TextCharBox* boxes, int* count);

// A pixel window of the page, one byte a pixel (1 ink).
struct InkWindow {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    uint8_t& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
// The chains of one clearing reach this many steps from their start.
const int kClearInkReach = 512;
// Clears the ink pixel at (x, y) and every ink pixel 8-connected to it within
// kClearInkReach steps (`steps` already spent).
void ClearConnectedInk(InkWindow& window, int32_t x, int32_t y, int32_t steps);

// Removes rows of more than four small equal dots (dotted lines, leader dots);
// the dot each row was found from stays.
void RemoveDotRuns(TextCharBox* boxes, int* count, int32_t dpi);

// Groups the boxes into lines (at most kMaxTextLines): the box array is left
// holding the placed boxes line after line, *count their number; each line's
// end and height are set, *lineCount is the number of lines.
void FindTextLines(TextCharBox* boxes, int* count, TextLineRecord* lines, int* lineCount,
                   const StaveRecord* staves, int staveCount, const TextPageImage& page);
