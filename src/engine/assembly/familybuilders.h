// familybuilders.h: offering each family of classified symbols its partners.
//
// After the classifier has filled the symbol list, each family looks for its
// possible partners in point-index windows around it (an accidental the heads
// to its right, a mark the heads and stems around it, ...), asks the family's
// pair evaluator and links the pair in the association graph as the verdict
// says. Rests instead exclude the stems and bar lines that cross them. Every
// symbol looked at must already have its graph node.
#pragma once

#include <cstdint>

#include "engine/core/symbollist.h"

namespace engine {

// The builders, in the order the symbol pass driver runs them.
void AssociateType150Symbols();      // augmentation dots: heads to their left, rests
void AssociateMarks();               // marks: heads, then stem tops and bottoms
void AssociateAccidentals();         // accidentals: heads to their right
void AssociateType140Symbols();      // repeat dots: each other, bar lines
void AssociateType60And70Symbols();  // one to three flags: stem ends at their joining edge
void AssociateType40Symbols();       // rests 40..42: conflicts with what crosses them

// Conflict links between (kind, index) and every stem stroke (unless
// skipStrokes) and bar line crossing the row y from x0 to x1 (both included).
// Only strokes whose top end lies less than ten spaces above the row, and
// not on or below it, are looked at; a stroke without height crosses where
// its x lies in the segment.
void LinkCrossingStrokes(int32_t y, int32_t x0, int32_t x1, bool skipStrokes, int32_t kind, int32_t index);

// The window in which a mark looks for its heads and stems.
SymbolBox MarkSearchBox(int32_t symbol);

}  // namespace engine
