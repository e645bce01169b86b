// handwritingwindow.h: what the handwriting window's procedure keeps of pen
// and touch input, and the seam through which tests supply the message extra
// information that marks mouse messages made from pen or touch. (The pointer
// calls themselves are OptionalUser32Entries', which tests may set.)
#pragma once

#include <windows.h>

#include <cstdint>

#include "handwriting/window/pointerhistory.h"

// Set at the first pen pointer message: a finger then no longer writes.
extern bool PenInputSeen;
// The pen's button switched the tool for one stroke; the tool before it.
extern bool PenToolSwitched;
extern int32_t ToolBeforePenSwitch;

// True for the extra information of a mouse message made from a touch contact.
bool IsTouchMadeMouseMessage(LPARAM extraInfo);
// Null restores GetMessageExtraInfo.
void SetMessageExtraInfoSourceForTesting(LPARAM (*source)());

// The system's history of a pointer for the pen input (PointerHistorySource):
// the mouse's from GetMouseMovePointsEx, a pen's or finger's from
// GetPointerInfoHistory; positions in the handwriting window's pixels.
int32_t SystemPointerHistory(int32_t id, const PointerSample& current, PointerSample* out, int32_t capacity);
