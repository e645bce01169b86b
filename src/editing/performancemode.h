// performancemode.h: the score shown full-screen for playing from it. The
// performance window (made by the shell at start-up) stands in for the score
// window while the mode is on; the page is shown screen by screen, each
// screen a run of whole systems, and the score view's keys turn the screens.
// UI thread.
#pragma once

#include <windows.h>

#include <vector>

// On while the mode is active.
extern bool PerformanceMode;
// The full-screen window the score is drawn in during the mode; the shell
// sets it when it makes the window.
extern HWND PerformanceWindow;

// Menu 42230 and toolbar key 35 switch between these two; each does nothing
// when the mode is already as asked.
void EnterPerformanceMode();
void ExitPerformanceMode();

// Chooses the zoom at which the page's tallest system fits (at most 1.5) and
// shows the screen `step` names (as StepPerformanceScreen).
void FitPerformanceView(int step);
// 1 first screen, -1 last, 2 next, -2 previous, anything else the current
// one. False when there is no next or previous screen.
bool StepPerformanceScreen(int step);
// Checks or clears menu item 42230 in the frame's menu bar.
void UpdatePerformanceMenuCheck();
// Connects the views' Performance Mode questions (the mode, the rows of the
// screen shown); start-up calls it.
void ConnectPerformanceMode();

// ---- Grouping rows into screens (pure) ----------------------------------------

// One staff row as the screens see it, view units with y growing down: its
// top and bottom with the hit boxes that reach out of it, and its system.
struct PerformanceRow {
    int top = 0, bottom = 0;
    int system = 0;
};
struct PerformanceScreen {
    int firstRow = 0, lastRow = 0;
    int top = 0;  // view units, 20 above the first row
};

// Splits the rows into screens of about equal row counts that fit
// `visibleHeight` view units, never splitting a system across two screens
// (a system taller than the screen gets one screen of its own). Every row
// belongs to exactly one screen.
std::vector<PerformanceScreen> MakePerformanceScreens(const std::vector<PerformanceRow>& rows,
                                                      int visibleHeight);
