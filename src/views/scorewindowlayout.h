// scorewindowlayout.h: the score window ("OutputM") with its image strip
// ("OutImage") and score view ("Output"): the metrics, scroll extent and
// placement of the two panes, keeping the window in step with the score's
// current page and the pointer, the keyboard focus and cursor of the score
// view, and the quick page step that shows an empty waiting page at once
// and loads the real page once the steps pause. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

// The extent height of the first layout after the last reset (-1 unset); a
// later, shorter page keeps the extent, so the view does not jump while the
// user edits or steps through pages.
extern int32_t TallestPageHeight;
// The score's current page has a stored page with its id.
extern uint8_t ScorePageHasImage;
// The score holds no pages, or its entry table is empty.
extern uint8_t ScoreViewEmpty;
// The pointer over the score view as (x, -y); (-1, -1) elsewhere.
extern POINT LastScorePointer;
// Set by FocusScoreView, cleared when the pointer leaves the score view.
extern uint8_t ScoreViewActive;
// The document extent in Performance Mode, where the view has no scroll bars.
extern RECT PerformanceExtent;

// Where the Detail window sits: the corner of the MDI client it is anchored
// to (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) and the offset
// of its nearer edges from that corner.
struct DetailPlacementRecord {
    uint8_t anchor = 0;
    int32_t x = 0, y = 0;
};
extern DetailPlacementRecord DetailPlacement;
// The placement of a window rectangle within a client rectangle (both screen).
DetailPlacementRecord PlacementWithin(const RECT& window, const RECT& client);

// Hundredths of a second of the last step to another score page, and whether
// DeferredScorePageSwitch waits in the timer table.
extern int32_t ScorePageStepTime;
extern uint8_t ScorePageSwitchPending;
// The page loads once more than this many hundredths have passed since the last step.
const int32_t kScorePageStepPause = 7;

// The score page's typical staff space in tenths of a millimetre; a size below
// 1 (unknown) counts as the 80 the exports take for it.
int ScoreStaffSpace();
// Score units per tenth of a millimetre of the page: 24 / staffSpace.
double ScoreUnitScale(int staffSpace);

// Where the score view goes in the score document: below the 26-pixel toolbar
// and the image strip, the document's client width + 1 and the height left.
// Every placement of the view (creation, sizing, layout) takes it from here.
RECT ScoreViewPaneRect();
void PlaceScoreViewPane();
// The image strip's width with its top at `top` (the document's client
// pixels): the document's client width + 1, less a vertical scroll bar when
// the strip reaches below the top of the score view (both compared in the
// document's client coordinates).
int ScoreStripWidth(int top, int height);

// The engraver's scales for the main score's current page (ScoreWindowMetrics:
// score units per tenth of a millimetre and per page-image pixel), from its
// staff space and resolution. Every view engraving the main score sets them
// first: other views (the typeset ink) leave their own behind.
void SetMainScoreScales();
// Recomputes ScoreWindowMetrics; unless computeOnly sets the view's extent and
// places the strip and the view; with show shows the window.
void LayoutScoreWindow(bool show = true, bool computeOnly = false);
// Brings the window in step with the score's current page and the pointer:
// the stored page, the floating windows, the hover state and its marks. A
// forced call also reloads and lays out the current page. Unforced calls do
// nothing during Performance Mode, a drag or a held button.
void UpdateScoreWindow(bool force, bool selectPage);
void FocusScoreView();
void SetScoreViewCursor();

// An empty page with the new page numbers, shown at once while the user steps.
void ShowWaitingScorePage();
// What a step to another score page does: the waiting page, the time of the
// step and, once, DeferredScorePageSwitch in the score view's timer table.
void StartScorePageSwitch();
// Timer callback: once the steps have paused, loads and shows the score's
// current page and removes itself.
void DeferredScorePageSwitch(int timerId);

// Hundredths of a second of the process clock; tests drive it by hand.
int32_t ViewClockHundredths();
void SetViewClockForTesting(int32_t (*clock)());
