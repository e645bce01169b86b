// noterecords.cpp: the note table's primitives.
#include "reading/core/noterecords.h"

#include <algorithm>
#include <cstring>

#include "reading/core/staves.h"

// Works on a flat array of note records whose count the caller holds, and answers questions about
// it: where a step lies against its stave, which heads belong together, which note meets a
// rectangle. The searches walk the whole table and pass over records whose doubt exceeds
// kDoubtAccepted, while the pairwise tests leave that check to their callers. Those tests measure
// in StaveLineUnit, so the drawing units of the notes' stave must be set before they, or the score
// built on them, are used. Either of the two shared flags switches note placement from the stem to
// the head's left edge.
uint8_t HandwrittenPageFlag = 0;
uint8_t TracksLayoutActive = 0;

namespace {

bool RecordAccepted(const NoteRecord& n) { return n.doubt <= kDoubtAccepted; }

bool HasStemSlot(const NoteRecord& n) {
    for (int16_t length : n.stemLength)
        if (length > 0) return true;
    return false;
}

}  // namespace

// Both numbers are subtracted from the line count, so the larger one gives the lower limit: five
// lines give 5 - 19 + 25 = 11 up to 5 - 9 + 25 = 21, and one line gives 10 to 22.
StepRange StaveStepRange(int lineCount) {
    switch (lineCount) {
    case 1: return {4, 16};
    case 2: return {6, 18};
    case 3: return {8, 20};
    default: return {9, 19};
    }
}

bool IsStepInStave(int step, int lineCount) {
    StepRange r = StaveStepRange(lineCount);
    return step >= lineCount - r.last + 25 && step <= lineCount - r.first + 25;
}

bool IsStepBelowStave(int step, int lineCount) {
    return step < lineCount - StaveStepRange(lineCount).last + 25;
}

bool IsStepAboveStave(int step, int lineCount) {
    return step > lineCount - StaveStepRange(lineCount).first + 25;
}

bool AddNoteItem(int16_t code, NoteRecord* notes, int index, const int32_t box[4]) {
    NoteRecord& n = notes[index];
    if (n.itemCount >= kMaxNoteItems) return false;
    // A negative count is treated as zero here and in the update below, so the first mark goes to
    // slot 0 and leaves the count at 1.
    NoteItem& item = n.items[std::max<int>(n.itemCount, 0)];
    item.left = int16_t(box[0]);
    item.top = int16_t(box[1]);
    item.right = int16_t(box[2]);
    item.bottom = int16_t(box[3]);
    item.code = code;
    item.doubt = -5;
    item.staff = n.staff;
    item.weight = kWeightRecognised;
    item.value = 0;
    n.itemCount = int16_t(std::max<int>(n.itemCount, 0) + 1);
    return true;
}

void DeleteNoteRecord(NoteRecord* notes, int32_t* count, int index) {
    if (index < 0 || index >= *count) return;
    // The ranges overlap, hence memmove. With 5 records and index 2, two are moved; deleting the
    // last moves none. A loop that deletes must look at the same index again, since the next
    // record now sits there.
    std::memmove(&notes[index], &notes[index + 1], sizeof(NoteRecord) * size_t(*count - index - 1));
    (*count)--;
}

void MarkChordExtremes(NoteRecord* notes, int32_t count) {
    for (int i = 0; i < count; i++) {
        NoteRecord& a = notes[i];
        if (!RecordAccepted(a)) continue;
        // Both flags start set and a higher or lower mate clears them, so a lone head ends as both
        // extremes and heads on equal steps do not clear each other. Records over the doubt limit
        // keep their old flags.
        a.highestHead = a.lowestHead = 1;
        for (int j = 0; j < count && (a.highestHead || a.lowestHead); j++) {
            const NoteRecord& b = notes[j];
            if (j == i || !RecordAccepted(b) || b.staff != a.staff || b.duration != a.duration ||
                b.stemDown != a.stemDown)
                continue;
            if (!(b.left < a.right && a.left < b.right)) continue;
            if (a.step < b.step) a.highestHead = 0;
            if (b.step < a.step) a.lowestHead = 0;
        }
    }
}

int RelatedNoteScore(const NoteRecord* notes, int32_t count, int index) {
    const NoteRecord& a = notes[index];
    // A whole note scores 0: not even its weight counts.
    if (a.duration == kDurationWhole) return 0;
    int result = a.weight;
    uint32_t bonus = 1;
    for (int j = 0; j < count; j++) {
        const NoteRecord& b = notes[j];
        if (j == index || !RecordAccepted(b) || b.staff != a.staff || b.duration != a.duration) continue;
        if (CompareNoteStems(notes, index, j) == 0) continue;
        result += int(bonus);
        // Weight 10 with three related notes gives 10 + 1 + 2 + 4 = 17. Rotating brings the bit
        // round to 1 after 32 notes, where a plain shift would lose it.
        bonus = (bonus << 1) | (bonus >> 31);
    }
    return result;
}

int FindNoteInBox(const NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                  int firstStave, int x0, int x1, int y0, int y1, int skip, int* longestStem,
                  int* columnSize) {
    int shortest = -1, longest = 0, column = 1;
    for (int i = 0; i < count; i++) {
        const NoteRecord& n = notes[i];
        if (i == skip || !RecordAccepted(n) || n.cue) continue;
        int stave = FindStaveInSystem(staves, staveCount, firstStave, n.staff);
        if (stave < 0) continue;
        // The head is taken as one line spacing tall, measured from its top; the record's own
        // bottom is not used.
        int bottom = n.top + RoundStaveLineSpacing(staves, staveCount, stave);
        if (!(x0 < n.right && n.left < x1 && y0 < bottom && n.top < y1)) continue;
        if (shortest < 0 || n.duration < shortest) shortest = n.duration;
        for (int16_t length : n.stemLength) longest = std::max<int>(longest, length);
        int size = 0;
        for (int j = 0; j < count; j++) {
            const NoteRecord& m = notes[j];
            // Note i counts itself, so the size is at least 1. Cued notes and the `skip` record
            // count here too, although the outer loop passes over them.
            if (RecordAccepted(m) && m.staff == n.staff && m.duration == n.duration && m.left < n.right &&
                n.left < m.right)
                size++;
        }
        column = std::max(column, size);
    }
    if (longestStem) *longestStem = longest;
    if (columnSize) *columnSize = column;
    return shortest;
}

bool FindNoteOverlappingRect(const NoteRecord* notes, int32_t count, int x0, int y0, int x1, int y1,
                             int shortness, bool beamedOnly) {
    for (int i = 0; i < count; i++) {
        const NoteRecord& n = notes[i];
        // Codes grow with length: shortness 0 admits quarters and shorter, shortness 1 only codes
        // up to 4.
        if (!RecordAccepted(n) || n.duration > kDurationQuarter - shortness || (beamedOnly && !n.beamed))
            continue;
        int left, right;
        if (n.stemRight && n.beamsRight) {
            left = right = n.right;
        } else if (n.stemRight) {
            left = n.right - 4 * n.space;
            right = n.right;
        } else if (n.beamsRight) {
            // A flag, unlike a beam, reaches no further than the head beside it.
            left = n.left;
            right = n.left + (n.beamed ? 4 * n.space : 3 * n.space / 2);
        } else {
            left = n.left - 3 * n.space;
            right = n.left;
        }
        if (x0 < right && left < x1 && y0 < n.flagBottom && n.flagTop < y1) return true;
    }
    return false;
}

bool InSameChord(const NoteRecord* notes, int i, int j) {
    const NoteRecord& a = notes[i];
    const NoteRecord& b = notes[j];
    if (a.staff != b.staff) return false;
    int u = StaveLineUnit;
    // Heads on the same side of their stems: with u = 3 the left edges may differ by up to 6.
    // Duration and doubt play no part in this test.
    if (std::abs(a.left - b.left) <= 2 * u && a.stemRight == b.stemRight) return true;
    // The left-hand head: smaller left; on equal left the lower head (note i on equal steps).
    bool aLeft = a.left < b.left || (a.left == b.left && a.step <= b.step);
    const NoteRecord& l = aLeft ? a : b;
    const NoteRecord& r = aLeft ? b : a;
    // Heads on either side of one stem: the left head has its stem at its right, the other at its
    // left, and the gap between them is at most two units.
    return l.right >= r.left - 2 * u && l.stemRight == 1 && r.stemRight == 0;
}

int CompareNoteStems(const NoteRecord* notes, int i, int j) {
    const NoteRecord& ni = notes[i];
    const NoteRecord& nj = notes[j];
    if (ni.staff != nj.staff) return 0;
    int u = StaveLineUnit;
    // On equal steps note j counts as the upper one; on equal left edges p is the lower one.
    const NoteRecord& upper = ni.step > nj.step ? ni : nj;
    const NoteRecord& lower = ni.step > nj.step ? nj : ni;
    const NoteRecord& p = upper.left < lower.left ? upper : lower;
    const NoteRecord& q = &p == &upper ? lower : upper;
    bool upperStemlessWhole = upper.duration == kDurationWhole && !HasStemSlot(upper);
    bool lowerStemlessWhole = lower.duration == kDurationWhole && !HasStemSlot(lower);
    bool shared = false, across = false;
    // A stemless whole note has no slot to match, so for it the distances below decide alone.
    if (lowerStemlessWhole) {
        shared = across = true;
    } else if (upperStemlessWhole) {
        across = true;
    } else {
        for (int s = 0; s < 4; s++)
            if (upper.stemLength[s] > 0 && lower.stemLength[s] > 0) shared = true;
        across = (p.stemLength[1] > 0 && q.stemLength[0] > 0) || (p.stemLength[3] > 0 && q.stemLength[2] > 0);
    }
    // Tested first, so close heads give 1 even when `across` holds. With u = 3, left edges 100 and
    // 108 pass (8 < 9). Edges 100 and 112 do not, but if `across` holds and p.right is 110, then
    // 110 >= 106 gives 3 when note i is at 100.
    if ((shared || upperStemlessWhole) && q.left - p.left < 3 * u) return 1;
    if (across && p.right >= q.left - 2 * u) return ni.left <= nj.left ? 3 : 2;
    return 0;
}

int GetNoteAnchorX(const NoteRecord* notes, int index, int unit) {
    const NoteRecord& n = notes[index];
    if (n.duration > kDurationHalf || HandwrittenPageFlag || TracksLayoutActive) return n.left;
    int slot = (n.stemDown ? 2 : 0) + (n.stemRight ? 1 : 0);
    if (n.stemLength[slot] <= 0) return n.left;
    // The mask drops the support held in the high byte. An offset of 4 * unit is the head edge
    // itself; with unit 3, right edge 120 and offset 8 the stem is at 120 - 8 + 12 = 124.
    int offset = n.stemOffset[slot] & 0xFF;
    return n.stemRight ? n.right - offset + 4 * unit : n.left + offset - 4 * unit;
}
