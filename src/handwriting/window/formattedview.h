// formattedview.h: the formatted display's view of the main score in the
// handwriting window: the page fitted to the window, its scroll position
// and limits, smooth scrolls that halve the way every 10 ms, flings that
// slow down by at least a tenth a step, page turns, the scroll indicators
// and the engraved pages themselves. The display shows the main score's
// current page at the handwriting zoom (ViewZoomState.handwritingZoom) with
// the page's top-left corner at window pixel (-scroll x, toolbar strip
// height - scroll y). UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

const double kMinFormattedZoom = 0.1, kMaxFormattedZoom = 8.0;
const int32_t kSmoothScrollStepMs = 10;
const int32_t kFlingStepMs = 10;
// A fling whose last move lies further back than this stops at once.
const int32_t kFlingLatestMoveMs = 100;
// A step of momentum this small or smaller ends the fling.
const int32_t kFlingStopPixels = 3;
// Each step divides the speed by the elapsed time over 30 ms, at least 1.1.
const double kFlingSlowdownMs = 30.0, kFlingLeastSlowdown = 1.1;

struct FormattedViewState {
    // The zoom the user chose on a page (a pinch), kept between pages; 0 none.
    double pageZoom = 0;
    // Largest scroll position; a negative x means the page is narrower than
    // the window and is centred (scroll x half of it).
    POINT maxScroll{};
    // Kinetic scrolling: where the gesture started, pixels per ms, the clock
    // of the last step.
    POINT start{};
    double velocityX = 0, velocityY = 0;
    int32_t stepTime = 0;
    // Smooth scrolling: the target and the next position.
    POINT target{}, next{};
};
extern FormattedViewState FormattedView;

// The zoom that fits a page of pageWidth x pageHeight (pixels at zoom 1) to
// a window: the remembered zoom (the fit-width zoom when 0), never less than
// the zoom that shows the whole page, held within 0.1 .. 8. `reserved` is
// the window height the toolbar strip takes from the page.
double FormattedFitZoom(int32_t windowWidth, int32_t windowHeight, int32_t reserved, double pageWidth,
                        double pageHeight, double remembered);

// The main score's page size in pixels at zoom 1 (its score units); false
// without a page size.
bool FormattedPageExtent(double* width, double* height);

// Fits the current page to the handwriting window, sets the zoom, the
// scroll limits (a narrow page centred) and keeps the scroll position
// within them; returns the largest scroll x.
int32_t FitFormattedScoreView();
// Shows page `page` (clamped to the score's pages), at (0, 0) when it is
// another page than the current one.
void GoToFormattedPage(int32_t page, bool repaint);
// Moves towards (x, y), clamped to the limits: at once when immediate or
// while the display is off (true when the position changed), else in
// halving 10 ms steps; refused while a drag or a fling moves the view.
bool StartSmoothScroll(int32_t x, int32_t y, bool immediate);
void StepSmoothScroll();
void StopFormattedViewMomentum();
// A flick's last movement dx (dy from the gesture) and the ms since it.
void StartFormattedViewFling(int32_t dx, int32_t elapsed);
void StepFormattedViewMomentum();
bool IsFormattedViewMoving();
// > 0 the next page from its top-left, < 0 the previous one from its
// bottom-right.
void TurnFormattedPage(int32_t direction);
// The view cannot scroll further that way (-1 left, +1 right).
bool FormattedViewAtEdge(int32_t direction);
// Score point (view units, y down the page) under a window pixel.
POINT FormattedPointInViewUnits(int32_t x, int32_t y);
void DrawFormattedScrollIndicators(int32_t width, int32_t height);
// Engraves the main score's current page for the display's view rectangle
// (window pixels: left = -scroll x, top = scroll y - toolbar strip height).
void PaintFormattedPages(const RECT& view);
// The current page laid out as the display engraves it, nothing drawn: the
// object boxes are then the ones a tap on the page finds.
void LayOutFormattedPage();
// Forgets zoom, scroll and motion (the display switched on or off).
void ResetFormattedView();
