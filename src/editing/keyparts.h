// keyparts.h: the parts of the key commands that live in their own sources
// (navigation, chord edits) and the drag state the Esc key reaches.
// UI thread.
#pragma once

// The cursor moves by object, bar or row end (codes 394..445 of the table).
bool NavigateCursor(int code);
// Up, Down, Ctrl+Up, Ctrl+Down on the cursor chord.
bool MovePitch(int code);
// Alt+Up / Alt+Down, and Up / Down on tablature: the next flagged head.
bool CycleNoteheads(bool up);
// Digits 0..9 and Shift+2..9 on the cursor chord.
bool NoteheadDigit(int code);
// The flagged heads leave the cursor chord (not all of them are flagged).
void RemoveFlaggedHeads();
// A command runs over every selected object: the per-object edits take no
// snapshot of their own.
bool SelectionBatchRunning();
// Esc during an object drag: the timer stops and the drag is taken back.
void CancelObjectDrag();
