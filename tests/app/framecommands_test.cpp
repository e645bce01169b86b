// The frame's command table: each command id, sent as the menus and the
// accelerators send it, reaches the operation it names for the active
// document window, and nothing for the windows it does not serve.
#include "app/stubs/scanning.h"
#include "scan/scanflow.h"
#include "app/commanddialogs.h"
#include "app/framecommands.h"
#include "app/generalsettings.h"
#include "app/handwritingarea.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "building/trackfile.h"
#include "building/tracks.h"
#include "handwriting/ink/inkediting.h"
#include "foundation/folders.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/handwritingundo.h"
#include "handwriting/documents/modeswitches.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/window/popupmenus.h"
#include "pages/currentpages.h"
#include "testscores.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/documentwindows.h"
#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/printing.h"
#include "app/handwritingcontrols.h"
#include "app/modeswitching.h"
#include "app/stubs/commands.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/midi.h"
#include "app/stubs/reading.h"
#include "app/windowclasses.h"
#include "apptesting.h"
#include "midi/playbackstate.h"
#include "editing/clipboard.h"
#include "editing/editstate.h"
#include "editing/keycommands.h"
#include "editing/standins.h"
#include "editing/undoring.h"
#include "pages/openfiles.h"
#include "pages/pagelist.h"
#include "pages/recentfiles.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "views/viewcoords.h"
#include "foundation/outsideprograms.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/standins.h"
#include "views/stavecommands.h"
#include "views/staveediting.h"
#include "views/staveundo.h"

namespace framecommands_test {

// Two stave edits in the page view's ring, the second just undone.
void TwoStaveSnapshots() {
    // Starts from an empty ring and saves twice without stepping back, so Undo has a step to take
    // and Redo has none, as the two stave step cases of the popup test expect.
    ClearStaveUndoRing();
    SaveStaveUndoSnapshot();
    SaveStaveUndoSnapshot();
}

using namespace apptesting;

// Names the document window a command is sent to. Activate and EnabledOnOpening treat whatever is
// not kScore or kPage as the handwriting window, so a further value needs a branch in both.
enum Window { kScore, kPage, kHandwriting };

std::vector<WPARAM> gTileFlags;
// The MDI client's own procedure, held while RecordTiling takes its place. A window procedure gets
// no context of its own, which is why this and the flags are globals.
WNDPROC gClientProc = nullptr;
// Notes the direction flag of tile messages and passes each message on, so the client still tiles
// and behaves as usual.
LRESULT CALLBACK RecordTiling(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MDITILE) gTileFlags.push_back(wParam);
    return CallWindowProcW(gClientProc, window, message, wParam, lParam);
}

std::vector<std::wstring> gOpened;
// Copies the paths out of the queue at once, so the test does not depend on how long the table
// keeps its entries.
void RecordQueue(const OpenQueueTable& queue) {
    for (int i = 0; i < queue.count; i++) gOpened.push_back(queue.entries[i].path);
}

// The score menu's popup holding the item, wherever a maximised child's
// system menu has moved it.
bool ScoreItemChecked(int command) {
    HMENU bar = FrameMenus.bars[kScoreMenuIndex];
    for (int i = 0; i < GetMenuItemCount(bar); i++) {
        HMENU popup = GetSubMenu(bar, i);
        // A bar item may have no popup, and GetSubMenu then gives null.
        if (!popup) continue;
        UINT state = GetMenuState(popup, UINT(command), MF_BYCOMMAND);
        // The -1 for an unknown id has all its bits set, so it must be sorted out before
        // MF_CHECKED is tested; otherwise a popup without the item would look like a checked one.
        if (state != UINT(-1)) return (state & MF_CHECKED) != 0;
    }
    // An item in no popup marks the test as failed but lets it go on, with false as the answer.
    ADD_FAILURE() << "no item " << command;
    return false;
}

// The popup of a menu bar that holds the command.
HMENU PopupHolding(int bar, int command) {
    // The lookup by id also finds items in nested menus, so the result is the popup hanging
    // directly from the bar, which may hold the command one level further down. Null means the bar
    // lacks the command.
    HMENU menu = FrameMenus.bars[bar];
    for (int i = 0; i < GetMenuItemCount(menu); i++)
        if (HMENU popup = GetSubMenu(menu, i);
            popup && GetMenuState(popup, UINT(command), MF_BYCOMMAND) != UINT(-1))
            return popup;
    return nullptr;
}

// One handwritten part whose only bar holds one selected stroke.
// One recorded handwriting step, in effect.
void OneHandwritingStep() {
    // The pointer to the step is not kept: the tests reach the step through CurrentUndoStep, and
    // ClearUndoHistory removes it. Setting CurrentUndoStep to null turns the same step into one
    // that Redo can take.
    UndoStep* step = nullptr;
    AddMovePartUndo(&step, 0, 0);
}

void SelectAHandwrittenStroke() {
    // Zeroing the part drops its bar pointers without releasing the bars, so
    // ForgetHandwrittenStrokes has to run after each use before this may run again.
    std::memset(&NoteTracks[0], 0, sizeof NoteTracks[0]);
    TrackCount = 1;
    CurrentInkPart = 0;
    InkBar* bar = InsertBar(nullptr, false, 0, false, false);
    // In a helper a failed assertion returns only from the helper; the calling test carries on and
    // fails at its own check.
    ASSERT_TRUE(bar && AppendStroke(1, bar, true));
    bar->committedStroke = bar->lastStroke;
    // The selected flag on the stroke is what enables Delete. ClearStrokeSelection takes it off
    // again in the unselected case, with the rest of the setup unchanged.
    bar->lastStroke->flags |= kStrokeSelected;
    NoteTracks[0].currentBar = bar;
}
void ForgetHandwrittenStrokes() {
    // Does nothing unless exactly one part with a bar is present, so it can be called after cases
    // that made no ink. The part numbers are reset only after the bars are released.
    if (TrackCount != 1 || !NoteTracks[0].firstBar) return;
    ReleaseInkPartBars(NoteTracks[0]);
    TrackCount = 0;
    CurrentInkPart = -1;
}

// Opens the frame with all three document windows and replaces whatever would wait for a user or a
// device: dialogs, printing, scanning and the closing of the main score. Run sends a command and
// returns what it set off as one text; EnabledOnOpening opens a popup and reads the state of an
// item. The replacements are globals, so TearDown has to undo them.
class FrameCommands : public testing::Test {
protected:
    void SetUp() override {
        ForgetTamberlyDetection();
        GlobalSettings = {};
        MainWindowPlacement = {};
        ReadingBusy = 0;
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ScoreSaved = true;
        MainScore.staveCount = 0;
        // In order: the score zoom and its fit flag, then the page percentage and its fit flag.
        // The handwriting zoom and the selector are left to their defaults.
        ViewZoomState = {1.33, false, 50, false};
        PerformanceMode = false;
        ScanPreviewOpen = false;
        // No source manager: a scan command's dialog ends at once with 10047.
        SetSourceManagerFolderForTesting(L"C:\\no-source-manager");
        InstallScanningHooks();
        // The handwriting mode as the program fills it, but the main score's
        // close recorded instead of run.
        InstallHandwritingModeHooks();
        // The installed hooks are copied, one is replaced and the set is stored again. This must
        // follow the installation, which would otherwise put the real closeMainScore back.
        HandwritingModeHooks mode = GetHandwritingModeHooks();
        // Returning true lets the command go on as if the score had been closed; a hook that
        // returns false stands for a user who keeps it.
        mode.closeMainScore = [] {
            HandwritingCalls.push_back("CloseScore");
            return true;
        };
        SetHandwritingModeHooks(mode);
        FullScreenActive = 0;
        // Print stops at its dialog: the command's trace is that the dialog was asked for.
        SetSelectionKeyTraceForTesting(
            [](int code) { EditingCalls.push_back("HandleSelectionKey " + std::to_string(code)); });
        // Only the dialog call is filled in. It returns FALSE, as a cancelled print dialog does,
        // so the command ends there.
        PrintDeviceCalls print = {};
        print.printDialog = [](PRINTDLGW*) -> BOOL {
            CommandCalls.push_back("PrintDialog");
            return FALSE;
        };
        SetPrintDeviceCallsForTesting(print);
        // A dialog stops at its number, so that no modal loop waits.
        SetBuiltDialogRunner([](int dialogId, HWND) -> INT_PTR {
            CommandCalls.push_back("RunCommandDialog " + std::to_string(dialogId));
            // The built dialogs end as cancelled, so a command records which dialog it asked for
            // but changes nothing through it.
            return IDCANCEL;
        });
        RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
        // The hooks are in place before the three document windows are opened below.
        InstallDocumentWindowHooks();
        frame_ = MainFrameWindow;
        ASSERT_TRUE(IsWindow(frame_));
        // A page window without a stored page closes at its first paint.
        CurrentStoredPage = 0;
        ShowScoreWindow();
        ShowPageWindow();
        ShowHandwritingWindow();
        // Lets the windows handle the messages waiting from their creation, such as the first
        // paint, before a test starts to look at them.
        PumpMessages();
    }
    void TearDown() override {
        SetSourceManagerFolderForTesting(nullptr);
        // The score is emptied and marked as saved before the frame closes, so closing finds
        // nothing unsaved.
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ScoreSaved = true;
        CurrentStoredPage = -1;
        CloseTestFrame();
        // The windows are gone with the frame. Marking the slots absent keeps the next test from
        // meeting handles of destroyed windows.
        OutputChildWindow = ScoreViewWindow = AbsentSlot(1);
        ScannedChildWindow = ScannedPageWindow = AbsentSlot(2);
        HandwritingChildWindow = HandwritingWindow = AbsentSlot(4);
        SetQueuedFilesOpener(nullptr);
        RecentFileList.count = 0;
        // From here on the replaced calls are taken out again; left in place, they would record
        // and cancel in later tests too.
        SetPrintDeviceCallsForTesting({});
        SetSelectionKeyTraceForTesting(nullptr);
        SetBuiltDialogRunner(nullptr);
        SetHandwritingModeHooks({});
        SetRecognitionHooks({});
    }
    void Activate(Window window) {
        HWND child = window == kScore  ? OutputChildWindow
                     : window == kPage ? ScannedChildWindow
                                       : HandwritingChildWindow;
        // Activating a child also brings its menu bar to the frame, and the commands are directed
        // by the active child. The pump lets posted follow-up messages finish first.
        SendMessageW(MdiClientWindow, WM_MDIACTIVATE, WPARAM(child), 0);
        PumpMessages();
    }
    // Opens the popup of the active window's bar holding the command, as the
    // user's click does, and tells whether the command is enabled then.
    bool EnabledOnOpening(Window window, int command) {
        Activate(window);
        int bar = window == kScore  ? kScoreMenuIndex
                  : window == kPage ? kPageMenuIndex
                                    : kHandwritingMenuIndex;
        HMENU popup = PopupHolding(bar, command);
        EXPECT_NE(nullptr, popup) << command;
        // Items are greyed when their popup opens, so without this message the state read below
        // would be the one from an earlier opening.
        SendMessageW(frame_, WM_INITMENUPOPUP, WPARAM(popup), 0);
        return (GetMenuState(popup, UINT(command), MF_BYCOMMAND) & MF_GRAYED) == 0;
    }
    // The calls the command made, in the order made, one text.
    std::string Run(Window window, int command) {
        // The window is activated before the lists are cleared, so calls made by the activation
        // itself do not count as the command's.
        Activate(window);
        CommandCalls.clear();
        EditingCalls.clear();
        HandwritingCalls.clear();
        gBoxes.clear();
        EditState.InsertMode = 0;
        // The high word 0 is what a menu pick carries. The message is sent, not posted, so the
        // command's direct work is done when the call returns.
        SendMessageW(frame_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        // The text is built list by list: editing calls, handwriting calls, command calls, then
        // known boxes and an armed template, joined by "; ". The order made is kept within a list
        // but not between lists. Of the boxes only the two named below are reported; a test
        // interested in others has to look in gBoxes.
        std::string calls;
        for (const auto* list : {&EditingCalls, &HandwritingCalls, &CommandCalls})
            for (const auto& call : *list) calls += (calls.empty() ? "" : "; ") + call;
        // Without a MIDI player, Play tells the user to pick a device.
        for (const std::wstring& box : gBoxes)
            if (box == ResourceString(IDS_SELECT_PLAYBACK_DEVICE))
                calls += (calls.empty() ? "" : "; ") + std::string("box 10695");
            else if (box == ResourceString(IDS_CANNOT_OPEN_TWAIN_MANAGER))
                calls += (calls.empty() ? "" : "; ") + std::string("box 10047");
        // A Create command with nothing selected arms insert mode with its template.
        if (EditState.InsertMode && EditState.CurrentTemplate) {
            char armed[32];
            // The template kind is followed by its first byte in two hexadecimal digits, so kind 7
            // with first byte 0xBF reads "insert 7 BF".
            snprintf(armed, sizeof armed, "insert %d %02X", CurrentTemplateKind,
                     EditState.CurrentTemplate[0]);
            calls += (calls.empty() ? "" : "; ") + std::string(armed);
        }
        // Insert mode would otherwise stay armed after the command and colour what the test does
        // next.
        EditState.InsertMode = 0;
        return calls;
    }
    HWND frame_ = nullptr;
    BoxRecorder boxes_;
};

TEST_F(FrameCommands, EachCommandCallsItsOperationForTheActiveWindow) {
    // An empty expected text means that none of the recorded operations ran, no known box appeared
    // and no template was armed. That is the expected result wherever a command does not serve the
    // active window, such as Paste in the page window.
    const struct {
        const char* name;
        int command;
        Window window;
        const char* calls;
    } cases[] = {
        {"undo, score",                             IDM_UNDO,                      kScore,       "HandleSelectionKey 602"},
        {"paste, page",                             IDM_PASTE,                     kPage,        ""                      },
        {"cut, handwriting",                        IDM_CUT,                       kHandwriting, ""                      },
        {"deselect without a gesture, handwriting", IDM_DESELECT_ALL,              kHandwriting, ""                      },
        {"deselect, score",                         IDM_DESELECT_ALL,              kScore,       "HandleSelectionKey 27" },
        {"text tempo, page",                        IDM_TEMPO,                     kPage,        ""                      },
        {"text tempo, score",                       IDM_TEMPO,                     kScore,       "insert 7 BF"           },
        {"lyrics",                                  IDM_LYRICS,                    kScore,       "insert 7 0F"           },
        {"rehearsal mark",                          IDM_REHEARSAL_MARK,            kScore,       "insert 7 27"           },
        {"title",                                   IDM_TITLE,                     kScore,       "insert 7 2F"           },
        {"slur below",                              IDM_SLUR_BELOW,                kScore,       "insert 6 8E"           },
        {"segno",                                   IDM_FIRST_SYMBOL,              kScore,       "insert 7 57"           },
        {"pedal release",                           IDM_FIRST_SYMBOL + 8,          kScore,       "insert 6 D6"           },
        {"move up a staff",                         IDM_MOVE_UP_A_STAFF,           kScore,       ""                      },
        {"transpose, empty score",                  IDM_TRANSPOSE,                 kScore,       ""                      },
        {"find, page",                              IDM_FIND_AND_REPLACE,          kPage,        ""                      },
        {"find, score",                             IDM_FIND_AND_REPLACE,          kScore,       "RunCommandDialog 1296" },
        {"print, page",                             IDM_PRINT,                     kPage,        ""                      },
        {"print, score",                            IDM_PRINT,                     kScore,       "PrintDialog"           },
 // The real play and stop of the ink (tests/app/inkplayback_test.cpp): no parts, nothing plays.
        {"play, handwriting",                       IDM_PLAY_PAUSE,                kHandwriting, "box 10695"             },
        {"play, score",                             IDM_PLAY_PAUSE,                kScore,       "box 10695"             },
        {"stop, handwriting",                       IDM_STOP,                      kHandwriting, ""                      },
 // The real export (tests/app/modeswitches_test.cpp): no stored score, nothing written or sent.
        {"send to notation, handwriting",           IDM_SEND_TO_NOTATION,          kHandwriting, ""                      },
 // The real send (tests/export/sendto_test.cpp): a score without pages sends nothing.
        {"send to notation, score",                 IDM_SEND_TO_NOTATION,          kScore,       ""                      },
        {"performance mode, page",                  IDM_PERFORMANCE_MODE,          kPage,        ""                      },
        {"full screen, score",                      IDM_TOGGLE_FULL_SCREEN,        kScore,       ""                      },
        {"area overlaid",                           IDM_HANDWRITING_AREA_OVERLAID, kHandwriting, ""                      },
        {"place at end",                            IDM_PLACE_AT_END_OF_SCORE,     kPage,        "PlaceReadPage 4"       },
        {"place before current",                    IDM_PLACE_BEFORE_CURRENT_PAGE, kPage,        "PlaceReadPage 1"       },
        {"place after current",                     IDM_PLACE_AFTER_CURRENT_PAGE,  kPage,        "PlaceReadPage 3"       },
        {"replace current",                         IDM_REPLACE_CURRENT_PAGE,      kPage,        "PlaceReadPage 2"       },
        {"scan pages, no source manager",           IDM_SCAN_PAGES,                kPage,        "box 10047"             },
        {"preferences",                             IDM_PREFERENCES,               kScore,       "RunCommandDialog 122"  },
        {"reverb",                                  IDM_REVERB,                    kScore,       "RunCommandDialog 343"  },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three pages with the second current give the placement commands a page on either side.
        // The codes they pass are 1 for before, 2 for replace, 3 for after and 4 for the end.
        ScorePages.pageCount = 3;
        ScorePages.currentPage = 2;
        EXPECT_EQ(c.calls, Run(c.window, c.command));
        // The page counts are cleared again, so no window is left believing in pages that the
        // score does not hold.
        ScorePages.pageCount = ScorePages.currentPage = 0;
    }
}

// Edit > Undo and Redo with the handwriting window active step through its
// history: a part's rename undone and done again.
TEST_F(FrameCommands, EditUndoAndRedoStepThroughTheHandwritingHistory) {
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    std::wcscpy(NoteTracks[0].name, L"Flute");
    UndoStep* step = nullptr;
    // The step is recorded while the part is still called Flute, because the old name is what Undo
    // has to bring back. The new name is written afterwards.
    ASSERT_TRUE(AddRenameUndo(&step, 0));
    std::wcscpy(NoteTracks[0].name, L"Oboe");
    Run(kHandwriting, IDM_UNDO);
    EXPECT_STREQ(L"Flute", NoteTracks[0].name);
    // Undo must leave the step within reach of Redo, not remove it from the history.
    EXPECT_TRUE(HandwritingRedoAvailable());
    Run(kHandwriting, IDM_REDO);
    EXPECT_STREQ(L"Oboe", NoteTracks[0].name);
    // The step belongs to part 0, so the history is cleared while that part still exists.
    ClearUndoHistory();
    BLWClearAllTracks();
}

// Toggle Full Screen swaps the frame's full-screen window in as the
// handwriting window, ticks the menu item, and puts everything back.
TEST_F(FrameCommands, FullScreenSwapsTheFullScreenWindowInAndBack) {
    ConnectHandwritingControls();
    Activate(kHandwriting);
    // Remembers the ordinary window, because HandwritingWindow itself is swapped and the second
    // round must find this handle in it again.
    const HWND area = HandwritingWindow;
    ASSERT_TRUE(IsLiveWindow(area));
    ASSERT_TRUE(IsLiveWindow(FullScreenHandwritingWindow));
    const HMENU bar = FrameMenus.bars[kHandwritingMenuIndex];
    // The same command runs twice: the first round must switch full screen on, the second off.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        EXPECT_EQ("", Run(kHandwriting, IDM_TOGGLE_FULL_SCREEN)) << "no stand-in any more";
        EXPECT_EQ(on, FullScreenActive != 0);
        // The global handwriting window follows the mode, so code that draws through it reaches
        // the window the user sees.
        EXPECT_EQ(on ? FullScreenHandwritingWindow : area, HandwritingWindow);
        // The full-screen window exists in both rounds; only its visibility changes.
        EXPECT_EQ(on, IsWindowVisible(FullScreenHandwritingWindow) != 0);
        EXPECT_EQ(on, (GetMenuState(bar, IDM_TOGGLE_FULL_SCREEN, MF_BYCOMMAND) & MF_CHECKED) != 0);
    }
}

// A new handwritten score takes the place of the main score: its window
// closes and the handwriting window is the one the user writes in.
TEST_F(FrameCommands, NewHandwrittenScoreClosesTheScoreWindowAndShowsTheHandwritingWindow) {
    std::wstring profile;
    // The command saves state to files, so the test works in a profile opened for it and closes
    // that profile at the end.
    ASSERT_TRUE(apptesting::OpenTestProfile(L"newscrivlet", &profile));
    ScorePages.pageCount = 3;
    // As a Rescore leaves it: the layout's copy off, the preference on.
    const bool marginsSetting = GeneralSettings.automaticPageMargins;
    // The preference and the working copy start out different, so the check below can tell that
    // the new score took the preference over.
    GeneralSettings.automaticPageMargins = true;
    WorkingAutomaticPageMargins = false;
    // The score written before goes with its ink.
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    // The next stroke number is moved away from its starting value, so the later check for 1 shows
    // that it was reset.
    NextInkStrokeId = 40;
    // Its texts and its answer to the transposed-pitch question go too.
    std::wcscpy(ScoreTitleText, L"Old Title");
    std::wcscpy(ScoreComposerText, L"Old Composer");
    ScoreCopyrightText[0] = 0;
    // Both flags are set so that their return to 0 can be seen: the question counts as asked, with
    // the answer yes.
    TransposedPitchScore = TransposedPitchAsked = 1;
    // 300 characters are more than the score's composer field takes. The copy must stop at
    // kScoreTextChars - 1 characters, leaving room for the closing zero.
    HandwritingPreferences.composer = std::wstring(300, L'c');
    // The main score's close comes before all resetting, so a refusal can still stop the command
    // with the old documents intact.
    EXPECT_EQ(
        "CloseScore; "
        "ResetHandwritingMarkers; InitOneStaffGeometry; HideFormattedScore; "
        "MakeUniqueScoreName; "
        "UpdateHandwritingTitle",
        Run(kPage, IDM_NEW_SCRIVLET_SCORE));
    EXPECT_STREQ(L"", ScoreTitleText);
    EXPECT_EQ(std::wstring(kScoreTextChars - 1, L'c'), ScoreComposerText)
        << "the new scores' composer, cut to fit";
    EXPECT_STREQ(kDefaultCopyrightText, ScoreCopyrightText);
    EXPECT_EQ(0, TransposedPitchAsked) << "the new score is asked about transposing instruments again";
    EXPECT_EQ(0, TransposedPitchScore);
    // The preferences outlive the fixture, so the long composer name is replaced by the default.
    HandwritingPreferences.composer = kDefaultComposerText;
    EXPECT_EQ(1, ViewZoomState.selector) << "the new score is laid out at the handwriting zoom";
    EXPECT_TRUE(WorkingAutomaticPageMargins) << "the new score is laid out by the margins preference";
    GeneralSettings.automaticPageMargins = WorkingAutomaticPageMargins = marginsSetting;
    // The command leaves the handwriting zoom selected, so the score zoom is selected again for
    // what follows.
    SelectScoreZoom();
    ScorePages.pageCount = 0;
    EXPECT_EQ(0, TrackCount);
    EXPECT_EQ(1, NextInkStrokeId);
    // The closing hook only records its name here, so the score window must have been closed by
    // the command itself.
    EXPECT_FALSE(IsLiveWindow(ScoreViewWindow));
    // Being open is not enough: the handwriting window must also be the active document.
    EXPECT_EQ(HandwritingChildWindow, HWND(SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0, 0)));
    EXPECT_NE(nullptr, FindControl(kToolbarSet, kPlayControl)) << "the window's own controls are built";
    EXPECT_NE(nullptr, FindControl(kPartButtonSet, kAddPartControl));
    const HandwritingPopupMenu* instruments = FindPopupMenu(kMenuSetArea, kInstrumentMenu);
    EXPECT_TRUE(instruments && instruments->open) << "a score without parts shows the instruments to add";

    // The user keeps the main score: nothing closes.
    ShowScoreWindow();
    PumpMessages();
    HandwritingModeHooks mode = GetHandwritingModeHooks();
    // This hook records nothing, so the empty text expected from Run below shows that none of the
    // steps after the refusal ran.
    mode.closeMainScore = [] { return false; };
    SetHandwritingModeHooks(mode);
    // The state is saved first, forced, whatever the user answers.
    const std::wstring prefs = HandwritingStatePath(L".prefs");
    // The file is deleted first, so finding it afterwards proves that this command wrote it.
    DeleteFileW(prefs.c_str());
    EXPECT_EQ("", Run(kScore, IDM_NEW_SCRIVLET_SCORE));
    EXPECT_TRUE(IsLiveWindow(ScoreViewWindow));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(prefs.c_str()));
    apptesting::CloseTestProfile(profile);
}

// Create Formatted Score writes the handwritten score under its stored name
// and shows it in the score window; Create Scrivlet Score starts a handwritten
// score named after the main score's file and offers the overlaid area.
TEST_F(FrameCommands, CreateCommandsMoveTheScoreBetweenTheModes) {
    std::wstring profile;
    ASSERT_TRUE(apptesting::OpenTestProfile(L"createcommands", &profile));
    TestScore score;
    BuildFullPage(score);
    // The hooks start empty and get only the answer that formatted display is on; they are emptied
    // again at the end of the test.
    InkScoreHooks ink;
    ink.formattedDisplayOn = [] { return true; };  // the main score holds the conversion
    SetInkScoreHooks(ink);
    // The list of stored scores is replaced for the test and copied back at its end, so other
    // tests keep their entries.
    const StoredScoreList savedScores = StoredScores;
    StoredScores = StoredScoreList{};
    // One entry named Etude, made current, is the stored name that Create Formatted Score must use
    // for its file and for the window title.
    StoredScoreEntry entry{};
    wcscpy(entry.name, L"Etude");
    StoredScores.entries = {entry};
    StoredScores.current = 0;
    // The switches' services as the program installs them; the mode's own
    // calls still recorded.
    const HandwritingModeHooks recordedMode = GetHandwritingModeHooks();
    // Installing the switches also sets the mode hooks, so the recording set is fetched beforehand
    // and put back afterwards.
    InstallModeSwitchHooks();
    SetHandwritingModeHooks(recordedMode);
    // The fixture opened a score window. It is closed here so that the live window found after the
    // command is one the command opened.
    CloseDocumentWindow(ScoreViewWindow);
    PumpMessages();

    Run(kHandwriting, IDM_CREATE_FORMATTED_SCORE);
    wchar_t opt[MAX_PATH];
    ASSERT_TRUE(BuildPagesPath(opt, L"Etude.opt"));
    // The file must exist under the stored name with the score extension, not under a fresh name.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(opt));
    ASSERT_TRUE(IsLiveWindow(ScoreViewWindow));
    wchar_t title[MAX_PATH] = {};
    GetWindowTextW(OutputChildWindow, title, MAX_PATH);
    EXPECT_NE(nullptr, wcsstr(title, L"Etude")) << title;

    // The question counts as not yet asked, so the command has a reason to offer the overlay; the
    // flag must be 1 afterwards.
    HandwritingPreferences.overlayQuestionAsked = 0;
    HandwritingPlacement = 1;
    // A part left from before goes: the main score is written into an empty document.
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    std::wcscpy(NoteTracks[0].name, L"Leftover");
    const std::string calls = Run(kScore, IDM_CREATE_SCRIVLET_SCORE);
    // Together the two checks show that the leftover part is gone and that new parts took its
    // place; an empty document would satisfy the first one alone.
    for (int32_t t = 0; t < TrackCount; t++) EXPECT_NE(std::wstring(L"Leftover"), NoteTracks[t].name);
    EXPECT_LT(0, TrackCount) << "the main score written as ink";
    EXPECT_EQ(0, StoredScores.current) << "the entry is kept";
    EXPECT_NE(std::string::npos, calls.find("CreateHandwritingPage")) << calls;
    EXPECT_EQ(1, HandwritingPreferences.overlayQuestionAsked) << "the overlay was offered";

    // Takes the hooks out and restores the stored scores before the profile closes.
    SetInkScoreHooks({});
    SetModeSwitchHooks({});
    StoredScores = savedScores;
    apptesting::CloseTestProfile(profile);
}

TEST_F(FrameCommands, PlacementCommandsMoveTheAreaAndCheckTheirItem) {
    // Connects the area to its hooks, which the placement commands need in order to move it; both
    // sets are emptied at the end.
    ConnectHandwritingArea();
    Activate(kHandwriting);
    HMENU popup = PopupHolding(kHandwritingMenuIndex, IDM_HANDWRITING_AREA_AT_BOTTOM);
    ASSERT_NE(nullptr, popup);
    // Overlaid comes last on purpose: the order differs from that of the ids, so a check mark that
    // merely moved on by one item would be noticed.
    for (int command : {IDM_HANDWRITING_AREA_AT_BOTTOM, IDM_HANDWRITING_AREA_OVERLAID_TYPESET,
                        IDM_HANDWRITING_AREA_OVERLAID}) {
        SCOPED_TRACE(command);
        SendMessageW(frame_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        // The stored placement is the command's distance from IDM_FIRST_PLACEMENT, so the ids must
        // stay consecutive and in the order of the placement values.
        EXPECT_EQ(command - IDM_FIRST_PLACEMENT, HandwritingPlacement);
        // Goes through the whole group after each command: the chosen item is checked and the
        // others have lost their marks.
        for (int item = IDM_HANDWRITING_AREA_AT_BOTTOM; item <= IDM_HANDWRITING_AREA_OVERLAID_TYPESET; item++)
            EXPECT_EQ(item == command, (GetMenuState(popup, UINT(item), MF_BYCOMMAND) & MF_CHECKED) != 0)
                << item;
    }
    SetAreaLayoutHooks({});
    SetHandwritingAreaHooks({});
}

TEST_F(FrameCommands, EditCommandsOfThePageViewStepThroughTheStaveRing) {
    Activate(kPage);
    // Sends the command without Run, whose activation and clearing are not needed while the page
    // window stays active.
    auto command = [this](int id) { SendMessageW(frame_, WM_COMMAND, MAKEWPARAM(id, 0), 0); };
    PageViewLayout.staveCount = 1;
    ClearStaveUndoRing();
    // The snapshot holds the table with one stave, and the count is changed to 2 only afterwards.
    // Undo then gives 1, and Redo gives 2, so Undo must also have kept the state it left.
    SaveStaveUndoSnapshot();
    PageViewLayout.staveCount = 2;
    command(IDM_UNDO);
    EXPECT_EQ(1, PageViewLayout.staveCount);
    command(IDM_REDO);
    EXPECT_EQ(2, PageViewLayout.staveCount);
    // Without a page image Locate Staves leaves an empty table, which Undo
    // takes back.
    command(IDM_LOCATE_STAVES);
    EXPECT_EQ(0, PageViewLayout.staveCount);
    command(IDM_UNDO);
    EXPECT_EQ(2, PageViewLayout.staveCount);
    // Empties the ring and the table, since both are globals that the next test would find filled.
    ClearStaveUndoRing();
    PageViewLayout.staveCount = 0;
}

// With nothing at the cursor the appliers leave their choice in the template
// of its kind and arm insert mode.
TEST_F(FrameCommands, KeyClefBarLineAndBarRestCommandsFillTheirTemplates) {
    // The kind is the index of the template the command fills, and the bytes are the start that
    // template must have. A minor and C major share a key signature, so both expect 0x02.
    const struct {
        const char* name;
        int command;
        int kind;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"minor A",            IDM_KEY_A_MINOR,        2, {0x02}      },
        {"major C",            IDM_KEY_C_MAJOR,        2, {0x02}      },
        {"major C flat",       IDM_KEY_CB_MAJOR,       2, {0x72}      },
        {"minor A sharp",      IDM_KEY_A_SHARP_MINOR,  2, {0x7A}      },
        {"last bar line item", IDM_FIRST_BAR_LINE + 6, 0, {0x20}      },
        {"last clef item",     53016,                  1, {0x51, 0x00}},
        {"bar rest one",       IDM_BAR_REST_ONE,       5, {0x1D, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScorePages.pageCount = 3;
        ScorePages.currentPage = 2;
        // Clears what the previous case wrote; otherwise C major would find the 0x02 of A minor
        // already there and pass without doing anything.
        ResetInsertionTemplates();
        // Run tells an armed insert mode as "insert <kind> <first byte>".
        const std::string calls = Run(kScore, c.command);
        // Compares only as many bytes as the case lists, so a case with one byte says nothing
        // about the rest of the template.
        EXPECT_EQ(c.bytes, std::vector<uint8_t>(InsertionTemplates[c.kind],
                                                InsertionTemplates[c.kind] + c.bytes.size()));
        EXPECT_EQ(c.kind, CurrentTemplateKind);
        // Filling the template is not enough: insert mode must also be armed with the same kind,
        // which is what makes the next placement use it.
        EXPECT_NE(std::string::npos, calls.find("insert " + std::to_string(c.kind))) << calls;
        ScorePages.pageCount = ScorePages.currentPage = 0;
    }
}

TEST_F(FrameCommands, ScanCommandsSetTheirSettingsFirst) {
    // The flags and the counter start at values the command has to change, so each check below
    // sees a real assignment.
    ScanState.rescanning = true;
    ScanState.namePrompt = false;
    ScannedPageCounter = 5;
    // The scan itself ends at the box for the missing source manager, so the settings checked next
    // must have been stored before scanning was tried.
    EXPECT_EQ("box 10047", Run(kPage, IDM_SCAN_ONE_PAGE));
    EXPECT_TRUE(ScanState.onePage);
    EXPECT_TRUE(ScanState.namePrompt);
    EXPECT_FALSE(ScanState.rescanning);
    EXPECT_EQ(0, ScannedPageCounter);
    // Re-scan over an open preview keeps the one-page and re-scan flags.
    ScanState.onePage = false;
    ScanPreviewOpen = true;
    EXPECT_EQ("box 10047", Run(kPage, IDM_RE_SCAN_PAGE));
    EXPECT_FALSE(ScanState.onePage);
    EXPECT_FALSE(ScanState.rescanning);
    // The open preview is a global that also greys commands of the page window, so it is closed
    // again.
    ScanPreviewOpen = false;
}

TEST_F(FrameCommands, ZoomToAHundredInThePageWindowLeavesTheScoreZoom) {
    // Both fit flags start as true, so clearing one and keeping the other shows which view the
    // command touched.
    ViewZoomState = {2.66, true, 50, true};
    Run(kPage, IDM_ZOOM_TO_100);
    EXPECT_EQ(100, ViewZoomState.pageZoomPercent);
    EXPECT_FALSE(ViewZoomState.pageFit);
    EXPECT_DOUBLE_EQ(2.66, ViewZoomState.scoreZoom);
    EXPECT_TRUE(ViewZoomState.scoreFit);

    Run(kScore, IDM_ZOOM_TO_50);
    // At 100% the score zoom is 1.33, so 50% is 0.665. The page percentage keeps the 100 from the
    // first command.
    EXPECT_DOUBLE_EQ(0.665, ViewZoomState.scoreZoom);
    EXPECT_FALSE(ViewZoomState.scoreFit);
    EXPECT_EQ(100, ViewZoomState.pageZoomPercent);
}

// A placement command or a new handwritten score leaves the handwriting zoom
// selected; the score window's zoom commands must still set the score's zoom,
// or the next handwriting view takes the score's scale (a fit zoom of 0.77
// drew its staves at a quarter of their size).
TEST_F(FrameCommands, ScoreZoomCommandsLeaveTheHandwritingZoomAlone) {
    // The fixed zooms are multiples of 1.33, whatever the zoom was. The steps work from the
    // current 1.5: zooming in gives 1.5 times 4/3, which is 2.0, and zooming out gives 1.5 times
    // 3/4, which is 1.125.
    const struct {
        const char* name;
        int command;
        double scoreZoom;
    } cases[] = {
        {"50%",      IDM_ZOOM_TO_50,  0.665},
        {"100%",     IDM_ZOOM_TO_100, 1.33 },
        {"200%",     IDM_ZOOM_TO_200, 2.66 },
        {"zoom in",  IDM_ZOOM_IN,     2.0  },
        {"zoom out", IDM_ZOOM_OUT,    1.125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two values are the handwriting zoom of 3.0 and the selector 1, which picks that
        // zoom. A command that followed the selector would change the 3.0.
        ViewZoomState = {1.5, false, 50, false, 3.0, 1};
        Run(kScore, c.command);
        // Multiplying by 4/3 is not exact in floating point, so the score zoom is compared with a
        // small tolerance.
        EXPECT_NEAR(c.scoreZoom, ViewZoomState.scoreZoom, 1e-9);
        EXPECT_DOUBLE_EQ(3.0, ViewZoomState.handwritingZoom);
    }
    SelectScoreZoom();
}

// The score view paints and zooms at the score zoom whatever the handwriting
// code left selected: with the handwriting zoom selected a score opened
// after the handwriting window painted a giant piece of its page at "100%".
TEST_F(FrameCommands, TheScoreViewSelectsTheScoreZoomForEveryMessage) {
    Activate(kScore);
    ASSERT_TRUE(IsLiveWindow(ScoreViewWindow));
    SelectHandwritingZoom();
    // WM_NULL asks for nothing, so the selector can only change because the view selects its zoom
    // before it looks at the message.
    SendMessageW(ScoreViewWindow, WM_NULL, 0, 0);
    EXPECT_EQ(0, ViewZoomState.selector);
}

TEST_F(FrameCommands, ToggleScoresPaneOpensACollapsedPaneAndCollapsesAnOpenOne) {
    const struct {
        // Widths in pixels. 4 is the collapsed width: up to 4 the pane counts as collapsed and
        // opens to 260, and from 5 on it counts as open and collapses to 4.
        int before, after;
    } cases[] = {
        {4,   260},
        {0,   260},
        {300, 4  },
        {5,   4  }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        PageListPaneWidth = c.before;
        Run(kScore, IDM_TOGGLE_SCORES_PANE);
        EXPECT_EQ(c.after, PageListPaneWidth);
        // The variable alone would not show that the layout ran, so the width of the real window
        // is measured as well.
        RECT pane = {};
        GetWindowRect(PageListWindow, &pane);
        EXPECT_EQ(c.after, pane.right - pane.left);
    }
}

TEST_F(FrameCommands, TilingPassesItsDirectionFlag) {
    gTileFlags.clear();
    // SetWindowLongPtrW returns the procedure it replaces, and RecordTiling needs it for its first
    // message. No message is handled between the swap and the assignment.
    gClientProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(MdiClientWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordTiling)));
    Run(kScore, IDM_TILE_HORIZONTALLY);
    Run(kScore, IDM_TILE_VERTICALLY);
    // The client gets its own procedure back before the frame is torn down.
    SetWindowLongPtrW(MdiClientWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gClientProc));
    // 1 is MDITILE_HORIZONTAL and 0 is MDITILE_VERTICAL, in the order of the two commands. The
    // outer parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<WPARAM>{1, 0}), gTileFlags);
}

TEST_F(FrameCommands, PlayingStyleCommandsStoreTheirLevelAndCheckOnlyTheirItem) {
    Run(kScore, IDM_FIRST_EXPRESSION);
    // The expression level is not the position in the menu: the first item stores -1.
    EXPECT_EQ(-1, PlaybackExpressionLevel);
    Run(kScore, IDM_HEAVY_SWING);
    EXPECT_EQ(3, PlaybackSwingKind);
    // The ids of expression and swing run on without a gap, so one loop covers both groups. Each
    // group must have exactly its chosen item checked, and choosing a swing must not clear the
    // expression.
    for (int id = IDM_FIRST_EXPRESSION; id <= IDM_DOTTED_EIGHTHS; id++) {
        SCOPED_TRACE(id);
        EXPECT_EQ(id == IDM_FIRST_EXPRESSION || id == IDM_HEAVY_SWING, ScoreItemChecked(id));
    }
    // Puts back level 2 and no swing, which the check mark test of the frame relies on.
    PlaybackExpressionLevel = 2;
    PlaybackSwingKind = 0;
}

TEST_F(FrameCommands, ViewTogglesFlipTheirFlagAndCheckMark) {
    GlobalSettings.showAttachment = false;
    Run(kScore, IDM_ATTACHMENT);
    EXPECT_TRUE(GlobalSettings.showAttachment);
    EXPECT_TRUE(ScoreItemChecked(IDM_ATTACHMENT));
    // The second run shows that the command flips the flag; one that only set it would pass the
    // first half.
    Run(kScore, IDM_ATTACHMENT);
    EXPECT_FALSE(GlobalSettings.showAttachment);
    EXPECT_FALSE(ScoreItemChecked(IDM_ATTACHMENT));
}

TEST_F(FrameCommands, TranslucentKeypadStaysOffWithoutLayeredWindows) {
    // The entry is null where the system does not offer the function. It is taken away for one
    // command only and put back before the checks, so a failure cannot leave it missing.
    auto saved = OptionalUser32Entries.setLayeredWindowAttributes;
    OptionalUser32Entries.setLayeredWindowAttributes = nullptr;
    Run(kScore, IDM_TRANSLUCENT_KEYPAD);
    OptionalUser32Entries.setLayeredWindowAttributes = saved;
    EXPECT_FALSE(GlobalSettings.translucentWindows);
    EXPECT_FALSE(ScoreItemChecked(IDM_TRANSLUCENT_KEYPAD));
}

TEST_F(FrameCommands, RecentFileCommandsQueueTheirEntryAndIgnoreIdsPastTheList) {
    SetQueuedFilesOpener(RecordQueue);
    gOpened.clear();
    // With three entries the valid ids are 55000 to 55002. 55001 is therefore the second file,
    // while 55003 and 55009 lie past the list and must queue nothing.
    RecentFileList.count = 3;
    const wchar_t* paths[] = {L"C:\\a.opt", L"C:\\b.opt", L"C:\\c.opt"};
    for (int i = 0; i < 3; i++) wcscpy_s(RecentFileList.paths[i], paths[i]);
    Run(kScore, 55001);
    Run(kScore, 55003);
    Run(kScore, 55009);
    EXPECT_EQ(std::vector<std::wstring>{L"C:\\b.opt"}, gOpened);
}

TEST_F(FrameCommands, OpeningAPopupGreysWhatTheActiveWindowCannotDo) {
    // The state function prepares the globals that decide about the item; the popup is then opened
    // and the item compared with enabled. Cases whose state is none rely on the cleared globals.
    struct Case {
        const char* name;
        Window window;
        std::function<void()> state;
        int command;
        bool enabled;
    };
    // Returns a function that carries copies of both arguments, because it runs later, when the
    // loop reaches its case.
    auto scoreWith = [](int selected, bool clipboard) {
        return [=] {
            ScorePages.pageCount = 1;
            MainScore.staveCount = 1;
            EditState.SelectionCount = int16_t(selected);
            ClearScoreClipboard();
            if (clipboard) {  // a bar line copied
                // The clipboard holds pointers to tokens, so the one-byte token is allocated
                // rather than taken from a local; the count is raised only once the token is
                // filled.
                EditState.ClipboardTokens[0] = static_cast<uint8_t*>(calloc(1, 1));
                EditState.ClipboardTokens[0][0] = 0x80;
                EditState.ClipboardCount = 1;
            }
        };
    };
    auto none = [] {};
    // clang-format off
    const Case cases[] = {
        {"cut, nothing selected", kScore, scoreWith(0, false), IDM_CUT, false},
        {"cut, a selection", kScore, scoreWith(1, false), IDM_CUT, true},
        {"move up, a selection", kScore, scoreWith(1, false), IDM_MOVE_UP_A_STAFF, true},
        {"select all, a score", kScore, scoreWith(0, false), IDM_SELECT_ALL, true},
        {"select all, empty score", kScore, none, IDM_SELECT_ALL, false},
        {"paste, empty clipboard", kScore, scoreWith(0, false), IDM_PASTE, false},
        {"paste, clipboard", kScore, scoreWith(0, true), IDM_PASTE, true},
        {"undo, no step", kScore, scoreWith(0, false), IDM_UNDO, false},
        {"undo, a step", kScore, [] { UndoRing.count = UndoRing.current = 1; }, IDM_UNDO, true},
        {"redo, a step ahead", kScore, [] { UndoRing.count = 2, UndoRing.current = 0; }, IDM_REDO, true},
        {"redo, none ahead", kScore, [] { UndoRing.count = UndoRing.current = 1; }, IDM_REDO, false},
        {"transpose, empty", kScore, none, IDM_TRANSPOSE, false},
        {"stop, nothing playing", kScore, none, IDM_STOP, false},
        {"stop, a position kept", kScore, [] { PlaybackState.pausedTime = 0; }, IDM_STOP, true},
        {"print, no page", kScore, none, IDM_PRINT, false},
        {"keypad, score", kScore, none, IDM_KEYPAD, true},
        {"full detail, no staves", kScore, none, IDM_FULL_DETAIL, false},
        {"cut, page", kPage, [] { SelectedStave = 0; }, IDM_CUT, false},
        {"delete, a stave", kPage, [] { SelectedStave = 0; }, IDM_DELETE, true},
        {"delete, a stave under a preview", kPage, [] { SelectedStave = 0, ScanPreviewOpen = true; }, IDM_DELETE, false},
        {"undo, stave drag", kPage, [] { TwoStaveSnapshots(), StaveDragMode = 0; }, IDM_UNDO, false},
        {"undo, stave step", kPage, TwoStaveSnapshots, IDM_UNDO, true},
        {"redo, no stave step ahead", kPage, TwoStaveSnapshots, IDM_REDO, false},
        {"undo, a handwriting step", kHandwriting, OneHandwritingStep, IDM_UNDO, true},
        {"undo, recogniser busy", kHandwriting, [] { OneHandwritingStep(), RecognitionFlags.busy = 1; }, IDM_UNDO, false},
        {"redo, no handwriting step ahead", kHandwriting, OneHandwritingStep, IDM_REDO, false},
        {"redo, handwriting step", kHandwriting, [] { OneHandwritingStep(), CurrentUndoStep = nullptr; }, IDM_REDO, true},
        {"delete, strokes selected", kHandwriting, SelectAHandwrittenStroke, IDM_DELETE, true},
        {"delete, strokes unselected", kHandwriting, [] { SelectAHandwrittenStroke(), ClearStrokeSelection(false); }, IDM_DELETE, false},
        {"paste, handwriting", kHandwriting, none, IDM_PASTE, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the popup is opened, because the items are greyed from the state found at
        // that moment.
        c.state();
        EXPECT_EQ(c.enabled, EnabledOnOpening(c.window, c.command));
        // From here each global that a case may have set is put back, so the cases do not depend
        // on their order. A new case that touches another global needs its reset here.
        ScorePages.pageCount = 0;
        MainScore.staveCount = 0;
        EditState.SelectionCount = 0;
        UndoRing.count = UndoRing.current = UndoRing.oldest = 0;
        ClearScoreClipboard();
        ClearStaveUndoRing();
        // -1 stands for no drag. 0 is already a drag under way, which is why the stave drag case
        // uses it to block Undo.
        StaveDragMode = -1;
        ClearUndoHistory();
        RecognitionFlags.busy = 0;
        ScanPreviewOpen = false;
        // Releases the ink bars before another case zeroes the part that points to them.
        ForgetHandwrittenStrokes();
        SelectedStave = -1;
        // -1 means that no position is kept. 0 is a valid position at the very start, and it is
        // enough to enable Stop.
        PlaybackState.pausedTime = -1;
    }
}

TEST_F(FrameCommands, ReadItemsFollowWhetherTheStoredPageIsInTheScore) {
    PageList.count = 1;
    // The stored page shown has the id 77, and the single page of the score gets its id per case.
    // When both are 77 the page is already in the score and can only replace itself; with 12 all
    // four placements are open.
    PageList.records[0].pageId = 77;
    CurrentStoredPage = 0;
    ScorePages.pageCount = ScorePages.currentPage = 1;
    const struct {
        int idInScore;
        bool end, before, after, replace;
    } cases[] = {
        {77, false, false, false, true},
        {12, true,  true,  true,  true}
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idInScore);
        // The places are counted from 1 like the current page, so entry 1 belongs to the only
        // page.
        ScorePagePlaces[1].pageId = c.idInScore;
        EXPECT_EQ(c.end, EnabledOnOpening(kPage, IDM_PLACE_AT_END_OF_SCORE));
        EXPECT_EQ(c.before, EnabledOnOpening(kPage, IDM_PLACE_BEFORE_CURRENT_PAGE));
        EXPECT_EQ(c.after, EnabledOnOpening(kPage, IDM_PLACE_AFTER_CURRENT_PAGE));
        EXPECT_EQ(c.replace, EnabledOnOpening(kPage, IDM_REPLACE_CURRENT_PAGE));
    }
    // -1 takes the page id out again, so later tests do not find a match with a stored page.
    ScorePagePlaces[1].pageId = -1;
    PageList.count = 0;
    CurrentStoredPage = -1;
}

TEST_F(FrameCommands, EveryPopupOpeningListsTheRecentFilesBeforeExit) {
    RecentFileList.count = 3;
    const wchar_t* paths[] = {L"C:\\scores\\a.opt", L"C:\\b.tif", L"C:\\c.svl"};
    for (int i = 0; i < 3; i++) wcscpy_s(RecentFileList.paths[i], paths[i]);
    Activate(kPage);
    HMENU edit = PopupHolding(kPageMenuIndex, IDM_UNDO);
    // The Edit popup is opened, not the File popup, and twice: the list must be refreshed
    // whichever popup opens, and a second refresh must replace the entries instead of adding them
    // again.
    SendMessageW(frame_, WM_INITMENUPOPUP, WPARAM(edit), 0);
    SendMessageW(frame_, WM_INITMENUPOPUP, WPARAM(edit), 0);
    // Only the page bar is showing, yet the File popups of all bars must have the list.
    for (int bar = 0; bar < kMenuBarCount; bar++) {
        SCOPED_TRACE(bar);
        HMENU file = PopupHolding(bar, IDM_EXIT);
        ASSERT_NE(nullptr, file);
        int n = GetMenuItemCount(file);
        // The positions below count back from the end, as far as n - 5, so a shorter menu has to
        // stop the test here.
        ASSERT_GE(n, 5);
        EXPECT_EQ(UINT(IDM_EXIT), GetMenuItemID(file, n - 1));
        // From the end upwards stand Exit at n - 1, a separator at n - 2 and the three files at n
        // - 5 to n - 3, the most recent entry first.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(UINT(IDM_FIRST_RECENT_FILE + i), GetMenuItemID(file, n - 5 + i));
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID;
        GetMenuItemInfoW(file, UINT(n - 2), TRUE, &info);
        // The separator carries the id that follows the three files. The recent file command
        // ignores that id, as it lies past the list.
        EXPECT_EQ(UINT(55003), info.wID);
        EXPECT_TRUE(info.fType & MFT_SEPARATOR);
        wchar_t text[64] = L"";
        GetMenuStringW(file, IDM_FIRST_RECENT_FILE, text, 64, MF_BYCOMMAND);
        // The label is the entry's number counted from 1 and the file name without its folder, so
        // C:\scores\a.opt is shown as "1 a.opt".
        EXPECT_STREQ(L"1 a.opt", text);
    }
}

}  // namespace framecommands_test
