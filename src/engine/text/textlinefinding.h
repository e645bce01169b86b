// textlinefinding.h: the page's lyric lines (kind 30) and text lines (kind 29)
// found among the components of the first component pass and read.
//
// BuildTextLines reads groups of nearby components once to learn where words
// stand, finds text baselines from an ink profile checked against those trial
// readings, collects the components along each baseline, reads them as one line
// image (linerecogniser.h), decides between a lyric line and a line of chord
// symbols, and finally reads the components left over as free text. The two
// line lists of textlines.h are installed at its end.
#pragma once

#include <cstdint>

#include "engine/text/linerecogniser.h"
#include "engine/text/textlines.h"

namespace engine {

// Modes of the recogniser as the stage passes them.
inline constexpr int32_t kLyricLineMode = 0;
inline constexpr int32_t kFirstGroupMode = 0;
inline constexpr int32_t kFinalGroupMode = 1;
inline constexpr int32_t kChordLineMode = 2;
inline constexpr int32_t kAbsorbedGroupMode = 3;
inline constexpr int32_t kTextLineSpare = 100;  // text lines beyond the group lines

// The whole stage. Fatal when either line list is still there.
void BuildTextLines(int32_t lyricsWanted, int32_t textsWanted);

// Builds the line image of the listed components (long flat strokes left out)
// and reads it; 0 words when fewer than half of them (or none) went in.
// result->words point at the recogniser's block.
void RecogniseComponentList(const int32_t* components, int32_t count, LineRecognitionResult* result,
                            int32_t mode);
// The union of the listed components' deskewed boxes.
LineItemBox ComponentListBox(const int32_t* components, int32_t count);

// Size tests on a width w and height h in pixels, against the dominant space.
bool IsTextComponentSize(const LineItemBox& box);
bool IsGroupBoxSize(const LineItemBox& box);
bool IsProfileComponentSize(int32_t height, int32_t width);
bool IsLongFlatComponent(int32_t component);

// The baseline rows the last call found (deskewed page rows, top to bottom).
int32_t TextBaselineCount();
int32_t TextBaselineRow(int32_t index);

// Frees the stage's profiles, flags, groups, baseline rows and line image;
// idempotent.
void ReleaseTextLineFinding();

}  // namespace engine
