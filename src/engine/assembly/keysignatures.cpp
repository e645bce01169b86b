// keysignatures.cpp: key signature assembly (see keysignatures.h).
#include "engine/assembly/keysignatures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/assembly/graph.h"
#include "engine/assembly/objectpoints.h"
#include "engine/assembly/pairverdicts.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/symbollist.h"
#include "engine/core/units.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

static const int32_t kSharp = 90, kFlat = 91;
static const int32_t kKeyStepLimit = 5;       // candidates lie within five steps of the middle line
static const int32_t kOverlapPct = 35;        // the next accidental may overlap this much (+ 2 px)
static const int32_t kOverlapSlack = 2;       // pixels
static const int32_t kGapPct = 100;           // and start at most this far after the last ends
static const int32_t kSearchStartPct = 20;    // the search box: from this right of the last's left ...
static const int32_t kSearchEndPct = 200;     // ... to this right of its right edge ...
static const int32_t kSearchHeightPct = 500;  // ... and this far above and below
static const int32_t kClusterCell = 32;
static const int32_t kSharpSpacingPct = 120;  // the regular distance of two sharps' centres
static const int32_t kFlatSpacingPct = 100;   // ... of two flats' and of longer runs
static const int32_t kJoined = 0, kApart = 2;

// The candidate list, module state so that a fatal stop leaves it to the next run.
static int32_t* gCandidates;

static int32_t M(int32_t percent) { return std::max(1, SpacePercentToPixels(percent, DominantSpace)); }

static const SymbolListRecord& Record(int32_t symbol) {
    if (symbol < 0 || symbol >= SymbolList.count) RaiseEngineFatal("a symbol outside the list");
    return SymbolList.records[symbol];
}

static int32_t SymbolOf(const ClusterItem* member) { return *static_cast<const int32_t*>(member->item); }

int IsKeySignatureCandidate(int32_t symbol) {
    const SymbolListRecord& r = Record(symbol);
    if (r.deleted || (r.type != kSharp && r.type != kFlat) || StaveCount == 0) return 0;
    const int32_t step = SymbolStavePosition(symbol).step;
    return step >= -kKeyStepLimit && step <= kKeyStepLimit ? 1 : 0;
}

// Sharps go up a fourth or down a fifth, flats the other way round.
static int32_t KeySignatureClusterDistance(const ClusterItem* a, const ClusterItem* b) {
    if (!a->tail) RaiseEngineFatal("a key-signature chain without members");
    const int32_t s = SymbolOf(a->tail), t = SymbolOf(b);
    const SymbolBox pa = Record(s).box, pb = Record(t).box;
    if (int64_t(pa.x0) + pa.x1 > int64_t(pb.x0) + pb.x1) return kApart;
    const int64_t gap = int64_t(pb.x0) - pa.x1;
    if (gap < -M(kOverlapPct) - kOverlapSlack || gap > M(kGapPct)) return kApart;
    const StavePosition qa = SymbolStavePosition(s), qb = SymbolStavePosition(t);
    if (qa.stave != qb.stave || Record(s).type != Record(t).type) return kApart;
    const int32_t d = qb.step - qa.step;
    const bool fits = Record(s).type == kSharp ? (d == 3 || d == -4) : (d == -3 || d == 4);
    return fits ? kJoined : kApart;
}

static ClusterPoint KeySignatureClusterPosition(const ClusterItem* cluster) {
    const SymbolBox b = Record(SymbolOf(cluster)).box;
    return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
}

static void KeySignatureClusterBox(ClusterBox* out, const ClusterItem* cluster) {
    if (!cluster->tail) RaiseEngineFatal("a key-signature chain without members");
    const SymbolBox b = Record(SymbolOf(cluster->tail)).box;
    *out = {b.x0 + M(kSearchStartPct), b.y0 - M(kSearchHeightPct), b.x1 + M(kSearchEndPct),
            b.y1 + M(kSearchHeightPct)};
}

// The chain's order and the members' records carry everything.
static void KeySignatureClusterMerge(ClusterItem*, ClusterItem*) {}

// How regular the run's spacing is: 0.7 for two sharps at their usual
// distance, 1/sqrt(n) for n evenly spaced; more for uneven runs.
static double SpacingFactor(const int32_t* members, int32_t n, bool sharps) {
    if (n == 1) return 1;
    int32_t c[kKeySignatureMaxMembers];
    for (int32_t i = 0; i < n; i++) c[i] = (Record(members[i]).box.x0 + Record(members[i]).box.x1) / 2;
    if (n == 2) {
        const double g = M(sharps ? kSharpSpacingPct : kFlatSpacingPct);
        const double d = double(c[1]) - c[0];
        if (d < 0) RaiseEngineFatal("a key signature running right to left");
        return 0.3 * std::fabs(d - g) / g + 0.7;
    }
    const double mean = (double(c[n - 1]) - c[0]) / (n - 1);
    double dev = 0;
    for (int32_t i = 0; i + 1 < n; i++) dev += std::fabs(double(c[i + 1]) - c[i] - mean);
    return 1 / std::sqrt(double(n)) + dev / ((n - 1) * double(M(kFlatSpacingPct)));
}

int32_t MakeKeySignatureSymbol(const int32_t* members, int32_t n, bool sharps) {
    if (n < 1 || n > kKeySignatureMaxMembers) RaiseEngineFatal("a key signature of no or too many members");
    SymbolBox box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    double sum = 0;
    for (int32_t i = 0; i < n; i++) {
        box = UnionBox(box, Record(members[i]).box);
        sum += Record(members[i]).value;
    }
    const double value = SpacingFactor(members, n, sharps) * (sum / n);
    const int32_t type = (sharps ? 500 : 510) + n;
    const int32_t k =
        AddSymbol(type, int32_t(value), box.x0, box.y0, box.x1, box.y1, Record(members[0]).referenceY);
    GraphAddNode(type, k);
    return k;
}

void LinkSymbolsAsConflicting(int32_t a, int32_t b) {
    GraphLinkObjects(kConflictLink, kConflictLink, kConflictLink, Record(a).type, a, Record(b).type, b);
}

void TransferConflictsAndRemove(const int32_t* members, int32_t m, int32_t k1, int32_t k2) {
    for (int32_t i = 0; i < m; i++) {
        const int32_t node = GraphFindNode(Record(members[i]).type, members[i]);
        const int32_t edges = GraphEdgeCount(node);
        for (int32_t e = 0; e < edges; e++) {
            if (GraphEdgeRelation(node, e) != kConflictLink) continue;
            const GraphNode partner = Graph.nodes[GraphEdgePartner(node, e)];
            for (const int32_t k : {k1, k2})
                if (k >= 0)
                    GraphLinkObjects(kConflictLink, kConflictLink, kConflictLink, Record(k).type, k,
                                     partner.kind, partner.index);
        }
        GraphRemoveNode(node, 1);
    }
}

void AssembleOneKeySignature(const int32_t* members, int32_t n) {
    if (n < 1) RaiseEngineFatal("a key signature without members");
    const int32_t last = members[n - 1];
    const bool sharps = Record(last).type == kSharp;
    const int32_t head = GraphBestPartner(kNoteheadObjectKind, kAnyRelation, Record(last).type, last);
    const int32_t k1 = MakeKeySignatureSymbol(members, n, sharps);
    if (head < 0) {
        TransferConflictsAndRemove(members, n, k1, -1);
        return;
    }
    // The last accidental may be the next note's: it stays, competing with
    // the whole run, which competes with the run without it.
    if (n > 1) {
        const int32_t k2 = MakeKeySignatureSymbol(members, n - 1, sharps);
        LinkSymbolsAsConflicting(k1, k2);
        TransferConflictsAndRemove(members, n - 1, k1, k2);
    }
    LinkSymbolsAsConflicting(k1, last);
}

// The live symbols a predicate takes, freed when the list goes.
struct SymbolSelection {
    int32_t* indices = nullptr;
    int32_t count = 0;
    explicit SymbolSelection(SymbolPredicate predicate) { count = CollectSymbols(predicate, &indices); }
    ~SymbolSelection() { ArenaFree(&indices); }
    SymbolSelection(const SymbolSelection&) = delete;
    SymbolSelection& operator=(const SymbolSelection&) = delete;
};

void LinkKeySignaturesToClefs() {
    SymbolSelection keys(IsKeySignatureSymbol);
    SymbolSelection clefs(IsClefSymbol);
    for (int32_t i = 0; i < keys.count; i++)
        for (int32_t j = 0; j < clefs.count; j++) {
            const PairVerdict v = KeySignatureClefVerdict(keys.indices[i], clefs.indices[j]);
            if (v.relationAB == 0) continue;
            GraphLinkObjects(v.relationAB, v.relationBA, v.weight, Record(keys.indices[i]).type,
                             keys.indices[i], Record(clefs.indices[j]).type, clefs.indices[j]);
        }
}

void AssembleKeySignatures() {
    ArenaFree(&gCandidates);
    const int32_t count = CollectSymbols(IsKeySignatureCandidate, &gCandidates);
    ClusterBegin();
    for (int32_t k = 0; k < count; k++) ClusterAddItem(&gCandidates[k]);
    ClusterBuild(KeySignatureClusterDistance, KeySignatureClusterPosition, KeySignatureClusterBox,
                 kClusterCell, kClusterCell);
    ClusterMerge(KeySignatureClusterDistance, KeySignatureClusterMerge, KeySignatureClusterBox, nullptr, 1);
    // A join keeps the left-hand cluster, so runs come in the order of their
    // first members.
    ClusterItem* records = ClusterRecords();
    for (int32_t c = 0; c < ClusterCount(); c++) {
        if (!records[c].tail) continue;
        int32_t members[kKeySignatureMaxMembers];
        int32_t n = 0;
        for (const ClusterItem* m = &records[c]; m && n < kKeySignatureMaxMembers; m = m->next)
            members[n++] = SymbolOf(m);
        AssembleOneKeySignature(members, n);
    }
    ClusterRelease();
    LinkKeySignaturesToClefs();
    ArenaFree(&gCandidates);
}

}  // namespace engine
