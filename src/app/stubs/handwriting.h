// handwriting.h: the shell's stand-ins for the handwriting mode, which
// starts without failing and does nothing.
#pragma once

// Where the handwriting area sits (0 to 3).
extern int HandwritingPlacement;

// Starts the handwriting mode; returns true on failure.
bool StartHandwriting();
void ShutdownHandwriting();
// The frame's handler of PM_QHWFINISHED.
void QHWInteractive_QHWFinished(bool wait);
