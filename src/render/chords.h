// chords.h: the engraver's drawer of chord tokens: one column of one voice,
// its noteheads (or a tablature staff's fret numbers), accidentals, ledger
// lines and augmentation dots, the chord's box and the cursor's advance.
// Stems, flags, beams and articulations are drawn on this geometry by the
// drawers that follow it. UI thread.
#pragma once

#include <cstdint>

#include "render/engraverstate.h"

void DrawChordToken(Engraver& e, const uint8_t* token);
