// editorconnect.cpp: see editorconnect.h.
#include <windows.h>

#include "app/commanddialogs.h"
#include "app/editorconnect.h"
#include "app/scoreplayback.h"

#include "app/dragtrack.h"
#include "app/generalsettings.h"
#include "app/stubs/commands.h"
#include "app/stubs/midi.h"
#include "app/windowclasses.h"
#include "editing/editorhooks.h"
#include "editing/editstate.h"
#include "editing/keypadtools.h"
#include "editing/notecommands.h"
#include "editing/performancemode.h"
#include "editing/scoreviewclick.h"
#include "editing/templates.h"
#include "resources/resourceids.h"
#include "score/tokenfields.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"

namespace {

// Connects the editing code to the application shell by filling tables of callbacks for playback,
// dialogs, menus, drag tracking and insert commands. ConnectEditorToShell installs them, and the
// lambdas read shell state when called, not when installed. A Create popup request is resolved
// against the frame's menus each time and shown at the pointer, its choice going to the main frame
// window.
const int kSymbolItem = 7;

// The frame's Create menu: the score menu bar's popup that opens with the Clef item.
HMENU CreateMenu() {
    HMENU bar = FrameMenus.bars[kScoreMenuIndex];
    for (int i = 0; bar && i < GetMenuItemCount(bar); i++) {
        HMENU popup = GetSubMenu(bar, i);
        // Matching on the first item's command finds the popup wherever it sits in the bar; a
        // missing bar or no match gives null.
        if (popup && GetMenuItemID(popup, 0) == IDM_CLEF) return popup;
    }
    return nullptr;
}

void PopupCreateMenuItem(int index) {
    HMENU menu = index == kSymbolItem ? FrameMenus.symbolPopup : nullptr;
    // Index 7 gets here only when the separate symbol popup is null. GetSubMenu returns null for
    // an item without a submenu, and then nothing is shown.
    if (!menu && CreateMenu()) menu = GetSubMenu(CreateMenu(), index);
    if (menu) ShowPopupAtPointer(menu);
}

}  // namespace

void ShowPopupAtPointer(HMENU menu) {
    POINT p{};
    GetCursorPos(&p);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, p.x, p.y, 0, MainFrameWindow, nullptr);
}

void ConnectEditorToShell() {
    // Works on a copy of the current hooks, so fields not assigned below keep their values;
    // nothing takes effect until SetEditorHooks.
    EditorHooks h = GetEditorHooks();
    h.playbackPlaying = [] { return IsPlaybackActive(false); };
    // Never true together with playbackPlaying for the same playback state.
    h.pausePositionHeld = [] { return IsPlaybackPaused() && !IsPlaybackActive(false); };
    h.stopPlayback = StopScorePlayback;
    h.playOrPause = PlayOrPauseScore;
    h.applyMultirest = ApplyMultirest;
    h.insertChordSymbol = InsertChordSymbol;
    h.insertChordDiagram = InsertChordDiagram;
    h.insertStaffText = InsertStaffText;
    h.openDialog = [](int id) { RunCommandDialog(id, MainFrameWindow); };
    h.popupCreateMenuItem = PopupCreateMenuItem;
    // Replaces both handlers together, so a null end also drops the earlier one; EndPressTracking
    // empties the pair after a drag.
    h.setDragHandlers = [](void (*move)(), void (*end)()) { DragHandlers = {move, end}; };
    h.cancelPressTracking = CancelPressTracking;
    h.outputDragMode = [] { return int(GeneralSettings.outputDragMode); };
    h.stepPerformanceScreen = StepPerformanceScreen;
    h.fitPerformanceView = FitPerformanceView;
    h.enterInsertMode = EnterInsertMode;
    h.canReplaceWith = CanReplaceWith;
    h.staffPositionAtY = StaffPositionAtY;
    h.applyTuplet = ApplyTuplet;
    h.applyTupletAtCursor = [] { ApplyTupletAtCursor(InsertionTemplates[kAttributeToken]); };
    h.placeLineText = PlaceLineTextAtCursor;
    h.placeStaffText = PlaceStaffTextAtCursor;
    h.placeChordSymbol = PlaceChordSymbolAtCursor;
    h.placeFingering = PlaceFingeringAtCursor;
    h.insertSlurOverSelection = InsertSlurAtCursor;
    SetEditorHooks(h);
    SetKeypadInsertModeEntry(EnterInsertMode);
    CreateCommandHooks create;
    create.openDialog = [](int id) { RunCommandDialog(id, MainFrameWindow); };
    create.enterInsertMode = EnterInsertMode;
    // A pasted text keeps its own words: its placement asks for none.
    create.textPromptsSuppressed = [] { return EditState.PasteArmed != 0; };
    SetCreateCommandHooks(create);
}
