// stylefixture.h: a small option catalogue for the style tests, installed for
// one test and emptied after it, and a fresh style table.
#pragma once

#include <gtest/gtest.h>

#include <cwchar>
#include <initializer_list>
#include <vector>

#include "handwriting/window/styletable.h"

namespace stylefixture {

// Options per type; a preset's names are kept beside it.
struct SmallCatalogue {
    std::vector<StyleOptionDef> defs[kStyleObjectTypes];

    void Add(int type, const wchar_t* name, uint16_t labelId = 0, const wchar_t* const* presetNames = nullptr,
             uint16_t presetCount = 0) {
        StyleOptionDef d = {};
        wcsncpy(d.name, name, kStyleOptionNameChars - 1);
        d.labelId = labelId;
        d.presetNames = presetNames;
        d.presetCount = presetCount;
        defs[type].push_back(d);
    }
    void Install() {
        for (int t = 0; t < kStyleObjectTypes; t++) {
            StyleOptionCatalogue[t] = {};
            for (size_t i = 0; i < defs[t].size(); i++) StyleOptionCatalogue[t].options[i] = &defs[t][i];
            StyleOptionCatalogue[t].count = int32_t(defs[t].size());
        }
    }
};

inline void ClearCatalogue() {
    for (StyleOptionCatalogueEntry& e : StyleOptionCatalogue) e = {};
}

// The preset "Neat" chooses Notehead_Bulb and Stems_Upright.
inline const wchar_t* const kNeatPreset[] = {L"Notehead_Bulb", L"Stems_Upright"};

// Presets: Neat_On. Note heads: Notehead_Bulb, Notehead_Oblique (one row),
// Voices_One, Voices_Two (a second row). Beamed notes: Stems_Upright,
// Stems_Slanted.
inline SmallCatalogue& TestCatalogue() {
    static SmallCatalogue c;
    if (c.defs[kStyleNoteHeads].empty()) {
        c.Add(kStylePresets, L"Neat_On", 14410, kNeatPreset, 2);
        c.Add(kStyleNoteHeads, L"Notehead_Bulb", 14400);
        c.Add(kStyleNoteHeads, L"Notehead_Oblique", 14401);
        c.Add(kStyleNoteHeads, L"Voices_One", 14100);
        c.Add(kStyleNoteHeads, L"Voices_Two", 14101);
        c.Add(kStyleBeamGroups, L"Stems_Upright", 14230);
        c.Add(kStyleBeamGroups, L"Stems_Slanted", 14232);
    }
    return c;
}

inline HandwritingStyle& AddStyle(const wchar_t* name, bool builtIn = false) {
    HandwritingStyle& s = HandwritingStyleTable.entries[HandwritingStyleTable.count++];
    s = HandwritingStyle{};
    wcsncpy(s.name, name, kStyleNameChars - 1);
    s.builtIn = builtIn;
    return s;
}

inline void Select(HandwritingStyle& style, int type, std::initializer_list<int> options) {
    StyleSelection& sel = style.selections[type];
    sel.count = 0;
    for (int o : options) sel.options[sel.count++] = uint16_t(o);
}

class StyleTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandwritingStyles();
        TestCatalogue().Install();
    }
    void TearDown() override {
        ResetHandwritingStyles();
        ClearCatalogue();
    }
};

}  // namespace stylefixture
