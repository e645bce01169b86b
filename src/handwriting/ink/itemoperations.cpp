// itemoperations.cpp: the item rules on the ink store, under its mutex.
#include "handwriting/ink/itemoperations.h"

#include <climits>

#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"

namespace {

// Gives the item rules a locked entry point: the editing calls take the ink store's mutex, put the
// current part's current bar in place of a null one and hand the work to functions that expect the
// store to be held. The two searches walk a bar's strokes from committedStroke back through
// previous and read at most kMaxStrokeItems item slots of each. FindEpisodeItem reads the bar of
// the running recognition job instead of the current bar. FitStrokeIntoPart touches only its
// stroke and takes no lock of its own.
InkBar* CurrentItemBar() {
    NoteTrack* part = InkPartAt(kCurrentInkPart);
    return part ? part->currentBar : nullptr;
}

}  // namespace

void RelinkBarItems(int32_t operation, InkBar* bar, InkStroke* stroke) {
    InkStoreLock lock;
    if (!bar) bar = CurrentItemBar();
    if (bar) RelinkBarItemsIn(operation, bar, stroke);
}

void SetStrokeItemSymbol(InkBar* bar, InkStroke* stroke, int32_t code, int32_t groupId, int itemIndex) {
    InkStoreLock lock;
    if (!bar) bar = CurrentItemBar();
    if (bar && stroke) ApplyStrokeItemSymbol(bar, stroke, code, groupId, itemIndex);
}

void RetypeSelectedStrokes(int32_t code, bool keepItems) {
    {
        InkStoreLock lock;
        InkBar* bar = CurrentItemBar();
        if (!bar) return;
        RetypeStrokesOfBar(bar, code, keepItems);
        if (MapItemTypeToSymbolCode(code) == kNoSymbolCode)
            RelinkBarItemsIn(kRelinkSymbolGesture, bar, nullptr);
    }
    // Called after the block has released the store. The first argument marks the current bar for
    // recognition and the last clears its adaptation flag.
    QHWInteractive_RunQHW(true, false, false);
}

void FitStrokeIntoPart(InkStroke* stroke, int32_t part) {
    FitStrokeIntoHeight(stroke, part < 0 ? -1 : PartGeometryHeight(part));
}

void ClampBarInkToStaves(InkBar* bar, int32_t part) {
    InkStoreLock lock;
    if (!bar) return;
    // The bar's own staves bound it: a bar may have more than the part's first.
    const int32_t staves = bar->staffCount > 0 ? bar->staffCount : PartStaffCountOf(part);
    ClampBarInkToHeight(bar, StaffGeometryForCount(staves).height);
}

StrokeItem* FindEpisodeItem(int32_t strokeId, bool noteOnly, const InkBox* box, int32_t type,
                            InkPoint origin) {
    InkStoreLock lock;
    InkBar* bar = EpisodeBar;
    if (!bar) return nullptr;
    InkStroke* found = nullptr;
    if (strokeId == 255 || strokeId == -1) {
        if (type == 0 || !box) return nullptr;
        const InkBox q{box->left + origin.x, box->top + origin.y, box->right + origin.x,
                       box->bottom + origin.y};
        // The sums are 64-bit so that large coordinates cannot overflow. A box from 10 to 30 with
        // origin 100 becomes 110 to 130, middle 120.
        const int64_t qx = (int64_t(q.left) + q.right) / 2, qy = (int64_t(q.top) + q.bottom) / 2;
        int64_t best = INT64_MAX;
        for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
            if (!(s->flags & kStrokeItemsGiven)) continue;
            for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
                const StrokeItem* item = s->items[i];
                // Only items that overlap the moved box compete; a shared edge counts as overlap.
                if (!item || item->type != type || item->right < q.left || item->left > q.right ||
                    item->bottom < q.top || item->top > q.bottom)
                    continue;
                const int64_t dx = (int64_t(item->left) + item->right) / 2 - qx;
                const int64_t dy = (int64_t(item->top) + item->bottom) / 2 - qy;
                if (dx * dx + dy * dy < best) {
                    best = dx * dx + dy * dy;
                    found = s;
                }
            }
        }
    } else {
        for (InkStroke* s = bar->committedStroke; s && !found; s = s->previous)
            if (s->id == strokeId) found = s;
    }
    if (!found || !(found->flags & kStrokeItemsGiven)) return nullptr;
    if (noteOnly)
        if (const StrokeItem* note = GetNewestNoteItem(*found)) return const_cast<StrokeItem*>(note);
    // Also reached with noteOnly when the stroke has no note item.
    return TopItem(*found);
}

int32_t FindNearestNoteX(InkBar* bar, int32_t x, bool atOrAfter) {
    InkStoreLock lock;
    if (!bar) bar = CurrentItemBar();
    if (!bar) return -1;
    InkPoint barX{};
    GetBarX(&barX, kCurrentInkPart, bar);
    const int32_t half = int32_t(BarStaffSpace(*bar, 0) / 2);
    int32_t from = x;
    // Bars are finite: each round starts further right.
    for (int round = 0; round < 4096; round++) {
        const StrokeItem* nearest = nullptr;
        int64_t best = INT64_MAX;
        for (InkStroke* s = bar->committedStroke; s; s = s->previous)
            for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
                const StrokeItem* item = s->items[i];
                // An item with id 0 is passed over because the linkId test below would gather
                // every item whose linkId is 0 into its group.
                if (!item || !IsNoteItemType(item->type) || item->id == 0) continue;
                const int64_t centre = (int64_t(item->left) + item->right) / 2;
                if (atOrAfter && centre < from) continue;
                const int64_t d = centre > from ? centre - from : from - centre;
                if (d < best) {
                    best = d;
                    nearest = item;
                }
            }
        if (!nearest) return -1;
        int32_t left = nearest->left;
        for (InkStroke* s = bar->committedStroke; s; s = s->previous)
            for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
                const StrokeItem* item = s->items[i];
                if (item && item->linkId == nearest->id && item->left < left) left = item->left;
            }
        // x is compared in bar coordinates and the bar's own x is added only to the result. A note
        // centred right of x can have a linked item that starts left of it: with x 100, centre
        // 104, group edge 96 and half 8, 96 fails, the search restarts from 108 and the note at
        // 104 no longer qualifies.
        if (!atOrAfter || left >= x) return left + barX.x;
        // The step is at least 1, so a tiny staff space cannot stall the search.
        from += half > 0 ? half : 1;
    }
    return -1;
}
