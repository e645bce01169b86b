// controldrawing.cpp: drawing the own-drawn controls with GDI+: a disc with a
// ring, the icon stroked twice (a light tone under a dark one), the palette
// row's tool buttons sliding out of the Palette button.
#include <windows.h>
// clang-format off
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <cmath>

#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/controls.h"
#include "render/primitives.h"

namespace {

namespace gp = Gdiplus::DllExports;

// Draws each control in layers: a disc and a faint ring if it is enabled, then its icon.
// DrawHandwritingControls picks the controls of one set and layer that reach the painted area, and
// draws them through one GDI+ graphics object made on first need; DrawHandwritingControlAt draws a
// single control without those tests. Both end in DrawControl, which combines the painter's shared
// DrawAlpha, the palette row's fade and a limit by control id into one opacity.
const int32_t kPopupAlpha = 208, kPaletteEntryAlpha = 255, kButtonAlpha = 232;
const int32_t kIconAlphaCap = 80;
const int32_t kPartButtonDiscRadius = 15;
const COLORREF kPressedDisc = RGB(157, 152, 147), kCheckedDisc = RGB(189, 183, 177),
               kDisc = RGB(252, 244, 236);
const int32_t kPaletteSlideMs = 150;

int32_t Clamp255(double v) { return std::clamp(int32_t(v), 0, 255); }

// A COLORREF keeps red in its lowest byte, GDI+ keeps blue there, so the channels are repacked.
// The alpha is clamped so that it cannot spill out of its byte.
Gdiplus::ARGB Argb(int32_t alpha, COLORREF c) {
    return Gdiplus::ARGB(uint32_t(Clamp255(alpha)) << 24 | uint32_t(GetRValue(c)) << 16 |
                         uint32_t(GetGValue(c)) << 8 | GetBValue(c));
}

// The warm grey of tone v.
COLORREF Tone(int32_t v) {
    // DrawControl can ask for tones above 255 when a control is nearly transparent. Tone 255 is
    // the plain disc colour, and 128 gives (126, 122, 118).
    v = std::clamp(v, 0, 255);
    return RGB(v * 252 / 255, v * 244 / 255, v * 236 / 255);
}

// The ranges rely on the numeric order of the ids: a new id placed inside one takes its opacity.
// The first match wins.
int32_t IdAlpha(int32_t id) {
    if (id >= kCopyControl && id <= kSecondAddPartControl) return kPopupAlpha;
    if (id >= 32 && id <= 35) return kPaletteEntryAlpha;
    return kButtonAlpha;
}

// The rectangle the control is drawn at: a tool button slides out of tool
// 25's place while the palette row opens.
RECT DrawnRect(const HandwritingControl& c, double* fade) {
    RECT r = {c.left, c.top, c.right, c.bottom};
    *fade = 1.0;
    if (!IsToolId(c.id) || !IsPaletteRowAnimating()) return r;
    const HandwritingControl* first = FindControl(kToolbarSet, kFirstTool);
    if (!first) return r;
    // Runs from 0 to 1 over the slide and is clamped there. Halfway, at 75 ms, a tool whose place
    // is 100 pixels from the first tool's is drawn 50 pixels from it.
    const double g =
        std::clamp((HandwritingClock() - PaletteRowOpenTime) / double(kPaletteSlideMs), 0.0, 1.0);
    auto mix = [g](int32_t a, int32_t b) { return int32_t(std::lround(a * (1 - g) + b * g)); };
    r = {mix(first->left, c.left), mix(first->top, c.top), mix(first->right, c.right),
         mix(first->bottom, c.bottom)};
    // The current tool keeps full opacity while the others fade in.
    if (c.id != CurrentTool) *fade = std::min(256 * g, 255.0) / 255.0;
    return r;
}

// Walks the icon's pairs of floats. Points are fractions of the rectangle; values up to kIconGrey
// are commands, which take a whole pair too, so the step is 2 throughout. Points gather in a run
// that is drawn as one line, so that its joins are round.
void StrokeIcon(Gdiplus::GpGraphics* g, const HandwritingControl& c, const RECT& r, int32_t alpha,
                COLORREF tone, int32_t a, int32_t cAlpha) {
    const float w = float(r.right - r.left), h = float(r.bottom - r.top);
    const bool live = c.enabled && !c.pressed;
    const int32_t n = (c.checked || c.pressed) ? 30 : 48;
    COLORREF colour = tone;
    Gdiplus::PointF run[64];
    int count = 0;
    auto flush = [&]() {
        if (count == 0) return;
        Gdiplus::GpPen* pen = nullptr;
        if (gp::GdipCreatePen1(Argb(alpha, colour), 2.0f, Gdiplus::UnitPixel, &pen) != Gdiplus::Ok) return;
        gp::GdipSetPenLineJoin(pen, Gdiplus::LineJoinRound);
        gp::GdipSetPenStartCap(pen, Gdiplus::LineCapRound);
        gp::GdipSetPenEndCap(pen, Gdiplus::LineCapRound);
        if (count == 1) {
            // A lone point is a dot.
            gp::GdipDrawLine(g, pen, run[0].X, run[0].Y, run[0].X + 0.5f, run[0].Y);
        } else {
            gp::GdipDrawLines(g, pen, run, count);
        }
        gp::GdipDeletePen(pen);
        count = 0;
    };
    for (const float* p = c.icon->points; p[0] != kIconEnd; p += 2) {
        if (p[0] <= kIconGrey) {
            if (p[0] == kIconPenLift) {
                flush();
            } else if (live) {
                // The run so far is drawn before the colour changes, or its earlier segments would
                // take the new colour. Disabled and pressed icons ignore colour commands and stay
                // in one tone.
                flush();
                if (p[0] == kIconNormalTone) colour = tone;
                if (p[0] == kIconBlueTint) {
                    // At opacity 232 on an unchecked button this is 11 + 48 + 48 = 107, giving
                    // RGB(107, 107, 255). It does not use the tone, so both passes draw the same
                    // blue.
                    const int32_t v = Clamp255((255 - std::min(a, cAlpha)) / 2 + 48 + n);
                    colour = RGB(v, v, 255);
                }
                if (p[0] == kIconGrey) colour = RGB(176, 176, 176);
            }
            continue;
        }
        if (count == 64) flush();
        run[count++] = {float(r.left) + p[0] * w, float(r.top) + p[1] * h};
    }
    flush();
}

void DrawControl(Gdiplus::GpGraphics* g, const HandwritingControl& c, int32_t yOffset,
                 int32_t alphaCap = 255) {
    if (!c.visible) return;
    // With an overlaid panel, part buttons that would fall in the top button row are left out.
    if (IsOverlaidPlacement(HandwritingPlacement) && c.top < kButtonGap + kButtonSize &&
        (c.id == kAddPartControl || c.id == kPartMenuControl ||
         (c.id >= kDeleteInstrumentControl && c.id <= kSecondAddPartControl)))
        return;
    // Buttons under the open palette row are skipped, as they would show through; the tools are
    // exempt because they form the row.
    if (!IsToolId(c.id) && IsCoveredByPaletteRow({c.left, c.top, c.right, c.bottom})) return;
    double fade = 1.0;
    RECT r = DrawnRect(c, &fade);
    OffsetRect(&r, 0, yOffset);
    // The painter's alpha: the overlays fade the part buttons with it.
    const int32_t a = int32_t(DrawAlpha * fade);
    // The lower of a and cAlpha counts: a popup button at DrawAlpha 255 is drawn at 208, and at
    // DrawAlpha 100 at 100.
    const int32_t cAlpha = std::min(IdAlpha(c.id), alphaCap);
    const float w = float(r.right - r.left), h = float(r.bottom - r.top);
    if (c.enabled) {
        const float radius =
            (c.id == kAddPartControl || c.id == kPartMenuControl) ? float(kPartButtonDiscRadius) : w / 2;
        const float cx = r.left + w / 2, cy = r.top + h / 2;
        const COLORREF disc = c.pressed ? kPressedDisc : c.checked ? kCheckedDisc : kDisc;
        Gdiplus::GpSolidFill* brush = nullptr;
        if (gp::GdipCreateSolidFill(Argb(std::min(a, cAlpha), disc), &brush) == Gdiplus::Ok) {
            gp::GdipFillEllipse(g, brush, cx - radius, cy - radius, 2 * radius, 2 * radius);
            gp::GdipDeleteBrush(brush);
        }
        Gdiplus::GpPen* ring = nullptr;
        // The ring lightens as the control fades: opacity 232 gives grey 71, and 48 or less gives
        // white.
        const int32_t grey = Clamp255(303 - std::min(a, cAlpha));
        if (gp::GdipCreatePen1(Argb(16, RGB(grey, grey, grey)), 1.0f, Gdiplus::UnitPixel, &ring) ==
            Gdiplus::Ok) {
            gp::GdipDrawEllipse(g, ring, cx - radius, cy - radius, 2 * radius, 2 * radius);
            gp::GdipDeletePen(ring);
        }
    }
    if (!c.icon) return;
    // Stroked at the control's own alpha: at the faint icon alpha a painted
    // backdrop would give, the icons vanish on the unpainted white area.
    const int32_t iconAlpha = c.enabled ? std::min(a, cAlpha) : std::min(a, kIconAlphaCap * 2);
    int32_t light, dark;
    if (c.enabled) {
        const int32_t extra = (c.checked || c.pressed) ? 30 : 48;
        // At opacity 232 the light tone is 23 + 48 + 48 = 119 and the dark one 71. Checked or
        // pressed lowers the light tone to 101, closer to the dark.
        light = 255 - std::min(a, cAlpha) + extra + 48;
        dark = 255 - std::min(a, cAlpha) + 48;
    } else {
        light = 192;
        dark = 160;
    }
    StrokeIcon(g, c, r, iconAlpha, Tone(light), a, cAlpha);
    // Drawn last, over the same points, so the dark tone lies on top of the light one.
    StrokeIcon(g, c, r, iconAlpha, Tone(dark), a, cAlpha);
}

// A control reaches the painted rectangle: its drawn place, the part
// buttons' disc wider than the button, the ring and the icon's pen.
bool ControlReaches(HDC dc, const HandwritingControl& c, int32_t yOffset) {
    double fade = 1.0;
    RECT r = DrawnRect(c, &fade);
    OffsetRect(&r, 0, yOffset);
    // The margin for the parts drawn outside the rectangle: a button 24 wide needs 15 - 12 + 4 = 7
    // pixels, one 40 wide just the 4 for ring and pen.
    const int32_t m = std::max<int32_t>(0, kPartButtonDiscRadius - (r.right - r.left) / 2) + 4;
    InflateRect(&r, m, m);
    return ReachesPaintedArea(dc, r);
}

}  // namespace

void DrawHandwritingControls(HDC dc, int32_t set, int32_t layerQuery, int32_t yOffset) {
    Gdiplus::GpGraphics* g = nullptr;
    bool failed = false;
    auto draw = [&](const HandwritingControl& c) {
        if (!c.visible || !ControlReaches(dc, c, yOffset)) return;
        // Nothing is created when no control needs painting, and a failed creation is not tried
        // again for the remaining controls.
        if (!g && !failed) {
            failed = gp::GdipCreateFromHDC(dc, &g) != Gdiplus::Ok;
            if (!failed) gp::GdipSetSmoothingMode(g, Gdiplus::SmoothingModeAntiAlias);
        }
        if (g) DrawControl(g, c, yOffset);
    };
    auto qualifies = [&](const HandwritingControl& c) {
        // kAllButPopups is a query that takes in several layers; other values must equal the
        // control's layer.
        return c.set == set && (layerQuery == kAllButPopups ? c.layer != kPopupLayer : c.layer == layerQuery);
    };
    // The current tool is drawn last, on top of the sliding row.
    for (int32_t i = 0; i < HandwritingControls.count; i++) {
        const HandwritingControl& c = HandwritingControls.records[i];
        if (qualifies(c) && c.id != CurrentTool) draw(c);
    }
    for (int32_t i = 0; i < HandwritingControls.count; i++) {
        const HandwritingControl& c = HandwritingControls.records[i];
        if (qualifies(c) && c.id == CurrentTool) draw(c);
    }
    if (g) gp::GdipDeleteGraphics(g);
}

// The alpha is an upper limit, not a factor: it lowers the id's own opacity but cannot raise it.
// Hidden controls and those under the palette row are still skipped by DrawControl.
void DrawHandwritingControlAt(HDC dc, const HandwritingControl& control, int32_t alpha) {
    Gdiplus::GpGraphics* g = nullptr;
    if (gp::GdipCreateFromHDC(dc, &g) != Gdiplus::Ok) return;
    gp::GdipSetSmoothingMode(g, Gdiplus::SmoothingModeAntiAlias);
    DrawControl(g, control, 0, alpha);
    gp::GdipDeleteGraphics(g);
}
