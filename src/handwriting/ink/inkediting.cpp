// inkediting.cpp: committing, selecting and editing ink (inkediting.h).
#include "handwriting/ink/inkediting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/itemlinks.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/ink/strokesearch.h"

// Points of the stroke being written. LiveStroke.points aliases this array instead of owning a
// copy, so LiveStroke must not be freed like a bar's stroke, and its count has to be renewed
// through InitLiveStroke whenever LivePointCount changes.
InkPoint LivePoints[kLivePointCapacity];
uint32_t LivePointCount = 0;
InkStroke LiveStroke{};
// Borrowed pointer to the last piece CommitLiveStroke appended; the bar owns the stroke.
InkStroke* LastWrittenStroke = nullptr;
InkBar* SelectionFirstBar = nullptr;
InkBar* SelectionLastBar = nullptr;
// Set by SelectAtPoint when the picked symbol is one that can be dragged, with its variant kept
// beside it. ClearStrokeSelection disarms it unless it is told to keep the current part.
uint8_t SymbolDragArmed = 0;
int32_t SymbolDragVariant = 0;
// Measured in the part's x, not the bar's: OpenSpaceInBar subtracts the bar's x to find the cut.
int32_t InsertSpaceX = 0;

namespace {

InkEditHooks gHooks;

const int32_t kDefaultClefVariant = 9;
const int32_t kPlainBarlineStyle = 3;
const uint16_t kTranscribedNot = kStrokeRedInk | kStrokeTemplateInk;
// A lasso weighs a stroke's ink by its length, looked at every this many
// ink units: a committed stroke keeps only its corners, so a stem is two
// points, and a head written round its lower end would lasso it whole.
const int32_t kLassoSampleStep = 4;

NoteTrack* CurrentPart() { return InkPartAt(kCurrentInkPart); }
InkBar* CurrentBar() {
    NoteTrack* track = CurrentPart();
    return track ? track->currentBar : nullptr;
}
int32_t BarXOf(const InkBar* bar) {
    InkPoint at{};
    GetBarX(&at, kCurrentInkPart, bar);
    return at.x;
}
bool IsHeaderLinked(const InkStroke& s) { return s.link && s.link->header; }
bool IsLinkKind(const InkStroke& s, int32_t kind) { return s.link && s.link->kind == kind; }
// Clefs count as signatures here but barlines do not. BarHasSignatureStroke uses a narrower test
// of its own that leaves clefs out.
bool IsSignatureLink(const InkStroke& s) {
    return s.link && (s.link->kind == kClefLink || s.link->kind == kTimeSignatureLink ||
                      s.link->kind == kKeySignatureLink);
}
// Returns 0 both for a stroke that is no barline and for a barline without payload, so callers
// that compare with kPlainBarlineStyle must check the link kind first.
int32_t BarlineStyle(const InkStroke& s) {
    if (!IsLinkKind(s, kBarlineLink) || !s.link->payload) return 0;
    int32_t style = 0;
    std::memcpy(&style, static_cast<const uint8_t*>(s.link->payload) + kBarlineStyleAt, 4);
    return style;
}
int32_t Variant(const InkStroke& s) { return gHooks.symbolVariant ? gHooks.symbolVariant(s) : 0; }
int32_t Ordinal(InkBar* bar, InkStroke* s) {
    return gHooks.symbolOrdinalInBar ? gHooks.symbolOrdinalInBar(bar, s) : 0;
}
void Call(void (*hook)()) {
    if (hook) hook();
}

// A header symbol's link box follows the selection (the ordinal it returns is not needed).
void RefreshHeaderSymbol(InkBar* bar, InkStroke* s) {
    if (IsSignatureLink(*s) && IsFirstInkBar(bar)) Ordinal(bar, s);
}
void Select(InkBar* bar, InkStroke* s) {
    s->flags |= kStrokeSelected;
    RefreshHeaderSymbol(bar, s);
}

// Marks the bars after a removed stroke whose attributes it defined.
void MarkAttributesOf(InkBar* bar, const InkStroke& s) {
    // The flags come from the stroke's link, so this has to run before the stroke is unlinked or
    // freed. Flags of 0x12, for example, mark the columns with 0x12 and the bars with 0x02.
    const int32_t what = GetStrokeLinkFlags(s);
    if (what & 0x10) MarkColumnsDirtyFrom(bar, what, 0);
    if (what & 0x0F) MarkBarsDirtyFrom(bar, what & 0x0F);
}

// The selected stroke's pen-widened box at the bar's x.
InkBox WidenedBox(const InkStroke& s, int32_t barX) {
    return GetStrokeBounds(s.points, s.pointCount, barX, 0, s.penWidth);
}

// Copies a stroke with its items and link; null when memory runs out.
InkStroke* DuplicateStroke(const InkStroke& s, int32_t staff) {
    // Zeroed memory leaves the list pointers, items and link null, so a copy abandoned halfway can
    // be handed to FreeStroke.
    auto* copy = static_cast<InkStroke*>(std::calloc(1, sizeof(InkStroke)));
    if (!copy) return nullptr;
    copy->penWidth = s.penWidth;
    copy->kind = s.kind;
    copy->flags = s.flags;
    copy->inkAmount = s.inkAmount;
    // Room for at least one point is requested, so that a null result means memory ran out and not
    // merely that the stroke is empty.
    copy->points = static_cast<InkPoint*>(std::calloc(std::max<uint32_t>(s.pointCount, 1), sizeof(InkPoint)));
    if (!copy->points) {
        std::free(copy);
        return nullptr;
    }
    if (s.pointCount) std::memcpy(copy->points, s.points, s.pointCount * sizeof(InkPoint));
    copy->pointCount = s.pointCount;
    bool ok = CopyStrokeItems(copy, s, staff, false);
    if (ok && s.link) {
        copy->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
        ok = copy->link != nullptr;
        if (ok) {
            *copy->link = *s.link;
            // The struct copy above also copied the payload pointer. It is cleared before anything
            // can fail, otherwise freeing the unfinished copy would reach the original's payload.
            copy->link->payload = nullptr;
            const int32_t bytes = StrokeLinkPayloadSize(s.link->kind);
            if (s.link->payload && bytes > 0) {
                copy->link->payload = std::malloc(size_t(bytes));
                ok = copy->link->payload != nullptr;
                if (ok) std::memcpy(copy->link->payload, s.link->payload, size_t(bytes));
            }
        }
    }
    if (!ok) {
        FreeStroke(copy);
        return nullptr;
    }
    // The id is drawn only after every allocation succeeded, so a failed copy uses none up.
    copy->id = NextInkStrokeId++;
    return copy;
}

// The new stroke becomes both the last and the committed one. Strokes already standing behind the
// committed stroke would be committed along with it, so the caller removes those first.
void AppendCommitted(InkBar* bar, InkStroke* s) {
    s->previous = bar->lastStroke;
    s->next = nullptr;
    if (bar->lastStroke)
        bar->lastStroke->next = s;
    else
        bar->firstStroke = s;
    bar->lastStroke = s;
    bar->committedStroke = s;
}

// Payloads are untyped bytes and the offset counts bytes; memcpy reads the word without relying on
// alignment or on a payload type.
int32_t ReadWord(const void* payload, int32_t at) {
    int32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(payload) + at, 4);
    return v;
}
void WriteWord(void* payload, int32_t at, int32_t v) {
    std::memcpy(static_cast<uint8_t*>(payload) + at, &v, 4);
}

// Opening space: the stroke's part right of the cut moves right by w; its
// items grow with it, a slur's apex keeping its place between its ends.
void StretchStroke(InkStroke* s, int32_t cut, int32_t w) {
    // A pen lift is marked by a special x value. Shifting it would turn the gap into an ordinary
    // point and join the two pieces of the stroke.
    for (uint32_t i = 0; i < s->pointCount; i++)
        if (s->points[i].x != kPenLiftX && s->points[i].x >= cut) s->points[i].x += w;
    for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
        StrokeItem* item = s->items[i];
        if (!item) continue;
        item->right += w;
        const int32_t boxAt = ItemPayloadBoxOffset(item->type);
        if (!item->payload || boxAt < 0) continue;
        WriteWord(item->payload, boxAt + 8, item->right);
        if (item->type == 12) {
            WriteWord(item->payload, 12, ReadWord(item->payload, 12) + w);
        } else if (item->type == 13 || item->type == 22 || item->type == 23) {
            // The middle keeps its proportion between the ends. With start 100, middle 150, end
            // 200 and w = 60, the end becomes 260 and the middle 100 + 50 * 160 / 100 = 180, still
            // halfway. The span is at least 1 so that equal ends do not divide by zero.
            const int32_t start = ReadWord(item->payload, 4), end = ReadWord(item->payload, 20);
            const int32_t middle = ReadWord(item->payload, 12);
            const int64_t span = std::max<int64_t>(1, int64_t(end) - start);
            WriteWord(item->payload, 20, end + w);
            WriteWord(item->payload, 12, int32_t(start + (int64_t(middle) - start) * (span + w) / span));
        }
    }
}

}  // namespace

void SetInkEditHooks(const InkEditHooks& hooks) { gHooks = hooks; }
InkEditHooks GetInkEditHooks() { return gHooks; }

// ---- The live stroke ----------------------------------------------------------

void AddLivePoint(int32_t x, int32_t y) {
    if (LivePointCount > 0 && LivePoints[LivePointCount - 1].x == x && LivePoints[LivePointCount - 1].y == y)
        return;
    if (LivePointCount == kLivePointCapacity) LivePointCount--;
    LivePoints[LivePointCount++] = {x, y};
    InitLiveStroke(&LiveStroke);
}

void ClearLiveStroke() {
    // The count goes to zero first because InitLiveStroke copies it into the stroke.
    LivePointCount = 0;
    InitLiveStroke(&LiveStroke);
}

// Builds a stroke that borrows LivePoints and takes its flag and width from the current tool.
// Whatever the struct held is overwritten without being freed, so it must not be used on a stroke
// that owns points, items or a link.
void InitLiveStroke(InkStroke* stroke) {
    *stroke = InkStroke{};
    stroke->points = LivePoints;
    stroke->pointCount = LivePointCount;
    if (CurrentTool == kEraserTool) stroke->flags = kStrokeEraser;
    if (CurrentTool == kRedInkTool) stroke->flags = kStrokeRedInk;
    if (CurrentTool == kTemplateInkTool) stroke->flags = kStrokeTemplateInk;
    stroke->penWidth = CurrentTool == kEraserTool ? kEraserPenWidth : PenWidthSetting;
}

// Simplifies the written stroke, finds its cut points and appends each piece to the current bar as
// a committed stroke of its own. If a piece cannot be appended the result is false, while the
// pieces before it stay in the bar and first and last already name them.
bool CommitLiveStroke(InkStroke** first, InkStroke** last) {
    *first = *last = nullptr;
    if (LivePointCount == 0 || !CurrentBar()) return false;
    // Simplified on a copy: the buffer stays as written until the caller clears it.
    std::vector<InkPoint> points(LivePoints, LivePoints + LivePointCount);
    InkStroke live;
    InitLiveStroke(&live);
    live.points = points.data();
    const StrokeMeasures measures = CurrentStrokeMeasures();
    SimplifyStroke(&live, measures);
    const std::vector<float> marks = FindStrokeCutPoints(live, measures);
    const int32_t barX = BarXOf(nullptr);
    uint32_t a = 0;
    for (uint32_t i = 0; i < live.pointCount; i++) {
        // A cut point ends one piece and also begins the next, so the pieces still touch. Eight
        // points with a cut at index 3 give 0 to 3 and 3 to 7. The test i > a keeps a cut at a
        // piece's own start from splitting off a single point.
        const bool cut = i < marks.size() && marks[i] >= 0 && i > a;
        if (!cut && i + 1 != live.pointCount) continue;
        // The lock is held for one piece at a time, so the current bar is looked up again under
        // each lock instead of being kept from the last round.
        InkStoreLock lock;
        InkBar* bar = CurrentBar();
        if (!bar || !AppendStroke(i - a + 1, bar, false)) return false;
        InkStroke* s = bar->lastStroke;
        bar->committedStroke = s;
        if (!*first) *first = s;
        *last = s;
        for (uint32_t k = 0; k <= i - a; k++) {
            s->points[k] = live.points[a + k];
            // Bars store their ink relative to their own left edge, while live points are in the
            // part's x. Pen lifts keep their marker value.
            if (s->points[k].x != kPenLiftX) s->points[k].x -= barX;
        }
        ClassifyStrokeAsLine(s);
        if (!(s->flags & kToolStrokeFlags)) s->flags |= kStrokePlayLive;
        LastWrittenStroke = s;
        a = i;
    }
    FitBarWidthToInk(nullptr, -1, true, true, false);
    return *first != nullptr;
}

void CommitCurrentBarEdit() {
    // The width is fitted before the undo step and the save, so both record the bar as it will
    // stand. Recognition comes last, and red or template ink does not start it.
    FitBarWidthToInk(nullptr, -1, true, true, false);
    Call(gHooks.recordUndoStep);
    Call(gHooks.saveState);
    Call(gHooks.invalidate);
    if (CurrentTool != kRedInkTool && CurrentTool != kTemplateInkTool)
        QHWInteractive_RunQHW(true, false, false);
}

void DeleteStrayStrokes(InkBar* bar) {
    // In a bar still waiting for recognition, strokes without items may simply not have been read
    // yet and would be deleted as strays.
    if (!bar || (bar->flags & kBarNeedsRecognition)) return;
    InkStoreLock lock;
    const double space = PartStaffSpace(0, kCurrentInkPart);
    // The distances within which a recognised stroke protects an unread one: one staff space
    // across and two down. With a space of 20, gaps of up to 20 and 40 keep the stroke.
    const int32_t h = int32_t(std::lround(space)), v = int32_t(std::lround(2 * space));
    InkStroke* s = bar->firstStroke;
    while (s) {
        bool stray =
            !s->link && s->itemCount == 0 && !(s->flags & (kStrokeRedInk | kStrokeTemplateInk | 0x400));
        if (stray) {
            const InkBox box = GetStrokeBounds(s->points, s->pointCount, 0, 0, 0);
            // Only strokes that carry items can protect a candidate, so two strays lying close
            // together do not keep each other.
            for (InkStroke* o = bar->firstStroke; o; o = o->next) {
                if (o->itemCount == 0) continue;
                int32_t gx = 0, gy = 0;
                BoxGap(&gx, &gy, box, GetStrokeBounds(o->points, o->pointCount, 0, 0, 0));
                if (gx <= h && gy <= v) {
                    stray = false;
                    break;
                }
                if (o == bar->committedStroke) break;
            }
        }
        if (!stray) {
            s = s->next;
            continue;
        }
        // RemoveStrokeFromBar moves s on to the next stroke, so the loop must not advance here
        // itself. No attributes are marked dirty, since a stray has no link that could define any.
        RemoveStrokeFromBar(bar, &s, false, false, true);
    }
}

// ---- Selecting ------------------------------------------------------------------

bool StrokeMatchesTool(const InkStroke& s) {
    switch (CurrentTool) {
    case kEraserTool: return false;
    case kRedInkTool: return (s.flags & kStrokeRedInk) != 0;
    case kTemplateInkTool: return true;
    default: return !(s.flags & kStrokeTemplateInk);
    }
}

void SelectStroke(InkStroke* stroke) {
    if (!stroke) return;
    Select(CurrentBar(), stroke);
}

// Selects what belongs to the stroke but not the stroke itself; SelectAtPoint marks that one in
// its second sweep. Linked symbols are left alone, as they are picked whole.
void SelectSymbolGroupOfStroke(InkStroke* stroke) {
    InkStoreLock lock;
    InkBar* bar = CurrentBar();
    if (!bar || !stroke || stroke->link) return;
    const StrokeMeasures measures = CurrentStrokeMeasures();
    // Eraser strokes written over it go with it.
    if (!(stroke->flags & kStrokeEraser) && CurrentTool != kEraserTool) {
        for (uint32_t i = 0; i < stroke->pointCount; i++) {
            const InkPoint p = stroke->points[i];
            for (InkStroke* e = stroke->next; e; e = e->next) {
                if (e->flags & kStrokeEraser) {
                    // The box, grown by three quarters of the eraser's width, is a cheap test
                    // ahead of the exact one: a width of 20 adds 15 on each side. The search
                    // starts behind the stroke, because only later eraser strokes can have been
                    // written over it.
                    const int32_t grow = int32_t(0.75 * e->penWidth);
                    const InkBox b = WidenedBox(*e, 0);
                    if (p.x >= b.left - grow && p.y >= b.top - grow && p.x < b.right + grow &&
                        p.y < b.bottom + grow && HitTestStroke(*e, p.x, p.y, false, false, 0, 0, measures)) {
                        Select(bar, e);
                        break;
                    }
                }
                if (e == bar->committedStroke) break;
            }
        }
    }
    if (stroke->itemCount == 0) return;
    const int32_t pen = stroke->penWidth;
    for (InkStroke* o = bar->firstStroke; o; o = o->next) {
        if (o != stroke && o->itemCount > 0 && StrokeMatchesTool(*o)) {
            bool taken = false;
            for (int i = 0; i < stroke->itemCount && !taken; i++) {
                const StrokeItem* a = stroke->items[i];
                // Two strokes belong together when a shared item covers at least nine tenths of
                // the ink of each: for an ink amount of 200, a coverage of 180 or more. Id 0 does
                // not identify an item and is passed over.
                if (!a || a->id == 0 || a->coverage < 0.9 * stroke->inkAmount) continue;
                for (int k = 0; k < o->itemCount && !taken; k++) {
                    const StrokeItem* b = o->items[k];
                    if (!b || b->id != a->id || b->coverage < 0.9 * o->inkAmount) continue;
                    // One item box must also lie within the other, give or take a pen width, so an
                    // equal id alone does not join strokes far apart.
                    auto inside = [pen](const StrokeItem& in, const StrokeItem& out) {
                        return in.left >= out.left - pen && in.top >= out.top - pen &&
                               in.right <= out.right + pen && in.bottom <= out.bottom + pen;
                    };
                    taken = inside(*a, *b) || inside(*b, *a);
                }
            }
            if (taken) Select(bar, o);
        }
        if (o == bar->committedStroke) break;
    }
}

bool SelectAtPoint(int32_t x, int32_t y, InkPoint* offset, bool anyTool) {
    NoteTrack* track = CurrentPart();
    if (!track) return false;
    InkStoreLock lock;
    // A stroke flagged as a single symbol is taken at once: no group is gathered, no drag is
    // armed, and offset stays as the caller left it.
    if (InkStroke* s = FindStrokeAt(x, y, 0, false); s && (s->flags & kStrokeSingleSymbol)) {
        const bool before = (s->flags & kStrokeSelected) != 0;
        SelectStroke(s);
        return before;
    }
    const StrokeMeasures measures = CurrentStrokeMeasures();
    const float scale = measures.scale > 0 ? measures.scale : 1.0f;
    bool wasSelected = false, picked = false;
    // The second pass runs only if the first picked nothing. Within a pass, sweep 1 tests linked
    // symbols by their boxes, sweep 2 tests the ink itself, and sweep 3 adds the groups of the
    // unlinked strokes that were hit.
    for (int pass = 0; pass < 2 && !picked; pass++) {
        for (int sweep = 1; sweep <= 3; sweep++) {
            int32_t barX = PartLeftMargin();
            for (InkBar* bar = track->firstBar; bar; barX += bar->width, bar = bar->next) {
                *offset = {barX, 0};
                bool linkedPick = false;
                for (InkStroke* s = bar->firstStroke; s && !linkedPick; s = s->next) {
                    const bool last = s == bar->committedStroke;
                    if ((s->flags & kStrokeEraser) || (!anyTool && !StrokeMatchesTool(*s)) ||
                        (sweep == 1 && !s->link)) {
                        if (last) break;
                        continue;
                    }
                    InkBox box = WidenedBox(*s, barX);
                    if (!s->link || (s->link->kind >= 3 && s->link->kind <= 9)) {
                        const int32_t k =
                            IsLinkKind(*s, kBarlineLink) && BarlineStyle(*s) != kPlainBarlineStyle ? 3 : 1;
                        // The first pass widens the box by the pen width in ink units, the second
                        // by that width divided by the scale. With a pen of 4 and a scale of 0.5
                        // that is 4, then 8; a barline of another style than the plain one gets
                        // three times as much.
                        const int32_t grow =
                            pass == 0 ? int32_t(PenWidthSetting * k) : int32_t(PenWidthSetting * k / scale);
                        box = {box.left - grow, box.top - grow, box.right + grow, box.bottom + grow};
                    }
                    const bool inBox = x >= box.left && y >= box.top && x < box.right && y < box.bottom;
                    bool hit =
                        inBox && (sweep == 1 || HitTestStroke(*s, x, y, false, true, barX, 0, measures));
                    if (hit && sweep == 3 && !s->link) {
                        SelectSymbolGroupOfStroke(s);
                        hit = false;
                    }
                    if (hit) {
                        picked = true;
                        if (s->flags & kStrokeSelected) wasSelected = true;
                        Select(bar, s);
                        if (s->link) {
                            if (gHooks.selectSymbolInColumn) gHooks.selectSymbolInColumn(bar, s);
                            // Disarmed first, so that picking a symbol that cannot be dragged does
                            // not leave an earlier drag armed. A clef of the default variant is
                            // such a symbol.
                            SymbolDragArmed = 0;
                            const bool clef = IsLinkKind(*s, kClefLink) && Variant(*s) != kDefaultClefVariant;
                            if (clef || IsLinkKind(*s, kTimeSignatureLink) ||
                                IsLinkKind(*s, kKeySignatureLink) || IsLinkKind(*s, kBarlineLink)) {
                                SymbolDragArmed = 1;
                                SymbolDragVariant = Variant(*s);
                            }
                            linkedPick = true;
                        }
                    }
                    if (last) break;
                }
                // An armed drag ends the search in this bar, which becomes the part's current bar;
                // offset then still holds this bar's x for the caller.
                if (sweep == 1 && SymbolDragArmed) {
                    track->currentBar = bar;
                    return wasSelected;
                }
            }
        }
    }
    return wasSelected;
}

bool SelectStrokesInLasso(const InkStroke& lasso, int32_t dx, int32_t dy) {
    InkStoreLock lock;
    InkBar* bar = CurrentBar();
    const StrokeMeasures measures = CurrentStrokeMeasures();
    if (!bar || !IsLassoLargeEnough(lasso.points, lasso.pointCount, lasso.penWidth, measures)) return false;
    // The lasso is moved on a copy, so the caller's stroke keeps its place; pen lifts are not
    // moved.
    std::vector<InkPoint> ring(lasso.points, lasso.points + lasso.pointCount);
    for (InkPoint& p : ring)
        if (p.x != kPenLiftX) p = {p.x + dx, p.y + dy};
    const InkBox ringBox = GetStrokeBounds(ring.data(), uint32_t(ring.size()), 0, 0, 0);
    const int32_t barX = BarXOf(bar);
    bool any = false;
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        const bool last = s == bar->committedStroke;
        if (StrokeMatchesTool(*s) && !IsLinkKind(*s, kBarlineLink)) {
            const InkBox b = WidenedBox(*s, barX);
            if (b.left <= ringBox.right && b.right >= ringBox.left && b.top <= ringBox.bottom &&
                b.bottom >= ringBox.top) {
                // Both counts are in sample points: the stroke's corners plus places between them,
                // so that long straight segments weigh by their length.
                uint32_t outside = 0, counted = 0;
                auto look = [&](int32_t x, int32_t y) {
                    counted++;
                    if (!PointInStroke(ring.data(), uint32_t(ring.size()), x + barX, y)) outside++;
                };
                for (uint32_t i = 0; i < s->pointCount; i++) {
                    const InkPoint p = s->points[i];
                    if (p.x == kPenLiftX) continue;
                    look(p.x, p.y);
                    // No samples are taken across a pen lift, where there is no ink.
                    if (i + 1 >= s->pointCount || s->points[i + 1].x == kPenLiftX) continue;
                    const InkPoint q = s->points[i + 1];
                    const double length = std::hypot(double(q.x) - p.x, double(q.y) - p.y);
                    // A segment of 40 units gives 10 steps, so nine samples between its ends and
                    // 11 in all. The cap of 1000 bounds the work on very long segments.
                    const int32_t steps = int32_t(std::min(length / kLassoSampleStep, 1000.0));
                    for (int32_t k = 1; k < steps; k++)
                        look(int32_t(std::lround(p.x + (double(q.x) - p.x) * k / steps)),
                             int32_t(std::lround(p.y + (double(q.y) - p.y) * k / steps)));
                }
                const InkBox own = GetStrokeBounds(s->points, s->pointCount, 0, 0, 0);
                const int32_t side = std::max(own.right - own.left, own.bottom - own.top);
                // A stroke shorter than 1.25 staff spaces on its longer side must lie wholly
                // inside. A larger one may have about 40 percent outside: of 11 samples, 4 may
                // miss.
                const uint32_t allowed =
                    side < 1.25 * measures.staffSpace ? 0 : uint32_t(std::lround(0.4 * counted));
                if (outside <= allowed) {
                    Select(bar, s);
                    if (s->link && gHooks.selectSymbolInColumn) gHooks.selectSymbolInColumn(bar, s);
                    any = true;
                }
            }
        }
        if (last) break;
    }
    return any;
}

bool DetectSelectionGesture(bool examineLiveStroke) {
    NoteTrack* track = CurrentPart();
    if (!track) return false;
    const int32_t gesture = gHooks.gestureState ? gHooks.gestureState() : 0;
    // Looks for a range of bars first: the stroke's outermost x values pick the end bars, and an
    // end that falls outside the bars takes the part's first or last bar.
    if (gesture == 0 && examineLiveStroke) {
        SelectionFirstBar = SelectionLastBar = nullptr;
        if (LivePointCount >= 2) {
            const InkPoint a = LivePoints[0], z = LivePoints[LivePointCount - 1];
            const int32_t e = std::min(a.x, z.x), d = std::max(a.x, z.x);
            InkBar* r = FindBarAtX(e, false, nullptr);
            InkBar* s = FindBarAtX(d, false, nullptr);
            InkStoreLock lock;
            if (!r) r = track->firstBar;
            if (!s) s = track->lastBar;
            if (r && s && r != s) {
                // An end bar the stroke only brushes is dropped. For a bar at 1000 with width 500,
                // the stroke must start left of 1200 to keep it as the first bar, or end right of
                // 1300 to keep it as the last.
                if (e >= BarXOf(r) + int32_t(0.4 * r->width)) r = r->next;
                if (s && d <= BarXOf(s) + int32_t(0.6 * s->width)) s = s->previous;
                if (r && IsFirstInkBar(r)) r = r->next;
            }
            // Trimming can make the ends cross, which leaves no range. A single remaining bar
            // counts only if the stroke runs past both of its sides.
            if (r && s && s != r->previous && r != s->next &&
                (r != s || (e < BarXOf(r) && d > BarXOf(r) + r->width))) {
                SelectionFirstBar = r;
                SelectionLastBar = s;
                return true;
            }
        }
    }
    if (HasSelectedBarRange()) return true;
    if (CurrentTool == kEraserTool) return false;
    InkStroke live;
    InitLiveStroke(&live);
    // A loop counts as a gesture only when strokes are already selected, so the selecting has to
    // happen before this call.
    return IsLassoStroke(live, 0, 0, CurrentStrokeMeasures()) && HasSelectedStrokes(false);
}

void SelectUpperStaffStrokes(InkBar* bar, bool relative) {
    if (!bar) return;
    InkStoreLock lock;
    const int32_t part = FindPartOfBar(bar);
    const int32_t bottom = PartStaffBottom(0, part < 0 ? kCurrentInkPart : part);
    const int32_t top = relative ? PartStaffTop(0, part < 0 ? kCurrentInkPart : part) : 0;
    // With relative set, the limits are measured from the top of the staff. A staff from 100 to
    // 200 gives 331 - 100 = 231 here and 463 - 100 = 363 below.
    const int32_t topLimit = int32_t(std::lround(bottom + 131.25)) - top;
    const int32_t bottomLimit = int32_t(std::lround(bottom + 262.5)) - top;
    for (InkStroke* s = bar->firstStroke; s; s = s->next) s->flags &= ~kStrokeSelected;
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        const InkBox b = WidenedBox(*s, 0);
        // A bar with a single staff has no lower staff to leave out, so all its strokes are
        // selected.
        if (bar->staffCount <= 1 || (b.top < topLimit && b.bottom < bottomLimit)) Select(bar, s);
    }
}

InkStroke* FindFirstSelectedStroke() {
    InkStoreLock lock;
    InkBar* bar = CurrentBar();
    if (!bar) return nullptr;
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (s->flags & kStrokeSelected) return s;
        if (s == bar->committedStroke) break;
    }
    return nullptr;
}

void SelectAllStrokesOfBar(InkBar* bar) {
    if (!bar) return;
    InkStoreLock lock;
    // Unlike the searches that stop at the committed stroke, this marks strokes behind it too.
    for (InkStroke* s = bar->firstStroke; s; s = s->next) Select(bar, s);
}

bool HasSelectedStrokes(bool moreThanOne) {
    InkStoreLock lock;
    NoteTrack* track = CurrentPart();
    if (!track) return false;
    int32_t count = 0;
    for (InkBar* bar = track->firstBar; bar; bar = bar->next)
        for (InkStroke* s = bar->firstStroke; s; s = s->next) {
            // The count is compared with 1 or 0, so the walk stops at the second or the first
            // selected stroke of the part.
            if ((s->flags & kStrokeSelected) && ++count > (moreThanOne ? 1 : 0)) return true;
            if (s == bar->committedStroke) break;
        }
    return false;
}

bool BarHasSignatureStroke(InkBar* bar, bool onlySelected) {
    InkStoreLock lock;
    if (!bar) bar = CurrentBar();
    if (!bar) return false;
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        if ((IsLinkKind(*s, kTimeSignatureLink) || IsLinkKind(*s, kKeySignatureLink)) &&
            (!onlySelected || (s->flags & kStrokeSelected)))
            return true;
        if (s == bar->committedStroke) break;
    }
    return false;
}

void ClearStrokeSelection(bool keepCurrentPart) {
    InkStoreLock lock;
    for (int32_t p = 0; p < TrackCount && p < kMaxInkParts; p++) {
        // Keeping the current part lets CopySelectedStrokesToBar clear the other parts without
        // losing the selection it is about to copy.
        if (keepCurrentPart && p == CurrentInkPart) continue;
        for (InkBar* bar = NoteTracks[p].firstBar; bar; bar = bar->next)
            for (InkStroke* s = bar->firstStroke; s; s = s->next) s->flags &= ~kStrokeSelected;
    }
    if (!keepCurrentPart) SymbolDragArmed = 0;
}

bool CanEditLinkedStroke(int32_t, InkBar* bar, InkStroke* stroke) {
    if (!stroke || !stroke->link) return true;
    if (stroke->link->kind == kBarlineLink) return false;
    // In the first bar only a signature with an ordinal above 0 can be edited; the one with
    // ordinal 0 stays fixed. Without the ordinal hook the answer is 0, so all signatures there
    // stay fixed.
    if (IsSignatureLink(*stroke) && IsFirstInkBar(bar)) return Ordinal(bar, stroke) > 0;
    return true;
}

// ---- Changing --------------------------------------------------------------------

void RemoveStrokeFromBar(InkBar* bar, InkStroke** stroke, bool tellSymbol, bool keep, bool noDirtyMarks) {
    // The hook and the dirty marks come before the unlinking, while the stroke still has its place
    // and its link. The caller's pointer moves on to the next stroke, so a walk can continue from
    // it. With keep set the stroke is only taken out, and freeing it falls to the caller.
    InkStoreLock lock;
    InkStroke* s = *stroke;
    if (!bar || !s) return;
    if (tellSymbol && gHooks.deleteSymbolInOtherParts &&
        (IsLinkKind(*s, kTimeSignatureLink) || IsLinkKind(*s, kKeySignatureLink) ||
         IsLinkKind(*s, kBarlineLink)))
        gHooks.deleteSymbolInOtherParts(bar, s);
    if (!noDirtyMarks) MarkAttributesOf(bar, *s);
    *stroke = s->next;
    UnlinkStroke(bar, s);
    if (keep) return;
    FreeStroke(s);
}

bool DeleteSelectedStrokes(bool clearLiveStroke) {
    bool retypeset = false;
    {
        InkStoreLock lock;
        InkBar* current = CurrentBar();
        if (!current) return false;
        // The bar's index finds the same bar in the other parts, so selected strokes go from the
        // whole column and not just from the current part.
        const int32_t n = GetBarIndex(kCurrentInkPart, current);
        for (int32_t p = 0; p < TrackCount && p < kMaxInkParts; p++) {
            InkBar* bar = GetBarAtIndex(p, n);
            if (!bar) continue;
            InkStroke* s = bar->firstStroke;
            while (s) {
                // Both values are taken before the stroke can be freed; afterwards neither the
                // stroke nor the committed pointer can tell where the walk stands.
                const bool last = s == bar->committedStroke;
                InkStroke* next = s->next;
                if (s->flags & kStrokeSelected) {
                    const StrokeItem* principal = PrincipalItem(*s);
                    if (principal && principal->type == kKeySignatureItem) MarkColumnsDirtyFrom(bar, 1, 4);
                    if (CanEditLinkedStroke(p, bar, s)) {
                        if (s->flags & kStrokeItemsGiven) {
                            // The bar's flags are compared before and after, since
                            // MarkStrokeGroupChanged reports through them. A change there, or a
                            // stroke already changed after typesetting, makes the function return
                            // true.
                            const uint8_t before = bar->flags;
                            MarkStrokeGroupChanged(bar, s);
                            if (bar->flags != before || (s->flags & kStrokeChangedAfterTypeset))
                                retypeset = true;
                        }
                        MarkAttributesOf(bar, *s);
                        UnlinkStroke(bar, s);
                        // The undo step takes its copy; nothing else may keep pointing at it.
                        if (gHooks.keepRemovedStroke) gHooks.keepRemovedStroke(bar, *s);
                        FreeStroke(s);
                    }
                }
                if (last) break;
                s = next;
            }
        }
    }
    if (clearLiveStroke) ClearLiveStroke();
    return retypeset;
}

void CopySelectedStrokesToBar(InkBar* source, InkBar* target, int32_t dx, int32_t dy, bool clearSelection,
                              bool move, int32_t staff) {
    NoteTrack* track = CurrentPart();
    if (!track) return;
    InkStoreLock lock;
    if (!source) source = track->currentBar;
    if (!target) target = track->currentBar;
    if (!source || !target) return;
    // Uncommitted strokes at the target's end go first, because AppendCommitted would otherwise
    // commit them together with the copies.
    DeleteStrokesAfter(target->committedStroke, target, false);
    if (clearSelection) ClearStrokeSelection(true);
    // Ink is relative to its bar, so a copy into another bar shifts by the difference of the two
    // origins. From a bar at 1000 to one at 1500 with dx = 20 the shift is -480: ink at 600 lands
    // at 120, which is 1620 in the part.
    const int32_t sourceX = BarXOf(source), targetX = BarXOf(target);
    int32_t dirty = 0;
    InkStroke* firstCopy = nullptr;
    InkStroke* s = source->firstStroke;
    while (s) {
        const bool last = s == source->committedStroke;
        if (!(s->flags & kStrokeSelected) || IsLinkKind(*s, kBarlineLink)) {
            if (last) break;
            s = s->next;
            continue;
        }
        InkStroke* copy = DuplicateStroke(*s, staff);
        if (!copy) break;
        // Bars share their y, so only x changes frame; the items move with the points.
        if (target != source) OffsetStroke(copy, sourceX - (targetX - dx), dy);
        AppendCommitted(target, copy);
        if (!firstCopy) firstCopy = copy;
        if (copy->link) {
            if (gHooks.refreshLinkGeometry)
                gHooks.refreshLinkGeometry(target, copy, target == track->currentBar);
            // A copied clef is an ordinary one: with the header mark left on, steps that skip
            // header symbols would leave it behind.
            if (copy->link->kind == kClefLink) copy->link->header = 0;
            if ((target == track->currentBar || (move && source == track->currentBar)) &&
                gHooks.copySymbolToOtherParts)
                dirty |= gHooks.copySymbolToOtherParts(target, copy);
        }
        if (clearSelection) s->flags &= ~kStrokeSelected;
        if (move) {
            const bool tell = s->link && s->link->staff == 0;
            InkStroke* walk = s;
            // The stroke is unlinked but kept, so that the undo hook below can still read it
            // before it is freed. Meanwhile walk has moved on to the next stroke.
            RemoveStrokeFromBar(source, &walk, tell, true, false);
            // The undo step copies the moved stroke; the bar holds its copy.
            if (gHooks.keepRemovedStroke) gHooks.keepRemovedStroke(source, *s);
            FreeStroke(s);
            if (last) break;
            s = walk;
            continue;
        }
        if (last) break;
        s = s->next;
    }
    RenumberPastedItems(target, true, false);
    if (dirty) {
        // After a move both bars changed, so marking starts at the earlier of the two; after a
        // plain copy it starts at the target.
        const bool later = GetBarIndex(kCurrentInkPart, target) > GetBarIndex(kCurrentInkPart, source);
        MarkBarsDirtyFrom(move && later ? source : target, dirty);
    }
}

void ShiftBarColumnInk(int32_t dx, int32_t dy, InkBar* bar, bool allStrokes, bool skipHeader,
                       bool moveLiveStroke, bool clamp) {
    if (dx == 0 && dy == 0) return;
    InkStoreLock lock;
    if (!bar) bar = CurrentBar();
    if (!bar) return;
    const int32_t index = GetBarIndex(kCurrentInkPart, bar);
    const int32_t gesture = gHooks.gestureState ? gHooks.gestureState() : 0;
    bool movedHere = false, carrySymbol = false;
    // Round -1 moves the given bar itself. The later rounds take the same bar of the other parts,
    // and only once a time signature, key signature or barline has moved, since those symbols are
    // shared across the parts.
    for (int32_t p = -1; p < TrackCount && p < kMaxInkParts; p++) {
        InkBar* b = bar;
        if (p >= 0) {
            if (p == CurrentInkPart) continue;
            if (allStrokes || !carrySymbol || gesture == 5) break;
            b = GetBarAtIndex(p, index);
            if (!b) continue;
            b->flags |= kBarNeedsRecognition;
        }
        carrySymbol = false;
        int32_t mx = dx, my = dy;
        // The limits come from the joint box of the selected strokes, so the selection stops as a
        // whole and keeps its shape.
        if (clamp) {
            InkBox box{};
            bool any = false;
            for (InkStroke* s = b->firstStroke; s; s = s->next) {
                if (s->flags & kStrokeSelected) {
                    const InkBox sb = GetStrokeBounds(s->points, s->pointCount, 0, 0, 0);
                    box = any ? InkBox{std::min(box.left, sb.left), std::min(box.top, sb.top),
                                       std::max(box.right, sb.right), std::max(box.bottom, sb.bottom)}
                              : sb;
                    any = true;
                }
                if (s == b->committedStroke) break;
            }
            // With the topmost ink at 30, a move of -50 is cut to -30. Downward the part's height
            // is the limit, and leftward the part's left margin, converted to the bar's own x;
            // rightward there is none.
            if (my < 0) my = std::max(my, -box.top);
            if (my > 0) my = std::min(my, PartGeometryHeight(kCurrentInkPart) - box.bottom);
            if (mx < 0) mx = std::max(mx, PartLeftMargin() - box.left - BarXOf(b));
        }
        for (InkStroke* s = b->firstStroke; s; s = s->next) {
            const bool last = s == b->committedStroke;
            bool stays = skipHeader && (IsHeaderLinked(*s) || IsLeadingClefStroke(*b, *s));
            int32_t sx = mx, sy = my;
            if (clamp && s->link) {
                // When clamped, these symbols slide sideways only, as their height is fixed by the
                // staff.
                const bool clef = s->link->kind == kClefLink && Variant(*s) != kDefaultClefVariant;
                const bool barline = s->link->kind == kBarlineLink && BarlineStyle(*s) != kPlainBarlineStyle;
                if (clef || barline || s->link->kind == kTimeSignatureLink ||
                    s->link->kind == kKeySignatureLink)
                    sy = 0;
                if (s->link->kind == kClefLink && IsFirstInkBar(b) && !CanEditLinkedStroke(p, b, s))
                    stays = true;
            }
            if (!stays && (allStrokes || (s->flags & kStrokeSelected)) && (sx != 0 || sy != 0)) {
                OffsetStroke(s, sx, sy);
                if (s->link) {
                    // The link keeps geometry of its own, so it is refreshed after the points have
                    // moved.
                    if (gHooks.refreshLinkGeometry) gHooks.refreshLinkGeometry(b, s, true);
                    if (s->link->kind == kTimeSignatureLink || s->link->kind == kKeySignatureLink ||
                        s->link->kind == kBarlineLink)
                        carrySymbol = true;
                }
                if (p < 0) movedHere = true;
            }
            if (last) break;
        }
    }
    // The live stroke follows only when ink of the given bar moved, not for symbols carried along
    // in other parts.
    if (moveLiveStroke && movedHere)
        for (uint32_t i = 0; i < LivePointCount; i++)
            LivePoints[i] = {LivePoints[i].x + dx, LivePoints[i].y + dy};
}

void OpenSpaceInBar() {
    InkBar* bar;
    {
        InkStoreLock lock;
        bar = CurrentBar();
        if (!bar) return;
        const int32_t w = int32_t(5 * PartStaffSpace(0, kCurrentInkPart));
        // The cut in the bar's own x. With InsertSpaceX 1300 and the bar at 1000 it is 300: a
        // stroke from 310 on moves whole, and one from 280 to 350 is stretched.
        const int32_t cut = InsertSpaceX - BarXOf(bar);
        // The snapshot is taken before any ink changes, so it holds the bar as it was.
        if (gHooks.snapshotBar) gHooks.snapshotBar(kCurrentInkPart, bar);
        for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
            // The selection flag serves as the mark for ShiftBarColumnInk below, so an earlier
            // selection is cleared stroke by stroke and the marks are dropped again after the
            // shift.
            s->flags &= ~kStrokeSelected;
            if (IsHeaderLinked(*s)) continue;
            const InkBox b = GetStrokeBounds(s->points, s->pointCount, 0, 0, 0);
            if (b.left >= cut)
                s->flags |= kStrokeSelected;
            else if (b.right >= cut)
                StretchStroke(s, cut, w);
        }
        ShiftBarColumnInk(w, 0, bar, false, true, false, false);
        ClearStrokeSelection(false);
    }
    // The width and the columns are settled before the undo step is recorded and the window
    // repainted; recognition starts last, on the finished bar.
    FitBarWidthToInk(bar, -1, true, true, false);
    AlignBarColumns(false, kCurrentInkPart, nullptr, -1, false);
    Call(gHooks.recordUndoStep);
    Call(gHooks.repaintNow);
    QHWInteractive_RunQHW(true, true, false);
}
