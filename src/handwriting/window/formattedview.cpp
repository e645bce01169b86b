// formattedview.cpp: the formatted display's view (see formattedview.h).
#include "handwriting/window/formattedview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "building/tracks.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/timers.h"
#include "handwriting/window/viewpainting.h"
#include "pages/pagedata.h"
#include "render/engraver.h"
#include "render/scoreunits.h"
#include "render/fonts.h"
#include "render/primitives.h"
#include "render/stafflabels.h"
#include "render/textstyles.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "views/panepainting.h"
#include "views/scorewindowlayout.h"
#include "views/stavegeometry.h"
#include "views/viewcoords.h"

// Fits the current page to the window, moves it by smooth scrolls, flings and page turns, and
// engraves it with its staff labels. FormattedView holds the limits, velocities and next
// positions, while the position itself is the global FormattedScroll. Movement passes through
// ClampedScroll, which needs limits belonging to the page shown, so FitFormattedScoreView runs
// after a page change and before painting or layout. The two step functions re-arm their timers
// while movement is left. GestureState, FormattedDrag and PenDragActive, shared with the gesture
// code, decide when motion may run and which indicators show.
FormattedViewState FormattedView;

namespace {

// The inset is used twice: as the indicator's distance from the window's edge and as the margin
// left free at both of its ends.
const int32_t kFormattedIndicatorInset = 8, kFormattedIndicatorWidth = 3;
const COLORREF kFormattedIndicatorColour = RGB(160, 160, 160);
// The renderer is asked again while it reports that a text changed.
const int kMaxFormattedPasses = 4;

int32_t FormattedNow() { return HandwritingClock(); }

// Without a live window the size is 0 x 0, which the callers take as an ordinary size.
SIZE FormattedWindowSize() {
    RECT client{};
    if (HandwritingWindow && IsWindow(HandwritingWindow)) GetClientRect(HandwritingWindow, &client);
    return {client.right - client.left, client.bottom - client.top};
}

void RepaintFormatted() { RepaintHandwritingWindow(true); }

// Keeps a position within the current limits. A negative limit means a page narrower than the
// window, and then x is ignored: with a limit of -199 the result is -99, which puts the page's
// left edge at pixel 99. The vertical limit is held at 0 or more, so a short page stays at the
// top.
POINT ClampedScroll(int32_t x, int32_t y) {
    const POINT& m = FormattedView.maxScroll;
    POINT p;
    p.x = m.x < 0 ? m.x / 2 : std::clamp<int32_t>(x, 0, m.x);
    p.y = std::clamp<int32_t>(y, 0, std::max<LONG>(0, m.y));
    return p;
}

// GestureState values above 2 are the drags that have passed their start distance; a press still
// waiting to move (1) does not count as motion.
bool MotionUnderWay() {
    return GestureState > 2 || FormattedView.velocityX != 0 || FormattedView.velocityY != 0;
}

// One line of an indicator in window pixels, y measured down.
void IndicatorLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    HDC dc = CurrentDrawDC;
    if (!dc) return;
    // The page's mapping mode and origins are replaced so that window pixels can be used directly;
    // RestoreDC brings them back. CurrentDrawColour is a global outside the saved DC state, so it
    // is kept and restored by hand.
    const int saved = SaveDC(dc);
    SetMapMode(dc, MM_TEXT);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    const COLORREF kept = CurrentDrawColour;
    CurrentDrawColour = kFormattedIndicatorColour;
    Gdiplus::GpGraphics* g = nullptr;
    if (Gdiplus::DllExports::GdipCreateFromHDC(dc, &g) == Gdiplus::Ok) {
        GraphicsTarget target{g, Gdiplus::Ok};
        DrawLineBetween(x0, -y0, x1, -y1, kFormattedIndicatorWidth, kCapRoundBoth, &target);
        Gdiplus::DllExports::GdipDeleteGraphics(g);
    }
    CurrentDrawColour = kept;
    RestoreDC(dc, saved);
}

// The visible share of a scroll range as [from, to] of 0..1.
void VisibleShare(int32_t position, int32_t largest, int32_t window, double* from, double* to) {
    // The whole range is the scroll limit plus one window. Position 100 of at most 300 in a window
    // of 100 gives 100/400 to 200/400, so 0.25 to 0.5. A negative limit counts as 0 and yields the
    // full bar.
    const double all = double(std::max(largest, 0)) + window;
    *from = all > 0 ? position / all : 0;
    *to = all > 0 ? std::min(1.0, (position + window) / all) : 1;
}

}  // namespace

double FormattedFitZoom(int32_t windowWidth, int32_t windowHeight, int32_t reserved, double pageWidth,
                        double pageHeight, double remembered) {
    // Guards the divisions below: a page without a size gets zoom 1.
    if (pageWidth <= 0 || pageHeight <= 0) return 1.0;
    const double fitWidth = windowWidth / pageWidth;
    const double whole = std::min(fitWidth, (windowHeight - reserved) / pageHeight);
    // A page of 1000 x 2000 in a window of 800 x 600 with nothing reserved has fit-width 0.8 and
    // whole-page 0.3. With no remembered zoom the result is 0.8; a remembered 0.2 is raised to
    // 0.3. The clamp comes last, so its bounds win even over the whole-page zoom.
    double zoom = remembered > 0 ? remembered : fitWidth;
    zoom = std::max(zoom, whole);
    return std::clamp(zoom, kMinFormattedZoom, kMaxFormattedZoom);
}

bool FormattedPageExtent(double* width, double* height) {
    if (ScorePageWidth254 <= 0 || ScorePageHeight254 <= 0) return false;
    const double unit = ScoreUnitScale(ScoreStaffSpace());
    *width = ScorePageWidth254 * unit + 1;
    *height = ScorePageHeight254 * unit + 1;
    return true;
}

int32_t FitFormattedScoreView() {
    double pageWidth = 0, pageHeight = 0;
    // Without a page size the old zoom, limits and scroll position all stay as they were.
    if (!FormattedPageExtent(&pageWidth, &pageHeight)) return FormattedView.maxScroll.x;
    const SIZE window = FormattedWindowSize();
    const int32_t reserved = HandwritingPlacement == kPanelAtTop ? kToolbarStripHeight : 0;
    // Only pageZoom goes in as the remembered zoom, and it is not written back. A zoom raised to
    // suit one window therefore does not replace the user's choice when the window grows or
    // shrinks.
    const double zoom =
        FormattedFitZoom(window.cx, window.cy, reserved, pageWidth, pageHeight, FormattedView.pageZoom);
    ViewZoomState.handwritingZoom = zoom;
    // FormattedPageExtent adds one pixel at zoom 1. It is taken off before scaling and added again
    // below as one screen pixel, so that it does not grow with the zoom.
    const int32_t widthPixels = std::max<int32_t>(1, int32_t((pageWidth - 1) * zoom));
    const int32_t heightPixels = std::max<int32_t>(1, int32_t((pageHeight - 1) * zoom));
    FormattedView.maxScroll.y = std::max<int32_t>(0, heightPixels + 1 + reserved - window.cy);
    // Unlike y, x may go negative here; ClampedScroll reads that sign as the order to centre the
    // page.
    FormattedView.maxScroll.x = widthPixels + 1 - window.cx;
    FormattedScroll = ClampedScroll(FormattedScroll.x, FormattedScroll.y);
    return FormattedView.maxScroll.x;
}

void GoToFormattedPage(int32_t page, bool repaint) {
    if (ScorePages.pageCount <= 0) return;
    page = std::clamp<int32_t>(page, 1, ScorePages.pageCount);
    const bool changed = page != ScorePages.currentPage;
    if (changed) {
        // The page number is set before the load, because LoadCurrentPageData takes no page
        // argument and works on the current one.
        ScorePages.currentPage = page;
        // A page without stored data is laid out afresh by the next render.
        MainScore.entryCount = 0;
        LoadCurrentPageData(false, false);
        FormattedScroll = {0, 0};
    }
    // The marker is cleared and the view fitted even when the page stays the same, so the call
    // also serves to refresh the limits.
    FormattedPlaybackMarker = {};
    FitFormattedScoreView();
    if (repaint) RepaintFormatted();
}

bool StartSmoothScroll(int32_t x, int32_t y, bool immediate) {
    // A fling moves the view through this function too, while its velocity is not zero, so it must
    // pass immediate or it would be refused here.
    if (!immediate && MotionUnderWay()) return false;
    const POINT target = ClampedScroll(x, y);
    if (immediate || !FormattedScoreDisplay) {
        const bool changed = target.x != FormattedScroll.x || target.y != FormattedScroll.y;
        FormattedScroll = target;
        return changed;
    }
    FormattedView.target = target;
    // Integer halving leaves no step once the target is one pixel away, and that ends the scroll:
    // from 0 towards 10 the positions are 5, 7, 8 and 9. The false returned after arming the timer
    // only says that nothing has moved yet.
    const POINT next = {FormattedScroll.x + (target.x - FormattedScroll.x) / 2,
                        FormattedScroll.y + (target.y - FormattedScroll.y) / 2};
    if (next.x == FormattedScroll.x && next.y == FormattedScroll.y) return false;
    FormattedView.next = next;
    ArmHandwritingTimer(kSmoothScrollTimer, kSmoothScrollStepMs);
    return false;
}

void StepSmoothScroll() {
    const POINT next = FormattedView.next;
    // Nothing is left to do when the view already stands at the next position, for instance after
    // ResetFormattedView has zeroed both.
    if (next.x == FormattedScroll.x && next.y == FormattedScroll.y) return;
    FormattedScroll = ClampedScroll(next.x, next.y);
    RepaintFormatted();
    const POINT& target = FormattedView.target;
    FormattedView.next = {FormattedScroll.x + (target.x - FormattedScroll.x) / 2,
                          FormattedScroll.y + (target.y - FormattedScroll.y) / 2};
    if (FormattedView.next.x != FormattedScroll.x || FormattedView.next.y != FormattedScroll.y)
        ArmHandwritingTimer(kSmoothScrollTimer, kSmoothScrollStepMs);
}

void StopFormattedViewMomentum() {
    // Moving the start to the present position makes the indicators' position tests fail, so they
    // disappear once the velocities are 0 and no drag is on.
    FormattedView.start = FormattedScroll;
    FormattedView.velocityX = FormattedView.velocityY = 0;
    DisarmHandwritingTimer(kFormattedFlingTimer);
}

void StartFormattedViewFling(int32_t dx, int32_t elapsed) {
    const int32_t dy = FormattedDrag.lastDy;
    if ((dx == 0 && dy == 0) || elapsed > kFlingLatestMoveMs) {
        FormattedView.start = FormattedScroll;
        RepaintFormatted();
        return;
    }
    // The content follows the finger: the view moves the other way.
    const double step = std::max(FormattedDrag.lastElapsed, 1);
    // A last move of -20 pixels in 25 ms gives +0.8 pixels per ms. An elapsed time of 0 counts as
    // 1 ms, which avoids a division by zero.
    FormattedView.velocityX = -dx / step;
    FormattedView.velocityY = -dy / step;
    FormattedView.stepTime = FormattedNow();
    ArmHandwritingTimer(kFormattedFlingTimer, kFlingStepMs);
}

void StepFormattedViewMomentum() {
    if (FormattedView.velocityX == 0 && FormattedView.velocityY == 0) return;
    const int32_t now = FormattedNow();
    const int32_t elapsed = std::max(now - FormattedView.stepTime, 0);
    const double moveX = FormattedView.velocityX * elapsed, moveY = FormattedView.velocityY * elapsed;
    // The glide goes on while either axis still has more than the stop distance to move, and a new
    // pen drag ends it.
    if ((std::abs(moveX) > kFlingStopPixels || std::abs(moveY) > kFlingStopPixels) && !PenDragActive) {
        FormattedView.stepTime = now;
        // False means that the clamped position did not change, as at the page's limit, and the
        // fling then ends below. If only one axis is blocked the other carries on.
        if (StartSmoothScroll(FormattedScroll.x + int32_t(moveX), FormattedScroll.y + int32_t(moveY), true)) {
            RepaintFormatted();
            // A 10 ms step gives 10/30, below the minimum, so 2 pixels per ms becomes about 1.82.
            // After a late step of 60 ms the speed is halved.
            const double slowdown = std::max(elapsed / kFlingSlowdownMs, kFlingLeastSlowdown);
            FormattedView.velocityX /= slowdown;
            FormattedView.velocityY /= slowdown;
            ArmHandwritingTimer(kFormattedFlingTimer, kFlingStepMs);
            return;
        }
    }
    StopFormattedViewMomentum();
    RepaintFormatted();
}

bool IsFormattedViewMoving() { return MotionUnderWay(); }

void TurnFormattedPage(int32_t direction) {
    // Stopped first so that the old page's velocity does not carry over to the new page.
    StopFormattedViewMomentum();
    const int32_t page = ScorePages.currentPage;
    if (direction > 0 && page < ScorePages.pageCount) {
        GoToFormattedPage(page + 1, false);
        StartSmoothScroll(0, 0, true);
    } else if (direction < 0 && page > 1) {
        GoToFormattedPage(page - 1, false);
        // GoToFormattedPage has already fitted the previous page, so these limits are that page's
        // own. For a narrow page the negative x ends up centred.
        StartSmoothScroll(FormattedView.maxScroll.x, FormattedView.maxScroll.y, true);
    }
    RepaintFormatted();
}

bool FormattedViewAtEdge(int32_t direction) {
    const int32_t largest = FormattedView.maxScroll.x;
    // A page no wider than the window is at both edges at once, so a horizontal swipe in either
    // direction can turn the page.
    if (largest <= 0) return true;
    return direction < 0 ? FormattedScroll.x <= 0 : FormattedScroll.x >= largest;
}

POINT FormattedPointInViewUnits(int32_t x, int32_t y) {
    const double zoom = ViewZoomState.handwritingZoom > 0 ? ViewZoomState.handwritingZoom : 1;
    // Rounded down rather than towards zero, so that points left of or above the page get negative
    // units instead of sharing unit 0. At zoom 2 and scroll 0, pixel 9 gives (9 + 1) / 2 = 5.
    return {LONG(std::floor((x + FormattedScroll.x + 1) / zoom)),
            LONG(std::floor((y + FormattedScroll.y - kToolbarStripHeight - 1) / zoom))};
}

void DrawFormattedScrollIndicators(int32_t width, int32_t height) {
    if (TrackCount <= 0) return;
    const FormattedViewState& v = FormattedView;
    const int32_t span = kFormattedIndicatorInset;
    // GestureState 3 is a free drag and shows both indicators; 5 shows only the vertical one and 4
    // only the horizontal one.
    if (GestureState == 3 || GestureState == 5 || v.velocityY != 0 || FormattedScroll.y != v.start.y) {
        double from = 0, to = 1;
        VisibleShare(FormattedScroll.y, v.maxScroll.y, height, &from, &to);
        const int32_t length = height - 2 * span;
        IndicatorLine(width - span, int32_t(from * length) + span, width - span, int32_t(to * length) + span);
    }
    if (GestureState == 3 || GestureState == 4 || v.velocityX != 0 || FormattedScroll.x != v.start.x) {
        double from = 0, to = 1;
        // A centred narrow page has a negative scroll x, which would put the bar's start before
        // the window's edge.
        VisibleShare(std::max<int32_t>(FormattedScroll.x, 0), v.maxScroll.x, width, &from, &to);
        const int32_t length = width - 2 * span;
        IndicatorLine(int32_t(from * length) + span, height - span, int32_t(to * length) + span,
                      height - span);
    }
}

namespace {

// The current page engraved for the view rectangle, passes repeated while the
// renderer asks for another; its staff rows for the labels go to `rows`.
bool EngraveFormattedPage(const RECT& view, StaffRowList* rows) {
    SetMainScoreScales();
    EngraveRunState run;
    EngraveOptions options = run.Options();
    options.x0 = int(view.left);
    options.y0 = int(view.top);
    options.rowList = rows;
    // The pages show the score as it prints: a pick-up's bar-length marker
    // keeps its bar short in the main score without being a metre to read.
    options.screenOnlyTimes = false;
    for (int pass = 0; pass < kMaxFormattedPasses; pass++) {
        // Each pass starts from empty rows and counts, so the results are those of the last pass
        // alone. After the fourth pass its result is kept even if the renderer would like another.
        run.passAgain = run.rowsChanged = false;
        run.rowRecordCount = 0;
        rows->clear();
        EngravedPageExtent = PageExtent();
        if (!RenderScorePage(options, &MainScore)) return false;
        if (!run.passAgain) break;
    }
    RowRecordCount = run.rowRecordCount;
    return true;
}

}  // namespace

void PaintFormattedPages(const RECT& view) {
    if (ScorePages.pageCount <= 0 || ScorePages.currentPage <= 0) return;
    CopyStavesToPageView(false);
    // The staves are copied even while the display is pending; only fitting and engraving wait.
    if (FormattedDisplayPending) return;
    FitFormattedScoreView();
    const SIZE window = FormattedWindowSize();
    SetViewOriginFromZoom(view.left, view.top);
    SetScoreViewport(RECT{0, 0, window.cx, window.cy});
    if (CurrentDrawDC) UpdateMusicFonts(CurrentDrawDC, false);
    // Texts and music glyphs stand on their baselines with nothing painted behind them, in
    // fonts made for this view's zoom (the score window's cached ones are for its own).
    DrawStyledText(nullptr, 0, 0, true, false, true, -1, 0, 0);
    StaffRowList rows;
    if (!EngraveFormattedPage(view, &rows)) return;
    DrawStaffLabelsAndBraces(rows, MainScore, false);
}

void LayOutFormattedPage() {
    if (ScorePages.pageCount <= 0 || ScorePages.currentPage <= 0) return;
    CopyStavesToPageView(false);
    FitFormattedScoreView();
    const uint8_t kept = LayoutOnlyMode;
    LayoutOnlyMode = 1;
    const SIZE window = FormattedWindowSize();
    // Worked out after the fit, which may have moved the scroll position.
    const RECT view{-FormattedScroll.x, FormattedScroll.y - kToolbarStripHeight,
                    window.cx - FormattedScroll.x, FormattedScroll.y - kToolbarStripHeight + window.cy};
    SetViewOriginFromZoom(view.left, view.top);
    SetScoreViewport(RECT{0, 0, window.cx, window.cy});
    StaffRowList rows;
    // The result is not checked, so that LayoutOnlyMode is put back on failure too; left at 1, it
    // would keep later renders from drawing.
    EngraveFormattedPage(view, &rows);
    LayoutOnlyMode = kept;
}

void ResetFormattedView() {
    FormattedView = FormattedViewState{};
    FormattedScroll = {0, 0};
    FormattedPlaybackMarker = {};
    DisarmHandwritingTimer(kSmoothScrollTimer);
    DisarmHandwritingTimer(kFormattedFlingTimer);
}
