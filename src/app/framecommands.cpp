// framecommands.cpp: see framecommands.h.
#include "scan/scanflow.h"
#include "app/handwritingcontrols.h"
#include "app/commanddialogs.h"
#include "app/framecommands.h"

#include <algorithm>

#include "app/scoreplayback.h"
#include "app/appstate.h"
#include "app/documentwindows.h"
#include "app/filedialogs.h"
#include "app/frame.h"
#include "app/preferencesdialog.h"
#include "app/printing.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/helpfiles.h"
#include "app/rescoredialog.h"
#include "app/stubs/commands.h"
#include "app/stubs/handwriting.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/documents/modeswitches.h"
#include "app/stubs/midi.h"
#include "export/sendto.h"
#include "app/viewzoom.h"
#include "app/windowclasses.h"
#include "editing/keycommands.h"
#include "editing/notecommands.h"
#include "editing/standins.h"
#include "pages/currentpages.h"
#include "pages/openfiles.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "pages/recentfiles.h"
#include "reading/pipeline/pagelevel.h"
#include "reading/pipeline/pagepreparation.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/streams.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/progress.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pagelist.h"
#include "views/pageview.h"
#include "views/standins.h"
#include "views/stavecommands.h"
#include "views/staveundo.h"
#include "views/viewcoords.h"

// Turns the frame's command ids into actions. RunFrameCommand finds the active document window,
// classifies it with KindOf and tries help files, recent files, view toggles, playback choices,
// score commands and page commands in turn, then a last switch; the first stage that knows the id
// ends the search. Many stages turn an id into an index by subtracting the first id of its range,
// so the order of the resource ids matters. Menu ticks depend on gScoreMaximised, set anew for
// each command. The result is true only where the frame must not pass the command on.
bool ScoreAvailable() { return ScorePages.pageCount >= 1 && MainScore.staveCount > 0; }

namespace {

// Popup positions in the score menu bar.
const int kScoreViewPopup = 2, kScoreNotesPopup = 3, kScorePlayPopup = 5, kScoreWindowPopup = 6;
const int kScoresPaneWidth = 260;
// Ten ids in a row belong to the recent files, the last being the first plus 9.
const int kLastRecentFile = IDM_FIRST_RECENT_FILE + 9;
const BYTE kOpaque = 255, kWideKeypadAlpha = 235, kKeypadAlpha = 220;
const int kTranslucentWideLayout = 5;
const int kRehearsalMarkText = 256, kTempoText = 2;
const double kScoreZoomMin = 0.1, kScoreZoomMax = 8;
// The score's zoom factor for 100% is 1.33, not 1; 50% and 200% are half and double that.
const double kScoreZoom50 = 0.665, kScoreZoom100 = 1.33, kScoreZoom200 = 2.66;

// Key-command codes shared by the score editor and the page view.
const int kKeyUndo = 602, kKeyRedo = 601, kKeyCut = 600, kKeyCopy = 579, kKeyPaste = 598, kKeyDelete = 127,
          kKeySelectAll = 577, kKeyDeselect = 27;

// Indexed by the command's distance from IDM_FIRST_SYMBOL, so the nine codes must stay in the
// order of the nine symbol ids.
const int kSymbolCodes[] = {225, 224, 211, 212, 213, 214, 215, 208, 209};

// The kind of document window in front; several commands act differently by it or do nothing for
// the wrong kind.
enum class Active { kNone, kScore, kPage, kHandwriting };

Active KindOf(HWND window) {
    // Tested first so that having no active window cannot match a slot that happens to be null.
    if (!window) return Active::kNone;
    if (window == OutputChildWindow) return Active::kScore;
    if (window == ScannedChildWindow) return Active::kPage;
    if (window == HandwritingChildWindow) return Active::kHandwriting;
    return Active::kNone;
}

// Whether the score window is active and maximised. RunFrameCommand refreshes it before anything
// looks up a menu; callers of ScoreMenuPosition outside a command see the value from the last one.
bool gScoreMaximised = false;

HMENU ScorePopup(int position) {
    // Reads the score's own menu bar whichever bar the frame is showing, so ticks stay right for
    // when the score comes to the front.
    return GetSubMenu(FrameMenus.bars[kScoreMenuIndex], ScoreMenuPosition(position));
}

void SetCheck(int popup, int command, bool on) {
    CheckMenuItem(ScorePopup(popup), UINT(command), MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void ShowFloating(HWND window, bool show) {
    // Shown without being activated, so the keyboard focus stays in the document.
    if (IsWindow(window)) ShowWindow(window, show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// The score has pages and staves: the editing commands have something to act on.

bool ScoreShown() { return IsLiveWindow(OutputChildWindow) && ScoreAvailable(); }

// The view toggles: the flag is inverted and checked, then its window shown
// or hidden or the score view repainted.
bool ToggleView(int command) {
    // Points at the chosen setting, so that inverting and ticking are written once for all
    // toggles. An unknown id returns false before anything has changed.
    bool* flag = nullptr;
    int popup = kScoreViewPopup;
    switch (command) {
    case IDM_KEYPAD: flag = &GlobalSettings.viewPalette; break;
    case IDM_FULL_DETAIL: flag = &GlobalSettings.viewFullDetail; break;
    case IDM_BAD_TIMING_NAVIGATOR: flag = &GlobalSettings.viewRhythmErrors; break;
    case IDM_BAD_TIMING: flag = &GlobalSettings.showBadTiming; break;
    case IDM_VOICE_COLORS: flag = &GlobalSettings.showVoiceNumbers; break;
    case IDM_ATTACHMENT: flag = &GlobalSettings.showAttachment; break;
    case IDM_SHADED_MUSIC: flag = &GlobalSettings.shadeUnhighlightedMusic; break;
    case IDM_PRINT_GUITAR_TAB_RHYTHM:
        flag = &GlobalSettings.printGuitarTabRhythm;
        // This toggle sits in the notes popup, not the view popup, and its tick must be set there.
        popup = kScoreNotesPopup;
        break;
    default: return false;
    }
    *flag = !*flag;
    SetCheck(popup, command, *flag);
    // The setting and its tick change even if no score is shown. The detail and rhythm error
    // windows also need a score with pages and staves, so their setting can be on while the window
    // stays hidden; the keypad has no such condition.
    switch (command) {
    case IDM_KEYPAD: ShowFloating(KeypadWindow, *flag); break;
    case IDM_FULL_DETAIL: ShowFloating(DetailWindow, *flag && ScoreShown()); break;
    case IDM_BAD_TIMING_NAVIGATOR: ShowFloating(RhythmErrorWindow, *flag && ScoreShown()); break;
    default: InvalidateIfVisible(ScoreViewWindow); break;
    }
    return true;
}

void SetAlpha(HWND window, BYTE alpha) {
    if (!IsWindow(window)) return;
    // The layered style has to be set before the opacity, since Windows refuses opacity for a
    // window without it. The other extended styles are kept.
    SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
    // The entry may be null where the system lacks the function, so callers must test it first, as
    // ToggleTranslucentKeypad does.
    OptionalUser32Entries.setLayeredWindowAttributes(window, 0, alpha, LWA_ALPHA);
}

void ToggleTranslucentKeypad() {
    if (!OptionalUser32Entries.setLayeredWindowAttributes) {
        // Without the system function the setting is forced off, so the tick set below cannot
        // claim an effect that is not there.
        GlobalSettings.translucentWindows = false;
    } else {
        GlobalSettings.translucentWindows = !GlobalSettings.translucentWindows;
        // Turning the setting on gives 235 for keypad layout 5 and 220 for the others; turning it
        // off gives 255, fully opaque.
        BYTE alpha = !GlobalSettings.translucentWindows       ? kOpaque
                     : KeypadLayout == kTranslucentWideLayout ? kWideKeypadAlpha
                                                              : kKeypadAlpha;
        SetAlpha(KeypadWindow, alpha);
        SetAlpha(RhythmErrorWindow, kOpaque);
    }
    SetCheck(kScoreWindowPopup, IDM_TRANSLUCENT_KEYPAD, GlobalSettings.translucentWindows);
}

// The caller supplies a zoom for both kinds of view and only the one matching the active window is
// used; with handwriting or no window in front nothing happens.
void ZoomTo(Active active, double scoreZoom, int pagePercent, bool fit) {
    if (active == Active::kScore) {
        // The frame's commands may arrive with the handwriting zoom selected.
        SetScoreZoom(scoreZoom, true);
        ViewZoomState.scoreFit = fit;
    } else if (active == Active::kPage) {
        ViewZoomState.pageZoomPercent = pagePercent;
        // Remembered so that AfterTurn knows whether to fit the page again when its shape changes.
        ViewZoomState.pageFit = fit;
        ApplyPageViewZoom();
    }
}

void Zoom(Active active, int command) {
    switch (command) {
    case IDM_ZOOM_TO_FIT:
        // The score's fit is held between 0.1 and 8. The page's fit is asked for only when a page
        // is in front; otherwise 0 stands in and is not used.
        ZoomTo(active, std::clamp(ScoreViewFitZoom(), kScoreZoomMin, kScoreZoomMax),
               active == Active::kPage ? PageViewFitZoom() : 0, true);
        break;
    case IDM_ZOOM_TO_50: ZoomTo(active, kScoreZoom50, 50, false); break;
    case IDM_ZOOM_TO_100: ZoomTo(active, kScoreZoom100, 100, false); break;
    case IDM_ZOOM_TO_200: ZoomTo(active, kScoreZoom200, 200, false); break;
    }
}

void RadioCheck(int first, int last, int chosen) {
    HMENU play = ScorePopup(kScorePlayPopup);
    // Goes through the whole group rather than setting one item, which also removes the tick from
    // the previous choice.
    for (int id = first; id <= last; id++)
        CheckMenuItem(play, UINT(id), MF_BYCOMMAND | (id == chosen ? MF_CHECKED : MF_UNCHECKED));
}

// A turned page replaces the stored one and the stave edits start afresh.
void AfterTurn(bool refit) {
    CloseProgressWindow();
    AddPage(false);
    // Turning a page on its side swaps its width and height, so a view set to fit needs a new
    // zoom. Upside down keeps the shape, and a zoom the user picked is left alone; both then need
    // only a repaint.
    if (refit && ViewZoomState.pageFit) {
        ViewZoomState.pageZoomPercent = PageViewFitZoom();
        ApplyPageViewZoom();
    } else {
        InvalidateIfVisible(ScannedPageWindow);
    }
}

void CloseChild(HWND child) {
    // The child is asked first and a zero answer keeps it open. WM_MDIDESTROY goes to the MDI
    // client, which has to remove the window from its own records.
    if (child && SendMessageW(child, WM_QUERYENDSESSION, 0, 0))
        SendMessageW(MdiClientWindow, WM_MDIDESTROY, WPARAM(child), 0);
}

void OpenRecentFile(int index) {
    // An id past the list's end (a stale menu) opens nothing.
    if (index < 0 || index >= RecentFileList.count) return;
    AppendToOpenQueue(RecentFileList.paths[index], L"");
    // Only one file has been queued, so the flag is cleared before the queue is opened.
    SeveralFilesQueued = false;
    OpenQueuedFiles();
}

// handwritingUndo is 1 for undo, 0 for redo and -1 for commands that do nothing in the handwriting
// window. With no window in front nothing runs.
void EditCommand(Active active, int scoreCode, int handwritingUndo) {
    if (active == Active::kScore) HandleSelectionKey(scoreCode);
    if (active == Active::kPage) PageViewKeyCommand(scoreCode);
    if (active == Active::kHandwriting && handwritingUndo >= 0) HandwritingUndoRedo(handwritingUndo);
}

// The score commands that need no particular window besides what they name.
bool ScoreCommand(HWND frame, Active active, int command) {
    // Major and minor keys are both counted from 0 in the order of their ids, so relative keys
    // share a number: C flat major and A flat minor both give 0.
    if (command >= IDM_KEY_CB_MAJOR && command <= IDM_KEY_C_SHARP_MAJOR) {
        ApplyKeySignature(command - IDM_KEY_CB_MAJOR);
    } else if (command >= IDM_KEY_AB_MINOR && command <= IDM_KEY_A_SHARP_MINOR) {
        ApplyKeySignature(command - IDM_KEY_AB_MINOR);
    } else if (command >= IDM_CRESCENDO && command <= IDM_REPEAT_ENDING) {
        InsertLineObject(command - IDM_CRESCENDO);
    } else if (command == IDM_EXPRESSION || command == IDM_TECHNIQUE || command == IDM_LYRICS ||
               command == IDM_MISCELLANEOUS) {
        InsertStaffText(command - IDM_EXPRESSION);
    } else if (command >= IDM_TITLE && command <= IDM_COPYRIGHT) {
        // Counted from IDM_EXPRESSION, not from IDM_TITLE, so heading numbers continue the
        // numbering used for staff texts.
        InsertHeadingText(command - IDM_EXPRESSION);
    } else if (command >= IDM_FIRST_BAR_LINE && command <= IDM_FIRST_BAR_LINE + 6) {
        ApplyBarlineStyle(command - IDM_FIRST_BAR_LINE);
    } else if (command >= IDM_FIRST_CLEF && command <= IDM_FIRST_CLEF + 16) {
        ApplyClef(command - IDM_FIRST_CLEF);
    } else if (command >= IDM_FIRST_SYMBOL && command <= IDM_FIRST_SYMBOL + 8) {
        InsertSymbolByCode(kSymbolCodes[command - IDM_FIRST_SYMBOL]);
    } else {
        switch (command) {
        case IDM_DELETE_PAGE: {
            int index = -1;
            DeleteScorePage(false, &index);
            break;
        }
        case IDM_FIND_AND_REPLACE:
            // In another window the command does nothing but still counts as handled, so no later
            // stage gets to see it.
            if (active == Active::kScore) RunCommandDialog(IDD_FIND_REPLACE, frame);
            break;
        case IDM_TRANSPOSE:
            if (ScoreAvailable()) RunCommandDialog(IDD_TRANSPOSE, frame);
            break;
        case IDM_RESCORE: OpenRescoreDialog(frame); break;
        case IDM_CREATE_SCRIVLET_SCORE: WriteMainScoreAsHandwriting(); break;
        case IDM_MOVE_UP_A_STAFF: MoveSelectionToOtherStaff(-1); break;
        case IDM_MOVE_DOWN_A_STAFF: MoveSelectionToOtherStaff(1); break;
        case IDM_HIDE_OR_SHOW_RESTS: ToggleHideSelectedRests(); break;
        case IDM_BAR_REST_ONE: ApplyMultirest(1); break;
        case IDM_MULTIREST: RunCommandDialog(IDD_MULTIREST, frame); break;
        case IDM_CLEF: RunCommandDialog(IDD_CLEF, frame); break;
        case IDM_CHORD_DIAGRAM: InsertChordDiagram(); break;
        case IDM_KEY_SIGNATURE_BY_NUMBER: RunCommandDialog(IDD_KEY_SIGNATURE, frame); break;
        case IDM_REHEARSAL_MARK: InsertStaffText(kRehearsalMarkText); break;
        case IDM_TEMPO:
            if (active == Active::kScore) InsertStaffText(kTempoText);
            break;
        case IDM_CHORD_SYMBOL: InsertChordSymbol(); break;
        case IDM_FINGERING: InsertFingering(); break;
        case IDM_TIME_SIGNATURE: RunCommandDialog(IDD_TIME_SIGNATURE, frame); break;
        case IDM_TUPLET: RunCommandDialog(IDD_TUPLET, frame); break;
        // Tells RunFrameCommand to go on to the page commands.
        default: return false;
        }
    }
    return true;
}

bool PageCommand(int command) {
    switch (command) {
    case IDM_PLACE_AT_END_OF_SCORE: PlaceReadPage(ScorePages.pageCount + 1); break;
    case IDM_PLACE_BEFORE_CURRENT_PAGE: PlaceReadPage(ScorePages.currentPage - 1); break;
    case IDM_PLACE_AFTER_CURRENT_PAGE: PlaceReadPage(ScorePages.currentPage + 1); break;
    case IDM_REPLACE_CURRENT_PAGE: PlaceReadPage(ScorePages.currentPage); break;
    case IDM_TURN_UPSIDE_DOWN:
        TurnPageUpsideDown();
        AfterTurn(false);
        break;
    case IDM_TURN_ON_SIDE_ANTI_CLOCKWISE:
        TurnPageOnSide(kTurnAnticlockwise);
        AfterTurn(true);
        break;
    case IDM_TURN_ON_SIDE_CLOCKWISE:
        TurnPageOnSide(kTurnClockwise);
        AfterTurn(true);
        break;
    case IDM_LOCATE_STAVES:
        // The user asked for it: the staves found can be undone like an edit.
        SaveStaveUndoSnapshot();
        LocateStavesOnPage();
        StaveUndoStateSaved = 0;
        InvalidateIfVisible(ScannedPageWindow);
        break;
    case IDM_RE_SCAN_PAGE: RescanPageCommand(CurrentStoredPage); break;
    case IDM_CREATE_FORMATTED_SCORE: ShowHandwritingAsScore(); break;
    case IDM_SHOW_FORMATTED_PAGES: ToggleFormattedPages(); break;
    default:
        // The handwriting placements are a range of ids, which the cases above cannot express. An
        // id outside it is handed back to RunFrameCommand; one inside becomes an index from 0.
        if (command < IDM_FIRST_PLACEMENT || command > IDM_HANDWRITING_AREA_OVERLAID_TYPESET) return false;
        SetHandwritingPlacement(command - IDM_FIRST_PLACEMENT);
    }
    return true;
}

}  // namespace

ActiveChild GetActiveChild() {
    BOOL maximised = FALSE;
    // WM_MDIGETACTIVE returns the child and fills in its maximised state. The client slot is null
    // once the frame has begun to close, and then there is no child.
    HWND child = MdiClientWindow ? reinterpret_cast<HWND>(SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0,
                                                                       reinterpret_cast<LPARAM>(&maximised)))
                                 : nullptr;
    // The state counts only together with a child, so no child always means not maximised.
    return {child, child && maximised};
}

// A maximised document puts its system menu in front of the frame's menu bar and moves each popup
// one place on: the play popup goes from 5 to 6.
int ScoreMenuPosition(int position) { return gScoreMaximised ? position + 1 : position; }

bool RunFrameCommand(HWND frame, int command, LPARAM lParam) {
    ActiveChild child = GetActiveChild();
    Active active = KindOf(child.window);
    // Must be set before the stages below, because ToggleView and the radio groups look up their
    // popups by position. It needs the score in front, since another maximised document leaves the
    // score's own bar unshifted.
    gScoreMaximised = child.maximised && active == Active::kScore;

    if (const wchar_t* help = HelpFileOfCommand(command)) {
        OpenHelpFile(help);
        return false;
    }
    if (command >= IDM_FIRST_RECENT_FILE && command <= kLastRecentFile) {
        OpenRecentFile(command - IDM_FIRST_RECENT_FILE);
        return false;
    }
    if (ToggleView(command)) return false;
    if (command >= IDM_FIRST_EXPRESSION && command <= IDM_MOLTO_ESPRESS) {
        // Counted from IDM_NO_EXPRESSION, not from the first id of the range, so ids below it give
        // negative levels; hence the signed type.
        PlaybackExpressionLevel = int8_t(command - IDM_NO_EXPRESSION);
        RadioCheck(IDM_FIRST_EXPRESSION, IDM_MOLTO_ESPRESS, command);
        return false;
    }
    if (command >= IDM_FIRST_SWING && command <= IDM_DOTTED_EIGHTHS) {
        // Counted from the first id of the range, so the kinds start at 0 and an unsigned type is
        // enough.
        PlaybackSwingKind = uint8_t(command - IDM_FIRST_SWING);
        RadioCheck(IDM_FIRST_SWING, IDM_DOTTED_EIGHTHS, command);
        return false;
    }
    // The page commands are tried only if the score commands did not know the id; if either did,
    // the switch below is skipped.
    if (ScoreCommand(frame, active, command) || PageCommand(command)) return false;

    switch (command) {
    case IDM_OPEN:
    case IDM_OPEN_PDFS: OpenFilesCommand(command); break;
    case IDM_NEW_SCRIVLET_SCORE:
        // The margins are taken up only when a new score was really made.
        if (NewHandwritingScore(false, nullptr, false)) TakeUpAutomaticPageMargins();
        break;
    case IDM_CLOSE: CloseChild(child.window); break;
    case IDM_SAVE: SaveCommand(child.window, lParam); break;
    case IDM_SAVE_AS: SaveAsCommand(child.window, lParam); break;
    case IDM_SAVE_MUSICXML: SaveMusicXmlCommand(child.window, lParam); break;
    case IDM_SEND_TO_NOTATION:
        if (active == Active::kHandwriting)
            SendHandwritingToTamberly();
        else if (active == Active::kScore)
            SendScoreToTamberly();
        break;
    case IDM_SEND_TO_GUITAR: SendScoreToQ5(); break;
    case IDM_SCANNER_SETUP: OpenScannerSetup(); break;
    // True makes the frame return at once, so DefFrameProcW does not see this command; closing all
    // documents does the same.
    case IDM_SCAN_PAGES: ScanPagesCommand(); return true;
    case IDM_SCAN_ONE_PAGE: ScanOnePageCommand(); break;
    case IDM_PRINT:
        if (active == Active::kScore) PrintScore();
        break;
    case IDM_PREFERENCES: RunCommandDialog(IDD_PREFERENCES, frame); break;
    // Goes through WM_CLOSE, so leaving by the menu meets the same checks as the window's close
    // button.
    case IDM_EXIT: SendMessageW(frame, WM_CLOSE, 0, 0); break;
    case IDM_CASCADE: SendMessageW(MdiClientWindow, WM_MDICASCADE, 0, 0); break;
    case IDM_TILE_HORIZONTALLY: SendMessageW(MdiClientWindow, WM_MDITILE, MDITILE_HORIZONTAL, 0); break;
    case IDM_TILE_VERTICALLY: SendMessageW(MdiClientWindow, WM_MDITILE, MDITILE_VERTICAL, 0); break;
    case IDM_CLOSE_ALL: CloseAllDocumentWindows(); return true;
    case IDM_TRANSLUCENT_KEYPAD: ToggleTranslucentKeypad(); break;
    case IDM_TOGGLE_SCORES_PANE: {
        // A width below 5 counts as collapsed and opens to 260; anything wider goes to 4.
        // CollapsePageListWidth leaves both values as they are.
        PageListPaneWidth = PageListPaneWidth < 5 ? kScoresPaneWidth : kCollapsedPageListWidth;
        RECT client = {};
        GetClientRect(frame, &client);
        // The frame's size has not changed, but its WM_SIZE handler is what places the children by
        // PageListPaneWidth, so it is run with the current size.
        SendMessageW(frame, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        LayoutPageListPane();
        break;
    }
    case IDM_ZOOM_TO_FIT:
    case IDM_ZOOM_TO_50:
    case IDM_ZOOM_TO_100:
    case IDM_ZOOM_TO_200: Zoom(active, command); break;
    // The steps for in and out, 4/3 and 3/4, are reciprocals, so one of each leads back to the
    // same zoom.
    case IDM_ZOOM_IN: ZoomActiveView(4.0 / 3.0); break;
    case IDM_ZOOM_OUT: ZoomActiveView(0.75); break;
    case IDM_PERFORMANCE_MODE:
        if (active != Active::kScore) break;
        if (PerformanceMode)
            ExitPerformanceMode();
        else
            EnterPerformanceMode();
        break;
    case IDM_TOGGLE_FULL_SCREEN:
        if (active != Active::kHandwriting) break;
        ToggleFullScreen();
        break;
    case IDM_PLAY_PAUSE:
        if (active == Active::kHandwriting) ToggleHandwritingPlayback();
        PlayOrPauseScore();
        break;
    case IDM_STOP:
        if (active == Active::kHandwriting) StopHandwritingPlayback();
        StopScorePlayback();
        break;
    case IDM_REVERB: RunCommandDialog(IDD_REVERB, frame); break;
    case IDM_VELKORANT_ON_THE_WEB: UniShellExecute(L"open", MakerHomeAddress, nullptr, nullptr); break;
    case IDM_ABOUT: RunCommandDialog(IDD_ABOUT, frame); break;
    // Edit menu: the active window's own operation.
    case IDM_UNDO: EditCommand(active, kKeyUndo, 1); break;
    case IDM_REDO: EditCommand(active, kKeyRedo, 0); break;
    case IDM_CUT: EditCommand(active, kKeyCut, -1); break;
    case IDM_COPY: EditCommand(active, kKeyCopy, -1); break;
    case IDM_PASTE: EditCommand(active, kKeyPaste, -1); break;
    case IDM_DELETE: EditCommand(active, kKeyDelete, -1); break;
    case IDM_SELECT_ALL: EditCommand(active, kKeySelectAll, -1); break;
    case IDM_DESELECT_ALL:
        EditCommand(active, kKeyDeselect, -1);
        // EditCommand does nothing for handwriting here, so a selection gesture under way in that
        // window is ended separately, and only if there is one.
        if (active == Active::kHandwriting && HandwritingGestureActive()) EndDragGesture();
        break;
    }
    return false;
}
