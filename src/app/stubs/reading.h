// reading.h: the shell's stand-ins for page reading: its busy and input-lock
// flags and the release of the reading resources.
#pragma once

#include <atomic>
#include <cstdint>

#include "reading/core/readingjob.h"  // ReadingBusy: the frame refuses to close while it is set
// While set, mouse events are not routed to the panes.
extern bool ViewInputLock;

// Frees what the reading resources' loader (LoadReadingResources) loaded:
// the word lists and its blocks; harmless when nothing was.
void ReleaseTextDefinitionTables();
// The symbol glyph table's release at shutdown: the table only points at
// constant entries, so there is nothing to free.
void FreeSymbolGlyphTable();
