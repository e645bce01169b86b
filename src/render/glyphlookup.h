// glyphlookup.h: from a music symbol's name to its entry of the symbol glyph
// table (character code in the music font "Merrowdale Extra"), and the output
// of that character in the selected music font.
#pragma once

#include <windows.h>

#include <cstdint>

#include "reading/pipeline/symbolglyphs.h"

// The first entry of SymbolGlyphTable whose name equals name byte for byte
// (case-sensitive); null when the table is not built yet, name is null or no
// entry matches. Callers draw nothing for a missing name.
const SymbolGlyphEntry* FindGlyphByName(const char* name);

// The music font selection that a glyph is drawn in. One selection is open
// at a time: SelectMusicFont puts the font into CurrentDrawDC (a null font
// leaves GDI's font in place) and keeps the font it replaced; DrawGlyphText
// ends the selection. Opening a second selection, or drawing without one, is a
// broken calling order and throws CNiffWriterError (all fields zero).
extern uint8_t MusicFontSelected;
extern HGDIOBJ SavedFont;
void SelectMusicFont(HFONT font);
// Ends an open selection without drawing; for a painter that caught the error.
void ReleaseMusicFontSelection();

// Draws the character glyph->code + codeOffset with its text origin at the
// score point (x, y), in CurrentDrawColour and the selected music font, then
// ends the selection. In LayoutOnlyMode only the selection is ended.
void DrawGlyphText(const SymbolGlyphEntry* glyph, int codeOffset, double x, double y);
