// glyphlookup.cpp: a linear search in table order; the table holds under a
// hundred names, and the order decides which of several equal names wins.
#include "render/glyphlookup.h"

#include <cstring>

const SymbolGlyphEntry* FindGlyphByName(const char* name) {
    if (!name || !SymbolGlyphTable.entries) return nullptr;
    for (int32_t i = 0; i < SymbolGlyphTable.count; i++)
        if (std::strcmp(SymbolGlyphTable.entries[i].name, name) == 0) return &SymbolGlyphTable.entries[i];
    return nullptr;
}
