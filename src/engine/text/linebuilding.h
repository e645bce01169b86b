// linebuilding.h: a recognised text line turned into a line record, and the
// tests the text-line finder decides with: does the line run into a stave,
// does it hold chord symbols, is the lyric or the chord reading better.
//
// A recognised line's words are in its line image's frame, the deskewed frame
// of textlines.h; adding the result's (left, top) gives deskewed page
// coordinates, which the line records store undeskewed.
#pragma once

#include <cstdint>

#include "engine/text/linerecogniser.h"
#include "engine/text/textlines.h"

namespace engine {

inline constexpr int32_t kLineItemTextLimit = kLineItemTextBytes - 1;

// Fills `line` from the recognised line: endpoints, size, kind and one item a
// word with its box in page coordinates, its normalised text and its score.
// The items are a new block the line owns.
void MakeTextLineRecord(TextLineObject* line, const LineRecognitionResult& recognised, int32_t textKind);
// The baseline at the first word's left edge and at the last word's right edge,
// in page coordinates. Fatal for a line without words.
void LineEndpoints(const LineRecognitionResult& recognised, LinePoint* start, LinePoint* end);
// 1 when a word reaches up into the stave above the line or down into the one
// below. Lenient: only words reaching right of that stave's first x count, so
// names left of the staves pass.
int32_t LineMeetsStave(const LineRecognitionResult& recognised, int32_t lenient);
// 1 when more than two words of at most 7 characters are chord symbols.
int32_t HasChordSymbolWords(const LineRecognitionResult& recognised);
// 1 when the lyric line's mean item score is lower than the chord line's (or
// only the lyric line has items); equal means give the chord line.
int32_t PreferLyricLine(const TextLineObject& lyric, const TextLineObject& chord);

// The item text of a recognised word: the engine's sharp and flat, quotes and
// ligatures written out, the soft break dropped, cut at 31 characters.
void NormaliseItemText(const char* text, char out[kLineItemTextBytes]);
// The word's cost weighted by its letters and digits: n^-0.3 for n of them, 2
// for none.
int32_t ItemScore(int32_t cost, const char* text);

}  // namespace engine
