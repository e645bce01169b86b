// dragtrack.h: tells a click from a drag. A pane records a button press;
// the press becomes a drag once the pointer moves 4 pixels away or 0.2 s pass,
// and from then on the pane's motion callback runs on every move and every
// tick of timer 1000 (5 ms) until the button is released. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

const UINT_PTR kDragTimerId = 1000;

struct PressTrackingState {
    bool pressPending;  // a press was recorded and not yet released
    bool dragActive;    // the press has turned into a drag
    HWND window;
    int x, y;      // client coordinates of the press
    int32_t time;  // process clock in hundredths of a second at the press
    UINT message;  // the press message
};
extern PressTrackingState PressTracking;

// The window that asked for tracking sets these when it starts tracking;
// either may be null. They run under GdiMutex with the window's DC as the
// current drawing context.
struct DragHandlerSet {
    void (*motion)();
    void (*end)();
};
extern DragHandlerSet DragHandlers;

void BeginPressTracking(HWND window, int x, int y, UINT message);
// Returns 1 when a drag has just started, else 0.
int TrackPressMove(HWND window, int x, int y);
void DragTimerTick(HWND window);
void EndPressTracking(HWND window);
// Forgets a press or drag without calling the end callback (every message box does).
void CancelPressTracking();

// Tests: the clock in hundredths of a second (null restores the real one).
void SetPressClockForTesting(int32_t (*clock)());
