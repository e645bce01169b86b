// primitives.cpp: the drawing primitives on GDI and GDI+ (see primitives.h).
#include "render/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "foundation/unicode.h"
#include "foundation/viewwindows.h"

namespace gp = Gdiplus::DllExports;

// Draws lines, rectangles, ellipses, polygons and curved bands in CurrentDrawColour. Shapes given
// a GraphicsTarget go through GDI+ and leave their last error in it; the others go to
// CurrentDrawDC through GDI. Callers pass shape coordinates with y upwards, and y is negated at
// the drawing call. DrawCurrentPoint holds the end of the last line with y already negated, and it
// is kept on both routes so that connected lines can continue from it. Pens and brushes live for
// one call, except the pair that BeginFilledPath holds until EndFilledPath.
uint8_t DrawAlpha = 255;
POINT DrawCurrentPoint = {};

namespace {

// The halo behind DrawHaloText: a very light warm grey.
const COLORREF kHaloColour = RGB(246, 242, 237);

// The two objects BeginFilledPath replaced in CurrentDrawDC and the two it made.
struct FilledPathState {
    HGDIOBJ keptPen, keptBrush;
    HPEN pen;
    HBRUSH brush;
};
FilledPathState gPath;

// The coordinate limit applies only where IsUnicodeOS is false; elsewhere the clipping and
// skipping below do nothing.
bool Limited() { return !IsUnicodeOS(); }

bool InsideLimit(int v) { return v >= -kAnsiCoordinateLimit && v <= kAnsiCoordinateLimit; }

// The point primitives skip a call whose coordinates GDI cannot take.
bool PointOutsideLimit(int x, int y) { return Limited() && (!InsideLimit(x) || !InsideLimit(y)); }

// A COLORREF keeps red in its low byte while ARGB keeps blue there, so the channels are placed one
// by one: RGB(255, 128, 0) at alpha 255 becomes 0xFFFF8000.
Gdiplus::ARGB CurrentArgb() {
    return (Gdiplus::ARGB(DrawAlpha) << 24) | (Gdiplus::ARGB(GetRValue(CurrentDrawColour)) << 16) |
           (Gdiplus::ARGB(GetGValue(CurrentDrawColour)) << 8) | GetBValue(CurrentDrawColour);
}

// Success does not overwrite an earlier failure, so the caller can test the status once after a
// series of calls.
void Keep(GraphicsTarget* target, Gdiplus::GpStatus status) {
    if (status != Gdiplus::Ok) target->status = status;
}

// A GDI+ pen or brush in the current colour for one call.
class PlusPen {
public:
    PlusPen(float width, int capType) {
        gp::GdipCreatePen1(CurrentArgb(), width, Gdiplus::UnitWorld, &pen_);
        // With no pen made, the caps are skipped and get() returns null.
        if (!pen_) return;
        if (capType == kCapRoundStart || capType == kCapRoundBoth)
            gp::GdipSetPenStartCap(pen_, Gdiplus::LineCapRound);
        if (capType == kCapRoundEnd || capType == kCapRoundBoth)
            gp::GdipSetPenEndCap(pen_, Gdiplus::LineCapRound);
    }
    ~PlusPen() {
        if (pen_) gp::GdipDeletePen(pen_);
    }
    // A copy would delete the same GDI+ pen twice.
    PlusPen(const PlusPen&) = delete;
    PlusPen& operator=(const PlusPen&) = delete;
    Gdiplus::GpPen* get() const { return pen_; }

private:
    Gdiplus::GpPen* pen_ = nullptr;
};

class PlusBrush {
public:
    PlusBrush() { gp::GdipCreateSolidFill(CurrentArgb(), &brush_); }
    ~PlusBrush() {
        if (brush_) gp::GdipDeleteBrush(reinterpret_cast<Gdiplus::GpBrush*>(brush_));
    }
    PlusBrush(const PlusBrush&) = delete;
    PlusBrush& operator=(const PlusBrush&) = delete;
    Gdiplus::GpBrush* get() const { return reinterpret_cast<Gdiplus::GpBrush*>(brush_); }

private:
    Gdiplus::GpSolidFill* brush_ = nullptr;
};

// Selects a new GDI object into CurrentDrawDC for one call, then selects the
// previous one back and deletes the new one. Stock objects are not deleted.
class Selected {
public:
    Selected(HGDIOBJ object, bool owned) : object_(object), owned_(owned) {
        if (object_) previous_ = SelectObject(CurrentDrawDC, object_);
    }
    ~Selected() {
        // The old object goes back first, because GDI does not delete an object that is still
        // selected into a device context.
        if (previous_) SelectObject(CurrentDrawDC, previous_);
        if (owned_ && object_) DeleteObject(object_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HGDIOBJ object_;
    HGDIOBJ previous_ = nullptr;
    bool owned_;
};

// A width of 0 gives a line one pixel wide whatever the mapping.
HPEN SolidPen(int width) { return CreatePen(PS_SOLID, width, CurrentDrawColour); }

}  // namespace

// Trims the span from *v to *v + *len to the limit on both sides; *len may be negative, and false
// means nothing is left to draw. With a limit of 100, start -150 and length 80 become -100 and 30,
// keeping the end at -70, while length 30 ends at -120 and is refused. *v and *len may already
// have changed when false is returned.
bool ClipSpanToAnsiLimit(int* v, int* len) {
    const int L = kAnsiCoordinateLimit;
    if (*v < -L) {
        *len = *len + *v + L;
        if (*len < 0) return false;
        *v = -L;
    }
    // The mirror case: a start above the limit can reach back inside only with a negative length.
    // With a limit of 100, 150 and -80 become 100 and -30.
    if (*v > L) {
        *len = *len + *v - L;
        if (*len >= 0) return false;
        *v = L;
    }
    if (*v + *len < -L) {
        *len = -L - *v;
        if (*len >= 0) return false;
    }
    if (*v + *len > L) {
        *len = L - *v;
        if (*len < 0) return false;
    }
    return true;
}

void FillRectangleClipped(int x, int y, int w, int h, GraphicsTarget* target) {
    if (Limited() && (!ClipSpanToAnsiLimit(&x, &w) || !ClipSpanToAnsiLimit(&y, &h))) return;
    if (target) {
        PlusBrush brush;
        // GDI+ wants the top left corner and positive sizes, so negative extents are turned round
        // and the larger y becomes the top: x 10, w -4, y 5, h 3 give left 6, top -8, width 4,
        // height 3.
        Keep(target, gp::GdipFillRectangleI(target->graphics, brush.get(), std::min(x, x + w),
                                            -std::max(y, y + h), std::abs(w), std::abs(h)));
        return;
    }
    Selected pen(SolidPen(0), true);
    Selected brush(CreateSolidBrush(CurrentDrawColour), true);
    Rectangle(CurrentDrawDC, x, -y, x + w, -(y + h));
}

void DrawRectangleOutline(int x, int y, int w, int h, int width, GraphicsTarget* target) {
    if (target) {
        PlusPen pen(float(width), kCapFlat);
        Keep(target, gp::GdipDrawRectangleI(target->graphics, pen.get(), std::min(x, x + w),
                                            -std::max(y, y + h), std::abs(w), std::abs(h)));
        return;
    }
    if (Limited() && (!ClipSpanToAnsiLimit(&x, &w) || !ClipSpanToAnsiLimit(&y, &h))) return;
    Selected pen(SolidPen(width), true);
    // The stock hollow brush keeps the inside unpainted; it belongs to the system, hence owned is
    // false.
    Selected brush(GetStockObject(NULL_BRUSH), false);
    Rectangle(CurrentDrawDC, x, -y, x + w, -(y + h));
}

void DrawLineBetween(int x0, int y0, int x1, int y1, int width, int capType, GraphicsTarget* target) {
    if (target) {
        PlusPen pen(float(width), capType);
        Keep(target, gp::GdipDrawLineI(target->graphics, pen.get(), x0, -y0, x1, -y1));
    } else {
        MoveToEx(CurrentDrawDC, x0, -y0, nullptr);
        Selected pen(SolidPen(width), true);
        LineTo(CurrentDrawDC, x1, -y1);
    }
    // Recorded on both routes, since a GDI+ line does not move the position of the device context.
    DrawCurrentPoint = {x1, -y1};
}

// Continues from the end of the previous line. GDI+ is given DrawCurrentPoint as the start, while
// GDI starts at the device context's own position, so the two must be moved together.
void DrawLineToWithPen(int x, int y, int width, int capType, GraphicsTarget* target) {
    if (target) {
        PlusPen pen(float(width), capType);
        Keep(target,
             gp::GdipDrawLineI(target->graphics, pen.get(), DrawCurrentPoint.x, DrawCurrentPoint.y, x, -y));
    } else {
        // A skipped line leaves the current point where it was, and the next line starts from
        // there.
        if (PointOutsideLimit(x, y)) return;
        Selected pen(SolidPen(width), true);
        LineTo(CurrentDrawDC, x, -y);
    }
    DrawCurrentPoint = {x, -y};
}

void MoveToPoint(int x, int y, GraphicsTarget* target) {
    if (PointOutsideLimit(x, y)) return;
    DrawCurrentPoint = {x, -y};
    if (!target) MoveToEx(CurrentDrawDC, x, -y, nullptr);
}

void LineByOffset(int dx, int dy, int width) {
    if (PointOutsideLimit(dx, dy)) return;
    // The stored y is already negated, so an upward dy is subtracted: from (10, -20), an offset of
    // 5, 3 leads to (15, -23).
    POINT next = {DrawCurrentPoint.x + dx, DrawCurrentPoint.y - dy};
    Selected pen(SolidPen(width), true);
    LineTo(CurrentDrawDC, next.x, next.y);
    DrawCurrentPoint = next;
}

void DrawEllipseOutline(int cx, int cy, int r, int width, GraphicsTarget* target) {
    if (target) {
        PlusPen pen(float(width), kCapFlat);
        // The box around the circle in flipped coordinates: centre y 10 and radius 4 span -14 to
        // -6.
        Keep(target, gp::GdipDrawEllipseI(target->graphics, pen.get(), cx - r, -cy - r, 2 * r, 2 * r));
        return;
    }
    if (PointOutsideLimit(cx, cy)) return;
    Selected pen(SolidPen(width), true);
    Selected brush(GetStockObject(NULL_BRUSH), false);
    Ellipse(CurrentDrawDC, cx - r, -cy - r, cx + r, -cy + r);
}

void FillEllipse(int cx, int cy, int r, int /*density*/, GraphicsTarget* target) {
    if (target) {
        PlusBrush brush;
        Keep(target, gp::GdipFillEllipseI(target->graphics, brush.get(), cx - r, -cy - r, 2 * r, 2 * r));
        return;
    }
    if (PointOutsideLimit(cx, cy)) return;
    Selected pen(SolidPen(0), true);
    Selected brush(CreateSolidBrush(CurrentDrawColour), true);
    Ellipse(CurrentDrawDC, cx - r, -cy - r, cx + r, -cy + r);
}

// Corners lose their fraction toward zero, so 2.7 becomes 2 and -2.7 becomes -2. The GDI route
// selects no pen or brush of its own: the ones already in CurrentDrawDC paint the triangle.
void FillTriangle(float x0, float y0, float x1, float y1, float x2, float y2, GraphicsTarget* target) {
    if (target) {
        const Gdiplus::GpPoint points[3] = {
            {int(x0), -int(y0)},
            {int(x1), -int(y1)},
            {int(x2), -int(y2)}
        };
        PlusBrush brush;
        Keep(target,
             gp::GdipFillPolygonI(target->graphics, brush.get(), points, 3, Gdiplus::FillModeAlternate));
        return;
    }
    const POINT points[3] = {
        {int(x0), -int(y0)},
        {int(x1), -int(y1)},
        {int(x2), -int(y2)}
    };
    Polygon(CurrentDrawDC, points, 3);
}

// Starts a shape that EndFilledPath must finish. There is one saved state, so paths cannot be
// nested, and the colour is fixed here: changing CurrentDrawColour before the end does not affect
// the shape.
void BeginFilledPath() {
    gPath.brush = CreateSolidBrush(CurrentDrawColour);
    gPath.pen = SolidPen(0);
    gPath.keptPen = SelectObject(CurrentDrawDC, gPath.pen);
    gPath.keptBrush = SelectObject(CurrentDrawDC, gPath.brush);
    BeginPath(CurrentDrawDC);
}

void EndFilledPath() {
    EndPath(CurrentDrawDC);
    // Painting uses the selected pen and brush, so they can be put back and deleted only after
    // this call.
    StrokeAndFillPath(CurrentDrawDC);
    if (gPath.keptBrush) SelectObject(CurrentDrawDC, gPath.keptBrush);
    if (gPath.keptPen) SelectObject(CurrentDrawDC, gPath.keptPen);
    if (gPath.pen) DeleteObject(gPath.pen);
    if (gPath.brush) DeleteObject(gPath.brush);
    gPath = {};
}

// Fills a band between two curves that meet at both ends, with the ends given from left to right.
// With ends (0, 0) and (100, 0), middle (50, 30) and thickness 5, the control points have x 25 and
// 75, and y 39 for one edge and 44 for the other.
void FillCurvedBand(int x0, int y0, int xm, int ym, int x1, int y1, int thickness) {
    // The control points sit a third of the way beyond the middle of the ends,
    // and never on or outside an end, so the band never folds back on itself.
    int c1x = int(x0 / 2.0 + xm / 2.0);
    if (c1x <= x0) c1x = x0 + 1;
    int c2x = int(x1 / 2.0 + xm / 2.0);
    if (c2x >= x1) c2x = x1 - 1;
    int mid = (y0 + y1) / 2;
    // A Bezier curve gets three quarters of the way from its ends to its control points, so the
    // extra third brings its middle close to ym: 0.75 * 39 is about 29 for a wanted 30. For the
    // same reason the band is about three quarters of `thickness` at its middle.
    int cy = ym - int((ym - mid) * -0.333333333);
    int cy2 = cy + thickness;

    BeginFilledPath();
    MoveToEx(CurrentDrawDC, x0, -y0, nullptr);
    const POINT upper[3] = {
        {c1x, -cy},
        {c2x, -cy},
        {x1,  -y1}
    };
    PolyBezierTo(CurrentDrawDC, upper, 3);
    const POINT lower[3] = {
        {c2x, -cy2},
        {c1x, -cy2},
        {x0,  -y0 }
    };
    // The second curve runs back from right to left, which closes the outline at the starting
    // point.
    PolyBezierTo(CurrentDrawDC, lower, 3);
    EndFilledPath();
}

// Unlike the shapes above, x and y go to the device context as they are, without negating y. The
// text is drawn eight times, shifted by one unit in each direction, and then once on top in
// `colour`, which stays the text colour afterwards.
void DrawHaloText(int x, int y, const wchar_t* text, COLORREF colour) {
    static const POINT kHalo[8] = {
        {1,  1 },
        {-1, -1},
        {-1, 1 },
        {1,  -1},
        {0,  1 },
        {0,  -1},
        {-1, 0 },
        {1,  0 }
    };
    int count = int(wcslen(text));
    SetTextColor(CurrentDrawDC, kHaloColour);
    for (const POINT& d : kHalo) TextOutW(CurrentDrawDC, x + d.x, y + d.y, text, count);
    SetTextColor(CurrentDrawDC, colour);
    TextOutW(CurrentDrawDC, x, y, text, count);
}
