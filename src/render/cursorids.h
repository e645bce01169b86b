// cursorids.h: the program's own cursors, compiled in from
// resources/cursors.rc; their numbers and shapes are in resources/resourceids.h.
#pragma once

#include "resources/resourceids.h"

const int kCrosshairCursorId = IDCUR_CROSSHAIR;
const int kVoice1InsertCursorId = IDCUR_INSERT_VOICE1;
const int kGrabbingHandCursorId = IDCUR_HAND_GRABBING;
const int kOpenHandCursorId = IDCUR_HAND_OPEN;
const int kVoice2InsertCursorId = IDCUR_INSERT_VOICE2;
const int kColumnSizeCursorId = IDCUR_SIZE_COLUMNS;
const int kRowSizeCursorId = IDCUR_SIZE_ROWS;
const int kVoice3InsertCursorId = IDCUR_INSERT_VOICE3;
const int kVoice4InsertCursorId = IDCUR_INSERT_VOICE4;
const int kDarkInsertCursorId = IDCUR_INSERT_DARK;
const int kInkDotCursorId = IDCUR_INK_DOT;
const int kInkRingCursorId = IDCUR_INK_RING;

// Every one of them, in the order ProgramCursors holds their handles.
const int kProgramCursorIds[] = {kCrosshairCursorId,  kVoice1InsertCursorId, kGrabbingHandCursorId,
                                 kOpenHandCursorId,   kVoice2InsertCursorId, kColumnSizeCursorId,
                                 kRowSizeCursorId,    kVoice3InsertCursorId, kVoice4InsertCursorId,
                                 kDarkInsertCursorId, kInkDotCursorId,       kInkRingCursorId};
const int kProgramCursorCount = sizeof(kProgramCursorIds) / sizeof(kProgramCursorIds[0]);
