// columnscan.cpp: the coarse and fine column passes for stave patterns.
// After ScanStaveColumns(n): a clustering run is open whose items are the
// de-duplicated column hits of the fine pass, column by column.
#include "engine/symbols/columnscan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"
#include "engine/symbols/clustering.h"

namespace engine {

// In pixels: these stages run before any stave space is known.
static const int32_t kMinSpacing = 4;
static const int32_t kMaxSpacingFiveLines = 49;
static const int32_t kMaxSpacingOther = 69;
static const int32_t kOneLineSpacing = 4;      // the fine pass's one spacing for single lines
static const int32_t kOneLineHitSpacing = 20;  // what a single-line hit counts as
// A line's run may miss its doubled place by less than (2 s + 12) / 8.
static const int32_t kMatchSlack = 12;
static const int32_t kMatchDivisor = 8;
static const int32_t kVotesPerSpacing = 4;  // a spacing s needs 10 x votes >= 4 s
static const int32_t kVoteScale = 10;
static const double kStraightnessShare = 0.0707;  // of the doubled spacing
static const int32_t kDuplicateReach = 70;        // rows a hit looks back for duplicates
static const int32_t kHitGrowStep = 1000;
// Engraved columns give at most about one hit (before de-duplication) per 12
// rows; a column with more than one per 4 rows crosses noise, stripes or a
// halftone, where every spacing matches everywhere. Its hits and votes are
// dropped, and its matching stops there.
static const int32_t kRowsPerColumnHit = 4;

struct ColumnScanState {
    int32_t (*runs)[2];  // the column's runs of line thickness: top, end
    int32_t* doubled;    // per run: top + end, twice its centre
    int32_t* nextRun;    // per run: the next line's run at the spacing tried, or -1
    int8_t* chainLines;  // per run: the lines of the chain of next runs from it, at most 6
    int32_t* starts;     // the runs that begin a chain of the pattern's lines
    int32_t runCount;
    StaveColumnHit* hits;  // the column's hits in the fine pass
    int32_t hitCount, hitRoom;
    int32_t histogram[kSpacingBins];
    int32_t columnVotes[kSpacingBins];  // the coarse votes of the column being scanned
    int32_t columnFound, columnLimit;   // its matches so far; more than the limit: texture
    uint64_t linkedSpacings[2];         // bit s: some run of the column has a next line at spacing s
};
static ColumnScanState gScan;       // the module's only state
static StaveSearchWork gStaveWork;  // kept across the searches of one page

const StaveSearchWork& GetStaveSearchWork() { return gStaveWork; }
void ResetStaveSearchWork() { gStaveWork = {}; }
void CountStaveSearchWork(const StaveSearchWork& more) {
    gStaveWork.runsChained += more.runsChained;
    gStaveWork.patternTries += more.patternTries;
    gStaveWork.duplicateTests += more.duplicateTests;
    gStaveWork.columnHits += more.columnHits;
    gStaveWork.textureColumns += more.textureColumns;
    gStaveWork.segments += more.segments;
}

const int32_t* SpacingHistogram() { return gScan.histogram; }

double HitSpacing(const StaveColumnHit& hit) {
    int32_t n = hit.lineCount;
    if (n <= 1) return kOneLineHitSpacing;
    const StaveColumnHit::Line& first = hit.lines[0];
    const StaveColumnHit::Line& last = hit.lines[n - 1];
    return double((last.top + last.end) - (first.top + first.end)) / double(2 * n - 2);
}

// ---------------------------------------------------------------- verification

// The row a run is probed at: its top (mode -1), end (1) or centre (0).
static int64_t ProbedRow(int32_t top, int32_t end, int32_t mode) {
    if (mode == -1) return int64_t(top) * 1024;
    if (mode == 1) return int64_t(end) * 1024;
    if (mode != 0) RaiseEngineFatal("FindStaveLineAt with an unknown mode");
    return (int64_t(top) + end) * 512;
}

StaveLineAt FindStaveLineAt(int32_t top, int32_t end, int32_t column, int32_t mode) {
    const int64_t y = ProbedRow(top, end, mode);
    int32_t stave = 0;
    for (int32_t s = 0; s < StaveCount; s++) {
        int64_t half = StaveSpace(s) / 2;
        int64_t upper = StaveLineRowX1024(s, 0, column) - half;
        int64_t lower = StaveLineRowX1024(s, StaveLineCount(s) - 1, column) + half;
        if (upper < y && y < lower) {
            stave = s;
            break;
        }
    }
    int32_t n = StaveLineCount(stave);
    int64_t half = StaveSpace(stave) / 2;
    for (int32_t k = 0; k < n; k++)
        if (StaveLineRowX1024(stave, k, column) + half >= y) return {stave, k};
    return {stave, n - 1};
}

static int32_t RoundedPixels(int64_t x1024) { return int32_t((x1024 + 512) >> 10); }

// The model's staves at one column: the patterns of fewer than five lines are
// refused near them, and a column tries many such patterns against the same
// rows. Filled by the first of them in the column being scanned.
struct KnownStaves {
    int32_t column;                                // -1: not filled
    int64_t upper[kMaxStaves], lower[kMaxStaves];  // the top line less half a space, the bottom plus half
    int64_t half[kMaxStaves];                      // half the space
    int32_t space[kMaxStaves];                     // the space in whole pixels
    int32_t rows[kMaxStaves][kMaxStaveLines];      // the lines' rows (1/1024 pixel)
};
static KnownStaves gKnown{-1, {}, {}, {}, {}, {}};

static void FillKnownStaves(int32_t column) {
    if (gKnown.column == column) return;
    for (int32_t s = 0; s < StaveCount; s++) {
        const int32_t n = StaveLineCount(s);
        gKnown.half[s] = StaveSpace(s) / 2;
        gKnown.space[s] = RoundedPixels(StaveSpace(s));
        for (int32_t k = 0; k < n; k++) gKnown.rows[s][k] = StaveLineRowX1024(s, k, column);
        gKnown.upper[s] = gKnown.rows[s][0] - gKnown.half[s];
        gKnown.lower[s] = gKnown.rows[s][n - 1] + gKnown.half[s];
    }
    gKnown.column = column;
}

// FindStaveLineAt's answer for the row y (1/1024 pixel), read from the rows of
// the column.
static StaveLineAt LookUpKnownLine(int64_t y, int32_t column) {
    FillKnownStaves(column);
    int32_t stave = 0;
    for (int32_t s = 0; s < StaveCount; s++) {
        if (gKnown.upper[s] < y && y < gKnown.lower[s]) {
            stave = s;
            break;
        }
    }
    const int32_t lines = StaveLineCount(stave);
    for (int32_t j = 0; j < lines; j++)
        if (gKnown.rows[stave][j] + gKnown.half[stave] >= y) return {stave, j};
    return {stave, lines - 1};
}

void ForgetKnownStaveRows() { gKnown.column = -1; }

KnownStaveLine FindKnownStaveLine(int32_t top, int32_t end, int32_t column, int32_t mode) {
    const StaveLineAt at = LookUpKnownLine(ProbedRow(top, end, mode), column);
    return {at, gKnown.rows[at.stave][at.line]};
}

// A run within a space of a line already in the model belongs to that stave.
static bool LiesOnKnownStave(const int32_t (*runs)[2], int32_t column, int32_t n) {
    for (int32_t k = 0; k < n; k++) {
        const StaveLineAt at = LookUpKnownLine((int64_t(runs[k][0]) + runs[k][1]) * 512, column);
        const int32_t lineRow = RoundedPixels(gKnown.rows[at.stave][at.line]);
        const int32_t centre = (runs[k][0] + runs[k][1]) / 2;
        if (std::abs(lineRow - centre) < gKnown.space[at.stave]) return true;
    }
    return false;
}

// The mean squared residual of the doubled centres about their fitted line must
// stay below (7.07 % of the doubled spacing) squared.
static bool IsStraightEnough(const int32_t (*runs)[2], int32_t n, int32_t twiceSpacing) {
    double total = 0;
    for (int32_t k = 0; k < n; k++) total += double(runs[k][0]) + runs[k][1];
    double sxx = 0, sxz = 0, szz = 0;
    for (int32_t k = 0; k < n; k++) {
        double x = 2 * k - n + 1;
        double z = n * (double(runs[k][0]) + runs[k][1]) - total;
        sxx += x * x;
        sxz += x * z;
        szz += z * z;
    }
    double limit = kStraightnessShare * twiceSpacing;
    return limit * limit > (szz - sxz * sxz / sxx) / (double(n) * n * n);
}

static bool VerifyInColumn(const int32_t (*runs)[2], int32_t column, int32_t n, int32_t twiceSpacing) {
    if (n < 5 && StaveCount > 0 && LiesOnKnownStave(runs, column, n)) return false;
    if (n >= 2 && n < 5 && twiceSpacing > RoundedPixels(4 * int64_t(EarlySpace))) return false;
    if (n == 1) return true;
    return IsStraightEnough(runs, n, twiceSpacing);
}

bool VerifyLinePattern(const int32_t (*runs)[2], int32_t column, int32_t n, int32_t twiceSpacing) {
    gKnown.column = -1;  // the model may have changed since the last call
    return VerifyInColumn(runs, column, n, twiceSpacing);
}

// ---------------------------------------------------------------- matching

static void AppendHit(int32_t column, const int32_t (*runs)[2], int32_t n) {
    if (gScan.hitCount == gScan.hitRoom) {
        int64_t room = GrownTableCount(gScan.hitRoom, kHitGrowStep);
        bool ok = gScan.hits ? ArenaResizeArray(&gScan.hits, sizeof(StaveColumnHit), gScan.hitRoom, room)
                             : ArenaAllocZeroed(&gScan.hits, room * int64_t(sizeof(StaveColumnHit)));
        if (!ok) RaiseEngineFatal("no memory for column hits");
        gScan.hitRoom = int32_t(room);
    }
    StaveColumnHit& hit = gScan.hits[gScan.hitCount++];
    hit = {};
    hit.lineCount = n;
    hit.column = column;
    for (int32_t k = 0; k < n; k++) hit.lines[k] = {runs[k][0], runs[k][1], 0};
}

// For every run of the column, the run after it nearest the doubled centre
// one spacing further down (the earlier of two as near), or -1 when none lies
// close enough; and the runs that begin a chain of n such runs, top run first,
// into gScan.starts. The runs are disjoint and listed top to bottom, so their
// doubled centres rise strictly: the nearest is the first at or past the
// expected centre or the one before it, and that first one only moves up as
// the runs do, so one sweep from the bottom serves the whole column. It runs
// once for every spacing of every column, the scan's innermost loop. Returns
// the number of starts.
static int32_t ListLineChains(int32_t spacing, int32_t n) {
    const int32_t* doubled = gScan.doubled;
    int32_t* next = gScan.nextRun;
    int8_t* lines = gScan.chainLines;
    int32_t* starts = gScan.starts;
    const int32_t count = gScan.runCount;
    const int32_t reach = (2 * spacing + kMatchSlack) / kMatchDivisor;
    int32_t found = 0;
    int32_t past = count;  // the first run below `from` at or past the expected centre
    for (int32_t from = count - 1; from >= 0; from--) {
        const int32_t expected = doubled[from] + 2 * spacing;
        while (past - 1 > from && doubled[past - 1] >= expected) past--;
        int32_t best = -1, bestGap = reach;
        if (past - 1 > from && expected - doubled[past - 1] < bestGap) {
            best = past - 1;
            bestGap = expected - doubled[past - 1];
        }
        if (past < count && doubled[past] - expected < bestGap) best = past;
        next[from] = best;
        const int32_t chain = best < 0 ? 1 : std::min<int32_t>(kMaxStaveLines, lines[best] + 1);
        lines[from] = int8_t(chain);
        if (chain >= n) starts[found++] = from;
    }
    std::reverse(starts, starts + found);
    return found;
}

// The spacings that link two runs whose doubled centres lie d apart (bit s
// of word s / 64): those with |d - 2 s| below their reach, the test
// ListLineChains makes. A pair further apart than kLongestLink links at no
// spacing the scan tries.
static_assert(kSpacingBins <= 128, "the linked spacings fit in two words");
static const int32_t kLongestLink =
    2 * (kSpacingBins - 1) + (2 * (kSpacingBins - 1) + kMatchSlack) / kMatchDivisor;
struct LinkTable {
    uint64_t spacings[kLongestLink + 1][2];
};
static const LinkTable kLinks = [] {
    LinkTable t{};
    for (int32_t d = 1; d <= kLongestLink; d++)
        for (int32_t s = 0; s < kSpacingBins; s++) {
            const int32_t reach = (2 * s + kMatchSlack) / kMatchDivisor;
            if (std::abs(d - 2 * s) < reach) t.spacings[d][s / 64] |= uint64_t{1} << (s % 64);
        }
    return t;
}();

// The spacings at which some run of the column has a next line at all. At
// any other spacing every chain is one run long, and a pattern of two lines
// or more has no start: most spacings of most columns of a dense page are
// such, and the pairs of runs close enough to link are few.
static void FindLinkedSpacings() {
    uint64_t linked[2] = {0, 0};
    const int32_t* doubled = gScan.doubled;
    for (int32_t i = 0; i < gScan.runCount; i++)
        for (int32_t j = i + 1; j < gScan.runCount && doubled[j] - doubled[i] <= kLongestLink; j++) {
            linked[0] |= kLinks.spacings[doubled[j] - doubled[i]][0];
            linked[1] |= kLinks.spacings[doubled[j] - doubled[i]][1];
        }
    gScan.linkedSpacings[0] = linked[0];
    gScan.linkedSpacings[1] = linked[1];
}

static bool IsLinkedSpacing(int32_t spacing) {
    if (spacing < 0 || spacing >= kSpacingBins) return true;  // no table: ListLineChains decides
    return (gScan.linkedSpacings[spacing / 64] >> (spacing % 64)) & 1u;
}

// Tries the run at i as the top line of the pattern; true when it is one.
static bool MatchFrom(int32_t i, int32_t column, int32_t spacing, int32_t n, bool coarse) {
    int32_t chosen[kMaxStaveLines][2];
    for (int32_t k = 0, at = i; k < n; k++, at = gScan.nextRun[at]) {
        chosen[k][0] = gScan.runs[at][0];
        chosen[k][1] = gScan.runs[at][1];
    }
    if (!VerifyInColumn(chosen, column, n, 2 * spacing)) return false;
    if (coarse) {
        if (spacing >= 0 && spacing < kSpacingBins) gScan.columnVotes[spacing]++;
    } else {
        AppendHit(column, chosen, n);
    }
    return true;
}

// Every run is tried in turn, until the column has more matches than its
// limit; only the runs that begin a chain of n lines can match, and the tries
// are counted as if each run had been looked at.
void MatchLinePattern(int32_t column, int32_t spacing, int32_t n, bool coarse) {
    if (n < 1 || n > kMaxStaveLines) RaiseEngineFatal("a stave pattern of a bad line count");
    if (gScan.columnFound > gScan.columnLimit) return;
    if (n == 1) {
        for (int32_t i = 0; i < gScan.runCount && gScan.columnFound <= gScan.columnLimit; i++) {
            gStaveWork.patternTries++;
            if (MatchFrom(i, column, spacing, n, coarse)) gScan.columnFound++;
        }
        return;
    }
    if (!IsLinkedSpacing(spacing)) {
        gStaveWork.patternTries += gScan.runCount;  // as ListLineChains would have found no start
        return;
    }
    const int32_t starts = ListLineChains(spacing, n);
    for (int32_t j = 0; j < starts; j++) {
        const int32_t i = gScan.starts[j];
        if (!MatchFrom(i, column, spacing, n, coarse) || ++gScan.columnFound <= gScan.columnLimit) continue;
        gStaveWork.patternTries += i + 1;
        return;
    }
    gStaveWork.patternTries += gScan.runCount;
}

// ---------------------------------------------------------------- de-duplication

static bool HitBefore(const StaveColumnHit& a, const StaveColumnHit& b) {
    const StaveColumnHit::Line& a0 = a.lines[0];
    const StaveColumnHit::Line& b0 = b.lines[0];
    const StaveColumnHit::Line& aN = a.lines[a.lineCount - 1];
    const StaveColumnHit::Line& bN = b.lines[b.lineCount - 1];
    if (a.column != b.column) return a.column < b.column;
    if (a0.top != b0.top) return a0.top < b0.top;
    if (a0.end != b0.end) return a0.end < b0.end;
    if (aN.top != bN.top) return aN.top < bN.top;
    return aN.end < bN.end;
}

static bool HasMissingLine(const StaveColumnHit& h) {
    for (int32_t k = 0; k < h.lineCount; k++)
        if (h.lines[k].missing) return true;
    return false;
}

static bool AreDuplicates(const StaveColumnHit& k, const StaveColumnHit& q) {
    int64_t m = std::llround(2 * std::max(HitSpacing(k), HitSpacing(q)));
    int32_t last = k.lineCount - 1;
    auto offset = [](const StaveColumnHit::Line& a, const StaveColumnHit::Line& b) {
        return std::llabs(int64_t(a.top) - b.top) + std::llabs(int64_t(a.end) - b.end);
    };
    return offset(k.lines[0], q.lines[0]) <= m && offset(k.lines[last], q.lines[last]) <= m;
}

// One pass: each hit drops at most one duplicate among the earlier hits close
// above it. True when something was dropped.
static bool DropDuplicatesOnce() {
    bool changed = false;
    for (int32_t k = 0; k < gScan.hitCount; k++) {
        StaveColumnHit& hk = gScan.hits[k];
        if (hk.dropped) continue;
        for (int32_t q = k - 1; q >= 0; q--) {
            StaveColumnHit& hq = gScan.hits[q];
            if (hq.dropped) continue;
            gStaveWork.duplicateTests++;
            if (AreDuplicates(hk, hq)) {
                if (HasMissingLine(hq)) hq.dropped = 1;
                if (HasMissingLine(hk)) {
                    hk.dropped = 1;
                } else {
                    hq.dropped = 1;
                }
                changed = true;
                break;
            }
            if (hk.lines[0].top - hq.lines[0].top > kDuplicateReach) break;
        }
    }
    return changed;
}

static void DeduplicateColumnHits() {
    std::sort(gScan.hits, gScan.hits + gScan.hitCount, HitBefore);
    while (DropDuplicatesOnce()) {
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < gScan.hitCount; i++)
        if (!gScan.hits[i].dropped) gScan.hits[kept++] = gScan.hits[i];
    gScan.hitCount = kept;
}

// ---------------------------------------------------------------- columns

// A stave line is long: its run in one column has black beside it in the
// next column or the one before. A run without is a speck, which can never be
// part of a stave, and on a speckled page such runs are most of the runs.
static bool ContinuesSideways(const PageBitmap& page, int32_t column, int32_t top, int32_t end) {
    for (int32_t side : {column - 1, column + 1}) {
        if (side < 0 || side >= page.width) continue;
        const uint32_t* word = page.rows + int64_t(top) * page.wordsPerRow + side / 32;
        for (int32_t y = top; y < end; y++, word += page.wordsPerRow)
            if ((*word >> (side % 32)) & 1u) return true;
    }
    return false;
}

// The column's runs of line thickness, from the page's run list (one column's
// runs lie together in it, top to bottom). The list leaves out a run that
// reaches the bottom row; the scan takes it unless it is that row alone.
static void CollectColumnRuns(int32_t column, int32_t height, int32_t tmin, int32_t tmax) {
    gScan.runCount = 0;
    const VerticalRun* first = VerticalRunList();
    const VerticalRun* last = first + VerticalRunCount();
    const VerticalRun* run =
        std::lower_bound(first, last, column, [](const VerticalRun& r, int32_t x) { return r.x < x; });
    const PageBitmap& page = CurrentPage();
    auto take = [&page, column, tmin, tmax](int32_t top, int32_t end) {
        const int32_t h = end - top;
        if (h < tmin || h > tmax || !ContinuesSideways(page, column, top, end)) return;
        gScan.runs[gScan.runCount][0] = top;
        gScan.runs[gScan.runCount][1] = end;
        gScan.doubled[gScan.runCount] = top + end;
        gScan.runCount++;
    };
    for (; run < last && run->x == column; run++) take(run->top, run->end);
    const uint32_t bottom = page.rows[int64_t(height - 1) * page.wordsPerRow + column / 32];
    if (height >= 2 && (bottom >> (column % 32)) & 1u) {
        const int32_t top = BlackRunEndUp(height - 1, column, 0) + 1;
        if (top < height - 1) take(top, height);
    }
    FindLinkedSpacings();
}

static void AddColumnHitsAsItems() {
    for (int32_t i = 0; i < gScan.hitCount; i++)
        *static_cast<StaveColumnHit*>(ClusterNewItem(sizeof(StaveColumnHit))) = gScan.hits[i];
}

void ColumnScan(int32_t column, int32_t pageHeight, int32_t tmin, int32_t tmax, int32_t n, bool coarse) {
    if (!gScan.runs) RaiseEngineFatal("ColumnScan outside a scan");
    CollectColumnRuns(column, pageHeight, tmin, tmax);
    if (gScan.runCount == 0) return;
    gScan.hitCount = 0;
    gScan.columnFound = 0;
    gScan.columnLimit = pageHeight / kRowsPerColumnHit;
    std::fill(gScan.columnVotes, gScan.columnVotes + kSpacingBins, 0);
    if (n == 1) {
        if (coarse) return;
        MatchLinePattern(column, kOneLineSpacing, n, false);
    } else {
        int32_t largest = n == 5 ? kMaxSpacingFiveLines : kMaxSpacingOther;
        for (int32_t s = kMinSpacing; s <= largest; s++) {
            if (coarse || kVoteScale * gScan.histogram[s] >= kVotesPerSpacing * s)
                MatchLinePattern(column, s, n, coarse);
        }
    }
    if (gScan.columnFound > gScan.columnLimit) {
        gStaveWork.textureColumns++;
        return;
    }
    if (coarse) {
        for (int32_t s = 0; s < kSpacingBins; s++) gScan.histogram[s] += gScan.columnVotes[s];
        return;
    }
    DeduplicateColumnHits();
    gStaveWork.columnHits += gScan.hitCount;
    AddColumnHitsAsItems();
}

int32_t ScanStaveColumns(int32_t n) {
    if (n < 1 || n > kMaxStaveLines) RaiseEngineFatal("a stave search of a bad line count");
    const PageBitmap& page = CurrentPage();
    if (!page.rows) RaiseEngineFatal("a stave search without a page");
    ReleaseColumnScan();
    if (CountVerticalRuns(nullptr) != nullptr) RaiseEngineFatal("no memory for the page's runs");
    if (!ArenaAlloc(&gScan.runs, int64_t(page.height) * int64_t(sizeof(gScan.runs[0]))) ||
        !ArenaAlloc(&gScan.nextRun, int64_t(page.height) * int64_t(sizeof(gScan.nextRun[0]))) ||
        !ArenaAlloc(&gScan.doubled, int64_t(page.height) * int64_t(sizeof(gScan.doubled[0]))) ||
        !ArenaAlloc(&gScan.chainLines, int64_t(page.height) * int64_t(sizeof(gScan.chainLines[0]))) ||
        !ArenaAlloc(&gScan.starts, int64_t(page.height) * int64_t(sizeof(gScan.starts[0]))))
        RaiseEngineFatal("no memory for a column's runs");
    ClusterBegin();
    gKnown.column = -1;
    int32_t tmin = (LineThickness - 3 * ThicknessSpread) >> 10;
    int32_t tmax = (LineThickness + 3 * ThicknessSpread + 1024) >> 10;
    for (int32_t x = 0; x < page.width; x += kCoarseColumnStep)
        ColumnScan(x, page.height, tmin, tmax, n, true);
    for (int32_t x = 0; x < page.width; x++) ColumnScan(x, page.height, tmin, tmax, n, false);
    int32_t found = ClusterItemCount();
    ArenaFree(&gScan.runs);
    ArenaFree(&gScan.nextRun);
    ArenaFree(&gScan.doubled);
    ArenaFree(&gScan.chainLines);
    ArenaFree(&gScan.starts);
    ArenaFree(&gScan.hits);
    gScan.hitRoom = gScan.hitCount = gScan.runCount = 0;
    return found;
}

void ReleaseColumnScan() {
    ArenaFree(&gScan.runs);
    ArenaFree(&gScan.nextRun);
    ArenaFree(&gScan.doubled);
    ArenaFree(&gScan.chainLines);
    ArenaFree(&gScan.starts);
    ArenaFree(&gScan.hits);
    gScan = {};
}

}  // namespace engine
