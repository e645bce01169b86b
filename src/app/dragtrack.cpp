// dragtrack.cpp: press-and-drag tracking.
#include "app/dragtrack.h"

#include <ctime>

#include "app/appstate.h"
#include "app/panerouting.h"
#include "app/stubs/reading.h"
#include "editing/standins.h"
#include "foundation/dialogs.h"
#include "foundation/viewwindows.h"
#include "views/staveediting.h"

PressTrackingState PressTracking;
DragHandlerSet DragHandlers;

namespace {

const int kDragDistancePixels = 4;
const int32_t kDragDelayHundredths = 20;
const UINT kDragTimerPeriodMs = 5;

// Whatever ended the press, no view goes on believing a drag of its own
// runs: a button release lost to another window would otherwise leave the
// score view's drag flags or the page view's stave handle set, and the next
// plain move would drag.
void ClearViewDragModes() {
    for (bool& flag : EditorDragFlags) flag = false;
    StaveDragMode = -1;
}

int32_t ProcessClock() { return int32_t((clock() * 100LL / CLOCKS_PER_SEC) & 0x7FFFFFFF); }
int32_t (*gClock)() = ProcessClock;

// Runs a drawing callback with the window's DC as the shared drawing context.
void RunDrawingCallback(HWND window, void (*callback)()) {
    if (!callback) return;
    GdiMutexLock lock;
    HDC dc = GetDC(window);
    HDC previous = CurrentDrawDC;
    CurrentDrawDC = dc;
    HPALETTE oldPalette = AppPalette ? SelectPalette(dc, AppPalette, FALSE) : nullptr;
    callback();
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    CurrentDrawDC = previous;
    ReleaseDC(window, dc);
}

bool IsLeftPress(UINT message) { return message == WM_LBUTTONDOWN || message == WM_NCLBUTTONDOWN; }

void StartDrag(HWND window) {
    PressTracking.dragActive = true;
    SetTimer(window, kDragTimerId, kDragTimerPeriodMs, nullptr);
    SetCapture(window);
    PaneMouseEvent event{PressTracking.x, -PressTracking.y, kPaneEventDragStart, window};
    if (IsLeftPress(PressTracking.message) && IsKeyDown(VK_MENU)) event.flags = kPaneEventAltDragStart;
    if (!ViewInputLock) RoutePaneMouseEvent(event);
}

}  // namespace

void BeginPressTracking(HWND window, int x, int y, UINT message) {
    PressTracking = {true, false, window, x, y, gClock(), message};
}

int TrackPressMove(HWND window, int x, int y) {
    if (window != PressTracking.window) {
        PressTracking.pressPending = PressTracking.dragActive = false;
        return 0;
    }
    if (PressTracking.dragActive) {
        RunDrawingCallback(window, DragHandlers.motion);
        return 0;
    }
    if (!PressTracking.pressPending) return 0;
    bool closeToPress =
        abs(x - PressTracking.x) < kDragDistancePixels && abs(y - PressTracking.y) < kDragDistancePixels;
    if (closeToPress && gClock() - PressTracking.time < kDragDelayHundredths) return 0;
    StartDrag(window);
    return 1;
}

void DragTimerTick(HWND window) {
    if (PressTracking.dragActive && window == PressTracking.window)
        RunDrawingCallback(window, DragHandlers.motion);
}

void EndPressTracking(HWND window) {
    PressTracking.pressPending = false;
    if (PressTracking.dragActive) {
        KillTimer(window, kDragTimerId);
        RunDrawingCallback(window, DragHandlers.end);
        ReleaseCapture();
        PressTracking.dragActive = false;
        DragHandlers = {};
    }
    ClearViewDragModes();
}

void CancelPressTracking() {
    PressTracking.pressPending = PressTracking.dragActive = false;
    ClearViewDragModes();
}

void SetPressClockForTesting(int32_t (*clock)()) { gClock = clock ? clock : ProcessClock; }
