// strokesearch.h: finding ink by position in the current part (x and y in
// the part's coordinates). Both walk the part's bars under InkStoreMutex.
#pragma once

#include <cstdint>

#include "handwriting/ink/inkstore.h"

// The stroke under the pen: the newest whose widened box holds the point and
// whose ink passes near it; recognised ink wins over unrecognised. With
// allowPixelPass a second pass measures the tolerances in pixels when the
// first found nothing.
InkStroke* FindStrokeAt(int32_t x, int32_t y, int32_t extraPixels, bool allowPixelPass);
// Selected ink at the point; with widenSymbols signatures and barlines reach
// three staff spaces further up and down.
bool IsInkAt(int32_t x, int32_t y, bool widenSymbols);
