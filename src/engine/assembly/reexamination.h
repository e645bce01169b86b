// reexamination.h: the second look at unreliable objects.
//
// Not every object a detector reports is what it was taken for. Before the
// symbol candidates are grouped, a pruned copy of the graph decides which
// objects are reliable: those are erased from the page, so the symbol stage
// sees only what is left; the pixels of unreliable noteheads, short curves,
// unconnected bar lines and of unreliable stems with their unsupported heads
// move from the page into symbol candidates, to be classified again. The graph
// itself comes back unchanged.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kPairMemberCost = 50000;  // a half of a pair offered to the candidates

struct StemNoteheadPair {
    int32_t stemNode, noteheadNode;
};

// The whole pass. Needs the graph after the relation passes and the page.
void RunRelationPasses();

// A curve spanning at most three dominant spaces is too short to be sure of.
bool IsShortCurveSpan(int32_t startX, int32_t endX);

// Walk callbacks and steps, one per rule.
void FlagUnreliableObject(int32_t node, void* user);
void CollectStemNoteheadPairs(int32_t stemNode);
bool IsStemReliable(int32_t stemNode);
// The shape type of the stem's best head, preferring heads at its ends; -1
// without heads.
int32_t DominantNoteheadType(int32_t stemNode);
int32_t CountDistinctNoteheads(int32_t stemNode, int32_t shapeType);
bool IsNoteheadSupportedElsewhere(int32_t noteheadNode, int32_t stemIndex);
void EraseReliableObject(int32_t node, void* user);
void AddFlaggedObjectCandidate(int32_t node, void* user);

// The pairs of the last pass (stem node, head node), in the order found.
int32_t StemNoteheadPairCount();
const StemNoteheadPair& StemNoteheadPairAt(int32_t index);
void ReleaseStemNoteheadPairs();

}  // namespace engine
