// menuhandlers.cpp: see menuhandlers.h.
#include "app/menuhandlers.h"

#include <string>

#include "app/scoreplayback.h"
#include "app/documentwindows.h"
#include "app/framecommands.h"
#include "app/handwritingcontrols.h"
#include "app/stubs/commands.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/recognition.h"
#include "views/staveediting.h"
#include "views/staveundo.h"
#include "app/windowclasses.h"
#include "editing/editstate.h"
#include "editing/undoring.h"
#include "editing/standins.h"
#include "pages/pagelist.h"
#include "pages/recentfiles.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"

namespace {

const int kCreatePopup = 4;
// Six ids are cleared on each refill, enough for up to five files and the separator, which takes
// the id after the last file. A longer list needs a wider range, or old entries stay behind.
const UINT kLastRemovedRecentFile = IDM_FIRST_RECENT_FILE + 5;

// EnableMenuItem only returns −1 for a command the popup does not hold, so the update functions
// can run on whichever popup opens without first finding out which one it is.
void Enable(HMENU popup, UINT command, bool enable) {
    EnableMenuItem(popup, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

bool SomethingSelected() { return EditState.CurrentObject >= 0 || EditState.SelectionCount != 0; }

// The current stored page already has a place in the score.
bool StoredPageInScore() {
    // Stored pages count from 0 and score pages from 1. An index outside the list answers false
    // before any record is read.
    if (CurrentStoredPage < 0 || CurrentStoredPage >= PageList.count) return false;
    int32_t id = PageList.records[CurrentStoredPage].pageId;
    for (int i = 1; i <= ScorePages.pageCount && i <= kMaxScorePages; i++)
        if (ScorePagePlaces[i].pageId == id) return true;
    return false;
}

void UpdateReadItems(HMENU popup) {
    bool inScore = StoredPageInScore(), hasCurrent = ScorePages.currentPage >= 1;
    // Placing is refused for a page that already has a place, so the same page is not put in
    // twice. Before, after and replace also need a current score page to refer to.
    Enable(popup, IDM_PLACE_AT_END_OF_SCORE, !inScore);
    Enable(popup, IDM_PLACE_BEFORE_CURRENT_PAGE, hasCurrent && !inScore);
    Enable(popup, IDM_PLACE_AFTER_CURRENT_PAGE, hasCurrent && !inScore);
    Enable(popup, IDM_REPLACE_CURRENT_PAGE, hasCurrent);
}

// Cut, copy, undo and the other shared commands depend on which document window is active, so each
// branch works out the flags and one block below applies them. Only print has a starting value: a
// new branch must set all the others.
void UpdateEditItems(HMENU popup, HWND active) {
    bool cut, copy, del, selectAll, deselect, paste, undo, redo, print = false;
    if (active && active == OutputChildWindow) {
        bool available = ScoreAvailable(), selected = available && SomethingSelected();
        cut = copy = del = deselect = selected;
        for (UINT id : {IDM_MOVE_UP_A_STAFF, IDM_MOVE_DOWN_A_STAFF, IDM_HIDE_OR_SHOW_RESTS})
            Enable(popup, id, selected);
        selectAll = available;
        paste = available && EditState.ClipboardCount > 0;
        undo = CanUndoScoreEdit();
        redo = CanRedoScoreEdit();
        bool empty = !ScoreAvailable();
        Enable(popup, IDM_TRANSPOSE, !empty);
        Enable(popup, IDM_RESCORE, !empty);
        Enable(popup, IDM_STOP, IsPlaybackActive(true));
        print = ScorePages.pageCount >= 1;
    } else if (active && active == ScannedChildWindow) {
        cut = copy = selectAll = paste = false;
        // While the scan preview is open, deleting, deselecting, undo and redo are all greyed,
        // even with a stave selected.
        del = deselect = SelectedStave >= 0 && !ScanPreviewOpen;
        undo = CanUndoStaveEdit() && !ScanPreviewOpen;
        redo = CanRedoStaveEdit() && !ScanPreviewOpen;
    } else if (active && active == HandwritingChildWindow) {
        cut = copy = selectAll = paste = false;
        del = deselect = HasSelectedStrokes(false);
        // A running recognition blocks undo and redo but leaves deleting and deselecting to the
        // stroke selection alone.
        undo = !RecognitionFlags.busy && HandwritingUndoAvailable();
        redo = !RecognitionFlags.busy && HandwritingRedoAvailable();
    } else {
        cut = copy = del = selectAll = deselect = paste = undo = redo = false;
    }
    Enable(popup, IDM_CUT, cut);
    Enable(popup, IDM_COPY, copy);
    Enable(popup, IDM_DELETE, del);
    Enable(popup, IDM_SELECT_ALL, selectAll);
    Enable(popup, IDM_DESELECT_ALL, deselect);
    Enable(popup, IDM_PASTE, paste);
    Enable(popup, IDM_UNDO, undo);
    Enable(popup, IDM_REDO, redo);
    Enable(popup, IDM_PRINT, print);
    bool scoreActive = active && active == OutputChildWindow;
    Enable(popup, IDM_KEYPAD, scoreActive);
    Enable(popup, IDM_FULL_DETAIL, scoreActive && ScoreAvailable());
}

// Save and Save As act on the active document window and Save MusicXML on the
// score: without a document behind them they are greyed, so that no command
// is offered that does nothing.
void UpdateFileItems(HMENU popup, HWND active) {
    bool score = active && active == OutputChildWindow && ScorePages.pageCount >= 1;
    bool page = active && active == ScannedChildWindow && CurrentStoredPage >= 0 &&
                CurrentStoredPage < PageList.count;
    bool handwriting = active && active == HandwritingChildWindow;
    Enable(popup, IDM_SAVE, score || page || handwriting);
    Enable(popup, IDM_SAVE_AS, score || page || handwriting);
    // Handwriting can be saved without any score page, but MusicXML is written from the score, so
    // here at least one page is needed as well.
    Enable(popup, IDM_SAVE_MUSICXML, score || (handwriting && ScorePages.pageCount >= 1));
}

// The bar's File popup: the first popup holding Exit. A maximised child's
// system menu, which the MDI client puts first in a bar, moves it along.
HMENU FilePopup(HMENU bar) {
    // Only the first two positions can hold File: 0 normally, 1 behind a system menu. GetMenuState
    // gives −1 just for a missing item, so a greyed Exit still identifies the popup.
    for (int i = 0; i < 2 && i < GetMenuItemCount(bar); i++)
        if (HMENU popup = GetSubMenu(bar, i);
            popup && GetMenuState(popup, IDM_EXIT, MF_BYCOMMAND) != UINT(-1))
            return popup;
    return nullptr;
}

// Every File popup lists the recent files again, before Exit, with a
// separator after them.
void ListRecentFiles() {
    if (RecentFileList.count < 1) return;
    for (HMENU bar : FrameMenus.bars) {
        HMENU file = bar ? FilePopup(bar) : nullptr;
        if (!file) continue;
        // The entries of the last refill go first, otherwise each opening of a menu would add the
        // list again.
        for (UINT id = IDM_FIRST_RECENT_FILE; id <= kLastRemovedRecentFile; id++)
            DeleteMenu(file, id, MF_BYCOMMAND);
        // Exit is looked up after the deletions, since they move it up.
        int exitAt = -1;
        for (int i = 0; i < GetMenuItemCount(file); i++)
            if (GetMenuItemID(file, i) == IDM_EXIT) exitAt = i;
        if (exitAt < 0) continue;
        for (int i = 0; i < RecentFileList.count; i++) {
            std::wstring text = RecentFileMenuText(i);
            // Each insertion pushes Exit down one place, and exitAt follows it. With Exit at 8 and
            // three files, the files land at 8, 9 and 10, the separator at 11, and Exit ends at
            // 12.
            InsertMenuW(file, UINT(exitAt++), MF_BYPOSITION | MF_STRING, IDM_FIRST_RECENT_FILE + i,
                        text.c_str());
        }
        // The separator carries an id of its own so that the next refill can delete it by command
        // like the files.
        InsertMenuW(file, UINT(exitAt), MF_BYPOSITION | MF_SEPARATOR,
                    IDM_FIRST_RECENT_FILE + RecentFileList.count, nullptr);
    }
}

}  // namespace

void UpdateMenuStates(HMENU popup) {
    ActiveChild child = GetActiveChild();
    HMENU scoreBar = FrameMenus.bars[kScoreMenuIndex];
    // The system menu of a maximised score window takes position 0 of the score bar, so the popup
    // at 4 is then found at 5. Without the shift its neighbour would be greyed instead.
    bool shifted = child.maximised && child.window && child.window == OutputChildWindow;
    if (scoreBar)
        EnableMenuItem(scoreBar, UINT(kCreatePopup + (shifted ? 1 : 0)),
                       MF_BYPOSITION | (ScoreAvailable() ? MF_ENABLED : MF_GRAYED));
    if (popup) {
        UpdateReadItems(popup);
        UpdateFileItems(popup, child.window);
        UpdateEditItems(popup, child.window);
    }
    ListRecentFiles();
}
