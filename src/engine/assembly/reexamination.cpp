// reexamination.cpp: the second look at unreliable objects (see reexamination.h).
#include "engine/assembly/reexamination.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>
#include <cstdlib>

#include "engine/assembly/conflictpruning.h"
#include "engine/assembly/graph.h"
#include "engine/assembly/relationpasses.h"
#include "engine/assembly/relationscoring.h"
#include "engine/core/arena.h"
#include "engine/core/bitimage.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/outlines.h"
#include "engine/core/units.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/objectoutlines.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/symbolcandidates.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"

namespace engine {

namespace {

// Prunes conflicts from the relation graph, marks doubtful objects through markA, erases the
// unmarked ones and hands marked ones on as candidate regions. Control enters at
// RunRelationPasses, whose order matters: heads, curves and barlines are flagged first, then the
// stems are judged, which can set or clear a head's mark, and only then do the erasure and the
// candidates read the marks. Unreliable stems and their heads travel through the shared gPairs
// list, filled before the erasure and turned into candidate pairs after it. The graph snapshot
// taken at the start is restored at the end.
constexpr int32_t kShortCurvePct = 300;
// The comparisons are strict, so a link of exactly 0.9 does not count as sure.
constexpr double kSureLink = 0.9;

// The pairs of unreliable stems and their unsupported heads. One stem adds a
// pair per such head, so the list grows with the pairs rather than being held
// to the number of stems.
struct PairList {
    StemNoteheadPair* pairs = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
// Outlives the pass, so the pairs can still be read by index until the next run or the release.
PairList gPairs;

// Grows to at least twice the old capacity, so adding pairs one by one seldom reallocates: with
// room for 5, asking for 6 makes room for 10. Entries may move, so a reference to a pair must not
// be held across an append.
void ReservePairs(int32_t needed) {
    PairList& l = gPairs;
    if (needed > l.capacity) {
        const int32_t grown = std::max(needed, 2 * l.capacity);
        // An empty list has no block to resize and takes the allocating branch.
        const int ok = l.pairs ? ArenaResizeArray(reinterpret_cast<void**>(&l.pairs),
                                                  int64_t(sizeof(StemNoteheadPair)), l.capacity, grown)
                               : ArenaAllocZeroed(reinterpret_cast<void**>(&l.pairs),
                                                  int64_t(grown) * int64_t(sizeof(StemNoteheadPair)));
        if (!ok) RaiseEngineFatal("no memory for the stem and head pairs");
        l.capacity = grown;
    }
}

void AppendPair(int32_t stemNode, int32_t noteheadNode) {
    ReservePairs(gPairs.count + 1);
    gPairs.pairs[gPairs.count++] = {stemNode, noteheadNode};
}

int32_t HeadType(int32_t index) {
    if (index < 0 || index >= NoteheadCount) RaiseEngineFatal("a notehead outside the list");
    return Noteheads[index].type;
}

// Pair weights are in 1/1024, so 256 goes in as 0.25; the floating divisor keeps the fraction.
double Link(double p, double pp, int32_t weight) { return SinglePartnerUpdate(p, pp, weight / 1024.0); }

// Reads only the edges stored at `node`; a conflict recorded solely at the partner is not found.
bool HasConflictTo(int32_t node, int32_t partner) {
    for (int32_t e = 0; e < GraphEdgeCount(node); e++)
        if (GraphEdgePartner(node, e) == partner && GraphEdgeRelation(node, e) == kConflictLink) return true;
    return false;
}

void EraseOutline(int32_t kind, int32_t index) {
    ObjectOutline outline{};
    GetObjectOutline(&outline, kind, index);
    RegionAccumulator erase;
    erase.mode = kRegionErase;
    AddOutlineToRegion(&erase, outline);
    FreeObjectOutline(&outline);
}

// Covers the beam with a slanted band along its centre line. The thickness divided by 2048 is the
// reach to each side, so 10240 gives 5 rows, and the margin makes it 9 above and 9 below, with 2
// extra columns at each end.
void EraseBeamBand(int32_t index) {
    const ThickStrokeObject& b = ThickStrokeAt(index);
    const int32_t h = int32_t(RoundDiv(b.thickness, 2048));
    // The two triangles share the diagonal from the upper left to the lower right corner and
    // together fill the band.
    const OutlineTriangle band[2] = {
        {b.y0 - h - 4, b.x0 - 2, b.y0 + h + 4, b.x0 - 2, b.y1 + h + 4, b.x1 + 2},
        {b.y0 - h - 4, b.x0 - 2, b.y1 + h + 4, b.x1 + 2, b.y1 - h - 4, b.x1 + 2},
    };
    RegionAccumulator erase;
    erase.mode = kRegionErase;
    AddOutlineToRegion(&erase, 0, nullptr, 2, band);
}

// Hands a cut-out region to the candidates; false (and nothing added) when the
// region was dropped.
bool OfferRegion(const ObjectRegion& region, int32_t cost, int32_t flag, int32_t* index) {
    if (!region.bits) return false;
    *index = AddCandidateRegion(cost, flag, region.top, region.left, region.height, region.width, region.bits,
                                region.kind, region.index);
    return true;
}

void CountStemNodes(int32_t node, void* user) {
    if (NodeAt(node).kind == kStemKind) ++*static_cast<int32_t*>(user);
}

void CollectPairsOfStem(int32_t node, void*) {
    if (NodeAt(node).kind == kStemKind) CollectStemNoteheadPairs(node);
}

}  // namespace

// The order of the ends does not matter, and the limit itself still counts as short: with a
// dominant space of 20 pixels, 300 % gives 60. The floor of 1 keeps the limit positive for a tiny
// space.
bool IsShortCurveSpan(int32_t startX, int32_t endX) {
    return std::abs(startX - endX) <= std::max(1, SpacePercentToPixels(kShortCurvePct, DominantSpace));
}

// A head is doubtful without any stem partner, a curve when it is short, a barline when it is not
// connected. A kind new to the graph must be added to this switch and to the two later ones, or it
// ends in the fatal default.
void FlagUnreliableObject(int32_t node, void*) {
    GraphNode& n = NodeAt(node);
    switch (n.kind) {
    case kHeadKind:
        if (GraphBestPartner(kStemKind, kAnyRelation, n.kind, n.index) < 0) n.markA = 1;
        break;
    case kCurveKind: {
        const CurveObject& c = CurveObjectAt(n.index);
        if (IsShortCurveSpan(c.startX, c.endX)) n.markA = 1;
        break;
    }
    case kBarKind:
        if (!IsBarlineConnected(n.index)) n.markA = 1;
        break;
    // Stems get their marks later, from their heads; the other kinds here are left unmarked.
    case kStemKind:
    case kBeamKind:
    case 4:
    case kLedgerKind:
    case 29:
    case 30: break;
    default: RaiseEngineFatal("an unexpected kind among the detected objects");
    }
}

// The lowest score wins, but a head at a stroke end (relation 9 or 10) goes before any other: a
// head of score 500 at the end beats one of 300 elsewhere. Equal scores keep the earlier partner.
// Answers -1 for a stem without heads.
int32_t DominantNoteheadType(int32_t stemNode) {
    NoteheadPartner heads[kNoteheadPartnerLimit];
    const int32_t n = CollectNoteheadPartners(stemNode, heads);
    int32_t bestEnd = -1;
    int32_t bestAny = -1;
    for (int32_t i = 0; i < n; i++) {
        const int32_t score = ObjectScore(kHeadKind, heads[i].index);
        if (bestAny < 0 || score < ObjectScore(kHeadKind, heads[bestAny].index)) bestAny = i;
        if ((heads[i].relation == 9 || heads[i].relation == 10) &&
            (bestEnd < 0 || score < ObjectScore(kHeadKind, heads[bestEnd].index)))
            bestEnd = i;
    }
    const int32_t chosen = bestEnd >= 0 ? bestEnd : bestAny;
    return chosen < 0 ? -1 : HeadType(heads[chosen].index);
}

// Heads in conflict with the first one found are taken as rival readings of it and not counted.
// With A, B and C of the type and a conflict between A and B, the answer is 2. Later heads are
// compared with the first only, not with each other.
int32_t CountDistinctNoteheads(int32_t stemNode, int32_t shapeType) {
    int32_t first = -1;
    int32_t count = 0;
    for (int32_t e = 0; e < GraphEdgeCount(stemNode); e++) {
        const int32_t partner = GraphEdgePartner(stemNode, e);
        const GraphNode& p = NodeAt(partner);
        if (p.kind != kHeadKind || HeadType(p.index) != shapeType) continue;
        if (first < 0) {
            first = partner;
            count = 1;
        } else if (!HasConflictTo(first, partner)) {
            count++;
        }
    }
    return count;
}

// Tries the evidence from strong to weak: a cross pair, then two compatible heads of the dominant
// type, then a single head that needs a beam or a sure link to back it.
bool IsStemReliable(int32_t stemNode) {
    if (StemHasCrossPair(stemNode)) return true;
    const int32_t t = DominantNoteheadType(stemNode);
    const int32_t n = CountDistinctNoteheads(stemNode, t);
    if (n >= 2) return true;
    if (n != 1) return false;
    const GraphNode& s = NodeAt(stemNode);
    // A short thick stroke is too weak a witness to confirm a stem with one head.
    for (int32_t e = 0; e < GraphEdgeCount(stemNode); e++) {
        const GraphNode& p = NodeAt(GraphEdgePartner(stemNode, e));
        if (p.kind == kBeamKind && GraphEdgeWeight(stemNode, e) > 0 && !IsShortThickStroke(p.index))
            return true;
    }
    // The first head of the type decides, the same one the count started from. The link must be
    // sure seen from the stem and from the head, as each direction starts from a different base
    // probability.
    for (int32_t e = 0; e < GraphEdgeCount(stemNode); e++) {
        const GraphNode& p = NodeAt(GraphEdgePartner(stemNode, e));
        if (p.kind != kHeadKind || HeadType(p.index) != t) continue;
        const double pS = BaseProbability(s.kind, s.index);
        const double pN = BaseProbability(p.kind, p.index);
        const int32_t w = GraphEdgeWeight(stemNode, e);
        return Link(pS, pN, w) > kSureLink && Link(pN, pS, w) > kSureLink;
    }
    return false;
}

bool IsNoteheadSupportedElsewhere(int32_t noteheadNode, int32_t stemIndex) {
    const GraphNode& h = NodeAt(noteheadNode);
    const double pN = BaseProbability(h.kind, h.index);
    double e = 0;
    for (int32_t k = 0; k < GraphEdgeCount(noteheadNode); k++) {
        const GraphNode& p = NodeAt(GraphEdgePartner(noteheadNode, k));
        // The stem under test cannot vouch for its own head.
        if (p.kind != kStemKind || p.index == stemIndex) continue;
        e = Link(pN, BaseProbability(p.kind, p.index), GraphEdgeWeight(noteheadNode, k));
    }
    return e > kSureLink;
}

// Only heads of the dominant type are touched; others keep the mark they had.
void CollectStemNoteheadPairs(int32_t stemNode) {
    const bool reliable = IsStemReliable(stemNode);
    const int32_t t = DominantNoteheadType(stemNode);
    // The edge list is read by position: the marks change no edges.
    for (int32_t e = 0; e < GraphEdgeCount(stemNode); e++) {
        const int32_t partner = GraphEdgePartner(stemNode, e);
        GraphNode& head = NodeAt(partner);
        if (head.kind != kHeadKind || HeadType(head.index) != t) continue;
        // A reliable stem vouches for its heads, which clears a mark set earlier.
        if (reliable) {
            head.markA = 0;
            continue;
        }
        const bool supported = IsNoteheadSupportedElsewhere(partner, NodeAt(stemNode).index);
        // The stem is marked even when all its heads have support elsewhere; it is then neither
        // erased nor put in a pair.
        NodeAt(stemNode).markA = 1;
        if (!supported) {
            head.markA = 1;
            AppendPair(stemNode, partner);
        }
    }
}

void EraseReliableObject(int32_t node, void*) {
    const GraphNode& n = NodeAt(node);
    if (n.markA) return;
    switch (n.kind) {
    case kStemKind:
    case kHeadKind:
    case kCurveKind:
    case kBarKind: EraseOutline(n.kind, n.index); break;
    case kBeamKind: EraseBeamBand(n.index); break;
    case kLedgerKind: EraseLedgerLine(n.index); break;
    case 4:
    case 29:
    case 30: break;
    default: RaiseEngineFatal("an unexpected kind among the detected objects");
    }
}

// A marked head that also stands in a pair is offered here again on its own, so both readings can
// compete.
void AddFlaggedObjectCandidate(int32_t node, void*) {
    const GraphNode& n = NodeAt(node);
    if (!n.markA) return;
    switch (n.kind) {
    case kHeadKind: {
        ObjectRegion region = RasteriseObjectRegion(n.kind, n.index);
        if (!region.bits) break;
        const int32_t score = ObjectScore(n.kind, n.index);
        BitImage left{};
        BitImage right{};
        if (SplitBitImageAtGap(&left, &right, region.top, region.left, region.height, region.width,
                               region.bits)) {
            // Only the two halves are handed on, so the whole region is freed here. Each half
            // carries the fixed member cost, and the head's own score goes to the pair.
            ArenaFree(&region.bits);
            const int32_t a = AddCandidateRegion(kPairMemberCost, kCandidatePairMember, left.top, left.left,
                                                 left.height, left.width, left.pixels, n.kind, n.index);
            const int32_t b = AddCandidateRegion(kPairMemberCost, kCandidatePairMember, right.top, right.left,
                                                 right.height, right.width, right.pixels, n.kind, n.index);
            AddCandidatePair(a, b, score);
        } else {
            int32_t index = 0;
            OfferRegion(region, score, kCandidateSingleRegion, &index);
        }
        break;
    }
    case kCurveKind:
    case kBarKind: {
        const ObjectRegion region = RasteriseObjectRegion(n.kind, n.index);
        int32_t index = 0;
        OfferRegion(region, ObjectScore(n.kind, n.index), kCandidateSingleRegion, &index);
        break;
    }
    // A marked stem is offered only through its pairs, so nothing is added for it here.
    case kStemKind:
    case kBeamKind:
    case 4:
    case kLedgerKind: break;
    default: RaiseEngineFatal("an unexpected kind among the flagged objects");
    }
}

void RunRelationPasses() {
    GraphSaveSnapshot();
    // Comes after the snapshot, so that the restore can bring back what the pruning takes out.
    PruneGraphConflicts(0);
    GraphForEachNode(FlagUnreliableObject, nullptr);
    int32_t stems = 0;
    GraphForEachNode(CountStemNodes, &stems);
    // Drops the pairs of an earlier run but keeps their storage.
    gPairs.count = 0;
    ReservePairs(std::max(1, stems));  // a first guess: one pair a stem, grown when a stem has more
    GraphForEachNode(CollectPairsOfStem, nullptr);
    GraphForEachNode(EraseReliableObject, nullptr);
    for (int32_t i = 0; i < gPairs.count; i++) {
        const GraphNode& s = NodeAt(gPairs.pairs[i].stemNode);
        const GraphNode& h = NodeAt(gPairs.pairs[i].noteheadNode);
        const ObjectRegion stem = RasteriseObjectRegion(s.kind, s.index);
        const ObjectRegion head = RasteriseObjectRegion(h.kind, h.index);
        const int32_t sS = ObjectScore(s.kind, s.index);
        const int32_t sN = ObjectScore(h.kind, h.index);
        if (stem.bits && head.bits) {
            int32_t a = 0;
            int32_t b = 0;
            OfferRegion(stem, kPairMemberCost, kCandidatePairMember, &a);
            OfferRegion(head, kPairMemberCost, kCandidatePairMember, &b);
            // The pair costs the mean of both scores, rounded down: 300 and 501 give 400.
            AddCandidatePair(a, b, (sS + sN) / 2);
        } else {
            // With one region dropped the other goes in alone under its own score; with both
            // dropped nothing is added.
            int32_t index = 0;
            if (!OfferRegion(stem, sS, kCandidateSingleRegion, &index))
                OfferRegion(head, sN, kCandidateSingleRegion, &index);
        }
    }
    GraphForEachNode(AddFlaggedObjectCandidate, nullptr);
    GraphRestoreSnapshot();
}

int32_t StemNoteheadPairCount() { return gPairs.count; }

const StemNoteheadPair& StemNoteheadPairAt(int32_t index) {
    if (index < 0 || index >= gPairs.count) RaiseEngineFatal("a stem and head pair outside the list");
    return gPairs.pairs[index];
}

// The reset also clears the capacity, so a later run allocates afresh and a second release finds
// an empty list.
void ReleaseStemNoteheadPairs() {
    ArenaFree(&gPairs.pairs);
    gPairs = PairList{};
}

}  // namespace engine
