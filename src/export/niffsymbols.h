// niffsymbols.h: a spanner's nodes in a NIFF file. Each object a spanner
// links (a stem, a note, a rest) is followed by a chunk of the spanner's kind
// carrying its ID; the first also carries the number of objects to expect and
// the spanner's description. The open spanner states (score/spanners.h) decide
// which objects belong to them; these routines write what they decide,
// through the NIFF kit's current storage.
#pragma once

#include "score/spanners.h"

// NIFF tag numbers of the spanner chunks.
const int kNiffTagId = 18;
const int kNiffTagNumberOfNodes = 28;
const int kNiffTagLineQuality = 44;  // 1 a slur or hairpin line, 2 a tie
const int kNiffTagTupletDescription = 45;

// Tag 18 with the state's ID; for its first node (nothing counted yet) also
// tag 28 with the number of nodes to expect. 0 when the kit fails.
int WriteNiffIdTags(const CNiffSymbolState& state);
// One node: the chunk of the state's kind ("beam" with the parts to its left
// and right, "tupl", "slur", "tie ", "hrpn" with the hairpin's kind), the
// kind's description tag on the first node, then the ID tags. hairpinKind: 2
// crescendo, 1 diminuendo. 0 when the kit fails.
int WriteNiffSymbolNode(const CNiffSymbolState& state, int hairpinKind = 2);
