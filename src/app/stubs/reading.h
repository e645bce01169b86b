// reading.h: the shell's stand-ins for page reading: its busy and input-lock
// flags and the loading of the reading resources.
#pragma once

#include <atomic>
#include <cstdint>

#include "reading/core/readingjob.h"  // ReadingBusy: the frame refuses to close while it is set
// While set, mouse events are not routed to the panes.
extern bool ViewInputLock;

// Loads the reading resources at start-up (word lists, text definitions,
// symbol classifier data, the symbol glyph table); a failing loader shows its
// message and sets ExitRequested. Here only the word lists are loaded.
void LoadTextDefinitionTables();
// Frees what LoadTextDefinitionTables loaded; harmless when nothing was.
void ReleaseTextDefinitionTables();
// Frees the symbol glyph table at shutdown.
void FreeSymbolGlyphTable();
// The frame's handler of PM_READINGDONE (page reading's program side).
void FinishPageReading();
