// panerouting.h: the one router that hands every pane's clicks to the
// subsystem owning the pane, and the drag callbacks that move the score
// document's floating windows with the pointer. UI thread only.
#pragma once

#include "views/paneevent.h"

// A drag of the floating window is running.
extern bool DetailDragActive, RhythmErrorDragActive, KeypadDragActive;
// The start position (screen) of the floating window being dragged.
extern POINT FloatingDragStart;

// The score editor's result for score-view events, 1 for an image-strip
// double click, else 0.
int RoutePaneMouseEvent(const PaneMouseEvent& event);
// Tests see the page view's pane events in place of the page view (null: the page view again).
void SetPageViewClickForTesting(void (*click)(const PaneMouseEvent& event));

void MoveKeypadWithPointer();
void EndKeypadDrag();
void MoveRhythmErrorWithPointer();
void EndRhythmErrorDrag();
void MoveDetailWithPointer();
void EndDetailDrag();
