// pairverdicts.cpp: the pair evaluators and their shared measures (see
// pairverdicts.h).
#include "engine/assembly/pairverdicts.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/assembly/objectpoints.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/units.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stavewidth.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"

namespace engine {

static const int32_t kCentreCost = 125;         // a hit in the middle of a one-space window
static const int32_t kOutsideCost = 1025;       // PairCost's answer outside the window
static const int32_t kLeastCost = 10;           // and its bounds inside
static const int32_t kMostCost = 1024;          //
static const double kLeastWindowShare = 0.01;   // of the window's area: a graze counts as outside
static const int32_t kInkSearchPct = 40;        // how far an end is moved onto ink
static const int32_t kSideRowsPct = 25;         // a head's side rows tried where its middle row misses ink
static const int32_t kSideInkPct = 15;          // how far the stroke's point is moved sideways onto ink
static const double kGapWeight = 1.3;           // of the white gaps along a joining line
static const double kCostInTheGap = 2.0;        // a poor fit between two staves of a system
static const double kGoodFitCost = 0.1;         // a fit this good stands even there
static const int32_t kSymbolPairWeight = 1024;  // verdicts that carry no measured cost
static const int32_t kKeyClefWeight = 400;
static const int32_t kRepeatBarWeight = 200;
static const int32_t kAccidentalWeight = 1023;

static int32_t Abs(int32_t v) { return v < 0 ? -v : v; }
// p(N): N % of the dominant space, at least 1 pixel; P(N) without the bound.
static int32_t DP(int32_t percent) { return SpacePercentToPixels(percent, DominantSpace); }
// q(N) of a stave's own space, at least 1.
static int32_t RoundScore(double cost) { return int32_t(std::lround(924.0 * cost)) + 100; }

static bool Black(int32_t y, int32_t x) {
    const PageBitmap& page = CurrentPage();
    if (x < 0 || y < 0 || x >= page.width || y >= page.height) return false;
    return (page.rows[int64_t(y) * page.wordsPerRow + x / 32] >> (x % 32)) & 1u;
}

static SymbolBox BoxOf(int32_t symbol) { return GetSymbolBox(symbol); }
static int32_t MidX(const SymbolBox& b) { return (b.x0 + b.x1) / 2; }
static int32_t MidY(const SymbolBox& b) { return (b.y0 + b.y1) / 2; }

StrokeEnds StemStrokeEnds(int32_t stroke) {
    const StemStrokeObject& s = StemStrokeAt(stroke);
    return {
        {s.startRow, s.startColumn},
        {s.endRow,   s.endColumn  }
    };
}

// The stave nearest to the stroke's middle.
static int32_t StrokeStave(const StrokeEnds& t) {
    return NearestStave((t.top.y + t.bottom.y) / 2, (t.top.x + t.bottom.x) / 2);
}

// ---------------------------------------------------------------- shared measures

int32_t PairCost(int32_t a, int32_t ra, int32_t b, int32_t rb) {
    if (ra < 1 || rb < 1) RaiseEngineFatal("a pair window with a radius below 1");
    if (DominantSpace <= 0) RaiseEngineFatal("a pair cost without a stave space");
    const double u = double(ra) - std::abs(double(a)), v = double(rb) - std::abs(double(b));
    if (u < 0 || v < 0) return kOutsideCost;
    const double f = (u / ra) * (v / rb);
    if (f < kLeastWindowShare) return kOutsideCost;
    const double space = double(DominantSpace) * 100.0 / 102400.0;
    const double cost = kCentreCost * std::sqrt(double(ra) * double(rb)) / space / f;
    if (cost >= kMostCost) return kMostCost;
    return std::max(kLeastCost, int32_t(std::lround(cost)));
}

double SegmentFitCost(int32_t k, PixelPoint a, PixelPoint b) {
    const double s = Dp(100);
    const double dy = std::abs(double(a.y) - b.y), dx = std::abs(double(a.x) - b.x);
    const double m = std::sqrt(dy * dy + (k * dx) * (k * dx));
    if (m / 2 > s) return 2.0;
    if (m == 0) return 0.0;
    const double g = CountSegmentGaps(a.y, a.x, b.y, b.x);
    const double v = (kGapWeight * g * m / std::max(dx, dy) + m / 2) / s;
    return v * std::sqrt(v);
}

PixelPoint StrokePointAtY(int32_t y, const StrokeEnds& t) {
    if (y < t.top.y) return t.top;
    if (y > t.bottom.y) return t.bottom;
    if (t.bottom.y == t.top.y) return t.top;  // a stroke without height is a point
    const int64_t dx = int64_t(t.bottom.x) - t.top.x, dy = int64_t(t.bottom.y) - t.top.y;
    return {y, t.top.x + int32_t(RoundDiv((int64_t(y) - t.top.y) * dx, dy))};
}

PixelPoint StrokeInkPointAtY(int32_t y, const StrokeEnds& t) {
    PixelPoint p = StrokePointAtY(y, t);
    const PageBitmap& page = CurrentPage();
    const bool onPage = p.x >= 0 && p.y >= 0 && p.x < page.width && p.y < page.height;
    if (!onPage || Black(p.y, p.x)) return p;
    const int32_t reach = Dp(kInkSearchPct);
    if (y < t.top.y) {
        const int32_t limit = p.y + reach;
        const int32_t r = NextBlackDown(p.y, p.x, limit);
        if (r < std::min(limit, page.height) && Black(r, p.x)) p.y = r;
    } else if (y > t.bottom.y) {
        const int32_t limit = p.y - reach;
        const int32_t r = PrevBlackUp(p.y, p.x, limit);
        if (r >= 0 && r >= limit && Black(r, p.x)) p.y = r;
    }
    return p;
}

// Strictly between the bottom line of a stave and the top line of the next
// stave of its system.
static bool BetweenSystemStaves(int32_t y, int32_t x) {
    for (int32_t s = 0; s + 1 < StaveCount; s++) {
        if (StaveSystem(s) != StaveSystem(s + 1)) continue;
        if (y > StaveLineY(s, StaveLineCount(s) - 1, x) && y < StaveLineY(s + 1, 0, x)) return true;
    }
    return false;
}

int32_t SegmentFitScore(bool leftEnd, bool rightEnd, PixelPoint point, const StrokeEnds& stroke) {
    const PixelPoint p = StrokePointAtY(point.y, stroke);
    if (!leftEnd && (rightEnd ? p.x < point.x : p.x > point.x)) point.x = p.x;
    double c = SegmentFitCost(4, point, p);
    if (c > kGoodFitCost && BetweenSystemStaves(point.y, point.x)) c = kCostInTheGap;
    return RoundScore(c);
}

int32_t InkFitScore(bool fromRight, PixelPoint point, const StrokeEnds& stroke) {
    const PixelPoint p = StrokeInkPointAtY(point.y, stroke);
    if (fromRight ? p.x < point.x : p.x > point.x) point.x = p.x;
    return RoundScore(SegmentFitCost(8, point, p));
}

int32_t StrokeEndCode(int32_t topY, int32_t bottomY, int32_t y, int32_t stave) {
    const int32_t d = Sq(stave, 100);
    if (Abs(y - topY) <= d) return 1;
    if (Abs(y - bottomY) > d) return 11;
    return 3;
}

// ---------------------------------------------------------------- symbol pairs

PairVerdict KeySignatureClefVerdict(int32_t keySignature, int32_t clef) {
    const StavePosition k = SymbolStavePosition(keySignature);
    StavePosition c;
    SymbolLinePosition(clef, &c);
    if (k.stave != c.stave) return kNoLinkVerdict;
    const int32_t gap = BoxOf(keySignature).x0 - BoxOf(clef).x1;
    if (gap < -Dp(100) || gap > DP(600)) return kNoLinkVerdict;
    const int32_t type = GetSymbolType(keySignature);
    const bool sharps = type >= 500 && type <= 507;
    if (!sharps && !(type >= 510 && type <= 517)) return kNoLinkVerdict;
    // The step of the key's reference point for each clef, sharps and flats.
    struct ClefSteps {
        int32_t clef, line, sharps, flats;
    };
    static const ClefSteps kSteps[] = {
        {80, 2,  -4, 0 },
        {81, -2, -2, 2 },
        {82, 0,  -3, 1 },
        {82, 2,  -1, 3 },
        {82, 4,  1,  -2},
        {82, -4, 0,  -3},
        {82, -2, 2,  -1},
    };
    const int32_t clefType = GetSymbolType(clef);
    for (const ClefSteps& e : kSteps) {
        if (e.clef != clefType || (clefType == 82 && e.line != c.step)) continue;
        if (k.step == (sharps ? e.sharps : e.flats)) return {11, 11, kKeyClefWeight};
        return kNoLinkVerdict;
    }
    return kNoLinkVerdict;
}

PairVerdict RepeatDotBarlineVerdict(int32_t dot, int32_t barline) {
    const int32_t cx = MidX(BoxOf(dot));
    const int64_t xm = (int64_t(GetBarlineTop(barline).column) + GetBarlineBottom(barline).column) / 2;
    const int64_t w = GetBarlineWidth(barline);
    const int32_t left = int32_t(RoundDiv(xm * 2048 - w, 2048)),
                  right = int32_t(RoundDiv(xm * 2048 + w, 2048));
    const int32_t reach = DP(120);
    if (Abs(cx - left) <= reach || Abs(cx - right) <= reach) return {11, 11, kRepeatBarWeight};
    return kNoLinkVerdict;
}

PairVerdict RepeatDotPairVerdict(int32_t dot, int32_t earlierDot) {
    const SymbolBox a = BoxOf(dot), b = BoxOf(earlierDot);
    const int32_t ay = MidY(a), ax = MidX(a), by = MidY(b), bx = MidX(b);
    const int32_t s = NearestStave((ay + by) / 2, (ax + bx) / 2);
    const int32_t dy = Abs(ay - by);
    if (dy >= Sq(s, 75) && dy <= Sq(s, 125) && Abs(ax - bx) <= Sq(s, 20)) return {11, 11, kSymbolPairWeight};
    return kNoLinkVerdict;
}

PairVerdict DotRestVerdict(int32_t dot, int32_t rest) {
    const SymbolBox d = BoxOf(dot), r = BoxOf(rest);
    if (d.x1 < r.x1) return kNoLinkVerdict;
    const int32_t cost = PairCost(MidY(d) - MidY(r), DP(75), d.x0 - r.x1, Dp(100));
    return cost <= 1024 ? PairVerdict{11, 11, cost} : kNoLinkVerdict;
}

PairVerdict DotNoteheadVerdict(int32_t dot, int32_t notehead) {
    const SymbolBox d = BoxOf(dot);
    const NoteheadObject& n = HeadAt(notehead);
    if (MidX(d) < n.x1) return kNoLinkVerdict;
    const int32_t cost = PairCost(n.row - MidY(d), Dp(80), Dp(70) + n.x1 - MidX(d), Dp(200));
    return cost <= 1024 ? PairVerdict{11, 11, cost} : kNoLinkVerdict;
}

PairVerdict AccidentalNoteheadVerdict(int32_t accidental, int32_t notehead) {
    const NoteheadObject& n = HeadAt(notehead);
    const int32_t d = Abs(n.row - GetSymbolReferenceY(accidental));
    const int32_t g = n.x0 - BoxOf(accidental).x1;
    if (g < -Dp(25) || g > Dp(400) || d > DP(30)) return kNoLinkVerdict;
    PairVerdict v = {11, 11, kAccidentalWeight};
    v.weight = std::min(v.weight, PairCost(d, Dp(40), g - Dp(50), DP(150)));
    return v;
}

PairVerdict MarkNoteheadVerdict(int32_t mark, int32_t notehead) {
    const int32_t type = GetSymbolType(mark);
    if (!IsMarkCode(type)) RaiseEngineFatal("a mark verdict for a symbol that is no mark");
    const SymbolBox m = BoxOf(mark);
    const NoteheadObject& n = HeadAt(notehead);
    const int32_t my = MidY(m), mx = MidX(m);
    const bool aboveOnly =
        type == 102 || type == 104 || type == 107 || type == 109 || type == 110 || type >= 120;
    const bool belowOnly = type == 103 || type == 105 || type == 108;
    if ((aboveOnly && my > n.row) || (belowOnly && my < n.row)) return kNoLinkVerdict;
    const int32_t s = n.stave;
    const int32_t h = Abs((n.x0 + n.x1) / 2 - mx);
    const int32_t one = Sq(s, 100), across = Sq(s, 40);
    const int32_t u = std::min(Abs(n.row - one - my), Abs(n.row + one - my));
    int32_t cost;
    if (type == 101 || type == 106) {
        cost = PairCost(u, one, h, across);
    } else {
        const int32_t dt = Abs(StaveLineY(s, 0, mx) - m.y1);
        const int32_t db = Abs(StaveLineY(s, StaveLineCount(s) - 1, mx) - m.y0);
        const int32_t r = type == 107 || type == 108 ? Sq(s, 200) : one;
        cost = std::min({PairCost(u, r, h, across), PairCost(dt, Sq(s, 150), h, across),
                         PairCost(db, Sq(s, 150), h, across)});
    }
    return cost <= 1024 ? PairVerdict{11, 11, cost} : kNoLinkVerdict;
}

PairVerdict MarkStrokeVerdict(int32_t mark, int32_t stroke) {
    const int32_t type = GetSymbolType(mark);
    const SymbolBox m = BoxOf(mark);
    const StrokeEnds t = StemStrokeEnds(stroke);
    if (!IsMarkCode(type)) return kNoLinkVerdict;
    const int32_t mx = MidX(m);
    const int32_t dt = Abs(t.top.y - m.y1), db = Abs(t.bottom.y - m.y0);
    const int32_t s = StrokeStave(t);
    const int32_t h = Sq(s, 150);
    int32_t l, b;
    if (type == 101 || type == 104 || type == 105) {
        const int32_t c = SpacePercentToPixelsAt((t.top.y + t.bottom.y) / 2, (t.top.x + t.bottom.x) / 2, 30);
        l = PairCost(dt, h, t.top.x - mx, c);
        b = PairCost(db, h, t.bottom.x - mx, c);
    } else {
        const int32_t c = Sq(s, 40), side = Sq(s, 75);
        l = PairCost(dt, h, t.top.x - side - mx, c);
        b = PairCost(db, h, side + t.bottom.x - mx, c);
    }
    PairVerdict v = kNoLinkVerdict;
    if (l < 1024) v = {3, 1, l};
    if (b < 1024) v = {3, 1, b};
    return v;
}

PairVerdict FlagStrokeVerdict(int32_t flag, int32_t stroke) {
    const int32_t type = GetSymbolType(flag);
    const SymbolBox f = BoxOf(flag);
    const StrokeEnds t = StemStrokeEnds(stroke);
    const int32_t y = type >= 61 && type <= 64 ? f.y0 : f.y1;
    const PixelPoint p = StrokePointAtY(y, t);
    const int32_t score = RoundScore(SegmentFitCost(2, {y, std::max(f.x0, p.x)}, p));
    if (score >= 1024) return kNoLinkVerdict;
    return {11, StrokeEndCode(t.top.y, t.bottom.y, y, StrokeStave(t)), score};
}

// ---------------------------------------------------------------- object pairs

void LedgerNoteheadVerdict(PairVerdict* out, int32_t ledger, int32_t notehead) {
    *out = kNoLinkVerdict;
    const LedgerLineObject& g = LedgerLineAt(ledger);
    const NoteheadObject& n = HeadAt(notehead);
    if (n.x0 < g.leftColumn - 3 || n.x1 > GetLedgerRightX(ledger) + 3) return;
    const int32_t h = Sq(g.stave, 25), l = Sq(g.stave, 50), e = g.position;
    // Above the stave a ledger carries heads from 0.75 space above it to 0.25
    // below; below the stave the mirror range.
    const bool aboveOk = e >= 0 || (g.row - l - h < n.row && n.row < g.row + h);
    const bool belowOk = e <= 0 || (g.row - h < n.row && n.row < g.row + h + l);
    if (aboveOk && belowOk) *out = {11, 11, kSymbolPairWeight};
}

void LedgerLedgerVerdict(PairVerdict* out, int32_t ledger, int32_t other) {
    *out = kNoLinkVerdict;
    const LedgerLineObject& a = LedgerLineAt(ledger);
    const LedgerLineObject& b = LedgerLineAt(other);
    if (ledger == other || a.stave != b.stave) return;
    if ((a.position < 0 && b.position > 0) || (a.position > 0 && b.position < 0)) return;
    const int32_t g = Sq(a.stave, 100);
    if (GetLedgerRightX(ledger) < b.leftColumn + g || GetLedgerRightX(other) < a.leftColumn + g) return;
    if (Abs(a.position - b.position) != 2) return;
    *out = Abs(a.position) < Abs(b.position) ? PairVerdict{7, 8, kSymbolPairWeight}
                                             : PairVerdict{8, 7, kSymbolPairWeight};
}

// The ink fit of a head's side point to the stroke. Where two voices' stems
// run on as one stroke, the stem of the upper voice ends in its lowest head a
// little above that head's middle row and a pixel or two beside the line
// fitted through both stems: the middle row crosses white, a side row above
// or below it runs unbroken from the head into the stem.
static int32_t HeadSideFitScore(bool fromRight, PixelPoint side, const StrokeEnds& t, int32_t stave) {
    int32_t best = InkFitScore(fromRight, side, t);
    if (best <= 1024) return best;
    const int32_t rows = Sq(stave, kSideRowsPct), aside = Sq(stave, kSideInkPct);
    for (int32_t dy = -rows; dy <= rows; dy++) {
        const PixelPoint point = {side.y + dy, side.x};
        // A head left of the stroke is an upward stem's, right of it a
        // downward one's: the stroke must run on from the row that way. One
        // that only leaves the row the other way is the other voice's stem.
        const bool runsOn = fromRight ? point.y - rows > t.top.y : point.y + rows < t.bottom.y;
        if (!runsOn || !Black(point.y, point.x)) continue;
        PixelPoint p = StrokePointAtY(point.y, t);
        const int32_t toward = fromRight ? -1 : 1;  // toward the head
        for (int32_t k = 0; k <= aside && !Black(p.y, p.x); k++) p.x += toward;
        if (!Black(p.y, p.x)) continue;
        if (fromRight ? p.x < point.x : p.x > point.x) p.x = point.x;
        // Only the head's own ink run into the stem's: another voice's stem
        // a white pixel or two beside the head is no stem of it.
        bool unbroken = true;
        for (int32_t x = std::min(point.x, p.x); x <= std::max(point.x, p.x); x++)
            unbroken = unbroken && Black(point.y, x);
        if (unbroken) best = std::min(best, RoundScore(SegmentFitCost(8, point, p)));
    }
    return best;
}

PairVerdict NoteheadStrokeVerdict(int32_t notehead, const StrokeEnds& t) {
    const NoteheadObject& n = HeadAt(notehead);
    if (n.type != 0 && n.type != 1 && n.type != 4) return kNoLinkVerdict;
    const int32_t s = n.stave;
    const int32_t m = std::min(Sq(s, 35), (n.x1 - n.x0) / 3);
    const int32_t e = Sq(s, 18), one = Sq(s, 100), r = Sq(s, 90), near = Sq(s, 150);
    // A stroke no longer than the head's own height around it is no stem of it.
    if (Abs(n.row - t.top.y) < near && Abs(n.row - t.bottom.y) < near) return kNoLinkVerdict;
    // Left side: the stroke lengthened upwards by a space, the head's left point
    // at most m right of it and e left of it.
    const PixelPoint left = {n.row, n.x0};
    PixelPoint a = t.bottom, b = {t.top.y - one, t.top.x};
    int32_t along = PointProjectionOnSegment(left, a, b);
    int32_t v = PointToLineDistance(left, a, b);
    if (v <= m && v >= -e && along >= 0 && along <= 1024) {
        const int32_t w = HeadSideFitScore(false, left, t, s);
        if (w <= 1024) return {4, n.row - t.top.y <= r ? 9 : 11, w};
        return kNoLinkVerdict;
    }
    // Right side: lengthened downwards, the right point m left to e right of it.
    const PixelPoint right = {n.row, n.x1};
    a = {t.bottom.y + one, t.bottom.x};
    b = t.top;
    along = PointProjectionOnSegment(right, a, b);
    v = PointToLineDistance(right, a, b);
    if (v >= -m && v <= e && along >= 0 && along <= 1024) {
        const int32_t w = HeadSideFitScore(true, right, t, s);
        if (w <= 1024) return {6, t.bottom.y - n.row <= r ? 10 : 11, w};
    }
    return kNoLinkVerdict;
}

void NoteheadStrokeEvaluator(PairVerdict* out, int32_t notehead, int32_t stroke) {
    *out = NoteheadStrokeVerdict(notehead, StemStrokeEnds(stroke));
}

// The stroke's x at row y on the line through its ends; its top x when it
// has no height.
static int32_t StrokeXAt(const StrokeEnds& t, int32_t y) {
    const int64_t dy = int64_t(t.bottom.y) - t.top.y;
    if (dy == 0) return t.top.x;
    return t.top.x + int32_t(RoundDiv((int64_t(y) - t.top.y) * (int64_t(t.bottom.x) - t.top.x), dy));
}

PairVerdict BeamStrokeVerdict(int32_t beam, const StrokeEnds& t) {
    const ThickStrokeObject& b = ThickStrokeAt(beam);
    const int32_t s = NearestStave((t.top.y + t.bottom.y) / 2, t.top.x);
    const int32_t lo = -Dp(30), hi = Dp(50), inside = Dp(75);
    const int32_t sx = StrokeXAt(t, b.y0);
    const int32_t fromLeft = sx - b.x0;
    if (fromLeft >= lo && fromLeft <= hi) {
        const int32_t w = SegmentFitScore(false, false, {b.y0, b.x0}, t);
        if (w < 1024) return {4, StrokeEndCode(t.top.y, t.bottom.y, b.y0, s), w};
    }
    const int32_t fromRight = b.x1 - StrokeXAt(t, b.y1);
    if (fromRight >= lo && fromRight <= hi) {
        const int32_t w = SegmentFitScore(false, true, {b.y1, b.x1}, t);
        if (w < 1024) return {6, StrokeEndCode(t.top.y, t.bottom.y, b.y1, s), w};
    }
    if (fromLeft >= inside && fromRight >= inside) {
        // A beam whose ends share a column is a point: its row is its start row.
        const int64_t span = int64_t(b.x1) - b.x0;
        const int32_t y =
            span == 0 ? b.y0 : b.y0 + int32_t(RoundDiv(int64_t(fromLeft) * (int64_t(b.y1) - b.y0), span));
        const int32_t w = SegmentFitScore(true, false, {y, sx}, t);
        if (w < 1024) return {11, StrokeEndCode(t.top.y, t.bottom.y, y, s), w};
    }
    return kNoLinkVerdict;
}

void BeamStrokeEvaluator(PairVerdict* out, int32_t beam, int32_t stroke) {
    *out = BeamStrokeVerdict(beam, StemStrokeEnds(stroke));
}

}  // namespace engine
