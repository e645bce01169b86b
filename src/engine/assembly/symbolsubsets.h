// symbolsubsets.h: symbols from clusters of symbol candidates.
//
// A cluster of up to eight candidates may hold one symbol, several, or pieces
// of none. Every connected subset of the cluster is classified on its own;
// the partition of the cluster with the smallest total cost is kept, and its
// subsets become symbols and graph nodes, every alternative class a node of
// its own in conflict with its siblings and with the detected objects its ink
// covers. A region handed back for a second look keeps its object only when
// the partition keeps it on its own.
#pragma once

#include <cstdint>

#include "engine/symbols/symbolcandidates.h"
#include "engine/symbols/symbolclassifier.h"

namespace engine {

inline constexpr int32_t kMaxListedSubsets = 512;
inline constexpr int32_t kMaxPartitions = 2000;
inline constexpr int32_t kMaxSymbolNeighbours = 20;
inline constexpr int32_t kFilteredClass = 2000;
inline constexpr int32_t kFilteredScore = 50000;

struct CandidateSubset {
    CandidateBox box;
    CandidateBox symbolBox;  // where its symbol stands: `box`, or a time signature's numbers only
    double size;             // the members' sqrt(height x width) summed, in stave spaces
    double cost;
    int32_t referenceRow;
    PrototypeResult result;
};

struct CandidatePartition {
    int32_t subsetCount;
    int32_t subsets[kMaxClusterMembers];  // indices into the subset list, ascending
};

struct CandidatePartitions {
    int32_t subsetCount;
    uint32_t masks[kMaxListedSubsets];  // bit i: member i
    int32_t partitionCount;
    const CandidatePartition* partitions;  // module storage, valid until the next listing
};

// The connected subsets, level by level, and the partitions of the cluster
// into them (at most 2000). Fatal unless 1 to 8 members.
CandidatePartitions ListCandidatePartitions(const int32_t* members, int32_t count);
// Removes classes 40 to 42 off their line positions, 140 off the repeat-dot
// rows, every time-signature digit (402 to 409, 412, 416), and accidentals (90
// to 96) and rests 43 to 45 taller than three and a half stave spaces.
void FilterSubsetClasses(PrototypeResult* result, const CandidateBox& box);
// Whether a rest of class 40, 41 or 42 sits on the stave lines as it must.
bool CheckSymbolLinePlacement(int32_t top, int32_t bottom, int32_t x, int32_t typeCode);
// The cost of a subset of `size` stave spaces with its result.
double CandidateSubsetCost(const PrototypeResult& result, const CandidateBox& box, double size);

// Classifies one cluster: symbols, graph nodes and conflicts for the chosen
// partition, and the objects of regions it does not keep alone removed. A
// bar line's region goes into a bigger subset only of a class scored within
// the acceptance limit (1024).
void ClassifyCandidateCluster(const int32_t* members, int32_t count);

// The stage: the page components become candidates, which are clustered and
// classified. Needs the staves, the graph and the point index.
void GroupSymbolCandidates();

// Frees the partition storage.
void ReleaseSymbolSubsets();

}  // namespace engine
