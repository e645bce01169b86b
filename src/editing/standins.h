// standins.h: the least of the score editor's operations that the shell
// calls while the editor is not built: each records its call in
// EditingCalls (name and arguments, one text a call); the state its callers
// read is kept as plain variables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editing/performancemode.h"
#include "editing/templates.h"
#include "views/paneevent.h"

#include "foundation/calllog.h"

extern CallLog EditingCalls;

// -1 while no press waits for its release.
extern int EditorPendingPress;
// The editor's three drag flags: a selection, an object and a scroll drag.
extern bool EditorDragFlags[3];
extern int CurrentStaffRow;  // the row of the staff-label menu, -1 for none

// The score view's pane event, recorded and handed to HandleScoreViewClick;
// its result goes back to the pane.
int ScoreViewMouseEvent(const PaneMouseEvent& event);
// The index of the hit box with that staff and token offset, -1 when none.
int FindHitBoxByStaffOffset(int staff, int offset);
