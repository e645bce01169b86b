// panecommon.cpp: what the pane, toolbar and document window procedures share
// (see panewindows.h).
#include <windows.h>
#include <windowsx.h>

#include "app/dragtrack.h"
#include "app/panerouting.h"
#include "app/panewindows.h"
#include "app/stubs/reading.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/panepainting.h"
#include "app/windowclasses.h"

// Shared steps for window procedures: painting through the pane dispatcher, turning button
// messages into pane events, and hiding floating windows. Procedures get flags from PaneEventFlags
// and pass them to RoutePaneClick.
int32_t ToolbarCaptureFlag = 0;

void PaintThroughPane(HWND window, int x0, int y0) {
    PAINTSTRUCT ps;
    // Taken before BeginPaint and released on return, so the lock covers EndPaint too.
    GdiMutexLock lock;
    HDC dc = BeginPaint(window, &ps);
    HPALETTE oldPalette = ProgramPalette ? SelectPalette(dc, ProgramPalette, FALSE) : nullptr;
    PaintPane(window, x0, y0, dc, &ps.rcPaint);
    // The old palette goes back before EndPaint gives up the device context.
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    EndPaint(window, &ps);
}

uint32_t PaneEventFlags(UINT message, bool alt) {
    switch (message) {
    case WM_LBUTTONDOWN: return alt ? kPaneEventAltClick : kPaneEventClick;
    case WM_LBUTTONDBLCLK: return alt ? kPaneEventAltDoubleClick : kPaneEventDoubleClick;
    case WM_RBUTTONDOWN: return kPaneEventRightClick;
    }
    return 0;
}

void RoutePaneClick(HWND window, LPARAM lParam, uint32_t flags) {
    if (ViewInputLock) return;
    // Pane events count y upwards: a click at client (40, 25) becomes (40, -25).
    PaneMouseEvent event{GET_X_LPARAM(lParam), -GET_Y_LPARAM(lParam), flags, window};
    RoutePaneMouseEvent(event);
}

void ToggleFloatingFromCaption(HWND window, bool* viewFlag, UINT command) {
    // Tracking and capture end before the window hides, so no drag goes on with a hidden window.
    EndPressTracking(window);
    ReleaseCapture();
    ToolbarCaptureFlag = 0;
    *viewFlag = !*viewFlag;
    // By command: the View popup is found wherever a maximised child's system menu puts it.
    CheckMenuItem(FrameMenus.bars[kScoreMenuIndex], command,
                  MF_BYCOMMAND | (*viewFlag ? MF_CHECKED : MF_UNCHECKED));
    ShowWindow(window, *viewFlag ? SW_SHOWNA : SW_HIDE);
}
