// symbolcleanup.cpp: the clean-up after the classifier scan of one stave.
#include "reading/core/symbolcleanup.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "reading/core/staves.h"
#include "reading/symbols/classifierdata.h"

namespace {

// Settles the symbol records of one stave, from `first` to the end of the table, editing the table
// in place. Merging writes a fresh doubt from the merged confidence, digit pairing then shifts
// that doubt, and overlap resolution reads it together with neighbour support, so the steps depend
// on running in that order. Rest variants must be in the table before overlaps are resolved,
// because there they compete with the record they were copied from. Deleting a record closes the
// gap, so loops that delete adjust their indexes.
const int kAccepted = 91;
const int kParts = 4;
// A merged match has a doubt of at most 5, so a paired digit ends at 5 + 10 - 79 = -64 or lower.
// An unpaired one at confidence 100 only reaches -17 + 10 = -7, so this limit tells the two apart.
const int kPairedDigitDoubt = -64;
const int kFirstClassifierClef = 80, kLastClassifierClef = 87;

bool IsDigit(int code) { return code >= kSymbolTimeDigit0 && code <= kSymbolTimeDigit0 + 9; }
bool IsTime(int code) { return code >= kSymbolTimeDigit0 && code <= kSymbolCutTime; }
bool IsBarLine(int code) { return code >= kSymbolBarLine && code <= kSymbolCodaGapBarLine; }
bool IsClef(int code) {
    return (code >= kSymbolFrenchViolinClef && code <= kSymbolBassClef) ||
           (code >= kFirstClassifierClef && code <= kLastClassifierClef);
}

// Gives the index of the last part a type is made of, 0 for a type in one piece. The clamp keeps
// it a valid index into the part arrays, and codes outside the 256-entry tables count as one
// piece.
int TypeGroup(int code) {
    return code >= 0 && code < 256
               ? std::clamp<int>(gSymbolClassifierTables.typePartCounts[code], 0, kParts - 1)
               : 0;
}
bool IsWideType(int code) { return code >= 0 && code < 256 && gSymbolClassifierTables.typeFlags[code]; }

// The left edge a part gives the merged box: a later part of a wide type
// starts 4 half spaces further left.
int PartLeft(const SymbolRecord& r, int group, double h) {
    bool later = (group == 1 && r.part == 1) || r.part >= 2;
    return IsWideType(r.code) && later ? r.left - int(4 * h) : r.left;
}

// Does not check the table's cap; the caller must leave room. The items are copied along, but
// itemCount 0 makes the copy start without them.
void AppendVariant(SymbolRecord* symbols, int32_t* count, int i, int code, int part) {
    SymbolRecord& copy = symbols[*count];
    copy = symbols[i];
    copy.code = int16_t(code);
    copy.part = int16_t(part);
    copy.itemCount = 0;
    (*count)++;
}

// Gathers the best match of each part. A part not found keeps score 0 and weight 7, so it pulls
// the mean down. The box is that of the part taken last, not the union of all parts.
struct MergedParts {
    int score[kParts] = {};
    int weight[kParts] = {7, 7, 7, 7};
    int left = 0, right = 0;
    std::vector<int> listed;

    void Take(const SymbolRecord& r, int group, double h) {
        int p = std::clamp<int>(r.part, 0, kParts - 1);
        score[p] = r.confidence;
        weight[p] = r.partWeight;
        left = PartLeft(r, group, h);
        right = r.right;
    }
    // Weighted mean over parts 0 to group, raised to 91 once every part has a score. With weights
    // of 7, scores 96 and 80 average 88 and become 91, while 96 with the other part missing gives
    // 48 and fails.
    int Confidence(int group) const {
        int sum = 0, weights = 0;
        bool all = true;
        for (int p = 0; p <= group; p++) {
            sum += score[p] * weight[p];
            weights += weight[p];
            all = all && score[p] > 0;
        }
        int c = weights ? sum / weights : 0;
        return all && c < kAccepted ? kAccepted : c;
    }
};

// A clef at the stave's start found in some but not all of its parts counts
// every part as found at the acceptance score.
void CompleteClefAtStart(MergedParts& m, const SymbolRecord& p, int group, int staveStart) {
    if (!IsClef(p.code) || p.left >= staveStart) return;
    int found = 0, weights = 0;
    for (int k = 0; k <= group; k++)
        if (m.score[k] > 0) {
            found++;
            weights += m.weight[k];
        }
    // With no part found there is nothing to complete and the division below would be by zero;
    // more than `group` found means that every part is already there.
    if (found < 1 || found > group) return;
    for (int k = 0; k <= group; k++) {
        m.score[k] = kAccepted;
        m.weight[k] = weights / found;
    }
}

// Each symbol's rows are turned into page y at its own left edge, so a sloping stave is followed.
// The comparisons are strict: boxes that merely touch do not overlap.
bool SymbolsOverlap(const StaveRecord* staves, int staveCount, int stave, const SymbolRecord& a,
                    const SymbolRecord& b) {
    int aTop = StaveStepToY(staves, staveCount, stave, a.left, a.topRow);
    int aBottom = StaveStepToY(staves, staveCount, stave, a.left, a.bottomRow);
    int bTop = StaveStepToY(staves, staveCount, stave, b.left, b.topRow);
    int bBottom = StaveStepToY(staves, staveCount, stave, b.left, b.bottomRow);
    return aBottom > bTop && aTop < bBottom && a.left < b.right && a.right > b.left;
}

bool PairedDigit(const SymbolRecord& r) { return IsDigit(r.code) && r.doubt <= kPairedDigitDoubt; }
// Starting at 49 leaves out the plain bar line, code 48, so a paired digit does not compete with
// one.
bool TimeOrRepeatBar(int code) { return IsTime(code) || (code >= 49 && code <= kSymbolCodaGapBarLine); }

// Whether a and b compete for the same ink (u = line unit).
bool Compete(const StaveRecord* staves, int staveCount, int stave, const SymbolRecord& a,
             const SymbolRecord& b, int u) {
    // The cheap exclusions come first and the geometry last. Records on neighbouring staves may
    // still compete.
    if (std::abs(a.staff - b.staff) > 1) return false;
    if ((PairedDigit(b) && !TimeOrRepeatBar(a.code)) || (PairedDigit(a) && !TimeOrRepeatBar(b.code)))
        return false;
    // A time symbol just right of a bar line may reach into it by up to one line unit without
    // either being dropped.
    if (IsTime(a.code) && IsBarLine(b.code) && b.right - u <= a.left) return false;
    if (IsTime(b.code) && IsBarLine(a.code) && a.right - u <= b.left) return false;
    // Digits in different rows can be the two numbers of one time signature, so both stay.
    if (IsDigit(a.code) && IsDigit(b.code) && a.topRow != b.topRow) return false;
    // A bar line competes with digits only, so two bar lines never remove each other here.
    if ((IsBarLine(a.code) && !IsDigit(b.code)) || (IsBarLine(b.code) && !IsDigit(a.code))) return false;
    return SymbolsOverlap(staves, staveCount, stave, a, b);
}

// Lower is better. The support is counted afresh from the current table, so an earlier deletion
// can change the outcome of a later comparison.
int Badness(const SymbolRecord* symbols, int32_t count, int i) {
    return symbols[i].doubt - ScoreSymbolNeighbours(symbols, count, i);
}

}  // namespace

void AddRestVariants(SymbolRecord* symbols, int first, int32_t* count) {
    const int end = *count;
    // `end` is fixed before the loop so that the appended copies are not expanded in turn.
    // Stopping 2 short of the cap leaves room for both copies of one rest.
    for (int i = first; i < end && *count < kMaxPageSymbols - 2; i++) {
        const SymbolRecord& r = symbols[i];
        if (r.doubt > kDoubtAccepted) continue;
        if (r.code == 68 && r.topRow == 8) {
            AppendVariant(symbols, count, i, 67, 1);
            AppendVariant(symbols, count, i, 66, 1);
        } else if (r.code == 67 && r.part == 1) {
            AppendVariant(symbols, count, i, 68, 0);
            AppendVariant(symbols, count, i, 66, 1);
        } else if (r.code == 66 && r.part == 1) {
            AppendVariant(symbols, count, i, 68, 0);
            AppendVariant(symbols, count, i, 67, 1);
        }
    }
}

// Renumbering changes which entries TypeGroup and IsWideType look up and which neighbour list
// entries match, so moving this step affects the others.
void ConvertClassifierClefs(SymbolRecord* symbols, int first, int32_t count) {
    for (int i = first; i < count; i++)
        if (symbols[i].code >= kFirstClassifierClef && symbols[i].code <= kLastClassifierClef)
            symbols[i].code = int16_t(symbols[i].code - 79);
}

void MergeSymbolPieces(const StaveRecord* staves, int staveCount, int stave, SymbolRecord* symbols, int first,
                       int32_t* count, double h) {
    int staveStart = staves[stave].left + int(4 * GetStaveLineSpacing(staves, staveCount, stave));
    for (int i = first; i < *count;) {
        SymbolRecord& p = symbols[i];
        int group = TypeGroup(p.code);
        // With h = 5 the window is 22 pixels for a wide type and 7 for the rest.
        int window = int((IsWideType(p.code) ? 4.5 : 1.5) * h);
        MergedParts m;
        m.Take(p, group, h);
        for (int j = i + 1; j < *count; j++) {
            const SymbolRecord& q = symbols[j];
            // Only the distance to the right is limited; a later record that starts left of p
            // passes.
            if (q.staff != p.staff || q.code != p.code || q.left - p.left > window) continue;
            if (IsDigit(p.code) && q.topRow != p.topRow) continue;
            m.listed.push_back(j);
            // Weaker repeats are listed for deletion too, but only a strictly better score
            // replaces a part.
            if (q.confidence > m.score[std::clamp<int>(q.part, 0, kParts - 1)]) m.Take(q, group, h);
        }
        CompleteClefAtStart(m, p, group, staveStart);
        int confidence = m.Confidence(group);
        if (confidence < kAccepted) {
            // Only the leading record goes. Its listed pieces stay and get their own turn, and i
            // stands still because the next record has moved into its place.
            DeleteSymbolRecord(symbols, count, i);
            continue;
        }
        p.confidence = int16_t(confidence);
        // Confidence 91 gives doubt 5, 93 gives 0 and 100 gives -17.
        p.doubt = int16_t((93 - confidence) * 5 / 2);
        p.left = int16_t(m.left);
        p.right = int16_t(m.right);
        // Deleting from the highest index down keeps the remaining listed indexes valid. Pieces
        // that start at or beyond the merged right edge are kept.
        for (auto j = m.listed.rbegin(); j != m.listed.rend(); ++j)
            if (symbols[*j].left < m.right) DeleteSymbolRecord(symbols, count, *j);
        i++;
    }
}

void PairTimeDigits(SymbolRecord* symbols, int first, int32_t count) {
    for (int i = first; i < count; i++)
        if (IsDigit(symbols[i].code)) symbols[i].doubt = int16_t(symbols[i].doubt + 10);
    for (int i = first; i < count; i++) {
        SymbolRecord& a = symbols[i];
        if (!IsDigit(a.code)) continue;
        for (int j = i + 1; j < count; j++) {
            SymbolRecord& b = symbols[j];
            if (b.staff != a.staff || !IsDigit(b.code) || b.topRow == a.topRow) continue;
            // The two digits may be up to one space apart sideways.
            if (b.right < a.left - a.space || b.left > a.right + a.space) continue;
            // The test stops a digit that is already paired from being improved again by a second
            // partner.
            if (a.doubt > kPairedDigitDoubt) a.doubt = int16_t(a.doubt - 79);
            if (b.doubt > kPairedDigitDoubt) b.doubt = int16_t(b.doubt - 79);
        }
    }
}

void ResolveOverlappingSymbols(const StaveRecord* staves, int staveCount, int stave, SymbolRecord* symbols,
                               int first, int32_t* count) {
    if (*count - first < 2) return;
    // This call must come first, since it sets the StaveLineUnit read below.
    SetStaveDrawingUnits(staves, stave);
    int u = StaveLineUnit;
    for (int a = first; a < *count; a++) {
        // The bound on a is tested again because deleting the last record can leave a past the
        // end.
        for (int b = first; b < *count && a < *count;) {
            if (b == a || !Compete(staves, staveCount, stave, symbols[a], symbols[b], u)) {
                b++;
                continue;
            }
            if (Badness(symbols, *count, a) > Badness(symbols, *count, b)) {
                DeleteSymbolRecord(symbols, count, a);
                b = first;  // the record now at a is searched from the start
                continue;
            }
            DeleteSymbolRecord(symbols, count, b);
            // Removing an earlier record shifts a's record down by one. b stays, as it now points
            // at the next record.
            if (b < a) a--;
        }
    }
}

void SortSymbolRecordsByX(SymbolRecord* symbols, int first, int32_t count) {
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = first; i + 1 < count; i++)
            if (symbols[i + 1].left < symbols[i].left) {
                std::swap(symbols[i], symbols[i + 1]);
                swapped = true;
            }
    }
}
