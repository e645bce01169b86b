// stavechains.cpp: column hits into stave segments, segments into stave chains.
// After FindStavesWithLines(n): the clustering run is open and its active
// clusters are the chains of n-line segments wide enough to be staves, each
// member list in column order.
#include "engine/symbols/stavechains.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

static const int32_t kHitSearchRows = 8;  // rows around the tail's top line searched for a next hit
static const int32_t kHitCellWidth = 4, kHitCellHeight = 32;
static const int32_t kSegmentCellWidth = 32, kSegmentCellHeight = 8;
static const double kSpacingRatioLimit = 1.1;  // hits or chains of more different spacings never join
static const int32_t kMissingLineHitCost = 2048;
static const int32_t kMissingLineGapCost = 3276;
static const int32_t kGapLineCostLimit = 16384;  // beyond it the ink along the gap is not looked at
static const double kNarrowReachSpacings = 8;
static const double kWideReachSpacings = 48;
static const double kRowReachSpacings = 2;
static const double kMinChainWidthSpacings = 32;
static const double kMinShortChainWidthSpacings = 16;  // while ShortStavesAllowed
static const double kMinChainHitsSpacings = 8;
static const double kPriorSpacing = 20;  // pixels, of weight 1
static const int32_t kLineWindowRows = 3;
// Engraved pages give at most about one segment per 12 columns of a search;
// every segment is weighed against its neighbours along the gaps between
// them, so a speckled page's thousands of two-hit segments cost seconds. Past
// one segment per 4 columns only the longest are chained.
static const int32_t kColumnsPerSegment = 4;

// Costs of a column by the number of missing lines, per line count.
// clang-format off
static const int32_t kMissingCosts[kMaxStaveLines][kMaxStaveLines + 1] = {
    {15, 200},
    {15, 58, 225},
    {15, 38, 99, 250},
    {15, 31, 64, 133, 275},
    {15, 27, 50, 91, 165, 300},
    {15, 25, 42, 70, 117, 195, 325},
};
// clang-format on

struct StaveChainState {
    double spacingSum, spacingWeight;  // AverageSpacing's running sums
};
static StaveChainState gChains{kPriorSpacing, 1};  // no blocks: the run owns the segments

double AverageSpacing() { return gChains.spacingSum / gChains.spacingWeight; }

static const StaveColumnHit& HitOf(const ClusterItem* c) {
    return *static_cast<const StaveColumnHit*>(c->item);
}
static int32_t ClampDistance(int64_t d) { return d >= kClusterNever ? kClusterNever - 1 : int32_t(d); }

// ---------------------------------------------------------------- hits

ClusterPoint HitPosition(const ClusterItem* hit) { return {HitOf(hit).column, HitOf(hit).lines[0].top}; }

void HitSearchBox(ClusterBox* out, const ClusterItem* chain) {
    const StaveColumnHit& r = HitOf(chain->tail);
    *out = {r.column + 1, r.lines[0].top - kHitSearchRows, r.column + 2, r.lines[0].top + kHitSearchRows};
}

static bool SpacingsDiffer(double a, double c) {
    return c > kSpacingRatioLimit * a || a > kSpacingRatioLimit * c;
}

int32_t HitChainDistance(const ClusterItem* chain, const ClusterItem* candidate) {
    const StaveColumnHit& r = HitOf(chain->tail);
    const StaveColumnHit& s = HitOf(candidate);
    if (s.column != r.column + 1) return kClusterNever;
    double a = HitSpacing(r), c = HitSpacing(s);
    if (SpacingsDiffer(a, c)) return kClusterNever;
    int64_t w = std::llround(32768.0 / (a + c));
    int64_t worst = 0;
    for (int32_t k = 0; k < r.lineCount && k < kMaxStaveLines; k++) {
        int64_t change = std::llabs(int64_t(r.lines[k].end) - s.lines[k].end) +
                         std::llabs(int64_t(r.lines[k].top) - s.lines[k].top);
        int64_t cost = w * change;
        if (r.lines[k].missing || s.lines[k].missing) cost = std::max<int64_t>(cost, kMissingLineHitCost);
        worst = std::max(worst, cost);
    }
    return ClampDistance(worst);
}

void NoStaveMerge(ClusterItem*, ClusterItem*) {}

// ---------------------------------------------------------------- segments

ClusterPoint SegmentPosition(const ClusterItem* segment) {
    const StaveColumnHit& head = StaveSegmentOf(segment).head;
    return {head.column, head.lines[0].top};
}

static void SegmentSearchBox(ClusterBox* out, const ClusterItem* chain, double reach) {
    const StaveColumnHit& first = StaveSegmentOf(chain).head;
    const StaveColumnHit& last = StaveSegmentOf(chain->tail).tail;
    double h = (HitSpacing(first) + HitSpacing(last)) / 2;
    int64_t right = std::min<int64_t>(last.column + std::llround(reach * h), CurrentPage().width);
    int32_t rows = int32_t(std::llround(kRowReachSpacings * h));
    int32_t top = std::min(first.lines[0].top, last.lines[0].top);
    int32_t bottom = std::max(first.lines[0].top, last.lines[0].top);
    *out = {first.column, top - rows, int32_t(right), bottom + rows};
}

void SegmentSearchBoxNarrow(ClusterBox* out, const ClusterItem* chain) {
    SegmentSearchBox(out, chain, kNarrowReachSpacings);
}
void SegmentSearchBoxWide(ClusterBox* out, const ClusterItem* chain) {
    SegmentSearchBox(out, chain, kWideReachSpacings);
}

int32_t CompareSegmentsByColumn(const void* a, const void* b) {
    int32_t ca = static_cast<const StaveSegment*>(a)->head.column;
    int32_t cb = static_cast<const StaveSegment*>(b)->head.column;
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

static double ChainMeanSpacing(const ClusterItem* chain) {
    return (HitSpacing(StaveSegmentOf(chain).head) + HitSpacing(StaveSegmentOf(chain->tail).tail)) / 2;
}

// Walks both member lists as one sequence in column order and prices every
// place where the sequence passes from one chain to the other: the two chains
// join only when every such hand-over continues the lines.
int32_t SegmentChainDistance(const ClusterItem* a, const ClusterItem* b) {
    if (StaveSegmentOf(b).head.column <= StaveSegmentOf(a).head.column) return kClusterNever;
    if (SpacingsDiffer(ChainMeanSpacing(a), ChainMeanSpacing(b))) return kClusterNever;
    int32_t t = int32_t(std::llround(16384.0 / AverageSpacing()));
    const ClusterItem* current = a;
    const ClusterItem* other = b;
    int32_t worst = 0;
    for (;;) {
        while (current->next && StaveSegmentOf(current->next).head.column < StaveSegmentOf(other).head.column)
            current = current->next;
        worst = std::max(worst, SegmentGapCost(StaveSegmentOf(current), StaveSegmentOf(other), t));
        if (!current->next) break;
        const ClusterItem* following = current->next;
        current = other;
        other = following;
    }
    return worst;
}

// ---------------------------------------------------------------- gap costs

// True when the column has black in the window of kLineWindowRows rows from
// `row`, clipped to the page (every row is read: the window is too short for
// CountColumnBlack's sampling).
static bool InkInLineWindow(const PageBitmap& page, int32_t column, int32_t row) {
    if (column < 0 || column >= page.width) return false;
    const int32_t top = std::max(row, 0), end = std::min(row + kLineWindowRows, page.height);
    const uint32_t* word = page.rows + int64_t(top) * page.wordsPerRow + column / 32;
    for (int32_t y = top; y < end; y++, word += page.wordsPerRow)
        if ((*word >> (column % 32)) & 1u) return true;
    return false;
}

int32_t MissingLinesCost(const int32_t* rows, int32_t n, int32_t column) {
    if (n < 1 || n > kMaxStaveLines) RaiseEngineFatal("MissingLinesCost of a bad line count");
    const PageBitmap& page = CurrentPage();
    if (!page.rows) RaiseEngineFatal("MissingLinesCost without a page");
    int32_t missing = 0;
    for (int32_t k = 0; k < n; k++)
        if (!InkInLineWindow(page, column, rows[k])) missing++;
    return kMissingCosts[n - 1][missing];
}

// One line's rows across a gap, stepped one row at most per column towards the
// far end as the scan of a straight line does.
struct GapLineStepper {
    int32_t row, target, rise, error, errorStep, columnStep;
    GapLineStepper(int32_t from, int32_t to, int32_t width)
        : row(from / 2),
          target(to / 2),
          rise(std::abs(to - from)),
          error((from % 2 ? 2 : 4) * width - std::abs(to - from)),
          errorStep(2 * std::abs(to - from)),
          columnStep(4 * width) {}
    void Step() {
        error -= errorStep;
        if (error < 0) {
            if (row != target) row += row < target ? 1 : -1;
            error += columnStep;
        }
    }
};

int32_t GapInkCost(const int32_t* from, int32_t x0, const int32_t* to, int32_t x1, int32_t n) {
    if (x0 < 0 || x0 > x1 || x1 >= CurrentPage().width) RaiseEngineFatal("a stave gap outside the page");
    if (n < 1 || n > kMaxStaveLines) RaiseEngineFatal("a stave gap of a bad line count");
    std::vector<GapLineStepper> lines;
    lines.reserve(size_t(n));
    for (int32_t k = 0; k < n; k++) lines.emplace_back(from[k], to[k], x1 - x0);
    int32_t total = 0;
    int32_t rows[kMaxStaveLines];
    for (int32_t x = x0; x < x1; x++) {
        for (int32_t k = 0; k < n; k++) rows[k] = lines[size_t(k)].row;
        total += MissingLinesCost(rows, n, x);
        for (GapLineStepper& line : lines) line.Step();
    }
    return total;
}

int32_t SegmentGapCost(const StaveSegment& left, const StaveSegment& right, int32_t t) {
    const StaveColumnHit& l = left.tail;
    const StaveColumnHit& r = right.head;
    int32_t gap = r.column - l.column;
    if (gap <= 0) return kOverlapCost;
    int64_t shift = (int64_t(ChainSkew) * gap + 512) >> 10;
    int32_t n = l.lineCount;
    int64_t worst = 0;
    for (int32_t k = 0; k < n; k++) {
        int64_t cost;
        if (l.lines[k].missing || r.lines[k].missing) {
            cost = kMissingLineGapCost;
        } else {
            cost = int64_t(t) * (std::llabs(l.lines[k].end + shift - r.lines[k].end) +
                                 std::llabs(l.lines[k].top + shift - r.lines[k].top));
        }
        worst = std::max(worst, cost);
    }
    if (worst > kGapLineCostLimit) return ClampDistance(worst);
    int32_t from[kMaxStaveLines], to[kMaxStaveLines];
    for (int32_t k = 0; k < n; k++) {
        from[k] = l.lines[k].top + l.lines[k].end - 3;
        to[k] = r.lines[k].top + r.lines[k].end - 3;
    }
    int64_t g = GapInkCost(from, l.column, to, r.column, n);
    int64_t x = (g * ((6 * int64_t(t)) / 4)) / 1024;
    return ClampDistance(int64_t(std::sqrt(double(worst * worst + x * x))));
}

// ---------------------------------------------------------------- filter

int32_t KeepWideStaveChains(const ClusterItem* chain) {
    const StaveSegment& head = StaveSegmentOf(chain);
    const StaveSegment& tail = StaveSegmentOf(chain->tail);
    double e = (HitSpacing(head.head) + HitSpacing(tail.tail)) / 2;
    const double least = ShortStavesAllowed ? kMinShortChainWidthSpacings : kMinChainWidthSpacings;
    if (tail.tail.column - head.head.column < std::llround(least * e)) return 0;
    int64_t clean = 0;
    for (const ClusterItem* m = chain; m; m = m->next)
        clean += StaveSegmentOf(m).hitCount - StaveSegmentOf(m).flaggedHits;
    return clean >= std::llround(kMinChainHitsSpacings * e);
}

// ---------------------------------------------------------------- the search

static bool HasMissingLine(const StaveColumnHit& h) {
    for (int32_t k = 0; k < h.lineCount; k++)
        if (h.lines[k].missing) return true;
    return false;
}

// One segment per chain of at least two hits; each hit feeds the mean spacing.
static std::vector<StaveSegment> SegmentsFromHitChains() {
    std::vector<StaveSegment> segments;
    int32_t count = ClusterCount();
    for (int32_t i = 0; i < count; i++) {
        const ClusterItem* c = &ClusterRecords()[i];
        if (!c->tail || !c->next) continue;
        StaveSegment s{};
        s.head = HitOf(c);
        s.tail = HitOf(c->tail);
        for (const ClusterItem* m = c; m; m = m->next) {
            const StaveColumnHit& h = HitOf(m);
            int32_t n = h.lineCount;
            s.hitCount++;
            if (HasMissingLine(h)) s.flaggedHits++;
            gChains.spacingSum +=
                (h.lines[n - 1].top + h.lines[n - 1].end) - (h.lines[0].top + h.lines[0].end);
            gChains.spacingWeight += 2 * n - 2;
        }
        segments.push_back(s);
    }
    if (int64_t(segments.size()) > ClusterActiveCount()) RaiseEngineFatal("more stave segments than chains");
    return segments;
}

// Keeps the `room` segments of most hits (of as many, the earlier), in their
// order.
static void KeepLongestSegments(std::vector<StaveSegment>* segments, size_t room) {
    if (segments->size() <= room) return;
    std::vector<int32_t> counts;
    for (const StaveSegment& s : *segments) counts.push_back(s.hitCount);
    std::nth_element(counts.begin(), counts.begin() + ptrdiff_t(room - 1), counts.end(), std::greater<>());
    const int32_t least = counts[room - 1];
    size_t longer = 0;
    for (const StaveSegment& s : *segments) longer += s.hitCount > least;
    size_t tiesLeft = room - longer;
    std::vector<StaveSegment> kept;
    for (const StaveSegment& s : *segments) {
        if (s.hitCount > least) {
            kept.push_back(s);
        } else if (s.hitCount == least && tiesLeft > 0) {
            kept.push_back(s);
            tiesLeft--;
        }
    }
    segments->swap(kept);
}

// Between two merges: every chain looks for its nearest neighbour again with
// the long reach.
static void RefreshNeighboursWide() {
    for (int32_t i = 0; i < ClusterCount(); i++) {
        if (!ClusterRecords()[i].tail) continue;
        ClusterNearestResult r = ClusterFindNearest(i, SegmentSearchBoxWide, SegmentChainDistance);
        ClusterUpdateNearest(i, r.nearest, r.distance);
    }
}

void FindStavesWithLines(int32_t n) {
    std::vector<StaveSegment> segments;
    gChains = {kPriorSpacing, 1};
    if (ScanStaveColumns(n) > 0) {
        ClusterBuild(HitChainDistance, HitPosition, HitSearchBox, kHitCellWidth, kHitCellHeight);
        ClusterMerge(HitChainDistance, NoStaveMerge, HitSearchBox, nullptr, kHitChainThreshold);
        segments = SegmentsFromHitChains();
        KeepLongestSegments(&segments, size_t(CurrentPage().width / kColumnsPerSegment + 1));
        StaveSearchWork counted{};
        counted.segments = int64_t(segments.size());
        CountStaveSearchWork(counted);
    }
    ClusterRelease();
    ClusterBegin();
    for (const StaveSegment& s : segments)
        *static_cast<StaveSegment*>(ClusterNewItem(sizeof(StaveSegment))) = s;
    if (segments.empty()) return;
    ClusterBuild(SegmentChainDistance, SegmentPosition, SegmentSearchBoxNarrow, kSegmentCellWidth,
                 kSegmentCellHeight);
    ClusterMerge(SegmentChainDistance, NoStaveMerge, SegmentSearchBoxNarrow, CompareSegmentsByColumn,
                 kSegmentNarrowThreshold);
    RefreshNeighboursWide();
    ClusterMerge(SegmentChainDistance, NoStaveMerge, SegmentSearchBoxWide, CompareSegmentsByColumn,
                 kSegmentWideThreshold);
    ClusterFilter(KeepWideStaveChains);
}

}  // namespace engine
