// undoring.h: undo and redo of score edits through a ring of whole-score
// snapshots. Before a change the whole score is written as an internal copy
// to "Undo%04x" in the pages folder's "Undo" folder, and the view state
// (cursor object, selection, notehead flags, scroll positions, page) is kept
// in memory beside it; undo and redo read a snapshot back and put the view
// state back. UI thread.
//
// Every operation that changes the score: TakeUndoSnapshot right before its
// first change, makes the change, then sets UndoStateSaved to 0.
#pragma once

#include <cstdint>

#include "editing/editstate.h"

const int kUndoSlots = 102;  // the ring keeps at most 101 snapshots
const int kUndoSnapshotFlagBytes = kNoteheadFlagCount;
const uint32_t kUndoLowDiskBytes = 0x400000;

// The view state of one snapshot.
struct UndoSnapshot {
    int32_t cursorObject = -1;
    int16_t selection[kMaxSelection] = {};
    int16_t selectionCount = 0;
    uint8_t noteheadFlags[kUndoSnapshotFlagBytes] = {};
    int32_t scrollX = 0, scrollY = 0;
    int32_t scoreMetrics[4] = {};  // layout rows, systems, stave size, stave length of the main score
    int32_t page = 0;              // 1-based
    int32_t pageId = -1;
};

struct UndoRingRecord {
    int32_t count = 0;  // slots from the oldest up to (not including) current
    int32_t oldest = 0;
    int32_t current = 0;  // the next snapshot goes here; after undo or redo, the slot shown
    UndoSnapshot slots[kUndoSlots];
};
extern UndoRingRecord UndoRing;
// 1: the score as it stands is held in the ring; 0: it changed since.
extern uint8_t UndoStateSaved;

// Writes the score into the current slot and advances the ring. False when
// the score has no pages (the ring is emptied) or the write failed (the score
// file told the user; the ring stays as it was). Warns (10017) first when
// less than 4 MB are free, and writes all the same.
bool TakeUndoSnapshot();
// Undo (Ctrl+Z) and Redo (Ctrl+Y): beep when there is nothing to go to, or
// when the snapshot cannot be read (score and ring are then unchanged).
void UndoScoreEdit();
void RedoScoreEdit();
bool CanUndoScoreEdit();
bool CanRedoScoreEdit();
// Reads the current slot's file and puts back a slot's view state: its own on
// undo, the slot before it on redo. False when the file could not be read.
bool RestoreUndoSnapshot(bool redo);
// Empties the ring and deletes the snapshot files.
void ClearUndoRing();

// The snapshot file of a slot; false when the pages folder cannot be named.
bool UndoSnapshotPath(int slot, wchar_t* path, size_t capacity);

// The "nothing to undo" beep; tests count it instead of sounding it (null
// restores MessageBeep).
void SetEditBeepForTesting(void (*beep)());
void EditBeep();
