// graph.h: the association graph of the page.
//
// Which recognised objects belong together (a stem stroke and its noteheads, a
// beam and its strokes, a text item and its note) and which exclude each other.
// Every object taking part in assembly has one node, named by its (kind, index)
// pair; an edge per direction joins two nodes with a relation code and a weight
// (smaller positive is better; 0 or less is never chosen). Nodes are never
// moved or deleted while the graph lives: removal marks them, so node numbers
// in edges stay valid. Kinds: 1 stem stroke, 2 notehead, 3 beam, 5 curve, 6 bar
// line, 7 ledger line, 29 text item, 30 lyric item, 32..1999 a symbol type.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kGraphNodeStep = 1000;
inline constexpr int32_t kAnyRelation = 999;  // partner queries: every relation
inline constexpr int32_t kConflictLink = -1;  // relation and weight of a conflict link

struct GraphEdge {
    int32_t partner;  // node number
    int32_t relation;
    int32_t weight;
};

struct GraphNode {
    int32_t kind;
    int32_t index;
    GraphEdge* edges;  // null until the first edge
    int32_t edgeCount;
    uint8_t markA, markB;  // free marks for the relation passes
    int32_t removed;       // 1 once removed
};

struct ObjectKind {
    int32_t kind, index;
};

// The relation passes read and mark the nodes directly.
struct AssociationGraph {
    GraphNode* nodes;
    int32_t count, capacity;  // capacity >= count + 2 once nodes exist
    int32_t* sorted;          // node numbers by (kind, index, node number)
    bool isSorted;
    // While not sorted: the first nodes, 0 .. sortedCount - 1, lie sorted at
    // the start of `sorted`, and only nodes after them were added since.
    int32_t sortedCount;
    GraphNode* saved;  // the snapshot, with its own edge arrays
    int32_t savedCount;
    bool hasSnapshot;
};
extern AssociationGraph Graph;

// The node, fatal outside the graph.
GraphNode& NodeAt(int32_t node);

// Appends a node; fatal for a negative kind or without memory. Adding an
// object twice is not checked.
void GraphAddNode(int32_t kind, int32_t index);
// The object's node, removed or not; fatal when it has none.
int32_t GraphFindNode(int32_t kind, int32_t index);
// Adds A->B {relationAB, weight} and B->A {relationBA, weight}, each only when
// that direction has no edge to that partner yet.
void GraphLinkObjects(int32_t relationAB, int32_t relationBA, int32_t weight, int32_t kindA, int32_t indexA,
                      int32_t kindB, int32_t indexB);
void GraphAddEdge(int32_t node, int32_t relation, int32_t partner, int32_t weight);

// The partner index of the given kind (and relation, unless kAnyRelation) with
// the smallest positive weight, the first in edge order on a tie; -1 for none.
int32_t GraphBestPartner(int32_t partnerKind, int32_t relation, int32_t kind, int32_t index);
// Called with (partner kind, partner index, relation); non-zero accepts.
using GraphPartnerPredicate = int (*)(int32_t kind, int32_t index, int32_t relation);
// As GraphBestPartner over the edges the predicate accepts; (-1, -1) for none.
ObjectKind GraphBestPartnerWhere(GraphPartnerPredicate accept, int32_t kind, int32_t index);
// Partner indices of the kind over edges of positive weight, in edge order, at
// most `capacity`; answers how many it wrote.
int32_t GraphPartnersOfKind(int32_t partnerKind, int32_t* out, int32_t capacity, int32_t kind, int32_t index);

using GraphNodeFn = void (*)(int32_t node, void* user);
// Calls `visit` for every live node in (kind, index) order. A callback may
// link, unlink, remove and add nodes: after an addition the walk re-sorts and
// goes on after the node it was at, so no node is visited twice and the new
// nodes that sort after it are visited too.
void GraphForEachNode(GraphNodeFn visit, void* user);

// Takes the node out of its partners' edge lists and marks it removed (its own
// edges stay). With deleteObject non-zero the object goes too: its point-index
// entries (kinds 1 to 7), the item's in-use byte (29, 30) or the symbol's
// deleted flag (32..1999). A removed node is left alone.
void GraphRemoveNode(int32_t node, int32_t deleteObject);
void GraphRemoveObject(int32_t deleteObject, int32_t kind, int32_t index);
// Removes every edge A->B and B->A.
void GraphUnlinkNodes(int32_t nodeA, int32_t nodeB);
void GraphUnlinkObjects(int32_t kindA, int32_t indexA, int32_t kindB, int32_t indexB);

// Edge accessors; fatal for a node or position out of range.
int32_t GraphEdgeCount(int32_t node);
int32_t GraphEdgeWeight(int32_t node, int32_t position);
int32_t GraphEdgeRelation(int32_t node, int32_t position);
int32_t GraphEdgePartner(int32_t node, int32_t position);
// The relation on the partner's edge back to the node; fatal without one.
int32_t GraphBackRelation(int32_t node, int32_t position);
// The weight of the last edge to that partner, -1 for none.
int32_t GraphEdgeWeightTo(int32_t node, int32_t partner);
int32_t GraphCountLiveNodes();

// The trial passes save the graph, try removals with the delete flag clear and
// restore it. Saving over a snapshot and restoring without one are fatal.
void GraphSaveSnapshot();
void GraphRestoreSnapshot();

// Frees the edge arrays and the node array; the count, capacity and index stay
// (a restore refills them). Idempotent.
void ReleaseGraph();
void ReleaseGraphSnapshot();
// Back to an empty graph; EngineRelease runs it.
void ResetGraph();

}  // namespace engine
