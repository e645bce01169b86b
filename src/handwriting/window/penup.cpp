// penup.cpp: the release of a press: commit the stroke, or turn the press
// into a tap, a double tap, a bar-column gesture, a band tap, or the end of
// a drag of the selection; and the drag cancelled (peninput.h).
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
#include "handwriting/window/clipboard.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/hookcalls.h"
#include "handwriting/window/palette.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/inkdrawing.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"
#include "handwriting/window/timers.h"

namespace {

// Also bounds the double tap on a text or chord symbol in HandwritingPenUp. Both tests are strict:
// a gap of 699 ms pairs two taps, 700 does not.
const int32_t kPenUpDoubleTapMs = 700;
// Checked on each axis by itself and inclusive, so a second tap 12 right and 12 down of the first
// still pairs with it.
const int32_t kPenUpDoubleTapDistance = 12;
const int32_t kFlickSampleMs = 50;
const int32_t kFlickLeastTravel = 16;
const double kFlickSpeed = 2.5;  // pixels per ms

int32_t PenUpNow() { return HandwritingClock(); }
InkBar* PenUpCurrentBar() {
    NoteTrack* t = InkPartAt(kCurrentInkPart);
    return t ? t->currentBar : nullptr;
}
// Takes null, so a result of FindFirstSelectedStroke can be passed in unchecked.
bool IsLinkedStroke(const InkStroke* s, int32_t kind) { return s && s->link && s->link->kind == kind; }
PenEditHooks EditHooks() { return GetPenEditHooks(); }

void RepaintPenUp() { InvalidateHandwritingWindow(); }

// Copies the bytes because a byte record gives no alignment guarantee for an int32_t. The caller
// keeps at + 4 within the record.
int32_t ReadWord(const uint8_t* record, int32_t at) {
    int32_t v = 0;
    std::memcpy(&v, record + at, 4);
    return v;
}

// Vertical speed of the last move, or 0 when the pen rested 50 ms or more before lifting or ended
// within 16 pixels of the press height. A last move of -30 pixels in 10 ms gives 3.0 and passes
// kFlickSpeed; a purely sideways stroke gives 0. The max keeps a zero lastDt from dividing.
double FlickSpeed() {
    const int32_t panelY = PanelRelativeY(LastPointerY);
    if (SinceLastPenSample() >= kFlickSampleMs || std::abs(panelY - PenPress.windowY) <= kFlickLeastTravel)
        return 0;
    return std::abs(PenPress.lastDy) / double(std::max(PenPress.lastDt, 1));
}

// The bar under the left edge of the selected strokes' common box.
InkBar* SelectionTargetBar() {
    InkBar* bar = PenUpCurrentBar();
    if (!bar) return nullptr;
    InkPoint at{};
    GetBarX(&at, kCurrentInkPart, bar);
    // Tells the first selected box from the later ones. Without it the starting 0 would win the
    // minimum over boxes at 40 and 70.
    bool any = false;
    int32_t left = 0;
    {
        InkStoreLock lock;
        for (InkStroke* s = bar->firstStroke; s; s = s->next)
            if (s->flags & kStrokeSelected) {
                const InkBox b = GetStrokeBounds(s->points, s->pointCount, 0, 0, 0);
                left = any ? std::min(left, b.left) : b.left;
                any = true;
            }
    }
    if (!any) return bar;
    // Stroke points are relative to their bar, so the bar's own x is added before searching the
    // whole part. The lock covers only the walk above and is released by now.
    return FindBarAtX(left + at.x, true, nullptr);
}

// One selected stroke that is neither red nor template ink is enough, so a mixed selection counts.
// ReleaseDrag uses the answer to decide on an undo step and a recognition run.
bool SelectedOrdinaryInk() {
    InkBar* bar = PenUpCurrentBar();
    if (!bar) return false;
    InkStoreLock lock;
    for (InkStroke* s = bar->firstStroke; s; s = s->next)
        if ((s->flags & kStrokeSelected) && !(s->flags & (kStrokeRedInk | kStrokeTemplateInk))) return true;
    return false;
}

// Relinking and marking for live play come first, while the selected strokes still exist. The bar
// is marked for typesetting only after its column has been refitted.
void DeleteSelection() {
    RelinkBarItems(5, nullptr, nullptr);
    CallHook(EditHooks().markSelectedNotesForLivePlay);
    const bool typeset = DeleteSelectedStrokes(false);
    RefitCurrentBarColumn();
    if (typeset) MarkCurrentBarForTypeset();
}

// The undo step is recorded before the state is saved. With recordStep false the state is still
// saved as changed, which is how a release that wrote nothing ends.
void FinishStroke(bool recordStep) {
    ClearStrokeSelection(false);
    ClearLiveStroke();
    if (recordStep) CallHook(EditHooks().recordUndoStep);
    CallHook(EditHooks().saveState, true);
    RepaintPenUp();
}

// A release that did not drag: taps, gestures, bands and writing.
void ReleaseWithoutDrag(double speed, const InkPoint& p) {
    const PenEditHooks h = EditHooks();
    const int32_t now = PenUpNow();
    const int32_t windowX = LastPointerX;
    const int32_t panelY = PanelRelativeY(LastPointerY);
    const bool tap = IsTapStroke(LiveStroke, -1);
    const bool header = IsFirstInkBar(nullptr);
    const bool bandPress = PenPress.topBand || PenPress.bottomBand;
    const StrokeMeasures measures = CurrentStrokeMeasures();

    bool remembered = false;
    // Only taps outside the first bar can open space, and with the palette row tool only those
    // that did not press the palette.
    if ((CurrentTool == kWritingPenTool || CurrentTool == kTextTool ||
         (CurrentTool == kPaletteRowTool && !PenPress.paletteCode)) &&
        !header && tap) {
        // With a first tap at time 10000 and point (100, 50), a second at 10400 and (108, 59)
        // matches: 400 ms, 8 and 9 pixels.
        if (TapUpTime && now - TapUpTime < kPenUpDoubleTapMs &&
            std::abs(windowX - TapUpX) <= kPenUpDoubleTapDistance &&
            std::abs(panelY - TapUpY) <= kPenUpDoubleTapDistance) {
            // The first tap was written as a dot. It is undone and the bar width fitted again
            // before space is opened, so the dot neither stays nor counts in the width.
            if (TapUpCommitted) {
                CallHook(h.undoRedo, true);
                FitBarWidthToInk(nullptr, -1, false, true, false);
            }
            ClearStrokeSelection(false);
            // OpenSpaceInBar takes no arguments; the place is handed over in InsertSpaceX, so this
            // must be set first.
            InsertSpaceX = p.x;
            ClearLiveStroke();
            CallHook(h.clearPlaybackMarker);
            OpenSpaceInBar();
            // Forgetting the pair makes a third quick tap start a new one instead of opening space
            // again.
            TapUpTime = 0;
            TapUpCommitted = 0;
            return;
        }
        // A tap that goes on writing is no first tap: its partner would
        // take back a piece of the symbol being written.
        if (!PenPress.afterWriting) {
            TapUpTime = now;
            TapUpX = windowX;
            TapUpY = panelY;
            // Nothing is written yet at this point. The flag is raised further down, once
            // CommitLiveStroke has succeeded.
            TapUpCommitted = 0;
            remembered = true;
        }
    }
    // A lasso that caught strokes leaves them selected and is not written itself. A loop around
    // nothing falls through and may still become ink.
    if (!PenPress.paletteCode && IsLassoStroke(LiveStroke, 0, 0, measures) && HasSelectedStrokes(false)) {
        ClearLiveStroke();
        RepaintPenUp();
        return;
    }
    if (tap && PenPress.labelColumn) {
        ClearStrokeSelection(false);
        ClearLiveStroke();
        return;
    }
    if (tap && !PenPress.paletteCode && CurrentTool != kEraser && !bandPress) {
        // Right after writing, ink under a short stroke is the symbol it
        // belongs to: the stroke is written, not a tap that selects.
        InkStroke* hit = PenPress.afterWriting ? nullptr : FindStrokeAt(p.x, p.y, 0, false);
        if (hit) {
            ClearStrokeSelection(false);
            InkPoint offset{};
            SelectAtPoint(p.x, p.y, &offset, false);
            // The tap hit a stroke but selected nothing, and the stroke is no text. Clearing the
            // time keeps this tap from counting as the first half of a double tap on a text.
            if (!HasSelectedStrokes(false) && !(hit->link && hit->link->kind >= kFirstTextLink))
                PenPress.lastTapTime = 0;
            ClearLiveStroke();
            RepaintPenUp();
            return;
        }
        // A tap on empty paper while something is selected only drops the selection; no dot is
        // written.
        if (HasSelectedStrokes(false)) {
            ClearStrokeSelection(false);
            ClearLiveStroke();
            RepaintPenUp();
            return;
        }
    }
    if (!bandPress) {
        InkBar* bar = PenUpCurrentBar();
        const bool straight = LivePointCount >= 2 && IsStrokeMonotonic(LiveStroke);
        const bool outside = IsYOutsideWritingArea(panelY, false);
        // A straight stroke removes the column when it was fast or ended outside the writing area,
        // but only from an empty bar. Otherwise it goes on below and may be written.
        if (bar && straight && (speed >= kFlickSpeed || outside) && IsBarColumnEmpty(bar, false)) {
            RemoveBarColumn(bar, nullptr);
            ClearLiveStroke();
            CallHook(h.clearPlaybackMarker);
            RepaintHandwritingWindow(false);
            CallHook(h.saveState, true);
            return;
        }
        if (outside) {
            if (CurrentTool == kEraser) {
                // What the eraser took on the way is put back.
                CallHook(h.recordUndoStep);
                // The erasing is recorded as a step of its own first, so that this undo reverts it
                // and not the edit before it.
                CallHook(h.undoRedo, true);
            }
            ClearLiveStroke();
            RepaintPenUp();
            return;
        }
    }
    // This exit does not clear the live stroke itself, unlike the others around it.
    if (HasSelectedBarRange() && DetectSelectionGesture(false)) {
        ShowSelectionButton(CurrentTool == kEraser ? 18 : 16, windowX, LastPointerY);
        return;
    }
    // Released in the band pressed, or past it away from the staves.
    const ToolBandRows bands = CurrentToolBandRows();
    // Window y is compared here, not the panel-relative panelY. If bands.top were 100 and
    // kButtonSize 40, a release at 139 would count for the top band and one at 140 would not.
    const bool sameBand = (PenPress.topBand && LastPointerY < bands.top + kButtonSize) ||
                          (PenPress.bottomBand && LastPointerY >= bands.bottom);
    // Switched off for the first bar and the eraser. They still run to the end of the method, so
    // that an erasing is recorded and saved.
    bool commit = true;
    if (CurrentTool == kTextTool && PenPress.topBand && sameBand) {
        CallHook(h.markHintSeen, L"Tap to add Chord Symbol");
        ClearLiveStroke();
        ClearStrokeSelection(false);
        // The null stroke asks for a new chord symbol; the double tap in HandwritingPenUp passes
        // the existing one. The x is in window pixels, whereas enterText below gets ink units.
        CallHook(h.startChordEntry, nullptr, windowX, LastPointerY);
        return;
    }
    if (CurrentTool == kTextTool && PenPress.bottomBand && sameBand) {
        CallHook(h.markHintSeen, L"Tap to add Text/Tuplet");
        ClearLiveStroke();
        CallHook(h.enterText, p.x);
        return;
    }
    if (CurrentTool == kTextTool && header) commit = false;
    if (CurrentTool == kPaletteRowTool && bandPress && sameBand) {
        CallHook(h.markHintSeen, L"Tap/drag to add/apply object");
        if (!DetectSelectionGesture(false)) ClearLiveStroke();
        // Rows are numbered 1 and 2 here, while StartPaletteRowFling takes 0 and 1.
        CallHook(h.tapPaletteRow, windowX, PenPress.topBand ? 1 : 2);
        return;
    }
    if (header || CurrentTool == kEraser) commit = false;

    bool record = false;
    InkStroke *first = nullptr, *last = nullptr;
    if (commit) {
        // On failure there is no undo step and no save. A tap remembered above stays remembered
        // with TapUpCommitted 0, so a second tap opens space without undoing anything.
        if (!CommitLiveStroke(&first, &last)) {
            ClearLiveStroke();
            RepaintPenUp();
            return;
        }
        record = true;
        // A double tap is two taps in a row: once other ink is written, its
        // undo would take that ink back instead of the first tap's dot.
        if (remembered) {
            TapUpCommitted = 1;
        } else {
            TapUpTime = 0;
            TapUpCommitted = 0;
        }
        // The box must be taken before FinishStroke clears the live stroke.
        LastWrittenInk = {now, CurrentInkPart, GetStrokeBounds(LivePoints, LivePointCount, 0, 0, 0)};
    }
    // The eraser never commits, so record is false for it and FinishStroke does not record a
    // second step.
    if (CurrentTool == kEraser && !header) CallHook(h.recordUndoStep);
    const int32_t width = AreaWindowWidth();
    // Width of the strip at the right edge that triggers scrolling: 50 pixels in a window of 400,
    // the full 64 in one of 1000.
    const int32_t b = std::min(width / 8, 64);
    if (commit && windowX >= width - b && !tap) {
        const double s = GetPartScale(kCurrentInkPart);
        const int32_t room = int32_t(std::lround(6 * PartStaffSpace(0, kCurrentInkPart) * s));
        // Moves the pen's end clear of the strip plus six staff spaces, by at most two fifths of
        // the window. With width 1000, b 64, windowX 980 and room 60 the scroll is 64 + 980 + 60 -
        // 1000 = 104, below the limit of 400.
        SetHandwritingScrollX(HandwritingViewScroll.x + std::min(b + windowX + room - width, 2 * width / 5));
        RepaintHandwritingWindow(false);
    }
    if (first) {
        // A commit can yield several strokes; each from first to last inclusive is linked before
        // FinishStroke records and saves them.
        for (InkStroke* s = first;; s = s->next) {
            RelinkBarItems(0, nullptr, s);
            if (s == last || !s->next) break;
        }
    }
    FinishStroke(record);
    if (commit && CurrentTool != kRedInk && CurrentTool != kTemplateInk)
        QHWInteractive_RunQHW(true, false, false);
}

// The end of a drag of the selection (or a press on it).
void ReleaseDrag(double speed, const InkPoint& p) {
    const PenEditHooks h = EditHooks();
    InkStroke* selected = FindFirstSelectedStroke();
    const int32_t state = GestureState;
    const bool flick = speed >= kFlickSpeed;
    // The vertical drag ended on the variant kept in cycleVariant, so there is nothing to record,
    // save or recognise.
    if (state == 5 && PenPress.cycling && selected &&
        AskHook(0, h.symbolVariant, *selected) == PenPress.cycleVariant) {
        GestureState = 0;
        return;
    }
    bool record = false;
    // States 3 and 5 of a bar line take the general path below, where it can be deleted. State 4
    // is the sideways drag, state 5 the vertical one, as EndDragGesture shows.
    if (IsLinkedStroke(selected, kBarlineLink) && state != 3 && state != 5) {
        if (state == 1 && !PenPress.selectedAtPress) {
            const int32_t staves = PartGeometryStaffCount(kCurrentInkPart);
            // A tap on a bar line already selected inserts a column when it lies between the top
            // of the first staff and the bottom of the last. Above or below the staves it changes
            // the bar line instead.
            if (PenPress.inkY > PartStaffTop(0, kCurrentInkPart) &&
                PenPress.inkY < PartStaffBottom(std::max(staves - 1, 0), kCurrentInkPart)) {
                InsertBarColumn(nullptr, PenUpCurrentBar(), false);
                RepaintHandwritingWindow(false);
                QHWInteractive_RunQHW(false, false, false);
            } else {
                CallHook(h.cycleSelectedSymbol, 1);
                // Must follow the cycling, because it compares the bar line as it is now with the
                // copy taken at the press.
                UpdateBarlineDirtyAfterEdit();
                FitBarWidthToInk(nullptr, -1, false, true, false);
            }
        } else if (state == 4) {
            // The bar line's own column (a null bar would count every bar and find none).
            const int32_t index = GetBarIndex(kCurrentInkPart, PenUpCurrentBar());
            {
                InkStoreLock lock;
                const StrokeMeasures measures = CurrentStrokeMeasures();
                // The column runs through the parts, so isolated dots are removed from the bar at
                // the same index in each.
                for (int32_t part = 0; part < TrackCount && part < kMaxInkParts; part++) {
                    InkBar* bar = GetBarAtIndex(part, index);
                    if (!bar) continue;
                    for (InkStroke* s = bar->firstStroke; s;) {
                        // Read before the stroke may be freed.
                        InkStroke* next = s->next;
                        if (IsIsolatedDot(*bar, *s, measures)) {
                            UnlinkStroke(bar, s);
                            FreeStroke(s);
                        }
                        s = next;
                    }
                }
            }
            // The selection is looked up again, since strokes have been freed after the earlier
            // pointer was taken.
            FitBarWidthToBarline(PenUpCurrentBar(), FindFirstSelectedStroke());
            CallHook(h.clearPlaybackMarker);
        }
    } else {
        // A palette drop is an edit whatever it left selected.
        record = SelectedOrdinaryInk() || (state == 3 && PenPress.paletteCode);
        InkBar* target = PenUpCurrentBar();
        if (selected && !IsLinkedStroke(selected, kBarlineLink)) {
            target = SelectionTargetBar();
            // Ink dragged onto the first bar goes to the bar after it. If there is none, target
            // becomes null and only a flick has an effect.
            if (target && IsFirstInkBar(target) && state >= 3 && !PenPress.cycling) target = target->next;
        }
        if (!target) {
            // A flick does not delete in state 4, which moves ink only sideways.
            if (flick && (state == 3 || state == 5)) DeleteSelection();
        } else if (IsDragOutsideWritingArea() || (flick && (state == 3 || state == 5))) {
            DeleteSelection();
        } else if (target == PenUpCurrentBar() && state == 1) {
            // Only a tap on a symbol selected before this press changes it: the
            // tap that selects a key must not also step it. A symbol of one form
            // (a default clef or barline, a text) has nothing to change.
            if (selected && selected->link && AskHook(false, h.isNonDefaultSymbol, *selected) &&
                !PenPress.selectedAtPress) {
                // A press on the ink of a time signature opens its editor; a press beside the ink
                // steps the symbol like others.
                if (IsLinkedStroke(selected, kTimeSignatureLink) &&
                    IsInkAt(PenPress.inkX, PenPress.inkY, false)) {
                    AskHook(false, h.editTimeSignature);
                } else {
                    const InkBox box = GetStrokeBounds(selected->points, selected->pointCount, 0, 0, 0);
                    // Ink y grows downwards, so a press below the symbol steps backwards: with the
                    // box bottom at 120, a press at 130 gives -1 and one at 110 gives 1.
                    CallHook(h.cycleSelectedSymbol, PenPress.inkY > box.bottom ? -1 : 1);
                }
            }
        } else if (target == PenUpCurrentBar()) {
            // State 1 was dealt with above, so state 2 passes 1 and state 5 passes 4.
            RelinkBarItems(state - 1, nullptr, nullptr);
            if (state == 3 || state == 5) {
                CallHook(h.markSelectedNotesForLivePlay);
                UpdateBarlineDirtyAfterEdit();
            }
            if (CurrentTool == kPaletteRowTool && (PenPress.topBand || PenPress.bottomBand))
                CallHook(h.afterPaletteDrop, FindFirstSelectedStroke());
        } else {
            InkBar* source = PenUpCurrentBar();
            const int32_t widthBefore = source->width;
            // Taken before the transfer changes either bar.
            CallHook(h.snapshotBar, CurrentInkPart);
            {
                InkStoreLock lock;
                for (InkStroke* s = source->firstStroke; s; s = s->next)
                    if (IsLinkedStroke(s, kBarlineLink) || (s->link && s->link->header))
                        s->flags &= ~kStrokeSelected;
            }
            CopySelectedStrokesToBar(source, target, 0, 0, false, true, -1);
            RelinkBarItems(0, source, nullptr);
            RelinkBarItems(0, target, nullptr);
            NoteTrack* track = InkPartAt(kCurrentInkPart);
            if (track && track->currentBar == source) {
                // Works on the current bar, so it has to run before currentBar moves on to the
                // target; the refit at the end of this branch then serves the target.
                RefitCurrentBarColumn();
                source->flags |= kBarNeedsRecognition;
            }
            const int32_t grown = source->width - widthBefore;
            // A change in the source's width shifts what lies after it. If the bar went from 300
            // to 260, grown is -40 and the live points move 40 to the left with it.
            for (uint32_t i = 0; i < LivePointCount; i++) LivePoints[i].x += grown;
            if (track) track->currentBar = target;
            if (CurrentTool == kPaletteRowTool && (PenPress.topBand || PenPress.bottomBand))
                CallHook(h.afterPaletteDrop, FindFirstSelectedStroke());
        }
        RefitCurrentBarColumn();
    }
    if ((state == 3 || state == 5) && !IsDragOutsideWritingArea()) CallHook(h.focusStaffAtY, p.y);
    GestureState = 0;
    // The undo step comes before the save and recognition last, once GestureState is back to 0.
    if (record) CallHook(h.recordUndoStep);
    CallHook(h.saveState, true);
    RepaintHandwritingWindow(false);
    if (record) QHWInteractive_RunQHW(true, false, false);
}

}  // namespace

// Timers, open menus, controls and work left over from the press are settled first, because they
// apply even when no drag was under way. Only a press that was dragging goes on to a palette
// fling, a text edit, ReleaseWithoutDrag or ReleaseDrag.
void HandwritingPenUp() {
    OutputDebugStringA("PEN UP\n");
    LastPenUpTime = PenUpNow();
    // A column the press appended is kept from here on: only cancelling the
    // press itself takes it back, never a cancel after it with no press.
    PenPress.undoOnCancel = 0;
    // Done before any early return, so the long press cannot fire for a pen that has already
    // lifted.
    DisarmHandwritingTimer(kLongPressTimer);
    AutoScrollWhileWriting(-1);
    if (AskHook(false, GetPenInputHooks().formattedShown)) return FormattedViewPenUp();
    // The flag is cleared before anything below acts, so calls made from here no longer see a
    // drag; the copy decides whether the release concerns ink.
    const bool dragging = PenDragActive != 0;
    PenDragActive = 0;
    // When a menu item takes the release, the controls are not asked.
    if (OnPopupMenuItemChosen() || OnControlRelease(true)) {
        // Pasted strokes show inside the lasso they were copied with.
        if (!TakePastedLasso()) ClearLiveStroke();
        return;
    }
    if (PenPress.focusLostBar) {
        DeleteStrayStrokes(PenPress.focusLostBar);
        // Cleared so that a later release does not clean the same bar again through an old
        // pointer.
        PenPress.focusLostBar = nullptr;
    }
    if (PenPress.areaPress) {
        PenPress.areaPress = 0;
        CallHook(GetControlHooks().typesetRecognisedBars);
    }
    // ReleaseWithoutDrag reads this to swallow a tap in the label column.
    PenPress.labelColumn = PenPress.labelColumn && dragging;
    if (!dragging) return;

    // States above 3 on the palette mean the row itself was being moved. An object dragged out of
    // it is in state 3 and is dropped by ReleaseDrag.
    if (CurrentTool == kPaletteRowTool && PenPress.paletteCode && GestureState > 3) {
        GestureState = 0;
        StartPaletteRowFling(PenPress.topBand ? 0 : 1, PenPress.paletteDx, PenPress.lastDt,
                             PenUpNow() - PenPress.paletteMoveTime);
        return;
    }
    const double speed = FlickSpeed();
    const InkPoint p = LastPointToInk();
    // Prepares LiveStroke for the tap, lasso and straightness tests that follow, so it comes
    // before all of them.
    InitLiveStroke(&LiveStroke);

    // A double tap on a selected text or chord symbol edits it.
    if (GestureState == 2 && CurrentTool != kEraser && IsTapStroke(LiveStroke, -1) && PenPress.lastTapTime &&
        PenUpNow() - PenPress.lastTapTime < kPenUpDoubleTapMs) {
        InkStroke* hit = FindStrokeAt(p.x, p.y, 0, false);
        if (hit && hit->link && (hit->flags & kStrokeSelected) && hit->link->kind >= kFirstTextLink) {
            ClearLiveStroke();
            // The kind after kFirstTextLink is the chord symbol and has its own entry; the other
            // text kinds go to the text editor.
            if (hit->link->kind == kFirstTextLink + 1)
                CallHook(EditHooks().startChordEntry, hit, LastPointerX, LastPointerY);
            else
                CallHook(EditHooks().editText, hit);
            GestureState = 0;
            return;
        }
    }
    // States 1 and 2 off the palette are presses on a selection and go to ReleaseDrag even without
    // movement, since it handles taps on selected symbols. A selected bar range always takes the
    // other path.
    const bool noDrag = !InkPartAt(kCurrentInkPart) ||
                        (GestureState < 3 && (GestureState == 0 || PenPress.paletteCode)) ||
                        HasSelectedBarRange();
    if (noDrag) {
        ReleaseWithoutDrag(speed, p);
        GestureState = 0;
        return;
    }
    ReleaseDrag(speed, p);
}

void EndDragGesture() {
    if (PenDragActive) {
        PenDragActive = 0;
        if (GestureState > 2) {
            // The way back is the press point minus the last point applied: pressed at 200 and
            // dragged to 260 gives -60. State 5 never moved sideways and state 4 never vertically,
            // so that axis stays 0.
            const int32_t dx = GestureState == 5 ? 0 : PenPress.inkX - PenPress.lastInkX;
            const int32_t dy = GestureState == 4 ? 0 : PenPress.inkY - PenPress.lastInkY;
            ShiftBarColumnInk(dx, dy, nullptr, false, false, false, false);
        }
    }
    GestureState = 0;
    PenPress.selectedAtPress = 0;
    // A cancelled press must not count as the first of two presses close together.
    PenPress.previousPressTime = 0;
    if (PenPress.undoOnCancel) CallHook(EditHooks().undoRedo, true);
    // Cleared after the undo, so that a second cancel cannot take back an earlier edit as well.
    PenPress.undoOnCancel = 0;
    ClearStrokeSelection(false);
    ClearLiveStroke();
    RepaintPenUp();
}

bool UpdateBarlineDirtyAfterEdit() {
    InkBar* bar = PenUpCurrentBar();
    InkStroke* line = FindFirstSelectedStroke();
    // The last bar has no successor whose reading could depend on its bar line, so nothing is
    // marked there.
    if (!bar || !bar->next || !IsLinkedStroke(line, kBarlineLink) || !line->link->payload) return false;
    const auto* now = static_cast<const uint8_t*>(line->link->payload);
    const uint8_t* old = PenPress.barlineAtPress;
    const int32_t oldStyle = ReadWord(old, kBarlineStyleAt), newStyle = ReadWord(now, kBarlineStyleAt);
    const int32_t oldRepeat = ReadWord(old, kBarlineRepeatAt), newRepeat = ReadWord(now, kBarlineRepeatAt);
    const int32_t kEndRepeat = 1, kDoubleStyle = 5;
    // An end repeat gained, lost or kept marks the whole span, as does a style 0 line that now
    // carries an ending.
    if (oldRepeat == kEndRepeat || newRepeat == kEndRepeat || (newStyle == 0 && now[kBarlineEndingAt])) {
        MarkBarlineSpanDirty(bar);
        return true;
    }
    // From a non-zero style only a change to or from the double style counts: 5 to 2 marks this
    // bar and the next, 2 to 3 marks nothing.
    if (oldStyle != 0) {
        if (oldStyle == kDoubleStyle || newStyle == kDoubleStyle) {
            MarkBarAndNextDirty(bar);
            return true;
        }
        return false;
    }
    // Reached only with an old style of 0. An ending present at the press has been removed or the
    // style has changed, so the span is read again.
    if (old[kBarlineEndingAt]) {
        MarkBarlineSpanDirty(bar);
        return true;
    }
    if (newStyle == kDoubleStyle) {
        MarkBarAndNextDirty(bar);
        return true;
    }
    return false;
}
