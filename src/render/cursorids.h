// cursorids.h: resource numbers of the program's own cursors, compiled in
// from resources/cursors.rc (made by tools/make-ui-resources.py).
#pragma once

const int kCrosshairCursorId = 109;     // small crosshair: the score view beside an image strip
const int kVoice1InsertCursorId = 148;  // up-right arrow filled blue: inserting in voice 1
const int kGrabbingHandCursorId = 149;  // closed hand: dragging an object
const int kOpenHandCursorId = 150;      // open hand
const int kVoice2InsertCursorId = 206;  // the arrow filled green
const int kColumnSizeCursorId = 208;    // horizontal two-headed arrow across a vertical double bar
const int kRowSizeCursorId = 209;       // vertical two-headed arrow across a horizontal double bar
const int kVoice3InsertCursorId = 210;  // the arrow filled orange
const int kVoice4InsertCursorId = 211;  // the arrow filled pink
const int kDarkInsertCursorId = 212;    // the arrow filled dark blue
const int kInkDotCursorId = 564;        // small filled dot, hot spot in the middle
const int kInkRingCursorId = 565;       // small ring, hot spot in the middle

// Every one of them, in the order ProgramCursors holds their handles.
const int kProgramCursorIds[] = {kCrosshairCursorId,  kVoice1InsertCursorId, kGrabbingHandCursorId,
                                 kOpenHandCursorId,   kVoice2InsertCursorId, kColumnSizeCursorId,
                                 kRowSizeCursorId,    kVoice3InsertCursorId, kVoice4InsertCursorId,
                                 kDarkInsertCursorId, kInkDotCursorId,       kInkRingCursorId};
const int kProgramCursorCount = sizeof(kProgramCursorIds) / sizeof(kProgramCursorIds[0]);
