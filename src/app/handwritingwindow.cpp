// handwritingwindow.cpp: ScrivletWndProc, the handwriting document
// ("ScrivletM") and its area ("Scrivlet"): mouse, pen and touch input go to
// the handwriting input, the area is laid out, scrolled and its timers run,
// and closing saves the handwriting state.
#include "app/handwritingwindow.h"

#include <windowsx.h>

#include <algorithm>
#include <cwchar>

#include "app/keyrouting.h"
#include "app/appstate.h"
#include "app/documentwindows.h"
#include "app/dragtrack.h"
#include "app/panewindows.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/reading.h"
#include "app/viewzoom.h"
#include "app/windowclasses.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/overlays.h"
#include "handwriting/window/popupmenus.h"
#include "handwriting/window/timers.h"
#include "views/panepainting.h"
#include "views/toolbar.h"
#include "views/viewcoords.h"

// Window messages enter ScrivletWndProc, which serves both the document window and the area inside
// it and hands what it doesn't finish to HandwritingDefault. Mouse, pen and touch messages are
// reduced to client pixels, a pointer id (-1 for the mouse) and a message time, then passed to the
// handwriting input as a press, moves and a release. A press starts the pointer history first, and
// SystemPointerHistory supplies the positions Windows merged between two messages. The pen path
// also shares state with the rest: PenInputSeen changes how touch presses are reported, and a tool
// swapped at the pen's press is put back at its release.
bool PenInputSeen = false;
bool PenToolSwitched = false;
// Holds a meaningful tool only while PenToolSwitched is true; RestoreSwitchedTool tests that flag
// before reading it.
int32_t ToolBeforePenSwitch = 25;

namespace {

// Scroll distance for one wheel notch of 120. It is negative because a forward roll has a positive
// delta and must reduce the scroll position: +120 gives -48, -60 gives 24.
const int kHandwritingWheelStep = -48;
const int kWritingPen = kWritingPenTool;

// Windows marks mouse messages it makes from pen or touch in the upper 24 bits of the extra info;
// the low byte varies, so the mask drops it. Bit 0x80 then tells touch from pen.
const LPARAM kPenSignatureMask = LPARAM(0xFFFFFF00), kPenSignature = LPARAM(0xFF515700), kTouchBit = 0x80;
const DWORD kPenButtons = PEN_FLAG_BARREL | PEN_FLAG_INVERTED | PEN_FLAG_ERASER;

// Null means the system's GetMessageExtraInfo is asked.
LPARAM (*ExtraInfoSource)() = nullptr;

// Handling one message can send another to the same procedure, so these scopes nest: the inner one
// saves and restores 1, the outermost restores the selector found at first. The destructor covers
// every early return of the procedure. Copying is deleted because a copy would restore a second
// time.
class SelectorScope {
public:
    SelectorScope() : saved_(ViewZoomState.selector) { ViewZoomState.selector = 1; }
    ~SelectorScope() { ViewZoomState.selector = saved_; }
    SelectorScope(const SelectorScope&) = delete;
    SelectorScope& operator=(const SelectorScope&) = delete;

private:
    uint8_t saved_;
};

LPARAM MessageExtraInfo() { return ExtraInfoSource ? ExtraInfoSource() : GetMessageExtraInfo(); }

// A failed GetClassNameW leaves the name empty, so a dead window counts as not being the document.
// Sixteen characters are enough, since a longer class name is cut off and still differs.
bool IsHandwritingDocument(HWND window) {
    wchar_t name[16] = L"";
    GetClassNameW(window, name, 16);
    return wcscmp(name, L"ScrivletM") == 0;
}

// An MDI child must use DefMDIChildProcW, or the frame's child activation, maximising and menu
// handling break; the area is an ordinary child window.
LRESULT HandwritingDefault(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsHandwritingDocument(window)) return DefMDIChildProcW(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The toolbar strip is forgotten while its handle is still known, so this call must precede the
// reset to null. Both closing and WM_DESTROY come here, so it has to tolerate running twice.
void ForgetHandwritingSlots() {
    ForgetToolbarStrip(HandwritingToolbarWindow);
    HandwritingChildWindow = HandwritingWindow = AbsentSlot(4);
    HandwritingToolbarWindow = nullptr;
}

// A frozen layout ignores the size altogether, and this test comes before the full-screen one. In
// full screen only the area is laid out again; the document's strip, scroll bars and default
// handling are skipped.
LRESULT OnHandwritingSize(HWND window, WPARAM wParam, LPARAM lParam) {
    if (HandwritingLayoutFrozen) return 0;
    if (FullScreenActive) {
        OnHandwritingAreaResized();
        return 0;
    }
    if (IsHandwritingDocument(window)) {
        RECT client{};
        GetClientRect(window, &client);
        // The area starts one pixel left of the client area and is one pixel wider, so its right
        // edge still meets the client's: with a client width of 800 it spans -1 to 800.
        if (IsLiveWindow(HandwritingWindow))
            MoveWindow(HandwritingWindow, -1, kDocumentStripHeight, client.right + 1,
                       client.bottom - kDocumentStripHeight, TRUE);
        if (IsLiveWindow(HandwritingToolbarWindow))
            MoveWindow(HandwritingToolbarWindow, 0, 0, client.right, kDocumentStripHeight, TRUE);
        // Comes after both moves, so the controls are built when the area and toolbar have been
        // given their new places.
        BuildHandwritingControls();
    }
    UpdateViewScrollBars(window);
    return HandwritingDefault(window, WM_SIZE, wParam, lParam);
}

// The pane paints the area, the overlays and own-drawn controls go on top
// (the popups and menus last); then the timers whose messages painting held
// back run.
LRESULT OnHandwritingPaint(HWND window) {
    {
        PAINTSTRUCT ps;
        // Held for this inner block only, so the timers dispatched at the end run after the lock
        // is gone.
        GdiMutexLock lock;
        // The pieces to repaint, before BeginPaint validates them: a press
        // that changes two bars apart repaints those two, not all between.
        HRGN pieces = CreateRectRgn(0, 0, 0, 0);
        // Without a region, painting still goes on with the bounding rectangle in ps.rcPaint
        // alone.
        if (pieces && GetUpdateRgn(window, pieces, FALSE) == ERROR) {
            DeleteObject(pieces);
            pieces = nullptr;
        }
        HDC dc = BeginPaint(window, &ps);
        HPALETTE oldPalette = ProgramPalette ? SelectPalette(dc, ProgramPalette, FALSE) : nullptr;
        // The region is lent to the painting code for this one call. The global is cleared before
        // the region is deleted, so it doesn't keep a dead handle.
        PaintClipRegion = pieces;
        PaintPane(window, 0, 0, dc, &ps.rcPaint);
        PaintClipRegion = nullptr;
        if (pieces) DeleteObject(pieces);
        // The overlays, the controls and the open menus lie over the view.
        if (window == HandwritingWindow) PaintHandwritingOverlays(dc);
        // The old palette goes back before EndPaint releases the device context.
        if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
        EndPaint(window, &ps);
    }
    DispatchHandwritingTimers(0);
    return 0;
}

// Saving must come before the score is cleared, or there would be nothing left to save. A
// session-end query is answered with 1, which lets the session end; WM_CLOSE goes on to the
// default procedure, which closes the window.
LRESULT OnHandwritingClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SaveHandwritingState(true, false, false);
    ClearHandwritingScore(false);
    ForgetHandwritingSlots();
    if (message == WM_QUERYENDSESSION) return 1;
    return HandwritingDefault(window, message, wParam, lParam);
}

// While a pointer message is handled, the pen input knows when it happened:
// its age (the tick count less the message's time) back from the mode's clock.
class PointerMessageTime {
public:
    PointerMessageTime() {
        // The unsigned subtraction stays right when the tick count wraps: a message at 0xFFFFFFF0
        // handled at 0x10 is 32 ms old.
        const int32_t age = int32_t(GetTickCount() - DWORD(GetMessageTime()));
        // With the clock at 5000 and an age of 30 the event time is 4970. Negative ages count as 0
        // and very old ones as 10 seconds. The floor of 0 keeps a real time apart from the -1 that
        // the destructor sets when no message is being handled.
        SetPointerEventTime(std::max(HandwritingClock() - std::clamp(age, 0, kOldestPointerMessageMs), 0));
    }
    ~PointerMessageTime() { SetPointerEventTime(-1); }
    PointerMessageTime(const PointerMessageTime&) = delete;
    PointerMessageTime& operator=(const PointerMessageTime&) = delete;

private:
    static constexpr int32_t kOldestPointerMessageMs = 10000;
};

// A mouse history point (virtual-screen pixels, which wrap at 16 bits) in the window's pixels.
PointerSample FromMouseHistory(HWND window, const MOUSEMOVEPOINT& m) {
    // Monitors left of or above the primary one have negative coordinates, which arrive as large
    // 16-bit values: 65526 becomes -10.
    POINT p{m.x > 32767 ? m.x - 65536 : m.x, m.y > 32767 ? m.y - 65536 : m.y};
    ScreenToClient(window, &p);
    return {int32_t(p.x), int32_t(p.y), m.time};
}

// Asks Windows for the mouse points up to the current one. The result is -1 when the point isn't
// found; the loop then copies nothing and the function returns 0.
int32_t MouseHistory(HWND window, const PointerSample& current, PointerSample* out, int32_t capacity) {
    POINT screen{current.x, current.y};
    ClientToScreen(window, &screen);
    // Windows finds the starting entry by position and time, and expects the screen coordinates
    // cut to their low 16 bits, the reverse of what FromMouseHistory undoes.
    MOUSEMOVEPOINT find{int(screen.x & 0xFFFF), int(screen.y & 0xFFFF), current.time, 0};
    MOUSEMOVEPOINT points[kPointerHistoryCapacity];
    const int n = GetMouseMovePointsEx(sizeof(MOUSEMOVEPOINT), &find, points,
                                       std::min(capacity, kPointerHistoryCapacity), GMMP_USE_DISPLAY_POINTS);
    for (int i = 0; i < n; i++) out[i] = FromMouseHistory(window, points[i]);
    return std::max(n, 0);
}

// Returns 0 when the system calls are absent or fail, which leaves the caller with just the
// current sample. Otherwise the samples come in the system's order, newest first.
int32_t PointerInfoHistory(HWND window, int32_t id, PointerSample* out, int32_t capacity) {
    const OptionalUser32EntryPoints& calls = OptionalUser32Entries;
    POINTER_INFO info{};
    if (!calls.getPointerInfo || !calls.getPointerInfoHistory || !calls.getPointerInfo(UINT32(id), &info))
        return 0;
    UINT32 count = std::min<UINT32>(info.historyCount, UINT32(std::min(capacity, kPointerHistoryCapacity)));
    // A history of one is just the current sample, which the caller already has.
    if (count <= 1) return 0;
    POINTER_INFO history[kPointerHistoryCapacity];
    if (!calls.getPointerInfoHistory(UINT32(id), &count, history)) return 0;
    // The call overwrites count with the number of entries available, which may be more than were
    // asked for, so it is limited again before it bounds the loop.
    count = std::min<UINT32>(count, UINT32(std::min(capacity, kPointerHistoryCapacity)));
    for (UINT32 i = 0; i < count; i++) {
        POINT p = history[i].ptPixelLocation;
        ScreenToClient(window, &p);
        out[i] = {int32_t(p.x), int32_t(p.y), history[i].dwTime};
    }
    return int32_t(count);
}

void OnHandwritingMouseMove(HWND window, WPARAM wParam, LPARAM lParam) {
    const PointerMessageTime time;
    TrackPaneHover(window);
    // Hover is tracked for the document as well, but only moves over the area reach the
    // handwriting input.
    if (window != HandwritingWindow) return;
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    LastMouseRecord = {x, y, window, int(wParam)};
    RememberPointerPosition(x, y);
    // Windows merges mouse moves, so while the button is down the skipped points are fetched to
    // keep a stroke's shape; a hovering mouse needs only its latest position.
    if (wParam & MK_LBUTTON)
        HandwritingPointerMoveWithHistory(-1, {x, y, DWORD(GetMessageTime())});
    else
        HandwritingPointerMove(-1, x, y);
    SetHandwritingCursor();
}

LRESULT OnHandwritingButton(HWND window, UINT message, LPARAM lParam) {
    const PointerMessageTime time;
    // Touch has its own path through OnTouch, so a mouse message made from it must not press a
    // second time. Mouse messages made from a pen pass this test.
    if (IsTouchMadeMouseMessage(MessageExtraInfo())) return 1;
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A double click arrives in place of the second button-down. It presses the handwriting
        // input like any other press, but doesn't begin press tracking.
        if (message == WM_LBUTTONDOWN) BeginPressTracking(window, x, y, message);
        ResetPointerState();
        LastMouseRecord = {x, y, window, MK_LBUTTON};
        RememberPointerPosition(x, y);
        StartPointerHistory(-1, {x, y, DWORD(GetMessageTime())});
        HandwritingPointerDown(-1, x, y, true);
        break;
    case WM_LBUTTONUP:
        LastMouseRecord = {x, y, window, 0};
        RememberPointerPosition(x, y);
        EndTouchGesture(-1);
        break;
    case WM_RBUTTONDOWN: RoutePaneClick(window, lParam, kPaneEventRightClick); break;
    }
    return 0;
}

LRESULT OnHandwritingWheel(WPARAM wParam) {
    // The cast drops fractions, so a fine wheel's delta of 2 gives -0.8 and thus 0, and the
    // scrolling branches then skip the repaint.
    int d = int(double(GET_WHEEL_DELTA_WPARAM(wParam)) / 120.0 * kHandwritingWheelStep);
    int keys = GET_KEYSTATE_WPARAM(wParam);
    if (keys & MK_CONTROL) {
        // The sign is already reversed here: rolling forward makes d negative and picks 4/3,
        // rolling back picks 0.75. The factors are reciprocals, so equal steps each way cancel
        // out.
        ZoomActiveView(d > 0 ? 0.75 : 4.0 / 3.0);
    } else if (keys & MK_SHIFT) {
        SetHandwritingScrollX(HandwritingViewScroll.x + d);
        if (d != 0) RepaintWindow(HandwritingWindow);
    } else {
        SetHandwritingScrollY(HandwritingViewScroll.y + d, true);
        if (d != 0) RepaintWindow(HandwritingWindow);
    }
    if (IsLiveWindow(HandwritingWindow))
        AddButtonStripTooltips(HandwritingStripButtons, HandwritingWindow, nullptr);
    return 0;
}

// The pen's button, inverted tip or eraser end swaps the eraser and the writing pen for one stroke.
void SwitchToolForStroke(const POINTER_PEN_INFO& pen) {
    bool button = (pen.penFlags & kPenButtons) || (pen.pointerInfo.pointerFlags & POINTER_FLAG_SECONDBUTTON);
    if (!button) return;
    // Remembered before the swap because the way back isn't symmetrical: any tool but the eraser
    // becomes the eraser, and the release must return that same tool, not simply the writing pen.
    ToolBeforePenSwitch = CurrentTool;
    CurrentTool = CurrentTool == kEraser ? kWritingPen : kEraser;
    PenToolSwitched = true;
    ShowPaletteRow(false, true);
}

// Runs at each pen release, and does nothing when the press didn't swap the tool.
void RestoreSwitchedTool() {
    if (!PenToolSwitched) return;
    CurrentTool = ToolBeforePenSwitch;
    PenToolSwitched = false;
    ShowPaletteRow(false, true);
}

bool OnTouch(UINT message, UINT32 id, int x, int y, DWORD time) {
    POINTER_TOUCH_INFO touch{};
    if (!OptionalUser32Entries.getPointerTouchInfo(id, &touch)) return false;
    if (message == WM_POINTERUPDATE) HandwritingPointerMoveWithHistory(int(id), {x, y, time});
    if (message == WM_POINTERDOWN) {
        StartPointerHistory(int(id), {x, y, time});
        // The last argument is true for mouse and pen presses, but for touch only until a pen has
        // been seen.
        HandwritingPointerDown(int(id), x, y, !PenInputSeen);
    }
    if (message == WM_POINTERUP) EndTouchGesture(int(id));
    return true;
}

bool OnPen(UINT message, UINT32 id, int x, int y, DWORD time) {
    POINTER_PEN_INFO pen{};
    if (!OptionalUser32Entries.getPointerPenInfo(id, &pen)) return false;
    // Set by any pen message that gets this far, so a pen merely hovering over the window already
    // counts.
    PenInputSeen = true;
    switch (message) {
    case WM_POINTERUPDATE:
        HandwritingPointerMoveWithHistory(int(id), {x, y, time});
        SetHandwritingCursor();
        break;
    case WM_POINTERENTER: SetHandwritingCursor(); break;
    case WM_POINTERDOWN:
        ResetPointerState();
        // The swap must precede the press, so that the stroke begins with the swapped tool.
        SwitchToolForStroke(pen);
        StartPointerHistory(int(id), {x, y, time});
        HandwritingPointerDown(int(id), x, y, true);
        break;
    case WM_POINTERUP:
        // The gesture ends before the tool is put back, so the stroke finishes with the tool it
        // was drawn with.
        EndTouchGesture(int(id));
        RestoreSwitchedTool();
        break;
    }
    return true;
}

// True when the pointer message was taken; the others go to the default procedure.
bool OnPointer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const PointerMessageTime time;
    const OptionalUser32EntryPoints& calls = OptionalUser32Entries;
    // These entry points are looked up at run time and may be absent. Pointer messages then go to
    // the default procedure, and input arrives as mouse messages instead.
    if (!calls.getPointerType || !calls.getPointerInfo || !calls.getPointerTouchInfo ||
        !calls.getPointerPenInfo)
        return false;
    // Pointer messages carry screen coordinates, unlike the mouse messages, which are already in
    // client pixels.
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(window, &point);
    UINT32 id = LOWORD(wParam);
    DWORD type = 0;
    // An unknown type matches neither touch nor pen below, so the message is left to the default
    // procedure, as it is for a mouse pointer.
    if (!calls.getPointerType(id, &type)) type = PT_POINTER;
    POINTER_INFO info{};
    if (!calls.getPointerInfo(id, &info)) return false;
    if (type == PT_TOUCH) return OnTouch(message, id, point.x, point.y, info.dwTime);
    if (type == PT_PEN) return OnPen(message, id, point.x, point.y, info.dwTime);
    return false;
}

void OnHandwritingActivate(HWND document, LPARAM lParam) {
    // WM_MDIACTIVATE reaches both the child losing activation and the one gaining it; lParam names
    // the one gaining it, so the document can tell which it is.
    bool active = reinterpret_cast<HWND>(lParam) == document;
    int menu = active ? kHandwritingMenuIndex : kEmptyFrameMenuIndex;
    if (IsLiveWindow(MdiClientWindow))
        SendMessageW(MdiClientWindow, WM_MDISETMENU, reinterpret_cast<WPARAM>(FrameMenus.bars[menu]),
                     reinterpret_cast<LPARAM>(FrameMenus.windowPopups[menu]));
    if (active)
        for (HWND w : {KeypadWindow, DetailWindow, RhythmErrorWindow})
            if (IsLiveWindow(w)) ShowWindow(w, SW_HIDE);
    // WM_MDISETMENU doesn't redraw the menu bar by itself.
    if (MainFrameWindow) DrawMenuBar(MainFrameWindow);
}

}  // namespace

// With the signature present, 0xFF515780 is touch and gives true, while 0xFF515700 is a pen and
// gives false. A real mouse lacks the signature and gives false.
bool IsTouchMadeMouseMessage(LPARAM extraInfo) {
    return (extraInfo & kPenSignatureMask) == kPenSignature && (extraInfo & kTouchBit) != 0;
}

void SetMessageExtraInfoSourceForTesting(LPARAM (*source)()) { ExtraInfoSource = source; }

// Writes at most capacity samples, in the area's client pixels, and returns how many; 0 when the
// area's window is gone or there is no room.
int32_t SystemPointerHistory(int32_t id, const PointerSample& current, PointerSample* out, int32_t capacity) {
    if (!IsLiveWindow(HandwritingWindow) || capacity <= 0) return 0;
    if (id < 0) return MouseHistory(HandwritingWindow, current, out, capacity);
    return PointerInfoHistory(HandwritingWindow, id, out, capacity);
}

LRESULT CALLBACK ScrivletWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The first test keeps message 0 from being taken for a wheel roll while WheelRollMessage is
    // still 0.
    if (WheelRollMessage && message == WheelRollMessage) {
        message = WM_MOUSEWHEEL;
        // This message holds its delta in the low word, while WM_MOUSEWHEEL keeps it in the high
        // word. The shift leaves the key flags at 0, so such a roll scrolls vertically and doesn't
        // zoom.
        wParam <<= 16;
    }
    // The handwriting zoom is the current one while the area handles a
    // message; the selector goes back afterwards, so that the hidden
    // full-screen area's messages leave the score zoom in charge elsewhere.
    SelectorScope selector;
    switch (message) {
    case WM_CREATE: UpdateViewScrollBars(window); return 0;
    case WM_DESTROY:
        // Only the document's end empties the slots; the area's own WM_DESTROY leaves them alone.
        if (IsHandwritingDocument(window)) ForgetHandwritingSlots();
        return 0;
    case WM_MOVE:
        if (FullScreenActive || HandwritingLayoutFrozen) return 0;
        break;
    case WM_SIZE: return OnHandwritingSize(window, wParam, lParam);
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
        if (HandwritingLayoutFrozen) return 0;
        if (FullScreenActive) {
            OnHandwritingAreaResized();
            return 0;
        }
        break;
    case WM_GETMINMAXINFO:
        if (FullScreenActive) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // The default procedure runs first because it may fill in the same structure. The
            // added 256 then lets the window grow past the usual limit: a maximum of 1920 becomes
            // 2176.
            HandwritingDefault(window, message, wParam, lParam);
            info->ptMaxTrackSize.x += 256;
            info->ptMaxTrackSize.y += 256;
            return 0;
        }
        break;
    case WM_PAINT: return OnHandwritingPaint(window);
    case WM_TIMER: DispatchHandwritingTimers(wParam); break;
    case WM_CLOSE:
    case WM_QUERYENDSESSION: return OnHandwritingClose(window, message, wParam, lParam);
    case WM_KEYDOWN: {
        int code = MapKeyToCommandCode(int(wParam));
        // Keys that are locked out or not taken as commands go on to the default procedure.
        if (!ViewInputLock && DispatchChildKey(code, HandwritingWindow)) return 0;
        break;
    }
    case WM_MOUSEMOVE: OnHandwritingMouseMove(window, wParam, lParam); break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK: return OnHandwritingButton(window, message, lParam);
    case WM_MOUSEWHEEL: return OnHandwritingWheel(wParam);
    case WM_MDIACTIVATE:
        if (IsHandwritingDocument(window)) OnHandwritingActivate(window, lParam);
        return 0;
    case WM_COMMAND: return 0;
    case WM_POINTERUPDATE:
    case WM_POINTERDOWN:
    case WM_POINTERUP:
    case WM_POINTERENTER:
        if (OnPointer(window, message, wParam, lParam)) return 0;
        break;
    case WM_NCMOUSEMOVE: EndPaneHover(); break;
    case WM_QUERYNEWPALETTE: return RealizeWindowPalette(window, ProgramPalette, false);
    case WM_PALETTECHANGED:
        // A window that answered its own palette change would realize the palette again and could
        // set off an endless round of these messages.
        if (reinterpret_cast<HWND>(wParam) != window)
            return RealizeWindowPalette(window, ProgramPalette, false);
        break;
    }
    return HandwritingDefault(window, message, wParam, lParam);
}
