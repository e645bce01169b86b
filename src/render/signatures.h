// signatures.h: the staff signatures the engraver draws (clefs, key
// signatures, time signatures) and the small routines they share with later
// drawers: the choice of a clef glyph, its octave mark and time-signature
// digits. Coordinates are score units with y down the page, as the engraver
// keeps them. UI thread.
#pragma once

#include <cstdint>

#include "render/engraverstate.h"

// The glyph of a glyph clef (types 0..7; 8 and above take the treble glyph)
// and where it goes. x and y: the clef's left x and the row's bottom line y.
// line and lineOffset name the staff line of the glyph's reference point,
// line - 1 - lineOffset counted from the top line (0). (gx, gy) is where an
// octave mark below goes, right the x of one above; widthChange the change
// of the clef's width. small: a clef inside the row (two thirds the size).
struct ClefGlyphChoice {
    const char* glyph = "tclef";
    int line = 4, lineOffset = 0;
    double gx = 0, gy = 0, right = 0, widthChange = 0;
    int ReferenceLine() const { return line - 1 - lineOffset; }
};
ClefGlyphChoice ChooseClefGlyph(int type, double x, double y, double space, bool small);

// The octave sign of a clef (code 1 "8" below, 2 "8" above, 3 "15" below,
// 4 "15" above) at (xLow, yLow + d) or (xHigh, yHigh); *above and *below get
// the room it takes. Other codes report 0 and draw nothing.
void DrawClefOctaveMark(int code, bool small, double xLow, double yLow, double xHigh, double yHigh,
                        double* above, double* below);

// The decimal digits of `value` as time-signature glyphs from x with their
// baseline at y, 10 units apart (6 on a small staff).
void DrawTimeSignatureNumber(double x, double y, int value);

// The token drawers of clefs, key signatures and time signatures.
void DrawClefToken(Engraver& e, const uint8_t* token);
void DrawKeyToken(Engraver& e, const uint8_t* token);
void DrawTimeToken(Engraver& e, const uint8_t* token);
