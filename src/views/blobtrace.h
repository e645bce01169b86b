// blobtrace.h: the 16-entry table that blob tracing (page reading) and the
// character finding (text interpretation) step through.
#pragma once

#include <cstdint>

extern uint8_t BlobTraceTable[16];

// Fills BlobTraceTable; the same values on every call.
void FillBlobTraceTable();
