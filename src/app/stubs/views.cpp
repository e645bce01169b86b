// views.cpp: the view zoom record; the other calls do nothing (see views.h).
#include "app/stubs/views.h"

#include "app/stubs/panes.h"

ViewZoomRecord ViewZoomState = {1.33, false, 50, false};

void SetViewZoom(double zoom, bool) { ViewZoomState.scoreZoom = zoom; }
void ApplyPageViewZoom() {}
void LayoutPageListPane() {}
void ReadNextMarkedPage() {}
int RecheckPageFiles(int, int index) { return index; }
void ClearViewDragModes() {}

LRESULT CALLBACK PageListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return StandInPaneProc(window, message, wParam, lParam);
}
