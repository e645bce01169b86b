// scorewindow.h: the window procedure of the score document ("OutputM") and
// of its score view ("Output"): presses become pane events, keys go to the
// keypad and the key dispatcher, scrolling and the wheel move the view or turn
// the score's pages, and closing asks to save. UI thread only.
#pragma once

#include <windows.h>

LRESULT CALLBACK OutputWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Which of the score editor's popup menus is open: its choices come back as
// WM_COMMAND to the score window.
enum class TrackedPopup { kNone, kStaff, kReadPlace };
extern TrackedPopup ScoreWindowPopup;
// The place a page is read into: the score's count + 1, or a page of it.
extern int ReadPlaceIndex;
// 0 none, 1 left button seen first, 2 right button seen first.
extern int ChordClickState;

// The vertical or horizontal step of a scroll code at a position, clamped to [0, range].
int ScrollStep(int code, int position, int range, int page, int track);
