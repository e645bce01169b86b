// gestures.h: fingers, pen and mouse over the handwriting window: the
// contacts, two fingers turned into a pinch that zooms while it pans, a
// finger that does not write turned into a view drag locked to one axis,
// flicks that keep the view moving (kinetic scrolling), the vertical scroll
// animation, and dragging, swiping and tapping over the formatted display.
//
// Writing itself (the live stroke, pen down, move and up) belongs to the pen
// input, reached through PenInputHooks. UI thread only; times are the mode's
// clock (HandwritingClock).
#pragma once

#include <cstdint>

#include "handwriting/ink/area.h"

const int32_t kMaxContacts = 5;

// What a press in the window is doing: 0 nothing or writing, 1 pressed on
// something draggable, 2 a copy press, 3 free drag, 4 horizontal, 5 vertical,
// 6 a formatted-display swipe that reversed.
extern int32_t GestureState;
// The press is being tracked (the pen input's drag flag).
extern uint8_t PenDragActive;

struct TouchContact {
    int32_t id;  // -1 for the mouse
    int32_t x0, y0, x, y;
    int32_t pressTime;
};
struct TouchContactTable {
    int32_t count;
    TouchContact contacts[kMaxContacts];
    uint8_t twoFingerCandidate;  // the second went down within 500 ms of the first
    uint8_t twoFingerGesture;    // a pinch has begun: the contacts no longer write
};
extern TouchContactTable TouchContacts;
extern int32_t LastPointerX, LastPointerY;

struct PinchState {
    double startDistance, startZoom;
    int32_t startPanelHeight, startMidY, lastUpdate;
    uint8_t zooming;
};
extern PinchState Pinch;

struct ViewDragState {
    uint8_t started, horizontal, vertical;
    int32_t anchorX, anchorY, lastStepTime;
    int32_t lastDx, lastDy, lastElapsed;
};
extern ViewDragState ViewDrag;

extern AreaAnimation VerticalScrollAnimation;
extern float VerticalVelocity;  // pixels per millisecond
extern int32_t VerticalStepTime;

// The formatted display's drag: start point, times, last step.
struct FormattedDragState {
    int32_t startX, startY, lastMoveTime, tapTime, tapX, tapY, stepTime;
    int32_t lastDx, lastDy, lastElapsed;
    uint8_t tapRemembered;
};
extern FormattedDragState FormattedDrag;

// The pen input's own steps and what the gestures move that other parts own.
struct PenInputHooks {
    void (*penDown)(int32_t x, int32_t y, bool draw) = nullptr;
    void (*penMove)(int32_t x, int32_t y) = nullptr;
    void (*penUp)() = nullptr;
    // An own-drawn popup menu (other than the palette's) is open.
    bool (*popupMenuOpen)() = nullptr;
    // Pointer input waits in the window's queue: a window busy painting
    // handles the pen's moves late, and a hold is judged only after them.
    bool (*penInputWaiting)() = nullptr;
    void (*endDragGesture)() = nullptr;
    void (*fadeControls)(bool out) = nullptr;
    void (*markHintSeen)(const wchar_t* hint) = nullptr;
    // The overlaid view zoom.
    void (*setViewZoom)(double zoom) = nullptr;
    void (*selectPart)(int32_t part) = nullptr;
    // The formatted display (its scroll position in display pixels).
    bool (*formattedShown)() = nullptr;
    double (*formattedZoom)() = nullptr;
    void (*setFormattedZoom)(double zoom, int32_t midX, int32_t midY) = nullptr;
    bool (*formattedAtEdge)(int32_t direction) = nullptr;  // -1 left edge, +1 right edge
    void (*formattedScrollBy)(int32_t dx, int32_t dy) = nullptr;
    void (*formattedFling)(int32_t dx, int32_t elapsed) = nullptr;
    void (*formattedStopMomentum)() = nullptr;
    void (*turnFormattedPage)(int32_t direction) = nullptr;
    bool (*leaveFormattedAtPoint)(int32_t x, int32_t y) = nullptr;  // double tap: true when left
    void (*formattedTap)(int32_t x, int32_t y) = nullptr;
    bool (*finalPlaybackPlaying)() = nullptr;
};
void SetPenInputHooks(const PenInputHooks& hooks);
PenInputHooks GetPenInputHooks();

// The window procedure's pointer entries (touch, pen and mouse; id -1 the mouse).
void HandwritingPointerDown(int32_t id, int32_t x, int32_t y, bool draw);
void HandwritingPointerMove(int32_t id, int32_t x, int32_t y);
void EndTouchGesture(int32_t id);
void ResetPointerState();
void RememberPointerPosition(int32_t x, int32_t y);
// The panel-relative y of a y the pointer entries handed on to the pen input
// or the controls: a panel at the bottom has had its top taken off already,
// the overlaid panel has not.
int32_t PenYInPanel(int32_t y);
// When the pointer message being handled happened, on the mode's clock. A
// window busy with other work handles a stroke's moves late and one after
// another; the pen's speed must come from the moves' own times, not from when
// they were handled. The window procedure sets it before each pointer entry;
// unset (-1), the time is now.
void SetPointerEventTime(int32_t time);
int32_t PointerEventTime();
// The set time, -1 when unset.
int32_t PointerEventTimeSetting();

// Pinch.
void BeginPinch(int32_t dx, int32_t dy, int32_t midX, int32_t midY);
void UpdatePinch(int32_t dx, int32_t dy, int32_t midX, int32_t midY);
void EndPinch();
// The overlaid zoom a pinch from z0 at distance d0 gives at distance d.
double PinchZoom(double z0, double d0, double d);

// View drag and kinetic motion.
void BeginViewDrag(int32_t x, int32_t y);
bool TrackViewDrag(int32_t x, int32_t y);
void EndViewDrag(bool flick);
void StartKineticScrollX(int32_t elapsed);
void StepVerticalKineticScroll();
bool AnimationValue(AreaAnimation* animation, int32_t* value);
void StepVerticalScrollAnimation();
void ResetScrollMomentum();

// The formatted display.
void FormattedViewPenDown(int32_t x, int32_t y);
void BeginFormattedViewDrag(int32_t x, int32_t y);
bool FormattedViewDrag(int32_t x, int32_t y);
bool EndFormattedViewDrag(bool flick);
void FormattedViewPenUp();
