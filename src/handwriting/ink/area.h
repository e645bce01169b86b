// area.h: the handwriting area's placement, scroll positions and layout
// events: where the writing panel goes, how far the area scrolls, the size
// button's cycle, the timed horizontal kinetic scroll, and the bars in view.
// The panel heights and the pixel scale are handwriting/geometry/areastate.h
// and partscale.h; the scroll position is HandwritingViewScroll's.
//
// What the layout asks of the window (buttons, part selection, repaint, the
// view zoom) goes through AreaLayoutHooks, which the
// shell installs. UI thread; the extents walk the bars under InkStoreMutex.
#pragma once

#include <cstdint>

#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/inkstore.h"

extern int32_t ContentWidth;         // pixels: the current part's ink plus a window width
extern int32_t VerticalScrollLimit;  // pixels; may be negative
extern float KineticSpeedX;          // pixels per millisecond; 0 when still
extern int32_t KineticLastTick;

const uint32_t kKineticScrollTimer = 32801;
const int32_t kLongestInkBar = 30000;  // ink units; wider bars are clamped

// {from, to, start time, end time}; all 0 when idle.
struct AreaAnimation {
    int32_t from, to, start, end;
};

struct AreaLayoutHooks {
    // The view zoom: select the handwriting zoom, set it.
    void (*selectHandwritingZoom)() = nullptr;
    void (*setViewZoom)(double zoom) = nullptr;
    // The part list: select a part (-1 keeps the current one), the part at
    // the view's centre, the top and bottom of a part's instrument and its
    // height in pixels. Unset: parts are stacked at their geometry's height
    // times the zoom.
    void (*selectPart)(int32_t part, bool scrollIntoView) = nullptr;
    void (*selectPartAtViewCentre)() = nullptr;
    bool (*partVerticalExtent)(int32_t part, int32_t* top, int32_t* bottom) = nullptr;
    int32_t (*partHeight)(int32_t part) = nullptr;
    // Text width of a part name in the part-name font. Unset: 8 per character.
    int32_t (*partNameWidth)(const wchar_t* name) = nullptr;
    // The controls.
    void (*placeAddPartButtons)() = nullptr;
    bool (*partEditButtonsShown)() = nullptr;
    void (*showPartEditButtons)() = nullptr;
    void (*updatePartButtonStates)(int32_t what) = nullptr;
    void (*rebuildControls)() = nullptr;
    void (*updateEmptyScoreControls)() = nullptr;
    void (*updatePaletteButtonStates)() = nullptr;
    void (*layoutFirstBarHeaders)() = nullptr;
    int32_t (*leftChevronTop)() = nullptr;
    // The frame menu's placement items, the window state file, painting.
    void (*checkPlacement)(int32_t placement) = nullptr;
    void (*saveState)() = nullptr;
    void (*invalidate)() = nullptr;
    void (*repaint)(bool now) = nullptr;
    void (*armKineticTimer)(uint32_t milliseconds) = nullptr;
    bool (*formattedDisplayShown)() = nullptr;
    void (*refitFormattedDisplay)() = nullptr;  // the formatted display's own resize
};
void SetAreaLayoutHooks(const AreaLayoutHooks& hooks);
AreaLayoutHooks GetAreaLayoutHooks();

// Refuses p > 3. Leaving the overlaid placements keeps their zoom (0.5..8);
// coming back restores it.
bool SetHandwritingPlacement(int32_t p);
void PlaceWritingPanel();
// The own-area placements draw at a zoom of their own, which follows the
// writing panel's height (OwnAreaViewZoom): set here when it differs, so that
// the name column and the part buttons above the panel are laid out at it.
// Overlaid, and with no part, the zoom is left alone.
void UpdateHandwritingPageGeometry();
// Makes the part current (a part out of range keeps the current one) and, when
// asked, scrolls the area so that it shows the part's band a little above the
// middle of the area: always with a panel of its own; overlaid only when the
// part's top lies under the toolbar strip.
void SelectPartInView(int32_t part, bool scrollIntoView);
// A part's height in the area's pixels (its staves at the view's zoom).
int32_t AreaPartHeight(int32_t part);
// The current part's band in window pixels, across the window and clipped to
// the visible height; while the part-edit buttons show, a part shorter than
// the view stands for its whole instrument. False without a current part.
bool GetCurrentPartRect(RECT* rect);
void UpdatePartLabelWidth();
// The name column measured again and the scroll moved by its change, so that
// the ink stays where it is on screen; the scroll extents follow.
void UpdatePartLabelWidthKeepingInk();
int32_t PartLabelWidthInInk();
void UpdateHandwritingScrollExtents();
bool SetHandwritingScrollX(int32_t x);
// The area scrolls half a visible height beyond either end.
bool SetHandwritingScrollY(int32_t y, bool followCentre);
bool SetHandwritingScroll(int32_t x, int32_t y);
void StopScrollMotion();
bool StartAnimation(AreaAnimation* animation, int32_t from, int32_t to);
bool IsAnimationRunning(AreaAnimation* animation);
void StepKineticScroll();
void CycleViewSize();
void ResizeWritingPanelKeepingPoint(int32_t h, int32_t anchorX, bool repaint);
void OnHandwritingAreaResized();
void RelayoutHandwritingArea();
bool IsToolBandFree(int32_t kind, int32_t value);
// y in window pixels outside the writing panel (or in a palette band).
bool IsYOutsideWritingArea(int32_t y, bool ignoreTool);
void RepaintHandwritingWindow(bool now);

// Bar indices of the current part in view; 99999 for `last` when no walked
// bar starts in view.
void GetVisibleBarRange(int32_t* first, int32_t* last, bool partial);
int32_t CountBarsLeftOfView();
void ScrollToBar(int32_t index, bool centre);
