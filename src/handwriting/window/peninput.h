// peninput.h: what a press, its moves and its release in the handwriting
// window do: write a stroke, tap or press a selection and drag it (moving,
// copying, deleting), cycle a symbol's variant, erase, lasso, select bars,
// or hand the press to the controls and the view's gestures.
//
// The pointer entries (gestures.h) call HandwritingPenDown, HandwritingPenMove
// and HandwritingPenUp through PenInputHooks; the shell installs them.
// Coordinates: x in window pixels plus HandwritingScrollX; y window pixels,
// panel-relative in placement 1. UI thread; times are the mode's clock.
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"
#include "handwriting/geometry/strokegeometry.h"

// The state of one press, kept between down, moves and up.
struct PenPressRecord {
    uint8_t draw;                // the press may write
    uint8_t selectedAtPress;     // this press selected what it pressed
    int32_t inkX, inkY;          // the press point, ink units
    int32_t lastInkX, lastInkY;  // the last point a drag applied
    int32_t windowX, windowY;    // the press point: window x, panel-relative y
    int32_t lastWindowX, lastWindowY;
    // Taps: the previous press (time 0 = none) and its point, the count of
    // presses close together, the time of the last tap.
    int32_t previousPressTime, previousX, previousY, tapCount, lastTapTime;
    int32_t paletteCode;  // 0 none; 74 a palette band where no entry is
    uint8_t topBand, bottomBand;
    uint8_t labelColumn, areaPress;
    InkBar* focusLostBar;  // the bar of the part that lost focus at the press
    // Motion of the stroke: the last move's elapsed ms and steps, the sample
    // point, when it was handled and when it happened (PointerEventTime).
    int32_t sampleTime, sampleX, sampleY, lastDt, lastDx, lastDy, sampleEventTime;
    int32_t paletteMoveTime, paletteDx;
    uint8_t cycling;  // the pressed symbol's variant is stepped by a vertical drag
    int32_t cycleVariant;
    uint8_t undoOnCancel;  // the press under way appended a bar column (cleared at its pen up)
    // The press came right after ink was written where it lies: a short
    // stroke there goes on writing (a dot, a dash of the same symbol); it
    // neither selects the ink under it nor starts a double tap.
    uint8_t afterWriting;
    uint8_t barlineAtPress[kBarlineRecordBytes];
};
extern PenPressRecord PenPress;
// The tap-up memory of the double tap (time 0 = none).
extern int32_t TapUpTime, TapUpX, TapUpY;
extern uint8_t TapUpCommitted;  // the first tap was committed as a dot
// The last stroke a release wrote: when (time 0 = none), in which part, and
// its box in the part's ink units.
struct WrittenInkRecord {
    int32_t time, part;
    InkBox box;
};
extern WrittenInkRecord LastWrittenInk;
extern uint8_t AutoScrolling;
extern int32_t AutoScrollTime;

// What pen input asks of later parts of the mode. Unset: no popup menu takes
// a press, no palette entry is hit or placed, symbols have variant 0 and are
// default, nothing is typeset, recorded, saved or prompted.
struct PenEditHooks {
    bool (*pressPopupMenu)(int32_t x, int32_t y) = nullptr;  // an open menu took the press
    int32_t (*paletteHitTest)(int32_t x, int32_t row) = nullptr;
    bool (*placePaletteObject)(int32_t x, int32_t y) = nullptr;
    bool (*tapPaletteRow)(int32_t x, int32_t row) = nullptr;
    void (*afterPaletteDrop)(InkStroke* stroke) = nullptr;
    bool (*isNonDefaultSymbol)(const InkStroke& stroke) = nullptr;
    int32_t (*symbolVariant)(const InkStroke& stroke) = nullptr;
    void (*cycleSelectedSymbol)(int32_t steps) = nullptr;
    bool (*editTimeSignature)() = nullptr;  // false when an editor is open already
    void (*startChordEntry)(InkStroke* edited, int32_t x, int32_t y) = nullptr;
    void (*editText)(InkStroke* stroke) = nullptr;  // a typed text tapped twice
    void (*enterText)(int32_t x) = nullptr;         // the text band tapped
    void (*focusStaffAtY)(int32_t y) = nullptr;
    void (*undoRedo)(bool undo) = nullptr;
    void (*recordUndoStep)() = nullptr;
    void (*snapshotBar)(int32_t part) = nullptr;
    void (*saveState)(bool changed) = nullptr;
    void (*clearPlaybackMarker)() = nullptr;
    bool (*previewPlaying)() = nullptr;
    void (*markSelectedNotesForLivePlay)() = nullptr;
    void (*markHintSeen)(const wchar_t* hint) = nullptr;
    // The Copy and Cut buttons' buffer holds ink (the long press offers Paste).
    bool (*inkClipboardFilled)() = nullptr;
};
void SetPenEditHooks(const PenEditHooks& hooks);
PenEditHooks GetPenEditHooks();

void HandwritingPenDown(int32_t x, int32_t y, bool draw);
void HandwritingPenMove(int32_t x, int32_t y);
void HandwritingPenUp();
// Esc, a pinch or the formatted display: the drag is cancelled and dragged
// ink goes back to where it was at the press.
void EndDragGesture();
// After a barline changed by a drag or tap: marks what recognition must read
// again; true when something was marked.
bool UpdateBarlineDirtyAfterEdit();
// The long press (timer 32789).
void HandwritingLongPress();

// Helpers.
void WindowPointToInk(int32_t* x, int32_t* y);
InkPoint LastPointToInk();
bool IsTapStroke(const InkStroke& stroke, int32_t size);
// Milliseconds since the pen's last sample: the longer of the gap between the
// messages' own times and the gap between their handling. A window busy
// elsewhere handles moves late and together, which makes the handling gap
// too short; a message sent straight to the window carries no time of its own.
int32_t SinceLastPenSample();
bool AutoScrollWhileWriting(int32_t mode);
bool IsDragOutsideWritingArea();
// The panel-relative y of a window y.
int32_t PanelRelativeY(int32_t y);
// A press is under way (Esc cancels it).
bool HandwritingGestureActive();
