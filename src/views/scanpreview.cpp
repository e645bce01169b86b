// scanpreview.cpp: see scanpreview.h.
#include "views/scanpreview.h"

#include <algorithm>

#include "pages/pageimages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/staveediting.h"
#include "views/stavepage.h"

// Turns a press and drag on the scanned-page view into the rectangle to scan. A press is
// hit-tested against the current area to choose which sides follow the pointer; a drag start saves
// that area and the press point and installs the move and end routines. Each move works out the
// band afresh from the saved state and redraws it as an XOR outline. ScanPreviewArea itself
// changes when the drag ends, once the band is settled.
RECT ScanPreviewArea = {};
int PreviewHandle = kPreviewNone;
bool PreviewDragActive = false;

namespace {

const int kPreviewTolerance = 4;  // screen pixels around a side
const int kBandColour = 7, kBandXorColour = 12;

// copy, press and band are in image pixels; last is in client pixels, to tell a pointer at rest
// from one that moved.
struct PreviewDragState {
    RECT copy{};
    POINT press{};
    POINT last{};
    RECT band{};
} gPreview;

// lower < v <= upper
bool Within(double v, double lower, double upper) { return v > lower && v <= upper; }

LPCTSTR CursorOf(int handle) {
    switch (handle) {
    case kPreviewTop:
    case kPreviewBottom: return IDC_SIZENS;
    case kPreviewTopRight:
    case kPreviewBottomLeft: return IDC_SIZENESW;
    case kPreviewRight:
    case kPreviewLeft: return IDC_SIZEWE;
    case kPreviewTopLeft:
    case kPreviewBottomRight:
    case kPreviewNewArea: return IDC_SIZENWSE;
    }
    return IDC_ARROW;
}

COLORREF NearestOnView(HDC dc, COLORREF colour) {
    COLORREF nearest = GetNearestColor(dc, colour);
    return nearest == CLR_INVALID ? colour : nearest;
}

// The band as an outline in XOR mode: drawing it twice removes it.
void DrawBand(const RECT& band) {
    if (!IsLiveWindow(ScannedPageWindow)) return;
    HDC dc = GetDC(ScannedPageWindow);
    if (!dc) return;
    const double z = PageViewScale();
    // Over a pixel of colour kBandColour this pen gives kBandXorColour, because a ^ (a ^ b) is b.
    COLORREF colour =
        NearestOnView(dc, ColourTable[kBandColour]) ^ NearestOnView(dc, ColourTable[kBandXorColour]);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    int oldRop = SetROP2(dc, R2_XORPEN);
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    // Image to client pixels: at zoom 0.5 and scroll 20, image x 100 lands at 30.
    auto X = [z](LONG v) { return int(v * z) - PageViewScroll.x; };
    auto Y = [z](LONG v) { return int(v * z) - PageViewScroll.y + kPageViewHeader; };
    // Rectangle leaves out its right and bottom edges, hence the + 1.
    Rectangle(dc, X(band.left), Y(band.top), X(band.right) + 1, Y(band.bottom) + 1);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    SetROP2(dc, oldRop);
    DeleteObject(pen);
    ReleaseDC(ScannedPageWindow, dc);
}

RECT Ordered(RECT r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// Inside the image and at least 50 x 50 pixels.
RECT Settled(RECT r) {
    const LONG W = PageImageSize.width, H = PageImageSize.height;
    r.top = std::clamp<LONG>(r.top, 0, std::max<LONG>(H - 1, 0));
    r.left = std::clamp<LONG>(r.left, 0, std::max<LONG>(W - 1, 0));
    // The far sides grow first and the near sides give way if the image ends too soon. With H =
    // 400, top 380 and bottom 390, bottom becomes 399 and top then moves back to 349. An image
    // under 50 pixels high gives 0 to H - 1.
    r.bottom = std::min(std::max(r.bottom, r.top + kMinPreviewArea), std::max<LONG>(H - 1, 0));
    r.right = std::min(std::max(r.right, r.left + kMinPreviewArea), std::max<LONG>(W - 1, 0));
    if (r.bottom - r.top < kMinPreviewArea) r.top = std::max<LONG>(r.bottom - kMinPreviewArea, 0);
    if (r.right - r.left < kMinPreviewArea) r.left = std::max<LONG>(r.right - kMinPreviewArea, 0);
    return r;
}

}  // namespace

int PreviewHitTest(POINT p, double z) {
    const RECT& a = ScanPreviewArea;
    // Dividing by the zoom keeps the grab zone the same size on screen: 8 image pixels at zoom
    // 0.5. z must not be 0.
    const double t = kPreviewTolerance / z, x = p.x, y = p.y;
    const bool atTop = Within(y, a.top - t, a.top + t), atBottom = Within(y, a.bottom - t, a.bottom + t);
    const bool alongY = Within(y, a.top + t, a.bottom - t);
    const bool atLeft = Within(x, a.left - t, a.left + t), atRight = Within(x, a.right - t, a.right + t);
    const bool alongX = Within(x, a.left + t, a.right - t);
    if (atLeft && atTop) return kPreviewTopLeft;
    if (alongX && atTop) return kPreviewTop;
    if (atRight && atTop) return kPreviewTopRight;
    if (atRight && alongY) return kPreviewRight;
    if (atRight && atBottom) return kPreviewBottomRight;
    if (alongX && atBottom) return kPreviewBottom;
    if (atLeft && atBottom) return kPreviewBottomLeft;
    if (atLeft && alongY) return kPreviewLeft;
    if (x > a.left && x < a.right && y > a.top && y < a.bottom) return kPreviewInside;
    return kPreviewNone;
}

void UpdatePreviewCursor(POINT p) {
    SetCursor(LoadCursor(nullptr, CursorOf(PreviewHitTest(p, PageViewScale()))));
}

// Works from the area saved at the press plus the whole movement since, so rounding does not build
// up and a side keeps its distance from the pointer. A new rectangle may come back with left >
// right or top > bottom.
RECT PreviewBandFor(POINT p) {
    const RECT& c = gPreview.copy;
    const LONG dx = p.x - gPreview.press.x, dy = p.y - gPreview.press.y;
    RECT r = c;
    switch (PreviewHandle) {
    case kPreviewTopLeft: r.left += dx, r.top += dy; break;
    case kPreviewTop: r.top += dy; break;
    case kPreviewTopRight: r.right += dx, r.top += dy; break;
    case kPreviewRight: r.right += dx; break;
    case kPreviewBottomRight: r.right += dx, r.bottom += dy; break;
    case kPreviewBottom: r.bottom += dy; break;
    case kPreviewBottomLeft: r.left += dx, r.bottom += dy; break;
    case kPreviewLeft: r.left += dx; break;
    case kPreviewInside: OffsetRect(&r, dx, dy); break;
    case kPreviewNewArea: r = {gPreview.press.x, gPreview.press.y, p.x, p.y}; break;
    }
    const LONG W = std::max<LONG>(PageImageSize.width - 1, 0),
               H = std::max<LONG>(PageImageSize.height - 1, 0);
    r.left = std::clamp<LONG>(r.left, 0, W);
    r.right = std::clamp<LONG>(r.right, 0, W);
    r.top = std::clamp<LONG>(r.top, 0, H);
    r.bottom = std::clamp<LONG>(r.bottom, 0, H);
    return r;
}

void PreviewPress(const PaneMouseEvent& event, POINT p) {
    int handle = PreviewHitTest(p, PageViewScale());
    // A press inside the area starts a new rectangle, as one outside does; it does not move the
    // old one.
    PreviewHandle = handle == kPreviewNone || handle == kPreviewInside ? kPreviewNewArea : handle;
    if (event.flags != kPaneEventDragStart) return;
    PreviewDragActive = true;
    gPreview.copy = ScanPreviewArea;
    gPreview.press = p;
    gPreview.last = PageViewPointer();
    // PreviewBandFor reads PreviewHandle, copy and press, so these must be set before this call.
    gPreview.band = PreviewBandFor(p);
    const StaveEditHooks& hooks = GetStaveEditHooks();
    if (hooks.setDragHandlers) hooks.setDragHandlers(PreviewDragMove, PreviewDragEnd);
    DrawBand(gPreview.band);
}

void PreviewDragMove() {
    if (!PreviewDragActive) return;
    SetCursor(LoadCursor(nullptr, CursorOf(PreviewHandle)));
    POINT client = PageViewPointer();
    bool scrolled = AutoScrollPageView(client);
    if (!scrolled && client.x == gPreview.last.x && client.y == gPreview.last.y) return;
    gPreview.last = client;
    // After a scroll the old outline is not drawn again: its client position follows the current
    // scroll, so a second drawing would miss the first and leave another outline.
    if (!scrolled) DrawBand(gPreview.band);
    gPreview.band = PreviewBandFor(ClientToImage(client));
    DrawBand(gPreview.band);
}

void PreviewDragEnd() {
    if (PreviewDragActive) {
        DrawBand(gPreview.band);
        RECT band = PreviewBandFor(ClientToImage(PageViewPointer()));
        // Only a new rectangle is reordered. A side dragged past its opposite is left to Settled,
        // which pushes the far side out again.
        if (PreviewHandle == kPreviewNewArea) band = Ordered(band);
        ScanPreviewArea = Settled(band);
        if (IsLiveWindow(ScannedPageWindow)) InvalidateRect(ScannedPageWindow, nullptr, FALSE);
    }
    PreviewDragActive = false;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
}
