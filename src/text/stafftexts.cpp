// stafftexts.cpp: the recognisers of texts that belong to one staff at one
// moment of the music: dynamics and expression words, technique words, tempo
// marks, chord symbols, fingering, bar numbers and other note texts. They
// share one procedure (eligibility, text test, stave, group, distance,
// second stave, object, result) and differ in its steps.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "foundation/letterdigits.h"
#include "text/chordsymbols.h"
#include "text/interpretitems.h"
#include "text/interpretation.h"
#include "text/textitems.h"
#include "text/wordmatch.h"

namespace stafftexts {

using interpret::InGroup;
using interpret::ItemView;
using interpret::StaffOf;
using interpret::StaffSpace;
using interpret::StaveMiddle;

// Stands for no stave, note or symbol wherever an index is returned, so a result must be tested
// against it before it is used as an index. Passed as the excluded stave it matches none, since
// staves count from 0.
const int kNone = -1;
// ReadSmallNumber sizes its buffer by this limit as well, so raising it keeps the two in step.
const int kMaxMemberText = 15;  // chord symbols, fingering and bar numbers
const int kTextScratch = kTextItemChars;

// The first three members go through RecogniseWords; each of the others has a procedure of its own
// below.
enum class Member { kExpression, kTechnique, kTempo, kChord, kFingering, kBarNumber, kNoteText };

// The type is what a recognised item ends as, and is also compared with the item's requested type.
// The kind is what the note or rest records for the attachment.
struct MemberInfo {
    int32_t type;
    int16_t kind;
};
// A bar number maps to the discarded type: it is attached to its note, but its item does not stay
// as a text.
MemberInfo InfoOf(Member m) {
    switch (m) {
    case Member::kExpression: return {kTextItemExpression, kAttachExpression};
    case Member::kTechnique: return {kTextItemTechnique, kAttachTechnique};
    case Member::kTempo: return {kTextItemTempo, kAttachTempo};
    case Member::kChord: return {kTextItemChordSymbol, kAttachChordSymbol};
    case Member::kFingering: return {kTextItemFingering, kAttachFingering};
    case Member::kBarNumber: return {kTextDiscarded, kAttachBarNumber};
    case Member::kNoteText: return {kTextStaffMisc, kAttachMiscellaneous};
    }
    return {kTextUnread, 0};
}

RECT BoxOf(const ItemView& v) { return RECT{v.left, v.top, v.right, v.bottom}; }

// The stave whose centre is nearest the item's middle, a later one winning a tie.
int NearestCentreStave(const TextInterpretationPage& page, int middleY, int except) {
    int best = kNone, bestDistance = INT_MAX;
    for (int s = 0; s < page.staveCount; s++) {
        if (s == except) continue;
        int d = std::abs(StaveMiddle(page.staves[s]) - middleY);
        // The "<=" lets the later stave win: with stave middles at 100 and 200 and an item at 150,
        // both are 50 away and the second is returned.
        if (d <= bestDistance) {
            best = s;
            bestDistance = d;
        }
    }
    return best;
}

// Tempo marks stand above their stave: the stave below the mark's bottom
// nearest to it by bottoms, measured onwards by middles.
int BottomRuleStave(const TextInterpretationPage& page, const ItemView& v) {
    // The first stave below the mark is measured by its bottom, and what is kept is the distance
    // between middles. For a mark with bottom 100 and middle 90, a stave with bottom 160 and
    // middle 140 passes with 60 and leaves 50. A next stave with bottom 300 is 200 away, more than
    // 50, so the first stays chosen.
    int best = kNone, remembered = 65536;
    for (int s = 0; s < page.staveCount; s++) {
        const StaveRecord& st = page.staves[s];
        if (st.bottom <= v.bottom) continue;
        if (st.bottom - v.bottom <= remembered) {
            best = s;
            remembered = std::abs(StaveMiddle(st) - v.MiddleY());
        }
    }
    return best;
}

// The item's middle may lie at most six tenths of the resolution from the stave's middle, and the
// item may not end left of the stave. Multiplying both sides keeps this exact in integers: at a
// resolution of 300 a distance of 180 passes and 181 does not.
bool WithinCentreLimits(const TextInterpretationPage& page, const ItemView& v, int stave) {
    const StaveRecord& s = page.staves[stave];
    int r = InterpretationResolution();
    return std::abs(StaveMiddle(s) - v.MiddleY()) * 10 <= r * 6 && v.right >= s.left;
}

// The neighbour stave a text between two staves belongs to as well.
int SecondStave(const TextInterpretationPage& page, const ItemView& v, int chosen, bool limits) {
    int other = NearestCentreStave(page, v.MiddleY(), chosen);
    if (other == kNone || !InGroup(page, other)) return kNone;
    if (limits && !WithinCentreLimits(page, v, other)) return kNone;
    // The lower index is taken as the upper stave, so the gap comes out right only while the
    // page's staves run from top to bottom.
    const StaveRecord& a = page.staves[std::min(other, chosen)];
    const StaveRecord& b = page.staves[std::max(other, chosen)];
    int gapMiddle = (a.bottom + b.top) / 2;
    // The text must be at least as near the middle of the gap as the middle of its own stave. For
    // staves at 100 to 140 and 200 to 240, with the upper one's middle at 120, the gap's middle is
    // 170. A text at 150 is 20 from it and 30 from the stave, so it belongs to both; one at 140 is
    // 30 and 20 away and stays with the upper stave.
    if (std::abs(v.MiddleY() - gapMiddle) > std::abs(v.MiddleY() - StaveMiddle(page.staves[chosen])))
        return kNone;
    return other;
}

// The index counts in the page's notes, or in its symbols when isRest is set. The two must be set
// together, or Attach would mark an entry of the wrong table.
struct Choice {
    int index = kNone;
    bool isRest = false;
};

// The live note of the staff (or of either staff) nearest by `distance`; a
// note on the second staff counts `penalty` farther. The first of equals wins.
template <typename Distance>
int NearestNote(const TextInterpretationPage& page, int stave, int second, int penalty, Distance distance) {
    int best = kNone;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < *page.noteCount; i++) {
        const NoteRecord& n = page.notes[i];
        // A note without room is passed over here, so the text goes to the nearest note that still
        // has some.
        if (!interpret::IsLiveNote(n) || !interpret::NoteHasRoom(n)) continue;
        const bool own = stave != kNone && n.staff == StaffOf(page, stave);
        if (!own && !(second != kNone && n.staff == StaffOf(page, second))) continue;
        // A note the distance refuses stays refused on the second staff too
        // (the penalty once turned its -1 into a distance).
        long d = distance(n);
        if (d < 0) continue;
        if (!own) d += penalty;
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Rests are measured between left edges, and the first of equals wins. Unlike NearestNote, this
// needs a real stave, because it is looked up without a test for kNone.
int NearestRest(const TextInterpretationPage& page, int stave, int second, int penalty, int left,
                long* distanceOut) {
    int best = kNone;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < *page.symbolCount; i++) {
        const SymbolRecord& s = page.symbols[i];
        if (!interpret::IsRest(s) || !interpret::SymbolHasRoom(s)) continue;
        long d;
        if (s.staff == StaffOf(page, stave))
            d = std::abs(s.left - left);
        else if (second != kNone && s.staff == StaffOf(page, second))
            d = std::abs(s.left - left) + penalty;
        else
            continue;
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    // With no rest found the distance is LONG_MAX, so a caller that compares it with a note's
    // distance sees the rest as infinitely far.
    if (distanceOut) *distanceOut = bestDistance;
    return best;
}

// The index must not be kNone here; callers settle that before they attach.
bool Attach(TextInterpretationPage& page, const Choice& c, int16_t kind, int32_t reference) {
    return c.isRest ? interpret::AttachToSymbol(page, c.index, kind, reference)
                    : interpret::AttachToNote(page, c.index, kind, reference);
}

// The text test of a member; writes the normalised text. True when it passes.
bool TextTest(Member m, ItemView& v, wchar_t* out, int capacity) {
    RECT box = BoxOf(v);
    switch (m) {
    case Member::kExpression: return MatchExpressionWords(v.text, box, out, capacity);
    case Member::kTechnique: return MatchTechniqueWords(v.text, box, out, capacity);
    case Member::kTempo: return MatchTempoWords(v.text, box, out, capacity);
    // The remaining members have no word matcher and are tested in their own procedures.
    default: return false;
    }
}

// Under ink conversion the requested type decides who may take an item. Fingering accepts lyric
// syllables too, because a handwritten number may arrive as one; RecogniseFingeringItem then
// applies stricter tests to it.
bool InkTakes(Member m, const ItemView& v) {
    int own = InfoOf(m).type;
    if (m == Member::kFingering)
        return v.requestedType == kTextItemFingering || v.requestedType == kTextLyricSyllable;
    return v.requestedType == own;
}

// Expression, technique and tempo: the word members.
bool RecogniseWords(TextInterpretationPage& page, TextItemRef ref, Member m, bool forced) {
    ItemView v = interpret::ViewOf(page.items, ref);
    const MemberInfo info = InfoOf(m);
    // Protected items are refused for technique and tempo. An expression may take one unless it
    // was requested as a lyric syllable.
    if (v.Protected() && !(m == Member::kExpression && v.requestedType != kTextLyricSyllable)) return false;
    if (InkConversionFlag && !InkTakes(m, v)) return false;
    // An item already requested as this type skips the word matcher and the distance limits; its
    // text is taken as it stands.
    const bool asked = v.requestedType == info.type;
    wchar_t normalised[kTextScratch] = {};
    if (asked) {
        CopyItemText(v.text, normalised, kTextScratch);
    } else if (!TextTest(m, v, normalised, kTextScratch)) {
        return false;
    }
    // A lone capital F can be a chord symbol or a dynamic. The chord recogniser is tried first,
    // and only when it declines does the letter go on as an expression, to be lowercased to "f"
    // below.
    if (m == Member::kExpression && std::wcscmp(normalised, L"F") == 0 && RecogniseChordSymbolItem(page, ref))
        return true;
    // An expression whose words matched stays claimed even when no stave suits it, while technique
    // and tempo return false in the same place.
    const bool claimsAlways = m == Member::kExpression;

    int stave = m == Member::kTempo ? BottomRuleStave(page, v) : NearestCentreStave(page, v.MiddleY(), kNone);
    // A requested tempo mark that lies below the bottom of the last stave has no stave under the
    // bottom rule, so it falls back to the nearest centre.
    if (stave == kNone && m == Member::kTempo && v.requestedType == kTextItemTempo)
        stave = NearestCentreStave(page, v.MiddleY(), kNone);
    if (stave == kNone || !InGroup(page, stave)) return claimsAlways;
    if (!asked) {
        bool within;
        if (m == Member::kTempo) {
            const StaveRecord& s = page.staves[stave];
            // The gap from the mark's bottom to the stave's top may be at most one resolution. A
            // mark that reaches into the stave gives a negative gap and passes.
            within = s.top - v.bottom <= InterpretationResolution() && v.right >= s.left;
        } else {
            within = WithinCentreLimits(page, v, stave);
        }
        if (!within) return claimsAlways;
    }
    // A tempo mark belongs to one stave only. For the others a requested item is also freed from
    // the limits on the second stave.
    int second = m == Member::kTempo ? kNone : SecondStave(page, v, stave, !asked);
    // One staff space is the handicap for notes and rests of the second stave.
    int space = StaffSpace(page, stave);
    const int left = v.left;
    auto byLeft = [left](const NoteRecord& n) { return long(std::abs(n.left - left)); };

    Choice c;
    if (m == Member::kTempo) {
        // For tempo, notes and rests compete: a rest wins only when strictly nearer. With a note
        // and a rest both 40 away the note is taken; with the rest at 39, the rest.
        c.index = NearestNote(page, stave, kNone, 0, byLeft);
        long noteDistance = c.index == kNone ? LONG_MAX : byLeft(page.notes[c.index]);
        long restDistance = LONG_MAX;
        int rest = NearestRest(page, stave, kNone, 0, left, &restDistance);
        if (rest != kNone && restDistance < noteDistance) c = {rest, true};
        if (c.index == kNone) return false;
    } else {
        c.index = NearestNote(page, stave, second, space, byLeft);
        // For expression and technique a rest is considered only when no note can take the text,
        // however near the rest stands.
        if (c.index == kNone) c = {NearestRest(page, stave, second, space, left, nullptr), true};
        if (c.index == kNone) return true;  // claimed, left for nothing
    }

    if (m == Member::kExpression) LowercaseText(normalised);
    // The item's text is replaced only now that a note or rest has been found, so the returns for
    // want of a stave or a note come before this write.
    CopyItemText(normalised, v.text, v.capacity);
    Attach(page, c, info.kind, ref.Reference());
    TextReadingSetting setting = m == Member::kExpression  ? kReadExpressions
                                 : m == Member::kTechnique ? kReadTechniques
                                                           : kReadTempos;
    // With its reading switched off the item is still claimed, but ends as discarded instead of
    // taking the member's type.
    if (!forced && !TextReadingOn(setting)) {
        v.type = kTextDiscarded;
        return true;
    }
    // Unprotected texts lying over the box are marked discarded. The item itself escapes because
    // the overlap test passes over protected items, and the discard mode never refuses, so the
    // result need not be looked at.
    if (m == Member::kExpression && v.Protected()) {
        RECT box = BoxOf(v);
        AbsorbOverlappingTexts(page.items, box, v.text, v.capacity, AbsorbMode::kDiscard);
    }
    v.type = info.type;
    return true;
}

// Chord symbols stand above their stave: the nearest stave whose top lies
// below the symbol's top.
int TopRuleStave(const TextInterpretationPage& page, const ItemView& v, const wchar_t* corrected,
                 int* distance, int* firstBelow) {
    const int K = InterpretationResolution() / 6;
    // Looked up in the raw text, because the corrected one may already show "D" where an O was
    // read.
    const bool rawHasO = std::wcschr(v.text, L'O') || std::wcschr(v.text, L'o');
    int choice = kNone, firstBelowTop = INT_MAX;
    *distance = INT_MAX;
    *firstBelow = kNone;
    for (int s = 0; s < page.staveCount; s++) {
        const StaveRecord& st = page.staves[s];
        if (st.top > v.top && st.top < firstBelowTop) {
            firstBelowTop = st.top;
            *firstBelow = s;
        }
        bool firstOfSystem = s == 0 || page.staves[s - 1].system != st.system;
        bool candidate = v.top < st.top;
        if (!firstOfSystem) {
            // A lone "A" or an "O"-read "D" between the staves of a system is
            // a misread mark, never a chord of the lower stave.
            if (std::wcscmp(corrected, L"A") == 0) continue;
            if (std::wcscmp(corrected, L"D") == 0 && rawHasO) continue;
            const StaveRecord& above = page.staves[s - 1];
            // A symbol less than K below a tablature, or starting above its bottom, is kept from
            // the next stave of the same system. At a resolution of 300 K is 50, so a symbol
            // starting 30 below the tablature is not given to the stave under it.
            if (above.kind == kStaveTablature && v.top - above.bottom < K) candidate = false;
        }
        if (candidate && st.top - v.top <= *distance) {
            choice = s;
            *distance = st.top - v.top;
        }
        bool lastOfSystem = s + 1 == page.staveCount || page.staves[s + 1].system != st.system;
        // The last tablature of a system may also take a symbol just beneath it. With its bottom
        // at 500 and K at 50, a symbol from 520 to 550 starts 20 below; it wins if 50, the reach
        // to its bottom, does not exceed the best distance so far, and 20 is handed back.
        if (st.kind == kStaveTablature && lastOfSystem && st.bottom < v.bottom && v.top - st.bottom < K &&
            v.bottom - st.bottom <= *distance) {
            choice = s;
            *distance = v.top - st.bottom;
        }
    }
    return choice;
}

bool RecogniseChord(TextInterpretationPage& page, TextItemRef ref) {
    ItemView v = interpret::ViewOf(page.items, ref);
    if (!TextReadingOn(kReadChordSymbols)) return false;
    if (InkConversionFlag && v.requestedType != kTextItemChordSymbol) return false;
    const bool asked = v.requestedType == kTextItemChordSymbol;
    wchar_t corrected[kTextScratch] = {};
    if (!InkConversionFlag) {
        int firstSpace = StaffSpace(page, page.firstStave);
        // A symbol must start at least two staff spaces inside the first stave: with that stave's
        // left at 100 and a space of 20, anything left of 140 is refused.
        if (v.left < page.staves[page.firstStave].left + 2 * firstSpace) return false;
        int length = int(std::wcslen(v.text));
        if (asked) {
            CopyItemText(v.text, corrected, kTextScratch);
        } else {
            // The length is checked before the correction runs; a requested chord symbol skips
            // both.
            if (length > kMaxMemberText) return false;
            int corrections = CorrectChordSymbolText(v.text, length, corrected);
            // A negative result refuses the text. A protected item passes with one correction at
            // most.
            if (corrections < 0 || (v.Protected() && corrections >= 2)) return false;
        }
    } else {
        CopyItemText(v.text, corrected, kTextScratch);
    }
    int distance = 0, firstBelow = kNone;
    int stave = TopRuleStave(page, v, corrected, &distance, &firstBelow);
    if (stave == kNone) return false;
    if (!InkConversionFlag) {
        const StaveRecord& s = page.staves[stave];
        if (distance > InterpretationResolution() || v.right < s.left) return false;
        // When the chosen stave is not the one directly below, the symbol would jump over a stave
        // that was ruled out for it, so it is refused. A symbol under a tablature is exempt, as it
        // starts below that stave's top.
        if (stave != firstBelow && v.top < s.top) return false;
    }
    // A stave outside the group claims the symbol without attaching it or changing its text.
    if (!InGroup(page, stave)) return true;
    const int left = v.left;
    auto byLeft = [left](const NoteRecord& n) { return long(std::abs(n.left - left)); };
    Choice c{NearestNote(page, stave, kNone, 0, byLeft), false};
    long noteDistance = c.index == kNone ? LONG_MAX : byLeft(page.notes[c.index]);
    long restDistance = LONG_MAX;
    int rest = NearestRest(page, stave, kNone, 0, left, &restDistance);
    // As with tempo marks, a rest must be strictly nearer than the note to win.
    if (rest != kNone && restDistance < noteDistance) c = {rest, true};
    if (c.index == kNone) return false;
    CopyItemText(corrected, v.text, v.capacity);
    Attach(page, c, kAttachChordSymbol, ref.Reference());
    if (v.Protected()) {
        RECT box = BoxOf(v);
        AbsorbOverlappingTexts(page.items, box, v.text, v.capacity, AbsorbMode::kDiscard);
    }
    v.type = kTextItemChordSymbol;
    return true;
}

// A number 1..max from a text of at most 15 characters read with
// letters-as-digits; `dropAccidentals` first removes "#" and "b". -1 otherwise.
int ReadSmallNumber(const wchar_t* text, int max, bool dropAccidentals) {
    // This must come before the copy, whose buffer holds just this many characters and the
    // terminator.
    if (std::wcslen(text) > size_t(kMaxMemberText)) return -1;
    wchar_t copy[kMaxMemberText + 1] = {};
    int n = 0;
    for (const wchar_t* p = text; *p; p++) {
        if (dropAccidentals && (*p == L'#' || *p == L'b')) continue;
        copy[n++] = *p;
    }
    LettersToDigits(copy);
    // Reached by an empty text, and by one made only of accidentals when these are dropped.
    if (n == 0) return -1;
    int value = 0;
    for (int i = 0; i < n; i++) {
        if (copy[i] < L'0' || copy[i] > L'9') return -1;
        // The cap keeps fifteen digits from overflowing the int. A capped value stays at 100000,
        // above any maximum passed in this file, so it cannot slip through as a small number.
        value = std::min(value * 10 + (copy[i] - L'0'), 100000);
    }
    return value >= 1 && value <= max ? value : -1;
}

bool RecogniseFingeringItem(TextInterpretationPage& page, TextItemRef ref) {
    if (ref.isLong) return false;
    ItemView v = interpret::ViewOf(page.items, ref);
    if (!TextReadingOn(kReadFingering) || std::wcslen(v.text) > size_t(kMaxMemberText)) return false;
    if (v.Protected()) return false;
    if (InkConversionFlag && !InkTakes(Member::kFingering, v)) return false;
    const bool inkSyllable = InkConversionFlag && v.requestedType == kTextLyricSyllable;
    if (inkSyllable) {
        // A handwritten syllable counts as fingering only as a number from 2 to 10, with no
        // accidentals dropped; a lone 1 is refused. Other items need 1 to 9, and there "b3" reads
        // as 3.
        int number = ReadSmallNumber(v.text, 10, false);
        if (number < 2) return false;
    } else if (v.requestedType != kTextItemFingering && ReadSmallNumber(v.text, 9, true) < 1) {
        return false;
    }
    int stave = NearestCentreStave(page, v.MiddleY(), kNone);
    if (stave == kNone || !InGroup(page, stave)) return false;
    // A handwritten page or a requested fingering is not held to the centre limits, for either
    // stave.
    const bool limits = !page.handwrittenPage && v.requestedType != kTextItemFingering;
    if (limits && !WithinCentreLimits(page, v, stave)) return false;
    int second = SecondStave(page, v, stave, limits);
    int space = StaffSpace(page, stave);
    const int left = v.left, right = v.right, middle = v.MiddleX(), top = v.top, bottom = v.bottom;
    // On a handwritten page the number need not overlap the note horizontally; the nearest centre
    // is enough.
    const bool anyNote = page.handwrittenPage;
    // Between two staves a number goes to the note whose head or stem it
    // stands nearest, up or across: a tuplet's 3 over a lower stave's beam,
    // a little nearer the upper stave's middle, went to a grace note there.
    const bool between = second != kNone;
    auto overlapping = [=, &page](const NoteRecord& n) {
        if (!anyNote && !(n.left <= right && left <= n.right)) return -1L;
        long across = std::abs((n.left + n.right) / 2 - middle);
        if (!between) return across;
        // The slot picks the stem length by direction and side: 0 and 1 for stems up, 2 and 3 for
        // stems down, the odd ones on the right.
        const int slot = (n.stemDown ? 2 : 0) + (n.stemRight ? 1 : 0);
        const int stem =
            std::max<int>(0, n.stemLength[slot]) * (n.space > 0 ? n.space : StaffSpace(page, stave));
        // Lengths are in staff spaces, and the note's reach is its head extended by the stem. A
        // head from 300 to 310 with a stem up of 3 spaces of 20 reaches up to 240, so a number
        // ending at 220 is 20 away vertically, not 80. Inside the reach the vertical part is 0.
        const int reachTop = n.stemDown ? n.top : n.top - stem;
        const int reachBottom = n.stemDown ? n.bottom + stem : n.bottom;
        return across + std::max({0, reachTop - bottom, top - reachBottom});
    };
    int note = NearestNote(page, stave, second, space, overlapping);
    if (note == kNone) return false;
    // A number taller than four staff spaces is refused, except under ink conversion: with a space
    // of 20, 80 passes and 81 does not.
    if (!InkConversionFlag && v.Height() > 4 * space) return false;
    if (inkSyllable) {
        int leftmost = kNone;
        for (int i = 0; i < *page.noteCount; i++) {
            const NoteRecord& n = page.notes[i];
            bool onStaves =
                n.staff == StaffOf(page, stave) || (second != kNone && n.staff == StaffOf(page, second));
            if (onStaves && (leftmost == kNone || n.left < page.notes[leftmost].left)) leftmost = i;
        }
        // A handwritten number that ends before the first note of its staves begins is not
        // fingering.
        if (note == leftmost && v.right < page.notes[leftmost].left) return false;
    }
    interpret::AttachToNote(page, note, kAttachFingering, ref.Reference());
    v.type = kTextItemFingering;
    return true;
}

bool RecogniseBarNumberItem(TextInterpretationPage& page, TextItemRef ref) {
    ItemView v = interpret::ViewOf(page.items, ref);
    if (InkConversionFlag || v.Protected()) return false;
    if (ReadSmallNumber(v.text, 9999, false) < 1) return false;
    int stave = NearestCentreStave(page, v.MiddleY(), kNone);
    if (stave == kNone || !InGroup(page, stave)) return false;
    const StaveRecord& s = page.staves[stave];
    const int r = InterpretationResolution();
    // The number must lie wholly above the stave, with its middle within six tenths of the
    // resolution of the stave's middle.
    if (v.bottom >= s.top || std::abs(StaveMiddle(s) - v.MiddleY()) * 10 > r * 6) return false;
    // The number may start up to half a resolution inside the stave, or left of it. Farther in, it
    // must be centred within half a resolution of a symbol on that staff with a code from 48 to
    // 57.
    if ((v.left - s.left) * 2 > r) {
        bool byClef = false;
        for (int i = 0; i < *page.symbolCount && !byClef; i++) {
            const SymbolRecord& sym = page.symbols[i];
            if (sym.staff == StaffOf(page, stave) && sym.code >= 48 && sym.code <= 57 &&
                std::abs((sym.left + sym.right) / 2 - v.MiddleX()) * 2 <= r)
                byClef = true;
        }
        if (!byClef) return false;
    }
    int before = kNone, first = kNone;
    for (int i = 0; i < *page.noteCount; i++) {
        const NoteRecord& n = page.notes[i];
        if (!interpret::IsLiveNote(n) || !interpret::NoteHasRoom(n) || n.staff != StaffOf(page, stave))
            continue;
        if (n.left < v.left && (before == kNone || n.left > page.notes[before].left)) before = i;
        if (first == kNone || n.left < page.notes[first].left) first = i;
    }
    // The number goes to the last note that starts left of it, or to the stave's first note if
    // none does. With notes at 100, 250 and 400, a number at 300 takes the one at 250 and a number
    // at 80 the one at 100.
    int note = before != kNone ? before : first;
    if (note == kNone) return false;
    interpret::AttachToNote(page, note, kAttachBarNumber, ref.Reference());
    v.type = kTextDiscarded;
    return true;
}

bool RecogniseNoteTextItem(TextInterpretationPage& page, TextItemRef ref) {
    ItemView v = interpret::ViewOf(page.items, ref);
    if (v.Protected() || InkConversionFlag || !TextReadingOn(kReadMiscellaneous)) return false;
    // At least three characters with a letter or digit among them are required, which keeps stray
    // marks out.
    if (std::wcslen(v.text) < 3 || interpret::LettersOrDigits(v.text) < 1) return false;
    int stave = NearestCentreStave(page, v.MiddleY(), kNone);
    if (stave == kNone || !InGroup(page, stave) || !WithinCentreLimits(page, v, stave)) return false;
    const int middle = v.MiddleX();
    // Centres are compared rather than left edges, and only the chosen stave's notes are
    // candidates.
    int note = NearestNote(page, stave, kNone, 0, [middle](const NoteRecord& n) {
        return long(std::abs((n.left + n.right) / 2 - middle));
    });
    if (note == kNone) return false;
    interpret::AttachToNote(page, note, kAttachMiscellaneous, ref.Reference());
    v.type = kTextStaffMisc;
    return true;
}

}  // namespace stafftexts

bool RecogniseExpression(TextInterpretationPage& page, TextItemRef item) {
    return stafftexts::RecogniseWords(page, item, stafftexts::Member::kExpression, false);
}
bool RecogniseTechnique(TextInterpretationPage& page, TextItemRef item) {
    return stafftexts::RecogniseWords(page, item, stafftexts::Member::kTechnique, false);
}
bool RecogniseTempo(TextInterpretationPage& page, TextItemRef item) {
    return stafftexts::RecogniseWords(page, item, stafftexts::Member::kTempo, false);
}
// The only entry that passes forced, so a tempo mark keeps its type even with tempo reading off.
bool RecogniseTempoForced(TextInterpretationPage& page, TextItemRef item) {
    return stafftexts::RecogniseWords(page, item, stafftexts::Member::kTempo, true);
}
// Called from RecogniseWords too, for a lone "F", so it must leave a refused item fit to go on as
// an expression.
bool RecogniseChordSymbolItem(TextInterpretationPage& page, TextItemRef item) {
    return stafftexts::RecogniseChord(page, item);
}
bool RecogniseFingering(TextInterpretationPage& page, TextItemRef item) {
    return stafftexts::RecogniseFingeringItem(page, item);
}
bool RecogniseBarNumber(TextInterpretationPage& page, TextItemRef item) {
    return stafftexts::RecogniseBarNumberItem(page, item);
}
bool RecogniseNoteText(TextInterpretationPage& page, TextItemRef item) {
    return stafftexts::RecogniseNoteTextItem(page, item);
}
