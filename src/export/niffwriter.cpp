// niffwriter.cpp: see niffwriter.h.
#include "export/niffwriter.h"

bool WriteNiffFile(const wchar_t*) { return false; }
