// handwriting.cpp: the shell's side of the handwriting mode: the mode's
// hooks, and stand-ins for what is not built yet (see handwriting.h).
#include "app/stubs/handwriting.h"

#include "app/privatemessages.h"
#include "app/stubs/commands.h"
#include "app/textprompt.h"
#include "building/trackfile.h"
#include "foundation/messages.h"
#include "handwriting/documents/inkfile.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/ink/adaptationprofile.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/documents/partbars.h"
#include "handwriting/documents/storedscores.h"
#include "handwriting/symbols/partheaders.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/window/popupmenus.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "pages/currentpages.h"
#include "pages/openfiles.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "views/viewcoords.h"

CallLog HandwritingCalls;
std::vector<StripButton> HandwritingStripButtons;

void HandwritingCursorCallback(int) {
    POINT pointer{};
    GetCursorPos(&pointer);
    if (IsLiveWindow(HandwritingWindow)) ScreenToClient(HandwritingWindow, &pointer);
    if (ButtonStripHover(HandwritingStripButtons, HandwritingWindow, 0, pointer.x + HandwritingViewScroll.x,
                         pointer.y))
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    else
        SetHandwritingCursor();
}

// A handwriting score file loaded: the mode's own score goes first, the file
// names the document (a backup has no file to save to), and a failed load
// leaves an empty document; an old file without texts takes the preferences'
// texts for new scores. Starting a new score and the parts' take-over belong to
// the handwriting mode itself.
void InstallHandwritingDocumentHooks() {
    TrackProjectHooks hooks = GetTrackProjectHooks();
    hooks.closeScore = CloseHandwritingScore;
    // The user is asked before the main score goes.
    hooks.startNewScore = [](const wchar_t* name) { return NewHandwritingScore(true, name, false); };
    hooks.setDocumentName = [](const wchar_t*, const wchar_t* savePath) {
        HandwritingScorePath = savePath ? savePath : L"";
    };
    hooks.resetDocument = [] { ClearHandwritingScore(false); };
    hooks.writePartBars = WritePartBars;
    // Files from before the score's texts were stored: the texts of a new score.
    hooks.defaultScoreTexts = CopyDefaultScoreTexts;
    // Files from before header bars existed: the first bar's opening
    // signatures become the part's header.
    hooks.readPartBars = [](ByteReader& in, int codedVersion, int32_t part) {
        if (!ReadContainerPartBars(in, codedVersion, part)) return false;
        NoteTrack* track = InkPartAt(part);
        if (codedVersion < kPartBarsHeaderStored && track && track->firstBar && track->firstBar->next)
            ConvertOldOpeningBar(track->firstBar, track->firstBar->next, part);
        return true;
    };
    SetTrackProjectHooks(hooks);
    // A Scrivlet file opened from File > Open, a drop or the command line
    // starts a new handwritten score named after it (a file that cannot be
    // read leaves a fresh one); bars read from it that still need
    // recognition are scheduled.
    OpenFilesHooks files = GetOpenFilesHooks();
    files.loadTrackProject = [](const wchar_t* path) { return OpenHandwrittenScoreFileAt(path) ? 0 : -1; };
    files.projectHasHandwritingBars = [] {
        for (int32_t t = 0; t < TrackCount; t++)
            if (NoteTracks[t].firstBar) return true;
        return false;
    };
    files.runHandwritingRecognition = [] { QHWInteractive_RunQHW(false, false, false); };
    SetOpenFilesHooks(files);
    SetTrackBarListRelease(ReleaseInkPartBars);

    // The settings a start restores: the tool in use (the window's own tool
    // selection), the handwriting view's zoom and whether the formatted display
    // is up. The adaptation profile and the page score file are installed by
    // their own parts of the mode.
    HandwritingStateHooks state = GetHandwritingStateHooks();
    state.toolRestored = [](uint8_t code) {
        // A damaged or newer file may name a tool this program lacks: the present one stays.
        const int32_t tool = kToolCodeBase + code;
        if (IsToolId(tool)) SelectTool(tool, false, false);
    };
    state.formattedDisplayShown = [] {
        auto shown = GetControlHooks().formattedDisplayShown;
        return shown && shown();
    };
    state.applyZoom = [](double zoom) {
        // The handwriting view's zoom, whichever view the zoom selector serves now.
        SetHandwritingZoom(zoom);
    };
    state.currentZoom = [] { return ViewZoomState.handwritingZoom; };
    SetHandwritingStateHooks(state);

    // A stored score is renamed through the program's one-line prompt.
    StoredScoreHooks stored;
    stored.promptForText = PromptForText;
    SetStoredScoreHooks(stored);
}

namespace {

void RecordCall(const std::string& name, std::initializer_list<long long> arguments) {
    std::string text = name;
    for (long long a : arguments) text += " " + std::to_string(a);
    HandwritingCalls.push_back(text);
}

}  // namespace

// ---- The mode's start, shutdown and scores ----------------------------------
// Where the rest of the mode is not built, its stand-ins record their calls.

namespace {

// True while a page is read that the user did not mark for reading (one the
// handwriting page is made from, say): a new score must wait for it.
bool ReadingUnmarkedPage() {
    if (!ReadingBusy) return false;
    const int32_t page = ReadingPageIndex;
    if (page < 0 || page >= PageList.count) return true;
    return (PageList.records[page].flags & kPageMarkedForReading) == 0;
}

template <const char* Name>
void Recorded() {
    RecordCall(Name, {});
}

const char kInitStaffGeometry[] = "InitPartStaffGeometry";
const char kRememberStoredScore[] = "RememberCurrentStoredScore";
const char kResetMarkers[] = "ResetHandwritingMarkers";
const char kInitOneStaffGeometry[] = "InitOneStaffGeometry";
const char kHideFormattedScore[] = "HideFormattedScore";
const char kUpdateTitle[] = "UpdateHandwritingTitle";
const char kRelayoutArea[] = "RelayoutHandwritingArea";

// The score's ink goes: nothing the pen remembers of it may act in the next
// score. A bar range left selected (by a paste, say) would make the next
// score's first press only clear it, and the first stroke would be lost.
void ResetPenInput() {
    PenDragActive = 0;
    GestureState = 0;
    PenPress.previousPressTime = 0;
    PenPress.selectedAtPress = PenPress.undoOnCancel = 0;
    SymbolDragArmed = 0;
    TapUpTime = 0;
    LastWrittenInk = {};
    SelectionFirstBar = SelectionLastBar = nullptr;
    ClearLiveStroke();
}

}  // namespace

void InstallHandwritingModeHooks() {
    RecognitionHooks recognition;
    recognition.postFinished = [] {
        if (MainFrameWindow) PostMessageW(MainFrameWindow, PM_QHWFINISHED, 0, 0);
    };
    // A bar's recognised notes show (engraved in the typeset placement) once read.
    recognition.repaint = [] { RepaintHandwritingWindow(false); };
    SetRecognitionHooks(recognition);

    HandwritingModeHooks h;
    h.clearTimers = ClearHandwritingTimers;
    h.buildControls = BuildHandwritingControls;
    h.initStaffGeometry = Recorded<kInitStaffGeometry>;
    h.readPredefinedInk = [] { ReadPredefinedInk(); };
    h.loadState = LoadHandwritingState;
    h.writePreferences = [] { WriteHandwritingPrefs(); };
    h.repaint = [] { RepaintWindow(HandwritingWindow); };
    h.rebuildStoredScores = RebuildStoredScoreList;
    h.stopPlayback = StopHandwritingPlayback;
    h.freeProfile = FreeActiveProfile;
    h.rememberStoredScore = Recorded<kRememberStoredScore>;
    h.freePredefinedInk = FreePredefinedInk;
    h.closeMenus = [] { CloseHandwritingMenus(kAnyMenuSet); };
    // Only a press still under way is cancelled: the last one's marks (a
    // column it appended, which a cancel takes back) belong to its score.
    h.endDragGesture = [] {
        if (HandwritingGestureActive()) EndDragGesture();
    };
    h.updatePartButtons = [] { UpdatePartButtonStates(true); };
    h.updateEmptyScoreControls = UpdateEmptyScoreControls;
    h.setScroll = [](int32_t x, int32_t y) {
        SetHandwritingScrollX(x);
        SetHandwritingScrollY(y, true);
    };
    h.saveState = SaveHandwritingState;
    h.forgetStoredScore = [] { StoredScores.current = -1; };
    h.readingOtherPage = ReadingUnmarkedPage;
    h.closeMainScore = [] { return CloseScore(0, true, true); };
    h.closeScoreWindow = [] { CloseDocumentWindow(ScoreViewWindow); };
    // The new score's area lays itself out at the handwriting zoom.
    h.selectZoom = SelectHandwritingZoom;
    h.clearScore = ClearHandwritingScore;
    h.resetMarkers = [] {
        Recorded<kResetMarkers>();
        // The play request, its marker and the heads heard belong to the score that goes.
        StopAndClearPlayRequest();
        ClearInkPlaybackMarker();
        ForgetLiveNotes();
    };
    h.initOneStaffGeometry = Recorded<kInitOneStaffGeometry>;
    h.createPage = [](const wchar_t*) { RecordCall("CreateHandwritingPage", {}); };
    h.showPaletteRow = [] { ShowPaletteRow(false, true); };
    h.resetScoreTexts = ResetNewScoreDocument;
    h.hideFormattedScore = Recorded<kHideFormattedScore>;
    // No stored scores yet: a new score has no name of its own.
    h.makeUniqueScoreName = [](std::wstring*) {
        RecordCall("MakeUniqueScoreName", {});
        return false;
    };
    h.saveCurrentScore = [] { SaveCurrentScore(); };
    h.activateWindow = [] { ActivateDocumentWindow(HandwritingWindow); };
    h.closeWindow = [] { CloseDocumentWindow(HandwritingWindow); };
    h.updateTitle = Recorded<kUpdateTitle>;
    h.resetPenInput = ResetPenInput;
    h.relayoutArea = Recorded<kRelayoutArea>;
    SetHandwritingModeHooks(h);

    // The recogniser's profile is loaded with the mode's state and saved with
    // it; its one-time note is remembered in the preferences.
    HandwritingStateHooks state = GetHandwritingStateHooks();
    state.loadProfile = [](bool reset) { LoadAdaptationProfile(reset); };
    state.saveProfile = [] { SaveAdaptationProfile(); };
    SetHandwritingStateHooks(state);
    SetAdaptationNoteFlag(&HandwritingPreferences.adaptationNoteShown);
}
