// bigsymbolscan.cpp: the symbol classifier's 8x16 samples over the ink
// segments of a stave's rows, and its rests checked on the working copy.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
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
const int kRingMargin = 4;        // line units around a window that a ring may reach into

struct SampleHeader {
    int type, row, part, trim;
    bool jump;
};
SampleHeader ReadHeader(const uint8_t* h) {
    return {h[kSampleTypeCode], h[kSamplePlacement] & 15, (h[kSamplePlacement] >> 4) & 3,
            h[kSampleBoxTrim] & 7, (h[kSampleFlags] & 4) != 0};
}

// What the windows at the current x share, by window width (and height).
struct WindowScratch {
    // The samples that apply, in the set's order.
    std::vector<int> applicable[2][2];
    // The windows' sampled rows.
    ZoneRowMasks masks[2];
};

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
    WindowScratch scratch;
};

bool InRange(int t, int a, int b) { return t >= a && t <= b; }

// Circled string and finger numbers above a stave match rest and clef
// samples; no other sign of the scan is checked for a ring.
bool RestOrClef(int t) { return InRange(t, 1, 15) || InRange(t, 64, 74) || InRange(t, 80, 87); }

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
    for (int a = 0; a < 2; a++)
        c.scratch.masks[a].Start(c.ink, *x, widths[a], y - c.u, 2 * c.u + heights[1] + 1);
    for (int l = y - c.u; l <= y + c.u; l++) {
        int ringed = -1;  // measured on the first rest or clef match at this row
        if (l < 0 || l > c.page.height - 1 - (c.u + int(2 * c.s))) continue;
        for (int a = 0; a < 2; a++)
            for (int b = 0; b < 2; b++) {
                const int X = widths[a], Y = heights[b];
                if (*x > c.page.width - X - 1) continue;
                if (!listed[a][b]) {
                    ListApplicableSamples(c, g, row, *x, X, Y, &c.scratch.applicable[a][b]);
                    listed[a][b] = true;
                }
                uint8_t candidate[kCandidate8x16Bytes] = {};
                Candidate8x16 prepared;
                bool packed = false, packable = true;
                for (int i : c.scratch.applicable[a][b]) {
                    const uint8_t* record = gSymbolClassifierTables.Record(kGrid8x16, i);
                    SampleHeader sh = ReadHeader(record);
                    int m = RowCode(c, sh);
                    if (!packed) {
                        packable = PackZones8x16(c.scratch.masks[a], l, Y, candidate + kCandidateLead);
                        if (packable) PrepareCandidate8x16(candidate, &prepared);
                        packed = true;
                    }
                    if (!packable) break;
                    int score = BestSampleScore8x16(prepared, record, set.count - i);
                    if (score < kMatchScore) continue;
                    // Before the candidate table: a refused match must not take an entry
                    // that names the record the next kept match becomes.
                    if (RestOrClef(sh.type)) {
                        if (ringed < 0)
                            ringed = RingAroundInk(c.page, *x - kRingMargin * c.u, l - kRingMargin * c.u,
                                                   *x + widths[1] + kRingMargin * c.u,
                                                   l + heights[1] + kRingMargin * c.u, c.s);
                        if (ringed) continue;
                    }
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

bool RingAroundInk(const BitPlane& page, int left, int top, int right, int bottom, double space) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, page.width - 1);
    bottom = std::min(bottom, page.height - 1);
    const int w = right - left + 1, h = bottom - top + 1;
    if (w < 3 || h < 3) return false;
    enum : uint8_t { kUnseen, kOutside, kInside };
    std::vector<uint8_t> mark(size_t(w) * size_t(h), kUnseen);
    auto at = [&](int x, int y) -> uint8_t& { return mark[size_t(y - top) * size_t(w) + size_t(x - left)]; };
    auto inBox = [&](int x, int y) { return x >= left && x <= right && y >= top && y <= bottom; };
    // The white reached from the box's edge, eight-connected: whatever it
    // does not reach is ink or a hole that ink closes.
    std::vector<std::pair<int, int>> stack;
    for (int x = left; x <= right; x++)
        stack.insert(stack.end(), {
                                      {x, top   },
                                      {x, bottom}
        });
    for (int y = top; y <= bottom; y++)
        stack.insert(stack.end(), {
                                      {left,  y},
                                      {right, y}
        });
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (!inBox(x, y) || at(x, y) != kUnseen || page.Black(x, y)) continue;
        at(x, y) = kOutside;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (dx || dy) stack.push_back({x + dx, y + dy});
    }
    const int minSide = int(0.8 * space), maxSide = int(2 * space);
    for (int y0 = top; y0 <= bottom; y0++)
        for (int x0 = left; x0 <= right; x0++) {
            if (at(x0, y0) != kUnseen) continue;
            // One shape: its ink and closed holes together, and its box.
            int x1 = x0, x2 = x0, y1 = y0, y2 = y0;
            bool holes = false;
            stack.assign(1, {x0, y0});
            at(x0, y0) = kInside;
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
                holes = holes || !page.Black(x, y);
                const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
                for (int k = 0; k < 4; k++) {
                    int nx = x + dx[k], ny = y + dy[k];
                    if (!inBox(nx, ny) || at(nx, ny) != kUnseen) continue;
                    at(nx, ny) = kInside;
                    stack.push_back({nx, ny});
                }
            }
            int sw = x2 - x1 + 1, sh = y2 - y1 + 1;
            if (!holes || sw < minSide || sh < minSide || sw > maxSide || sh > maxSide || 2 * sw < sh ||
                2 * sh < sw)
                continue;
            // Ink at the middle (a digit, where a hollow head or a whole note
            // has its hole), and white closed round it in nearly every
            // direction: a ray from the middle meets a hole before it leaves
            // the shape. A stave line through a clef's loop leads two rays out
            // on ink; a digit touching its ring at one point, one.
            int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, r = std::max(1, std::min(sw, sh) / 8);
            bool middleInk = false;
            for (int y = cy - r; y <= cy + r && !middleInk; y++)
                for (int x = cx - r; x <= cx + r && !middleInk; x++)
                    middleInk = inBox(x, y) && page.Black(x, y);
            if (!middleInk) continue;
            const int kRays = 16;
            int closed = 0;
            for (int k = 0; k < kRays; k++) {
                double angle = 6.283185307179586 * k / kRays, ux = std::cos(angle), uy = std::sin(angle);
                for (double t = 0;; t += 0.5) {
                    int x = cx + int(std::lround(t * ux)), y = cy + int(std::lround(t * uy));
                    if (!inBox(x, y) || at(x, y) == kOutside) break;
                    if (!page.Black(x, y)) {
                        closed++;
                        break;
                    }
                }
            }
            if (closed >= kRays - 1) return true;
        }
    return false;
}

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

namespace {

// A rest of one piece fits its box but for the ends of a tall quarter rest
// (three spaces in a box of two); ink running on further is a taller sign's
// half, such as the lower half of a sharp or flat hanging below the stave.
const double kRestOverrun = 1.5;  // spaces
const double kOverrunReach = 2;   // spaces: how far past the box a piece is followed

// A rest the set samples whole, in one window.
bool OnePieceRest(int t) {
    return t >= kSymbolRest128th && t <= kSymbolBreveRest && gSymbolClassifierTables.typePartCounts[t] == 0;
}

// How far the piece of ink with the most pixels in the box runs on past the
// box's top or bottom (the larger; 0 when it stays inside), eight-connected
// and followed no further than `reach` past the box either way.
int InkOverrunPastBox(const BitPlane& page, int left, int top, int right, int bottom, int reach) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, page.width - 1);
    bottom = std::min(bottom, page.height - 1);
    if (left > right || top > bottom || reach < 0) return 0;
    const int x0 = std::max(left - reach, 0), x1 = std::min(right + reach, page.width - 1);
    const int y0 = std::max(top - reach, 0), y1 = std::min(bottom + reach, page.height - 1);
    const int w = x1 - x0 + 1;
    std::vector<uint8_t> seen(size_t(w) * size_t(y1 - y0 + 1), 0);
    auto at = [&](int x, int y) -> uint8_t& { return seen[size_t(y - y0) * size_t(w) + size_t(x - x0)]; };
    int bestInside = 0, overrun = 0;
    std::vector<std::pair<int, int>> stack;
    for (int sy = top; sy <= bottom; sy++)
        for (int sx = left; sx <= right; sx++) {
            if (at(sx, sy) || !page.Black(sx, sy)) continue;
            int inside = 0, highest = sy, lowest = sy;
            at(sx, sy) = 1;
            stack.assign(1, {sx, sy});
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                inside += x >= left && x <= right && y >= top && y <= bottom;
                highest = std::min(highest, y), lowest = std::max(lowest, y);
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int nx = x + dx, ny = y + dy;
                        if (nx < x0 || nx > x1 || ny < y0 || ny > y1 || at(nx, ny) || !page.Black(nx, ny))
                            continue;
                        at(nx, ny) = 1;
                        stack.push_back({nx, ny});
                    }
            }
            if (inside > bestInside) {
                bestInside = inside;
                overrun = std::max({top - highest, lowest - bottom, 0});
            }
        }
    return overrun;
}

// A tuplet's number off the stave stands in a gap of its bracket: a thin
// line leads away from either side of it, where a rest has white, a stem or
// a beam (half a space thick) beside it.
const double kBracketReach = 1;             // spaces a line is followed away from the box
const double kBracketStartGap = 0.5;        // spaces outside the box a line may start
const double kBracketLineThickness = 0.35;  // spaces: thicker is a beam
// A bracket under the heads' beams sits on the outer line, its number
// crossing it.
const int kBracketRowsIntoStave = 2;  // half spaces

// Whether the box lies off the stave's lines, reaching at most `rowsIn` rows
// past the outer line.
bool OffStaveLines(const SymbolRecord& r, int lineCount, int rowsIn) {
    return r.topRow >= LineToRow(lineCount - 1, lineCount) - rowsIn ||
           r.bottomRow <= LineToRow(0, lineCount) + rowsIn;
}

// The black run through (x, y) in its column.
int ColumnRun(const BitPlane& page, int x, int y) {
    int a = y, b = y;
    while (a > 0 && page.Black(x, a - 1)) a--;
    while (b < page.height - 1 && page.Black(x, b + 1)) b++;
    return b - a + 1;
}

// Whether a thin line, starting on the box's edge column on rows top..bottom
// or a little outside it, runs on `reach` columns away from the box (dir -1
// leftwards from `edge`, +1 rightwards), a pixel up or down a column at most.
bool ThinLineLeaves(const BitPlane& page, int edge, int dir, int top, int bottom, int startGap, int reach,
                    int thickest) {
    auto thinInk = [&](int x, int y) {
        return x >= 0 && x < page.width && y >= 0 && y < page.height && page.Black(x, y) &&
               ColumnRun(page, x, y) <= thickest;
    };
    for (int g = 0; g <= startGap; g++) {
        const int start = edge + dir * g;
        for (int y0 = std::max(top, 0); y0 <= bottom; y0++) {
            if (!thinInk(start, y0)) continue;
            int y = y0, steps = 1;
            for (; steps <= reach; steps++) {
                const int x = start + dir * steps;
                if (thinInk(x, y)) continue;
                if (thinInk(x, y - 1))
                    y--;
                else if (thinInk(x, y + 1))
                    y++;
                else
                    break;
            }
            if (steps > reach) return true;
        }
    }
    return false;
}

// Without a bracket the number stands just off its beam, on the side away
// from the heads: the beam runs on past the number both ways, between it and
// the stave. A rest of another voice has white there, or a stem, or its own
// beam on its far side.
const double kBeamReach = 1;        // spaces from the box's stave-side edge towards the stave
const double kBeamIntoBox = 0.25;   // spaces into the box the beam may reach (the box's edge is a row's)
const double kBeamBesideBox = 0.5;  // spaces left and right of the box where the beam is looked for
const double kBeamThickest = 0.8;   // spaces: thicker is a head or a stem

// Whether the first ink met in column x, going from row `from` to row `to`,
// is a run as thick as a beam.
bool BeamInColumn(const BitPlane& page, int x, int from, int to, int thinnest, int thickest) {
    if (x < 0 || x >= page.width) return false;
    const int dir = to < from ? -1 : 1;
    for (int y = from; y != to + dir; y += dir) {
        if (y < 0 || y >= page.height || !page.Black(x, y)) continue;
        const int run = ColumnRun(page, x, y);
        return run >= thinnest && run <= thickest;
    }
    return false;
}

}  // namespace

void DropRestsInTupletBrackets(const BitPlane& linesGone, const StaveRecord* staves, int staveCount,
                               int stave, SymbolRecord* symbols, int first, int32_t* count) {
    const double s = GetStaveLineSpacing(staves, staveCount, stave);
    const int lines = staves[stave].lineCount;
    const int reach = int(kBracketReach * s), gap = int(kBracketStartGap * s);
    const int thickest = std::max(int(kBracketLineThickness * s), 1);
    for (int i = first; i < *count;) {
        const SymbolRecord& r = symbols[i];
        if (r.weight < kWeightRecognised && r.code >= kSymbolRest128th && r.code <= kSymbolBreveRest &&
            OffStaveLines(r, lines, kBracketRowsIntoStave)) {
            int top = StaveStepToY(staves, staveCount, stave, r.left, r.topRow);
            int bottom = StaveStepToY(staves, staveCount, stave, r.left, r.bottomRow);
            // The stave side of the box: up from its top under the stave, down from its bottom over it.
            const bool under = r.topRow + r.bottomRow > 2 * LineToRow(lines / 2, lines);
            const int edge = under ? top : bottom, toStave = under ? -1 : 1;
            const int from = edge - toStave * int(kBeamIntoBox * s),
                      to = edge + toStave * int(kBeamReach * s);
            const int beside = int(kBeamBesideBox * s), beamMost = int(kBeamThickest * s);
            const bool bracket = ThinLineLeaves(linesGone, r.left, -1, top, bottom, gap, reach, thickest) &&
                                 ThinLineLeaves(linesGone, r.right, 1, top, bottom, gap, reach, thickest);
            const bool beam = OffStaveLines(r, lines, 0) &&
                              BeamInColumn(linesGone, r.left - beside, from, to, thickest + 1, beamMost) &&
                              BeamInColumn(linesGone, r.right + beside, from, to, thickest + 1, beamMost);
            if (bracket || beam) {
                DeleteSymbolRecord(symbols, count, i);
                continue;
            }
        }
        i++;
    }
}

void DropRestsOfTallerSigns(const BitPlane& linesGone, const StaveRecord* staves, int staveCount, int stave,
                            SymbolRecord* symbols, int first, int32_t* count) {
    const double s = GetStaveLineSpacing(staves, staveCount, stave);
    for (int i = first; i < *count;) {
        const SymbolRecord& r = symbols[i];
        if (r.weight < kWeightRecognised && OnePieceRest(r.code)) {
            int top = StaveStepToY(staves, staveCount, stave, r.left, r.topRow);
            int bottom = StaveStepToY(staves, staveCount, stave, r.left, r.bottomRow);
            if (InkOverrunPastBox(linesGone, r.left, top, r.right, bottom, int(kOverrunReach * s)) >
                kRestOverrun * s) {
                DeleteSymbolRecord(symbols, count, i);
                continue;
            }
        }
        i++;
    }
}
