// drags.h: dragging in the score view. The shell tells a click from a drag
// and hands the drag's start to the click handler, which calls
// StartScoreViewDrag: a rubber band that selects what it encloses, a grab
// scroll that pans the view, or an object drag that moves the cursor object
// (a note's pitch, an object's place in its row, a text's offset, the ends
// and shape of slurs, hairpins and endings). The rubber band and the grab
// scroll follow the pointer through the shell's drag callbacks; the object
// drag runs as a 10 ms timer callback of the score view and takes one undo
// snapshot for the whole drag. UI thread.
#pragma once

#include "views/paneevent.h"

// The drag a drag-start event (flags 64, or 16 with Alt) of the score view
// begins, chosen by Shift, "Output Drag Mode" and whether the pointer is on
// the cursor object. False when none begins.
bool StartScoreViewDrag(const PaneMouseEvent& event);

void RubberBandMove();
void RubberBandEnd();
void GrabScrollMove();
void GrabScrollEnd();
// Stops the object drag's timer; also safe when no drag runs.
void ObjectDragEnd();
void ObjectDragTimer(int timerId);

// Which end of a line object the pointer (view x) grabbed on the cursor
// object's hit box: 0 the left half (both ends move), 1 the right half (the
// end only); for thirds 0 the left quarter (start only), 2 the right quarter
// (end only), 1 between (both).
int GrabEndOfHalfObject(int x);
int GrabEndOfThirdObject(int x);
// The horizontal limits of the object drag (page units).
void SetObjectDragLimits();

// The staff position under view y, as the drags read it when no better
// picker is installed (EditorHooks::staffPositionAtY): the click handler's
// picking (StaffPositionOnRow) on the current row, or on the cursor
// object's row while no row is current.
int DefaultStaffPositionAtY(int y, int staff, int crossStaff);
