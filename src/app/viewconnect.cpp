// viewconnect.cpp: see viewconnect.h.
#include "app/viewconnect.h"

#include <algorithm>

#include "app/clickconnect.h"
#include "app/documentwindows.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/pagepanes.h"
#include "app/stubs/reading.h"
#include "editing/editstate.h"
#include "editing/performancemode.h"
#include "editing/standins.h"
#include "render/placement.h"
#include "render/scoreunits.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

namespace {

// Installs the callbacks through which the views and the engraver reach the settings and the
// editing state without knowing where these are kept. Most of the callbacks read a global at the
// moment of the call, so a changed setting needs no new connection. A few write back: the detail
// placement, the cursor's row and box, and the display settings put aside for printing.
// ConnectViewsToShell installs the view hooks first and the engraver's after them.
void KeepDetailPlacement(int anchor, int x, int y) {
    GlobalSettings.detailAnchor = uint8_t(anchor);
    GlobalSettings.detailOffsetX = x;
    GlobalSettings.detailOffsetY = y;
}

// Printing keeps the display settings and clears them for the job.
void SuspendDisplaySettings(bool suspend) {
    // Kept between calls, so suspending and restoring must alternate. A second suspend in a row
    // would keep the cleared values and lose the user's, and a restore with no suspend before it
    // would switch all four off.
    static bool kept[4] = {};
    GlobalSettingsRecord& g = GlobalSettings;
    bool* fields[4] = {&g.showBadTiming, &g.showVoiceNumbers, &g.showAttachment, &g.shadeUnhighlightedMusic};
    for (int i = 0; i < 4; i++) {
        if (suspend) {
            kept[i] = *fields[i];
            *fields[i] = false;
        } else {
            *fields[i] = kept[i];
        }
    }
}

bool InSelection(int box) {
    // The clamp keeps the loop inside SelectionList whatever the stored count says.
    const int count = std::clamp(int(EditState.SelectionCount), 0, kMaxSelection);
    for (int i = 0; i < count; i++)
        if (EditState.SelectionList[i] == box) return true;
    return false;
}

// The engraver colours the selection, the cursor's heads and the voices.
void ConnectEngraverToEditing() {
    EngraverEditHooks hooks;
    hooks.inSelection = InSelection;
    hooks.currentObject = [] { return int(EditState.CurrentObject); };
    hooks.selectionCount = [] { return int(EditState.SelectionCount); };
    // A head number outside the flag table, a negative one included, counts as not selected.
    hooks.noteheadSelected = [](int head) {
        return head >= 0 && head < kNoteheadFlagCount && EditState.NoteheadFlags[head] != 0;
    };
    hooks.allNoteheadsSelected = AreAllNoteheadsSelected;
    hooks.showVoiceNumbers = [] { return GlobalSettings.showVoiceNumbers; };
    SetEngraverEditHooks(hooks);
}

}  // namespace

// The hooks are fetched after ConnectViews and changed in a copy, so entries not assigned here
// keep what they held when the whole set is written back.
void ConnectViewsToShell() {
    ConnectViews();
    ViewHooks hooks = GetViewHooks();
    // Any of the three flags counts here, so an object drag, flag 1, is reported as a view drag
    // too.
    hooks.viewDragUnderway = [] { return EditorDragFlags[0] || EditorDragFlags[1] || EditorDragFlags[2]; };
    hooks.objectDragUnderway = [] { return EditorDragFlags[1]; };
    // A pending press of -1 means that no button is held.
    hooks.buttonHeld = [] { return EditorPendingPress != -1; };
    hooks.selectionCount = [] { return int(EditState.SelectionCount); };
    hooks.currentObject = [] { return int(EditState.CurrentObject); };
    hooks.insertMode = [] { return EditState.InsertMode != 0; };
    hooks.currentVoice = [] { return int(EditState.CurrentVoice); };
    hooks.setCurrentObjectRow = [](int row) { EditState.CurrentObjectRow = row; };
    // The arguments come as both x values, then both y values; the box takes them as left, top,
    // right, bottom.
    hooks.setCursorBox = [](int x0, int x1, int y0, int y1) { EditState.CursorBox = {x0, y0, x1, y1}; };
    hooks.popupMenuOpen = ScoreViewPopupOpen;
    // The keypad has given inserted notes a voice.
    hooks.keypadValuePending = [] { return EditState.CurrentVoice >= 0; };
    hooks.moveOutputScan = [] { return GeneralSettings.moveOutputScan; };
    hooks.viewFullDetail = [] { return GlobalSettings.viewFullDetail; };
    hooks.viewPalette = [] { return GlobalSettings.viewPalette; };
    hooks.viewRhythmErrors = [] { return GlobalSettings.viewRhythmErrors; };
    hooks.detailPlacementChanged = KeepDetailPlacement;
    hooks.suspendDisplaySettings = SuspendDisplaySettings;
    hooks.readingBusy = [] { return ReadingBusy.load() != 0; };
    hooks.scanPreviewOpen = [] { return ScanPreviewOpen; };
    SetViewHooks(hooks);
    ConnectPerformanceMode();
    SetShadeUnhighlightedSource([] { return GlobalSettings.shadeUnhighlightedMusic; });
    SetShowAttachmentSource([] { return GlobalSettings.showAttachment; });
    ConnectEngraverToEditing();
    ConnectPagePanesToShell();
    ConnectScoreViewClicksToShell();
}
