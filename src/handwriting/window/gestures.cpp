// gestures.cpp: contacts, pinch, view drag, kinetic motion and the formatted
// display's input (gestures.h).
#include "handwriting/window/gestures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/viewwindows.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/hookcalls.h"
#include "handwriting/window/popupmenus.h"
#include "handwriting/window/timers.h"

// Turns pointer contacts into pen input, pinches, view drags and glides. HandwritingPointerDown
// records a contact and passes the first one on, HandwritingPointerMove updates it and chooses
// between pen and pinch, and EndTouchGesture finishes what was running and forgets the contacts.
// Pinch and ViewDrag carry the two-finger gesture and the area's scrolling, while FormattedDrag
// and GestureState drive the formatted display. Calls to the rest of the program go through the
// hooks, and an installed penDown, penMove or penUp replaces the built-in handling of that event.
// Glides continue by timer after the release.
int32_t GestureState = 0;
uint8_t PenDragActive = 0;
TouchContactTable TouchContacts{};
int32_t LastPointerX = 0, LastPointerY = 0;
PinchState Pinch{};
ViewDragState ViewDrag{};
AreaAnimation VerticalScrollAnimation{};
float VerticalVelocity = 0.0f;
int32_t VerticalStepTime = 0;
FormattedDragState FormattedDrag{};

namespace {

PenInputHooks gPenInputHooks;
int32_t EventTime = -1;  // the handled pointer message's own time; -1 unknown

const int32_t kEdgeIgnore = 6;          // presses this near the window's edges are ignored
const int32_t kTwoFingerMs = 500;       // a second finger later than this does not pinch
const int32_t kPinchStartMove = 5;      // pixels either contact moves before a pinch begins
const int32_t kPinchZoomDistance = 64;  // change of distance before a pinch zooms
const int32_t kStepMs = 20;             // drag and pinch steps at most this often
const int32_t kAxisLock = 8;            // pixels that choose a view drag's axis
const int32_t kFlickMs = 100;           // a flick released later than this does not glide
const int32_t kTimerStepMs = 10;
const double kLeastZoom = 0.5, kLargestZoom = 8.0, kZoomStep = 0.01;
const double kVerticalDecayMs = 40.0, kLeastDecay = 1.1;
const int32_t kLeastVerticalStep = 3;
const int32_t kFormattedDragStart = 5;
const int32_t kDoubleTapMs = 700, kDoubleTapDistance = 12;
// Values of GestureState, where 0 is idle and 1 a press that has not moved far enough. The
// formatted view tests 3, 4, 5 and "above 2" as plain numbers, so these values must change
// together with it.
const int32_t kFreeDrag = 3, kHorizontalDrag = 4, kVerticalDrag = 5, kReversedSwipe = 6;

int32_t Now() { return HandwritingClock(); }
bool GesturesFormatted() { return AskHook(false, gPenInputHooks.formattedShown); }
bool MenuOpen() { return AskHook(false, gPenInputHooks.popupMenuOpen); }
int32_t PanelBottom() { return kToolbarStripHeight + CurrentPanelHeight(); }

void RedrawNow() { RepaintHandwritingWindow(true); }

void ClearContacts() {
    // Only the count is reset; the slots keep their old contents, which mean nothing until a press
    // fills them again.
    TouchContacts.count = 0;
    TouchContacts.twoFingerCandidate = TouchContacts.twoFingerGesture = 0;
}

// Placement 0: contacts inside the panel (with the strip above it) and below it.
bool InsidePanel(int32_t y) { return y < PanelBottom(); }

void DropContactsWhere(bool inside) {
    // Packs the remaining contacts to the front in their old order, so slot 0 may become another
    // finger. The side is judged by where a contact was pressed, not by where it is now. With the
    // panel ending at 300 and presses at y 400 and 50, dropping the outside ones leaves the second
    // in slot 0.
    int32_t kept = 0;
    for (int32_t i = 0; i < TouchContacts.count; i++)
        if (InsidePanel(TouchContacts.contacts[i].y0) != inside)
            TouchContacts.contacts[kept++] = TouchContacts.contacts[i];
    TouchContacts.count = kept;
}

bool AnyContactInside() {
    for (int32_t i = 0; i < TouchContacts.count; i++)
        if (InsidePanel(TouchContacts.contacts[i].y0)) return true;
    return false;
}

// The y the pen input works in: placement 1 panel-relative, placement 0 below
// the panel relative to the parts area.
int32_t PenY(int32_t y) {
    if (HandwritingPlacement == kPanelAtBottom) return y - HandwritingVisibleHeight();
    if (HandwritingPlacement == kPanelAtTop && !InsidePanel(y)) return y - PanelBottom();
    return y;
}

int32_t FindContact(int32_t id) {
    for (int32_t i = 0; i < TouchContacts.count; i++)
        if (TouchContacts.contacts[i].id == id) return i;
    return -1;
}

bool MovedPast(const TouchContact& c, int32_t d) {
    // Measured per axis from the press point, so a diagonal move of (4, 4) does not pass a
    // distance of 5.
    return std::abs(c.x - c.x0) >= d || std::abs(c.y - c.y0) >= d;
}

void StopVerticalAnimation() {
    // Leaves an animation that starts and ends here and now: the next step finds it over and sets
    // the present position again.
    VerticalScrollAnimation = {HandwritingViewScroll.y, HandwritingViewScroll.y, Now(), Now()};
}

}  // namespace

void SetPenInputHooks(const PenInputHooks& hooks) { gPenInputHooks = hooks; }
PenInputHooks GetPenInputHooks() { return gPenInputHooks; }

// ---- Contacts -------------------------------------------------------------------

void ResetPointerState() {
    ClearContacts();
    PenDragActive = 0;
    GestureState = 0;
    DisarmHandwritingTimer(kLongPressTimer);
}

void SetPointerEventTime(int32_t time) { EventTime = time; }
int32_t PointerEventTime() { return EventTime >= 0 ? EventTime : Now(); }
int32_t PointerEventTimeSetting() { return EventTime; }

void RememberPointerPosition(int32_t x, int32_t y) {
    // Slot 0 belongs to a real contact while one is down. With none down it takes the position
    // without being counted, so FindContact does not see it.
    if (TouchContacts.count != 0) return;
    LastPointerX = x;
    LastPointerY = y;
    TouchContacts.contacts[0].x = x;
    TouchContacts.contacts[0].y = y;
}

int32_t PenYInPanel(int32_t y) {
    return IsOverlaidPlacement(HandwritingPlacement) ? y - WritingPanelTop() : y;
}

void HandwritingPointerDown(int32_t id, int32_t x, int32_t y, bool draw) {
    const int32_t w = AreaWindowWidth(), h = AreaWindowHeight();
    if (x < kEdgeIgnore || y < kEdgeIgnore || y > h - kEdgeIgnore || x > w - kEdgeIgnore) return;
    // While a menu is open, the split between the panel and the area below it is ignored and y
    // stays in window pixels.
    const bool overControl = MenuOpen();
    if (HandwritingPlacement == kPanelAtTop && !overControl) {
        if (InsidePanel(y)) {
            DropContactsWhere(false);
            // A press in the panel takes over from contacts below it: they are dropped, and if
            // none remains inside, the running pen action is ended before the new one starts. That
            // is also the case when no contact was down at all, so penUp must cope with having
            // nothing to end.
            if (!AnyContactInside()) {
                CallHook(gPenInputHooks.penUp);
                ResetPointerState();
            }
        } else if (AnyContactInside()) {
            // While a contact rests in the panel, a press below it is not recorded, and earlier
            // contacts below are dropped as well.
            DropContactsWhere(false);
            return;
        }
    }
    if (TouchContacts.count < kMaxContacts) {
        if (TouchContacts.count == 0) TouchContacts.twoFingerCandidate = TouchContacts.twoFingerGesture = 0;
        TouchContacts.contacts[TouchContacts.count++] = {id, x, y, x, y, Now()};
    }
    if (TouchContacts.count == 2) {
        // A second finger 300 ms after the first may pinch; after 600 ms it may not. Candidate
        // only means possible: the pinch itself begins in HandwritingPointerMove, once a finger
        // has moved.
        if (TouchContacts.contacts[1].pressTime - TouchContacts.contacts[0].pressTime < kTwoFingerMs)
            TouchContacts.twoFingerCandidate = 1;
        DisarmHandwritingTimer(kLongPressTimer);
    }
    // Only the first contact acts as the pen; later ones are recorded for the pinch alone.
    if (TouchContacts.count != 1) return;
    LastPointerX = x;
    LastPointerY = y;
    const int32_t penY = overControl ? y : PenY(y);
    // A new press catches a view that is still gliding before its position is added to x below.
    StopScrollMotion();
    // The hook gets x in scrolled area coordinates, while the built-in handling below works with
    // window x.
    if (gPenInputHooks.penDown) return gPenInputHooks.penDown(x + HandwritingViewScroll.x, penY, draw);
    // Without the pen input: the controls, then the view drag a non-writing press wishes.
    if (GesturesFormatted()) return FormattedViewPenDown(x, penY);
    if (PressPopupMenus(x, penY)) return;
    if (OnControlPress(x, penY, false)) return;
    PressControlInSet3(x, penY, true);
}

void HandwritingPointerMove(int32_t id, int32_t x, int32_t y) {
    if (TouchContacts.count == 0) return;
    if (HandwritingPlacement == kPanelAtTop && !InsidePanel(y) && AnyContactInside()) return;
    const int32_t i = FindContact(id);
    if (i < 0) return;
    TouchContact& c = TouchContacts.contacts[i];
    // Stored before the pinch test, which compares the contacts' present positions with their
    // press points.
    c.x = x;
    c.y = y;
    const TouchContact& a = TouchContacts.contacts[0];
    const TouchContact& b = TouchContacts.contacts[1];
    // Once begun, a pinch no longer depends on the distances and lasts until the contacts are
    // cleared.
    const bool pinching =
        TouchContacts.twoFingerGesture || (TouchContacts.twoFingerCandidate && TouchContacts.count >= 2 &&
                                           (MovedPast(a, kPinchStartMove) || MovedPast(b, kPinchStartMove)));
    if (!pinching) {
        // Until the pinch begins, moves of the second finger are recorded but passed to nobody.
        if (i != 0) return;
        LastPointerX = x;
        LastPointerY = y;
        // An open menu lies in window pixels, as the press that found it.
        const int32_t penY = MenuOpen() ? y : PenY(y);
        if (gPenInputHooks.penMove) return gPenInputHooks.penMove(x + HandwritingViewScroll.x, penY);
        if (TrackMenuPress(x, penY)) return;
        if (GesturesFormatted()) {
            if (PenDragActive) FormattedViewDrag(x, penY);
            return;
        }
        if (TrackPressedControlSet0(x, penY)) return;
        TrackPressedControlSet3(x, penY);
        return;
    }
    if (i > 1) return;
    if (!TouchContacts.twoFingerGesture) {
        // Starts from the press points, and the update below uses the present ones, so the
        // distance covered before the pinch was recognised still counts towards zoom and pan.
        BeginPinch(std::abs(a.x0 - b.x0), std::abs(a.y0 - b.y0), (a.x0 + b.x0) / 2, (a.y0 + b.y0) / 2);
        TouchContacts.twoFingerGesture = 1;
    }
    UpdatePinch(std::abs(a.x - b.x), std::abs(a.y - b.y), (a.x + b.x) / 2, (a.y + b.y) / 2);
}

void EndTouchGesture(int32_t id) {
    const int32_t i = FindContact(id);
    // Lifting either finger ends the pinch. All contacts are then forgotten, so moves of the
    // finger left on the glass are ignored until a new press.
    if ((i == 0 || i == 1) && TouchContacts.twoFingerGesture) {
        EndPinch();
    } else if (i == 0) {
        LastPenUpTime = Now();
        if (gPenInputHooks.penUp) {
            gPenInputHooks.penUp();
        } else if (GesturesFormatted()) {
            FormattedViewPenUp();
        } else if (!OnPopupMenuItemChosen()) {
            OnControlRelease(true);
        }
    }
    // Cleared only after the handlers above, since the end of a formatted drag is decided from
    // GestureState and PenDragActive.
    ClearContacts();
    PenDragActive = 0;
    GestureState = 0;
    DisarmHandwritingTimer(kLongPressTimer);
}

// ---- Pinch --------------------------------------------------------------------------

double PinchZoom(double z0, double d0, double d) {
    // Rounded down to a hundredth: zoom 1 with the distance going from 200 to 251 gives 1.255, so
    // 1.25. A start distance below 1 counts as 1, which keeps the division sound.
    const double z = std::floor(z0 * d / std::max(d0, 1.0) / kZoomStep) * kZoomStep;
    return std::clamp(z, kLeastZoom, kLargestZoom);
}

void BeginPinch(int32_t dx, int32_t dy, int32_t midX, int32_t midY) {
    if ((dx == 0 && dy == 0) || MenuOpen()) return;
    Pinch.startDistance = std::sqrt(double(dx) * dx + double(dy) * dy);
    Pinch.startMidY = midY;
    Pinch.zooming = 0;
    Pinch.lastUpdate = Now();
    // The first finger may already have started an action of its own; it is ended before the two
    // fingers take over.
    CallHook(gPenInputHooks.endDragGesture);
    if (GesturesFormatted()) {
        // Ends the one-finger drag without a fling and starts afresh at the midpoint, so the view
        // does not jump from finger to midpoint.
        EndFormattedViewDrag(false);
        Pinch.startZoom = AskHook(1.0, gPenInputHooks.formattedZoom);
        BeginFormattedViewDrag(midX, midY);
        return;
    }
    // BeginViewDrag returns early while one of these flags is set, so they are cleared to let the
    // drag start again from the midpoint.
    ViewDrag.started = ViewDrag.horizontal = ViewDrag.vertical = 0;
    if (IsOverlaidPlacement(HandwritingPlacement))
        Pinch.startZoom = AreaViewZoom();
    else
        Pinch.startPanelHeight = CurrentPanelHeight();
    BeginViewDrag(midX, midY);
}

void UpdatePinch(int32_t dx, int32_t dy, int32_t midX, int32_t midY) {
    // Updates closer together than 20 ms are skipped whole. No movement is lost, as the next one
    // compares against the start distance and the last anchor.
    if (Now() - Pinch.lastUpdate < kStepMs || (dx == 0 && dy == 0) || MenuOpen()) return;
    const double d = std::sqrt(double(dx) * dx + double(dy) * dy);
    const double d0 = Pinch.startDistance;
    // Until the distance has changed by 64 pixels the fingers only pan. The flag then stays set,
    // and the zoom is reckoned from the start distance: from 200 pixels it sets in at 264 with a
    // factor of 1.32 at once.
    if (!Pinch.zooming && std::abs(d - d0) >= kPinchZoomDistance) {
        Pinch.zooming = 1;
        CallHook(gPenInputHooks.markHintSeen,
                 GesturesFormatted() ? L"Pinch to Zoom" : L"Pinch to Zoom, Navigate with Two Fingers");
    }
    if (GesturesFormatted()) {
        if (Pinch.zooming)
            CallHook(gPenInputHooks.setFormattedZoom, PinchZoom(Pinch.startZoom, d0, d), midX, midY);
        FormattedViewDrag(midX, midY);
    } else if (!IsOverlaidPlacement(HandwritingPlacement)) {
        if (Pinch.zooming) {
            const double h0 = Pinch.startPanelHeight;
            // The panel takes half of the proportional change. From height 300, spreading from 200
            // to 300 pixels gives a growth of 150 and a height of 375; closing from 200 to 100
            // gives -300 and a height of 150.
            const double grow = d >= d0 ? h0 * d / std::max(d0, 1.0) - h0 : h0 - h0 * d0 / std::max(d, 1.0);
            ResizeWritingPanelKeepingPoint(int32_t(h0 + int32_t(grow) / 2), midX, false);
        }
        TrackViewDrag(midX, Pinch.startMidY);  // a horizontal pan only
    } else {
        if (Pinch.zooming) {
            // The ink under the midpoint stays under it.
            const double z0 = AreaViewZoom();
            const double z = PinchZoom(Pinch.startZoom, d0, d);
            // The order matters: the ink point is found with the old zoom, scroll and label width,
            // and the new scroll with the new ones. With label width 50 throughout, scroll 100 and
            // midpoint 300 at zoom 1 give ink 350; at zoom 2 the scroll becomes 700 - 300 + 50 =
            // 450.
            const double inkX = (HandwritingViewScroll.x + midX - PartLabelWidth) / z0;
            const double inkY = (HandwritingViewScroll.y + midY) / z0;
            CallHook(gPenInputHooks.setViewZoom, z);
            UpdatePartLabelWidth();
            UpdateHandwritingScrollExtents();
            SetHandwritingScroll(int32_t(inkX * z - midX + PartLabelWidth + 0.5),
                                 int32_t(inkY * z - midY + 0.5));
            // The new scroll already includes the midpoint's movement; with the anchor moved
            // along, TrackViewDrag does not add it a second time.
            ViewDrag.anchorX = midX;
            ViewDrag.anchorY = midY;
        }
        TrackViewDrag(midX, midY);
        PlaceAddPartButtons();
    }
    InvalidateHandwritingWindow();
    Pinch.lastUpdate = Now();
}

void EndPinch() {
    if (MenuOpen()) return;
    CallHook(gPenInputHooks.fadeControls, false);
    if (GesturesFormatted())
        EndFormattedViewDrag(!Pinch.zooming);
    else
        EndViewDrag(!Pinch.zooming);  // a pinch that zoomed never flicks
    if (!Pinch.zooming) return;
    if (!IsOverlaidPlacement(HandwritingPlacement)) {
        // The panel's new height may give the area another zoom.
        UpdateHandwritingPageGeometry();
        const int32_t oldLabel = PartLabelWidth;
        UpdatePartLabelWidth();
        UpdateHandwritingScrollExtents();
        // The ink starts to the right of the labels, so the scroll shifts by as much as the label
        // width changed and the ink stays in place on the screen.
        SetHandwritingScrollX(HandwritingViewScroll.x + PartLabelWidth - oldLabel);
    }
    PlaceAddPartButtons();
    if (IsOverlaidPlacement(HandwritingPlacement)) CallHook(gPenInputHooks.setViewZoom, AreaViewZoom());
    InvalidateHandwritingWindow();
}

// ---- View drag and kinetic motion ----------------------------------------------

void BeginViewDrag(int32_t x, int32_t y) {
    VerticalVelocity = 0.0f;
    StopScrollMotion();
    // A drag already under way keeps its anchor and axis; only the glide has been stopped.
    if (ViewDrag.started || ViewDrag.horizontal || ViewDrag.vertical) return;
    ViewDrag.started = 1;
    ViewDrag.anchorX = x;
    ViewDrag.anchorY = y;
    ViewDrag.lastStepTime = Now();
    ViewDrag.lastDx = ViewDrag.lastDy = ViewDrag.lastElapsed = 0;
}

bool TrackViewDrag(int32_t x, int32_t y) {
    bool chosen = false;
    if (ViewDrag.started && !ViewDrag.horizontal && !ViewDrag.vertical) {
        const int32_t dx = std::abs(x - ViewDrag.anchorX), dy = std::abs(y - ViewDrag.anchorY);
        // The axis is fixed once for the whole drag. A move of (9, 3) is horizontal, while (8, 8)
        // and (9, 10) are vertical, since a tie goes to vertical.
        if (dx >= kAxisLock && dx > dy)
            ViewDrag.horizontal = 1;
        else if (dy >= kAxisLock)
            ViewDrag.vertical = 1;
        if (ViewDrag.horizontal || ViewDrag.vertical) {
            chosen = true;
            ViewDrag.started = 0;
            CallHook(gPenInputHooks.fadeControls, true);
            DisarmHandwritingTimer(kLongPressTimer);
        }
    }
    if (!ViewDrag.horizontal && !ViewDrag.vertical) return false;
    const int32_t now = Now();
    // The step that chooses the axis is carried out at once. A later one inside the 20 ms leaves
    // the anchor alone, so its movement is included in the next.
    if (!chosen && now - ViewDrag.lastStepTime < kStepMs) return true;
    if (ViewDrag.horizontal) {
        SetHandwritingScrollX(HandwritingViewScroll.x + ViewDrag.anchorX - x);
        RedrawNow();
    } else {
        SetHandwritingScrollY(HandwritingViewScroll.y + ViewDrag.anchorY - y, true);
        InvalidateHandwritingWindow();
    }
    // Keeps the last step's movement and duration; the release derives the glide's speed from
    // these alone, not from the whole drag.
    ViewDrag.lastDx = x - ViewDrag.anchorX;
    ViewDrag.lastDy = y - ViewDrag.anchorY;
    ViewDrag.lastElapsed = now - ViewDrag.lastStepTime;
    ViewDrag.anchorX = x;
    ViewDrag.anchorY = y;
    ViewDrag.lastStepTime = now;
    return true;
}

void EndViewDrag(bool flick) {
    ViewDrag.started = 0;
    const int32_t now = Now();
    if (ViewDrag.horizontal) {
        ViewDrag.horizontal = 0;
        if (flick) StartKineticScrollX(now - ViewDrag.lastStepTime);
    } else if (ViewDrag.vertical) {
        ViewDrag.vertical = 0;
        if (!flick) return;
        // A release within 100 ms of the last step glides: -30 pixels in 20 ms give -1.5 pixels
        // per ms. Otherwise the view stops here and the part is selected at once; after a glide
        // StepVerticalKineticScroll does that.
        if (ViewDrag.lastDy != 0 && now - ViewDrag.lastStepTime <= kFlickMs) {
            VerticalVelocity = float(ViewDrag.lastDy) / float(std::max(ViewDrag.lastElapsed, 1));
            VerticalStepTime = now;
            ArmHandwritingTimer(kVerticalKineticTimer, kTimerStepMs);
        } else {
            StopVerticalAnimation();
            CallHook(gPenInputHooks.selectPart, CurrentInkPart);
        }
    }
}

void StartKineticScrollX(int32_t elapsed) {
    if (ViewDrag.lastDx == 0 || elapsed > kFlickMs) return;
    KineticSpeedX = float(ViewDrag.lastDx) / float(std::max(ViewDrag.lastElapsed, 1));
    KineticLastTick = Now();
    ArmHandwritingTimer(kHorizontalKineticTimer, kTimerStepMs);
}

void StepVerticalKineticScroll() {
    if (VerticalVelocity == 0.0f) return;
    const int32_t now = Now();
    const int32_t e = now - VerticalStepTime;
    VerticalStepTime = now;
    // The velocity has the finger's sign, so it is subtracted from the scroll position below. At
    // -1.5 pixels per ms a 10 ms step moves the view down by 15.
    const int32_t step = int32_t(e * VerticalVelocity);
    if (std::abs(step) > kLeastVerticalStep && SetHandwritingScrollY(HandwritingViewScroll.y - step, true)) {
        RedrawNow();
        // Speed is divided by the elapsed time over 40 ms, but at least by 1.1, so the glide slows
        // on every step and a late timer slows it more.
        VerticalVelocity = float(VerticalVelocity / std::max(e / kVerticalDecayMs, kLeastDecay));
        ArmHandwritingTimer(kVerticalKineticTimer, kTimerStepMs);
        return;
    }
    VerticalVelocity = 0.0f;
    StopVerticalAnimation();
    CallHook(gPenInputHooks.selectPart, CurrentInkPart);
}

bool AnimationValue(AreaAnimation* a, int32_t* value) {
    // A cleared animation has both times 0; the caller's value is then left untouched.
    if (a->start == 0 && a->end == 0) return false;
    const int32_t now = Now();
    if (now >= a->start && now < a->end) {
        // A quarter sine wave, quick at first and slow at the end: from 0 to 100 over 200 ms, the
        // value after 100 ms is 71.
        const double t = (now - a->start) * (3.14159265358979 / 2) / (a->end - a->start);
        int32_t v = a->from + int32_t(std::sin(t) * (a->to - a->from) + 0.5);
        // Within 4 pixels the value jumps to the end, but the animation still counts as running
        // until its time is up.
        if (std::abs(a->to - v) <= 4) v = a->to;
        *value = v;
        return true;
    }
    *value = a->to;
    *a = AreaAnimation{};
    return false;
}

void StepVerticalScrollAnimation() {
    // Preset to the present position, because AnimationValue writes nothing when no animation is
    // set. The last value is applied even when it reports the end.
    int32_t v = HandwritingViewScroll.y;
    if (AnimationValue(&VerticalScrollAnimation, &v))
        ArmHandwritingTimer(kScrollAnimationTimer, kTimerStepMs);
    SetHandwritingScrollY(v, false);
    InvalidateHandwritingWindow();
}

void ResetScrollMomentum() {
    ViewDrag.horizontal = ViewDrag.vertical = 0;
    VerticalVelocity = 0.0f;
    StopScrollMotion();
    CallHook(gPenInputHooks.formattedStopMomentum);
    StopVerticalAnimation();
    PenDragActive = 0;
    GestureState = 0;
}

// ---- The formatted display ---------------------------------------------------------

void FormattedViewPenDown(int32_t x, int32_t y) {
    // Menus lie over the controls and are asked first; a press either one takes starts no drag and
    // is not remembered as a tap.
    if (PressMenuInSet4(x, y) || PressControlInSet4(x, y)) return;
    PenDragActive = 1;
    GestureState = 0;
    if (std::abs(x - FormattedDrag.tapX) > kDoubleTapDistance ||
        std::abs(y - FormattedDrag.tapY) > kDoubleTapDistance)
        FormattedDrag.tapRemembered = 0;
    ArmHandwritingTimer(kLongPressTimer, kHoldMs);
    CallHook(gPenInputHooks.formattedStopMomentum);
    const int32_t now = Now();
    // Time is measured from press to press. A second press within 12 pixels on each axis and under
    // 700 ms asks to leave the display, and no drag is begun for it, so GestureState stays 0.
    if (!FormattedDrag.tapRemembered || now - FormattedDrag.tapTime >= kDoubleTapMs) {
        BeginFormattedViewDrag(x, y);
    } else if (AskHook(false, gPenInputHooks.leaveFormattedAtPoint, x, y)) {
        PenDragActive = 0;
    }
    FormattedDrag.tapTime = now;
    FormattedDrag.tapX = x;
    FormattedDrag.tapY = y;
    FormattedDrag.tapRemembered = 1;
}

void BeginFormattedViewDrag(int32_t x, int32_t y) {
    CallHook(gPenInputHooks.formattedStopMomentum);
    const int32_t now = Now();
    FormattedDrag.startX = x;
    FormattedDrag.startY = y;
    FormattedDrag.lastMoveTime = FormattedDrag.stepTime = now;
    // The press waits in this state until it has moved far enough; released before that, it is a
    // tap.
    GestureState = 1;
    FormattedDrag.lastDx = FormattedDrag.lastDy = FormattedDrag.lastElapsed = 0;
}

bool FormattedViewDrag(int32_t x, int32_t y) {
    const int32_t now = Now();
    // Despite the name, startX and startY follow each handled move, so these are the distances
    // since the last one, not since the press.
    const int32_t dx = x - FormattedDrag.startX, dy = y - FormattedDrag.startY;
    switch (GestureState) {
    case 1:
        if (std::abs(dx) <= kFormattedDragStart && std::abs(dy) <= kFormattedDragStart) return false;
        // A horizontal swipe from an edge turns the page; any other drag scrolls.
        if (std::abs(dy) < std::abs(dx) && AskHook(false, gPenInputHooks.formattedAtEdge, dx > 0 ? -1 : 1)) {
            GestureState = kHorizontalDrag;
        } else {
            GestureState = kFreeDrag;
            CallHook(gPenInputHooks.fadeControls, true);
        }
        // A press that became a drag cannot be the first half of a double tap, nor a long press.
        FormattedDrag.tapRemembered = 0;
        DisarmHandwritingTimer(kLongPressTimer);
        break;
    case kFreeDrag:
        // Returning before the start position is updated lets the skipped movement add up for the
        // next step.
        if (now - FormattedDrag.stepTime < kStepMs) return true;
        FormattedDrag.stepTime = now;
        CallHook(gPenInputHooks.formattedScrollBy, -dx, -dy);
        RedrawNow();
        break;
    case kHorizontalDrag:
        // Turning back during the swipe cancels it for good: the release does nothing in this
        // state, so no page turns.
        if (dx != 0 && FormattedDrag.lastDx != 0 && (dx > 0) != (FormattedDrag.lastDx > 0))
            GestureState = kReversedSwipe;
        break;
    case kVerticalDrag:
    case kReversedSwipe: break;
    default: return false;
    }
    // A move without any distance keeps the last direction, which the release needs for the page
    // turn or the fling.
    if (dx != 0 || dy != 0) {
        FormattedDrag.lastDx = dx;
        FormattedDrag.lastDy = dy;
    }
    FormattedDrag.lastElapsed = now - FormattedDrag.lastMoveTime;
    FormattedDrag.startX = x;
    FormattedDrag.startY = y;
    FormattedDrag.lastMoveTime = now;
    return true;
}

bool EndFormattedViewDrag(bool flick) {
    // False tells FormattedViewPenUp that the press never became a drag, so it may count as a tap.
    if (GestureState < kFreeDrag) {
        GestureState = 0;
        return false;
    }
    const int32_t elapsed = Now() - FormattedDrag.lastMoveTime;
    switch (GestureState) {
    case kFreeDrag:
        // Only dx is passed; StartFormattedViewFling reads the vertical movement from
        // FormattedDrag.lastDy itself.
        if (flick) CallHook(gPenInputHooks.formattedFling, FormattedDrag.lastDx, elapsed);
        break;
    case kHorizontalDrag:
        // The swipe must still be moving at release. A leftward one asks for the next page, a
        // rightward one for the previous.
        if (FormattedDrag.lastDx != 0 && elapsed <= kFlickMs) {
            CallHook(gPenInputHooks.formattedStopMomentum);
            CallHook(gPenInputHooks.turnFormattedPage, FormattedDrag.lastDx < 0 ? 1 : -1);
            RedrawNow();
        }
        break;
    case kVerticalDrag:
        if (flick) CallHook(gPenInputHooks.formattedFling, 0, elapsed);
        break;
    }
    GestureState = 0;
    return true;
}

void FormattedViewPenUp() {
    if (OnPopupMenuItemChosen() || OnControlRelease(true)) return;
    CallHook(gPenInputHooks.fadeControls, false);
    if (!PenDragActive) return;
    // Cleared before a fling can start, because StepFormattedViewMomentum ends the glide while a
    // pen drag is active.
    PenDragActive = 0;
    if (EndFormattedViewDrag(true)) return;
    // During final playback a tap on the page is ignored, whereas drags and page turns above still
    // work.
    if (AskHook(false, gPenInputHooks.finalPlaybackPlaying)) return;
    CallHook(gPenInputHooks.formattedTap, LastPointerX, LastPointerY);
    RedrawNow();
}
