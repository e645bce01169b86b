// strokeitems.cpp: item classes and codes, group flags, payload boxes, staff
// positions, coverage weights, small items, stems with beams and flags, and
// symbols given by the user.
#include "handwriting/ink/strokeitems.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/itemlinks.h"

namespace {

// Items on a bar's strokes form groups through ids: an item's linkId holds the id of the item it
// hangs from, and the walks find both ends by scanning the bar's strokes. Clearing of flags runs
// down from an id to the items linked to it, confirmation runs up from an item to what it is
// linked to. Payloads are blocks of 4-byte words sized by item type, with a box that must follow
// the item's own. Symbols given by the user enter through RetypeStrokesOfBar and
// ApplyStrokeItemSymbol, which build the payload first and then fit the boxes. Adding or removing
// a beam or flag recounts the durations of the stems it touches.
StrokeItemHooks gItemHooks;

// Links can form cycles in damaged or hand-edited files; the walks along them
// stop after this many steps.
const int kMaxGroupDepth = 32;

int32_t RoundSpaces(double spaces) { return int32_t(std::lround(spaces * kInkStaffSpace)); }

// Stops at kMaxStrokeItems even when itemCount is larger, and skips empty slots.
template <class F>
void ForEachItem(InkStroke* stroke, F f) {
    for (int i = 0; i < stroke->itemCount && i < kMaxStrokeItems; i++)
        if (stroke->items[i]) f(stroke->items[i]);
}

// Strokes linked to a whole symbol and tool strokes take no part in group confirmation or in the
// count of an id's strokes.
bool IsFreeStroke(const InkStroke& s) { return !s.link && !(s.flags & kToolStrokeFlags); }

// Pen-lift entries carry kPenLiftX as a marker instead of a position. Shifting them would turn the
// marker into an ordinary point and join two separate lines.
void MoveStrokePoints(InkStroke* stroke, int32_t dx, int32_t dy) {
    for (uint32_t i = 0; i < stroke->pointCount; i++)
        if (stroke->points[i].x != kPenLiftX) {
            stroke->points[i].x += dx;
            stroke->points[i].y += dy;
        }
}

// Walks down the group: finds the items whose linkId is `id`, withdraws their strokes'
// recognition, then repeats for the items hanging from those. The result says whether the walk ran
// at all, not whether a flag changed.
bool MarkLinkedItemsFrom(InkBar* bar, int32_t id, int depth) {
    if (depth > kMaxGroupDepth || id == 0) return false;
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
        if (s->flags & kToolStrokeFlags) continue;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            StrokeItem* item = s->items[i];
            if (!item || item->linkId != id) continue;
            // Items the user gave are not thrown back to recognition. Their stroke keeps its flags
            // as long as one of its items still has an id.
            if (s->flags & kStrokeItemsGiven)
                UpdateStrokeGroupFlag(s);
            else
                s->flags = uint16_t(s->flags & ~(kStrokeRecognised | kStrokeGroupConfirmed));
            // An item linked to itself would call straight back into the same id, so it is stopped
            // here; longer cycles end at the depth limit.
            if (item->payload && item->id != 0 && item->id != item->linkId)
                MarkLinkedItemsFrom(bar, item->id, depth + 1);
        }
    }
    return true;
}

// Walks up the group: finds the items that carry `id` themselves, confirms their strokes, and goes
// on to the id each is linked to. True when something changed anywhere along the way.
bool RefreshLinkedFrom(InkBar* bar, int32_t id, int depth) {
    if (depth > kMaxGroupDepth || id == 0) return false;
    const double d = BarStaffSpace(*bar, 0);
    bool changed = false;
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
        // Just strokes recognised but not yet confirmed are visited. As confirming sets the second
        // flag, a stroke drops out of later visits, which also keeps repeated paths short.
        if (!IsFreeStroke(*s) ||
            (s->flags & (kStrokeRecognised | kStrokeGroupConfirmed)) != kStrokeRecognised)
            continue;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            StrokeItem* item = s->items[i];
            if (!item || item->id != id) continue;
            changed |= UpdateStrokeGroupFlag(s);
            if (StemCounts(*s, *item, d)) changed |= ConfirmStemGroup(bar, item->id);
            if (item->linkId != id) changed |= RefreshLinkedFrom(bar, item->linkId, depth + 1);
        }
    }
    return changed;
}

// Sums how much ink hangs from `id`, directly or through further links. An item counts by the
// share of its stroke's ink it covers, times a factor for its type; deeper items are added in
// full, not scaled by the item between.
float CoverageWeightFrom(const InkBar& bar, int32_t id, int depth) {
    if (depth > kMaxGroupDepth || id == 0) return 0;
    float sum = 0;
    for (const InkStroke* s = bar.firstStroke; s; s = s->next)
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            const StrokeItem* item = s->items[i];
            if (!item || item->linkId != id || !item->payload) continue;
            // An item covering 30 of 60 ink units has a share of 0.5: type 4 then adds 1.0, type 1
            // adds 0.5 and type 5 adds 0.25. A stroke without an ink amount adds 0 instead of
            // dividing by zero.
            const float r = s->inkAmount ? float(item->coverage) / float(s->inkAmount) : 0.0f;
            const int32_t t = item->type, w = PayloadWord(*item, 0);
            if (t == 1 || t == 2 || t == 3 || t == 6 || t == 10 || t == 11 || t == 27 || t == 28 ||
                (t >= 51 && t <= 58))
                sum += r;
            else if (t == 4)
                sum += 2 * r;
            else if (t == 5 || (t == 7 && (w == 4 || w == 32)) || (t == 8 && w == 5))
                sum += r / 2;
            else if (t == 7 || t == 8)
                sum += r;
            else if (t == 9 || t == 18 || t == 22)
                sum += r / 2;
            if (item->id != 0 && item->id != id) sum += CoverageWeightFrom(bar, item->id, depth + 1);
        }
    return sum;
}

// How many unlinked, untooled strokes of the bar carry an item with this id.
int StrokesWithId(const InkBar& bar, int32_t id) {
    int n = 0;
    for (const InkStroke* s = bar.firstStroke; s; s = s->next) {
        if (!IsFreeStroke(*s)) continue;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++)
            if (s->items[i] && s->items[i]->id == id) {
                // Leaving the item loop here keeps a stroke at one, however many of its items
                // share the id.
                n++;
                break;
            }
    }
    return n;
}

// Frees the item and closes the gap, so the next item now sits at `index` and a caller that loops
// must look at the same index again.
void RemoveItemAt(InkStroke* stroke, int index) {
    StrokeItem* item = stroke->items[index];
    std::free(item->payload);
    std::free(item);
    for (int j = index; j + 1 < stroke->itemCount && j + 1 < kMaxStrokeItems; j++)
        stroke->items[j] = stroke->items[j + 1];
    stroke->itemCount--;
    // After the shift the last slot still holds a pointer that also sits one place lower. Clearing
    // it keeps the item from being reached, and freed, twice.
    stroke->items[stroke->itemCount] = nullptr;
}

// The zone's right and bottom edges are outside it, its left and top edges inside. For a zone from
// x 10 to 20, a box 5..10 meets it and a box 20..25 does not.
bool MeetsZone(const InkBox& b, const InkBox& zone) {
    return b.left < zone.right && b.right >= zone.left && b.top < zone.bottom && b.bottom >= zone.top;
}

InkSegment StrokeLine(const InkStroke& stroke) {
    InkSegment line{};
    StrokeExtremes(stroke, &line.a, &line.b);
    return line;
}

// Tested in both directions so that the answer does not depend on which of the two segments is
// given first.
bool OnSameLine(int32_t tolerance, const InkSegment& a, const InkSegment& b) {
    return SegmentsWithinTolerance(tolerance, a, b) || SegmentsWithinTolerance(tolerance, b, a);
}

// Adds the line to the list unless one already there is on the same line.
void AddLine(std::vector<InkSegment>* list, const InkSegment& line, int32_t tolerance) {
    // Five lines are enough: durations are computed as 5 minus the number of lines and stop at 0,
    // so a sixth would change nothing.
    if (list->size() >= 5) return;
    for (const InkSegment& l : *list)
        if (OnSameLine(tolerance, l, line)) return;
    list->push_back(line);
}

// Gives a zeroed payload of the size the type calls for, and false for types that have none. An
// old payload is not freed, so the item's pointer must be null on entry.
bool MakePayload(StrokeItem* item, int32_t type) {
    const int32_t size = ItemPayloadSize(type);
    if (size <= 0) return false;
    void* p = std::calloc(1, size_t(size));
    if (!p) return false;
    item->payload = p;
    return true;
}

}  // namespace

void SetStrokeItemHooks(const StrokeItemHooks& hooks) { gItemHooks = hooks; }
const StrokeItemHooks& GetStrokeItemHooks() { return gItemHooks; }

// ---- Classes and codes ----

bool IsNoteItemType(int32_t type) { return type == 1 || type == 2 || (type >= 27 && type <= 30); }
// Narrower than the note class: types 29 and 30 are notes there but not heads here.
bool IsHeadItemType(int32_t type) { return type == 1 || type == 2 || type == 27 || type == 28; }
bool IsRestItemType(int32_t type) { return type == kRestItem || (type >= 51 && type <= 58); }

// Turns type and first payload word back into the palette code, the reverse of GiveCode: an
// accidental with word 3 gives 33, an articulation with word 4 (1 << 2) gives 40, a hairpin with
// word 1 gives 26. A word outside the known range leaves the bare type.
int32_t GetItemSymbolCode(const StrokeItem& item) {
    if (!item.payload) return item.type;
    const int32_t w = PayloadWord(item, 0);
    switch (item.type) {
    case kAccidentalItem:
        if (w >= 1 && w <= 7) return 30 + w;
        break;
    case kArticulationItem:
        for (int k = 0; k <= 6; k++)
            if (w == 1 << k) return 38 + k;
        break;
    case kMarkItem:
        if (w >= 1 && w <= 6) return 44 + w;
        break;
    case kHairpinItem:
        if (w == 0 || w == 1) return 25 + w;
        break;
    }
    return item.type;
}

namespace {

// Takes item types and palette codes alike and maps them to one representative, so type 6 and code
// 33 both give 6. Adding 1000 puts a value without a class, such as 19, in one of its own that
// cannot collide with a representative.
int32_t ItemClassOf(int32_t v) {
    if (IsNoteItemType(v)) return 1;
    if (v >= 51 && v <= 58) return 51;
    if (v == 7 || (v >= 38 && v <= 44)) return 7;
    if (v == 8 || (v >= 45 && v <= 50)) return 8;
    if (v == 6 || (v >= 31 && v <= 37)) return 6;
    if (v == 4 || v == 5) return 4;
    if (v == 13 || v == 22 || v == 23) return 13;
    if (v == 12 || v == 25 || v == 26) return 12;
    return 1000 + v;
}

}  // namespace

bool IsSameItemClass(int32_t a, int32_t b) { return ItemClassOf(a) == ItemClassOf(b); }

// Values of staffClass other than 0 and 1 select the remainder, the types in neither list, for
// example type 6.
bool ItemStaffClassMatches(int32_t staffClass, int32_t type) {
    const bool class0 = type == 3 || type == 10 || (type >= 51 && type <= 58);
    const bool class1 = type == 1 || type == 2 || type == 4 || type == 5 || type == 7 || type == 8 ||
                        (type >= 27 && type <= 30);
    return staffClass == 0 ? class0 : staffClass == 1 ? class1 : !class0 && !class1;
}

// The vertical tolerance is written for types 6 and 9 alone. For other types `*vertical` keeps
// what the caller put there, so it needs a starting value.
int32_t ItemLinkTolerance(int32_t type, int32_t* vertical) {
    if ((type == 6 || type == 9) && vertical) *vertical = RoundSpaces(2);
    if (type == 1 || type == 2 || type == 6 || type == 9 || type == 27 || type == 28) return RoundSpaces(0.5);
    if (type == 7 || type == 8) return RoundSpaces(4);
    if (type == 10 || (type >= 51 && type <= 58)) return RoundSpaces(1);
    return RoundSpaces(1.5);
}

// Doubles as the test for text symbols: a result other than kNoSymbolCode sends
// ApplyStrokeItemSymbol to its hook instead of making an item. Types 61 to 70 become 39 to 48.
int32_t MapItemTypeToSymbolCode(int32_t type) {
    if (type == 14) return 1;
    if (type == 15) return 24;
    if (type == 16) return 36;
    if (type >= 61 && type <= 70) return type - 22;
    return kNoSymbolCode;
}

// ---- Payload words and boxes ----

int32_t PayloadWord(const StrokeItem& item, int word) {
    // Reads past the payload give 0, so a missing word cannot be told from a stored zero. With a
    // 24-byte payload, word 5 is the last one read and word 6 gives 0.
    if (!item.payload || (word + 1) * 4 > ItemPayloadSize(item.type)) return 0;
    int32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(item.payload) + word * 4, 4);
    return v;
}

// A write beyond the size belonging to the item's type is dropped without notice, so the type has
// to be right before words are set.
void SetPayloadWord(StrokeItem* item, int word, int32_t value) {
    if (!item->payload || (word + 1) * 4 > ItemPayloadSize(item->type)) return;
    std::memcpy(static_cast<uint8_t*>(item->payload) + word * 4, &value, 4);
}

InkBox ItemBox(const StrokeItem& item) { return {item.left, item.top, item.right, item.bottom}; }

// Falls back to the item's own box when there is no payload or its type keeps no box there.
InkBox PayloadBox(const StrokeItem& item) {
    const int32_t at = ItemPayloadBoxOffset(item.type);
    if (!item.payload || at < 0) return ItemBox(item);
    int32_t b[4];
    std::memcpy(b, static_cast<const uint8_t*>(item.payload) + at, sizeof b);
    return {b[0], b[1], b[2], b[3]};
}

void SetPayloadBox(StrokeItem* item, const InkBox& box) {
    const int32_t at = ItemPayloadBoxOffset(item->type);
    if (!item->payload || at < 0) return;
    const int32_t b[4] = {box.left, box.top, box.right, box.bottom};
    std::memcpy(static_cast<uint8_t*>(item->payload) + at, b, sizeof b);
}

InkBox StrokeBox(const InkStroke& stroke) {
    return stroke.points ? GetStrokeBounds(stroke.points, stroke.pointCount, 0, 0, 0) : InkBox{};
}

double BarStaffSpace(const InkBar& bar, int32_t staff) {
    return GeometryStaffSpace(StaffGeometryForCount(bar.staffCount), staff);
}

// ---- Group flags ----

bool StrokeHasGroupNote(const InkStroke& stroke) {
    // An id of 0 means the item belongs to no group, so such a note does not count.
    for (int i = 0; i < stroke.itemCount && i < kMaxStrokeItems; i++)
        if (stroke.items[i] && stroke.items[i]->id != 0 && IsNoteItemType(stroke.items[i]->type)) return true;
    return false;
}

bool StrokeGroupHasLiveItem(const InkStroke& stroke) {
    for (int i = 0; i < stroke.itemCount && i < kMaxStrokeItems; i++)
        if (stroke.items[i] && stroke.items[i]->id != 0) return true;
    return false;
}

// A stem counts when it is tall enough, or at any height when its stroke also holds a note of a
// group. Duration 7 marks the copies made by PropagateStemItems, and the limit of 6 keeps them
// out.
bool StemCounts(const InkStroke& stroke, const StrokeItem& item, double staffSpace) {
    if (item.type != kStemItem) return false;
    if (item.payload && PayloadWord(item, kStemDuration) > 6) return false;
    return item.bottom - item.top >= kGroupStemSpaces * staffSpace || StrokeHasGroupNote(stroke);
}

bool IsStemOrNoteGroup(const InkStroke& stroke, double staffSpace) {
    for (int i = 0; i < stroke.itemCount && i < kMaxStrokeItems; i++)
        if (stroke.items[i] && StemCounts(stroke, *stroke.items[i], staffSpace)) return true;
    return false;
}

// One item with an id is enough to confirm the stroke. Without one, recognition, confirmation and
// the user-given mark go together, so the stroke is no longer treated as read.
bool UpdateStrokeGroupFlag(InkStroke* stroke) {
    if (stroke->link || (stroke->flags & kToolStrokeFlags)) return false;
    const uint16_t before = stroke->flags;
    if (StrokeGroupHasLiveItem(*stroke))
        stroke->flags = uint16_t(stroke->flags | kStrokeGroupConfirmed);
    else
        stroke->flags =
            uint16_t(stroke->flags & ~(kStrokeRecognised | kStrokeGroupConfirmed | kStrokeItemsGiven));
    return stroke->flags != before;
}

// Three outcomes: a stroke with a counting stem is confirmed if recognised and loses its
// user-given mark; another stroke with given items is judged by its ids; the rest lose
// recognition, and so do the strokes whose items hang from theirs.
void RefreshStrokeGroupFlags(InkBar* bar, InkStroke* stroke) {
    if (stroke->link || (stroke->flags & kToolStrokeFlags)) return;
    if (IsStemOrNoteGroup(*stroke, BarStaffSpace(*bar, 0))) {
        stroke->flags = uint16_t(stroke->flags & ~kStrokeItemsGiven);
        if (stroke->flags & kStrokeRecognised)
            stroke->flags = uint16_t(stroke->flags | kStrokeGroupConfirmed);
    } else if (stroke->flags & kStrokeItemsGiven) {
        UpdateStrokeGroupFlag(stroke);
    } else {
        stroke->flags = uint16_t(stroke->flags & ~(kStrokeRecognised | kStrokeGroupConfirmed));
        for (int i = 0; i < stroke->itemCount && i < kMaxStrokeItems; i++) {
            const StrokeItem* item = stroke->items[i];
            if (item && item->payload && item->id) MarkLinkedItems(bar, item->id);
        }
    }
}

void MarkLinkedItems(InkBar* bar, int32_t id) { MarkLinkedItemsFrom(bar, id, 0); }

bool RefreshLinkedGroupFlags(InkBar* bar, int32_t id) { return RefreshLinkedFrom(bar, id, 0); }

// Under kOverlaidTypeset this holds for every stroke. Under kOverlaid it needs an unlinked
// single-symbol stroke with a note or stem item.
bool IsTypesetPlacementStroke(const InkStroke& stroke) {
    if (HandwritingPlacement == kOverlaidTypeset) return true;
    if (HandwritingPlacement != kOverlaid || stroke.link || !(stroke.flags & kStrokeSingleSymbol))
        return false;
    for (int i = 0; i < stroke.itemCount && i < kMaxStrokeItems; i++)
        if (stroke.items[i] && (IsNoteItemType(stroke.items[i]->type) || stroke.items[i]->type == kStemItem))
            return true;
    return false;
}

// Strokes that have not been typeset yet need no mark, as there is no engraved result to go out of
// date. `bar` may be null; then just the stroke is marked.
void MarkStrokeGroupChanged(InkBar* bar, InkStroke* stroke) {
    if (!IsTypesetPlacementStroke(*stroke) || !(stroke->flags & kStrokeTypeset)) return;
    stroke->flags = uint16_t(stroke->flags | kStrokeChangedAfterTypeset);
    if (bar)
        bar->flags =
            uint8_t(bar->flags | (HandwritingPlacement == kOverlaid ? kBarNotationChanged | kBarTypesetNow
                                                                    : kBarNotationChanged));
}

// ---- Boxes and positions ----

void SyncItemPayloadBox(StrokeItem* item, const InkStroke& stroke) {
    const int32_t at = ItemPayloadBoxOffset(item->type);
    if (!item->payload || at < 0) return;
    // Taken before the payload box is overwritten, because the slur branch needs the old top to
    // know how far the item moved.
    const InkBox old = PayloadBox(*item);
    SetPayloadBox(item, ItemBox(*item));
    if (item->type == kHairpinItem) {
        // A hairpin keeps its box twice, the y of its fixed end and of the
        // stroke's second point.
        const int32_t box[4] = {item->left, item->top, item->right, item->bottom};
        // Fills words 1 to 4 with the box; the writes below then replace some of them, so this
        // copy must come first. For a box 10,20,90,40 and second y 22, an opening hairpin ends
        // with word 4 = 22 and word 6 = 40, a closing one with word 2 = 22, word 4 = 20 and word 6
        // = 22.
        std::memcpy(static_cast<uint8_t*>(item->payload) + 4, box, sizeof box);
        const bool opening = PayloadWord(*item, 0) != 0;
        const int32_t secondY = stroke.pointCount >= 2 ? stroke.points[1].y
                                : stroke.pointCount    ? stroke.points[0].y
                                                       : item->top;
        if (opening)
            SetPayloadWord(item, 6, item->bottom);
        else
            SetPayloadWord(item, 4, item->top);
        SetPayloadWord(item, opening ? 8 : 6, secondY);
        SetPayloadWord(item, opening ? 4 : 2, secondY);
    } else if (item->type == kSlurItem || item->type == 22 || item->type == 23) {
        // Words 1 to 6 hold three points as x and y pairs: start, middle, end. Both end x values
        // at zero are taken as a payload not filled in yet.
        const int32_t startX = PayloadWord(*item, 1), endX = PayloadWord(*item, 5);
        if (startX == 0 && endX == 0) {
            // A slur given by the user: its ends and apex from the box, bowed
            // the way the stroke was drawn.
            const bool downwards = stroke.pointCount >= 2 && stroke.points[1].y > stroke.points[0].y;
            const int32_t endsY = downwards ? item->top : item->bottom;
            const int32_t middleY = downwards ? item->bottom : item->top;
            SetPayloadWord(item, 1, item->left);
            SetPayloadWord(item, 2, endsY);
            // Added in 64 bits so that two large coordinates cannot overflow.
            SetPayloadWord(item, 3, int32_t((int64_t(item->left) + item->right) / 2));
            SetPayloadWord(item, 4, middleY);
            SetPayloadWord(item, 5, item->right);
            SetPayloadWord(item, 6, endsY);
        } else {
            // The middle keeps its relative place between the ends: with start 100, middle 150,
            // end 300 and a new box from 200 to 600 it moves to 200 + 50 * 400 / 200 = 300. The
            // minimum of 1 avoids a division by zero when the ends coincide.
            const int64_t span = std::max<int64_t>(1, int64_t(endX) - startX);
            const int32_t middle = PayloadWord(*item, 3);
            SetPayloadWord(item, 1, item->left);
            SetPayloadWord(item, 5, item->right);
            SetPayloadWord(item, 3,
                           int32_t(item->left +
                                   (int64_t(middle) - startX) * (int64_t(item->right) - item->left) / span));
            // Heights are shifted by the movement of the top edge and not stretched, so the bow
            // keeps its depth when the box changes height.
            const int32_t shift = item->top - old.top;
            for (int w : {2, 4, 6}) SetPayloadWord(item, w, PayloadWord(*item, w) + shift);
        }
    }
}

// Pushes the stroke inside the part with a margin of one pen width, then gives its items the box
// of the whole stroke and brings their payloads in line. A height of 0 or less skips the moving
// and just refreshes the boxes.
void FitStrokeIntoHeight(InkStroke* stroke, int32_t partHeight) {
    if (stroke->itemCount == 0) return;
    InkBox box = StrokeBox(*stroke);
    if (partHeight > 0) {
        const int32_t e = stroke->penWidth, H = partHeight;
        const bool singleStem = stroke->itemCount == 1 && (stroke->flags & kStrokeSingleSymbol) &&
                                stroke->items[0] && stroke->items[0]->type == kStemItem;
        if (singleStem) {
            // A lone stem is shortened by clamping its points rather than moved, so the end that
            // was inside stays where it is. With height 1000 and pen width 4, y is held to 4..995.
            // The inner maximum keeps the upper bound from falling below the lower one, which
            // std::clamp does not allow.
            for (uint32_t i = 0; i < stroke->pointCount; i++)
                if (stroke->points[i].x != kPenLiftX)
                    stroke->points[i].y = std::clamp(stroke->points[i].y, e, std::max(e, H - e - 1));
        } else if (box.top < e) {
            // The top is tested first, so a stroke too tall for the part is lined up with the
            // upper margin.
            MoveStrokePoints(stroke, 0, e - box.top);
        } else if (box.bottom >= H - e) {
            MoveStrokePoints(stroke, 0, -(box.bottom - (H - e)));
        }
        // The box is measured again after each move, because the next test and the item boxes
        // below rely on the present position.
        box = StrokeBox(*stroke);
        if (box.left < e) MoveStrokePoints(stroke, e - box.left, 0);
        box = StrokeBox(*stroke);
    }
    ForEachItem(stroke, [&](StrokeItem* item) {
        item->left = box.left;
        item->top = box.top;
        item->right = box.right;
        item->bottom = box.bottom;
        SyncItemPayloadBox(item, *stroke);
    });
}

// Turns the item's vertical centre into half-space steps with 32 on the middle line and higher
// numbers further up, and stores the step in the payload. Outside the staff the count follows
// ledger lines instead of plain distance.
void SetNoteStaffPosition(InkBar* bar, StrokeItem* item) {
    const PartStaffGeometry& g = StaffGeometryForCount(bar->staffCount);
    const PartStaffEntry& staff = GeometryStaff(g, item->staff);
    const int32_t L = std::max<int32_t>(staff.lineCount, 1);
    const double d = GeometryStaffSpace(g, item->staff);
    const double T = staff.top, B = staff.bottom;
    const double c = (double(item->top) + item->bottom) / 2;
    // With top 100, spacing 20 and five lines the middle line is at 140, as L / 2 is a
    // whole-number 2. A centre at 110 is 3 half spaces higher and gives 35; adding 0.5 before
    // cutting off rounds to the nearest step.
    int32_t position = int32_t(std::trunc((std::trunc(T + (L / 2) * d) - c) / (d / 2) + 32 + 0.5));
    const int32_t near = int32_t(std::lround(0.1 * d)), thin = int32_t(std::lround(0.3 * d));
    const int32_t far = int32_t(std::lround(1.5 * d));
    const int32_t minSpacing = int32_t(0.5 * d), maxSpacing = int32_t(1.5 * d);
    const bool above = c<T - 0.5 * d, below = c> B + 0.5 * d;
    if (above || below) {
        // Ledger lines written by the user set the spacing as they go; where
        // there is none, the staff's own spacing continues.
        const int32_t dir = above ? -1 : 1;
        position = above ? L + 32 : 32 - L;
        int32_t P = int32_t(above ? T : B), s = int32_t(d);
        for (;;) {
            // P is the last line reached and E the place where the next ledger line is expected,
            // one spacing further out.
            const int32_t E = P + dir * s;
            int32_t line = E;
            bool found = false;
            for (const InkStroke* k = bar->committedStroke; k; k = k->previous) {
                if (k->link || (k->flags & kToolStrokeFlags)) continue;
                const InkBox b = StrokeBox(*k);
                // A stroke passes as a ledger line when it is flat, lies within half a spacing of
                // E, and sticks out on both sides of the head by 0.1 to 1.5 spaces.
                if (b.bottom - b.top >= thin || b.top > E + s / 2 || b.bottom < E - s / 2) continue;
                if (b.left < item->left - far || b.left > item->left - near) continue;
                if (b.right < item->right + near || b.right > item->right + far) continue;
                const int32_t centre = (b.top + b.bottom) / 2;
                // Among several candidates the one nearest the staff wins, so that a line is not
                // jumped over.
                if (!found || (above ? centre > line : centre < line)) line = centre;
                found = true;
            }
            const int32_t spacing = dir * (line - P);
            // Heads more than a quarter spacing past the line belong further out. With the staff
            // top at 100 and spacing 20, a centre at 70 passes the line at 80 (70 < 75), moves to
            // 39 and stays in that space; a centre at 80 does not pass and becomes 38, on the
            // line.
            const bool further = above ? c < line - spacing / 4.0 : c > line + spacing / 4.0;
            if (!further) {
                const bool onLine = above ? c < P - 0.75 * spacing : c > P + 0.75 * spacing;
                if (onLine) position = above ? std::min(position + 1, 64) : std::max(position - 1, 0);
                break;
            }
            const int32_t next = above ? std::min(position + 2, 64) : std::max(position - 2, 0);
            // The position has reached 0 or 64 and can go no further; without this stop a head far
            // from the staff would keep the loop running for steps that change nothing.
            if (next == position) break;
            position = next;
            P = line;
            // One oddly placed ledger line may bend the spacing but not below half or above one
            // and a half times the staff's.
            s = std::clamp(spacing, minSpacing, maxSpacing);
        }
    }
    // The position is a single byte at offset 4, so the payload must be longer than 4 bytes to
    // have it.
    if (item->payload && ItemPayloadSize(item->type) > 4)
        static_cast<uint8_t*>(item->payload)[4] = uint8_t(std::clamp(position, 0, 255));
}

float GroupCoverageWeight(const InkBar& bar, int32_t id) { return CoverageWeightFrom(bar, id, 0); }

void DropSmallItems(InkBar* bar) {
    const double d = BarStaffSpace(*bar, 0);
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
        if (s->flags & kStrokeSingleSymbol) continue;
        // Read once before the loop, so removing a narrow head does not change how a short stem on
        // the same stroke is judged.
        const bool groupNote = StrokeHasGroupNote(*s);
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems;) {
            const StrokeItem* item = s->items[i];
            bool drop = false;
            // A grouped item may go just while two or more free strokes carry its id. The count is
            // taken afresh for each item, so earlier removals are seen and the last carrier of an
            // id stays.
            if (item && (item->id == 0 || StrokesWithId(*bar, item->id) >= 2)) {
                const int32_t t = item->type, w = item->right - item->left, h = item->bottom - item->top;
                // With a staff space of 20, heads and type 5 go below a width of 4 and beams below
                // 15. A short stem goes when its stroke also holds a note of a group.
                drop = ((t == 1 || t == 2 || t == 5 || t == 27 || t == 28) && w < 0.2 * d) ||
                       (t == kStemItem && h < kGroupStemSpaces * d && groupNote) ||
                       (t == kBeamItem && w < 0.75 * d);
            }
            // After a removal the index stays, because the next item has moved into this slot.
            if (drop)
                RemoveItemAt(s, i);
            else
                i++;
        }
    }
}

// Carries the payload of a selected stroke's stem over to the other strokes whose hollow heads
// hang from that stem, adding a stem item where a stroke has none.
void PropagateStemItems(InkBar* bar) {
    for (InkStroke* sel = bar->committedStroke; sel; sel = sel->previous) {
        if (!(sel->flags & kStrokeSelected) || sel->link) continue;
        for (int i = 0; i < sel->itemCount && i < kMaxStrokeItems; i++) {
            const StrokeItem* stem = sel->items[i];
            if (!stem || stem->type != kStemItem || !stem->payload || stem->id == 0) continue;
            for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
                if (s == sel || s->link) continue;
                bool holdsHead = false;
                for (int j = 0; j < s->itemCount && j < kMaxStrokeItems; j++) {
                    const StrokeItem* it = s->items[j];
                    if (it && it->type == kHollowHeadItem && it->linkId == stem->id && it->payload)
                        holdsHead = true;
                }
                if (!holdsHead) continue;
                // The stroke's first stem item is reused when there is one. It keeps its id and
                // box but its payload is overwritten below.
                StrokeItem* own = nullptr;
                for (int j = 0; j < s->itemCount && j < kMaxStrokeItems; j++)
                    if (s->items[j] && s->items[j]->type == kStemItem) {
                        own = s->items[j];
                        break;
                    }
                if (!own) {
                    if (s->itemCount >= kMaxStrokeItems) continue;
                    own = static_cast<StrokeItem*>(std::malloc(sizeof(StrokeItem)));
                    if (!own) continue;
                    *own = *stem;
                    own->coverage = 0;
                    // The struct copy also copied the payload pointer. It is cleared so that the
                    // copy gets its own block and the two items do not free the same one.
                    own->payload = nullptr;
                    s->items[s->itemCount++] = own;
                }
                if (!own->payload && !MakePayload(own, kStemItem)) continue;
                std::memcpy(own->payload, stem->payload, size_t(ItemPayloadSize(kStemItem)));
                // Duration 7 marks the stem as a copy, which StemCounts refuses, so it cannot
                // confirm a group by itself.
                SetPayloadWord(own, kStemDuration, 7);
            }
        }
    }
}

// Brings nearby stems up to date when a beam or flag is added (`attach`) or taken away. Stem
// durations run as 5 minus the number of beams or flags, down to 0, so two beams mean 3.
void AssociateStemBeams(InkStroke* stroke, InkBar* bar, StrokeItem* item, bool attach) {
    const bool beam = item->type == kBeamItem, flag = item->type == kFlagItem;
    if (!beam && !flag) return;
    const double d = BarStaffSpace(*bar, item->staff);
    const int32_t tol = int32_t(std::lround(0.2 * d)), G = int32_t(std::lround(0.75 * d));
    const int32_t di = int32_t(d);
    const InkSegment itemLine = StrokeLine(*stroke);
    const InkBox ib = ItemBox(*item);
    // A flag is linked again below if a stem is found; when several stems match, the last one
    // visited keeps it. A beam stays unlinked, as it can serve many stems.
    item->linkId = 0;
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
        if (s == stroke || s->link) continue;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            StrokeItem* stem = s->items[i];
            if (!stem || stem->type != kStemItem || !stem->payload) continue;
            const int32_t D = PayloadWord(*stem, kStemDuration);
            const int32_t kind = PayloadWord(*stem, kStemAttachedKind);
            // On removal, a stem shortened by the other kind is left alone: attached kind 0 goes
            // with flags and 1 with beams.
            if (!attach && D <= 4 && ((kind == 0 && !flag) || (kind == 1 && !beam))) continue;
            // The stem may have moved since its payload was written. The left edge alone is
            // compared, and the whole box is renewed when it differs.
            if (PayloadBox(*stem).left != stem->left) SetPayloadBox(stem, ItemBox(*stem));
            const InkBox sb = PayloadBox(*stem);
            const bool up = PayloadWord(*stem, kStemDirection) != 0;
            // The zone reaches one space beyond the stem's free end, and to the left as well for
            // beams. With a spacing of 20, an up stem at x 100..104 and y 40..110 gives a beam
            // zone of x 85..119 and y 20..110.
            const InkBox zone{beam ? sb.left - G : sb.left, up ? sb.top - di : sb.top, sb.right + G,
                              up ? sb.bottom : sb.bottom + di};
            if (!MeetsZone(ib, zone)) continue;
            const int32_t reachLeft = sb.left - G, reachRight = sb.right + G;
            auto inReach = [&](int32_t x) { return x >= reachLeft && x < reachRight; };
            auto overlapsZone = [&](const StrokeItem& b) {
                return b.top < zone.bottom && b.bottom >= zone.top;
            };
            if (attach) {
                if (D > 0) SetPayloadWord(stem, kStemDuration, std::min(D - 1, 4));
                if (flag) item->linkId = stem->id;
            } else {
                // A beam or flag may be drawn in several strokes. If another stroke still has one
                // on the same line here, the level remains and the duration is not lengthened.
                bool another = false;
                for (const InkStroke* o = bar->firstStroke; o && !another; o = o->next) {
                    if (o == stroke || o->link) continue;
                    for (int j = 0; j < o->itemCount && j < kMaxStrokeItems; j++) {
                        const StrokeItem* it = o->items[j];
                        if (it && it->type == item->type && MeetsZone(ItemBox(*it), zone) &&
                            OnSameLine(tol, StrokeLine(*o), itemLine))
                            another = true;
                    }
                }
                if (!another && D <= 4) SetPayloadWord(stem, kStemDuration, D + 1);
            }
            if (beam && attach) {
                // Beams starting at the stem run to its right, beams ending there come from its
                // left, and beams passing over it count on both sides. The stroke being attached
                // is not skipped, so it counts if the bar already lists it.
                std::vector<InkSegment> left, right;
                for (const InkStroke* o = bar->firstStroke; o; o = o->next) {
                    if (o->link) continue;
                    for (int j = 0; j < o->itemCount && j < kMaxStrokeItems; j++) {
                        const StrokeItem* b = o->items[j];
                        if (!b || b->type != kBeamItem || b->right - b->left < 0.75 * d || !overlapsZone(*b))
                            continue;
                        const InkSegment line = StrokeLine(*o);
                        if (inReach(b->left)) {
                            AddLine(&right, line, tol);
                        } else if (inReach(b->right)) {
                            AddLine(&left, line, tol);
                        } else if (b->left < reachLeft && b->right >= reachRight) {
                            AddLine(&left, line, tol);
                            AddLine(&right, line, tol);
                        }
                    }
                }
                // The side with more lines decides: one beam on the left and two on the right give
                // 2 levels and duration 3. This recount replaces the single step taken above.
                const int32_t levels = int32_t(std::max(left.size(), right.size()));
                SetPayloadWord(stem, kStemDuration, std::max(0, 5 - levels));
                // Side 3 means that no beam reaches the stem from the left, 2 that at least one
                // does.
                SetPayloadWord(stem, kStemSide, left.empty() ? 3 : 2);
            } else if (beam) {
                // Finds the side the removed beam lay on, by which of its ends was near the stem.
                // A beam passing over the stem matches neither test.
                const bool onLeft = ib.right<sb.left + G, onRight = ib.left> sb.right - G;
                if (onLeft || onRight) {
                    int32_t b = 0;
                    for (const InkStroke* o = bar->firstStroke; o; o = o->next) {
                        if (o == stroke || o->link) continue;
                        for (int j = 0; j < o->itemCount && j < kMaxStrokeItems; j++) {
                            const StrokeItem* other = o->items[j];
                            if (!other || other->type != kBeamItem || other->right - other->left < 0.75 * d ||
                                !overlapsZone(*other))
                                continue;
                            // Counts the beams on the opposite side from the removed one, since
                            // these still bind the stem.
                            if (onLeft ? inReach(other->left) : inReach(other->right)) b++;
                        }
                    }
                    const int32_t now = PayloadWord(*stem, kStemDuration);
                    if (onLeft)
                        SetPayloadWord(stem, kStemSide, now >= 5 ? 3 : 2);
                    else
                        SetPayloadWord(stem, kStemSide, b == 0 ? 3 : 2);
                    // The stem may not become longer than the beams left on the other side allow:
                    // if the step above gave 4 but two beams remain there, the result is 3.
                    SetPayloadWord(stem, kStemDuration, std::min(now, std::max(0, 5 - b)));
                }
            }
            // Recorded so that a later removal can tell a beamed stem from a flagged one.
            if (beam) SetPayloadWord(stem, kStemAttachedKind, 1);
            if (flag && attach) {
                std::vector<InkSegment> flags;
                for (const InkStroke* o = bar->firstStroke; o; o = o->next) {
                    if (o->link) continue;
                    for (int j = 0; j < o->itemCount && j < kMaxStrokeItems; j++) {
                        const StrokeItem* f = o->items[j];
                        if (f && f->type == kFlagItem && f->right - f->left >= 0.2 * d && overlapsZone(*f) &&
                            inReach(f->left))
                            AddLine(&flags, StrokeLine(*o), tol);
                    }
                }
                // Recounted from the distinct flag lines that start near the stem, so a flag
                // traced over twice shortens it once.
                SetPayloadWord(stem, kStemDuration, std::max(0, 5 - int32_t(flags.size())));
            }
            // Compared with the duration on entry, so strokes whose stem ends up unchanged are not
            // typeset again.
            if (PayloadWord(*stem, kStemDuration) != D) MarkStrokeGroupChanged(bar, s);
        }
    }
}

// Lists the strokes that hold a raster and carry the id, at most 16 and each once; unused places
// stay -1, which marks the end of the list.
void CollectStrokeIdsByItemId(const InkBar& bar, int32_t ids[16], int32_t id) {
    for (int i = 0; i < 16; i++) ids[i] = -1;
    int n = 0;
    for (const InkStroke* s = bar.firstStroke; s && n < 16; s = s->next) {
        if (!s->raster.bits) continue;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++)
            if (s->items[i] && s->items[i]->id == id) {
                ids[n++] = s->id;
                break;
            }
    }
}

// Asks whether a known accidental leaves room for the kind the library proposes. The relation is
// not symmetric: an item with word 1 admits kind 2, but an item with word 2 refuses kind 1. Kind
// 0, no item, or an unknown word admits everything.
bool QueryKindMatchesItem(int32_t kind, const StrokeItem* item) {
    if (kind == 0 || !item) return true;
    if (item->type != kAccidentalItem) return false;
    if (!item->payload) return true;
    switch (PayloadWord(*item, 0)) {
    case 1: return kind == 1 || kind == 2 || kind == 6 || kind == 7;
    case 2: return kind == 2;
    case 3: return kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 6 || kind == 7;
    case 4: return kind == 4;
    case 5: return kind == 5;
    case 6: return kind == 6;
    case 7: return kind == 6 || kind == 7;
    default: return true;
    }
}

// ---- Symbols given by the user ----

namespace {

// A stroke already linked may be given a new symbol just when its link is of kind 10 or 11; other
// linked strokes are refused.
bool TakesSymbols(const InkStroke& s) {
    if (s.flags & kToolStrokeFlags) return false;
    return !s.link || s.link->kind == 10 || s.link->kind == 11;
}

void FreeLink(InkStroke* stroke) {
    if (!stroke->link) return;
    std::free(stroke->link->payload);
    std::free(stroke->link);
    stroke->link = nullptr;
}

// The type and payload words a palette code gives an item.
void GiveCode(StrokeItem* item, int32_t code, bool makePayload) {
    // Code and type are the same unless a branch below says otherwise, and -1 leaves a word as it
    // is. Code 40 becomes an articulation with word 0 = 1 << 2 = 4; code 53 keeps its type and
    // puts 2 in word 1.
    int32_t type = code, word0 = -1, word1 = -1;
    if (code == 1 || code == 2 || code == 27 || code == 28)
        word0 = code == 1 ? 0 : code == 2 ? 1 : code == 27 ? 3 : 16;
    if (code == kSlurItem) word0 = 0;
    if (code == 25 || code == 26) type = kHairpinItem, word0 = code - 25;
    if (code >= 31 && code <= 37) type = kAccidentalItem, word0 = code - 30;
    if (code >= 38 && code <= 44) type = kArticulationItem, word0 = 1 << (code - 38);
    if (code >= 45 && code <= 50) type = kMarkItem, word0 = code - 44;
    if (code >= 51 && code <= 58) word1 = code - 51;
    // The size must be read before the type changes, because it is looked up by type. A payload of
    // equal size is kept, and its remaining words, such as the box, survive the change.
    const int32_t oldSize = item->payload ? ItemPayloadSize(item->type) : 0;
    item->type = type;
    const int32_t size = ItemPayloadSize(type);
    if (item->payload && oldSize != size) {
        // Another payload shape: start a fresh one rather than read past it.
        std::free(item->payload);
        item->payload = nullptr;
        makePayload = true;
    }
    if (!item->payload && makePayload) MakePayload(item, type);
    if (word0 >= 0) SetPayloadWord(item, 0, word0);
    if (word1 >= 0) SetPayloadWord(item, 1, word1);
}

}  // namespace

// Three ways: a text symbol goes to the hook and counts as done even when none is set; a negative
// itemIndex replaces the stroke's items and link with one new item; otherwise the item at that
// index is retyped within its class.
bool ApplyStrokeItemSymbol(InkBar* bar, InkStroke* stroke, int32_t code, int32_t groupId, int itemIndex) {
    if (MapItemTypeToSymbolCode(code) != kNoSymbolCode) {
        if (gItemHooks.linkTextSymbolStroke) gItemHooks.linkTextSymbolStroke(bar, stroke, code);
        return true;
    }
    if (!TakesSymbols(*stroke)) return false;
    StrokeItem* item = nullptr;
    const bool fresh = itemIndex < 0;
    if (fresh) {
        // Id and memory are obtained before the old items are freed, so a failed allocation leaves
        // the stroke as it was.
        const int32_t id = groupId ? groupId : NextItemId(bar);
        item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
        if (!item) return false;
        FreeStrokeItems(stroke);
        FreeLink(stroke);
        // Both amounts are set to the point count, so the single item covers the full stroke and
        // has a share of 1 in the coverage weight.
        item->coverage = int32_t(stroke->pointCount);
        stroke->inkAmount = int32_t(stroke->pointCount);
        item->id = id;
    } else {
        if (itemIndex >= stroke->itemCount || itemIndex >= kMaxStrokeItems || !stroke->items[itemIndex])
            return false;
        item = stroke->items[itemIndex];
        if (!IsSameItemClass(item->type, code)) return false;
    }
    GiveCode(item, code, fresh);
    if (fresh) stroke->items[stroke->itemCount++] = item;
    // Recognised without confirmed is the state RefreshLinkedFrom looks for, so the new symbol can
    // still be confirmed with its group.
    stroke->flags =
        uint16_t((stroke->flags & ~kStrokeGroupConfirmed) | kStrokeItemsGiven | kStrokeRecognised);
    // With -1 nothing moves; the call fills the item and payload boxes from the stroke. It must
    // follow the insertion, since it returns at once for a stroke without items.
    if (fresh) FitStrokeIntoHeight(stroke, -1);
    return true;
}

// Applies a palette code to the selected strokes of the bar. Items of the same class are retyped
// in place, and otherwise the stroke may get a new item. The result covers item changes; strokes
// handed over as text symbols do not set it.
bool RetypeStrokesOfBar(InkBar* bar, int32_t code, bool keepItems) {
    const bool symbol = MapItemTypeToSymbolCode(code) != kNoSymbolCode;
    int32_t nextGroup = NextItemId(bar);
    bool changed = false;
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
        if (!(s->flags & kStrokeSelected) || !TakesSymbols(*s)) continue;
        if (symbol) {
            // A symbol over a stroke kept as it is only re-makes a text symbol.
            if ((keepItems || (s->flags & kStrokeSingleSymbol)) && !s->link) continue;
            ApplyStrokeItemSymbol(bar, s, code, 0, -1);
            continue;
        }
        bool hasClass = false;
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++)
            if (s->items[i] && IsSameItemClass(s->items[i]->type, code)) {
                hasClass = true;
                changed |= ApplyStrokeItemSymbol(bar, s, code, 0, i);
            }
        // Strokes without a matching item are replaced outright unless keepItems or the
        // single-symbol flag protects them. Each takes the next id, so with 12 as the first, three
        // strokes become groups 12, 13 and 14.
        if (!hasClass && !keepItems && !(s->flags & kStrokeSingleSymbol))
            changed |= ApplyStrokeItemSymbol(bar, s, code, nextGroup++, -1);
    }
    return changed;
}
