// windowfixture.h: a real handwriting window for the controls, timers and
// gestures: a top-level window of its own class whose procedure dispatches
// the handwriting timers on WM_TIMER and after every paint, as the shell's
// does; a stepped clock; parts of one header bar and one wide music bar;
// and hooks that record what the controls ask of the rest of the mode.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/palette.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/pointerhistory.h"
#include "handwriting/window/timers.h"
#include "render/scoreunits.h"

namespace windowfixture {

// A white 32-bit top-down picture that painters draw into as CurrentDrawDC,
// read back pixel by pixel. `scaled` gives it the view painter's isotropic
// mapping, in which score units reach the device at MaxDrawScale.
class Canvas {
public:
    Canvas(int w, int h, bool scaled = false) : w_(w) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        kept_ = SelectObject(dc_, bitmap_);
        std::memset(bits_, 0xFF, size_t(w) * size_t(h) * 4);
        keptDc_ = CurrentDrawDC;
        CurrentDrawDC = dc_;
        if (scaled) {
            SetMapMode(dc_, MM_ISOTROPIC);
            SetWindowExtEx(dc_, int(w * MaxDrawScale()), int(h * MaxDrawScale()), nullptr);
            SetViewportExtEx(dc_, w, h, nullptr);
        }
    }
    ~Canvas() {
        CurrentDrawDC = keptDc_;
        SelectObject(dc_, kept_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    COLORREF At(int x, int y) const {
        GdiFlush();
        const uint32_t v = bits_[size_t(y) * size_t(w_) + size_t(x)];
        return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
    }
    bool White(int x, int y) const { return At(x, y) == RGB(255, 255, 255); }
    int Grey(int x, int y) const { return GetBValue(At(x, y)); }
    // The darkest of the pixel and its neighbours above and below.
    int DarkestNear(int x, int y) const { return std::min({Grey(x, y - 1), Grey(x, y), Grey(x, y + 1)}); }

private:
    int w_;
    HDC dc_ = nullptr, keptDc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ kept_ = nullptr;
    uint32_t* bits_ = nullptr;
};

// The window's client pixels as shown (0x00RRGGBB, rows from the top).
inline std::vector<uint32_t> WindowPixels(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    uint32_t* bits = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(memory, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ kept = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, r.right, r.bottom, screen, 0, 0, SRCCOPY);
    GdiFlush();
    std::vector<uint32_t> pixels(bits, bits + size_t(r.right) * size_t(r.bottom));
    for (uint32_t& v : pixels) v &= 0xFFFFFF;
    SelectObject(memory, kept);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return pixels;
}

inline int32_t gNow = 1000;
inline std::vector<std::string> gCalls;
inline bool gRedo = false, gPlaying = false, gFormatted = false;
inline int gDigitizer = 0;
inline double gZoom = 1.0;
inline int32_t gPartAtY = -1;
// What the window's paint draws on its paint context; unset, nothing.
inline void (*gPainter)(HDC dc) = nullptr;

inline int32_t Clock() { return gNow; }
inline void Sleep(int32_t ms) { gNow += ms; }
inline void Record(const std::string& call) { gCalls.push_back(call); }
inline int Count(const std::string& call) { return int(std::count(gCalls.begin(), gCalls.end(), call)); }

inline LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (gPainter && dc) gPainter(dc);
        EndPaint(window, &ps);
        DispatchHandwritingTimers(0);
        return 0;
    }
    case WM_TIMER: DispatchHandwritingTimers(wParam); return 0;
    // The mouse as the shell routes it, the stepped clock the system's time.
    // Moves without the button are the display's own pointer passing by:
    // only the tests' moves count.
    case WM_LBUTTONDOWN:
        ResetPointerState();
        RememberPointerPosition(short(LOWORD(lParam)), short(HIWORD(lParam)));
        StartPointerHistory(-1, {short(LOWORD(lParam)), short(HIWORD(lParam)), uint32_t(gNow)});
        HandwritingPointerDown(-1, short(LOWORD(lParam)), short(HIWORD(lParam)), true);
        return 0;
    case WM_MOUSEMOVE:
        if (!(wParam & MK_LBUTTON)) return 0;
        RememberPointerPosition(short(LOWORD(lParam)), short(HIWORD(lParam)));
        HandwritingPointerMoveWithHistory(-1, {short(LOWORD(lParam)), short(HIWORD(lParam)), uint32_t(gNow)});
        return 0;
    case WM_LBUTTONUP:
        RememberPointerPosition(short(LOWORD(lParam)), short(HIWORD(lParam)));
        EndTouchGesture(-1);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class HandwritingWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        WNDCLASSW wc{};
        wc.lpfnWndProc = Procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"HandwritingWindowTest";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, L"HandwritingWindowTest", L"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                                  nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_TRUE(window_);
        HandwritingWindow = window_;
        gNow = 1000;
        gCalls.clear();
        gRedo = gPlaying = gFormatted = false;
        gDigitizer = 0;
        gZoom = 1.0;
        gPartAtY = -1;
        gPainter = nullptr;
        SetHandwritingClock(Clock, Sleep);
        HandwritingAreaHooks area;
        area.windowSize = [](int32_t* w, int32_t* h) {
            RECT r{};
            GetClientRect(HandwritingWindow, &r);
            *w = r.right;
            *h = r.bottom;
        };
        area.viewZoom = [] { return gZoom; };
        SetHandwritingAreaHooks(area);
        AreaLayoutHooks layout;
        layout.setViewZoom = [](double z) {
            gZoom = z;
            Record("zoom");
        };
        layout.armKineticTimer = [](uint32_t ms) {
            ArmHandwritingTimer(kHorizontalKineticTimer, int32_t(ms));
        };
        SetAreaLayoutHooks(layout);
        ControlHooks c;
        c.redoAvailable = [] { return gRedo; };
        c.undoAvailable = [] { return true; };
        c.playbackRunning = [] { return gPlaying; };
        c.formattedDisplayShown = [] { return gFormatted; };
        c.startPlayback = [](int32_t kind) { Record("play " + std::to_string(kind)); };
        c.stopPlayback = [] { Record("stop"); };
        c.showMessage = [](const wchar_t*) { Record("tip"); };
        c.writePreferences = [] { Record("preferences"); };
        c.renamePart = [](int32_t part) { Record("rename part " + std::to_string(part)); };
        c.selectPart = [](int32_t part) { Record("select " + std::to_string(part)); };
        c.findPartAtY = [](int32_t) {
            Record("find part");
            return gPartAtY;
        };
        c.digitizerMetric = [] { return gDigitizer; };
        SetControlHooks(c);
        PenInputHooks p;
        p.setViewZoom = [](double z) { gZoom = z; };
        p.formattedShown = [] { return gFormatted; };
        p.formattedAtEdge = [](int32_t) { return true; };
        p.turnFormattedPage = [](int32_t d) { Record("turn " + std::to_string(d)); };
        SetPenInputHooks(p);
        SetHandwritingTimerHooks({});
        HandwritingPlacement = kOverlaid;
        HandwritingViewScroll = {};
        PartLabelWidth = 64;
        InitWritingPanelHeights(600);
        ToolsInToolbar = 1;
        PlayAllParts = 1;
        TipShown = 0;
        CurrentTool = kWritingPenTool;
        SelectToolVariant = kRedInk;
        TapGuardSince = TapGuardAfter = -1;
        ResetPointerState();
        ResetScrollMomentum();
        ViewDrag = {};
        NavigatorArmed = NavigatorDragging = 0;
        std::memset(HandwritingTimerTable, 0, sizeof(HandwritingTimerTable));
        MakeParts(0);
    }
    void TearDown() override {
        gPainter = nullptr;
        MakeParts(0);
        ClearHandwritingTimers();
        SetControlHooks({});
        SetPenInputHooks({});
        SetPointerHistorySource(nullptr);
        SetHandwritingTimerHooks({});
        SetAreaLayoutHooks({});
        SetHandwritingAreaHooks({});
        SetHandwritingClock(nullptr, nullptr);
        HandwritingWindow = nullptr;
        DestroyWindow(window_);
    }
    // Parts as tall as their staves are drawn at the zoom.
    static void UsePartHeightsAsDrawn() {
        AreaLayoutHooks layout = GetAreaLayoutHooks();
        layout.partHeight = [](int32_t part) {
            return int32_t(PartGeometryHeight(part) * GetPartScale(part));
        };
        SetAreaLayoutHooks(layout);
    }
    // A committed stroke through the points appended to the bar.
    static InkStroke* Put(InkBar* bar, std::vector<InkPoint> points, bool selected = false) {
        EXPECT_TRUE(AppendStroke(uint32_t(points.size()), bar, true));
        InkStroke* s = bar->lastStroke;
        std::memcpy(s->points, points.data(), points.size() * sizeof(InkPoint));
        s->penWidth = kDefaultPenWidth;
        if (selected) s->flags |= kStrokeSelected;
        bar->committedStroke = s;
        return s;
    }
    // The stroke carries a link of the kind with an empty payload.
    static void Link(InkStroke* s, int32_t kind) {
        s->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
        s->link->kind = kind;
        s->link->payload = std::calloc(1, size_t(StrokeLinkPayloadSize(kind)));
    }
    // n parts of a header bar and a music bar 20000 units wide; part 0 current.
    static void MakeParts(int n) {
        for (int p = 0; p < TrackCount && p < kMaxInkParts; p++) ReleaseInkPartBars(NoteTracks[p]);
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]) * kMaxInkParts);
        TrackCount = n;
        for (int p = 0; p < n; p++) {
            for (int b = 0; b < 2; b++) ASSERT_TRUE(InsertBar(nullptr, false, p, false, false));
            NoteTracks[p].lastBar->width = 20000;
        }
        CurrentInkPart = n > 0 ? 0 : -1;
        UpdateHandwritingScrollExtents();
        PlaceWritingPanel();
        BuildHandwritingControls();
    }
    void Resize(int width, int height) {
        SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        BuildHandwritingControls();
    }
    // The centre of a control.
    static POINT Centre(int32_t set, int32_t id) {
        RECT r{};
        EXPECT_TRUE(GetControlRect(set, id, &r));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // A mouse press and release at (x, y), held for `ms` with the window's
    // timers and paints delivered meanwhile.
    static void Click(POINT p, int32_t ms = 50) {
        HandwritingPointerDown(-1, p.x, p.y, true);
        Advance(ms);
        EndTouchGesture(-1);
    }
    // Steps the clock and lets the window dispatch what came due, as a paint does.
    static void Advance(int32_t ms) {
        gNow += ms;
        InvalidateRect(HandwritingWindow, nullptr, FALSE);
        UpdateWindow(HandwritingWindow);
    }
    static const HandwritingPaletteEntry* PaletteEntry(int32_t code) {
        for (const HandwritingPaletteEntry* e = HandwritingPalette; e->code; e++)
            if (e->code == code) return e;
        return nullptr;
    }
    // The window point of a palette entry's middle in the tool bands' rows,
    // its row scrolled to show it.
    static POINT PaletteEntryPoint(int32_t code, const ToolBandRows& rows) {
        const HandwritingPaletteEntry* e = PaletteEntry(code);
        EXPECT_TRUE(e);
        if (!e) return {};
        PaletteRowState& row = PaletteRows[e->row - 1];
        if (e->right - row.scroll > AreaWindowWidth() - kPaletteArrowWidth ||
            e->left - row.scroll < kPaletteArrowWidth)
            SetPaletteRowScroll(e->row - 1, e->left - 200, true);
        const int32_t y = e->row == 1 ? rows.top : rows.bottom;
        return {(e->left + e->right) / 2 - row.scroll, y + kButtonSize / 2};
    }
    // A palette symbol taken out of its row towards the staff with the mouse,
    // then carried to `to` and let go.
    void DragOut(POINT entry, POINT to) const {
        const auto send = [&](UINT message, POINT p) {
            gNow += 20;
            SendMessageW(window_, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(p.x, p.y));
        };
        const int32_t towards = to.y > entry.y ? 10 : -10;
        send(WM_LBUTTONDOWN, entry);
        POINT p = entry;
        for (int i = 0; i < 4; i++) {
            p.y += towards;
            send(WM_MOUSEMOVE, p);
        }
        const POINT from = p;
        for (int i = 1; i <= 8; i++)
            send(WM_MOUSEMOVE, {from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8});
        send(WM_LBUTTONUP, to);
    }
    HWND window_ = nullptr;
};

}  // namespace windowfixture
