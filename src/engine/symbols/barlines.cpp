// barlines.cpp: bar lines from the ink in the gaps between stave lines, linked
// across the staves of a system and measured against their surroundings.
// After the stage: Barlines holds the page's bar lines, compact and sorted,
// each with its two points in the point index.
#include "engine/symbols/barlines.h"

#include <algorithm>
#include <cstdlib>

#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/fixedmath.h"
#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"

namespace engine {

// Of the bar line's own stave space unless said otherwise.
static const int32_t kRangeMarginPct = 100;  // columns searched beyond the stave's ends
// The middle of gap g lies 2g + 1 half gaps below the top line, so half a space is the unit for
// the skew shift.
static const int32_t kHalfGapPct = 50;       // the skew shift per half gap
static const int32_t kLeastCoverage = 75;    // per cent of the inner height
// Shared out over the gaps: with four gaps each needs 25 / 4 = 6.25 per cent of the inner height,
// about a quarter of its own rows.
static const int32_t kGapThresholdPct = 25;  // of the inner height per gap, for any coverage
static const int32_t kEdgeRadiusPct = 20;
static const int32_t kEdgeWindowPct = 24, kEdgeWindowCapPct = 8;  // of DominantSpace
static const int32_t kThinRunPct = 100;
// Ten spaces, added to the distance between the staves when two bars do not overlap sideways.
static const int32_t kLinkSlackPct = 1000;  // of DominantSpace
static const int32_t kLinkHalfWidth = 2;    // columns either side of the joining line
static const int32_t kFlankShiftPct = 275;  // how far above and below the flanks are read
static const int32_t kFlankHeightPct = 150;
static const int32_t kFlankGapPct = 10;
static const int32_t kOutlineThicknessDiv = 8, kOutlineSpaceDiv = 40;

static const int32_t kMaxGaps = kMaxStaveLines - 1;

// Null until the first Append. Append may move the table, so a pointer or reference into it does
// not outlive the next call.
BarlineObject* Barlines;
int32_t BarlineCount;

// The capacity belongs to Barlines and lives as long as that table. The column arrays exist only
// while DetectBarlines runs, and each stave overwrites them.
struct BarlineState {
    int32_t capacity;
    // Per page column: the gaps' black counts, the coverage and the edge value.
    int32_t* gapCounts;  // width x kMaxGaps
    int32_t* coverage;
    // Black in the column before minus black in this one: negative where ink begins, positive
    // where it ends.
    int32_t* edge;
    int32_t width;
    int32_t innerHeight;  // I: the mean inner height of the stave last profiled
};
static BarlineState gBar;

// a / b rounded half away from zero, b > 0.

static int32_t SkewShift(int32_t height) { return int32_t((int64_t(PageSkew) * height + 512) >> 10); }

// The gap margin: clear of the lines' ink by a sixteenth of the space.
static int32_t GapMargin(int32_t stave) {
    return (StaveSpace(stave) / 16 + StaveModel[stave].lineThickness / 2 + 512) >> 10;
}

// x0 is the stroke's first column and x1 the column after its last, so x1 - x0 is the width.
struct BarlineEdges {
    int32_t x0, x1;
};

static void CheckIndex(int32_t index) {
    if (index < 0 || index >= BarlineCount || !Barlines) RaiseEngineFatal("bar line outside the table");
}

// The caller fills the table in stave order, which LinkBarlinesAcrossStaves relies on. Running out
// of memory is fatal.
static void Append(const BarlineObject& b) {
    if (!Barlines) {
        if (!ArenaAllocZeroed(&Barlines, int64_t(kBarlineTableStep) * int64_t(sizeof(BarlineObject))))
            RaiseEngineFatal("no memory for the bar lines");
        gBar.capacity = kBarlineTableStep;
    } else if (BarlineCount == gBar.capacity) {
        int32_t grown = int32_t(GrownTableCount(gBar.capacity, kBarlineTableStep));
        if (!ArenaResizeArray(&Barlines, int64_t(sizeof(BarlineObject)), gBar.capacity, grown))
            RaiseEngineFatal("no memory for the bar lines");
        gBar.capacity = grown;
    }
    Barlines[BarlineCount++] = b;
}

// The width goes to 0 with the arrays. The table and its capacity are left alone, so this can run
// at the end of a successful detection.
static void FreeProfile() {
    ArenaFree(&gBar.gapCounts);
    ArenaFree(&gBar.coverage);
    ArenaFree(&gBar.edge);
    gBar.width = 0;
}

static int32_t EdgeAt(int32_t x) { return gBar.edge[x]; }

// The gap counts, coverage and edge values of the stave's search range.
static void ProfileStave(int32_t stave, int32_t first, int32_t end) {
    const int32_t w = gBar.width;
    const int32_t gaps = StaveLineCount(stave) - 1;
    // The whole arrays are cleared, not just the range, so columns outside it read as white and
    // the walks in FindEdges stop there.
    std::fill(gBar.gapCounts, gBar.gapCounts + int64_t(w) * kMaxGaps, 0);
    std::fill(gBar.coverage, gBar.coverage + w, 0);
    std::fill(gBar.edge, gBar.edge + w, 0);
    const int32_t q = GapMargin(stave);
    const int32_t halfGap = StaveSpacePixels(kHalfGapPct, stave);
    int64_t total = 0;
    for (int32_t x = first; x < end; x++) {
        for (int32_t g = 0; g < gaps; g++) {
            // Column x stands for the stroke's place at the top line, and lower gaps are sampled
            // further along the skew so that a tilted bar still gathers in one column. With a half
            // gap of 10 and skew 30, gap 3 lies 70 rows down and is read at x - 2.
            int32_t sample = std::clamp(x - SkewShift((2 * g + 1) * halfGap), 0, w - 1);
            int32_t top = StaveLineY(stave, g, sample) + q;
            int32_t bottom = StaveLineY(stave, g + 1, sample) - q;
            gBar.gapCounts[int64_t(x) * kMaxGaps + g] = CountColumnBlack(sample, top, bottom, DominantSpace);
            total += bottom - top;
        }
    }
    // The total runs over gaps and columns but is divided by columns only, so it is the summed
    // height of all gaps: four gaps of 16 rows give 64. The minimum of 1 protects the divisions
    // that follow.
    gBar.innerHeight = end > first ? std::max<int32_t>(1, int32_t(RoundDiv(total, end - first))) : 1;
    for (int32_t x = 1; x < w; x++) {
        int32_t e = 0;
        for (int32_t g = 0; g < gaps; g++)
            e += gBar.gapCounts[int64_t(x - 1) * kMaxGaps + g] - gBar.gapCounts[int64_t(x) * kMaxGaps + g];
        gBar.edge[x] = e;
    }
    // For an inner height of 64 and four gaps this is 6400 / 400 without the percentage scaling
    // left over, that is 64 * 25 / 400 = 4 rows per gap.
    const int32_t threshold =
        int32_t(RoundDiv(int64_t(gBar.innerHeight) * kGapThresholdPct, int64_t(gaps) * 100));
    for (int32_t x = first; x < end; x++) {
        int64_t sum = 0;
        bool everyGap = true;
        for (int32_t g = 0; g < gaps; g++) {
            int32_t c = gBar.gapCounts[int64_t(x) * kMaxGaps + g];
            everyGap = everyGap && c >= threshold;
            sum += c;
        }
        // One weak gap voids the column: counts of 16, 16, 16 and 3 would cover 80 per cent, but 3
        // is below the threshold of 4, so the coverage is 0.
        gBar.coverage[x] = everyGap ? int32_t(RoundDiv(sum * 100, gBar.innerHeight)) : 0;
    }
}

// Walks out from peak k to the nearest uncovered columns n and a, which may be -1 and the page
// width, then moves each side to the sharpest change of ink within the radius. A side without a
// suitable column keeps n or a.
static BarlineEdges FindEdges(int32_t stave, int32_t k) {
    const int32_t w = gBar.width;
    const int32_t r = StaveSpacePixels(kEdgeRadiusPct, stave);
    int32_t n = k;
    while (n >= 0 && gBar.coverage[n] != 0) n--;
    int32_t a = k;
    while (a < w && gBar.coverage[a] != 0) a++;
    auto inside = [w](int32_t c) { return c >= 0 && c < w; };
    // Left edge: a local minimum of the edge value (black begins) near n.
    int32_t left = n, bestLeft = 0;
    for (int32_t d = 0; d < r; d++) {
        for (int32_t c : {n - d, n + d}) {
            if (!inside(c)) continue;
            bool ok = (c == 0 || EdgeAt(c) <= EdgeAt(c - 1)) && (c == w - 1 || EdgeAt(c) < EdgeAt(c + 1));
            // Strength plus nearness: with a radius of 4, an edge of -40 one column away scores 43
            // and beats -38 at n itself, which scores 42. On a tie the column tried first, the
            // nearer one, stays.
            int32_t merit = r - d - EdgeAt(c);
            if (ok && merit > 0 && merit > bestLeft) {
                bestLeft = merit;
                left = c;
            }
        }
    }
    // Right edge: a local maximum (black ends) near a.
    int32_t right = a, bestRight = 0;
    for (int32_t d = 0; d < r; d++) {
        for (int32_t c : {a - d, a + d}) {
            if (!inside(c)) continue;
            bool ok = (c == 0 || EdgeAt(c - 1) <= EdgeAt(c)) && (c == w - 1 || EdgeAt(c + 1) < EdgeAt(c));
            int32_t merit = EdgeAt(c) + r - d;
            if (ok && merit > 0 && merit > bestRight) {
                bestRight = merit;
                right = c;
            }
        }
    }
    // The two searches can cross on a narrow stroke. The covered span, one column wider on each
    // side, is used then.
    if (left < right) return {left, right};
    return {n, a + 1};
}

// Measures how far the ink's rise at the left and fall at the right stay short of a full inner
// height; the worst of three costs counts. With height 64, rise 64 and fall 48 they are 0, 512 and
// 384, so the cost is 512. Edges stronger than the height cost 0.
static int32_t EdgeCost(int32_t x0, int32_t x1) {
    const int32_t w = gBar.width;
    const int64_t i = gBar.innerHeight;
    const int32_t p24 = std::max(1, SpacePercentToPixels(kEdgeWindowPct, DominantSpace));
    const int32_t p8pct = SpacePercentToPixels(kEdgeWindowCapPct, DominantSpace);
    const int32_t p8 = p8pct < 1 ? 2 : p8pct + 1;
    // The window grows with the stroke up to the cap: width 4 with p24 at 5 gives 15 / 6 = 2
    // columns either side of the edge.
    const int32_t half = std::min((x1 - x0 + p24 + 6) / 6, p8);
    int64_t rise = 0, fall = 0;
    for (int32_t c = x0 - half; c <= x0 + half; c++)
        if (c >= 0 && c < w && gBar.edge[c] < 0) rise -= gBar.edge[c];
    for (int32_t c = x1 - half; c <= x1 + half; c++)
        if (c >= 0 && c < w && gBar.edge[c] > 0) fall += gBar.edge[c];
    int64_t cost = std::max({RoundDiv(2048 * (i - rise), i), RoundDiv(2048 * (i - fall), i),
                             RoundDiv(3072 * (2 * i - fall - rise), 2 * i)});
    return cost < 1 ? 0 : int32_t(std::min<int64_t>(cost, INT32_MAX));
}

// Rows along the stroke's middle where the stroke is broken cost more the
// longer the break: a bar line is solid from top line to bottom line.
static int32_t GapCost(int32_t stave, int32_t x0, int32_t x1) {
    const int32_t mid = (x0 + x1) / 2;
    const int32_t top = StaveLineY(stave, 0, mid);
    const int32_t bottom = StaveLineY(stave, StaveLineCount(stave) - 1, mid);
    const int32_t half = (x1 - x0) / 2;
    // A row is broken when it holds fewer black pixels than half the width less one: at width 6
    // that means 0 or 1. Below width 4 the limit is 0, so no row counts as broken.
    const int32_t thin = half <= 0 ? 0 : half - 1;
    const int64_t s = StaveSpacePixels(kThinRunPct, stave);
    int64_t cost = 0, run = 0;
    // The extra row past the bottom line is never thin, so it closes a break that reaches the
    // bottom.
    for (int32_t y = top; y <= bottom + 1; y++) {
        bool isThin = y <= bottom && CountRowBlack(y, std::max(0, x0), x1) < thin;
        if (isThin) {
            run++;
        } else if (run > 0) {
            // The square makes one long break dearer than several short ones: with a space of 20,
            // a break of 4 rows costs 200 + 400 = 600, but two breaks of 2 cost 200 each.
            cost += RoundDiv(run * 1000, s) + RoundDiv(run * run * 10000, s * s);
            run = 0;
        }
    }
    return int32_t(std::min<int64_t>(cost, INT32_MAX));
}

// For each stave, profiles the columns, takes the local peaks of coverage, finds their edges and
// keeps those whose cost is within the limit. Bars are appended by rising stave. The old table is
// reused with its count set to 0.
void DetectBarlines() {
    BarlineCount = 0;
    const PageBitmap& page = CurrentPage();
    if (page.width < 1) return;
    FreeProfile();
    gBar.width = page.width;
    if (!ArenaAlloc(&gBar.gapCounts, int64_t(page.width) * kMaxGaps * int64_t(sizeof(int32_t))) ||
        !ArenaAlloc(&gBar.coverage, int64_t(page.width) * int64_t(sizeof(int32_t))) ||
        !ArenaAlloc(&gBar.edge, int64_t(page.width) * int64_t(sizeof(int32_t)))) {
        FreeProfile();
        RaiseEngineFatal("no memory for the bar-line profile");
    }
    for (int32_t s = 0; s < StaveCount; s++) {
        // A single line has no gap, and ProfileStave would divide by zero gaps.
        if (StaveLineCount(s) < 2) continue;
        const int32_t margin = StaveSpacePixels(kRangeMarginPct, s);
        const int32_t first = std::clamp(StaveFirstX(s) - margin, 0, page.width);
        const int32_t end = std::clamp(StaveEndX(s) + margin, 0, page.width);
        if (end <= first) continue;
        ProfileStave(s, first, end);
        for (int32_t k = first; k < end; k++) {
            const int32_t c = gBar.coverage[k];
            if (c < kLeastCoverage) continue;
            if (k > first && gBar.coverage[k - 1] >= c) continue;  // a plateau's leftmost column wins
            if (k + 1 < end && gBar.coverage[k + 1] > c) continue;
            BarlineEdges e = FindEdges(s, k);
            // A stroke at the page's left edge has no white column before it.
            e.x0 = std::max(0, e.x0);
            e.x1 = std::min(page.width, e.x1);
            if (e.x1 <= e.x0) continue;
            // Each part may be as large as INT32_MAX, so the sum is taken in 64 bits and narrowed
            // only after the limit check.
            const int64_t cost = int64_t(EdgeCost(e.x0, e.x1)) + GapCost(s, e.x0, e.x1);
            if (cost > kBarlineWorstCost) continue;
            // Neighbouring peaks, such as coverage 80, 80, 90, can lead to the same edges; only
            // the first is kept.
            if (BarlineCount > 0) {
                const BarlineObject& last = Barlines[BarlineCount - 1];
                if (last.stave == s && last.x0 == e.x0 && last.x1 == e.x1) continue;
            }
            Append({s, e.x0, e.x1, 0, 0, -1, int32_t(cost), 0});
        }
    }
    FreeProfile();
}

// Joins each bar to at most one bar on the next stave of the same system, the best aligned one
// with enough ink between them. All links are cleared first, so it can run again after the table
// has changed. The upper bar holds the partner index; the lower one gets only a flag.
void LinkBarlinesAcrossStaves() {
    for (int32_t j = 0; j < BarlineCount; j++) {
        Barlines[j].linkedFromAbove = 0;
        Barlines[j].linkedBelow = 0;
        Barlines[j].partner = -1;
    }
    const int32_t slack = std::max(1, SpacePercentToPixels(kLinkSlackPct, DominantSpace));
    for (int32_t j = 0; j < BarlineCount; j++) {
        BarlineObject& bj = Barlines[j];
        int32_t best = -1;
        int64_t bestMisalign = 0;
        // Stopping at the first later stave is correct only while the table is ordered by stave.
        for (int32_t k = j + 1; k < BarlineCount && Barlines[k].stave <= bj.stave + 1; k++) {
            const BarlineObject& bk = Barlines[k];
            if (bj.deleted || bk.deleted || bk.stave != bj.stave + 1) continue;
            if (StaveSystem(bj.stave) != StaveSystem(bk.stave)) continue;
            const int32_t dj = (bj.x0 + bj.x1) / 2, dk = (bk.x0 + bk.x1) / 2;
            const int32_t m = StaveLineY(bj.stave, StaveLineCount(bj.stave) - 1, dj);
            const int32_t e = StaveLineY(bk.stave, 0, dk);
            const int32_t h = e - m;
            if (h <= 0) continue;  // staves that touch leave nothing to join
            const int32_t w = SkewShift(h);
            // The lower bar is expected w columns to the left. Bars 100 to 104 and 101 to 105
            // without skew give v = 3 and u = 5: an overlap of 3 and centres 1 apart.
            const int64_t v = int64_t(bj.x1) - w - bk.x0, u = int64_t(bk.x1) + w - bj.x0;
            const int64_t misalign = std::llabs(v - u) / 2;
            const int64_t overlap = std::min(v, u);
            // A negative overlap is the white between the bars: with h 100 and slack 200 the limit
            // is 400, so 3 columns apart (300) passes and 5 (500) does not.
            if (overlap < 0 && -overlap * 100 > int64_t(h) + slack + 100) continue;
            int32_t inked = 0;
            // Follows the straight line between the two centres. At least three quarters of the
            // rows must have ink near it, 75 of 100.
            for (int32_t t = 0; t < h; t++) {
                int32_t col = dj + int32_t(RoundDiv(int64_t(t) * (dk - dj), h));
                if (CountRowBlack(m + t, col - kLinkHalfWidth, col + kLinkHalfWidth) > 0) inked++;
            }
            if (inked < h * 3 / 4) continue;
            // The strict comparison keeps the earlier bar when two are equally well aligned.
            if (best < 0 || misalign < bestMisalign) {
                best = k;
                bestMisalign = misalign;
            }
        }
        if (best >= 0) {
            Barlines[best].linkedFromAbove = 1;
            bj.linkedBelow = 1;
            bj.partner = best;
        }
    }
}

// Rows of the band where the stroke's columns hold more ink than its two
// flanks together: the stroke goes on beyond the stave.
static int32_t RowsContinuing(int32_t top, int32_t rows, int32_t x0, int32_t x1, int32_t gap, int32_t flank) {
    int32_t count = 0;
    for (int32_t y = top; y < top + rows; y++) {
        int32_t inside = CountRowBlack(y, x0, x1);
        int32_t beside = CountRowBlack(y, x0 - flank, x0 - gap) + CountRowBlack(y, x1 + gap, x1 + flank);
        if (inside > beside) count++;
    }
    return count;
}

// Marks unlinked bars that look like parts of other strokes or score too badly;
// DropDeletedBarlines removes them. Linked bars are exempt, so the links must be up to date.
// Returns 1 when it marked something, which makes RunBarlineStage go round again.
int32_t MeasureBarlines() {
    int32_t deletedAny = 0;
    const int32_t w = CurrentPage().width;
    for (int32_t i = 0; i < BarlineCount; i++) {
        BarlineObject& b = Barlines[i];
        if (b.linkedFromAbove || b.linkedBelow || b.deleted) continue;
        const int32_t s = b.stave;
        // The skew moves the stroke to the right above the stave and to the left below it, hence +
        // d for the upper band and - d for the lower.
        const int32_t d = SkewShift(StaveSpacePixels(kFlankShiftPct, s));
        const int32_t g = StaveSpacePixels(kFlankHeightPct, s);
        const int32_t gap = StaveSpacePixels(kFlankGapPct, s);
        const int32_t margin = GapMargin(s);
        // Each flank runs from gap to flank columns away, so it is exactly as wide as the stroke
        // and the ink counts compare like with like.
        const int32_t flank = b.x1 - b.x0 + gap;
        const int32_t mid = (b.x0 + b.x1) / 2;
        const bool firstOfSystem = StaveIndexInSystem(s) == 0;
        const int32_t topRow = StaveLineY(s, 0, std::clamp(mid + d, 0, w - 1));
        const int32_t above = RowsContinuing(topRow - margin - g, g, b.x0 + d, b.x1 + d, gap, flank);
        const int32_t bottomRow = StaveLineY(s, StaveLineCount(s) - 1, std::clamp(mid - d, 0, w - 1));
        const int32_t below = RowsContinuing(bottomRow + margin, g, b.x0 - d, b.x1 - d, gap, flank);
        // Going on for half the band, 15 rows of 30, at either end condemns a bar, except on the
        // first stave of a system. The score limit applies to every stave.
        if (((above >= g / 2 || below >= g / 2) && !firstOfSystem) || b.score > kBarlineWorstUnlinked) {
            b.deleted = 1;
            deletedAny = 1;
        }
    }
    return deletedAny;
}

// Compacts and sorts the table, then translates the partner indices to the new positions. It is
// also needed when nothing was deleted, because it puts the bars in order.
void DropDeletedBarlines() {
    if (BarlineCount == 0) return;
    // Order of the kept entries by stave, x0, x1, and where each old index went.
    int32_t* order = nullptr;
    int32_t* newIndex = nullptr;
    BarlineObject* copy = nullptr;
    if (!ArenaAlloc(&order, int64_t(BarlineCount) * 4) || !ArenaAlloc(&newIndex, int64_t(BarlineCount) * 4) ||
        !ArenaAlloc(&copy, int64_t(BarlineCount) * int64_t(sizeof(BarlineObject))))
        RaiseEngineFatal("no memory to sort the bar lines");
    int32_t kept = 0;
    for (int32_t i = 0; i < BarlineCount; i++) {
        newIndex[i] = -1;
        // The copy is needed because the table is rewritten in place, and an entry could be
        // overwritten before its turn to move.
        copy[i] = Barlines[i];
        if (!Barlines[i].deleted) order[kept++] = i;
    }
    // The comparison reads the live table, so the sort must finish before the rewriting below
    // begins.
    std::stable_sort(order, order + kept, [](int32_t a, int32_t b) {
        const BarlineObject &p = Barlines[a], &q = Barlines[b];
        if (p.stave != q.stave) return p.stave < q.stave;
        if (p.x0 != q.x0) return p.x0 < q.x0;
        return p.x1 < q.x1;
    });
    for (int32_t i = 0; i < kept; i++) newIndex[order[i]] = i;
    for (int32_t i = 0; i < kept; i++) {
        BarlineObject b = copy[order[i]];
        // With entry 1 of three dropped, a partner index of 2 becomes 1. A partner that was itself
        // dropped maps to -1, and the link below goes with it.
        if (b.partner >= 0) b.partner = b.partner < BarlineCount ? newIndex[b.partner] : -1;
        if (b.partner < 0) b.linkedBelow = 0;
        Barlines[i] = b;
    }
    BarlineCount = kept;
    ArenaFree(&order);
    ArenaFree(&newIndex);
    ArenaFree(&copy);
}

// Must run once, after the last linking: a second run would halve the scores again, and the limit
// for unlinked bars is meant for the full score.
void HalveLinkedBarlineScores() {
    for (int32_t i = 0; i < BarlineCount; i++)
        if (Barlines[i].linkedFromAbove || Barlines[i].linkedBelow) Barlines[i].score /= 2;
}

// The index stores the bar's table position, so the table must not be sorted or compacted after
// this.
void RegisterBarlinePoints() {
    for (int32_t j = 0; j < BarlineCount; j++) {
        StavePoint top = GetBarlineTop(j), bottom = GetBarlineBottom(j);
        PointIndexAdd(kPointBarlineTop, j, top.row, top.column);
        PointIndexAdd(kPointBarlineBottom, j, bottom.row, bottom.column);
    }
}

StavePoint GetBarlineTop(int32_t index) {
    CheckIndex(index);
    const BarlineObject& b = Barlines[index];
    const int32_t x = (b.x0 + b.x1) / 2;
    return {StaveLineY(b.stave, 0, x), x};
}

StavePoint GetBarlineBottom(int32_t index) {
    CheckIndex(index);
    const BarlineObject& b = Barlines[index];
    const int32_t x = (b.x0 + b.x1) / 2;
    return {StaveLineY(b.stave, StaveLineCount(b.stave) - 1, x), x};
}

// Given in 1024ths of a pixel, unlike the columns in the table: a bar 4 columns wide returns 4096.
int32_t GetBarlineWidth(int32_t index) {
    CheckIndex(index);
    return (Barlines[index].x1 - Barlines[index].x0) * 1024;
}

int32_t IsBarlineConnected(int32_t index) {
    CheckIndex(index);
    return Barlines[index].linkedFromAbove || Barlines[index].linkedBelow ? 1 : 0;
}

// The score is a cost, so lower is better and 0 is the best.
int32_t GetBarlineScore(int32_t index) {
    CheckIndex(index);
    return Barlines[index].score;
}

// Two triangles that share the diagonal from the top right to the bottom left corner; out needs
// room for both.
static void Quad(OutlineTriangle* out, int32_t top, int32_t topX0, int32_t topX1, int32_t bottom,
                 int32_t bottomX0, int32_t bottomX1) {
    out[0] = {top, topX0, top, topX1, bottom, bottomX0};
    out[1] = {top, topX1, bottom, bottomX1, bottom, bottomX0};
}

// Returns the number of triangles written: 2 for the bar, or 4 when the stretch down to its
// partner is added, so out needs room for 4.
int32_t GetBarlineOutline(int32_t index, OutlineTriangle* out) {
    CheckIndex(index);
    if (!out) RaiseEngineFatal("no room for an outline");
    const BarlineObject& b = Barlines[index];
    const int32_t m =
        std::max(1, (LineThickness / kOutlineThicknessDiv + DominantSpace / kOutlineSpaceDiv + 512) >> 10);
    const int32_t top = GetBarlineTop(index).row, bottom = GetBarlineBottom(index).row;
    Quad(out, top - m, b.x0 - m, b.x1 + m, bottom + m, b.x0 - m, b.x1 + m);
    if (!b.linkedBelow || b.partner < 0) return 2;
    CheckIndex(b.partner);
    const BarlineObject& p = Barlines[b.partner];
    // The joining piece starts m rows above the bar's bottom and ends m rows below the partner's
    // top, so it overlaps both without a seam.
    Quad(out + 2, bottom - m, b.x0 - m, b.x1 + m, GetBarlineTop(b.partner).row + m, p.x0 - m, p.x1 + m);
    return 4;
}

// Clearing the state also sets the capacity to 0, in step with the freed table; the next Append
// then allocates a fresh one.
void ReleaseBarlineObjects() {
    ArenaFree(&Barlines);
    FreeProfile();
    BarlineCount = 0;
    gBar = {};
}

}  // namespace engine
