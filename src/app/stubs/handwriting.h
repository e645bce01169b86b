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
void HandwritingPenDown(int x, int y, bool pressed);
void HandwritingPenMove(int x, int y);
void HandwritingCursorCallback(int timerId);
void SetHandwritingCursor();
// What a load of a handwriting score file asks of the mode (the track
// project file's hooks).
void InstallHandwritingDocumentHooks();

// The area's layout and pointer state: full screen, frozen while its size is
// animated. The current tool (25 writing pen .. 30 eraser) is the ink store's.
extern uint8_t FullScreenActive;
extern uint8_t HandwritingLayoutFrozen;
// The input calls of the handwriting window; each is recorded in HandwritingCalls.
void HandwritingPointerDown(int id, int x, int y, bool draw);
void HandwritingPointerMove(int id, int x, int y);
void EndTouchGesture(int id);
void ResetPointerState();
void RememberPointerPosition(int x, int y);
void ShowPaletteRow();
void BuildHandwritingControls();
void DispatchHandwritingTimers(UINT_PTR id);
void ClearHandwritingScore(bool keepEntry);
