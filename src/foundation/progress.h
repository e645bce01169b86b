// progress.h: the one modeless progress window that long operations (reading
// a page, opening files, exporting) keep up to date. Shown and closed on the UI
// thread; SetProgressPercent may also be called from the page-reading thread.
#pragma once

#include <windows.h>

#include <atomic>

#include "resources/resourceids.h"

// Dialog 1105 and its items.
const int kProgressDialogId = IDD_PROGRESS;
const int kProgressTextItem = IDC_PROGRESS_TEXT;  // the operation
const int kProgressBarItem = IDC_PROGRESS_BAR;    // range 0..100
const int kProgressHintItem = IDC_PROGRESS_HINT;  // "Hold down Esc to Cancel"

// The progress window while it exists, else null.
extern std::atomic<HWND> ProgressWindow;

// Shows `text` followed by "..." in the progress window, creating the window
// the first time and bringing it to the top on every call. With showFileName
// the caption names the file being processed; showCancelHint shows the Esc line.
void ShowProgressWindow(const wchar_t* text, bool showFileName, bool showCancelHint);
// Moves the bar and repaints the window at once under GdiMutex; nothing while
// the window is missing or hidden. Safe on any thread.
void SetProgressPercent(int percent);
// Destroys the window, restores the arrow cursor and forgets the handle.
void CloseProgressWindow();

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
