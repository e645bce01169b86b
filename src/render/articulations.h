// articulations.h: the small drawers that place symbols at or between
// points of the page: articulations at a note, slurs and ties, pedal marks
// and ornaments. Points are in the drawing layer's coordinates (score units,
// y up the page: the engraver passes -y). In LayoutOnlyMode nothing is drawn;
// extents and boxes are still reported. UI thread.
#pragma once

#include <cstdint>

#include "render/engraverstate.h"

// The articulation `code` at (x, y): above 255 one symbol (code >> 8: 5 dot,
// 6 staccatissimo, 1 fermata), else a set of bits drawn in a fixed order at
// the same point (4 tenuto, 1 accent, 2 marcato, 0x20 harmonic, 0x40 plus,
// 8 up-bow, 0x10 down-bow). below: the note's symbol stands under it.
void DrawQueuedArticulation(int code, double x, double y, bool below);

// What a slur curve took: its ends after widening, its middle point, and the
// lowest and highest y of the three.
struct SlurCurveShape {
    int x0 = 0, x1 = 0;
    double middleX = 0, middleY = 0;
    double low = 0, high = 0;
};
// A curved band from (x0, y0) to (x1, y1): ends closer than ten device
// pixels are moved apart to ten; code & 127 sets the height (flattened over
// long spans, never above `limit`), code bit 7 bends it up; peak (0..127)
// places its highest point along the span.
SlurCurveShape DrawSlurCurve(int peak, int code, int x0, int x1, double y0, double y1, int limit);

// Draws a slur (kind 1), a tie (2), a pedal mark (10) or an ornament (12)
// between or at the given points, in the current object's colour, and
// rewrites the hit box `hitBoxIndex` the walk reserved for it (y down the page) in the row
// being drawn; the row's extents grow to hold it. variant and code are the
// attribute token's bytes 3 and 4. A tie reads the tied chord at
// chordOffset and the token it goes to at targetOffset in the staff's stream.
void DrawSlurOrLine(Engraver& e, int kind, int variant, int code, int x0, int y0, int x1, int y1,
                    int hitBoxIndex, int32_t chordOffset, int32_t targetOffset);
