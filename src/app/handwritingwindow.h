// handwritingwindow.h: what the handwriting window's procedure keeps of pen
// and touch input, and the seam through which tests supply the message extra
// information that marks mouse messages made from pen or touch. (The pointer
// calls themselves are OptionalUser32Entries', which tests may set.)
#pragma once

#include <windows.h>

#include <cstdint>

// Set at the first pen pointer message: a finger then no longer writes.
extern bool PenInputSeen;
// The pen's button switched the tool for one stroke; the tool before it.
extern bool PenToolSwitched;
extern int32_t ToolBeforePenSwitch;

// True for the extra information of a mouse message made from a touch contact.
bool IsTouchMadeMouseMessage(LPARAM extraInfo);
// Null restores GetMessageExtraInfo.
void SetMessageExtraInfoSourceForTesting(LPARAM (*source)());
