// glyphlookup.cpp: a linear search in table order; the table holds under a
// hundred names, and the order decides which of several equal names wins.
// The glyph output draws one character through the score-unit layer.
#include "render/glyphlookup.h"

#include <cstring>

#include "render/scoreunits.h"
#include "score/niffwritererror.h"
#include "foundation/viewwindows.h"

uint8_t MusicFontSelected = 0;
HGDIOBJ SavedFont = nullptr;

const SymbolGlyphEntry* FindGlyphByName(const char* name) {
    if (!name || !SymbolGlyphTable.entries) return nullptr;
    for (int32_t i = 0; i < SymbolGlyphTable.count; i++)
        if (std::strcmp(SymbolGlyphTable.entries[i].name, name) == 0) return &SymbolGlyphTable.entries[i];
    return nullptr;
}

void SelectMusicFont(HFONT font) {
    if (MusicFontSelected) throw CNiffWriterError();
    SavedFont = font ? SelectObject(CurrentDrawDC, font) : nullptr;
    MusicFontSelected = 1;
}

void ReleaseMusicFontSelection() {
    if (SavedFont) SelectObject(CurrentDrawDC, SavedFont);
    SavedFont = nullptr;
    MusicFontSelected = 0;
}

void DrawGlyphText(const SymbolGlyphEntry* glyph, int codeOffset, double x, double y) {
    if (!MusicFontSelected) throw CNiffWriterError();
    if (glyph) {
        wchar_t text[2] = {wchar_t(uint16_t(glyph->code) + codeOffset), 0};
        SetTextColor(CurrentDrawDC, CurrentDrawColour);
        if (!LayoutOnlyMode) ScoreTextOut(text, 1, x, -y);
    }
    ReleaseMusicFontSelection();
}
