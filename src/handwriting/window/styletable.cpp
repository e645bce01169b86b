// styletable.cpp: the handwriting style table and what the style dialogs do
// to it, without windows.
#include "handwriting/window/styletable.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

// Holds the styles in one fixed array and works on them for the dialogs: laying out and clicking
// the option grid, copying, numbering, sorting, deleting and composing the text of the styles
// file. A style stores its choices as indexes into a catalogue per object type; option names are
// compared only to form rows and to resolve presets. A grid click goes through the boxes of
// LayOutStyleOptionGrid to ToggleStyleOptionAt, which changes the style but not the boxes, so the
// grid must be laid out again to show the new states. Inserting, sorting and deleting move entries
// within the array, so a pointer kept across them may refer to another style.
HandwritingStyleTableRecord HandwritingStyleTable;
int32_t SelectedStyleIndex = 0;
int32_t EditedStyleIndex = 0;
int32_t NewStyleIndex = -1;
HandwritingStyle StyleWorkingCopy;
StyleOptionCatalogueEntry StyleOptionCatalogue[kStyleObjectTypes];

namespace {

// Indexed by object type, so the order must match StyleObjectType.
const wchar_t* const kObjectFileNames[kStyleObjectTypes] = {
    L"Presets",    L"NoteHeads",  L"Accidentals", L"Rests",    L"UnbeamedNotes",
    L"BeamGroups", L"LegerLines", L"General",     L"Notation",
};

// Eight digits give at most 99999999, so the number and its successor fit in an int.
const int kMaxReadDigits = 8;  // of a number after a name's base

// Stops at capacity, so an array without a terminator yields its full size and is not read beyond
// its end.
size_t BoundedLength(const wchar_t* text, size_t capacity) {
    size_t n = 0;
    while (n < capacity && text[n]) n++;
    return n;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Goes in lower case to the first difference or the common end. The terminator is lower than any
// character, so "Ink" sorts before "ink 2".
int CompareNoCase(const wchar_t* a, const wchar_t* b) {
    for (;; a++, b++) {
        wint_t x = towlower(wint_t(*a)), y = towlower(wint_t(*b));
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

StyleSelection& SelectionOf(HandwritingStyle& style, int objectType) { return style.selections[objectType]; }

bool IsSelected(const StyleSelection& s, int option) {
    for (int i = 0; i < s.count && i < kMaxSelectedOptions; i++)
        if (s.options[i] == option) return true;
    return false;
}

// Removes every selected option for which `drop` holds, keeping the order.
template <typename Drop>
void RemoveSelected(StyleSelection& s, Drop drop) {
    // Compacts in place: kept never passes i, so each option is read before its slot can be
    // overwritten.
    int kept = 0;
    for (int i = 0; i < s.count && i < kMaxSelectedOptions; i++)
        if (!drop(s.options[i])) s.options[kept++] = s.options[i];
    s.count = uint8_t(kept);
}

// A full selection ignores the new option without telling the caller.
void AppendSelected(StyleSelection& s, int option) {
    if (s.count < kMaxSelectedOptions) s.options[s.count++] = uint16_t(option);
}

// The option of a type whose name is `name` (case-insensitively), or -1.
int FindOptionByName(int objectType, const wchar_t* name) {
    int n = UsableStyleOptionCount(objectType);
    for (int i = 0; i < n; i++) {
        const StyleOptionDef* d = FindStyleOption(objectType, i);
        // Empty slots are passed over, and of several equal names the lowest index wins.
        if (d && SameStyleText(d->name, name)) return i;
    }
    return -1;
}

// A preset in state 2 shows as changed when an option it names, found in
// types 1 to 8, is no longer selected there.
bool PresetChanged(const HandwritingStyle& style, const StyleOptionDef& preset) {
    for (int k = 0; k < preset.presetCount && preset.presetNames; k++) {
        const wchar_t* name = preset.presetNames[k];
        if (!name) continue;
        for (int type = 1; type < kStyleObjectTypes; type++) {
            int found = FindOptionByName(type, name);
            // One type that holds the name without having it selected is enough; a name found in
            // no type does not count as a change.
            if (found >= 0 && !IsSelected(style.selections[type], found)) return true;
        }
    }
    return false;
}

// Applies a preset: in each type 1 to 8, the option of each listed name
// replaces the selected options of its group.
void ApplyPreset(HandwritingStyle& style, const StyleOptionDef& preset) {
    for (int k = 0; k < preset.presetCount && preset.presetNames; k++) {
        const wchar_t* name = preset.presetNames[k];
        if (!name) continue;
        for (int type = 1; type < kStyleObjectTypes; type++) {
            int found = FindOptionByName(type, name);
            if (found < 0) continue;
            wchar_t group[kStyleOptionNameChars];
            GetOptionNamePrefix(FindStyleOption(type, found)->name, group, kStyleOptionNameChars);
            StyleSelection& s = SelectionOf(style, type);
            RemoveSelected(s, [&](uint16_t option) {
                const StyleOptionDef* d = FindStyleOption(type, option);
                // An index without a catalogue entry has no group to compare, so it stays
                // selected.
                if (!d) return false;
                wchar_t other[kStyleOptionNameChars];
                GetOptionNamePrefix(d->name, other, kStyleOptionNameChars);
                return SameStyleText(group, other);
            });
            // Its group was cleared just before, so an option that was already selected moves to
            // the end instead of appearing twice, and of two listed names in one group the later
            // one stays.
            AppendSelected(s, found);
        }
    }
}

void ClampSelected() {
    int32_t count = HandwritingStyleTable.count;
    // The upper bound goes first: with a count of 0 it yields -1, which the next line raises to 0.
    if (SelectedStyleIndex >= count) SelectedStyleIndex = count - 1;
    if (SelectedStyleIndex < 0) SelectedStyleIndex = 0;
}

}  // namespace

int UsableStyleOptionCount(int objectType) {
    if (objectType < 0 || objectType >= kStyleObjectTypes) return 0;
    // The low byte is taken before the limit is applied: a count of 300 (0x12C) leaves 0x2C, that
    // is 44 options.
    return std::min(int(StyleOptionCatalogue[objectType].count & 0xFF), kMaxCatalogueOptions);
}

const StyleOptionDef* FindStyleOption(int objectType, int index) {
    if (index < 0 || index >= UsableStyleOptionCount(objectType)) return nullptr;
    return StyleOptionCatalogue[objectType].options[index];
}

const wchar_t* StyleObjectFileName(int objectType) {
    return objectType >= 0 && objectType < kStyleObjectTypes ? kObjectFileNames[objectType] : nullptr;
}

void GetOptionNamePrefix(const wchar_t* name, wchar_t* out, size_t capacity) {
    if (!capacity) return;
    // "Rest_Wide" gives "Rest", and "_Rest_Wide" gives "_Rest", since an underscore at position 0
    // does not end the group.
    size_t end = 0;
    while (name[end] && !(name[end] == L'_' && end > 0)) end++;
    size_t n = std::min(end, capacity - 1);
    for (size_t i = 0; i < n; i++) out[i] = name[i];
    out[n] = L'\0';
}

bool SameStyleText(const wchar_t* a, const wchar_t* b) { return CompareNoCase(a, b) == 0; }

std::vector<StyleOptionHitBox> LayOutStyleOptionGrid(int objectType, const HandwritingStyle& style) {
    std::vector<StyleOptionHitBox> boxes;
    if (objectType < 0 || objectType >= kStyleObjectTypes) return boxes;
    const StyleSelection& selection = style.selections[objectType];
    wchar_t previous[kStyleOptionNameChars] = L"";
    // The baseline starts one step above the first row because opening a row adds a step: 13 - 18
    // = -5, then -5 + 18 = 13.
    int row = -1, baseline = kGridFirstBaseline - kGridRowStep, x = kGridFirstBoxX;
    int n = UsableStyleOptionCount(objectType);
    for (int i = 0; i < n; i++) {
        const StyleOptionDef* d = FindStyleOption(objectType, i);
        wchar_t group[kStyleOptionNameChars] = L"";
        if (d) GetOptionNamePrefix(d->name, group, kStyleOptionNameChars);
        // Only the preceding option's group is compared, so options of one group share a row only
        // while they are adjacent in the catalogue; the same group further on opens another row.
        bool starts = row < 0 || !SameStyleText(group, previous);
        if (starts) {
            row++;
            baseline += kGridRowStep;
            x = kGridFirstBoxX;
            wcscpy(previous, group);
        }
        StyleOptionHitBox box = {};
        box.left = x;
        box.top = baseline - kGridBoxAboveBaseline;
        // The extra pixel makes neighbours meet: the first box covers 111 up to but not including
        // 215, where the next one begins. Rows meet too, since 12 above and 6 below the baseline
        // add up to the row step of 18.
        box.right = x + kGridBoxWidth + 1;
        box.bottom = baseline + kGridBoxBelowBaseline;
        box.row = uint16_t(row);
        box.baseline = baseline;
        box.startsRow = starts;
        box.state = IsSelected(selection, i) ? kOptionSelected : kOptionNotSelected;
        if (box.state == kOptionSelected && objectType == kStylePresets && d && PresetChanged(style, *d))
            box.state = kPresetChanged;
        boxes.push_back(box);
        x += kGridBoxPitch;
    }
    return boxes;
}

// The boxes must have been laid out for the same object type, because the position of the hit box
// is used as the option's index.
bool ToggleStyleOptionAt(HandwritingStyle& style, const std::vector<StyleOptionHitBox>& boxes, int objectType,
                         int x, int y) {
    if (objectType < 0 || objectType >= kStyleObjectTypes) return false;
    int hit = -1;
    for (size_t i = 0; i < boxes.size() && hit < 0; i++)
        if (x >= boxes[i].left && x < boxes[i].right && y >= boxes[i].top && y < boxes[i].bottom)
            hit = int(i);
    if (hit < 0) return false;
    StyleSelection& s = SelectionOf(style, objectType);
    if (boxes[hit].state == kOptionNotSelected) {
        uint16_t row = boxes[hit].row;
        // A selected index may lie past the boxes when the catalogue is shorter; it belongs to no
        // row and is kept.
        RemoveSelected(s, [&](uint16_t option) { return option < boxes.size() && boxes[option].row == row; });
        AppendSelected(s, hit);
    }
    // This also runs for a preset that was already selected, so a click on one shown as changed
    // puts its options back.
    const StyleOptionDef* d = FindStyleOption(objectType, hit);
    if (objectType == kStylePresets && d) ApplyPreset(style, *d);
    return true;
}

// Cuts the trailing digits off and appends a number above the highest one found on entries with
// the same base. Beside "Ann" and "Ann 4", a copy of "Ann" reads 1 and 4 and becomes "Ann 5"; a
// copy of "Ann 4" has the base "Ann " with its space and becomes "Ann 5" as well.
void NumberStyleName(int index, wchar_t (&name)[kStyleNameChars]) {
    name[kStyleNameChars - 1] = L'\0';
    size_t length = BoundedLength(name, kStyleNameChars);
    // The last character that is not a digit; the first character is never examined.
    size_t cut = length;
    while (cut > 1 && IsDigit(name[cut - 1])) cut--;
    int n = 1;
    if (cut < length) {
        n = 0;
        for (size_t i = cut; i < length && i < cut + kMaxReadDigits; i++) n = n * 10 + (name[i] - L'0');
    }
    name[cut] = L'\0';
    for (int i = 0; i < HandwritingStyleTable.count; i++) {
        if (i == index) continue;
        const wchar_t* other = HandwritingStyleTable.entries[i].name;
        size_t otherLength = BoundedLength(other, kStyleNameChars);
        // The base is matched as a prefix and with case, so "Anna 7" also counts for "Ann" and
        // raises its number to at least 8.
        if (otherLength < cut || wmemcmp(other, name, cut) != 0) continue;
        size_t p = cut;
        while (p < otherLength && !IsDigit(other[p])) p++;
        int value = 0;
        for (int k = 0; k < kMaxReadDigits && p < otherLength && IsDigit(other[p]); k++, p++)
            value = value * 10 + (other[p] - L'0');
        // No digits, 0 and 1 all count as the first of the name, so any match makes the new number
        // at least 2.
        if (value < 2) value = 1;
        n = std::max(n, value + 1);
    }
    // Here no other entry shares the base, and the name stays without its old digits.
    if (n <= 1) return;
    wchar_t number[24];
    bool letter = cut > 0 && iswalpha(wint_t(name[cut - 1]));
    swprintf(number, 24, letter ? L" %d" : L"%d", n);
    // When the number does not fit, the bare base remains, already terminated at cut.
    if (cut + wcslen(number) < size_t(kStyleNameChars)) wcscpy(name + cut, number);
}

int InsertHandwritingStyleCopy() {
    HandwritingStyleTableRecord& t = HandwritingStyleTable;
    if (t.count >= kMaxHandwritingStyles) return -1;
    if (t.count == 0) {
        t.entries[0] = HandwritingStyle{};
        t.count = 1;
        SelectedStyleIndex = 0;
        if (t.count >= kMaxHandwritingStyles) return -1;
    }
    ClampSelected();
    int at = SelectedStyleIndex + 1;
    // Opens the gap behind the selected entry, which does not move and can still be copied from
    // its index. The test for a full table leaves room for the last entry to move up.
    memmove(&t.entries[at + 1], &t.entries[at], sizeof(HandwritingStyle) * size_t(t.count - at));
    t.entries[at] = t.entries[SelectedStyleIndex];
    t.count++;
    SelectedStyleIndex = at;
    HandwritingStyle& fresh = t.entries[at];
    // A copy of a built-in style belongs to the user; with the flag kept, ComposeStylesFileLines
    // would leave it out.
    fresh.builtIn = 0;
    // The copy is already in the table, so its index is passed to keep it from being counted
    // against itself.
    NumberStyleName(at, fresh.name);
    return at;
}

void SortHandwritingStyles() {
    HandwritingStyleTableRecord& t = HandwritingStyleTable;
    if (t.count < 2) return;
    // Exchanges neighbours until a pass makes no exchange. Equal names stay put, which keeps their
    // order and lets the loop end.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < t.count; i++) {
            if (CompareNoCase(t.entries[i].name, t.entries[i + 1].name) <= 0) continue;
            std::swap(t.entries[i], t.entries[i + 1]);
            for (int32_t* index : {&SelectedStyleIndex, &EditedStyleIndex}) {
                if (*index == i)
                    *index = i + 1;
                else if (*index == i + 1)
                    *index = i;
            }
            swapped = true;
        }
    }
}

void DeleteHandwritingStyle(int index) {
    HandwritingStyleTableRecord& t = HandwritingStyleTable;
    if (t.count <= 0 || index < 0 || index >= t.count) return;
    // For the last entry the size is 0 and nothing moves.
    memmove(&t.entries[index], &t.entries[index + 1], sizeof(HandwritingStyle) * size_t(t.count - index - 1));
    t.count--;
    // With three entries and index 2 selected, a removal leaves 2 outside the table, so it becomes
    // 1.
    if (SelectedStyleIndex >= t.count) SelectedStyleIndex = t.count - 1;
}

void ResetHandwritingStyles() {
    // The entries keep their old contents; the loops here stop at count and no longer reach them.
    HandwritingStyleTable.count = 0;
    SelectedStyleIndex = EditedStyleIndex = 0;
    NewStyleIndex = -1;
    StyleWorkingCopy = HandwritingStyle{};
}

// Options are written by name rather than by index, so the text does not depend on the catalogue's
// order. A type with nothing selected gets no heading.
std::vector<std::wstring> ComposeStylesFileLines() {
    std::vector<std::wstring> lines = {
        L"// This file contains handwriting styles",
        L"// that can be selected to optimize the",
        L"// handwritten recognition results in",
        L"// Merrowdale",
        L"",
        L"// Key to symbols at beginning of lines:",
        L"// \t// \tRemark",
        L"// \t>> \tStyle name",
        L"// \t|| \tObject type",
        L"// \t-- \tOption type",
        L"// \t<< \tEnd of file",
    };
    const HandwritingStyleTableRecord& t = HandwritingStyleTable;
    for (int i = 0; i < t.count; i++) {
        const HandwritingStyle& style = t.entries[i];
        if (style.builtIn) continue;
        lines.insert(lines.end(), {L"", L""});
        lines.push_back(L">> " + std::wstring(style.name, BoundedLength(style.name, kStyleNameChars)));
        for (int type = 0; type < kStyleObjectTypes; type++) {
            const StyleSelection& s = style.selections[type];
            if (!s.count) continue;
            lines.push_back(L"");
            lines.push_back(std::wstring(L"|| ") + kObjectFileNames[type]);
            for (int k = 0; k < s.count && k < kMaxSelectedOptions; k++) {
                const StyleOptionDef* d = FindStyleOption(type, s.options[k]);
                // An index the catalogue no longer holds has no name to write.
                if (d)
                    lines.push_back(L"-- " +
                                    std::wstring(d->name, BoundedLength(d->name, kStyleOptionNameChars)));
            }
        }
    }
    lines.insert(lines.end(), {L"", L""});
    lines.push_back(L"<< End of file - this line must be followed by a carriage-return");
    return lines;
}
