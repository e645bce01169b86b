// stavemarkings.h: the staves of the scanned-page view drawn over the page
// image (their lines with any gap, the lines joining the staves of a system,
// the line-count labels and warnings, the selected stave's handles), the same
// lines at other scales for other views' page images, and the screen
// rectangles of a stave and of the gap between two staves. UI thread, under
// GdiMutex, into CurrentDrawDC.
#pragma once

#include <windows.h>

#include "pages/pagedata.h"
#include "foundation/pagedraw.h"

// Colour-table entries of the markings.
const int kSystemLineColour = 49, kStaveColour = 50, kSelectedStaveColour = 51, kLockedStaveColour = 52;

// x scale a / c and y scale b / d of another view's page image.
struct StaveMarkingScale {
    int a, b, c, d;
};

// x0, y0: the view origin as painted (screen x = x0 + x * scale, screen y =
// y * scale - y0). scale null: the page view at its zoom, with labels,
// warnings and handles; otherwise one-pixel lines only.
void DrawStaveMarkings(int x0, int y0, const StaveMarkingScale* scale);
// The scaled markings as a page image's overlay (PageDrawRequest::drawOverlay).
void DrawStaveMarkingsOverlay(int viewX, int viewY, const PageZoom& zoom);
// The lines of one stave in the current drawing colour, the part inside its
// gap dotted, with end bars.
void DrawStaveLines(const PageStaveRecord& stave, int index, int x0, int y0, double sx, double sy,
                    int penWidth);

// Screen rectangles at the page view's zoom, the 26-pixel header included
// and the scroll not applied; false for an index outside the table. The gap
// is the one between stave index and index + 1.
bool GetStaveScreenBounds(int index, RECT* bounds);
bool GetGapScreenBounds(int index, RECT* bounds);
void InvalidateStave(int index);
void InvalidateGap(int index);
