// formatteddisplayconnect.cpp: the formatted display in the handwriting
// window connected to its window's input, timers, painters, menus and the
// recogniser (see handwritingcontrols.h).
#include <windows.h>

#include "app/handwritingcontrols.h"
#include "app/stubs/commands.h"
#include "app/windowclasses.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"
#include "handwriting/documents/formatteddisplay.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/documents/modeswitches.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/formattedview.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/overlaytexts.h"
#include "handwriting/window/timers.h"
#include "handwriting/window/viewpainting.h"
#include "resources/resourceids.h"
#include "views/viewcoords.h"

namespace {

// Wires the formatted display to the rest of the handwriting window by handing out function
// pointers. For most hook tables ConnectFormattedDisplay fetches the current table, fills in its
// own entries and stores it back, so entries set elsewhere survive; the display's own table and
// the overlay texts' are built new. Control then arrives through those hooks, with
// IsFormattedScoreShown as the shared answer to whether the pages are up. Zooming and scrolling
// meet in FormattedScroll and StartSmoothScroll, which takes an absolute position.
void CheckFormattedPagesMenu() {
    HMENU bar = FrameMenus.bars[kHandwritingMenuIndex];
    if (!bar) return;
    CheckMenuItem(bar, IDM_SHOW_FORMATTED_PAGES,
                  MF_BYCOMMAND | (IsFormattedScoreShown() ? MF_CHECKED : MF_UNCHECKED));
}

// Takes no arguments so that the menu toggle, the mode switches and the handwriting mode can share
// one way out.
void LeaveFormattedDisplay() { HideFormattedScore(false, -1, -1, -1); }

// A pinch zooms the page about the pinch's middle.
void SetFormattedZoom(double zoom, int32_t midX, int32_t midY) {
    // The old zoom becomes a divisor below, so a zoom of zero or less is replaced by 1.
    const double before = ViewZoomState.handwritingZoom > 0 ? ViewZoomState.handwritingZoom : 1;
    FormattedView.pageZoom = zoom;
    FitFormattedScoreView();
    // Read again after the fit, so the scroll follows the zoom that resulted rather than the one
    // asked for.
    const double ratio = ViewZoomState.handwritingZoom / before;
    // Keeps the point under the pinch still: with scroll 100, middle 50 and ratio 2 the target is
    // (100 + 50) * 2 - 50 = 250, and the point now at 300 is still 50 from the edge.
    StartSmoothScroll(int32_t((FormattedScroll.x + midX) * ratio - midX),
                      int32_t((FormattedScroll.y + midY) * ratio - midY), true);
}

}  // namespace

void ToggleFormattedPages() {
    if (IsFormattedScoreShown())
        LeaveFormattedDisplay();
    else
        ShowFormattedScore(false);
}

void ConnectFormattedDisplay() {
    FormattedDisplayHooks display;
    display.stopPlayback = StopHandwritingPlayback;
    display.closeMenus = [] {
        // The table is read when the menus are to close, not while connecting, so a closeMenus set
        // later is still found; an empty one is skipped.
        if (auto close = GetControlHooks().closeMenus) close(8);
    };
    display.closeProgress = CloseHandwritingProgress;
    display.updateMenus = CheckFormattedPagesMenu;
    display.promptText = PromptWithDefault;
    display.showError = [](const wchar_t* text) { ShowErrorMessage(text); };
    SetFormattedDisplayHooks(display);

    ControlHooks controls = GetControlHooks();
    controls.formattedDisplayShown = IsFormattedScoreShown;
    SetControlHooks(controls);

    PenInputHooks pen = GetPenInputHooks();
    pen.formattedShown = IsFormattedScoreShown;
    pen.formattedZoom = [] { return ViewZoomState.handwritingZoom; };
    pen.setFormattedZoom = SetFormattedZoom;
    pen.formattedAtEdge = FormattedViewAtEdge;
    pen.formattedScrollBy = [](int32_t dx, int32_t dy) {
        StartSmoothScroll(FormattedScroll.x + dx, FormattedScroll.y + dy, true);
    };
    pen.formattedFling = StartFormattedViewFling;
    pen.formattedStopMomentum = StopFormattedViewMomentum;
    pen.turnFormattedPage = TurnFormattedPage;
    pen.leaveFormattedAtPoint = ShowInkAtScorePoint;
    // A tap edits the text under it, or else puts the playback marker there.
    pen.formattedTap = [](int32_t x, int32_t y) {
        if (!EditScoreTextAtPoint(x, y)) SetPlayMarkerAtPoint(x, y);
    };
    SetPenInputHooks(pen);

    HandwritingTimerHooks timers = GetHandwritingTimerHooks();
    timers.stepSmoothScroll = StepSmoothScroll;
    timers.stepFormattedFling = StepFormattedViewMomentum;
    SetHandwritingTimerHooks(timers);

    AreaLayoutHooks layout = GetAreaLayoutHooks();
    layout.formattedDisplayShown = IsFormattedScoreShown;
    // The scroll is restated only after the controls are rebuilt and the view fitted, so it uses
    // the position that holds for the new layout.
    layout.refitFormattedDisplay = [] {
        BuildHandwritingControls();
        UpdateFormattedPlayButton();
        FitFormattedScoreView();
        StartSmoothScroll(FormattedScroll.x, FormattedScroll.y, true);
        RepaintHandwritingWindow(true);
    };
    SetAreaLayoutHooks(layout);

    RecognitionHooks recognition = GetRecognitionHooks();
    recognition.formattedDisplayOn = IsFormattedScoreShown;
    recognition.showFormattedIfWaiting = ShowPendingFormattedScore;
    SetRecognitionHooks(recognition);

    OverlayTextHooks texts;
    texts.scoreName = [] {
        const StoredScoreEntry* entry = StoredScores.Current();
        // With no current score the overlay gets an empty text instead of a read through a null
        // entry.
        return entry ? static_cast<const wchar_t*>(entry->name) : L"";
    };
    texts.formattedShown = IsFormattedScoreShown;
    SetOverlayTextHooks(texts);

    ViewPaintHooks paint = GetViewPaintHooks();
    paint.drawFormattedPages = PaintFormattedPages;
    SetViewPaintHooks(paint);

    ModeSwitchHooks switches = GetModeSwitchHooks();
    switches.leaveFormattedDisplay = LeaveFormattedDisplay;
    SetModeSwitchHooks(switches);

    HandwritingModeHooks mode = GetHandwritingModeHooks();
    mode.hideFormattedScore = LeaveFormattedDisplay;
    SetHandwritingModeHooks(mode);
}
