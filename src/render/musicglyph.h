// musicglyph.h: a symbol of the music font put on the page by its name.
#pragma once

// Draws the glyph `name` of the symbol glyph table (plus codeOffset) with its
// reference point at (x, y) in score units. sizeVariant: -1 automatic (small
// staff and cue size), 0 full, 1 reduced, 2 more reduced.
void DrawMusicGlyph(const char* name, int codeOffset, int sizeVariant, double x, double y);
