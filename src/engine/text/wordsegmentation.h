// wordsegmentation.h: a text line's character cells grouped into words.
//
// Once a line is cut into character cells (the line cut) and its metrics are
// ready, every run of up to 31 consecutive cells is a candidate word, costed by
// the white gap before it (a word boundary there), the gaps inside it (kept
// together) and its size; the cheapest grouping goes into the WordCutPool. The
// unit of length is the line size Y (linemetrics.h).
#pragma once

#include <cstdint>

#include "engine/text/textsetup.h"

namespace engine {

inline constexpr int32_t kWordLatticeSpans = 31;
inline constexpr int32_t kWordCountBound = 100;  // at most 99 words

// The cost of a word boundary at a gap of g pixels, and of keeping the gap
// inside a word, for the line size unit u = max(6, Y).
int32_t WordBreakCost(int32_t gap, int32_t sizeY);
int32_t WordJoinCost(int32_t gap, int32_t sizeY);
// The size cost of a candidate word of the scaled width x and height y;
// with the small-word term when x < 250 and y < 350.
int32_t WordSizeCost(int32_t x, int32_t y);

// Groups the line cut's cells into words in `words` (one path, items = the
// blob at which each word begins, then the blob after the last). Fatal when
// the line metrics are not ready or the cut is empty.
void SegmentLineIntoWords(WorkPool* words, const WorkPoolEntry& lineCut);

// Frees the word lattice cells; idempotent.
void ReleaseWordLattice();

}  // namespace engine
