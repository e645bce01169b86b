// braces.h: braces that join two staves of a system (a piano's hands).
//
// A brace stands left of the staves' start and reaches from inside the upper
// stave to inside the lower one. Its shape is told from a bracket or a stray
// mark by the learned brace prototypes (class 800 of the symbol prototypes).
#pragma once

#include <cstdint>

namespace engine {

inline constexpr uint32_t kBraceScoreLimit = 3701;  // a prototype distance below it is a brace

// After DetectBraces(): every stave's bracedToNext says whether a brace joins
// it to the next stave of its system. Needs the systems and DominantSpace.
void DetectBraces();
// The brace test for one upper stave and the stave below it.
bool BraceBetween(int32_t upper);

}  // namespace engine
