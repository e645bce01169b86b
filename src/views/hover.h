// hover.h: which drawn object (hit box) and which staff row lie under the
// pointer in the score view, and their marks: recoloured rectangles in the
// score view, the row's shading, and the matching place of the scanned page
// in the image strip. Editing reads HoverBox (the object the pointer is on)
// and CurrentRow (the renderer's current row). The tracking runs inside
// UpdateScoreWindow; ScoreViewPointerLeft takes the marks away. UI thread;
// every mark is drawn under GdiMutex.
#pragma once

#include <windows.h>

#include <cstdint>

#include "render/hitboxes.h"
#include "render/stafflabels.h"  // RowLabelRect: the staff labels' boxes

// A rectangle of view units (y down the page), or the pointer when x1 = y1 = -1.
struct ViewBox {
    int32_t x0, x1, y0, y1;
};

extern int32_t HoverBox;  // the hovered hit box, -1 none
// Its rectangle; with none x0 = pointer x, y0 = -pointer y (the score
// document's client pixels).
extern ViewBox HoverRect;
extern HCURSOR HoverCursor;   // arrow, size-all, size north-south or size west-east
extern uint8_t OverRowLabel;  // the pointer is on the current row's staff label
extern POINT StripFocus;      // the page-image point the strip centres on
// The hovered object's place in the strip's score units (left, right, top,
// bottom as x0, x1, y0, y1); with none x0 = the pointer's x in the score
// document's client pixels, y0 = its y in view units, x1 = y1 = -1.
extern ViewBox StripHighlight;
extern uint8_t StripPinned;  // the strip stays after the pointer left the view

// A point of the score view's client area in the score document's client
// pixels, the view standing where the score window's layout puts it.
POINT PointerInDocument(int x, int y);
// The last pointer position (score view client pixels) in view units, as the
// painter maps them: taken to the document's pixels, then through the view
// origin from the scroll positions and the strip, which it sets as it goes.
POINT PointerInViewUnits(int x, int y);

// Half the strip height in view units: the distance within which the current
// row stays current (32768 without a strip).
int RowHoldDistance();

// What the first pass found: the nearest hit box containing the point (the
// earliest of equal distances; -1 none), its distance, and the row.
struct HoverFind {
    int box;
    int best;
    int row;  // >= 0 a row, -1 none, -2 over an object outside every row
};
// The first pass over the hit boxes and the rows at a view point; sets
// HoverBox, HoverRect, StripFocus, StripHighlight and HoverCursor for a box.
// Nothing is hovered while the page image is the waiting image.
HoverFind HoverFirstPass(int vx, int vy);
// The second pass for a pointer move: a chord whose notehead is hit wins,
// then the current object, then the nearest box; sets the hover state and
// the cursor. (px, py) is the pointer in document pixels. Returns the row.
int HoverSecondPass(int px, int py, int vx, int vy, const HoverFind& first);

// The row's shading, the object and pointer marks, from the state before
// this move to the state now (under GdiMutex, which the caller holds).
struct HoverMarks {
    int32_t box;
    int32_t row;
    uint8_t overLabel;
    ViewBox rect;
    ViewBox strip;
};
HoverMarks CurrentHoverMarks(int32_t row);
void DrawScoreViewMarks(const HoverMarks& before, const HoverMarks& now);
void DrawStripMarks(const HoverMarks& before, const HoverMarks& now);

// The pointer left the score view: the marks go, the strip goes back to the
// top or is hidden, CurrentRow becomes -1 unless the strip is pinned.
void ScoreViewPointerLeft();
