// staffnames.cpp: the staff slots of a page's staves and the printed
// instrument names that name them (see interpretation.h).
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <type_traits>

#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "reading/core/staves.h"
#include "resources/resourceids.h"
#include "score/streams.h"
#include "text/interpretation.h"
#include "text/wordlists.h"
#include "text/wordmatch.h"

namespace {

// Index of the last entry in the per-slot tables, the upper bound used when a stave is given its
// slot.
const int kLastSlot = kScoreSlotCount - 1;  // the staff tables' last slot
// Marks a stave that no name has tied to a slot yet. Slots are never negative, so such a stave
// never makes a slot look taken.
const int kNoSlot = -1;
// Start value for the best score. Accepted scores are 0 to 2, so a best score still at 100 means
// that no list entry matched.
const int kNoMatchScore = 100;
const int kWorstMatch = 3;  // a name must match at a score below this
// Used twice: as the cost of a letter that matches nothing nearby, and as the highest running cost
// before a comparison is given up.
const int kWorstStepCost = 2;

struct SystemSpan {
    int first = 0, count = 0;
};

// Walks back to the first stave with the same system number, then forward to the last one. It
// needs the staves of a system to lie next to each other in the array.
SystemSpan SystemOf(const StaveRecord* staves, int count, int stave) {
    SystemSpan span{stave, 0};
    while (span.first > 0 && staves[span.first - 1].system == staves[stave].system) span.first--;
    while (span.first + span.count < count && staves[span.first + span.count].system == staves[stave].system)
        span.count++;
    return span;
}

// The first system with the most staves.
SystemSpan BiggestSystem(const StaveRecord* staves, int count) {
    SystemSpan best;
    for (int i = 0; i < count;) {
        SystemSpan s = SystemOf(staves, count, i);
        // The strict comparison keeps the earlier system on a tie. A page without staves gives an
        // empty span.
        if (s.count > best.count) best = s;
        i = s.first + s.count;
    }
    return best;
}

// The stave itself is left out, so a slot it already holds does not count against it.
bool SlotTakenInSystem(const StaveRecord* staves, int count, int stave, int slot) {
    SystemSpan s = SystemOf(staves, count, stave);
    for (int i = s.first; i < s.first + s.count; i++)
        if (i != stave && staves[i].staffInSystem == slot) return true;
    return false;
}

// The printable characters, with the digits OCR reads for O, I and S.
std::wstring CleanInstrumentText(const wchar_t* text) {
    std::wstring clean;
    for (; *text; text++) {
        wchar_t c = *text;
        if (!((c >= 32 && c <= 126) || c >= 160)) continue;
        if (c == L'0') c = L'O';
        if (c == L'1') c = L'I';
        if (c == L'5') c = L'S';
        clean += c;
    }
    return clean;
}

// Letters outside a to z stay as they are, so accented letters must match exactly, case included.
wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - 32) : c; }

bool IsSmallStave(const StaveRecord& s) {
    // The line count is an index into the table of typical heights, so it is clamped first. A
    // typical height of 0 gives no measure, and the stave is then not small.
    int line = std::clamp<int>(s.lineCount, 0, kMaxStaveLines);
    int typical = ReadingScore.typicalStaveHeight[line];
    return s.kind != kStaveSpacingFromOthers && typical > 0 && s.bottom - s.top < typical;
}

// Leaves the slot's name alone: AssignStaffInstruments calls this after the names have been
// matched, and clearing them here would lose them.
void ClearSlotSettings(int slot) {
    StaveAttributes.tablature[slot] = 0;
    StaveAttributes.smallStave[slot] = false;
    StaveAttributes.hidden[slot] = false;
    StaveAttributes.wholeRow[slot] = slot == 0;
    std::fill(std::begin(StaveAttributes.staveNumber[slot]), std::end(StaveAttributes.staveNumber[slot]), 0);
}

void SetSlotName(int slot, const wchar_t* name) {
    std::wcsncpy(StaveAttributes.name[slot], name, kStaveNameChars - 1);
    // wcsncpy writes no terminator when the name fills the buffer, so the last character is set by
    // hand and a longer name is cut.
    StaveAttributes.name[slot][kStaveNameChars - 1] = 0;
}

// A slot fits when line count, tablature and size agree. Size is not compared for a stave of kind
// kStaveSpacingFromOthers.
bool SlotFits(int slot, const StaveRecord& s) {
    bool tab = s.kind == kStaveTablature;
    if (StaveAttributes.lineCount[slot] != s.lineCount || (StaveAttributes.tablature[slot] != 0) != tab)
        return false;
    return s.kind == kStaveSpacingFromOthers || StaveAttributes.smallStave[slot] == IsSmallStave(s);
}

// Numbers the staves of one system (first, S staves) as slots of the page score.
void NumberSystem(StaveRecord* staves, int first, int S) {
    const int count = ReadingScore.staveCount;
    // Slot 0 belongs to the base staff, so staves start at 1.
    int next = 1;
    for (int t = 0; t < S; t++) {
        StaveRecord& s = staves[first + t];
        // A slot left by MatchInstrumentName is followed when it lies beyond the slots already
        // given out; otherwise the stave takes the next one on.
        int start = s.staffInSystem != kNoSlot && s.staffInSystem > next ? s.staffInSystem : next;
        // Exclusive bound that keeps a slot for each stave still to come. With 5 slots and 2
        // staves, the first stave may search up to slot 3, leaving slot 4 for the second.
        int limit = count - S + t + 1;
        int slot = kNoSlot;
        for (int e = start; e < limit && slot == kNoSlot; e++)
            if (SlotFits(e, s)) slot = e;
        // With no full fit, the search settles for a slot that agrees on tablature alone, now up
        // to the end of the score, and failing that takes the starting slot.
        if (slot == kNoSlot) {
            bool tab = s.kind == kStaveTablature;
            for (int e = start; e < count && slot == kNoSlot; e++)
                if ((StaveAttributes.tablature[e] != 0) == tab) slot = e;
            if (slot == kNoSlot) slot = start;
        }
        // Too few slots remain for this stave and those after it, so it moves back to the last
        // slot that leaves room, and earlier staves in the way move down.
        if (count - slot < S - t && slot > t + 1) {
            slot = count - S + t;
            int after = slot;
            for (int u = t - 1; u >= 0; u--) {
                StaveRecord& earlier = staves[first + u];
                if (earlier.staffInSystem < after) break;
                int moved = after - 1;
                // Moving down must not reach the base slot. With count 4 and S 4, a second stave
                // at slot 3 goes back to 4 - 4 + 1 = 1, where the first stave already is; that one
                // would move to 0, so the two are renumbered 1 and 2.
                if (moved < (u > 0 ? 2 : 1)) {
                    for (int v = 0; v < t; v++) staves[first + v].staffInSystem = int16_t(v + 1);
                    slot = t + 1;
                    break;
                }
                earlier.staffInSystem = int16_t(moved);
                after = moved;
            }
        }
        // The tables end at the last slot: a system of more staves than slots
        // shares it rather than writing past them.
        slot = std::clamp(slot, 1, std::min(count - 1, kLastSlot));
        s.staffInSystem = int16_t(slot);
        next = slot + 1;
    }
}

// The key letter of a transposing instrument's name ("Clarinet in Bb" gives
// 'B'), or 0 when the name carries none.
template <typename Char>
wchar_t TranspositionKey(const Char* name, size_t length) {
    for (size_t i = 0; i + 4 <= length; i++) {
        if (name[i] != ' ' || UpperAscii(wchar_t(name[i + 1])) != L'I' ||
            UpperAscii(wchar_t(name[i + 2])) != L'N' || name[i + 3] != ' ')
            continue;
        // Going through the unsigned type keeps a narrow character above 127 from widening to a
        // negative value.
        wchar_t key =
            i + 4 < length ? UpperAscii(wchar_t(static_cast<std::make_unsigned_t<Char>>(name[i + 4]))) : 0;
        return key >= L'A' && key <= L'G' ? key : 0;
    }
    return 0;
}

}  // namespace

// Compares letter by letter, ignoring ASCII case, and returns the cost, 0 for an equal name, or -1
// for no match.
int InstrumentNameCost(const wchar_t* text, const char* name) {
    const size_t textLength = std::wcslen(text), nameLength = std::strlen(name);
    // One letter apart is a misreading, except where it names another key:
    // a printed "Clarinet in Bb" is no clarinet in E flat.
    wchar_t textKey = TranspositionKey(text, textLength), nameKey = TranspositionKey(name, nameLength);
    if (textKey && nameKey && textKey != nameKey) return -1;
    auto letterOf = [](auto* s, size_t length, size_t at) -> wchar_t {
        // Past the end both strings yield a line feed, so an end matches another end and no
        // letter.
        return at < length ? UpperAscii(wchar_t(static_cast<unsigned char>(s[at]))) : L'\n';
    };
    size_t i = 0, k = 0;
    int cost = 0;
    while (k < nameLength) {
        wchar_t a = i < textLength ? UpperAscii(text[i]) : L'\n';
        wchar_t a2 = i + 1 < textLength ? UpperAscii(text[i + 1]) : L'\n';
        wchar_t b = letterOf(name, nameLength, k), b2 = letterOf(name, nameLength, k + 1);
        // A letter found one place off costs 1, anything else 2. The two indexes never realign, so
        // a dropped letter is paid for at each later position: "Vola" against "Viola" reaches 3
        // and fails, while "Flute" against "Flutes" costs 1.
        cost += a == b ? 0 : (a == b2 || a2 == b) ? 1 : kWorstStepCost;
        if (cost > kWorstStepCost) return -1;
        i++;
        k++;
    }
    // Text left over after the name costs 1 a character: "Flute II" against "Flute" gives 3, which
    // the caller turns down.
    return cost + int(textLength > i ? textLength - i : 0) + int(nameLength > k ? nameLength - k : 0);
}

void MatchInstrumentName(const wchar_t* text, int top, int right, int bottom, StaveRecord* staves, int count,
                         int32_t* type, int j, int scorePages) {
    if (InkConversionFlag) return;
    std::wstring clean = CleanInstrumentText(text);
    if (std::none_of(clean.begin(), clean.end(), [](wchar_t c) { return std::iswalpha(wint_t(c)) != 0; }))
        return;
    // The stave the name stands left of, or the pair of staves it stands
    // between (a piano's brace): in both cases wholly left of the staves, so
    // that words between the staves of a system are never taken for names.
    int found = -1;
    bool pair = false;
    for (int s = 0; s < count && found < 0; s++) {
        // The text must end left of the stave; the first stave in page order that qualifies is
        // taken.
        if (staves[s].left <= right) continue;
        if (staves[s].top < bottom && top < staves[s].bottom) {
            found = s;
        } else if (s + 1 < count && staves[s + 1].system == staves[s].system && staves[s].bottom <= top &&
                   bottom <= staves[s + 1].top && staves[s + 1].left > right) {
            found = s;
            pair = true;
        }
    }
    // The caller offers each text to one stave after another, and it is handled just for the stave
    // it stands beside.
    if (found != j) return;

    const wchar_t* best = clean.c_str();
    std::wstring bestName;
    int bestScore = kNoMatchScore;
    for (WordListId id : {kInstrText, kInstrTextD, kInstrTextI}) {
        const WordList* list = GetWordList(id);
        // A list that could not be had is skipped, and an exact match ends the search. On equal
        // scores the earlier entry stays.
        if (!list || bestScore == 0) continue;
        size_t offset = 0;
        const char* entry = nullptr;
        while (bestScore > 0 && NextListWord(*list, &offset, &entry)) {
            int score = InstrumentNameCost(clean.c_str(), entry);
            if (score >= 0 && score < kWorstMatch && score < bestScore) {
                bestScore = score;
                bestName = AnsiToWideTemp(entry, 0);
            }
        }
    }
    // Set only after the search, because assigning to bestName could invalidate a pointer taken
    // earlier. Without a match the cleaned text itself serves as the name.
    if (bestScore < kNoMatchScore) best = bestName.c_str();
    *type = kTextDiscarded;
    std::wstring name = NormaliseWordCase(best);

    StaveRecord& stave = staves[j];
    SystemSpan system = SystemOf(staves, count, j);
    SystemSpan biggest = BiggestSystem(staves, count);
    const int slots = std::min<int>(ReadingScore.staveCount, kScoreSlotCount);
    if (scorePages == 0) {
        // While the score has no pages, names come from the biggest system or system 0; a name
        // elsewhere is discarded without naming a slot.
        if (system.first != biggest.first && stave.system != 0) return;
        int slot = j - system.first + 1;
        // The longest name offered to a slot stays. A name between two staves goes to both: for
        // the second stave of a system these are slots 2 and 3.
        for (int e = slot; e <= slot + (pair ? 1 : 0) && e < slots; e++)
            if (name.size() > std::wcslen(StaveAttributes.name[e])) SetSlotName(e, name.c_str());
        return;
    }
    // On later pages the name selects an existing slot instead. Slots held by other staves of the
    // system are passed over, so two staves with the same name get successive slots of that name.
    // NumberSystem later starts from this choice.
    for (int e = 1; e < slots; e++) {
        if (name != StaveAttributes.name[e] || SlotTakenInSystem(staves, count, j, e)) continue;
        stave.staffInSystem = int16_t(e);
        int lower = e + 1;
        if (pair && j + 1 < count && lower < kScoreSlotCount && !SlotTakenInSystem(staves, count, j, lower)) {
            staves[j + 1].staffInSystem = int16_t(lower);
            // The lower stave of the pair may need the slot just past the end; the score then
            // grows by one, and AssignStaffInstruments sets up the new slot.
            if (lower == ReadingScore.staveCount) {
                SetSlotName(lower, name.c_str());
                ReadingScore.staveCount++;
            }
        }
        return;
    }
}

void AssignStaffInstruments(TextItemTables& items, StaveRecord* staves, int count, int scorePages) {
    if (count <= 0) return;
    SystemSpan biggest = BiggestSystem(staves, count);
    const int oldCount = std::clamp<int>(ReadingScore.staveCount, 0, kScoreSlotCount);
    // One more than the staves of the biggest system, for the base slot: four staves need 5 slots,
    // 0 to 4.
    const int b = std::min(biggest.count + 1, kScoreSlotCount);
    // New names start empty because MatchInstrumentName compares lengths with what is there.
    if (oldCount < b)
        for (int e = oldCount; e < b; e++) StaveAttributes.name[e][0] = 0;
    if (scorePages == 0 || oldCount < b) ReadingScore.staveCount = b;
    // Cleared before matching, or slots left from earlier would count as taken.
    for (int i = 0; i < count; i++) staves[i].staffInSystem = kNoSlot;

    auto offer = [&](int j) {
        auto one = [&](auto& item) {
            // A text used as a name is discarded and must not name a second stave. The others go
            // back to unread on each offer.
            if (item.type == kTextDiscarded) return;
            item.type = kTextUnread;
            if (item.text[0] == kRepeatWordMarker || item.text[0] == kNamedSymbolMarker) return;
            if (TextReadingOn(kReadInstrumentNames))
                MatchInstrumentName(item.text, item.top, item.right, item.bottom, staves, count, &item.type,
                                    j, scorePages);
        };
        for (int i = 0; i < items.longCount; i++) one(items.longItems[i]);
        for (int i = 0; i < items.shortCount; i++) one(items.shortItems[i]);
    };
    // The biggest system goes first, so its names win over equally long ones from system 0.
    for (int j = biggest.first; j < biggest.first + biggest.count; j++) offer(j);
    for (int j = 0; j < count; j++)
        if (j < biggest.first || j >= biggest.first + biggest.count) offer(j);

    // Read again, since matching may have added a slot.
    const int newCount = std::min<int>(ReadingScore.staveCount, kScoreSlotCount);
    // Only slots new to the score are set up; those from earlier pages keep their settings.
    for (int e = oldCount; e < newCount; e++) {
        ClearSlotSettings(e);
        if (e == 0) {
            wchar_t base[kStaveNameChars] = {};
            // A program without its string table (a test) still names the slot.
            if (LoadResourceText(IDS_BASE_STAFF, base, kStaveNameChars) <= 0)
                std::wcsncpy(base, L"Base", kStaveNameChars - 1);
            SetSlotName(0, base);
            continue;
        }
        // Slots beyond the biggest system have no stave there to copy from. Slot 1 takes its
        // settings from that system's first stave.
        if (e > biggest.count) continue;
        const StaveRecord& s = staves[biggest.first + e - 1];
        StaveAttributes.lineCount[e] = s.lineCount;
        StaveAttributes.tablature[e] = s.kind == kStaveTablature ? 1 : 0;
        StaveAttributes.smallStave[e] = IsSmallStave(s);
    }

    // Numbering comes last because SlotFits compares the staves with the settings just filled in.
    for (int i = 0; i < count;) {
        SystemSpan s = SystemOf(staves, count, i);
        NumberSystem(staves, s.first, s.count);
        i = s.first + s.count;
    }
}
