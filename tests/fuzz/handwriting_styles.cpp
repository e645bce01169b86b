// handwriting_styles.cpp: fuzzes what the style dialogs do with the names a
// user types and the choices a style holds: New's numbering reads digits out
// of every name, sorting and deleting move entries, the grid takes clicks,
// and "QHWStyles.txt"'s lines and the example are made from whatever the
// table then holds. Byte 0 of each record is the operation:
//   0 name length, then that many UTF-16LE units: add a style (bit 7 of the
//     length: built in)
//   1 index: New on that selected index      2: sort      3 index: delete
//   4 type, x, y: a click on the last style's grid of that type
//   5 type, count, indexes: the last style's choices of that type
// At the end the file's lines and the example (byte sizes from the input)
// must describe the table.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "handwriting/window/stylepreview.h"
#include "handwriting/window/styletable.h"

namespace {

struct Input {
    const uint8_t* p;
    const uint8_t* end;
    bool More() const { return p < end; }
    uint8_t Byte() { return p < end ? *p++ : 0; }
};

// A few options of each type, with label ids of the example's parameters, so
// choices reach the example; a preset that names options of other types.
const wchar_t* const kPresetNames[] = {L"Head_Bulb", L"Stem_Slanted", L"Missing_Name"};
StyleOptionDef gOptions[kStyleObjectTypes][4];

void InstallCatalogue() {
    static bool done = false;
    if (done) return;
    done = true;
    const struct {
        const wchar_t* name;
        uint16_t id;
    } base[4] = {
        {L"Head_Bulb",    14400},
        {L"Head_Oblique", 14401},
        {L"Stem_Slanted", 14232},
        {L"Voices_One",   14100}
    };
    const uint16_t extra[kStyleObjectTypes] = {0, 14410, 14290, 14500, 14331, 14612, 14832, 14710, 14631};
    for (int t = 0; t < kStyleObjectTypes; t++) {
        for (int i = 0; i < 4; i++) {
            StyleOptionDef& d = gOptions[t][i];
            wcscpy(d.name, base[i].name);
            d.labelId = i == 3 ? extra[t] : base[i].id;
            if (t == kStylePresets) {
                d.presetNames = kPresetNames;
                d.presetCount = 3;
            }
            StyleOptionCatalogue[t].options[i] = &d;
        }
        StyleOptionCatalogue[t].count = 4;
    }
}

bool Terminated(const wchar_t* text, size_t capacity) { return wmemchr(text, L'\0', capacity) != nullptr; }

int CompareNoCase(const wchar_t* a, const wchar_t* b) {
    for (;; a++, b++) {
        wint_t x = towlower(wint_t(*a)), y = towlower(wint_t(*b));
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

void CheckTable() {
    const HandwritingStyleTableRecord& t = HandwritingStyleTable;
    if (t.count < 0 || t.count > kMaxHandwritingStyles) std::abort();
    for (int i = 0; i < t.count; i++) {
        if (!Terminated(t.entries[i].name, kStyleNameChars)) std::abort();
        for (const StyleSelection& s : t.entries[i].selections)
            if (s.count > kMaxSelectedOptions) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InstallCatalogue();
    ResetHandwritingStyles();
    Input in{data, data + size};
    HandwritingStyleTableRecord& t = HandwritingStyleTable;
    while (in.More()) {
        switch (in.Byte() % 6) {
        case 0: {
            uint8_t length = in.Byte();
            if (t.count >= kMaxHandwritingStyles) break;
            HandwritingStyle& s = t.entries[t.count++];
            s = HandwritingStyle{};
            s.builtIn = length >> 7;
            int n = length & 0x7F;
            for (int i = 0; i < n && in.More(); i++) {
                uint16_t unit = uint16_t(in.Byte() | in.Byte() << 8);
                s.name[i] = unit ? wchar_t(unit) : L'0';
            }
            break;
        }
        case 1: {
            SelectedStyleIndex = int8_t(in.Byte());
            int before = t.count;
            int fresh = InsertHandwritingStyleCopy();
            if (fresh >= 0) {
                if (t.count != (before ? before + 1 : 2) || fresh != SelectedStyleIndex) std::abort();
                if (t.entries[fresh].builtIn) std::abort();
            } else if (before < kMaxHandwritingStyles) {
                std::abort();
            }
            break;
        }
        case 2:
            SortHandwritingStyles();
            for (int i = 0; i + 1 < t.count; i++)
                if (CompareNoCase(t.entries[i].name, t.entries[i + 1].name) > 0) std::abort();
            break;
        case 3: {
            int index = int8_t(in.Byte()), before = t.count;
            DeleteHandwritingStyle(index);
            bool removed = index >= 0 && index < before;
            if (t.count != (removed ? before - 1 : before)) std::abort();
            if (removed && SelectedStyleIndex >= t.count && SelectedStyleIndex != t.count - 1) std::abort();
            break;
        }
        case 4: {
            int type = in.Byte() % kStyleObjectTypes;
            int x = in.Byte() * 2, y = in.Byte();
            if (!t.count) break;
            HandwritingStyle& s = t.entries[t.count - 1];
            ToggleStyleOptionAt(s, LayOutStyleOptionGrid(type, s), type, x, y);
            break;
        }
        case 5: {
            int type = in.Byte() % kStyleObjectTypes;
            int count = in.Byte() % (kMaxSelectedOptions + 1);
            if (!t.count) break;
            StyleSelection& sel = t.entries[t.count - 1].selections[type];
            sel.count = uint8_t(count);
            for (int i = 0; i < count; i++) sel.options[i] = uint16_t(in.Byte() % 8);
            break;
        }
        }
        CheckTable();
    }

    std::vector<std::wstring> lines = ComposeStylesFileLines();
    size_t next = 11;
    for (int i = 0; i < t.count; i++) {
        if (t.entries[i].builtIn) continue;
        while (next < lines.size() && lines[next].rfind(L">> ", 0) != 0) next++;
        if (next >= lines.size() || lines[next].substr(3) != t.entries[i].name) std::abort();
        next++;
    }
    if (lines.back() != L"<< End of file - this line must be followed by a carriage-return") std::abort();

    const HandwritingStyle empty = {};
    const HandwritingStyle& last = t.count ? t.entries[t.count - 1] : empty;
    int width = 100 + (size ? data[0] : 0) * 2, height = 90 + (size > 1 ? data[size - 1] : 0);
    for (const PreviewShape& s : LayOutStylePreview(PreviewParametersOf(last), width, height))
        for (const PreviewPoint& q : s.points)
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) std::abort();
    return 0;
}
