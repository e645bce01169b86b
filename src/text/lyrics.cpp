// lyrics.cpp: lyric syllables to the notes they stand under, and the page's
// syllables gathered into lines by their baselines (see interpretation.h).
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "foundation/textconv.h"
#include "reading/core/pagereading.h"
#include "text/interpretitems.h"
#include "text/interpretation.h"
#include "text/textfold.h"
#include "text/textitems.h"
#include "text/wordmatch.h"

namespace lyrics {

using interpret::InGroup;
using interpret::ItemView;
using interpret::StaffOf;
using interpret::StaveMiddle;

// Ties lyric syllables to notes or rests, then evens out each line of them. Syllable filters a
// text, picks its stave, attaches it to the nearest note or rest and sets its type. Lines has to
// run afterwards, because it seeds its lines from items already typed as syllables; it takes the
// most crowded baseline first, sends miscellaneous texts on that line back through Syllable, and
// gives the line one baseline and one set of style marks. Both change the page's items in place.
// In ink conversion the requested type decides, and the size and stave-edge tests are skipped.
const int kNone = -1;
const int kMaxLyricBands = 128;
const int kEnglish = 0, kBritishEnglish = 5;
const wchar_t kExtender = L'_';

bool HasSyllableLetter(const wchar_t* text) {
    for (; *text; text++) {
        if (IsVowelLetter(*text)) return true;
        // Besides vowels, a hyphen, an underscore, G, J or Y is enough, so "my" passes while "mf"
        // is turned down as a lyric.
        if (std::wcschr(L"-GJY_gjy", *text) && *text != 0) return true;
    }
    return false;
}

bool DigitsOnly(const wchar_t* text) {
    if (!*text) return false;
    for (; *text; text++)
        if (!std::iswdigit(wint_t(*text))) return false;
    return true;
}

bool ContainsFolded(const wchar_t* text, const wchar_t* word) {
    size_t n = std::wcslen(word);
    for (; *text; text++)
        if (EqualFoldedN(text, word, n) && std::wcslen(text) >= n) return true;
    return false;
}

// A "to" just before a "Coda" text is the repeat's "To Coda", not a lyric.
bool BeforeCoda(const TextItemTables& items, const ItemView& v) {
    auto check = [&](const auto& other) {
        int type = other.type;
        // A text already typed as a repeat mark or named symbol is passed over, whatever its
        // letters say.
        if ((type >= kTextCoda && type <= kTextEnding) || (type >= kTextFirstNamedSymbol && type <= 99))
            return false;
        if (std::wcslen(other.text) <= 3 || !ContainsFolded(other.text, L"coda")) return false;
        bool overlaps = other.top < v.bottom && v.top < other.bottom;
        // The gap may be at most the item's own width: a "to" from 100 to 130 reaches a "Coda"
        // starting anywhere from 131 to 160, provided their rows overlap.
        return overlaps && other.left > v.right && other.left - v.right <= v.Width();
    };
    for (int i = 0; i < items.shortCount; i++)
        if (check(items.shortItems[i])) return true;
    for (int i = 0; i < items.longCount; i++)
        if (check(items.longItems[i])) return true;
    return false;
}

// The live note (else rest) of the staff that overlaps the item horizontally
// (any, in ink) whose left is nearest the item's left.
struct LyricObject {
    int note = kNone, rest = kNone;
};
LyricObject FindObject(const TextInterpretationPage& page, const ItemView& v, int stave) {
    LyricObject o;
    const int staff = StaffOf(page, stave);
    long best = LONG_MAX;
    for (int i = 0; i < *page.noteCount; i++) {
        const NoteRecord& n = page.notes[i];
        if (!interpret::IsLiveNote(n) || n.staff != staff) continue;
        if (!InkConversionFlag && !(n.left <= v.right && v.left <= n.right)) continue;
        long d = std::abs(n.left - v.left);
        // Strictly nearer wins, so of two notes equally far away the earlier one in the array is
        // kept.
        if (d < best) {
            best = d;
            o.note = i;
        }
    }
    // A matching note ends the search, even if a rest stands nearer to the item.
    if (o.note != kNone) return o;
    best = LONG_MAX;
    for (int i = 0; i < *page.symbolCount; i++) {
        const SymbolRecord& s = page.symbols[i];
        if (!interpret::IsRest(s) || s.staff != staff) continue;
        if (!InkConversionFlag && !(s.left <= v.right && v.left <= s.right)) continue;
        long d = std::abs(s.left - v.left);
        if (d < best) {
            best = d;
            o.rest = i;
        }
    }
    return o;
}

bool LineLanguageIsEnglish() {
    return PageReadingSettings.ocrLanguage == kEnglish || PageReadingSettings.ocrLanguage == kBritishEnglish;
}

// Removes the style marks 13 to 18 from the text's start; true when mark 17 was there.
bool DropStyleMarks(wchar_t* text, bool onlyExtenderMark) {
    size_t n = 0;
    while (text[n] && IsControlCode(text[n])) n++;
    bool extender = false;
    std::vector<wchar_t> kept;
    for (size_t i = 0; i < n; i++) {
        wchar_t c = text[i];
        if (c == kStyleMarkC) extender = true;
        bool drop = onlyExtenderMark ? c == kStyleMarkC : (c >= 13 && c <= 18);
        if (!drop) kept.push_back(c);
    }
    size_t rest = std::wcslen(text + n);
    std::wmemmove(text + kept.size(), text + n, rest + 1);
    std::copy(kept.begin(), kept.end(), text);
    return extender;
}

void PutMarkInFront(wchar_t* text, int capacity, wchar_t mark) {
    size_t length = std::wcslen(text);
    // Too full a text is left unmarked: with a capacity of 16, a text of 13 characters still takes
    // a mark and one of 14 does not.
    if (int(length) >= capacity - 2) return;
    std::wmemmove(text + 1, text, length + 1);
    text[0] = mark;
}

// True means the item is claimed, even where it ends up discarded. Each false return comes before
// the first change, so a refused item and the note lists are left as they were.
bool Syllable(TextInterpretationPage& page, TextItemRef ref) {
    ItemView v = interpret::ViewOf(page.items, ref);
    const bool asked = v.requestedType == kTextLyricSyllable;
    if (v.Protected() && !asked) return false;
    if (InkConversionFlag && !asked) return false;
    // Empty texts and bare numbers are no lyrics, unless ink conversion asked for this very item
    // as one.
    if ((!*v.text || DigitsOnly(v.text)) && !(asked && InkConversionFlag)) return false;
    const int r = InterpretationResolution();
    if (!InkConversionFlag) {
        if (!HasSyllableLetter(v.text)) return false;
        bool narrowAllowed = v.text[0] == L'I' || v.text[0] == L'i' || v.text[0] == L'l';
        // Both sides must reach a 25th of an inch, 12 pixels at 300 dpi; a text starting with I, i
        // or l may be narrower, as those letters are thin.
        if (v.Height() * 25 < r || (!narrowAllowed && v.Width() * 25 < r)) return false;
        if (ContainsFolded(v.text, L"to") && BeforeCoda(page.items, v)) return false;
    }
    int stave = kNone, bestDistance = INT_MAX;
    for (int s = 0; s < page.staveCount; s++) {
        // On a printed page only staves ending at or above the text's bottom compete, since lyrics
        // stand under their stave; in ink the nearest stave on either side may win.
        if (!InkConversionFlag && page.staves[s].bottom > v.bottom) continue;
        int d = std::abs(StaveMiddle(page.staves[s]) - v.MiddleY());
        if (d <= bestDistance) {
            stave = s;
            bestDistance = d;
        }
    }
    if (stave == kNone || !InGroup(page, stave)) return false;
    const StaveRecord& st = page.staves[stave];
    if (!InkConversionFlag && (v.bottom < st.bottom || v.left < st.left || v.right > st.right)) return false;
    LyricObject o = FindObject(page, v, stave);
    // With nothing to sing on the stave above, the text may belong to the stave below it in the
    // same system, so that one is tried if the text lies within its sides.
    if (o.note == kNone && o.rest == kNone && !InkConversionFlag && stave + 1 < page.staveCount &&
        page.staves[stave + 1].system == st.system) {
        const StaveRecord& next = page.staves[stave + 1];
        if (v.left >= next.left && v.right <= next.right) o = FindObject(page, v, stave + 1);
    }
    if (o.note == kNone && o.rest == kNone) return false;
    // With lyric reading off the text is still claimed, but discarded without being attached.
    if (!TextReadingOn(kReadLyrics)) {
        v.type = kTextDiscarded;
        return true;
    }
    bool attached = false;
    if (o.note != kNone) attached = interpret::AttachToNote(page, o.note, kAttachLyric, ref.Reference());
    if (!attached && o.rest != kNone) interpret::AttachToSymbol(page, o.rest, kAttachLyric, ref.Reference());
    if (InkConversionFlag && InkConversion.alignLyrics) {
        // The width is taken before the left edge moves, so the syllable shifts without being
        // stretched.
        int width = v.Width();
        v.left = o.note != kNone ? page.notes[o.note].left : page.symbols[o.rest].left;
        v.right = int16_t(v.left + width);
    }
    // Mark 17 becomes a visible underscore at the end of the syllable, if there is room for it and
    // the terminator.
    if (DropStyleMarks(v.text, true)) {
        size_t length = std::wcslen(v.text);
        if (int(length) + 1 < v.capacity) {
            v.text[length] = kExtender;
            v.text[length + 1] = 0;
        }
    }
    // A zero inside a word is taken for a misread capital O; texts made of digits alone were
    // mostly turned away earlier.
    for (wchar_t* p = v.text; *p; p++)
        if (*p == L'0') *p = L'O';
    if (v.Protected()) {
        RECT box{v.left, v.top, v.right, v.bottom};
        if (AbsorbOverlappingTexts(page.items, box, v.text, v.capacity, AbsorbMode::kAbsorb)) {
            v.type = kTextDiscarded;
            return true;
        }
    }
    v.type = kTextLyricSyllable;
    return true;
}

// The baselines of a finished line, both ends included; items inside a band take no part in later
// lines.
struct Band {
    int low, high;
};

bool InAnyBand(const std::vector<Band>& bands, int baseline) {
    for (const Band& b : bands)
        if (baseline >= b.low && baseline <= b.high) return true;
    return false;
}

// Every item of either array, short items first, as (ref, view).
template <typename Visit>
void ForEachItem(TextItemTables& items, Visit visit) {
    for (int i = 0; i < items.shortCount; i++) visit(TextItemRef{i, false});
    for (int i = 0; i < items.longCount; i++) visit(TextItemRef{i, true});
}

void RemoveMiscAttachments(TextInterpretationPage& page, int32_t reference) {
    for (int i = 0; i < *page.noteCount; i++) {
        NoteRecord& n = page.notes[i];
        // After a removal k stays put, because the next attachment has moved into its place.
        for (int k = 0; k < n.itemCount;) {
            if (n.items[k].code == kAttachMiscellaneous && n.items[k].value == reference) {
                std::copy(n.items + k + 1, n.items + n.itemCount, n.items + k);
                n.itemCount--;
            } else {
                k++;
            }
        }
    }
}

void Lines(TextInterpretationPage& page) {
    // Baselines count as one line when they differ by less than a 24th of an inch: at 300 dpi t is
    // 12, so 11 pixels apart still match and 12 do not.
    const int t = InterpretationResolution() / 24;
    std::vector<Band> bands;
    auto free = [&](const ItemView& v, int type) { return v.type == type && !InAnyBand(bands, v.baseline); };
    while (int(bands.size()) < kMaxLyricBands) {
        int bestCount = 0, mean = 0;
        ForEachItem(page.items, [&](TextItemRef seed) {
            ItemView s = interpret::ViewOf(page.items, seed);
            if (!free(s, kTextLyricSyllable)) return;
            int count = 0;
            long sum = 0;
            ForEachItem(page.items, [&](TextItemRef other) {
                ItemView o = interpret::ViewOf(page.items, other);
                if (free(o, kTextLyricSyllable) && std::abs(o.baseline - s.baseline) < t) {
                    count++;
                    sum += o.baseline;
                }
            });
            // The mean lies within t of its seed, so the new band covers at least that seed and
            // each round leaves fewer free syllables.
            if (count > bestCount) {
                bestCount = count;
                mean = int(sum / count);
            }
        });
        if (bestCount == 0) return;
        auto onLine = [&](const ItemView& v) {
            return (v.type == kTextLyricSyllable || v.type == kTextStaffMisc) &&
                   !InAnyBand(bands, v.baseline) && std::abs(v.baseline - mean) < t;
        };
        // The marks are counted over the whole line before any text is rewritten, since the next
        // pass strips them.
        int c = 0, c13 = 0, c15 = 0;
        ForEachItem(page.items, [&](TextItemRef ref) {
            ItemView v = interpret::ViewOf(page.items, ref);
            if (!onLine(v)) return;
            StyleMarks marks = ReadStyleMarks(v.text);
            c++;
            if (marks.markA) c13++;
            if (marks.markB) c15++;
        });
        ForEachItem(page.items, [&](TextItemRef ref) {
            ItemView v = interpret::ViewOf(page.items, ref);
            if (!onLine(v)) return;
            if (v.type == kTextStaffMisc) {
                // A miscellaneous text joins the line only if it passes as a syllable; its old
                // attachment is then removed so that the note does not carry the text twice.
                if (!Syllable(page, ref)) return;
                RemoveMiscAttachments(page, ref.Reference());
            }
            v.baseline = int16_t(mean);
            DropStyleMarks(v.text, false);
            if (LineLanguageIsEnglish()) {
                // These are usual misreadings of English words, "rn" for "m" and "u" for "n"; the
                // whole-text comparison works because the style marks are already gone.
                if (std::wcscmp(v.text, L"rne") == 0) CopyItemText(L"me", v.text, v.capacity);
                if (std::wcscmp(v.text, L"uo") == 0) CopyItemText(L"no", v.text, v.capacity);
            }
            const int room = ref.isLong ? kTextItemChars : kShortTextItemChars;
            // A mark needs more than half of the line's items: 3 of 5, but also 3 of 4. When both
            // marks win, B ends up in front of A.
            if (c13 > c / 2) PutMarkInFront(v.text, room, kStyleMarkA);
            if (c15 > c / 2) PutMarkInFront(v.text, room, kStyleMarkB);
        });
        bands.push_back({mean - t, mean + t});
    }
}

}  // namespace lyrics

bool RecogniseLyricSyllable(TextInterpretationPage& page, TextItemRef item, bool) {
    return lyrics::Syllable(page, item);
}

void GroupLyricLines(TextInterpretationPage& page) { lyrics::Lines(page); }
