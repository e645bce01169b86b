// staveundo.h: the ring of stave snapshots of the scanned-page view. Every
// stave edit and every relocation first saves the page's whole stave state
// (staves, flags, profiles, selection and scroll position) into one of 18
// slots; undo and redo step through them. The ring belongs to the page
// shown and is emptied when another page is shown. It is apart from the
// score's undo ring. UI thread.
#pragma once

#include <cstdint>

const int kStaveUndoSlots = 18;

struct StaveUndoRingState {
    int32_t count = 0;    // snapshots between the oldest and the current slot
    int32_t oldest = 0;   // slot indices, 0..17
    int32_t current = 0;  // where the next snapshot goes
};
extern StaveUndoRingState StaveUndoRing;
// Set when the present stave state is already held in the ring (after an
// undo, or a cancelled drag); every completed edit clears it.
extern uint8_t StaveUndoStateSaved;

bool SaveStaveUndoSnapshot();
// Step back or forward and restore, saving the page data restored; beep
// when not possible (also while a stave is dragged).
void UndoStaveEdit();
void RedoStaveEdit();
bool CanUndoStaveEdit();
bool CanRedoStaveEdit();
// Restores the slot `current`: scroll positions, staves, selection.
void RestoreStaveUndoSnapshot();
void ClearStaveUndoRing();
