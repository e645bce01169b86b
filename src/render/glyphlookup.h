// glyphlookup.h: from a music symbol's name to its entry of the symbol glyph
// table (character code in the music font "Merrowdale Extra").
#pragma once

#include "reading/pipeline/symbolglyphs.h"

// The first entry of SymbolGlyphTable whose name equals name byte for byte
// (case-sensitive); null when the table is not built yet, name is null or no
// entry matches. Callers draw nothing for a missing name.
const SymbolGlyphEntry* FindGlyphByName(const char* name);
