// symbolrecords.cpp: symbol record primitives.
#include "reading/core/symbolrecords.h"

#include <algorithm>
#include <cstring>

#include "reading/core/staves.h"
#include "reading/symbols/classifierdata.h"

// Builds, orders, removes and scores the records of a fixed-size symbol table whose count the
// caller holds. Each append clears its slot first, so fields it does not set are zero; two of them
// check the cap and raise the count, while the box-based one leaves both to its caller. Rows are
// placed so that short staves sit near the middle of the scale: the single line of a one-line
// stave falls on row 8, like the middle line of five. Scoring only reads the table and depends on
// the list ids and spacing stored at append time.
int SymbolRowBase(int lineCount) { return lineCount == 1 ? 4 : lineCount == 2 ? 2 : 0; }

// Confidence 100 gives -5 and 91 gives 4; from 90 down the doubt stays at 5.
int DoubtFromConfidence(int confidence) { return std::min(95 - confidence, 5); }

void AppendSymbolRecord(const StaveRecord* staves, int staveCount, SymbolRecord* symbols, int32_t count,
                        const int32_t box[4], int confidence, int staff, int stave) {
    SymbolRecord& r = symbols[count];
    std::memset(&r, 0, sizeof r);
    const StaveRecord& s = staves[stave];
    int x = box[0];
    int lines = std::max<int>(s.lineCount, 1);
    int line0 = RoundStaveLineOffset(staves, stave, 0, x);
    int space = lines > 1 ? RoundStaveLineOffset(staves, stave, 1, x) - line0
                          : RoundStaveLineSpacing(staves, staveCount, stave);
    r.space = int16_t(space);
    r.confidence = int16_t(confidence);
    r.doubt = int16_t(DoubtFromConfidence(confidence));
    r.left = int16_t(box[0]);
    r.right = int16_t(box[2]);
    // Page y of line k at the box's left edge. Lines outside the stave are extrapolated by whole
    // spaces from the first or last line, so k may be negative or beyond the line count.
    auto lineY = [&](int k) {
        if (k < 0) return s.top + line0 + k * space;
        if (k >= lines)
            return s.top + RoundStaveLineOffset(staves, stave, lines - 1, x) + (k - lines + 1) * space;
        return s.top + RoundStaveLineOffset(staves, stave, k, x);
    };
    int base = SymbolRowBase(s.lineCount);
    r.topRow = int16_t(base);
    for (int k = -1; k <= 6; k++) {
        if (lineY(k) > box[1] + 2) break;
        r.topRow = int16_t(std::clamp(base + 4 + 2 * k, 0, 15));
    }
    r.bottomRow = 15;
    for (int k = 5; k >= -2; k--) {
        if (lineY(k) < box[3] - 2) break;
        r.bottomRow = int16_t(std::clamp(base + 4 + 2 * k, 0, 15));
    }
    r.staff = int16_t(staff);
    r.weight = kWeightRecognised;
    r.staveTopY = int16_t(s.top + line0);
}

bool AppendClassifiedSymbol(SymbolRecord* symbols, int32_t* count, const uint8_t h[8], int x, int w, int row,
                            int staff, int confidence, int high, int low, double halfSpace, int staveTopY) {
    if (*count >= kMaxPageSymbols) return false;
    SymbolRecord& r = symbols[*count];
    std::memset(&r, 0, sizeof r);
    r.confidence = int16_t(confidence);
    // Scales the confidence between the two limits to a doubt of 0 at high and 5 at low: 90
    // between 100 and 80 gives 2. Equal limits would divide by zero, hence the test.
    r.doubt = int16_t(high != low ? (high - confidence) * 5 / (high - low) : 0);
    r.code = int8_t(h[0]);
    r.left = int16_t(x + ((h[2] >> 3) & 1) * w / 8);
    // The edges move in eighths of the width: the right one out by up to 3 and in by up to 7. With
    // w = 16, a low field of 2 in h[2] takes 4 pixels off.
    r.right = int16_t(x + w + ((h[3] >> 6) & 3) * w / 8 - (h[2] & 7) * w / 8);
    // A nonzero byte fixes the rows whatever row was matched: 0xC4 means rows 4 to 12.
    if (h[4]) {
        r.topRow = h[4] & 15;
        r.bottomRow = h[4] >> 4;
    } else {
        r.topRow = int16_t(row);
        r.bottomRow = int16_t(row + 4);
    }
    // Two bits keep the part within 0 to 3, the four slots that merging has.
    r.part = (h[1] >> 4) & 3;
    r.lineOnly = (h[3] >> 1) & 1;
    r.staff = int16_t(staff);
    r.weight = int16_t(2 * ((h[5] >> 1) & 7));
    r.partWeight = (h[5] >> 4) & 7;
    r.leftListId = h[6];
    r.rightListId = h[7];
    r.staveTopY = int16_t(staveTopY);
    r.space = int16_t(2 * halfSpace);
    (*count)++;
    return true;
}

bool AppendBarRestSymbol(SymbolRecord* symbols, int32_t* count, int32_t bars, int left, int right, int staff,
                         double halfSpace, const StaveRecord* staves, int stave) {
    if (*count >= kMaxPageSymbols) return false;
    SymbolRecord& r = symbols[*count];
    std::memset(&r, 0, sizeof r);
    r.code = kSymbolMultiBarRest;
    r.confidence = 100;
    r.value = bars;
    // With no neighbour lists and a weight of 7, the rest enters overlap comparisons at -10 - 7 =
    // -17, ahead of most weakly supported matches.
    r.doubt = -10;
    r.left = int16_t(left);
    r.right = int16_t(right);
    r.topRow = 6;
    r.bottomRow = 10;
    r.weight = 7;
    r.staff = int16_t(staff);
    r.staveTopY = staves[stave].top;
    r.space = int16_t(2 * halfSpace);
    (*count)++;
    return true;
}

void SortSymbolRecords(SymbolRecord* symbols, int32_t count) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int i = 0; i + 1 < count; i++) {
            const SymbolRecord& a = symbols[i];
            const SymbolRecord& b = symbols[i + 1];
            // Both tests are strict; if equal records were swapped, the loop would never end.
            if (b.staff < a.staff || (b.staff == a.staff && b.left < a.left)) {
                std::swap(symbols[i], symbols[i + 1]);
                swapped = true;
            }
        }
    }
}

void DeleteSymbolRecord(SymbolRecord* symbols, int32_t* count, int index) {
    // The ranges overlap, so memmove is needed. Every later index drops by one.
    if (index >= 0 && index < *count - 1)
        std::memmove(&symbols[index], &symbols[index + 1], sizeof(SymbolRecord) * size_t(*count - index - 1));
    if (*count > 0) (*count)--;
}

namespace {
// A neighbour list of the classifier: id n is the n-th list of its side.
bool NeighbourListHolds(const SymbolRecord* symbols, int32_t count, int index, const NeighbourLists& lists,
                        int id, bool leftSide, int* sum) {
    // Ids count from 1, so the 0 of a cleared record means no list.
    if (id < 1 || id > lists.count) return false;
    const SymbolRecord& r = symbols[index];
    // A type code of 0 ends a list that is not full.
    for (int e = 0; e < kNeighbourListEntries && lists.typeCode[id - 1][e] != 0; e++) {
        // A distance of 3 with a space of 10 reaches 30 pixels from the symbol's edge.
        int reach = lists.distance[id - 1][e] * r.space;
        for (int k = 0; k < count; k++) {
            const SymbolRecord& o = symbols[k];
            if (k == index || o.staff != r.staff || o.code != lists.typeCode[id - 1][e]) continue;
            bool near = leftSide ? o.right >= r.left - reach && o.right <= r.left
                                 : o.left >= r.right && o.left <= r.right + reach;
            if (near) {
                *sum += lists.weight[id - 1][e];
                // An entry counts once, however many neighbours satisfy it.
                break;
            }
        }
    }
    return true;
}
}  // namespace

int ScoreSymbolNeighbours(const SymbolRecord* symbols, int32_t count, int index) {
    const SymbolRecord& r = symbols[index];
    int sum = 0;
    NeighbourListHolds(symbols, count, index, gSymbolClassifierTables.left, r.leftListId, true, &sum);
    NeighbourListHolds(symbols, count, index, gSymbolClassifierTables.right, r.rightListId, false, &sum);
    if (r.code >= kSymbolBarLine && r.code <= kSymbolCodaGapBarLine) {
        bool upper = false, other = false;
        for (int k = 0; k < count; k++) {
            const SymbolRecord& o = symbols[k];
            if (k == index || o.staff != r.staff || o.code < kSymbolTimeDigit0 ||
                o.code > kSymbolTimeDigit0 + 9)
                continue;
            // The digit must start between the bar line's left edge and one space past its right
            // edge.
            if (o.left < r.left || o.left > r.right + r.space) continue;
            (o.topRow == 4 ? upper : other) = true;
        }
        if (upper && other) sum += 64;  // a time signature stands right of the bar line
    }
    if (r.code == kSymbolFrenchViolinClef || r.code == kSymbolTrebleClef) sum += 10;
    return sum + r.weight;
}
