// reading.h: placeholders for what the shell calls of page reading, until
// page reading brings its own code.
#pragma once

#include <atomic>
#include <cstdint>

// Non-zero while the page-reading thread runs; the frame refuses to close then.
extern std::atomic<int32_t> ReadingBusy;
// While set, mouse events are not routed to the panes.
extern bool ViewInputLock;

// Loads the reading resources at start-up (word lists, text definitions,
// symbol classifier data, the symbol glyph table); a failing loader shows its
// message and sets ExitRequested. Placeholder: nothing to load.
void LoadTextDefinitionTables();
// Frees what LoadTextDefinitionTables loaded; harmless when nothing was.
void ReleaseTextDefinitionTables();
// Frees the symbol glyph table at shutdown.
void FreeSymbolGlyphTable();
// The frame's handler of PM_READINGDONE.
void FinishPageReading();
