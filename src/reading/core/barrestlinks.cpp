// barrestlinks.cpp: bar rests against what lies inside them, and the
// handwriting mode's completion of a bar's keys, rests and bar line.
#include "reading/core/barrestlinks.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "reading/core/staves.h"

namespace {

// Edits a group's symbol and note tables in place. One pass goes through the bar rests and takes
// out a single note or quarter rest inside them, then whole notes lying over the joint of two
// rests. The other pass completes a bar by appending records: keys first, then rests, then bar
// lines. That order counts, because the limits for the rests are measured with the new keys
// already in the table. Appended records go to the end of the table after a check against
// kMaxPageSymbols, so a caller must not expect sorted order.
bool IsKeyCode(int code) { return code >= kSymbolKeyFlats && code <= kSymbolKeyNone; }
bool IsBarLineLinkCode(int code) { return code >= kSymbolBarLine && code <= kSymbolCodaGapBarLine; }
bool IsTimeCode(int code) { return code >= kSymbolTimeDigit0 && code <= kSymbolCutTime; }
bool IsRest(int code) { return code >= kSymbolRest128th && code <= kSymbolMultiBarRest; }

// Removes the one note or quarter rest inside bar rest `b`; true when a
// symbol before b was deleted.
bool DropSingleContent(NoteRecord* notes, int32_t* noteCount, SymbolRecord* symbols, int32_t* count, int b) {
    const SymbolRecord& rest = symbols[b];
    // Both scans stop at a second hit, as two already rule the deletion out.
    int note = -1, notesInside = 0;
    for (int i = 0; i < *noteCount && notesInside < 2; i++) {
        const NoteRecord& n = notes[i];
        // The note must lie wholly within the rest's box, shared edges included.
        if (n.staff != rest.staff || n.duration <= 4 || n.left < rest.left || n.right > rest.right) continue;
        if (notesInside++ == 0) note = i;
    }
    int quarter = -1, quartersInside = 0;
    for (int i = 0; i < *count && quartersInside < 2; i++) {
        const SymbolRecord& q = symbols[i];
        if (q.staff != rest.staff || q.code != kSymbolQuarterRest || q.left < rest.left ||
            q.right > rest.right)
            continue;
        if (quartersInside++ == 0) quarter = i;
    }
    // One note plus one quarter rest makes two, so neither goes.
    if (notesInside + quartersInside != 1) return false;
    if (note >= 0) {
        DeleteNoteRecord(notes, noteCount, note);
        return false;
    }
    DeleteSymbolRecord(symbols, count, quarter);
    // With the bar rest at 5 and the quarter rest at 3, the delete moves the bar rest to 4, and
    // the caller has to step back.
    return quarter < b;
}

void DropWholeNotesAcrossJoints(NoteRecord* notes, int32_t* noteCount, const SymbolRecord* symbols,
                                int32_t count) {
    // A joint is a pair of neighbouring records, so the result depends on the table's order.
    for (int f = 0; f + 1 < count; f++) {
        const SymbolRecord& F = symbols[f];
        const SymbolRecord& G = symbols[f + 1];
        if (F.code != kSymbolFourBarRest || (G.code != kSymbolBreveRest && G.code != kSymbolFourBarRest))
            continue;
        // After a delete the next note has moved to i, so i advances on a kept note alone.
        for (int i = 0; i < *noteCount;) {
            const NoteRecord& n = notes[i];
            // With F ending at 100 and G starting at 104, a note from 96 to 108 lies across; one
            // ending at 104 doesn't, since it must pass G's left edge.
            bool across = n.staff == F.staff && n.duration == kDurationWhole && n.right >= F.right &&
                          n.left < F.right && n.left <= G.left && G.left < n.right && n.step >= 13 &&
                          n.step <= 15;
            if (across)
                DeleteNoteRecord(notes, noteCount, i);
            else
                i++;
        }
    }
}

// Touching counts: 10 to 20 overlaps 20 to 30.
bool Overlap(const SymbolRecord& a, int left, int right) { return a.left <= right && a.right >= left; }

bool HasKeyOverlapping(const SymbolRecord* symbols, int32_t count, int staff, int left, int right) {
    for (int i = 0; i < count; i++)
        if (symbols[i].staff == staff && IsKeyCode(symbols[i].code) && Overlap(symbols[i], left, right))
            return true;
    return false;
}

// staffInSystem counts from 1, the records' staff from 0.
int StaffOfStave(const StaveRecord& s) { return s.staffInSystem - 1; }

// Copies the keys of each of two staves to the other where it has none there.
int CopyKeysBetweenTwoStaves(SymbolRecord* symbols, int32_t* count, const StaveRecord* staves) {
    // Both directions look at the records present on entry, so a key copied to the second staff
    // isn't copied back, nor does it block another copy.
    int added = 0, original = *count;
    for (int side = 0; side < 2; side++) {
        int from = StaffOfStave(staves[side]), to = StaffOfStave(staves[1 - side]);
        for (int i = 0; i < original; i++) {
            const SymbolRecord& k = symbols[i];
            if (k.staff != from || !IsKeyCode(k.code) ||
                HasKeyOverlapping(symbols, original, to, k.left, k.right))
                continue;
            if (*count >= kMaxPageSymbols) return added;
            symbols[*count] = k;
            symbols[*count].staff = int16_t(to);
            (*count)++;
            added++;
        }
    }
    return added;
}

// The result is both the number of staves in the first system and the index after it; with no
// staves it is 0 and staves[0] is not read.
int FirstSystemEnd(const StaveRecord* staves, int staveCount) {
    int n = 0;
    while (n < staveCount && staves[n].system == staves[0].system) n++;
    return n;
}

int AddBarKey(SymbolRecord* symbols, int32_t* count, const StaveRecord* staves, int staveCount,
              const HandwrittenKey& key) {
    static const int16_t kKindCodes[3] = {kSymbolKeyNone, kSymbolKeySharps, kSymbolKeyFlats};
    int added = 0;
    for (int s = 0; s < FirstSystemEnd(staves, staveCount); s++) {
        int staff = StaffOfStave(staves[s]);
        if (HasKeyOverlapping(symbols, *count, staff, key.box[0], key.box[2])) continue;
        if (*count >= kMaxPageSymbols) break;
        AppendSymbolRecord(staves, staveCount, symbols, *count, key.box, key.confidence, staff, s);
        // Kinds outside 0 to 2 fall back to naturals.
        symbols[*count].code = kKindCodes[key.kind >= 0 && key.kind <= 2 ? key.kind : 0];
        symbols[*count].value = key.accidentals;
        (*count)++;
        added++;
    }
    return added;
}

// A bar's own symbol: the left end of the bar's closing clef or bar line, and
// the right end of what stands before it.
void BarLimits(const SymbolRecord* symbols, int32_t count, int barLimitX, int* a, int* b) {
    *a = barLimitX;
    for (int i = 0; i < count; i++) {
        const SymbolRecord& r = symbols[i];
        bool closing = (r.code >= kSymbolFrenchViolinClef && r.code <= kSymbolClefAgain) ||
                       (r.code >= 80 && r.code <= 87) || (r.code >= kSymbolBarLine && r.code <= 56);
        // A clef at the bar's start must not count as its end: with a limit of 1000, the symbol's
        // right edge has to lie beyond 750.
        if (closing && r.right > barLimitX * 3 / 4) *a = std::min(*a, int(r.left));
    }
    *b = 0;
    // Needs the final a, so it can't be merged with the loop above; b stays 0 when nothing starts
    // before a.
    for (int i = 0; i < count; i++)
        if (symbols[i].left < *a) *b = std::max(*b, int(symbols[i].right));
}

void ClearedRecord(SymbolRecord& r, int code, int left, int right, const StaveRecord& s, int derived) {
    std::memset(&r, 0, sizeof r);
    r.code = int16_t(code);
    r.left = int16_t(left);
    r.right = int16_t(right);
    r.topRow = 4;
    r.bottomRow = int16_t(2 * s.lineCount + 2);
    r.staff = int16_t(StaffOfStave(s));
    r.derived = uint8_t(derived);
}

int AddRestsOnEmptyStaves(SymbolRecord* symbols, int32_t* count, const StaveRecord* staves, int staveCount,
                          const NoteRecord* notes, int32_t noteCount, int a, int b) {
    // One such bar line anywhere in the table keeps rests off all staves.
    for (int i = 0; i < *count; i++)
        if (symbols[i].code == kSymbolCodaGapBarLine) return 0;
    int added = 0, original = *count;
    for (int s = 0; s < FirstSystemEnd(staves, staveCount); s++) {
        int staff = StaffOfStave(staves[s]);
        bool filled = false;
        // A note above the accepted doubt leaves its staff empty for this purpose.
        for (int i = 0; i < noteCount && !filled; i++)
            filled = notes[i].staff == staff && notes[i].doubt <= kDoubtAccepted;
        for (int i = 0; i < original && !filled; i++)
            filled = symbols[i].staff == staff && IsRest(symbols[i].code);
        if (filled || *count >= kMaxPageSymbols) continue;
        // Centred between the limits: a = 900 and b = 100 give 499 to 501.
        int left = (a + b) / 2 - 1;
        SymbolRecord& r = symbols[(*count)++];
        ClearedRecord(r, kSymbolMultiBarRest, left, left + 2, staves[s], 1);
        r.value = 1;
        added++;
    }
    return added;
}

int CloseBar(SymbolRecord* symbols, int32_t* count, const StaveRecord* staves, int staveCount) {
    // The symbol starting furthest right ends the bar. Records with left at 0 or below are passed
    // over, and if no others exist no bar line is added.
    int last = -1;
    for (int i = 0; i < *count; i++)
        if (symbols[i].left > 0 && (last < 0 || symbols[i].left > symbols[last].left)) last = i;
    if (last < 0) return 0;
    int code = symbols[last].code, lastRight = symbols[last].right;
    if (IsBarLineLinkCode(code) || IsKeyCode(code) || IsTimeCode(code)) return 0;
    int added = 0;
    for (int s = 0; s < FirstSystemEnd(staves, staveCount) && *count < kMaxPageSymbols; s++) {
        // Sets StaveLineUnit, which the next line reads.
        SetStaveDrawingUnits(staves, s);
        int left = std::max(int(staves[s].right), lastRight + StaveLineUnit);
        ClearedRecord(symbols[(*count)++], kSymbolBarLine, left, left + 2, staves[s], 0);
        added++;
    }
    return added;
}

}  // namespace

void LinkBarRestSymbols(NoteRecord* notes, int32_t* noteCount, SymbolRecord* symbols, int32_t* count) {
    // A true result means the rest now sits one lower; b-- and the loop's b++ then land on the
    // record after it.
    for (int b = 0; b < *count; b++)
        if (symbols[b].code == kSymbolMultiBarRest && DropSingleContent(notes, noteCount, symbols, count, b))
            b--;
    DropWholeNotesAcrossJoints(notes, noteCount, symbols, *count);
}

int PairKeySymbolsAcrossStaves(SymbolRecord* symbols, int32_t* count, const StaveRecord* staves,
                               int staveCount, const NoteRecord* notes, int32_t noteCount,
                               const HandwrittenKey* key, bool restsOnEmptyStaves, int barLimitX) {
    if (staveCount < 1) return 0;
    int added = 0;
    if (key) {
        // Copying comes first, so that the library's key below goes just to staves still without
        // one at that place.
        if (staveCount == 2 && staves[1].system == staves[0].system)
            added += CopyKeysBetweenTwoStaves(symbols, count, staves);
        if (key->accidentals > 0) added += AddBarKey(symbols, count, staves, staveCount, *key);
    }
    int a, b;
    BarLimits(symbols, *count, barLimitX, &a, &b);
    if (restsOnEmptyStaves)
        added += AddRestsOnEmptyStaves(symbols, count, staves, staveCount, notes, noteCount, a, b);
    return added + CloseBar(symbols, count, staves, staveCount);
}
