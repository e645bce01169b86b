// smallpanes.cpp: the small windows of the score document and start-up: the
// floating Detail and RhythmError windows, the image strip, the page count
// label and the box behind the page fields of the score toolbar, and the
// splash window.
#include <windows.h>
#include <windowsx.h>

#include <string>

#include "app/documentwindows.h"
#include "app/keyrouting.h"
#include "app/dragtrack.h"
#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/panewindows.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/reading.h"
#include "app/windowclasses.h"
#include "render/drawingresources.h"
#include "resources/resourceids.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pagelist.h"

namespace {

// Runs the small windows around the score, each with its own window procedure on top of shared
// helpers. Detail and RhythmError take their special clicks first and leave the rest to
// FloatingPaneProc, while the page count label and the box do the same with StripFieldProc. The
// floating windows replace the system's caption drag with the program's press tracking, which
// relies on mouse capture and ToolbarCaptureFlag being set and cleared together. Pane clicks go to
// the common router and menu commands to the frame's procedure. The splash window only paints.
const int kLabelFace = 16;
const int kSplashPictureWidth = 473, kSplashPictureHeight = 384;
const int kCreditRight = 450;
const int kVersionX = 20, kVersionY = 318;
const int kCreditLineY[] = {294, 306, 318};

bool AltKeyDown() { return (GetKeyState(VK_MENU) & 0x8000) != 0; }
bool CtrlKeyDown() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

FloatingWindowRecord* FloatingRecordOf(HWND window) {
    if (window == DetailWindow) return &DetailFloating;
    if (window == RhythmErrorWindow) return &RhythmErrorFloating;
    return nullptr;
}

void KeepInnerSize(HWND window) {
    FloatingWindowRecord* record = FloatingRecordOf(window);
    RECT box{};
    if (record && GetWindowRect(window, &box)) {
        // Removes the frame and caption to leave the inner size: with a caption of 20, a window of
        // 206 by 126 is recorded as 200 by 100.
        record->width = box.right - box.left - 6;
        record->height = box.bottom - box.top - GetSystemMetrics(SM_CYSMCAPTION) - 6;
    }
    InvalidateRect(window, nullptr, FALSE);
}

void TrackFloatingMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Non-client messages carry screen coordinates, client ones are already relative to the
    // window.
    if (message == WM_NCMOUSEMOVE) ScreenToClient(window, &point);
    TrackPaneHover(window);
    // wParam holds key flags only for WM_MOUSEMOVE; in the non-client message it is a hit-test
    // code, so 0 is recorded.
    LastMouseRecord = {point.x, point.y, window, message == WM_MOUSEMOVE ? int(wParam) : 0};
    PageListMouseMove(-1, -1);
    if (!AltKeyDown()) TrackPressMove(window, point.x, point.y);
}

void BeginCaptionDrag(HWND window, LPARAM lParam) {
    // With the capture the release arrives even when the pointer has left the window, and it then
    // comes as WM_LBUTTONUP, which is why FloatingPaneProc accepts both kinds of release.
    SetCapture(window);
    ToolbarCaptureFlag = 1;
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(window, &point);
    BeginPressTracking(window, point.x, point.y, WM_NCLBUTTONDOWN);
    // Gives activation back to the frame, so dragging a floating window does not leave the
    // document looking inactive.
    if (MainFrameWindow) SetActiveWindow(MainFrameWindow);
}

void EndCaptionDrag(HWND window) {
    EndPressTracking(window);
    ReleaseCapture();
    if (IsLiveWindow(ScoreViewWindow)) SetFocus(ScoreViewWindow);
    ToolbarCaptureFlag = 0;
}

// One behaviour for both floating windows; their clicks differ.
LRESULT FloatingPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* viewFlag,
                         UINT command) {
    switch (message) {
    case WM_SIZE: KeepInnerSize(window); break;
    case WM_PAINT: PaintThroughPane(window, 0, 0); return 0;
    case WM_CREATE:
    case WM_DESTROY: return 0;
    case WM_CLOSE:
    // Closing only switches the view off: the message never reaches the default procedure, so the
    // window is not destroyed. The 1 also agrees to the end of a session.
    case WM_QUERYENDSESSION: ToggleFloatingFromCaption(window, viewFlag, command); return 1;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE: TrackFloatingMove(window, message, wParam, lParam); break;
    case WM_NCLBUTTONDOWN:
        // Only the caption is taken over. Returning 0 for it keeps the system's own modal move
        // loop from starting, while borders and buttons keep their default behaviour.
        if (wParam != HTCAPTION) break;
        BeginCaptionDrag(window, lParam);
        return 0;
    case WM_NCLBUTTONUP:
    case WM_LBUTTONUP: EndCaptionDrag(window); return 0;
    case WM_COMMAND:
        if (MainFrameWindow) MainFrameWndProc(MainFrameWindow, message, wParam, lParam);
        return 0;
    case WM_QUERYNEWPALETTE: return RealizeWindowPalette(window, ProgramPalette, false);
    case WM_PALETTECHANGED:
        if (reinterpret_cast<HWND>(wParam) != window)
            return RealizeWindowPalette(window, ProgramPalette, false);
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The page count label: the text on the strip's face, centred in height.
void PaintLabel(HWND window) {
    PAINTSTRUCT ps;
    GdiMutexLock lock;
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH face = CreateSolidBrush(ColourTable[kLabelFace]);
    FillRect(dc, &client, face);
    DeleteObject(face);
    wchar_t text[257] = L"";
    int length = GetWindowTextW(window, text, 257);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, length, &size);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // For a client height of 20 and text 16 high, y is (20 - 16) / 2 - 1 = 1.
    TextOutW(dc, 0, (client.bottom - size.cy) / 2 - 1, text, length);
    // Restored before EndPaint gives the device context back. The stock font itself is never
    // deleted.
    SelectObject(dc, oldFont);
    EndPaint(window, &ps);
}

// What the label and the box share: keys, hover and the drag-move step.
LRESULT StripFieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_COMMAND:
    case WM_MDIACTIVATE: return 0;
    case WM_KEYDOWN: {
        int code = MapKeyToCommandCode(int(wParam));
        // The field passes itself as the key's window, where the score document passes its view.
        // Keys that are not taken go on to the default procedure.
        if (!ViewInputLock && DispatchChildKey(code, window)) return 0;
        break;
    }
    case WM_MOUSEMOVE:
        TrackPaneHover(window);
        LastMouseRecord = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), window, int(wParam)};
        TrackPressMove(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        break;
    case WM_NCMOUSEMOVE: EndPaneHover(); break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HFONT ArialPoints(HDC dc, int points) {
    // Converts points to pixels: 9 points at 96 dpi give 12. The minus sign asks for that height
    // of the characters themselves rather than of the whole line cell. The caller owns the font
    // and must delete it.
    return CreateFontW(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                       FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Arial");
}

void DrawSplashTexts(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    HFONT version = ArialPoints(dc, 9), credit = ArialPoints(dc, 7);
    HGDIOBJ oldFont = SelectObject(dc, version);
    SetTextAlign(dc, TA_LEFT | TA_BASELINE);
    std::wstring line = ResourceString(IDS_ABOUT_VERSION);
    TextOutW(dc, kVersionX, kVersionY, line.c_str(), int(line.size()));
    // The open libraries and fonts the program contains, as their licences ask.
    SelectObject(dc, credit);
    SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
    // The 0 stands for an empty third line; its baseline of 318 is also that of the version text
    // on the left.
    const UINT credits[] = {IDS_ABOUT_CREDIT_FIRST + 1, IDS_SPLASH_FONT_CREDIT, 0};
    for (int i = 0; i < 3; i++) {
        line = credits[i] ? ResourceString(credits[i]) : L"";
        TextOutW(dc, kCreditRight, kCreditLineY[i], line.c_str(), int(line.size()));
    }
    // A font still selected in a device context cannot be deleted, so the old one goes back first.
    SelectObject(dc, oldFont);
    DeleteObject(version);
    DeleteObject(credit);
}

void PaintSplash(HWND window) {
    PAINTSTRUCT ps;
    GdiMutexLock lock;
    HDC dc = BeginPaint(window, &ps);
    // Without a picture the texts are still drawn, on whatever background the window has.
    if (SplashBitmap) {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, SplashBitmap);
        BitBlt(dc, 0, 0, kSplashPictureWidth, kSplashPictureHeight, source, 0, 0, SRCCOPY);
        // Takes the shared bitmap out of the temporary context, so that it can be selected again
        // at the next paint and deleted at shutdown.
        SelectObject(source, old);
        DeleteDC(source);
    }
    DrawSplashTexts(dc);
    EndPaint(window, &ps);
}

}  // namespace

LRESULT CALLBACK DetailWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Ctrl stands in for Alt in this window. A plain press is not routed and goes on to the
    // default handling.
    if (message == WM_LBUTTONDOWN && CtrlKeyDown()) {
        RoutePaneClick(window, lParam, kPaneEventAltClick);
        return 0;
    }
    if (message == WM_LBUTTONDBLCLK) {
        RoutePaneClick(window, lParam, kPaneEventDoubleClick);
        return 0;
    }
    return FloatingPaneProc(window, message, wParam, lParam, &GlobalSettings.viewFullDetail, IDM_FULL_DETAIL);
}

LRESULT CALLBACK RhythmErrorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) {
        // The capture and flag set here are undone by EndCaptionDrag, which FloatingPaneProc calls
        // on the button's release.
        SetCapture(window);
        ToolbarCaptureFlag = 1;
        // The router turns it into a jump to the bad bar under the pointer.
        RoutePaneClick(window, lParam, kPaneEventAltClick);
        if (MainFrameWindow) SetActiveWindow(MainFrameWindow);
        return 0;
    }
    return FloatingPaneProc(window, message, wParam, lParam, &GlobalSettings.viewRhythmErrors,
                            IDM_BAD_TIMING_NAVIGATOR);
}

LRESULT CALLBACK ImageStripWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Uses the score view's horizontal origin, so both scroll sideways together; there is no
    // vertical offset.
    case WM_PAINT: PaintThroughPane(window, 1 - ScoreViewScroll.x, 1); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: RoutePaneClick(window, lParam, PaneEventFlags(message, AltKeyDown())); return 0;
    case WM_LBUTTONUP: EndPressTracking(window); return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    // Right button messages stop here. The default procedure would turn the release into a context
    // menu request.
    case WM_RBUTTONDBLCLK:
    case WM_CREATE:
    case WM_DESTROY:
    case WM_MDIACTIVATE: return 0;
    case WM_MOUSEMOVE:
        // Recorded before the hover tracking, which reads the position of this move.
        LastMouseRecord = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), window, int(wParam)};
        PageListMouseMove(-1, -1);
        TrackPaneHover(window);
        SetCursor(ArrowCursor);
        break;
    case WM_TIMER:
        if (RunPaneTimerCallbacks(window)) return 0;
        break;
    case WM_NCMOUSEMOVE: EndPaneHover(); break;
    case WM_COMMAND:
        if (MainFrameWindow) MainFrameWndProc(MainFrameWindow, message, wParam, lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK StaticLabelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PaintLabel(window);
        return 0;
    }
    return StripFieldProc(window, message, wParam, lParam);
}

// The box is its border, which the system draws.
LRESULT CALLBACK BasicBoxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        // Nothing is drawn, but the area must be marked as valid, or the system would keep sending
        // WM_PAINT.
        ValidateRect(window, nullptr);
        return 0;
    }
    return StripFieldProc(window, message, wParam, lParam);
}

LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: PaintSplash(window); return 0;
    case WM_CREATE:
    case WM_DESTROY:
    case WM_COMMAND: return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
