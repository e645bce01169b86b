// handwritingundo.cpp: the undo history of the handwriting mode (see
// handwritingundo.h).
#include "handwriting/documents/handwritingundo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/itemlinks.h"
#include "handwriting/ink/recognition.h"

// Keeps the handwriting history as a doubly linked chain of steps, each a list of actions, and
// moves through it in both directions. An edit first copies its bars with the snapshot functions;
// RecordUndoStep then compares copies and live bars and stores the differences, while part and bar
// edits are added directly. UndoRedo tests a whole step with StepCheck, then applies it under the
// ink lock. Applying an action turns it into its own counterpart, so one record serves undo and
// redo. Strokes, bars and tracks taken out of the score belong to the history until they go back.
UndoStep* NewestUndoStep = nullptr;
// The step the next undo takes. Null with a history present means everything has been undone, and
// redo then starts at OldestUndoStep.
UndoStep* CurrentUndoStep = nullptr;
UndoStep* OldestUndoStep = nullptr;
// While nonzero, the snapshot and recording functions below return without doing anything.
uint8_t UndoRecordingSuspended = 0;
// Set while a step is being applied, so that edits made by the undo itself are not recorded as new
// ones.
uint8_t ApplyingUndoStep = 0;

namespace {

const int32_t kUndoRecogniserWaitMs = 2000;
const int32_t kPartRecogniserWaitMs = 10000;
// Strokes that differ in one of these flag bits count as changed even when ink and items are
// equal.
const uint16_t kComparedFlagBits = 0x8F00;
const uint16_t kGroupFlagBits = 0x0300;
const double kWideAccidentalSpaces = 0.3;

// The records behind UndoAction::data, by kind.
struct PartRecord {  // kinds 0 and 1
    // The track pointer beside it is null while the part stands in the score and holds the part's
    // data while it is out, so it changes along with the action's kind.
    int32_t part;
    NoteTrack* track;  // kind 1: the removed part with its bars and notes
};
// Holds the move as last carried out. A move from 1 to 3 is undone by moving 3 to 1, after which
// the record reads 3, 1 and the same code redoes it.
struct MoveRecord {  // kind 2
    int32_t from, to;
};
// Holds whichever name the part does not have at the moment; applying the action swaps the two.
struct RenameRecord {  // kind 3
    int32_t part;
    wchar_t name[kTrackNameChars];
};
// The neighbour ids are 0 where there was no neighbour, which UndoBarPlace reads as the start or
// end of the part.
struct BarRecord {  // kinds 4 and 5
    int32_t part, currentPart, barId;
    // Null while the bar is in the score. Otherwise the history owns it and frees it with the
    // action.
    InkBar* bar;  // kind 5: the removed bar
    int32_t beforeId, afterId;
};

HandwritingUndoHooks gUndoHooks;
// Copies of bars as they were before the running edit, oldest first and one per live bar, until
// RecordUndoStep consumes them or FreeBarSnapshots drops them.
BarSnapshot* gSnapshots = nullptr;
// Raised when the step touched a part's first bar or added or removed a part; UndoRedo passes it
// on to afterApply.
bool gHeadersChanged = false;
// The step being applied gives back names only: nothing moves in the view.
bool gNamesOnly = false;

// Clamped so that it can serve as a loop limit and an index check for the parts, whatever
// TrackCount holds.
int32_t UndoPartCount() { return std::clamp<int32_t>(TrackCount, 0, kMaxInkParts); }

void RefreshUndoButtons() {
    if (gUndoHooks.refreshUndoButtons) gUndoHooks.refreshUndoButtons();
}

// Deletes a removed part with its notes and bars. It must not be used once the part has been put
// back, because the live track then holds the same pointers.
void FreeTrackCopy(NoteTrack* track) {
    if (!track) return;
    BLWFreeTrackNotes(*track);
    if (track->firstBar) {
        track->firstBar->previous = nullptr;
        FreeBarList(track->firstBar);
    }
    delete track;
}

void FreeDetachedInkBar(InkBar* bar) {
    if (!bar) return;
    // The links are cut first so that the list handed over for freeing is this one bar and does
    // not lead on to its neighbours.
    bar->next = bar->previous = nullptr;
    FreeBarList(bar);
}

void FreeStrokeActions(BarChangeRecord* record) {
    StrokeUndoAction* a = record->newest;
    while (a) {
        StrokeUndoAction* older = a->older;
        // Set for removed and replaced strokes, which the history owns; added and moved ones are
        // held by id and have nothing to free.
        if (a->stroke) FreeStroke(a->stroke);
        delete a;
        a = older;
    }
    record->newest = record->oldest = nullptr;
}

// The kind tells the real type behind the untyped data pointer. Inserted and removed share a
// record type and a case, because applying an action flips one kind into the other without
// replacing the record.
void FreeActionData(UndoAction* action) {
    switch (action->kind) {
    case kUndoPartInserted:
    case kUndoPartRemoved: {
        auto* r = static_cast<PartRecord*>(action->data);
        if (r) FreeTrackCopy(r->track);
        delete r;
        break;
    }
    case kUndoPartMoved: delete static_cast<MoveRecord*>(action->data); break;
    case kUndoPartRenamed: delete static_cast<RenameRecord*>(action->data); break;
    case kUndoBarInserted:
    case kUndoBarRemoved: {
        auto* r = static_cast<BarRecord*>(action->data);
        if (r) FreeDetachedInkBar(r->bar);
        delete r;
        break;
    }
    case kUndoBarChanged: {
        auto* r = static_cast<BarChangeRecord*>(action->data);
        if (r) FreeStrokeActions(r);
        delete r;
        break;
    }
    default: break;
    }
    action->data = nullptr;
}

void FreeUndoStep(UndoStep* step) {
    UndoAction* a = step->first;
    while (a) {
        UndoAction* next = a->next;
        FreeActionData(a);
        delete a;
        a = next;
    }
    delete step;
}

// Drops every step newer than the current one (the whole history when none is
// current), newest first.
void DiscardRedoSteps() {
    InkStoreLock lock;
    // Ends with the newest step equal to the current one, which is what AddUndoAction relies on
    // when it links a new step after it.
    while (NewestUndoStep && NewestUndoStep != CurrentUndoStep) {
        UndoStep* step = NewestUndoStep;
        NewestUndoStep = step->older;
        if (NewestUndoStep) NewestUndoStep->newer = nullptr;
        FreeUndoStep(step);
    }
    // With the chain empty, the oldest pointer would otherwise still point at a step just freed.
    if (!NewestUndoStep) OldestUndoStep = nullptr;
}

// The bar may have been deleted since the copy was made, so its address is compared with what the
// id finds now and is not followed.
bool LiveBarOfSnapshot(const BarSnapshot& s) {
    return s.live && s.copy && FindBarById(s.part, s.copy->id) == s.live;
}

// ---- Comparing a copy with its bar ----

bool PayloadCompared(int32_t type) {
    // Payload differences count for these item types alone. In the others, types 4 and 5 for
    // example, a changed payload does not make the stroke a changed one.
    return (type >= 1 && type <= 3) || (type >= 6 && type <= 17) || type == 22 || type == 23 || type == 27 ||
           type == 28 || (type >= 51 && type <= 58);
}

// Two null blocks are equal, one null block differs from a present one, and a size of zero or less
// compares as equal.
bool SameUndoBlock(const void* a, const void* b, int32_t bytes) {
    if (!a || !b) return a == b;
    return bytes <= 0 || std::memcmp(a, b, size_t(bytes)) == 0;
}

// Items are compared place by place, so the same items in another order count as different. The
// extra limit in the loop keeps an excessive itemCount inside the array.
bool SameStrokeItems(const InkStroke& a, const InkStroke& b) {
    if (a.itemCount != b.itemCount) return false;
    for (int i = 0; i < a.itemCount && i < kMaxStrokeItems; i++) {
        const StrokeItem* x = a.items[i];
        const StrokeItem* y = b.items[i];
        if (!x || !y) {
            if (x != y) return false;
            continue;
        }
        if (x->type != y->type || x->left != y->left || x->top != y->top || x->right != y->right ||
            x->bottom != y->bottom || x->id != y->id || x->linkId != y->linkId || x->staff != y->staff)
            return false;
        if (PayloadCompared(x->type) && !SameUndoBlock(x->payload, y->payload, ItemPayloadSize(x->type)))
            return false;
    }
    return true;
}

// A retyped signature may keep its ink and change only its record.
bool SameStrokeLink(const InkStroke& a, const InkStroke& b) {
    if (!a.link || !b.link) return a.link == b.link;
    return a.link->kind == b.link->kind && a.link->staff == b.link->staff &&
           a.link->header == b.link->header &&
           SameUndoBlock(a.link->payload, b.link->payload, StrokeLinkPayloadSize(a.link->kind));
}

// Moved means that all real points are shifted by one common, nonzero offset; another difference
// in the points makes it Changed.
enum class Geometry { Same, Moved, Changed };

// Takes the offset from the first pair of real points and then demands it of every other pair.
// Copy (10,20), (15,25) against live (13,20), (18,25) gives 3, 0 and Moved; a live second point of
// (19,25) would give 4 there and so Changed.
Geometry CompareGeometry(const InkStroke& copy, const InkStroke& live, int32_t* dx, int32_t* dy) {
    if (copy.pointCount != live.pointCount) return Geometry::Changed;
    *dx = *dy = 0;
    bool found = false;
    for (uint32_t i = 0; i < copy.pointCount; i++) {
        if (copy.points[i].x == kPenLiftX || live.points[i].x == kPenLiftX) continue;
        *dx = live.points[i].x - copy.points[i].x;
        *dy = live.points[i].y - copy.points[i].y;
        found = true;
        break;
    }
    if (!found) *dx = *dy = 0;
    for (uint32_t i = 0; i < copy.pointCount; i++) {
        const InkPoint c = copy.points[i], l = live.points[i];
        // Pen lifts are marks, not positions: they must stand at the same index with the same
        // values and are not expected to shift with the ink.
        if (c.x == kPenLiftX || l.x == kPenLiftX) {
            if (c.x != l.x || c.y != l.y) return Geometry::Changed;
            continue;
        }
        if (l.x - c.x != *dx || l.y - c.y != *dy) return Geometry::Changed;
    }
    return *dx == 0 && *dy == 0 ? Geometry::Same : Geometry::Moved;
}

// The items of a stroke moved whole: the same, their boxes moved with it.
bool SameItemsMoved(const InkStroke& copy, const InkStroke& live, int32_t dx, int32_t dy) {
    // Payloads are not looked at here; the caller comes to this test only for a copy that has
    // none.
    if (copy.itemCount != live.itemCount) return false;
    for (int i = 0; i < copy.itemCount && i < kMaxStrokeItems; i++) {
        const StrokeItem* x = copy.items[i];
        const StrokeItem* y = live.items[i];
        if (!x || !y) {
            if (x != y) return false;
            continue;
        }
        if (x->type != y->type || x->left + dx != y->left || x->top + dy != y->top ||
            x->right + dx != y->right || x->bottom + dy != y->bottom || x->id != y->id ||
            x->linkId != y->linkId || x->staff != y->staff)
            return false;
    }
    return true;
}

// A stroke whose items carry payloads is kept whole rather than as an offset, because moving it
// back would not restore their contents.
bool HasItemPayload(const InkStroke& stroke) {
    for (int i = 0; i < stroke.itemCount && i < kMaxStrokeItems; i++)
        if (stroke.items[i] && stroke.items[i]->payload) return true;
    return false;
}

bool HasWideAccidental(const InkStroke& stroke) {
    for (int i = 0; i < stroke.itemCount && i < kMaxStrokeItems; i++) {
        const StrokeItem* item = stroke.items[i];
        if (item && (item->type == 4 || item->type == 5) &&
            item->right - item->left >= kWideAccidentalSpaces * kInkStaffSpace)
            return true;
    }
    return false;
}

InkStroke* LastCommittedOf(InkBar* bar) { return bar->committedStroke; }

// ---- Applying ----

// Links the stroke after `previous` (at the bar's start when null).
void LinkStrokeAfter(InkBar* bar, InkStroke* stroke, InkStroke* previous) {
    // Read before the links change. committedStroke ends the run of committed strokes, and whether
    // it was the last one cannot be told once lastStroke has moved.
    const bool allCommitted = bar->committedStroke == bar->lastStroke;
    stroke->previous = previous;
    stroke->next = previous ? previous->next : bar->firstStroke;
    if (stroke->next)
        stroke->next->previous = stroke;
    else
        bar->lastStroke = stroke;
    if (previous)
        previous->next = stroke;
    else
        bar->firstStroke = stroke;
    // Keeps the restored stroke within the committed run. With A, B, C committed up to B, a stroke
    // X put after B becomes the new end of the run; put after C it leaves the end at B. In an
    // empty bar both ends are null, so the new stroke counts as committed.
    if (allCommitted)
        bar->committedStroke = bar->lastStroke;
    else if (bar->committedStroke == previous && previous)
        bar->committedStroke = stroke;
}

// Puts `replacement` where `stroke` stands in the bar's list.
void SwapStrokeInPlace(InkBar* bar, InkStroke* stroke, InkStroke* replacement) {
    replacement->previous = stroke->previous;
    replacement->next = stroke->next;
    if (stroke->previous) stroke->previous->next = replacement;
    if (stroke->next) stroke->next->previous = replacement;
    // The bar's three pointers have to follow the swap, or they would go on naming a stroke that
    // is no longer in the list.
    if (bar->firstStroke == stroke) bar->firstStroke = replacement;
    if (bar->lastStroke == stroke) bar->lastStroke = replacement;
    if (bar->committedStroke == stroke) bar->committedStroke = replacement;
    stroke->next = stroke->previous = nullptr;
}

void KeepInUndo(InkStroke* stroke) {
    // The stroke is leaving the bar, so the global pointer to the last written stroke must not go
    // on naming it.
    if (stroke == LastWrittenStroke) LastWrittenStroke = nullptr;
    stroke->flags = uint16_t((stroke->flags | kStrokeUndoHeld) & ~kStrokeSelected);
}

// One stroke action applied and turned into its counterpart; false when its
// stroke is gone.
bool ApplyStrokeAction(InkBar* bar, StrokeUndoAction* a, int32_t* linkFlags, bool* renew) {
    // The type says what the score looks like now: an added stroke is in the bar and gets taken
    // out, a removed one is held here and gets put back. The link flags of the strokes touched are
    // gathered for MarkForRecognition.
    switch (a->type) {
    case kStrokeAdded: {
        InkStroke* s = FindStrokeById(bar, a->id);
        if (!s) return false;
        *linkFlags |= GetStrokeLinkFlags(*s);
        // The neighbours are noted afresh on each removal, before unlinking clears them, because
        // the bar may have changed since the stroke was written.
        a->before = s->previous ? s->previous->id : 0;
        a->after = s->next ? s->next->id : 0;
        UnlinkStroke(bar, s);
        KeepInUndo(s);
        a->stroke = s;
        a->type = kStrokeRemoved;
        return true;
    }
    case kStrokeRemoved: {
        InkStroke* s = a->stroke;
        InkStroke* before = FindStrokeById(bar, a->before);
        InkStroke* after = FindStrokeById(bar, a->after);
        // The stroke before is preferred, then the one after. If neither is there, an id of 0 says
        // the stroke stood first or last, and it goes to the start or behind the last committed
        // stroke. Two named neighbours that are both gone leave no place.
        if (before)
            LinkStrokeAfter(bar, s, before);
        else if (after)
            LinkStrokeAfter(bar, s, after->previous);
        else if (a->before == 0)
            LinkStrokeAfter(bar, s, nullptr);
        else if (a->after == 0)
            LinkStrokeAfter(bar, s, LastCommittedOf(bar));
        else
            return false;
        s->flags = uint16_t(s->flags & ~kStrokeUndoHeld);
        // Flags a returning stroke with items, and through renew makes ApplyBarChange renumber
        // them once all strokes of the bar are in place.
        if (s->itemCount > 0) {
            s->flags |= kStrokeRenewItemIds;
            *renew = true;
        }
        *linkFlags |= GetStrokeLinkFlags(*s);
        a->id = s->id;
        a->stroke = nullptr;
        a->type = kStrokeAdded;
        return true;
    }
    case kStrokeReplaced: {
        InkStroke* live = FindStrokeById(bar, a->id);
        if (!live) return false;
        InkStroke* kept = a->stroke;
        *linkFlags |= GetStrokeLinkFlags(*live) | GetStrokeLinkFlags(*kept);
        // A replacement is its own counterpart, so the type stays: the live stroke changes places
        // with the kept one, and the next call swaps them back.
        SwapStrokeInPlace(bar, live, kept);
        kept->flags = uint16_t(kept->flags & ~kStrokeUndoHeld);
        KeepInUndo(live);
        a->stroke = live;
        return true;
    }
    case kStrokeMoved: {
        InkStroke* s = FindStrokeById(bar, a->id);
        if (!s) return false;
        // The stored offset is the move already made. With dx 3, undo shifts by -3 and stores -3,
        // so redo shifts by 3 again.
        OffsetStroke(s, -a->dx, -a->dy);
        a->dx = -a->dx;
        a->dy = -a->dy;
        return true;
    }
    default: return false;
    }
}

// The flags are compared as whole values. A mix such as 4 and 16, which makes 20, matches none of
// the single cases and goes to the widest branch at the end; with no link flags a width change
// decides between the columns and the bar alone.
void MarkForRecognition(InkBar* bar, int32_t flags, bool widthChanged) {
    if (flags == 0)
        widthChanged ? MarkColumnsDirtyFrom(bar, 1, 0) : MarkBarDirty(bar);
    else if (flags == 4)
        MarkColumnsDirtyFrom(bar, 4, 0);
    else if (flags == 16)
        MarkBarlineSpanDirty(bar);
    else if (flags == 32)
        MarkBarAndNextDirty(bar);
    else
        MarkBarsDirtyFrom(bar, flags);
}

bool ApplyBarChange(BarChangeRecord* r, bool undo) {
    InkBar* bar = FindBarById(r->part, r->barId);
    if (!bar) return false;
    int32_t linkFlags = 0;
    bool renew = false;
    // Undo runs from the newest action back and redo from the oldest forward, so each action finds
    // the bar in the state its neighbour ids were taken from.
    for (StrokeUndoAction* a = undo ? r->newest : r->oldest; a; a = undo ? a->older : a->newer)
        if (!ApplyStrokeAction(bar, a, &linkFlags, &renew)) return false;
    if (r->currentPart >= 0 && r->currentPart < UndoPartCount()) CurrentInkPart = r->currentPart;
    NoteTrack& track = NoteTracks[r->part];
    track.currentBar = bar;
    // Must be worked out before the swap. The swap leaves the present width in the record for the
    // opposite direction.
    const bool widthChanged = bar->width != r->width;
    std::swap(bar->width, r->width);
    // Follows the loop because the flagged strokes have to be back in the bar's list to be
    // renumbered.
    if (renew) RenumberPastedItems(bar, true, true);
    FitBarWidthToInk(bar, -1, true, false, false);
    // The column takes the width given back. Its bars shared one width on
    // this side of the step, but the others may not be given theirs yet, or
    // at all (a clef's drop widens a column it writes one bar of): aligned to
    // the widest, the column kept the width the edit gave it.
    AlignBarColumns(false, r->part, bar, r->part, false);
    if (bar == track.firstBar) gHeadersChanged = true;
    MarkForRecognition(bar, linkFlags, widthChanged);
    return true;
}

void WaitForPartRecogniser(int32_t part) {
    // Waits when EpisodeBar lies in this part, and returns at once when there is none or it
    // belongs to another part.
    if (!EpisodeBar || !gUndoHooks.waitForRecogniser) return;
    for (const InkBar* b = NoteTracks[part].firstBar; b; b = b->next)
        if (b == EpisodeBar) {
            gUndoHooks.waitForRecogniser(kPartRecogniserWaitMs);
            return;
        }
}

// Unlinks a bar from its part (the part's second bar passing its context on).
void DetachUndoBar(NoteTrack& track, InkBar* bar) {
    // If the part's second bar goes, the third takes its place and has to be recognised again.
    // Tested before the links change, while the position can still be told.
    if (bar == (track.firstBar ? track.firstBar->next : nullptr) && bar->next)
        bar->next->flags |= kBarNeedsRecognition;
    if (bar->previous) bar->previous->next = bar->next;
    if (bar->next) bar->next->previous = bar->previous;
    if (track.firstBar == bar) track.firstBar = bar->next;
    if (track.lastBar == bar) track.lastBar = bar->previous;
    // The current bar falls back to the one before, else to the one after, and becomes null when
    // the part has no other bar.
    if (track.currentBar == bar) track.currentBar = bar->previous ? bar->previous : bar->next;
    bar->next = bar->previous = nullptr;
}

// Links a bar back after `before` (at the part's start when null).
void AttachUndoBar(NoteTrack& track, InkBar* bar, InkBar* before) {
    // Leaves currentBar alone; the caller sets it once the bar is linked.
    bar->previous = before;
    bar->next = before ? before->next : track.firstBar;
    if (bar->next)
        bar->next->previous = bar;
    else
        track.lastBar = bar;
    if (before)
        before->next = bar;
    else
        track.firstBar = bar;
}

// Where a removed bar goes back: after the bar before it, else before the bar
// after it, else at the part's start or end as the ids say; false when its
// neighbours are gone.
bool UndoBarPlace(int32_t part, const BarRecord& r, InkBar** before) {
    NoteTrack& track = NoteTracks[part];
    // With before 7 and after 9, the bar goes behind bar 7 if that exists, else in front of bar 9.
    // With both gone and neither id 0 there is no place and the result is false.
    if (InkBar* b = r.beforeId ? FindBarById(part, r.beforeId) : nullptr) {
        *before = b;
        return true;
    }
    if (InkBar* a = r.afterId ? FindBarById(part, r.afterId) : nullptr) {
        *before = a->previous;
        return true;
    }
    if (r.beforeId == 0) {
        *before = nullptr;
        return true;
    }
    if (r.afterId == 0) {
        *before = track.lastBar;
        return true;
    }
    return false;
}

// Reverses the action, whichever direction that is, and then flips its kind or swaps its record so
// that the next call reverses it again. False means that a target was missing or an allocation
// failed.
bool ApplyAction(UndoAction* action) {
    switch (action->kind) {
    case kUndoPartInserted: {
        auto* r = static_cast<PartRecord*>(action->data);
        if (r->part < 0 || r->part >= UndoPartCount()) return false;
        // Allocated before anything is touched, so running out of memory leaves the part as it
        // was.
        auto* copy = new (std::nothrow) NoteTrack;
        if (!copy) return false;
        WaitForPartRecogniser(r->part);
        *copy = NoteTracks[r->part];
        // The copy above is shallow and must precede this call, which clears the live track's
        // pointers to bars and notes. From then on the copy alone holds them.
        RemovePart(r->part);
        r->track = copy;
        action->kind = kUndoPartRemoved;
        gHeadersChanged = true;
        if (gUndoHooks.partsChanged) gUndoHooks.partsChanged();
        return true;
    }
    case kUndoPartRemoved: {
        auto* r = static_cast<PartRecord*>(action->data);
        // The index may equal the part count, which appends the part, but there must be room for
        // one more.
        if (r->part < 0 || r->part > UndoPartCount() || UndoPartCount() >= kMaxInkParts) return false;
        if (BLWAddTrack(r->part, std::max<int>(1, r->track->voiceCount)) != r->part) return false;
        // Overwrites the newly made track with the kept one, which gives the bars and notes back
        // to the score. The delete that follows therefore removes the empty shell and must not
        // become FreeTrackCopy.
        NoteTracks[r->part] = *r->track;
        delete r->track;
        r->track = nullptr;
        CurrentInkPart = r->part;
        AlignBarColumns(false, -1, nullptr, -1, false);
        action->kind = kUndoPartInserted;
        gHeadersChanged = true;
        if (gUndoHooks.partsChanged) gUndoHooks.partsChanged();
        return true;
    }
    case kUndoPartMoved: {
        auto* r = static_cast<MoveRecord*>(action->data);
        if (std::max(r->from, r->to) >= UndoPartCount() || std::min(r->from, r->to) < 0) return false;
        BLWMoveTrack(r->to, r->from);
        CurrentInkPart = r->from;
        std::swap(r->from, r->to);
        if (gUndoHooks.partsChanged) gUndoHooks.partsChanged();
        return true;
    }
    case kUndoPartRenamed: {
        auto* r = static_cast<RenameRecord*>(action->data);
        if (r->part < 0 || r->part >= UndoPartCount()) return false;
        // Exchanges the two names through a buffer; the kind stays the same because a rename
        // undoes itself this way.
        wchar_t old[kTrackNameChars];
        std::wmemcpy(old, NoteTracks[r->part].name, kTrackNameChars);
        std::wmemcpy(NoteTracks[r->part].name, r->name, kTrackNameChars);
        std::wmemcpy(r->name, old, kTrackNameChars);
        // The user may have scrolled on to another part since: it stays current.
        if (gUndoHooks.partsChanged) gUndoHooks.partsChanged();
        return true;
    }
    case kUndoBarInserted: {
        auto* r = static_cast<BarRecord*>(action->data);
        InkBar* bar = FindBarById(r->part, r->barId);
        if (!bar) return false;
        if (bar == EpisodeBar && gUndoHooks.waitForRecogniser)
            gUndoHooks.waitForRecogniser(kPartRecogniserWaitMs);
        // The neighbours are those of this moment, not of the time of insertion, so redo puts the
        // bar back where undo found it.
        r->beforeId = bar->previous ? bar->previous->id : 0;
        r->afterId = bar->next ? bar->next->id : 0;
        DetachUndoBar(NoteTracks[r->part], bar);
        r->bar = bar;
        // The current part is exchanged with the recorded one, so the opposite direction returns
        // to the part that was current before this one.
        const int32_t was = CurrentInkPart;
        if (r->currentPart >= 0 && r->currentPart < UndoPartCount()) CurrentInkPart = r->currentPart;
        r->currentPart = was;
        action->kind = kUndoBarRemoved;
        return true;
    }
    case kUndoBarRemoved: {
        auto* r = static_cast<BarRecord*>(action->data);
        if (r->part < 0 || r->part >= UndoPartCount()) return false;
        InkBar* before = nullptr;
        // The place is found before anything is linked, so a failure leaves both the part and the
        // record unchanged.
        if (!UndoBarPlace(r->part, *r, &before)) return false;
        NoteTrack& track = NoteTracks[r->part];
        InkBar* bar = r->bar;
        AttachUndoBar(track, bar, before);
        track.currentBar = bar;
        // A bar put back as the second pushes the former second bar to third place, and that one
        // has to be recognised again.
        if (IsSecondBar(bar) && bar->next) bar->next->flags |= kBarNeedsRecognition;
        const int32_t was = CurrentInkPart;
        if (r->currentPart >= 0 && r->currentPart < UndoPartCount()) CurrentInkPart = r->currentPart;
        r->currentPart = was;
        r->barId = bar->id;
        // The score owns the bar again; a pointer left here would have it freed together with the
        // action.
        r->bar = nullptr;
        action->kind = kUndoBarInserted;
        return true;
    }
    case kUndoBarChanged: return false;  // applied with its direction
    default: return false;
    }
}

// ---- Checking a step before it is applied ----
// A step walks a model of what its actions find: the part count, the bars
// present by id and the strokes present in them. A step any of whose targets
// is missing is not applied at all.
class StepCheck {
public:
    // Walks the actions in the same order as ApplyUndoActions and records each one's effect in the
    // members, without touching the score. Later actions are thus tested against what the earlier
    // ones will have left behind.
    bool Check(UndoStep* step, bool undo) {
        parts_ = UndoPartCount();
        for (UndoAction* a = undo ? step->last : step->first; a; a = undo ? a->previous : a->next)
            if (!CheckAction(*a, undo)) return false;
        return true;
    }

private:
    int32_t parts_ = 0;
    // Once true, part indices no longer match the live tracks, and bars not yet seen in this step
    // are taken as present.
    bool partsChanged_ = false;
    std::map<int32_t, const InkBar*> bars_;  // bar id -> the bar (null: gone)
    // Keyed by bar id and stroke id. An entry overrides the live stroke list: true for put back by
    // this step, false for taken out.
    std::map<std::pair<int32_t, int32_t>, bool> strokes_;

    // Returns the modelled bar if the step has touched it, null for one taken out. The object's
    // own address stands for a bar that is assumed present but cannot be looked up; Stroke
    // recognises it before following the pointer, and other callers must not follow it either.
    const InkBar* Bar(int32_t part, int32_t id) {
        const auto found = bars_.find(id);
        if (found != bars_.end()) return found->second;
        // After a part moved or went in this step the indices are not known.
        if (partsChanged_) return reinterpret_cast<const InkBar*>(this);
        return FindBarById(part, id);
    }
    bool Stroke(const InkBar* bar, int32_t barId, int32_t id) {
        if (id == 0) return false;
        const auto found = strokes_.find({barId, id});
        if (found != strokes_.end()) return found->second;
        if (bar == reinterpret_cast<const InkBar*>(this)) return true;
        // Walks back from the last committed stroke, so strokes still uncommitted do not count as
        // present.
        for (const InkStroke* s = bar->committedStroke; s; s = s->previous)
            if (s->id == id) return true;
        return false;
    }

    bool CheckAction(const UndoAction& a, bool undo) {
        switch (a.kind) {
        case kUndoPartInserted: {
            const auto* r = static_cast<const PartRecord*>(a.data);
            if (r->part < 0 || r->part >= parts_) return false;
            // Applying an insertion takes the part out, so the following actions are checked
            // against one part fewer.
            parts_--;
            partsChanged_ = true;
            return true;
        }
        case kUndoPartRemoved: {
            const auto* r = static_cast<const PartRecord*>(a.data);
            if (!r->track || r->part < 0 || r->part > parts_ || parts_ >= kMaxInkParts) return false;
            parts_++;
            partsChanged_ = true;
            return true;
        }
        case kUndoPartMoved: {
            const auto* r = static_cast<const MoveRecord*>(a.data);
            partsChanged_ = true;
            return std::min(r->from, r->to) >= 0 && std::max(r->from, r->to) < parts_;
        }
        case kUndoPartRenamed: {
            const auto* r = static_cast<const RenameRecord*>(a.data);
            return r->part >= 0 && r->part < parts_;
        }
        case kUndoBarInserted: {
            const auto* r = static_cast<const BarRecord*>(a.data);
            if (r->part < 0 || r->part >= parts_ || !Bar(r->part, r->barId)) return false;
            // An explicit null marks the bar as gone. Erasing the entry instead would let Bar find
            // it again in the live track.
            bars_[r->barId] = nullptr;
            return true;
        }
        case kUndoBarRemoved: {
            const auto* r = static_cast<const BarRecord*>(a.data);
            if (!r->bar || r->part < 0 || r->part >= parts_) return false;
            const bool before = r->beforeId != 0 && Bar(r->part, r->beforeId);
            const bool after = r->afterId != 0 && Bar(r->part, r->afterId);
            // The same rule as in UndoBarPlace: one neighbour present is enough, and an id of 0
            // provides a place at the start or end. The two must be changed together.
            if (!before && !after && r->beforeId != 0 && r->afterId != 0) return false;
            bars_[r->bar->id] = r->bar;
            return true;
        }
        case kUndoBarChanged: {
            const auto* r = static_cast<const BarChangeRecord*>(a.data);
            if (r->part < 0 || r->part >= parts_) return false;
            const InkBar* bar = Bar(r->part, r->barId);
            if (!bar) return false;
            for (const StrokeUndoAction* s = undo ? r->newest : r->oldest; s; s = undo ? s->older : s->newer)
                if (!CheckStroke(bar, r->barId, *s)) return false;
            return true;
        }
        default: return false;
        }
    }

    bool CheckStroke(const InkBar* bar, int32_t barId, const StrokeUndoAction& s) {
        switch (s.type) {
        case kStrokeAdded:
            if (!Stroke(bar, barId, s.id)) return false;
            // An added stroke will be taken out, so a later action of this step that needs it as a
            // neighbour must not find it.
            strokes_[{barId, s.id}] = false;
            return true;
        case kStrokeRemoved: {
            if (!s.stroke) return false;
            const bool before = s.before != 0 && Stroke(bar, barId, s.before);
            const bool after = s.after != 0 && Stroke(bar, barId, s.after);
            if (!before && !after && s.before != 0 && s.after != 0) return false;
            strokes_[{barId, s.stroke->id}] = true;
            return true;
        }
        // The kept stroke has the same id as the live one, so a replacement leaves the stroke
        // model unchanged.
        case kStrokeReplaced: return s.stroke && Stroke(bar, barId, s.id);
        case kStrokeMoved: return Stroke(bar, barId, s.id);
        default: return false;
        }
    }
};

bool ApplyUndoActions(UndoStep* step, bool undo) {
    // A step that inserted a bar and then changed it must be undone change first, since the change
    // needs the bar to be there; redo takes the actions in their original order.
    for (UndoAction* a = undo ? step->last : step->first; a; a = undo ? a->previous : a->next) {
        // One action other than a rename is enough to tell afterApply that more than names came
        // back.
        if (a->kind != kUndoPartRenamed) gNamesOnly = false;
        const bool applied = a->kind == kUndoBarChanged
                                 ? ApplyBarChange(static_cast<BarChangeRecord*>(a->data), undo)
                                 : ApplyAction(a);
        if (!applied) return false;
    }
    return true;
}

}  // namespace

void SetHandwritingUndoHooks(const HandwritingUndoHooks& hooks) { gUndoHooks = hooks; }
HandwritingUndoHooks GetHandwritingUndoHooks() { return gUndoHooks; }

// A null *step opens a new step and hands it back, so a caller passing the same variable again
// collects several actions into one undo. A null *action likewise adds an action and returns it.
// On success the action owns data; on failure it is still the caller's.
bool AddUndoAction(UndoStep** step, UndoAction** action, int32_t kind, void* data) {
    if (!step || !action) return false;
    if (!*step) {
        // Created before the redo steps are dropped, so a failed allocation does not cost the user
        // the redo history.
        auto* opened = new (std::nothrow) UndoStep{};
        if (!opened) return false;
        // A new edit ends the possibility of redo. Afterwards the newest step is the current one,
        // and the new step can be linked straight behind it.
        DiscardRedoSteps();
        opened->older = NewestUndoStep;
        if (NewestUndoStep) NewestUndoStep->newer = opened;
        NewestUndoStep = CurrentUndoStep = opened;
        if (!OldestUndoStep) OldestUndoStep = opened;
        *step = opened;
    }
    if (!*action) {
        auto* added = new (std::nothrow) UndoAction{kind, data, nullptr, (*step)->last};
        if (!added) return false;
        if ((*step)->last)
            (*step)->last->next = added;
        else
            (*step)->first = added;
        (*step)->last = added;
        *action = added;
    }
    return true;
}

namespace {

template <typename Record>
bool AddRecorded(UndoStep** step, int32_t kind, Record* record) {
    // Covers a failed allocation in the caller's argument, so the callers can pass the result of
    // new directly.
    if (!record) return false;
    UndoStep* local = nullptr;
    // Without a step from the caller, the action gets a step of its own.
    if (!step) step = &local;
    UndoAction* action = nullptr;
    if (!AddUndoAction(step, &action, kind, record)) {
        delete record;
        return false;
    }
    RefreshUndoButtons();
    return true;
}

}  // namespace

bool AddInsertPartUndo(UndoStep** step, int32_t part) {
    if (UndoRecordingSuspended) return false;
    // No track is stored, as the part is in the score; undoing the action fills the pointer.
    return AddRecorded(step, kUndoPartInserted, new (std::nothrow) PartRecord{part, nullptr});
}

// Must be called before RemovePart. The copy shares bars and notes with the live track until
// RemovePart clears the live pointers and so leaves them to the history.
bool AddRemovePartUndo(UndoStep** step, int32_t part) {
    if (UndoRecordingSuspended || part < 0 || part >= UndoPartCount()) return false;
    auto* track = new (std::nothrow) NoteTrack;
    if (!track) return false;
    *track = NoteTracks[part];
    auto* record = new (std::nothrow) PartRecord{part, track};
    if (!record) {
        delete track;
        return false;
    }
    if (!AddRecorded(step, kUndoPartRemoved, record)) return false;
    return true;
}

bool AddMovePartUndo(UndoStep** step, int32_t from, int32_t to) {
    if (UndoRecordingSuspended) return false;
    return AddRecorded(step, kUndoPartMoved, new (std::nothrow) MoveRecord{from, to});
}

// Stores the present name, so it has to be called before the new name is written.
bool AddRenameUndo(UndoStep** step, int32_t part) {
    if (UndoRecordingSuspended || part < 0 || part >= UndoPartCount()) return false;
    auto* record = new (std::nothrow) RenameRecord{part, {}};
    if (record) std::wmemcpy(record->name, NoteTracks[part].name, kTrackNameChars);
    return AddRecorded(step, kUndoPartRenamed, record);
}

// The bar is noted by its id alone; its neighbours are filled in when the insertion is undone.
bool AddBarInsertedUndo(UndoStep** step, int32_t part, int32_t currentPart, const InkBar* bar) {
    if (UndoRecordingSuspended || !bar) return false;
    return AddRecorded(step, kUndoBarInserted,
                       new (std::nothrow) BarRecord{part, currentPart, bar->id, nullptr, 0, 0});
}

// On success the history takes over the bar. The neighbours come in as ids, 0 for none, because
// the bar may already be unlinked when this is called.
bool AddBarRemovedUndo(UndoStep** step, int32_t part, int32_t currentPart, InkBar* bar, int32_t beforeId,
                       int32_t afterId) {
    if (UndoRecordingSuspended || !bar) return false;
    return AddRecorded(step, kUndoBarRemoved,
                       new (std::nothrow) BarRecord{part, currentPart, bar->id, bar, beforeId, afterId});
}

void RemovePart(int32_t part) {
    if (part < 0 || part >= UndoPartCount()) return;
    WaitForPartRecogniser(part);
    InkStoreLock lock;
    // The track's bars and notes now belong to the undo action that took
    // its copy: the removal must not free them.
    NoteTrack& track = NoteTracks[part];
    track.firstBar = track.lastBar = track.currentBar = nullptr;
    for (TrackVoice& voice : track.voices) voice = TrackVoice{};
    BLWRemoveTrack(part);
    // Removing part 3 makes part 2 current; removing part 0 leaves the index at 0.
    CurrentInkPart = std::max(0, part - 1);
}

// ---- Snapshots ----

void SnapshotBar(int32_t part, InkBar* bar) {
    if (UndoRecordingSuspended) return;
    if (part == kCurrentInkPart) part = CurrentInkPart;
    if (part < 0 || part >= UndoPartCount()) return;
    InkStoreLock lock;
    // A null bar means the part's current bar. A part without one leaves nothing to copy.
    if (!bar) bar = NoteTracks[part].currentBar;
    if (!bar) return;
    for (const BarSnapshot* s = gSnapshots; s; s = s->next)
        if (s->live == bar) return;  // the oldest copy is the one before the edit
    InkBar* copy = CopyBar(bar, false, false);
    if (!copy) return;
    // The copy stands alone: links to neighbours would tie it to bars that can change or vanish
    // before it is compared.
    copy->next = copy->previous = nullptr;
    auto* snapshot = new (std::nothrow) BarSnapshot{copy, bar, part, nullptr, nullptr};
    if (!snapshot) {
        FreeBarList(copy);
        return;
    }
    // Finds the end of the list, so that RecordUndoStep meets the bars in the order they were
    // copied.
    BarSnapshot** end = &gSnapshots;
    BarSnapshot* last = nullptr;
    while (*end) {
        last = *end;
        end = &(*end)->next;
    }
    snapshot->previous = last;
    *end = snapshot;
}

// For callers that also run while a step is applied; SnapshotBar itself tests just the suspension.
void SnapshotBarIfRecording(int32_t part, InkBar* bar) {
    if (!UndoRecordingSuspended && !ApplyingUndoStep) SnapshotBar(part, bar);
}

namespace {

// With selectedOnly, only signatures on selected strokes count. A null bar holds none.
bool HoldsSignatureLink(const InkBar* bar, bool selectedOnly) {
    if (!bar) return false;
    for (const InkStroke* s = bar->firstStroke; s; s = s->next)
        if (s->link && (s->link->kind == kTimeSignatureLink || s->link->kind == kKeySignatureLink) &&
            (!selectedOnly || (s->flags & kStrokeSelected)))
            return true;
    return false;
}

}  // namespace

void SnapshotBarForUndo(int32_t part, InkBar* bar, bool freeFirst, bool thisBarOnly) {
    if (UndoRecordingSuspended) return;
    if (part == kCurrentInkPart) part = CurrentInkPart;
    if (part < 0 || part >= UndoPartCount()) return;
    // Starts a fresh edit. Without it an older copy of the same bar would win, and the step would
    // reach back to that earlier state.
    if (freeFirst) FreeBarSnapshots();
    InkStoreLock lock;
    if (!bar) bar = NoteTracks[part].currentBar;
    if (!bar) return;
    // SnapshotBar takes the ink lock again while it is held here, so the lock has to allow nesting
    // in one thread.
    SnapshotBar(part, bar);
    if (thisBarOnly) return;
    const NoteTrack* current = InkPartAt(kCurrentInkPart);
    // A time or key signature in this bar, or a selected one in the current bar of the current
    // part, makes the edit reach beyond the part: the bars at the same index in the other parts
    // are then copied too. Shorter parts have no such bar and are passed over.
    const bool everyPart =
        HoldsSignatureLink(bar, false) || (current && HoldsSignatureLink(current->currentBar, true));
    if (!everyPart) return;
    const int32_t index = GetBarIndex(part, bar);
    for (int32_t p = 0; p < UndoPartCount(); p++)
        if (p != part)
            if (InkBar* other = GetBarAtIndex(p, index)) SnapshotBar(p, other);
}

void FreeBarSnapshots() {
    InkStoreLock lock;
    while (gSnapshots) {
        BarSnapshot* s = gSnapshots;
        gSnapshots = s->next;
        // Strokes that went into the history were unlinked from the copy before, so what is freed
        // here is the remainder that nobody else holds.
        FreeDetachedInkBar(s->copy);
        delete s;
    }
}

int32_t PendingBarSnapshots() {
    int32_t n = 0;
    for (const BarSnapshot* s = gSnapshots; s; s = s->next) n++;
    return n;
}

// ---- Recording ----

void RecordUndoStep(UndoStep** step) {
    // Takes the copies as the state before the edit and the live bars as the state after it. Every
    // surviving bar that differs gives one action, all in the same step; the call must follow the
    // edit, and a run without differences adds no step.
    if (UndoRecordingSuspended || ApplyingUndoStep) return;
    UndoStep* local = nullptr;
    if (!step) step = &local;
    InkStoreLock lock;
    bool recorded = false;
    for (BarSnapshot* snap = gSnapshots; snap; snap = snap->next) {
        // A bar that went away during the edit cannot be compared here; its removal is recorded by
        // its own action.
        if (!LiveBarOfSnapshot(*snap)) continue;
        InkBar* copy = snap->copy;
        InkBar* live = snap->live;
        BarChangeRecord* record = nullptr;
        // Creates the bar's record at its first difference, so that an unchanged bar leaves no
        // empty action. The record starts with the copy's width, the one undo has to give back.
        auto push = [&](StrokeUndoAction* a) {
            if (!record) {
                record = new (std::nothrow)
                    BarChangeRecord{nullptr, nullptr, copy->width, copy->id, snap->part, CurrentInkPart};
                UndoAction* action = nullptr;
                if (!record || !AddUndoAction(step, &action, kUndoBarChanged, record)) {
                    delete record;
                    record = nullptr;
                    return false;
                }
            }
            a->older = record->newest;
            if (record->newest) record->newest->newer = a;
            record->newest = a;
            if (!record->oldest) record->oldest = a;
            return true;
        };
        // Collected before the loop, which unlinks strokes from the copy; read afterwards, those
        // strokes would look newly added.
        std::set<int32_t> copyIds;
        for (const InkStroke* c = copy->firstStroke; c; c = c->next) copyIds.insert(c->id);

        InkStroke* c = copy->firstStroke;
        while (c) {
            InkStroke* next = c->next;
            InkStroke* e = FindStrokeById(live, c->id);
            auto* a = new (std::nothrow) StrokeUndoAction{};
            if (!a) break;
            bool keep = false;
            if (!e) {
                a->type = kStrokeRemoved;
                // Neighbours are read from the shrinking copy. With A, B, C and both B and C
                // erased, B notes A and C and is unlinked, so C notes A and 0. Undo begins with C,
                // placing it behind A, then puts B behind A, which gives A, B, C again.
                a->before = c->previous ? c->previous->id : 0;
                a->after = c->next ? c->next->id : 0;
                keep = true;
            } else {
                int32_t dx = 0, dy = 0;
                Geometry g = CompareGeometry(*c, *e, &dx, &dy);
                bool changed = g != Geometry::Same;
                if (g == Geometry::Same && (!SameStrokeItems(*c, *e) || !SameStrokeLink(*c, *e)))
                    changed = true;
                // These bits are compared separately, so a stroke with equal ink and items still
                // counts as changed when one of them differs.
                if ((c->flags ^ e->flags) & kComparedFlagBits) changed = true;
                c->flags = uint16_t((c->flags & ~kComparedFlagBits) | (e->flags & kComparedFlagBits));
                if (e->flags & kStrokeItemsGiven) changed = true;
                if (!changed) {
                    delete a;
                    c = next;
                    continue;
                }
                if (HasWideAccidental(*c)) c->flags = uint16_t(c->flags & ~kGroupFlagBits);
                // A plain move is stored as an offset without keeping the stroke. This needs items
                // without payload whose boxes moved by the same amount; in all other cases the old
                // stroke is kept whole.
                if (g == Geometry::Moved && !HasItemPayload(*c) && SameItemsMoved(*c, *e, dx, dy)) {
                    a->type = kStrokeMoved;
                    a->dx = dx;
                    a->dy = dy;
                } else {
                    a->type = kStrokeReplaced;
                    keep = true;
                }
            }
            a->id = c->id;
            if (keep) {
                // Passes the stroke from the copy to the action. Left in the copy's list, it would
                // be freed with the snapshots below.
                UnlinkStroke(copy, c);
                c->flags = uint16_t((c->flags | kStrokeUndoHeld) & ~kStrokeSelected);
                a->stroke = c;
            }
            if (!push(a)) {
                // The stroke is already out of the copy and no action took it, so this is the last
                // chance to free it.
                if (keep) FreeStroke(c);
                delete a;
                break;
            }
            recorded = true;
            c = next;
        }
        // Looks for strokes the copy did not have, up to and including the last committed one.
        // Uncommitted strokes are left out, and a bar without committed strokes gives none.
        // Recorded last, the added strokes are the first to go on undo, before erased ones return.
        for (InkStroke* e = live->committedStroke ? live->firstStroke : nullptr; e; e = e->next) {
            if (!copyIds.count(e->id)) {
                auto* a = new (std::nothrow) StrokeUndoAction{};
                if (!a) break;
                a->type = kStrokeAdded;
                a->id = e->id;
                if (!push(a)) {
                    delete a;
                    break;
                }
                recorded = true;
            }
            if (e == live->committedStroke) break;
        }
    }
    // The copies are used up even when nothing differed, so the next edit starts with fresh ones.
    FreeBarSnapshots();
    if (recorded) RefreshUndoButtons();
}

// ---- Undo and redo ----

bool UndoRedo(int32_t undo) {
    if (!NewestUndoStep) return false;
    // A hook that answers false ends the call before anything has changed, with the history as it
    // was.
    if (gUndoHooks.waitForRecogniser && !gUndoHooks.waitForRecogniser(kUndoRecogniserWaitMs)) return false;
    if (gUndoHooks.beforeApply) gUndoHooks.beforeApply();
    // Copies still waiting show the score before this step and would turn its effect into a new
    // edit if they were compared later.
    FreeBarSnapshots();
    gHeadersChanged = false;
    gNamesOnly = true;
    // With steps A, B, C and B current, undo applies B and leaves A current, while redo applies C
    // and makes C current. With none current, redo begins at the oldest step.
    UndoStep* step = undo ? CurrentUndoStep : (CurrentUndoStep ? CurrentUndoStep->newer : OldestUndoStep);
    if (!step) return false;
    bool applied = false;
    {
        InkStoreLock lock;
        // A step any of whose bars or strokes is gone would stop half-way:
        // it is left as it is, and the history stays where it was.
        StepCheck check;
        if (check.Check(step, undo != 0)) {
            ApplyingUndoStep = 1;
            applied = ApplyUndoActions(step, undo != 0);
            ApplyingUndoStep = 0;
        }
    }
    // The lock was given up at the end of the block above, so the hooks below run without it being
    // held here.
    if (!applied) return false;
    // Undo may move this to null, which keeps the steps for redo but leaves nothing more to undo.
    CurrentUndoStep = undo ? step->older : step;
    RefreshUndoButtons();
    if (gUndoHooks.afterApply) gUndoHooks.afterApply(gHeadersChanged && UndoPartCount() > 0, gNamesOnly);
    if (gUndoHooks.scheduleRecognition) {
        // Recording is off during this call, so copies or actions requested while recognition is
        // scheduled do not enter the history and cut off redo.
        UndoRecordingSuspended = 1;
        gUndoHooks.scheduleRecognition();
        UndoRecordingSuspended = 0;
    }
    return true;
}

void ClearUndoHistory() {
    {
        InkStoreLock lock;
        // With no current step, DiscardRedoSteps treats the whole chain as redo and empties it.
        CurrentUndoStep = nullptr;
        DiscardRedoSteps();
        FreeBarSnapshots();
    }
    RefreshUndoButtons();
}

// Refused while a preview plays, so the command is unavailable then even with steps in the
// history.
bool CanUndo() {
    if (gUndoHooks.previewPlaying && gUndoHooks.previewPlaying()) return false;
    return CurrentUndoStep != nullptr;
}

bool CanRedo() {
    if (gUndoHooks.previewPlaying && gUndoHooks.previewPlaying()) return false;
    // Makes the same choice of step as UndoRedo, so the button is enabled exactly when redo would
    // find one.
    return CurrentUndoStep ? CurrentUndoStep->newer != nullptr : OldestUndoStep != nullptr;
}

bool IsUndoRecordingSuspended() { return UndoRecordingSuspended != 0; }

namespace {

// Calls f on every stroke the history keeps for the bar.
template <typename F>
void ForKeptStrokes(const InkBar* bar, F f) {
    if (!bar) return;
    for (UndoStep* step = OldestUndoStep; step; step = step->newer)
        for (UndoAction* a = step->first; a; a = a->next) {
            if (a->kind != kUndoBarChanged) continue;
            const auto* r = static_cast<const BarChangeRecord*>(a->data);
            // Matched by id, not by address, so a bar stored here as a number is found without a
            // pointer to it.
            if (r->barId != bar->id) continue;
            // Only removed and replaced strokes are held by the history; added and moved ones are
            // in the bar and are reached there.
            for (StrokeUndoAction* s = r->newest; s; s = s->older)
                if (s->stroke && (s->type == kStrokeRemoved || s->type == kStrokeReplaced)) f(*s->stroke);
        }
}

}  // namespace

// Keeps stored strokes in step with a renumbering in the live bar. When item 5 becomes 12, a kept
// item 5 becomes 12 too, and kept items linked to 5 then link to 12, so links still hold after an
// undo.
void RenumberItemInUndo(const InkBar* bar, int32_t oldId, int32_t newId) {
    ForKeptStrokes(bar, [&](InkStroke& s) {
        for (int i = 0; i < s.itemCount && i < kMaxStrokeItems; i++) {
            if (!s.items[i]) continue;
            if (s.items[i]->id == oldId) s.items[i]->id = newId;
            if (s.items[i]->linkId == oldId) s.items[i]->linkId = newId;
        }
    });
}

// Lets a caller choose new item ids above those an undo may bring back into the bar. The result is
// 0 when the history keeps no items for it.
int32_t GetHighestItemIdInUndo(const InkBar* bar) {
    int32_t highest = 0;
    ForKeptStrokes(bar, [&](InkStroke& s) {
        for (int i = 0; i < s.itemCount && i < kMaxStrokeItems; i++)
            if (s.items[i]) highest = std::max(highest, s.items[i]->id);
    });
    return highest;
}
