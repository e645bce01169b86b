// inkdrawing.cpp: strokes on screen (see inkdrawing.h).
#include "handwriting/window/inkdrawing.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "foundation/viewwindows.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/window/controls.h"
#include "render/fonts.h"
#include "render/textstyles.h"
#include "text/chordsymbols.h"
#include "text/textrecords.h"

namespace gp = Gdiplus::DllExports;

InkStroke* LiveInkStroke = nullptr;

namespace {

// Either hook may be unset: DrawInkStroke then treats no text as a tuplet number, and
// IsPlainHandwriting falls back to the item's own type.
InkDrawingHooks gInkDrawingHooks;

const COLORREF kTupletTextColour = RGB(128, 128, 128);
// Text styles of the renderer for the ink's text symbols.
const int kChordOverlaidStyle = 39, kTextSymbolStyle = 37, kExpressionStyle = 38;
const int32_t kClefWithoutHandle = 9, kBarlineWithoutHandle = 3;
// A clef record's kind, its first field after the common item header (as a barline's style).
const int kClefKindAt = 64;

int32_t ClampAlpha(int32_t a) { return std::clamp(a, 0, 255); }

int32_t Px(int32_t v, int32_t d, double scale) { return int32_t((v + d) * scale + 0.5); }

// Relies on the text link kinds being five consecutive values from kFirstTextLink.
bool IsTextLink(const InkStroke& s) {
    return s.link && s.link->kind >= kFirstTextLink && s.link->kind <= kFirstTextLink + 4;
}

// Reads a 32-bit field at a byte offset. A missing payload, or a field that would run past the
// size for the link's kind, gives -1, which equals neither of the "without handle" values, so
// HasMoveHandle then answers true. memcpy keeps the read valid at any alignment.
int32_t PayloadInt(const StrokeLink& link, int at) {
    if (!link.payload || at + 4 > StrokeLinkPayloadSize(link.kind)) return -1;
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(link.payload) + at, 4);
    return v;
}

// Clefs, signatures and barlines that can be dragged get a move handle.
bool HasMoveHandle(const StrokeLink& link) {
    switch (link.kind) {
    case kClefLink: return PayloadInt(link, kClefKindAt) != kClefWithoutHandle;
    case kTimeSignatureLink:
    case kKeySignatureLink: return true;
    case kBarlineLink: return PayloadInt(link, kBarlineStyleAt) != kBarlineWithoutHandle;
    }
    return false;
}

// Stroke coordinates grow downwards, while the renderer's drawing calls take y with the opposite
// sign, so the flip is made here and callers pass plain stroke-side pixels.
void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int caps, GraphicsTarget* target) {
    DrawLineBetween(x0, -y0, x1, -y1, width, caps, target);
}

// Arrows above and below the stroke's bounds that show it can be moved.
void DrawMoveHandle(const InkStroke& s, double scaleX, double scaleY, GraphicsTarget* target, int32_t dx,
                    int32_t dy) {
    // The bounds already include dx, dy and the pen width, so the x and y lambdas below only scale
    // and round.
    const int32_t sp = int32_t(PartStaffSpace(0, kCurrentInkPart));
    const InkBox b = GetStrokeBounds(s.points, s.pointCount, dx, dy, s.penWidth);
    const int32_t m = (b.left + b.right) / 2;
    const int32_t width = std::max(1, int32_t(s.penWidth * scaleY + 0.5));
    auto x = [&](double v) { return int32_t(v * scaleX + 0.5); };
    auto y = [&](double v) { return int32_t(v * scaleY + 0.5); };
    for (int dir : {-1, 1}) {
        // Each arrow starts a sixth of a staff space outside the bounds and its tip lies 0.7
        // further out. With sp 60 and top 100, the base is 90, the tip 48 and the head's ends are
        // at 75, 20 to either side; with bottom 200 they are 210, 252 and 225.
        const double base = dir < 0 ? (b.top + sp / 3.0) - sp / 2.0 : (b.bottom - sp / 3.0) + sp / 2.0;
        const double tip = base + dir * 0.7 * sp, head = base + dir * sp / 4.0;
        Line(x(m), y(base), x(m), y(tip), width, kCapRoundStart, target);
        Line(x(m), y(tip), x(m - sp / 3.0), y(head), width, kCapRoundBoth, target);
        Line(x(m), y(tip), x(m + sp / 3.0), y(head), width, kCapRoundEnd, target);
    }
}

// Calls `piece` for each run of points between pen lifts.
template <class Piece>
void ForEachPiece(const InkStroke& s, Piece&& piece) {
    uint32_t start = 0;
    // The loop runs one past the last point so that the final run is handed over too; the end test
    // comes first, so that index is never read. For A, B, lift, C the pieces are A-B and C.
    // Leading, trailing or doubled lifts make empty runs, which are skipped.
    for (uint32_t i = 0; i <= s.pointCount; i++) {
        if (i == s.pointCount || s.points[i].x == kPenLiftX) {
            if (i > start) piece(s.points + start, i - start);
            start = i + 1;
        }
    }
}

}  // namespace

void SetInkDrawingHooks(const InkDrawingHooks& hooks) { gInkDrawingHooks = hooks; }
const InkDrawingHooks& GetInkDrawingHooks() { return gInkDrawingHooks; }

// The order of the tests decides when several flags are set, and it differs between the states: a
// red eraser stroke is dark red when highlighted but white otherwise. A natural key has no
// highlighted shade of its own and takes the common one.
COLORREF InkStrokeColour(const InkStroke& s, bool highlighted, COLORREF colour) {
    if (highlighted) {
        if (s.flags & kStrokeRedInk) return RGB(124, 16, 16);
        if (s.flags & kStrokeTemplateInk) return RGB(128, 128, 255);
        if (s.flags & kStrokeEraser) return RGB(201, 202, 200);
        return kHighlightInkColour;
    }
    if (s.flags & kStrokeEraser) return RGB(255, 255, 255);
    if (s.flags & kStrokeTemplateInk) return RGB(192, 192, 224);
    if (s.flags & kStrokeNaturalKey) return RGB(192, 192, 192);
    if (s.flags & kStrokeRedInk) return RGB(224, 32, 32);
    return colour;
}

// Dimming wins over everything, including the caller's alpha. Ordinary ink gets three quarters of
// the clamped alpha, so 255 becomes 191, while highlighted and eraser strokes keep it whole.
int32_t InkStrokeAlpha(const InkStroke& s, bool highlighted, bool dimmed, int32_t alpha) {
    if (dimmed) return 32;
    if (highlighted || (s.flags & kStrokeEraser)) return ClampAlpha(alpha);
    return ClampAlpha(alpha) * 3 / 4;
}

// Gives the pixel rectangle, y downwards, that DrawInkStroke tests against the painted area, so
// anything drawn outside it may be missing after a partial repaint. Any new decoration around a
// stroke must be allowed for here.
RECT InkStrokeReach(const InkStroke& s, bool highlighted, double scaleX, double scaleY, double widthFactor,
                    int32_t dx, int32_t dy) {
    const InkBox b = GetStrokeBounds(s.points, s.pointCount, dx, dy, 0);
    const double scale = std::max(scaleX, scaleY);
    // The bounds are taken with no pen width, so the full width is added on every side. A width of
    // 20, if not below the dot minimum, with factor 1.5 and scale 0.5 gives 15, and the 4 spare
    // pixels make 19.
    double margin = std::max<int32_t>(s.penWidth, kMinimumDotWidth) * widthFactor * scale;
    // Room for the move handle, whose tips reach about 0.87 of a staff space beyond the bounds.
    if (highlighted && s.link) margin += 2 * PartStaffSpace(0, kCurrentInkPart) * scale;
    const int32_t m = int32_t(margin) + 4;
    return {int32_t(b.left * scaleX) - m, int32_t(b.top * scaleY) - m, int32_t(b.right * scaleX) + m,
            int32_t(b.bottom * scaleY) + m};
}

// Text links go to DrawTextSymbolStroke; other strokes are culled first, then drawn piece by piece
// as lines or dots. The stroke is not const because simplifying changes its points in place, and
// that happens only to strokes that pass the culling.
void DrawInkStroke(InkStroke* stroke, bool highlighted, double scaleX, double scaleY, COLORREF colour,
                   bool dimmed, bool simplifyFirst, int32_t alpha, double widthFactor, GraphicsTarget* target,
                   int32_t dx, int32_t dy) {
    if (!stroke || stroke->pointCount == 0 || !stroke->points) return;
    InkStroke& s = *stroke;
    const bool overlaid = IsOverlaidPlacement(HandwritingPlacement);
    if (IsTextLink(s)) {
        bool dim = dimmed;
        COLORREF c = colour;
        if (!highlighted && CurrentTool == kPaletteRowTool) dim = true;
        if (!highlighted && overlaid && gInkDrawingHooks.isTupletNumberText &&
            gInkDrawingHooks.isTupletNumberText(s)) {
            dim = true;
            c = kTupletTextColour;
        }
        DrawTextSymbolStroke(s, highlighted, scaleX, scaleY, c, dim, dx, dy);
        return;
    }
    // Must come before the reach is computed, so that the painted-area test sees the widened line.
    if (overlaid && s.link && s.link->kind >= kClefLink && s.link->kind <= kBarlineLink) widthFactor *= 1.5;
    const InkBox b = GetStrokeBounds(s.points, s.pointCount, dx, dy, 0);
    if (b.left * scaleX >= AreaWindowWidth() || b.right * scaleX < 1) return;
    if (!ReachesPaintedArea(CurrentDrawDC,
                            InkStrokeReach(s, highlighted, scaleX, scaleY, widthFactor, dx, dy)))
        return;
    if (simplifyFirst) SimplifyStroke(&s, CurrentStrokeMeasures());

    const COLORREF keptColour = CurrentDrawColour;
    CurrentDrawColour = InkStrokeColour(s, highlighted, colour);
    DrawAlpha = uint8_t(InkStrokeAlpha(s, highlighted, dimmed, alpha));
    const int32_t lineWidth = std::max(1, int32_t(s.penWidth * scaleY * widthFactor + 0.5));
    ForEachPiece(s, [&](const InkPoint* p, uint32_t n) {
        // A piece of one point has no segment to draw, so it becomes a dot of at least
        // kMinimumDotWidth before scaling: an ellipse above 3 pixels, otherwise a square of at
        // least 2.
        if (n == 1) {
            const int32_t k = std::max(
                1, int32_t(std::max<int32_t>(s.penWidth, kMinimumDotWidth) * scaleY * widthFactor + 0.5));
            const int32_t x = Px(p[0].x, dx, scaleX), y = Px(p[0].y, dy, scaleY);
            if (k > 3) {
                FillEllipse(x, -y, std::max(1, (k + 1) / 2), 0, target);
            } else {
                const int32_t side = std::max(2, k);
                // With y negated, the corner and the negative height cover the square downwards: y
                // 20 and side 2 span 19 to 21.
                FillRectangleClipped(x - side / 2, -(y - side / 2), side, -side, target);
            }
            return;
        }
        MoveToPoint(Px(p[0].x, dx, scaleX), -Px(p[0].y, dy, scaleY), target);
        // Each segment rounds its start, which covers the joint with the one before; only the last
        // also needs a rounded end.
        for (uint32_t i = 1; i < n; i++)
            LineToPoint(Px(p[i].x, dx, scaleX), -Px(p[i].y, dy, scaleY), lineWidth,
                        i + 1 == n ? kCapRoundBoth : kCapRoundStart, target);
    });
    if (highlighted && s.link && HasMoveHandle(*s.link) && !HasSelectedBarRange())
        DrawMoveHandle(s, scaleX, scaleY, target, dx, dy);
    // The alpha is set back to opaque rather than to its former value, so a caller's own DrawAlpha
    // does not survive this call. The handle above still uses the stroke's colour and alpha.
    DrawAlpha = 255;
    CurrentDrawColour = keptColour;
}

// Draws with GDI straight into CurrentDrawDC and does nothing without one. Dimming decides the
// strength even for highlighted text, which still keeps the highlight colour.
void DrawTextSymbolStroke(const InkStroke& s, bool highlighted, double scaleX, double scaleY, COLORREF colour,
                          bool dimmed, int32_t dx, int32_t dy) {
    if (!s.link || !s.link->payload || !CurrentDrawDC) return;
    const int32_t alpha = dimmed ? 64 : highlighted ? 255 : 176;
    const COLORREF c = highlighted ? kHighlightInkColour : colour;
    const int kind = s.link->kind;
    wchar_t text[kTextItemChars];
    if (kind == kFirstTextLink + 1) {
        // A chord symbol keeps its root, suffix and bass, not its words.
        int32_t chord[3];
        std::memcpy(chord, s.link->payload, sizeof chord);
        std::wcsncpy(text, GetChordSymbolText(chord[0], chord[1], chord[2]), kTextItemChars - 1);
    } else {
        std::wcsncpy(text, static_cast<const TextItem*>(s.link->payload)->text, kTextItemChars - 1);
    }
    // wcsncpy leaves no terminator when the source fills the space, so text that is too long is
    // cut here.
    text[kTextItemChars - 1] = 0;
    if (!text[0]) return;
    const int style = kind == kFirstTextLink + 1 && IsOverlaidPlacement(HandwritingPlacement)
                          ? kChordOverlaidStyle
                      : kind == kFirstTextLink + 2 ? kExpressionStyle
                                                   : kTextSymbolStyle;
    wchar_t face[kTextStyleFaceChars] = L"Times New Roman";
    int heightPoints = 0, widthPoints = 0, bits = 0;
    GetTextStyleFont(face, &heightPoints, &widthPoints, &bits, style);
    const int height = int(heightPoints * scaleX * 3.6 * 10 + 0.5);
    // An explicit width is passed only when the style's width differs from its height; otherwise
    // it is 0.
    const int width = widthPoints != heightPoints ? int(widthPoints * scaleX * 3.6 * 10 + 0.5) : 0;
    HFONT font = CreateScaledFont(CurrentDrawDC, face, height, width, bits, false, false);
    if (!font) return;
    const InkBox b = GetStrokeBounds(s.points, s.pointCount, dx, dy, 0);
    // GDI text has no alpha: the faded states are mixed towards white.
    auto mix = [&](int v) { return v + (255 - v) * (255 - alpha) / 255; };
    HGDIOBJ kept = SelectObject(CurrentDrawDC, font);
    const int keptMode = SetBkMode(CurrentDrawDC, TRANSPARENT);
    const UINT keptAlign = SetTextAlign(CurrentDrawDC, TA_BASELINE | TA_LEFT);
    // At alpha 176 black becomes grey 79 and at 64 it becomes 191; at 255 the colour is unchanged.
    const COLORREF keptText =
        SetTextColor(CurrentDrawDC, RGB(mix(GetRValue(c)), mix(GetGValue(c)), mix(GetBValue(c))));
    // The baseline starts at the lower left of the stroke's bounds. GDI's y grows downwards here,
    // so it is not negated.
    TextOutW(CurrentDrawDC, int(b.left * scaleX + 0.5), int(b.bottom * scaleY + 0.5), text,
             int(std::wcslen(text)));
    SetTextColor(CurrentDrawDC, keptText);
    SetTextAlign(CurrentDrawDC, keptAlign);
    SetBkMode(CurrentDrawDC, keptMode);
    // The font has to be selected out of the device context before it can be deleted.
    SelectObject(CurrentDrawDC, kept);
    DeleteObject(font);
}

// Tints the area inside a lasso through GDI+, using the target's graphics or a temporary one on
// CurrentDrawDC. With fewer than three points there is no area, so the stroke is drawn as ink
// instead.
void FillLassoStroke(InkStroke* stroke, double scale, bool dimmed, GraphicsTarget* target, int32_t dx,
                     int32_t dy) {
    if (!stroke || !stroke->points) return;
    if (stroke->pointCount < 3) {
        DrawInkStroke(stroke, false, scale, scale, kHandwritingInkColour, dimmed, false, 255, 1.0, target, dx,
                      dy);
        return;
    }
    Gdiplus::GpGraphics* g = target ? target->graphics : nullptr;
    bool own = false;
    if (!g) {
        if (!CurrentDrawDC || gp::GdipCreateFromHDC(CurrentDrawDC, &g) != Gdiplus::Ok) return;
        own = true;
    }
    gp::GdipSetSmoothingMode(g, Gdiplus::SmoothingModeAntiAlias);
    const uint32_t a = dimmed ? 16 : 32;
    const bool red = stroke->flags & kStrokeRedInk;
    // Packs alpha, red, green and blue from the top byte down: an undimmed red lasso is
    // 0x20800000, a dimmed blue one 0x10000080.
    const Gdiplus::ARGB argb = a << 24 | (red ? 128u : 0u) << 16 | (red ? 0u : 128u);
    Gdiplus::GpSolidFill* brush = nullptr;
    if (gp::GdipCreateSolidFill(argb, &brush) == Gdiplus::Ok) {
        ForEachPiece(*stroke, [&](const InkPoint* p, uint32_t n) {
            if (n < 3) return;
            std::vector<Gdiplus::GpPoint> points(n);
            for (uint32_t i = 0; i < n; i++) points[i] = {Px(p[i].x, dx, scale), Px(p[i].y, dy, scale)};
            // GDI+ closes each polygon itself. Alternate filling leaves regions enclosed an even
            // number of times empty, so a loop crossing itself can have holes.
            gp::GdipFillPolygonI(g, brush, points.data(), int(n), Gdiplus::FillModeAlternate);
        });
        gp::GdipDeleteBrush(reinterpret_cast<Gdiplus::GpBrush*>(brush));
    }
    // Only a graphics object created here is deleted; the target keeps its own.
    if (own) gp::GdipDeleteGraphics(g);
}

// Typeset or linked strokes never count, and strokes without the single-symbol flag otherwise do.
// A flagged stroke is judged by its first item's code alone, and one with no item is refused.
// Codes 35 and 38 pass, for example, while 36 and 37 do not.
bool IsPlainHandwriting(const InkStroke& s) {
    if ((s.flags & kStrokeTypeset) || s.link) return false;
    if (!(s.flags & kStrokeSingleSymbol)) return true;
    if (s.itemCount == 0 || !s.items[0]) return false;
    const StrokeItem& item = *s.items[0];
    const int32_t code = gInkDrawingHooks.itemSymbolCode ? gInkDrawingHooks.itemSymbolCode(item) : item.type;
    switch (code) {
    case 1:
    case 2:
    case 27:
    case 28:
    case 49:
    case 50: return true;
    }
    return (code >= 31 && code <= 35) || (code >= 38 && code <= 45);
}
