// relationpasses.h: removing the objects that nothing in the graph supports.
//
// After the builders have linked the objects, a stroke may have no head at its
// ends, a head no stem, a beam no stroke, a mark nothing to mark. A walk over
// the association graph applies one rule per kind and removes such nodes; the
// walk is repeated until one removes nothing, so that removals cascade (a
// ledger stack is peeled from outside in, a head that loses its stem takes
// its mark along). The conflict pruning shares the helpers here.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kNoteheadPartnerLimit = 30;

// Set to 1 by a step that removes a node; the walk's caller clears it.
extern int32_t AssociationChanged;

// The walk callback: the rule of the node's kind; user points at the int32_t
// delete flag handed on to GraphRemoveNode.
void RelationFixedPointStep(int32_t node, void* user);
// Walks until a walk removes nothing; answers the number of walks made.
int32_t RunRelationFixedPoint(int32_t deleteFlag);

struct NoteheadPartner {
    int32_t kind;  // always 2
    int32_t index;
    int32_t node;
    int32_t relation;      // on the examined node's edge to the head
    int32_t backRelation;  // on the head's edge back
    int32_t weight;
};
// The node's heads over edges of positive weight, the first
// kNoteheadPartnerLimit in edge order, sorted by centre row, then by index.
int32_t CollectNoteheadPartners(int32_t node, NoteheadPartner* out);

// Heads b and c on either side of the stroke, c at b's stave position or one
// below: a stroke passing between the two heads of a second.
bool IsCrossPair(int32_t stem, int32_t b, int32_t c);
// A stroke with no head at its ends that passes between such a pair.
bool StemHasCrossPair(int32_t stemNode);
// The row between the two heads of the stroke's last cross pair (in row order
// of its heads), where the final passes split it; -1 without a pair.
int32_t CrossPairRow(int32_t stemNode);
// Whether the stroke rises from its heads (row y the head asked about).
bool IsStemUpward(int32_t y, int32_t stemNode);
// A stroke that holds nothing up: not a cross stroke, solid, with a free end.
bool IsWeakStem(int32_t stemNode);

// The per-kind rules; 1 when the node was removed.
int32_t NoteheadRelationStep(int32_t deleteFlag, int32_t node);
int32_t BeamRelationStep(int32_t deleteFlag, int32_t node);
int32_t LedgerRelationStep(int32_t deleteFlag, int32_t node);
// The beam's row at column x, linear between its ends and rounded half away
// from zero; a beam whose ends share a column is flat at its start row.
int32_t BeamRowAtColumn(int32_t beam, int32_t x);
// Whether a flagged beam continues, within `depth` beams along the stroke, into
// a beam with its flag clear.
bool FindBeamChain(int32_t beamNode, int32_t stemNode, int32_t relation, int32_t backRelation, int32_t depth);

}  // namespace engine
