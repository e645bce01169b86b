// peninput.cpp: a press and its moves in the handwriting window, the long
// press and the helpers the release shares (peninput.h).
#include "handwriting/window/peninput.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/viewwindows.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/itemoperations.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/strokesearch.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/hookcalls.h"
#include "handwriting/window/popupmenus.h"
#include "handwriting/window/inkdrawing.h"
#include "handwriting/window/palette.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/timers.h"
#include "handwriting/window/viewpainting.h"
#include "handwriting/ink/inkstore.h"

PenPressRecord PenPress{};
int32_t TapUpTime = 0, TapUpX = 0, TapUpY = 0;
uint8_t TapUpCommitted = 0;
WrittenInkRecord LastWrittenInk{};
uint8_t AutoScrolling = 0;
int32_t AutoScrollTime = 0;

namespace {

PenEditHooks gPenEditHooks;

const int32_t kTapDistance = 13;      // window pixels between two presses of a double tap
const int32_t kWrittenInkReach = 12;  // window pixels around written ink that a press goes on writing
const int32_t kPenDoubleTapMs = 700;
const int32_t kDragThreshold = 5;  // pixels a press moves before it drags
const int32_t kBandDragThreshold = 60;
const int32_t kAutoScrollEdge = 20;  // pixels from the window's sides
const int32_t kAutoScrollStepMs = 10;
const int32_t kLargestAutoScroll = 1600;
const int32_t kLongPressSide = 5;   // pixels a stroke grows before it is no long press
const int32_t kHoldRecheckMs = 20;  // a hold judged again once waiting moves are handled
const int32_t kQuickTapMs = 199;
const int32_t kNoPaletteEntry = 74, kPaletteSeparator = 73;
const int32_t kDefaultBarlineVariant = 3, kDefaultClefVariant = 9;
const int32_t kPreviewPlayback = 2;

int32_t PenNow() { return HandwritingClock(); }
// Bars of the current part (a null bar is never found, so its index is the count).
int32_t BarCount() { return GetBarIndex(kCurrentInkPart, nullptr); }
bool HasPart() { return InkPartAt(kCurrentInkPart) != nullptr; }
InkBar* CurrentBar() {
    NoteTrack* t = InkPartAt(kCurrentInkPart);
    return t ? t->currentBar : nullptr;
}
int32_t Variant(const InkStroke& s) { return AskHook(0, gPenEditHooks.symbolVariant, s); }
bool IsLinked(const InkStroke* s, int32_t kind) { return s && s->link && s->link->kind == kind; }

// The selection is a default barline or clef, which never move.
bool FixedSelection() {
    const InkStroke* s = FindFirstSelectedStroke();
    if (!s || !s->link) return false;
    return (s->link->kind == kBarlineLink && Variant(*s) == kDefaultBarlineVariant) ||
           (s->link->kind == kClefLink && Variant(*s) == kDefaultClefVariant);
}

int32_t PanelTopForInk() {
    switch (HandwritingPlacement) {
    case kPanelAtTop: return kToolbarStripHeight;
    case kPanelAtBottom: return 0;
    }
    return WritingPanelTop();
}

// The writing panel's height as pen input tests it.
int32_t PanelHeightForTests() { return CurrentPanelHeight(); }
int32_t StripHeight() { return HandwritingPlacement == kPanelAtTop ? kToolbarStripHeight : 0; }

void Invalidate() { InvalidateHandwritingWindow(); }

// Auto-scroll and the release read the last pointer position: it follows the first contact.
void FollowContact() {
    if (TouchContacts.count == 0) return;
    LastPointerX = TouchContacts.contacts[0].x;
    LastPointerY = TouchContacts.contacts[0].y;
}

void RefreshLive() {
    InitLiveStroke(&LiveStroke);
    LiveInkStroke = &LiveStroke;
}

void ClearSelectionAndLive() {
    ClearStrokeSelection(false);
    ClearLiveStroke();
}

InkBox LiveBoxPixels() {
    const InkBox b = GetStrokeBounds(LivePoints, LivePointCount, 0, 0, 0);
    const double s = GetPartScale(kCurrentInkPart);
    return {int32_t(b.left * s), int32_t(b.top * s), int32_t(b.right * s), int32_t(b.bottom * s)};
}
int32_t LiveLargerSidePixels() {
    const InkBox b = LiveBoxPixels();
    return std::max(b.right - b.left, b.bottom - b.top);
}

// What a written move can change on screen besides the live stroke's newest
// segments: the selection (tap, lasso, eraser), the selected bars, the
// current bar, the bar's strokes and widths, the scroll, and the live ink's own effects
// (a lasso is filled, a stroke dragged out of an empty bar greys its column).
struct InkScreenState {
    const InkBar* current = nullptr;
    const InkBar* rangeFirst = nullptr;
    const InkBar* rangeLast = nullptr;
    uint32_t selected = 0, strokes = 0, widths = 0;
    int32_t scrollX = 0, scrollY = 0;
    bool lasso = false, outside = false, greyed = false;
    // The current bar is empty and not written in: its removal marker is drawn.
    bool markerShown = false;
    bool operator==(const InkScreenState&) const = default;
};

InkScreenState CurrentInkScreenState() {
    InkScreenState state;
    state.current = CurrentBar();
    state.rangeFirst = SelectionFirstBar;
    state.rangeLast = SelectionLastBar;
    if (const NoteTrack* track = InkPartAt(kCurrentInkPart)) {
        uint32_t index = 0;
        for (const InkBar* bar = track->firstBar; bar; bar = bar->next) {
            state.widths = state.widths * 31 + uint32_t(bar->width);
            for (const InkStroke* st = bar->firstStroke; st; st = st->next, index++) {
                state.strokes++;
                if (st->flags & kStrokeSelected) state.selected = state.selected * 31 + index + 1;
            }
        }
    }
    state.scrollX = HandwritingViewScroll.x;
    state.scrollY = HandwritingViewScroll.y;
    if (LivePointCount > 0) {
        state.lasso = IsLassoStroke(LiveStroke, 0, 0, CurrentStrokeMeasures());
    }
    state.outside = IsDragOutsideWritingArea();
    InkBar* current = CurrentBar();
    state.greyed = state.outside && LivePointCount > 0 && IsBarColumnEmpty(current, false) &&
                   IsStrokeMonotonic(LiveStroke);
    state.markerShown = LivePointCount == 0 && IsBarColumnEmpty(current, true);
    return state;
}

// The screen as the press found it, before it chose a bar or cleared the
// selection: the stroke's first point is measured against it.
InkScreenState gPressState;
// The part's last bar when the press came, and its bars' widths up to it.
const InkBar* gPressLastBar = nullptr;
uint32_t gPressWidths = 0;

uint32_t WidthsUpTo(const InkBar* last) {
    uint32_t widths = 0;
    const NoteTrack* track = InkPartAt(kCurrentInkPart);
    for (const InkBar* bar = track ? track->firstBar : nullptr; bar; bar = bar->next) {
        widths = widths * 31 + uint32_t(bar->width);
        if (bar == last) break;
    }
    return widths;
}

void RecordPressLayout() {
    const NoteTrack* track = InkPartAt(kCurrentInkPart);
    gPressLastBar = track ? track->lastBar : nullptr;
    gPressWidths = WidthsUpTo(gPressLastBar);
}

// The press appended columns after the bars it found, which kept their widths.
bool AppendedPastPressLastBar() {
    const NoteTrack* track = InkPartAt(kCurrentInkPart);
    if (!track || !gPressLastBar || track->lastBar == gPressLastBar) return false;
    for (const InkBar* bar = track->firstBar; bar; bar = bar->next)
        if (bar == gPressLastBar) return WidthsUpTo(gPressLastBar) == gPressWidths;
    return false;
}

// The window points of the live stroke: the latest few, and the box of all.
const int32_t kTrailPoints = 8;
struct LiveTrail {
    int32_t count = 0;
    POINT recent[kTrailPoints]{};
    RECT all{};
} gTrail;

void AddTrailPoint(int32_t x, int32_t y) {
    if (gTrail.count == 0) gTrail.all = {x, y, x, y};
    gTrail.recent[gTrail.count % kTrailPoints] = {x, y};
    gTrail.count++;
    gTrail.all = {std::min<LONG>(gTrail.all.left, x), std::min<LONG>(gTrail.all.top, y),
                  std::max<LONG>(gTrail.all.right, x), std::max<LONG>(gTrail.all.bottom, y)};
}

// The live stroke lies within the current bar: drawn as a lasso, none of
// its points is moved onto the bar's edge.
bool LiveWithinCurrentBar() {
    InkBar* bar = CurrentBar();
    if (!bar || LivePointCount == 0) return false;
    InkPoint at{};
    GetBarX(&at, kCurrentInkPart, bar);
    const InkBox b = GetStrokeBounds(LivePoints, LivePointCount, 0, 0, 0);
    return b.left >= at.x && b.right <= at.x + bar->width;
}

// The window rows a bar column's change can reach. Overlaid, a lone part's
// bars are painted within its panel: the staves, the engraved bar, the
// removal marker with its wedges and the tool bands above and below. Other
// parts' engraved bars share the column, and in the own-area placements the
// engraved part beside the panel does: there the column runs the window's
// height.
const int32_t kMarkerWedgeMargin = 40;  // past the panel: the marker's wedges and their smoothing
void ColumnRows(int32_t* top, int32_t* bottom) {
    *top = 0;
    *bottom = AreaWindowHeight();
    if (!IsOverlaidPlacement(HandwritingPlacement) || InkPartCount() != 1) return;
    const int32_t panelTop = PaintedPanelTop();
    *top = std::max(panelTop - kButtonSize - kMarkerWedgeMargin, 0);
    *bottom =
        std::min(panelTop + PaintedPanelHeight() + kButtonSize + kMarkerWedgeMargin, AreaWindowHeight());
}

// The window pixels of a bar's column of the current part, over the rows a
// change of it can reach, widened by a button on each side for the removal
// marker; empty for no bar.
void BarColumnRect(const InkBar* bar, RECT* r) {
    *r = {};
    const double s = GetPartScale(kCurrentInkPart);
    if (!bar || s <= 0) return;
    InkPoint at{};
    GetBarX(&at, kCurrentInkPart, bar);
    const int32_t left = int32_t(std::lround(at.x * s)) - HandwritingViewScroll.x;
    const int32_t right = int32_t(std::lround((at.x + bar->width) * s)) - HandwritingViewScroll.x + 1;
    int32_t top = 0, bottom = 0;
    ColumnRows(&top, &bottom);
    *r = {left - kButtonSize, top, right + kButtonSize, bottom};
}

// A written move repaints only what it changed: the newest segments of the
// live stroke (the drawn copy is simplified, which may drop one of the last
// few points), the whole live stroke while it is a lasso (its fill) or as it
// closes into one or opens out of one, and the whole window when anything
// else changed. A window that paints slowly then handles the pen's moves
// soon enough that few are merged.
void InvalidateWrittenMove(const InkScreenState& before) {
    const InkScreenState was = LivePointCount == 1 ? gPressState : before;
    InkScreenState after = CurrentInkScreenState();
    // Writing into an empty bar hides its marker: that and the stroke are repainted.
    RECT marker{};
    const bool markerGoes =
        was.markerShown && !after.markerShown && EmptyBarMarkerReach(CurrentBar(), &marker);
    if (markerGoes) after.markerShown = true;
    // A note head's loop reads as a lasso until its stem leaves it: only the stroke's own look changes.
    // With nothing selected the panel draws a loop as any stroke (no fill, no lasso clamp), so
    // its closing or opening changes nothing else wherever it lies.
    const bool nothingSelected = after.selected == 0 && !after.rangeFirst;
    const bool lassoTurns = after.lasso != was.lasso && (LiveWithinCurrentBar() || nothingSelected);
    if (lassoTurns) after.lasso = was.lasso;
    // A press that made another bar current, or appended a column past the
    // last bar, changes only those bars' columns: the current bar's marker,
    // greying and stray strokes, and the new column, lie within them.
    // Each column is invalidated on its own: the bars between them stay as they are.
    RECT columns[3] = {};
    if (LivePointCount == 1 && !(after == was)) {
        InkScreenState same = after;
        same.current = was.current;
        same.markerShown = was.markerShown;
        const bool appended = same.widths != was.widths && AppendedPastPressLastBar();
        if (appended || same.current != after.current) same.strokes = was.strokes;
        if (appended) same.widths = was.widths;
        if (same == was) {
            BarColumnRect(was.current, &columns[0]);
            BarColumnRect(after.current, &columns[1]);
            if (appended) {
                // From the last bar the press found to the last one now.
                const NoteTrack* track = InkPartAt(kCurrentInkPart);
                RECT last{};
                BarColumnRect(gPressLastBar, &columns[2]);
                BarColumnRect(track->lastBar, &last);
                UnionRect(&columns[2], &columns[2], &last);
            }
            after = same;
        }
    }
    if (!(after == was)) return Invalidate();
    const double s = GetPartScale(kCurrentInkPart);
    const int32_t margin = int32_t(std::max<int32_t>(LiveStroke.penWidth, kMinimumDotWidth) * s + 2 * s) + 4;
    RECT r = gTrail.all;
    if (!after.lasso && !lassoTurns) {
        const int32_t n = std::min(gTrail.count, kTrailPoints);
        const POINT last = gTrail.recent[(gTrail.count - 1) % kTrailPoints];
        r = {last.x, last.y, last.x, last.y};
        for (int32_t i = 0; i < n; i++) {
            const POINT& p = gTrail.recent[i];
            r = {std::min(r.left, p.x), std::min(r.top, p.y), std::max(r.right, p.x),
                 std::max(r.bottom, p.y)};
        }
    }
    r = {r.left - margin, r.top - margin, r.right + margin + 1, r.bottom + margin + 1};
    if (markerGoes) UnionRect(&r, &r, &marker);
    for (const RECT& c : columns)
        if (!IsRectEmpty(&c)) InvalidateHandwritingRect(c.left, c.top, c.right, c.bottom);
    InvalidateHandwritingRect(r.left, r.top, r.right, r.bottom);
}

// A dragged selection repaints where it was and where it is now, when
// nothing else changed on screen: a plain drag (no copy starting, no symbol
// cycling, no palette object), no scroll, no bar range, no symbol selected.
void InvalidateDraggedSelection(bool plainDrag, const InkScreenState& before, bool wasBounded,
                                const RECT& was) {
    RECT now{};
    if (!plainDrag || !wasBounded || HasSelectedBarRange() || !SelectedInkReach(&now) ||
        !(CurrentInkScreenState() == before))
        return Invalidate();
    RECT r{};
    UnionRect(&r, &was, &now);
    InvalidateHandwritingRect(r.left, r.top, r.right, r.bottom);
}

// Whether a press at ink point p, now, follows ink written there: within
// a double tap's time of the release that wrote it and a double tap's reach
// of it. A user writing a symbol in pieces sets each piece down this soon;
// one who taps to select or to open space has paused or is elsewhere.
bool FollowsWrittenInk(const InkPoint& p, int32_t now) {
    const WrittenInkRecord& w = LastWrittenInk;
    const double s = GetPartScale(kCurrentInkPart);
    if (!w.time || now - w.time >= kPenDoubleTapMs || w.part != CurrentInkPart || s <= 0) return false;
    const int32_t reach = int32_t(std::lround(kWrittenInkReach / s));
    return p.x >= w.box.left - reach && p.x <= w.box.right + reach && p.y >= w.box.top - reach &&
           p.y <= w.box.bottom + reach;
}

void RecordPressPoint(const InkPoint& p, int32_t x, int32_t y) {
    PenPress.inkX = PenPress.lastInkX = p.x;
    PenPress.inkY = PenPress.lastInkY = p.y;
    PenPress.windowX = PenPress.lastWindowX = x;
    PenPress.windowY = PenPress.lastWindowY = PenYInPanel(y);
}

}  // namespace

void SetPenEditHooks(const PenEditHooks& hooks) { gPenEditHooks = hooks; }
PenEditHooks GetPenEditHooks() { return gPenEditHooks; }

bool HandwritingGestureActive() { return PenDragActive != 0; }

// ---- Helpers ----------------------------------------------------------------------

int32_t PanelRelativeY(int32_t y) {
    switch (HandwritingPlacement) {
    case kPanelAtTop: return y;
    case kPanelAtBottom: return y - (AreaWindowHeight() - PanelHeightForTests());
    }
    return y - WritingPanelTop();
}

void WindowPointToInk(int32_t* x, int32_t* y) {
    const double s = GetPartScale(kCurrentInkPart);
    if (s <= 0) return;
    *x = std::max(0, int32_t(std::lround(*x / s)));
    *y = int32_t(std::lround((*y - PanelTopForInk()) / s));
    if (HandwritingPlacement <= kPanelAtBottom) *y = std::max(0, *y);
}

InkPoint LastPointToInk() {
    InkPoint p{LastPointerX + HandwritingViewScroll.x, LastPointerY};
    if (HandwritingPlacement == kPanelAtBottom) p.y -= HandwritingVisibleHeight();
    WindowPointToInk(&p.x, &p.y);
    return p;
}

int32_t SinceLastPenSample() {
    return std::max(PenNow() - PenPress.sampleTime, PointerEventTime() - PenPress.sampleEventTime);
}

bool IsTapStroke(const InkStroke& stroke, int32_t size) {
    if (size < 0) size = 8;
    if (stroke.pointCount <= 1) return true;
    const double s = GetPartScale(kCurrentInkPart);
    const InkBox b = GetStrokeBounds(stroke.points, stroke.pointCount, 0, 0, 0);
    const double w = (b.right - b.left) * s, h = (b.bottom - b.top) * s;
    if (w <= 8 && h <= 8 && SinceLastPenSample() <= kQuickTapMs && PenPress.sampleTime != 0) return true;
    return IsStrokeMonotonic(stroke) && w <= size && h <= size;
}

bool AutoScrollWhileWriting(int32_t mode) {
    if (mode <= 0) {
        if (mode < 0) AutoScrolling = 0;
        return AutoScrolling != 0;
    }
    const int32_t now = PenNow();
    if (AutoScrolling && now - AutoScrollTime < kAutoScrollStepMs) return true;
    const int32_t x = LastPointerX, width = AreaWindowWidth();
    int32_t by = 0;
    if (x < kAutoScrollEdge) by = -std::min(kAutoScrollEdge - x, kLargestAutoScroll);
    if (x >= width - kAutoScrollEdge) by = std::min(x - width + kAutoScrollEdge, kLargestAutoScroll);
    if (by != 0) {
        SetHandwritingScrollX(HandwritingViewScroll.x + by);
        RepaintHandwritingWindow(false);
        AutoScrolling = 1;
        AutoScrollTime = now;
    }
    return AutoScrolling != 0;
}

bool IsDragOutsideWritingArea() {
    if (GestureState < 3 && PenDragActive) return IsYOutsideWritingArea(PanelRelativeY(LastPointerY), true);
    if (GestureState == 3 || GestureState == 5)
        return IsYOutsideWritingArea(PanelRelativeY(LastPointerY), false);
    return false;
}

// ---- Pen down ------------------------------------------------------------------------

void HandwritingPenDown(int32_t x, int32_t y, bool draw) {
    // A debugger attached to the program sees each press and release.
    OutputDebugStringA("PEN DOWN\n");
    gPressState = CurrentInkScreenState();
    RecordPressLayout();
    FollowContact();
    PenPress.draw = draw;
    PenPress.undoOnCancel = 0;
    PenPress.afterWriting = 0;
    StopScrollMotion();
    const int32_t windowX = x - HandwritingViewScroll.x;
    if (AskHook(false, GetPenInputHooks().formattedShown)) return FormattedViewPenDown(windowX, y);
    InkPoint p{x, y};
    WindowPointToInk(&p.x, &p.y);
    if (AskHook(false, gPenEditHooks.pressPopupMenu, windowX, y)) return;

    const int32_t panelY = PenYInPanel(y);
    const int32_t panelHeight = PanelHeightForTests();
    PenPress.paletteCode = 0;
    PenPress.topBand = PenPress.bottomBand = 0;
    if (HasPart()) {
        const ToolBandRows bands = CurrentToolBandRows();
        const bool inTop = IsToolBandFree(1, 0) && InToolBand(bands, 1, y);
        const bool inBottom = IsToolBandFree(2, 0) && InToolBand(bands, 2, y);
        if (CurrentTool == kPaletteRowTool && (inTop || inBottom)) {
            const int32_t code = AskHook(0, gPenEditHooks.paletteHitTest, windowX, inTop ? 1 : 2);
            PenPress.paletteCode = code ? code : kNoPaletteEntry;
        }
        if (CurrentTool == kTextTool || (CurrentTool == kPaletteRowTool && PenPress.paletteCode)) {
            PenPress.topBand = inTop;
            PenPress.bottomBand = inBottom;
        }
    }
    const bool viewDragWish = !draw && !PenPress.paletteCode && !PenPress.topBand && !PenPress.bottomBand;
    if (OnControlPress(windowX, y, false)) return;
    if (PressControlInSet3(windowX, y, viewDragWish)) return;

    const double s = GetPartScale(kCurrentInkPart);
    if (!PenPress.paletteCode && !PenPress.topBand && !PenPress.bottomBand) {
        if (!draw) return;
        const bool outside = panelY < 0 || panelY >= panelHeight - StripHeight();
        const bool labels = s > 0 && p.x < PartLabelWidth / s;
        if (outside || labels) {
            PenPress.labelColumn = labels;
            const int32_t part = AskHook(-1, GetControlHooks().findPartAtY, y);
            if (part >= 0 && part != CurrentInkPart) PenPress.focusLostBar = CurrentBar();
            if (PressControlInSet3(windowX, y, true)) return;
            PenPress.areaPress = 1;
            ArmHandwritingTimer(kLongPressTimer, kHoldMs);
            return;
        }
    }
    if (!draw) return;
    if (AskHook(false, gPenEditHooks.previewPlaying)) return;
    if (HasSelectedBarRange()) {
        SelectionFirstBar = SelectionLastBar = nullptr;
        ClearSelectionAndLive();
        Invalidate();
        return;
    }
    if (!PenPress.paletteCode) {
        const InkStroke* first = FindFirstSelectedStroke();
        const bool keepBar =
            CurrentTool == kEraser || (IsLinked(first, kBarlineLink) && IsInkAt(p.x, p.y, true));
        if (!keepBar) {
            InkBar* before = CurrentBar();
            // A press past the last bar appends a column, which Esc takes back.
            const int32_t barsBefore = BarCount();
            InkBar* bar = FindBarAtX(p.x, true, nullptr);
            if (BarCount() != barsBefore) PenPress.undoOnCancel = 1;
            if (bar) InkPartAt(kCurrentInkPart)->currentBar = bar;
            if (bar != before && before) DeleteStrayStrokes(before);
        }
        if (!CurrentBar()) return;
        if (PartGeometryStaffCount(kCurrentInkPart) == 2) CallHook(gPenEditHooks.focusStaffAtY, p.y);
    }
    CallHook(GetControlHooks().typesetRecognisedBars);
    PenDragActive = 1;
    GestureState = 0;
    ClearLiveStroke();
    RefreshLive();

    const int32_t now = PenNow();
    PenPress.afterWriting = FollowsWrittenInk(p, now);
    if (PenPress.previousPressTime && (std::abs(windowX - PenPress.previousX) >= kTapDistance ||
                                       std::abs(panelY - PenPress.previousY) >= kTapDistance))
        PenPress.previousPressTime = 0;
    PenPress.tapCount++;
    PenPress.selectedAtPress = 0;
    PenPress.cycling = 0;
    if (!PenPress.previousPressTime) PenPress.tapCount = 1;

    bool textPress = false;
    if (!PenPress.paletteCode && CurrentTool >= kWritingPenTool && CurrentTool <= kTextTool) {
        InkStroke* hit = FindStrokeAt(p.x, p.y, 0, false);
        const bool gesture = DetectSelectionGesture(false);
        const bool recent = PenPress.previousPressTime && now - PenPress.previousPressTime < kPenDoubleTapMs;
        bool select = false;
        if (hit && hit->link && hit->link->kind <= kBarlineLink &&
            (!gesture || AskHook(false, gPenEditHooks.isNonDefaultSymbol, *hit)) &&
            (!recent || (hit->flags & kStrokeSelected))) {
            if (gesture || !(hit->flags & kStrokeSelected)) {
                select = true;
            } else if (!(hit->link->kind == kClefLink && Variant(*hit) == kDefaultClefVariant)) {
                PenPress.cycling = 1;
                PenPress.cycleVariant = Variant(*hit);
                Invalidate();
            }
        } else if (hit && hit->link && hit->link->kind >= kFirstTextLink && recent &&
                   !(hit->flags & kStrokeSelected)) {
            textPress = true;
        } else if (hit && IsOverlaidPlacement(HandwritingPlacement) && (hit->flags & kStrokeSingleSymbol) &&
                   hit->itemCount > 0 && !(hit->flags & kStrokeSelected)) {
            const StrokeItem* item = PrincipalItem(*hit);
            if (item && item->type != 3 && item->type != 4 && item->type != 5 && item->type != 18)
                select = true;
        }
        if (select) {
            ClearSelectionAndLive();
            InkPoint offset{};
            SelectAtPoint(p.x, p.y, &offset, false);
            if (!HasSelectedStrokes(false)) PenPress.tapCount = PenPress.lastTapTime = 0;
            PenPress.selectedAtPress = 1;
            Invalidate();
        }
    }

    if (!(CurrentTool == kPaletteRowTool && (PenPress.topBand || PenPress.bottomBand)))
        ArmHandwritingTimer(kLongPressTimer, kHoldMs);
    CallHook(gPenEditHooks.snapshotBar, CurrentInkPart);
    PenPress.sampleTime = now;
    PenPress.sampleEventTime = PointerEventTime();
    PenPress.sampleX = windowX;
    PenPress.sampleY = panelY;
    PenPress.lastDt = PenPress.lastDx = PenPress.lastDy = 0;

    if (PenPress.paletteCode) {
        GestureState = 1;
        RecordPressPoint(p, windowX, y);
        return;
    }
    InkStroke* selected = CurrentTool != kEraser ? FindFirstSelectedStroke() : nullptr;
    if (selected) {
        if (IsLinked(selected, kBarlineLink) && selected->link->payload)
            std::memcpy(PenPress.barlineAtPress, selected->link->payload, kBarlineRecordBytes);
        const StrokeMeasures measures = CurrentStrokeMeasures();
        bool onSelection =
            (PenPress.previousPressTime && now - PenPress.previousPressTime < kPenDoubleTapMs) ||
            IsInkAt(p.x, p.y, true);
        if (!onSelection) {
            InkPoint at{};
            GetBarX(&at, kCurrentInkPart, nullptr);
            InkBar* bar = CurrentBar();
            for (InkStroke* st = bar ? bar->firstStroke : nullptr; st && !onSelection; st = st->next)
                onSelection = (st->flags & kStrokeSelected) &&
                              HitTestStroke(*st, p.x, p.y, false, true, at.x, 0, measures);
        }
        if (onSelection) {
            const bool copyable =
                !selected->link || !AskHook(false, gPenEditHooks.isNonDefaultSymbol, *selected) ||
                selected->link->kind >= kFirstTextLink ||
                (selected->link->kind <= kKeySignatureLink && DetectSelectionGesture(false));
            const bool copy =
                PenPress.tapCount >= 2 && PenPress.lastTapTime &&
                now - PenPress.lastTapTime < kPenDoubleTapMs &&
                !(IsLinked(selected, kBarlineLink) && Variant(*selected) == kDefaultBarlineVariant) &&
                copyable;
            GestureState = copy ? 2 : 1;
            // A press on the selection is a tap a second press can follow to copy it.
            PenPress.lastTapTime = PenPress.previousPressTime = now;
            PenPress.previousX = windowX;
            PenPress.previousY = panelY;
            RecordPressPoint(p, windowX, y);
            return;
        }
    }
    if (selected || textPress) PenPress.lastTapTime = now;
    PenPress.previousPressTime = now;
    PenPress.previousX = windowX;
    PenPress.previousY = panelY;
    RecordPressPoint(p, windowX, y);
    HandwritingPenMove(x, y);
}

// ---- Pen move ---------------------------------------------------------------------------

void HandwritingPenMove(int32_t x, int32_t y) {
    FollowContact();
    const int32_t windowX = x - HandwritingViewScroll.x;
    if (AskHook(false, GetPenInputHooks().formattedShown)) {
        if (TrackMenuPress(windowX, y)) return;
        if (TrackPressedControlSet4(windowX, y)) return;
        if (PenDragActive) FormattedViewDrag(windowX, y);
        return;
    }
    // Moves are the open menu's while one is open: a pressed row the pen left lets go.
    if (TrackMenuPress(windowX, y)) return;
    if (TrackPressedControlSet0(windowX, y)) return;
    if (TrackPressedControlSet3(windowX, y)) {
        PenPress.focusLostBar = nullptr;
        PenPress.areaPress = 0;
        return;
    }
    InkPoint p{x, y};
    WindowPointToInk(&p.x, &p.y);
    // A press that no longer drags (held into a long press, a control's
    // menu) changes nothing on screen as it moves.
    if (!PenDragActive) return;
    const int32_t panelY = PenYInPanel(y);
    const bool dragging = GestureState > 2;
    if ((GestureState == 1 || GestureState == 2) && HasPart() && !FixedSelection()) {
        const bool band = CurrentTool == kPaletteRowTool && (PenPress.topBand || PenPress.bottomBand);
        const ToolBandRows bands = CurrentToolBandRows();
        const bool inBand = band && (y < bands.top + kButtonSize || y >= bands.bottom);
        const int32_t tx = band ? kBandDragThreshold : kDragThreshold;
        const int32_t ty = inBand ? kBandDragThreshold : kDragThreshold;
        const int32_t mx = std::abs(windowX - PenPress.windowX), my = std::abs(panelY - PenPress.windowY);
        // Within the threshold the press stays where it was: nothing to repaint.
        if (mx < tx && my < ty) return;
        if (!PenPress.paletteCode) {
            if (GestureState == 2)
                CopySelectedStrokesToBar(nullptr, nullptr, 0, 0, true, false, -1);
            else if (!PenPress.cycling)
                RelinkBarItems(0, nullptr, nullptr);
        }
        double f = 1.0;
        if (PenPress.cycling)
            f = 1.5;
        else if (PenPress.paletteCode && my >= ty)
            f = 3.0;
        const int32_t dx = p.x - PenPress.inkX, dy = p.y - PenPress.inkY;
        bool horizontal;
        if (IsFirstInkBar(nullptr) || !CurrentBar())
            horizontal = false;
        else
            horizontal = std::abs(dx) >= f * std::abs(dy) ||
                         (PenPress.paletteCode && ((PenPress.topBand && panelY < PenPress.windowY) ||
                                                   (PenPress.bottomBand && panelY > PenPress.windowY)));
        if (horizontal) {
            GestureState = 4;
        } else if (!PenPress.paletteCode) {
            GestureState = 5;
        } else if (PenPress.paletteCode == kPaletteSeparator || PenPress.paletteCode == kNoPaletteEntry) {
            PenDragActive = 0;
        } else {
            InkBar* bar = FindBarAtX(p.x, false, nullptr);
            NoteTrack* track = InkPartAt(kCurrentInkPart);
            if (!bar && track && p.x >= PartLeftMargin()) bar = track->lastBar;
            if (bar && IsFirstInkBar(bar)) bar = bar->next;
            if (bar && track) track->currentBar = bar;
            ClearStrokeSelection(false);
            CallHook(gPenEditHooks.placePaletteObject, p.x, p.y);
            // The object is placed under the pen: it follows from here, not from the press.
            PenPress.lastInkX = p.x;
            PenPress.lastInkY = p.y;
            GestureState = 3;
            CallHook(gPenEditHooks.markHintSeen, L"Tap/drag to add/apply object");
        }
        PenPress.paletteMoveTime = PenPress.paletteDx = 0;
        PenPress.previousPressTime = PenPress.lastTapTime = 0;
        DisarmHandwritingTimer(kLongPressTimer);
    }
    const int32_t now = PenNow();
    PenPress.lastDt = SinceLastPenSample();
    PenPress.lastDx = windowX - PenPress.sampleX;
    PenPress.lastDy = panelY - PenPress.sampleY;
    PenPress.sampleTime = now;
    PenPress.sampleEventTime = PointerEventTime();
    PenPress.sampleX = windowX;
    PenPress.sampleY = panelY;

    if (GestureState > 2) {
        const InkScreenState before = CurrentInkScreenState();
        RECT was{};
        const bool wasBounded = SelectedInkReach(&was);
        if (GestureState == 5 && PenPress.cycling) {
            const double space = PartStaffSpace(0, kCurrentInkPart);
            CallHook(gPenEditHooks.cycleSelectedSymbol, int32_t((PenPress.inkY - p.y) / space));
        } else if (GestureState == 4 && PenPress.paletteCode) {
            DragPaletteRow(PenPress.topBand ? 0 : 1, windowX - PenPress.lastWindowX);
        } else {
            const int32_t width = AreaWindowWidth();
            int32_t by = 0;
            if (windowX < kAutoScrollEdge) by = windowX - kAutoScrollEdge;
            if (windowX >= width - kAutoScrollEdge) by = windowX - (width - kAutoScrollEdge);
            if (by) SetHandwritingScrollX(HandwritingViewScroll.x + by);
            const int32_t dx = GestureState == 5 ? 0 : p.x - PenPress.lastInkX;
            const int32_t dy = GestureState == 4 ? 0 : p.y - PenPress.lastInkY;
            ShiftBarColumnInk(dx, dy, nullptr, false, false, false, true);
        }
        PenPress.lastInkX = p.x;
        PenPress.lastInkY = p.y;
        PenPress.lastWindowX = windowX;
        PenPress.lastWindowY = panelY;
        PenPress.paletteMoveTime = now;
        PenPress.paletteDx = PenPress.lastDx;
        InvalidateDraggedSelection(dragging && !PenPress.cycling && !PenPress.paletteCode, before, wasBounded,
                                   was);
        return;
    }

    const InkStroke* first = FindFirstSelectedStroke();
    if (IsLinked(first, kBarlineLink) && Variant(*first) == kDefaultBarlineVariant) return;
    const InkScreenState before = CurrentInkScreenState();
    if (LivePointCount == 0) gTrail.count = 0;
    AddLivePoint(p.x, p.y);
    AddTrailPoint(windowX, LastPointerY);
    if (CurrentTool == kRedInk) CallHook(gPenEditHooks.markHintSeen, L"Note: Red writing not transcribed");
    if (CurrentTool == kTemplateInk)
        CallHook(gPenEditHooks.markHintSeen, L"Note: Template is not transcribed");
    RefreshLive();

    if (!PenPress.selectedAtPress) {
        if (!IsTapStroke(LiveStroke, 8)) ClearStrokeSelection(false);
        // Writing, even a short stroke, is never a long press.
        if (LiveLargerSidePixels() >= kLongPressSide) DisarmHandwritingTimer(kLongPressTimer);
    }
    const StrokeMeasures measures = CurrentStrokeMeasures();
    if (CurrentTool != kEraser && !IsFirstInkBar(nullptr) && IsLassoStroke(LiveStroke, 0, 0, measures) &&
        !SelectStrokesInLasso(LiveStroke, 0, 0)) {
        // A lasso reaching into the next or previous bar is tried there.
        NoteTrack* track = InkPartAt(kCurrentInkPart);
        InkBar* bar = CurrentBar();
        InkPoint at{};
        GetBarX(&at, kCurrentInkPart, bar);
        const InkBox box = GetStrokeBounds(LivePoints, LivePointCount, 0, 0, 0);
        InkBar* other = nullptr;
        if (bar && box.left < at.x) other = bar->previous;
        if (bar && box.right > at.x + bar->width) other = bar->next;
        if (other && track && !IsFirstInkBar(other)) {
            track->currentBar = other;
            if (!SelectStrokesInLasso(LiveStroke, 0, 0)) track->currentBar = bar;
        }
    }
    if (GestureState == 0) {
        DetectSelectionGesture(true);
        if (CurrentTool == kEraser && !HasSelectedBarRange()) {
            InkPoint offset{};
            ClearStrokeSelection(false);
            if (InkStroke* hit = FindStrokeAt(p.x, p.y, 0, false); hit && !(hit->flags & kStrokeEraser)) {
                SelectAtPoint(p.x, p.y, &offset, true);
                DeleteSelectedStrokes(false);
                ClearStrokeSelection(false);
            }
        }
    }
    if (LivePointCount > 1 || !HasSelectedStrokes(false)) InvalidateWrittenMove(before);
    AutoScrollWhileWriting(1);
}

// ---- Long press ----------------------------------------------------------------------------

namespace {

void LongPressMenu(int32_t x, int32_t y, bool withSelection) {
    if (CurrentTool == kEraser || InkPartCount() <= 0) return;
    if (withSelection) {
        ShowSelectionButton(16, x, y);
    } else if (!IsFirstInkBar(nullptr) && AskHook(false, gPenEditHooks.inkClipboardFilled)) {
        ClearLiveStroke();
        ShowSelectionButton(17, x, y);
    }
}

}  // namespace

void HandwritingLongPress() {
    DisarmHandwritingTimer(kLongPressTimer);
    if (GestureState > 2) return;
    if (PenDragActive && AskHook(false, GetPenInputHooks().penInputWaiting)) {
        ArmHandwritingTimer(kLongPressTimer, kHoldRecheckMs);
        return;
    }
    if (AskHook(false, GetPenInputHooks().formattedShown)) {
        PenDragActive = 0;
        GestureState = 0;
        return;
    }
    RefreshLive();
    if (!IsTapStroke(LiveStroke, 8) && !DetectSelectionGesture(false) &&
        LiveLargerSidePixels() >= kLongPressSide)
        return;
    PenDragActive = 0;
    const bool pressed = GestureState > 0;
    GestureState = 0;
    const InkPoint p = LastPointToInk();
    const int32_t panelY = PanelRelativeY(LastPointerY);
    const double s = GetPartScale(kCurrentInkPart);
    const bool inPanel =
        panelY >= 0 && panelY < PanelHeightForTests() - StripHeight() && s > 0 && p.x >= PartLabelWidth / s;
    if (inPanel) {
        if (CurrentTool == kEraser || InkPartCount() <= 0) {
            OnControlPress(LastPointerX, LastPointerY, true);
            return;
        }
        if (!pressed) {
            ClearLiveStroke();
            InkStroke* hit = FindStrokeAt(p.x, p.y, 0, false);
            if (hit && !IsLinked(hit, kBarlineLink) && !(hit->flags & kStrokeEraser)) {
                InkPoint offset{};
                SelectAtPoint(p.x, p.y, &offset, false);
            }
            if (OnControlPress(LastPointerX, LastPointerY, true)) return;
            LongPressMenu(LastPointerX, LastPointerY, HasSelectedStrokes(false));
        } else if (!IsLinked(FindFirstSelectedStroke(), kBarlineLink)) {
            if (OnControlPress(LastPointerX, LastPointerY, true)) return;
            LongPressMenu(LastPointerX, LastPointerY, true);
        }
        Invalidate();
        return;
    }
    ClearLiveStroke();
    if (OnControlPress(LastPointerX, LastPointerY, true)) return;
    if (InkPartCount() > 0) ShowPartEditButtons();
}
