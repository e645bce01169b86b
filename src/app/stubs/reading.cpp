// reading.cpp: loads the word lists; the rest does nothing (see reading.h).
#include "app/stubs/reading.h"

#include <string>

#include "text/wordlists.h"
#include "unicode/utils/messages.h"
#include "resources/resourceids.h"

bool ViewInputLock = false;

namespace {}

// Of the reading resources only the word lists exist yet. A missing list is
// reported and the rest are not loaded; the program goes on without them.
void LoadTextDefinitionTables() {
    wchar_t failedPath[MAX_PATH] = L"";
    if (!LoadWordLists(nullptr, failedPath, MAX_PATH))
        ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + failedPath).c_str());
}

void ReleaseTextDefinitionTables() { ReleaseWordLists(); }
void FreeSymbolGlyphTable() {}
