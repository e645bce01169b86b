// pagetext.h: the text pass of one page, run on the page-reading thread
// after Findchars and the engine's recognition: the character boxes become
// text lines, the lines are read, and the engine's own lyrics, dynamics,
// repeat words and named symbols become text items too.
#pragma once

#include <cstdint>

#include "text/textpass.h"
#include "text/textrecords.h"

// A grey copy of the page (a byte a pixel, darker higher), or none.
struct TextGreyImage {
    const uint8_t* pixels = nullptr;
    int32_t rowWordsLess1 = 0;
};

// Runs the pass; false only when its working memory could not be had (told
// with 10024): the page is then not read further. With "Read text" off it
// adds nothing, not even the engine's results.
bool ReadPageText(const TextPageImage& page, const TextGreyImage& grey, const StaveRecord* staves,
                  int staveCount, TextItemTables* items);

// Reads the page's text lines with the OCR library into text items (ocrtext.cpp);
// always true: a failure of the library or of its memory only leaves the page
// without these items.
bool ReadTextLinesOCR(const TextPageImage& page, const TextGreyImage& grey, const StaveRecord* staves,
                      int staveCount, TextItemTables* items, const TextCharBox* boxes, int boxCount,
                      const TextLineRecord* lines, int lineCount);

// Whether the text language's lyrics are taken from the engine.
bool EngineLyricsLanguage(int32_t language);

// Puts Findchars and ReadPageText into the page-reading hooks (after the
// hooks were installed: installing them resets the table).
void InstallPageTextReading();
