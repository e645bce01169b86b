// musicglyph.cpp: music glyph drawing. Until the music fonts are selected by
// zoom and size variant nothing is drawn; positions and hit boxes do not
// depend on it.
#include "render/musicglyph.h"

void DrawMusicGlyph(const char*, int, int, double, double) {}
