// commands.h: the shell's stand-ins for the operations behind the
// frame's commands whose subsystems are not built yet: each records its call
// in CommandCalls (name and arguments, one text a call) and does nothing else,
// or keeps the state its callers read back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "foundation/calllog.h"

extern CallLog CommandCalls;

// ---- Editing and page-view operations (recorded only) ----
// Files the scan shown for reading at a 1-based score page (PlaceScanForReading).
void PlaceReadPage(int place);
