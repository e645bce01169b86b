// conflictpruning.cpp: conflict pruning and the final passes (see conflictpruning.h).
// After PruneGraphConflicts: no conflict link and no competing stems, heads or
// beams are left in the graph, and every node passes its relation rule.
#include "engine/assembly/conflictpruning.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/assembly/graph.h"
#include "engine/assembly/objectpoints.h"
#include "engine/assembly/pairverdicts.h"
#include "engine/assembly/relationpasses.h"
#include "engine/assembly/relationscoring.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/units.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"

namespace engine {

// Settles conflicts between exclusive readings in the association graph. Each cycle walks the
// nodes to fill the shared Conflicts list, sorts it by confidence, then removes nodes or cuts
// links from the top down. The relation passes run again between cycles, since a removal can leave
// neighbours that no longer pass their rule. FinalPassFlag changes what the walks collect: while
// it is 0, stems with a cross pair are spared most rules. RunGraphFinalPasses therefore splits
// those stems and shares out heads first, and only then sets the flag and prunes with deletion.
ConflictList Conflicts;
int32_t FinalPassFlag;

// Caps a head's stems in NoteheadConflicts and a stem's beams and flags in SplitCrossStem; edges
// beyond it are passed over.
static const int32_t kStemPartnerLimit = 30;
static const int32_t kBeamPartnerLimit = 10;
static const int32_t kHeadOnBeamPct = 125;        // a head this near its own stem's beam lies on it
static const int32_t kSplitGapPct = 25;           // heads this near the split row go by their side
static const int32_t kSharedHeadsClearPct = 150;  // stems sharing heads reach this far past them
static const double kImprobable = 0.5;

// Falls as p rises: 0.2 gives ln 4 = 1.39, 0.5 gives 0 and 0.8 gives -1.39. The result is finite
// only for p strictly between 0 and 1.
double LogOdds(double p) { return std::log(1 / p - 1); }
// A largest score of 3.0 gives 2.6, so a 2.7 is decided in the same cycle and a 2.0 waits. For
// scores from 0 up the result lies below the largest, so the top record always qualifies.
double ConflictThreshold(double largestScore) { return 0.9 * largestScore - 0.1; }

static void AppendConflict(const ConflictRecord& r) {
    if (Conflicts.count == Conflicts.capacity) {
        // Capacity grows by a fixed step; the first append finds no array and allocates one
        // instead of resizing.
        const int32_t grown = Conflicts.capacity + kConflictListStep;
        const int ok =
            Conflicts.records
                ? ArenaResizeArray(&Conflicts.records, sizeof(ConflictRecord), Conflicts.capacity, grown)
                : ArenaAllocZeroed(&Conflicts.records, int64_t(grown) * sizeof(ConflictRecord));
        if (!ok) RaiseEngineFatal("no memory for the conflict list");
        Conflicts.capacity = grown;
    }
    Conflicts.records[Conflicts.count++] = r;
}

// Records the less probable node as the one to remove. With 0.8 against 0.5 the second goes, at a
// score of |-1.39 - 0| = 1.39. On equal probabilities nodeA goes, so the order of the arguments
// matters to callers.
void AddNodeConflict(int32_t nodeA, int32_t nodeB) {
    const double pA = ObjectProbability(nodeA), pB = ObjectProbability(nodeB);
    AppendConflict({0, pB < pA ? nodeB : nodeA, -1, std::fabs(LogOdds(pA) - LogOdds(pB))});
}

// Decides between two stems of one head by the weakest of four values: the two links and the two
// stems. If a link is strictly the weakest, that link is cut; otherwise the stems compete as
// objects.
void AddLinkConflict(int32_t head, int32_t stemK, int32_t stemM) {
    const int32_t wK = GraphEdgeWeightTo(head, stemK), wM = GraphEdgeWeightTo(head, stemM);
    // The weakest-link rule needs real link costs; without them the stems
    // compete as objects.
    if (wK <= 1 || wM <= 1) {
        AddNodeConflict(stemK, stemM);
        return;
    }
    const double pK = ObjectProbability(stemK), pM = ObjectProbability(stemM);
    // Turns a link cost into a probability that falls as the weight grows. Weights 3072 and 1024
    // give u = 0.25 and v = 0.5; with pK 0.8 and pM 0.6 the link to stemK is cut, scored |ln 3 -
    // 0| = 1.10.
    const double u = 1024.0 / (wK + 1024), v = 1024.0 / (wM + 1024);
    if (u < pK && u < v && u < pM)
        AppendConflict({1, head, stemK, std::fabs(LogOdds(u) - LogOdds(std::min(v, pM)))});
    else if (v < pM && v < u && v < pK)
        AppendConflict({1, head, stemM, std::fabs(LogOdds(v) - LogOdds(std::min(u, pK)))});
    else
        AddNodeConflict(stemK, stemM);
}

// The fixed order of nodes, used to pick one end of a conflict link and to break ties between
// equal scores.
static bool KindIndexLess(const GraphNode& a, const GraphNode& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.index < b.index;
}

void CollectConflictLinks(int32_t node, void*) {
    for (int32_t e = 0; e < GraphEdgeCount(node); e++) {
        if (GraphEdgeRelation(node, e) != kConflictLink) continue;
        const int32_t partner = GraphEdgePartner(node, e);
        // A link is met from both of its ends; recording it only from the end that is later in the
        // order keeps it to one record. That end is passed first, so it is the one removed on
        // equal probabilities.
        if (KindIndexLess(NodeAt(partner), NodeAt(node))) AddNodeConflict(node, partner);
    }
}

// StemConflicts uses this to spare a head that has stems both ways from the rule on differing head
// types.
bool HasUpAndDownStems(int32_t headNode) {
    const int32_t y = HeadAt(NodeAt(headNode).index).row;
    bool up = false, down = false;
    for (int32_t e = 0; e < GraphEdgeCount(headNode); e++) {
        const int32_t partner = GraphEdgePartner(headNode, e);
        if (NodeAt(partner).kind != kStemKind) continue;
        (IsStemUpward(y, partner) ? up : down) = true;
    }
    return up && down;
}

// A stem partner with its relation as seen from the head, so equal relations mean the same side.
struct StemOfHead {
    int32_t node, relation;
};

static bool RowsOverlap(int32_t stemA, int32_t stemB) {
    const StemStrokeObject& a = StemStrokeAt(stemA);
    const StemStrokeObject& b = StemStrokeAt(stemB);
    // Both ends are inclusive: rows 10-50 and 50-90 overlap, 10-50 and 51-90 do not.
    return a.endRow >= b.startRow && b.endRow >= a.startRow;
}

// Whether a stem holds a head besides the given one.
static bool HasOtherHead(int32_t stemNode, int32_t head) {
    int32_t heads[kNoteheadPartnerLimit];
    const int32_t n =
        GraphPartnersOfKind(kHeadKind, heads, kNoteheadPartnerLimit, kStemKind, NodeAt(stemNode).index);
    for (int32_t k = 0; k < n; k++)
        if (heads[k] != head) return true;
    return false;
}

// Finds stems that compete for one head. Two stems in the same relation with overlapping rows
// compete as objects in every pass. The final rules also set each pair of the head's stems against
// each other, whatever their side, once one of those stems holds another head.
static void NoteheadConflicts(int32_t node) {
    StemOfHead stems[kStemPartnerLimit];
    int32_t n = 0;
    for (int32_t e = 0; e < GraphEdgeCount(node) && n < kStemPartnerLimit; e++) {
        const int32_t partner = GraphEdgePartner(node, e);
        if (GraphEdgeWeight(node, e) > 0 && NodeAt(partner).kind == kStemKind)
            stems[n++] = {partner, GraphEdgeRelation(node, e)};
    }
    for (int32_t j = 1; j < n; j++)
        for (int32_t i = 0; i < j; i++) {
            if (stems[i].relation != stems[j].relation) continue;
            // Before the final passes a stem with a cross pair is left out, because SplitCrossStem
            // still has to divide it.
            const bool compete =
                FinalPassFlag || (!StemHasCrossPair(stems[i].node) && !StemHasCrossPair(stems[j].node));
            if (compete && RowsOverlap(NodeAt(stems[i].node).index, NodeAt(stems[j].node).index))
                AddNodeConflict(stems[j].node, stems[i].node);
        }
    if (!FinalPassFlag || n < 2) return;
    const int32_t head = NodeAt(node).index;
    bool shared = false;
    for (int32_t k = 0; k < n && !shared; k++) shared = HasOtherHead(stems[k].node, head);
    // When no stem holds another head, stems on opposite sides may both stay: a single head can
    // carry one up and one down.
    if (!shared) return;
    for (int32_t j = 1; j < n; j++)
        for (int32_t i = 0; i < j; i++) AddLinkConflict(node, stems[j].node, stems[i].node);
}

// Finds heads that cannot share this stem and heads lying on its beams. The exemption for a cross
// pair covers only the rule on head types; the rules on stem ends and beams hold in every pass.
static void StemConflicts(int32_t node) {
    const bool crossing = FinalPassFlag ? false : StemHasCrossPair(node);
    NoteheadPartner heads[kNoteheadPartnerLimit];
    const int32_t n = CollectNoteheadPartners(node, heads);
    const int32_t stem = NodeAt(node).index;
    int32_t beams[kBeamPartnerLimit];
    const int32_t beamCount = GraphPartnersOfKind(kBeamKind, beams, kBeamPartnerLimit, kStemKind, stem);
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j < i; j++) {
            const int32_t ti = HeadAt(heads[i].index).type, tj = HeadAt(heads[j].index).type;
            // Types 0 and 4 may stand together on one stem; other differing types may not.
            const bool zeroAndFour = (ti == 0 && tj == 4) || (ti == 4 && tj == 0);
            if (ti != tj && !zeroAndFour && !crossing && !HasUpAndDownStems(heads[i].node) &&
                !HasUpAndDownStems(heads[j].node))
                AddNodeConflict(heads[i].node, heads[j].node);
            const int32_t ri = heads[i].relation, rj = heads[j].relation;
            // Relations 9 and 10 place a head at the stem's top and bottom end, as ReattachStemEnd
            // links them. One stem cannot have an end head at both.
            if ((ri == 9 && rj == 10) || (ri == 10 && rj == 9)) AddNodeConflict(heads[i].node, heads[j].node);
        }
    const StemStrokeObject& s = StemStrokeAt(stem);
    // The stem may lean, so its middle column stands for it; the sum is widened so that it cannot
    // overflow.
    const int32_t xs = int32_t((int64_t(s.startColumn) + s.endColumn) / 2);
    for (int32_t i = 0; i < n; i++)
        for (int32_t k = 0; k < beamCount; k++) {
            const int32_t by = BeamRowAtColumn(beams[k], xs);
            const int32_t stave = NearestStave(by, xs);
            // Compares rows at the stem's own column, since a sloping beam's row depends on where
            // it is read. The less probable of head and beam is recorded for removal.
            if (std::llabs(int64_t(by) - HeadAt(heads[i].index).row) < Sq(stave, kHeadOnBeamPct))
                AddNodeConflict(heads[i].node, GraphFindNode(kBeamKind, beams[k]));
        }
}

void CollectKindConflicts(int32_t node, void*) {
    const int32_t kind = NodeAt(node).kind;
    if (kind == kStemKind) StemConflicts(node);
    if (kind == kHeadKind) NoteheadConflicts(node);
}

// Node records carry nodeB = -1, which must not index the graph; they get a fixed node of kind -1
// to compare by.
static const GraphNode& SortNode(int32_t node) {
    static const GraphNode kNone = {-1, -1, nullptr, 0, 0, 0, 0};
    return node < 0 ? kNone : NodeAt(node);
}

void SortConflicts() {
    std::sort(Conflicts.records, Conflicts.records + Conflicts.count,
              [](const ConflictRecord& a, const ConflictRecord& b) {
                  // std::sort does not keep the order of equal elements, so ties run on through
                  // both nodes and the record type. Otherwise equal scores could be decided in a
                  // different order.
                  if (a.score != b.score) return a.score > b.score;
                  const GraphNode &a1 = SortNode(a.nodeA), &b1 = SortNode(b.nodeA);
                  if (a1.kind != b1.kind || a1.index != b1.index) return KindIndexLess(a1, b1);
                  const GraphNode &a2 = SortNode(a.nodeB), &b2 = SortNode(b.nodeB);
                  if (a2.kind != b2.kind || a2.index != b2.index) return KindIndexLess(a2, b2);
                  return a.isLink < b.isLink;
              });
}

// Marks the neighbours, not the node itself. It has to run before the removal or the cut, while
// the edges are still there to follow.
static void MarkPartnersTouched(int32_t node) {
    const GraphNode& n = NodeAt(node);
    for (int32_t e = 0; e < n.edgeCount; e++) NodeAt(n.edges[e].partner).markB = 1;
}

int32_t ResolveConflictCycle(int32_t deleteFlag) {
    Conflicts.count = 0;
    GraphForEachNode(CollectConflictLinks, nullptr);
    GraphForEachNode(CollectKindConflicts, nullptr);
    if (Conflicts.count == 0) return 0;
    SortConflicts();
    // Relies on the sort: record 0 holds the largest score, and the loop below can stop at the
    // first one under the threshold.
    const double t = ConflictThreshold(Conflicts.records[0].score);
    // Marks last for one cycle only. With all of them cleared, the top record is never skipped, so
    // a cycle that collects anything also changes the graph.
    for (int32_t i = 0; i < Graph.count; i++) Graph.nodes[i].markB = 0;
    for (int32_t k = 0; k < Conflicts.count && Conflicts.records[k].score >= t; k++) {
        const ConflictRecord r = Conflicts.records[k];
        if (r.isLink) {
            // A cut needs both ends untouched, while a removal looks only at the node to be
            // removed. A skipped record is not lost: if its conflict still exists, the next cycle
            // collects it again with fresh probabilities.
            if (NodeAt(r.nodeA).markB || NodeAt(r.nodeB).markB) continue;
            MarkPartnersTouched(r.nodeA);
            MarkPartnersTouched(r.nodeB);
            GraphUnlinkNodes(r.nodeA, r.nodeB);
        } else {
            if (NodeAt(r.nodeA).markB) continue;
            MarkPartnersTouched(r.nodeA);
            GraphRemoveNode(r.nodeA, deleteFlag);
        }
    }
    return Conflicts.count;
}

// The relation passes come first so that conflicts are collected from a graph whose nodes pass
// their rules. The loop ends when a cycle collects nothing, not when it merely decides nothing.
void PruneGraphConflicts(int32_t deleteFlag) {
    RunRelationFixedPoint(deleteFlag);
    while (ResolveConflictCycle(deleteFlag) > 0) RunRelationFixedPoint(deleteFlag);
}

void RemoveImprobableNode(int32_t node, void*) {
    // The comparison is strict, so a node at exactly 0.5 stays. Removal here always passes the
    // delete flag.
    if (ObjectProbability(node) < kImprobable) GraphRemoveNode(node, 1);
}

// A relation of 0 means that the evaluator found no link, and nothing is added.
static void LinkVerdict(const PairVerdict& v, int32_t kindA, int32_t a, int32_t kindB, int32_t b) {
    if (v.relationAB != 0) GraphLinkObjects(v.relationAB, v.relationBA, v.weight, kindA, a, kindB, b);
}

// Replaces a stem that has a cross pair by two stems divided at the pair's row, then links its
// heads, beams and flags anew. Partners are gathered before the split, because removing the node
// takes its edges away.
void SplitCrossStem(int32_t node, void*) {
    if (NodeAt(node).kind != kStemKind || !StemHasCrossPair(node)) return;
    const int32_t stem = NodeAt(node).index;
    NoteheadPartner heads[kNoteheadPartnerLimit];
    const int32_t n = CollectNoteheadPartners(node, heads);
    const int32_t r = CrossPairRow(node);
    // A copy, not a reference, so the checks read the stroke as it was before the split.
    const StemStrokeObject s = StemStrokeAt(stem);
    // Both parts must hold a row; heads beside a stroke lie within it.
    if (r < s.startRow || r >= s.endRow) return;
    const int32_t gap = Sq(NearestStave(r, s.startColumn), kSplitGapPct);
    // Keeps kind and index rather than node numbers, which is what the evaluators and
    // GraphLinkObjects take.
    ObjectKind partners[kStemPartnerLimit];
    int32_t partnerCount = 0;
    for (int32_t e = 0; e < GraphEdgeCount(node) && partnerCount < kStemPartnerLimit; e++) {
        const GraphNode& p = NodeAt(GraphEdgePartner(node, e));
        if (GraphEdgeWeight(node, e) > 0 && (p.kind == kBeamKind || IsFlagCode(p.kind)))
            partners[partnerCount++] = {p.kind, p.index};
    }
    const StemStrokeSplit split = SplitStemStroke(stem, r);
    GraphRemoveNode(node, 0);
    GraphAddNode(kStemKind, split.upper);
    GraphAddNode(kStemKind, split.lower);
    for (int32_t i = 0; i < n; i++) {
        const int32_t row = HeadAt(heads[i].index).row;
        // With r = 140 and gap = 5, rows up to 135 go to the upper part and rows from 145 to the
        // lower. Between them a head whose stem is on its right (relation 6) goes to the upper
        // part.
        const bool upper = row <= r - gap || (row < r + gap && heads[i].backRelation == 6);
        const int32_t part = upper ? split.upper : split.lower;
        PairVerdict v;
        // The old link is not carried over: the head is judged against its new part and may end up
        // without a link.
        NoteheadStrokeEvaluator(&v, heads[i].index, part);
        LinkVerdict(v, kHeadKind, heads[i].index, kStemKind, part);
    }
    for (int32_t k = 0; k < partnerCount; k++)
        for (const int32_t part : {split.upper, split.lower}) {
            PairVerdict v;
            if (partners[k].kind == kBeamKind)
                BeamStrokeEvaluator(&v, partners[k].index, part);
            else
                v = FlagStrokeVerdict(partners[k].index, part);
            LinkVerdict(v, partners[k].kind, partners[k].index, kStemKind, part);
        }
}

// Moves the stem's outermost head onto its end: relinked as the head at the
// stroke's bottom (seen from a stem on its right) or top (a stem on its left),
// the stroke shortened to the head's row when it ran past it.
static void ReattachStemEnd(int32_t stemNode, bool lowerEnd) {
    NoteheadPartner heads[kNoteheadPartnerLimit];
    const int32_t n = CollectNoteheadPartners(stemNode, heads);
    if (n == 0) return;
    // Relies on the partners being ordered from top to bottom.
    const NoteheadPartner h = lowerEnd ? heads[n - 1] : heads[0];
    const int32_t stem = NodeAt(stemNode).index;
    GraphUnlinkNodes(h.node, stemNode);
    GraphLinkObjects(lowerEnd ? 6 : 4, lowerEnd ? 10 : 9, h.weight, kHeadKind, h.index, kStemKind, stem);
    StemStrokeObject& s = StemStrokes[stem];
    const int32_t row = HeadAt(h.index).row;
    // The stroke is only ever shortened: on rows 100-200 a lowest head at 180 moves the end to
    // 180, while one at 205 leaves it alone.
    if (row > s.startRow && row < s.endRow) (lowerEnd ? s.endRow : s.startRow) = row;
}

// A head held by both stems leaves the one it is worse linked to.
static void CutWorseLink(const NoteheadPartner& onB, const NoteheadPartner& onC, int32_t bNode,
                         int32_t cNode) {
    // A larger weight is a worse link: 300 on b against 200 on c cuts b. Equal weights cut c.
    GraphUnlinkNodes(onB.node, onC.weight < onB.weight ? bNode : cNode);
}

// Gives each shared head to one stem by position. The top head of b stays with b, otherwise the
// lowest head of c stays with c, and heads between go by weight. Ends are reattached last, since
// they depend on which heads remain.
static void RepartitionSharedNoteheads(const NoteheadPartner* lb, int32_t nb, const NoteheadPartner* lc,
                                       int32_t nc, int32_t bNode, int32_t cNode) {
    for (int32_t i = 0; i < nb; i++)
        for (int32_t j = 0; j < nc; j++) {
            if (lb[i].index != lc[j].index) continue;
            if (i == 0)
                GraphUnlinkNodes(lb[i].node, cNode);
            else if (j == nc - 1)
                GraphUnlinkNodes(lb[i].node, bNode);
            else
                CutWorseLink(lb[i], lc[j], bNode, cNode);
        }
    ReattachStemEnd(bNode, true);
    ReattachStemEnd(cNode, false);
}

// Handles a head with one stem on its right (b) and one on its left (c) where at least one of them
// holds several heads. Two stems that hold only this head are left as they are.
void ResolveSharedNoteheads(int32_t node, void*) {
    if (NodeAt(node).kind != kHeadKind) return;
    const int32_t head = NodeAt(node).index;
    const int32_t b = GraphBestPartner(kStemKind, 6, kHeadKind, head);
    const int32_t c = GraphBestPartner(kStemKind, 4, kHeadKind, head);
    if (b < 0 || c < 0) return;
    const int32_t bNode = GraphFindNode(kStemKind, b), cNode = GraphFindNode(kStemKind, c);
    NoteheadPartner lb[kNoteheadPartnerLimit], lc[kNoteheadPartnerLimit];
    const int32_t nb = CollectNoteheadPartners(bNode, lb), nc = CollectNoteheadPartners(cNode, lc);
    if ((nb <= 1 && nc <= 1) || nb == 0 || nc == 0) return;
    const int32_t highest = std::min(HeadAt(lb[0].index).row, HeadAt(lc[0].index).row);
    const int32_t lowest = std::max(HeadAt(lb[nb - 1].index).row, HeadAt(lc[nc - 1].index).row);
    // Rows grow downwards, so b must rise clear above the highest head and c must run clear below
    // the lowest. Otherwise the pattern is not two opposed stems and nothing is changed.
    const int32_t clear = Dp(kSharedHeadsClearPct);
    if (int64_t(highest) - StemStrokeAt(b).startRow < clear ||
        int64_t(StemStrokeAt(c).endRow) - lowest < clear)
        return;
    // True if no head's best stem on either side is a third one. Only then are the stems divided
    // by position; otherwise only the shared links are settled by weight.
    auto onlyTheseStems = [&](const NoteheadPartner* list, int32_t count) {
        for (int32_t k = 0; k < count; k++) {
            const int32_t right = GraphBestPartner(kStemKind, 6, kHeadKind, list[k].index);
            const int32_t left = GraphBestPartner(kStemKind, 4, kHeadKind, list[k].index);
            if ((right >= 0 && right != b) || (left >= 0 && left != c)) return false;
        }
        return true;
    };
    if (onlyTheseStems(lb, nb) && onlyTheseStems(lc, nc)) {
        RepartitionSharedNoteheads(lb, nb, lc, nc, bNode, cNode);
        return;
    }
    for (int32_t i = 0; i < nb; i++)
        for (int32_t j = 0; j < nc; j++)
            if (lb[i].index == lc[j].index) CutWorseLink(lb[i], lc[j], bNode, cNode);
}

void RunGraphFinalPasses() {
    // Splitting comes first so that the sharing step sees the new stems. Both must precede the
    // flag, which ends the exemption for cross pairs and would set such a stem's heads against
    // each other.
    GraphForEachNode(SplitCrossStem, nullptr);
    GraphForEachNode(ResolveSharedNoteheads, nullptr);
    FinalPassFlag = 1;
    PruneGraphConflicts(1);
}

void ReleaseRelationPassState() {
    ArenaFree(&Conflicts.records);
    // Clears the capacity along with the pointer, so that the next append allocates instead of
    // writing through a freed array.
    Conflicts = {};
    AssociationChanged = 0;
    FinalPassFlag = 0;
}

}  // namespace engine
