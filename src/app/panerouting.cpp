// panerouting.cpp: see panerouting.h.
#include "app/panerouting.h"

#include "app/documentwindows.h"
#include "app/dragtrack.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/scanning.h"
#include "editing/editstate.h"
#include "editing/standins.h"
#include "pages/currentpages.h"
#include "score/score.h"
#include "score/streams.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/badtiming.h"
#include "views/pagelist.h"
#include "views/pageview.h"
#include "views/standins.h"
#include "views/staveediting.h"
#include "views/toolbar.h"
#include "views/scorewindowlayout.h"

// Finds the pane an event belongs to by comparing its window with the slots, and passes it to that
// pane's handler. For the detail, rhythm-error and keypad windows a drag start goes to StartDrag,
// which notes the starting point, installs a motion and an end callback in DragHandlers and sets
// that window's flag. The motion callback snaps the window along, and the end callback clears the
// flag. While the flag is set, the window's own events are ignored.
bool DetailDragActive = false, RhythmErrorDragActive = false, KeypadDragActive = false;
POINT FloatingDragStart = {};

namespace {

const int kDetailPlaceX = 170, kDetailPlaceY = 220;

bool ScoreHasStaves() { return MainScore.staveCount > 1; }

void CloseScanPreview() {
    if (!ScanPreviewOpen) return;
    // The window closes while the flag is still set, so a close handler that runs meanwhile, such
    // as OnPageClose, still sees a preview.
    CloseDocumentWindow(ScannedPageWindow);
    ScanPreviewOpen = false;
    EnableRotateCommands(false);
}

// Starts moving a floating window with the pointer.
void StartDrag(FloatingWindowRecord* record, bool* active, void (*motion)(), void (*end)()) {
    DragHandlers = {motion, end};
    // Cursor and window corner are both taken in screen coordinates at the same moment, so later
    // pointer positions can be compared with them.
    GetCursorPos(&record->dragStartCursor);
    RECT box{};
    GetWindowRect(record->window, &box);
    record->dragStartWindow = {box.left, box.top};
    FloatingDragStart = record->dragStartWindow;
    *active = true;
}

void RouteHandwritingEvent(const PaneMouseEvent& event) {
    ViewExtent extent{};
    GetWindowExtent(HandwritingWindow, &extent);
    // The strip is tested first, and a hit ends the routing, so a click on a button does not also
    // reach the pen input. The scroll offset is added to x, and y is turned back to count
    // downwards.
    if (ButtonStripHover(HandwritingStripButtons, HandwritingWindow, 0, event.x + extent.scrollX, -event.y))
        return;
    // As the window's own mouse messages go: through the pointer entries, so
    // the pen input knows where the pointer is.
    int y = HandwritingTopBarHidden ? -event.y : -event.y - kDocumentStripHeight;
    if (event.flags == kPaneEventDoubleClick || event.flags == kPaneEventClick) {
        // The state left by an earlier stroke is cleared and the position noted before the press
        // is reported, so the new stroke starts from this point.
        ResetPointerState();
        RememberPointerPosition(event.x, y);
        HandwritingPointerDown(-1, event.x, y, true);
    } else if (event.flags == kPaneEventDragStart) {
        HandwritingPointerMove(-1, event.x, y);
    }
}

void RouteImageStripEvent(const PaneMouseEvent& event, int* result) {
    if (event.flags == kPaneEventDoubleClick) {
        // A double click counts as handled, with result 1, even when the score is empty and there
        // is no page to show.
        if (!ScoreIsEmpty()) RefreshScannedPageView();
        *result = 1;
    } else if (event.flags == kPaneEventClick && ScoreIsEmpty()) {
        // A click on the strip of an empty score updates the score window; the two panes are
        // repainted only if the score has content afterwards.
        UpdateScoreWindow(true, true);
        if (!ScoreIsEmpty()) {
            RepaintWindow(ImageStripWindow);
            RepaintWindow(ScoreViewWindow);
        }
    }
}

void (*gPageViewClick)(const PaneMouseEvent& event) = PageViewClick;

}  // namespace

void SetPageViewClickForTesting(void (*click)(const PaneMouseEvent& event)) {
    gPageViewClick = click ? click : PageViewClick;
}

int RoutePaneMouseEvent(const PaneMouseEvent& event) {
    HWND w = event.window;
    int result = 0;
    // A slot can hold a handle whose window has gone, so each match is also checked for being
    // live. An event for no known pane returns 0.
    if (w == ScannedPageWindow && IsLiveWindow(w)) {
        gPageViewClick(event);
    } else if (w == ScoreViewWindow && IsLiveWindow(w)) {
        // With no staves to edit, an open scan preview is closed and the staff row reset before
        // the score editor gets the event.
        if (!ScoreHasStaves()) {
            CloseScanPreview();
            CurrentStaffRow = -1;
        }
        result = ScoreViewMouseEvent(event);
    } else if (w == HandwritingWindow && IsLiveWindow(w)) {
        RouteHandwritingEvent(event);
    } else if (w == PageListWindow && IsLiveWindow(w)) {
        PageListClick(event);
    } else if (w == ImageStripWindow && IsLiveWindow(w)) {
        RouteImageStripEvent(event, &result);
    } else if (w == DetailWindow && IsLiveWindow(w)) {
        // Without this, a further drag start would take a new starting point in the middle of the
        // drag.
        if (DetailDragActive) return 0;
        if (event.flags == kPaneEventDragStart)
            StartDrag(&DetailFloating, &DetailDragActive, MoveDetailWithPointer, EndDetailDrag);
        else if (event.flags == kPaneEventAltClick)
            PlaceFloatingWindow(&DetailFloating, kDetailPlaceX, kDetailPlaceY);
        else if (event.flags == kPaneEventDoubleClick && !ScoreIsEmpty())
            RefreshScannedPageView();
    } else if (w == RhythmErrorWindow && IsLiveWindow(w)) {
        if (RhythmErrorDragActive) return 0;
        if (event.flags == kPaneEventDragStart)
            StartDrag(&RhythmErrorFloating, &RhythmErrorDragActive, MoveRhythmErrorWithPointer,
                      EndRhythmErrorDrag);
        else if (event.flags == kPaneEventAltClick)
            BadTimingListClick(event);
    } else if (w == KeypadWindow && IsLiveWindow(w)) {
        if (!KeypadDragActive && event.flags == kPaneEventDragStart)
            StartDrag(&KeypadFloating, &KeypadDragActive, MoveKeypadWithPointer, EndKeypadDrag);
    }
    return result;
}

// These pairs are what StartDrag puts into DragHandlers. An end callback that did not run would
// leave its flag set and the window deaf to further drags.
void MoveKeypadWithPointer() { SnapFloatingWindow(&KeypadFloating); }
void EndKeypadDrag() { KeypadDragActive = false; }
void MoveRhythmErrorWithPointer() { SnapFloatingWindow(&RhythmErrorFloating); }
void EndRhythmErrorDrag() { RhythmErrorDragActive = false; }
void MoveDetailWithPointer() { SnapFloatingWindow(&DetailFloating); }
void EndDetailDrag() { DetailDragActive = false; }
