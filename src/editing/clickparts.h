// clickparts.h: what the parts of the score view's click handling share
// (scoreviewclick.cpp, clickplacement.cpp, copyclick.cpp, staffpopup.cpp).
// UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "editing/scoreviewclick.h"
#include "editing/templates.h"

// The current template's bytes, kept across a SetInsertionPoint that copies
// the cursor token over the template of its kind.
struct SavedTemplate {
    int kind = -1;
    int32_t length = 0;
    uint8_t bytes[kInsertionTemplateBytes] = {};
};
void SaveTemplate(SavedTemplate* saved);
// The saved bytes back in their buffer, which becomes the current template.
void RestoreTemplate(const SavedTemplate& saved);

// The current page shows staff rows.
bool PageHasStaves();
// The click in view units (hit-box coordinates) and on the screen.
POINT ClickViewPoint(const ScoreViewClickEvent& e);
POINT ClickScreenPoint(const ScoreViewClickEvent& e);
// The click lies left of the current row's start - 2 or right of its end + 4.
bool OutsideCurrentRow(const ScoreViewClickEvent& e);
// The staff row `row` of the last render shows; -1 for none.
int StaffOfRow(int row);

// A left click in insert mode places the current template (cursorBefore:
// the cursor object before the click).
int PlaceTemplateAtClick(const ScoreViewClickEvent& e, int cursorBefore);
// Alt-click (or the middle button): the cursor object is copied to the click.
void CopyClick(const ScoreViewClickEvent& e);
// The staff popup of row `row`.
void ShowStaffPopup(int row, const ScoreViewClickEvent& e);
