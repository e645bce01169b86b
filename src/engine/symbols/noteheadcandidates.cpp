// noteheadcandidates.cpp: run ends vote through outline kernels for notehead
// edges; strong left and right edges pair into candidate boxes.
// After the candidate steps for every item: NoteheadCandidates.tables hold the
// boxes of types 0, 1, 2 and 4 with cost 0, unclassified.
#include "engine/symbols/noteheadcandidates.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/arena.h"
#include "engine/core/bitimage.h"
#include "engine/core/fixedmath.h"
#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// Of the item's stave space unless said otherwise.
static const int32_t kLeftmostPct = 200;   // of DominantSpace: items start this far into the stave
// Half a space is one position, so a head sitting on the far side of a ledger line gets an item of
// its own.
static const int32_t kLedgerStepPct = 50;  // the position beyond a ledger line
static const int32_t kRowReachPct = 60;    // of DominantSpace: run rows this near the item's row count
static const int32_t kRowScanPct = 2000;   // of DominantSpace: the coarse row window of the scan
static const int32_t kEndLimitPct = 60;    // of DominantSpace, times the page width: run ends per list
static const int32_t kLongRunPct = 100;    // runs longer than this cover their inner columns
static const int32_t kLeastCoverPct = 30;  // rows that must cover a column for it to respond
static const int32_t kThinWindowPct = 60;
static const int32_t kLeastResponse = 20;
// Both limits are exclusive. Responses of 110 and 75 pass; 95 and 90 reach the sum but fail the
// peak, so one edge has to be clearly strong.
static const int32_t kPairSum = 180, kPairPeak = 100;
// Sixteen steps of 64 take the 17 profile points from -512 to 512, one space in height centred on
// the notehead.
static const int32_t kProfileStep = 64;  // between profile abscissae, 1/1024 space
static const int32_t kProfileHalf = 512;

// Widths of each type in per cent of the space, by slot.
static const int32_t kWidthPct[kNoteheadTypeCount][2] = {
    {90,  200}, // 0
    {100, 190}, // 1
    {130, 250}, // 2
    {60,  110}, // 4
};

// The left outline profiles: tilted, upright, small.
static const int32_t kLeftProfiles[3][kNoteheadProfilePoints] = {
    {570, 440, 320, 230, 170, 80,  50, 20, 10, 0,  15, 30, 40, 50,  90,  170, 360},
    {570, 400, 250, 160, 80,  40,  20, 10, 0,  10, 20, 40, 80, 160, 250, 400, 570},
    {500, 500, 500, 300, 170, 100, 50, 25, 0,  5,  15, 40, 80, 200, 500, 500, 500},
};
// Holds zeros until BuildRightProfiles has run, which must happen before kernels are built from
// NoteheadRightProfile.
static int32_t gRightProfiles[3][kNoteheadProfilePoints];

NoteheadCandidateState NoteheadCandidates;
static NoteheadCandidateState& gC = NoteheadCandidates;

// Tables and widths are indexed by slot, not by type: type 4 is in slot 3.
int32_t NoteheadTypeSlot(int32_t type) {
    for (int32_t i = 0; i < kNoteheadTypeCount; i++)
        if (kNoteheadTypes[i] == type) return i;
    RaiseEngineFatal("an unknown notehead type");
}

const int32_t* NoteheadLeftProfile(int32_t shape) {
    if (shape < 0 || shape > 2) RaiseEngineFatal("an unknown notehead profile");
    return kLeftProfiles[shape];
}
const int32_t* NoteheadRightProfile(int32_t shape) {
    if (shape < 0 || shape > 2) RaiseEngineFatal("an unknown notehead profile");
    return gRightProfiles[shape];
}

// A right outline is the left one turned by half a turn: the points are reversed and negated. The
// tilted shape thus starts at -360 and ends at -570, which keeps its slant consistent on both
// sides.
void BuildRightProfiles() {
    for (int32_t s = 0; s < 3; s++)
        for (int32_t k = 0; k < kNoteheadProfilePoints; k++)
            gRightProfiles[s][k] = -kLeftProfiles[s][kNoteheadProfilePoints - 1 - k];
}

// Grows *table to hold one more element, starting at `step` elements.
template <class T>
static void Reserve(T** table, int32_t count, int32_t* capacity, int32_t step) {
    // A missing table gets `step` elements whatever the count is. Callers reserve before every
    // single append, so the count never runs more than one past the capacity. The table may move.
    if (!*table) {
        if (!ArenaAllocZeroed(table, int64_t(step) * int64_t(sizeof(T))))
            RaiseEngineFatal("no memory for a list");
        *capacity = step;
    } else if (count >= *capacity) {
        const int32_t grown = int32_t(GrownTableCount(*capacity, step));
        if (!ArenaResizeArray(table, int64_t(sizeof(T)), *capacity, grown))
            RaiseEngineFatal("no memory for a list");
        *capacity = grown;
    }
}

// Visits every run of the page that ends before the right edge.
template <class Visit>
static void ForEachRun(const PageBitmap& page, Visit visit) {
    // Runs come out row by row from the top, and from left to right within a row. CollectRunEnds
    // relies on this order for its binary search.
    for (int32_t y = 0; y < page.height; y++) {
        const uint32_t* row = page.rows + int64_t(y) * page.wordsPerRow;
        int32_t x = 0;
        while (x < page.width) {
            x = NextSetBitInRow(row, x, page.width);
            if (x >= page.width) break;
            const int32_t first = x;
            // The first clear column after the run becomes its end, so runs are half open and
            // their length is end - first.
            x = NextClearBitInRow(row, x, page.width);
            if (x < page.width) visit(y, first, x);
        }
    }
}

// Counts first and then fills a table of exactly that size, so both visits must see the same page.
// PrepareNoteheadCandidates frees the runs and therefore has to come earlier.
void CollectHorizontalRuns() {
    ArenaFree(&gC.runs);
    gC.runCount = 0;
    const PageBitmap& page = CurrentPage();
    if (!page.rows) RaiseEngineFatal("runs collected without a page");
    int64_t count = 0;
    ForEachRun(page, [&](int32_t, int32_t, int32_t) { count++; });
    if (count > INT32_MAX / int64_t(sizeof(HorizontalRun))) RaiseEngineFatal("too many runs on the page");
    // Room for at least one run is requested, so a page without runs does not ask for zero bytes.
    if (!ArenaAlloc(&gC.runs, std::max<int64_t>(count, 1) * int64_t(sizeof(HorizontalRun))))
        RaiseEngineFatal("no memory for the horizontal runs");
    ForEachRun(page, [&](int32_t y, int32_t first, int32_t end) {
        gC.runs[gC.runCount++] = {y, first, end};
    });
}

// Clips the columns to 1 .. width - 2, which needs gC.width from PrepareNoteheadCandidates. An
// item left without columns is still stored; the later loops simply find nothing to do for it.
static void AddItem(const NoteheadPositionItem& item) {
    Reserve(&gC.items, gC.itemCount, &gC.itemCapacity, std::max(gC.itemCapacity, 64));
    NoteheadPositionItem clipped = item;
    clipped.first = std::max(clipped.first, 1);
    clipped.end = std::min(clipped.end, gC.width - 1);
    gC.items[gC.itemCount++] = clipped;
}

// Lists the places where a head may sit. Five-line staves count from the middle line, so -5 .. 5
// covers the lines, the spaces and one position outside; other staves run from -1, for example to
// 5 with three lines. Ledger lines must have been detected before.
void BuildNoteheadPositions(int32_t staveCount, int32_t ledgerCount) {
    gC.itemCount = 0;
    const int32_t lead = DominantSpacePixels(kLeftmostPct);
    for (int32_t s = 0; s < staveCount; s++) {
        const int32_t lines = StaveLineCount(s);
        const int32_t low = lines == 5 ? -5 : -1, high = lines == 5 ? 5 : 2 * lines - 1;
        for (int32_t p = low; p <= high; p++)
            AddItem({StaveFirstX(s) + lead, StaveEndX(s), s, p, 0, INT32_MIN});
    }
    for (int32_t i = 0; i < ledgerCount; i++) {
        const LedgerLineObject& l = LedgerLineAt(i);
        AddItem({l.leftColumn, l.endColumn, l.stave, l.position, 1, l.row});
        // The second item lies away from the stave: a ledger line at -6 also yields position -7,
        // half a space higher. Both carry a fixed row, as the stave's steps are not used for them.
        const int32_t step = StaveSpacePixels(kLedgerStepPct, l.stave);
        if (l.position < 0)
            AddItem({l.leftColumn, l.endColumn, l.stave, l.position - 1, 1, l.row - step});
        else
            AddItem({l.leftColumn, l.endColumn, l.stave, l.position + 1, 1, l.row + step});
    }
}

// SideResponse goes through the ends once with rising dy, which works only in this order.
static bool EndLess(const RunEnd& a, const RunEnd& b) {
    return a.dy != b.dy ? a.dy < b.dy : a.column < b.column;
}

// Gathers the run ends near the item's row as column, length and row difference dy, left and right
// ends in separate lists. The lists are shared by all items and overwritten on each call, so the
// responses must be computed before the next item is collected.
void CollectRunEnds(const NoteheadPositionItem& item) {
    gC.leftCount = gC.rightCount = 0;
    const int32_t t = DominantSpacePixels(kRowReachPct);
    const int32_t u = SpacePercentToPixels(kRowScanPct, DominantSpace);
    // The item's row at a column: a ledger line's own, else its step's.
    const std::optional<StaveStepRows> stepRows =
        item.fixedRow ? std::nullopt : std::optional<StaveStepRows>(std::in_place, item.stave, item.position);
    // Stave steps are in 1/1024 pixel and are rounded to whole rows; adding 512 before the shift
    // rounds to the nearest.
    auto rowAt = [&](int32_t column) { return stepRows ? (stepRows->At(column) + 512) >> 10 : item.row; };
    const int32_t rFirst = rowAt(item.first), rEnd = rowAt(item.end);
    int32_t lo = std::min(rFirst, rEnd) - u, hi = std::max(rFirst, rEnd) + u;
    // A run further than t from every row the item has is never taken: the
    // scan's wide window is narrowed to those rows.
    int32_t least = item.row, most = item.row;
    if (stepRows) {
        stepRows->Range(&least, &most);
        least = (least + 512) >> 10;
        most = (most + 512) >> 10;
    }
    lo = std::max(lo, least - t);
    hi = std::min(hi, most + t);
    const HorizontalRun* begin = gC.runs;
    const HorizontalRun* end = gC.runs + gC.runCount;
    // Jumps straight to the first run at or below the window's top; the runs are ordered by row.
    const HorizontalRun* run =
        std::lower_bound(begin, end, lo, [](const HorizontalRun& r, int32_t row) { return r.row < row; });
    for (; run != end && run->row <= hi; ++run) {
        // One run adds at most one end to each list, so testing both before each run keeps the
        // writes inside the arrays. Once either list is full, the remaining runs of the window are
        // not used.
        if (gC.leftCount >= gC.endLimit || gC.rightCount >= gC.endLimit) break;
        const int32_t a = rowAt(run->first), b = rowAt(run->end);
        // A cheap rejection for runs near neither of the rows at their two ends; the exact tests
        // below are made for each end separately.
        if (run->row < std::min(a, b) - t || run->row > std::max(a, b) + t) continue;
        const int32_t length = run->end - run->first;
        if (std::abs(run->row - a) < t && run->first >= item.first && run->first < item.end)
            gC.leftEnds[gC.leftCount++] = {run->first, length, run->row - a};
        // The right end is the column after the last black one. Its row difference is taken at
        // that column, as a sloping stave may have another row there than at the run's start.
        if (std::abs(run->row - b) < t && run->end >= item.first && run->end < item.end)
            gC.rightEnds[gC.rightCount++] = {run->end, length, run->row - b};
    }
    std::sort(gC.leftEnds, gC.leftEnds + gC.leftCount, EndLess);
    std::sort(gC.rightEnds, gC.rightEnds + gC.rightCount, EndLess);
}

// The profile at an offset f (1/1024 space), linear between its abscissae and
// held at its end values beyond them.
static int32_t ProfileAt(const int32_t* profile, int32_t f) {
    if (f <= -kProfileHalf) return profile[0];
    if (f >= kProfileHalf) return profile[kNoteheadProfilePoints - 1];
    const int32_t k = (f + kProfileHalf) / kProfileStep, frac = (f + kProfileHalf) - k * kProfileStep;
    return profile[k] + (profile[k + 1] - profile[k]) * frac / kProfileStep;
}

// Enters one outline into a kernel row: d is the shift from a run end to the notehead edge it
// suggests, and a the uncertainty around it. With c = 20, f = -512 and b = 570, d is -11 and a is
// 7, so a run starting there votes for an edge about 11 columns to its left.
static void AddVote(ProfileKernelRow* row, const int32_t* profile, int32_t c, int32_t f, bool first) {
    const int32_t b = ProfileAt(profile, f);
    const int32_t d = int32_t(-((int64_t(c) * b + 512) >> 10));
    // The spread grows with the outline's slant and the distance from the centre row. The 1536
    // rounds and adds one, so it is at least 1 and the Gaussian never has a width of zero.
    const int32_t a = int32_t((int64_t(c) * (std::abs(b) / 2 + std::abs(f) / 32) + 1536) >> 10);
    // Limits the ranges to displacements that have a bin. SideResponse reads bins through low and
    // high without a check of its own.
    const int32_t minD = -kKernelZeroBin, maxD = kKernelBins - kKernelZeroBin;
    row->low = std::clamp(std::min(row->low, d - a), minD, maxD);
    row->high = std::clamp(std::max(row->high, d + a + 1), minD, maxD);
    // Only the first outline defines which columns a run end covers; the second one adds votes but
    // no cover.
    if (first) {
        row->firstLow = std::clamp(std::min(row->firstLow, d - a), minD, maxD);
        row->firstHigh = std::clamp(std::max(row->firstHigh, d + a + 1), minD, maxD);
    }
    const int32_t* taps = GaussKernelForSigma(a / 2.0);
    auto add = [row](int32_t displacement, int32_t v) {
        int32_t bin = displacement + kKernelZeroBin;
        if (bin >= 0 && bin < kKernelBins) row->bins[bin] += v;
    };
    // Each of the two outlines puts in half the weights, so where they coincide the row reaches
    // about the full Gaussian.
    add(d, taps[0] / 2);
    for (int32_t k = 1; k < kGaussKernelMaxWeights && taps[k] > 0; k++) {
        add(d - k, taps[k] / 2);
        add(d + k, taps[k] / 2);
    }
}

// Precomputes, for each row difference from -d to d, the votes a run end casts around its column.
// The first outline also sets the cover, so the order of the two matters.
void BuildProfileKernel(ProfileKernel* kernel, int32_t percent, int32_t stave, const int32_t* first,
                        const int32_t* second) {
    if (!kernel || !first || !second) RaiseEngineFatal("a kernel without its profiles");
    // A kernel is reused as long as the stave is the same. Percent and outlines are not compared,
    // so one kernel object must be kept for one combination of them.
    if (kernel->rows && kernel->stave == stave) return;
    const int32_t c = StaveSpacePixels(100, stave);
    const int32_t d = StaveSpacePixels(percent, stave);
    const int32_t rows = 2 * d + 1;
    // The buffer is replaced only by a larger one. Its old contents need no copying, as every row
    // is cleared and rebuilt below.
    if (kernel->capacity < rows) {
        ArenaFree(&kernel->rows);
        if (!ArenaAlloc(&kernel->rows, int64_t(rows) * int64_t(sizeof(ProfileKernelRow))))
            RaiseEngineFatal("no memory for a notehead kernel");
        kernel->capacity = rows;
    }
    kernel->stave = stave;
    kernel->halfHeight = d;
    for (int32_t dy = -d; dy <= d; dy++) {
        ProfileKernelRow* row = &kernel->rows[dy + d];
        *row = {};
        // Inverted extremes make the first vote set the range by itself.
        row->low = row->firstLow = INT32_MAX;
        row->high = row->firstHigh = INT32_MIN;
        // Converts pixel rows to 1/1024 space, the unit of the profiles: with a space of 20
        // pixels, dy = 5 becomes 256, a quarter space.
        const int32_t f = int32_t(RoundDiv(int64_t(dy) * 1024, c));
        AddVote(row, first, c, f, true);
        AddVote(row, second, c, f, false);
    }
}

// Adds a kernel row's votes and covers over columns lo .. hi - 1 into the
// sums and clears them for the next row, four columns a step.
static void AddRowAndClear(int32_t lo, int32_t hi) {
    int32_t c = lo;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto addInto = [zero](int32_t* sum, int32_t* row) {
        __m128i* s = reinterpret_cast<__m128i*>(sum);
        __m128i* r = reinterpret_cast<__m128i*>(row);
        _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), _mm_loadu_si128(r)));
        _mm_storeu_si128(r, zero);
    };
    // The loads and stores are unaligned because lo can be any column. The last columns, fewer
    // than four, fall to the plain loop, which does all the work where SSE2 is missing.
    for (; c + 4 <= hi; c += 4) {
        addInto(gC.voteSum + c, gC.rowVote + c);
        addInto(gC.coverSum + c, gC.rowCover + c);
    }
#endif
    for (; c < hi; c++) {
        gC.voteSum[c] += gC.rowVote[c];
        gC.coverSum[c] += gC.rowCover[c];
        gC.rowVote[c] = 0;
        gC.rowCover[c] = 0;
    }
}

// One side's response: per kernel row the strongest vote any run end gives a
// column, summed over the rows; only columns that enough rows cover respond.
static void SideResponse(const NoteheadPositionItem& item, const ProfileKernel& kernel, const RunEnd* ends,
                         int32_t endCount, bool leftSide, int32_t* response) {
    const int32_t a = item.first, b = item.end;
    // The response is left untouched here; PairNoteheadEdges reads no columns for such an item
    // either.
    if (b <= a) return;
    std::fill(gC.voteSum + a, gC.voteSum + b, 0);
    std::fill(gC.coverSum + a, gC.coverSum + b, 0);
    const int32_t space = StaveSpacePixels(kLongRunPct, item.stave);
    const int32_t d = kernel.halfHeight;
    int32_t at = 0;
    while (at < endCount && ends[at].dy < -d) at++;
    for (int32_t dy = -d; dy <= d; dy++) {
        const ProfileKernelRow& row = kernel.rows[dy + d];
        // Starts as an empty range, so a row without run ends makes AddRowAndClear do nothing.
        int32_t lo = b, hi = a;  // the columns this row touched
        for (; at < endCount && ends[at].dy == dy; at++) {
            const RunEnd& e = ends[at];
            const int32_t v0 = std::max(a, e.column + row.low), v1 = std::min(b, e.column + row.high);
            for (int32_t c = v0; c < v1; c++)
                gC.rowVote[c] = std::max(gC.rowVote[c], row.bins[c - e.column + kKernelZeroBin]);
            int32_t c0 = std::max(a, e.column + row.firstLow), c1 = std::min(b, e.column + row.firstHigh);
            for (int32_t c = c0; c < c1; c++) gC.rowCover[c] = 1;
            lo = std::min({lo, v0, c0});
            hi = std::max({hi, v1, c1});
            // A run much longer than a head hides the head's edge in that row, so its inner
            // columns count as covered although they get no vote. A left run from column 100 with
            // length 50 and a space of 20 covers 100 .. 130.
            if (e.length > space) {
                int32_t from = leftSide ? e.column : e.column - e.length + space;
                int32_t to = leftSide ? e.column + e.length - space : e.column;
                from = std::max(a, from);
                to = std::min(b - 1, to);
                for (int32_t c = from; c <= to; c++) gC.rowCover[c] = 1;
                // The touched range must include these columns too, or their cover marks would
                // survive into the next row.
                if (to >= from) {
                    lo = std::min(lo, from);
                    hi = std::max(hi, to + 1);
                }
            }
        }
        AddRowAndClear(lo, hi);
    }
    const int32_t rows = 2 * d + 1;
    // Votes are averaged over all rows of the kernel, empty ones included. This separate minimum
    // stops a column with strong votes in only a few rows: with a space of 20 pixels, 6 rows must
    // cover it.
    const int32_t leastCover = StaveSpacePixels(kLeastCoverPct, item.stave);
    for (int32_t c = a; c < b; c++)
        gC.scratch[c] = gC.coverSum[c] >= leastCover ? int32_t(RoundDiv(gC.voteSum[c], rows)) : 0;
    // Thinning: a column keeps its value only as the peak of its neighbourhood,
    // against neighbours weighed down with their distance.
    const int32_t w = StaveSpacePixels(kThinWindowPct, item.stave);
    for (int32_t c = a; c < b; c++) {
        const int32_t v = gC.scratch[c];
        // Strict on the left and not on the right, so of several equal neighbouring columns just
        // the leftmost can stay.
        bool keep = v >= kLeastResponse && (c == a || v > gC.scratch[c - 1]) &&
                    (c + 1 >= b || v >= gC.scratch[c + 1]);
        // A neighbour j columns away counts with (w - j) / w of its value. With w = 12, a
        // neighbour of 80 three columns off counts as 60, so a value of 59 is dropped and 60
        // stays. Comparing against scratch keeps the outcome independent of the column order.
        for (int32_t j = 2; keep && j < w; j++) {
            if (c - j >= a && v < RoundDiv(int64_t(gC.scratch[c - j]) * (w - j), w)) keep = false;
            if (c + j < b && v < RoundDiv(int64_t(gC.scratch[c + j]) * (w - j), w)) keep = false;
        }
        response[c] = keep ? v : 0;
    }
}

// Expects the run ends collected for this same item and kernels built for its stave. The results
// stay in leftResponse and rightResponse for PairNoteheadEdges.
void NoteheadEdgeResponses(const NoteheadPositionItem& item, const ProfileKernel& left,
                           const ProfileKernel& right) {
    if (!gC.voteSum) RaiseEngineFatal("notehead responses before the arrays exist");
    SideResponse(item, left, gC.leftEnds, gC.leftCount, true, gC.leftResponse);
    SideResponse(item, right, gC.rightEnds, gC.rightCount, false, gC.rightResponse);
}

// Combines each left edge with all right edges at a width the type allows, so one edge can appear
// in several boxes. The same responses can serve several types with different widths.
void PairNoteheadEdges(const NoteheadPositionItem& item, int32_t type) {
    const int32_t slot = NoteheadTypeSlot(type);
    // The rounded widths get a pixel of slack below, and the +1 above makes the largest width
    // itself count, as the loop stops before it. Type 0 with a space of 20 pixels takes widths 17
    // .. 40.
    const int32_t wmin = StaveSpacePixels(kWidthPct[slot][0], item.stave) - 1;
    const int32_t wmax = StaveSpacePixels(kWidthPct[slot][1], item.stave) + 1;
    for (int32_t i = item.first; i < item.end; i++) {
        const int32_t l = gC.leftResponse[i];
        if (l <= 0) continue;
        const int32_t last = std::min(i + wmax, item.end);
        for (int32_t k = i + wmin; k < last; k++) {
            const int32_t r = gC.rightResponse[k];
            if (r <= 0 || l + r <= kPairSum || std::max(l, r) <= kPairPeak) continue;
            // Rows are kept in 1/1024 pixel. A ledger item scales its own row; a stave item takes
            // the row at the middle of the box.
            const int32_t row =
                item.fixedRow ? item.row * 1024 : StavePositionY(item.stave, item.position, (i + k) / 2);
            Reserve(&gC.tables[slot], gC.counts[slot], &gC.capacities[slot], kCandidateTableStep);
            gC.tables[slot][gC.counts[slot]++] = {item.stave, item.position, i, k, row, 0, 0};
        }
    }
}

// Must run before the runs are collected and the positions built, since it drops both and sets the
// width that clips the items.
void PrepareNoteheadCandidates(int32_t width) {
    ReleaseNoteheadCandidates();
    if (width < 1) RaiseEngineFatal("notehead candidates on a page without columns");
    gC.width = width;
    // These arrays must start at zero: rowVote and rowCover are cleared only after use, by
    // AddRowAndClear.
    int32_t** arrays[] = {&gC.voteSum,      &gC.coverSum,      &gC.rowVote, &gC.rowCover,
                          &gC.leftResponse, &gC.rightResponse, &gC.scratch};
    for (int32_t** a : arrays)
        if (!ArenaAllocZeroed(a, int64_t(width) * int64_t(sizeof(int32_t))))
            RaiseEngineFatal("no memory for the notehead arrays");
    // Computed in 64 bits and capped so that the byte size of a list fits 32 bits. With 12 pixels
    // and a width of 2000 each list holds 24000 ends.
    int64_t limit = int64_t(DominantSpacePixels(kEndLimitPct)) * width;
    gC.endLimit = int32_t(std::min<int64_t>(limit, INT32_MAX / int64_t(sizeof(RunEnd))));
    if (!ArenaAlloc(&gC.leftEnds, int64_t(gC.endLimit) * int64_t(sizeof(RunEnd))) ||
        !ArenaAlloc(&gC.rightEnds, int64_t(gC.endLimit) * int64_t(sizeof(RunEnd))))
        RaiseEngineFatal("no memory for the run ends");
    // No stave has index -1, so the first BuildProfileKernel call always builds.
    for (ProfileKernel& k : gC.kernels) k.stave = -1;
    for (int32_t t = 0; t < kNoteheadTypeCount; t++)
        Reserve(&gC.tables[t], 0, &gC.capacities[t], kCandidateTableStep);
}

// Frees everything the state owns, including the candidate tables, so results must be taken over
// before this is called.
void ReleaseNoteheadCandidates() {
    ArenaFree(&gC.runs);
    ArenaFree(&gC.items);
    ArenaFree(&gC.leftEnds);
    ArenaFree(&gC.rightEnds);
    int32_t** arrays[] = {&gC.voteSum,      &gC.coverSum,      &gC.rowVote, &gC.rowCover,
                          &gC.leftResponse, &gC.rightResponse, &gC.scratch};
    for (int32_t** a : arrays) ArenaFree(a);
    for (ProfileKernel& k : gC.kernels) ArenaFree(&k.rows);
    for (NoteheadCandidate*& t : gC.tables) ArenaFree(&t);
    // Comes after the frees, as it wipes the pointers. The capacities must go back to zero with
    // their buffers: BuildProfileKernel decides by capacity alone whether to allocate.
    gC = {};
}

}  // namespace engine
