// symboloutput.h: slurs, dynamics, flow controls and floating symbols into
// the recognition result.
//
// Each stage finds the stave a symbol belongs to, converts its position and
// appends it to the newest result page; a symbol without a stave is dropped.
#pragma once

#include <cstdint>

namespace engine {

void OutputSlurs();
void OutputDynamics();
void OutputFlowControls();
void OutputFloatingSymbols();

// The notehead nearest a curve end (end 0 the first, 1 the second), searched
// below the point when `bowsUp` is set and above it otherwise; -1 for none.
int32_t NearestNoteheadToPoint(int32_t y, int32_t x, int32_t end, int32_t bowsUp);

// One merge pass of neighbouring dynamic letters over the work list.
struct DynamicEntry {
    int32_t x0, y0, x1, y1;
    int32_t type;  // ResultDynamicType
    int32_t merged;
};
void MergeDynamicPairs(DynamicEntry* entries, int32_t count);

// The stave of a symbol at (y, x), or -1.
int32_t DynamicStave(int32_t y, int32_t x);
int32_t FlowControlStave(int32_t y, int32_t x, int32_t type);     // ResultFlowControlType
int32_t FloatingSymbolStave(int32_t y, int32_t x, int32_t type);  // ResultFloatingType

}  // namespace engine
