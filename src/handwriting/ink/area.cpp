// area.cpp: placement, scrolling and layout of the handwriting area.
#include "handwriting/ink/area.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>

#include "foundation/viewwindows.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/inkstore.h"

// Pixels: the part label, the content part's bars and one whole window width. ClampScrollX takes
// the window width off again, so the end of the last bar can be scrolled up to the window's left
// edge. UpdateHandwritingScrollExtents recomputes it.
int32_t ContentWidth = 0;
// Summed part heights less the visible height, so negative when the parts fit the view.
// ClampScrollY widens the range by half a view at both ends.
int32_t VerticalScrollLimit = 0;
// Pixels per millisecond. A positive speed lowers the horizontal scroll; zero means no motion.
float KineticSpeedX = 0.0f;
// HandwritingClock value of the last step. It has to be set together with the speed, since the
// first step's distance is measured from it.
int32_t KineticLastTick = 0;

namespace {

// Null entries are allowed: CallHook skips them, and the measuring helpers fall back to their own
// arithmetic.
AreaLayoutHooks gLayoutHooks;

const double kLeastOverlaidZoom = 0.5, kLargestOverlaidZoom = 8.0;
const int32_t kLeastLabelWidth = 64;        // pixels at zoom 1
const double kLabelPadding = 12.5;          // beside the name
const double kTwoStaffBracePadding = 18.5;  // the brace of a two-staff part
const wchar_t kShortestLabel[] = L"XXXX";   // a short name reserves this much
const int32_t kLabelGuessPerChar = 8;
// A step shorter than this ends the motion, so a slow scroll stops instead of creeping.
const int32_t kLeastKineticStep = 4;  // pixels
const int32_t kKineticStepMs = 10;
const double kKineticDecayMs = 40.0;
// The speed is divided by at least this on each step; dt / 40 takes over once a step lasts longer
// than 44 ms.
const double kKineticLeastDecay = 1.1;
const int32_t kAnimationMs = 150;
const int32_t kSizeSteps = 5;              // the Size button's heights and zooms
const int32_t kPaletteBand = 44;           // pixels at the panel's top and bottom
const int32_t kBarScrollMargin = 64;       // pixels left of a bar scrolled to
const int32_t kSinglePartLeastView = 320;  // pixels of a lone part kept in view
const int32_t kPaletteTool = 26;
// GetVisibleBarRange leaves this as the last index when a partly visible bar is found but no bar
// starts inside the view.
const int32_t kNoLastBar = 99999;

// For hooks whose answer is not needed. The arguments are evaluated even when the hook is null.
template <class F, class... A>
void CallHook(F f, A... a) {
    if (f) f(a...);
}

int32_t WindowWidth() { return AreaWindowWidth(); }
int32_t WindowHeight() { return AreaWindowHeight(); }
bool Overlaid() { return IsOverlaidPlacement(HandwritingPlacement); }
int32_t ScrollX() { return HandwritingViewScroll.x; }
int32_t ScrollY() { return HandwritingViewScroll.y; }

bool CurrentPartValid() { return CurrentInkPart >= 0 && CurrentInkPart < InkPartCount(); }

// The part whose bars set the content width: the current one, else the first.
int32_t ContentPart() { return CurrentPartValid() ? CurrentInkPart : 0; }

// A part is as tall as its staves are drawn: its geometry at the ink's scale,
// which is the view zoom's only overlaid (0.16 pixels an ink unit at zoom 1)
// and the panel's height with a panel of its own. The zoom alone made a part
// six times too tall overlaid, and the part's staves fell outside the view.
int32_t PartHeight(int32_t part) {
    if (gLayoutHooks.partHeight) return gLayoutHooks.partHeight(part);
    if (part < 0 || part >= InkPartCount()) return 0;
    // The scale is the current part's whichever part is asked for, so the parts stack in one
    // common scale.
    return int32_t(std::lround(PartGeometryHeight(part) * double(GetPartScale(kCurrentInkPart))));
}

// Top and bottom of a part's instrument in content pixels.
bool PartExtent(int32_t part, int32_t* top, int32_t* bottom) {
    if (gLayoutHooks.partVerticalExtent) return gLayoutHooks.partVerticalExtent(part, top, bottom);
    if (part < 0 || part >= InkPartCount()) return false;
    *top = 0;
    // Adds the same rounded heights that UpdateHandwritingScrollExtents sums, so each part begins
    // exactly where the one above ends.
    for (int32_t i = 0; i < part; i++) *top += PartHeight(i);
    *bottom = *top + PartHeight(part);
    return true;
}

int32_t NameWidth(const wchar_t* name) {
    if (gLayoutHooks.partNameWidth) return gLayoutHooks.partNameWidth(name);
    return int32_t(std::wcslen(name)) * kLabelGuessPerChar;
}

// The panel follows the current instrument while the area is overlaid.
void FollowCurrentInstrument() {
    int32_t top, bottom;
    if (CurrentPartValid() && PartExtent(CurrentInkPart, &top, &bottom)) {
        SetWritingPanelHeight(bottom - top);
        // Window pixels, not content pixels: it goes stale as soon as the vertical scroll changes,
        // which is why the scroll setters come back here when overlaid.
        OverlaidPanelTop = top - ScrollY();
    } else {
        SetWritingPanelHeight(1);
        OverlaidPanelTop = -1;
    }
}

// The lower bound is applied last, so content narrower than the window gives 0 and not a negative
// scroll.
int32_t ClampScrollX(int32_t x) { return std::max(std::min(x, ContentWidth - WindowWidth()), 0); }

// Half a view of slack lets the first and last part reach the middle. With parts 300 high in a
// view of 400 the limit is -100 and the range is -200 to 100.
int32_t ClampScrollY(int32_t y) {
    const int32_t half = HandwritingVisibleHeight() / 2;
    return std::max(std::min(y, VerticalScrollLimit + half), -half);
}

bool IsTallTwoStaffPart() {
    if (!CurrentPartValid() || PartStaffCountOf(CurrentInkPart) < 2) return false;
    // The tenth is tolerance: in a view of 360 pixels a part counts as tall only above 400.
    return PartHeight(CurrentInkPart) * 0.9 > HandwritingVisibleHeight();
}

// Answers for the part passed in, current or not. The bars belong to the ink store, so the caller
// holds InkStoreLock.
InkBar* CurrentPartFirstBar(int32_t part) {
    const NoteTrack* track = InkPartAt(part);
    return track ? track->firstBar : nullptr;
}

}  // namespace

void SetAreaLayoutHooks(const AreaLayoutHooks& hooks) { gLayoutHooks = hooks; }
// Hands out a copy, so a caller can keep it and put it back later.
AreaLayoutHooks GetAreaLayoutHooks() { return gLayoutHooks; }

// Measures the zoom under the old placement, switches, then rescales the scroll and lays out
// again. Passing the placement already in force still runs the whole pass; RelayoutHandwritingArea
// relies on that.
bool SetHandwritingPlacement(int32_t p) {
    // Refused before anything is touched, so a bad value leaves zoom, scroll and placement as they
    // were.
    if (p < 0 || p > kOverlaidTypeset) return false;
    CallHook(gLayoutHooks.selectHandwritingZoom);
    UpdateHandwritingPageGeometry();
    const double z0 = AreaViewZoom();
    const bool wasOverlaid = Overlaid(), willBeOverlaid = IsOverlaidPlacement(p);
    // The overlaid view keeps its zoom while a panel of its own is used.
    if (wasOverlaid && !willBeOverlaid)
        SavedOverlaidZoom = std::clamp(z0, kLeastOverlaidZoom, kLargestOverlaidZoom);
    // Uses the zoom saved when the overlaid view was last left, clamped again here before it is
    // applied.
    if (!wasOverlaid && willBeOverlaid)
        CallHook(gLayoutHooks.setViewZoom,
                 std::clamp(SavedOverlaidZoom, kLeastOverlaidZoom, kLargestOverlaidZoom));
    HandwritingPlacement = p;
    UpdateHandwritingScrollExtents();
    UpdateHandwritingPageGeometry();
    const double z1 = AreaViewZoom();
    // Scales the scroll with the zoom so that about the same ink stays at the left edge: 300 at
    // zoom 1 becomes 600 at zoom 2. A zoom of 0 would divide by zero.
    if (z0 > 0) SetHandwritingScrollX(int32_t(ScrollX() * z1 / z0));
    // Comes after the scroll and extents are settled, because the overlaid panel's top is worked
    // out from them.
    PlaceWritingPanel();
    CallHook(gLayoutHooks.selectPart, CurrentInkPart, true);
    UpdatePartLabelWidth();
    CallHook(gLayoutHooks.updatePartButtonStates, 1);
    CallHook(gLayoutHooks.invalidate);
    CallHook(gLayoutHooks.saveState);
    CallHook(gLayoutHooks.checkPlacement, p);
    return true;
}

void SelectPartInView(int32_t part, bool scrollIntoView) {
    // An index out of range keeps the current part, which can still be scrolled into view below.
    if (part >= 0 && part < InkPartCount()) CurrentInkPart = part;
    int32_t top, bottom;
    if (!scrollIntoView || !PartExtent(CurrentInkPart, &top, &bottom)) return;
    // With a panel of its own the area above it must show the part, or it
    // shows nothing of it. Overlaid, the panel follows the part wherever it
    // stands; only a part whose top is hidden under the toolbar strip (as
    // after the shorter area of the other placements) is brought down.
    if (Overlaid() && top >= ScrollY() + kToolbarStripHeight) return;
    // Puts the part's middle an eighth of its height below the view's middle. For a part from 400
    // to 560 in a view of 300: 480 - 20 - 150 = 310, so its middle stands at 170 instead of 150.
    int32_t y = (top + bottom) / 2 - (bottom - top) / 8 - HandwritingVisibleHeight() / 2;
    if (HandwritingPlacement == kPanelAtTop) y += kToolbarStripHeight;
    // Passing false leaves selectPartAtViewCentre uncalled, so the scroll cannot replace the part
    // just chosen.
    SetHandwritingScrollY(y, false);
}

void UpdateHandwritingPageGeometry() {
    // Overlaid, the zoom is the user's own; in the other placements it is derived from the panel
    // height below.
    if (InkPartCount() <= 0 || Overlaid()) return;
    const double zoom = OwnAreaViewZoom(WritingPanelHeight());
    // The hook runs only on a real change, so repeated calls cost little.
    if (zoom != AreaViewZoom()) CallHook(gLayoutHooks.setViewZoom, zoom);
}

void PlaceWritingPanel() {
    if (Overlaid()) FollowCurrentInstrument();
    CallHook(gLayoutHooks.placeAddPartButtons);
}

int32_t AreaPartHeight(int32_t part) { return PartHeight(part); }

// Gives window pixels across the full window width, with the part's top and bottom limited to the
// view.
bool GetCurrentPartRect(RECT* rect) {
    int32_t top = 0, bottom = 0;
    if (!rect || !CurrentPartValid() || !PartExtent(CurrentInkPart, &top, &bottom)) return false;
    const int32_t visible = HandwritingVisibleHeight();
    // While the edit buttons show and the part is shorter than the view, the rectangle grows to
    // the whole run of continuation tracks around it.
    if (bottom - top < visible && gLayoutHooks.partEditButtonsShown && gLayoutHooks.partEditButtonsShown()) {
        auto continues = [](int32_t part) { return (InkPartAt(part)->flags & kTrackContinuationFlag) != 0; };
        // The walk goes up while the part itself continues the one above, and down while the next
        // one continues it. With the flag on part 2 alone and part 2 current, the run is parts 1
        // to 2.
        int32_t first = CurrentInkPart, last = CurrentInkPart;
        while (first > 0 && continues(first)) first--;
        while (last + 1 < InkPartCount() && continues(last + 1)) last++;
        int32_t unused = 0;
        if (!PartExtent(first, &top, &unused) || !PartExtent(last, &unused, &bottom)) return false;
    }
    *rect = {0, std::max(0, top - ScrollY()), WindowWidth(), std::min(bottom - ScrollY(), visible)};
    return true;
}

void UpdatePartLabelWidth() {
    int32_t w = kLeastLabelWidth;
    for (int32_t part = 0; part < InkPartCount(); part++) {
        const NoteTrack* track = InkPartAt(part);
        // Names under four characters are measured as the placeholder, so changing one short name
        // for another does not move the ink.
        const wchar_t* name = std::wcslen(track->name) >= 4 ? track->name : kShortestLabel;
        int32_t width = int32_t(NameWidth(name) + kLabelPadding);
        if (PartStaffCountOf(part) >= 2) width = int32_t(width + kTwoStaffBracePadding);
        w = std::max(w, width);
    }
    PartLabelWidth = int32_t(w * AreaViewZoom() + 0.5);
}

void UpdatePartLabelWidthKeepingInk() {
    const int32_t oldLabel = PartLabelWidth;
    UpdatePartLabelWidth();
    // Needed here because SetHandwritingScrollX, which also refreshes the extents, is not reached
    // when the width is unchanged.
    UpdateHandwritingScrollExtents();
    // Ink stands at label + ink * scale - scroll, so moving the scroll by the label's change keeps
    // it in place on screen, as far as clamping allows.
    if (PartLabelWidth != oldLabel) SetHandwritingScrollX(ScrollX() + PartLabelWidth - oldLabel);
}

int32_t PartLabelWidthInInk() {
    const float scale = GetPartScale(kCurrentInkPart);
    return scale > 0 ? int32_t(PartLabelWidth / scale + 0.5) : 0;
}

void UpdateHandwritingScrollExtents() {
    const int32_t part = ContentPart();
    const float scale = GetPartScale(InkPartCount() > 0 ? part : kCurrentInkPart);
    // Summed in 64 bits so that a long row of bars cannot overflow before it is scaled to pixels.
    int64_t ink = scale > 0 ? int64_t(PartLabelWidth / scale + 0.5) : 0;
    {
        // The walk also writes bar widths, so the lock covers reading and clamping alike.
        InkStoreLock lock;
        if (const NoteTrack* track = InkPartAt(part); track && InkPartCount() > 0)
            for (InkBar* bar = track->firstBar; bar; bar = bar->next) {
                // A runaway width would push every later bar out of reach.
                if (bar->width > kLongestInkBar) bar->width = kLongestInkBar;
                ink += bar->width;
            }
    }
    // At scale 0.5 a label of 64 pixels is 128 ink units; with 1000 units of bars and a window of
    // 800 this gives 1364, and the scroll can reach 564.
    ContentWidth = int32_t(double(ink) * scale + 0.5 + WindowWidth());
    int32_t heights = 0;
    for (int32_t i = 0; i < InkPartCount(); i++) heights += PartHeight(i);
    VerticalScrollLimit = heights - HandwritingVisibleHeight();
}

// True only when the clamped scroll really moved; StepKineticScroll uses that to stop at an edge.
// Repainting is left to the caller.
bool SetHandwritingScrollX(int32_t x) {
    // Label width, zoom or bars may have changed since the last call, and the clamp depends on the
    // content width.
    UpdateHandwritingScrollExtents();
    const int32_t before = ScrollX();
    HandwritingViewScroll.x = ClampScrollX(x);
    CallHook(gLayoutHooks.placeAddPartButtons);
    return HandwritingViewScroll.x != before;
}

bool SetHandwritingScrollY(int32_t y, bool followCentre) {
    UpdateHandwritingScrollExtents();
    const int32_t before = ScrollY();
    HandwritingViewScroll.y = ClampScrollY(y);
    if (followCentre) CallHook(gLayoutHooks.selectPartAtViewCentre);
    // Follows the centre selection above, which may change the current part the panel has to sit
    // on.
    if (Overlaid() && InkPartCount() > 0) FollowCurrentInstrument();
    CallHook(gLayoutHooks.placeAddPartButtons);
    if (gLayoutHooks.partEditButtonsShown && gLayoutHooks.partEditButtonsShown())
        CallHook(gLayoutHooks.showPartEditButtons);
    return HandwritingViewScroll.y != before;
}

// Clamps both axes against one refresh of the extents, and does not select the part at the view's
// centre.
bool SetHandwritingScroll(int32_t x, int32_t y) {
    UpdateHandwritingScrollExtents();
    const int32_t beforeX = ScrollX(), beforeY = ScrollY();
    HandwritingViewScroll.y = ClampScrollY(y);
    HandwritingViewScroll.x = ClampScrollX(x);
    if (Overlaid()) PlaceWritingPanel();
    CallHook(gLayoutHooks.placeAddPartButtons);
    return HandwritingViewScroll.x != beforeX || HandwritingViewScroll.y != beforeY;
}

// A step still to come finds zero speed, returns at once and arms no further timer.
void StopScrollMotion() { KineticSpeedX = 0.0f; }

// Equal ends clear the animation and answer false, so there is nothing to wait for.
bool StartAnimation(AreaAnimation* animation, int32_t from, int32_t to) {
    if (from == to) {
        *animation = AreaAnimation{};
        return false;
    }
    const int32_t now = HandwritingClock();
    *animation = AreaAnimation{from, to, now, now + kAnimationMs};
    return true;
}

bool IsAnimationRunning(AreaAnimation* animation) {
    // Both times zero marks an idle animation.
    if (animation->start == 0 && animation->end == 0) return false;
    const int32_t now = HandwritingClock();
    // The end is exclusive, and a clock reading before the start also counts as finished. The
    // reset that follows clears the end values too, so read the target beforehand.
    if (now >= animation->start && now < animation->end) return true;
    *animation = AreaAnimation{};
    return false;
}

void StepKineticScroll() {
    if (KineticSpeedX == 0.0f) return;
    const int32_t now = HandwritingClock();
    const int32_t dt = now - KineticLastTick;
    KineticLastTick = now;
    // At 1.2 pixels per ms a 10 ms step moves 12 pixels and leaves a speed of about 1.09; after an
    // 80 ms step the speed is halved.
    const int32_t d = int32_t(dt * KineticSpeedX);
    // The distance is tested first, so a step that is too short does not scroll at all. Either a
    // short step or a scroll stopped at the edge ends the motion.
    if (std::abs(d) >= kLeastKineticStep && SetHandwritingScrollX(ScrollX() - d)) {
        RepaintHandwritingWindow(true);
        KineticSpeedX = float(KineticSpeedX / std::max(dt / kKineticDecayMs, kKineticLeastDecay));
        // Each successful step asks for the next one, so the motion ends by not asking again.
        CallHook(gLayoutHooks.armKineticTimer, uint32_t(kKineticStepMs));
    } else {
        KineticSpeedX = 0.0f;
    }
}

void CycleViewSize() {
    const int32_t w = WindowWidth(), h = WindowHeight();
    if (Overlaid()) {
        // The point at the window's centre stays there.
        const double zoom = AreaViewZoom();
        // The label's width follows its own rounding, so it is taken off before dividing and the
        // new width is added back afterwards.
        const double cx = (ScrollX() + w / 2 - PartLabelWidth) / zoom;
        const double cy = (h / 2 + ScrollY()) / zoom;
        // Rounds to the nearest whole step: zoom 2.4 counts as 2 and goes on to 3, while 5 wraps
        // round to 1.
        const int32_t g = int32_t(zoom - 1 + 0.5) + 1;
        const double next = (g < kSizeSteps ? g : 0) + 1;
        CallHook(gLayoutHooks.setViewZoom, next);
        if (!(gLayoutHooks.formattedDisplayShown && gLayoutHooks.formattedDisplayShown())) {
            UpdateHandwritingPageGeometry();
            const int32_t oldLabel = PartLabelWidth;
            UpdatePartLabelWidth();
            UpdateHandwritingScrollExtents();
            SetHandwritingScrollX(ScrollX() + PartLabelWidth - oldLabel);
            CallHook(gLayoutHooks.placeAddPartButtons);
        }
        // Sets the final position from the saved centre. With window 800, scroll 300 and label 100
        // at zoom 1, the centre is 600; at zoom 2 with label 200 the scroll becomes 1200 + 200 -
        // 400 = 1000.
        SetHandwritingScroll(int32_t(next * cx + 0.5) + PartLabelWidth - w / 2,
                             int32_t(next * cy + 0.5) - h / 2);
    } else {
        // lo + 1/5 .. 4/5 of the range, then back to the least height.
        const int32_t lo = HandwritingPanelHeight(), hi = HandwritingAreaHeight();
        int32_t height = lo;
        // Without a usable range the least height is kept, which also avoids dividing by zero.
        if (hi > lo) {
            // With a range of 200 to 700, a height of 300 is step 1 and goes on to step 2, 400;
            // from 600 the step wraps to 0 and gives 200. The top of the range itself is not one
            // of the steps.
            const int32_t k = int32_t((CurrentPanelHeight() - lo) * double(kSizeSteps) / (hi - lo) + 0.5) + 1;
            height = lo + ((k < kSizeSteps ? k : 0) * (hi - lo)) / kSizeSteps;
        }
        ResizeWritingPanelKeepingPoint(height, -1, true);
    }
    CallHook(gLayoutHooks.selectPart, -1, true);
}

void ResizeWritingPanelKeepingPoint(int32_t h, int32_t anchorX, bool repaint) {
    // -1 stands for the window's centre.
    if (anchorX == -1) anchorX = WindowWidth() / 2;
    const float s0 = GetPartScale(kCurrentInkPart);
    // The ink under the anchor has to be read before the height changes, since the scale may
    // change with it. At scale 0.2, scroll 100, anchor 400 and label 100 it is 2000; at scale 0.4
    // the scroll becomes 800 - 400 + 100 = 500.
    const int32_t inkX = s0 > 0 ? int32_t((ScrollX() + anchorX - PartLabelWidth) / s0 + 0.5) : 0;
    const bool tall0 = IsTallTwoStaffPart();
    SetWritingPanelHeight(h);
    // Reselects the part only when the new height moves it across the tall limit, in either
    // direction.
    if (tall0 != IsTallTwoStaffPart()) CallHook(gLayoutHooks.selectPart, CurrentInkPart, true);
    const float s1 = GetPartScale(kCurrentInkPart);
    SetHandwritingScrollX(int32_t(inkX * s1 - anchorX + PartLabelWidth + 0.5));
    if (repaint) RepaintHandwritingWindow(false);
}

void OnHandwritingAreaResized() {
    const bool formatted = gLayoutHooks.formattedDisplayShown && gLayoutHooks.formattedDisplayShown();
    const int32_t w = WindowWidth();
    // The formatted display is refitted by its own hook, so the ink's scroll, label and panel are
    // left alone.
    if (formatted) {
        CallHook(gLayoutHooks.rebuildControls);
        CallHook(gLayoutHooks.refitFormattedDisplay);
        RepaintHandwritingWindow(true);
        return;
    }
    // The ink at the window's centre stays there.
    const float scale = GetPartScale(kCurrentInkPart);
    // Taken before the controls are rebuilt and the zoom is derived again, while scroll, label and
    // scale still belong together.
    const int32_t x = scale > 0 ? int32_t((ScrollX() + w / 2 - PartLabelWidth) / scale + 0.5) : 0;
    CallHook(gLayoutHooks.rebuildControls);
    SetHandwritingScrollX(int32_t(PartLabelWidth + (scale * x - w * 0.5) + 0.5));
    UpdateHandwritingPageGeometry();
    const int32_t oldLabel = PartLabelWidth;
    UpdatePartLabelWidth();
    UpdateHandwritingScrollExtents();
    // The zoom may have changed the label's width; the scroll takes up the difference so the ink
    // does not shift sideways.
    SetHandwritingScrollX(ScrollX() + PartLabelWidth - oldLabel);
    PlaceWritingPanel();
    CallHook(gLayoutHooks.updateEmptyScoreControls);
    SetWritingPanelHeight(-1);  // the stored height clamped to the new window
    RepaintHandwritingWindow(false);
}

void RelayoutHandwritingArea() {
    CallHook(gLayoutHooks.selectHandwritingZoom);
    // A negative placement is skipped here, and the steps below still run.
    if (HandwritingPlacement >= 0) SetHandwritingPlacement(HandwritingPlacement);
    AlignBarColumns(false, kCurrentInkPart, nullptr, -1, false);
    CallHook(gLayoutHooks.layoutFirstBarHeaders);
    CallHook(gLayoutHooks.updatePaletteButtonStates);
    CallHook(gLayoutHooks.updateEmptyScoreControls);
    UpdatePartLabelWidth();
    const int32_t w = WindowWidth();
    // In a narrow window a lone part scrolls part of its label away. With window 300 and label
    // 100, 300 + 44 - 100 = 244 falls short of 320, so the scroll becomes the missing 76.
    if (InkPartCount() == 1 && w + kPaletteBand - PartLabelWidth < kSinglePartLeastView)
        SetHandwritingScrollX(PartLabelWidth - kPaletteBand - w + kSinglePartLeastView);
    InkStoreLock lock;
    // The current part starts again from its first bar, or from null when it has none.
    if (CurrentPartValid()) InkPartAt(CurrentInkPart)->currentBar = CurrentPartFirstBar(CurrentInkPart);
}

// Tells whether a tool's place beside the overlaid panel lies clear of the toolbar strip. With a
// panel of its own it is free for any kind.
bool IsToolBandFree(int32_t kind, int32_t value) {
    if (!Overlaid()) return true;
    const int32_t b = kToolbarStripHeight;
    if (kind == 7) return value <= -b;
    int32_t top, bottom;
    if (!CurrentPartValid() || !PartExtent(CurrentInkPart, &top, &bottom)) return false;
    // The part's top in window pixels with its sign turned, so a test of the form d + n <= -b
    // means that top - n is at or below the strip's lower edge.
    const int32_t d = ScrollY() - top;
    switch (kind) {
    // The band stands above the panel: the part's top must be at least the strip height plus 44
    // pixels down the window.
    case 1: return d + kPaletteBand <= -b;
    case 2: return d - OverlaidPanelHeight <= -b;
    case 6: {
        const int32_t chevron = gLayoutHooks.leftChevronTop ? gLayoutHooks.leftChevronTop() : 0;
        // Tests a point 15/32 of the panel height below the chevron's top.
        return d - (chevron + OverlaidPanelHeight / 2 - OverlaidPanelHeight / 32) <= -b;
    }
    }
    return false;
}

bool IsYOutsideWritingArea(int32_t y, bool ignoreTool) {
    if (y < 0) return true;
    int32_t h = Overlaid() ? OverlaidPanelHeight : IsPortrait() ? PortraitPanelHeight : LandscapePanelHeight;
    // The strip takes its height from a panel at the top, so the limits below use what is left.
    if (HandwritingPlacement == kPanelAtTop) h -= kToolbarStripHeight;
    if (y >= h) return true;
    // With this tool the palette bands count as outside: in a height of 300, y from 0 to 43 and
    // from 257 to 299. ignoreTool asks about the bare panel.
    if (CurrentTool == kPaletteTool && !ignoreTool && !Overlaid() &&
        (y < kPaletteBand || y > h - kPaletteBand))
        return true;
    return false;
}

void RepaintHandwritingWindow(bool now) { CallHook(gLayoutHooks.repaint, now); }

void GetVisibleBarRange(int32_t* first, int32_t* last, bool partial) {
    const int32_t part = CurrentPartValid() ? CurrentInkPart : 0;
    const float s = GetPartScale(part);
    *first = *last = -1;
    if (s <= 0) return;
    // The view's left edge in ink units from the first bar, negative while the label is in view.
    // At scale 0.5, scroll 300 and label 100 it is 400, and a window of 800 ends at 2000.
    const int32_t v = int32_t(ScrollX() / s - int32_t(PartLabelWidth / s + 0.5) + 0.5);
    const int32_t w = int32_t(WindowWidth() / s + v + 0.5);
    InkStoreLock lock;
    const NoteTrack* track = InkPartAt(part);
    int32_t found = -1, lastStart = kNoLastBar, walked = -1, index = 0;
    int64_t start = 0;
    for (const InkBar* bar = track ? track->firstBar : nullptr; bar && start < w; bar = bar->next, index++) {
        // With bars 600 wide and a view from 400 to 2000, partial gives bars 0 to 3, otherwise 1
        // to 3. A bar cut off on the right counts in both cases, because its start is in view.
        if (found < 0 && (start >= v || (partial && v < start + bar->width))) found = index;
        if (start >= v) lastStart = index;
        walked = index;
        start += bar->width;
    }
    // When no bar qualifies, both ends name the last bar walked, or -1 for a part without bars.
    if (found >= 0) {
        *first = found;
        *last = lastStart;
    } else {
        *first = *last = walked;
    }
}

// Counts bars by their start, so one that straddles the left edge is included. The result is also
// the index of the first bar starting in the view, if there is one.
int32_t CountBarsLeftOfView() {
    const int32_t part = CurrentPartValid() ? CurrentInkPart : 0;
    const float s = GetPartScale(part);
    if (s <= 0) return 0;
    const int32_t v = int32_t(ScrollX() / s - int32_t(PartLabelWidth / s + 0.5) + 0.5);
    InkStoreLock lock;
    const NoteTrack* track = InkPartAt(part);
    int32_t count = 0;
    int64_t start = 0;
    for (const InkBar* bar = track ? track->firstBar : nullptr; bar && start < v; bar = bar->next) {
        count++;
        start += bar->width;
    }
    return count;
}

void ScrollToBar(int32_t index, bool centre) {
    const float scale = GetPartScale(kCurrentInkPart);
    InkBar* bar = GetBarAtIndex(kCurrentInkPart, index);
    // An index without a bar leaves the scroll as it is.
    if (!bar) return;
    InkPoint at;
    GetBarX(&at, kCurrentInkPart, bar);
    const double x = scale * at.x + 0.5;
    // With x at 1000.5, a bar of 200.5 pixels and a window of 800, centring gives 700 and the
    // margin gives 936. A bar wider than the window is scrolled past its start to show its middle.
    const double scroll =
        centre ? x - (WindowWidth() - (scale * bar->width + 0.5)) * 0.5 : x - (kBarScrollMargin + 0.5);
    // The setter clamps, so a bar near the start may stay left of the centre.
    SetHandwritingScrollX(int32_t(scroll));
}
