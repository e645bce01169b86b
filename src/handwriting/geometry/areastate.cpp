// areastate.cpp: the placement and panel heights of the handwriting area.
#include "handwriting/geometry/areastate.h"

#include <algorithm>

// Divides the window between the views and the writing panel, from one placement, three stored
// heights and the window size. The size is asked for through the hooks on each call, so results
// follow a resize at once, but a stored own-area height is clamped again only when
// SetWritingPanelHeight runs. With the panel at the top, the stored height includes the toolbar
// strip, and WritingPanelHeight takes it off again.
int32_t HandwritingPlacement = kOverlaid;
int32_t LandscapePanelHeight = 0;
int32_t PortraitPanelHeight = 0;
int32_t OverlaidPanelHeight = 0;
int32_t OverlaidPanelTop = -1;
int32_t PartLabelWidth = 0;
double SavedOverlaidZoom = 0;  // none kept yet: loading the state makes it the default zoom
uint8_t PenUsed = 0;
uint8_t SmallWindow = 0;

namespace {

HandwritingAreaHooks gAreaHooks;

const int32_t kLeastPanelLimit = 144;  // the least panel height for a tall window, pixels
const int32_t kPanelMargin = 6;
const int32_t kLargestPanelFloor = 640;
const double kInitialPanelShare = 0.45;  // of the monitor's work area
// Window sizes in 160-pixel units (an inch at the usual resolution): a pen
// needs less room than a mouse.
const double kRoomyWithPen = 2.3, kRoomyWithMouse = 3.3;
const double kTallWithPen = 2.7, kTallWithMouse = 3.8;

bool OwnArea() { return !IsOverlaidPlacement(HandwritingPlacement); }

}  // namespace

// Replaces both hooks at once; to change one, start from the copy GetHandwritingAreaHooks returns.
void SetHandwritingAreaHooks(const HandwritingAreaHooks& hooks) { gAreaHooks = hooks; }
HandwritingAreaHooks GetHandwritingAreaHooks() { return gAreaHooks; }

int32_t AreaWindowWidth() {
    int32_t w = 0, h = 0;
    if (gAreaHooks.windowSize) gAreaHooks.windowSize(&w, &h);
    return w;
}

int32_t AreaWindowHeight() {
    int32_t w = 0, h = 0;
    if (gAreaHooks.windowSize) gAreaHooks.windowSize(&w, &h);
    return h;
}

double AreaViewZoom() { return gAreaHooks.viewZoom ? gAreaHooks.viewZoom() : 1.0; }

bool IsPortrait() { return AreaWindowWidth() < AreaWindowHeight(); }

int32_t HandwritingPanelHeight() {
    // A 600-pixel window gives 100 + 6 = 106; from 864 pixels up the limit holds it at 150, or 200
    // with the toolbar strip.
    const int32_t least = std::min(AreaWindowHeight() / 6, kLeastPanelLimit) + kPanelMargin;
    return HandwritingPlacement == kPanelAtTop ? least + kToolbarStripHeight : least;
}

int32_t HandwritingAreaHeight() {
    const int32_t h = AreaWindowHeight();
    const int32_t t = HandwritingPlacement == kPanelAtTop ? 56 : 6;
    // A 1000-pixel window allows 872 and a 750-pixel one the floor of 640; at 700 the floor would
    // leave too little beside the panel, so h - 88 = 612 wins.
    return std::min(std::max(h - std::max(128, t), kLargestPanelFloor), h - std::max(88, t));
}

int32_t SetWritingPanelHeight(int32_t h) {
    if (!OwnArea()) {
        if (h >= 0) OverlaidPanelHeight = h;
        return OverlaidPanelHeight;
    }
    const bool portrait = IsPortrait();
    if (h < 0) h = portrait ? PortraitPanelHeight : LandscapePanelHeight;
    // The least height wins when the window is too small for both bounds.
    h = std::max(std::min(h, HandwritingAreaHeight()), HandwritingPanelHeight());
    (portrait ? PortraitPanelHeight : LandscapePanelHeight) = h;
    return h;
}

void SetPanelHeights(int32_t portrait, int32_t landscape) {
    PortraitPanelHeight = portrait;
    LandscapePanelHeight = landscape;
    // With a panel of its own, this clamps the height of the window's present shape; the other
    // height stays as given until it is set in that shape.
    SetWritingPanelHeight(-1);
}

void InitWritingPanelHeights(int32_t workAreaHeight) {
    PortraitPanelHeight = LandscapePanelHeight = int32_t(kInitialPanelShare * workAreaHeight);
}

int32_t CurrentPanelHeight() {
    if (!OwnArea()) return OverlaidPanelHeight;
    return IsPortrait() ? PortraitPanelHeight : LandscapePanelHeight;
}

int32_t WritingPanelHeight() {
    int32_t h = CurrentPanelHeight();
    if (HandwritingPlacement == kPanelAtTop) h -= kToolbarStripHeight;
    // At least 1 keeps a scale computed from this height above zero.
    return std::max(h, 1);
}

int32_t HandwritingVisibleHeight() {
    if (!OwnArea()) return AreaWindowHeight();
    return std::max(AreaWindowHeight() - CurrentPanelHeight(), 0);
}

int32_t WritingPanelTop() {
    if (HandwritingPlacement == kPanelAtTop) return 0;
    if (HandwritingPlacement == kPanelAtBottom) return AreaWindowHeight() - CurrentPanelHeight();
    return OverlaidPanelTop;
}

int32_t PointerYInPanel(int32_t y) { return y - WritingPanelTop(); }

bool IsWindowRoomy() {
    const double least = std::min(AreaWindowWidth(), AreaWindowHeight()) / 160.0;
    // A shorter side of 480 pixels is 3.0 units: roomy with a pen (2.3), too small with a mouse
    // (3.3).
    return least >= (PenUsed ? kRoomyWithPen : kRoomyWithMouse);
}

// A snapshot: it goes stale when the window size or PenUsed changes, until this runs again.
void UpdateSmallWindowFlag() { SmallWindow = !IsWindowRoomy(); }

bool IsWindowTallEnough() {
    if (!OwnArea()) return true;
    return AreaWindowHeight() / 160.0 >= (PenUsed ? kTallWithPen : kTallWithMouse);
}
