// standins.h: the least of the score editor's operations that the shell
// calls while the editor is not built: each records its call in
// EditingCalls (name and arguments, one text a call); the state its callers
// read is kept as plain variables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "views/paneevent.h"

extern std::vector<std::string> EditingCalls;

extern bool PerformanceMode;
// -1 while no press waits for its release.
extern int EditorPendingPress;
// The editor's three drag flags: a selection, an object and a scroll drag.
extern bool EditorDragFlags[3];
extern int CurrentStaffRow;  // the row of the staff-label menu, -1 for none

// The score view's click handler; its result goes back to the pane.
int ScoreViewMouseEvent(const PaneMouseEvent& event);
void ExitPerformanceMode();
// The index of the hit box with that staff and token offset, -1 when none.
int FindHitBoxByStaffOffset(int staff, int offset);
void ReassignStaffOfRow(int fromStaff, int toStaff);

// The insertion templates, one per token kind (kind 3 holds the time
// signature's two bytes), and the kind of the current one (-1: none).
const int kInsertionTemplateBytes = 1024;  // a text template holds its characters too
extern uint8_t InsertionTemplates[8][kInsertionTemplateBytes];
extern int CurrentTemplateKind;
// Puts the current template on the cursor object or the selected objects of
// its kind; recorded as "ApplyTemplateToSelection" and the template's bytes
// in hex.
void ApplyTemplateToSelection();

// The page geometry printing reads until the editor and the score keep it:
// the page's size in page units, the staff-space unit (the page scale is
// 24 / unit), the margins (left, top, right, bottom) and the two copies of
// the page scale that the renderer and the editor read.
extern double ScorePageWidth, ScorePageHeight;
extern double StaffSpaceUnit;
extern int ScorePageMargins[4];
extern double RendererPageScale, EditorPageScale;
