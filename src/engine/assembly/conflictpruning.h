// conflictpruning.h: keeping one reading where the graph holds exclusive ones.
//
// Two symbols linked as exclusive, two stems on one side of a head, heads at
// both ends of one stem, a head lying on its own stem's beam: each such
// conflict gets a score, the confidence of deciding it (the gap between the
// two objects' log-odds). The pruning decides the most confident ones of a
// cycle, keeping each decision out of the others' neighbourhoods, lets the
// relation passes clean up, and starts again until nothing conflicts. The
// final passes rework two stem patterns before the last, deleting pruning.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kConflictListStep = 1000;

// One decision: remove node A, or cut every edge between A and B.
struct ConflictRecord {
    int32_t isLink;
    int32_t nodeA, nodeB;  // nodeB -1 for a node record
    double score;          // >= 0, larger is more confident
};

struct ConflictList {
    ConflictRecord* records;
    int32_t count, capacity;
};
extern ConflictList Conflicts;
// 0 until RunGraphFinalPasses switches the conflict rules to their final form.
extern int32_t FinalPassFlag;

// ln(1/p - 1).
double LogOdds(double p);
// 0.9 x the largest score - 0.1: the scores a cycle decides.
double ConflictThreshold(double largestScore);
// Sorts by score, descending; equal scores by the nodes' (kind, index), so that
// every build decides alike.
void SortConflicts();

// The cycles; the delete flag goes to every walk and every removal.
void PruneGraphConflicts(int32_t deleteFlag);
// One cycle without the relation passes around it: collects the conflicts,
// decides those at or above the threshold whose neighbourhoods no earlier
// decision of the cycle touched; answers the number collected.
int32_t ResolveConflictCycle(int32_t deleteFlag);
// Split the cross stems, share out the heads of two stems, switch to the final
// rules and prune with deletion.
void RunGraphFinalPasses();
// Walk callback: deletes the node when its probability is below 0.5.
void RemoveImprobableNode(int32_t node, void* user);

// Record appenders.
void AddNodeConflict(int32_t nodeA, int32_t nodeB);
void AddLinkConflict(int32_t head, int32_t stemK, int32_t stemM);
void CollectConflictLinks(int32_t node, void* user);
void CollectKindConflicts(int32_t node, void* user);
bool HasUpAndDownStems(int32_t headNode);

// The final passes' walk callbacks.
void SplitCrossStem(int32_t node, void* user);
void ResolveSharedNoteheads(int32_t node, void* user);

// Frees the conflict list and clears the changed word and FinalPassFlag, so
// that every page starts alike; EngineRelease runs it.
void ReleaseRelationPassState();

}  // namespace engine
