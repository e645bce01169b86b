// conflictsearch.cpp: the conflict search (see conflictsearch.h).
// After the walk of FindObjectConflicts and the item searches: every pair of
// objects that explain the same ink is joined by a conflict link.
#include "engine/assembly/conflictsearch.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>
#include <cstdlib>

#include "engine/assembly/familybuilders.h"
#include "engine/assembly/graph.h"
#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/units.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"

namespace engine {

// Finds objects that claim the same ink and joins them with conflict links, which the pruning
// later decides. FindObjectConflicts sends a node to the search for its kind; the two item
// searches start from a box instead. A search asks the point index for candidates in a window wide
// enough to catch them by a single indexed point, then applies an exact geometric test. The index
// must therefore be filled before the walk. Between objects of one kind only the higher index is
// linked, so a pair is met once and never with itself.
static int32_t HalfPixels(int32_t x1024) { return (x1024 + 512) >> 10; }

// Both directions get the same relation, so CollectConflictLinks recognises the link from either
// end.
static void Conflict(int32_t kindA, int32_t indexA, int32_t kindB, int32_t indexB) {
    GraphLinkObjects(kConflictLink, kConflictLink, kConflictLink, kindA, indexA, kindB, indexB);
}

// The ids of a point kind in the half-open window, freed when it goes.
struct QueryResult {
    // Owned by this object and released by the destructor; a reference into it must not outlive
    // the query's scope.
    int32_t* ids = nullptr;
    int32_t count = 0;
    QueryResult(int32_t pointKind, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        count = PointIndexQuery(pointKind, &ids, x0, y0, x1, y1);
    }
    ~QueryResult() { ArenaFree(&ids); }
    // A copy would hold the same array and free it a second time.
    QueryResult(const QueryResult&) = delete;
    QueryResult& operator=(const QueryResult&) = delete;
};

// True if the strokes share a row and at least one end of b lies near the line through a. The
// points must run from top to bottom, or the row test fails. The line is endless, so the row test
// alone keeps apart strokes that stand one above the other.
bool StrokesCollinear(PixelPoint a1, PixelPoint a2, int32_t thicknessA, PixelPoint b1, PixelPoint b2,
                      int32_t thicknessB) {
    // The mean of both thicknesses, brought from 1024ths of a pixel to whole pixels: 4096 and 2048
    // give 3072, so 3 pixels.
    const int32_t t = HalfPixels((thicknessA + thicknessB) / 2);
    if (std::min(int64_t(a2.y) - b1.y, int64_t(b2.y) - a1.y) < 0) return false;
    const int32_t length = PointDistance(&a1, &a2);
    auto distance = [&](PixelPoint p) -> int64_t {
        // A stroke whose ends coincide has no direction to measure from, and the division below
        // would be by zero.
        if (length == 0) return PointDistance(&p, &a1);
        const int64_t cross =
            (int64_t(a1.x) - p.x) * (int64_t(a1.y) - a2.y) - (int64_t(a1.y) - p.y) * (int64_t(a1.x) - a2.x);
        // Cross product over length is the distance at right angles to a. For a from row 0 to 100
        // at column 10 and a point at column 13 it is 300 / 100 = 3.
        return RoundDiv(cross, length);
    };
    return std::min(std::llabs(distance(b1)), std::llabs(distance(b2))) <= t;
}

// A beam's row at column x; one whose ends share a column is flat at its start row.
static int32_t BeamRowAt(const ThickStrokeObject& b, int32_t x) {
    const int64_t span = int64_t(b.x1) - b.x0;
    if (span == 0) return b.y0;
    // From row 40 at column 100 to row 60 at column 200, column 150 gives 40 + 50 * 20 / 100 = 50.
    return b.y0 + int32_t(RoundDiv((int64_t(x) - b.x0) * (int64_t(b.y1) - b.y0), span));
}

// Compares the two beams' rows at both ends of the columns they share; being close at one end is
// enough. Beams without a common column never coincide.
bool BeamsCoincide(int32_t beamA, int32_t beamB) {
    if (beamA == beamB) return false;
    const ThickStrokeObject& a = ThickStrokeAt(beamA);
    const ThickStrokeObject& b = ThickStrokeAt(beamB);
    const int32_t g0 = std::max(a.x0, b.x0), g1 = std::min(a.x1, b.x1);
    if (g1 < g0) return false;
    const int32_t my = int32_t((int64_t(a.y0) + a.y1 + b.y0 + b.y1) / 4);
    const int32_t mx = int32_t((int64_t(a.x0) + a.x1 + b.x0 + b.x1) / 4);
    // The limit is the mean thickness in pixels, but at most Sq(stave, 50), so very thick strokes
    // do not widen it without bound.
    const int32_t t = std::min(HalfPixels((a.thickness + b.thickness) / 2), Sq(NearestStave(my, mx), 50));
    return std::abs(BeamRowAt(a, g0) - BeamRowAt(b, g0)) < t ||
           std::abs(BeamRowAt(a, g1) - BeamRowAt(b, g1)) < t;
}

static bool BeamCoversNotehead(const NoteheadObject& n, const ThickStrokeObject& b) {
    const int32_t reach = Dp(40);
    // The head must reach into the beam's columns by more than this from either side, so one that
    // only touches a beam's end is let go.
    if (b.x1 - n.x0 <= reach || n.x1 - b.x0 <= reach) return false;
    const PixelPoint s = {b.y0, b.x0}, e = {b.y1, b.x1};
    const int32_t cx = (n.x0 + n.x1) / 2;
    const int32_t length = PointDistance(&s, &e);
    int64_t d;
    // Measures the head's centre against the beam's line at right angles, which keeps the limit
    // the same for sloping beams; a beam without length is measured as a point.
    if (length > 0) {
        d = RoundDiv(
            (int64_t(s.x) - cx) * (int64_t(s.y) - e.y) - (int64_t(s.x) - e.x) * (int64_t(s.y) - n.row),
            length);
    } else {
        const PixelPoint c = {n.row, cx};
        d = PointDistance(&c, &s);
    }
    return std::llabs(d) < HalfPixels(b.thickness / 2) + reach;
}

// Two ways to match: a curve that fits within the head's width and starts and ends near its row,
// or one of limited length that follows the head's row across more than half of its width.
static bool CurveCoversNotehead(const NoteheadObject& n, const CurveObject& c) {
    const int32_t f = Sq(n.stave, 70), g = Sq(n.stave, 20);
    if (c.startX >= n.x0 - g && c.endX <= n.x1 + g && std::abs(c.startY - n.row) <= f &&
        std::abs(c.endY - n.row) <= f)
        return true;
    if (c.endX - c.startX > Sq(n.stave, 400)) return false;
    const int32_t band = Sq(n.stave, 50);
    int32_t count = 0;
    // Walks only the columns that curve and head share; k turns a page column into an index of the
    // curve's own table.
    for (int32_t i = std::max(c.startX, n.x0); i < c.endX && i <= n.x1; i++) {
        const int32_t k = i - c.startX;
        if (k < 0 || k >= c.columnCount) RaiseEngineFatal("a curve column outside its table");
        const int32_t centre = (c.columns[k].top + c.columns[k].bottom) / 2;
        if (centre >= n.row - band && centre <= n.row + band) count++;
    }
    // A head 20 pixels wide needs at least 11 columns inside the band.
    return count > (n.x1 - n.x0) / 2;
}

static void StrokeConflicts(int32_t index) {
    const StemStrokeObject& s = StemStrokeAt(index);
    const PixelPoint a1 = {s.startRow, s.startColumn}, a2 = {s.endRow, s.endColumn};
    const int32_t h = HalfPixels(s.width);
    // Widened by the stroke's width and one more pixel, because the query sees only the other
    // stroke's top point and its end is half-open.
    const int32_t x0 = std::min(a1.x, a2.x) - h - 1, x1 = std::max(a1.x, a2.x) + h + 1;
    {
        // Starts at row 0 since an overlapping stroke may begin far above this one;
        // StrokesCollinear then rejects those that end before it.
        QueryResult q(kPointStemTop, x0, 0, x1, a2.y);
        for (int32_t i = 0; i < q.count; i++) {
            const int32_t other = q.ids[i];
            if (other <= index) continue;
            const StemStrokeObject& o = StemStrokeAt(other);
            if (StrokesCollinear(a1, a2, s.width, {o.startRow, o.startColumn}, {o.endRow, o.endColumn},
                                 o.width))
                Conflict(kStemKind, index, kStemKind, other);
        }
    }
    // Stems and bar lines are paired only from the stem's side, so there is no index test here and
    // BarlineConflicts looks at bar lines alone.
    QueryResult q(kPointBarlineTop, x0, 0, x1, a2.y);
    for (int32_t i = 0; i < q.count; i++) {
        const StavePoint top = GetBarlineTop(q.ids[i]), bottom = GetBarlineBottom(q.ids[i]);
        if (StrokesCollinear(a1, a2, s.width, {top.row, top.column}, {bottom.row, bottom.column},
                             GetBarlineWidth(q.ids[i])))
            Conflict(kStemKind, index, kBarKind, q.ids[i]);
    }
}

static void FindNoteheadConflicts(int32_t index) {
    const NoteheadObject& n = HeadAt(index);
    const int32_t across = Dp(180), rows = Dp(80);
    {
        QueryResult q(kPointHeadLeft, n.x0 - across - 1, n.row - rows - 1, n.x0 + across + 1,
                      n.row + rows + 1);
        for (int32_t i = 0; i < q.count; i++) {
            const int32_t other = q.ids[i];
            if (other <= index) continue;
            const NoteheadObject& o = HeadAt(other);
            // Heads at columns 100-120 and 108-128 give min(12, 28) = 12. Both this width and the
            // closeness of the rows are needed, so neighbours in a chord that merely touch are not
            // linked.
            const int32_t overlap = std::min(n.x1 - o.x0, o.x1 - n.x0);
            if (overlap > Sq(n.stave, 50) && std::abs(n.row - o.row) < Sq(n.stave, 75))
                Conflict(kHeadKind, index, kHeadKind, other);
        }
    }
    // Heads that take stems only look for the bar lines through them.
    const bool skipStrokes = n.type == 0 || n.type == 1 || n.type == 4;
    LinkCrossingStrokes(n.row, n.x0, n.x1, skipStrokes, kHeadKind, index);
}

static void BeamConflicts(int32_t index) {
    const ThickStrokeObject& b = ThickStrokeAt(index);
    const int32_t top = std::min(b.y0, b.y1), bottom = std::max(b.y0, b.y1);
    {
        // Beams are indexed by their start, so the window reaches far to the left to catch one
        // that begins earlier and runs into this one.
        QueryResult q(kPointBeamStart, b.x0 - Dp(1000), top - Dp(400), b.x1, bottom + Dp(400));
        for (int32_t i = 0; i < q.count; i++)
            if (q.ids[i] > index && BeamsCoincide(index, q.ids[i]))
                Conflict(kBeamKind, index, kBeamKind, q.ids[i]);
    }
    const int32_t e = HalfPixels(b.thickness / 2);
    // Heads are indexed by their left edge: the window opens well before the beam for heads that
    // reach into it, and its rows allow for half the beam's thickness.
    QueryResult q(kPointHeadLeft, b.x0 - Dp(250) - 1, top - Dp(80) - e - 1, b.x1 + Dp(50) + 1,
                  bottom + Dp(80) + e + 1);
    for (int32_t i = 0; i < q.count; i++)
        if (BeamCoversNotehead(HeadAt(q.ids[i]), b)) Conflict(kBeamKind, index, kHeadKind, q.ids[i]);
}

static void CurveConflicts(int32_t index) {
    const CurveObject& c = CurveObjectAt(index);
    // The window follows the rows of the curve's two ends, not its arch; CurveCoversNotehead makes
    // the real decision.
    QueryResult q(kPointHeadLeft, c.startX - Dp(250) - 1, std::min(c.startY, c.endY) - Dp(200),
                  c.endX + Dp(50) + 1, std::max(c.startY, c.endY) + Dp(200));
    for (int32_t i = 0; i < q.count; i++)
        if (CurveCoversNotehead(HeadAt(q.ids[i]), c)) Conflict(kCurveKind, index, kHeadKind, q.ids[i]);
}

// Uses the same window and test as the stems, with the bar line's own width as thickness.
static void BarlineConflicts(int32_t index) {
    const StavePoint top = GetBarlineTop(index), bottom = GetBarlineBottom(index);
    const int32_t width = GetBarlineWidth(index), h = HalfPixels(width);
    const PixelPoint a1 = {top.row, top.column}, a2 = {bottom.row, bottom.column};
    QueryResult q(kPointBarlineTop, std::min(a1.x, a2.x) - h - 1, 0, std::max(a1.x, a2.x) + h + 1, a2.y);
    for (int32_t i = 0; i < q.count; i++) {
        const int32_t other = q.ids[i];
        if (other <= index) continue;
        const StavePoint ot = GetBarlineTop(other), ob = GetBarlineBottom(other);
        if (StrokesCollinear(a1, a2, width, {ot.row, ot.column}, {ob.row, ob.column}, GetBarlineWidth(other)))
            Conflict(kBarKind, index, kBarKind, other);
    }
}

void FindObjectConflicts(int32_t node, void*) {
    // The index is checked before the node array is read directly. Kinds without a case are left
    // without a search.
    if (node < 0 || node >= Graph.count) RaiseEngineFatal("a conflict search for a node outside the graph");
    const int32_t kind = Graph.nodes[node].kind, index = Graph.nodes[node].index;
    switch (kind) {
    case kStemKind: StrokeConflicts(index); break;
    case kHeadKind: FindNoteheadConflicts(index); break;
    case kBeamKind: BeamConflicts(index); break;
    case kCurveKind: CurveConflicts(index); break;
    case kBarKind: BarlineConflicts(index); break;
    default: break;
    }
}

// Links a text item to the heads and curves its box covers. The windows reach to the left of the
// box because both kinds are indexed by their starting point.
void FindTextItemConflicts(int32_t itemKind, int32_t itemIndex, const SymbolBox& box) {
    {
        QueryResult q(kPointHeadLeft, box.x0 - Dp(250), box.y0 - Dp(100), box.x1, box.y1 + Dp(100));
        for (int32_t i = 0; i < q.count; i++) {
            const NoteheadObject& n = HeadAt(q.ids[i]);
            // The head's row must lie inside the box itself, not just in the wider window, and the
            // box's last row is exclusive.
            if (n.row < box.y0 || n.row >= box.y1) continue;
            if (std::min(n.x1 - box.x0, box.x1 - n.x0) > Dp(100))
                Conflict(itemKind, itemIndex, kHeadKind, q.ids[i]);
        }
    }
    QueryResult q(kPointCurveStart, box.x0 - Dp(300), box.y0 - Dp(200), box.x1, box.y1 + Dp(200));
    for (int32_t i = 0; i < q.count; i++) {
        const CurveObject& c = CurveObjectAt(q.ids[i]);
        // Both ends of the curve must lie within the box, so a curve that starts or ends outside
        // it keeps its own reading.
        const bool inside = c.startX >= box.x0 && c.endX <= box.x1 && c.startY >= box.y0 &&
                            c.startY <= box.y1 && c.endY >= box.y0 && c.endY <= box.y1;
        if (inside) Conflict(itemKind, itemIndex, kCurveKind, q.ids[i]);
    }
}

// Tests a given list of symbols instead of querying the index. Boxes that only share an edge do
// not overlap.
void LinkSymbolsOverlappingBox(const int32_t* symbols, int32_t count, int32_t itemKind, int32_t itemIndex,
                               const SymbolBox& box) {
    const int64_t area = (int64_t(box.x1) - box.x0) * (int64_t(box.y1) - box.y0);
    for (int32_t i = 0; i < count; i++) {
        const SymbolBox s = GetSymbolBox(symbols[i]);  // fatal for a deleted symbol
        if (!(box.x1 > s.x0 && box.x0 < s.x1 && box.y1 > s.y0 && box.y0 < s.y1)) continue;
        const int64_t ox = std::min(int64_t(box.x1) - s.x0, int64_t(s.x1) - box.x0);
        const int64_t oy = std::min(int64_t(box.y1) - s.y0, int64_t(s.y1) - box.y0);
        const int64_t overlap = ox * oy;
        const int64_t symbolArea = (int64_t(s.x1) - s.x0) * (int64_t(s.y1) - s.y0);
        // Either share is enough: three quarters of the smaller area or a quarter of the larger.
        // For a 40 x 40 box and a 10 x 10 symbol at its corner, 9 x 9 = 81 exceeds 75 and links,
        // while 8 x 8 = 64 does not.
        if (overlap > 3 * std::min(area, symbolArea) / 4 || overlap > std::max(area, symbolArea) / 4)
            Conflict(itemKind, itemIndex, GetSymbolType(symbols[i]), symbols[i]);
    }
}

}  // namespace engine
