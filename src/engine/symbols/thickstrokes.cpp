// thickstrokes.cpp: segments of vertical runs chained, grouped along lines,
// fitted and scored as thick strokes.
// After DetectThickStrokes(): the table holds every stroke record of the page,
// their ends in the point index; no chain or clustering run is left.
#include "engine/symbols/thickstrokes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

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

// Segments: runs up to this tall (plus kSegmentSlack rows) are one stroke deep.
static const int32_t kSegmentDepthPct = 80;
static const int32_t kSegmentSlack = 2;
static const int32_t kLeastThicknessPct = 30;  // with S / 8 + T, the least segment
// Chains: segments of neighbouring columns whose doubled middles differ this
// little, joined while their lengths agree to within kChainLengthPct (+1).
static const int32_t kChainCell = 8;
static const int32_t kChainRows = 4;
static const int32_t kChainMiddleSlack = 2;
static const int32_t kChainLengthPct = 5;
// Groups: chains on one line, looked for this far to the right and up or down.
static const int32_t kGroupCell = 8;
static const int32_t kGroupReachPct = 400, kGroupRisePct = 200;
static const int32_t kGroupLengthPct = 20;
static const int32_t kGroupJoinPct = 1500;  // also the cost of a pair that can never join
static const int32_t kLargestLineError = 100;
static const int32_t kGapSampleDivisor = 3200;  // of the space x1024: the sampling step
// Strokes.
static const int32_t kLeastSegmentsPct = 50;
// The two length ranges overlap: with a space of 20 pixels a span up to 60 columns may be a short
// stroke and one from 25 may be a long one, so a group between them can give two records.
static const int32_t kShortStrokePct = 300, kLongStrokePct = 125;
static const int32_t kShortCostLimit = 1200, kLongCostLimit = 1400;
static const int32_t kEdgeGapPct = 5;
static const int32_t kEdgeWidthPct = 300;
static const int32_t kEndStepPct = 8, kEndReachPct = 15, kEndRowsPct = 30;
// Strokes longer than this have their cost scaled down in proportion to their length.
static const int32_t kScaleAbovePct = 400;
static const double kFitDecay = 0.05;
static const double kSlopeWeight = 250, kFitWeight = 75, kDarknessWeight = 200000;

// State shared by the detection steps. The stroke table outlives DetectThickStrokes() and is freed
// by ReleaseThickStrokes(); the chains live only from MakeChains() to the end of the detection.
// The fit arrays are scratch space, refilled for each group and enlarged when a group has more
// members than fitRoom.
struct StrokeState {
    ThickStrokeObject* strokes;
    int32_t count, capacity;
    int32_t* fitX;  // fit arrays: columns and doubled middle rows
    int32_t* fitY;
    int32_t fitRoom;
    StrokeChain* chains;
    int32_t chainCount;
};
static StrokeState gStrokes;

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The clamp comes first because
// converting a double outside the int32_t range is undefined.
static int32_t RoundToInt(double v) {
    v = std::clamp(v, -1e9, 1e9);
    return int32_t(v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5));
}
// The upper limit stays one below kClusterNever, so a very dear pair is not mistaken for a
// forbidden one.
static int32_t ClampCost(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, kClusterNever - 1)); }

// Pixels are packed 32 to a word, the leftmost in the lowest bit. Points off the page read as
// white, which lets the edge and darkness tests probe past the page border without checks of their
// own.
static bool Black(const PageBitmap& p, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return false;
    return (p.rows[int64_t(y) * p.wordsPerRow + (x >> 5)] >> (x & 31)) & 1u;
}

static bool Black(int32_t x, int32_t y) { return Black(CurrentPage(), x, y); }

// The white pixels of column x from row r0 to r1 (inclusive); rows and
// columns off the page count as white.
static int64_t ColumnWhite(const PageBitmap& p, int32_t x, int64_t r0, int64_t r1) {
    // The count starts from the whole asked range and only black pixels on the page are taken off.
    // For rows -3 to 6, all black on the page, rows is 10 and black is 7, which leaves 3 white.
    const int64_t rows = r1 - r0 + 1;
    if (x < 0 || x >= p.width) return rows;
    const int64_t lo = std::max<int64_t>(r0, 0), hi = std::min<int64_t>(r1, int64_t(p.height) - 1);
    if (hi < lo) return rows;
    const uint32_t* word = p.rows + lo * p.wordsPerRow + (x >> 5);
    const int32_t shift = x & 31;
    int64_t black = 0;
    for (int64_t r = lo; r <= hi; r++, word += p.wordsPerRow) black += (*word >> shift) & 1u;
    return rows - black;
}

// In 1/1024 pixel, like DominantSpace and LineThickness. With a space of 20480 and lines of 2048
// the 30% term wins, 6144 against 2560 + 2048 = 4608; with lines of 4096 the second term wins with
// 6656, which keeps the limit well above the thickness of a stave line.
int32_t MinStrokeThickness() {
    return std::max(int32_t(RoundDiv(int64_t(DominantSpace) * kLeastThicknessPct, 100)),
                    DominantSpace / 8 + LineThickness);
}

// ---------------------------------------------------------------- segments and chains

static void AddSegment(int32_t x, int32_t top, int32_t bottom) {
    // Each segment starts as a chain of one: its last two fields, the count and the length, become
    // the sums of the whole chain in the head once SumSegments has merged others into it.
    auto* s = static_cast<StrokeSegment*>(ClusterNewItem(sizeof(StrokeSegment)));
    *s = {x, top, bottom, 1, bottom - top};
}

// Cuts the page's vertical runs into pieces about one stroke deep, so that strokes touching one
// above the other can still form chains of their own. Runs shorter than the least thickness or
// longer than three depths give nothing.
static void CollectSegments() {
    const int32_t g = DominantSpacePixels(kSegmentDepthPct) + kSegmentSlack;
    // Rounds from 1/1024 pixel to the nearest pixel, since run lengths are in whole pixels.
    const int32_t least = (MinStrokeThickness() + 512) >> 10;
    const VerticalRun* runs = VerticalRunList();
    const int32_t n = runs ? VerticalRunCount() : 0;
    for (int32_t i = 0; i < n; i++) {
        const VerticalRun& r = runs[i];
        const int32_t top = r.top, bottom = r.end, length = bottom - top;
        if (length >= least && length <= g && !r.liesOnLine) {
            AddSegment(r.x, top, bottom);
        } else if (length > g && length <= 2 * g && !(r.startsOnLine && r.endsOnLine)) {
            // With a depth g of 18, a run from 100 to 130 is cut at 115 into 100 to 115 and 116 to
            // 130. A run of this length with both ends on stave lines is left out altogether.
            const int32_t cut = (top + bottom) / 2;
            AddSegment(r.x, top, cut);
            AddSegment(r.x, cut + 1, bottom);
        } else if (length > 2 * g && length <= 3 * g) {
            // Three pieces for a run between two and three depths: 100 to 145 with g = 18 gives
            // 100 to 115, 116 to 130 and 131 to 145. The stave line flags play no part here.
            const int32_t cut1 = (2 * top + bottom) / 3, cut2 = (top + 2 * bottom) / 3;
            AddSegment(r.x, top, cut1);
            AddSegment(r.x, cut1 + 1, cut2);
            AddSegment(r.x, cut2 + 1, bottom);
        }
    }
}

static StrokeSegment& Seg(const ClusterItem* c) { return *static_cast<StrokeSegment*>(c->item); }
// Kept doubled so that a middle lying between two rows is not rounded away; kChainMiddleSlack is
// on the same scale, so its 2 means one row.
static int32_t DoubledMiddle(const StrokeSegment& s) { return s.top + s.bottom; }

static ClusterPoint SegmentPosition(const ClusterItem* c) { return {Seg(c).x, DoubledMiddle(Seg(c)) / 2}; }

// The box is laid around the tail because a chain is continued at its right end. It is wider than
// SegmentChainDistance accepts, which takes the very next column and middles within one row.
static void SegmentChainSearchBox(ClusterBox* out, const ClusterItem* c) {
    const StrokeSegment& last = Seg(c->tail);
    const int32_t middle = DoubledMiddle(last) / 2;
    *out = {last.x, middle - kChainRows, last.x + 3, middle + kChainRows + 1};
}

static int32_t SegmentChainDistance(const ClusterItem* a, const ClusterItem* b) {
    const StrokeSegment& last = Seg(a->tail);
    const StrokeSegment& next = Seg(b);
    if (next.x != last.x + 1 || std::abs(DoubledMiddle(last) - DoubledMiddle(next)) > kChainMiddleSlack)
        return kClusterNever;
    // Compares the mean lengths of the two whole chains in 1/16 pixel, from the sums kept in their
    // heads. Means of 8 and 9 give d = -16 and a cost of 4, so the cost is four times the squared
    // difference in pixels.
    const int64_t d = int64_t(16) * Seg(a).length / Seg(a).count - int64_t(16) * next.length / next.count;
    return ClampCost(RoundDiv(4 * d * d, 256));
}

// Just the kept head's sums are brought up to date; the absorbed segment keeps its own column and
// rows, which MakeChains still reads.
static void SumSegments(ClusterItem* kept, ClusterItem* absorbed) {
    Seg(kept).count += Seg(absorbed).count;
    Seg(kept).length += Seg(absorbed).length;
}

// Copies every chain out of the clustering run into arrays of its own, because the run is released
// before the chains are clustered in their turn.
static void MakeChains() {
    const int32_t active = ClusterActiveCount();
    if (active == 0) return;
    if (!ArenaAllocZeroed(&gStrokes.chains, int64_t(active) * int64_t(sizeof(StrokeChain))))
        RaiseEngineFatal("no memory for the stroke chains");
    ClusterItem* records = ClusterRecords();
    for (int32_t i = 0; i < ClusterCount(); i++) {
        // A record without a tail has been absorbed into another chain and is reached through that
        // chain's list.
        if (!records[i].tail) continue;
        const StrokeSegment& head = Seg(&records[i]);
        StrokeChain& chain = gStrokes.chains[gStrokes.chainCount++];
        // segmentCount and lengthSum start as the chain's own sums but grow to those of the group
        // in SumGroups; ownCount stays the length of the members array and is the bound to use
        // when walking it.
        chain = {head.count, head.length, head.count, nullptr};
        if (!ArenaAlloc(&chain.members, int64_t(chain.ownCount) * int64_t(sizeof(StrokeMember))))
            RaiseEngineFatal("no memory for a stroke chain");
        // The walk is checked both ways: a list longer than the count would write past the array,
        // and a shorter one would leave members that were never filled, as ArenaAlloc is not the
        // zeroing call.
        int32_t walked = 0;
        for (const ClusterItem* m = &records[i]; m; m = m->next, walked++) {
            if (walked >= chain.ownCount) RaiseEngineFatal("a stroke chain longer than its count");
            chain.members[walked] = {Seg(m).x, Seg(m).top, Seg(m).bottom};
        }
        if (walked != chain.ownCount) RaiseEngineFatal("a stroke chain shorter than its count");
    }
}

// ---------------------------------------------------------------- groups

static StrokeChain& Chain(const ClusterItem* c) { return *static_cast<StrokeChain*>(c->item); }
static const StrokeMember& FirstMember(const StrokeChain& c) { return c.members[0]; }
// The last member of this one chain. For the end of a group it must be called on the chain of the
// group's tail, not on the head.
static const StrokeMember& LastMember(const StrokeChain& c) { return c.members[c.ownCount - 1]; }
static int32_t Middle(const StrokeMember& m) { return (m.top + m.bottom) / 2; }

static ClusterPoint GroupPosition(const ClusterItem* c) {
    const StrokeMember& first = FirstMember(Chain(c));
    return {first.x, Middle(first)};
}

// The box begins at the group's first column rather than at its end, so that a chain starting over
// a gap inside the group is found too; StrokeChainDistance can then price it as an insertion.
static void GroupSearchBox(ClusterBox* out, const ClusterItem* c) {
    const StrokeMember& first = FirstMember(Chain(c));
    const StrokeMember& last = LastMember(Chain(c->tail));
    const int32_t rise = DominantSpacePixels(kGroupRisePct);
    *out = {first.x, std::min(first.top, last.top) - rise, last.x + DominantSpacePixels(kGroupReachPct) + 1,
            std::max(first.bottom, last.bottom) + rise + 1};
}

// One above the limit that the merge is given, and still an ordinary number: callers may add
// further costs to it, none of them negative, and the sum stays over the limit.
static int32_t NeverJoins() { return DominantSpacePixels(kGroupJoinPct) + 1; }

// How far the ends of A and B stray from the line through A's first and B's last point.
static int32_t StrokeLineCost(const StrokeMember& aFirst, const StrokeMember& aLast,
                              const StrokeMember& bFirst, const StrokeMember& bLast) {
    // B must end to the right of A's start; this also keeps the slope's divisor above zero.
    if (bLast.x <= aFirst.x) return NeverJoins();
    const double slope = double(Middle(bLast) - Middle(aFirst)) / (bLast.x - aFirst.x);
    auto error = [&](const StrokeMember& m) {
        return std::abs(int64_t(RoundToInt(Middle(aFirst) + slope * (m.x - aFirst.x))) - Middle(m));
    };
    const int64_t e1 = error(aLast), e2 = error(bFirst);
    if (e1 > kLargestLineError || e2 > kLargestLineError) return NeverJoins();
    // The squared errors are set against the space, so larger staves tolerate larger errors:
    // errors of 2 and 1 rows with a space of 20 pixels cost 5 * 100 / 20 = 25.
    return ClampCost(RoundDiv((e1 * e1 + e2 * e2) * 100, DominantSpacePixels(100)));
}

// The part of a gap's price its ends alone give: its length and rise; what
// StrokeGapCost adds to it is never negative.
static int32_t StrokeGapShapeCost(const StrokeChain& a, const StrokeChain& b) {
    const StrokeMember& from = LastMember(a);
    const StrokeMember& to = FirstMember(b);
    const int64_t n = int64_t(to.x) - from.x;
    const int64_t e = std::abs(int64_t(Middle(to)) - Middle(from));
    // A gap needs at least one column step: chains that overlap or share the column cannot follow
    // each other in a group.
    if (n <= 0) return NeverJoins();
    // Up to 45 degrees the price is length plus rise, beyond it the rise is punished hard: n = 10
    // and e = 4 cost 14, n = 10 and e = 12 cost 588 - 470 = 118. Both forms give 2n at n = e, so
    // there is no jump between them.
    return ClampCost(n < e ? 49 * e - 47 * n : e + n);
}

// The price of the gap from chain A's last member to chain B's first: its
// shape cost (`shape`, from StrokeGapShapeCost) and the white found in a band
// along the line across it.
static int32_t StrokeGapCost(const StrokeChain& a, const StrokeChain& b, int32_t shape) {
    const StrokeMember& from = LastMember(a);
    const StrokeMember& to = FirstMember(b);
    const int64_t n = int64_t(to.x) - from.x;
    if (n <= 0) return shape;
    int64_t cost = shape;

    // The sampling step grows with the stave: a space of 20480 gives m = 6 and a step of 3
    // columns, one of 10240 gives m = 3 and a step of 2.
    const int32_t m = std::max(1, DominantSpace / kGapSampleDivisor);
    const int32_t step = std::max(1, m % 2 ? (m + 1) / 2 : m / 2);
    const int64_t p = DominantSpacePixels(100);
    // Half the height of the band in 1/1024 row: three quarters of the mean segment length, drawn
    // towards the least thickness with a weight of one space, then halved. With a space of 20
    // pixels and a least thickness of 6144, 60 segments of length 10 give (600 * 768 + 6144 * 20)
    // / 80 / 2 = 3648, about 3.6 rows to each side. Groups of few segments thus lean on the least
    // thickness.
    const int64_t half =
        RoundDiv(4 * ((int64_t(a.lengthSum) + b.lengthSum) * 768 + int64_t(MinStrokeThickness()) * p),
                 8 * (int64_t(a.segmentCount) + b.segmentCount + p));
    const PageBitmap& page = CurrentPage();
    int64_t white = 0, band = 0;
    // A gap no wider than one step has no sampled column and costs its shape alone, which bridges
    // small breaks cheaply.
    for (int64_t x = from.x + step; x < to.x; x += step) {
        const int64_t line =
            int64_t(Middle(from)) * 1024 + (int64_t(Middle(to)) - Middle(from)) * 1024 * (x - from.x) / n;
        const int64_t r0 = RoundDiv(line - half, 1024), r1 = RoundDiv(line + half, 1024);
        if (r1 < r0) continue;
        band += r1 - r0 + 1;
        white += ColumnWhite(page, int32_t(x), r0, r1);
    }
    // The white share times the gap's length in hundredths: a gap of 8 columns whose band is half
    // white adds 400. White above zero implies a band above zero, so the division is sound.
    if (white != 0) cost += RoundDiv(white * n * 100, band);
    return ClampCost(cost);
}

static int32_t MeanLength16(const StrokeChain& c) {
    return int32_t(int64_t(16) * c.lengthSum / c.segmentCount);
}

// The price of joining group B to group A, where B may follow A or fall into a gap between two of
// its chains. The checks run from cheap to dear, and the page is read last.
static int32_t StrokeChainDistance(const ClusterItem* a, const ClusterItem* b) {
    const StrokeChain& groupA = Chain(a);
    const StrokeChain& groupB = Chain(b);
    // Just the order with the leftmost group first is priced, so each pair has one direction;
    // groups starting in the same column do not join.
    if (FirstMember(groupA).x >= FirstMember(groupB).x) return kClusterNever;
    const int64_t d = MeanLength16(groupA) - MeanLength16(groupB);
    if (std::abs(d) > 16 * (int64_t(SpacePercentToPixels(kGroupLengthPct, DominantSpace)) + 1))
        return kClusterNever;
    int64_t cost = StrokeLineCost(FirstMember(groupA), LastMember(Chain(a->tail)), FirstMember(groupB),
                                  LastMember(Chain(b->tail)));
    // Different thickness costs by its square: means 2 pixels apart give d = 32, and with a space
    // of 20 pixels 4 * 1024 / 320 rounds to 13.
    cost += RoundDiv(4 * d * d, 16 * int64_t(DominantSpacePixels(100)));
    // A's chains are in the order of their first columns: B falls after `before`.
    const ClusterItem* before = a;
    while (before->next && FirstMember(Chain(before->next)).x < FirstMember(groupB).x) before = before->next;
    const StrokeChain* after = before->next ? &Chain(before->next) : nullptr;
    const int32_t shapeIn = StrokeGapShapeCost(Chain(before), groupB);
    // B goes in as a whole, so its last chain must end before `after` begins; an overlap there
    // costs NeverJoins().
    const int32_t shapeOut = after ? StrokeGapShapeCost(Chain(b->tail), *after) : 0;
    // The white along the gaps is the dear part: a pair that costs the
    // search's bound without it is passed over all the same.
    const int32_t least = ClampCost(cost + shapeIn + shapeOut);
    if (least >= ClusterSearchBound()) return least;
    // StrokeGapCost includes the shape cost handed to it, so the shapes must not have been added
    // to `cost` before; `least` is a separate sum for that reason.
    cost += StrokeGapCost(Chain(before), groupB, shapeIn);
    if (after) cost += StrokeGapCost(Chain(b->tail), *after, shapeOut);
    return ClampCost(cost);
}

static void SumGroups(ClusterItem* kept, ClusterItem* absorbed) {
    Chain(kept).segmentCount += Chain(absorbed).segmentCount;
    Chain(kept).lengthSum += Chain(absorbed).lengthSum;
}

// Given to ClusterMerge as the order of a group's chains. The walk in StrokeChainDistance and each
// use of the tail as the right end of a group depend on it.
static int32_t ByFirstColumn(const void* a, const void* b) {
    return FirstMember(*static_cast<const StrokeChain*>(a)).x -
           FirstMember(*static_cast<const StrokeChain*>(b)).x;
}

// ---------------------------------------------------------------- strokes

struct StrokeFit {
    // The line gives a row in whole-pixel units for a page column; the residual is the sum over
    // all members, not their mean.
    double slope, intercept;
    double residual;  // square pixels
    int32_t members;
};

static double FittedRow(const StrokeFit& fit, double x) { return fit.slope * x + fit.intercept; }

// Counts the columns in [x0, x1) where the line from rowA to rowB has ink on the wanted side and
// white on the other. The row at x1 itself is not tested. When the range is empty the loop does
// not run, so n = 0 is not divided by.
static int32_t EdgeScore(int32_t x0, int32_t x1, int32_t rowA, int32_t rowB, int32_t probeAbove,
                         int32_t probeBelow, bool blackAbove) {
    int32_t score = 0;
    const int64_t n = int64_t(x1) - x0;
    for (int32_t x = x0; x < x1; x++) {
        const int32_t row = rowA + int32_t(RoundDiv(int64_t(rowB - rowA) * (x - x0), n));
        const bool above = Black(x, row - probeAbove), below = Black(x, row + probeBelow);
        if (blackAbove ? (above && !below) : (!above && below)) score++;
    }
    return score;
}

// The lines cross the same few rows of each column many times over, so every
// column's edge test is made once per row they reach and every rise's row
// steps once; a table too large for that (a stroke rising steeply over a long
// way) is scored line by line.
static const int64_t kLargestEdgeTable = int64_t(1) << 22;

int32_t BestStrokeEdgeScore(int32_t x0, int32_t x1, int32_t rowA, int32_t rowB, int32_t reach,
                            int32_t probeAbove, int32_t probeBelow, bool blackAbove) {
    const int64_t span = int64_t(x1) - x0;
    // The table's rows span every line tried, from the higher end moved up by reach to the lower
    // end moved down by it.
    const int64_t low = int64_t(std::min(rowA, rowB)) - reach,
                  rows = std::abs(int64_t(rowB) - rowA) + 2 * reach + 1;
    // The end shifts matter to the rise just by their difference, which runs from -2 reach to 2
    // reach: a reach of 2 tries 25 lines but needs 9 rises.
    const int64_t rises = 4 * int64_t(reach) + 1;
    int32_t best = 0;
    // An empty span or a negative reach also takes this way; its loops then count nothing and the
    // result is 0, and no empty table is indexed below.
    if (span <= 0 || reach < 0 || span * (rows + rises) > kLargestEdgeTable) {
        for (int32_t da = -reach; da <= reach; da++)
            for (int32_t db = -reach; db <= reach; db++)
                best = std::max(best,
                                EdgeScore(x0, x1, rowA + da, rowB + db, probeAbove, probeBelow, blackAbove));
        return best;
    }
    // edges[i * rows + r]: column x0 + i passes the test at row low + r.
    std::vector<uint8_t> edges(size_t(span * rows));
    for (int64_t i = 0; i < span; i++)
        for (int64_t r = 0; r < rows; r++) {
            const int32_t x = int32_t(x0 + i), row = int32_t(low + r);
            const bool above = Black(x, row - probeAbove), below = Black(x, row + probeBelow);
            edges[size_t(i * rows + r)] = blackAbove ? (above && !below) : (!above && below);
        }
    // steps[k * span + i]: what column x0 + i adds to a line's first row when
    // its rise is rowB - rowA + k - 2 reach.
    std::vector<int32_t> steps(size_t(rises * span));
    for (int64_t k = 0; k < rises; k++) {
        const int32_t rise = rowB - rowA + int32_t(k) - 2 * reach;
        for (int64_t i = 0; i < span; i++)
            steps[size_t(k * span + i)] = int32_t(RoundDiv(int64_t(rise) * i, span));
    }
    for (int32_t da = -reach; da <= reach; da++)
        for (int32_t db = -reach; db <= reach; db++) {
            // The line's rise is rowB - rowA + db - da, which is row db - da + 2 reach of `steps`.
            // Each step lies between 0 and the rise, so first + step[i] stays within the table's
            // rows.
            const int32_t* step = &steps[size_t(int64_t(db - da + 2 * reach) * span)];
            const int64_t first = int64_t(rowA) + da - low;
            int32_t score = 0;
            for (int64_t i = 0; i < span; i++) score += edges[size_t(i * rows + first + step[i])];
            best = std::max(best, score);
        }
    return best;
}

// Whether the stroke has a clean top and bottom edge along its length.
static int64_t StrokeEdgeCost(const ThickStrokeObject& s) {
    // How far the edge lines may be shifted at each end: the line thickness plus a tenth of the
    // space, rounded generously. A space of 20480 and lines of 2048 give 5 rows.
    const int32_t f = (LineThickness + (DominantSpace + 5) * 10 / 100 + 2012) >> 10;
    const int32_t c = int32_t(RoundDiv(s.thickness, 2048));
    const int32_t gap = DominantSpacePixels(kEdgeGapPct);
    // The top edge wants white `gap` rows above and ink one row below the line; the bottom edge is
    // its mirror image. c is half the thickness in pixels.
    const int32_t top = BestStrokeEdgeScore(s.x0, s.x1, s.y0 - c, s.y1 - c, f, gap, 1, false);
    const int32_t bottom = BestStrokeEdgeScore(s.x0, s.x1, s.y0 + c, s.y1 + c, f, 1, gap, true);
    int64_t w = 2 * (int64_t(s.x1) - s.x0);
    const int32_t wide = DominantSpacePixels(kEdgeWidthPct);
    // Long strokes need not show edges along their whole length: with a space of 20 pixels, wide
    // is 60 and 50 columns ask for (100 + 60) / 2 = 80 edge columns instead of 100.
    if (w > wide) w = (w + wide) / 2;
    if (w <= 0 || top + bottom >= w) return 0;
    // The missing share is squared: 60 found of 80 gives 256 and a cost of 128, while no edge at
    // all costs 2048.
    const int64_t missing = (w - top - bottom) * 1024 / w;
    return 2 * (missing * missing / 1024);
}

// Whether the ink really stops at both ends.
static int64_t StrokeEndCost(const ThickStrokeObject& s) {
    const int32_t e = DominantSpacePixels(kEndStepPct);
    // The search around each end reaches at least one column further than the step e, and the rows
    // counted reach at least as far again beyond half the thickness.
    const int32_t m = std::max(e + 1, SpacePercentToPixels(kEndReachPct, DominantSpace));
    const int32_t u = std::max(m, SpacePercentToPixels(kEndRowsPct, DominantSpace));
    const int64_t t = RoundDiv(s.thickness, 1024);
    if (t <= 0) return 0;
    const int32_t rows = u + int32_t(t / 2);
    struct End {
        int32_t column, row, outward;
    };
    // x1 is exclusive, so the right end's own column is x1 - 1; outward points away from the
    // stroke.
    const End ends[2] = {
        {s.x0,     s.y0, -1},
        {s.x1 - 1, s.y1, 1 }
    };
    int64_t cost = 0;
    for (const End& end : ends) {
        // The largest drop in ink between a column and the one e columns further out. At a true
        // end it is at least the thickness t; with t = 8 and a best drop of 4 the end costs 512 *
        // 512 / 1024 = 256. A stroke that runs on as part of something longer shows little drop.
        int64_t rise = INT32_MIN;
        for (int32_t x = end.column - m; x <= end.column + m; x++) {
            const int32_t inside = CountColumnBlack(x, end.row - rows, end.row + rows + 1, DominantSpace);
            const int32_t outside =
                CountColumnBlack(x + end.outward * e, end.row - rows, end.row + rows + 1, DominantSpace);
            rise = std::max<int64_t>(rise, inside - outside);
        }
        if (rise < t) {
            const int64_t missing = (t - rise) * 1024 / t;
            cost += missing * missing / 1024;
        }
    }
    return cost;
}

// White inside the middle of the band the stroke should fill.
static int64_t StrokeDarknessCost(const ThickStrokeObject& s) {
    // Three eighths of the thickness to each side, so ragged edges stay outside: 8 pixels give u =
    // 3 and 5 rows per column. Strokes too thin for a band cost nothing here.
    const int64_t u = RoundDiv(3 * int64_t(s.thickness), 8 * 1024);
    if (u < 1 || s.x1 <= s.x0) return 0;
    int64_t white = 0, total = 0;
    const int64_t n = int64_t(s.x1) - s.x0;
    for (int32_t x = s.x0; x < s.x1; x++) {
        const int64_t line = s.y0 + RoundDiv(int64_t(s.y1 - s.y0) * (x - s.x0), n);
        for (int64_t r = line - u + 1; r <= line + u - 1; r++) {
            total++;
            if (!Black(x, int32_t(r))) white++;
        }
    }
    if (total == 0) return 0;
    const double fraction = double(white) / double(total);
    // The square forgives a few specks but not holes: 5% white costs about 500, 10% about 2000,
    // which alone is above both cost limits for strokes shorter than the scaling length.
    return int64_t(fraction * fraction * kDarknessWeight);
}

static int32_t ThickStrokeCost(const StrokeFit& fit, const ThickStrokeObject& s) {
    // q is the doubt left by a small number of members: about 0.37 for 20 and 0.05 for 60. It
    // blends the measured fit with a neutral value of 1, so that a few points lying neatly on a
    // line do not pass as a perfect fit.
    const double q = std::exp(-kFitDecay * fit.members);
    // 5% of the space in pixels, the unit in which the residual is judged; the lower bound keeps
    // the division finite.
    const double tolerance = std::max(DominantSpace / 1024.0 * kEdgeGapPct / 100.0, 1e-6);
    int64_t cost = RoundToInt(std::abs(fit.slope) * kSlopeWeight);
    cost += RoundToInt((fit.residual / fit.members / (tolerance * tolerance) * (1 - q) + q) * kFitWeight);
    cost += StrokeEdgeCost(s);
    cost += StrokeEndCost(s);
    cost += StrokeDarknessCost(s);
    const int64_t longest = DominantSpacePixels(kScaleAbovePct);
    // With a space of 20 pixels a stroke of 160 columns pays 80 / 160, half its cost.
    if (int64_t(s.x1) - s.x0 > longest) cost = cost * longest / (int64_t(s.x1) - s.x0);
    return int32_t(std::clamp<int64_t>(cost, 0, INT32_MAX));
}

// The old contents are not carried over, so this must come before the arrays are filled.
static void EnsureFitRoom(int32_t n) {
    if (n <= gStrokes.fitRoom) return;
    ArenaFree(&gStrokes.fitX);
    ArenaFree(&gStrokes.fitY);
    if (!ArenaAlloc(&gStrokes.fitX, int64_t(n) * 4) || !ArenaAlloc(&gStrokes.fitY, int64_t(n) * 4))
        RaiseEngineFatal("no memory for the stroke fit");
    gStrokes.fitRoom = n;
}

static StrokeFit FitGroup(const ClusterItem* group, int32_t* firstColumn, int32_t* lastColumn) {
    int32_t n = 0;
    // ownCount is summed because the head's segmentCount already stands for the whole group.
    for (const ClusterItem* c = group; c; c = c->next) n += Chain(c).ownCount;
    EnsureFitRoom(n);
    int32_t k = 0;
    *firstColumn = INT32_MAX;
    *lastColumn = INT32_MIN;
    for (const ClusterItem* c = group; c; c = c->next)
        for (int32_t i = 0; i < Chain(c).ownCount; i++) {
            const StrokeMember& m = Chain(c).members[i];
            gStrokes.fitX[k] = m.x;
            gStrokes.fitY[k++] = m.top + m.bottom;
            *firstColumn = std::min(*firstColumn, m.x);
            *lastColumn = std::max(*lastColumn, m.x);
        }
    StrokeFit fit{0, 0, 0, n};
    // A group within one column has no slope of its own: it is taken level.
    const double sxx = CovarianceSum64(gStrokes.fitX, gStrokes.fitX, n);
    // fitY holds doubled middles, so the slope is halved here, and the row sum below likewise, to
    // return to page rows.
    if (n > 1 && sxx > 0) fit.slope = CovarianceSum64(gStrokes.fitX, gStrokes.fitY, n) / sxx / 2;
    fit.intercept = (SumValues64(gStrokes.fitY, n) / 2 - fit.slope * SumValues64(gStrokes.fitX, n)) / n;
    for (int32_t i = 0; i < n; i++) {
        const double r = gStrokes.fitY[i] / 2.0 - FittedRow(fit, gStrokes.fitX[i]);
        fit.residual += r * r;
    }
    return fit;
}

// At least four of five pixels across the fitted line are black.
static bool InkAcross(const StrokeFit& fit, int32_t x, int32_t thickness) {
    const double centre = FittedRow(fit, x);
    const double t = thickness / 1024.0;
    const double offsets[5] = {0, t / 6, -t / 6, t / 3, -t / 3};
    int32_t black = 0;
    for (double o : offsets) black += Black(x, RoundToInt(centre + o)) ? 1 : 0;
    return black >= 4;
}

static void AppendStroke(const ThickStrokeObject& s) {
    if (gStrokes.count >= gStrokes.capacity) RaiseEngineFatal("more thick strokes than the table holds");
    gStrokes.strokes[gStrokes.count++] = s;
}

static void BuildThickStroke(const ClusterItem* group) {
    const StrokeChain& head = Chain(group);
    int32_t first, last;
    const StrokeFit fit = FitGroup(group, &first, &last);
    // Drops groups with too few segments and sparse ones: from column 100 to 180 at least 40
    // segments are needed. The first test must stay in step with the count in
    // GroupChainsIntoStrokes, which sizes the table by it.
    if (head.segmentCount <= SpacePercentToPixels(kLeastSegmentsPct, DominantSpace) ||
        head.segmentCount < (last - first) / 2)
        return;
    const PageBitmap& page = CurrentPage();
    ThickStrokeObject s{};
    s.thickness = int32_t(RoundDiv(int64_t(head.lengthSum) * 1024, head.segmentCount));
    while (first - 1 >= 0 && InkAcross(fit, first - 1, s.thickness)) first--;
    while (last + 1 < page.width && InkAcross(fit, last + 1, s.thickness)) last++;
    // The ends now include the columns beyond the outer members that still show ink across the
    // fitted line, such as those whose runs were too long or short to become segments.
    s.x0 = first;
    s.x1 = last + 1;
    // Both end rows are read off the line one column outside the inked range, at x0 - 1 and at x1.
    s.y0 = RoundToInt(FittedRow(fit, s.x0 - 1));
    s.y1 = RoundToInt(FittedRow(fit, s.x1));
    auto onPage = [&](int32_t x, int32_t y) { return x >= 0 && x < page.width && y >= 0 && y < page.height; };
    if (!onPage(s.x0, s.y0) || !onPage(s.x1, s.y1)) return;
    s.cost = ThickStrokeCost(fit, s);
    const int32_t span = s.x1 - s.x0 + 1;
    if (span <= SpacePercentToPixels(kShortStrokePct, DominantSpace) && s.cost < kShortCostLimit) {
        s.isShort = 1;
        AppendStroke(s);
    }
    // Not an alternative to the test above: a stroke of middle length and low cost is stored
    // twice, once with each value of isShort.
    if (s.cost < kLongCostLimit && span >= SpacePercentToPixels(kLongStrokePct, DominantSpace)) {
        s.isShort = 0;
        AppendStroke(s);
    }
}

// The clustering items point into gStrokes.chains, so that array must stay in place until the run
// is released.
static void GroupChainsIntoStrokes() {
    for (int32_t i = 0; i < gStrokes.chainCount; i++) ClusterAddItem(&gStrokes.chains[i]);
    ClusterBuild(StrokeChainDistance, GroupPosition, GroupSearchBox, kGroupCell, kGroupCell);
    ClusterMerge(StrokeChainDistance, SumGroups, GroupSearchBox, ByFirstColumn,
                 SpacePercentToPixels(kGroupJoinPct, DominantSpace));
    const ClusterItem* records = ClusterRecords();
    const int32_t least = SpacePercentToPixels(kLeastSegmentsPct, DominantSpace);
    // Two places for each group that can pass the first test of BuildThickStroke, as one group may
    // give a short and a long record; AppendStroke does not enlarge the table.
    int32_t room = 0;
    for (int32_t i = 0; i < ClusterCount(); i++)
        if (records[i].tail && Chain(&records[i]).segmentCount > least) room += 2;
    room = std::max(room, 1);
    if (!ArenaAllocZeroed(&gStrokes.strokes, int64_t(room) * int64_t(sizeof(ThickStrokeObject))))
        RaiseEngineFatal("no memory for the thick strokes");
    gStrokes.capacity = room;
    for (int32_t i = 0; i < ClusterCount(); i++)
        if (records[i].tail) BuildThickStroke(&records[i]);
}

// Runs the clustering twice, first on segments and then on the chains made from them, and then
// enters the stroke ends in the point index. Results of an earlier page are released first.
void DetectThickStrokes() {
    ReleaseThickStrokes();
    ReleaseStrokeChains();
    const PageBitmap& page = CurrentPage();
    if (!page.rows) RaiseEngineFatal("no page image");
    EnsureFitRoom(std::max(page.width, 1));

    ClusterBegin();
    CollectSegments();
    if (ClusterItemCount() > 0) {
        ClusterBuild(SegmentChainDistance, SegmentPosition, SegmentChainSearchBox, kChainCell, kChainCell);
        const int32_t pct = SpacePercentToPixels(kChainLengthPct, DominantSpace);
        // The limit is on the same scale as SegmentChainDistance: a space of 20 pixels gives pct =
        // 1, m = 2 and a limit of 16, a difference of 2 pixels in mean length.
        const int64_t m = pct < 1 ? 2 : pct + 1;
        ClusterMerge(SegmentChainDistance, SumSegments, SegmentChainSearchBox, nullptr, ClampCost(4 * m * m));
        MakeChains();
    }
    ClusterRelease();

    if (gStrokes.chainCount > 0) {
        ClusterBegin();
        GroupChainsIntoStrokes();
    } else if (!ArenaAllocZeroed(&gStrokes.strokes, int64_t(sizeof(ThickStrokeObject)))) {
        RaiseEngineFatal("no memory for the thick strokes");
    } else {
        // Even a page without strokes gets a table of one zeroed place, with the count left at 0.
        gStrokes.capacity = 1;
    }
    for (int32_t i = 0; i < gStrokes.count; i++) {
        const ThickStrokeObject& s = gStrokes.strokes[i];
        // The index stores the stroke's place in the table, so records must keep their order from
        // here on; the row is passed before the column.
        PointIndexAdd(kPointBeamStart, i, s.y0, s.x0);
        PointIndexAdd(kPointBeamEnd, i, s.y1, s.x1);
    }
    ClusterRelease();
    // Comes after ClusterRelease() because the items of the second run point at these chains.
    ReleaseStrokeChains();
}

// ---------------------------------------------------------------- accessors

int32_t ThickStrokeCount() { return gStrokes.count; }

// The reference holds until the table is released or enlarged by AddThickStrokeObject, which may
// move it.
const ThickStrokeObject& ThickStrokeAt(int32_t index) {
    if (index < 0 || index >= gStrokes.count) RaiseEngineFatal("thick stroke index outside the table");
    return gStrokes.strokes[index];
}

ObjectPoint GetThickStrokeStart(int32_t index) { return {ThickStrokeAt(index).y0, ThickStrokeAt(index).x0}; }
ObjectPoint GetThickStrokeEnd(int32_t index) { return {ThickStrokeAt(index).y1, ThickStrokeAt(index).x1}; }
int32_t GetThickStrokeThickness(int32_t index) { return ThickStrokeAt(index).thickness; }
int32_t GetThickStrokeScore(int32_t index) { return ThickStrokeAt(index).cost; }
int32_t IsShortThickStroke(int32_t index) { return ThickStrokeAt(index).isShort; }

void ReleaseStrokeChains() {
    // The member arrays are reached through the chain array, so they have to be freed before it.
    for (int32_t i = 0; i < gStrokes.chainCount; i++) ArenaFree(&gStrokes.chains[i].members);
    ArenaFree(&gStrokes.chains);
    gStrokes.chainCount = 0;
}

// Appends a record from outside the detection and returns its index, growing the table when full.
// It does not enter the stroke's ends in the point index.
int32_t AddThickStrokeObject(const ThickStrokeObject& stroke) {
    if (gStrokes.count >= gStrokes.capacity) {
        const int32_t grown = int32_t(GrownTableCount(gStrokes.capacity, kThickStrokeListStep));
        const int ok =
            gStrokes.strokes
                ? ArenaResizeArray(&gStrokes.strokes, sizeof(ThickStrokeObject), gStrokes.capacity, grown)
                : ArenaAllocZeroed(&gStrokes.strokes, int64_t(grown) * int64_t(sizeof(ThickStrokeObject)));
        if (!ok) RaiseEngineFatal("no memory for the thick strokes");
        gStrokes.capacity = grown;
    }
    gStrokes.strokes[gStrokes.count] = stroke;
    return gStrokes.count++;
}

void ReleaseThickStrokes() {
    ArenaFree(&gStrokes.strokes);
    ArenaFree(&gStrokes.fitX);
    ArenaFree(&gStrokes.fitY);
    // fitRoom is cleared together with the arrays; otherwise EnsureFitRoom would take the freed
    // arrays for large enough.
    gStrokes.count = gStrokes.capacity = gStrokes.fitRoom = 0;
}

}  // namespace engine
