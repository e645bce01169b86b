// readpagestages.h: score building's stages of a page read, as page reading
// calls them: the stave-group assembly over the read's tables, the rhythm pass
// after the last group, and the hold on the page streams for the whole read.
#pragma once

#include <cstdint>

#include "reading/core/pagereading.h"

// Sets the page's place and scales (SetReadPagePlace with ReadingInsertPosition
// and ReadingScore's resolution), then assembles the stave group starting at
// stave `group` from the pass's working set.
bool AssembleReadStaveGroup(ReadingPass& pass, int group);

// ScorePagePosition := place; Scale127 and Scale50 from `dpi` (below 1: 300).
void SetReadPagePlace(int32_t place, int32_t dpi);

// Puts the three stages into page reading's current stages; the program
// installs them once at start-up (so does the native reading tool).
void InstallReadPageBuilding();
