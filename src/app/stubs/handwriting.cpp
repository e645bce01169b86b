// handwriting.cpp: the handwriting mode does nothing (see handwriting.h).
#include "app/stubs/handwriting.h"

int HandwritingPlacement = 2;

bool StartHandwriting() { return false; }
void ShutdownHandwriting() {}
void QHWInteractive_QHWFinished(bool) {}
