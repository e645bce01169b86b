// reading.cpp: the reading flags and the release of the reading resources
// (see reading.h).
#include "app/stubs/reading.h"

#include "reading/pipeline/readingresources.h"
#include "text/wordlists.h"

bool ViewInputLock = false;

void ReleaseTextDefinitionTables() {
    ReleaseWordLists();
    ReleaseReadingResources();
}
void FreeSymbolGlyphTable() {}
