// ocritems.h: the OCR lines become the page's text items: a line is one item,
// except under a stave, where lyrics stand, where each word and each
// hyphenated syllable is one. Items keep the line's style as marks in front of
// their text and as a style code.
#pragma once

#include <cstdint>

#include "text/textpass.h"
#include "text/textrecords.h"

// Each line's bold, italic and underline: set on its first glyph when the
// glyphs carrying it hold more than half the line's characters; cleared on
// every other glyph.
void VoteLineAttributes(OcrGlyphRecord* glyphs, const TextLineRecord* lines, int lineCount);

// The slot-0 style code (0 to 24) most of glyphs first .. first + count - 1
// carry (valid glyphs without the U+001F flag only); the lowest code wins a
// tie; 0 when none counts.
int DominantStyle(const OcrGlyphRecord* glyphs, int first, int count);

// Appends the lines' items to the tables; stops early when the read is
// cancelled (Esc).
void MakeOcrTextItems(OcrGlyphRecord* glyphs, const TextLineRecord* lines, int lineCount,
                      const StaveRecord* staves, int staveCount, int32_t dpi, TextItemTables* items);
