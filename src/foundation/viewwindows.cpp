// viewwindows.cpp: repainting, measuring, scrolling, opening and closing the
// views and their documents, and placing the floating tool windows.
#include "foundation/viewwindows.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "foundation/dialogs.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"

// Repaints, measures, scrolls and closes the score, page and handwriting views, and places the
// floating windows around them. SetViewExtent stores a document's size, UpdateViewScrollBars
// derives the scroll limits from it, and the extent and invalidation code converts between window
// pixels and document coordinates, whose y axis points up. BeginViewPaint publishes the drawing
// context that SetDrawColour then works on, and RepaintWindow paints under the process-wide
// drawing mutex. Floating windows are described by a record holding an anchor corner and an
// offset: snapping writes these, and placing a window reads them.
HDC CurrentDrawDC = nullptr;
RECT CurrentDrawRect = {};
HPALETTE ProgramPalette = nullptr;
COLORREF ColourTable[kColourTableSize] = {};
COLORREF CurrentDrawColour = 0;

// The scroll states hold x and y as pixels scrolled, counted from 0 to the right and down. The
// document rectangle starts at 0,0, so its right and bottom are the width and height.
ViewScrollState ScoreViewScroll = {};
ViewScrollState PageViewScroll = {};
ViewScrollState HandwritingViewScroll = {};
bool HandwritingTopBarHidden = false;
int PageListPaneWidth = 320;
LastMouse LastMouseRecord = {};
ViewSizeRecord ViewSize = {};

namespace {

// Rows above the drawing of the page view and the handwriting area (their
// documents' toolbar band), and the fixed part of the score view's header.
const int kDocumentBarHeight = 26;
const int kScoreHeaderExtra = 27;
// Room left for the other scroll bar when a view's ranges are set.
const int kScrollBarRoom = 16;
// System colours keep their value; every other colour is matched to the device.
const int kFirstSystemColour = 16, kLastSystemColour = 19;
// Playback images: idle, paused, playing.
const int kPlaybackImageCount = 3;

// Floating windows: frame allowance around the content, the extra border of
// the keypad, and the snapping distance and inset at the area's edges.
const int kFloatingBorder = 6;
const int kKeypadBorder = 12;
const int kThickFrameExtra = 2;
const int kWorkAreaMargin = 6;
const int kSnapDistance = 16;
const int kSnapInset = 2;
const wchar_t kKeypadClass[] = L"TambKeypad";

template <typename F>
void LookUp(HMODULE module, const char* name, F* out) {
    // A missing module or export gives null, so each optional call must be tested before it is
    // used.
    FARPROC found = module ? GetProcAddress(module, name) : nullptr;
    *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(found));
}

OptionalWindowCalls LookUpOptionalWindowCalls() {
    OptionalWindowCalls calls;
    // The module is not released here, which keeps the looked-up addresses valid for the life of
    // the process.
    HMODULE user32 = UniLoadLibrary(L"USER32.DLL");
    LookUp(user32, "MonitorFromPoint", &calls.monitorFromPoint);
    LookUp(user32, "GetMonitorInfoW", &calls.getMonitorInfo);
    LookUp(user32, "SetLayeredWindowAttributes", &calls.setLayeredWindowAttributes);
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExW(&version)) {
        calls.ntPlatform = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
        calls.majorVersion = version.dwMajorVersion;
        calls.minorVersion = version.dwMinorVersion;
    }
    return calls;
}

ViewScrollState* ScrollStateOf(HWND window) {
    // A slot may hold a closed-document marker instead of a window, so liveness is checked before
    // the handle is compared. The image strip has no state of its own; FillExtent gives it the
    // score view's x.
    if (!IsLiveWindow(window)) return nullptr;
    if (window == ScoreViewWindow) return &ScoreViewScroll;
    if (window == ScannedPageWindow) return &PageViewScroll;
    if (window == HandwritingWindow) return &HandwritingViewScroll;
    return nullptr;
}

// The MDI document that holds a view; null for any other window.
HWND DocumentOfView(HWND window) {
    if (!IsLiveWindow(window)) return nullptr;
    if (window == ScoreViewWindow) return OutputChildWindow;
    if (window == ScannedPageWindow) return ScannedChildWindow;
    if (window == HandwritingWindow) return HandwritingChildWindow;
    return nullptr;
}

COLORREF NearestDeviceColour(HDC dc, COLORREF colour) {
    if (!dc) return colour;
    // A palette device is matched against the program's own palette, other devices through
    // GetNearestColor. When a lookup fails the requested colour comes back unchanged, so the
    // result never becomes CLR_INVALID through a failed match.
    if ((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) && ProgramPalette) {
        PALETTEENTRY entry;
        UINT index = GetNearestPaletteIndex(ProgramPalette, colour);
        if (index != CLR_INVALID && GetPaletteEntries(ProgramPalette, index, 1, &entry) == 1)
            return RGB(entry.peRed, entry.peGreen, entry.peBlue);
        return colour;
    }
    COLORREF nearest = GetNearestColor(dc, colour);
    return nearest == CLR_INVALID ? colour : nearest;
}

void FillExtent(HWND window, ViewExtent* extent, bool handwritingScroll) {
    extent->window = window;
    if (!IsLiveWindow(window)) {
        // For a window that is gone only the visible flag is cleared; the measurements keep their
        // earlier values.
        extent->flags &= ~kViewExtentVisible;
        return;
    }
    if (IsWindowVisible(window))
        extent->flags |= kViewExtentVisible;
    else
        extent->flags &= ~kViewExtentVisible;
    RECT r = {};
    GetWindowRect(window, &r);
    extent->originX = 0;
    // With y pointing up, the origin is the negated window height: a window 600 pixels high gives
    // -600. A header of 26 pixels then raises it to -574. These base values must be set before the
    // branches below, which mostly add to them.
    extent->originY = r.top - r.bottom;
    extent->width = r.right - r.left;
    extent->header = 0;
    extent->scrollX = 0;
    extent->scrollY = 0;

    if (window == ScoreViewWindow) {
        extent->scrollX = ScoreViewScroll.x;
        // The scroll state counts downwards and the extent upwards, hence the sign: 120 pixels
        // scrolled down is reported as -120.
        extent->scrollY = -ScoreViewScroll.y;
        int header = ImageStripHeightPixels() + kScoreHeaderExtra;
        extent->originX = 1;
        extent->width += 1;
        extent->header += header;
        extent->originY += header;
    } else if (window == ImageStripWindow) {
        extent->scrollX = ScoreViewScroll.x;
        extent->originX += 1;
        extent->width += 1;
    } else if (window == PageListWindow) {
        extent->originX += 1;
        extent->width += 1;
    } else if (window == ScannedPageWindow) {
        extent->scrollX = PageViewScroll.x;
        extent->scrollY = -PageViewScroll.y;
        extent->originX += 1;
        extent->width += 1;
        extent->header += kDocumentBarHeight;
        extent->originY += kDocumentBarHeight;
    } else if (window == HandwritingWindow) {
        // RefreshViewExtent passes false and so reports a handwriting scroll of 0; GetWindowExtent
        // and BeginViewPaint pass true and get the real position.
        if (handwritingScroll) {
            extent->scrollX = HandwritingViewScroll.x;
            extent->scrollY = -HandwritingViewScroll.y;
        }
        extent->originX += 1;
        extent->width += 1;
        if (!HandwritingTopBarHidden) {
            extent->header += kDocumentBarHeight;
            extent->originY += kDocumentBarHeight;
        }
    }
}

void SetScrollRangeAndPage(HWND window, int bar, int maximum, int page) {
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    info.nMax = maximum;
    // nPage is unsigned, so a negative page would turn into a huge one without the lower bound.
    info.nPage = static_cast<UINT>(std::max(page, 0));
    // No redraw here: UpdateViewScrollBars sets the position right after, and that call redraws
    // the bar once with all values in place.
    SetScrollInfo(window, bar, &info, FALSE);
}

void SetScrollPosition(HWND window, int bar, int position) {
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(window, bar, &info, TRUE);
}

bool IsKeypadRecord(const FloatingWindowRecord* record) {
    // The flag covers a record whose window is not yet stored in KeypadWindow. The null test keeps
    // a record without a window from matching an empty KeypadWindow.
    return record->keypad || (record->window && record->window == KeypadWindow);
}

// Top-left corner of a window of the given outer size placed by the record's anchor.
POINT AnchoredPosition(const FloatingWindowRecord* record, const RECT& area, int width, int height) {
    bool right = record->anchor == kAnchorTopRight || record->anchor == kAnchorBottomRight;
    bool bottom = record->anchor == kAnchorBottomLeft || record->anchor == kAnchorBottomRight;
    POINT p;
    // A right or bottom offset runs from the area's edge to the window's far edge and is usually
    // negative for a window inside. With area.right 1000, offset -2 and width 200, x is 798 and
    // the window ends at 998.
    p.x = right ? area.right + record->offsetX - width : area.left + record->offsetX;
    p.y = bottom ? area.bottom + record->offsetY - height : area.top + record->offsetY;
    return p;
}

void NonClientSize(HWND window, int* width, int* height) {
    RECT outer = {}, client = {};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    *width = (outer.right - outer.left) - (client.right - client.left);
    *height = (outer.bottom - outer.top) - (client.bottom - client.top);
}

}  // namespace

LRESULT RealizeWindowPalette(HWND window, HPALETTE palette, bool erase) {
    if (!palette) return 0;
    HDC dc = GetDC(window);
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    UINT changed = RealizePalette(dc);
    // The previous palette goes back before the context is released, so the context does not keep
    // a selection of ours.
    SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
    // Repainting is needed only when realizing changed system palette entries; otherwise the
    // pixels on screen still show the right colours.
    if (changed) InvalidateRect(window, nullptr, erase);
    return changed;
}

// ---- The drawing mutex -------------------------------------------------------

HANDLE GdiMutex() {
    // Created on the first call and kept for the life of the process, so every lock uses the same
    // handle.
    static HANDLE mutex = UniCreateMutex();
    return mutex;
}

GdiMutexLock::GdiMutexLock() {
    HANDLE mutex = GdiMutex();
    // The zero timeout takes a free mutex without touching the message queue. An abandoned mutex
    // counts as taken, because the wait grants ownership even when the former owner's thread ended
    // without releasing it. A thread that already owns the mutex gets it again at once, so locks
    // may be nested.
    DWORD result = WaitForSingleObject(mutex, 0);
    while (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED_0 && result != WAIT_FAILED) {
        // With one handle, WAIT_OBJECT_0 means the mutex and WAIT_OBJECT_0 + 1 a sent message.
        // MWMO_INPUTAVAILABLE also wakes the wait for a message that was already in the queue,
        // which would otherwise be slept through.
        result = MsgWaitForMultipleObjectsEx(1, &mutex, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        if (result == WAIT_OBJECT_0 + 1) {
            // A message sent by another thread, possibly by the mutex's owner
            // repainting one of our windows: deliver it, then wait again.
            MSG msg;
            // PeekMessage delivers pending sent messages itself before it returns. The
            // send-message filter and PM_NOREMOVE leave posted messages in the queue, so no input
            // is handled in the middle of a lock.
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
}

// Each lock releases once, which balances nested locks: the mutex becomes free when the outermost
// one ends.
GdiMutexLock::~GdiMutexLock() { ReleaseMutex(GdiMutex()); }

// ---- Shared drawing state ----------------------------------------------------

void SetDrawColour(int index) {
    // An index outside the table leaves the current colour and the drawing mode as they were.
    if (index < 0 || index >= kColourTableSize) return;
    COLORREF colour = ColourTable[index];
    if (index < kFirstSystemColour || index > kLastSystemColour)
        colour = NearestDeviceColour(CurrentDrawDC, colour);
    CurrentDrawColour = colour;
    // Drawing code may have left another raster operation selected, and the new colour would then
    // be mixed with the pixels below instead of replacing them.
    if (CurrentDrawDC && GetROP2(CurrentDrawDC) != R2_COPYPEN) SetROP2(CurrentDrawDC, R2_COPYPEN);
}

OptionalWindowCalls& GetOptionalWindowCalls() {
    // The lookup runs once; later callers share this object, and a change made through the
    // reference is seen by all of them.
    static OptionalWindowCalls calls = LookUpOptionalWindowCalls();
    return calls;
}

// ---- Repainting and invalidating ---------------------------------------------

void InvalidateIfVisible(HWND window) {
    if (IsLiveVisibleWindow(window)) InvalidateRect(window, nullptr, FALSE);
}

void RepaintWindow(HWND window) {
    if (!IsLiveVisibleWindow(window)) return;
    // Invalidate under the lock too: otherwise the window's own thread may
    // paint between the two calls, without the lock a worker relies on.
    GdiMutexLock lock;
    InvalidateIfVisible(window);
    // UpdateWindow sends WM_PAINT directly, so painting is finished before the lock goes out of
    // scope. If the window belongs to a thread waiting in GdiMutexLock, that wait delivers the
    // message, which prevents a deadlock.
    UpdateWindow(window);
}

void RepaintToolbars() {
    // The mutex is taken and released for each window separately, so another thread may draw
    // between two of them.
    RepaintWindow(ToolbarWindow);
    RepaintWindow(PageListWindow);
    RepaintWindow(ScannedPageWindow);
    RepaintWindow(PageToolbarWindow);
    RepaintWindow(ScannedChildWindow);
}

void InvalidateViewArea(HWND window, int left, int bottom, int right, int top) {
    if (!IsLiveVisibleWindow(window)) return;
    if (window == ScoreViewWindow) {
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    // Document y points up and client y down, so the signs flip and top and bottom keep their
    // order: top -40 and bottom -90 become 40 and 90.
    RECT r = {left, -top, right, -bottom};
    if (window == ImageStripWindow) {
        OffsetRect(&r, 1 - ScoreViewScroll.x, 0);
    } else if (window == ScannedPageWindow) {
        OffsetRect(&r, 1 - PageViewScroll.x, -PageViewScroll.y - kDocumentBarHeight);
    } else if (window == HandwritingWindow) {
        OffsetRect(&r, 1, HandwritingTopBarHidden ? 0 : -kDocumentBarHeight);
    } else if (window == PageListWindow) {
        OffsetRect(&r, 1, 0);
    }
    InvalidateRect(window, &r, FALSE);
}

// ---- Measuring and scrolling -------------------------------------------------

void GetWindowExtent(HWND window, ViewExtent* extent) {
    if (extent) FillExtent(window, extent, true);
}

void RefreshViewExtent(ViewExtent* extent) {
    if (!extent) return;
    FillExtent(extent->window, extent, false);
    if (const ViewScrollState* state = ScrollStateOf(extent->window)) {
        // Windows without a scroll state keep their earlier document size. The height goes out
        // negated, the form in which SetViewExtent takes it in.
        extent->documentWidth = state->document.right;
        extent->documentHeight = -state->document.bottom;
    }
}

HDC BeginViewPaint(ViewExtent* extent, bool* painting) {
    // On this early return neither the shared drawing state nor the painting flag is touched, so
    // callers must test the result.
    if (!extent || !IsLiveWindow(extent->window)) return nullptr;
    HWND window = extent->window;
    // The context is not released here: it passes to the caller, who must give it back with
    // ReleaseDC. CurrentDrawDC refers to the same context and is only usable until then.
    HDC dc = GetDC(window);
    CurrentDrawDC = dc;
    if (ProgramPalette) {
        SelectPalette(dc, ProgramPalette, FALSE);
        RealizePalette(dc);
    }
    GetClientRect(window, &CurrentDrawRect);
    FillExtent(window, extent, true);
    if (painting) *painting = true;
    return dc;
}

void SetViewExtent(HWND window, int negatedHeight, int width) {
    ViewScrollState* state = ScrollStateOf(window);
    if (!state) return;
    // The height arrives negated, so a document 1500 pixels high is passed as -1500 and stored
    // with bottom 1500.
    state->document = {0, 0, width, -negatedHeight};
    UpdateViewScrollBars(window);
}

void UpdateViewScrollBars(HWND window) {
    // The handwriting window stops here: SetViewExtent records its document size, but its scroll
    // position and bars are left alone.
    if (!IsLiveWindow(window) || (window != ScoreViewWindow && window != ScannedPageWindow)) return;
    ViewScrollState* state = ScrollStateOf(window);
    RECT client = {}, outer = {};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    const int clientWidth = client.right, clientHeight = client.bottom;
    const int W = state->document.right, H = state->document.bottom;

    int horizontalMax, verticalMax;
    // A horizontal bar takes height from the view, so a document that just fits can stop fitting.
    // With a 1000 by 600 document in an 800 by 610 client area, verticalMax is 616; as 610 is less
    // than that, horizontalMax grows to 1016 too.
    if (clientWidth < W) {
        verticalMax = H + kScrollBarRoom;
        horizontalMax = clientHeight < H + kScrollBarRoom ? W + kScrollBarRoom : W;
    } else {
        horizontalMax = clientHeight < H ? W + kScrollBarRoom : W;
        // The same effect the other way round: for a 990 by 900 document in a 1000 by 600 client
        // area horizontalMax is 1006, which exceeds 1000, so verticalMax becomes 916.
        verticalMax = clientWidth >= horizontalMax ? H : H + kScrollBarRoom;
    }

    state->maxY = std::max(0, H - clientHeight);
    int oldY = state->y;
    // A larger window or a smaller document lowers the limit, and the position must follow. With
    // height 900 and client height 600 the limit is 300, so 350 becomes 300 and the content below
    // is moved down by 50.
    state->y = std::clamp(state->y, 0, state->maxY);
    // Range and page come before the position, because SetScrollInfo forces a position into the
    // range that is set at that moment.
    SetScrollRangeAndPage(window, SB_VERT, verticalMax, outer.bottom - outer.top);
    SetScrollPosition(window, SB_VERT, state->y);
    if (state->y != oldY) ScrollWindow(window, 0, oldY - state->y, nullptr, nullptr);

    state->maxX = std::max(0, W - clientWidth);
    int oldX = state->x;
    state->x = std::clamp(state->x, 0, state->maxX);
    SetScrollRangeAndPage(window, SB_HORZ, horizontalMax, outer.right - outer.left);
    SetScrollPosition(window, SB_HORZ, state->x);
    if (state->x != oldX) ScrollWindow(window, oldX - state->x, 0, nullptr, nullptr);
}

// ---- Document windows --------------------------------------------------------

namespace {

// A closed document's slots hold that document's own marker (score 1, page 2,
// handwriting 4). Callers activate a document through its view's slot whether
// or not the window exists yet: the marker asks for the document to be made.
bool IsClosedDocumentMarker(HWND window) {
    return window == AbsentSlot(kClosedScoreSlot) || window == AbsentSlot(kClosedPageSlot) ||
           window == AbsentSlot(kClosedHandwritingSlot);
}

}  // namespace

void ActivateDocumentWindow(HWND window) {
    // Null and stale handles stop here, while a marker goes on so that its document can be made.
    if (!IsLiveWindow(window) && !IsClosedDocumentMarker(window)) return;
    const WindowHooks& hooks = GetWindowHooks();
    if (window == ScannedPageWindow || window == ScannedChildWindow) {
        if (hooks.showScannedPageDocument) hooks.showScannedPageDocument();
        // The slot is read again instead of using the argument, which may be the marker of a
        // document that the hook has just opened.
        UpdateViewScrollBars(ScannedPageWindow);
    } else if (window == ScoreViewWindow || window == OutputChildWindow) {
        if (hooks.showScoreDocument) hooks.showScoreDocument();
        UpdateViewScrollBars(ScoreViewWindow);
    } else if (window == HandwritingWindow || window == HandwritingChildWindow) {
        if (hooks.showHandwritingDocument) hooks.showHandwritingDocument();
    } else if (IsLiveWindow(window)) {
        ShowWindow(window, SW_SHOWNORMAL);
    }
}

void CloseDocumentWindow(HWND window) {
    HWND document = DocumentOfView(window);
    // Only the three view windows are accepted; a document's own frame handle yields null and
    // nothing is closed.
    if (!document) return;
    // Which document this is is settled before the window goes: a document
    // forgets its own slots while it is destroyed, and the view compared
    // afterwards would no longer match them, so the slots of another open
    // document would be cleared in its place.
    const bool score = window == ScoreViewWindow;
    const bool page = !score && window == ScannedPageWindow;

    if (score) {
        // The floating windows belong to the score document and go first.
        for (HWND* slot : {&DetailWindow, &RhythmErrorWindow, &KeypadWindow}) {
            if (IsLiveWindow(*slot)) DestroyWindow(*slot);
            *slot = nullptr;
        }
    }
    // The message is sent, not posted, so the document is gone before its slots are rewritten
    // below.
    if (IsLiveWindow(document) && IsLiveWindow(MdiClientWindow))
        UniSendMessage(MdiClientWindow, WM_MDIDESTROY, reinterpret_cast<WPARAM>(document), 0);

    if (score) {
        // Both slots get the same marker, so a later ActivateDocumentWindow through either one
        // recognises the score document. Writing them after the destruction replaces whatever the
        // teardown left there.
        OutputChildWindow = ScoreViewWindow = AbsentSlot(kClosedScoreSlot);
        ImageStripWindow = nullptr;
        ScoreToolbarWindow = nullptr;
    } else if (page) {
        ScannedChildWindow = ScannedPageWindow = AbsentSlot(kClosedPageSlot);
        PageToolbarWindow = nullptr;
    } else {
        // Just the handwriting view can reach this branch, since DocumentOfView rejected every
        // window other than the three views.
        HandwritingChildWindow = HandwritingWindow = AbsentSlot(kClosedHandwritingSlot);
        HandwritingToolbarWindow = nullptr;
    }
}

void SetDocumentTitle(HWND window, const wchar_t* text) {
    HWND document = DocumentOfView(window);
    // The caller names the view, but the caption belongs to the MDI document around it. A null
    // text clears the title.
    if (IsLiveWindow(document)) UniSetWindowText(document, text ? text : L"");
}

void GetLastMousePoint(ViewMousePoint* point) {
    if (!point) return;
    point->x = LastMouseRecord.x;
    point->y = -LastMouseRecord.y;
    point->keys = LastMouseRecord.keys;
}

void SetPlaybackButtonImage(int code) {
    if (code < 0 || code >= kPlaybackImageCount) return;
    const WindowHooks& hooks = GetWindowHooks();
    ScoreStripImages strip = {};
    if (!hooks.scoreStripImages || !hooks.scoreStripImages(&strip) || !strip.images) return;
    bool changed = false;
    for (int i = 0; i < strip.count; i++) {
        // The image number is the first int of each item. With a stride of 20, item 3 is read at
        // byte 60; a stride of 0 means tightly packed ints.
        const size_t stride = strip.stride ? strip.stride : sizeof(int);
        int& image = *reinterpret_cast<int*>(reinterpret_cast<char*>(strip.images) + size_t(i) * stride);
        bool isPlayback = std::find(strip.playback, strip.playback + kPlaybackImageCount, image) !=
                          strip.playback + kPlaybackImageCount;
        // The playback button is known only by its present image, one of the three playback
        // images; buttons showing other images are left alone.
        if (isPlayback && image != strip.playback[code]) {
            image = strip.playback[code];
            changed = true;
        }
    }
    if (changed) InvalidateIfVisible(ScoreViewWindow);
}

// ---- Floating windows --------------------------------------------------------

RECT GetFloatingArea() {
    RECT area = {};
    if (IsLiveWindow(MdiClientWindow)) GetWindowRect(MdiClientWindow, &area);
    // The area reaches over the page list pane to the left of the MDI client: a client starting at
    // 330 with a pane of 320 gives 10. Coordinates are screen coordinates.
    area.left -= PageListPaneWidth;
    return area;
}

HWND CreateFloatingWindow(FloatingWindowRecord* record, const wchar_t* windowClass, const wchar_t* title) {
    if (!record) return nullptr;
    const OptionalWindowCalls& calls = GetOptionalWindowCalls();
    // Windows 2000 and later qualify, provided the function was found; the composited style
    // further needs version 5.1.
    bool layered = calls.setLayeredWindowAttributes && calls.ntPlatform && calls.majorVersion > 4;
    DWORD exStyle = WS_EX_TOOLWINDOW;
    if (layered) {
        exStyle |= WS_EX_LAYERED;
        if (calls.majorVersion > 5 || (calls.majorVersion == 5 && calls.minorVersion >= 1))
            exStyle |= WS_EX_COMPOSITED;
    }
    DWORD style = (record->systemMenu ? WS_SYSMENU : 0) | (record->thickFrame ? WS_THICKFRAME : 0);
    int caption = GetSystemMetrics(SM_CYSMCAPTION);
    // Without WS_CHILD the parent handle acts as the owner, and without WS_VISIBLE the window
    // starts hidden. The size is an estimate from the frame allowance, and 0,0 is provisional
    // until KeepFloatingWindowOnScreen moves it.
    HWND window = UniCreateWindowEx(
        exStyle, windowClass, title ? title : L"", style, 0, 0, record->width + kFloatingBorder,
        record->height + caption + kFloatingBorder, record->parent, nullptr, record->instance, nullptr);
    // Stored before the check, so a failed creation leaves null in the record instead of an older
    // handle.
    record->window = window;
    if (!window) return nullptr;
    // A layered window is not displayed until its attributes have been set.
    if (layered) calls.setLayeredWindowAttributes(window, 0, static_cast<BYTE>(record->alpha), LWA_ALPHA);

    // A class may be given as an atom, which must not be read as text, so that test comes before
    // the comparison. The name is matched without regard to case.
    record->keypad = !IS_INTRESOURCE(windowClass) && windowClass && _wcsicmp(windowClass, kKeypadClass) == 0;
    if (record->keypad) {
        // The keypad's buttons fill its client area exactly.
        int extraWidth, extraHeight;
        // The real frame can be measured only once the window exists, so the estimated size is
        // corrected afterwards.
        NonClientSize(window, &extraWidth, &extraHeight);
        SetWindowPos(window, nullptr, 0, 0, record->width + extraWidth, record->height + extraHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Needs the window handle and the keypad flag stored above, because the flag selects the
    // border allowance.
    KeepFloatingWindowOnScreen(record);
    return window;
}

void PlaceFloatingWindow(FloatingWindowRecord* record, int width, int height) {
    if (!record || !IsLiveWindow(record->window)) return;
    bool keypad = IsKeypadRecord(record);
    if (keypad) {
        int extraWidth, extraHeight;
        NonClientSize(record->window, &extraWidth, &extraHeight);
        width += extraWidth;
        height += extraHeight;
    }
    record->width = width;
    record->height = height;
    // For the keypad the caption is already part of the measured frame; other windows get it added
    // here.
    int outerHeight = keypad ? height : height + GetSystemMetrics(SM_CYSMCAPTION);
    POINT p = AnchoredPosition(record, GetFloatingArea(), width, outerHeight);
    SetWindowPos(record->window, nullptr, p.x, p.y, width, outerHeight, SWP_NOACTIVATE | SWP_NOZORDER);
    InvalidateRect(record->window, nullptr, TRUE);
    UpdateWindow(record->window);
}

void KeepFloatingWindowOnScreen(FloatingWindowRecord* record) {
    if (!record || !IsLiveWindow(record->window)) return;
    RECT work;
    GetMonitorWorkArea(&work);
    work.right -= kWorkAreaMargin;
    work.bottom -= kWorkAreaMargin;
    int border = IsKeypadRecord(record) ? kKeypadBorder : kFloatingBorder;
    int frame = record->thickFrame ? kThickFrameExtra : 0;
    int outerWidth = record->width + border + frame;
    int outerHeight = record->height + border + GetSystemMetrics(SM_CYSMCAPTION) + frame;
    POINT p = AnchoredPosition(record, GetFloatingArea(), outerWidth, outerHeight);
    // The right limit is applied last and wins for a window wider than the work area. With a right
    // limit of 1274 and a width of 200, x 1200 becomes 1074.
    p.x = std::min(work.right - outerWidth, std::max(work.left, static_cast<LONG>(p.x)));
    p.y = std::min(work.bottom - outerHeight, std::max(work.top, static_cast<LONG>(p.y)));
    // Only the window moves. Anchor and offsets stay as they were, so a later PlaceFloatingWindow
    // starts from them again.
    SetWindowPos(record->window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SnapFloatingWindow(FloatingWindowRecord* record) {
    POINT cursor = {};
    GetCursorPos(&cursor);
    SnapFloatingWindowTo(record, cursor);
}

void SnapFloatingWindowTo(FloatingWindowRecord* record, POINT cursor) {
    if (!record || !IsLiveWindow(record->window)) return;
    // Each pending skip swallows one call, and the window stays put during it.
    if (record->dragSkip > 0) {
        record->dragSkip--;
        return;
    }
    RECT r = {};
    GetWindowRect(record->window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    // Measured from the start of the drag, not from the present position, so a snapped window
    // comes free once the cursor has moved far enough.
    int x = record->dragStartWindow.x + (cursor.x - record->dragStartCursor.x);
    int y = record->dragStartWindow.y + (cursor.y - record->dragStartCursor.y);

    const RECT area = GetFloatingArea();
    // The left edge is tested first and wins for a window near both. With the area from 10 to 1000
    // and a width of 200, x 20 snaps to 12, x 27 stays, and x 790 snaps to 798.
    if (std::abs(x - area.left) <= kSnapDistance)
        x = area.left + kSnapInset;
    else if (std::abs(x + width - area.right) <= kSnapDistance)
        x = area.right - kSnapInset - width;
    if (std::abs(y - area.top) <= kSnapDistance)
        y = area.top + kSnapInset;
    else if (std::abs(y + height - area.bottom) <= kSnapDistance)
        y = area.bottom - kSnapInset - height;
    SetWindowPos(record->window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    // Anchor to the nearest corner so the window keeps its place when the frame resizes.
    bool right = x + width / 2 > (area.left + area.right) / 2;
    bool lower = y + height / 2 > (area.top + area.bottom) / 2;
    // The addition relies on each right-hand anchor value being one above its left-hand partner.
    record->anchor = (lower ? kAnchorBottomLeft : kAnchorTopLeft) + (right ? 1 : 0);
    // The inverse of AnchoredPosition: x 798 with width 200 against a right edge of 1000 stores
    // -2. If the edge later moves to 1200, the window is placed at 998.
    record->offsetX = right ? x + width - area.right : x - area.left;
    record->offsetY = lower ? y + height - area.bottom : y - area.top;
}
