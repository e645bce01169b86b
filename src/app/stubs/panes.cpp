// panes.cpp: the stand-in pane and document window procedures (see panes.h).
#include "app/stubs/panes.h"

#include <shellapi.h>

#include "app/frame.h"
#include "unicode/utils/viewwindows.h"
#include "unicode/utils/windowslots.h"
#include "views/panepainting.h"

namespace {

// The classes ending in "M" are MDI document windows; the others are panes.
bool IsDocumentClass(HWND window) {
    wchar_t name[32] = L"";
    GetClassNameW(window, name, 32);
    size_t n = wcslen(name);
    return n > 1 && name[n - 1] == L'M';
}

// A pane shows the plain window colour rather than whatever lay on the screen
// before.
LRESULT PaintPlainBackground(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
    EndPaint(window, &ps);
    return 0;
}

// The image strip, the Detail pane and the navigator paint through the pane
// dispatcher, under GdiMutex with the program's palette. The strip follows
// the score view's horizontal scroll.
LRESULT PaintThroughDispatcher(HWND window, int x0, int y0) {
    PAINTSTRUCT ps;
    GdiMutexLock lock;
    HDC dc = BeginPaint(window, &ps);
    HPALETTE oldPalette = ProgramPalette ? SelectPalette(dc, ProgramPalette, FALSE) : nullptr;
    PaintPane(window, x0, y0, dc, &ps.rcPaint);
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    EndPaint(window, &ps);
    return 0;
}

}  // namespace

LRESULT StandInPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsDocumentClass(window)) return DefMDIChildProcW(window, message, wParam, lParam);
    if (message == WM_PAINT) return PaintPlainBackground(window);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK ScannedWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return StandInPaneProc(w, m, wp, lp);
}
LRESULT CALLBACK ScrivletWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return StandInPaneProc(w, m, wp, lp);
}
LRESULT CALLBACK ImageStripWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT && w == ImageStripWindow) return PaintThroughDispatcher(w, 1 - ScoreViewScroll.x, 1);
    return StandInPaneProc(w, m, wp, lp);
}
LRESULT CALLBACK BasicBoxWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return StandInPaneProc(w, m, wp, lp);
}
LRESULT CALLBACK DetailWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT && w == DetailWindow) return PaintThroughDispatcher(w, 1, 1);
    return StandInPaneProc(w, m, wp, lp);
}
LRESULT CALLBACK RhythmErrorWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT && w == RhythmErrorWindow) return PaintThroughDispatcher(w, 1, 1);
    return StandInPaneProc(w, m, wp, lp);
}
LRESULT CALLBACK StaticLabelWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return StandInPaneProc(w, m, wp, lp);
}
LRESULT CALLBACK SplashWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return StandInPaneProc(w, m, wp, lp); }

// The toolbars and the keypad hand every command to the frame.
LRESULT CALLBACK OwnToolbarWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND) {
        MainFrameWndProc(MainFrameWindow, m, wp, lp);
        return 0;
    }
    return StandInPaneProc(w, m, wp, lp);
}
