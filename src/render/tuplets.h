// tuplets.h: the number (or ratio) and optional bracket of a tuplet, drawn
// above or below the notes it spans when its time is used up or its bar
// ends; the number's box is the tuplet token's hit box. UI thread.
#pragma once

#include "render/engraverstate.h"

const int kTupletTextStyle = 23;
const int kUnsetTupletStart = -100;

// Draws voice `voice`'s tuplet (e.tuplets) from its start x to xEnd, rewrites
// its hit box, widens the row and ends the tuplet. The text is the count, or
// count:actual when the notes do not fill the tuplet's time as the count
// says; the bracket is drawn when the count byte's bit 7 is set. Above the
// notes for voices 0 and 2 and below for 1 and 3 unless the score's entry
// table places it. overshoot: the last event ran past the tuplet's time.
void DrawTuplet(Engraver& e, int voice, int xEnd, bool overshoot);
