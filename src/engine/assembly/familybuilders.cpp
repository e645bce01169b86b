// familybuilders.cpp: the symbol family builders (see familybuilders.h).
// After the six builders: every classified symbol is linked to the partners
// its evaluator accepts, and rests 40..42 to what crosses them as conflicts.
#include "engine/assembly/familybuilders.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>

#include "engine/assembly/graph.h"
#include "engine/assembly/pairverdicts.h"
#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/fixedmath.h"
#include "engine/core/units.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"

namespace engine {

// Window reaches in % of a space.
static const int32_t kBesidePct = 400, kRowPct = 100;          // accidentals and dots
// These reaches apply on both sides of the symbol's centre, so a mark's window is four spaces wide
// and twelve high.
static const int32_t kMarkAsidePct = 200, kMarkRowsPct = 600;  // marks
// The second reach goes upwards only: the window built from it ends at the dot's own centre row.
static const int32_t kRepeatAsidePct = 200, kRepeatAbovePct = 400;
// The flag and rest reaches go through Dp, which is given no stave space; the reaches above are
// scaled by the space of the symbol's nearest stave.
static const int32_t kFlagAsidePct = 100, kFlagRowsPct = 200;
static const int32_t kRestReachPct = 60;
static const int32_t kCrossAsidePct = 100, kCrossAbovePct = 1000;

// A symbol with its box, centre and the space of its nearest stave.
struct SymbolPlace {
    // The type doubles as the symbol's graph kind, so (type, index) names its node when links are
    // made.
    int32_t index, type;
    SymbolBox box;
    int32_t xMid, yMid, space;
};
static SymbolPlace PlaceOf(int32_t index) {
    SymbolPlace p;
    p.index = index;
    p.type = GetSymbolType(index);  // fatal for a deleted symbol or a bad index
    p.box = GetSymbolBox(index);
    p.xMid = (p.box.x0 + p.box.x1) / 2;
    p.yMid = (p.box.y0 + p.box.y1) / 2;
    p.space = StaveSpace(NearestStave(p.yMid, p.xMid));
    return p;
}

// A relationAB of 0 is the evaluator's refusal, and only that field is tested. An accepted pair
// needs both nodes in the graph already, because GraphLinkObjects stops fatally on an unknown
// object.
static void Link(const PairVerdict& v, int32_t kindA, int32_t indexA, int32_t kindB, int32_t indexB) {
    if (v.relationAB != 0)
        GraphLinkObjects(v.relationAB, v.relationBA, v.weight, kindA, indexA, kindB, indexB);
}

using SymbolVerdict = PairVerdict (*)(int32_t symbol, int32_t partner);

// Asks the evaluator about every object of the point kind in the window and
// links the symbol with the accepted ones (as partner kind).
static void LinkInWindow(const SymbolPlace& s, const SymbolBox& w, int32_t pointKind, int32_t partnerKind,
                         SymbolVerdict verdict) {
    // The query fills ids with object indices, which serve both as the evaluator's partner
    // argument and as the index half of the partner's node key. The list has to be freed here.
    int32_t* ids = nullptr;
    const int32_t n = PointIndexQuery(pointKind, &ids, w.x0, w.y0, w.x1, w.y1);
    for (int32_t i = 0; i < n; i++) Link(verdict(s.index, ids[i]), s.type, s.index, partnerKind, ids[i]);
    ArenaFree(&ids);
}

using SymbolVisit = void (*)(const SymbolPlace& s);
// The family is collected before the first visit, and each place is computed just before its
// visit. A visit is a plain function pointer, so the lambdas passed in cannot capture anything.
static void ForEachSymbol(SymbolPredicate family, SymbolVisit visit) {
    int32_t* list = nullptr;
    const int32_t n = CollectSymbols(family, &list);
    for (int32_t i = 0; i < n; i++) visit(PlaceOf(list[i]));
    ArenaFree(&list);
}

void AssociateAccidentals() {
    ForEachSymbol(IsSymbolType90To96, [](const SymbolPlace& s) {
        // The window opens at the accidental's centre and runs right only. With a space of 20
        // pixels it covers 80 columns to the right and 20 rows up and down, and a head counts by
        // its left point.
        const SymbolBox w = {s.xMid, s.yMid - SpacePercentAtLeastOnePixel(kRowPct, s.space),
                             s.xMid + SpacePercentAtLeastOnePixel(kBesidePct, s.space),
                             s.yMid + SpacePercentAtLeastOnePixel(kRowPct, s.space)};
        LinkInWindow(s, w, kPointHeadLeft, kHeadKind, AccidentalNoteheadVerdict);
    });
}

void AssociateType150Symbols() {
    ForEachSymbol(IsSymbolType150, [](const SymbolPlace& s) {
        // The accidental window mirrored: it ends at the dot's centre, and heads are looked up by
        // their right point.
        const SymbolBox w = {s.xMid - SpacePercentAtLeastOnePixel(kBesidePct, s.space),
                             s.yMid - SpacePercentAtLeastOnePixel(kRowPct, s.space), s.xMid,
                             s.yMid + SpacePercentAtLeastOnePixel(kRowPct, s.space)};
        LinkInWindow(s, w, kPointHeadRight, kHeadKind, DotNoteheadVerdict);
        // Rests are taken from the whole symbol list with no window, so DotRestVerdict alone has
        // to turn down the distant ones. The rest's own type is its kind in the link.
        for (int32_t r = 0; r < SymbolList.count; r++)
            if (IsRestSymbol(r)) Link(DotRestVerdict(s.index, r), s.type, s.index, GetSymbolType(r), r);
    });
}

SymbolBox MarkSearchBox(int32_t symbol) {
    const SymbolPlace s = PlaceOf(symbol);
    return {s.xMid - SpacePercentAtLeastOnePixel(kMarkAsidePct, s.space),
            s.yMid - SpacePercentAtLeastOnePixel(kMarkRowsPct, s.space),
            s.xMid + SpacePercentAtLeastOnePixel(kMarkAsidePct, s.space),
            s.yMid + SpacePercentAtLeastOnePixel(kMarkRowsPct, s.space)};
}

void AssociateMarks() {
    ForEachSymbol(IsMarkSymbol, [](const SymbolPlace& s) {
        const SymbolBox w = MarkSearchBox(s.index);
        LinkInWindow(s, w, kPointHeadLeft, kHeadKind, MarkNoteheadVerdict);
        // A stroke with both ends in the window is asked twice; its second
        // link changes nothing.
        LinkInWindow(s, w, kPointStemTop, kStemKind, MarkStrokeVerdict);
        // GraphAddEdge returns early when the partner is already listed, so a stroke accepted in
        // both queries keeps the relation and weight of its first link.
        LinkInWindow(s, w, kPointStemBottom, kStemKind, MarkStrokeVerdict);
    });
}

void AssociateType140Symbols() {
    int32_t* list = nullptr;
    // The list is collected here and not through ForEachSymbol because each dot is also compared
    // with the dots listed before it.
    const int32_t n = CollectSymbols(IsSymbolType140, &list);
    for (int32_t i = 0; i < n; i++) {
        const SymbolPlace s = PlaceOf(list[i]);
        // Each pair once, from the later-listed dot.
        for (int32_t j = 0; j < i; j++)
            Link(RepeatDotPairVerdict(s.index, list[j]), s.type, s.index, s.type, list[j]);
        // The window stops at the dot's centre row: a bar line is found by its top point, which is
        // looked for from that row up to four spaces above.
        const SymbolBox w = {s.xMid - SpacePercentAtLeastOnePixel(kRepeatAsidePct, s.space),
                             s.yMid - SpacePercentAtLeastOnePixel(kRepeatAbovePct, s.space),
                             s.xMid + SpacePercentAtLeastOnePixel(kRepeatAsidePct, s.space), s.yMid};
        LinkInWindow(s, w, kPointBarlineTop, kBarKind, RepeatDotBarlineVerdict);
    }
    ArenaFree(&list);
}

void AssociateType60And70Symbols() {
    ForEachSymbol(IsOneToThreeFlagsSymbol, [](const SymbolPlace& s) {
        // Flags 61..64 join their stroke at the top edge, the others at the bottom.
        const bool top = s.type >= 61 && s.type <= 64;
        // The same test picks the edge and, below, the stroke end, so the two must change
        // together. For a box with rows 100 to 160 and Dp(200) giving 40, type 62 searches rows 60
        // to 140 for stroke tops, and type 65 searches rows 120 to 200 for stroke bottoms.
        const int32_t edge = top ? s.box.y0 : s.box.y1;
        const SymbolBox w = {s.box.x0 - Dp(kFlagAsidePct), edge - Dp(kFlagRowsPct),
                             s.box.x1 + Dp(kFlagAsidePct), edge + Dp(kFlagRowsPct)};
        LinkInWindow(s, w, top ? kPointStemTop : kPointStemBottom, kStemKind, FlagStrokeVerdict);
    });
}

void AssociateType40Symbols() {
    ForEachSymbol(IsSymbolType40To42, [](const SymbolPlace& s) {
        // The rest's box is widened here, and this widened segment is what a crossing is finally
        // tested against. The further reach added inside LinkCrossingStrokes only gathers
        // candidates.
        LinkCrossingStrokes(s.yMid, s.box.x0 - Dp(kRestReachPct), s.box.x1 + Dp(kRestReachPct), false, s.type,
                            s.index);
    });
}

void LinkCrossingStrokes(int32_t y, int32_t x0, int32_t x1, bool skipStrokes, int32_t kind, int32_t index) {
    // The window is wider than the segment because a slanted stroke may have its top outside x0 to
    // x1 and still cross the row inside it.
    const int32_t wx0 = x0 - Dp(kCrossAsidePct), wy0 = y - Dp(kCrossAbovePct), wx1 = x1 + Dp(kCrossAsidePct);
    int32_t* ids = nullptr;
    int32_t n;
    if (!skipStrokes) {
        n = PointIndexQuery(kPointStemTop, &ids, wx0, wy0, wx1, y);
        for (int32_t i = 0; i < n; i++) {
            const StemStrokeObject& t = StemStrokeAt(ids[i]);
            // The query looks at top points only, so a stroke that ends above the row is still
            // among the candidates and is dropped here.
            if (y < t.startRow || y > t.endRow) continue;
            const int64_t rows = int64_t(t.endRow) - t.startRow;
            // The column at row y is interpolated along the stroke, in 64 bits so the product
            // cannot overflow. From (100, 50) to (200, 60) at row 150 this gives 50 + 10 * 50 /
            // 100 = 55. A stroke without height would divide by zero and takes its start column.
            const int32_t x =
                rows == 0
                    ? t.startColumn
                    : t.startColumn +
                          int32_t(RoundDiv((int64_t(t.endColumn) - t.startColumn) * (int64_t(y) - t.startRow),
                                           rows));
            if (x >= x0 && x <= x1)
                GraphLinkObjects(kConflictLink, kConflictLink, kConflictLink, kind, index, kStemKind, ids[i]);
        }
        // ids is used again for the bar lines below, so the stroke list is freed first.
        ArenaFree(&ids);
    }
    n = PointIndexQuery(kPointBarlineTop, &ids, wx0, wy0, wx1, y);
    for (int32_t i = 0; i < n; i++) {
        // The width itself is not used; the call comes first because Barlines is then indexed
        // without a check of its own.
        GetBarlineWidth(ids[i]);  // fatal for a bad index
        const BarlineObject& b = Barlines[ids[i]];
        const int32_t mx = (b.x0 + b.x1) / 2;
        // The vertical extent is taken from the first and last stave lines at the bar line's
        // middle column, not from the bar line's own ends. With lines at rows 100 and 180, a row
        // of 100 or 180 still counts as crossed.
        const int32_t top = StaveLineY(b.stave, 0, mx),
                      bottom = StaveLineY(b.stave, StaveLineCount(b.stave) - 1, mx);
        if (top <= y && y <= bottom && x0 <= mx && mx <= x1)
            GraphLinkObjects(kConflictLink, kConflictLink, kConflictLink, kind, index, kBarKind, ids[i]);
    }
    ArenaFree(&ids);
}

}  // namespace engine
