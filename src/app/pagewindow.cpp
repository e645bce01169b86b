// pagewindow.cpp: ScannedWndProc, the page document ("ScannedM") and its
// page pane ("Scanned"): scrolling and zooming the pane, its keys and clicks,
// the page menu bar, and closing during a scan preview.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>

#include "app/documentwindows.h"
#include "app/keyrouting.h"
#include "app/dragtrack.h"
#include "app/panewindows.h"
#include "app/scorewindow.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/reading.h"
#include "app/stubs/scanning.h"
#include "app/viewzoom.h"
#include "app/windowclasses.h"
#include "editing/editstate.h"
#include "pages/pagelist.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pagelist.h"
#include "views/pageview.h"
#include "views/toolbar.h"
#include "views/viewcoords.h"

namespace {

// Runs two kinds of window through ScannedWndProc: the MDI child of class ScannedM, which holds
// the toolbar strip and the pane, and the page pane itself. Scroll bars and wheel end in
// ScrollPaneBy, which changes PageViewScroll; OnPagePaint takes its drawing origin from there.
// Sizing the document lays out both children and, in fit mode, sets the zoom again. Clicks go on
// to the pane router, presses and moves to the press tracking. What is not answered here goes to
// the default procedure that suits the window.
const int kPageWheelStep = -48;

// By class, so that the document is known before its slot is set.
bool IsPageDocument(HWND window) {
    wchar_t name[16] = L"";
    GetClassNameW(window, name, 16);
    return wcscmp(name, L"ScannedM") == 0;
}

LRESULT PageDefault(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefMDIChildProcW(window, message, wParam, lParam);
}

void ForgetPageSlots() {
    // The strip is forgotten while the slot still holds its handle, so this comes before the slot
    // is cleared.
    ForgetToolbarStrip(PageToolbarWindow);
    ScannedChildWindow = ScannedPageWindow = AbsentSlot(2);
    PageToolbarWindow = nullptr;
}

void LayOutPageDocument(HWND document) {
    RECT client{};
    GetClientRect(document, &client);
    // The pane starts one pixel left of the client area and is one wider, so its right edge still
    // meets the client's: a client 800 wide gives -1 to 800. OnPagePaint adds the pixel back to
    // its origin.
    if (IsLiveWindow(ScannedPageWindow))
        MoveWindow(ScannedPageWindow, -1, kDocumentStripHeight, client.right + 1,
                   client.bottom - kDocumentStripHeight, TRUE);
    if (IsLiveWindow(PageToolbarWindow))
        MoveWindow(PageToolbarWindow, 0, 0, client.right, kDocumentStripHeight, TRUE);
    // Fitting comes after the moves, when the pane already has its new size.
    if (ViewZoomState.pageFit) {
        ViewZoomState.pageZoomPercent = PageViewFitZoom();
        ApplyPageViewZoom();
    }
}

LRESULT OnPagePaint(HWND window) {
    if (window == ScannedPageWindow && (CurrentStoredPage >= 0 || ScanPreviewOpen)) {
        // The signs differ because pane coordinates count y upwards. Scrolled by 30 across and 50
        // down, the origin is (-29, 50).
        PaintThroughPane(window, 1 - PageViewScroll.x, PageViewScroll.y);
        return 0;
    }
    // BeginPaint and EndPaint validate the update region even with nothing to draw; otherwise
    // Windows would keep sending WM_PAINT.
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    if (CurrentStoredPage < 0 && !ScanPreviewOpen) CloseDocumentWindow(ScannedPageWindow);
    return 0;
}

LRESULT OnPageClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ScanPreviewOpen) {
        ScanPreviewOpen = false;
        EnableRotateCommands(false);
        CurrentStoredPage = -1;
    }
    // The slots are given up before the default procedure destroys the windows, so code running
    // during the destruction no longer finds them.
    ForgetPageSlots();
    if (message == WM_QUERYENDSESSION) return 1;
    return PageDefault(window, message, wParam, lParam);
}

// Moves the pane's contents by a step already clamped to the scroll range.
void ScrollPaneBy(HWND pane, int bar, int step, bool updateNow) {
    if (step == 0) return;
    int& position = bar == SB_VERT ? PageViewScroll.y : PageViewScroll.x;
    // The reference writes straight into PageViewScroll, so the new position is in place before
    // any repaint reads it. The contents move against the step, and only the uncovered part is
    // invalidated.
    position += step;
    SetScrollPosition(pane, bar, position);
    if (bar == SB_VERT)
        ScrollWindowEx(pane, 0, -step, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
    else
        ScrollWindowEx(pane, -step, 0, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
    if (updateNow) UpdateWindow(pane);
}

LRESULT OnPageScroll(HWND pane, int bar, WPARAM wParam, LPARAM lParam) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(pane, bar, &info)) return 1;
    bool vertical = bar == SB_VERT;
    int position = vertical ? PageViewScroll.y : PageViewScroll.x;
    int range = vertical ? PageViewScroll.maxY : PageViewScroll.maxX;
    RECT client{};
    GetClientRect(pane, &client);
    int code = LOWORD(wParam);
    // nTrackPos is meant for a thumb being dragged; for the program's own code the bar's set
    // position counts. Both are 32-bit, while the message itself carries only 16 bits of position.
    int track = code == kOwnScrollCode ? info.nPos : info.nTrackPos;
    int step = ScrollStep(code, position, range, vertical ? client.bottom : client.right, track);
    // lParam is non-zero only when a scroll bar control sent the message; the window's own bars
    // leave it 0, and the repaint then waits for the next WM_PAINT.
    ScrollPaneBy(pane, bar, step, lParam != 0);
    return 0;
}

LRESULT OnPageWheel(WPARAM wParam) {
    // One notch forward (120) gives -48, towards the top; a fine wheel's 30 gives -12. Fractions
    // are cut towards zero.
    int d = int(double(GET_WHEEL_DELTA_WPARAM(wParam)) / 120.0 * kPageWheelStep);
    int keys = GET_KEYSTATE_WPARAM(wParam);
    if (keys & MK_CONTROL) {
        // The two factors are inverses, so a notch each way brings the zoom back, apart from
        // rounding.
        ZoomActiveView(d > 0 ? 0.75 : 4.0 / 3.0);
        return 0;
    }
    if (!IsLiveWindow(ScannedPageWindow)) return 0;
    ViewScrollState& s = PageViewScroll;
    if (s.maxY > 0 && !(keys & MK_SHIFT))
        ScrollPaneBy(ScannedPageWindow, SB_VERT, std::clamp(d, -s.y, s.maxY - s.y), true);
    else
        ScrollPaneBy(ScannedPageWindow, SB_HORZ, std::clamp(d, -s.x, std::max(0, s.maxX - s.x)), true);
    return 0;
}

LRESULT OnPageButton(HWND window, UINT message, LPARAM lParam) {
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // A left press starts the tracking and is still routed as a click below; the release only ends
    // the tracking.
    if (message == WM_LBUTTONDOWN) BeginPressTracking(window, x, y, message);
    if (message == WM_LBUTTONUP) {
        EndPressTracking(window);
        return 0;
    }
    if (message == WM_RBUTTONUP || message == WM_RBUTTONDBLCLK) return 0;
    LastMouseRecord = {x, y, window, 0};
    RoutePaneClick(window, lParam, PaneEventFlags(message, (GetKeyState(VK_MENU) & 0x8000) != 0));
    return 0;
}

void OnPageMouseMove(HWND window, WPARAM wParam, LPARAM lParam) {
    TrackPaneHover(window);
    if (window != ScannedPageWindow) return;
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    LastMouseRecord = {x, y, window, int(wParam)};
    PageListMouseMove(-1, -1);
    TrackPressMove(window, x, y);
}

void OnPageActivate(HWND document, LPARAM lParam) {
    // lParam names the child being activated, so the document losing activation gets the same
    // message and puts the empty frame's menu up.
    bool active = reinterpret_cast<HWND>(lParam) == document;
    int menu = active ? kPageMenuIndex : kEmptyFrameMenuIndex;
    if (IsLiveWindow(MdiClientWindow))
        SendMessageW(MdiClientWindow, WM_MDISETMENU, reinterpret_cast<WPARAM>(FrameMenus.bars[menu]),
                     reinterpret_cast<LPARAM>(FrameMenus.windowPopups[menu]));
    if (MainFrameWindow) DrawMenuBar(MainFrameWindow);
}

}  // namespace

LRESULT CALLBACK ScannedWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The test for 0 keeps an unset message number from matching WM_NULL. The roll moves to the
    // high word, where WM_MOUSEWHEEL carries it; the low word becomes 0, so this route never sees
    // Ctrl or Shift.
    if (WheelRollMessage && message == WheelRollMessage) {
        message = WM_MOUSEWHEEL;
        wParam <<= 16;
    }
    ViewZoomState.selector = 0;
    switch (message) {
    case WM_CREATE: UpdateViewScrollBars(window); return 0;
    case WM_DESTROY:
        if (IsPageDocument(window)) ForgetPageSlots();
        return 0;
    case WM_SIZE:
        if (IsPageDocument(window)) LayOutPageDocument(window);
        UpdateViewScrollBars(window);
        // The default procedure must still see WM_SIZE: DefMDIChildProcW needs it to handle
        // maximised children.
        break;
    case WM_PAINT: return OnPagePaint(window);
    case WM_CLOSE:
    case WM_QUERYENDSESSION: return OnPageClose(window, message, wParam, lParam);
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (window != ScannedPageWindow) break;
        return OnPageScroll(window, message == WM_VSCROLL ? SB_VERT : SB_HORZ, wParam, lParam);
    case WM_MOUSEWHEEL: return OnPageWheel(wParam);
    case WM_TIMER:
        DragTimerTick(window);
        if (RunPaneTimerCallbacks(window)) return 0;
        break;
    case WM_KEYDOWN: {
        int code = MapKeyToCommandCode(int(wParam));
        if (!ViewInputLock && DispatchChildKey(code, ScannedPageWindow)) return 0;
        break;
    }
    case WM_MOUSEMOVE: OnPageMouseMove(window, wParam, lParam); break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK: return OnPageButton(window, message, lParam);
    case WM_COMMAND: return 0;
    case WM_MDIACTIVATE:
        if (IsPageDocument(window)) OnPageActivate(window, lParam);
        return 0;
    case WM_NCMOUSEMOVE: EndPaneHover(); break;
    case WM_QUERYNEWPALETTE: return RealizeWindowPalette(window, ProgramPalette, false);
    case WM_PALETTECHANGED:
        // wParam is the window that changed the palette. Answering its own change would set off
        // the next one without end.
        if (reinterpret_cast<HWND>(wParam) != window)
            return RealizeWindowPalette(window, ProgramPalette, false);
        break;
    }
    if (IsPageDocument(window)) return PageDefault(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}
