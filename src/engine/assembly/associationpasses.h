// associationpasses.h: filling the association graph with candidate links.
//
// Two drivers run once per page: the object driver after every detector
// (nodes for all detected objects, stems linked to heads and beams, ledger
// lines to heads and to each other, conflicts), the symbol driver after the
// classifier (the family builders, text items against the symbols they
// cover). Both keep no state; what they make lives in the graph.
#pragma once

#include <cstdint>

#include "engine/assembly/pairverdicts.h"

namespace engine {

// Pages with more live nodes than this after seeding keep their nodes but get
// no links from the object driver.
inline constexpr int32_t kAssociationNodeLimit = 6000;

// After it: a node for every object in the point index; unless the page is
// over the node limit, stems linked to heads and beams, ledger lines linked,
// and every conflict of the objects and of the text and lyric items linked.
// The text and lyric items must have their nodes already.
void RunObjectAssociationPasses();
// After it: every symbol family linked to its partners, and the text and
// lyric items linked as conflicting with the symbols they cover.
void RunSymbolAssociationPasses();

// The object kind whose points the point kind files; fatal for another kind.
int32_t ObjectKindOfPointKind(int32_t pointKind);
// A node for every object of the point kind in the box, in the index's order.
void AddNodesForPointKind(int32_t pointKind, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Asks the evaluator about (source, each object of the point kind in the box)
// and links the pairs it accepts.
void LinkPointNeighbours(int32_t pointKind, PairEvaluator evaluator, int32_t x0, int32_t y0, int32_t x1,
                         int32_t y1, int32_t sourceKind, int32_t sourceIndex);
// The three object passes, each over its objects in the point index's order.
void LinkNoteheadsToStems();
void LinkBeamsToStems();
void LinkLedgerLines();

}  // namespace engine
