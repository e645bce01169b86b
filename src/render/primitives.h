// primitives.h: the one family of shapes every window and the printer draw
// with. Each primitive draws either anti-aliased through GDI+ on a given
// GraphicsTarget or with plain GDI on CurrentDrawDC, in CurrentDrawColour.
//
// Coordinates are device units with y pointing up: every y is negated before
// it reaches GDI or GDI+. "width" is a pen width (0 = one pixel on GDI);
// "target" is a GraphicsTarget or null for GDI. Pens and brushes are made for
// one call and deleted at once; nothing is cached.
//
// Where the compatibility layer runs its ANSI branch (IsUnicodeOS false) GDI
// coordinates are limited to -16383..16383: point primitives then skip a call
// whose coordinates lie outside, rectangles are clipped to the range.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <cstdint>

#include "foundation/directiontables.h"

// A GDI+ Graphics made from a device context by the painter that owns it,
// and the last status other than Ok that a drawing call on it returned.
struct GraphicsTarget {
    Gdiplus::GpGraphics* graphics;
    Gdiplus::GpStatus status;
};

// Alpha of GDI+ pens and brushes (GDI ignores it); 255 until a painter changes it.
extern uint8_t DrawAlpha;
// The end of the last move-to or line-to on either kind of target, y already
// negated (GDI device space). GDI+ has no current position of its own.
extern POINT DrawCurrentPoint;

const int kAnsiCoordinateLimit = 16383;

// Line end caps of DrawLineBetween and DrawLineToWithPen on GDI+.
enum LineCapType { kCapFlat = 0, kCapRoundStart = 1, kCapRoundEnd = 2, kCapRoundBoth = 3 };

void FillRectangleClipped(int x, int y, int w, int h, GraphicsTarget* target);
void DrawRectangleOutline(int x, int y, int w, int h, int width, GraphicsTarget* target);
void DrawLineBetween(int x0, int y0, int x1, int y1, int width, int capType, GraphicsTarget* target);
void DrawLineToWithPen(int x, int y, int width, int capType, GraphicsTarget* target);
// With a target only DrawCurrentPoint changes; the device context is left alone.
void MoveToPoint(int x, int y, GraphicsTarget* target);
// GDI only: a line from DrawCurrentPoint by (dx, dy).
void LineByOffset(int dx, int dy, int width);
void DrawEllipseOutline(int cx, int cy, int r, int width, GraphicsTarget* target);
// density is accepted for the callers' sake and not used.
void FillEllipse(int cx, int cy, int r, int density, GraphicsTarget* target);
// On GDI with the pen and brush the caller has selected into CurrentDrawDC.
void FillTriangle(float x0, float y0, float x1, float y1, float x2, float y2, GraphicsTarget* target);
// GDI only: a path filled and outlined in CurrentDrawColour between the two calls.
void BeginFilledPath();
void EndFilledPath();
// GDI only: the filled shape of a slur or tie from (x0, y0) over (xm, ym) to
// (x1, y1), two Bezier curves `thickness` apart.
void FillCurvedBand(int x0, int y0, int xm, int ym, int x1, int y1, int thickness);
// GDI only: the text in `colour` over a light halo drawn at its eight
// neighbours. x and y go to TextOutW unchanged (no negation); background mode
// and font are the caller's.
void DrawHaloText(int x, int y, const wchar_t* text, COLORREF colour);

// The everyday names of the family.
inline void LineBetweenPoints(int x0, int y0, int x1, int y1, int width, int capType,
                              GraphicsTarget* target) {
    DrawLineBetween(x0, y0, x1, y1, width, capType, target);
}
inline void LineToPoint(int x, int y, int width, int capType, GraphicsTarget* target) {
    DrawLineToWithPen(x, y, width, capType, target);
}
inline void FillBox(int x, int y, int w, int h, GraphicsTarget* target) {
    FillRectangleClipped(x, y, w, h, target);
}
inline void FrameBox(int x, int y, int w, int h, int width, GraphicsTarget* target) {
    DrawRectangleOutline(x, y, w, h, width, target);
}

// Clips one axis of a rectangle (start v, signed length len) to the ANSI
// coordinate range; false when nothing of it is left to draw.
bool ClipSpanToAnsiLimit(int* v, int* len);
