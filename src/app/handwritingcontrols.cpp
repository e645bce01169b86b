// handwritingcontrols.cpp: the shell's side of the handwriting window's
// controls, timers and gestures (see handwritingcontrols.h).
#include "app/handwritingcontrols.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/stubs/commands.h"
#include "app/textprompt.h"
#include "app/stubs/handwriting.h"
#include "app/handwritingwindow.h"
#include "handwriting/documents/typesetink.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/ink/adaptationprofile.h"
#include "app/windowclasses.h"
#include "foundation/messages.h"
#include "foundation/progress.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/window/clipboard.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/overlays.h"
#include "handwriting/window/overlaytexts.h"
#include "handwriting/window/partnavigation.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/timers.h"
#include "handwriting/window/typesetbars.h"
#include "handwriting/window/viewpainting.h"
#include "midi/midiplayer.h"
#include "resources/resourceids.h"
#include "views/panepainting.h"

namespace {

void Record(const std::string& name, std::initializer_list<long long> arguments = {}) {
    std::string text = name;
    for (long long a : arguments) text += " " + std::to_string(a);
    HandwritingCalls.push_back(text);
}

// The largest contact count of the touch pointer devices; -1 when Windows
// cannot enumerate them.
int32_t TouchContactCount() {
    auto enumerate = OptionalUser32Entries.getPointerDevices;
    if (!enumerate) return -1;
    UINT32 count = 0;
    if (!enumerate(&count, nullptr)) return -1;
    if (count == 0) return 0;
    std::vector<POINTER_DEVICE_INFO> devices(count);
    if (!enumerate(&count, devices.data())) return -1;
    int32_t most = 0;
    for (UINT32 i = 0; i < count; i++)
        if (devices[i].pointerDeviceType == POINTER_DEVICE_TYPE_TOUCH)
            most = std::max<int32_t>(most, std::max<int32_t>(devices[i].maxActiveContacts, 1));
    return most;
}

void CheckFullScreenMenu(bool on) {
    HMENU bar = FrameMenus.bars[kHandwritingMenuIndex];
    if (!bar) return;
    CheckMenuItem(bar, IDM_TOGGLE_FULL_SCREEN, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

void ConnectHandwritingControls() {
    ControlHooks c;
    c.undoAvailable = HandwritingUndoAvailable;
    c.redoAvailable = HandwritingRedoAvailable;
    c.undoRedo = [](bool undo) { HandwritingUndoRedo(undo ? 1 : 0); };
    c.playbackRunning = IsHandwritingPlaying;
    c.startPlayback = [](int32_t) { StartHandwritingPlayback(); };
    c.stopPlayback = StopHandwritingPlayback;
    c.writePreview = [](int32_t bar) { WritePreviewForPlayButton(bar); };
    c.playerState = HandwritingPlayerState;
    c.setPlayPositionFromPoint = SetPlayPositionFromPoint;
    c.showMessage = [](const wchar_t* text) { ShowErrorMessage(text); };
    c.askYesNo = [](const wchar_t* text) { return AskYesNo(text) == kAnswerYes; };
    c.writePreferences = [] { WriteHandwritingPrefs(); };
    c.resetAdaptationProfile = ResetAdaptationProfile;
    c.copyInk = CopyInkSelection;
    c.pasteInk = PasteInk;
    c.cutInk = CutInkSelection;
    c.clearSelection = [] { Record("ClearStrokeSelection"); };
    c.selectPart = [](int32_t part) { SelectPart(part, false, false, false); };
    // Where the part menu puts Delete and the move buttons.
    c.currentPartRect = GetCurrentPartRect;
    // The play request and its marker belong to the part that was current.
    c.stopPlayRequest = StopAndClearPlayRequest;
    c.clearInkPlayMarker = ClearInkPlaybackMarker;
    c.renameScore = RenameCurrentStoredScore;
    c.titleBoxes = GetTitleBoxes;
    c.fullScreenWindow = [] { return FullScreenHandwritingWindow; };
    c.activateFrame = [] {
        if (MainFrameWindow && GetActiveWindow() != MainFrameWindow) SetActiveWindow(MainFrameWindow);
    };
    c.checkFullScreenMenu = CheckFullScreenMenu;
    c.touchContacts = TouchContactCount;
    c.digitizerMetric = [] { return GetSystemMetrics(SM_DIGITIZER); };
    // A press in the area, or a tap that leaves the part, typesets what waits.
    c.typesetRecognisedBars = [] { TypesetRecognisedBars(nullptr, -1, 0, false); };
    c.typesetPartTransposed = [](void* undoStep, int32_t part, int32_t interval) {
        return TypesetRecognisedBars(undoStep, part, interval, false);
    };
    SetControlHooks(c);

    HandwritingTimerHooks t;
    t.saveState = [] { SaveHandwritingState(false, true, false); };
    t.longPress = HandwritingLongPress;
    t.segmentPlaying = [] { return IsMidiSegmentPlaying() == S_OK; };
    t.playerState = HandwritingPlayerState;
    t.stopPlayer = EndHandwritingPlayer;
    t.resetPlaybackPosition = ResetPlaybackPosition;
    SetHandwritingTimerHooks(t);

    PenInputHooks p;
    p.penDown = HandwritingPenDown;
    p.penMove = HandwritingPenMove;
    p.penUp = HandwritingPenUp;
    p.penInputWaiting = [] { return HIWORD(GetQueueStatus(QS_MOUSE | QS_POINTER)) != 0; };
    p.endDragGesture = EndDragGesture;
    p.setViewZoom = GetAreaLayoutHooks().setViewZoom;
    p.selectPart = c.selectPart;
    p.finalPlaybackPlaying = IsFinalScorePlaying;
    // A view drag fades the title and part buttons out, its end back in; a
    // hint whose advice was followed is not shown again (the flags are the
    // preferences' and saved with them).
    p.fadeControls = FadeControls;
    p.markHintSeen = [](const wchar_t* hint) { MarkHintSeen(hint); };
    BindHintFlags(HandwritingPreferences.hintShown);
    SetPenInputHooks(p);
    SetPointerHistorySource(SystemPointerHistory);

    // Pen input's edits: undo, the state file and the window.
    PenEditHooks pen;
    pen.undoRedo = [](bool undo) { HandwritingUndoRedo(undo ? 1 : 0); };
    pen.saveState = [](bool changed) { SaveHandwritingState(changed, false, false); };
    pen.clearPlaybackMarker = ClearInkPlaybackMarker;
    pen.previewPlaying = IsPreviewPlaying;
    pen.inkClipboardFilled = InkClipboardHasContent;
    pen.markHintSeen = p.markHintSeen;
    pen.markSelectedNotesForLivePlay = MarkSelectedNotesForLivePlay;
    SetPenEditHooks(pen);
    InkEditHooks edit;
    edit.saveState = [] { SaveHandwritingState(true, false, false); };
    edit.invalidate = InvalidateHandwritingWindow;
    edit.repaintNow = [] {
        GdiMutexLock lock;
        RepaintHandwritingWindow(true);
    };
    edit.gestureState = [] { return GestureState; };
    SetInkEditHooks(edit);
    BarColumnHooks columns = GetBarColumnHooks();
    columns.shiftBarColumnInk = [](int32_t shift, InkBar* bar) {
        ShiftBarColumnInk(shift, 0, bar, true, true, false, false);
    };
    SetBarColumnHooks(columns);

    AreaLayoutHooks layout = GetAreaLayoutHooks();
    layout.placeAddPartButtons = PlaceAddPartButtons;
    layout.partEditButtonsShown = ArePartEditButtonsShown;
    layout.showPartEditButtons = ShowPartEditButtons;
    layout.updatePartButtonStates = [](int32_t what) { UpdatePartButtonStates(what != 0); };
    layout.rebuildControls = BuildHandwritingControls;
    // The area's own relayouts (a new placement, the size button) bring the
    // current part into view at once, but leave a part whose top shows where
    // the user has it: a tall part cut by the window's bottom stays put.
    layout.selectPart = [](int32_t part, bool scrollIntoView) {
        SelectPart(part, true, false, !scrollIntoView || IsPartTopShown(part < 0 ? kCurrentInkPart : part));
    };
    layout.armKineticTimer = [](uint32_t ms) { ArmHandwritingTimer(kHorizontalKineticTimer, int32_t(ms)); };
    SetAreaLayoutHooks(layout);

    // The view's pane painter draws the handwriting area through these.
    PanePainters painters = GetPanePainters();
    painters.prepareHandwriting = PaintHandwritingBackground;
    painters.handwritingInk = PaintHandwritingArea;
    painters.writingPanel = [](int width, int) { PaintWritingPanel(width, PaintedPanelHeight()); };
    painters.formattedScore = PaintFormattedDisplay;
    SetPanePainters(painters);

    // The recognised bars engraved under the ink.
    ViewPaintHooks viewHooks = GetViewPaintHooks();
    viewHooks.drawTypesetBars = PaintTypesetBars;
    viewHooks.playbackMode = [] { return IsFinalScorePlaying() ? 1 : IsPreviewPlaying() ? 2 : 0; };
    viewHooks.followPlaybackMarker = FollowPlaybackMarker;
    viewHooks.followFormattedPosition = FollowPlaybackPosition;
    SetViewPaintHooks(viewHooks);
}

const wchar_t* PromptOnHandwritingWindow(const wchar_t* prompt) { return PromptForText(prompt, L""); }

const wchar_t* PromptWithDefault(const wchar_t* prompt, const wchar_t* defaultText) {
    return PromptForText(prompt, defaultText);
}

void ShowHandwritingProgress(const wchar_t* text) {
    wchar_t shown[512];
    swprintf(shown, 512, L"%ls", text ? text : L"");
    ShowProgressWindow(shown, false, false);
}

void CloseHandwritingProgress() {
    if (ProgressWindow.load()) CloseProgressWindow();
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)));
}
