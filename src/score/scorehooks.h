// scorehooks.h: what the score model needs of subsystems built after it. Those
// subsystems fill these in; until they do, the defaults keep the score model
// working on its own (and in its tests).
#pragma once

#include <cstdint>

// Instrument-name abbreviation belongs to score editing, which installs its
// routine here. The answer lives in a buffer the routine owns until its next
// call. Without a routine the full name is its own short name.
using AbbreviateInstrumentNameRoutine = const wchar_t* (*)(const wchar_t* fullName);
void SetAbbreviateInstrumentNameRoutine(AbbreviateInstrumentNameRoutine routine);  // null: pass-through
const wchar_t* AbbreviateInstrumentName(const wchar_t* fullName);

// Set by the handwriting subsystems while the score model holds a score they
// typeset (score building from note tracks and page reading clear it); staves
// whose spacing comes from other staves then take HandwritingResolution (dots
// per inch) instead of the resolution of the page being read.
extern uint8_t HandwritingScoreFlag;
extern int32_t HandwritingResolution;
// The height in pixels of the handwriting area while HandwritingScoreFlag is
// set; stave positions are kept above it (0: no limit).
extern int32_t HandwritingImageHeight;

// Set while a score is laid out from note tracks: there is no page image, so
// stave geometry takes straight, evenly spaced lines. Page reading clears it.
extern uint8_t LayoutFromTracks;
