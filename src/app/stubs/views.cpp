// views.cpp: placeholders for the views and panes (see views.h).
#include "app/stubs/views.h"

#include "app/stubs/panes.h"

ViewZoomRecord ViewZoomState = {1.33, false, 50, false};

void SetViewZoom(double zoom, bool) { ViewZoomState.scoreZoom = zoom; }
void ApplyPageViewZoom() {}
void LayoutPageListPane() {}
void ReadNextMarkedPage() {}
int RecheckPageFiles(int, int index) { return index; }
void AddMainToolbarItems(HWND) {}
void ClearViewDragModes() {}

LRESULT CALLBACK PageListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PlaceholderProc(window, message, wParam, lParam);
}
