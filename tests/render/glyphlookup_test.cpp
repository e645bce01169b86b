// Tests of the glyph lookup by name.
#include <gtest/gtest.h>

#include "render/glyphlookup.h"

namespace {

// Looks names up in SymbolGlyphTable and expects an exact, case-sensitive match, or null. The
// table is shared, so both tests build it before use, and the one that empties it puts a saved
// copy back.
struct LookupCase {
    const char* name;
    const char* symbol;
    int index;  // of the entry found, -1 for none
};

TEST(FindGlyphByName, FindsTheFirstExactMatch) {
    BuildSymbolGlyphTable();
    const LookupCase kCases[] = {
        {"first entry",             "chead",    0 },
        {"last entry",              "turni",    85},
        {"shared code, first name", "dot",      17},
        {"shared code, later name", "rdot",     18},
        {"digits as a name",        "44",       56},
        {"case matters",            "Bracket1", -1},
        {"no prefix match",         "flagu",    -1},
        {"no longer name",          "chead1",   -1},
        {"empty name",              "",         -1},
        {"null name",               nullptr,    -1},
    };
    for (const LookupCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const SymbolGlyphEntry* found = FindGlyphByName(c.symbol);
        // The entry's address is compared, not its code: "dot" and "rdot" share a code, and only
        // their places, 17 and 18, tell them apart.
        if (c.index < 0)
            EXPECT_EQ(nullptr, found);
        else
            EXPECT_EQ(&SymbolGlyphTable.entries[c.index], found);
    }
    EXPECT_EQ(123, FindGlyphByName("bracket1")->code);
}

TEST(FindGlyphByName, FindsNothingBeforeTheTableIsBuilt) {
    BuildSymbolGlyphTable();
    SymbolGlyphTableRecord built = SymbolGlyphTable;
    // An empty table must give null even for "chead", which is entry 0 once built.
    SymbolGlyphTable = {};
    EXPECT_EQ(nullptr, FindGlyphByName("chead"));
    SymbolGlyphTable = built;
}

}  // namespace
