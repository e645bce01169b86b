// symbolglyphs.h: the names of the music symbols and their character codes in
// the program's music font "Merrowdale Extra". Page reading builds the table at
// start-up; the renderer and the frame's symbol menu look names up in it.
#pragma once

#include <cstdint>

struct SymbolGlyphEntry {
    const char* name;  // ASCII, compared byte for byte
    int16_t code;      // character code in the music font
};

// The table in its fixed order (users look names up in it, the first match
// wins); several names may share a code ("dot", "rdot" and "staccato").
// count is 0 until BuildSymbolGlyphTable has run.
struct SymbolGlyphTableRecord {
    int32_t count;
    const SymbolGlyphEntry* entries;
};
extern SymbolGlyphTableRecord SymbolGlyphTable;

const int32_t kSymbolGlyphCount = 86;

// Fills SymbolGlyphTable when its count is 0; otherwise does nothing, so the
// start-up loader and the renderer may both call it. UI thread.
void BuildSymbolGlyphTable();
