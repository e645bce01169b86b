// views.cpp: calls that do nothing yet (see views.h).
#include "app/stubs/views.h"

#include "app/stubs/panes.h"

void ApplyPageViewZoom() {}
void LayoutPageListPane() {}
void ReadNextMarkedPage() {}
int RecheckPageFiles(int, int index) { return index; }
void ClearViewDragModes() {}

LRESULT CALLBACK PageListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return StandInPaneProc(window, message, wParam, lParam);
}
