// clickconnect.cpp: see clickconnect.h.
#include "app/clickconnect.h"

#include <windows.h>

#include "app/globalsettings.h"
#include "app/instrumentsdialog.h"
#include "app/scorewindow.h"
#include "app/commanddialogs.h"
#include "app/windowclasses.h"
#include "editing/drags.h"
#include "editing/scoreviewclick.h"
#include "editing/standins.h"
#include "editing/templates.h"
#include "resources/resourceids.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"

namespace {

// Fills the score view's click hooks with the shell's dialogs, popup menus and drag start. After
// ConnectScoreViewClicksToShell has installed them, a click calls back into the functions here.
// Both kinds of popup pass through TrackScoreViewPopup, whose flag ScoreViewPopupOpen reports.
const int kCreateMenuPosition = 4;  // "&Create" of the score menu

bool gPopupOpen = false;

// Tracks a popup menu of the score view, which is open until it returns.
void TrackScoreViewPopup(HMENU menu, int x, int y, HWND owner) {
    gPopupOpen = true;
    // TrackPopupMenu returns only when the menu has closed; without TPM_RETURNCMD the chosen item
    // reaches the owner as WM_COMMAND.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, x, y, 0, owner, nullptr);
    gPopupOpen = false;
}

INT_PTR RunClickDialog(int dialogId) {
    if (dialogId == IDD_INSTRUMENTS) {
        OpenInstrumentsDialog(ScoreViewWindow, true);
        return IDOK;
    }
    return RunCommandDialog(dialogId, MainFrameWindow);
}

void TrackFramePopup(ScoreViewPopup popup, int x, int y) {
    HMENU menu = popup == ScoreViewPopup::kBarLinePopup
                     ? FrameMenus.barLinePopup
                     : GetSubMenu(FrameMenus.bars[kScoreMenuIndex], kCreateMenuPosition);
    if (!menu || !MainFrameWindow) return;
    TrackScoreViewPopup(menu, x, y, MainFrameWindow);
}

void TrackStaffPopup(HMENU menu, int row, int x, int y) {
    // Both are set before tracking, because the owner receives menu messages while the menu is
    // open.
    ScoreWindowPopup = TrackedPopup::kStaff;
    CurrentStaffRow = row;
    TrackScoreViewPopup(menu, x, y, ScoreViewWindow);
}

// The drag takes the pointer in client coordinates, as the pane gave it.
void StartDragAtClick(const ScoreViewClickEvent& e) {
    // The two scroll offsets count in opposite directions: an event at (500, 300) under a scroll
    // of (120, -50) starts the drag at (380, 250).
    StartScoreViewDrag(
        PaneMouseEvent{e.x - ScoreViewScroll.x, e.y + ScoreViewScroll.y, uint32_t(e.button), e.window});
}

}  // namespace

bool ScoreViewPopupOpen() { return gPopupOpen; }

void ConnectScoreViewClicksToShell() {
    // Starts from the installed hooks, so those not set here stay.
    ScoreViewClickHooks hooks = GetScoreViewClickHooks();
    hooks.runDialog = RunClickDialog;
    hooks.trackPopup = TrackFramePopup;
    hooks.trackStaffPopup = TrackStaffPopup;
    hooks.startDrag = StartDragAtClick;
    SetScoreViewClickHooks(hooks);
    // Read at each call, so a changed setting counts at once.
    SetTupletBracketSetting([] { return GlobalSettings.bracketTuplets; });
}
