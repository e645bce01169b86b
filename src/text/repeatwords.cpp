// repeatwords.cpp: the recognisers of repeat words and named symbols (see
// interpretation.h). Coda, segno and ending marks and the "D.S." texts attach
// to the first staff of their system; pedal marks and ornaments to the staff
// they stand below or above. Marks the engine recognised arrive as marker
// items (a marker character, then the mark's word).
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>

#include "text/interpretitems.h"
#include "text/interpretation.h"
#include "text/textfold.h"
#include "text/textitems.h"
#include "text/wordmatch.h"

namespace repeatwords {

using interpret::ItemView;

const int kNone = -1;
const int kMarkTextChars = 15;  // a mark's text as it is kept
const int kCodaAttach = 25, kSegnoAttach = 26, kEndingAttach = 27;
const int kFirstClef = 48, kLastClef = 57;
const int kBarLine = 1, kDoubleBarLine = 2;
const int kClefReachSpaces = 4, kLineStartSpaces = 8;

// Case-blind search of `word` anywhere in `text`.
bool Contains(const wchar_t* text, const wchar_t* word) {
    const size_t n = std::wcslen(word), length = std::wcslen(text);
    for (size_t at = 0; at + n <= length; at++)
        if (EqualFoldedN(text + at, word, n)) return true;
    return false;
}

bool IsDalSegno(const wchar_t* text) {
    return Contains(text, L"D.S.") || Contains(text, L"D. S.") || Contains(text, L"D-S");
}

bool IsMarkOrSymbolType(int type) {
    return (type >= kTextCoda && type <= kTextEnding) || (type >= kTextFirstNamedSymbol && type <= 99) ||
           type == kTextDiscarded;
}

bool OverlapsVertically(const ItemView& a, const ItemView& b) { return a.top < b.bottom && b.top < a.bottom; }

template <typename Visit>
void ForEachItem(TextItemTables& items, Visit visit) {
    for (int i = 0; i < items.shortCount; i++) visit(TextItemRef{i, false});
    for (int i = 0; i < items.longCount; i++) visit(TextItemRef{i, true});
}

bool SameItem(TextItemRef a, TextItemRef b) { return a.index == b.index && a.isLong == b.isLong; }

// The live note of the staff whose horizontal centre is nearest x; a rest
// strictly nearer replaces it, and for a pedal release so does a bar line.
struct Object {
    int index = kNone;
    bool isSymbol = false;
    bool isBarLine = false;
};
Object NearestObject(const TextInterpretationPage& page, int staff, int x, bool barLines) {
    Object best;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < *page.noteCount; i++) {
        const NoteRecord& n = page.notes[i];
        if (!interpret::IsLiveNote(n) || n.staff != staff) continue;
        long d = std::labs(long((n.left + n.right) / 2) - x);
        if (d < bestDistance) {
            best = {i, false, false};
            bestDistance = d;
        }
    }
    for (int i = 0; i < *page.symbolCount; i++) {
        const SymbolRecord& s = page.symbols[i];
        const bool barLine =
            barLines && (s.code == kBarLine || s.code == kDoubleBarLine) && s.doubt <= kDoubtAccepted;
        if (s.staff != staff || !(interpret::IsRest(s) || barLine)) continue;
        long d = std::labs(long((s.left + s.right) / 2) - x);
        if (d < bestDistance) {
            best = {i, true, barLine};
            bestDistance = d;
        }
    }
    return best;
}

void Attach(TextInterpretationPage& page, const Object& o, int16_t kind, const ItemView& v,
            int32_t reference) {
    NoteItem* list = o.isSymbol ? page.symbols[o.index].items : page.notes[o.index].items;
    const int16_t count =
        std::max<int16_t>(0, o.isSymbol ? page.symbols[o.index].itemCount : page.notes[o.index].itemCount);
    const bool added = o.isSymbol ? interpret::AttachToSymbol(page, o.index, kind, reference)
                                  : interpret::AttachToNote(page, o.index, kind, reference);
    if (!added) return;
    NoteItem& a = list[count];
    a.left = v.left;
    a.top = v.top;
    a.right = v.right;
    a.bottom = v.bottom;
}

void SetText(ItemView& v, const wchar_t* text) {
    wchar_t kept[kMarkTextChars + 1] = {};
    std::wcsncpy(kept, text, kMarkTextChars);
    CopyItemText(kept, v.text, v.capacity);
}

// A coda sign takes the nearby text that names it ("Coda", "To Coda"), a
// separate "To" joined in front first. Returns the text taken (empty when none).
void TakeCodaText(TextInterpretationPage& page, const ItemView& sign, TextItemRef self, wchar_t* taken) {
    taken[0] = 0;
    auto eligible = [&](TextItemRef ref) {
        if (SameItem(ref, self)) return false;
        ItemView c = interpret::ViewOf(page.items, ref);
        return !IsMarkOrSymbolType(c.type);
    };
    bool done = false;
    ForEachItem(page.items, [&](TextItemRef ref) {
        if (done || !eligible(ref)) return;
        ItemView c = interpret::ViewOf(page.items, ref);
        if (!Contains(c.text, L"coda")) return;
        size_t length = std::wcslen(c.text);
        if (length > 0 && c.text[length - 1] == L'.') c.text[--length] = 0;
        if (!Contains(c.text, L"to")) {
            const size_t limit = ref.isLong ? kTextItemChars - 1 : kMarkTextChars;
            bool joined = false;
            ForEachItem(page.items, [&](TextItemRef toRef) {
                if (joined || SameItem(toRef, ref) || !eligible(toRef)) return;
                ItemView t = interpret::ViewOf(page.items, toRef);
                if (!Contains(t.text, L"to") || !OverlapsVertically(t, c)) return;
                if (t.right > c.left || c.left - t.right > sign.Width()) return;
                if (std::wcslen(t.text) + 1 + std::wcslen(c.text) > limit) return;
                wchar_t both[kTextItemChars] = {};
                std::swprintf(both, kTextItemChars, L"%ls %ls", t.text, c.text);
                CopyItemText(both, c.text, c.capacity);
                c.left = t.left;
                t.type = kTextDiscarded;
                joined = true;
            });
        }
        bool by;
        if (c.MiddleY() < sign.top) {
            by = c.left < sign.right && c.right > sign.left && sign.top - c.bottom <= sign.Height();
        } else if (!OverlapsVertically(c, sign)) {
            by = false;
        } else if (Contains(c.text, L"to")) {
            by = c.left < sign.left && sign.left - c.right <= sign.Width();
        } else {
            by = c.right > sign.right && c.left - sign.right <= sign.Width();
        }
        if (!by) return;
        std::wcsncpy(taken, c.text, kMarkTextChars);
        taken[kMarkTextChars] = 0;
        c.type = kTextDiscarded;
        done = true;
    });
}

// The words that complete a "D.S." ("al", "Fine", "Coda") join it, left to
// right, until a pass finds none.
void JoinDalSegnoWords(TextInterpretationPage& page, ItemView& v, TextItemRef self, wchar_t* text) {
    const size_t asRead = std::wcslen(v.text);
    for (bool joined = true; joined;) {
        joined = false;
        ForEachItem(page.items, [&](TextItemRef ref) {
            if (SameItem(ref, self)) return;
            ItemView w = interpret::ViewOf(page.items, ref);
            if (IsMarkOrSymbolType(w.type) || asRead + std::wcslen(w.text) > size_t(kMarkTextChars)) return;
            if (!Contains(w.text, L"al") && !Contains(w.text, L"fine") && !Contains(w.text, L"coda")) return;
            if (!OverlapsVertically(w, v)) return;
            const int h = v.Height(), half = w.Width() / 2, middle = v.MiddleX();
            const bool before =
                w.right <= v.left && v.left - w.right <= h && w.right < v.left + half && w.right < middle;
            const bool after =
                w.left >= v.right && w.left - v.right <= h && w.left > middle && w.left > v.right - half;
            if (!before && !after) return;
            wchar_t both[kTextItemChars] = {};
            std::swprintf(both, kTextItemChars, L"%ls %ls", before ? w.text : text, before ? text : w.text);
            std::wcsncpy(text, both, kTextItemChars - 1);
            v.left = std::min(v.left, w.left);
            v.top = std::min(v.top, w.top);
            v.right = std::max(v.right, w.right);
            v.bottom = std::max(v.bottom, w.bottom);
            w.type = kTextDiscarded;
            joined = true;
        });
    }
}

bool IsFirstOfSystem(const TextInterpretationPage& page, int s) {
    return s == 0 || page.staves[s - 1].system != page.staves[s].system;
}

struct NamedSymbol {
    const wchar_t* name;
    int16_t kind;
    int32_t type;
    bool pedal;
};
const NamedSymbol kNamedSymbols[] = {
    {L"PEDALENGAGE",   208, 50, true },
    {L"PEDALRELEASE",  209, 51, true },
    {L"PEDALVARIABLE", 210, 52, true },
    {L"TRILL",         211, 53, false},
    {L"MORDENTUPPER",  212, 54, false},
    {L"MORDENTLOWER",  213, 55, false},
    {L"TURN",          214, 56, false},
    {L"TURNINVERTED",  215, 57, false},
};

}  // namespace repeatwords

bool RecogniseRepeatText(TextInterpretationPage& page, TextItemRef ref) {
    using namespace repeatwords;
    ItemView v = interpret::ViewOf(page.items, ref);
    const bool ownType = v.requestedType >= kTextCoda && v.requestedType <= kTextEnding;
    if (InkConversionFlag && !ownType) return false;

    enum class Kind { kCoda, kSegno, kEnding, kDalSegno } kind;
    if (v.text[0] == kRepeatWordMarker) {
        const wchar_t* word = v.text + 1;
        if (std::wcscmp(word, L"CODA") == 0)
            kind = Kind::kCoda;
        else if (std::wcscmp(word, L"SEGNO") == 0)
            kind = Kind::kSegno;
        else if (std::wcsncmp(word, L"ENDING", 6) == 0)
            kind = Kind::kEnding;
        else
            return false;
    } else {
        // A coda word is the sign's: its sign takes it over.
        if (Contains(v.text, L"coda")) return true;
        if (!IsDalSegno(v.text)) return false;
        kind = Kind::kDalSegno;
    }

    // The system's first stave below the item (any stave for a wanted mark),
    // nearest by bottoms, a later one winning a tie; and the nearest of all.
    int chosen = kNone, nearest = kNone, chosenDistance = INT_MAX, nearestDistance = INT_MAX;
    for (int s = 0; s < page.staveCount; s++) {
        const int d = page.staves[s].bottom - v.bottom;
        if (d <= 0) continue;
        if (d <= nearestDistance) {
            nearest = s;
            nearestDistance = d;
        }
        if ((ownType || IsFirstOfSystem(page, s)) && d <= chosenDistance) {
            chosen = s;
            chosenDistance = d;
        }
    }
    if (chosen == kNone) return false;
    const StaveRecord& stave = page.staves[chosen];
    const int r = InterpretationResolution();
    if (!(ownType && InkConversionFlag)) {
        const int third = v.Height() / 3;
        if (chosenDistance > r) return false;
        if (v.top >= stave.top - third && v.bottom <= stave.bottom + third) return false;
        // Between the staves of a system: not a mark of the system's top.
        if (nearest != chosen && v.top < stave.top) return true;
    }
    if (chosen < page.firstStave || stave.system != page.staves[page.firstStave].system) return true;

    const int staff = interpret::StaffOf(page, chosen);
    const Object object = NearestObject(page, staff, v.MiddleX(), false);
    if (object.index == kNone) return false;

    if (!InkConversionFlag) {
        // Marks stand at the start of a line or just after a clef.
        const int space = interpret::StaffSpace(page, chosen);
        bool afterClef = false;
        for (int i = 0; i < *page.symbolCount && !afterClef; i++) {
            const SymbolRecord& s = page.symbols[i];
            afterClef = s.staff == staff && s.code >= kFirstClef && s.code <= kLastClef &&
                        s.doubt <= kDoubtAccepted && s.right <= v.right &&
                        s.right + kClefReachSpaces * space >= v.left;
        }
        if (!afterClef && v.left > stave.left + kLineStartSpaces * space) return false;
    }

    wchar_t text[kTextItemChars] = {};
    int16_t attachKind = 0;
    switch (kind) {
    case Kind::kCoda:
        v.type = kTextCoda;
        attachKind = kCodaAttach;
        TakeCodaText(page, v, ref, text);
        break;
    case Kind::kSegno:
        v.type = kTextSegno;
        attachKind = kSegnoAttach;
        break;
    case Kind::kEnding: {
        v.type = kTextEnding;
        attachKind = kEndingAttach;
        std::wcsncpy(text, v.text + 7, kTextItemChars - 1);
        if (InkConversionFlag) break;
        // The ending's own bracket and number were read as words too.
        const RECT box{v.left, v.top, v.right, v.bottom};
        ForEachItem(page.items, [&](TextItemRef other) {
            ItemView o = interpret::ViewOf(page.items, other);
            if (!o.Protected() && o.left < box.right && box.left < o.right && o.top < box.bottom &&
                box.top < o.bottom)
                o.type = kTextDiscarded;
        });
        break;
    }
    case Kind::kDalSegno: {
        // The engine and the OCR both read the words: the second reading of
        // a "D.S." already taken is the same mark.
        bool taken = false;
        ForEachItem(page.items, [&](TextItemRef other) {
            ItemView o = interpret::ViewOf(page.items, other);
            taken = taken || (!SameItem(other, ref) && o.type == kTextSegno && o.text[0] &&
                              o.left < v.right && v.left < o.right && o.top < v.bottom && v.top < o.bottom);
        });
        if (taken) {
            v.type = kTextDiscarded;
            return true;
        }
        v.type = kTextSegno;
        attachKind = kSegnoAttach;
        std::wcsncpy(text, v.text, kTextItemChars - 1);
        JoinDalSegnoWords(page, v, ref, text);
        break;
    }
    }
    SetText(v, text);
    Attach(page, object, attachKind, v, ref.Reference());
    return true;
}

bool RecogniseNamedSymbolItem(TextInterpretationPage& page, TextItemRef ref) {
    using namespace repeatwords;
    ItemView v = interpret::ViewOf(page.items, ref);
    if (v.text[0] != kNamedSymbolMarker) return false;
    const bool ownType = v.requestedType >= kTextFirstNamedSymbol && v.requestedType <= kTextLastNamedSymbol;
    if (InkConversionFlag && !ownType) return false;

    const NamedSymbol* symbol = &kNamedSymbols[0];
    for (const NamedSymbol& s : kNamedSymbols)
        if (std::wcscmp(v.text + 1, s.name) == 0) symbol = &s;

    if (!ownType) {
        // A real word over the sign was read as the sign: the word wins.
        const RECT box{v.left, v.top, v.right, v.bottom};
        if (AbsorbOverlappingTexts(page.items, box, v.text, v.capacity, AbsorbMode::kStrict)) {
            v.type = kTextDiscarded;
            return true;
        }
    }

    // Ornaments stand above their stave, pedal marks below it.
    int chosen = kNone, chosenDistance = INT_MAX;
    for (int s = 0; s < page.staveCount; s++) {
        const StaveRecord& st = page.staves[s];
        int d;
        if (ownType)
            d = std::min(std::abs(st.bottom - v.bottom), std::abs(v.top - st.top));
        else if (symbol->pedal)
            d = st.top < v.top ? v.top - st.top : -1;
        else
            d = st.bottom > v.bottom ? st.bottom - v.bottom : -1;
        if (d >= 0 && d <= chosenDistance) {
            chosen = s;
            chosenDistance = d;
        }
    }
    if (chosen == kNone) return false;
    const StaveRecord& stave = page.staves[chosen];
    if (!ownType) {
        const int third = v.Height() / 3;
        if (chosenDistance > InterpretationResolution() || v.right < stave.left) return false;
        if (v.top >= stave.top - third && v.bottom <= stave.bottom + third) return false;
    }
    if (!interpret::InGroup(page, chosen)) return true;

    const bool release = symbol->kind == 209;
    const Object object = NearestObject(page, interpret::StaffOf(page, chosen), v.MiddleX(), release);
    if (object.index == kNone) return false;
    // A release drawn at a bar line is the handwriting's way; on a scanned
    // page a bar line there is no pedal mark's object.
    if (object.isBarLine && !InkConversionFlag) return false;

    v.text[0] = 0;
    Attach(page, object, symbol->kind, v, ref.Reference());
    v.type = symbol->type;
    return true;
}
