// panepainting.h: every pane paints through PaintPane, which picks the
// pane's painter by its window slot. The painters draw off-screen into a DIB
// section and copy it to the window with one BitBlt; everything they make is
// freed before they return, also when a drawing routine throws. The score
// view's painter also prints a page and lays a page out without drawing.
// UI thread, under GdiMutex held by the caller.
#pragma once

#include <windows.h>

#include <cstdint>

// The rectangle being painted, in the painted window's client pixels.
extern RECT PaintClipRect;
// The region being painted when the window's procedure took it before the
// paint (null otherwise): separate pieces of a window are then drawn alone,
// not the whole rectangle around them. Only the handwriting view reads it.
extern HRGN PaintClipRegion;
// Another page or score was put into the score view: the next render forgets
// the bar-line positions of the page before. Consumed by the next paint.
extern uint8_t NewPageShown;
// The notes of the page on show may stand out of order (an edit, a page or
// score change, a page read): the next render runs the editor's tidy step
// (ViewHooks::tidyPageNotes) and renders again when it moved a chord.
extern uint8_t TidyNotesPending;
// The handwriting area shows the formatted score rather than the ink; the
// handwriting documents set it (clear in a program without them).
extern uint8_t FormattedScoreDisplay;

// Paints the pane `window` with its painter. (x0 - 1, y0 - 1) is the device
// point of the pane's document origin: the score window passes
// 1 - its horizontal scroll and the strip height + its vertical scroll + 27.
// dc is the window's paint context; it is the current drawing context for the
// call. An exception of a painter ends the paint: the window keeps what it
// showed.
void PaintPane(HWND window, int x0, int y0, HDC dc, RECT* paintRect);

// The score view's painter. On screen (printing false) it paints the
// rectangle of the view; printing (x0 = y0 = 0, printDC the printer's context,
// rect the page) it draws the current page at the printer's page mapping;
// with LayoutOnlyMode set by the caller it only lays the page out (hit boxes,
// row tables, labels) and clears LayoutOnlyMode. A screen paint while a
// print job runs does nothing.
void PaintScoreView(int x0, int y0, HDC printDC, const RECT* rect, bool printing);

// The handwriting area's painter over its client rectangle: the area's own
// painters come through the hooks below; unset, it shows the background.
// With `update` (client pixels) only that rectangle is drawn.
void PaintHandwritingView(RECT* rect, const RECT* update = nullptr);

// The image strip's painter: the band of the scanned page around the row
// under the pointer, at the score's scale.
void PaintImageStrip(int x0, int y0, HWND window, RECT* paintRect);

// The painters of panes that other parts of the program draw. An unset
// painter leaves its pane in the window colour.
struct PanePainters {
    void (*scannedPage)(int x0, int y0, HWND window, RECT* paintRect) = nullptr;
    void (*pageList)(int x0, int y0, HWND window, RECT* paintRect) = nullptr;
    void (*detail)(int x0, int y0) = nullptr;
    void (*badTimingList)(int x0, int y0) = nullptr;
    // The handwriting area, in device pixels of its surface: prepare, the
    // formatted score, the parts with their ink, the writing panel.
    void (*prepareHandwriting)(int width, int height) = nullptr;
    void (*formattedScore)(int width, int height) = nullptr;
    void (*handwritingInk)(int width, int height) = nullptr;
    void (*writingPanel)(int width, int top) = nullptr;
};
void SetPanePainters(const PanePainters& painters);
const PanePainters& GetPanePainters();

// The printer's page layout: window and viewport extents of the isotropic
// mapping and the page's offset (score units) on the paper. The shell
// installs it; without it nothing is printed.
using PrintPageFitter = bool (*)(HDC printer, SIZE* windowExtent, SIZE* viewportExtent, POINT* offset);
void SetPrintPageFitter(PrintPageFitter fitter);

// Tests force the off-screen surface to fail at one step (0 the private heap,
// 1 its memory, 2 the memory context, 3 the DIB section, 4 selecting it;
// -1 none; every call forgets the last surface) and read back the handles of
// the last surface made.
void SetPaneSurfaceFailureForTesting(int step);
struct PaneSurfaceHandles {
    HANDLE heap;
    HDC memory;
    HBITMAP bitmap;
};
PaneSurfaceHandles LastPaneSurfaceForTesting();
