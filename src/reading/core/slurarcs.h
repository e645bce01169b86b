// slurarcs.h: whether one of the engine's slurs of a system passes through a
// box, for the passes that must not take a slur's ink for something else.
#pragma once

// True when an engine slur of `system` (a circular arc between its two ends)
// crosses the box: the arc's y at the box's two sides (or the slur's ends,
// where those lie inside) straddles the box's rows. A slur of no length or no
// radius is passed over. False without an engine result or for a system
// outside it.
bool SlurArcCrossesBox(int system, int left, int top, int right, int bottom);
