// handwritingundoconnect.cpp: the handwriting undo history connected to the
// editing that records into it and to the window that runs it (see
// handwritingcontrols.h).
#include <windows.h>

#include <cstdint>

#include "app/handwritingcontrols.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/handwritingundo.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/documents/modeswitches.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/symbols/partheaders.h"
#include "handwriting/symbols/symbolmeanings.h"
#include "handwriting/window/clipboard.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/partnavigation.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"

namespace {

// One press of the pen is one edit: whatever it records between its press
// and its release goes into one step. Outside a press every record is a
// step of its own.
UndoStep* gEditStep = nullptr;
bool gPressOpen = false;

UndoStep** EditStep() {
    // A step that is no longer the newest one in effect (undone, or freed
    // with the redo branch) takes nothing more.
    if (!gPressOpen || gEditStep != NewestUndoStep || CurrentUndoStep != NewestUndoStep) gEditStep = nullptr;
    return &gEditStep;
}

// The bar columns and the typesetting pass the caller's step handle, or null
// for the current edit's.
UndoStep** StepOf(void* handle) { return handle ? static_cast<UndoStep**>(handle) : EditStep(); }

void RecordEdit() { RecordUndoStep(EditStep()); }

// A record in the middle of a press (the typesetting a press starts, a symbol
// copied into the other parts) drops every pending copy: the bar under the
// pen is copied again, so that what the press still does to it is recorded
// at its release.
void RecordWithinPress(UndoStep** step) {
    RecordUndoStep(step);
    if (gPressOpen) SnapshotBar(kCurrentInkPart, nullptr);
}

void AfterUndoRedo(bool headersChanged, bool namesOnly) {
    PlaceWritingPanel();
    CloseHandwritingMenus(kAnyMenuSet);
    // Undone from the keys or the Edit menu, no release in the area follows
    // to lift the guard of the part-edit buttons just put away: the title and
    // the part buttons would stay faded out until the next tap.
    UpdateTapGuards();
    // A name column measured anew (a rename undone, or one left from another
    // zoom) must not move the ink the user is looking at.
    UpdatePartLabelWidthKeepingInk();
    UpdatePartButtonStates(false);
    SaveHandwritingState(true, false, false);
    // A name given back moves nothing: the view stays where the user
    // scrolled it since the rename, whichever part is current by now.
    const NoteTrack* track = namesOnly ? nullptr : InkPartAt(kCurrentInkPart);
    if (track) {
        // A part whose top shows stays where the user has it: the ink given
        // back is looked for where it was.
        SelectPart(-1, false, false, IsPartTopShown(kCurrentInkPart));
        int32_t first = 0, last = 0;
        // Only a bar wholly out of view moves the view: one partly shown
        // stays where the user left it.
        GetVisibleBarRange(&first, &last, true);
        const int32_t bar = GetBarIndex(kCurrentInkPart, track->currentBar);
        if (track->currentBar && (bar < first || bar > last)) ScrollToBar(bar, true);
    }
    UpdateEmptyScoreControls();
    if (headersChanged) {
        LayoutFirstBarHeaders();
        if (const NoteTrack* first = InkPartAt(0)) MarkColumnsDirtyFrom(first->firstBar, 1, 0);
    }
    RepaintHandwritingWindow(false);
}

}  // namespace

void HandwritingUndoRedo(int undo) {
    gEditStep = nullptr;
    UndoRedo(undo);
    UpdateUndoPlayButtonStates(true);
}

bool HandwritingUndoAvailable() { return CanUndo(); }
bool HandwritingRedoAvailable() { return CanRedo(); }

void ConnectHandwritingUndo() {
    HandwritingUndoHooks undo;
    undo.waitForRecogniser = WaitForRecogniserIdle;
    undo.previewPlaying = IsPreviewPlaying;
    undo.beforeApply = [] {
        if (HandwritingGestureActive()) EndDragGesture();
        ClearLiveStroke();
        ClearStrokeSelection(false);
    };
    undo.afterApply = AfterUndoRedo;
    undo.scheduleRecognition = [] { QHWInteractive_RunQHW(true, true, false); };
    undo.refreshUndoButtons = [] { UpdateUndoPlayButtonStates(false); };
    undo.partsChanged = UpdatePartLabelWidthKeepingInk;
    SetHandwritingUndoHooks(undo);

    // The toolbar's Undo and Redo buttons, the Edit menu and the keys.
    ControlHooks controls = GetControlHooks();
    controls.undoAvailable = HandwritingUndoAvailable;
    controls.redoAvailable = HandwritingRedoAvailable;
    controls.undoRedo = [](bool u) { HandwritingUndoRedo(u ? 1 : 0); };
    SetControlHooks(controls);

    // A press copies the bar it lands in; its release records what changed.
    PenInputHooks input = GetPenInputHooks();
    static void (*penUp)() = nullptr;
    penUp = input.penUp;
    input.penUp = [] {
        if (penUp) penUp();
        gPressOpen = false;
    };
    SetPenInputHooks(input);
    PenEditHooks pen = GetPenEditHooks();
    pen.undoRedo = [](bool u) { HandwritingUndoRedo(u ? 1 : 0); };
    pen.recordUndoStep = RecordEdit;
    pen.snapshotBar = [](int32_t part) {
        gPressOpen = true;
        gEditStep = nullptr;
        SnapshotBarForUndo(part, nullptr, true, false);
    };
    SetPenEditHooks(pen);

    InkEditHooks edit = GetInkEditHooks();
    edit.snapshotBar = [](int32_t part, InkBar* bar) { SnapshotBarForUndo(part, bar, false, false); };
    edit.recordUndoStep = RecordEdit;
    SetInkEditHooks(edit);

    BarColumnHooks columns = GetBarColumnHooks();
    columns.addUndoAction = [](void* step, int32_t action, int32_t part, int32_t currentPart, InkBar* bar,
                               int32_t previousId, int32_t nextId) {
        if (action == kUndoInsertBar) {
            AddBarInsertedUndo(StepOf(step), part, currentPart, bar);
            return false;
        }
        return action == kUndoRemoveBar &&
               AddBarRemovedUndo(StepOf(step), part, currentPart, bar, previousId, nextId);
    };
    columns.updateUndoPlayButtons = [] { UpdateUndoPlayButtonStates(false); };
    columns.applyingUndo = [] { return ApplyingUndoStep != 0 || IsUndoRecordingSuspended(); };
    columns.snapshotBar = [](void*, InkBar* bar) { SnapshotBar(FindPartOfBar(bar), bar); };
    columns.recordUndoStep = [](void* step) { RecordWithinPress(StepOf(step)); };
    SetBarColumnHooks(columns);

    SymbolUndoHooks symbols;
    symbols.snapshotBar = SnapshotBar;
    symbols.recordUndoStep = [] { RecordWithinPress(EditStep()); };
    symbols.snapshotsAllowed = [] { return !IsUndoRecordingSuspended() && ApplyingUndoStep == 0; };
    SetSymbolUndoHooks(symbols);

    // The clipboard's cut and paste record steps of their own; a bar a paste
    // replaces is still linked when its removal is recorded.
    ClipboardUndoHooks clip;
    clip.isUndoRecordingSuspended = [] { return IsUndoRecordingSuspended() || ApplyingUndoStep != 0; };
    clip.freeBarSnapshots = FreeBarSnapshots;
    clip.snapshotBar = SnapshotBar;
    clip.snapshotBarForUndo = SnapshotBarForUndo;
    clip.recordUndoStep = [](void** step) { RecordUndoStep(reinterpret_cast<UndoStep**>(step)); };
    clip.addBarInsertedUndo = [](void** step, int32_t part, InkBar* bar) {
        AddBarInsertedUndo(reinterpret_cast<UndoStep**>(step), part, CurrentInkPart, bar);
    };
    clip.addBarRemovedUndo = [](void** step, int32_t part, InkBar* bar) {
        return AddBarRemovedUndo(reinterpret_cast<UndoStep**>(step), part, CurrentInkPart, bar,
                                 bar->previous ? bar->previous->id : 0, bar->next ? bar->next->id : 0);
    };
    SetClipboardUndoHooks(clip);

    // Strokes undo brings back keep item ids unique with the bar's.
    StrokeItemHooks items = GetStrokeItemHooks();
    items.highestItemIdInUndo = GetHighestItemIdInUndo;
    items.renumberItemInUndo = RenumberItemInUndo;
    SetStrokeItemHooks(items);

    HandwritingModeHooks mode = GetHandwritingModeHooks();
    mode.clearUndoHistory = ClearUndoHistory;
    SetHandwritingModeHooks(mode);
    ModeSwitchHooks switches = GetModeSwitchHooks();
    switches.clearUndoHistory = ClearUndoHistory;
    SetModeSwitchHooks(switches);
}
