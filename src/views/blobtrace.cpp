// blobtrace.cpp: see blobtrace.h.
#include "views/blobtrace.h"

// Unpacks a string of sixteen digits into the table, one per entry.
uint8_t BlobTraceTable[16];

void FillBlobTraceTable() {
    static const char kDigits[] = "0465007023001000";
    for (int i = 0; i < 16; i++) BlobTraceTable[i] = uint8_t(kDigits[i] - '0');
}
