// ledgerlines.cpp: row segments near the expected rows, clustered across
// neighbouring rows and scored as horizontal lines.
// After DetectLedgerLines(): the list holds every ledger line found, their ends
// registered in the point index.
#include "engine/symbols/ledgerlines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/arena.h"
#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/assembly/pointindex.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/staveextents.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

static const int32_t kReachPct = 400;  // columns a chain looks either side of its middle
static const int32_t kHeightPct = 60;  // rows a chain looks below its last segment
static const int32_t kRangePct = 30;   // rows searched either side of the expected row
static const int32_t kFollowWidenPct = 13;
static const int32_t kMinLengthPct = 100;
static const int32_t kEndWeightPct = 10;  // of the stave space: segments this near an end weigh
static const int32_t kEdgeRowsPct = 16;
static const int32_t kLargestEdgeRows = 12;
static const int32_t kClosedPct = 20, kEdgePct = 70;
// A segment one row further down costs 10 and one two rows down costs 20 (kRowDistance per row),
// so this threshold lets a chain continue to the next row but not skip one.
static const int32_t kMergeThreshold = 15;
static const int32_t kRowDistance = 10;  // per row between joined segments
static const int32_t kGridCell = 8;
// The next number out is (|position| - 4) / 2 + 1, so a line at 14 leads to number 6 at position
// 16. A line at 16 is not followed, which ends the outward search.
static const int32_t kFarthestFollowed = 14;  // a line at this position or nearer leads further out
static const int32_t kEraseThicknessPct = 27;

// The list and its search distances in pixels. DetectLedgerLines sets reach, height and range;
// while they are still zero after a release, FindLedgerSegments looks at the expected row alone.
struct LedgerState {
    LedgerLineObject* lines;
    int32_t count, capacity;
    int32_t reach, height, range;
};
static LedgerState gLedger;

// Column x is bit x % 32 of its word, lowest bit first. There is no bounds check, so callers must
// clip x and y to the page.
static bool Black(int32_t x, int32_t y) {
    const PageBitmap& page = CurrentPage();
    return (page.rows[int64_t(y) * page.wordsPerRow + x / 32] >> (x % 32)) & 1u;
}

int32_t LedgerRowAt(int32_t stave, int32_t side, int32_t number, int32_t column) {
    int32_t line = side < 0 ? 0 : StaveLineCount(stave) - 1;
    // The distance is converted once for all spaces together, as 200 per cent for number 2, so
    // rounding does not add up from line to line. At least one row keeps the result off the stave
    // line itself.
    int32_t step = std::max(1, SpacePercentToPixels(100 * number, StaveSpace(stave)));
    return StaveLineRowAnywhere(stave, line, column) + side * step;
}

// Growing the table may move it, so a reference obtained from LedgerLineAt must not be held across
// a call. The first call finds no table and allocates a zeroed one.
static void AppendLedger(const LedgerLineObject& line) {
    if (gLedger.count == gLedger.capacity) {
        int32_t grown = int32_t(GrownTableCount(gLedger.capacity, kLedgerListStep));
        if (!gLedger.lines)
            ArenaAllocZeroed(&gLedger.lines, int64_t(grown) * int64_t(sizeof(LedgerLineObject)));
        else
            ArenaResizeArray(&gLedger.lines, sizeof(LedgerLineObject), gLedger.capacity, grown);
        if (!gLedger.lines) RaiseEngineFatal("no memory for the ledger lines");
        gLedger.capacity = grown;
    }
    gLedger.lines[gLedger.count++] = line;
}

// ---------------------------------------------------------------- scoring

int32_t LedgerLineScore(int32_t row, int32_t x0, int32_t x1, int32_t stave) {
    const PageBitmap& page = CurrentPage();
    const int32_t space = StaveSpace(stave);
    // The window is the edge range plus two rows, capped so that the votes below, which reach
    // index k + 2, stay inside arrays of kLargestEdgeRows + 3 entries.
    const int32_t k = std::min(std::max(1, SpacePercentToPixels(kEdgeRowsPct, space)) + 2, kLargestEdgeRows);
    int32_t upper[kLargestEdgeRows + 3] = {}, lower[kLargestEdgeRows + 3] = {};
    int32_t closed = 0;
    for (int32_t x = std::max(0, x0); x < std::min(x1, page.width); x++) {
        // The row conditions keep both row - i - 1 and row + i + 1 on the page, so a row outside
        // the page collects no edges at all.
        for (int32_t i = 0; i <= k && row - i > 0 && row + i + 1 < page.height; i++) {
            // The 1-2-1 spread lets edges that wander by a row still support each other. Ten
            // columns with their edge at one distance peak at 20; split evenly over two
            // neighbouring distances they still peak at 15.
            if (!Black(x, row - i - 1) && Black(x, row - i)) {
                upper[i] += 1;
                upper[i + 1] += 2;
                upper[i + 2] += 1;
            }
            if (!Black(x, row + i + 1) && Black(x, row + i)) {
                lower[i] += 1;
                lower[i + 1] += 2;
                lower[i + 2] += 1;
            }
        }
        // White, black, white again within the window: the line is closed here.
        int32_t phase = 0;
        // The phase rises by at most one per row and waits for the first white pixel, so a column
        // that is black through the whole window, as where a stem crosses, never counts as closed.
        for (int32_t y = std::max(0, row - k); y <= std::min(page.height - 1, row + k) && phase < 3; y++) {
            bool black = Black(x, y);
            if ((phase == 0 && !black) || (phase == 1 && black) || (phase == 2 && !black)) phase++;
        }
        if (phase == 3) closed++;
    }
    int32_t h = *std::max_element(upper, upper + k + 3);
    int32_t l = *std::max_element(lower, lower + k + 3);
    int32_t f20 = std::max(1, SpacePercentToPixels(kClosedPct, space));
    int32_t f70 = std::max(1, SpacePercentToPixels(kEdgePct, space));
    // Both kinds of evidence must suffice, hence the smaller one. A clean line over 30 columns has
    // closed = 30 and h = l = 60; with f20 = 4 and f70 = 14 it scores min(52, 106) = 52.
    return std::min(2 * closed - 2 * f20, h + l - f70);
}

// ---------------------------------------------------------------- clustering

static const LedgerSegment& Segment(const ClusterItem* c) {
    return *static_cast<const LedgerSegment*>(c->item);
}
// Chains are extended from their last joined member; an item without a tail stands for itself.
static const LedgerSegment& LastSegment(const ClusterItem* c) {
    return *static_cast<const LedgerSegment*>((c->tail ? c->tail : c)->item);
}

// Adding the range shifts offsets from -range .. range to 0 .. 2 * range, so the grid sees no
// negative rows. LedgerSegmentBox must use the same shift.
static ClusterPoint LedgerSegmentPosition(const ClusterItem* c) {
    const LedgerSegment& s = Segment(c);
    return {(s.first + s.end) / 2, s.offset + gLedger.range};
}

// The box starts at the row of the chain's last segment and extends downwards only, matching the
// distance function, which refuses candidates that are not lower.
static void LedgerSegmentBox(ClusterBox* out, const ClusterItem* c) {
    const LedgerSegment& q = LastSegment(c);
    int32_t middle = (q.first + q.end) / 2;
    *out = {middle - gLedger.reach, q.offset + gLedger.range, middle + gLedger.reach + 1,
            q.offset + gLedger.range + gLedger.height + 1};
}

// Only a segment on a lower row whose columns overlap the chain's may join; one
// row lower is near enough for the merge threshold.
static int32_t LedgerSegmentDistance(const ClusterItem* chain, const ClusterItem* candidate) {
    const LedgerSegment& q = LastSegment(chain);
    const LedgerSegment& s = Segment(candidate);
    if (s.offset <= q.offset) return kClusterNever;
    // Extents are half open: one ending at column 40 and one starting at 40 do not overlap. The
    // chain is represented by the extent stored on its last member, not by the union kept on its
    // head.
    if (s.mergedFirst >= q.mergedEnd || q.mergedFirst >= s.mergedEnd) return kClusterNever;
    return kRowDistance * (s.offset - q.offset);
}

// Only the head of the kept cluster receives the union. The members keep their own first and end,
// which EndEstimate needs to measure how near each one lies to the merged ends.
static void LedgerSegmentJoin(ClusterItem* kept, ClusterItem* absorbed) {
    auto* a = static_cast<LedgerSegment*>(kept->item);
    const auto* b = static_cast<const LedgerSegment*>(absorbed->item);
    a->mergedFirst = std::min(a->mergedFirst, b->mergedFirst);
    a->mergedEnd = std::max(a->mergedEnd, b->mergedEnd);
}

// The weighted mean offset of the members near one end of the merged extent.
static bool EndEstimate(const ClusterItem* cluster, bool leftEnd, int32_t f, int32_t* offset) {
    const LedgerSegment& head = Segment(cluster);
    int64_t sumW = 0, sumWO = 0;
    for (const ClusterItem* m = cluster; m; m = m->next) {
        const LedgerSegment& s = Segment(m);
        // The weight falls by one per column of distance from the merged end. With f = 5, a
        // segment reaching the end at offset 1 weighs 5 and one three columns short at offset 2
        // weighs 2, giving 9 / 7, rounded to offset 1.
        int32_t w = f - std::abs(leftEnd ? s.first - head.mergedFirst : s.end - head.mergedEnd);
        if (w <= 0) continue;
        sumW += w;
        sumWO += int64_t(w) * s.offset;
    }
    if (sumW == 0) return false;
    *offset = int32_t(std::lround(double(sumWO) / double(sumW)));
    return true;
}

// A tilted line has different offsets at its two ends, so each end proposes a row and the better
// score decides, the left one on a tie. A score of 0 is still accepted; the cluster is dropped
// when both are negative.
static void EvaluateLedgerCluster(const ClusterItem* cluster) {
    const LedgerSegment& head = Segment(cluster);
    const int32_t first = head.mergedFirst, end = head.mergedEnd;
    const int32_t f = std::max(2, SpacePercentToPixels(kEndWeightPct, StaveSpace(head.stave)));
    const int32_t expected = LedgerRowAt(head.stave, head.side, head.number, (first + end) / 2);
    int32_t oL = 0, oR = 0;
    bool hasL = EndEstimate(cluster, true, f, &oL), hasR = EndEstimate(cluster, false, f, &oR);
    int32_t sL = hasL ? LedgerLineScore(expected + oL, first, end, head.stave) : -1;
    int32_t sR = hasR ? LedgerLineScore(expected + oR, first, end, head.stave) : -1;
    if (sL < 0 && sR < 0) return;
    // The outer lines of a five-line stave are at -4 and 4, and a space is two positions: number 1
    // lies at -6 or 6.
    int32_t position = head.side < 0 ? -2 * head.number - 4 : 2 * head.number + 4;
    AppendLedger({sL < sR ? expected + oR : expected + oL, first, end, kLedgerScore, head.stave, position});
}

// ---------------------------------------------------------------- searching

static bool InkNear(int32_t x, int32_t row) {
    if (row < 1 || row > CurrentPage().height - 2) return false;
    return Black(x, row - 1) || Black(x, row) || Black(x, row + 1);
}

// Searches one ledger number over columns x0 .. x1 - 1. The expected row is taken anew at each
// column, so a segment follows a bent or sloping stave rather than a fixed pixel row. Surviving
// clusters are appended to the list.
void FindLedgerSegments(int32_t stave, int32_t side, int32_t number, int32_t x0, int32_t x1) {
    const int32_t minLength = std::max(1, SpacePercentToPixels(kMinLengthPct, DominantSpace));
    x0 = std::max(0, x0);
    x1 = std::min(x1, CurrentPage().width);
    ClusterBegin();
    for (int32_t o = -gLedger.range; o <= gLedger.range; o++) {
        for (int32_t x = x0; x < x1; x++) {
            if (!InkNear(x, LedgerRowAt(stave, side, number, x) + o)) continue;
            // The inner loop leaves x on the last inked column, so the run is start .. x and x + 1
            // is its open end.
            int32_t start = x;
            while (x + 1 < x1 && InkNear(x + 1, LedgerRowAt(stave, side, number, x + 1) + o)) x++;
            if (x + 1 - start < minLength) continue;
            auto* s = static_cast<LedgerSegment*>(ClusterNewItem(sizeof(LedgerSegment)));
            *s = {o, start, x + 1, start, x + 1, stave, side, number};
        }
    }
    if (ClusterItemCount() > 0) {
        ClusterBuild(LedgerSegmentDistance, LedgerSegmentPosition, LedgerSegmentBox, kGridCell, kGridCell);
        ClusterMerge(LedgerSegmentDistance, LedgerSegmentJoin, LedgerSegmentBox, nullptr, kMergeThreshold);
        ClusterItem* clusters = ClusterRecords();
        for (int32_t i = 0; i < ClusterCount(); i++)
            if (clusters[i].tail) EvaluateLedgerCluster(&clusters[i]);
    }
    // The appended lines hold plain numbers copied from the segments, so nothing in the list
    // refers to the clustering's memory.
    ClusterRelease();
}

void FindLedgersNearStave(int32_t stave, int32_t side) {
    FindLedgerSegments(stave, side, 1, StaveFirstX(stave), StaveEndX(stave));
}

// Works outwards: number 1 is searched along whole staves, then the list itself serves as the
// queue for the further numbers, and the points are entered once the list is complete.
void DetectLedgerLines() {
    // The release also zeroes the search distances, so it has to come before they are set.
    ReleaseLedgerLines();
    gLedger.reach = std::max(1, SpacePercentToPixels(kReachPct, DominantSpace));
    gLedger.height = SpacePercentToPixels(kHeightPct, DominantSpace);
    gLedger.range = SpacePercentToPixels(kRangePct, DominantSpace);
    for (int32_t s = 0; s < StaveCount; s++) {
        if (StaveLineCount(s) != 5) continue;
        FindLedgersNearStave(s, +1);
        FindLedgersNearStave(s, -1);
    }
    const int32_t widen = SpacePercentToPixels(kFollowWidenPct, DominantSpace);
    // The count is read again on each pass because the searches append to this same list; lines
    // found here are followed in turn. A line at 6 leads to number 2, at position 8.
    for (int32_t i = 0; i < gLedger.count; i++) {
        // A copy, not a reference: the search below may append and move the table.
        const LedgerLineObject line = gLedger.lines[i];
        if (std::abs(line.position) > kFarthestFollowed) continue;
        FindLedgerSegments(line.stave, line.position <= 0 ? -1 : 1, (std::abs(line.position) - 4) / 2 + 1,
                           std::max(0, line.leftColumn - widen),
                           std::min(CurrentPage().width, line.endColumn + widen));
    }
    for (int32_t i = 0; i < gLedger.count; i++) {
        const LedgerLineObject& line = gLedger.lines[i];
        PointIndexAdd(kLedgerLeftPoint, i, line.row, line.leftColumn);
        PointIndexAdd(kLedgerRightPoint, i, line.row, line.endColumn);
    }
}

// ---------------------------------------------------------------- access

int32_t AddLedgerLineObject(const LedgerLineObject& line) {
    AppendLedger(line);
    return gLedger.count - 1;
}

int32_t LedgerLineCount() { return gLedger.count; }
// The reference holds until the list next grows or is released.
const LedgerLineObject& LedgerLineAt(int32_t index) {
    if (index < 0 || index >= gLedger.count) RaiseEngineFatal("ledger line outside the list");
    return gLedger.lines[index];
}
int32_t GetLedgerLeftX(int32_t index) { return LedgerLineAt(index).leftColumn; }
int32_t GetLedgerRightX(int32_t index) { return LedgerLineAt(index).endColumn; }

// Clears rows y0 .. y1 - 1 of one column directly in the page's words; the caller keeps the range
// on the page.
static void ClearColumnRows(int32_t x, int32_t y0, int32_t y1) {
    const PageBitmap& page = CurrentPage();
    for (int32_t y = y0; y < y1; y++) page.rows[int64_t(y) * page.wordsPerRow + x / 32] &= ~(1u << (x % 32));
}

// Each column is treated on its own, and the parts above and below the line's row are decided
// separately: where a stem rises from the line, the lower part can go while the upper part stays.
void EraseLedgerLine(int32_t index) {
    const LedgerLineObject& line = LedgerLineAt(index);
    const PageBitmap& page = CurrentPage();
    const int32_t y = line.row;
    if (y < 0 || y >= page.height) return;
    const int32_t e = std::max(1, SpacePercentToPixels(kEraseThicknessPct * 1024, DominantSpace));
    // Half the line thickness, rounded, plus two rows. For a thickness of 5.4 pixels e is about
    // 5530, half of it rounds to 3, and f is 5.
    const int32_t f = ((e / 2 + 512) >> 10) + 2;
    // The limits lie one row beyond the permitted reach, so a run that gets as far as a limit is
    // recognised as too long and left alone. This also applies where the page border cuts the
    // limit short.
    const int32_t lo = std::max(0, y - f - 1), hi = std::min(page.height, y + f + 1);
    for (int32_t x = std::max(0, line.leftColumn); x < std::min(line.endColumn, page.width); x++) {
        int32_t w, b;
        bool lower = true;
        if (Black(x, y)) {
            w = BlackRunEndUp(y, x, lo);
            b = y;
        } else {
            // The line may miss its nominal row here, so the nearest ink above and below is taken
            // instead. Without ink below, b equals hi and the lower part is skipped.
            int32_t p = PrevBlackUp(y, x, lo);
            w = p > lo ? BlackRunEndUp(p, x, lo) : p;
            b = NextBlackDown(y, x, hi);
            lower = b < hi;
        }
        if (lower) {
            int32_t end = BlackRunEndDown(b, x, hi);
            // The length is measured from the line's row and not from the start of the run, so ink
            // that begins below the row must still end within f rows of it.
            if (end < hi && end > y && end - y <= f) ClearColumnRows(x, y, end);
        }
        if (w > lo && y - w <= f) ClearColumnRows(x, w, y);
    }
}

void ReleaseLedgerLines() {
    ArenaFree(&gLedger.lines);
    gLedger = {};
}

}  // namespace engine
