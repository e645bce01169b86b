// barcolumns.cpp: columns of bars, bar widths and bar positions.
#include "handwriting/ink/barcolumns.h"

#include <algorithm>
#include <cstring>

#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/inkstore.h"

namespace {

// Shared by the column operations below. Each pointer is tested before it is called, so any subset
// of the hooks may be set.
BarColumnHooks gColumnHooks;

// The two empty values are inverted, low above high, so the first stroke that counts replaces both
// through min and max. They also leave room to add small offsets without overflowing int32_t.
const int32_t kEmptyLow = 0x40000000;
const int32_t kEmptyHigh = int32_t(0xC0000000);
const int32_t kSpanningSquash = 300;     // a flagged stroke counts this much narrower each side
const int32_t kRepeatBothSides = 3;      // barline repeat value of a start-and-end repeat
const double kRepeatBarlineShift = 0.3;  // staff spaces
const int32_t kRecogniserWaitMs = 10000;
const double kEmptyStrokeSpaces = 0.4;  // smaller strokes leave a bar empty unless strict
const uint16_t kSquashedStroke = 0x20;

// Visits strokes from the oldest up to and including committedStroke; ink after that one is still
// uncommitted and is not visited. f must not free or unlink its stroke, because s->next is read
// after f returns.
template <class F>
void ForCommitted(const InkBar& bar, F f) {
    if (!bar.committedStroke) return;
    for (InkStroke* s = bar.firstStroke; s; s = s->next) {
        f(s);
        if (s == bar.committedStroke) break;
    }
}

bool IsBarline(const InkStroke& s) { return s.link && s.link->kind == kBarlineLink; }

InkBox Bounds(const InkStroke& s) { return GetStrokeBounds(s.points, s.pointCount, 0, 0, 0); }

// Hairpins, slurs, ties and the like reach over other ink: they do not widen
// a bar.
bool IsSpanningStroke(const InkStroke& s) {
    // Only a stroke with exactly one item can be spanning. One with several items, or none, counts
    // as ordinary ink and widens the bar.
    if (s.itemCount != 1 || !s.items[0]) return false;
    switch (s.items[0]->type) {
    case 12:
    case 13:
    case 22:
    case 23:
    case 25:
    case 26:
    case 71:
    case 72: return true;
    }
    return false;
}

bool IsHeaderInk(const InkStroke& s) { return s.link && s.link->header; }

// Gives 0 for a stroke without a link or payload. The field is copied out by memcpy, so its offset
// in the payload need not be aligned for an int32_t. Call it for barline links only, since other
// payloads need not hold this field.
int32_t BarlineRepeat(const InkStroke& s) {
    if (!s.link || !s.link->payload) return 0;
    int32_t repeat;
    std::memcpy(&repeat, static_cast<const uint8_t*>(s.link->payload) + kBarlineRepeatAt, 4);
    return repeat;
}

// The header bar can never go; a first music bar only while a bar follows it.
bool BarMayGo(const NoteTrack& track, const InkBar* bar) {
    if (bar == track.firstBar) return false;
    return !(bar == (track.firstBar ? track.firstBar->next : nullptr) && bar == track.lastBar);
}

// The links are cut first so that FreeBarList, which takes a list, frees this one bar and not its
// former neighbours.
void FreeDetachedBar(InkBar* bar) {
    bar->next = bar->previous = nullptr;
    FreeBarList(bar);
}

// Removes the committed ink but keeps the barlines, so the bar still has its end mark in the
// column. The flag asks for a new recognition of what is left.
void ClearBar(InkBar* bar) {
    InkStroke* s = bar->committedStroke ? bar->firstStroke : nullptr;
    while (s) {
        // The successor and the end test are both taken before the stroke is unlinked and freed;
        // afterwards neither could be read from it. This is why ForCommitted is not used here.
        InkStroke* next = s == bar->committedStroke ? nullptr : s->next;
        if (!IsBarline(*s)) {
            UnlinkStroke(bar, s);
            FreeStroke(s);
        }
        s = next;
    }
    bar->flags |= kBarNeedsRecognition;
}

// EpisodeBar is shared with the recogniser, so it is compared under the store lock. The answer can
// be out of date once the lock is released, and RemoveBar therefore asks again after waiting.
bool IsEpisode(const InkBar* bar) {
    InkStoreLock lock;
    return bar && bar == EpisodeBar;
}

}  // namespace

void SetBarColumnHooks(const BarColumnHooks& hooks) { gColumnHooks = hooks; }
BarColumnHooks GetBarColumnHooks() { return gColumnHooks; }

InkStroke* BarlineStrokeOf(const InkBar& bar) {
    // Walks backwards from the last committed stroke, so with several barlines in a bar the newest
    // wins and a barline not yet committed is not found.
    for (InkStroke* s = bar.committedStroke; s; s = s->previous)
        if (IsBarline(*s)) return s;
    return nullptr;
}

bool InsertBarColumn(void* undoStep, InkBar* bar, bool setCurrent) {
    // Every part's new bar is one edit: without the caller's step, one of its own.
    void* ownStep = nullptr;
    // The address of a null local serves as a fresh handle. It is passed for every part, so the
    // inserts of all parts can be undone together.
    if (!undoStep) undoStep = &ownStep;
    {
        InkStoreLock lock;
        // The position is taken once, from the part that owns the bar, and then used to find the
        // matching bar in every part.
        const int32_t n = bar ? GetBarIndex(FindPartOfBar(bar), bar) : -1;
        for (int32_t part = 0; part < InkPartCount(); part++) {
            NoteTrack* track = InkPartAt(part);
            InkBar* reference = bar ? GetBarAtIndex(part, n) : track->lastBar;
            // A part too short to have this column gets no bar. With a null bar each part appends
            // after its own last bar instead.
            if (bar && !reference) continue;
            InkBar* added = InsertBar(reference, false, part, true, true);
            if (!added) return false;
            if (gColumnHooks.addUndoAction)
                gColumnHooks.addUndoAction(undoStep, kUndoInsertBar, part, CurrentInkPart, added, 0,
                                           added->id);
            if (gColumnHooks.updateUndoPlayButtons) gColumnHooks.updateUndoPlayButtons();
            if (setCurrent) track->currentBar = added;
        }
    }
    // Runs after all parts have their bar, so that the new column gets one common width. An early
    // return on a failed insert skips this.
    AlignBarColumns(false, kCurrentInkPart, nullptr, -1, false);
    return true;
}

bool RemoveBar(int32_t p, InkBar* bar, bool queryOnly, bool clearInstead) {
    NoteTrack* track;
    {
        InkStoreLock lock;
        track = InkPartAt(p);
        if (!track) return false;
        if (!bar) bar = track->currentBar;
        if (!bar) return false;
        // A query answers true as soon as the bar exists, even for a bar that could only be
        // cleared.
        if (queryOnly) return true;
        if (!clearInstead && !BarMayGo(*track, bar)) clearInstead = true;
        if (clearInstead) {
            ClearBar(bar);
            return true;
        }
    }
    // The job recognising the bar needs the store: wait for it with the
    // store released, and leave a bar the job still has alone.
    if (IsEpisode(bar)) {
        WaitForRecogniserIdle(kRecogniserWaitMs);
        // The wait may run out with the bar still in use. Unlinking it then would pull it from
        // under the job, so the caller gets false and the list is unchanged.
        if (IsEpisode(bar)) return false;
    }
    InkStoreLock lock;
    // Removing the first music bar makes its successor the first one, and that bar must be
    // recognised again in its new place. This has to be read before the links are changed.
    if (bar == (track->firstBar ? track->firstBar->next : nullptr) && bar->next)
        bar->next->flags |= kBarNeedsRecognition;
    if (bar->previous) bar->previous->next = bar->next;
    if (bar->next) bar->next->previous = bar->previous;
    if (track->firstBar == bar) track->firstBar = bar->next;
    if (track->lastBar == bar) track->lastBar = bar->previous;
    // The current bar moves to the left neighbour if there is one, otherwise to the right, so the
    // track does not keep pointing at a bar outside its list.
    if (track->currentBar == bar) track->currentBar = bar->previous ? bar->previous : bar->next;
    bar->next = bar->previous = nullptr;
    return true;
}

void RemoveBarColumn(InkBar* bar, void* undoStep) {
    void* ownStep = nullptr;
    if (!undoStep) undoStep = &ownStep;
    int32_t n;
    bool firstMusic;
    {
        InkStoreLock lock;
        if (!bar) {
            const NoteTrack* current = InkPartAt(kCurrentInkPart);
            bar = current ? current->currentBar : nullptr;
        }
        if (!bar) return;
        // Index and first-bar state are read before the loop, because the loop may unlink or free
        // the bar itself.
        n = GetBarIndex(FindPartOfBar(bar), bar);
        firstMusic = IsSecondBar(bar);
    }
    bool removedFirstMusic = false;
    // The lock is taken for each part's lookup only and released before RemoveBar. The mutex is
    // recursive, so a lock held here would stay held during RemoveBar's wait and block the
    // recognition job it waits for.
    for (int32_t part = 0; part < InkPartCount(); part++) {
        InkBar* column;
        bool mayGo;
        int32_t previousId = 0, nextId = 0;
        {
            InkStoreLock lock;
            column = GetBarAtIndex(part, n);
            if (!column) continue;
            mayGo = BarMayGo(*InkPartAt(part), column);
            // The neighbours' ids must be saved now, since RemoveBar clears the links; they tell
            // the undo record where the bar stood. 0 means no neighbour on that side.
            previousId = column->previous ? column->previous->id : 0;
            nextId = column->next ? column->next->id : 0;
        }
        if (mayGo) {
            // A bar still being recognised stays, and nothing is recorded.
            if (!RemoveBar(part, column, false, false)) continue;
            const bool owned = gColumnHooks.addUndoAction &&
                               gColumnHooks.addUndoAction(undoStep, kUndoRemoveBar, part, CurrentInkPart,
                                                          column, previousId, nextId);
            // Exactly one owner remains: the undo record if it accepted the bar, otherwise it is
            // freed here. After this line the column pointer must not be used in the unowned case.
            if (!owned) FreeDetachedBar(column);
            if (gColumnHooks.updateUndoPlayButtons) gColumnHooks.updateUndoPlayButtons();
            if (firstMusic) removedFirstMusic = true;
        } else {
            // The snapshot has to come before RemoveBar clears the ink. While an undo or redo is
            // being applied none is taken, so that applying it does not record new content.
            if (!(gColumnHooks.applyingUndo && gColumnHooks.applyingUndo()) && gColumnHooks.snapshotBar)
                gColumnHooks.snapshotBar(undoStep, column);
            RemoveBar(part, column, false, true);
            if (gColumnHooks.recordUndoStep) gColumnHooks.recordUndoStep(undoStep);
        }
    }
    // The next bar became the first music bar: its context changed.
    if (removedFirstMusic) QHWInteractive_RunQHW(true, false, false);
}

// Adds up the widths from the left margin until the bar is met. With a margin of 200 and widths
// 500 and 900, the third bar starts at 1600. A change of one width therefore moves every later
// bar.
void GetBarX(InkPoint* out, int32_t p, const InkBar* bar) {
    *out = InkPoint{0, 0};
    InkStoreLock lock;
    const NoteTrack* track = InkPartAt(p);
    if (!track) return;
    if (!bar) bar = track->currentBar;
    int32_t x = PartLeftMargin();
    for (const InkBar* b = track->firstBar; b; b = b->next) {
        if (b == bar) {
            out->x = x;
            return;
        }
        x += b->width;
    }
}

// Turns an x of the current part into one relative to the bar's left end. For a bar not in the
// current part GetBarX gives 0, and x comes back unchanged.
int32_t BarLocalX(const InkBar* bar, int32_t x) {
    InkPoint at;
    GetBarX(&at, kCurrentInkPart, bar);
    return x - at.x;
}

int32_t GetFirstBarHeaderWidth(const InkBar* bar) {
    InkStoreLock lock;
    if (!bar || InkPartCount() == 0 || !IsFirstInkBar(bar)) return 0;
    int32_t width = 0;
    for (int32_t part = 0; part < InkPartCount(); part++) {
        const NoteTrack* track = InkPartAt(part);
        if (!track || !track->firstBar) continue;
        ForCommitted(*track->firstBar, [&](const InkStroke* s) {
            if (IsHeaderInk(*s)) width = std::max(width, Bounds(*s).right);
        });
    }
    return width;
}

// Each filter drops a stroke before it can widen the box, and their order matters: barlines are
// set aside before the header and staff tests. A null bar gives the inverted empty box, a bar
// without committed ink gives InkBox{}.
InkBox GetBarInkExtent(const InkBar* bar, bool excludeSpanning, bool barlines, bool excludeHeader,
                       bool onlySelected, bool skipLinked, bool skipDots, int32_t staff) {
    InkBox box{kEmptyLow, kEmptyLow, kEmptyHigh, kEmptyHigh};
    if (!bar) return box;
    InkStoreLock lock;
    if (!bar->committedStroke) return InkBox{};
    const StrokeMeasures measures = CurrentStrokeMeasures();
    int32_t barlineWidths = 0;
    bool counted = false;
    ForCommitted(*bar, [&](const InkStroke* s) {
        if (onlySelected && !(s->flags & kStrokeSelected)) return;
        if (skipLinked && s->link) return;
        if (skipDots && IsIsolatedDot(*bar, *s, measures)) return;
        if (excludeSpanning && IsSpanningStroke(*s)) return;
        InkBox b = Bounds(*s);
        if (barlines && IsBarline(*s)) {
            barlineWidths += b.right - b.left;
            return;
        }
        if (excludeHeader && (IsHeaderInk(*s) || IsLeadingClefStroke(*bar, *s))) return;
        // Ink without a link has no staff yet and so counts for every staff.
        if (staff >= 0 && s->link && s->link->staff != staff) return;
        // A flagged stroke from 1000 to 2200 counts as 1300 to 1900.
        if (barlines && (s->flags & kSquashedStroke)) {
            b.left += kSpanningSquash;
            b.right -= kSpanningSquash;
        }
        box.left = std::min(box.left, b.left);
        box.top = std::min(box.top, b.top);
        box.right = std::max(box.right, b.right);
        box.bottom = std::max(box.bottom, b.bottom);
        counted = true;
    });
    // With excludeHeader the inverted box is kept when nothing counted. Its huge left edge tells
    // FitBarWidthToInk that no ink is near the header.
    if (!counted && !excludeHeader) box = InkBox{};
    if (excludeSpanning && !excludeHeader) box.right += barlineWidths;
    return box;
}

// A barline adds its width but not its position. It stands at the old bar end, so counting its
// position would stop a bar from ever getting narrower. Ink ending at 700 with a barline 20 wide
// gives 720.
int32_t BarInkRightEdge(const InkBar& bar) {
    InkStoreLock lock;
    int32_t barlineWidths = 0, right = 0;
    bool counted = false;
    ForCommitted(bar, [&](const InkStroke* s) {
        const InkBox b = Bounds(*s);
        if (IsBarline(*s)) {
            barlineWidths += b.right - b.left;
            return;
        }
        if (IsSpanningStroke(*s)) return;
        const int32_t r = (s->flags & kSquashedStroke) ? b.right - kSpanningSquash : b.right;
        // The first stroke sets the value outright, so ink lying wholly left of the bar's origin
        // gives a negative edge and not 0.
        right = counted ? std::max(right, r) : r;
        counted = true;
    });
    return barlineWidths + (counted ? right : 0);
}

// A negative inkRight means measure the bar's own ink; otherwise the value is taken as the ink's
// right edge, relative to the bar. The result is false when there is no bar, or when onlyGrow
// finds the bar wide enough; then nothing is changed or realigned.
bool FitBarWidthToInk(InkBar* bar, int32_t inkRight, bool onlyGrow, bool realign, bool narrow) {
    int32_t shift = 0;
    {
        InkStoreLock lock;
        if (!bar) {
            const NoteTrack* current = InkPartAt(kCurrentInkPart);
            bar = current ? current->currentBar : nullptr;
        }
        if (!bar) return false;
        int32_t left = 0;
        if (inkRight < 0) {
            left = GetBarInkExtent(bar, true, true, true, false, false, false, -1).left;
            inkRight = BarInkRightEdge(*bar);
        }
        const int32_t header = GetFirstBarHeaderWidth(bar);
        // Header width is 0 for a music bar, so there the ink must start at 3 or later. Ink
        // starting at -40 gives a shift of 43, and the same amount is added to the width below.
        if (header + kHeaderInkClearance > left) shift = int32_t(float(header + kHeaderInkClearance - left));
        int32_t width;
        if (IsFirstInkBar(bar)) {
            width = int32_t(float(header) + 2.0f * float(PartStaffSpace(0, kCurrentInkPart)));
        } else {
            const int32_t margin = narrow ? kNarrowBarInkMargin : kBarInkMargin;
            // Ink ending at 500 with a shift of 43 gives 500 + 300 + 43 = 843. Short ink falls
            // back to the minimum kNewInkBarWidth.
            width = int32_t(std::max(float(inkRight + margin + shift), float(header + kNewInkBarWidth)));
        }
        if (onlyGrow && width <= bar->width) return false;
        bar->width = width;
        if (shift >= 1 && gColumnHooks.shiftBarColumnInk) gColumnHooks.shiftBarColumnInk(shift, bar);
    }
    if (realign) AlignBarColumns(false, kCurrentInkPart, nullptr, -1, false);
    return true;
}

void FitBarWidthToBarline(InkBar* bar, InkStroke* stroke) {
    if (!bar || !stroke || !IsBarline(*stroke)) return;
    {
        InkStoreLock lock;
        const int32_t header = GetFirstBarHeaderWidth(bar);
        if (IsFirstInkBar(bar)) {
            bar->width = int32_t(header + PartStaffSpace(0, kCurrentInkPart));
        } else {
            const int32_t barlineRight = Bounds(*stroke).right;
            // The bar reaches at least to where the barline was written. Ink and barline width
            // adding up to 800 would give 875, but a barline whose right edge is at 1000 makes the
            // bar 1000 wide.
            bar->width = std::max(std::max(BarInkRightEdge(*bar) + kNarrowBarInkMargin, barlineRight),
                                  header + kNewInkBarWidth);
        }
        // The width must be stored before this call: with recompute, the current part keeps its
        // stored width while the other parts are measured from their ink.
        AlignBarColumns(true, kCurrentInkPart, bar, -1, true);
        MarkColumnsDirtyFrom(bar, 1, 0);
    }
    QHWInteractive_RunQHW(true, true, false);
}

// Gives each column one width, then moves its barlines to the new end. With a bar only that bar's
// column is done; without one, every column from index 1 on. An onlyPart inside the part range
// dictates the width, otherwise the widest part does.
void AlignBarColumns(bool recompute, int32_t onlyPart, InkBar* bar, int32_t p, bool narrow) {
    InkStoreLock lock;
    const int32_t parts = InkPartCount();
    if (parts == 0) return;
    InkBar* column[kMaxInkParts] = {};
    if (bar) {
        const int32_t n = GetBarIndex(p < 0 ? kCurrentInkPart : p, bar);
        if (n == 0) return;
        for (int32_t part = 0; part < parts; part++) column[part] = GetBarAtIndex(part, n);
    } else {
        for (int32_t part = 0; part < parts; part++) column[part] = GetBarAtIndex(part, 1);
    }
    const double space = PartStaffSpace(0, kCurrentInkPart);
    // Narrow takes a quarter of the margin, 75 units instead of 300.
    const int32_t margin = int32_t(kBarInkMargin * (narrow ? 0.25 : 1.0));
    // Part 0 decides how many columns are walked; parts that have run out of bars are skipped
    // inside the loop.
    while (column[0]) {
        int32_t width = 0, barlineWidth = 0;
        for (int32_t part = 0; part < parts; part++) {
            const InkBar* b = column[part];
            if (!b) continue;
            if (onlyPart >= 0 && onlyPart < parts) {
                if (part == onlyPart) width = b->width;
            } else if (recompute && part != CurrentInkPart) {
                width = std::max(width, BarInkRightEdge(*b) + margin);
            } else {
                width = std::max(width, b->width);
            }
            if (const InkStroke* line = BarlineStrokeOf(*b)) {
                const InkBox box = Bounds(*line);
                barlineWidth = std::max(barlineWidth, box.right - box.left);
            }
        }
        for (int32_t part = 0; part < parts; part++) {
            InkBar* b = column[part];
            if (!b) continue;
            b->width = width;
            InkStroke* line = BarlineStrokeOf(*b);
            if (!line) continue;
            // The barline sits centred on the common bar end.
            int32_t x = width - barlineWidth / 2;
            if (BarlineRepeat(*line) == kRepeatBothSides) x += int32_t(kRepeatBarlineShift * space + 0.5);
            if (gColumnHooks.refreshLinkGeometry) gColumnHooks.refreshLinkGeometry(line);
            // The widest barline is centred and the others share its left edge. For a width of
            // 1000 and a widest barline of 20, each left edge goes to 990. Points move by the
            // difference, so a second alignment at the same width leaves them in place.
            const int32_t dx = x - Bounds(*line).left;
            for (uint32_t i = 0; i < line->pointCount; i++)
                if (line->points[i].x != kPenLiftX) line->points[i].x += dx;
            if (gColumnHooks.refreshLinkGeometry) gColumnHooks.refreshLinkGeometry(line);
        }
        if (bar) break;
        for (int32_t part = 0; part < parts; part++)
            if (column[part]) column[part] = column[part]->next;
    }
}

void RefitCurrentBarColumn() {
    InkBar* current;
    int32_t n;
    {
        InkStoreLock lock;
        const NoteTrack* track = InkPartAt(kCurrentInkPart);
        current = track ? track->currentBar : nullptr;
        if (!current || IsFirstInkBar(current)) return;
        n = GetBarIndex(kCurrentInkPart, current);
    }
    // Every part is fitted without realigning, and the column is aligned once afterwards. Aligning
    // inside the loop would spread one part's width before the others were measured.
    for (int32_t part = 0; part < InkPartCount(); part++)
        if (InkBar* b = GetBarAtIndex(part, n)) FitBarWidthToInk(b, -1, false, false, false);
    AlignBarColumns(false, kCurrentInkPart, current, -1, false);
}

// Linked strokes do not count, so a bar holding only its barline is empty. With checkPosition, a
// header bar or a sole music bar that has committed ink is reported as not empty, whatever that
// ink is.
bool IsBarEmpty(const InkBar* bar, bool checkPosition, bool strict) {
    if (!bar) return true;
    InkStoreLock lock;
    if (!bar->committedStroke) return true;
    if (checkPosition) {
        const int32_t part = FindPartOfBar(bar);
        const NoteTrack* track = InkPartAt(part);
        if (track && (bar == track->firstBar || (IsSecondBar(bar) && bar == track->lastBar))) return false;
    }
    const double small = kEmptyStrokeSpaces * PartStaffSpace(0, kCurrentInkPart);
    bool empty = true;
    ForCommitted(*bar, [&](const InkStroke* s) {
        if (s->link) return;
        const InkBox b = Bounds(*s);
        // Unless strict, a stroke must reach the limit in one direction to count. At a staff space
        // of 100 the limit is 40: a speck of 30 by 35 is ignored, a stroke 45 wide is not.
        if (strict || b.right - b.left >= small || b.bottom - b.top >= small) empty = false;
    });
    return empty;
}

// Null answers false here, while IsBarEmpty answers true. Strict applies to the current part
// alone; specks in the other parts do not keep the column.
bool IsBarColumnEmpty(const InkBar* bar, bool strict) {
    InkStoreLock lock;
    if (!bar) return false;
    const int32_t part = FindPartOfBar(bar);
    const NoteTrack* track = InkPartAt(part);
    if (!track || bar == track->firstBar || (IsSecondBar(bar) && bar == track->lastBar)) return false;
    const int32_t n = GetBarIndex(part, bar);
    for (int32_t i = 0; i < InkPartCount(); i++) {
        const InkBar* b = GetBarAtIndex(i, n);
        if (b && !IsBarEmpty(b, true, strict && i == CurrentInkPart)) return false;
    }
    return true;
}

InkBar* FindBarAtX(int32_t x, bool extend, void* undoStep) {
    int32_t end;
    {
        InkStoreLock lock;
        const NoteTrack* track = InkPartAt(kCurrentInkPart);
        end = PartLeftMargin();
        if (!track || x < end) return nullptr;
        for (InkBar* b = track->firstBar; b; b = b->next) {
            end += b->width;
            int32_t reach = end;
            // A selected barline is grabbed by its whole width.
            if (const InkStroke* line = BarlineStrokeOf(*b); line && (line->flags & kStrokeSelected)) {
                const InkBox box = Bounds(*line);
                // An aligned barline is centred on the bar end, so half of it lies over the next
                // bar. With the end at 1000 and a width of 20, x 1005 still finds this bar. Only
                // reach grows; end stays exact for the next bar.
                reach += (box.right - box.left) / 2;
            }
            if (reach > x) return b;
        }
    }
    // Here end is the right end of the last bar and x is not left of it.
    if (!extend || x - end > kLongestBarAppendReach) return nullptr;
    if (!InsertBarColumn(undoStep, nullptr, false)) return nullptr;
    InkBar* last;
    {
        InkStoreLock lock;
        const NoteTrack* track = InkPartAt(kCurrentInkPart);
        last = track ? track->lastBar : nullptr;
    }
    if (!last) return nullptr;
    // The new bar starts at the old end, so x - end is its local ink edge and, being 0 or more, is
    // not mistaken for a request to measure. A pen 700 past the end asks for 700 + 300 + 3 = 1003;
    // a bar already that wide keeps its width.
    FitBarWidthToInk(last, x - end, true, true, false);
    if (gColumnHooks.barAppended) gColumnHooks.barAppended();
    return last;
}
