// handwritingundo.h: undo and redo of the handwriting mode. An edit is one
// step of actions: a part inserted, removed, moved or renamed, a bar inserted
// or removed, or the stroke changes of one bar. Editing code does not record
// stroke changes itself: it copies the bars it may touch first (bar
// snapshots) and RecordUndoStep compares each copy with the bar as it is
// afterwards. Every action is its own inverse: applying it turns it into its
// counterpart, so the same step walks back and forth. The history has no
// limit; it lives until it is cleared.
//
// UI thread; the lists are changed under the ink-store mutex.
#pragma once

#include <cstdint>

#include "building/tracks.h"
#include "handwriting/geometry/inkrecords.h"

enum UndoActionKind : int32_t {
    kUndoPartInserted = 0,  // {part}
    kUndoPartRemoved = 1,   // {copy of the track record, part}
    kUndoPartMoved = 2,     // {from, to}
    kUndoPartRenamed = 3,   // {part, name}
    kUndoBarInserted = 4,   // {part, current part, bar id}
    kUndoBarRemoved = 5,    // {part, current part, bar, id before, id after}
    kUndoBarChanged = 6,    // BarChangeRecord
};

enum StrokeUndoType : int32_t {
    kStrokeAdded = 0,     // {id}
    kStrokeRemoved = 1,   // {stroke, id before, id after}
    kStrokeReplaced = 2,  // {other version, id}
    kStrokeMoved = 3,     // {dx, dy, id}
};

struct StrokeUndoAction {
    int32_t type;       // StrokeUndoType
    InkStroke* stroke;  // kept: types 1 and 2
    int32_t id;
    int32_t before, after;  // type 1: the neighbours' ids (0 the bar's end)
    int32_t dx, dy;         // type 3
    StrokeUndoAction* newer;
    StrokeUndoAction* older;
};

struct BarChangeRecord {
    StrokeUndoAction* oldest;
    StrokeUndoAction* newest;
    int32_t width;  // the bar's width on the other side of the change
    int32_t barId;
    int32_t part;
    int32_t currentPart;
};

struct UndoAction {
    int32_t kind;  // UndoActionKind
    void* data;    // owned; its record by kind (see the .cpp)
    UndoAction* next;
    UndoAction* previous;
};

struct UndoStep {
    UndoAction* first;
    UndoAction* last;
    UndoStep* newer;
    UndoStep* older;
};

// A full copy of a bar taken before an edit, with the live bar it came from.
struct BarSnapshot {
    InkBar* copy;
    InkBar* live;
    int32_t part;
    BarSnapshot* next;
    BarSnapshot* previous;
};

// What undo and redo ask of the rest of the mode. Unset: nothing is waited
// for, nothing is refreshed and recognition is not scheduled.
struct HandwritingUndoHooks {
    bool (*waitForRecogniser)(int32_t milliseconds) = nullptr;  // false: still busy
    bool (*previewPlaying)() = nullptr;
    // Before a step is applied: the drag and the stroke selection cleared.
    void (*beforeApply)() = nullptr;
    // After: the window refreshed, the current part and bar shown (not when
    // the step gave back part names only), the headers laid out again when
    // they changed, the state saved.
    void (*afterApply)(bool headersChanged, bool namesOnly) = nullptr;
    void (*scheduleRecognition)() = nullptr;  // runs with recording switched off
    void (*refreshUndoButtons)() = nullptr;
    // A part came back or went: the part-name column and the extents.
    void (*partsChanged)() = nullptr;
};
void SetHandwritingUndoHooks(const HandwritingUndoHooks& hooks);
HandwritingUndoHooks GetHandwritingUndoHooks();

// The history's ends: the newest step, the one in effect (null when all is
// undone) and the oldest.
extern UndoStep* NewestUndoStep;
extern UndoStep* CurrentUndoStep;
extern UndoStep* OldestUndoStep;
// While set nothing is snapshot or recorded (and typesetting does nothing).
extern uint8_t UndoRecordingSuspended;
// Set while a step is being applied.
extern uint8_t ApplyingUndoStep;

// Opens a step when *step is null (dropping what could be redone) and appends
// an action when *action is null; false when memory runs out (the data is
// then the caller's).
bool AddUndoAction(UndoStep** step, UndoAction** action, int32_t kind, void* data);

// One action each, into *step (a new step when it holds null).
bool AddInsertPartUndo(UndoStep** step, int32_t part);
bool AddRemovePartUndo(UndoStep** step, int32_t part);  // before RemovePart
bool AddMovePartUndo(UndoStep** step, int32_t from, int32_t to);
bool AddRenameUndo(UndoStep** step, int32_t part);  // before the name changes
bool AddBarInsertedUndo(UndoStep** step, int32_t part, int32_t currentPart, const InkBar* bar);
// The step owns the (unlinked) bar when true.
bool AddBarRemovedUndo(UndoStep** step, int32_t part, int32_t currentPart, InkBar* bar, int32_t beforeId,
                       int32_t afterId);

// Takes a part out of the list without freeing its bars or notes (an undo
// action owns them); the part above becomes current (0 at the top).
void RemovePart(int32_t part);

// Copies the bar (null: the part's current bar; part kCurrentInkPart: the
// current part) before an edit; freeFirst drops the pending copies. Unless
// thisBarOnly, a bar whose signatures reach every part brings the same bar
// of every other part along.
void SnapshotBarForUndo(int32_t part, InkBar* bar, bool freeFirst, bool thisBarOnly);
void SnapshotBar(int32_t part, InkBar* bar);
void SnapshotBarIfRecording(int32_t part, InkBar* bar);
void FreeBarSnapshots();
int32_t PendingBarSnapshots();

// The pending copies compared with their bars: their differences become one
// bar-change action each in *step (a new step when it holds null; a null
// handle: a step of its own). The copies are dropped.
void RecordUndoStep(UndoStep** step);

// Undo (1) or redo (0) one step; false when nothing was applied (nothing to
// do, the recogniser busy, or the step's bars or strokes are gone: such a
// step changes nothing and stays where it was).
bool UndoRedo(int32_t undo);
void ClearUndoHistory();
bool CanUndo();
bool CanRedo();
bool IsUndoRecordingSuspended();

// Item ids of the strokes the history keeps for a bar, so that ids stay
// unique when undo brings them back.
void RenumberItemInUndo(const InkBar* bar, int32_t oldId, int32_t newId);
int32_t GetHighestItemIdInUndo(const InkBar* bar);
