// textreading.h: the text-reading stages and releases that RecognisePage and
// EngineRelease call and that have no module in engine/text, and the
// text-reading reset over all of them. The stages find no line and the
// releases of the missing modules hold nothing. A module that implements one
// declares it in its own header in engine/text and removes it here and from
// textreading.cpp. Every release is idempotent.
#pragma once

#include <cstdint>

namespace engine {

// The text reader's reset: EngineRelease runs it, and BuildTextLines once the
// page's text lines are read.
void ReleaseTextReading();

void ReleaseLineLattice();
void ReleaseLineRecogniser();
void ReleaseSegmentLattice();       // the recogniser's character and word lattices
void ReleaseTextRecogniserLists();  // its profile, image and candidate lists
void ReleaseTextLineAnalysis();     // the text-line analysis tables and counts
void ReleaseTextLineImages();

// Finds the text lines and lyric lines of the page (engine/text/textlines.h).
void BuildTextLines(int32_t lyricsWanted, int32_t textsWanted);

}  // namespace engine
