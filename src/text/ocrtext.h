// ocrtext.h: the OCR of a page's text lines: each line is cut out of the page
// with a small margin, cleared of ink that runs into the margin, read by the
// OCR library, and its characters become glyph records grouped into OCR lines,
// which then get their levels and become text items.
#pragma once

#include <cstdint>

#include "platform/ocr/idrs.h"
#include "text/pagetext.h"

// The line reader the library pulls a cut's rows through: row r of the cut
// starts at rows + r x rowBytes.
class CMyLineReader : public IDRS::CLineReader {
public:
    CMyLineReader(const uint8_t* rows, uint32_t rowBytes) : rows_(rows), rowBytes_(rowBytes) {}
    uint32_t ReadLine(uint32_t row, uint8_t* buffer, uint32_t bytes) override;

private:
    const uint8_t* rows_;
    uint32_t rowBytes_;
};

const int kCutBlackWhite = 1;
const int kCutGrey = 8;
// Clears the ink pixel (x, y) of a cut and the 8-connected ink around it,
// within width x height, at most 33 calls deep. kind kCutBlackWhite: a bit a
// pixel, the top bit leftmost, 1 ink; kCutGrey: a byte a pixel, 127 or less
// ink (cleared to 255).
void EraseBorderInk(uint8_t* cut, int32_t rowBytes, int32_t width, int32_t height, int32_t x, int32_t y,
                    int kind);
