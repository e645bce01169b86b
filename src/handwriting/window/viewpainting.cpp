// viewpainting.cpp: the handwriting area's painters (see viewpainting.h).
#include "handwriting/window/viewpainting.h"

#include <algorithm>

#include "foundation/pagedraw.h"
#include "foundation/regiontextures.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/formattedview.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/panelink.h"
#include "render/primitives.h"

// Paints the handwriting window in layers: tiled textures at the back, then the score area, the
// writing panel and its scroll chevrons, or the formatted display in place of the score. The
// background painter covers the full height, so it has to run before the others. Painters draw
// through the shared CurrentDrawDC and turn the scroll positions into window offsets, while parts
// owned elsewhere are reached through gViewPaintHooks and skipped when unset. Painting also drives
// state: playback can move the scroll before the bars are drawn, and a running panel animation
// invalidates the window to get its next frame.
RECT HandwritingPlaybackMarker{};
RECT FormattedPlaybackMarker{};
POINT FormattedScroll{};
// Clock value at which playback began; PlaybackTime measures from it.
int32_t PlaybackStartTime = 0;
uint8_t FormattedDisplayPending = 0;

namespace {

ViewPaintHooks gViewPaintHooks;
// Whether the previous panel paint was part of an animation; it buys one more paint after the
// animation ends.
bool gAnimatedLastPaint = false;

const int32_t kToolBands = 2 * kButtonSize;
const int32_t kIndicatorInset = 8, kIndicatorWidth = 3;
// The halo is drawn under the arm with the same end points, so (6 - 3) / 2 = 1.5 units of it show
// on each side.
const int32_t kChevronHaloWidth = 6, kChevronWidth = 3, kChevronDot = 2;
const int32_t kBusyOuter = 32, kBusyInner = 24;

bool ViewHasCurrentPart() { return CurrentInkPart >= 0 && CurrentInkPart < InkPartCount(); }
// An all-zero rectangle stands for no marker; one nonzero edge is enough to count as set.
bool IsSet(const RECT& r) { return r.left || r.top || r.right || r.bottom; }

// Elapsed clock time when playback runs in the given mode, otherwise -1. Callers use the sign
// alone to tell whether their own display is playing.
int32_t PlaybackTime(int32_t mode) {
    if (!gViewPaintHooks.playbackMode || gViewPaintHooks.playbackMode() != mode) return -1;
    // Masking to 31 bits keeps the result non-negative and correct across the clock's wrap: a
    // start of 0x7FFFFFF0 and a clock of 0x10 give 0x20, that is 32.
    return int32_t(uint32_t(HandwritingClock() - PlaybackStartTime) & 0x7FFFFFFF);
}

// Tiles a texture over rows [top, bottom) of the picture, its first tile at (x0, y0).
void TileTexture(const BITMAPINFO* texture, int32_t width, int32_t top, int32_t bottom, int32_t x0,
                 int32_t y0) {
    // A missing texture or DC or an empty band draws nothing, so callers may pass splits that
    // leave one side without rows.
    HDC dc = CurrentDrawDC;
    if (!texture || !dc || bottom <= top) return;
    const int32_t tw = texture->bmiHeader.biWidth, th = std::abs(texture->bmiHeader.biHeight);
    if (tw <= 0 || th <= 0) return;
    const int saved = SaveDC(dc);
    // Only the tiles reaching the painted rectangle are copied, on the same grid.
    RECT painted{0, top, width, bottom}, box{};
    // Narrows the band to what is really being repainted. If the clip box can't be had, the whole
    // band stays in place, which costs time but leaves no gap.
    if (IntersectClipRect(dc, 0, top, width, bottom) == NULLREGION)
        painted = {};
    else if (GetClipBox(dc, &box) > NULLREGION)
        painted = box;
    if (painted.right > painted.left)
        for (int32_t y = y0; y < std::min<int32_t>(bottom, painted.bottom); y += th) {
            // Tiles above the painted rows are stepped over rather than the start being moved, so
            // a partial repaint lands on the same grid as a full one and shows no seam.
            if (y + th <= painted.top) continue;
            for (int32_t x = x0; x < std::min<int32_t>(width, painted.right); x += tw)
                if (x + tw > painted.left)
                    StretchDIBits(dc, x, y, tw, th, 0, 0, tw, th, DibPixels(texture), texture, DIB_RGB_COLORS,
                                  SRCCOPY);
        }
    // Also drops the clip set above, which would otherwise cut off later drawing.
    RestoreDC(dc, saved);
}

// Without a texture the default period is returned, so the tile start can still be computed;
// TileTexture then draws nothing.
int32_t TileOf(const BITMAPINFO* texture, bool vertical) {
    if (!texture) return kRegionTexturePeriod;
    return vertical ? std::abs(texture->bmiHeader.biHeight) : texture->bmiHeader.biWidth;
}

// With shiftY the pattern moves with the vertical scroll; without it the first tile row stays
// fixed at the band's top, and only x follows the scroll.
void TileScrolled(const BITMAPINFO* texture, int32_t width, int32_t top, int32_t bottom, int32_t sx,
                  int32_t sy, bool shiftY) {
    const int32_t x0 = TextureTileStart(sx, TileOf(texture, false));
    const int32_t y0 = shiftY ? top + TextureTileStart(sy, TileOf(texture, true)) : top;
    TileTexture(texture, width, top, bottom, x0, y0);
}

// Device pixels for its scope: the area painter runs under the view's
// scaled mapping (for the typeset score), the lines here are in pixels.
class PixelMapping {
public:
    // If SaveDC fails, saved_ is 0: the mapping is left as it was and the destructor restores
    // nothing.
    explicit PixelMapping(HDC dc) : dc_(dc), saved_(dc ? SaveDC(dc) : 0) {
        if (!saved_) return;
        SetMapMode(dc_, MM_TEXT);
        SetWindowOrgEx(dc_, 0, 0, nullptr);
        SetViewportOrgEx(dc_, 0, 0, nullptr);
    }
    ~PixelMapping() {
        if (saved_) RestoreDC(dc_, saved_);
    }
    PixelMapping(const PixelMapping&) = delete;
    PixelMapping& operator=(const PixelMapping&) = delete;

private:
    HDC dc_;
    int saved_;
};

// A vertical line at a marker's left edge, from its top to its bottom; the
// marker moved by (dx, dy) into window pixels.
void DrawPlaybackLine(RECT marker, int32_t dx, int32_t dy) {
    // The marker is passed by value, so the caller's stored rectangle stays in its own
    // coordinates.
    OffsetRect(&marker, dx, dy);
    PixelMapping pixels(CurrentDrawDC);
    const COLORREF kept = CurrentDrawColour;
    SetDrawColour(kPlaybackLineColour);
    DrawAlpha = kPlaybackLineAlpha;
    Gdiplus::GpGraphics* g = nullptr;
    if (Gdiplus::DllExports::GdipCreateFromHDC(CurrentDrawDC, &g) == Gdiplus::Ok) {
        Gdiplus::DllExports::GdipSetSmoothingMode(g, Gdiplus::SmoothingModeAntiAlias);
        GraphicsTarget target{g, Gdiplus::Ok};
        // The drawing primitives take y upwards, hence the negated window coordinates here and in
        // the other painters.
        DrawLineBetween(marker.left, -marker.top, marker.left, -marker.bottom, 2, kCapRoundBoth, &target);
        Gdiplus::DllExports::GdipDeleteGraphics(g);
    }
    // Alpha goes back to opaque, not to an earlier value, while the colour is put back as it was
    // found.
    DrawAlpha = 255;
    CurrentDrawColour = kept;
}

// Two arms run from the tip at the middle of one side to the corners of the opposite side. It
// leaves CurrentDrawColour changed; the caller restores it.
void DrawChevron(const RECT& box, bool left, COLORREF arm, GraphicsTarget* target) {
    const int32_t midY = (box.top + box.bottom) / 2;
    const int32_t tipX = left ? box.left : box.right, innerX = left ? box.right : box.left;
    const struct {
        COLORREF colour;
        int32_t width;
    } layers[] = {
        {kChevronHalo, kChevronHaloWidth},
        {arm,          kChevronWidth    }
    };
    // Both halo arms are finished before the coloured ones, so the halo never covers the join at
    // the tip.
    for (const auto& layer : layers) {
        CurrentDrawColour = layer.colour;
        DrawLineBetween(tipX, -midY, innerX, -box.top, layer.width, kCapRoundBoth, target);
        DrawLineBetween(tipX, -midY, innerX, -box.bottom, layer.width, kCapRoundBoth, target);
    }
    CurrentDrawColour = arm;
    FillEllipse(tipX, -midY, kChevronDot, 0, target);
}

}  // namespace

// Copies the whole set, so a hook left null in the argument is switched off even if it was set
// before.
void SetViewPaintHooks(const ViewPaintHooks& hooks) { gViewPaintHooks = hooks; }
const ViewPaintHooks& GetViewPaintHooks() { return gViewPaintHooks; }

int32_t TextureTileStart(int32_t scroll, int32_t tile) {
    if (tile <= 0) return 0;
    // The second modulo makes the remainder non-negative for negative scrolls, so the start lies
    // in -(tile - 1) to 0 and the first tile covers the edge. With a tile of 256, scroll 0 gives
    // -1, scroll 255 gives 0 and scroll -2 gives -255.
    const int32_t r = ((scroll + 1) % tile + tile) % tile;
    return -r;
}

int32_t PaintedPanelTop() {
    switch (HandwritingPlacement) {
    case kPanelAtTop: return kToolbarStripHeight;
    case kPanelAtBottom: return AreaWindowHeight() - CurrentPanelHeight();
    }
    // May be negative, which the background painter takes as no overlaid panel.
    return OverlaidPanelTop;
}

int32_t PaintedPanelHeight() {
    int32_t h = WritingPanelHeight();
    if (HandwritingPlacement == kPanelAtTop) h += kToolbarStripHeight;
    if (IsOverlaidPlacement(HandwritingPlacement)) h += kToolBands;
    return h;
}

// Tells whether the current part has scrolled so far up that its chevrons would run into the
// toolbar. Outside the overlaid placements, or when the part's extent is unknown, they are not
// hidden.
bool ScrollChevronsHidden() {
    if (!IsOverlaidPlacement(HandwritingPlacement) || !ViewHasCurrentPart()) return false;
    const AreaLayoutHooks layout = GetAreaLayoutHooks();
    int32_t top = 0, bottom = 0;
    if (!layout.partVerticalExtent || !layout.partVerticalExtent(CurrentInkPart, &top, &bottom)) return false;
    const int32_t h = WritingPanelHeight();
    // The same offset DrawScrollChevrons uses, so the test matches where the boxes are drawn: a
    // panel height of 320 gives 160 - 10 = 150.
    const int32_t d = h / 2 - h / 32;
    return top - HandwritingViewScroll.y + d + ScrollChevronBoxes[0].top < ToolbarMiddleBox.bottom;
}

void PaintHandwritingBackground(int32_t width, int32_t height) {
    const int32_t sx = HandwritingViewScroll.x, sy = HandwritingViewScroll.y;
    // The formatted display scrolls by its own position and has no panel, so it takes over the
    // whole background whatever the placement.
    auto formatted = GetControlHooks().formattedDisplayShown;
    if (formatted && formatted()) {
        TileScrolled(ScoreRegionTexture, width, 0, height, FormattedScroll.x, FormattedScroll.y, true);
        return;
    }
    switch (HandwritingPlacement) {
    case kPanelAtTop: {
        const int32_t split = CurrentPanelHeight() + kToolbarStripHeight;
        TileScrolled(InputRegionTexture, width, 0, std::min(split, height), sx, sy, true);
        TileScrolled(ScoreRegionTexture, width, split, height, sx, sy, false);
        break;
    }
    case kPanelAtBottom: TileScrolled(ScoreRegionTexture, width, 0, height, sx, sy, true); break;
    default:
        if (ViewHasCurrentPart() && OverlaidPanelTop >= 0) {
            // A panel top below the window clamps to the height; the input band is then empty and
            // the score texture fills everything.
            const int32_t split = std::clamp<int32_t>(OverlaidPanelTop, 0, height);
            TileScrolled(ScoreRegionTexture, width, 0, split, sx, sy, true);
            TileScrolled(InputRegionTexture, width, split, height, sx, sy, true);
        } else {
            TileScrolled(ScoreRegionTexture, width, 0, height, sx, sy, true);
        }
    }
}

// The view rectangle has left as the negated scroll but top as the scroll itself, less the panel
// and toolbar strip when those stand above the score. Content y is therefore at window y -
// view.top.
void PaintHandwritingArea(int32_t width, int32_t /*height*/) {
    RECT view{};
    view.left = -HandwritingViewScroll.x;
    view.right = view.left + width;
    view.top = HandwritingViewScroll.y;
    if (HandwritingPlacement == kPanelAtTop) view.top -= CurrentPanelHeight() + kToolbarStripHeight;
    view.bottom = view.top + HandwritingVisibleHeight();

    const int32_t time = PlaybackTime(2);
    if (time >= 0 && gViewPaintHooks.followPlaybackMarker) {
        // Must run before the marker is read, since the hook is given the time to place it.
        gViewPaintHooks.followPlaybackMarker(time);
        const RECT& m = HandwritingPlaybackMarker;
        const int32_t sx = HandwritingViewScroll.x;
        // Jumps when the marker enters the right sixth or leaves through the left one. With a
        // width of 1200 and scroll 0, a left edge past 1000 triggers it, and the new scroll aims
        // to put the marker 200 from the left.
        if (IsSet(m) && (m.left > sx + width - width / 6 || m.right < sx + width / 6)) {
            // Stops a running fling, which would otherwise carry the view away from the marker.
            KineticSpeedX = 0;
            KineticLastTick = HandwritingClock();
            SetHandwritingScrollX(m.left - width / 6);
            // The bars and the line below use this rectangle, so it has to follow the new scroll
            // in the same paint.
            view.left = -HandwritingViewScroll.x;
            view.right = view.left + width;
        }
    }
    // Drawn before the playback line, so the line lies over the bars.
    if (gViewPaintHooks.drawTypesetBars) gViewPaintHooks.drawTypesetBars(view);
    // The marker is in content pixels: the view's corner is the scroll.
    if (IsSet(HandwritingPlaybackMarker)) DrawPlaybackLine(HandwritingPlaybackMarker, view.left, -view.top);

    const bool moving = GestureState >= 3 || KineticSpeedX != 0 || VerticalVelocity != 0 ||
                        (gViewPaintHooks.scrollIndicatorOpen && gViewPaintHooks.scrollIndicatorOpen());
    if (InkPartCount() > 0 && moving) {
        const int32_t visible = HandwritingVisibleHeight();
        const int32_t content = gViewPaintHooks.contentHeight ? gViewPaintHooks.contentHeight() : 0;
        // At least 1, so an empty view does not divide by zero. With 600 visible, 1400 of content
        // and scroll 700, the indicator spans 700 / 2000 = 0.35 to 1300 / 2000 = 0.65.
        const double total = std::max(1, visible + content);
        DrawVerticalScrollIndicator(AreaWindowHeight(), width, 0, HandwritingViewScroll.y / total,
                                    AreaWindowHeight(),
                                    std::min(1.0, (visible + HandwritingViewScroll.y) / total));
    }
}

void DrawScrollChevrons(int32_t panelTop) {
    if (!ViewHasCurrentPart() || ScrollChevronsHidden() || !CurrentDrawDC) return;
    const int32_t h = WritingPanelHeight();
    const int32_t d = h / 2 - h / 32;
    Gdiplus::GpGraphics* g = nullptr;
    if (Gdiplus::DllExports::GdipCreateFromHDC(CurrentDrawDC, &g) != Gdiplus::Ok) return;
    Gdiplus::DllExports::GdipSetSmoothingMode(g, Gdiplus::SmoothingModeAntiAlias);
    GraphicsTarget target{g, Gdiplus::Ok};
    const COLORREF kept = CurrentDrawColour;
    for (int side = 0; side < 2; side++) {
        RECT box = ScrollChevronBoxes[side];
        OffsetRect(&box, 0, d + panelTop);
        RECT reach = box;
        // The strokes and the tip's dot reach outside the box, so the test uses a margin of 6 + 2
        // = 8; otherwise a repaint touching just the halo would skip the chevron.
        InflateRect(&reach, kChevronHaloWidth + kChevronDot, kChevronHaloWidth + kChevronDot);
        if (!ReachesPaintedArea(CurrentDrawDC, reach)) continue;
        // Left is active once scrolled, right while content remains beyond the window: content
        // 3000 wide in a 1200 window keeps it active up to scroll 1799.
        const bool canScroll = side == 0 ? HandwritingViewScroll.x > 0
                                         : HandwritingViewScroll.x < ContentWidth - AreaWindowWidth();
        DrawChevron(box, side == 0, canScroll ? kChevronActive : kChevronInactive, &target);
    }
    CurrentDrawColour = kept;
    Gdiplus::DllExports::GdipDeleteGraphics(g);
}

void PaintWritingPanel(int32_t width, int32_t panelHeight) {
    // One time for the whole frame: the bands are drawn as the slide stands
    // when the paint starts, and that same time decides whether another paint
    // follows. Read again at the end, a paint slower than what is left of the
    // slide (the palette's rows are many smoothed strokes) would end the loop
    // with the bands left half slid in and faint.
    const int32_t now = HandwritingClock();
    const int32_t top = PaintedPanelTop();
    // In this placement the background has put the score texture over the full window, so the
    // panel lays its own on top first.
    if (HandwritingPlacement == kPanelAtBottom)
        TileScrolled(InputRegionTexture, width, top, top + panelHeight, HandwritingViewScroll.x, 0, false);
    const NoteTrack* track = InkPartCount() > 0 ? InkPartAt(kCurrentInkPart) : nullptr;
    if (track && track->firstBar) {
        const int32_t staves = track->firstBar->staffCount;
        // Entry 0 of the shared table is set to the first bar's staff count before the ink and
        // staves are painted; a count of 0 leaves the previous geometry.
        if (staves != 0) InitPartStaffGeometry(&PartStaffGeometryTable[0], 0, 0, staves);
        PaintPanelInk(-top, -HandwritingViewScroll.x, now);
        // Overlaid, the typeset overlay draws the staves; until it is
        // installed the panel draws its own there too.
        if (!IsOverlaidPlacement(HandwritingPlacement) || !gViewPaintHooks.drawTypesetBars)
            DrawPanelStaves(-HandwritingViewScroll.x, -top);
    } else {
        // No ink is painted on this path, so the flag is cleared here rather than keeping a value
        // from an earlier paint.
        InkOverflowFlag = 0;
    }
    DrawScrollChevrons(top);

    // Short animations: while a tool band slides or the palette row opens
    // every paint asks for the next, and one more follows the end.
    const bool animating =
        CurrentToolBandSlide(now).running ||
        (PaletteRowOpen && now - PaletteRowOpenTime < kToolSlideMs && now >= PaletteRowOpenTime);
    if ((animating || gAnimatedLastPaint) && HandwritingWindow && IsWindow(HandwritingWindow))
        InvalidateRect(HandwritingWindow, nullptr, FALSE);
    // Stored after the test above, which needs the previous value. The first paint after the end
    // still sees true and asks for one more; that one sees false and the loop stops.
    gAnimatedLastPaint = animating;
}

void PaintFormattedDisplay(int32_t width, int32_t height) {
    RECT view{};
    view.left = -FormattedScroll.x;
    // The page starts below the toolbar strip: at scroll 0 the top is minus the strip's height, so
    // page y 0 falls just under it.
    view.top = FormattedScroll.y - kToolbarStripHeight;
    view.right = width - FormattedScroll.x;
    view.bottom = view.top + height;
    const int32_t time = PlaybackTime(1);
    if (time >= 0 && gViewPaintHooks.followFormattedPosition) gViewPaintHooks.followFormattedPosition(time);
    if (gViewPaintHooks.drawFormattedPages) gViewPaintHooks.drawFormattedPages(view);
    // While the display is pending, the busy mark takes the place of the playback line.
    if (FormattedDisplayPending) {
        // In window pixels: under the view's scaled mapping the mark would
        // shrink into the top-left corner.
        PixelMapping pixels(CurrentDrawDC);
        const COLORREF kept = CurrentDrawColour;
        SetDrawColour(7);
        FillEllipse(width / 2, -(height / 2), kBusyOuter, 0, nullptr);
        // The smaller ellipse over the larger one leaves a ring.
        SetDrawColour(0);
        FillEllipse(width / 2, -(height / 2), kBusyInner, 0, nullptr);
        CurrentDrawColour = kept;
    } else if (IsSet(FormattedPlaybackMarker)) {
        // The marker is in pixels of the page, whose corner the display scrolls.
        DrawPlaybackLine(FormattedPlaybackMarker, -FormattedScroll.x,
                         kToolbarStripHeight - FormattedScroll.y);
    }
    // The indicators are left out while this display plays.
    if (time < 0) DrawFormattedScrollIndicators(width, height);
}

// The fractions are positions along the track, which is inset at both ends. A height of 616 gives
// a span of 600, so 0.35 to 0.65 from top 0 runs from 218 to 398.
void DrawVerticalScrollIndicator(int32_t height, int32_t x, int32_t top, double fractionTop,
                                 int32_t /*height2*/, double fractionBottom) {
    if (!CurrentDrawDC) return;
    PixelMapping pixels(CurrentDrawDC);
    const COLORREF kept = CurrentDrawColour;
    CurrentDrawColour = kScrollIndicatorColour;
    const int32_t span = height - 2 * kIndicatorInset;
    const int32_t y0 = int32_t(top + fractionTop * span + kIndicatorInset);
    const int32_t y1 = int32_t(top + fractionBottom * span + kIndicatorInset);
    Gdiplus::GpGraphics* g = nullptr;
    if (Gdiplus::DllExports::GdipCreateFromHDC(CurrentDrawDC, &g) == Gdiplus::Ok) {
        GraphicsTarget target{g, Gdiplus::Ok};
        DrawLineBetween(x - kIndicatorInset, -y0, x - kIndicatorInset, -y1, kIndicatorWidth, kCapRoundBoth,
                        &target);
        Gdiplus::DllExports::GdipDeleteGraphics(g);
    }
    CurrentDrawColour = kept;
}

// Forgets the last animated paint, so the next panel paint requests another only if an animation
// is running then.
void ResetRepaintLoop() { gAnimatedLastPaint = false; }
