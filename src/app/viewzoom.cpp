// viewzoom.cpp: zooming the active document window.
#include "app/viewzoom.h"

#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pageview.h"
#include "views/viewcoords.h"

namespace {

const int kMinPageZoomPercent = 10, kMaxPageZoomPercent = 897;
// The scroll code the panes take as "the position is already set".
const WPARAM kPositionAlreadySet = 0x8000;

// Scrolls one bar of the score pane to position and tells the pane.
void ScrollScorePaneTo(HWND pane, int bar, int position) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(pane, bar, &info, TRUE);
    SendMessageW(pane, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, kPositionAlreadySet, 1);
}

void ZoomScoreView(double factor) {
    double next = 0;
    if (!NextScoreZoom(ViewZoomState.scoreZoom, factor, &next)) return;
    RECT client{};
    GetClientRect(ScoreViewWindow, &client);
    // The score point at the pane's centre stays there.
    double centreX = (client.right / 2.0 + ScoreViewScroll.x) / ViewZoomState.scoreZoom;
    double centreY = (client.bottom / 2.0 + ScoreViewScroll.y) / ViewZoomState.scoreZoom;
    ViewZoomState.scoreFit = false;
    // Never into the handwriting zoom, whichever zoom the selector names.
    SetScoreZoom(next, true);
    ScrollScorePaneTo(ScoreViewWindow, SB_HORZ, int(centreX * next - client.right / 2.0));
    ScrollScorePaneTo(ScoreViewWindow, SB_VERT, int(centreY * next - client.bottom / 2.0));
}

}  // namespace

void SetScrollPosition(HWND window, int bar, int position) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(window, bar, &info, TRUE);
}

bool NextScoreZoom(double current, double factor, double* next) {
    double zoom = current * factor;
    if (zoom < kMinScoreZoom || zoom > kMaxScoreZoom) return false;
    *next = zoom;
    return true;
}

bool NextPageZoom(int currentPercent, double factor, int* next) {
    int percent = int(currentPercent * factor);
    if (percent < kMinPageZoomPercent || percent > kMaxPageZoomPercent) return false;
    *next = percent;
    return true;
}

HWND ZoomActiveView(double factor) {
    HWND active = reinterpret_cast<HWND>(SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0, 0));
    if (!active) return active;
    if (active == OutputChildWindow && IsLiveWindow(ScoreViewWindow)) {
        ZoomScoreView(factor);
    } else if (active == ScannedChildWindow) {
        int next = 0;
        if (NextPageZoom(ViewZoomState.pageZoomPercent, factor, &next)) {
            ViewZoomState.pageZoomPercent = next;
            ApplyPageViewZoom();
        }
    }
    return active;
}
