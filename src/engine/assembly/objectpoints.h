// objectpoints.h: symbol classes and the reference points of objects.
//
// Small shared queries of the assembly: whether a kind or symbol type code
// belongs to a class, the centre of any graph object, the stave position of a
// symbol and the line a clef stands on. They hold no state.
#pragma once

#include <cstdint>

#include "engine/core/outlines.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// Predicates for GraphBestPartnerWhere: they look at the kind only.
int IsSymbolType61To64Or71To74(int32_t kind, int32_t index, int32_t relation);
int IsNoteheadOrType40To47(int32_t kind, int32_t index, int32_t relation);

// Class tests on a plain kind or type code.
bool IsRestCode(int32_t code);          // 40..46, 700..706, 710..716, 720..726
bool IsFlagCode(int32_t code);          // 61..64, 71..74
bool IsKeySignatureCode(int32_t code);  // 500..507, 510..517
bool IsMarkCode(int32_t code);          // 100..110, 120..122
bool IsCodedSymbolCode(int32_t code);   // 490, 491, 1001..1999

// The centre (row, column) of the object of a graph kind; halves truncate
// towards zero. Fatal for an unknown kind or a bad index.
ObjectPoint ObjectCentrePoint(int32_t kind, int32_t index);
// The stave position of the symbol's reference row at the middle of its box,
// on the nearest stave.
StavePosition SymbolStavePosition(int32_t symbol);
// The line a clef (80, 81, 82) of the nearest stave stands on: 80 step 2, 81
// step -2, 82 the line its middle is on or, between two, the one on the side of
// its remainder; the remainder becomes 0. Fatal for any other type.
void SymbolLinePosition(int32_t symbol, StavePosition* out);

}  // namespace engine
