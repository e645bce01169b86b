// views.h: the shell's stand-ins for the views and panes that do nothing yet.
#pragma once

#include <windows.h>

// Applies the page view's zoom percent (scroll ranges, title).
void ApplyPageViewZoom();
// Lays out the page list pane and its two scroll bars.
void LayoutPageListPane();
// Finds the next page marked for reading and starts reading it.
void ReadNextMarkedPage();
// Re-checks that every read page's files exist; returns where index moved.
int RecheckPageFiles(int flag, int index);
// Forgets the drag modes of the score view and the page view.
void ClearViewDragModes();

// The page list pane's window procedure ("ViewPages").
LRESULT CALLBACK PageListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
