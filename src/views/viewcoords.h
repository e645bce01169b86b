// viewcoords.h: the zoom of the score view and of the handwriting area, the
// image strip's height, the view origin and viewport that map score units to
// window pixels before painting, the refresh that follows a change of score or
// page, and the small conversions that draw, tint and invalidate in score
// units. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

// The zoom of the views. Only the factor the selector picks is used by the
// score-unit layer: the handwriting zoom while the handwriting area draws,
// the score zoom otherwise (the score view always paints with selector 0).
struct ViewZoomRecord {
    double scoreZoom = 1.33;   // pixels per score unit; 1.33 is shown as 100 %
    bool scoreFit = false;     // "Zoom to fit": RefreshScoreView fits the zoom again
    int pageZoomPercent = 50;  // the scanned-page view's own zoom
    bool pageFit = false;
    double handwritingZoom = 3.0;
    uint8_t selector = 0;  // 0 score zoom, 1 handwriting zoom
};
extern ViewZoomRecord ViewZoomState;

const double kFullScoreZoom = 1.33;
const double kMinScoreZoom = 0.1, kMaxScoreZoom = 8.0;

// Height of the image strip above the score view in score units (60..120);
// kImageStripOff when the page has no scanned image or Performance Mode is on.
const int kImageStripOff = 0x10000;
extern int ImageStripSize;

// The factor the selector picks.
double CurrentViewZoom();

// Stores zoom as the factor the selector picks, snapped near the round
// values (score: 1, 1.33, 2; handwriting: 1, 2, 3, 4). A score zoom then
// re-makes the music fonts and lays the score window out again (not while
// printing); with repaint the staff labels are laid out again, the score view
// is invalidated and the window titles show the new percentage. A
// handwriting zoom changes nothing else. Limits are the callers'.
void SetViewZoom(double zoom, bool repaint);
void SelectHandwritingZoom();
void SelectScoreZoom();
// The score zoom (with repaint: as SetViewZoom) whatever the selector, which
// stays as it was.
void SetScoreZoom(double zoom, bool repaint = true);
// The handwriting zoom whatever the selector, which stays as it was.
void SetHandwritingZoom(double zoom);
// The score zoom at a multiple of the 100 % factor.
void SetScoreZoomPercent(double multiple);

// The score zoom at which the page and the image strip fit the score window,
// at most 8 (callers clamp it to 0.1 .. 8).
double ScoreViewFitZoom();

// The strip's height in pixels: 0 without a strip or a score window, else
// ImageStripSize at the zoom, at most half of the score window's height below
// its toolbar.
int ScoreStripHeightPixels();

// The strip height a page of the current row tables asks for: twice the
// distance of neighbouring rows of one system less 32 (of any rows when no
// system has two), at least 60 and at most 120; 120 for a single row.
int ImageStripSizeForRows();

// Re-lays out the score window for the score's current page and sets
// ImageStripSize and, with "Zoom to fit", the zoom. Returns ImageStripSize.
int RefreshScoreView();

// ViewOrigin = ((x0 - 1) / zoom, (y0 - 1) / zoom).
void SetViewOriginFromZoom(int x0, int y0);
// ViewPixelOffset from the rectangle's corner and ViewScoreBounds from the
// rectangle with a margin for objects that reach out of their boxes.
void SetScoreViewport(const RECT& r);

// Recolours the pixels of colour index fromColour inside a score-unit
// rectangle to toColour. The hover marks (8 and 15) take the rectangle one
// unit and one pixel larger on every side.
void TintScoreRect(int fromColour, int toColour, double x0, double yA, double x1, double yB);

// Invalidation in score units (the score view is invalidated whole).
void InvalidateScoreRect(int x0, int yA, int x1, int yB);
void InvalidateRowBand(int row);
void InvalidateCurrentRowBand();
void InvalidateStaveArea(int row);
// The band of a staff row where the play cursor is drawn, the whole page wide.
void InvalidateStaffRowBand(int row);

// A staff's line spacing in score units: 4 on a small staff, else 6.
int StaffSpaceUnits(int staff);

// Installs the strip height and the zoom reader into the foundation and the
// renderer, and the views' hooks into the page store. Start-up calls it once.
void ConnectViews();
