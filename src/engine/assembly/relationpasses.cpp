// relationpasses.cpp: the relation fixed point (see relationpasses.h).
// After RunRelationFixedPoint: every live node passes the rule of its kind.
#include "engine/assembly/relationpasses.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>
#include <cstdlib>

#include "engine/assembly/graph.h"
#include "engine/assembly/objectpoints.h"
#include "engine/assembly/relationscoring.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/units.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"

namespace engine {

// Strips the association graph down to objects that support one another. RunRelationFixedPoint
// sends each node through RelationFixedPointStep, which picks a rule by kind; the rules judge a
// node by the weights and relation numbers of its edges and drop a failing one through RemoveNode.
// That sets AssociationChanged, which the loop clears before a walk and reads after it, since a
// removal can take the support from a node already visited. The stem questions, such as
// StemHasCrossPair and IsStemUpward, read the graph afresh at each call, so their answers can
// change from walk to walk.
int32_t AssociationChanged;

static const int32_t kCheapEdgeWeight = 256;     // a beam's last stroke edge below it is a good one
static const int32_t kWellScoredBeam = 256;      // ... and so is a beam score below it
static const int32_t kThickBeamLengthPct = 250;  // a one-ended beam must be longer than this
static const int32_t kChainReachPct = 80;        // a flagged beam's end this near the stroke ...
static const int32_t kChainGapLowPct = 50;       // ... with another beam this far above or below
static const int32_t kChainGapHighPct = 150;     // ... and no farther
static const int32_t kChainBeamsPerLevel = 10;
static const int32_t kChainDepth = 4;

// The rules must remove through here: a removal that left AssociationChanged clear could end the
// fixed point before its consequences were followed up.
static void RemoveNode(int32_t node, int32_t deleteFlag) {
    GraphRemoveNode(node, deleteFlag);
    AssociationChanged = 1;
}

// The caller's array needs room for kNoteheadPartnerLimit entries. The cut at the limit comes
// before the sort, so a node with more heads keeps the first ones in edge order, not the topmost
// ones.
int32_t CollectNoteheadPartners(int32_t node, NoteheadPartner* out) {
    int32_t n = 0;
    for (int32_t e = 0; e < GraphEdgeCount(node) && n < kNoteheadPartnerLimit; e++) {
        const int32_t weight = GraphEdgeWeight(node, e);
        const int32_t partner = GraphEdgePartner(node, e);
        if (weight <= 0 || NodeAt(partner).kind != kHeadKind) continue;
        out[n++] = {
            kHeadKind, NodeAt(partner).index, partner, GraphEdgeRelation(node, e), GraphBackRelation(node, e),
            weight};
    }
    // The index breaks ties so that every build walks the heads alike.
    std::sort(out, out + n, [](const NoteheadPartner& a, const NoteheadPartner& b) {
        const int32_t ya = HeadAt(a.index).row, yb = HeadAt(b.index).row;
        return ya != yb ? ya < yb : a.index < b.index;
    });
    return n;
}

static int32_t StemMeanX(int32_t stem) {
    const StemStrokeObject& s = StemStrokeAt(stem);
    return int32_t((int64_t(s.startColumn) + s.endColumn) / 2);
}

// The order of the arguments matters: b must be the left head and c the right one. With the stroke
// at column 100, heads centred at 89 and 111 qualify when c's position equals b's or is one more.
// Both comparisons with the stroke are strict, so a head centred on it fits neither side and no
// head pairs with itself.
bool IsCrossPair(int32_t stem, int32_t b, int32_t c) {
    const NoteheadObject& hb = HeadAt(b);
    const NoteheadObject& hc = HeadAt(c);
    const int32_t mb = int32_t((int64_t(hb.x0) + hb.x1) / 2), mc = int32_t((int64_t(hc.x0) + hc.x1) / 2);
    const int32_t ms = StemMeanX(stem);
    return mb < ms && ms < mc && (hc.position == hb.position || hc.position == hb.position + 1);
}

bool StemHasCrossPair(int32_t stemNode) {
    NoteheadPartner heads[kNoteheadPartnerLimit];
    const int32_t n = CollectNoteheadPartners(stemNode, heads);
    for (int32_t i = 0; i < n; i++)
        if (heads[i].relation == 9 || heads[i].relation == 10) return false;
    const int32_t stem = NodeAt(stemNode).index;
    // Each pair is tried both ways round, because the heads come sorted by row while IsCrossPair
    // wants the left one first.
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j < n; j++)
            if (IsCrossPair(stem, heads[i].index, heads[j].index)) return true;
    return false;
}

// Unlike StemHasCrossPair this does not rule out strokes with heads at their ends. Later pairs
// overwrite earlier ones, and the mean is truncated: rows 200 and 211 give 205.
int32_t CrossPairRow(int32_t stemNode) {
    NoteheadPartner heads[kNoteheadPartnerLimit];
    const int32_t n = CollectNoteheadPartners(stemNode, heads);
    const int32_t stem = NodeAt(stemNode).index;
    int32_t r = -1;
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j < n; j++)
            if (IsCrossPair(stem, heads[i].index, heads[j].index))
                r = int32_t((int64_t(HeadAt(heads[i].index).row) + HeadAt(heads[j].index).row) / 2);
    return r;
}

// Relation 10 puts a head at the stroke's bottom and 9 at its top. The lowest score wins at each
// end, and the better end decides: bottom 300 against top 500 means upward, while a tie means
// downward. The row y matters only when no head sits at either end.
bool IsStemUpward(int32_t y, int32_t stemNode) {
    int32_t bottom = -1, top = -1, bottomScore = 0, topScore = 0;
    for (int32_t e = 0; e < GraphEdgeCount(stemNode); e++) {
        const GraphNode& partner = NodeAt(GraphEdgePartner(stemNode, e));
        const int32_t r = GraphEdgeRelation(stemNode, e);
        if (partner.kind != kHeadKind || (r != 9 && r != 10)) continue;
        const int32_t score = GetNoteheadScore(partner.index);
        int32_t& best = r == 10 ? bottom : top;
        int32_t& bestScore = r == 10 ? bottomScore : topScore;
        if (best < 0 || score < bestScore) best = partner.index, bestScore = score;
    }
    if (bottom >= 0) return top < 0 || bottomScore < topScore;
    if (top >= 0) return false;
    // Without end heads the stroke counts as upward when its middle lies above row y, that is, at
    // a smaller row.
    const StemStrokeObject& s = StemStrokeAt(NodeAt(stemNode).index);
    return (int64_t(s.startRow) + s.endRow) / 2 < y;
}

bool IsWeakStem(int32_t stemNode) {
    return !StemHasCrossPair(stemNode) && IsStemStrokeSolid(NodeAt(stemNode).index) &&
           HasFreeStemEnd(stemNode);
}

// A head beside an upward stem (or below a downward one, mirrored) belongs to
// it only as the second head of a second: the stem's other head, touched on
// the near side, one position away, or at the same position on a cross stem.
static bool HeadBesideStemFits(int32_t head, int32_t stemNode, int32_t nearSide) {
    const NoteheadObject& h = HeadAt(head);
    // Type 4 heads get no exception for seconds, so one on the wrong side of its stroke is always
    // refused.
    if (h.type == 4) return false;
    const bool cross = StemHasCrossPair(stemNode);
    NoteheadPartner heads[kNoteheadPartnerLimit];
    const int32_t n = CollectNoteheadPartners(stemNode, heads);
    for (int32_t i = 0; i < n; i++) {
        // Only heads that see the stroke on nearSide count, which puts them across the stroke from
        // the head being judged.
        if (heads[i].backRelation != nearSide) continue;
        const int32_t d = HeadAt(heads[i].index).position - h.position;
        if (std::abs(d) == 1 || (d == 0 && cross)) return true;
    }
    return false;
}

// A cross stroke is two voices' stems run together: the upper voice's rises
// from the pair, the lower voice's falls from it, and the final passes split
// it there. A head beside it is judged by the part it will join, so that the
// upper voice's other heads live until the split.
static bool StemUpwardBeside(int32_t y, int32_t stemNode) {
    // With a pair split at row 205, a head at row 180 sees an upward stroke and one at row 230 a
    // downward one.
    if (StemHasCrossPair(stemNode)) return y <= CrossPairRow(stemNode);
    return IsStemUpward(y, stemNode);
}

int32_t NoteheadRelationStep(int32_t deleteFlag, int32_t node) {
    const GraphNode& n = NodeAt(node);
    const int32_t head = n.index;
    const NoteheadObject& h = HeadAt(head);
    // Heads of other types need no stroke, so this rule lets them stand.
    if (h.type != 0 && h.type != 1 && h.type != 4) return 0;
    const int32_t left = GraphBestPartner(kStemKind, 4, kHeadKind, head);
    const int32_t right = GraphBestPartner(kStemKind, 6, kHeadKind, head);
    // One stroke on either side is enough to start with, but each stroke found must then pass its
    // own side's test, so a wrong one on the right removes a head that has a good one on the left.
    bool keep = left >= 0 || right >= 0;
    // An upward stroke belongs on its head's right. One found on the left is accepted only if
    // another head, with the stroke on its own right (6), makes this head half of a second.
    if (keep && left >= 0) {
        const int32_t l = GraphFindNode(kStemKind, left);
        if (StemUpwardBeside(h.row, l) && !HeadBesideStemFits(head, l, 6)) keep = false;
    }
    if (keep && right >= 0) {
        const int32_t r = GraphFindNode(kStemKind, right);
        if (!StemUpwardBeside(h.row, r) && !HeadBesideStemFits(head, r, 4)) keep = false;
    }
    if (keep) return 0;
    RemoveNode(node, deleteFlag);
    return 1;
}

int32_t BeamRowAtColumn(int32_t beam, int32_t x) {
    const ThickStrokeObject& b = ThickStrokeAt(beam);
    const int64_t span = int64_t(b.x1) - b.x0;
    if (span == 0) return b.y0;  // ends on one column: flat at its start row
    // The product is taken in 64 bits. From (100, 50) to (200, 70), column 113 gives 50 + 260/100,
    // rounded to 53. Columns beyond the ends are not clamped but follow the same slope.
    return b.y0 + int32_t(RoundDiv((int64_t(x) - b.x0) * (int64_t(b.y1) - b.y0), span));
}

// Searches along one stroke for a beam with its flag clear, level by level. The relation pair is
// handed down unchanged, so each beam reached is measured from the same end and in the same
// direction. The depth limit also bounds the recursion, since only the current beam is excluded
// and not those passed on the way.
bool FindBeamChain(int32_t beamNode, int32_t stemNode, int32_t relation, int32_t backRelation,
                   int32_t depth) {
    if (depth <= 0) return false;
    const int32_t beam = NodeAt(beamNode).index;
    const ObjectPoint end = relation == 4 ? GetThickStrokeStart(beam) : GetThickStrokeEnd(beam);
    const int32_t xs = StemMeanX(NodeAt(stemNode).index);
    int32_t kept[kChainBeamsPerLevel];
    int32_t count = 0;
    for (int32_t e = 0; e < GraphEdgeCount(stemNode) && count < kChainBeamsPerLevel; e++) {
        const int32_t partner = GraphEdgePartner(stemNode, e);
        if (GraphEdgeWeight(stemNode, e) <= 0 || partner == beamNode || NodeAt(partner).kind != kBeamKind)
            continue;
        const int32_t cy = BeamRowAtColumn(NodeAt(partner).index, xs);
        // Back relation 1 means the beam sits at the stroke's top, so only beams at or above its
        // end row qualify; 3 is the mirror case. The lower gap limit then drops beams at nearly
        // the same row.
        if ((backRelation == 1 && cy > end.row) || (backRelation == 3 && cy < end.row)) continue;
        const int64_t gap = std::llabs(int64_t(end.row) - cy);
        if (std::llabs(int64_t(end.column) - xs) < Dp(kChainReachPct) && gap >= Dp(kChainGapLowPct) &&
            gap <= Dp(kChainGapHighPct))
            kept[count++] = partner;
    }
    // Direct neighbours are all tested before the search goes deeper, so a near clear beam ends it
    // without recursion.
    for (int32_t k = 0; k < count; k++)
        if (IsShortThickStroke(NodeAt(kept[k]).index) == 0) return true;
    for (int32_t k = 0; k < count; k++)
        if (FindBeamChain(kept[k], stemNode, relation, backRelation, depth - 1)) return true;
    return false;
}

// A flagged beam needs a stroke at one end and a chain to a clear beam. An unflagged one needs
// strokes at both ends, or one end and the thick beam exception. A single weak stem among its
// partners removes either sort.
int32_t BeamRelationStep(int32_t deleteFlag, int32_t node) {
    const int32_t beam = NodeAt(node).index;
    const bool flagged = IsShortThickStroke(beam) != 0;
    bool weak = false, lastGood = false, leftStem = false, rightStem = false, chain = false;
    for (int32_t e = 0; e < GraphEdgeCount(node); e++) {
        const int32_t partner = GraphEdgePartner(node, e);
        const int32_t weight = GraphEdgeWeight(node, e);
        if (weight <= 0 || NodeAt(partner).kind != kStemKind) continue;
        const int32_t r = GraphEdgeRelation(node, e);
        weak = weak || IsWeakStem(partner);
        // Overwritten at each stroke, so after the loop it speaks for the last stroke edge of
        // positive weight, unlike the flags around it, which accumulate.
        lastGood = weight < kCheapEdgeWeight;
        rightStem = rightStem || r == 6;
        leftStem = leftStem || r == 4;
        if (flagged && (r == 4 || r == 6) && !chain)
            chain = FindBeamChain(node, partner, r, GraphBackRelation(node, e), kChainDepth);
    }
    const ThickStrokeObject& b = ThickStrokeAt(beam);
    // The exception asks for length, a cheap last edge, a low cost and real thickness at once.
    // With a line thickness of 3 and a space of 22 the integer division gives 3 + 4, so the beam
    // must be at least 8 thick.
    const bool thick = int64_t(b.x1) - b.x0 > Dp(kThickBeamLengthPct) && lastGood &&
                       b.cost < kWellScoredBeam && b.thickness > LineThickness + DominantSpace / 5;
    const bool remove = weak || (!leftStem && !rightStem) ||
                        (!flagged && (!leftStem || !rightStem) && !thick) || (flagged && !chain);
    if (!remove) return 0;
    RemoveNode(node, deleteFlag);
    return 1;
}

int32_t LedgerRelationStep(int32_t deleteFlag, int32_t node) {
    for (int32_t e = 0; e < GraphEdgeCount(node); e++) {
        if (GraphEdgeWeight(node, e) <= 0) continue;
        const int32_t kind = NodeAt(GraphEdgePartner(node, e)).kind;
        // Another ledger counts only through relation 7; ledgers linked in a different way do not
        // keep each other alive.
        if (kind == kHeadKind || (kind == kLedgerKind && GraphEdgeRelation(node, e) == 7)) return 0;
    }
    RemoveNode(node, deleteFlag);
    return 1;
}

// Whether the node has a partner of the kind over an edge of positive weight.
static bool HasPartnerOfKind(int32_t node, int32_t kind) {
    for (int32_t e = 0; e < GraphEdgeCount(node); e++)
        if (GraphEdgeWeight(node, e) > 0 && NodeAt(GraphEdgePartner(node, e)).kind == kind) return true;
    return false;
}

static bool StemKept(int32_t node) {
    NoteheadPartner heads[kNoteheadPartnerLimit];
    const int32_t n = CollectNoteheadPartners(node, heads);
    for (int32_t i = 0; i < n; i++)
        if (heads[i].relation == 9 || heads[i].relation == 10) return true;
    // None of the collected heads is at an end here, so what remains is whether the stroke passes
    // between the heads of a second.
    return StemHasCrossPair(node);
}

// A flag without a stroke is kept; what removes it is a link of positive weight to a weak stem.
static bool FlagKept(int32_t node) {
    for (int32_t e = 0; e < GraphEdgeCount(node); e++) {
        const int32_t partner = GraphEdgePartner(node, e);
        if (GraphEdgeWeight(node, e) > 0 && NodeAt(partner).kind == kStemKind && IsWeakStem(partner))
            return false;
    }
    return true;
}

void RelationFixedPointStep(int32_t node, void* user) {
    if (!user) RaiseEngineFatal("a relation step without its delete flag");
    const int32_t deleteFlag = *static_cast<const int32_t*>(user);
    const GraphNode& n = NodeAt(node);
    const int32_t kind = n.kind, index = n.index;
    bool keep = true;
    switch (kind) {
    case kStemKind: keep = StemKept(node); break;
    // These three rules remove the node themselves, so the step returns at once instead of
    // reaching the shared removal below.
    case kHeadKind: NoteheadRelationStep(deleteFlag, node); return;
    case kBeamKind: BeamRelationStep(deleteFlag, node); return;
    case kLedgerKind: LedgerRelationStep(deleteFlag, node); return;
    // A kind that matches none of the tests below keeps its node. Type 140 needs both a bar line
    // and another 140.
    default:
        if (IsFlagCode(kind))
            keep = FlagKept(node);
        else if (IsMarkCode(kind))
            keep = HasPartnerOfKind(node, kHeadKind) || HasPartnerOfKind(node, kStemKind);
        else if (kind == 140)
            keep = HasPartnerOfKind(node, kBarKind) && HasPartnerOfKind(node, 140);
        else if (kind == 150)
            keep = GraphBestPartnerWhere(IsNoteheadOrType40To47, kind, index).kind >= 0;
    }
    if (!keep) RemoveNode(node, deleteFlag);
}

// The last walk is the one that removes nothing, so the answer is at least 1. Each earlier walk
// took out a node, which is why the loop ends.
int32_t RunRelationFixedPoint(int32_t deleteFlag) {
    int32_t walks = 0;
    do {
        AssociationChanged = 0;
        GraphForEachNode(RelationFixedPointStep, &deleteFlag);
        walks++;
    } while (AssociationChanged != 0);
    return walks;
}

}  // namespace engine
