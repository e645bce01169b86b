// typesetink.cpp: recognised bars written back as typeset ink (see typesetink.h).
#include "handwriting/documents/typesetink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "editing/pitchspelling.h"
#include "foundation/viewwindows.h"
#include "handwriting/documents/notationwriting.h"
#include "handwriting/documents/typesetstaves.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/itemoperations.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/signatures.h"
#include "handwriting/ink/strokeitems.h"
#include "midi/generalmidi.h"
#include "render/beams.h"
#include "render/canvas.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/scoreunits.h"

namespace {

// Item types whose ink spans notes: hairpins, slurs and ties (and the
// library's other slur kind). Handwritten, they outlive the notes re-drawn.
bool IsSpanningItem(int32_t type) { return type == 12 || type == 13 || type == 22 || type == 23; }
const int32_t kTieItem = 22;
const int32_t kTypesetRestItem = 10;  // a rest's item as the writers tag it
const int32_t kWholeRestCode = 7;
const int32_t kWrittenSlurItem = 23;
// The notes a slur end rests on: heads, stems, beams, flags, articulations,
// marks, rests and their templates.
bool IsSlurAnchorItem(int32_t type) {
    return (type >= 1 && type <= 5) || type == 7 || type == 8 || type == 10 || type == 27 || type == 28 ||
           (type >= 51 && type <= 58);
}
const uint16_t kKeptHandwriting = kStrokeItemsGiven;
const int32_t kStemBeamBits = 0x3C;  // beam count (bits 2 to 4) and direction (bit 5)

int32_t Round(double v) { return int32_t(std::lround(v)); }

bool HasToolBits(const InkStroke& s) { return (s.flags & kToolStrokeFlags) != 0; }
int32_t PrincipalType(const InkStroke& s) {
    const StrokeItem* item = PrincipalItem(s);
    return item ? item->type : -1;
}
const StrokeItem* FirstItem(const InkStroke& s) { return s.itemCount > 0 ? s.items[0] : nullptr; }

// ---- Choosing the strokes a bar's typeset ink replaces -----------------------

enum class Choice { None, Transposed, Now, WhenLeft, Plain };

bool ChosenFor(Choice choice, const InkStroke& s) {
    const int32_t principal = PrincipalType(s);
    switch (choice) {
    case Choice::Transposed:
        return (!s.link || s.link->kind == kKeySignatureLink) && !HasToolBits(s) &&
               !IsSpanningItem(principal);
    case Choice::Now: return !HasToolBits(s) && !(s.link && s.link->kind == kBarlineLink);
    case Choice::WhenLeft:
        return !HasToolBits(s) && principal != kKeySignatureItem &&
               (!s.link || s.link->kind == kClefLink ||
                (s.link->kind >= kFirstTextLink && s.link->kind <= kLastTextLink));
    case Choice::Plain:
        return !(s.flags & kStrokeSingleSymbol) && !HasToolBits(s) && !s.link &&
               (s.itemCount == 0 || (!IsSpanningItem(principal) && principal != kKeySignatureItem));
    case Choice::None: break;
    }
    return false;
}

// Flags the bar's chosen strokes (newest first); their count.
int ChooseReplacedStrokes(InkBar* bar, Choice choice) {
    int chosen = 0;
    for (InkStroke* s = bar->lastStroke; s; s = s->previous) {
        if (!ChosenFor(choice, *s)) continue;
        s->flags |= kStrokeChangedAfterTypeset;
        chosen++;
    }
    return chosen;
}

// ---- The bar engraved --------------------------------------------------------

// The engraved boxes of the bar's one-bar score, by stave and token offset, in
// ink units of the part (x from the bar's start).
struct EngravedBox {
    int stave;
    int32_t offset;
    NotationBox box;
};
std::vector<EngravedBox>* gEngraved = nullptr;

bool EngravedBoxOf(int, int stave, int32_t offset, NotationBox* out) {
    if (!gEngraved) return false;
    for (const EngravedBox& e : *gEngraved)
        if (e.stave == stave && e.offset == offset) {
            *out = e.box;
            return true;
        }
    return false;
}

double gEngraveZoom = 1;
double EngraveZoom() { return gEngraveZoom; }

// The clef and key the part's recognised notes leave in force before `bar`.
void ClefAndKeyBefore(const NoteTrack& track, const InkBar* bar, int staff, int* clef, int* key) {
    for (const InkBar* b = track.firstBar; b && b != bar; b = b->next)
        GetBarStaffClefAndKey(b, staff, clef, key);
}

struct Spelling {
    StaffSpelling running[2];
};

// Writes the bar's staves into the score and engraves it; the engraved boxes
// land in `boxes`. False when nothing could be written.
bool EngraveBar(const NoteTrack& track, InkBar* bar, int32_t interval, Spelling* spelling,
                TypesetScore& score, std::vector<EngravedBox>* boxes, int clefs[2], int keys[2]) {
    const int32_t staves = std::clamp(bar->staffCount, 1, 2);
    // The bar's own staves: a bar may have more than the part's first.
    const PartStaffGeometry& g = StaffGeometryForCount(staves);
    TypesetStaveSetup setup;
    setup.staffCount = staves;
    for (int i = 0; i < staves; i++) {
        setup.staffTop[i] = g.staves[std::min(i, std::max(g.staffCount - 1, 0))].top;
        setup.staffBottom[i] = g.staves[std::min(i, std::max(g.staffCount - 1, 0))].bottom;
    }
    setup.width = std::clamp(bar->width + 2 * int32_t(kInkStaffSpace), 1, kTypesetWidestStave);
    const int made = SetUpTypesetStaves(score, 1, setup);
    if (made <= 0) return false;
    // A pick-up's bar-length marker after the bar line would open a bar after
    // it in the walk: the one-bar score goes without it.
    const uint8_t keptFlags = bar->flags;
    bar->flags = uint8_t(bar->flags & ~kBarPickUp);
    for (int i = 0; i < made; i++) {
        const int slot = 1 + i;
        WriteStavePositionRecord(score, slot, 0, setup.staffTop[i]);
        TypesetBarContext context;
        WriteBarStaffTokens(bar, 0, slot, i, score, context, setup.staffTop[i], setup.staffBottom[i]);
        EndStaveStream(score, slot);
        clefs[i] = i == 0 ? kClefTreble : kClefBass;
        keys[i] = 0;
        ClefAndKeyBefore(track, bar, i, &clefs[i], &keys[i]);
        if (interval != 0) {
            std::wcsncpy(StaveAttributes.name[slot], track.name, 127);
            StaveAttributes.name[slot][127] = 0;
            int8_t transposition = 0;
            LookUpGeneralMidiInstrument(track.name, &transposition, slot, nullptr, nullptr);
            RespellStaffNotes(slot, 0, false, transposition - interval, kSpellingUnchanged,
                              kSpellingUnchanged, kSpellingUnchanged, &spelling->running[i], score.streams);
        }
    }
    bar->flags = keptFlags;

    // Laid out only: what the render leaves is its hit boxes.
    DrawingCanvas canvas(4, 4);
    if (!canvas.ok()) return false;
    SetTemporaryScoreStreams(&score.record, &score.streams);
    gEngraveZoom = 1;
    SetDrawingZoomSource(EngraveZoom);
    ScoreWindowMetrics.scoreUnitScale = kTypesetScoreUnitsPerInk / 2;
    ScoreWindowMetrics.imageScaleX = ScoreWindowMetrics.imageScaleY = 100 * kTypesetScoreUnitsPerInk;
    ScoreWindowMetrics.pageWidthPixels = int32_t(setup.width * kTypesetScoreUnitsPerInk + 40);
    ScorePages.pageCount = 1;
    ScorePages.currentPage = 1;
    ViewOrigin = {0, 0};
    ViewPixelOffset = {0, 0};
    ViewScoreBounds = {-1e6, 1e6, -1e6, 1e6};
    CurrentRow = -1;
    const uint8_t keptLayoutOnly = LayoutOnlyMode;
    LayoutOnlyMode = 1;
    EngraveRunState run;
    EngraveOptions options = run.Options();
    options.clef = clefs[0];
    options.initialKey = keys[0];
    ObjectHitBoxCount = 0;
    for (int pass = 0; pass < 2; pass++) {
        run.passAgain = false;
        if (!RenderScorePage(options, &score.record) || !run.passAgain) break;
    }
    LayoutOnlyMode = keptLayoutOnly;

    // Hit boxes are score units: a staff of five lines is 24 of them tall.
    for (int k = 0; k < HitBoxCount(); k++) {
        const ObjectHitBox& h = ObjectHitBoxes[k];
        const int slot = h.staff;
        if (slot < 1 || slot > made || h.x0 == kStavePositionEntryLeft || h.x0 == -100) continue;
        const int lines = std::clamp(int(StaveAttributes.lineCount[slot]), 2, kMaxStaveLines);
        const double unit = StaveAttributes.smallStave[slot] ? 4.0 : 6.0;
        const int32_t top = setup.staffTop[slot - 1], bottom = setup.staffBottom[slot - 1];
        const double factor = double(bottom - top) / ((lines - 1) * unit);
        auto ink = [&](int32_t v) { return int32_t(v * factor + 0.5); };
        EngravedBox e;
        e.stave = slot;
        e.offset = h.offset;
        e.box = {ink(h.x0), ink(h.x1), ink(h.y0), ink(h.y1), top, bottom - top};
        boxes->push_back(e);
    }
    return true;
}

// ---- Replacing the strokes -------------------------------------------------

InkBox BoundsOf(const InkStroke& s) { return StrokeBox(s); }

bool StemLike(const InkStroke& s) {
    const StrokeItem* item = FirstItem(s);
    return item && item->type == kStemItem;
}

// A head's staff position (32 the middle line), 0 when it has none: the
// reading keeps it in payload byte 4 (byte 0 stays 0 there); typeset heads
// keep it in byte 4 too, and those typeset before that only in byte 0.
int HeadStaffPosition(const StrokeItem& head) {
    if (!head.payload) return 0;
    const auto* p = static_cast<const uint8_t*>(head.payload);
    return p[kHeadPayloadStaffPosition] ? p[kHeadPayloadStaffPosition] : p[0];
}

// The new stroke that takes over a selected stroke's place: the same link
// kind or first item type and every edge within 3 units (stems: within half a
// space and 1 vertically), or a head over the same staff position.
InkStroke* ReplacementOf(const InkStroke& old, InkStroke* firstNew, double space) {
    const InkBox a = BoundsOf(old);
    const StrokeItem* oi = FirstItem(old);
    for (InkStroke* s = firstNew; s; s = s->next) {
        const StrokeItem* ni = FirstItem(*s);
        const bool sameKind = (old.link && s->link && old.link->kind == s->link->kind) ||
                              (!old.link && !s->link && oi && ni && oi->type == ni->type);
        const InkBox b = BoundsOf(*s);
        if (sameKind) {
            const int32_t vertical = StemLike(old) ? Round(space / 2) + 1 : 3;
            if (std::abs(a.left - b.left) <= 3 && std::abs(a.right - b.right) <= 3 &&
                std::abs(a.top - b.top) <= vertical && std::abs(a.bottom - b.bottom) <= vertical)
                return s;
        }
        if (oi && ni && IsHeadItemType(oi->type) && IsHeadItemType(ni->type) &&
            HeadStaffPosition(*oi) == HeadStaffPosition(*ni) && HeadStaffPosition(*oi) != 0 &&
            a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom)
            return s;
    }
    return nullptr;
}

// Removes the strokes the typeset ink replaces; hand-drawn spanning ink over
// notes that were only re-drawn stays, marked as kept.
void RemoveReplacedStrokes(InkBar* bar, InkStroke* firstNew, bool keepSpanning, double space) {
    for (InkStroke* s = bar->firstStroke; s && s != firstNew;) {
        InkStroke* next = s->next;
        const bool loose = !s->link && !HasToolBits(*s);
        const bool replaced =
            (s->flags & kStrokeChangedAfterTypeset) || ((s->flags & kStrokeSingleSymbol) && loose);
        if (keepSpanning && loose && IsSpanningItem(PrincipalType(*s))) {
            s->flags |= kKeptHandwriting;
        } else if (replaced) {
            if (s->flags & kStrokeSelected)
                if (InkStroke* r = ReplacementOf(*s, firstNew, space)) r->flags |= kStrokeSelected;
            UnlinkStroke(bar, s);
            FreeStroke(s);
        }
        s = next;
    }
}

// A typeset whole rest alone in its voice on its staff is the bar rest the
// reading takes it for, written in the bar's middle (between its leading
// signatures and its end, so never left of half its width): when the bar's
// width is fitted to its ink afterwards, the rest follows the middle. A whole
// rest standing further left was placed by its time slice and stays.
void KeepBarRestsCentred(InkBar* bar, int32_t widthWritten, double space) {
    const int32_t dx = (bar->width - widthWritten) / 2;
    if (dx == 0) return;
    auto voiceOf = [](const StrokeItem& i) { return i.packedPosition & 0xFF; };
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        const StrokeItem* rest = FirstItem(*s);
        if (!(s->flags & kStrokeTypeset) || !rest || rest->type != kTypesetRestItem ||
            PayloadWord(*rest, 0) != 0 || PayloadWord(*rest, 1) != kWholeRestCode)
            continue;
        const InkBox box = StrokeBox(*s);
        if ((box.left + box.right) / 2 < widthWritten / 2 - Round(space)) continue;
        bool alone = true;
        for (const InkStroke* o = bar->firstStroke; o && alone; o = o->next) {
            const StrokeItem* i = FirstItem(*o);
            alone = o == s || !(o->flags & kStrokeTypeset) || !i ||
                    !(IsHeadItemType(i->type) || IsRestItemType(i->type)) || i->staff != rest->staff ||
                    voiceOf(*i) != voiceOf(*rest);
        }
        if (alone) OffsetStroke(s, dx, 0);
    }
}

// ---- Beams -----------------------------------------------------------------

struct GroupStem {
    InkStroke* stroke;
    StrokeItem* item;
    int32_t x;
    int end;  // index of the stem's point away from the notes
    double endY;
    int beams;
    bool down;
};

void SetStemEnd(GroupStem& g, int32_t y) {
    g.stroke->points[g.end].y = y;
    const InkBox box = StrokeBox(*g.stroke);
    for (int i = 0; i < g.stroke->itemCount; i++) {
        StrokeItem* item = g.stroke->items[i];
        if (item->type != kStemItem) continue;
        item->top = box.top;
        item->bottom = box.bottom;
        SyncItemPayloadBox(item, *g.stroke);
    }
}

void AddBeam(InkBar* bar, int staff, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (AddLineStroke(bar, x0, y0, x1, y1) < 0) return;
    AddBeamStrokeItem(bar, staff);
}

void LayOutGroup(InkBar* bar, int32_t group, const InkStroke* from, double space) {
    std::vector<GroupStem> stems;
    bool mixed = false;
    for (InkStroke* s = from ? const_cast<InkStroke*>(from) : bar->firstStroke; s; s = s->next) {
        StrokeItem* item = s->itemCount > 0 ? s->items[0] : nullptr;
        if (!item || item->type != kStemItem || item->linkId != group || s->pointCount < 2) continue;
        GroupStem g{s,
                    item,
                    s->points[0].x,
                    0,
                    0,
                    (item->packedPosition >> 2) & 7,
                    (item->packedPosition & 0x20) != 0};
        // The end away from the notes: the higher point of a stem up, the lower of one down.
        for (uint32_t i = 1; i < s->pointCount; i++) {
            if (s->points[i].x == kPenLiftX) continue;
            if (g.down ? s->points[i].y > s->points[g.end].y : s->points[i].y < s->points[g.end].y)
                g.end = int(i);
        }
        g.endY = s->points[g.end].y;
        if (!stems.empty() && stems.front().down != g.down) mixed = true;
        item->packedPosition &= ~kStemBeamBits;
        stems.push_back(g);
    }
    if (stems.empty()) return;
    std::stable_sort(stems.begin(), stems.end(),
                     [](const GroupStem& a, const GroupStem& b) { return a.x < b.x; });
    std::vector<double> xs, ys;
    for (const GroupStem& g : stems) {
        xs.push_back(g.x);
        ys.push_back(g.endY);
    }
    double a = 0, b = stems[0].endY;
    const bool fitted = stems.size() >= 2 && stems.front().x != stems.back().x;
    FitLineLeastSquares(xs.data(), ys.data(), int(stems.size()), &a, &b, false, false);
    if (!mixed) {
        const bool down = stems[0].down;
        double shift = 0;
        for (const GroupStem& g : stems) {
            const double line = a * g.x + b;
            shift = down ? std::max(shift, g.endY - line) : std::min(shift, g.endY - line);
        }
        b += shift;
        if (!fitted) b += down ? space : -space;
    }
    for (GroupStem& g : stems) SetStemEnd(g, Round(a * g.x + b));
    const int staff = stems[0].item->staff;
    for (size_t i = 0; i + 1 < stems.size(); i++) {
        const GroupStem &l = stems[i], &r = stems[i + 1];
        const int32_t yl = Round(a * l.x + b), yr = Round(a * r.x + b);
        // Levels step towards the notes of the left stem.
        const double step = (l.down ? -0.75 : 0.75) * space;
        const int shared = std::min(l.beams, r.beams);
        for (int level = 0; level < shared; level++)
            AddBeam(bar, staff, l.x, yl + Round(level * step), r.x, yr + Round(level * step));
        const int32_t hook = Round(std::min((r.x - l.x) * 2.0 / 3, 1.2 * space));
        for (int level = shared; level < std::max(l.beams, r.beams); level++) {
            // The partial beam stands at the stem that has the level, pointing to the other.
            const bool atLeft = l.beams > level;
            const int32_t x0 = atLeft ? l.x : r.x, x1 = atLeft ? l.x + hook : r.x - hook;
            const double y0 = a * x0 + b + level * step, y1 = a * x1 + b + level * step;
            // The hook at a stem whose neighbour also has a neighbour with the
            // level is already drawn from there.
            if (atLeft && i > 0 && stems[i - 1].beams > level) continue;
            if (!atLeft && i + 2 < stems.size() && stems[i + 2].beams > level) continue;
            AddBeam(bar, staff, x0, Round(y0), x1, Round(y1));
        }
    }
}

void LayoutBeamGroupsFrom(InkBar* bar, const InkStroke* from, double space) {
    for (InkStroke* s = from ? const_cast<InkStroke*>(from) : bar->firstStroke; s; s = s->next) {
        const StrokeItem* item = s->itemCount > 0 ? s->items[0] : nullptr;
        if (!item || item->type != kStemItem || !item->linkId || ((item->packedPosition >> 2) & 7) == 0)
            continue;
        LayOutGroup(bar, item->linkId, from, space);
    }
}

// ---- Slurs -----------------------------------------------------------------

// The vertical extent of the notes on the staff whose span reaches x within e.
bool NotesAt(const InkBar* bar, int staff, int32_t x, int32_t e, int32_t* top, int32_t* bottom) {
    bool any = false;
    for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
        const StrokeItem* item = FirstItem(*s);
        if (!item || !IsSlurAnchorItem(item->type) || item->staff != staff) continue;
        if (item->right < x - e || item->left > x + e) continue;
        *top = any ? std::min(*top, item->top) : item->top;
        *bottom = any ? std::max(*bottom, item->bottom) : item->bottom;
        any = true;
    }
    return any;
}

void FitSlur(InkBar* bar, InkStroke* s, StrokeItem* item, double space) {
    int first = -1, last = -1;
    for (uint32_t i = 0; i < s->pointCount; i++) {
        if (s->points[i].x == kPenLiftX) continue;
        if (first < 0) first = int(i);
        last = int(i);
    }
    if (first < 0 || last == first) return;
    const int middle = first + (last - first) / 2;
    const InkPoint p0 = s->points[first], p1 = s->points[last];
    const int32_t e = Round(space);
    int32_t t0 = 0, b0 = 0, t1 = 0, b1 = 0;
    const bool at0 = NotesAt(bar, item->staff, p0.x, e, &t0, &b0);
    const bool at1 = NotesAt(bar, item->staff, p1.x, e, &t1, &b1);
    if (!at0 && !at1) return;
    if (!at0) t0 = t1, b0 = b1;
    if (!at1) t1 = t0, b1 = b0;
    const bool downward = s->points[middle].y > p0.y;
    const double y0 = downward ? b0 + e : t0 - e, y1 = downward ? b1 + e : t1 - e;
    const double span = std::max(1, p1.x - p0.x);
    int32_t smallest = INT32_MAX, largest = INT32_MIN;
    const int32_t firstY = p0.y;
    for (uint32_t i = 0; i < s->pointCount; i++) {
        InkPoint& p = s->points[i];
        if (p.x == kPenLiftX) continue;
        const double along = std::clamp((p.x - p0.x) / span, 0.0, 1.0);
        p.y += Round(y0 + (y1 - y0) * along) - firstY;
        smallest = std::min(smallest, p.y);
        largest = std::max(largest, p.y);
    }
    if (item->payload) {
        SetPayloadWord(item, 2, s->points[first].y);
        SetPayloadWord(item, 4, s->points[middle].y);
        SetPayloadWord(item, 6, s->points[last].y);
        SetPayloadWord(item, 8, smallest);
        SetPayloadWord(item, 10, largest);
        item->left = PayloadWord(*item, 7);
        item->top = PayloadWord(*item, 8);
        item->right = PayloadWord(*item, 9);
        item->bottom = PayloadWord(*item, 10);
    }
}

double SpaceOf(int32_t part) {
    const double space = PartStaffSpace(0, part);
    return space > 0 ? space : kInkStaffSpace;
}

}  // namespace

void FitSlursToNotes(InkBar* bar, int32_t part) {
    InkStoreLock lock;
    if (!bar) return;
    const double space = SpaceOf(part);
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        StrokeItem* item = s->itemCount > 0 ? s->items[0] : nullptr;
        if (item && item->type == kWrittenSlurItem && item->payload) FitSlur(bar, s, item, space);
    }
}

void LayoutBeamGroup(InkBar* bar, int32_t part) {
    InkStoreLock lock;
    if (bar) LayoutBeamGroupsFrom(bar, nullptr, SpaceOf(part));
}

void RefreshTypesetBarLayout(InkBar* bar, int32_t part, const InkStroke* from) {
    InkStoreLock lock;
    if (!bar) return;
    LayoutBeamGroupsFrom(bar, from, SpaceOf(part));
    ClampBarInkToStaves(bar, part);
}

void RefreshAllBarLayouts() {
    InkStoreLock lock;
    const int32_t parts = std::clamp<int32_t>(TrackCount, 0, kMaxInkParts);
    for (int32_t p = 0; p < parts; p++) {
        NoteTrack* track = InkPartAt(p);
        for (InkBar* bar = track ? track->firstBar : nullptr; bar; bar = bar->next) {
            RefreshTypesetBarLayout(bar, p, nullptr);
            FitSlursToNotes(bar, p);
            ClampBarInkToStaves(bar, p);
        }
    }
}

// ---- Typesetting ---------------------------------------------------------------

namespace {

struct Run {
    void* undoTarget;
    int32_t interval;
    bool keepCurrent;
    int32_t currentIndex;
    int32_t typeset = 0;
    bool columnsToAlign = false;
    bool pendingSeen = false;
};

bool ApplyingUndo() {
    const BarColumnHooks hooks = GetBarColumnHooks();
    return hooks.applyingUndo && hooks.applyingUndo();
}

// Typesets one bar; true when its strokes were replaced.
bool TypesetBar(Run& run, int32_t part, NoteTrack& track, InkBar* bar, int32_t k, Spelling* spelling) {
    const uint8_t flags = bar->flags;
    const bool now = (flags & kBarTypesetNow) != 0;
    const bool overlaidTypeset = HandwritingPlacement == kOverlaidTypeset;
    const bool isCurrent = k == run.currentIndex;
    const bool whenLeft = run.interval == 0 && !now && overlaidTypeset && (flags & kBarAlignmentChanged) &&
                          (!isCurrent || run.keepCurrent);
    for (InkStroke* s = bar->firstStroke; s; s = s->next)
        if (s->flags & kStrokeChangedAfterTypeset) run.pendingSeen = true;
    if (now) run.pendingSeen = true;

    // The header bar holds the part's signatures, never recognised notes; a
    // bar the recogniser has not read (or is reading) would lose its
    // handwriting to notes that are not yet its own.
    const bool readable = bar != track.firstBar && !(flags & kBarNeedsRecognition) && bar != EpisodeBar &&
                          (bar->notes[0].count > 0 || bar->notes[1].count > 0);
    const bool skippedCurrent =
        isCurrent && run.interval == 0 && !whenLeft && !(flags & kBarNotationChanged) && !run.keepCurrent;
    Choice choice = Choice::None;
    if (run.interval != 0)
        choice = Choice::Transposed;
    else if (now)
        choice = Choice::Now;
    else if (whenLeft)
        choice = Choice::WhenLeft;
    else if (overlaidTypeset)
        choice = Choice::Plain;
    const int chosen = readable && !skippedCurrent ? ChooseReplacedStrokes(bar, choice) : 0;

    bool replaced = false;
    if (chosen > 0) {
        const BarColumnHooks undo = GetBarColumnHooks();
        if (undo.snapshotBar) undo.snapshotBar(run.undoTarget, bar);

        auto score = std::unique_ptr<TypesetScore>(new (std::nothrow) TypesetScore);
        std::vector<EngravedBox> boxes;
        int clefs[2] = {kClefTreble, kClefBass}, keys[2] = {};
        if (score && EngraveBar(track, bar, run.interval, spelling, *score, &boxes, clefs, keys)) {
            NotationWritingState* state = NewNotationWritingState(-1, score->record);
            if (state) {
                const int32_t staves = std::clamp(bar->staffCount, 1, 2);
                state->staffCount = uint16_t(staves);
                for (int s = 0; s < staves; s++) {
                    state->staves[s] = {uint8_t(part), uint8_t(s), bar};
                    state->clefType[s] = clefs[s];
                }
                state->keyKind = keys[0] > 0 ? 1 : 2;
                state->keyCount = uint8_t(std::min(std::abs(keys[0]), 7));
                int32_t numerator = 4, denominator = 4;
                InkBox timeBox;
                FindTimeSignatureInForce(bar, &numerator, &denominator, &timeBox);
                state->numerator = uint16_t(std::clamp(numerator, 1, 64));
                state->denominator = uint16_t(std::clamp(denominator, 1, 64));
                state->partsCreated = true;
                state->barOriginGiven = true;
                BeginWritingBar(state);

                InkStroke* before = bar->committedStroke;
                std::vector<EngravedBox>* kept = gEngraved;
                gEngraved = &boxes;
                NotationLayout layout;
                layout.box = EngravedBoxOf;
                const bool whole = now || whenLeft;
                WriteInstrumentAsInk(score->record, score->streams, 1, layout, state,
                                     !whole && run.interval == 0, run.interval != 0, whenLeft, true);
                gEngraved = kept;
                FreeNotationWritingState(state);

                // Nothing written replaces nothing: the handwriting stays.
                InkStroke* firstNew = before ? before->next : bar->firstStroke;
                if (firstNew) {
                    for (InkStroke* s = firstNew; s; s = s->next) s->flags |= kStrokeTypeset;
                    RefreshTypesetBarLayout(bar, part, firstNew);
                    RemoveReplacedStrokes(bar, firstNew, !whole, SpaceOf(part));
                    FitSlursToNotes(bar, part);
                    replaced = true;
                }
            }
        }
        for (InkStroke* s = bar->firstStroke; s; s = s->next)
            s->flags &= uint16_t(~kStrokeChangedAfterTypeset);
    }

    if (run.interval == 0) {
        if (now && replaced) {
            const int32_t width = bar->width;
            FitBarWidthToInk(bar, BarInkRightEdge(*bar), false, false, false);
            if (bar->width != width) {
                KeepBarRestsCentred(bar, width, SpaceOf(part));
                run.columnsToAlign = true;
            }
        }
        if (whenLeft && replaced) {
            bar->flags &= uint8_t(~kBarAlignmentChanged);
            run.columnsToAlign = true;
        }
        // The current bar keeps its marks until it is left or typeset.
        if (!skippedCurrent || replaced) bar->flags &= uint8_t(~(kBarNotationChanged | kBarTypesetNow));
    } else {
        bar->flags |= kBarNeedsRecognition;
    }
    return replaced;
}

}  // namespace

int32_t TypesetRecognisedBars(void* undoTarget, int32_t part, int32_t interval, bool keepCurrent) {
    if (ApplyingUndo()) return 0;
    InkStoreLock lock;
    const int32_t parts = std::clamp<int32_t>(TrackCount, 0, kMaxInkParts);
    if (parts == 0) return 0;
    Run run{undoTarget, interval, keepCurrent, -1};
    if (const NoteTrack* current = InkPartAt(kCurrentInkPart); current && current->currentBar)
        run.currentIndex = GetBarIndex(kCurrentInkPart, current->currentBar);
    SavedScoreView* saved = SaveScoreViewGlobals();
    if (!saved) return 0;

    if (HandwritingPlacement == kOverlaidTypeset && interval == 0) {
        NoteTrack* list[kMaxInkParts] = {};
        for (int32_t p = 0; p < parts; p++) list[p] = InkPartAt(p);
        const NoteTrack* current = InkPartAt(kCurrentInkPart);
        AlignTypesetTimeSlices(list, parts, current ? current->currentBar : nullptr, keepCurrent,
                               kInkStaffSpace);
    }
    const int32_t first = part < 0 ? 0 : part, last = part < 0 ? parts - 1 : std::min(part, parts - 1);
    for (int32_t p = first; p <= last; p++) {
        NoteTrack* track = InkPartAt(p);
        if (!track) continue;
        Spelling spelling;
        spelling.running[0] = {0, kClefTreble, 0};
        spelling.running[1] = {0, kClefBass, 0};
        int32_t k = 0;
        for (InkBar* bar = track->firstBar; bar; bar = bar->next, k++)
            if (TypesetBar(run, p, *track, bar, k, &spelling)) run.typeset++;
    }
    if (run.columnsToAlign) AlignBarColumns(false, -1, nullptr, -1, false);
    RestoreScoreViewGlobals(saved);

    const BarColumnHooks undo = GetBarColumnHooks();
    if (run.typeset > 0 && undo.recordUndoStep) undo.recordUndoStep(undoTarget);
    if (interval != 0) QHWInteractive_RunQHW(false, true, false);
    return run.typeset;
}
