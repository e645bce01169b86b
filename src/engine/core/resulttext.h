// resulttext.h: the recognition result as text, for tests and diagnostic tools.
//
// The text is white-space separated tokens: a format object
//   { version 3100 characterencoding ASCII }
// followed by the result object, whose keys are the records' field names
// ("title$", "pages", "systems", "staves", "bars", "chords", "notes", ...) and
// whose enumerated values are the value names of result.h. An object is "{",
// key/value pairs, "}"; an array is the key, "{", "nof" N, N times the element
// name and an element object, "}". Strings (keys ending in "$") are quoted, a
// double quote doubled. Fields without a key (pixel boxes, links, source objects,
// a chord's working fields) keep their defaults.
//
// Within a bar the text holds clefs, key signatures, one time signature, chords
// and the bar line; read back, the bar's events come in that order.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/errors.h"

namespace engine {

inline constexpr int32_t kResultTextVersion = 3100;
// Lyric lines of files up to this version had their heights measured otherwise;
// they read as 40.
inline constexpr int32_t kOldLyricHeightVersion = 2010;
inline constexpr int32_t kOldLyricHeight = 40;

// The whole of RecognitionResult as text (an empty result writes no pages).
std::string WriteResultText();
// Replaces RecognitionResult by the result the text states. On a malformed text
// the result is left empty (destroyed) and the first error's token comes back:
// "Xmstoken" (the text ended early), "Xmsnodq", "Xmssyntax", "Xmsarrsyn",
// "Xmsrdmem", "Xmsversion", "Xmsstavept", "Xmsimagept".
EngineErrorToken ReadResultText(std::string_view text);

}  // namespace engine
