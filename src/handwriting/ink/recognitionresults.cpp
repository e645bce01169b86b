// recognitionresults.cpp: the library's result made into items on the
// episode's strokes, and the library's questions about candidate elements.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "handwriting/ink/itemlinks.h"
#include "handwriting/ink/itemoperations.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/recognitionrun.h"
#include "handwriting/ink/strokeitems.h"
#include "platform/qhw/qhw.h"

namespace recognitionresults {

// Pixels with this value carry no label: SameLabel rejects it, and the fallback in
// ShrinkBoxToLabel counts every other value as labelled.
const uint16_t kBackground = 0xFFFF;
// These type numbers also stand as bare literals in the switch of SetItemPayload and in
// HeadAllowed, so a change here has to be made there too.
const int32_t kTimeSignatureType = 15;
const int32_t kBarlineType = 17;
const int32_t kTupletType = 11;
const int32_t kCrossHeadType = 27;
const int32_t kSmallHeadType = 28;

// The items this read made: a second element on the same stroke gets an item
// of its own instead of taking over the first one's.
std::set<const StrokeItem*> gMadeThisRead;

// Adding this offset turns episode raster coordinates, which the library's records use, into the
// absolute coordinates that items and strokes use.
InkPoint Origin() { return InkPoint{EpisodeGeometry.xOffset, EpisodeGeometry.yOffset}; }

// Halving drops the lowest bit, so position 7 matches labels 6 and 7 alike. The test for a
// negative position is needed because -1 / 2 is 0 in C++, and kNoLabel would otherwise match
// labels 0 and 1.
bool SameLabel(uint16_t value, int32_t position) {
    return value != kBackground && position >= 0 && value / 2 == position / 2;
}

// The four words at the offset are left, top, right and bottom, still relative to the episode
// raster.
InkBox RecordBox(const uint8_t* record, int at) {
    return InkBox{QHWInt32(record, at), QHWInt32(record, at + 4), QHWInt32(record, at + 8),
                  QHWInt32(record, at + 12)};
}

// Expects raster coordinates, before the origin is added. A box wholly outside the raster
// collapses to zero width or height, which the callers then treat as empty.
InkBox ClipToEpisode(InkBox b) {
    b.left = std::clamp(b.left, 0, EpisodeRaster.width);
    b.right = std::clamp(b.right, 0, EpisodeRaster.width);
    b.top = std::clamp(b.top, 0, EpisodeRaster.height);
    b.bottom = std::clamp(b.bottom, 0, EpisodeRaster.height);
    return b;
}

// Copies a box from a library record into a payload and shifts it by the origin on the way: x goes
// to left and right, y to top and bottom.
void PutAbsoluteBox(uint8_t* payload, int at, const uint8_t* record, int from) {
    const InkPoint o = Origin();
    const int32_t b[4] = {QHWInt32(record, from) + o.x, QHWInt32(record, from + 4) + o.y,
                          QHWInt32(record, from + 8) + o.x, QHWInt32(record, from + 12) + o.y};
    PutQHWBox(payload, at, b);
}

// Shifts a box that is already in the payload. All four words are read before the box is written
// back to the same place. Calling it twice on one box would shift it twice.
void MoveBoxBy(uint8_t* payload, int at, InkPoint o) {
    const int32_t b[4] = {QHWInt32(payload, at) + o.x, QHWInt32(payload, at + 4) + o.y,
                          QHWInt32(payload, at + 8) + o.x, QHWInt32(payload, at + 12) + o.y};
    PutQHWBox(payload, at, b);
}

bool IsRestType(int32_t type) { return IsRestItemType(type); }

// The index must lie below both the item count and kMaxStrokeItems. The item and its payload are
// freed here, so no pointer to either may be used afterwards; an empty slot is simply closed up.
void DeleteItemAt(InkStroke* s, int index) {
    StrokeItem* item = s->items[index];
    if (item) {
        std::free(item->payload);
        std::free(item);
    }
    for (int i = index; i + 1 < s->itemCount && i + 1 < kMaxStrokeItems; i++) s->items[i] = s->items[i + 1];
    // The count goes down first, so that it then names the slot vacated at the end, which is
    // cleared to leave no second pointer to the last item.
    s->itemCount--;
    s->items[s->itemCount] = nullptr;
}

bool PlainStroke(const InkStroke& s) { return !s.link && !(s.flags & kToolStrokeFlags); }
// ReadQHWResults sets kStrokeRecognised on the episode's strokes when it ends, so a stroke counts
// as new only until a read has finished with it, or when the flag has been taken off again.
bool NewStroke(const InkStroke& s) { return PlainStroke(s) && !(s.flags & kStrokeRecognised); }

// Walks from the last committed stroke backwards. The callback may change a stroke's items, but
// must not free or unlink the stroke, because its previous pointer is read after the callback
// returns.
template <class F>
void EachEpisodeStroke(InkBar* bar, F f) {
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) f(s);
}

// A beam stroke that crosses the stem: its ends lie either side of the stem
// and its height meets the stem's.
bool BeamCrossesStem(const InkStroke& beam, const InkStroke& stemStroke, const StrokeItem& stem) {
    InkPoint leftmost, rightmost;
    StrokeExtremes(beam, &leftmost, &rightmost);
    const InkBox strokeBox = StrokeBox(stemStroke), stemBox = PayloadBox(stem);
    // The narrower of the stroke's and the stem item's extents is used. With a stroke from 98 to
    // 104 and a stem item from 100 to 106, the beam has to start left of 100 and end right of 104;
    // merely touching either edge is not enough.
    const int32_t left = std::max(strokeBox.left, stemBox.left),
                  right = std::min(strokeBox.right, stemBox.right);
    const InkBox beamBox = StrokeBox(beam);
    return leftmost.x < left && rightmost.x > right && beamBox.top <= stemBox.bottom &&
           beamBox.bottom >= stemBox.top;
}

// Items of new strokes that the result will make again are cleared first;
// stems and beams stay while something still hangs on them.
void PruneStaleItems(InkBar* bar) {
    // The first pass removes everything except stems and beams, and empty slots as well, which is
    // why the second pass can use its item pointers without a null test. Running from the end
    // keeps the shift in DeleteItemAt from skipping an item.
    EachEpisodeStroke(bar, [](InkStroke* s) {
        if (!NewStroke(*s)) return;
        for (int i = s->itemCount - 1; i >= 0; i--)
            if (i < kMaxStrokeItems &&
                (!s->items[i] || (s->items[i]->type != kStemItem && s->items[i]->type != kBeamItem)))
                DeleteItemAt(s, i);
    });
    // The second pass drops the stems and beams that nothing holds. It has to come second: links
    // from heads that were just cleared must no longer keep a stem alive.
    EachEpisodeStroke(bar, [bar](InkStroke* s) {
        if (!NewStroke(*s)) return;
        for (int i = std::min<int>(s->itemCount, kMaxStrokeItems) - 1; i >= 0; i--) {
            const StrokeItem* item = s->items[i];
            bool held = false;
            // Holders are looked for on all plain strokes of the episode, recognised ones
            // included, since an older head may hang on a stem that belongs to a new stroke.
            EachEpisodeStroke(bar, [&](InkStroke* o) {
                if (held || !PlainStroke(*o)) return;
                for (int k = 0; k < o->itemCount && k < kMaxStrokeItems && !held; k++) {
                    const StrokeItem* x = o->items[k];
                    if (!x) continue;
                    // An id of 0 is no id, and unlinked items have a link of 0, so without this
                    // test an item without an id would be held by every unlinked one.
                    if (item->id != 0 && x->linkId == item->id) held = true;
                    // Beams are added without a link to any stem, so whether one is still in use
                    // can be told only from its geometry.
                    if (item->type == kBeamItem && x->type == kStemItem && BeamCrossesStem(*s, *o, *x))
                        held = true;
                }
            });
            if (!held) DeleteItemAt(s, i);
        }
    });
}

// Two heads of stems pointing different ways, both of known durations, are
// two notes.
bool HeadsOfDifferentStems(InkBar* bar, const StrokeItem& head, int32_t link) {
    // Heads on the same stem never count as different here; they may take over each other's items.
    if (head.linkId == link) return false;
    const StrokeItem* a = FindItemById(*bar, head.linkId, true, false, nullptr);
    const StrokeItem* b = FindItemById(*bar, link, true, false, nullptr);
    // If either link leads to no stem, there is no evidence for two notes, and the item may be
    // reused.
    if (!a || !b || a->type != kStemItem || b->type != kStemItem) return false;
    // Stored durations of 3 and 4 with opposite directions make two notes. If either duration is
    // 7, or the directions agree, the answer is false.
    return PayloadWord(*a, kStemDuration) <= 6 && PayloadWord(*b, kStemDuration) <= 6 &&
           PayloadWord(*a, kStemDirection) != PayloadWord(*b, kStemDirection);
}

// Picks the item a new element may take over, from the closest match to the loosest: the same
// type, then another note item for a head or note, then another rest for a rest. With -1,
// AddResultItem appends a new item instead.
int FindReusable(InkBar* bar, const InkStroke& s, int32_t type, int32_t link) {
    // Items already filled during this read are passed over, so two elements on one stroke never
    // overwrite each other.
    auto usable = [&](int i) {
        const StrokeItem* x = s.items[i];
        return x && !gMadeThisRead.count(x);
    };
    const int n = std::min<int>(s.itemCount, kMaxStrokeItems);
    for (int i = 0; i < n; i++)
        if (usable(i) && s.items[i]->type == type &&
            !(IsHeadItemType(type) && HeadsOfDifferentStems(bar, *s.items[i], link)))
            return i;
    // A head that the library now reads as another kind takes over the old item and with it the
    // id, so whatever links to that id still finds it. Accidentals are left out because they are
    // elements of their own.
    if (IsHeadItemType(type) || IsNoteItemType(type))
        for (int i = 0; i < n; i++)
            if (usable(i) && IsNoteItemType(s.items[i]->type) && s.items[i]->type != kAccidentalItem &&
                !HeadsOfDifferentStems(bar, *s.items[i], link))
                return i;
    // A rest whose kind has changed keeps its item and id in the same way.
    if (IsRestType(type))
        for (int i = 0; i < n; i++)
            if (usable(i) && IsRestType(s.items[i]->type)) return i;
    return -1;
}

// Boxes that don't meet give an empty box rather than an inverted one: 0 to 10 and 20 to 30 first
// give left 20 and right 10, and right is then raised to 20.
InkBox Intersect(const InkBox& a, const InkBox& b) {
    InkBox r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

InkBox StrokeBoundsOf(const InkStroke& s) {
    return GetStrokeBounds(s.points, s.pointCount, 0, 0, s.penWidth);
}

// ---- Reading one staff ----

struct Reader {
    // The state shared by all elements of one staff. The labels may be null, in which case boxes
    // are only clipped and no labelled pixels are counted. The counter is a pointer so that ids
    // run on from one staff to the next.
    const uint16_t* labels;
    int32_t staff;
    int32_t* counter;

    // Places one element on the stroke named first in ids and returns the item's id, or 0 if no
    // item could be made. Callers use that id as the link for dependent elements. Without a source
    // the item gets no payload.
    int32_t Add(int32_t type, const uint8_t* ids, int32_t position, InkBox box, const ResultSource* source,
                int32_t link, int32_t value = 0) const {
        // ShrinkBoxToLabel takes a box with left at or past right as empty, so edges given in
        // reverse order have to be put right first.
        if (box.top > box.bottom) std::swap(box.top, box.bottom);
        if (box.left > box.right) std::swap(box.left, box.right);
        const InkBox labelBox = ShrinkBoxToLabel(labels, box, position);
        return AddResultItem(labels, position, ids, type, staff, source, value, counter, link, box, labelBox);
    }
};

// The library's position for an element it labelled no pixels for.
const int32_t kNoLabel = -1;

InkStroke* EpisodeStrokeWithId(int32_t id) {
    for (InkStroke* s = EpisodeBar ? EpisodeBar->committedStroke : nullptr; s; s = s->previous)
        if (s->id == id) return s;
    return nullptr;
}

// A chord has a stem of its own when the library names its strokes and
// labelled its pixels.
bool HasOwnStem(const uint8_t* rec) {
    return QHWInt32(rec, kQHWChordStemIds) != kQHWNoStroke && QHWInt32(rec, kQHWChordStemPosition) >= 0;
}

// A chord without a stem of its own (a whole note, a head written without
// its stem) is still one chord, and its stem item is what holds the chord's
// duration and direction for everything that reads the bar later. That item
// sits on the stroke of the chord's first head still in the bar, with the
// head's box; it covers none of the ink, so the head stays the stroke's
// principal item. Given back to the library later, the chord names that
// stroke as its stem but still has no stem pixels, and is carried the same way.
int32_t CarryStemlessChord(const Reader& r, const uint8_t* rec, int heads) {
    // The stem's details are patched in a copy, because ReadChords goes on reading the original
    // record for heads, beams and marks. Duration and direction stay the chord's own; only the
    // strokes, box and position are replaced.
    std::vector<uint8_t> carried(rec, rec + kQHWChordBytes);
    // Heads whose stroke is no longer in the bar make Add return 0, so the next head is tried. If
    // none is left the function returns 0, and ReadChords drops the chord.
    for (int k = 0; k < heads; k++) {
        const uint8_t* h = QHWChordHead(rec, k);
        std::memcpy(carried.data() + kQHWChordStemIds, h, size_t(kQHWStrokeIdBytes));
        std::memcpy(carried.data() + kQHWChordStemBox, h + kQHWHeadBox, 4 * sizeof(int32_t));
        PutQHWInt32(carried.data(), kQHWChordStemPosition, kNoLabel);
        const ResultSource source{carried.data()};
        const int32_t id = r.Add(kStemItem, h, kNoLabel, RecordBox(h, kQHWHeadBox), &source, 0);
        if (id == 0) continue;
        // With no label to match, AddResultItem falls back to counting the whole stroke's ink for
        // the stem. That count is set back to 0 here, or the stem would compete with the head that
        // really owns the ink. The id and type together pick out the item just made.
        if (InkStroke* s = EpisodeStrokeWithId(QHWInt32(h, 0)))
            for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++)
                if (s->items[i] && s->items[i]->id == id && s->items[i]->type == kStemItem)
                    s->items[i]->coverage = 0;
        return id;
    }
    return 0;
}

void ReadChords(const Reader& r, int32_t count) {
    // All chords are fetched before any is added, because the check for repeated hollow chords
    // looks back at earlier records. A chord the library fails to deliver is left out of the list.
    std::vector<std::vector<uint8_t>> chords;
    for (int32_t i = 0; i < std::min(count, kQHWMaxElements); i++) {
        std::vector<uint8_t> rec(size_t(kQHWChordBytes), 0);
        if (QHWSucceeded(QHW_GetChord(-1, r.staff, i, rec.data()))) chords.push_back(std::move(rec));
    }
    for (size_t i = 0; i < chords.size(); i++) {
        const uint8_t* rec = chords[i].data();
        // The count comes from the record, so it is limited to the number of heads the record has
        // room for.
        const int heads = std::min<int>(rec[kQHWChordNoteCount], kQHWMaxChordHeads);
        const int32_t kind = QHWInt32(rec, kQHWChordKind);
        if (kind == 1 && chords.size() > 1) {
            // A hollow chord whose heads earlier chords already hold is the
            // same note read twice.
            int repeated = 0;
            // A head counts as repeated when its first stroke id also appears among the heads of
            // an earlier chord with the same stem direction. Chords pointing the other way are
            // ignored, as two voices may share a head.
            for (int k = 0; k < heads; k++) {
                const int32_t first = QHWInt32(QHWChordHead(rec, k), 0);
                for (size_t j = 0; j < i; j++) {
                    const uint8_t* other = chords[j].data();
                    if (QHWInt32(other, kQHWChordStemUp) != QHWInt32(rec, kQHWChordStemUp)) continue;
                    const int otherHeads = std::min<int>(other[kQHWChordNoteCount], kQHWMaxChordHeads);
                    for (int m = 0; m < otherHeads; m++)
                        if (QHWInt32(QHWChordHead(other, m), 0) == first) {
                            repeated++;
                            break;
                        }
                }
            }
            // With two heads both found in one earlier chord, 2 >= 2 drops this chord; with one of
            // them found it stays. A hollow chord without heads meets 0 >= 0 and is dropped as
            // well.
            if (repeated >= heads) continue;
        }
        const ResultSource chord{rec};
        // A stem whose strokes are gone takes its heads with it; a chord
        // that never had one keeps them.
        const int32_t stem =
            HasOwnStem(rec) ? r.Add(kStemItem, rec + kQHWChordStemIds, QHWInt32(rec, kQHWChordStemPosition),
                                    RecordBox(rec, kQHWChordStemBox), &chord, 0)
                            : CarryStemlessChord(r, rec, heads);
        // Without a stem item there is no id for the heads to link to, so the whole chord is
        // passed over.
        if (stem == 0) continue;
        // Any kind not listed becomes an ordinary solid head. AddResultItem may still replace the
        // type when the user has fixed a cross or small head on that stroke.
        const int32_t headType = kind == 1    ? kHollowHeadItem
                                 : kind == 3  ? kCrossHeadType
                                 : kind == 16 ? kSmallHeadType
                                              : kHeadItem;
        // The stem comes before its heads, and each head before its accidental and dots, because
        // every link needs the id that the step before returned.
        for (int k = 0; k < heads; k++) {
            const uint8_t* h = QHWChordHead(rec, k);
            const ResultSource headSource{h};
            const int32_t head = r.Add(headType, h, QHWInt32(h, kQHWHeadPosition), RecordBox(h, kQHWHeadBox),
                                       &headSource, stem);
            if (head == 0) continue;
            if (QHWInt32(h, kQHWHeadAccidental) != 0) {
                const ResultSource a{h, kQHWHeadAccidental, kQHWHeadAccidentalBox};
                r.Add(kAccidentalItem, h + kQHWHeadAccidentalIds, QHWInt32(h, kQHWHeadAccidentalPosition),
                      RecordBox(h, kQHWHeadAccidentalBox), &a, head);
            }
            for (int d = 0; d < std::min<int>(h[kQHWHeadDotCount], kQHWMaxDots); d++) {
                // The record pointer is moved to the dot itself, so the offsets in the source are
                // relative to that dot. The -1 says there is no kind word to copy.
                const uint8_t* dot = h + kQHWHeadDots + kQHWDotBytes * d;
                const ResultSource ds{dot, -1, kQHWDotBox};
                r.Add(kDotItem, dot, QHWInt32(dot, kQHWDotPosition), RecordBox(dot, kQHWDotBox), &ds, head);
            }
        }
        if (QHWInt32(rec, kQHWChordDuration) <= 6) {
            const bool beamed = QHWInt32(rec, kQHWChordBeamed) == 1;
            const int beams = std::clamp(QHWInt32(rec, kQHWChordBeamCount), 0, kQHWMaxChordBeams);
            for (int b = 0; b < beams; b++) {
                const uint8_t* beam = rec + kQHWChordBeams + kQHWBeamBytes * b;
                // A flag belongs to one stem and links to it, while a beam can serve several
                // chords and gets link 0. Neither has a source, so they carry no payload.
                r.Add(beamed ? kBeamItem : kFlagItem, beam, QHWInt32(beam, kQHWBeamPosition),
                      RecordBox(beam, kQHWBeamBox), nullptr, beamed ? 0 : stem);
            }
        }
        if (rec[kQHWChordArticulationCount] > 0 && QHWInt32(rec, kQHWChordArticulations) != 0) {
            // Both offsets point into the first articulation record, the only one turned into an
            // item, whatever the count says.
            const ResultSource a{rec, kQHWChordArticulations,
                                 kQHWChordArticulations + kQHWArticulationBoxOffset};
            r.Add(kArticulationItem, rec + kQHWChordArticulationIds,
                  QHWInt32(rec, kQHWChordArticulations + kQHWArticulationPosition),
                  RecordBox(rec, kQHWChordArticulations + kQHWArticulationBoxOffset), &a, stem);
        }
        if (QHWInt32(rec, kQHWChordMark) != 0) {
            // The mark hangs on the stem rather than on a head, so it belongs to the chord as a
            // whole.
            const ResultSource m{rec, kQHWChordMark, kQHWChordMarkBox};
            r.Add(kMarkItem, rec + kQHWChordMarkIds, QHWInt32(rec, kQHWChordMarkPosition),
                  RecordBox(rec, kQHWChordMarkBox), &m, stem);
        }
    }
}

void ReadRests(const Reader& r, int32_t count) {
    for (int32_t i = 0; i < std::min(count, kQHWMaxElements); i++) {
        std::vector<uint8_t> buffer(size_t(kQHWRestBytes), 0);
        const uint8_t* rec = buffer.data();
        if (!QHWSucceeded(QHW_GetRest(-1, r.staff, i, buffer.data()))) continue;
        const ResultSource source{rec};
        const int32_t rest = r.Add(kRestItem, rec + kQHWRestStrokeIds, QHWInt32(rec, kQHWRestPosition),
                                   RecordBox(rec, kQHWRestBox), &source, 0);
        // Dots and the pause mark link to the rest, so they are left out when the rest has no
        // item.
        if (rest == 0) continue;
        // This count is a signed 32-bit word, unlike the byte count on heads, so it needs a lower
        // limit as well as an upper one.
        for (int d = 0; d < std::clamp(QHWInt32(rec, kQHWRestDots), 0, kQHWMaxDots); d++) {
            const uint8_t* dot = rec + kQHWRestDotRecords + kQHWDotBytes * d;
            const ResultSource ds{dot, -1, kQHWDotBox};
            r.Add(kDotItem, dot, QHWInt32(dot, kQHWDotPosition), RecordBox(dot, kQHWDotBox), &ds, rest);
        }
        if (QHWInt32(rec, kQHWRestPause) != 0) {
            // A pause on a rest becomes the same item type as a chord's mark; only the offsets of
            // its kind and box differ.
            const ResultSource m{rec, kQHWRestPause, kQHWRestMarkBox};
            r.Add(kMarkItem, rec + kQHWRestMarkIds, QHWInt32(rec, kQHWRestMarkPosition),
                  RecordBox(rec, kQHWRestMarkBox), &m, rest);
        }
    }
}

// Slurs, hairpins, tuplets, keys, time signatures and clefs.
void ReadSymbols(const Reader& r, const int32_t counts[kQHWCountSlots]) {
    // One buffer serves every symbol kind, so each record read here must fit in kQHWKeySigBytes.
    // The source points into the buffer, which therefore must not be resized. Reuse works because
    // AddResultItem copies what it needs before the next read overwrites it.
    std::vector<uint8_t> rec(size_t(kQHWKeySigBytes), 0);
    const ResultSource source{rec.data()};
    for (int32_t i = 0; i < std::min(counts[kQHWCountSlurs], kQHWMaxElements); i++)
        if (QHWSucceeded(QHW_GetSlurTie(-1, r.staff, i, rec.data())))
            r.Add(kSlurItem, rec.data(), QHWInt32(rec.data(), kQHWSlurPosition),
                  RecordBox(rec.data(), kQHWSlurBox), &source, 0);
    for (int32_t i = 0; i < std::min(counts[kQHWCountHairpins], kQHWMaxElements); i++) {
        if (!QHWSucceeded(QHW_GetHairpin(-1, r.staff, i, rec.data()))) continue;
        // The box starts inside out, so the first edge compared replaces every starting value.
        // Both ends of each side are compared because a hairpin's line may run either way: lines
        // from (10,40) to (60,30) and from (10,40) to (60,50) give 10, 30, 60, 50.
        InkBox box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int k = 0; k < 2; k++) {
            const InkBox b = RecordBox(rec.data(), kQHWHairpinStrokes + kQHWHairpinStrokeBytes * k);
            box.left = std::min({box.left, b.left, b.right});
            box.right = std::max({box.right, b.left, b.right});
            box.top = std::min({box.top, b.top, b.bottom});
            box.bottom = std::max({box.bottom, b.top, b.bottom});
        }
        r.Add(kHairpinItem, rec.data(), QHWInt32(rec.data(), kQHWHairpinPosition), box, &source, 0);
    }
    for (int32_t i = 0; i < std::min(counts[kQHWCountTuplets], kQHWMaxElements); i++)
        if (QHWSucceeded(QHW_GetTuplet(-1, r.staff, i, rec.data())))
            r.Add(kTupletType, rec.data(), QHWInt32(rec.data(), kQHWTupletPosition),
                  RecordBox(rec.data(), kQHWTupletBox), &source, 0);
    for (int32_t i = 0; i < std::min(counts[kQHWCountKeys], kQHWMaxElements); i++) {
        if (!QHWSucceeded(QHW_GetKeySig(-1, r.staff, i, rec.data()))) continue;
        const int n = std::min<int>(rec[kQHWKeyCount], kQHWMaxKeyAccidentals);
        // The limited count is written back because the record itself goes on to SetItemPayload,
        // so the stored count agrees with the accidentals sorted here.
        rec[kQHWKeyCount] = uint8_t(n);
        // Left to right, whatever order the library found them in.
        uint8_t* first = rec.data() + kQHWKeyAccidentals;
        // A bubble sort on the left edge; n passes are enough for any starting order, and equal
        // edges keep their order. It must finish before the first Add, since both the payload and
        // the index k depend on the final order.
        for (int pass = 0; pass < n; pass++)
            for (int k = 0; k + 1 < n; k++) {
                uint8_t* a = first + kQHWKeyAccidentalBytes * k;
                uint8_t* b = a + kQHWKeyAccidentalBytes;
                if (QHWInt32(a, kQHWKeyAccidentalBox) > QHWInt32(b, kQHWKeyAccidentalBox))
                    std::swap_ranges(a, b, b);
            }
        for (int k = 0; k < n; k++) {
            const uint8_t* a = first + kQHWKeyAccidentalBytes * k;
            // Each accidental gets an item on its own stroke, with the record of the whole key as
            // source. The value holds the kind above the low byte and the place in the key below
            // it: kind 2 in third place gives 2 * 256 + 2 = 514.
            r.Add(kKeySignatureItem, a, QHWInt32(a, kQHWKeyAccidentalPosition),
                  RecordBox(a, kQHWKeyAccidentalBox), &source, 0, int32_t(a[kQHWKeyAccidentalKind]) << 8 | k);
        }
    }
    for (int32_t i = 0; i < std::min(counts[kQHWCountTimes], kQHWMaxElements); i++)
        if (QHWSucceeded(QHW_GetTimeSig(-1, r.staff, i, rec.data())))
            r.Add(kTimeSignatureType, rec.data(), QHWInt32(rec.data(), kQHWTimePosition),
                  RecordBox(rec.data(), kQHWTimeBox), &source, 0);
    for (int32_t i = 0; i < std::min(counts[kQHWCountClefs], kQHWMaxElements); i++)
        if (QHWSucceeded(QHW_GetClef(-1, r.staff, i, rec.data())))
            r.Add(kClefItem, rec.data(), QHWInt32(rec.data(), kQHWClefPosition),
                  RecordBox(rec.data(), kQHWClefBox), &source, 0);
}

// ---- Queries ----

StrokeItem* ItemOfFirstStroke(const uint8_t* ids, bool noteOnly) {
    // Only the first stroke id of an element is looked up, which matches AddResultItem, where an
    // element's item sits on its first stroke.
    return FindEpisodeItem(QHWInt32(ids, 0), noteOnly, nullptr, 0, Origin());
}

// Only an item of another type speaks against the candidate. A stroke with no item yet gives 100,
// so new ink is never held back.
int32_t AnswerType(const uint8_t* record, int32_t type) {
    const StrokeItem* item = ItemOfFirstStroke(record, false);
    return item && item->type != type ? 0 : 100;
}

// Tells whether a head of the asked kind may stand where an item already is. Kinds come in pairs
// that share a rule, such as 0 and 16, and a kind with no rule is allowed.
bool HeadAllowed(InkBar* bar, const StrokeItem& item, int32_t kind, int32_t duration) {
    auto in = [&](std::initializer_list<int32_t> types) {
        return std::find(types.begin(), types.end(), item.type) != types.end();
    };
    switch (kind) {
    case 0:
    case 16: return in({1, 28, 27, 30});
    case 3:
    case 19: return in({27, 30});
    case 1:
    case 17: {
        if (!in({2, 29})) return false;
        if (duration != 7) return true;
        // A whole note's head must not hang on a stem that counts.
        InkStroke* stemStroke = nullptr;
        const StrokeItem* stem = FindItemById(*bar, item.linkId, false, false, &stemStroke);
        // With no stem to be found, nothing contradicts a whole note.
        if (!stem || stem->type != kStemItem) return true;
        const double space = BarStaffSpace(*bar, item.staff);
        // A stem counts when it is at least kGroupStemSpaces staff spaces tall, or when StemCounts
        // accepts it together with its stroke. Measuring in staff spaces keeps the limit
        // independent of the size of the writing.
        const bool counts = stem->bottom - stem->top >= kGroupStemSpaces * space ||
                            (stemStroke && StemCounts(*stemStroke, *stem, space));
        // A stem whose stored duration is above 6 is no obstacle; one that CarryStemlessChord made
        // for a whole note holds such a value.
        return !counts || PayloadWord(*stem, kStemDuration) > 6;
    }
    default: return true;
    }
}

// Scores a candidate chord from 0 to 100 against the items already on its strokes. t adds up the
// points that could be won and m those that were; cap falls to 0 on a contradiction that no other
// match can outweigh. With duration 5, a matching stem and head and a wrong accidental, m is 2 of
// 3, which gives 67.
int32_t ChordScore(InkBar* bar, const uint8_t* rec) {
    double m = 0, t = 0;
    int32_t cap = 100;
    const int32_t duration = QHWInt32(rec, kQHWChordDuration), kind = QHWInt32(rec, kQHWChordKind);
    if (duration <= 6) {
        // The stem's point is granted at the start and taken away only on evidence, so a stem
        // stroke without an item costs nothing.
        t = m = 1;
        if (const StrokeItem* stem = ItemOfFirstStroke(rec + kQHWChordStemIds, false)) {
            if (stem->type == kStemItem) {
                // A stem stored with the other direction rules the chord out at once.
                if (PayloadWord(*stem, kStemDirection) != QHWInt32(rec, kQHWChordStemUp)) return 0;
                const int32_t stemDuration = PayloadWord(*stem, kStemDuration);
                // A stored duration of 3 against an asked 4 loses the stem's point, while stored 4
                // against asked 3 keeps it. Stored durations of 5 and above are not held against
                // the chord.
                if (stemDuration <= 4 && stemDuration < duration) m = 0;
                if (PayloadWord(*stem, kStemAttachedKind) == 1 && QHWInt32(rec, kQHWChordBeamed) != 1)
                    return 0;
            } else if (stem->type == kSmallHeadType) {
                // A small head on the stem's stroke costs the point but does not rule the chord
                // out, unlike other item types.
                m = 0;
            } else {
                return 0;
            }
        }
    }
    if (duration <= 4) {
        const int beams = std::clamp(QHWInt32(rec, kQHWChordBeamCount), 0, kQHWMaxChordBeams);
        for (int b = 0; b < beams; b++) {
            t += 1;
            m += 1;
            const StrokeItem* item = ItemOfFirstStroke(rec + kQHWChordBeams + kQHWBeamBytes * b, false);
            // Beams and flags are accepted for each other, and a stroke with no item keeps its
            // point; only an item of some other type takes it away.
            if (item && item->type != kBeamItem && item->type != kFlagItem) m -= 1;
        }
    }
    const int heads = std::min<int>(rec[kQHWChordNoteCount], kQHWMaxChordHeads);
    for (int k = 0; k < heads; k++) {
        const uint8_t* h = QHWChordHead(rec, k);
        t += 1;
        m += 1;
        if (const StrokeItem* item = ItemOfFirstStroke(h, true)) {
            // Byte 4 is where SetItemPayload stores a head's staff position. An item without
            // payload has no position to disagree with, so it passes.
            const bool placed =
                !item->payload || static_cast<const uint8_t*>(item->payload)[4] == h[kQHWHeadStaffPosition];
            if (!HeadAllowed(bar, *item, kind, duration) || !placed) {
                // One head of the wrong kind or at the wrong height makes the final score 0,
                // whatever the remaining parts add, so the other heads need no look.
                cap = 0;
                break;
            }
        }
        if (const int32_t accidental = QHWInt32(h, kQHWHeadAccidental)) {
            t += 1;
            m += 1;
            if (!QueryKindMatchesItem(accidental, ItemOfFirstStroke(h + kQHWHeadAccidentalIds, true))) m -= 1;
        }
        for (int d = 0; d < std::min<int>(h[kQHWHeadDotCount], kQHWMaxDots); d++) {
            // A dot weighs half as much as a head, so a misread dot lowers the score less.
            t += 0.5;
            m += 0.5;
            const StrokeItem* item = ItemOfFirstStroke(h + kQHWHeadDots + kQHWDotBytes * d, false);
            if (item && item->type != kDotItem) m -= 0.5;
        }
    }
    if (rec[kQHWChordArticulationCount] > 0) {
        t += 1;
        // Here the point is won only when an item exists, so an articulation on strokes without
        // items lowers the score. A whole note with one matching head and such an articulation
        // gets 1 of 2, or 50.
        if (const StrokeItem* item = ItemOfFirstStroke(rec + kQHWChordArticulationIds, false)) {
            m += 1;
            if (item->type == kArticulationItem) {
                // An articulation of another kind is a contradiction, whereas a mark on the same
                // stroke only loses the point.
                if (PayloadWord(*item, 0) != QHWInt32(rec, kQHWChordArticulations)) cap = 0;
            } else if (item->type == kMarkItem) {
                m -= 1;
            } else {
                cap = 0;
            }
        }
    }
    if (const int32_t mark = QHWInt32(rec, kQHWChordMark)) {
        t += 1;
        const StrokeItem* item = ItemOfFirstStroke(rec + kQHWChordMarkIds, false);
        // When the mark's stroke has no item, a mark item is looked for by place instead, using
        // the box from the record.
        if (!item) {
            const InkBox box = RecordBox(rec, kQHWChordMarkBox);
            item = FindEpisodeItem(-1, false, &box, kMarkItem, Origin());
        }
        if (item && item->type == kMarkItem) {
            const int32_t had = PayloadWord(*item, 0);
            // A stored mark without payload fits any mark, and a stored 5 fits every asked mark
            // from 1 to 5. Other stored values must be equal. A mismatch wins no point but does
            // not set the cap.
            if (!item->payload || had == mark || (had == 5 && mark >= 1 && mark <= 5)) m += 1;
        }
    }
    // A chord longer than 6 with no heads or marks has nothing to score, and the division below
    // would be by zero.
    if (t == 0) return cap;
    // Adding 0.5 before the cut to an integer rounds to the nearest percent.
    return std::min(cap, int32_t(m * 100 / t + 0.5));
}

}  // namespace recognitionresults

// Narrows an element's box to its labelled pixels in three attempts: its own label, then any
// label, then the clipped box unchanged. The result is in raster coordinates and lies within the
// raster.
InkBox ShrinkBoxToLabel(const uint16_t* labels, InkBox box, int32_t position) {
    const InkBox clipped = recognitionresults::ClipToEpisode(box);
    if (!labels || clipped.left >= clipped.right || clipped.top >= clipped.bottom) return clipped;
    const int32_t width = EpisodeRaster.width;
    // Reads without a range check; this holds because the loops stay inside the clipped box.
    auto at = [&](int32_t x, int32_t y) { return labels[size_t(y) * size_t(width) + size_t(x)]; };
    auto shrink = [&](auto match) {
        // Columns are trimmed over the full height first, then rows over the columns that remain.
        // Right and bottom are exclusive: matches in columns 12 to 15 of a box from 10 to 20 give
        // left 12 and right 16. With no match at all, left runs up to right and the box is empty.
        InkBox b = clipped;
        auto column = [&](int32_t x) {
            for (int32_t y = b.top; y < b.bottom; y++)
                if (match(at(x, y))) return true;
            return false;
        };
        auto row = [&](int32_t y) {
            for (int32_t x = b.left; x < b.right; x++)
                if (match(at(x, y))) return true;
            return false;
        };
        while (b.left < b.right && !column(b.left)) b.left++;
        while (b.right > b.left && !column(b.right - 1)) b.right--;
        while (b.top < b.bottom && !row(b.top)) b.top++;
        while (b.bottom > b.top && !row(b.bottom - 1)) b.bottom--;
        return b;
    };
    InkBox b = shrink([&](uint16_t v) { return recognitionresults::SameLabel(v, position); });
    if (b.left < b.right && b.top < b.bottom) return b;
    // Reached when no pixel in the box has the element's own label, which includes elements added
    // with kNoLabel.
    b = shrink([](uint16_t v) { return v != recognitionresults::kBackground; });
    if (b.left < b.right && b.top < b.bottom) return b;
    return clipped;
}

// Counts the stroke's inked pixels inside an absolute box, and with matchLabel only those the
// library gave to this element. It needs the stroke's raster, which ReadQHWResults frees once all
// elements are added; without one the count is 0.
int32_t ItemCoverage(const uint16_t* labels, int32_t position, const InkBox& box, const InkStroke& stroke,
                     bool matchLabel) {
    const StrokeRaster& r = stroke.raster;
    if (!r.bits) return 0;
    const InkPoint o = recognitionresults::Origin();
    // Limiting the box to the raster's own extent keeps the bit lookup below within the raster's
    // rows.
    const int32_t x0 = std::max(box.left, r.left), x1 = std::min(box.right, r.right);
    const int32_t y0 = std::max(box.top, r.top), y1 = std::min(box.bottom, r.bottom);
    int32_t count = 0;
    for (int32_t y = y0; y < y1; y++)
        for (int32_t x = x0; x < x1; x++) {
            const int32_t bx = x - r.left, by = y - r.top;
            // Eight pixels share a byte, the leftmost in the lowest bit: bx 10 is bit 2 of byte 1.
            if (!((r.bits[size_t(by) * size_t(r.rowBytes) + size_t(bx / 8)] >> (bx % 8)) & 1)) continue;
            if (matchLabel) {
                // Stroke rasters are in absolute coordinates and labels in episode coordinates, so
                // the origin is taken off again. Ink outside the labelled area does not count.
                const int32_t lx = x - o.x, ly = y - o.y;
                if (!labels || lx < 0 || ly < 0 || lx >= EpisodeRaster.width || ly >= EpisodeRaster.height)
                    continue;
                if (!recognitionresults::SameLabel(
                        labels[size_t(ly) * size_t(EpisodeRaster.width) + size_t(lx)], position))
                    continue;
            }
            count++;
        }
    // The count never exceeds the stroke's recorded ink, and a negative ink amount is taken as 0.
    return std::min(count, std::max(stroke.inkAmount, 0));
}

// Builds the payload for a type from the library's record, with boxes and points made absolute. It
// returns true only if an existing payload was changed; a fresh payload, a type without payload
// and a failed allocation all return false.
bool SetItemPayload(int32_t type, const ResultSource& source, void** payload) {
    const int32_t size = ItemPayloadSize(type);
    if (size <= 0 || !source.record) return false;
    // The payload is assembled in zeroed memory, so fields that a type leaves unset are 0 and the
    // byte comparison at the end sees no stray values.
    std::vector<uint8_t> made(size_t(size), 0);
    uint8_t* p = made.data();
    const uint8_t* rec = source.record;
    const InkPoint o = recognitionresults::Origin();
    switch (type) {
    case 1:
    case 2:
    case 27:
    case 28:
        // The first four bytes stay 0. ChordScore compares the staff position at byte 4, so it
        // must not move.
        p[4] = rec[kQHWHeadStaffPosition];
        p[5] = rec[kQHWHeadStaffOffset];
        recognitionresults::PutAbsoluteBox(p, 8, rec, kQHWHeadBox);
        break;
    case 3:
        // Four words followed by the box at byte 16. HeadsOfDifferentStems and ChordScore read the
        // duration and direction back from here.
        PutQHWInt32(p, 0, QHWInt32(rec, kQHWChordDuration));
        PutQHWInt32(p, 4, QHWInt32(rec, kQHWChordStemUp));
        PutQHWInt32(p, 8, QHWInt32(rec, kQHWChordBeamed));
        PutQHWInt32(p, 12, QHWInt32(rec, kQHWChordBeamSide));
        recognitionresults::PutAbsoluteBox(p, 16, rec, kQHWChordStemBox);
        break;
    case 6:
    case 7:
    case 8:
        // These types are read from different places in chord and rest records, so the source says
        // where the kind and box are. A negative offset leaves that field 0.
        if (source.kindAt >= 0) PutQHWInt32(p, 0, QHWInt32(rec, source.kindAt));
        if (source.boxAt >= 0) recognitionresults::PutAbsoluteBox(p, 4, rec, source.boxAt);
        break;
    case 9:
        if (source.boxAt >= 0) recognitionresults::PutAbsoluteBox(p, 0, rec, source.boxAt);
        break;
    case 11:
        std::memcpy(p, rec + kQHWTupletNumber, 3);
        recognitionresults::PutAbsoluteBox(p, 4, rec, kQHWTupletBox);
        break;
    case 12:
        PutQHWInt32(p, 0, QHWInt32(rec, kQHWHairpinKind));
        // The two strokes of a hairpin keep separate boxes, at bytes 4 and 20, while the item's
        // own box spans both.
        recognitionresults::PutAbsoluteBox(p, 4, rec, kQHWHairpinStrokes);
        recognitionresults::PutAbsoluteBox(p, 20, rec, kQHWHairpinStrokes + kQHWHairpinStrokeBytes);
        break;
    case 13:
    case 22:
    case 23:
        PutQHWInt32(p, 0, QHWInt32(rec, kQHWSlurKind));
        // Three points of two words each fill bytes 4 to 27: k = 1, for example, goes to 12 and
        // 16. The box follows directly at 28.
        for (int k = 0; k < 3; k++) {
            PutQHWInt32(p, 4 + 8 * k, QHWInt32(rec, kQHWSlurLeft + 8 * k) + o.x);
            PutQHWInt32(p, 8 + 8 * k, QHWInt32(rec, kQHWSlurLeft + 8 * k + 4) + o.y);
        }
        recognitionresults::PutAbsoluteBox(p, 28, rec, kQHWSlurBox);
        break;
    case 14:
    case 15:
    case 16:
    case 17: {
        // These payloads keep the library's own layout, so the record must hold at least size
        // bytes. Only the boxes are then moved to absolute coordinates.
        std::memcpy(p, rec, size_t(size));
        recognitionresults::MoveBoxBy(p, ItemPayloadBoxOffset(type), o);
        // A key holds a box for each accidental besides its overall one, and these must be moved
        // too, or the payload would mix two coordinate systems.
        if (type == 16)
            for (int k = 0; k < std::min<int>(p[kQHWKeyCount], kQHWMaxKeyAccidentals); k++)
                recognitionresults::MoveBoxBy(
                    p, kQHWKeyAccidentals + kQHWKeyAccidentalBytes * k + kQHWKeyAccidentalBox, o);
        break;
    }
    default:
        if (recognitionresults::IsRestType(type)) {
            // The duration goes into the second word, where the rest query in
            // QHWContextQueryCallback reads it as word 1.
            PutQHWInt32(p, 0, QHWInt32(rec, kQHWRestKind));
            PutQHWInt32(p, 4, QHWInt32(rec, kQHWRestDuration));
            recognitionresults::PutAbsoluteBox(p, 8, rec, kQHWRestBox);
        }
        break;
    }
    // An existing payload is overwritten in place, so it must have been allocated for a type of
    // the same payload size.
    if (*payload) {
        const bool changed = std::memcmp(*payload, p, size_t(size)) != 0;
        std::memcpy(*payload, p, size_t(size));
        return changed;
    }
    void* fresh = std::malloc(size_t(size));
    if (!fresh) return false;  // the item stays without payload
    std::memcpy(fresh, p, size_t(size));
    *payload = fresh;
    return false;
}

// Puts one element on its first stroke, in a reused or a new item, and returns the item's id. It
// returns 0 without an episode, when the stroke is gone, when the stroke is full or when memory
// runs out. The stroke owns the item, and the item its payload.
int32_t AddResultItem(const uint16_t* labels, int32_t position, const uint8_t* strokeIds, int32_t type,
                      int32_t staff, const ResultSource* source, int32_t value, int32_t* idCounter,
                      int32_t link, const InkBox& elementBox, const InkBox& labelBox) {
    InkStoreLock lock;
    InkBar* bar = EpisodeBar;
    if (!bar || !strokeIds) return 0;
    const int32_t first = QHWInt32(strokeIds, 0);
    InkStroke* stroke = nullptr;
    for (InkStroke* s = bar->committedStroke; s && !stroke; s = s->previous)
        if (s->id == first && first != kQHWNoStroke) stroke = s;
    if (!stroke) return 0;

    // A typed small or cross head stays what the user made it.
    if (IsHeadItemType(type) && (stroke->flags & kStrokeItemsGiven) && stroke->itemCount == 1 &&
        stroke->items[0] &&
        (stroke->items[0]->type == recognitionresults::kCrossHeadType ||
         stroke->items[0]->type == recognitionresults::kSmallHeadType))
        type = stroke->items[0]->type;
    // The search comes after the type may have been replaced above, so that a head fixed by the
    // user finds its own item.
    const int index = recognitionresults::FindReusable(bar, *stroke, type, link);
    StrokeItem* item = nullptr;
    int32_t id = 0, previousType = 0;
    if (index >= 0) {
        item = stroke->items[index];
        // The old type and id are read now because the item is wiped below.
        previousType = item->type;
        // Keeping the id keeps links from other items valid. An item that had none takes the next
        // from the counter.
        id = item->id != 0 ? item->id : (*idCounter)++;
    } else {
        // A stroke holds at most kMaxStrokeItems items: a further element
        // makes none rather than writing past them.
        if (stroke->itemCount >= kMaxStrokeItems) return 0;
        item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
        if (!item) return 0;
        stroke->items[stroke->itemCount++] = item;
        id = (*idCounter)++;
    }
    // The payload has to be freed before the item is reset, as the reset drops the only pointer to
    // it. SetItemPayload then allocates a new one.
    std::free(item->payload);
    *item = StrokeItem{};
    // From here on FindReusable passes this item over until the read ends.
    recognitionresults::gMadeThisRead.insert(item);

    const InkPoint o = recognitionresults::Origin();
    const InkBox absoluteLabel{labelBox.left + o.x, labelBox.top + o.y, labelBox.right + o.x,
                               labelBox.bottom + o.y};
    const InkBox bounds = recognitionresults::StrokeBoundsOf(*stroke);
    item->type = type;
    item->coverage = ItemCoverage(labels, position, absoluteLabel, *stroke, true);
    // When none of the stroke's ink has the element's label, all its ink within the stroke's
    // bounds counts instead. CarryStemlessChord has to undo this for its stem.
    if (item->coverage == 0) item->coverage = ItemCoverage(labels, position, bounds, *stroke, false);
    // The element's box may span several strokes, but the item sits on one, so it is cut to that
    // stroke's bounds. If the two don't meet, the box is empty.
    const InkBox clipped = recognitionresults::ClipToEpisode(elementBox);
    const InkBox box = recognitionresults::Intersect(
        InkBox{clipped.left + o.x, clipped.top + o.y, clipped.right + o.x, clipped.bottom + o.y}, bounds);
    item->left = box.left;
    item->top = box.top;
    item->right = box.right;
    item->bottom = box.bottom;
    item->packedPosition = position;
    item->staff = uint8_t(staff);
    item->packedPair = value;
    item->id = id;
    item->linkId = link;

    // A head that joins a stem on a typeset stroke changes what that group should look like, so
    // the group is marked as changed. Single-symbol strokes are left out.
    if (IsHeadItemType(type) && link != 0 && !(stroke->flags & kStrokeSingleSymbol)) {
        InkStroke* stemStroke = nullptr;
        const StrokeItem* stem = FindItemById(*bar, link, true, false, &stemStroke);
        if (stem && stem->type == kStemItem && stemStroke && (stemStroke->flags & kStrokeTypeset))
            MarkStrokeGroupChanged(bar, stemStroke);
    }
    if (source) {
        SetItemPayload(type, *source, &item->payload);
        // A reused item that changed type, say from a solid to a hollow head, makes the typeset
        // form of its stroke out of date.
        if (index >= 0 && previousType != type && (stroke->flags & kStrokeTypeset))
            MarkStrokeGroupChanged(bar, stroke);
    }
    return id;
}

// Turns the library's whole result into items, staff by staff, and then finishes the strokes.
// AddResultItem takes the store lock again while it is held here, so the lock has to allow
// nesting.
void ReadQHWResults(const uint16_t* labels) {
    InkStoreLock lock;
    InkBar* bar = EpisodeBar;
    if (!bar) return;
    recognitionresults::PruneStaleItems(bar);
    // Ids go on from the largest one in the bar, so that no new item takes an
    // id an item that stays still has.
    int32_t counter = 0;
    // Link ids are included along with item ids, so a link left over from a removed item can't
    // point to a new one by chance.
    recognitionresults::EachEpisodeStroke(bar, [&](InkStroke* s) {
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++)
            if (const StrokeItem* x = s->items[i]) counter = std::max({counter, x->id, x->linkId});
    });
    // This also makes the first id at least 1, since 0 stands for no item.
    counter++;
    // The set holds bare addresses. One left from an earlier read could match a newly allocated
    // item and wrongly block its reuse.
    recognitionresults::gMadeThisRead.clear();
    // Staff 0 is asked for even when the geometry gives no staves, and a staff whose counts can't
    // be read is skipped without ending the read.
    for (int32_t staff = 0; staff < std::clamp(EpisodeGeometry.staffCount, 1, kQHWMaxEpisodeStaves);
         staff++) {
        int32_t counts[kQHWCountSlots] = {};
        if (!QHWSucceeded(QHW_GetCounts(-1, staff, counts))) continue;
        const recognitionresults::Reader reader{labels, staff, &counter};
        recognitionresults::ReadChords(reader, counts[kQHWCountChords]);
        recognitionresults::ReadRests(reader, counts[kQHWCountRests]);
        recognitionresults::ReadSymbols(reader, counts);
    }
    recognitionresults::gMadeThisRead.clear();

    // The rasters are needed only while coverage is counted, so they go once all staves are read.
    // The walk runs forward and stops after the last committed stroke; later strokes keep theirs.
    for (InkStroke* s = bar->firstStroke; s; s = s->next) {
        FreeStrokeRaster(&s->raster);
        if (s == bar->committedStroke) break;
    }
    // Relinking is for new strokes whose items did not come from the user. It must run before the
    // next step, which sets the very flag tested here.
    recognitionresults::EachEpisodeStroke(bar, [bar](InkStroke* s) {
        if (!s->link && !(s->flags & (kStrokeRecognised | kStrokeItemsGiven)) && s->itemCount > 0)
            RelinkBarItemsIn(kRelinkResult, bar, s);
    });
    // Strokes that got no item are marked too, so the next read's pruning passes over every stroke
    // of this episode.
    recognitionresults::EachEpisodeStroke(bar, [](InkStroke* s) {
        s->flags = uint16_t((s->flags | kStrokeRecognised) & ~kStrokeGroupConfirmed);
    });
}

// Answers how well a candidate element fits what is already in the bar, from 0 for a contradiction
// to 100 for no objection. Without an episode or a record, and for unlisted kinds, the answer is
// 100.
int32_t QHWContextQueryCallback(int32_t kind, const uint8_t* record) {
    InkStoreLock lock;
    InkBar* bar = EpisodeBar;
    if (!bar || !record) return 100;
    switch (kind) {
    case 0: return 50;
    case 1: return recognitionresults::AnswerType(record, kClefItem);
    case 2: {
        // Stricter than AnswerType: every accidental must already have a key signature item, and a
        // missing item gives 0 as well. A key with no accidentals passes with 100.
        const int n = std::min<int>(record[kQHWKeyCount], kQHWMaxKeyAccidentals);
        for (int k = 0; k < n; k++) {
            const StrokeItem* item =
                recognitionresults::ItemOfFirstStroke(QHWKeyAccidental(record, k), false);
            if (!item || item->type != kKeySignatureItem) return 0;
        }
        return 100;
    }
    case 3: return recognitionresults::AnswerType(record, recognitionresults::kTimeSignatureType);
    case 4: return recognitionresults::AnswerType(record, recognitionresults::kBarlineType);
    case 5: {
        const StrokeItem* item = recognitionresults::ItemOfFirstStroke(record + kQHWRestStrokeIds, false);
        if (!item) return 100;
        // Word 1 is the rest's stored duration. A note or other item on the stroke, or a stored
        // duration above 4, rules the candidate out.
        const int32_t v = PayloadWord(*item, 1);
        if (!recognitionresults::IsRestType(item->type) || v > 4) return 0;
        const int32_t asked = QHWInt32(record, kQHWRestDuration);
        // A stored 4 against an asked 3 gives 80, and a stored 3 against an asked 4 gives 0: a
        // rest may be read again with a smaller duration value, but not with a larger one.
        return v == asked ? 100 : v > asked ? 80 : 0;
    }
    case 6: return recognitionresults::ChordScore(bar, record);
    case 7: return recognitionresults::AnswerType(record, kSlurItem);
    case 8: return recognitionresults::AnswerType(record, recognitionresults::kTupletType);
    case 9: return recognitionresults::AnswerType(record, kHairpinItem);
    case 10:
        return QueryKindMatchesItem(QHWInt32(record, kQHWKeyAccidentalKind),
                                    recognitionresults::ItemOfFirstStroke(record, true))
                   ? 100
                   : 0;
    }
    return 100;
}
