// stemdetection.cpp: the stem stroke stage (see stemdetection.h).
// After DetectStemStrokes(): StemStrokes lists the page's strokes, each with
// its two ends in the point index; no work block is left.
#include "engine/symbols/stemdetection.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/assembly/pairverdicts.h"
#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/units.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stavewidth.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"

namespace engine {

// Tunables in % of the dominant space unless said otherwise.
static const int32_t kThinRunPct = 33;            // longest run a stem row may have (plus one pixel)
static const int32_t kPieceMergeSpacePct = 5000;  // piece merge threshold, read as a distance x1024
static const int32_t kPieceMergeExtra = 1600;     //   plus about 1.56 pixels
static const int32_t kStrokeGapPct = 400;         // how far below a segment the next is looked for
static const int32_t kStrokeBoxPct = 100;         // and how far aside
// Stroke distances are terms times 1024, so this stands for a term of 3.
static const int32_t kStrokeMergeThreshold = 3072;
static const int32_t kGridCell = 8;
static const int32_t kLeastChainRows = 5;
static const int32_t kCentreLineMarginPct = 500;  // the centre line reaches this far beyond the ends
static const int32_t kCentreLineSigmaPct = 50;
// Lower scores are better; the profile score and the length score must each stay at or below this.
static const int32_t kWorstStrokeScore = 1379;
static const int32_t kHeadSearchLeftPct = 300, kHeadSearchRightPct = 100, kHeadSearchRowsPct = 100;
static const int32_t kBeamSearchLeftPct = 2000, kBeamSearchRightPct = 100, kBeamSearchRowsPct = 500;
static const int32_t kLeastBeamLengthPct = 250;
static const int32_t kWorstBeamScore = 256;
static const int32_t kHeadAtTop = 9, kHeadAtBottom = 10;  // a head's relation seen from the stroke

struct ThinRun {
    int32_t row, start, end;  // end: the first white column after the run
};

// A run of rows with one extent; the first piece of a chain carries the
// chain's running (row-weighted) centre and width and its total rows.
struct StemPiece {
    int32_t centre;  // skew-corrected middle column x1024
    int32_t width;   // x1024
    int32_t firstRow, endRow, rows;
};

// A chain of pieces; the first segment of a stroke chain accumulates the
// chain's rows and mean width.
struct StemSegment {
    int32_t centre, width;  // x1024, skew-corrected centre
    int32_t firstRow, endRow;
    // ownRows keeps the segment's own count after a merge, since the centre line and the joint
    // test weigh segments singly; only chainRows of the chain's first segment grows.
    int32_t ownRows, chainRows;
};

// State shared by the whole stage. The clustering callbacks take only items, so their box sizes
// are read from here.
struct StemWork {
    ThinRun* runs;
    int32_t runCount, runCapacity;
    StemSegment* segments;
    int32_t segmentCount;
    int32_t* centreLine;  // one entry per page row: the stroke's skew-corrected centre x1024
    int32_t rangeStart, rangeEnd;
    int32_t pieceHalfWidth, pieceThreshold, strokeHalfWidth, strokeGap;
};
static StemWork gStem;

// Pixels outside the page read as white. Column 0 is the lowest bit of a row's first word: x = 37
// tests bit 5 of word 1.
static bool Black(int32_t y, int32_t x) {
    const PageBitmap& page = CurrentPage();
    if (x < 0 || y < 0 || x >= page.width || y >= page.height) return false;
    return (page.rows[int64_t(y) * page.wordsPerRow + x / 32] >> (x % 32)) & 1u;
}

// Any of x - 1, x, x + 1 black, with x clear of the page's side edges.
static bool InkAround(int32_t y, int32_t x) {
    const PageBitmap& page = CurrentPage();
    if (y < 0 || y >= page.height || x <= 0 || x + 1 >= page.width) return false;
    return Black(y, x - 1) || Black(y, x) || Black(y, x + 1);
}

// Plain division rounds towards zero and would turn -1 into column 0; this gives -1, so a position
// left of the page stays outside it.
static int32_t FloorDiv1024(int64_t v) { return int32_t(v >= 0 ? v / 1024 : -((-v + 1023) / 1024)); }

// ---------------------------------------------------------------- runs

static void AddThinRun(int32_t row, int32_t start, int32_t end) {
    // The capacity changes only after the block has grown, so a fatal error in between leaves both
    // fields matching the block.
    if (gStem.runCount == gStem.runCapacity) {
        const int32_t grown = int32_t(GrownTableCount(gStem.runCapacity, 4096));
        const int ok = gStem.runs ? ArenaResizeArray(&gStem.runs, sizeof(ThinRun), gStem.runCapacity, grown)
                                  : ArenaAllocZeroed(&gStem.runs, int64_t(grown) * int64_t(sizeof(ThinRun)));
        if (!ok) RaiseEngineFatal("no memory for the stem runs");
        gStem.runCapacity = grown;
    }
    gStem.runs[gStem.runCount++] = {row, start, end};
}

// Every black run of 1 .. longest pixels, row by row. A run reaching the right
// edge ends its row's scan; a run from column 0 counts like any other.
static void CollectThinRuns(int32_t longest) {
    const PageBitmap& page = CurrentPage();
    for (int32_t y = 0; y < page.height; y++) {
        int32_t x = 0;
        while (x < page.width) {
            const int32_t start = Black(y, x) ? x : NextBlackRight(y, x, page.width);
            if (start >= page.width) break;
            const int32_t end = BlackRunEndRight(y, start, page.width);
            if (end >= page.width) break;
            if (end - start <= longest) AddThinRun(y, start, end);
            x = end;
        }
    }
    // Sorting by extent first and row last puts equal extents on consecutive rows next to each
    // other, which MakePieces relies on. Runs 10..13 on rows 5, 6 and 9 become one piece of two
    // rows and one of a single row.
    std::sort(gStem.runs, gStem.runs + gStem.runCount, [](const ThinRun& a, const ThinRun& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        return a.row < b.row;
    });
}

// ---------------------------------------------------------------- pieces

static const StemPiece& PieceOf(const ClusterItem* c) { return *static_cast<const StemPiece*>(c->item); }
static int32_t RoundedPixel(int32_t x1024) { return int32_t(RoundDiv(x1024, 1024)); }

// Width difference plus twice the centre difference, both x1024. Widths of 3 and 4 pixels with
// centres half a pixel apart give 1024 + 2 * 512 = 2048. The width and centre are the chain's
// running means, but b must start exactly on the row where a's last piece ends.
static int32_t PieceDistance(const ClusterItem* a, const ClusterItem* b) {
    const StemPiece& c = PieceOf(a);
    const StemPiece& d = PieceOf(b);
    if (d.firstRow != PieceOf(a->tail).endRow) return kClusterNever;
    const int64_t v = std::llabs(int64_t(c.width) - d.width) + 2 * std::llabs(int64_t(c.centre) - d.centre);
    // Capped below kClusterNever so that a very large difference is not mistaken for a forbidden
    // pair.
    return int32_t(std::min<int64_t>(v, kClusterNever - 1));
}

static ClusterPoint PiecePosition(const ClusterItem* c) {
    return {std::max(0, RoundedPixel(PieceOf(c).centre)), PieceOf(c).firstRow};
}

static void PieceSearchBox(ClusterBox* out, const ClusterItem* c) {
    // The box covers just the row at which the chain ends, because PieceDistance refuses a piece
    // starting on any other.
    const StemPiece& last = PieceOf(c->tail);
    const int32_t x = RoundedPixel(last.centre);
    *out = {x - gStem.pieceHalfWidth, last.endRow, x + gStem.pieceHalfWidth + 1, last.endRow + 1};
}

// Moves the running means by the absorbed chain's share of rows: 3 rows at centre 10240 and 1 row
// at 11264 give 10240 + 1024 / 4 = 10496. The first and end rows stay untouched, as a chain's
// extent is read from its first and last piece.
static void MergePieces(ClusterItem* kept, ClusterItem* absorbed) {
    StemPiece& c = *static_cast<StemPiece*>(kept->item);
    const StemPiece& d = PieceOf(absorbed);
    const int64_t n = int64_t(c.rows) + d.rows;
    if (n <= 0) RaiseEngineFatal("a stem piece without rows");
    c.centre += int32_t(RoundDiv((int64_t(d.centre) - c.centre) * d.rows, n));
    c.width += int32_t(RoundDiv((int64_t(d.width) - c.width) * d.rows, n));
    c.rows = int32_t(n);
}

static void MakePieces() {
    const int32_t k = PageSkew;
    for (int32_t i = 0; i < gStem.runCount;) {
        const ThinRun& first = gStem.runs[i];
        int32_t j = i + 1;
        while (j < gStem.runCount && gStem.runs[j].start == first.start && gStem.runs[j].end == first.end &&
               gStem.runs[j].row == gStem.runs[j - 1].row + 1)
            j++;
        const int32_t r1 = first.row, r2 = gStem.runs[j - 1].row;
        auto* p = static_cast<StemPiece*>(ClusterNewItem(sizeof(StemPiece)));
        // Twice the centre, to keep half pixels exact. Columns 10 to 13 (excluded) on rows 4..7
        // with skew 16 give 23 * 1024 + 12 * 16 = 23744, hence 11872: 11.5 pixels plus the skew at
        // middle row 6. Subtracting row * PageSkew later leads back to the page column.
        const int64_t twice = (int64_t(first.start) + first.end) * 1024 + (int64_t(r1) + r2 + 1) * k;
        p->centre = int32_t(twice / 2);
        p->width = (first.end - first.start) * 1024;
        p->firstRow = r1;
        p->endRow = r2 + 1;
        p->rows = r2 + 1 - r1;
        i = j;
    }
}

static void AllocSegments(int32_t count) {
    if (!ArenaAllocZeroed(&gStem.segments, int64_t(std::max(1, count)) * int64_t(sizeof(StemSegment))))
        RaiseEngineFatal("no memory for the stem segments");
}

// The first piece already holds the chain's means and total rows; only the end row must come from
// the last piece. Copying the values lets the pieces go with their clustering run.
static void SegmentFromChain(ClusterItem* chain) {
    const StemPiece& head = PieceOf(chain);
    StemSegment& s = gStem.segments[gStem.segmentCount++];
    s = {head.centre, head.width, head.firstRow, PieceOf(chain->tail).endRow, head.rows, head.rows};
}

// ---------------------------------------------------------------- stroke distance

static const StemSegment& StemSegmentOf(const ClusterItem* c) {
    return *static_cast<const StemSegment*>(c->item);
}

static int32_t MiddleRow(const StemSegment& s) { return (s.firstRow + s.endRow) / 2; }

// Rows from S's end up to L's start without ink around S's column.
static int32_t EmptyRowsBetween(const StemSegment& upper, const StemSegment& lower) {
    const PageBitmap& page = CurrentPage();
    // The skew is undone once, at the upper segment's end, and the same column is then used for
    // the whole gap.
    const int32_t x = RoundedPixel(int32_t(int64_t(upper.centre) - int64_t(upper.endRow) * PageSkew));
    int32_t empty = 0;
    for (int32_t r = upper.endRow; r < lower.firstRow; r++)
        if (x <= 0 || x + 1 >= page.width || !InkAround(r, x)) empty++;
    return empty;
}

// A stroke distance from its larger term; never smaller for a larger term.
static int32_t StrokeDistanceValue(double term) {
    const double d = 1024 * term;
    // Written as a negated comparison so that a NaN also ends up as the largest allowed distance.
    // The lower bound below keeps the conversion to int32_t in range.
    if (!(d < double(kClusterNever - 1))) return kClusterNever - 1;
    return int32_t(std::max(d, double(INT32_MIN / 2)));
}

// Walks two chains as if they were interleaved, testing each joint between neighbouring segments.
// With a at rows 10-20 and 40-50 and b at 25-35, it tests 10-20 against 25-35, then 25-35 against
// 40-50. Overlapping rows forbid the pair. The result is the larger of the worst gap and the width
// term plus the worst position term, so one bad joint is enough to keep chains apart.
static int32_t StrokeDistance(const ClusterItem* a, const ClusterItem* b) {
    const StemSegment& cFirst = StemSegmentOf(a);
    const StemSegment& dFirst = StemSegmentOf(b);
    if (cFirst.firstRow > dFirst.firstRow) return kClusterNever;
    const double s = DominantSpace;
    // Expected errors in 1/1024 pixel: h1 shrinks in weight as the row counts grow, h2 stays as a
    // floor. A space of 20480 gives about 455 and 910.
    const double h1 = 0.01 * s + 250, h2 = 0.02 * s + 500;
    const double nC = cFirst.chainRows, nD = dFirst.chainRows;
    // A difference is divided by its expected spread, and the logarithm charges for a wide spread,
    // so that short chains do not match merely because little is known about them.
    const double mW = h1 * h1 * (1 / nC + 1 / nD) + h2 * h2;
    const double wTerm = double(std::llabs(int64_t(cFirst.width) - dFirst.width) / 2) / std::sqrt(mW) +
                         0.5 * std::log(mW / (h2 * h2));
    double maxGap = -HUGE_VAL, maxPosition = -HUGE_VAL;
    const ClusterItem* upper = a;
    const ClusterItem* lower = b;
    for (;;) {
        const StemSegment& l = StemSegmentOf(lower);
        while (upper->next && StemSegmentOf(upper->next).firstRow < l.firstRow) upper = upper->next;
        const StemSegment& u = StemSegmentOf(upper);
        if (u.endRow > l.firstRow) return kClusterNever;
        // The allowed sideways drift grows with the distance between the middles: 100 rows apart
        // adds a spread of 1000, nearly one pixel.
        const double delta = double(MiddleRow(l)) - MiddleRow(u);
        const double mP =
            h1 * h1 * (1.0 / u.ownRows + 1.0 / l.ownRows) + h2 * h2 + (10 * delta) * (10 * delta);
        const double p =
            std::abs(double(u.centre) - l.centre) / std::sqrt(mP) + 0.5 * std::log(mP / (h2 * h2));
        const double gap = double(l.firstRow) - u.endRow;
        // Bridged rows are cheap and empty ones dear. With space 20480 and chains of 20 and 8 rows
        // the scales are 50 and 8, so a gap of 10 rows, 4 of them empty, gives 0.6 + 1.5 = 2.1, or
        // 2150 as a distance, below the merge threshold of 3072.
        const double gapScale = std::min(0.004 * s, 2.5 * std::max(nC, nD));
        const double emptyScale = std::min(0.0005 * s, std::min(nC, nD));
        const double rise = 3 * gap / gapScale;
        maxPosition = std::max(maxPosition, p);
        // The distance only grows from here, and the empty rows (the dear
        // part) only add to the gap's term while both scales are positive: a
        // pair already at the search's bound without them is passed over all
        // the same.
        if (gapScale > 0 && emptyScale > 0) {
            const int32_t least = StrokeDistanceValue(std::max(std::max(maxGap, rise), wTerm + maxPosition));
            if (least >= ClusterSearchBound()) return least;
        }
        const double g = rise + 3 * EmptyRowsBetween(u, l) / emptyScale;
        maxGap = std::max(maxGap, g);
        if (!upper->next) break;
        // The segment after upper starts no higher than lower, so the two chains swap roles: lower
        // becomes the upper side of the next joint.
        const ClusterItem* next = upper->next;
        upper = lower;
        lower = next;
    }
    return StrokeDistanceValue(std::max(maxGap, wTerm + maxPosition));
}

static ClusterPoint StrokePosition(const ClusterItem* c) {
    return {std::max(0, RoundedPixel(StemSegmentOf(c).centre)), StemSegmentOf(c).firstRow};
}

// The box starts at the chain's first row, not at its end, so that a chain fitting into one of its
// gaps is found too.
static void StrokeSearchBox(ClusterBox* out, const ClusterItem* c) {
    const StemSegment& first = StemSegmentOf(c);
    const StemSegment& last = StemSegmentOf(c->tail);
    const int32_t m = RoundedPixel(int32_t((int64_t(first.centre) + last.centre) / 2));
    *out = {m - gStem.strokeHalfWidth, first.firstRow, m + gStem.strokeHalfWidth + 1,
            last.endRow + gStem.strokeGap};
}

// Only the width is averaged over the rows. The centres stay with their segments, because
// BuildCentreLine needs each one at its own rows.
static void MergeStrokes(ClusterItem* kept, ClusterItem* absorbed) {
    StemSegment& c = *static_cast<StemSegment*>(kept->item);
    const StemSegment& d = StemSegmentOf(absorbed);
    const int64_t n = int64_t(c.chainRows) + d.chainRows;
    if (n <= 0) RaiseEngineFatal("a stem segment without rows");
    c.width = int32_t(RoundDiv(int64_t(c.width) * c.chainRows + int64_t(d.width) * d.chainRows, n));
    c.chainRows = int32_t(n);
}

// Gives the merge a top-to-bottom order. The walk in StrokeDistance and the reading of a chain's
// extent from its first and last segment depend on it.
static int32_t SegmentOrder(const void* a, const void* b) {
    const int32_t ra = static_cast<const StemSegment*>(a)->firstRow,
                  rb = static_cast<const StemSegment*>(b)->firstRow;
    return ra < rb ? -1 : ra > rb ? 1 : 0;
}

// ---------------------------------------------------------------- building a stroke

int32_t StemLeanAt(int32_t column) {
    const int32_t trend = StaveWidthTrend.trend;
    if (trend == 0) return 0;
    const int32_t first = StaveWidthTrend.widestFirstColumn, end = StaveWidthTrend.widestEndColumn;
    const int32_t middle = (first + end) / 2, half = std::max(1, (end - first) / 2);
    // For an extent of 100 to 900 the middle is 500 and half is 400: column 950 gives 1 and column
    // 1400 gives 2. The lower bound of 1 keeps the sign for columns near the middle.
    const int32_t halves = std::max(1, std::abs(column - middle) / half);
    return trend * (column < middle ? -halves : halves);
}

// The centre line's entry at a row; rows beyond the built range take its
// nearest end, never an entry left by another stroke.
static int32_t CentreAt(int32_t row) {
    // The clamp needs a range that is not empty, so BuildCentreLine must have run for the current
    // chain.
    return gStem.centreLine[std::clamp(row, gStem.rangeStart, gStem.rangeEnd - 1)];
}

static int32_t ColumnAt(int32_t row, int32_t slope) {
    // Takes the slope out again and rounds to the nearest pixel: a centre of 11776 at row 64 with
    // slope 16 gives (11776 - 1024 + 512) / 1024 = 11.
    return FloorDiv1024(int64_t(CentreAt(row)) - int64_t(row) * slope + 512);
}

// How much row r looks like a cut across a thin vertical line of inner
// half-width i and outer half-width o (x1024): near 1 for a clean stem row,
// near 0 for white, about 2/3 for solid black.
static double RowEvidence(int32_t r, int32_t i, int32_t o) {
    const PageBitmap& page = CurrentPage();
    if (r < 0 || r >= page.height) return 0;
    static const int32_t kCost[5] = {20, 301, 693, 1347, 3912};
    static const int32_t kEdgeTemplate[5] = {0, 0, 1, 3, 4};
    const int64_t c = int64_t(CentreAt(r)) - int64_t(r) * PageSkew;
    // Sample distances from the centre, outermost first, matching kEdgeTemplate: two in the white
    // outside, two about the edge, one in the ink. A 3-pixel stem with space 20480 has i = 1536
    // and o = 4949, which samples about 4.3, 3.2, 2.0, 1.1 and 0.4 pixels out.
    const int32_t offsets[5] = {(5 * o + i) / 6, 3 * (o + i) / 6, (11 * i + o) / 12 + 256, 7 * i / 8 - 256,
                                i / 4};
    int64_t edge = 0, solid = 0;
    for (int32_t side = -1; side <= 1; side += 2)
        for (int32_t j = 0; j < 5; j++) {
            // A sample is 0 or 4, so it costs 20 when it agrees with a template entry of 0 or 4
            // and 3912 when it contradicts it. The entries 1 and 3 are lenient: 301 for the
            // expected colour, 1347 for the other.
            const int32_t v = Black(r, FloorDiv1024(c + int64_t(side) * offsets[j])) ? 4 : 0;
            edge += kCost[std::abs(v - kEdgeTemplate[j])];
            solid += kCost[std::abs(v - 4)];
        }
    // Two models of the row (a stem's edges, solid ink), each from two starts.
    const int64_t edgeA = 357 + edge, solidB = 2302 + solid, edgeC = 2302 + edge, solidD = 2302 + solid;
    // The cheapest explanation wins. A clean stem row costs 662 a side, so edgeA - 1324 is 357 and
    // the result is close to 1. In solid black each sample costs 20 against the solid model,
    // solidB - 762 is 1740, and the result is about 0.67.
    const double m = double(std::min({edgeA - 1324, solidB - 762, edgeC - 762, solidD - 200}));
    return 1 / (1.167 * std::exp((m - 2302) / 1000) + 0.833);
}

// The stave whose middle is nearest to the row at the column.
static int32_t StaveNearRow(int32_t row, int32_t column) {
    // Above the first stave the search starts from stave 0. On a tie the lower stave is taken.
    int32_t s = std::max(0, StaveAbove(row, column));
    if (s + 1 < StaveCount) {
        const int32_t here = std::abs(row - StaveMiddleY(s, column));
        const int32_t next = std::abs(row - StaveMiddleY(s + 1, column));
        if (next <= here) s++;
    }
    return s;
}

struct StrokeSpan {
    int32_t startRow, startColumn, endRow, endColumn;
};

static StrokeSpan ExtendWithSlope(int32_t y0, int32_t yLast, int32_t slope) {
    const PageBitmap& page = CurrentPage();
    int32_t start = y0, end = yLast;
    // Stops at the first row without ink, so no gap is bridged here. Both loops also stay inside
    // the rows built for this stroke, where the centre line is its own.
    for (int32_t r = start - 1; r >= 0 && r > gStem.rangeStart; r--) {
        if (!InkAround(r, ColumnAt(r, slope))) break;
        start = r;
    }
    for (int32_t r = end + 1; r < page.height && r + 1 < gStem.rangeEnd; r++) {
        if (!InkAround(r, ColumnAt(r, slope))) break;
        end = r;
    }
    StrokeSpan span = {start, ColumnAt(start, slope), end, ColumnAt(end, slope)};
    // The starting rows themselves are not tested for ink, so their columns may still lie outside
    // the page.
    ClampToRange(0, &span.startColumn, page.width - 1);
    ClampToRange(0, &span.endColumn, page.width - 1);
    ClampToRange(0, &span.startRow, page.height - 1);
    ClampToRange(0, &span.endRow, page.height - 1);
    return span;
}

// Follows the ink beyond both ends, along the page skew and, on a page whose
// staves widen or narrow, also along the skew leaned one step towards the
// page's side; the longer reach wins.
static StrokeSpan ExtendStemStrokeEnds(int32_t y0, int32_t yLast) {
    const int32_t mean = RoundedPixel(int32_t((int64_t(CentreAt(y0)) + CentreAt(yLast)) / 2));
    const int32_t lean = StemLeanAt(mean);
    StrokeSpan best = ExtendWithSlope(y0, yLast, PageSkew);
    if (lean != 0) {
        // Only the sign of the lean counts: the slope changes by one unit, 1/1024 column per row.
        // On equal reach the plain page skew is kept.
        const StrokeSpan leaned = ExtendWithSlope(y0, yLast, PageSkew + (lean < 0 ? -1 : 1));
        if (leaned.endRow - leaned.startRow > best.endRow - best.startRow) best = leaned;
    }
    return best;
}

// With a notehead at exactly one end, the other (free) end goes onto the
// farthest beam that the stroke meets beyond it, even when that shortens it.
static void AttachStemStrokeToBeam(StrokeSpan* span) {
    const PageBitmap& page = CurrentPage();
    const int32_t a = span->startRow, b = span->startColumn, c = span->endRow, e = span->endColumn;
    const StrokeEnds stroke = {
        {a, b},
        {c, e}
    };
    bool headAtTop = false, headAtBottom = false;
    int32_t* ids = nullptr;
    // The box reaches farther to the left than to the right, as heads are indexed by a left point;
    // the beam query below reaches farther still, because a beam's start can lie far left of a
    // stem it crosses.
    int32_t n =
        PointIndexQuery(kPointHeadLeft, &ids, std::min(b, e) - DominantSpacePixels(kHeadSearchLeftPct),
                        a - DominantSpacePixels(kHeadSearchRowsPct),
                        std::max(b, e) + DominantSpacePixels(kHeadSearchRightPct),
                        c + DominantSpacePixels(kHeadSearchRowsPct));
    for (int32_t i = 0; i < n; i++) {
        const PairVerdict v = NoteheadStrokeVerdict(ids[i], stroke);
        if (v.relationAB == 0 || v.weight >= 1024) continue;
        headAtTop |= v.relationBA == kHeadAtTop;
        headAtBottom |= v.relationBA == kHeadAtBottom;
    }
    // Released before ids is used again for the beams, and before the early return.
    ArenaFree(&ids);
    if (headAtTop == headAtBottom) return;
    n = PointIndexQuery(kPointBeamStart, &ids, std::min(b, e) - DominantSpacePixels(kBeamSearchLeftPct),
                        a - DominantSpacePixels(kBeamSearchRowsPct),
                        std::max(b, e) + DominantSpacePixels(kBeamSearchRightPct),
                        c + DominantSpacePixels(kBeamSearchRowsPct));
    const int32_t xm = (b + e) / 2;
    // The extreme value doubles as the mark for no beam found, in which case the end is left where
    // the ink put it.
    int32_t value = headAtTop ? INT32_MIN : INT32_MAX;
    for (int32_t i = 0; i < n; i++) {
        const ThickStrokeObject& band = ThickStrokeAt(ids[i]);
        const PairVerdict v = BeamStrokeVerdict(ids[i], stroke);
        if (v.relationAB == 0 || v.weight >= 1024) continue;
        if (band.x1 - band.x0 <= DominantSpacePixels(kLeastBeamLengthPct) || band.cost >= kWorstBeamScore)
            continue;
        // The beam's row at the stroke's middle column: a band from (100, 50) to (200, 60), as
        // column and row, gives 55 at column 150. The length test above keeps short bands, and
        // with them a zero divisor, out.
        const int32_t yb = band.y0 + int32_t(RoundDiv((int64_t(xm) - band.x0) * (int64_t(band.y1) - band.y0),
                                                      int64_t(band.x1) - band.x0));
        // Half the thickness, from 1/1024 pixel to rounded pixels: 5120 gives 3.
        const int32_t half = (band.thickness / 2 + 512) / 1024;
        if (headAtTop && yb > value) value = yb + half;
        if (headAtBottom && yb < value) value = yb - half;
    }
    ArenaFree(&ids);
    if (headAtTop && value != INT32_MIN) span->endRow = value;
    if (headAtBottom && value != INT32_MAX) span->startRow = value;
    ClampToRange(0, &span->startRow, page.height - 1);
    ClampToRange(0, &span->endRow, page.height - 1);
}

// The longest run of rows from a up to b (excluded) without ink around the
// centre line.
static int32_t LongestUncoveredStretch(int32_t a, int32_t b) {
    int32_t longest = 0, current = 0;
    for (int32_t r = a; r < b; r++) {
        const int32_t x = FloorDiv1024(int64_t(CentreAt(r)) - int64_t(r) * PageSkew);
        if (InkAround(r, x)) {
            current = 0;
        } else {
            // Updated on every uncovered row, so a stretch that runs up to b counts as well.
            longest = std::max(longest, ++current);
        }
    }
    return longest;
}

static void BuildCentreLine(const ClusterItem* chain, int32_t y0, int32_t y1) {
    const PageBitmap& page = CurrentPage();
    const int32_t margin = DominantSpacePixels(kCentreLineMarginPct);
    gStem.rangeStart = std::max(0, y0 - margin);
    gStem.rangeEnd = std::min(page.height, y1 + margin);
    const StemSegment& head = StemSegmentOf(chain);
    int64_t weighted = 0;
    for (const ClusterItem* m = chain; m; m = m->next)
        weighted += int64_t(StemSegmentOf(m).ownRows) * StemSegmentOf(m).centre;
    // The line is smoothed as deviations from this row-weighted mean, so gaps and margins, filled
    // with 0, pull towards the mean and not towards column 0. With 10 rows at 10240 and 30 at
    // 11264, b is 11008 and the deviations are -768 and 256. b is added back after the smoothing.
    const int32_t b = int32_t(RoundDiv(weighted, std::max(1, head.chainRows)));
    int32_t* line = gStem.centreLine + gStem.rangeStart;
    const int32_t n = gStem.rangeEnd - gStem.rangeStart;
    std::fill(line, line + n, 0);
    for (const ClusterItem* m = chain; m; m = m->next) {
        const StemSegment& s = StemSegmentOf(m);
        for (int32_t r = std::max(s.firstRow, gStem.rangeStart); r < std::min(s.endRow, gStem.rangeEnd); r++)
            gStem.centreLine[r] = s.centre - b;
    }
    const double sigma = DominantSpacePixels(kCentreLineSigmaPct);
    // Widths above 8 pixels go to the wide filter, with the width capped at 255.
    if (sigma > 8) {
        GaussSmoothProfileWide(line, n, std::min(sigma, 255.0), false);
    } else {
        GaussSmoothProfile(line, n, sigma, false);
    }
    for (int32_t i = 0; i < n; i++) line[i] += b;
}

static void BuildStemStroke(ClusterItem* chain) {
    const StemSegment& head = StemSegmentOf(chain);
    if (head.chainRows < kLeastChainRows) return;
    const int32_t y0 = head.firstRow, y1 = StemSegmentOf(chain->tail).endRow;
    // Must come before the scoring and the end search, since RowEvidence, ColumnAt and
    // LongestUncoveredStretch all read the line built here.
    BuildCentreLine(chain, y0, y1);
    const int32_t o = (head.width + DominantSpace / 3) / 2, i = head.width / 2;
    double evidence = 0;
    for (int32_t r = y0; r < y1; r++) evidence += RowEvidence(r, i, o);
    const int32_t mid = (y0 + y1) / 2, x = ColumnAt(y0, PageSkew);
    // The local stave's space in pixels, at least 1 because it is used as a divisor below.
    const double ws = std::max(1, SpacePercentToPixels(100, StaveSpace(StaveNearRow(mid, x))));
    const double share = evidence / double(y1 - y0);
    // The first term punishes rows that do not look like a stem, the second too little evidence in
    // total. A perfect stroke one space long scores 0 + 231; a long one with half the evidence per
    // row scores about 256.
    const double profile = std::trunc(1024 * (1 - share) * (1 - share) +
                                      739 * std::log(1 + std::exp(-4 * (evidence / ws - 0.75))));
    if (!(profile <= kWorstStrokeScore)) return;
    StrokeSpan span = ExtendStemStrokeEnds(y0, y1 - 1);
    AttachStemStrokeToBeam(&span);
    // Judged on the final span, after the ends have moved. A length of 1.5 spaces gives 1023 and
    // passes; one space gives 1939 and is rejected. The stroke keeps the worse of the two scores.
    double length = 1477 * std::log(1 + std::exp(-2 * ((span.endRow - span.startRow) / ws - 1.5)));
    length = std::max(std::trunc(length), profile);
    if (!(length <= kWorstStrokeScore)) return;
    const int32_t iws = int32_t(ws);
    // In percent of the local space, rounded: 4 uncovered rows with a space of 20 give 20.
    const int32_t gap = (LongestUncoveredStretch(span.startRow, span.endRow) * 100 + iws / 2) / iws;
    const int32_t index = AddStemStrokeObject(
        {span.startRow, span.startColumn, span.endRow, span.endColumn, head.width, int32_t(length), gap});
    PointIndexAdd(kPointStemTop, index, span.startRow, span.startColumn);
    PointIndexAdd(kPointStemBottom, index, span.endRow, span.endColumn);
}

// ---------------------------------------------------------------- the stage

void ReleaseStemStrokeWork() {
    ArenaFree(&gStem.runs);
    ArenaFree(&gStem.segments);
    ArenaFree(&gStem.centreLine);
    // Clears the counts along with the pointers, so a new stage never sees sizes left by one that
    // was cut short.
    gStem = {};
}

static void FindPieceSegments() {
    const int32_t t = std::max(1, SpacePercentToPixels(kThinRunPct, DominantSpace)) + 1;
    CollectThinRuns(t);
    // Leaves segmentCount at 0, which makes DetectStemStrokes skip the second half.
    if (gStem.runCount == 0) return;
    // One and a half line thicknesses, rounded: 2048 gives 3 pixels, so the box reaches at least 4
    // to each side.
    const int32_t thickPixels = (3 * LineThickness / 2 + 512) / 1024;
    gStem.pieceHalfWidth = std::max(thickPixels + 1, DominantSpacePixels(kThinRunPct));
    gStem.pieceThreshold =
        std::max(1, SpacePercentToPixels(kPieceMergeSpacePct, DominantSpace)) + kPieceMergeExtra;
    ClusterBegin();
    MakePieces();
    // The pieces hold copies of what they need, so the runs can go before the clustering starts;
    // the counts are cleared to match.
    ArenaFree(&gStem.runs);
    gStem.runCount = gStem.runCapacity = 0;
    ClusterBuild(PieceDistance, PiecePosition, PieceSearchBox, kGridCell, kGridCell);
    ClusterMerge(PieceDistance, MergePieces, PieceSearchBox, nullptr, gStem.pieceThreshold);
    // Has to happen while the clustering run is open, because the pieces are its items and
    // SegmentFromChain still reads them.
    AllocSegments(ClusterActiveCount());
    ClusterForEach(SegmentFromChain);
    ClusterRelease();
}

static void ChainSegmentsIntoStrokes() {
    const PageBitmap& page = CurrentPage();
    gStem.strokeGap = DominantSpacePixels(kStrokeGapPct);
    gStem.strokeHalfWidth = DominantSpacePixels(kStrokeBoxPct);
    ClusterBegin();
    // The items point straight into gStem.segments, so that array must not move or be freed before
    // ClusterRelease.
    for (int32_t i = 0; i < gStem.segmentCount; i++) ClusterAddItem(&gStem.segments[i]);
    ClusterBuild(StrokeDistance, StrokePosition, StrokeSearchBox, kGridCell, kGridCell);
    ClusterMerge(StrokeDistance, MergeStrokes, StrokeSearchBox, SegmentOrder, kStrokeMergeThreshold);
    ClusterActiveCount();
    // Allocated once for the full page height and shared by all chains; each BuildCentreLine call
    // rewrites only its own range.
    if (!ArenaAllocZeroed(&gStem.centreLine, int64_t(page.height) * int64_t(sizeof(int32_t))))
        RaiseEngineFatal("no memory for the stem centre line");
    ClusterForEach(BuildStemStroke);
    ClusterRelease();
}

void DetectStemStrokes() {
    ReleaseStemStrokeWork();
    // The later steps look up a nearby stave and divide by scales taken from the dominant space,
    // so both must exist.
    if (StaveCount < 1 || DominantSpace <= 0) return;
    FindPieceSegments();
    if (gStem.segmentCount > 0) ChainSegmentsIntoStrokes();
    ReleaseStemStrokeWork();
}

}  // namespace engine
