// graph.cpp: the association graph (see graph.h).
// Memory: nodes, index and edge arrays come from the engine allocator; every
// failed allocation takes the fatal stop.
#include "engine/assembly/graph.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>
#include <climits>

#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/symbollist.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"
#include "engine/text/textlines.h"

namespace engine {

// Static storage starts zero-filled, so the null node array makes the first GraphAddNode allocate.
// ResetGraph returns to this same state.
AssociationGraph Graph;

// The null test matters after ReleaseGraph, which leaves the old count standing. The reference
// points into the node array, so it must not be kept across GraphAddNode, which may move the
// array, or across a restore.
GraphNode& NodeAt(int32_t node) {
    if (node < 0 || node >= Graph.count || !Graph.nodes) RaiseEngineFatal("a graph node outside the graph");
    return Graph.nodes[node];
}

static const GraphEdge& EdgeAt(int32_t node, int32_t position) {
    const GraphNode& n = NodeAt(node);
    if (position < 0 || position >= n.edgeCount) RaiseEngineFatal("a graph edge outside its node");
    return n.edges[position];
}

// Equal (kind, index) keys fall back on the node number, so every build finds
// and walks the same node.
static bool NodeLess(int32_t a, int32_t b) {
    // Removed nodes compare like the others, so removal never disturbs the order.
    const GraphNode& x = Graph.nodes[a];
    const GraphNode& y = Graph.nodes[b];
    if (x.kind != y.kind) return x.kind < y.kind;
    if (x.index != y.index) return x.index < y.index;
    return a < b;
}

// The nodes added since the last sort are sorted by themselves and merged in:
// the order is total, so this is the order a whole sort gives, at a fraction
// of its cost when a few nodes come between searches.
static void SortIndex() {
    // Sorting is put off until a search or walk needs it, so a run of additions costs one sort.
    if (Graph.isSorted) return;
    const int32_t from = std::clamp(Graph.sortedCount, 0, Graph.count);
    // A new node's number equals its position, so the unsorted tail can be filled in directly.
    // With sortedCount 5 and count 8, positions 5 to 7 receive nodes 5, 6 and 7, are sorted, and
    // are then merged with the first five.
    for (int32_t i = from; i < Graph.count; i++) Graph.sorted[i] = i;
    std::sort(Graph.sorted + from, Graph.sorted + Graph.count, NodeLess);
    std::inplace_merge(Graph.sorted, Graph.sorted + from, Graph.sorted + Graph.count, NodeLess);
    Graph.isSorted = true;
    Graph.sortedCount = Graph.count;
}

// Keeps the node array and the index at one shared capacity, so SortIndex can write an entry for
// each node without checking for room.
static void GrowTo(int32_t needed) {
    if (!Graph.nodes) {
        // A node array released without a restore leaves a stale count behind:
        // the graph starts over instead of writing past the new array.
        ArenaFree(&Graph.sorted);
        Graph.count = 0;
        Graph.sortedCount = 0;
        Graph.capacity = kGraphNodeStep;
        if (!ArenaAllocZeroed(&Graph.nodes, int64_t(kGraphNodeStep) * int64_t(sizeof(GraphNode))) ||
            !ArenaAllocZeroed(&Graph.sorted, int64_t(kGraphNodeStep) * int64_t(sizeof(int32_t))))
            RaiseEngineFatal("no memory for the graph");
    }
    while (needed > Graph.capacity) {
        const int32_t grown = int32_t(GrownTableCount(Graph.capacity, kGraphNodeStep));
        if (!ArenaResizeArray(&Graph.nodes, int64_t(sizeof(GraphNode)), Graph.capacity, grown))
            RaiseEngineFatal("no memory for the graph");
        if (!Graph.sorted) {
            if (!ArenaAllocZeroed(&Graph.sorted, int64_t(grown) * int64_t(sizeof(int32_t))))
                RaiseEngineFatal("no memory for the graph index");
        } else if (!ArenaResizeArray(&Graph.sorted, int64_t(sizeof(int32_t)), Graph.capacity, grown)) {
            RaiseEngineFatal("no memory for the graph index");
        }
        // Raised only after both arrays have grown, because each resize needs the old capacity as
        // its current size.
        Graph.capacity = grown;
    }
}

void GraphAddNode(int32_t kind, int32_t index) {
    if (kind < 0) RaiseEngineFatal("a graph node of a negative kind");
    // Asks for one slot more than the new node needs: with 1000 slots, a count of 998 still fits,
    // while at 999 the arrays grow first.
    GrowTo(Graph.count + 2);
    Graph.nodes[Graph.count] = {kind, index, nullptr, 0, 0, 0, 0};
    Graph.count++;
    // sortedCount is left alone on purpose: it tells SortIndex where the unsorted tail begins.
    Graph.isSorted = false;
}

// The first sorted position whose key is not below (kind, index).
static int32_t LowerBound(int32_t kind, int32_t index) {
    // The searched key is captured by the lambda; the value 0 and the second parameter only
    // satisfy the signature of lower_bound. The index must be sorted before this is called.
    const int32_t* at = std::lower_bound(Graph.sorted, Graph.sorted + Graph.count, 0, [&](int32_t node, int) {
        const GraphNode& n = Graph.nodes[node];
        return n.kind != kind ? n.kind < kind : n.index < index;
    });
    return int32_t(at - Graph.sorted);
}

// Sorts on demand and then searches by halves, so even a lookup may rewrite Graph.sorted. If an
// object was added twice, the node with the lower number is found.
int32_t GraphFindNode(int32_t kind, int32_t index) {
    if (!Graph.nodes || Graph.count == 0) RaiseEngineFatal("a graph search in an empty graph");
    SortIndex();
    const int32_t at = LowerBound(kind, index);
    // This has to come before sorted[at] is read: a key above all others gives a position just
    // past the end.
    if (at == Graph.count) RaiseEngineFatal("an object without a graph node");
    const GraphNode& n = Graph.nodes[Graph.sorted[at]];
    // The lower bound is merely the first key not below the one asked for, so it may belong to
    // another object.
    if (n.kind != kind || n.index != index) RaiseEngineFatal("an object without a graph node");
    return Graph.sorted[at];
}

// Adds one direction only; GraphLinkObjects calls it twice to keep the edges paired, which removal
// and GraphBackRelation rely on.
void GraphAddEdge(int32_t node, int32_t relation, int32_t partner, int32_t weight) {
    GraphNode& n = NodeAt(node);
    // Called for its range check: the partner searches index Graph.nodes with the stored number
    // unchecked.
    NodeAt(partner);
    // The first edge to a partner wins. If weight 30 is stored, a later conflict link to the same
    // partner leaves 30 in place, and the reverse holds too.
    for (int32_t i = 0; i < n.edgeCount; i++)
        if (n.edges[i].partner == partner) return;
    // The pointer, not the count, decides between allocating and resizing, because a node whose
    // edges were all dropped still owns its array.
    const int ok = n.edges
                       ? ArenaResizeArray(&n.edges, int64_t(sizeof(GraphEdge)), n.edgeCount, n.edgeCount + 1)
                       : ArenaAlloc(&n.edges, int64_t(sizeof(GraphEdge)));
    if (!ok) RaiseEngineFatal("no memory for a graph edge");
    n.edges[n.edgeCount++] = {partner, relation, weight};
}

void GraphLinkObjects(int32_t relationAB, int32_t relationBA, int32_t weight, int32_t kindA, int32_t indexA,
                      int32_t kindB, int32_t indexB) {
    // Both nodes are looked up before either edge is added, so a missing object cannot leave a
    // link in one direction only.
    const int32_t a = GraphFindNode(kindA, indexA);
    const int32_t b = GraphFindNode(kindB, indexB);
    GraphAddEdge(a, relationAB, b, weight);
    GraphAddEdge(b, relationBA, a, weight);
}

// The edge of the object with the smallest positive weight that `accept` takes;
// -1 for none.
template <class Accept>
static int32_t BestEdge(int32_t node, Accept accept) {
    // Answers a position in the edge list, not a node number; the callers translate it.
    const GraphNode& n = Graph.nodes[node];
    int32_t best = -1, bestWeight = INT32_MAX;
    for (int32_t i = 0; i < n.edgeCount; i++) {
        const GraphEdge& e = n.edges[i];
        // The strict comparison keeps the first edge on a tie, and the weight is tested before the
        // predicate is asked. With weights 40, -1, 25, 25, all acceptable, position 2 is chosen:
        // the conflict link is skipped and the second 25 is no improvement.
        if (e.weight <= 0 || e.weight >= bestWeight) continue;
        const GraphNode& p = Graph.nodes[e.partner];
        if (!accept(p, e)) continue;
        best = i;
        bestWeight = e.weight;
    }
    return best;
}

int32_t GraphBestPartner(int32_t partnerKind, int32_t relation, int32_t kind, int32_t index) {
    const int32_t node = GraphFindNode(kind, index);
    // The relation compared is the one on the object's own edge towards the partner; the code on
    // the way back may differ.
    const int32_t best = BestEdge(node, [&](const GraphNode& p, const GraphEdge& e) {
        return p.kind == partnerKind && (relation == kAnyRelation || e.relation == relation);
    });
    return best < 0 ? -1 : Graph.nodes[Graph.nodes[node].edges[best].partner].index;
}

// Unlike GraphBestPartner, this also answers the partner's kind, since the predicate may accept
// several kinds.
ObjectKind GraphBestPartnerWhere(GraphPartnerPredicate accept, int32_t kind, int32_t index) {
    if (!accept) RaiseEngineFatal("a partner search without a predicate");
    const int32_t node = GraphFindNode(kind, index);
    const int32_t best = BestEdge(node, [&](const GraphNode& p, const GraphEdge& e) {
        return accept(p.kind, p.index, e.relation) != 0;
    });
    if (best < 0) return {-1, -1};
    const GraphNode& p = Graph.nodes[Graph.nodes[node].edges[best].partner];
    return {p.kind, p.index};
}

int32_t GraphPartnersOfKind(int32_t partnerKind, int32_t* out, int32_t capacity, int32_t kind,
                            int32_t index) {
    if (capacity > 0 && !out) RaiseEngineFatal("a partner list without room");
    const GraphNode& n = Graph.nodes[GraphFindNode(kind, index)];
    int32_t found = 0;
    // The loop stops once the list is full, so an answer equal to capacity may mean that further
    // partners were left out. Conflict partners do not take up room, as their weight is not
    // positive.
    for (int32_t i = 0; i < n.edgeCount && found < capacity; i++) {
        const GraphEdge& e = n.edges[i];
        const GraphNode& p = Graph.nodes[e.partner];
        if (e.weight > 0 && p.kind == partnerKind) out[found++] = p.index;
    }
    return found;
}

// The callback may change the graph, so the array, the count and the removed flag are read afresh
// at each step and no node reference is held across the call.
void GraphForEachNode(GraphNodeFn visit, void* user) {
    if (!visit) RaiseEngineFatal("a graph walk without a callback");
    if (!Graph.nodes) return;
    SortIndex();
    for (int32_t i = 0; i < Graph.count; i++) {
        const int32_t node = Graph.sorted[i];
        const int32_t countBefore = Graph.count;
        // The flag is read just before the visit, so a node removed by an earlier callback is
        // passed over.
        if (!Graph.nodes[node].removed) visit(node, user);
        if (!Graph.nodes) return;
        // The sorted flag alone is not enough: a callback that adds a node and then searches
        // leaves the index sorted again, but with positions shifted. Only the changed count shows
        // that.
        if (Graph.count != countBefore || !Graph.isSorted) {
            // Nodes were added: the order of the old ones is kept, so the walk
            // goes on just after this node in the new order.
            SortIndex();
            const GraphNode& n = Graph.nodes[node];
            // If the walk stood at position 1 and a new node sorts before it, the current node is
            // now at position 2 and the loop goes on at 3. LowerBound stops at the first of equal
            // keys, so the loop below steps on to the node itself.
            i = LowerBound(n.kind, n.index);
            while (Graph.sorted[i] != node) i++;
        }
    }
}

// Deletes every edge of `node` to `partner`, moving later edges down.
static void DropEdgesTo(int32_t node, int32_t partner) {
    // Works on one direction and keeps the order of the remaining edges, on which ties in BestEdge
    // depend. Partners 4, 7, 4, 9 without 4 become 7, 9; the array keeps its size and only the
    // count falls.
    GraphNode& n = Graph.nodes[node];
    int32_t kept = 0;
    for (int32_t i = 0; i < n.edgeCount; i++)
        if (n.edges[i].partner != partner) n.edges[kept++] = n.edges[i];
    n.edgeCount = kept;
}

static void CheckObjectIndex(int32_t index, int32_t count) {
    if (index < 0 || index >= count) RaiseEngineFatal("a deleted object outside its list");
}

// Relies on the two end points of an object having consecutive point kinds, so the first of the
// pair must be passed and the numbering must stay paired.
static void RemovePoints(int32_t firstPointKind, int32_t index) {
    PointIndexRemove(firstPointKind, index);
    PointIndexRemove(firstPointKind + 1, index);
}

// For kinds 1 to 7 only the two point-index entries go, so window queries no longer find the
// object while its index in its own list stays valid. The index is checked before anything is
// changed.
static void DeleteObject(int32_t kind, int32_t index) {
    switch (kind) {
    case 1: CheckObjectIndex(index, StemStrokeCount); return RemovePoints(kPointStemTop, index);
    case 2: CheckObjectIndex(index, NoteheadCount); return RemovePoints(kPointHeadLeft, index);
    case 3: CheckObjectIndex(index, ThickStrokeCount()); return RemovePoints(kPointBeamStart, index);
    case 5: CheckObjectIndex(index, CurveCount()); return RemovePoints(kPointCurveStart, index);
    case 6: CheckObjectIndex(index, BarlineCount); return RemovePoints(kPointBarlineTop, index);
    case 7: CheckObjectIndex(index, LedgerLineCount()); return RemovePoints(kPointLedgerLeft, index);
    case kTextItemKind:
    case kLyricItemKind: LineItemOf(kind, index).inUse = 0; return;
    }
    // Kinds without a case, such as 4, 8 to 28 and 31, stop here. Everything from 32 to 1999 is
    // treated as a symbol type.
    if (kind < 32 || kind > 1999) RaiseEngineFatal("a deleted object of an unknown kind");
    CheckObjectIndex(index, SymbolList.count);
    // The record is flagged and stays in the list, so the indices of other symbols, and the graph
    // keys built on them, do not shift.
    SymbolList.records[index].deleted = 1;
}

void GraphRemoveNode(int32_t node, int32_t deleteObject) {
    GraphNode& n = NodeAt(node);
    // A node first removed with deleteObject clear stays that way: a later call with the flag set
    // returns here and does not delete the object.
    if (n.removed) return;
    // An edge from the node to itself is skipped, because dropping it would shift the very list
    // this loop is walking.
    for (int32_t i = 0; i < n.edgeCount; i++)
        if (n.edges[i].partner != node) DropEdgesTo(n.edges[i].partner, node);
    if (deleteObject) DeleteObject(n.kind, n.index);
    n.removed = 1;
}

void GraphRemoveObject(int32_t deleteObject, int32_t kind, int32_t index) {
    GraphRemoveNode(GraphFindNode(kind, index), deleteObject);
}

void GraphUnlinkNodes(int32_t nodeA, int32_t nodeB) {
    // Both numbers are checked up front, since DropEdgesTo indexes the nodes unchecked and a bad
    // second number would otherwise be noticed after half the work.
    NodeAt(nodeA);
    NodeAt(nodeB);
    DropEdgesTo(nodeA, nodeB);
    DropEdgesTo(nodeB, nodeA);
}

void GraphUnlinkObjects(int32_t kindA, int32_t indexA, int32_t kindB, int32_t indexB) {
    GraphUnlinkNodes(GraphFindNode(kindA, indexA), GraphFindNode(kindB, indexB));
}

int32_t GraphEdgeCount(int32_t node) { return NodeAt(node).edgeCount; }
int32_t GraphEdgeWeight(int32_t node, int32_t position) { return EdgeAt(node, position).weight; }
int32_t GraphEdgeRelation(int32_t node, int32_t position) { return EdgeAt(node, position).relation; }
int32_t GraphEdgePartner(int32_t node, int32_t position) { return EdgeAt(node, position).partner; }

// A removed node still lists its partners while they no longer list it, so asking from the removed
// side ends in the fatal stop.
int32_t GraphBackRelation(int32_t node, int32_t position) {
    const GraphNode& p = NodeAt(EdgeAt(node, position).partner);
    for (int32_t i = 0; i < p.edgeCount; i++)
        if (p.edges[i].partner == node) return p.edges[i].relation;
    RaiseEngineFatal("a graph edge without its way back");
}

// The answer -1 stands both for no edge and for a conflict link, whose weight is also -1; the
// edge's relation tells them apart.
int32_t GraphEdgeWeightTo(int32_t node, int32_t partner) {
    const GraphNode& n = NodeAt(node);
    int32_t weight = -1;
    for (int32_t i = 0; i < n.edgeCount; i++)
        if (n.edges[i].partner == partner) weight = n.edges[i].weight;
    return weight;
}

int32_t GraphCountLiveNodes() {
    int32_t live = 0;
    // The array is tested because ReleaseGraph leaves the count as it was.
    if (Graph.nodes)
        for (int32_t i = 0; i < Graph.count; i++) live += Graph.nodes[i].removed ? 0 : 1;
    return live;
}

// Copies `count` nodes with edge arrays of their own into `to` (zero-filled,
// room for count). The count of copied nodes grows as it goes, so a fatal stop
// halfway leaves every block to the release.
static void CopyNodes(GraphNode* to, const GraphNode* from, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        to[i] = from[i];
        // The struct copy has just brought over the source's edge pointer. It is cleared before
        // the allocation, so that a fatal stop there cannot leave two nodes owning one array.
        to[i].edges = nullptr;
        if (!from[i].edges) continue;
        // A node whose edges were all dropped has an array but a count of 0; at least one slot is
        // asked for so that no empty block is requested.
        if (!ArenaAlloc(&to[i].edges, int64_t(std::max(from[i].edgeCount, 1)) * int64_t(sizeof(GraphEdge))))
            RaiseEngineFatal("no memory for the graph snapshot");
        std::copy(from[i].edges, from[i].edges + from[i].edgeCount, to[i].edges);
    }
}

void GraphSaveSnapshot() {
    if (Graph.hasSnapshot) RaiseEngineFatal("a graph snapshot over another");
    // After ReleaseGraph the count no longer describes any nodes, so a missing array is saved as
    // an empty graph.
    const int32_t count = Graph.nodes ? Graph.count : 0;
    if (!ArenaAllocZeroed(&Graph.saved, int64_t(std::max(count, 1)) * int64_t(sizeof(GraphNode))))
        RaiseEngineFatal("no memory for the graph snapshot");
    // Flag and count are set before the copying starts, because ReleaseGraphSnapshot frees the
    // edge arrays of just savedCount slots.
    Graph.hasSnapshot = true;
    Graph.savedCount = count;
    if (count > 0) CopyNodes(Graph.saved, Graph.nodes, count);
}

void GraphRestoreSnapshot() {
    if (!Graph.hasSnapshot) RaiseEngineFatal("a graph restore without a snapshot");
    // Must run before the count is replaced, as it frees the edge arrays of the current
    // Graph.count nodes. Only nodes, edges and marks come back: point-index entries and deleted
    // flags changed during the trial do not.
    ReleaseGraph();
    const int32_t capacity = std::max(Graph.capacity, Graph.savedCount + 2);
    if (!ArenaAllocZeroed(&Graph.nodes, int64_t(capacity) * int64_t(sizeof(GraphNode))))
        RaiseEngineFatal("no memory for the graph");
    Graph.capacity = capacity;
    Graph.count = Graph.savedCount;
    // Nodes may not be added between save and restore, so the sorted index
    // still fits; a graph saved empty has none.
    if (!Graph.sorted) {
        if (!ArenaAllocZeroed(&Graph.sorted, int64_t(capacity) * int64_t(sizeof(int32_t))))
            RaiseEngineFatal("no memory for the graph index");
        // The fresh index holds no order yet, so the next search has to build it from the first
        // node.
        Graph.isSorted = false;
        Graph.sortedCount = 0;
    }
    CopyNodes(Graph.nodes, Graph.saved, Graph.savedCount);
    // Runs last because the nodes were copied, not handed over; it also clears the flag, so
    // another snapshot can be taken.
    ReleaseGraphSnapshot();
}

static void FreeNodes(GraphNode** nodes, int32_t count) {
    // The edge arrays go first, since their pointers are stored in the node block. With a null
    // block the count is ignored, which makes a second release harmless.
    if (*nodes)
        for (int32_t i = 0; i < count; i++) ArenaFree(&(*nodes)[i].edges);
    ArenaFree(nodes);
}

// Until nodes are added or restored, searches and NodeAt stop fatally, while GraphForEachNode
// simply returns.
void ReleaseGraph() { FreeNodes(&Graph.nodes, Graph.count); }

void ReleaseGraphSnapshot() {
    // A snapshot cut short by the fatal stop has zero-filled, edgeless nodes
    // past the ones copied, so freeing all saved slots is safe.
    FreeNodes(&Graph.saved, Graph.savedCount);
    Graph.savedCount = 0;
    Graph.hasSnapshot = false;
}

void ResetGraph() {
    ReleaseGraph();
    ReleaseGraphSnapshot();
    ArenaFree(&Graph.sorted);
    // Clearing comes last: the releases above need the pointers and counts it wipes.
    Graph = {};
}

}  // namespace engine
