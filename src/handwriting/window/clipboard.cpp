// clipboard.cpp: the ink clipboard (see clipboard.h).
#include "handwriting/window/clipboard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/viewwindows.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/itemoperations.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/symbolmeanings.h"
#include "handwriting/window/hookcalls.h"
#include "handwriting/window/peninput.h"

// Copies, cuts and pastes handwriting ink, either as a range of whole bars or as the strokes
// caught by a lasso. The copy is a chain of bars owned by InkClipboard, whose kind is -1 for a bar
// range and otherwise the number of lasso points. Lasso ink is stored relative to its left edge
// and staff top, and PasteInk adds the pressed position back. Bars go in as new bars when the
// staff counts agree, and otherwise their strokes are copied into existing bars. Edits report to
// the undo hooks, with snapshots taken before the ink changes.
InkClipboardRecord InkClipboard = {nullptr, 0, nullptr};

namespace {

ClipboardUndoHooks gClipUndo;

// Set by PasteInk when a lasso came back with the strokes, and cleared by the first
// TakePastedLasso that reads it.
bool gLassoPasted = false;

// The live stroke's whole buffer fits: a lasso is as long as a stroke may be.
InkPoint gLasso[kLivePointCapacity];

NoteTrack* Part() { return InkPartAt(kCurrentInkPart); }

bool RecordingOn() {
    return !AskHook(false, gClipUndo.isUndoRecordingSuspended) && CurrentInkPart >= 0 &&
           CurrentInkPart < TrackCount;
}

// A paste over several bars passes true for freeFirst on its first bar and false on the later
// ones, so that the step gathers them all.
void SnapshotForUndo(InkBar* bar, bool freeFirst) {
    CallHook(gClipUndo.snapshotBarForUndo, kCurrentInkPart, bar, freeFirst, false);
}

void RecordStep(void** step) { CallHook(gClipUndo.recordUndoStep, step); }

// The ink play marker goes with an edit; the window shows the result.
void AfterEdit() {
    ClearLiveStroke();
    CallHook(GetPenEditHooks().clearPlaybackMarker);
    RepaintHandwritingWindow(true);
}

// Covers the strokes from the first up to and including committedStroke, and gives a zero box when
// there is none. The flag keeps that zero box out of the union: ink starting at x 300 would
// otherwise get a left edge of 0.
InkBox CommittedInkBounds(const InkBar& bar) {
    InkBox box{0, 0, 0, 0};
    bool any = false;
    for (const InkStroke* s = bar.committedStroke ? bar.firstStroke : nullptr; s; s = s->next) {
        const InkBox b = GetStrokeBounds(s->points, s->pointCount, 0, 0, 0);
        box = any ? InkBox{std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
                           std::max(box.bottom, b.bottom)}
                  : b;
        any = true;
        if (s == bar.committedStroke) break;
    }
    return box;
}

// Halfway between the first staff's bottom and the last staff's top of a
// bar of two staves: at or below it lies the lower staff.
int32_t StaffDivide(const InkBar& bar) {
    // With one staff both terms come from staff 0 and the result is its middle. With a first staff
    // ending at 100 and a last one starting at 200 it is 150.
    return (PartStaffTop(std::max(bar.staffCount, 1) - 1, kCurrentInkPart) +
            PartStaffBottom(0, kCurrentInkPart)) /
           2;
}

// The staff the copies keep: the lower one, their own (a two-staff
// clipboard), or the upper.
int32_t TargetStaff(bool lower, const InkBar& clip) { return lower ? 1 : clip.staffCount == 2 ? -1 : 0; }

// Marks the strokes that the following CopySelectedStrokesToBar takes, so it must run first. The
// whole clipboard bar is taken only for a paste at the upper staff of a bar with two or more
// staves; otherwise just its upper staff fits.
void SelectForPaste(InkBar* clip, bool lower, const InkBar& target, bool relative) {
    if (!lower && target.staffCount >= 2)
        SelectAllStrokesOfBar(clip);
    else
        SelectUpperStaffStrokes(clip, relative);
}

// The caller keeps the tail and starts with it null, which makes the first bar the clipboard's
// head. Both links of the bar are overwritten, so it must not belong to another chain.
void AppendToChain(InkBar** last, InkBar* bar) {
    bar->next = nullptr;
    bar->previous = *last;
    if (*last)
        (*last)->next = bar;
    else
        InkClipboard.bars = bar;
    *last = bar;
}

// The right edge of the bar's header-flagged linked strokes; 0 without them.
int32_t HeaderInkRight(const InkBar& bar) {
    int32_t right = 0;
    for (const InkStroke* s = bar.committedStroke ? bar.firstStroke : nullptr; s; s = s->next) {
        if (s->link && s->link->header)
            right = std::max(right, GetStrokeBounds(s->points, s->pointCount, 0, 0, 0).right);
        if (s == bar.committedStroke) break;
    }
    return right;
}

// The old successor is relinked before reference->next is overwritten, since it is reached through
// that pointer. The track's lastBar moves along when the bar is added at the end.
void LinkAfter(NoteTrack* track, InkBar* reference, InkBar* bar) {
    bar->previous = reference;
    bar->next = reference->next;
    if (reference->next) reference->next->previous = bar;
    reference->next = bar;
    if (track->lastBar == reference) track->lastBar = bar;
}

// Strokes of a bar-range clipboard pasted into the bars of a part with
// another staff count, one clipboard bar per bar from the current bar on.
void PasteIntoExistingBars(InkBar* clip, bool lower, const InkBar& pressed, int32_t top, void** step) {
    NoteTrack* track = Part();
    InkBar* const start = track->currentBar;
    // Bar-range copies keep the heights of their own staff layout, so the strokes are moved by the
    // difference between the target staff's top and this one.
    const int32_t clipTop = GeometryStaff(StaffGeometryForCount(clip->staffCount), 0).top;
    InkBar* filledLast = start;
    bool first = true;
    for (InkBar* c = clip; c; c = c->next) {
        InkBar* bar = track->currentBar;
        if (first) {
            SnapshotForUndo(bar, true);
            first = false;
        } else if (RecordingOn()) {
            SnapshotForUndo(bar, false);
        }
        SelectForPaste(c, lower, pressed, false);
        InkPoint at{};
        GetBarX(&at, kCurrentInkPart, bar);
        // The ink starts two staff spaces after any clef or other header symbol of the bar, so
        // that it does not cover them.
        const int32_t x = at.x + HeaderInkRight(*bar) + int32_t(2 * PartStaffSpace(0, kCurrentInkPart));
        CopySelectedStrokesToBar(c, bar, x, top - clipTop, false, false, TargetStaff(lower, *c));
        filledLast = bar;
        // Moves to the next bar, or adds a column when the part ends while clipboard bars remain.
        // If none can be added, the bars filled so far are kept and finished below.
        if (bar->next) {
            track->currentBar = bar->next;
        } else if (c->next && !InsertBarColumn(step ? *step : nullptr, bar, true)) {
            break;
        }
    }
    // The bars that received ink are fitted and read again; the last of them
    // stays current when no bar follows it.
    for (InkBar* bar = start; bar; bar = bar->next) {
        // This runs after all the copying, from the first filled bar to filledLast, and so leaves
        // out bars that got no ink.
        RelinkBarItems(kRelinkMenuEdit, bar, nullptr);
        FitBarWidthToInk(bar, -1, true, true, false);
        bar->flags |= kBarNeedsRecognition;
        track->currentBar = bar->next ? bar->next : bar;
        if (bar == filledLast) break;
    }
    RecordStep(step);
}

void PasteBars(InkBar* pressed, int32_t px, bool lower, int32_t top) {
    NoteTrack* track = Part();
    void* step = nullptr;
    InkPoint at{};
    GetBarX(&at, kCurrentInkPart, pressed);
    // New bars are linked in after the current one, so pasting before the pressed bar means making
    // its predecessor current. With the bar at x 1000 and width 400, a press at 1150 is 150 in,
    // below 200, and goes before; an empty bar is replaced instead. PasteInk has made sure that a
    // predecessor exists.
    const bool before = px - at.x < pressed->width / 2 && !IsBarEmpty(pressed, false, false);
    if (before) track->currentBar = pressed->previous;
    const int32_t partStaves = PartStaffCountOf(kCurrentInkPart);
    bool replace = true, differing = false;
    InkBar *firstPasted = nullptr, *lastPasted = nullptr;
    int32_t attributes = 0;
    for (InkBar* c = InkClipboard.bars; c; c = c->next) {
        // From the first bar with another staff count on, the rest of the chain is handed over as
        // strokes, which is why the loop ends there.
        if (std::max(c->staffCount, 1) != partStaves) {
            differing = true;
            // Ink from a part of other staves goes into music bars only.
            if (!track->currentBar->previous && track->currentBar->next)
                track->currentBar = track->currentBar->next;
            PasteIntoExistingBars(c, lower, *pressed, top, &step);
            break;
        }
        InkBar* current = track->currentBar;
        // The first copy may replace the current bar itself, and later ones the bar after the last
        // copy.
        InkBar* target = firstPasted ? current->next : current;
        // Empty bars are used up one by one until the first that holds ink; from then on replace
        // stays false and the copies are inserted. The header bar, having no predecessor, is not
        // replaced.
        replace = replace && target && IsBarEmpty(target, false, false) && target->previous;
        InkBar* n = CopyBar(c, true, false);
        if (!n) break;
        CallHook(gClipUndo.addBarInsertedUndo, &step, CurrentInkPart, n);
        LinkAfter(track, current, n);
        MarkBarDirty(n);
        // The copy has taken second place in the part, so the bar that stood there is marked as
        // well.
        if (before && IsSecondBar(n) && n->next) MarkBarDirty(n->next);
        if (replace) {
            if (RemoveBar(kCurrentInkPart, target, true, false)) {
                // True means the undo step keeps the removed bar. It is freed here only when undo
                // did not take it and it is fully out of the list.
                const bool owned = AskHook(false, gClipUndo.addBarRemovedUndo, &step, CurrentInkPart, target);
                if (RemoveBar(kCurrentInkPart, target, false, false) && !owned && !target->next &&
                    !target->previous && target != track->firstBar) {
                    FreeBarNotes(target);
                    FreeBarList(target);
                }
            }
        } else {
            // An inserted bar makes this part one bar longer, so the other parts get a bar at the
            // same index to keep the columns together. A replacement leaves the count unchanged
            // and skips this.
            const int32_t i = GetBarIndex(kCurrentInkPart, current);
            for (int32_t p = 0; p < TrackCount && p < kMaxInkParts; p++) {
                if (p == CurrentInkPart) continue;
                if (InkBar* other = GetBarAtIndex(p, i))
                    if (InkBar* added = InsertBar(other, false, p, true, true))
                        CallHook(gClipUndo.addBarInsertedUndo, &step, p, added);
            }
        }
        if (!firstPasted) firstPasted = n;
        lastPasted = n;
        track->currentBar = n;
        // Walks back from the last committed stroke. A clef loses its header mark before it is
        // copied to the other parts, and the dirty flags are collected so that they are applied
        // once after the loop.
        for (InkStroke* s = n->committedStroke; s; s = s->previous) {
            if (!s->link) continue;
            if (s->link->kind == kClefLink) s->link->header = 0;
            CopySymbolToOtherParts(n, s, true);
            attributes |= GetSymbolDirtyFlags(s->link);
        }
    }
    if (attributes) MarkBarsDirtyFrom(track->currentBar, attributes);
    AlignBarColumns(false, kCurrentInkPart, nullptr, -1, false);
    // The pasted bars become the selected range. Strokes put into existing bars form no such
    // range, so the selection is cleared.
    SelectionFirstBar = differing ? nullptr : firstPasted;
    SelectionLastBar = differing ? nullptr : lastPasted;
}

}  // namespace

void SetClipboardUndoHooks(const ClipboardUndoHooks& hooks) { gClipUndo = hooks; }
ClipboardUndoHooks GetClipboardUndoHooks() { return gClipUndo; }

bool InkClipboardHasContent() { return InkClipboard.bars != nullptr; }

bool TakePastedLasso() {
    const bool pasted = gLassoPasted;
    gLassoPasted = false;
    return pasted;
}

// Each bar is taken off the chain before its strokes, notes and memory are freed, so the head
// never points at a freed bar. The lasso points into the static gLasso and is just forgotten.
void ClearInkClipboard() {
    InkStoreLock lock;
    while (InkBar* bar = InkClipboard.bars) {
        InkClipboard.bars = bar->next;
        bar->next = bar->previous = nullptr;
        DeleteStrokesAfter(nullptr, bar, false);
        FreeBarNotes(bar);
        std::free(bar);
    }
    InkClipboard.kind = 0;
    InkClipboard.lasso = nullptr;
}

void CopyInkSelection() {
    // The old content goes first, even when the copy then stops for want of a part or a current
    // bar.
    ClearInkClipboard();
    NoteTrack* track = Part();
    if (!track) return;
    if (HasSelectedBarRange()) {
        InkStoreLock lock;
        InkBar* last = nullptr;
        for (InkBar* bar = SelectionFirstBar; bar; bar = bar->next) {
            // A bar that cannot be copied is left out and the chain closes over it.
            if (InkBar* copy = CopyBar(bar, false, true)) AppendToChain(&last, copy);
            if (bar == SelectionLastBar) break;
        }
        InkClipboard.kind = -1;
        return;
    }
    InkBar* current = track->currentBar;
    if (!current) return;
    // The zeroed memory gives an empty bar without strokes, links or notes.
    auto* clip = static_cast<InkBar*>(std::calloc(1, sizeof(InkBar)));
    if (!clip) return;
    {
        InkStoreLock lock;
        clip->width = kClipboardBarWidth;
        clip->staffCount = 1;
        clip->id = NextInkBarId++;
        InkClipboard.bars = clip;
    }
    CopySelectedStrokesToBar(current, clip, 0, 0, false, false, -1);
    // The count is capped at the size of gLasso. A count of 0 still marks a stroke clipboard, as
    // only negative kinds mean bars.
    InkClipboard.kind = int32_t(std::min<uint32_t>(LivePointCount, kLivePointCapacity));
    std::memcpy(gLasso, LivePoints, sizeof(InkPoint) * size_t(InkClipboard.kind));
    InkClipboard.lasso = gLasso;
    InkBox box;
    {
        InkStoreLock lock;
        box = CommittedInkBounds(*clip);
    }
    // The top of the ink decides: strokes that begin above the divide count as upper, even if they
    // reach into the lower staff.
    const bool lower = current->staffCount >= 2 && box.top >= StaffDivide(*current);
    const int32_t staffTop = PartStaffTop(lower ? 1 : 0, kCurrentInkPart);
    // Makes the ink relative to its left edge and staff top. With left 340 and staff top 120, a
    // point at (350, 150) is stored as (10, 30), and a paste at x 900 and staff top 200 puts it at
    // (910, 230). The lasso points get the same shift below.
    ShiftBarColumnInk(-box.left, -staffTop, clip, false, false, false, false);
    // Ink of the lower staff has been moved up to the first staff's place, so it is kept as a bar
    // of one staff.
    clip->staffCount = lower ? 1 : std::max(current->staffCount, 1);
    for (int32_t i = 0; i < InkClipboard.kind; i++)
        gLasso[i] = {gLasso[i].x - box.left, gLasso[i].y - staffTop};
}

void CutInkSelection() {
    CopyInkSelection();
    NoteTrack* track = Part();
    if (!track) return;
    if (HasSelectedBarRange()) {
        void* step = nullptr;
        for (InkBar *bar = SelectionFirstBar, *next = nullptr; bar; bar = next) {
            // The successor and the end test are read before RemoveBar, since the bar must not be
            // used for the walk afterwards.
            next = bar->next;
            const bool last = bar == SelectionLastBar;
            if (RecordingOn()) {
                CallHook(gClipUndo.freeBarSnapshots);
                CallHook(gClipUndo.snapshotBar, CurrentInkPart, bar);
            }
            RemoveBar(kCurrentInkPart, bar, false, true);
            RecordStep(&step);
            if (last) break;
        }
        ClearLiveStroke();
        CallHook(GetPenEditHooks().clearPlaybackMarker);
        SetHandwritingScrollX(HandwritingViewScroll.x);
        RepaintHandwritingWindow(true);
        CallHook(GetPenEditHooks().saveState, true);
    } else {
        void* step = nullptr;
        // The snapshot comes before relinking and deleting, so undo gets the bar with its strokes.
        SnapshotForUndo(track->currentBar, true);
        RelinkBarItems(kRelinkGesturePropagate, track->currentBar, nullptr);
        CallHook(GetPenEditHooks().markSelectedNotesForLivePlay);
        DeleteSelectedStrokes(true);
        RefitCurrentBarColumn();
        RecordStep(&step);
        AfterEdit();
    }
    QHWInteractive_RunQHW(true, true, true);
}

void PasteInk() {
    NoteTrack* track = Part();
    // The header bar has no predecessor and takes no paste.
    if (!InkClipboard.bars || !track || !track->currentBar || !track->currentBar->previous) return;
    {
        // The lock covers the whole change but ends before the repaint and the recognition run.
        InkStoreLock lock;
        // Old marks are removed first, because the copy below goes by the selection.
        ClearStrokeSelection(false);
        InkBar* pressed = track->currentBar;
        const int32_t px = PenPress.inkX, py = PenPress.inkY;
        InkBar* clip = InkClipboard.bars;
        // A clipboard that starts with a time signature is placed from the upper staff, wherever
        // the press was.
        const bool timeSignatureFirst = clip->firstStroke && clip->firstStroke->link &&
                                        clip->firstStroke->link->kind == kTimeSignatureLink;
        const bool lower = pressed->staffCount >= 2 && py >= StaffDivide(*pressed) && !timeSignatureFirst;
        const int32_t top = PartStaffTop(lower ? 1 : 0, kCurrentInkPart);
        if (InkClipboard.kind >= 0) {
            void* step = nullptr;
            SnapshotForUndo(pressed, true);
            SelectForPaste(clip, lower, *pressed, true);
            CopySelectedStrokesToBar(clip, pressed, px, top, false, false, TargetStaff(lower, *clip));
            LivePointCount = 0;
            // Rebuilds the lasso around the pasted strokes with the same offset that they got, so
            // that it still encloses them.
            for (int32_t i = 0; i < InkClipboard.kind; i++)
                LivePoints[LivePointCount++] = {InkClipboard.lasso[i].x + px, InkClipboard.lasso[i].y + top};
            InitLiveStroke(&LiveStroke);
            gLassoPasted = LivePointCount > 0;
            RelinkBarItems(kRelinkMenuEdit, pressed, nullptr);
            FitBarWidthToInk(pressed, -1, true, true, false);
            RecordStep(&step);
        } else {
            PasteBars(pressed, px, lower, top);
        }
    }
    RepaintHandwritingWindow(true);
    QHWInteractive_RunQHW(true, true, true);
}
