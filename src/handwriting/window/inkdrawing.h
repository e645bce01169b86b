// inkdrawing.h: every handwritten stroke on screen is drawn here: its colour
// and alpha from its flags and state, round-capped polylines, dots for
// single points, text symbols as text, the move handle of selected
// signatures and barlines, and the lasso's translucent fill.
//
// Coordinates: points are ink units; (dx, dy) is added before scaling by
// pixels per ink unit; the result is a window pixel (y down). A null target
// draws with GDI on CurrentDrawDC. UI thread; the caller holds InkStoreMutex
// while the strokes lie in a bar.
#pragma once

#include <windows.h>

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"
#include "handwriting/ink/inkediting.h"
#include "render/primitives.h"

const int32_t kMinimumDotWidth = 9;  // ink units
const COLORREF kHandwritingInkColour = RGB(48, 48, 192);
const COLORREF kHighlightInkColour = RGB(60, 110, 255);  // colour index 56

// What the drawing asks of the recogniser's symbol tables. Unset: an item's
// symbol code is its type, no text is a tuplet number, and no symbol is the
// first of its kind in a bar.
struct InkDrawingHooks {
    int32_t (*itemSymbolCode)(const StrokeItem& item) = nullptr;
    bool (*isTupletNumberText)(const InkStroke& stroke) = nullptr;
    int32_t (*symbolOrdinalInBar)(const InkBar& bar, const InkStroke& stroke) = nullptr;
};
void SetInkDrawingHooks(const InkDrawingHooks& hooks);
const InkDrawingHooks& GetInkDrawingHooks();

// The stroke being written now, which the pen input keeps; null while there
// is none. The selected bar range is the ink editing's (inkediting.h).
extern InkStroke* LiveInkStroke;

// The colour a stroke is drawn in (before alpha), for its flags and state.
COLORREF InkStrokeColour(const InkStroke& stroke, bool highlighted, COLORREF colour);
// The alpha: 32 dimmed; the given alpha highlighted or for an eraser stroke;
// three quarters of it otherwise.
int32_t InkStrokeAlpha(const InkStroke& stroke, bool highlighted, bool dimmed, int32_t alpha);

// The window pixels DrawInkStroke may cover for a stroke other than a text
// symbol: its bounds with the pen or dot width, and a highlighted symbol's
// move handle a staff space beyond them. A stroke whose reach lies outside
// the rectangle being painted is not drawn.
RECT InkStrokeReach(const InkStroke& stroke, bool highlighted, double scaleX, double scaleY,
                    double widthFactor, int32_t dx, int32_t dy);
void DrawInkStroke(InkStroke* stroke, bool highlighted, double scaleX, double scaleY, COLORREF colour,
                   bool dimmed, bool simplifyFirst, int32_t alpha, double widthFactor, GraphicsTarget* target,
                   int32_t dx, int32_t dy);
void DrawTextSymbolStroke(const InkStroke& stroke, bool highlighted, double scaleX, double scaleY,
                          COLORREF colour, bool dimmed, int32_t dx, int32_t dy);
// A lasso of three or more points as translucent polygons; shorter ones as a stroke.
void FillLassoStroke(InkStroke* stroke, double scale, bool dimmed, GraphicsTarget* target, int32_t dx,
                     int32_t dy);
// Whether the stroke still shows as handwriting in the typeset placements.
bool IsPlainHandwriting(const InkStroke& stroke);
