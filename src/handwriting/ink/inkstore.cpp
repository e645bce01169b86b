// inkstore.cpp: the parts' bar lists, the bars' stroke lists and the records
// they own.
#include "handwriting/ink/inkstore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "handwriting/ink/inkediting.h"

// Stores the ink as a chain of bars per part and a chain of strokes per bar, doubly linked so that
// walks can go either way, and allocates, copies, relinks and frees these records. A bar's
// committedStroke divides its strokes: those after it are provisional, and the next AppendStroke
// throws them away unless the caller has moved the mark forward. A stroke owns its points, items,
// link and raster, and FreeStroke releases them together. Bar walks and chain changes hold
// InkStoreMutex and call one another while holding it, which works because a Win32 mutex can be
// taken again by the thread that owns it.
HANDLE InkStoreMutex = nullptr;
int32_t CurrentInkPart = -1;
// Both id counters start at 1 because FindBarById and FindStrokeById treat id 0 as "no id".
int32_t NextInkBarId = 1;
int32_t NextInkStrokeId = 1;
uint8_t PenWidthSetting = kDefaultPenWidth;
int32_t CurrentTool = kPenTool;

namespace {

InkStoreHooks gStoreHooks;

// Turns a part number, or the kCurrentInkPart placeholder, into its track. With no current part
// the placeholder resolves to -1 and so to null. With TrackCount 3, parts 0 to 2 resolve and 3
// gives null.
NoteTrack* ResolvePart(int32_t part) {
    if (part == kCurrentInkPart) part = CurrentInkPart;
    if (part < 0 || part >= std::min<int32_t>(TrackCount, kMaxInkParts)) return nullptr;
    return &NoteTracks[part];
}

InkBar* CurrentBarOfCurrentPart() {
    NoteTrack* track = ResolvePart(kCurrentInkPart);
    return track ? track->currentBar : nullptr;
}

// Null can mean "nothing to copy" or "out of memory"; a caller that has to tell them apart checks
// the source and size itself, as CopyStroke does for payloads.
void* CopyBlock(const void* source, int32_t bytes) {
    if (!source || bytes <= 0) return nullptr;
    void* copy = std::malloc(size_t(bytes));
    if (copy) std::memcpy(copy, source, size_t(bytes));
    return copy;
}

// A deep copy of the stroke's items and link; the copy has no raster and no
// neighbours. Null when memory runs out.
InkStroke* CopyStroke(const InkStroke& source) {
    auto* copy = static_cast<InkStroke*>(std::calloc(1, sizeof(InkStroke)));
    if (!copy) return nullptr;
    *copy = source;
    // The assignment above also copied the source's pointers. Every owned one must be cleared
    // before anything can fail, or FreeStroke(copy) would free the source's memory.
    copy->points = nullptr;
    copy->itemCount = 0;
    std::fill(std::begin(copy->items), std::end(copy->items), nullptr);
    copy->raster = StrokeRaster{};
    copy->link = nullptr;
    copy->next = copy->previous = nullptr;
    bool whole = true;
    if (source.pointCount) {
        copy->points =
            static_cast<InkPoint*>(CopyBlock(source.points, int32_t(source.pointCount * sizeof(InkPoint))));
        whole = copy->points != nullptr;
    }
    // itemCount grows only as items are attached, so on failure FreeStroke sees exactly the items
    // made so far. A null item in the source makes the whole copy fail.
    for (int i = 0; whole && i < source.itemCount && i < kMaxStrokeItems; i++) {
        const StrokeItem* item = source.items[i];
        auto* itemCopy = static_cast<StrokeItem*>(CopyBlock(item, sizeof(StrokeItem)));
        if (!itemCopy) {
            whole = false;
            break;
        }
        // Until this line the copied item still holds the source's payload pointer, so it must be
        // replaced before the item is attached to the stroke.
        itemCopy->payload = CopyBlock(item->payload, ItemPayloadSize(item->type));
        copy->items[copy->itemCount++] = itemCopy;
        // An item type with payload size 0 rightly ends up with a null payload; only a missing
        // copy of a payload that has a size counts as a failure.
        if (item->payload && ItemPayloadSize(item->type) > 0 && !itemCopy->payload) whole = false;
    }
    if (whole && source.link) {
        copy->link = static_cast<StrokeLink*>(CopyBlock(source.link, sizeof(StrokeLink)));
        if (copy->link) {
            copy->link->payload = CopyBlock(source.link->payload, StrokeLinkPayloadSize(source.link->kind));
            if (source.link->payload && StrokeLinkPayloadSize(source.link->kind) > 0 && !copy->link->payload)
                whole = false;
        } else {
            whole = false;
        }
    }
    if (!whole) {
        FreeStroke(copy);
        return nullptr;
    }
    return copy;
}

// Sets the chain ends but leaves committedStroke alone, so the stroke stays provisional until a
// caller moves the mark.
void LinkAsLastStroke(InkBar* bar, InkStroke* stroke) {
    stroke->previous = bar->lastStroke;
    stroke->next = nullptr;
    if (bar->lastStroke) {
        bar->lastStroke->next = stroke;
    } else {
        bar->firstStroke = stroke;
    }
    bar->lastStroke = stroke;
}

bool IsHeaderStroke(const InkStroke& stroke) { return stroke.link && stroke.link->header; }

// The left-most x of the bar's committed ink apart from its header and its
// barlines; false when there is none.
bool MusicInkLeft(const InkBar& bar, int32_t* left) {
    // found marks whether *left holds a value yet. It is written only when a point counts, so the
    // caller's value stands when the result is false.
    bool found = false;
    for (const InkStroke* s = bar.firstStroke; s; s = s->next) {
        if (!IsHeaderStroke(*s) && !(s->link && s->link->kind == kBarlineLink)) {
            for (uint32_t i = 0; i < s->pointCount; i++) {
                // Points whose x is kPenLiftX are markers, not positions, and must not take part
                // in the minimum.
                if (s->points[i].x == kPenLiftX) continue;
                *left = found ? std::min(*left, s->points[i].x) : s->points[i].x;
                found = true;
            }
        }
        // Checked after the stroke has been measured, so the committed stroke itself is included
        // and the provisional ones after it are not.
        if (s == bar.committedStroke) break;
    }
    return found;
}

// Moves a stroke's points and item boxes (with the payloads' box copies) by dx.
void ShiftStrokeX(InkStroke* stroke, int32_t dx) {
    // Markers keep their exact x, because a shifted marker would be read as an ordinary point.
    for (uint32_t i = 0; i < stroke->pointCount; i++)
        if (stroke->points[i].x != kPenLiftX) stroke->points[i].x += dx;
    for (int i = 0; i < stroke->itemCount; i++) {
        StrokeItem* item = stroke->items[i];
        item->left += dx;
        item->right += dx;
        // A negative offset means this payload type carries no copy of the box. Otherwise the copy
        // is rewritten from the item, in the order left, top, right, bottom, so the two stay
        // equal.
        const int32_t boxAt = ItemPayloadBoxOffset(item->type);
        if (item->payload && boxAt >= 0) {
            const int32_t box[4] = {item->left, item->top, item->right, item->bottom};
            std::memcpy(static_cast<uint8_t*>(item->payload) + boxAt, box, sizeof box);
        }
    }
}

}  // namespace

// ---- The mutex ---------------------------------------------------------------

bool CreateInkStoreMutex() {
    // Calling this again keeps the existing mutex and returns true. The mutex starts out unowned.
    if (!InkStoreMutex) InkStoreMutex = CreateMutexW(nullptr, FALSE, nullptr);
    return InkStoreMutex != nullptr;
}

// Until the mutex exists the lock does nothing and the walks run unguarded. held_ makes the
// destructor release only what was acquired here, so nested locks stay balanced.
InkStoreLock::InkStoreLock()
    : held_(InkStoreMutex && WaitForSingleObject(InkStoreMutex, INFINITE) == WAIT_OBJECT_0) {}

InkStoreLock::~InkStoreLock() {
    if (held_) ReleaseMutex(InkStoreMutex);
}

void SetInkStoreHooks(const InkStoreHooks& hooks) { gStoreHooks = hooks; }
InkStoreHooks GetInkStoreHooks() { return gStoreHooks; }

// ---- Parts and bars ----------------------------------------------------------

int32_t InkPartCount() { return std::min<int32_t>(TrackCount, kMaxInkParts); }

NoteTrack* InkPartAt(int32_t part) { return ResolvePart(part); }

// A bar that isn't in the part, or a null one, gives the number of bars: in a part of three bars,
// the second gives 1 and a stranger gives 3. An unknown part gives 0, the same as its first bar
// would.
int32_t GetBarIndex(int32_t part, const InkBar* bar) {
    InkStoreLock lock;
    NoteTrack* track = ResolvePart(part);
    if (!track) return 0;
    int32_t index = 0;
    for (const InkBar* b = track->firstBar; b && b != bar; b = b->next) index++;
    return index;
}

// Index 0 is the first bar; a negative index or one past the end gives null.
InkBar* GetBarAtIndex(int32_t part, int32_t index) {
    InkStoreLock lock;
    NoteTrack* track = ResolvePart(part);
    if (!track || index < 0) return nullptr;
    InkBar* bar = track->firstBar;
    while (bar && index-- > 0) bar = bar->next;
    return bar;
}

// Positive steps go to later bars, negative ones to earlier bars, and running off either end gives
// null. At most one of the two loops runs.
InkBar* StepBars(InkBar* bar, int32_t steps) {
    InkStoreLock lock;
    while (bar && steps > 0) bar = bar->next, steps--;
    while (bar && steps < 0) bar = bar->previous, steps++;
    return bar;
}

InkBar* FindBarById(int32_t part, int32_t id) {
    InkStoreLock lock;
    NoteTrack* track = ResolvePart(part);
    if (!track || id == 0) return nullptr;
    for (InkBar* bar = track->firstBar; bar; bar = bar->next)
        if (bar->id == id) return bar;
    return nullptr;
}

int32_t FindPartOfBar(const InkBar* bar) {
    if (!bar) return -1;
    InkStoreLock lock;
    // The current bar is tried first, which spares the walk through every part when it is the one
    // asked for.
    NoteTrack* current = ResolvePart(kCurrentInkPart);
    if (current && current->currentBar == bar) return CurrentInkPart;
    const int32_t parts = std::min<int32_t>(TrackCount, kMaxInkParts);
    for (int32_t part = 0; part < parts; part++)
        for (const InkBar* b = NoteTracks[part].firstBar; b; b = b->next)
            if (b == bar) return part;
    return -1;
}

bool IsFirstInkBar(const InkBar* bar) {
    if (!bar) bar = CurrentBarOfCurrentPart();
    return bar && !bar->previous;
}

// True for a bar with exactly one bar before it; a null bar stands for the current one.
bool IsSecondBar(const InkBar* bar) {
    if (!bar) bar = CurrentBarOfCurrentPart();
    return bar && bar->previous && !bar->previous->previous;
}

// Puts an empty bar before or after the reference; without one, at the front or the end of the
// part. A given reference must belong to the part, or the track's firstBar and lastBar won't
// follow the change. currentBar is not touched.
InkBar* InsertBar(InkBar* reference, bool before, int32_t part, bool needsRecognition, bool withBarline) {
    // The placeholder is replaced here because placeBarlineTemplate is handed the part number
    // further down.
    if (part == kCurrentInkPart) part = CurrentInkPart;
    NoteTrack* track = ResolvePart(part);
    if (!track) return nullptr;
    auto* bar = static_cast<InkBar*>(std::calloc(1, sizeof(InkBar)));
    if (!bar) return nullptr;
    {
        InkStoreLock lock;
        if (!reference) reference = before ? track->firstBar : track->lastBar;
        if (!reference) {
            track->firstBar = track->lastBar = bar;
        } else if (before) {
            bar->previous = reference->previous;
            bar->next = reference;
            // The old neighbour is reached through reference->previous, so it must be relinked
            // before the next line overwrites that pointer.
            if (reference->previous) reference->previous->next = bar;
            reference->previous = bar;
            if (track->firstBar == reference) track->firstBar = bar;
        } else {
            bar->next = reference->next;
            bar->previous = reference;
            if (reference->next) reference->next->previous = bar;
            reference->next = bar;
            if (track->lastBar == reference) track->lastBar = bar;
        }
        bar->width = kNewInkBarWidth;
        // The staff count comes from the bar before, else from the bar after, else it is 1. This
        // needs the links above to be in place.
        bar->staffCount = bar->previous ? bar->previous->staffCount : bar->next ? bar->next->staffCount : 1;
        bar->id = NextInkBarId++;
    }
    // The lock's scope has ended, so the hooks run without this function holding the mutex.
    if (withBarline && gStoreHooks.placeBarlineTemplate)
        gStoreHooks.placeBarlineTemplate(bar, part, bar->staffCount, kNewInkBarWidth);
    if (needsRecognition) {
        bar->flags |= kBarNeedsRecognition;
        // The first music bar's context is the header: a new header changes it.
        if (bar->previous && !bar->previous->previous && bar->next) {
            if (gStoreHooks.markBarDirty) {
                gStoreHooks.markBarDirty(bar->next);
            } else {
                bar->next->flags |= kBarNeedsRecognition;
            }
        }
    }
    return bar;
}

// The copy points at the source's neighbours, but they don't point back; the caller has to link it
// in. Recognised notes and extra data are not copied. With newIds false the bar and its strokes
// keep their ids, so the same id can then exist twice.
InkBar* CopyBar(const InkBar* bar, bool newIds, bool stripHeader) {
    if (!bar) return nullptr;
    InkStoreLock lock;
    auto* copy = static_cast<InkBar*>(std::calloc(1, sizeof(InkBar)));
    if (!copy) return nullptr;
    copy->staffCount = bar->staffCount;
    copy->width = bar->width;
    copy->flags = bar->flags;
    copy->id = newIds ? NextInkBarId++ : bar->id;
    copy->next = bar->next;
    copy->previous = bar->previous;

    int32_t shift = 0, left = 0;
    // Moves the remaining music left until it starts two staff spaces in, and never to the right.
    // If two staff spaces rounded to 20 and the music began at 300, the shift would be -280; music
    // beginning at 15 would stay put.
    if (stripHeader && MusicInkLeft(*bar, &left))
        shift = -std::max(0, left - int32_t(2 * kInkStaffSpace + 0.5));

    for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (stripHeader && IsHeaderStroke(*s)) continue;
        InkStroke* stroke = CopyStroke(*s);
        if (!stroke) {
            // FreeBarList frees everything reachable through next, so the borrowed links must go
            // first or the source's following bars would be freed too.
            copy->next = copy->previous = nullptr;
            FreeBarList(copy);
            return nullptr;
        }
        if (newIds) stroke->id = NextInkStrokeId++;
        LinkAsLastStroke(copy, stroke);
        // The mark ends on the last stroke copied, so strokes that were provisional in the source
        // are committed in the copy.
        copy->committedStroke = stroke;
    }
    if (shift != 0) {
        for (InkStroke* s = copy->firstStroke; s; s = s->next) ShiftStrokeX(s, shift);
        // shift is negative, so the bar gets narrower by as much as its ink moved.
        copy->width += shift;
    }
    return copy;
}

void FreeBarNotes(InkBar* bar) {
    for (InkBarNotes& staff : bar->notes) {
        for (int32_t i = 0; i < staff.count; i++) {
            TrackNote& note = staff.notes[i];
            FreeTrackItem(note.eventItem);
            for (int32_t r = 0; r < std::min(note.restCount, int32_t(kMaxRestItems)); r++)
                FreeTrackItem(note.restItems[r]);
        }
        std::free(staff.notes);
        // Clearing the record drops the freed pointers, so a second call finds nothing to free.
        staff = InkBarNotes{};
    }
    std::free(bar->extra.bytes);
    bar->extra = ExtraScoreData{};
}

// Frees this bar and every bar after it. The track's own pointers are not updated;
// ReleaseInkPartBars does that for a whole part.
void FreeBarList(InkBar* bar) {
    InkStoreLock lock;
    // The bar before is cut off only if it really points here. An unlinked copy from CopyBar
    // borrows its previous pointer, and that chain must stay whole.
    if (bar && bar->previous && bar->previous->next == bar) bar->previous->next = nullptr;
    while (bar) {
        InkBar* next = bar->next;
        DeleteStrokesAfter(nullptr, bar, false);
        FreeBarNotes(bar);
        std::free(bar);
        bar = next;
    }
}

void ReleaseInkPartBars(NoteTrack& track) {
    InkStoreLock lock;
    FreeBarList(track.firstBar);
    track.firstBar = track.lastBar = track.currentBar = nullptr;
}

// ---- Strokes -----------------------------------------------------------------

bool AppendStroke(uint32_t n, InkBar* bar, bool plain) {
    // Adds a stroke with n zeroed points for the caller to fill in, numbered and placed last but
    // not committed.
    InkStoreLock lock;
    if (!bar) bar = CurrentBarOfCurrentPart();
    if (!bar) return false;
    if (bar->firstStroke && bar->lastStroke != bar->committedStroke)
        DeleteStrokesAfter(bar->committedStroke, bar, false);
    // Tested after the provisional strokes are dropped, so a call with n = 0 returns false yet
    // still discards them.
    if (n == 0) return false;
    auto* stroke = static_cast<InkStroke*>(std::calloc(1, sizeof(InkStroke)));
    auto* points = static_cast<InkPoint*>(std::calloc(n, sizeof(InkPoint)));
    if (!stroke || !points) {
        std::free(stroke);
        std::free(points);
        return false;
    }
    stroke->points = points;
    stroke->pointCount = n;
    stroke->penWidth = PenWidthSetting;
    if (!plain) {
        // The eraser replaces the pen width as well as setting a flag; the other two tools keep
        // PenWidthSetting. A plain stroke gets no tool flag whatever the tool.
        if (CurrentTool == kEraserTool) {
            stroke->flags |= kStrokeEraser;
            stroke->penWidth = kEraserPenWidth;
        } else if (CurrentTool == kRedInkTool) {
            stroke->flags |= kStrokeRedInk;
        } else if (CurrentTool == kTemplateInkTool) {
            stroke->flags |= kStrokeTemplateInk;
        }
    }
    stroke->id = NextInkStrokeId++;
    LinkAsLastStroke(bar, stroke);
    return true;
}

// Removes strokes from the newest back to the mark, which itself stays. A null mark empties the
// bar, and so does a mark that is not in it.
void DeleteStrokesAfter(InkStroke* mark, InkBar* bar, bool keepUndoHeld) {
    InkStoreLock lock;
    if (!bar) bar = CurrentBarOfCurrentPart();
    if (!bar) return;
    bool committedGone = false;
    while (bar->lastStroke && bar->lastStroke != mark) {
        InkStroke* stroke = bar->lastStroke;
        bar->lastStroke = stroke->previous;
        if (bar->lastStroke) bar->lastStroke->next = nullptr;
        // With strokes A, B, C, D, C committed and A as the mark, D, C and B go and A becomes the
        // committed stroke. A mark newer than C would leave C committed.
        if (stroke == bar->committedStroke) committedGone = true;
        stroke->next = stroke->previous = nullptr;
        // With keepUndoHeld, a stroke flagged kStrokeUndoHeld is only unlinked and stays
        // allocated; its links were cleared above so it can't lead to freed neighbours.
        if (!(keepUndoHeld && (stroke->flags & kStrokeUndoHeld))) FreeStroke(stroke);
    }
    // A mark older than the committed stroke takes its place rather than
    // leaving the bar pointing at a freed stroke.
    if (committedGone) bar->committedStroke = mark;
    if (!bar->lastStroke) bar->firstStroke = bar->committedStroke = nullptr;
}

// Takes the stroke out without freeing it, so the caller owns it afterwards. If it was the
// committed stroke, the mark steps back to the next older one.
void UnlinkStroke(InkBar* bar, InkStroke* stroke) {
    InkStoreLock lock;
    if (bar->committedStroke == stroke) bar->committedStroke = stroke->previous;
    if (bar->firstStroke == stroke) bar->firstStroke = stroke->next;
    if (bar->lastStroke == stroke) bar->lastStroke = stroke->previous;
    if (stroke->previous) stroke->previous->next = stroke->next;
    if (stroke->next) stroke->next->previous = stroke->previous;
    stroke->next = stroke->previous = nullptr;
}

int32_t GetStrokeLinkFlags(const InkStroke& stroke) {
    int32_t flags = 0;
    if (stroke.link) {
        if (stroke.link->kind == kTimeSignatureLink) flags = 2;
        if (stroke.link->kind == kKeySignatureLink) flags = 4;
        if (stroke.link->kind == kBarlineLink && stroke.link->payload) {
            // The payload is read as raw bytes at fixed offsets; memcpy avoids relying on its
            // alignment.
            const auto* record = static_cast<const uint8_t*>(stroke.link->payload);
            int32_t style = 0, repeat = 0;
            std::memcpy(&style, record + kBarlineStyleAt, 4);
            std::memcpy(&repeat, record + kBarlineRepeatAt, 4);
            // Repeat 1 takes precedence over the style: repeat 1 with style 5 gives 16, repeat 0
            // with style 5 gives 32. Style 0 gives 16 only when the ending byte is set.
            if (repeat == 1 || (style == 0 && record[kBarlineEndingAt] != 0)) flags = 16;
            if (repeat != 1 && style == 5) flags = 32;
        }
    }
    const StrokeItem* principal = PrincipalItem(stroke);
    // Or-ed in, so a key signature item counts even on a stroke without a link, and a time
    // signature link with such an item gives 6.
    if (principal && principal->type == kKeySignatureItem) flags |= 4;
    return flags;
}

InkStroke* FindStrokeById(InkBar* bar, int32_t id) {
    if (id == 0) return nullptr;
    InkStoreLock lock;
    if (!bar) bar = CurrentBarOfCurrentPart();
    if (!bar) return nullptr;
    // Starts at the committed stroke and goes back, so provisional strokes are not found and,
    // among equal ids, the newest committed one wins.
    for (InkStroke* s = bar->committedStroke; s; s = s->previous)
        if (s->id == id) return s;
    return nullptr;
}

// Doesn't touch the neighbours or the bar, so a stroke in a chain must be unlinked first. Null is
// accepted.
void FreeStroke(InkStroke* stroke) {
    if (!stroke) return;
    // Every way a stroke dies passes here: the last written stroke never dangles.
    if (stroke == LastWrittenStroke) LastWrittenStroke = nullptr;
    for (int i = 0; i < stroke->itemCount && i < kMaxStrokeItems; i++) {
        if (!stroke->items[i]) continue;
        std::free(stroke->items[i]->payload);
        std::free(stroke->items[i]);
    }
    if (stroke->link) {
        std::free(stroke->link->payload);
        std::free(stroke->link);
    }
    FreeStrokeRaster(&stroke->raster);
    std::free(stroke->points);
    std::free(stroke);
}

// ---- Rasters -----------------------------------------------------------------

int32_t InkRasterRowBytes(int32_t width) { return (width + 31) / 32 * 4; }

bool AllocateStrokeRaster(StrokeRaster* raster, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Computed in 64 bits so that edges far apart can't overflow before the range check. A
    // rejected size leaves the old raster as it was.
    const int64_t width = int64_t(right) - left, height = int64_t(bottom) - top;
    if (width < 1 || width > kMaxStrokeRasterWidth || height < 1 || height > kMaxStrokeRasterHeight)
        return false;
    const int32_t rowBytes = InkRasterRowBytes(int32_t(width));
    const size_t bytes = size_t(rowBytes) * size_t(height);
    // Row bytes are compared, not widths, so widths 33 and 64 can share a buffer of the same
    // height. It is cleared either way.
    const bool sameSize =
        raster->bits && raster->rowBytes == rowBytes && raster->bottom - raster->top == height;
    if (sameSize) {
        std::memset(raster->bits, 0, bytes);
    } else {
        FreeStrokeRaster(raster);
        raster->bits = static_cast<uint8_t*>(std::calloc(bytes, 1));
        // The old bits are already gone here, so on failure the raster is left empty.
        if (!raster->bits) return false;
    }
    raster->left = left;
    raster->top = top;
    raster->right = right;
    raster->bottom = bottom;
    raster->rowBytes = rowBytes;
    return true;
}

void FreeStrokeRaster(StrokeRaster* raster) {
    std::free(raster->bits);
    *raster = StrokeRaster{};
}

bool AllocateBitPlanes(BitPlanes* planes, int32_t width, int32_t height, int32_t count) {
    if (width < 1 || height < 1 || count < 1 || count > 2) return false;
    const size_t bytes = size_t(InkRasterRowBytes(width)) * size_t(height);
    // Planes of the same size and number are reused after clearing. Testing the first plane is
    // enough, because a failed allocation frees both and resets the record.
    if (planes->width == width && planes->height == height && planes->count == count && planes->planes[0]) {
        for (int32_t i = 0; i < count; i++) std::memset(planes->planes[i], 0, bytes);
        return true;
    }
    FreeBitPlanes(planes);
    for (int32_t i = 0; i < count; i++) {
        planes->planes[i] = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (!planes->planes[i]) {
            FreeBitPlanes(planes);
            return false;
        }
    }
    planes->width = width;
    planes->height = height;
    planes->count = count;
    return true;
}

void FreeBitPlanes(BitPlanes* planes) {
    std::free(planes->planes[0]);
    std::free(planes->planes[1]);
    *planes = BitPlanes{};
}
