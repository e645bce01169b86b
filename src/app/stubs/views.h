// views.h: the shell's stand-ins for the views and panes: the zoom record is
// kept, the rest does nothing.
#pragma once

#include <windows.h>

// Zoom of the views: the score view's factor (initially 1.33) and the page
// view's percent (initially 50), each with its fit-to-window flag.
struct ViewZoomRecord {
    double scoreZoom;
    bool scoreFit;
    int pageZoomPercent;
    bool pageFit;
};
extern ViewZoomRecord ViewZoomState;

// Sets the score view's zoom; repaints only when refresh is set.
void SetViewZoom(double zoom, bool refresh);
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
