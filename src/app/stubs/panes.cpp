// panes.cpp: placeholders for the shell's pane procedures (see panes.h).
#include "app/stubs/panes.h"

#include <shellapi.h>

#include "app/frame.h"

namespace {

// The classes ending in "M" are MDI document windows; the others are panes.
bool IsDocumentClass(HWND window) {
    wchar_t name[32] = L"";
    GetClassNameW(window, name, 32);
    size_t n = wcslen(name);
    return n > 1 && name[n - 1] == L'M';
}

LRESULT PlaceholderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsDocumentClass(window)) return DefMDIChildProcW(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void RoutePaneMouseEvent(const PaneMouseEvent&) {}
void RunAdviceDialog(int) {}
void TrackPaneHover(HWND) {}
void EndPaneHover() {}

bool AcceptDroppedFiles(HDROP drop) {
    DragFinish(drop);
    return false;
}

LRESULT CALLBACK OutputWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return PlaceholderProc(w, m, wp, lp); }
LRESULT CALLBACK ScannedWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return PlaceholderProc(w, m, wp, lp);
}
LRESULT CALLBACK ScrivletWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return PlaceholderProc(w, m, wp, lp);
}
LRESULT CALLBACK ImageStripWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return PlaceholderProc(w, m, wp, lp);
}
LRESULT CALLBACK BasicBoxWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return PlaceholderProc(w, m, wp, lp);
}
LRESULT CALLBACK DetailWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return PlaceholderProc(w, m, wp, lp); }
LRESULT CALLBACK RhythmErrorWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return PlaceholderProc(w, m, wp, lp);
}
LRESULT CALLBACK StaticLabelWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return PlaceholderProc(w, m, wp, lp);
}
LRESULT CALLBACK SplashWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return PlaceholderProc(w, m, wp, lp); }

// The toolbars and the keypad hand every command to the frame.
LRESULT CALLBACK OwnToolbarWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND) {
        MainFrameWndProc(MainFrameWindow, m, wp, lp);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}
