// toolbarwindow.cpp: OwnToolbarWndProc, the program's own-drawn toolbars (the
// frame's main toolbar, the strips of the document windows) and the floating
// keypad: background, the pointer, keys, tooltips and the auto-repeat timer
// go to the toolbar items; commands go to the frame.
#include <windows.h>
#include <windowsx.h>
#include <commctrl.h>

#include <algorithm>

#include "app/documentwindows.h"
#include "app/keyrouting.h"
#include "app/dragtrack.h"
#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/panewindows.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/reading.h"
#include "render/drawingresources.h"
#include "resources/resourceids.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pagelist.h"
#include "views/standins.h"
#include "views/toolbar.h"

namespace {

// Serves the toolbars and the floating keypad with one window procedure, which tells them apart by
// comparing the handle with the known windows. A press takes the mouse capture and sets
// ToolbarCaptureFlag, moves are passed to the items, and the release acts through ToolbarPointerUp
// unless the repeat timer has already done so. Painting records the right edge from which a later
// resize starts its repaint. Focus given to a document's toolbar or the main one is handed on, and
// commands go straight to the frame's window procedure.
const COLORREF kKeypadGrey = RGB(217, 217, 217);
const int kStripFace = 16, kStripTopLine = 0, kStripBottomLine = 18;
const int kEdgeLine = 3;
// The period of the repeats after the first tick; OnRepeatTick switches the timer to it.
const UINT kRepeatMs = 50;

// The right edge of the last paint, less 2, of the main, page and score toolbars.
int MainPaintedRight = 0, PagePaintedRight = 0, ScorePaintedRight = 0;

// Null for the keypad and the handwriting strip, whose painted edge is not kept.
int* PaintedRightOf(HWND window) {
    if (window == ToolbarWindow) return &MainPaintedRight;
    if (window == PageToolbarWindow) return &PagePaintedRight;
    if (window == ScoreToolbarWindow) return &ScorePaintedRight;
    return nullptr;
}

void FillBox(HDC dc, RECT box, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &box, brush);
    DeleteObject(brush);
}

// The lock is held until the function returns, so all the drawing is done under it. The old
// palette goes back into the DC before EndPaint gives the DC up.
LRESULT OnToolbarPaint(HWND window) {
    PAINTSTRUCT ps;
    GdiMutexLock lock;
    HDC dc = BeginPaint(window, &ps);
    HPALETTE oldPalette = ProgramPalette ? SelectPalette(dc, ProgramPalette, FALSE) : nullptr;
    RECT client{};
    GetClientRect(window, &client);
    if (window == KeypadWindow) {
        FillBox(dc, {0, 0, client.right + 3, client.bottom + 2}, kKeypadGrey);
    } else {
        FillBox(dc, client, ColourTable[kStripFace]);
        if (window != ToolbarWindow) {
            FillBox(dc, {0, 0, client.right, kEdgeLine}, ColourTable[kStripTopLine]);
            FillBox(dc, {0, client.bottom - kEdgeLine, client.right, client.bottom},
                    ColourTable[kStripBottomLine]);
        }
    }
    // Two pixels short of the edge, so that the next resize also repaints the end of what was
    // drawn.
    if (int* painted = PaintedRightOf(window)) *painted = client.right - 2;
    // DrawToolbarItem takes no DC, so it is handed over in this global. The former value is put
    // back for any drawing that was using it.
    HDC oldDC = CurrentDrawDC;
    CurrentDrawDC = dc;
    if (const ToolbarStrip* strip = GetToolbarItems(window))
        for (size_t i = 0; i < strip->items.size(); i++) DrawToolbarItem(strip, int(i));
    CurrentDrawDC = oldDC;
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    EndPaint(window, &ps);
    return 0;
}

// Only the newly exposed part repaints: from the edge painted last, or from
// the left edge on the keypad and the handwriting strip.
void OnToolbarSize(HWND window, LPARAM lParam) {
    int right = LOWORD(lParam);
    RECT box = {0, 0, right, HIWORD(lParam)};
    // Painted at width 400, the edge kept is 398. Growing to 500 repaints from min(497, 398) =
    // 398, and shrinking to 300 repaints from 297. The lower bound of 0 matters for widths under
    // 3.
    if (int* painted = PaintedRightOf(window)) box.left = std::max(0, std::min(right - 3, *painted));
    InvalidateRect(window, &box, FALSE);
}

// No target is named for the keypad or the handwriting strip. The keypad's own key handling in
// OnToolbarKey relies on key messages still reaching it.
void PassFocus(HWND window) {
    HWND target = nullptr;
    if (window == ScoreToolbarWindow)
        target = ScoreViewWindow;
    else if (window == PageToolbarWindow)
        target = ScannedPageWindow;
    else if (window == ToolbarWindow)
        target = MainFrameWindow;
    if (IsLiveWindow(target)) SetFocus(target);
}

// The keyboard focus belongs to the toolbar's document: only then does the pointer light its items.
bool FocusInDocumentOf(HWND window) {
    // These two belong to no single document, so the focus is not asked about.
    if (window == ToolbarWindow || window == KeypadWindow) return true;
    HWND focus = GetFocus();
    if (!focus) return false;
    auto within = [focus](HWND a, HWND b) { return focus == a || focus == b; };
    if (window == PageToolbarWindow) return within(ScannedPageWindow, ScannedChildWindow);
    if (window == ScoreToolbarWindow) return within(ScoreViewWindow, OutputChildWindow);
    if (window == HandwritingToolbarWindow) return focus == HandwritingWindow;
    return false;
}

// The coordinates are read as signed values, because under capture the pointer can be left of or
// above the window.
void OnToolbarMouseMove(HWND window, WPARAM wParam, LPARAM lParam) {
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    LastMouseRecord = {x, y, window, int(wParam)};
    PageListMouseMove(-1, -1);
    // With no button down, the capture serves only to notice the pointer leaving: the first move
    // outside the client area releases it and clears the highlight. During a press this test is
    // skipped, so the capture lasts until the button is released.
    if (!ToolbarCaptureFlag) {
        RECT client{};
        GetClientRect(window, &client);
        POINT point = {x, y};
        if (!PtInRect(&client, point)) {
            if (GetCapture() == window) ReleaseCapture();
            ClearToolbarHover();
            return;
        }
        if (GetCapture() != window) SetCapture(window);
    }
    TrackPaneHover(window);
    if (window == KeypadWindow) TrackPressMove(window, x, y);
    if (FocusInDocumentOf(window)) ToolbarPointerAt(x, window, y, 1);
}

// The flags are cleared last because the branches above still read them.
void OnToolbarButtonUp(HWND window, LPARAM lParam) {
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    if (window == KeypadWindow) EndPressTracking(window);
    if (ToolbarRepeat.active && window == ScoreToolbarWindow) {
        ToolbarRepeat.active = false;
        KillTimer(window, kToolbarRepeatTimer);
        // While the first tick is still pending no repeat has run, so the release has to act as a
        // plain click. After that tick the timer has done the work, and acting again would add one
        // step too many.
        if (ToolbarRepeat.firstPending) ToolbarPointerUp(x, window, y);
        RedrawPressedToolbarItem(window);
    } else if (ToolbarCaptureFlag) {
        ToolbarPointerUp(x, window, y);
    }
    ReleaseCapture();
    if (window == KeypadWindow && IsLiveWindow(ScoreViewWindow)) SetFocus(ScoreViewWindow);
    ToolbarRepeat.firstPending = false;
    ToolbarCaptureFlag = 0;
}

// The first tick ends the initial wait: setting a timer with the same id replaces the old one, now
// at the shorter period. The first tick acts too, through a release at -1, -1 instead of a pointer
// position.
void OnRepeatTick(HWND window) {
    if (ToolbarRepeat.firstPending) {
        ToolbarRepeat.firstPending = false;
        SetTimer(window, kToolbarRepeatTimer, kRepeatMs, nullptr);
    }
    ToolbarPointerUp(-1, window, -1);
}

// The tooltip control may ask in either character set, so both forms are answered. The text goes
// into the request's own buffer, which needs no freeing.
LRESULT OnTooltipRequest(HWND window, LPARAM lParam) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    int id = int(header->idFrom);
    if (header->code == TTN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        if (window == KeypadWindow)
            GetKeypadTooltipText(info->szText, id);
        else
            LoadStringOrEmpty(info->szText, UINT(id));
        info->lpszText = info->szText;
    } else if (header->code == TTN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        if (window == KeypadWindow) {
            wchar_t wide[80];
            GetKeypadTooltipText(wide, id);
            // The buffer holds 80 bytes, and in a multibyte code page a text of fewer characters
            // can need more. The conversion then returns 0 and the tip is left empty instead of
            // unterminated.
            if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, info->szText, 80, nullptr, nullptr))
                info->szText[0] = 0;
        } else {
            LoadStringOrEmptyA(info->szText, UINT(id));
        }
        info->lpszText = info->szText;
    }
    return 0;
}

// KeypadHandleKey has the first say on each toolbar. Only the keypad goes on to offer the key to
// the score view, and not while ViewInputLock is set. What neither takes gets the default
// handling.
LRESULT OnToolbarKey(HWND window, WPARAM wParam, LPARAM lParam) {
    if (KeypadHandleKey(int(wParam), lParam)) return 0;
    if (window == KeypadWindow) {
        int code = MapKeyToCommandCode(int(wParam));
        if (!ViewInputLock && DispatchChildKey(code, ScoreViewWindow)) return 0;
    }
    return DefWindowProcW(window, WM_KEYDOWN, wParam, lParam);
}

// Taking the press here keeps the system's own move loop from starting. With the capture set, the
// drag arrives as ordinary mouse moves, which pass to TrackPressMove.
void OnCaptionPress(HWND window, LPARAM lParam) {
    SetCapture(window);
    ToolbarCaptureFlag = 1;
    if (window == KeypadWindow) {
        POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Caption messages carry screen coordinates, while the moves that follow under capture are
        // in client coordinates.
        ScreenToClient(window, &point);
        BeginPressTracking(window, point.x, point.y, WM_NCLBUTTONDOWN);
    }
    if (MainFrameWindow) SetActiveWindow(MainFrameWindow);
}

}  // namespace

// Cases that break still reach DefWindowProcW at the end; those that return keep the message from
// it.
LRESULT CALLBACK OwnToolbarWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE: OnToolbarSize(window, lParam); break;
    case WM_SETFOCUS: PassFocus(window); return 0;
    case WM_PAINT: return OnToolbarPaint(window);
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
        if (window != KeypadWindow) break;
        // Returning here keeps the default handling of WM_CLOSE from destroying the keypad window.
        // For WM_QUERYENDSESSION the 1 lets the session end.
        ToggleFloatingFromCaption(window, &GlobalSettings.viewPalette, IDM_KEYPAD);
        return 1;
    case WM_SYSCOLORCHANGE:
        SetCursor(ArrowCursor);
        CreateTypefaceMetrics();
        break;
    case WM_NOTIFY: return OnTooltipRequest(window, lParam);
    case WM_NCMOUSEMOVE: {
        TrackPaneHover(window);
        POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(window, &point);
        LastMouseRecord = {point.x, point.y, window, 0};
        if (window == KeypadWindow) TrackPressMove(window, point.x, point.y);
        break;
    }
    case WM_NCLBUTTONDOWN:
        // The caption drags the keypad; the frame's buttons keep the system's handling.
        if (wParam != HTCAPTION) break;
        OnCaptionPress(window, lParam);
        return 0;
    case WM_LBUTTONDOWN:
        ToolbarPointerAt(GET_X_LPARAM(lParam), window, GET_Y_LPARAM(lParam), 2);
        SetCapture(window);
        ToolbarCaptureFlag = 1;
        if (MainFrameWindow) SetActiveWindow(MainFrameWindow);
        return 0;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: OnToolbarButtonUp(window, lParam); return 0;
    case WM_TIMER:
        if (wParam == kToolbarRepeatTimer && ToolbarRepeat.active) {
            OnRepeatTick(window);
            return 0;
        }
        break;
    case WM_MOUSEMOVE: OnToolbarMouseMove(window, wParam, lParam); return 0;
    case WM_KEYDOWN: return OnToolbarKey(window, wParam, lParam);
    case WM_COMMAND:
        if (MainFrameWindow) MainFrameWndProc(MainFrameWindow, message, wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
