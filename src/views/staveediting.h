// staveediting.h: correcting the staves of the scanned-page view before the
// page is read: selecting a stave, dragging it, its ends, its curve point and
// its height, drawing a new stave, duplicating one, joining and splitting
// systems. Every geometric change is refitted to the page image as the
// pointer moves, kept within limits and saved with the page; every change can
// be undone (staveundo.h). UI thread.
#pragma once

#include <windows.h>

#include "pages/pagedata.h"
#include "views/paneevent.h"

// The selected stave of the page view; -1 for none.
extern int SelectedStave;
// Handle under the pointer: -1 none, 0 the selected stave's body, 1 right end,
// 2 left end, 3 curve point, 4 height.
extern int PageViewHoverHandle;
enum StaveHandle {
    kNoHandle = -1,
    kBodyHandle = 0,
    kRightEnd = 1,
    kLeftEnd = 2,
    kCurvePoint = 3,
    kHeightHandle = 4
};
// What is being dragged: -1 nothing, 0..4 as the handles, 5 a new stave
// before the pointer first moved, 6 a new stave being sized.
extern int StaveDragMode;
const int kNewStaveDrag = 5, kSizingNewStave = 6;

// What the editing needs of the shell; unset entries do nothing.
struct StaveEditHooks {
    // Installs the shell's drag motion and end callbacks (DragHandlers).
    void (*setDragHandlers)(void (*motion)(), void (*end)()) = nullptr;
    // Forgets the shell's drag-started and button-held state.
    void (*forgetShellDrag)() = nullptr;
    // Opens the page window's Edit menu as a popup at a screen point.
    void (*openEditMenu)(POINT screen) = nullptr;
    // The "impossible edit" beep; unset: MessageBeep(-1).
    void (*beep)() = nullptr;
    // Sets the text of the reading-status window.
    void (*showStatusText)(const wchar_t* text) = nullptr;
};
void SetStaveEditHooks(const StaveEditHooks& hooks);
const StaveEditHooks& GetStaveEditHooks();
void StaveEditBeep();
void ShowStaveStatus(const wchar_t* text);

// True when image point (x, y) lies on stave i at zoom z (a stave thinner
// than 4 screen pixels counts as 8 pixels high).
bool PointOnStave(int x, int y, int i, double z);
// The selected stave's handle at image point (x, y); kNoHandle when none.
int SelectedStaveHandleAt(int x, int y, double z);

// The timer callback that keeps the pointer's shape over the view.
void PageViewCursorCallback(int timerId);
// The page view's handler of a page event (the shell's pane dispatch).
void PageViewClick(const PaneMouseEvent& event);
// The drag pair PageViewClick installs: every move, and the button release.
void StaveDragMove();
void EndStaveDrag();
// Ends a stave drag; with save the page data are written.
void FinishStaveDrag(bool save);

// Keeps the selected stave at least two inches long and at most an inch
// high, inside the image and between its neighbours.
void ClampSelectedStave();
// Joins stave i to the stave above or below when the page image shows a
// bracket or bar line between them, splits it off otherwise, and numbers
// the systems from 0 again.
void UpdateStaveSystems(int i);

// Moves staves from..count-1 one place down (growing the table by one) or
// up over `from` (shrinking it by one), with their profiles.
void OpenStaveSlot(int from);
void CloseStaveSlot(int from);
// Refits stave i to the page image; the line count is worked out unless
// keepLines.
void FitPageViewStave(int i, bool keepLines);
// Scrolls the page view 32 pixels when the client point lies within 2
// pixels of an edge, and puts the pointer back inside; true when it scrolled.
bool AutoScrollPageView(POINT& client);
