// interpretitems.h: the helpers the recognisers share: one item of either
// array seen through one view, the page's geometry (stave centres, spaces),
// and the notes and rests of a staff. Internal to the text folder.
#pragma once

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "reading/core/staves.h"
#include "text/interpretation.h"

namespace interpret {

// One item of either array; every field by reference.
struct ItemView {
    wchar_t* text;
    int capacity;  // characters with the terminator
    int32_t& requestedType;
    int32_t& type;
    int16_t &left, &top, &right, &bottom, &baseline, &style;
    uint8_t& flags;

    template <int Chars>
    explicit ItemView(PageTextItem<Chars>& item)
        : text(item.text),
          capacity(Chars),
          requestedType(item.requestedType),
          type(item.type),
          left(item.left),
          top(item.top),
          right(item.right),
          bottom(item.bottom),
          baseline(item.baseline),
          style(item.style),
          flags(item.flags) {}

    bool Protected() const { return (flags & kTextItemProtected) != 0; }
    int Height() const { return bottom - top; }
    int Width() const { return right - left; }
    int MiddleY() const { return (top + bottom) / 2; }
    int MiddleX() const { return (left + right) / 2; }
};

inline ItemView ViewOf(TextItemTables& items, TextItemRef ref) {
    return ref.isLong ? ItemView(items.longItems[ref.index]) : ItemView(items.shortItems[ref.index]);
}

inline int StaveMiddle(const StaveRecord& s) { return (s.top + s.bottom) / 2; }

inline int StaffSpace(const TextInterpretationPage& page, int stave) {
    return int(std::lround(GetStaveLineSpacing(page.staves, page.staveCount, stave)));
}

// The staff number notes and symbols of stave s carry.
inline int StaffOf(const TextInterpretationPage& page, int stave) {
    return page.staves[stave].staffInSystem - 1;
}

// The stave lies in the group: not before its first stave, in its system.
inline bool InGroup(const TextInterpretationPage& page, int stave) {
    return stave >= page.firstStave && stave < page.staveCount &&
           page.staves[stave].system == page.staves[page.firstStave].system;
}

inline bool IsLiveNote(const NoteRecord& n) { return n.doubt <= 5; }
inline bool NoteHasRoom(const NoteRecord& n) { return n.itemCount < kMaxNoteItems; }
inline bool IsRest(const SymbolRecord& s) { return s.code >= 64 && s.code <= 74 && s.doubt <= 5; }
inline bool SymbolHasRoom(const SymbolRecord& s) { return s.itemCount < kMaxNoteItems; }

// Appends an attachment linking the item; false when the list is full.
inline bool AttachText(NoteItem* items, int16_t* count, int16_t staff, int16_t kind, int32_t reference) {
    if (*count >= kMaxNoteItems) return false;
    NoteItem& a = items[*count < 0 ? 0 : *count];
    a = NoteItem{};
    a.code = kind;
    a.doubt = -5;
    a.staff = staff;
    a.value = reference;
    a.weight = 100;
    *count = int16_t((*count < 0 ? 0 : *count) + 1);
    return true;
}
inline bool AttachToNote(TextInterpretationPage& page, int note, int16_t kind, int32_t reference) {
    NoteRecord& n = page.notes[note];
    return AttachText(n.items, &n.itemCount, n.staff, kind, reference);
}
inline bool AttachToSymbol(TextInterpretationPage& page, int symbol, int16_t kind, int32_t reference) {
    SymbolRecord& s = page.symbols[symbol];
    return AttachText(s.items, &s.itemCount, s.staff, kind, reference);
}

// Counts of a text's letters and digits.
inline int LettersOrDigits(const wchar_t* text) {
    int n = 0;
    for (; *text; text++)
        if (std::iswalnum(wint_t(*text))) n++;
    return n;
}
inline int Letters(const wchar_t* text) {
    int n = 0;
    for (; *text; text++)
        if (std::iswalpha(wint_t(*text))) n++;
    return n;
}

}  // namespace interpret
