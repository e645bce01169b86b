// chords.h: the engraver's drawer of chord tokens: one column of one voice,
// its noteheads (or a tablature staff's fret numbers), accidentals, ledger
// lines and augmentation dots, the chord's box and the cursor's advance.
// Stems, flags, beams and articulations are drawn on this geometry by the
// drawers that follow it. UI thread.
#pragma once

#include <cstdint>

#include "render/engraverstate.h"

void DrawChordToken(Engraver& e, const uint8_t* token);

// The chord at the insertion cursor as the last render of the main score laid
// it out (score units, y down the page): its column, its stem and each head's
// place (a tablature head's x is where its fret number starts). heads is 0 when
// the cursor stands on no chord of the page.
const int kCursorChordHeads = 31;
struct CursorChordRecord {
    int box = -1;  // its hit box
    int heads = 0;
    int x = 0;
    double stemX = 0;
    bool stemDown = false;
    double headX[kCursorChordHeads] = {};
    int headY[kCursorChordHeads] = {};
};
extern CursorChordRecord CursorChordGeometry;
