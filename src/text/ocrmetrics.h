// ocrmetrics.h: the levels of the OCR lines (baseline, descender line, cap
// line, x-height line, slope) and the marking of lyric rows under a stave.
#pragma once

#include <cstdint>

#include "text/textpass.h"

// Fills every line's levels from its glyphs (a line's glyphs run from the
// previous line's end to its own).
void GetOcrLineData(const OcrGlyphRecord* glyphs, TextLineRecord* lines, int lineCount, int32_t dpi);

// Up to two clusters among the values: a round picks the value with the most
// values within +-tolerance (the first on ties) when that count reaches
// minSupport; the cluster's centre (their mean, halves rounded up) goes to
// out and its values leave the search. Returns the clusters found.
int FindValueClusters(const int32_t* values, int count, int32_t tolerance, int32_t out[2], int minSupport);

// Marks the lines that stand in a row of at least three similar lines just
// below a stave (only while lyrics are read); clears every other line's mark.
void MarkLyricRows(const OcrGlyphRecord* glyphs, TextLineRecord* lines, int lineCount,
                   const StaveRecord* staves, int staveCount, int32_t dpi);
