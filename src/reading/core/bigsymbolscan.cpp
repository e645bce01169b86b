// bigsymbolscan.cpp: the symbol classifier's 8x16 samples over the ink
// segments of a stave's rows.
#include <algorithm>
#include <memory>
#include <vector>

#include "reading/core/bigsymbols.h"
#include "reading/core/objectqueries.h"
#include "reading/core/readingjob.h"
#include "reading/core/slurarcs.h"
#include "reading/core/staves.h"
#include "reading/symbols/classifierdata.h"
#include "reading/symbols/classifierfeatures.h"

namespace {

const int kMatchScore = 91;
const int kJumpScore = 96;
const int kClefReachWindows = 6;  // clef samples only within 6 windows (12 spaces) of the stave's start
const int kRowTwice = 14;         // row code: rows 4 and 8
const int kRowAny = 15;           // row code: every row

struct SampleHeader {
    int type, row, part, trim;
    bool jump;
};
SampleHeader ReadHeader(const uint8_t* h) {
    return {h[kSampleTypeCode], h[kSamplePlacement] & 15, (h[kSamplePlacement] >> 4) & 3,
            h[kSampleBoxTrim] & 7, (h[kSampleFlags] & 4) != 0};
}

struct ClassifierScan {
    const BitPlane& page;
    InkImage ink;
    const StaveRecord* staves;
    int staveCount, stave, staff, system;
    SymbolRecord* symbols;
    int32_t* count;
    double s, h;
    int W, u, halfUnit, clefLimit;
    CandidateTable table;
    bool full = false;
    // The samples that apply at the current x, by window width and height.
    std::vector<int> applicable[2][2];
};

bool InRange(int t, int a, int b) { return t >= a && t <= b; }

// Whether the sample's type may stand at x on this stave and segment.
bool SampleApplies(const ClassifierScan& c, const SampleHeader& sh, const RowSegment& g, int x, int X,
                   int Y) {
    int t = sh.type, kind = c.staves[c.stave].kind;
    if (t >= 128 || InRange(t, 48, 57) || t == kSymbolCommonTime) return false;
    if (kind == kStaveTablature && !InRange(t, 32, 43) && !InRange(t, 64, 74)) return false;
    if (kind == kStaveSpacingFromOthers && !InRange(t, 32, 43)) return false;
    if (InRange(t, 1, 15) && x > c.clefLimit) return false;
    if (InRange(t, 80, 87) && x <= c.clefLimit) return false;
    bool flat = g.inkBottom - g.inkTop < Y / 2;
    if (flat && t != kSymbolHalfRest && t != kSymbolWholeRest && !(t == 67 && sh.part == 0)) return false;
    return g.end - x >= X - 2 * c.u - X * sh.trim / 8;
}

// The row code of the sample on this stave: whole and breve rests sit two
// rows lower on a 1-line stave, half rests on a 2-line stave.
int RowCode(const ClassifierScan& c, const SampleHeader& sh) {
    int lines = c.staves[c.stave].lineCount;
    if ((sh.type == kSymbolWholeRest || sh.type == kSymbolBreveRest) && sh.row < 11 && lines == 1)
        return sh.row + 2;
    if (sh.type == kSymbolHalfRest && sh.row < 11 && lines == 2) return sh.row + 2;
    return sh.row;
}

bool RowMatches(int code, int row) {
    if (code == kRowTwice) return row == 4 || row == 8;
    return code == kRowAny || code == row;
}

bool Blocked(const ClassifierScan& c, int x, int y) {
    int right = x + c.W / 2, bottom = y + int(2 * c.s);
    return FindEngineObjectInBox(c.staves, c.staveCount, c.stave, x, y, right, bottom, 0, 0) > 0 ||
           SlurArcCrossesBox(c.system, x, y, right, bottom);
}

// The set's samples, in its order, that may stand at x on this row in a
// window of X by Y: what decides it is the window's size, not its row.
void ListApplicableSamples(const ClassifierScan& c, const RowSegment& g, int row, int x, int X, int Y,
                           std::vector<int>* out) {
    const ClassifierSampleSet& set = gSymbolClassifierTables.sets[kGrid8x16];
    out->clear();
    for (int i = kSampleVariants; i + kSampleVariants <= set.count; i += kSampleVariants) {
        SampleHeader sh = ReadHeader(gSymbolClassifierTables.Record(kGrid8x16, i));
        if (SampleApplies(c, sh, g, x, X, Y) && RowMatches(RowCode(c, sh), row)) out->push_back(i);
    }
}

enum class AtX { kGoOn, kJumped, kStop };

// Every window and sample at x; kJumped moves x past a symbol (*x updated).
AtX TryPosition(ClassifierScan& c, const RowSegment& g, int row, int* x) {
    const ClassifierSampleSet& set = gSymbolClassifierTables.sets[kGrid8x16];
    int y = StaveStepToY(c.staves, c.staveCount, c.stave, *x, row);
    int heights[2] = {int(2 * c.s), int(2 * c.s) + c.u}, widths[2] = {c.W, c.W + c.u};
    bool listed[2][2] = {};
    for (int l = y - c.u; l <= y + c.u; l++) {
        if (l < 0 || l > c.page.height - 1 - (c.u + int(2 * c.s))) continue;
        for (int a = 0; a < 2; a++)
            for (int b = 0; b < 2; b++) {
                const int X = widths[a], Y = heights[b];
                if (*x > c.page.width - X - 1) continue;
                if (!listed[a][b]) {
                    ListApplicableSamples(c, g, row, *x, X, Y, &c.applicable[a][b]);
                    listed[a][b] = true;
                }
                uint8_t candidate[kCandidate8x16Bytes] = {};
                bool packed = false, packable = true;
                for (int i : c.applicable[a][b]) {
                    const uint8_t* record = gSymbolClassifierTables.Record(kGrid8x16, i);
                    SampleHeader sh = ReadHeader(record);
                    int m = RowCode(c, sh);
                    if (!packed) {
                        packable = PackZones8x16(c.ink, *x, l, X, Y, candidate + kCandidateLead);
                        packed = true;
                    }
                    if (!packable) break;
                    int score = BestSampleScore8x16(candidate, record, set.count - i);
                    if (score < kMatchScore) continue;
                    if (!KeepBetterCandidate(*x, score, c.count, sh.type, sh.part, c.h, &c.table, c.symbols))
                        continue;
                    int matchedRow = m == kRowTwice || m == kRowAny ? row : m;
                    int topY = c.staves[c.stave].top + c.u;
                    if (!AppendClassifiedSymbol(c.symbols, c.count, record, *x, X, matchedRow, c.staff, score,
                                                93, 91, c.h, topY)) {
                        c.full = true;
                        return AtX::kStop;
                    }
                    if (sh.jump && JumpPastSymbol(*x, sh.type, c.h, c.table)) {
                        *x += X - X * sh.trim / 9;
                        return AtX::kJumped;
                    }
                }
            }
    }
    return AtX::kGoOn;
}

// One row's segments; false when cancelled.
bool ScanRow(ClassifierScan& c, const RowSegments& segments, int row) {
    c.table.Reset();
    int highest = 2;
    const StaveRecord& st = c.staves[c.stave];
    for (int k = 0; k < segments.count[row]; k++) {
        const RowSegment& g = segments.segments[row][k];
        int end = g.end - c.W / 3 >= g.start ? g.end - c.W / 3 : g.start + c.u;
        for (int x = g.start - 3 * c.u; x < end;) {
            if (!PollReadingAbort(0)) return false;
            x = std::max({x, int(st.left), highest + 1});
            highest = x;
            if (x >= end) break;
            int y = StaveStepToY(c.staves, c.staveCount, c.stave, x, row);
            if (Blocked(c, x, y)) {
                x += 2 * c.halfUnit;
                continue;
            }
            AtX at = TryPosition(c, g, row, &x);
            if (at == AtX::kStop) return true;
            x += at == AtX::kJumped ? c.halfUnit : 2 * c.halfUnit;
        }
    }
    return true;
}

}  // namespace

void CandidateTable::Reset() {
    for (int t = 0; t < 128; t++)
        for (int p = 0; p < 4; p++) {
            x[t][p] = -100;
            score[t][p] = 0;
            index[t][p] = -1;
        }
}

bool KeepBetterCandidate(int x, int score, int32_t* count, int type, int part, double halfSpace,
                         CandidateTable* table, SymbolRecord* symbols) {
    if (type < 0 || type >= 128 || part < 0 || part > 3) return true;
    if (table->x[type][part] >= x - 1.5 * halfSpace) {
        if (score <= table->score[type][part]) return false;
        int old = table->index[type][part];
        if (old >= 0 && old < *count) {
            DeleteSymbolRecord(symbols, count, old);
            for (int t = 0; t < 128; t++)
                for (int p = 0; p < 4; p++)
                    if (table->index[t][p] > old) table->index[t][p]--;
        }
    }
    table->x[type][part] = x;
    table->score[type][part] = score;
    table->index[type][part] = *count;
    return true;
}

bool JumpPastSymbol(int x, int type, double halfSpace, const CandidateTable& table) {
    if (type < 0 || type >= 128) return false;
    int parts = std::clamp<int>(gSymbolClassifierTables.typePartCounts[type], 0, 3) + 1, sum = 0;
    for (int p = 0; p < parts; p++)
        if (table.x[type][p] >= x - 1.5 * halfSpace) sum += table.score[type][p];
    return sum / parts >= kJumpScore;
}

void BigSymbolRowRange(const StaveRecord& s, int* first, int* last) {
    if (s.kind == kStaveTablature) {
        *first = 4;
        *last = 2 * s.lineCount - 2;
    } else if (s.kind == kStaveSpacingFromOthers) {
        *first = 2;
        *last = 4 * s.lineCount + 6;
    } else {
        *first = 0;
        *last = 2 * s.lineCount + 2;
    }
}

bool ScanStaveClassifier(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                         SymbolRecord* symbols, int32_t* count, int staff, int systemStave) {
    const StaveRecord& st = staves[stave];
    SetStaveDrawingUnits(staves, stave);
    double s = GetStaveLineSpacing(staves, staveCount, stave);
    int u = std::max(StaveLineUnit, 1);
    auto c = std::make_unique<ClassifierScan>(ClassifierScan{
        page,
        {page.bits,   page.rowBytes / 4 - 1, page.width, page.height},
        staves,
        staveCount,
        stave,
        staff,
        staves[systemStave].system,
        symbols,
        count,
        s,
        s / 2,
        int(2 * s + 0.5),
        u,
        std::max(StaveHalfUnit, 1),
        st.left + int(kClefReachWindows * 2 * s),
        {  },
        false,
        {           }
    });
    if (page.rowBytes % 4 != 0 || c->W < 2) return true;
    auto segments = std::make_unique<RowSegments>();
    FindRowSegments(page, st.left - 2 * u, st.right + 2 * u, staves, staveCount, stave, c->h, segments.get());
    int firstRow, lastRow;
    BigSymbolRowRange(st, &firstRow, &lastRow);
    for (int row = firstRow; row <= lastRow && row < kMaxSymbolRows && !c->full; row += 2) {
        if (segments->count[row] == 0) continue;
        if (!ScanRow(*c, *segments, row)) return false;
    }
    return true;
}
