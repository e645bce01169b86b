// Tests of the symbol glyph table: built once, and its names and codes keep
// the one-name-one-glyph rule that lookups rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "reading/pipeline/symbolglyphs.h"

namespace symbolglyphs_test {

TEST(SymbolGlyphTable, IsBuiltOnce) {
    BuildSymbolGlyphTable();
    ASSERT_EQ(kSymbolGlyphCount, SymbolGlyphTable.count);
    const SymbolGlyphEntry* first = SymbolGlyphTable.entries;
    BuildSymbolGlyphTable();
    EXPECT_EQ(kSymbolGlyphCount, SymbolGlyphTable.count);
    EXPECT_EQ(first, SymbolGlyphTable.entries);
}

// Every name is unique, and every code but the shared dot stands for one name:
// a duplicated code would draw one symbol as another.
TEST(SymbolGlyphTable, NamesAndCodesAreUnique) {
    BuildSymbolGlyphTable();
    std::set<std::string> names;
    std::set<int> codes;
    int dotNames = 0;
    for (int32_t i = 0; i < SymbolGlyphTable.count; i++) {
        const SymbolGlyphEntry& e = SymbolGlyphTable.entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(names.insert(e.name).second) << "name twice";
        if (e.code == 46) {
            dotNames++;
            continue;
        }
        EXPECT_TRUE(codes.insert(e.code).second) << "code twice";
        EXPECT_GT(e.code, 32);
        EXPECT_LT(e.code, 256);
    }
    EXPECT_EQ(3, dotNames);  // "dot", "rdot" and "staccato"
}

}  // namespace symbolglyphs_test
