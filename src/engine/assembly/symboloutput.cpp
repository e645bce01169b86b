// symboloutput.cpp: slurs, dynamics, flow controls and floating symbols into
// the recognition result (see symboloutput.h).
#include "engine/assembly/symboloutput.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>
#include <cstdlib>

#include "engine/assembly/pointindex.h"
#include "engine/assembly/resultbuild.h"
#include "engine/assembly/scopedblock.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/symbollist.h"
#include "engine/core/units.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thincurves.h"
#include "engine/symbols/wedges.h"

namespace engine {

namespace {

// Turns detected curves, dynamic signs, wedges, flow controls and floating symbols into entries of
// the recognition result. Each output stage gathers ids from the point index or the symbol list
// into a scoped block, asks a stave function which stave the symbol belongs to, and passes the
// pixel box or end points on. Slurs take their stave from the noteheads at their ends; the other
// stages take it from the centre of the box. Dynamics are first joined from neighbouring pieces in
// a work list. The stages keep no state between calls, but the staves, noteheads, curves, stem
// strokes and symbols must already be in place.
constexpr int32_t kDynamicCodeOffset = 298;
constexpr int32_t kFlowControlCode = 130, kFloatingPedalCode = 160, kFloatingOrnamentCode = 170;

// The stave below (y, x): the one after the last stave whose middle lies
// above; the first when none does; -1 past the last.
int32_t StaveBelow(int32_t y, int32_t x) {
    const int32_t above = StaveAbove(y, x);
    return above + 1 < StaveCount ? above + 1 : -1;
}
int32_t TopLineY(int32_t stave, int32_t x) { return StaveLineY(stave, 0, x); }
int32_t BottomLineY(int32_t stave, int32_t x) { return StaveLineY(stave, StaveLineCount(stave) - 1, x); }

// An ordered pair: `first` is the type of the left box and `second` that of the right one, so 3
// then 5 and 5 then 3 need a row each. Results can feed further rows: 8 and 8 give 9, and 9 and 8
// give 10.
struct MergeRule {
    int32_t first, second, result;
};
constexpr MergeRule kMergeRules[] = {
    {3,  5,  2 },
    {4,  4,  2 },
    {4,  5,  3 },
    {5,  3,  2 },
    {5,  4,  3 },
    {5,  5,  4 },
    {8,  5,  12},
    {8,  8,  9 },
    {8,  9,  10},
    {8,  10, 11},
    {9,  8,  10},
    {9,  9,  11},
    {10, 8,  11},
    {13, 4,  18},
    {13, 5,  17},
    {13, 14, 16},
    {17, 5,  18},
};

// -1 means that the two types do not join, which leaves both entries as they are.
int32_t MergedType(int32_t first, int32_t second) {
    for (const MergeRule& r : kMergeRules)
        if (r.first == first && r.second == second) return r.result;
    return -1;
}

}  // namespace

int32_t NearestNoteheadToPoint(int32_t y, int32_t x, int32_t end, int32_t bowsUp) {
    const int32_t near = Dp(100), far = Dp(500), depth = Dp(800);
    // The window is lopsided: it reaches Dp(500) outward from the curve and only Dp(100) inward,
    // so a first end looks mainly left and a second end mainly right.
    const int32_t x0 = end == 0 ? x - far : x - near, x1 = end == 0 ? x + near : x + far;
    const int32_t y0 = bowsUp ? y : y - depth, y1 = bowsUp ? y + depth : y;
    ScopedBlock<int32_t> idsBlock;
    int32_t*& ids = idsBlock.data;
    const int32_t found = PointIndexQuery(end == 0 ? kPointHeadLeft : kPointHeadRight, &ids, x0, y0, x1, y1);
    int32_t best = -1;
    int64_t bestCost = INT64_MAX;
    for (int32_t i = 0; i < found; i++) {
        if (ids[i] < 0 || ids[i] >= NoteheadCount) RaiseEngineFatal("notehead outside its list");
        const NoteheadObject& h = Noteheads[ids[i]];
        // Rows weigh four times as much as columns. A head 40 pixels across and 5 rows off costs
        // 60 and beats one 10 across and 15 rows off, which costs 70.
        const int64_t cost = std::abs((h.x0 + h.x1) / 2 - x) + 4 * int64_t{std::abs(h.row - y)};
        // The strict comparison keeps the head found first when two cost the same.
        if (cost < bestCost) {
            bestCost = cost;
            best = ids[i];
        }
    }
    ArenaFree(&ids);
    return best;
}

void OutputSlurs() {
    if (StaveCount < 1) return;
    const PageBitmap& page = CurrentPage();
    ScopedBlock<int32_t> idsBlock;
    int32_t*& ids = idsBlock.data;
    const int32_t found = PointIndexQuery(kPointCurveStart, &ids, 0, 0, page.width, page.height);
    // Sorting makes the slurs come out in curve order, whatever order the index query returns.
    std::sort(ids, ids + found);
    for (int32_t i = 0; i < found; i++) {
        if (ids[i] < 0 || ids[i] >= CurveCount()) RaiseEngineFatal("curve outside its list");
        const CurveObject& c = CurveObjectAt(ids[i]);
        const int32_t a = NearestNoteheadToPoint(c.startY, c.startX, 0, c.bowsUp);
        const int32_t b = NearestNoteheadToPoint(c.endY, c.endX, 1, c.bowsUp);
        int32_t stave = -1;
        if (a >= 0 && b >= 0) {
            // Two heads on different staves leave `stave` at -1, so such a curve is dropped. When
            // only one end has a head, that head decides alone.
            if (Noteheads[a].stave == Noteheads[b].stave) stave = Noteheads[a].stave;
        } else if (a >= 0) {
            stave = Noteheads[a].stave;
        } else if (b >= 0) {
            stave = Noteheads[b].stave;
        }
        if (stave < 0) continue;
        // The sign of the radius carries the direction of the bow: negative when `bowsUp` is set.
        AddResultSlur(stave, c.bowsUp ? -c.radius : c.radius, c.startY, c.startX, c.endY, c.endX);
    }
    ArenaFree(&ids);
}

// Tries every ordered pair and grows the left entry in place. The right one is only flagged, so
// indices stay valid and the caller must skip flagged entries. A grown entry goes on absorbing
// within the same pass.
void MergeDynamicPairs(DynamicEntry* e, int32_t count) {
    const int32_t gap = Dp(100);
    for (int32_t i = 0; i < count; i++)
        for (int32_t j = 0; j < count; j++) {
            if (i == j || e[i].merged || e[j].merged) continue;
            // Compares doubled centres, so entry i must lie left of entry j. Equal centres never
            // merge.
            if (e[i].x0 + e[i].x1 >= e[j].x0 + e[j].x1) continue;
            if (e[i].y1 < e[j].y0 || e[j].y1 < e[i].y0) continue;
            // Negative when there is a gap: boxes 10 to 30 and 36 to 50 give 30 - 36 = -6, which
            // still merges if Dp(100) is more than 6 pixels.
            const int32_t overlap = std::min(e[i].x1, e[j].x1) - std::max(e[i].x0, e[j].x0);
            if (overlap <= -gap) continue;
            const int32_t type = MergedType(e[i].type, e[j].type);
            if (type < 0) continue;
            e[i].type = type;
            e[i].x0 = std::min(e[i].x0, e[j].x0);
            e[i].y0 = std::min(e[i].y0, e[j].y0);
            e[i].x1 = std::max(e[i].x1, e[j].x1);
            e[i].y1 = std::max(e[i].y1, e[j].y1);
            e[j].merged = 1;
        }
}

// Reach is uneven: up to Dp(1200) below a stave but only Dp(600) above one. If just one stave is
// in reach it wins at once; the later lines settle the case where both are.
int32_t DynamicStave(int32_t y, int32_t x) {
    if (StaveCount < 1) return -1;
    const int32_t above = StaveAbove(y, x), below = StaveBelow(y, x);
    const int32_t d = above >= 0 ? std::abs(y - BottomLineY(above, x)) : INT32_MAX;
    const int32_t e = below >= 0 ? std::abs(y - TopLineY(below, x)) : INT32_MAX;
    const bool useAbove = above >= 0 && d <= Dp(1200), useBelow = below >= 0 && e <= Dp(600);
    if (useAbove != useBelow) return useAbove ? above : below;
    if (!useAbove) return -1;
    // Between two staves of one system the upper one is preferred. The lower one must be within
    // Dp(300) and more than three times as near: with e = 20, d = 70 chooses it and d = 60 does
    // not.
    if (StaveIndexInSystem(below) != 0) return e < Dp(300) && int64_t{3} * e < d ? below : above;
    // Here the lower stave starts a system, so the two staves belong to different systems and the
    // nearer one wins, the upper on a tie.
    if (e < Dp(1200) && e < d) return below;
    if (d < Dp(1200) && d <= e) return above;
    return -1;
}

void OutputDynamics() {
    ScopedBlock<int32_t> idsBlock;
    int32_t*& ids = idsBlock.data;
    const int32_t count = CollectSymbols(IsSymbolType300To316, &ids);
    ScopedBlock<DynamicEntry> entriesBlock;
    DynamicEntry*& entries = entriesBlock.data;
    // Asks for at least one entry, so that a page without dynamics does not request an empty
    // block. The wedges below are still put out then.
    if (!ArenaAllocZeroed(&entries, int64_t{std::max(count, 1)} * int64_t(sizeof(DynamicEntry))))
        RaiseEngineFatal("no memory for the dynamics");
    for (int32_t i = 0; i < count; i++) {
        const SymbolBox b = GetSymbolBox(ids[i]);
        // Code 300 becomes type 2, which leaves types 0 and 1 to the wedges.
        entries[i] = {b.x0, b.y0, b.x1, b.y1, GetSymbolType(ids[i]) - kDynamicCodeOffset, 0};
    }
    ArenaFree(&ids);
    // One pass can miss a join whose right part is itself completed later in that pass, such as 8
    // followed by a pair that becomes 9. The repeats pick those up.
    for (int32_t pass = 0; pass < 3; pass++) MergeDynamicPairs(entries, count);
    for (int32_t i = 0; i < count; i++) {
        const DynamicEntry& e = entries[i];
        if (e.merged) continue;
        const int32_t stave = DynamicStave((e.y0 + e.y1) / 2, (e.x0 + e.x1) / 2);
        if (stave >= 0) AddResultDynamic(stave, e.type, e.x0, e.y0, e.x1, e.y1);
    }
    ArenaFree(&entries);
    for (int32_t i = 0; i < WedgeMarkCount(); i++) {
        const WedgeMark& w = WedgeMarkAt(i);
        const int32_t stave = DynamicStave((w.top + w.bottom) / 2, (w.left + w.right) / 2);
        if (stave >= 0) AddResultDynamic(stave, w.opensRight ? 1 : 0, w.left, w.top, w.right, w.bottom);
    }
}

// Looks only at the stave below, since these marks stand over their stave. Types 2 to 5 must be
// within Dp(400) of its top line and at least Dp(400) right of its start; the others may be up to
// Dp(1200) away.
int32_t FlowControlStave(int32_t y, int32_t x, int32_t type) {
    if (StaveCount < 1) return -1;
    const int32_t below = StaveBelow(y, x);
    if (below < 0) return -1;
    const int32_t distance = std::abs(y - TopLineY(below, x));
    if (type >= 2 && type <= 5 && (x < StaveFirstX(below) + Dp(400) || distance > Dp(400))) return -1;
    return distance <= Dp(1200) ? below : -1;
}

// An ending needs the stroke that starts its volta just left of its number.
static bool EndingHasStroke(int32_t stave, const SymbolBox& box) {
    for (int32_t i = 0; i < StemStrokeCount; i++) {
        const StemStrokeObject& s = StemStrokes[i];
        const int32_t x = (s.startColumn + s.endColumn) / 2;
        const int32_t height = BottomLineY(stave, x) - TopLineY(stave, x);
        // The stroke must overshoot the number at both top and bottom and lie left of it by less
        // than the stave's height. For a left edge at 100 and a stave 40 high, stroke centres from
        // 61 to 99 qualify.
        if (s.startRow < box.y0 && s.endRow > box.y1 && x < box.x0 && box.x0 - x < height) return true;
    }
    return false;
}

void OutputFlowControls() {
    ScopedBlock<int32_t> idsBlock;
    int32_t*& ids = idsBlock.data;
    const int32_t count = CollectSymbols(IsFlowControlSymbol, &ids);
    for (int32_t i = 0; i < count; i++) {
        const int32_t type = GetSymbolType(ids[i]) - kFlowControlCode;
        if (type < 0 || type > 5) RaiseEngineFatal("flow control of an unknown code");
        const SymbolBox b = GetSymbolBox(ids[i]);
        const PixelPoint c = BoxCentre(b);
        const int32_t stave = FlowControlStave(c.y, c.x, type);
        if (stave < 0) continue;
        if (type >= 2 && !EndingHasStroke(stave, b)) continue;
        AddResultFlowControl(stave, type, b.x0, b.y0, b.x1, b.y1);
    }
    ArenaFree(&ids);
}

// Types 0 to 2 hang under a stave and are measured from its bottom line; higher types stand over
// one and are measured from its top line. Each looks one way only, even if the stave on the other
// side is nearer.
int32_t FloatingSymbolStave(int32_t y, int32_t x, int32_t type) {
    if (StaveCount < 1) return -1;
    if (type <= 2) {
        const int32_t above = StaveAbove(y, x);
        return above >= 0 && std::abs(y - BottomLineY(above, x)) <= Dp(1200) ? above : -1;
    }
    const int32_t below = StaveBelow(y, x);
    return below >= 0 && std::abs(y - TopLineY(below, x)) <= Dp(1200) ? below : -1;
}

void OutputFloatingSymbols() {
    ScopedBlock<int32_t> idsBlock;
    int32_t*& ids = idsBlock.data;
    const int32_t count = CollectSymbols(IsSymbolType160To174, &ids);
    for (int32_t i = 0; i < count; i++) {
        const int32_t code = GetSymbolType(ids[i]);
        int32_t type = -1;
        if (code >= kFloatingPedalCode && code <= kFloatingPedalCode + 2) type = code - kFloatingPedalCode;
        // The second set follows on from the first: codes 160 to 162 give types 0 to 2, and 170 to
        // 174 give 3 to 7.
        if (code >= kFloatingOrnamentCode && code <= kFloatingOrnamentCode + 4)
            type = code - kFloatingOrnamentCode + 3;
        if (type < 0) continue;  // the family's codes between the two sets are neither
        const SymbolBox b = GetSymbolBox(ids[i]);
        const PixelPoint c = BoxCentre(b);
        const int32_t stave = FloatingSymbolStave(c.y, c.x, type);
        if (stave >= 0) AddResultFloatingSymbol(stave, type, b.x0, b.y0, b.x1, b.y1);
    }
    ArenaFree(&ids);
}

}  // namespace engine
