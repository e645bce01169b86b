// scanpreview.h: the area to scan marked on a scanner's preview in the
// scanned-page view: its hit tests and cursors, the rubber band while it is
// dragged, and the final rectangle, which stays inside the preview image and
// at least 50 x 50 pixels. UI thread.
#pragma once

#include <windows.h>

#include "views/paneevent.h"

// The area in preview image pixels; the scanning code reads it.
extern RECT ScanPreviewArea;
// What a press took: 0 none, 1 top-left corner, 2 top edge, 3 top-right
// corner, 4 right edge, 5 bottom-right corner, 6 bottom edge, 7 bottom-left
// corner, 8 left edge, 9 inside, 10 a new rectangle.
enum PreviewHandleKind {
    kPreviewNone = 0,
    kPreviewTopLeft = 1,
    kPreviewTop = 2,
    kPreviewTopRight = 3,
    kPreviewRight = 4,
    kPreviewBottomRight = 5,
    kPreviewBottom = 6,
    kPreviewBottomLeft = 7,
    kPreviewLeft = 8,
    kPreviewInside = 9,
    kPreviewNewArea = 10,
};
extern int PreviewHandle;
extern bool PreviewDragActive;
const int kMinPreviewArea = 50;

// The corner, edge or inside of ScanPreviewArea at image point p, at zoom z.
int PreviewHitTest(POINT p, double z);
// The cursor over the preview at image point p.
void UpdatePreviewCursor(POINT p);
// A press on the preview at image point p; a drag start begins a drag.
void PreviewPress(const PaneMouseEvent& event, POINT p);
// The drag pair PreviewPress installs.
void PreviewDragMove();
void PreviewDragEnd();
// The rectangle the drag gives for image point p, each side inside the image.
RECT PreviewBandFor(POINT p);
