// handwriting.h: the shell's stand-ins for the handwriting mode, which
// starts without failing and does nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/storedscores.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/timers.h"
#include "views/toolbar.h"

#include "foundation/calllog.h"

// Where the handwriting area sits (HandwritingPlacement) is the area state's.
#include "handwriting/geometry/areastate.h"

// Fills the handwriting mode's hooks (handwritingmode.h): the shell's windows
// and the main score where they exist, stand-ins for the rest of the mode.
void InstallHandwritingModeHooks();

// The handwriting area's calls that the panes make; each is recorded in
// HandwritingCalls (name and arguments).
extern CallLog HandwritingCalls;
// The area's own floating buttons.
extern std::vector<StripButton> HandwritingStripButtons;
// The handwriting pane's hover routine: the arrow over one of its strip
// buttons, else the tool's cursor.
void HandwritingCursorCallback(int timerId);
// What a load of a handwriting score file asks of the mode (the track
// project file's hooks).
void InstallHandwritingDocumentHooks();
