// textpass.h: the working records the steps of the page text pass share, the
// page they read and the seams through which tests and tools reach them.
// Portable: the page-reading thread's core reaches the pass only through its
// hooks (InstallPageTextReading), so nothing here needs the program layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "score/score.h"

const int kMaxCharBoxes = 6000;  // boxes of one page's list and working array
const int kMaxTextLines = 300;
const int kMaxOcrGlyphs = 6000;

// The 1-bit page the pass reads: rows of whole 32-bit words, bit 0 of a byte
// the leftmost pixel, 1 black.
struct TextPageImage {
    const uint8_t* bits = nullptr;
    int32_t rowWordsLess1 = 0;
    int32_t width = 0, height = 0;  // pixels
    int32_t dpi = 0;
    int32_t RowBytes() const { return 4 * (rowWordsLess1 + 1); }
    bool Black(int32_t x, int32_t y) const {
        return (bits[int64_t(y) * RowBytes() + (x >> 3)] >> (x & 7)) & 1;
    }
};

// One character box in the working array. `right` and `bottom` are the column
// and row after the box; a right of -1 marks a box already placed in a line.
struct TextCharBox {
    int32_t left;
    int16_t right;
    int16_t top;
    int16_t bottom;
    uint8_t density;  // percent of the box's window covered by its own ink
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// A text line: the line finder fills only end and height; the OCR step keeps
// its own array of these for the lines the library gives back.
struct TextLineRecord {
    int16_t baseline;        // y at x = originX, -1 unknown
    int16_t descenderLine;   // -1 none
    int16_t capLine;         // -1 unknown
    int16_t xHeightLine;     // -1 none
    int16_t ascenderHeight;  // expected height of capitals above the baseline
    int16_t descenderDepth;
    int16_t tolerance;  // distance within which a glyph sits on a level
    int16_t originX;    // 0 when the line has no measured slope
    int16_t baselineOrBottom;
    int16_t capLineOrTop;
    int16_t end;  // index after the line's last box or glyph
    int16_t height;
    uint8_t flags;  // kTextLineLyricRow
    double slope;   // dy per dx of the levels
};
const uint8_t kTextLineLyricRow = 0x40;

// One recognised character element of the OCR step, with its alternatives.
struct OcrGlyphCell {
    uint16_t code;  // a UTF-16 code unit
    uint8_t zero;
    uint8_t spare;
};
struct OcrGlyphSlot {
    OcrGlyphCell cells[15];
    uint16_t length;  // characters the library gave; at most 15 are stored
    uint8_t style;    // 16, + 1 attribute A, + 2 attribute B
    uint8_t confidence;
};
static_assert(sizeof(OcrGlyphSlot) == 64, "a glyph slot is 64 bytes");
struct OcrGlyphRecord {
    int16_t x0, x1, y0, y1;  // page pixels
    OcrGlyphSlot slots[6];   // 0: the text, 1..5: the alternatives
    uint8_t flagsA;          // kGlyphUnitSeparator, kGlyphSpaceBefore, kGlyphAttributeA
    uint8_t flagsB;          // kGlyphAttributeB, kGlyphAttributeC, kGlyphValid
};
const uint8_t kGlyphUnitSeparator = 0x01;
const uint8_t kGlyphSpaceBefore = 0x10;
const uint8_t kGlyphAttributeA = 0x80;
const uint8_t kGlyphAttributeB = 0x01;
const uint8_t kGlyphAttributeC = 0x02;
const uint8_t kGlyphValid = 0x04;

// What the pass needs of the program and what tests replace.
struct TextPassSeam {
    // Working memory; unset: malloc. Everything is given back with free.
    void* (*allocate)(size_t bytes) = nullptr;
    // Told the page's boxes and lines once the lines are formed (the reading
    // tool prints them); unset: nothing.
    void (*linesFound)(const TextCharBox* boxes, int boxCount, const TextLineRecord* lines,
                       int lineCount) = nullptr;
    // Told the OCR step's glyphs and lines once their levels and lyric-row
    // marks are set, before they become items; unset: nothing.
    void (*ocrLinesRead)(const OcrGlyphRecord* glyphs, int glyphCount, const TextLineRecord* lines,
                         int lineCount) = nullptr;
    // The program folder, ending in a separator, in the ANSI code page, where
    // the OCR language files are looked for; unset: the current folder.
    const char* (*programFolder)() = nullptr;
};
void SetTextPassSeam(const TextPassSeam& seam);
const TextPassSeam& GetTextPassSeam();
void* AllocateTextMemory(size_t bytes);
