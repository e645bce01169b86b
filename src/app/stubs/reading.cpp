// reading.cpp: placeholders for page reading (see reading.h).
#include "app/stubs/reading.h"

std::atomic<int32_t> ReadingBusy{0};
bool ViewInputLock = false;

void LoadTextDefinitionTables() {}
void FreeSymbolGlyphTable() {}
void FinishPageReading() {}
