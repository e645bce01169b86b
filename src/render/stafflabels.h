// stafflabels.h: the staff names at the left of the score view's rows, the
// braces in front of parts that span several rows, and the bevelled page
// edges of the image strip. The labels' boxes and texts are laid out for the
// score window's clicks and hover; they are drawn after the page has been
// engraved. UI thread, under GdiMutex.
#pragma once

#include <windows.h>

#include <cstdint>

#include "render/hitboxes.h"
#include "render/staffrows.h"
#include "score/score.h"

// A label's text slot: 63 characters and the terminator.
const int kStaffLabelChars = 64;
// The narrowest label box (document pixels).
const int kNarrowestLabelBox = 32;

// Per staff row of the last render, the box of its staff label in document
// pixels and its text, as LayoutStaffNameLabels made them.
extern RECT RowLabelRect[kMaxStaffRows];
extern wchar_t RowLabelText[kMaxStaffRows][kStaffLabelChars];
// The row whose label the pointer is on, plus 4; below 4 no row.
extern int32_t LabelHighlight;
// Half the image strip's height in score units while the strip is shown, 0
// without a strip: a brace's label this near the current row is not drawn
// (40 units without a strip). The score view sets it before it draws.
extern int32_t LabelStripHalfHeight;

// Lays out the label boxes and texts of the RowRecordCount rows of the last
// render at the drawing zoom. A name longer than the slot is cut.
void LayoutStaffNameLabels();

// One row's label, right-aligned before the row's start. y 0: the row's own
// label beside its staff (the current or highlighted row on screen shows
// "Staff n" when the staff has no name); otherwise the label of a braced part
// at y, not drawn on screen when it would lie near the current row.
void DrawStaffLabel(int colour, int style, int row, const ScoreRecord& score, bool forceColour, int y);

// The labels of every row, then a brace before each part that spans several
// rows (the records are taken from the back until the list is empty) with the
// part's label beside it. forceColour: draw black whatever the shading.
void DrawStaffLabelsAndBraces(StaffRowList& records, const ScoreRecord& score, bool forceColour);

// The image strip's frame around the page painted in it: colour 27 right of
// the page and the bevel lines of both page edges. x is the page's left edge,
// y the strip's top, in device units of CurrentDrawDC. Leaves colour 4 set.
void DrawImageStripEdges(int x, int y);
