// thincurves.cpp: chains of short runs traced into slurs and ties.
// After TraceCurves(): the table holds the page's curves that survived the
// overlap removal, in the order they were traced, their ends in the point index.
#include "engine/symbols/thincurves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// Chains: runs this short or long (of the space) start a trace.
static const int32_t kShortestRunPct = 10, kLongestRunPct = 120;
// The cell size handed to ClusterBuild. A chain's next run lies one column on, with its top at
// most kChainRowReach rows away, so tall narrow cells suit the search.
static const int32_t kChainCellWidth = 4, kChainCellHeight = 32;
static const int32_t kChainRowReach = 16;  // rows around the last run's top
// The limit applies to the top's shift and the end's shift added together, not to each alone.
static const int32_t kChainJoinPct = 10;   // joined below this, plus kChainJoinSlack
static const int32_t kChainJoinSlack = 2;
static const int32_t kLeastChainPct = 100;  // a chain must have more runs than this
// Extension: how far ahead a continuing run is looked for, how many columns
// are probed for ink before giving up, and how far off the predicted row a
// run's middle may lie.
static const int32_t kReachPct = 100;
static const int32_t kInkProbePct = 12;
static const int32_t kOffCentrePct = 40;
// End-line windows.
static const int32_t kLongWindowPct = 300, kMiddleWindowPct = 133, kShortWindowPct = 50;
// Scoring.
static const int32_t kZonePct = 200;
// In pixels, the least bow is kBowBaseSpaces of a space plus kBowPerLength of the length, capped
// at kBowMostSpaces of a space. With a space of 20 and a length of 100 it is 0.4 + 1.5 = 1.9,
// under the cap of 5.
static const double kBowBaseSpaces = 0.02, kBowPerLength = 0.015, kBowMostSpaces = 0.25;
static const int32_t kBowTestFromPixels = 10;  // the bow test only at spaces this large
// The penalty is 2500 * mean thickness / length - 250, never below 0. A trace at least ten times
// as long as it is thick pays nothing; mean 5 over 25 columns pays 500 - 250 = 250.
static const int32_t kThicknessWeight = 2500, kThicknessAllowance = 250;
static const int32_t kWiggleWeight = 2000;
// Traces longer than kTooShortPct but shorter than kShortTracePct have their score blended towards
// kLongestScore; those no longer than kTooShortPct get a floor instead.
static const int32_t kShortTracePct = 400, kTooShortPct = 150;
static const int32_t kLongestScore = 1023;

// The table outlives the stage, while work, measured and thicknessSum describe one trace at a time
// and are set afresh for each chain. Each table entry owns its own columns array.
struct CurveState {
    CurveObject* curves;
    int32_t count, capacity;
    CurveColumn* work;  // one per page column, the current trace
    int32_t workWidth;
    int32_t measured;      // columns of the trace where a run was found
    int64_t thicknessSum;  // their run lengths
};
static CurveState gCurves;

// Rounds halves away from zero. The clamp comes first because converting a double outside the
// int32 range is undefined.
static int32_t RoundToRow(double v) {
    v = std::clamp(v, -1e9, 1e9);
    return int32_t(v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5));
}

static int32_t ClampToInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// ---------------------------------------------------------------- chains of short runs

static const VerticalRun& RunOf(const ClusterItem* c) { return *static_cast<const VerticalRun*>(c->item); }

// A run is filed under its top, so the search box must be laid around tops too.
static ClusterPoint RunPosition(const ClusterItem* c) { return {RunOf(c).x, RunOf(c).top}; }

// A chain grows to the right only: the box is the single column after the chain's last run, which
// is why it starts from c->tail and not from c.
static void CurveChainSearchBox(ClusterBox* out, const ClusterItem* c) {
    const VerticalRun& last = RunOf(c->tail);
    *out = {last.x + 1, last.top - kChainRowReach, last.x + 2, last.top + kChainRowReach + 1};
}

// Compares the tail of chain a with the first run of b. A tail of rows 100 to 104 followed by a
// run of 101 to 106 gives 1 + 2 = 3. Runs not in the very next column can never join, so a chain
// has no column gaps.
static int32_t CurveChainDistance(const ClusterItem* a, const ClusterItem* b) {
    const VerticalRun& last = RunOf(a->tail);
    const VerticalRun& next = RunOf(b);
    if (next.x != last.x + 1) return kClusterNever;
    return std::abs(next.top - last.top) + std::abs(next.end - last.end);
}

// The links between the items are all a trace needs, so there are no sums to update when chains
// merge.
static void NoMergeAction(ClusterItem*, ClusterItem*) {}

// Fills the clustering with the page's candidate runs and links them into chains; false when there
// are none. The items point into the run list, which must stay in place until the chains are
// traced. The caller calls ClusterRelease in either case.
static bool ChainShortRuns() {
    ClusterBegin();
    const int32_t shortest = DominantSpacePixels(kShortestRunPct),
                  longest = DominantSpacePixels(kLongestRunPct);
    VerticalRun* runs = VerticalRunList();
    const int32_t n = runs ? VerticalRunCount() : 0;
    for (int32_t i = 0; i < n; i++) {
        const int32_t length = runs[i].end - runs[i].top;
        // Runs on a stave line are left out, so a curve crossing a line falls into separate
        // chains; the extension later bridges such gaps.
        if (!runs[i].liesOnLine && length >= shortest && length <= longest) ClusterAddItem(&runs[i]);
    }
    if (ClusterItemCount() == 0) return false;
    ClusterBuild(CurveChainDistance, RunPosition, CurveChainSearchBox, kChainCellWidth, kChainCellHeight);
    ClusterMerge(CurveChainDistance, NoMergeAction, CurveChainSearchBox, nullptr,
                 DominantSpacePixels(kChainJoinPct) + kChainJoinSlack);
    return true;
}

// ---------------------------------------------------------------- following a trace

static double MeanColumnMiddle(int32_t a, int32_t b) {
    // Works on the half-open range [a, b), which must not be empty. top + bottom is twice a
    // column's middle, hence the factor 2 in the divisor.
    int64_t sum = 0;
    for (int32_t x = a; x < b; x++) sum += int64_t(gCurves.work[x].top) + gCurves.work[x].bottom;
    return double(sum) / (2.0 * (b - a));
}

// The window of `width` columns that ends at `end` and reaches back towards
// `from`, cut there: [*a, *b).
static void EndWindow(int32_t from, int32_t end, int32_t width, int32_t* a, int32_t* b) {
    // The direction of the trace decides which side the window lies on. With width 20, from 10 and
    // end 50 give [31, 51); from 50 and end 10 give [10, 30).
    if (end >= from) {
        *b = end + 1;
        *a = std::max(from, end - width + 1);
    } else {
        *a = end;
        *b = std::min(from + 1, end + width);
    }
}

// row = slope * column + intercept, with the page's own column numbers.
struct EndLine {
    double slope, intercept;
};

// The line along which the trace is expected to continue past `end`: the slope
// of the middle window, bent by the curvature of the long window, both trusted
// less on short traces.
static EndLine EstimateCurveEndLine(int32_t from, int32_t end) {
    // Three windows, all ending at `end`: the long one gives the curvature, the middle one the
    // slope, the short one the row the line is anchored to.
    const int32_t w300 = DominantSpacePixels(kLongWindowPct), w133 = DominantSpacePixels(kMiddleWindowPct);
    int32_t h, m, g, l, a, b;
    EndWindow(from, end, w300, &h, &m);
    EndWindow(from, end, w133, &g, &l);
    EndWindow(from, end, DominantSpacePixels(kShortWindowPct), &a, &b);

    double curvature = 0;
    // The outer quarters are set against the middle half. On a straight trace their means balance
    // and the curvature is 0.
    const int32_t q1 = (m + 3 * h) / 4, q3 = (h + 3 * m) / 4;
    // Each part must hold a column, or its mean would divide by zero. With fewer than four columns
    // the curvature stays 0.
    if (h < q1 && q1 < q3 && q3 < m)
        curvature = (MeanColumnMiddle(h, q1) - 2 * MeanColumnMiddle(q1, q3) + MeanColumnMiddle(q3, m)) * 4 /
                    (double(m - h) * double(m - h));
    double slope = 0;
    // The means of the two halves lie half a window apart, so their difference times 2 over the
    // window's width is the slope at the window's middle.
    const int32_t half = (g + l) / 2;
    if (g < half && half < l)
        slope = (MeanColumnMiddle(half, l) - MeanColumnMiddle(g, half)) * 2 / double(l - g);
    // The signed distance from the window's far side to `end`, negative when the trace runs left;
    // half of it leads from the window's middle, where the slope was taken, to `end`.
    const int32_t e = end >= from ? end - g : end - (l - 1);
    EndLine line;
    // The two width ratios are 1 for full windows and shrink on short traces, pulling the line
    // towards level: a middle window of 9 columns out of 27 keeps a third of the slope.
    line.slope = (double(l - g) / w133) * (slope + curvature * (double(m - h) / w300) * e / 2);
    // Makes the line pass through the mean middle of the short window at that window's central
    // column, (a + b - 1) / 2.
    line.intercept = MeanColumnMiddle(a, b) - line.slope * ((a + b - 1) / 2.0);
    return line;
}

// The run of column x that holds row y and fits the trace: not on a stave
// line, of about the trace's mean thickness, its middle near y.
static bool FindCurveRunAt(int32_t y, int32_t x, const VerticalRun** found) {
    // The mean thickness is thicknessSum / measured, so without a measured column there is nothing
    // to compare a run with.
    const VerticalRun* runs = VerticalRunList();
    if (!runs || gCurves.measured < 1) return false;
    const VerticalRun* end = runs + VerticalRunCount();
    // The search relies on the run list being sorted by column, then by top. It finds the first
    // run starting past (x, y); the run before it is the only one that can hold y.
    const VerticalRun* after =
        std::upper_bound(runs, end, std::pair<int32_t, int32_t>(x, y),
                         [](const std::pair<int32_t, int32_t>& key, const VerticalRun& r) {
                             return key.first < r.x || (key.first == r.x && key.second < r.top);
                         });
    if (after == runs) return false;
    const VerticalRun& run = after[-1];
    if (run.x != x || y >= run.end || run.liesOnLine) return false;
    const int64_t length = run.end - run.top;
    const int64_t sum = gCurves.thicknessSum, n = gCurves.measured;
    // Accepts lengths from about 2/3 to 5/4 of the mean. With a mean of 8 (sum 80 over 10 columns)
    // that is 5 to 10 rows. This keeps out note heads and stems that the curve touches.
    if (length > RoundDiv(sum * 5, 4 * n) || length < RoundDiv(sum * 2, 3 * n)) return false;
    // The left side is twice the distance from y to the run's middle, so at a space of 20 pixels,
    // where the limit is 8, the middle must lie less than 4 rows from y.
    if (std::abs(2 * int64_t(y) - run.top - run.end) >= DominantSpacePixels(kOffCentrePct)) return false;
    *found = &run;
    return true;
}

// Extends the trace at `end`, stepping away from `from`; returns the new end.
static int32_t ExtendCurveTrace(int32_t from, int32_t end) {
    // `from` is the fixed end and only gives the direction; the trace between it and `end` must
    // already be filled in, since the end line is estimated from it.
    const int32_t step = from < end ? 1 : -1;
    const int32_t reach = DominantSpacePixels(kReachPct), probes = DominantSpacePixels(kInkProbePct);
    const int32_t width = gCurves.workWidth;
    for (;;) {
        // Estimated anew after every run found, so that the prediction bends with the curve.
        const EndLine line = EstimateCurveEndLine(from, end);
        bool moved = false;
        // Tries ever wider gaps, d - 1 columns being skipped, but stays within one space of the
        // last run.
        for (int32_t d = 1; d < reach && !moved; d++) {
            const int32_t c = end + d * step;
            // The page's edge ends the trace, and keeps the writes to work in range.
            if (c < 0 || c >= width) break;
            const int32_t r = RoundToRow(line.slope * c + line.intercept);
            const VerticalRun* run = nullptr;
            if (FindCurveRunAt(r, c, &run)) {
                // Only real runs enter the mean thickness; the bridged columns filled in below do
                // not. The accepted thickness thus drifts along with the curve.
                gCurves.measured++;
                gCurves.thicknessSum += run->end - run->top;
                const CurveColumn last = gCurves.work[end];
                gCurves.work[c] = {run->top, run->end, 0};
                // Fills the skipped columns by straight interpolation and marks them bridged. From
                // top 100 to top 106 across d = 3 the two columns between get 102 and 104. The
                // window means read every column, so none may stay empty.
                for (int32_t j = 1; j < d; j++)
                    gCurves.work[end + j * step] = {
                        last.top + int32_t(RoundDiv(int64_t(run->top - last.top) * j, d)),
                        last.bottom + int32_t(RoundDiv(int64_t(run->end - last.bottom) * j, d)), 1};
                end = c;
                moved = true;
                break;
            }
            // No run here: go on looking further only while there is ink ahead
            // near the predicted row.
            bool ink = false;
            // The probes are d columns apart, starting at c: from end 100 with d = 3 going right,
            // they fall on 103, 106 and so on. Ink that FindCurveRunAt refuses, such as a run on a
            // stave line, still keeps the search going.
            for (int32_t j = 0; j < probes && !ink; j++)
                ink = CountColumnBlack(c + j * d * step, r - 1, r + 2, DominantSpace) > 0;
            if (!ink) break;
        }
        if (!moved) return end;
    }
}

// ---------------------------------------------------------------- scoring

static int32_t ColumnSum(int32_t x) { return gCurves.work[x].top + gCurves.work[x].bottom; }

// Scores columns [a, b) of the work array; lower is better. The sum of a thickness and a wiggle
// penalty is then worsened for short traces, while a trace without enough bow is rejected
// outright.
static int32_t ScoreCurveTrace(int32_t a, int32_t b) {
    const int32_t length = b - a;
    if (length <= 0 || gCurves.measured < 1) return kCurveRejected;
    // At length 40, if two spaces are more than 11 columns, the zone is 11: 21 columns at the two
    // ends are compared with 21 around the centre.
    const int32_t zone = std::min(length / 4 + 1, DominantSpacePixels(kZonePct));
    const int32_t centre = (a + b) / 2;
    int64_t endSum = 0, centreSum = 0;
    int32_t endCount = 0, centreCount = 0;
    for (int32_t x = a; x < b; x++) {
        if (x < a + zone || x > b - zone) {
            endSum += ColumnSum(x);
            endCount++;
        }
        if (std::abs(x - centre) < zone) {
            centreSum += ColumnSum(x);
            centreCount++;
        }
    }
    if (endCount == 0 || centreCount == 0) return kCurveRejected;

    const double space = DominantSpace / 1024.0;
    const int32_t spacePixels = int32_t(RoundDiv(DominantSpace, 1024));
    if (spacePixels >= kBowTestFromPixels) {
        // The distance between the mean middle row of the ends and that of the centre. A straight
        // bar gives nearly 0 and fails; the sign does not matter, so curves bowing up and down
        // pass alike.
        const double bow = std::abs(endSum / (2.0 * endCount) - centreSum / (2.0 * centreCount));
        if (bow < std::min(kBowBaseSpaces * space + kBowPerLength * length, kBowMostSpaces * space))
            return kCurveRejected;
    }

    const int64_t thickness = std::max<int64_t>(
        0, RoundDiv(kThicknessWeight * gCurves.thicknessSum, int64_t(gCurves.measured) * length) -
               kThicknessAllowance);
    // How far the trace strays to both sides of its chord: a curve lies on one.
    const int64_t first = ColumnSum(a), rise = int64_t(ColumnSum(b - 1)) - first;
    // Both sums are in doubled rows, as ColumnSum is. Only the smaller one counts: over 100
    // columns, 30 on one side and 400 on the other give 30 * 2000 / 100 = 600, while a clean arc
    // gives about 0.
    int64_t below = 0, above = 0;
    for (int32_t i = 0; i < length; i++) {
        const int64_t chord = first + RoundDiv(i * rise, length);
        const int64_t v = ColumnSum(a + i);
        if (v > chord)
            below += v - chord;
        else
            above += chord - v;
    }
    const int64_t wiggle = RoundDiv(std::min(below, above) * kWiggleWeight, length);
    int64_t score = thickness + wiggle;

    const int32_t longEnough = DominantSpacePixels(kShortTracePct),
                  tooShort = DominantSpacePixels(kTooShortPct);
    const int64_t floorScore = spacePixels >= kBowTestFromPixels ? kLongestScore : kCurveScoreLimit;
    // The two weights add up to longEnough. At a space of 20 pixels (tooShort 30, longEnough 80),
    // length 50 and score 100 give (20 * 100 + 60 * 1023) / 80, about 792. A score already at the
    // limit is left alone.
    if (score < kCurveScoreLimit && length < longEnough && length > tooShort)
        score =
            RoundDiv((length - tooShort) * score + int64_t(tooShort - length + longEnough) * kLongestScore,
                     longEnough);
    // At small spaces, where the bow test is skipped, the floor is kCurveScoreLimit itself, so
    // such a short trace never reaches the table.
    if (length <= tooShort) score = std::max(score, floorScore);
    return ClampToInt32(score);
}

// ---------------------------------------------------------------- the table

static int32_t Middle(const CurveColumn& c) { return (c.top + c.bottom) / 2; }

// Turns columns [a, b) of the work array into a table entry, with its box, ends and arc. The
// columns are copied because the next chain overwrites the work array.
static void AddCurveObject(int32_t a, int32_t b, int32_t score) {
    if (gCurves.count == gCurves.capacity) {
        const int32_t grown = int32_t(GrownTableCount(gCurves.capacity, kCurveListStep));
        // The first allocation and later growth take different calls, as there is no array to
        // resize at the start.
        const int ok = gCurves.curves
                           ? ArenaResizeArray(&gCurves.curves, sizeof(CurveObject), gCurves.capacity, grown)
                           : ArenaAllocZeroed(&gCurves.curves, int64_t(grown) * int64_t(sizeof(CurveObject)));
        if (!ok) RaiseEngineFatal("no memory for the curves");
        gCurves.capacity = grown;
    }
    CurveObject c{};
    c.columnCount = b - a;
    if (!ArenaAlloc(&c.columns, int64_t(c.columnCount) * int64_t(sizeof(CurveColumn))))
        RaiseEngineFatal("no memory for a curve's columns");
    std::memcpy(c.columns, gCurves.work + a, size_t(c.columnCount) * sizeof(CurveColumn));
    c.startX = a;
    c.endX = b - 1;
    c.startY = Middle(gCurves.work[a]);
    c.endY = Middle(gCurves.work[b - 1]);
    c.top = INT32_MAX;
    c.bottom = INT32_MIN;
    // The box of all columns lets the overlap removal dismiss most pairs without walking their
    // columns.
    for (int32_t i = 0; i < c.columnCount; i++) {
        c.top = std::min(c.top, c.columns[i].top);
        c.bottom = std::max(c.bottom, c.columns[i].bottom);
    }
    // The arc through both ends and the middle column, from its chord and sagitta.
    auto root = [](int64_t dx, int64_t dy) { return int64_t(IntSqrt(ClampToInt32(dx * dx + dy * dy))); };
    const int64_t halfChord = root(b - 1 - a, int64_t(c.startY) - c.endY) / 2;
    const int32_t mid = (a + b) / 2;
    const int64_t chordMiddle = (int64_t(c.startY) + c.endY) / 2;
    // The middle column may lie one column off the chord's midpoint, when a + b is even; the first
    // argument accounts for that.
    const int64_t sagitta = root((a + b) / 2 - (a + b - 1) / 2, Middle(gCurves.work[mid]) - chordMiddle);
    // The circle through chord and sagitta has radius (s * s + h * h) / (2 * s); the 1 added to
    // the divisor avoids dividing by zero on a flat curve, and half the divisor is added to round.
    // With h = 50 and s = 10 the result is 2610 / 21 = 124.
    int64_t radius = (sagitta * sagitta + halfChord * halfChord + (2 * sagitta + 1) / 2) / (2 * sagitta + 1);
    // Keeps the radius between 9/8 and 8 times the half chord, 56 to 400 for a half chord of 50,
    // so a nearly flat curve gets no huge radius.
    radius = std::clamp(radius, 9 * halfChord / 8, 8 * halfChord);
    c.radius = ClampToInt32(radius);
    // Rows count downwards, so a middle with a smaller row than the chord lies above it.
    c.bowsUp = Middle(gCurves.work[mid]) < chordMiddle ? 1 : 0;
    c.score = score;
    gCurves.curves[gCurves.count++] = c;
}

// Lays one chain into the work array, extends it both ways, scores it and keeps it if the score is
// under the limit.
static void TraceCurveFromChain(const ClusterItem* chain) {
    const int32_t runs = ClusterMemberCount(chain);
    if (runs <= DominantSpacePixels(kLeastChainPct)) return;
    // Clears what the previous chain left behind, bridged marks included.
    std::memset(gCurves.work, 0, size_t(gCurves.workWidth) * sizeof(CurveColumn));
    gCurves.measured = runs;
    gCurves.thicknessSum = 0;
    for (const ClusterItem* m = chain; m; m = m->next) {
        const VerticalRun& r = RunOf(m);
        // A chain has one run in each successive column, so this fills the work array from first
        // to last without holes, as the extension requires.
        gCurves.work[r.x] = {r.top, r.end, 0};
        gCurves.thicknessSum += r.end - r.top;
    }
    int32_t first = RunOf(chain).x, last = RunOf(chain->tail).x;
    // The right end goes first; the leftward pass then starts from the longer trace and the
    // updated mean thickness.
    last = ExtendCurveTrace(first, last);
    first = ExtendCurveTrace(last, first);
    const int32_t score = ScoreCurveTrace(first, last + 1);
    if (score < kCurveScoreLimit) AddCurveObject(first, last + 1, score);
}

// Where two curves cross the same pixels the shorter one goes (the earlier of
// two equal ones).
static void RemoveOverlappingCurves() {
    // Compares each curve with the earlier ones still kept, cheapest test first: shared columns,
    // then boxes, then column by column. One column with common rows is enough to drop a curve.
    for (int32_t i = 0; i < gCurves.count; i++) {
        CurveObject& ci = gCurves.curves[i];
        for (int32_t j = 0; j < i && !ci.deleted; j++) {
            CurveObject& cj = gCurves.curves[j];
            if (cj.deleted || !(cj.startX < ci.endX && ci.startX < cj.endX)) continue;
            if (!(ci.top < cj.bottom && cj.top < ci.bottom)) continue;
            const int32_t from = std::max(ci.startX, cj.startX), to = std::min(ci.endX, cj.endX);
            for (int32_t x = from; x < to; x++) {
                const CurveColumn& a = ci.columns[x - ci.startX];
                const CurveColumn& b = cj.columns[x - cj.startX];
                if (a.top < b.bottom && b.top < a.bottom) {
                    if (ci.endX - ci.startX < cj.endX - cj.startX)
                        ci.deleted = 1;
                    else
                        cj.deleted = 1;
                    break;
                }
            }
        }
    }
    // Closes the gaps while keeping the order, and frees the columns of the dropped curves.
    int32_t kept = 0;
    for (int32_t i = 0; i < gCurves.count; i++) {
        if (gCurves.curves[i].deleted) {
            ArenaFree(&gCurves.curves[i].columns);
            continue;
        }
        gCurves.curves[kept++] = gCurves.curves[i];
    }
    // The leftover slots still hold pointers now owned by the entries moved down; clearing them
    // leaves each columns array with one owner.
    for (int32_t i = kept; i < gCurves.count; i++) gCurves.curves[i] = {};
    gCurves.count = kept;
}

// Rebuilds the table from the current page and run list. Ends are registered last, since the
// overlap removal renumbers the curves and the point index stores their indices.
void TraceCurves() {
    ReleaseCurveObjects();
    const PageBitmap& page = CurrentPage();
    if (!page.rows) RaiseEngineFatal("no page image");
    if (ChainShortRuns()) {
        gCurves.workWidth = page.width;
        if (!ArenaAllocZeroed(&gCurves.work, int64_t(page.width) * int64_t(sizeof(CurveColumn))))
            RaiseEngineFatal("no memory for the curve trace");
        ClusterItem* records = ClusterRecords();
        // A record without a tail heads no chain to trace, and the trace reads the tail to find
        // the last column.
        for (int32_t i = 0; i < ClusterCount(); i++)
            if (records[i].tail) TraceCurveFromChain(&records[i]);
    }
    ClusterRelease();
    RemoveOverlappingCurves();
    for (int32_t i = 0; i < gCurves.count; i++) {
        const CurveObject& c = gCurves.curves[i];
        PointIndexAdd(kPointCurveStart, i, c.startY, c.startX);
        PointIndexAdd(kPointCurveEnd, i, c.endY, c.endX);
    }
}

// ---------------------------------------------------------------- accessors

int32_t CurveCount() { return gCurves.count; }

// The reference points into the table, so it must not be kept across a new TraceCurves or
// ReleaseCurveObjects.
const CurveObject& CurveObjectAt(int32_t index) {
    if (index < 0 || index >= gCurves.count) RaiseEngineFatal("curve index outside the table");
    return gCurves.curves[index];
}

ObjectPoint GetCurveStart(int32_t index) {
    const CurveObject& c = CurveObjectAt(index);
    return {c.startY, c.startX};
}

ObjectPoint GetCurveEnd(int32_t index) {
    const CurveObject& c = CurveObjectAt(index);
    return {c.endY, c.endX};
}

int32_t GetCurveScore(int32_t index) { return CurveObjectAt(index).score; }

// A bridged column belongs to the curve only where a stave line crosses it: the
// gap there was the line's erasure, not a break in the curve.
static bool StaveLineCrosses(const CurveColumn& col, int32_t x) {
    // Looks only at the stave nearest to the column's middle; without staves no bridged column
    // counts as part of a curve.
    if (StaveCount <= 0) return false;
    const int32_t stave = NearestStave(Middle(col), x);
    for (int32_t line = 0; line < StaveLineCount(stave); line++) {
        const int32_t y = StaveLineY(stave, line, x);
        if (col.top <= y && y <= col.bottom) return true;
    }
    return false;
}

// Writes one segment per column that belongs to the curve. The record is reset without freeing
// what it held, and the new segments array passes to the caller.
void GetCurveOutline(int32_t index, ObjectOutline* out) {
    const CurveObject& c = CurveObjectAt(index);
    if (!out) RaiseEngineFatal("no outline record");
    *out = {};
    auto included = [&](int32_t k) {
        return !c.columns[k].bridged || StaveLineCrosses(c.columns[k], c.startX + k);
    };
    // Counts first so the array is allocated at its exact size; the second pass applies the same
    // test and so fills it completely.
    int32_t n = 0;
    for (int32_t k = 0; k < c.columnCount; k++)
        if (included(k)) n++;
    if (n == 0) return;
    if (!ArenaAlloc(&out->segments, int64_t(n) * int64_t(sizeof(OutlineSegment))))
        RaiseEngineFatal("no memory for a curve's outline");
    for (int32_t k = 0; k < c.columnCount; k++)
        if (included(k))
            out->segments[out->segmentCount++] = {c.startX + k, c.columns[k].top, c.columns[k].bottom, 0};
}

// The columns go before the table that holds their pointers. The final reset also zeroes the
// counts, so the next trace starts from an empty state.
void ReleaseCurveObjects() {
    for (int32_t i = 0; i < gCurves.count; i++) ArenaFree(&gCurves.curves[i].columns);
    ArenaFree(&gCurves.curves);
    ArenaFree(&gCurves.work);
    gCurves = {};
}

}  // namespace engine
