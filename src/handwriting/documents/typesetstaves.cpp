// typesetstaves.cpp: a part's recognised bars as staff streams (see typesetstaves.h).
#include "handwriting/documents/typesetstaves.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "handwriting/ink/barcolumns.h"
#include "handwriting/scoring/inkscore.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/staffrows.h"
#include "render/scoreunits.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

const uint8_t kStavePositionByte = 0x87;
const uint8_t kStaveEndByte = 0x80;
// Stands for "nothing measured yet" in minimum searches: being larger than real coordinates, it
// gives way to the first value compared. Its negation also fits in 32 bits, so it can start the
// maximum searches.
const int32_t kNoSliceLeft = 0x40000000;
// The part index is clamped to the last row, so every part from index 64 on shares that row. The
// staff index is not clamped, so kSliceStaves must be no smaller than kMaxTrackStaves.
const int kSliceParts = 65, kSliceStaves = 2, kSliceLayers = 4;
// Barline box offsets of the library's barline record (left, top, right, bottom).
const int kBarlineBoxAt = 80;
const uint8_t kTimeMarkerBit = 0x08;
const uint8_t kTimeHiddenBit = 0x80;
const uint8_t kFirstUnplacedControl = 0x80;  // control bytes from here on have no position entry
// A bar-length marker stands this far right of the bar line it follows, as a
// time signature does, never over it.
const int32_t kLengthMarkerGap = int32_t(0.5 * kInkStaffSpace + 0.5);

// Copies the bytes instead of casting the pointer, so the offset needs no alignment. The caller
// must know that four bytes exist there.
int32_t ReadPayloadInt(const uint8_t* p, int at) {
    int32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

// Takes the box as left, top, right, bottom but stores it as left, right, top, bottom. Entries are
// matched to tokens by their order, so callers add them in the order their tokens enter the
// stream. Returns false, with nothing changed, once the table is full.
bool AddEntry(TypesetScore& score, int32_t left, int32_t top, int32_t right, int32_t bottom, float mark) {
    ScoreRecord& r = score.record;
    if (r.entryCount < 0 || r.entryCount >= kMaxScoreIndexEntries) return false;
    const int i = r.entryCount;
    r.entries[i] = {left, right, top, bottom};
    r.entryMarks[i] = mark;
    r.entryCount = int16_t(i + 1);
    return true;
}

// The bar's barline stroke: the oldest committed stroke linked as a barline.
const InkStroke* BarlineStroke(const InkBar* bar) {
    for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (s->link && s->link->kind == kBarlineLink && s->link->payload) return s;
        // The committed stroke is itself still examined; strokes after it are not. With no
        // committed stroke the walk covers the whole list.
        if (s == bar->committedStroke) break;
    }
    return nullptr;
}

// Whether an unlinked, not typeset-replaced stroke of the bar overlaps the box.
bool CoveredByLooseInk(const InkBar* bar, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (!s->link && !(s->flags & kStrokeTypeset) && s->pointCount > 0) {
            // The box starts inside out, so a stroke holding nothing but pen lifts keeps an
            // impossible box and overlaps nothing.
            int32_t l = kNoSliceLeft, t = kNoSliceLeft, r = -kNoSliceLeft, b = -kNoSliceLeft;
            for (uint32_t i = 0; i < s->pointCount; i++) {
                const InkPoint& p = s->points[i];
                if (p.x == kPenLiftX) continue;
                l = std::min(l, p.x);
                r = std::max(r, p.x);
                t = std::min(t, p.y);
                b = std::max(b, p.y);
            }
            // Boxes that merely touch at an edge count as overlapping.
            if (l <= right && r >= left && t <= bottom && b >= top) return true;
        }
        if (s == bar->committedStroke) break;
    }
    return false;
}

// A time signature shown only on screen (grey) for a bar's length.
bool IsShownLengthMarker(const uint8_t* t, int32_t n) {
    return (t[0] & 7) == kTimeToken && n >= 2 && (t[1] & kTimeMarkerBit) && !(t[1] & kTimeHiddenBit);
}

// Whether each of the item's position entries belongs to a shown bar-length
// marker: one entry a token, control bytes of 0x80 and above having none.
std::vector<bool> LengthMarkerEntries(const TrackItem& item) {
    std::vector<bool> marker(size_t(item.boxCount), false);
    int32_t entry = 0;
    for (int32_t at = 0; at < item.tokenLength && entry < item.boxCount;) {
        const uint8_t* t = item.tokens + at;
        // A token counts as at least one byte, so the walk moves on even if the length comes back
        // as zero.
        const int32_t n = std::max(1, ScoreTokenLength(t));
        // A token cut off by the end of the item stops the walk, and the entries not reached stay
        // false.
        if (at + n > item.tokenLength) break;
        if ((t[0] & 7) != kControlToken || t[0] < kFirstUnplacedControl)
            marker[size_t(entry++)] = IsShownLengthMarker(t, n);
        at += n;
    }
    return marker;
}

// Writes the bytes first and the entries second: when the stream refuses the item, no entries are
// left behind to be taken for those of later tokens. The boxes are handled in bar coordinates, the
// same as the strokes they are tested against, and xOffset is added only at the end.
void WriteItem(const TrackItem& item, const InkBar* bar, int32_t xOffset, int slot, TypesetScore& score) {
    if (!item.tokens || item.tokenLength <= 0) return;
    if (!AppendTypesetBytes(score, slot, item.tokens, item.tokenLength)) return;
    if (!item.boxes || item.boxCount <= 0) return;
    if (score.record.entryCount + item.boxCount > kMaxScoreIndexEntries) return;
    const std::vector<bool> markers = LengthMarkerEntries(item);
    for (int32_t i = 0; i < item.boxCount; i++) {
        const TokenBox& box = item.boxes[i];
        int32_t left = box.left, right = box.right;
        // A non-negative tag means the alignment's result is used: the slice's x in left2 plus the
        // offset in zero, with the box's own width. With left2 200, zero 6 and a box from 90 to
        // 110, the entry runs from 206 to 226. A negative tag keeps the box's own left and right.
        if (box.tag >= 0) {
            left = box.left2 + box.zero;
            right = left + (box.right - box.left);
        }
        // A pick-up's length marker was placed by the stave's start in the
        // one-bar score it was read from, left of the bar: it opens the bar.
        if (markers[size_t(i)] && left < kLengthMarkerGap) {
            // The right edge is worked out first because it needs the old left. A marker from -40
            // to -20 ends up starting at the gap and still 20 wide.
            right = kLengthMarkerGap + std::max(1, right - left);
            left = kLengthMarkerGap;
        }
        float mark = 0;
        // The played mark wins; loose ink is searched for only when that bit is clear.
        if (item.overflow & 1)
            mark = kEntryPlayed;
        else if (CoveredByLooseInk(bar, left, box.top, right, box.bottom))
            mark = kEntryMarked;
        AddEntry(score, left + xOffset, box.top, right + xOffset, box.bottom, mark);
    }
}

// The last time signature of the slot's stream that is neither a bar-length
// marker nor hidden, or null.
const uint8_t* LastShownTimeToken(const TypesetScore& score, int slot) {
    // The pointer returned lies inside the slot's block. It survives further appends because a
    // block is allocated once at full size and never moved, but the bytes it points to are reused
    // once the stream is restarted.
    const uint8_t* stream = score.streams.block[slot];
    const int32_t used = score.streams.used[slot];
    const uint8_t* found = nullptr;
    for (int32_t at = 0; stream && at < used;) {
        const uint8_t* t = stream + at;
        const int32_t n = std::max(1, ScoreTokenLength(t));
        if (at + n > used) break;
        if ((t[0] & 7) == kTimeToken && n >= 2 && !(t[1] & (kTimeMarkerBit | kTimeHiddenBit))) found = t;
        at += n;
    }
    return found;
}

}  // namespace

TypesetScore::TypesetScore() = default;
TypesetScore::~TypesetScore() { FreeScoreStreams(streams); }

bool AppendTypesetBytes(TypesetScore& score, int slot, const uint8_t* bytes, int32_t count) {
    if (slot < 0 || slot >= kScoreSlotCount || count <= 0) return false;
    ScoreStreamTable& t = score.streams;
    // Comparing with the room left, rather than adding count to the used size, cannot overflow for
    // a huge count. With 8190 bytes used, 3 more are refused because only 2 remain.
    if (t.used[slot] < 0 || count > kTypesetStreamBytes - t.used[slot]) return false;
    if (!t.block[slot]) {
        // The whole capacity is taken on the first write, so later appends never reallocate and
        // pointers into the stream stay valid.
        t.block[slot] = static_cast<uint8_t*>(std::malloc(kTypesetStreamBytes));
        if (!t.block[slot]) return false;
        t.used[slot] = 0;
    }
    std::memcpy(t.block[slot] + t.used[slot], bytes, size_t(count));
    t.used[slot] += count;
    return true;
}

int SetUpTypesetStaves(TypesetScore& score, int firstSlot, const TypesetStaveSetup& setup) {
    ScoreRecord& r = score.record;
    // Entries are cleared only when the staves start at the first slot. Staves set up from a later
    // slot join those already there and keep their entries.
    if (firstSlot <= 1) r.entryCount = 0;
    const int staves = std::clamp(setup.staffCount, 1, 2);
    int made = 0;
    for (int i = 0; i < staves; i++) {
        const int slot = firstSlot + i;
        // Slot 0 has no layout row, so slot n uses row n - 1 and both limits have to be checked.
        if (slot < 1 || slot >= kScoreSlotCount || slot - 1 >= kMaxLayoutRows) break;
        ScoreLayoutRow& row = r.layoutRows[slot - 1];
        row = ScoreLayoutRow();
        row.left = int16_t(std::clamp(setup.left, 0, 0x7fff));
        row.right = int16_t(std::clamp(setup.width, 0, kTypesetWidestStave));
        row.top = int16_t(std::clamp(setup.staffTop[i], -0x7fff, 0x7fff));
        row.bottom = int16_t(std::clamp(setup.staffBottom[i], -0x7fff, 0x7fff));
        row.lineCount = 5;
        row.slot = int16_t(slot);
        row.joinedToPrevious = i > 0;
        // These attributes are globals shared with the score view, so this belongs between
        // SaveScoreViewGlobals and RestoreScoreViewGlobals.
        StaveAttributes.tablature[slot] = 0;
        StaveAttributes.lineCount[slot] = 5;
        StaveAttributes.smallStave[slot] = false;
        StaveAttributes.hidden[slot] = false;
        StaveAttributes.wholeRow[slot] = false;
        // Only the length is reset; a block the slot already has is kept and written over.
        score.streams.used[slot] = 0;
        made++;
    }
    // The stave count includes slot 0, while the row count does not: two staves from slot 1 give a
    // stave count of 3 and 2 rows.
    r.staveCount = firstSlot + made;
    r.layoutRowCount = std::max(0, firstSlot - 1 + made);
    r.systemCount = 1;
    r.resolution = 300;
    return made;
}

// Shortens the bars in place, so later layout sees the cut widths. A negative width adds nothing
// to the sum but is left in the bar. The sum is kept in 64 bits, since 80,000 bars of 30000 would
// already pass the 32-bit limit, and is capped on return.
int32_t CutBarWidths(InkBar* first) {
    int64_t sum = 0;
    for (InkBar* b = first; b; b = b->next) {
        b->width = std::min(b->width, kTypesetLongestBar);
        sum += std::max(b->width, 0);
    }
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

int32_t TypesetStaveWidth(int32_t labelInk, int32_t barsInk, int32_t windowInk, const InkBar* bar,
                          int32_t partVoices) {
    double width = double(labelInk) + barsInk + windowInk;
    // A staff count of 0 is treated as one staff, and a null bar never widens the stave. For
    // example 300 + 5000 + 1000 gives 6300, or 9450 when widened.
    if (bar && std::max(bar->staffCount, 1) == 1 && partVoices == 2) width *= 1.5;
    return int32_t(std::clamp(width + 0.5, 0.0, double(kTypesetWidestStave)));
}

// Resetting the used size discards whatever the stream held, so this has to come before the bars
// are written. The entry table is not touched.
void WriteStavePositionRecord(TypesetScore& score, int slot, int32_t x, int32_t y) {
    if (slot < 0 || slot >= kScoreSlotCount) return;
    score.streams.used[slot] = 0;
    const int16_t px = int16_t(std::clamp(x, -0x7fff, 0x7fff)), py = int16_t(std::clamp(y, -0x7fff, 0x7fff));
    // The token's length is one byte in the older formats, two from the wide texts on.
    uint8_t token[7];
    int n = 0;
    token[n++] = kStavePositionByte;
    // The length counts just the four coordinate bytes. They follow low byte first, so x = 300
    // (0x012c) is written as 2c 01; the token takes 6 bytes, or 7 with the wide length.
    token[n++] = 4;
    if (ScoreFormatVersion >= kFirstWideTextVersion) token[n++] = 0;
    token[n++] = uint8_t(px & 0xff);
    token[n++] = uint8_t((px >> 8) & 0xff);
    token[n++] = uint8_t(py & 0xff);
    token[n++] = uint8_t((py >> 8) & 0xff);
    AppendTypesetBytes(score, slot, token, n);
}

// Puts the code, counted from 16, above the low three bits, which stay zero: code 16 gives 0 and
// code 18 gives 16. A code below 16 wraps round within the byte.
uint8_t BarlineStyleByte(int32_t code) { return uint8_t(((code - 16) * 8) & 0xff); }

// Bars must be written from left to right into a slot whose stream has already been started,
// because the pick-up marker at the end looks back through everything written to the slot so far.
void WriteBarStaffTokens(InkBar* bar, int32_t xOffset, int slot, int staff, TypesetScore& score,
                         const TypesetBarContext& context, int32_t staffTop, int32_t staffBottom) {
    if (!bar || staff < 0 || staff >= kMaxTrackStaves) return;
    const InkBarNotes& list = bar->notes[staff];
    for (int32_t n = 0; list.notes && n < list.count; n++) {
        const TrackNote& note = list.notes[n];
        for (int32_t i = 0; i < std::min(note.restCount, kMaxRestItems); i++)
            WriteItem(note.restItems[i], bar, xOffset, slot, score);
        // The single item is used only when the note has exactly one event; with any other count
        // it is passed over.
        if (note.eventCount == 1) WriteItem(note.eventItem, bar, xOffset, slot, score);
    }
    // Follows the right edge of whatever closes the bar, so that the pick-up marker below clears a
    // barline standing beyond the bar's width.
    int32_t closingRight = bar->width;
    if (!context.header) {
        const InkStroke* stroke = BarlineStroke(bar);
        int32_t code = kInkPlainBarline;
        // Without a barline stroke the bar still gets a plain line, as a zero-width entry at its
        // right edge.
        int32_t x0 = bar->width, x1 = bar->width;
        if (stroke) {
            const uint8_t* p = static_cast<const uint8_t*>(stroke->link->payload);
            code = GetInkBarlineCode(bar);
            x0 = ReadPayloadInt(p, kBarlineBoxAt);
            x1 = ReadPayloadInt(p, kBarlineBoxAt + 8);
            if (p[kBarlineEndingAt] == 2 && ReadPayloadInt(p, kBarlineRepeatAt) == 0) {
                // Moves the entry's box only; the style byte still follows from the barline code.
                const int32_t shift = int32_t(1.2 * kInkStaffSpace + 0.5);
                x0 += shift;
                x1 += shift;
            }
        }
        // Only a plain barline is replaced, so any other kind the user drew is kept. The end of
        // the part is tested first and wins over a following coda gap.
        if (code == kInkPlainBarline && context.lastInPart)
            code = kInkFinalBarline;
        else if (code == kInkPlainBarline && context.nextIsCodaGap)
            code = kInkDoubleBarline;
        const uint8_t style = BarlineStyleByte(code);
        // The entry is added only if its byte went in, which keeps entries and tokens in step.
        if (AppendTypesetBytes(score, slot, &style, 1))
            AddEntry(score, x0 + xOffset, staffTop, x1 + xOffset, staffBottom, 0);
        closingRight = std::max(closingRight, x1);
    }
    // The next bar's full length, marked past the pick-up's closing line; a
    // pick-up that ends its part has no bar after it to mark.
    if ((bar->flags & kBarPickUp) && !context.lastInPart) {
        // The search covers the slot's earlier bars too, so a pick-up without a time signature of
        // its own repeats the last one shown. Markers are skipped in that search, so one pick-up's
        // marker is never the source of the next.
        if (const uint8_t* time = LastShownTimeToken(score, slot)) {
            const uint8_t marker[2] = {time[0], uint8_t(time[1] | kTimeMarkerBit)};
            const int32_t x = xOffset + closingRight + kLengthMarkerGap;
            if (AppendTypesetBytes(score, slot, marker, 2))
                AddEntry(score, x, staffTop, x + 1, staffBottom, 0);
        }
    }
}

void EndStaveStream(TypesetScore& score, int slot) {
    for (int i = 0; i < 3; i++) AppendTypesetBytes(score, slot, &kStaveEndByte, 1);
}

// Later tokens overwrite earlier ones, in the same order WriteBarStaffTokens writes them. Since
// the outputs are left alone when nothing is found, calling this for bar after bar with the same
// variables carries the clef and key in force forward. Three flats come out as -3.
void GetBarStaffClefAndKey(const InkBar* bar, int staff, int* clef, int* key) {
    if (!bar || staff < 0 || staff >= kMaxTrackStaves) return;
    auto scan = [&](const TrackItem& item) {
        for (int32_t at = 0; item.tokens && at < item.tokenLength;) {
            const uint8_t* t = item.tokens + at;
            const int32_t n = std::max(1, ScoreTokenLength(t));
            if (at + n > item.tokenLength) break;
            if ((t[0] & 7) == kClefToken) *clef = ClefToken::Type::Get(t);
            if ((t[0] & 7) == kKeyToken) {
                const int count = KeyToken::Count::Get(t);
                *key = KeyToken::Sharps::Get(t) ? count : -count;
            }
            at += n;
        }
    };
    const InkBarNotes& list = bar->notes[staff];
    for (int32_t n = 0; list.notes && n < list.count; n++) {
        const TrackNote& note = list.notes[n];
        for (int32_t i = 0; i < std::min(note.restCount, kMaxRestItems); i++) scan(note.restItems[i]);
        if (note.eventCount == 1) scan(note.eventItem);
    }
}

namespace {

// One moment in a bar column. The key is that of the entry that opened the slice and does not
// change afterwards; x is first the leftmost entry found and later the place the slice is moved
// to.
struct TimeSlice {
    int32_t key = 0, x = 0;
    bool seen = false;
    // The leftmost entry of each part, staff and layer in this slice, from which the offsets of
    // its neighbours are measured. It has no initial value here: whoever opens a slice must fill
    // it with kNoSliceLeft.
    int32_t leftmost[kSliceParts][kSliceStaves][kSliceLayers];
};

// Every position entry of a bar (list items, then the single item of each
// note), with the staff and layer of its note.
template <class F>
void ForEachEntry(InkBar* bar, F f) {
    // Entries with a negative tag are passed over, and voices outside the table are clamped to its
    // nearest layer. The callback gets the box by reference and may change it, its tag included.
    for (int s = 0; s < kMaxTrackStaves; s++) {
        InkBarNotes& list = bar->notes[s];
        for (int32_t n = 0; list.notes && n < list.count; n++) {
            TrackNote& note = list.notes[n];
            const int layer = std::clamp(int(note.voice), 0, kSliceLayers - 1);
            auto items = [&](TrackItem& item) {
                for (int32_t b = 0; item.boxes && b < item.boxCount; b++)
                    if (item.boxes[b].tag >= 0) f(item.boxes[b], s, layer);
            };
            for (int32_t i = 0; i < std::min(note.restCount, kMaxRestItems); i++) items(note.restItems[i]);
            if (note.eventCount == 1) items(note.eventItem);
        }
    }
}

// Meant for non-negative tags only: a negative one would leave a meaningless key once the two flag
// bits are removed.
int32_t KeyOf(int32_t tag) { return tag & ~(kTimeKeyPlaceLeft | kTimeKeyNotAligned); }

// Works in two passes. The first gathers the slices and each layer's leftmost entry from all bars
// of the column; the slices are then sorted and spread apart; the second writes the final places
// into the boxes. No box may be moved before the spreading is finished, since a slice's place
// depends on every part.
void AlignColumn(std::vector<InkBar*>& column, std::vector<int>& partOf, bool firstColumn, double space,
                 std::vector<TimeSlice>& slices) {
    slices.clear();
    for (size_t c = 0; c < column.size(); c++) {
        const int part = std::min(partOf[c], kSliceParts - 1);
        ForEachEntry(column[c], [&](TokenBox& box, int staff, int layer) {
            // Such an entry neither opens a slice nor pulls one to the left.
            if (box.tag & kTimeKeyNotAligned) return;
            const int32_t key = KeyOf(box.tag);
            TimeSlice* slice = nullptr;
            for (TimeSlice& t : slices)
                if (std::abs(t.key - key) <= 1) {
                    slice = &t;
                    break;
                }
            if (!slice) {
                // With the table full, an entry that matches no slice yet is ignored; entries
                // matching existing slices are still taken in.
                if (int(slices.size()) >= kMaxTimeSlices) return;
                slices.emplace_back();
                // This pointer is good only until the next slice is added, as the vector may then
                // move; it is used within this one call.
                slice = &slices.back();
                slice->key = key;
                slice->x = box.left;
                std::fill(&slice->leftmost[0][0][0],
                          &slice->leftmost[0][0][0] + kSliceParts * kSliceStaves * kSliceLayers,
                          kNoSliceLeft);
            }
            slice->x = std::min(slice->x, box.left);
            int32_t& least = slice->leftmost[part][staff][layer];
            least = std::min(least, box.left);
        });
    }
    if (slices.empty()) return;
    // Sorted by position, not by key, so the spreading below follows the order in which the events
    // stand on the page. Slices at the same x keep the order they were found in.
    std::stable_sort(slices.begin(), slices.end(),
                     [](const TimeSlice& a, const TimeSlice& b) { return a.x < b.x; });
    int32_t header = 0;
    // Only the first column has to clear a header, and the widest one among its parts counts for
    // all of them so that they stay aligned.
    if (firstColumn)
        for (InkBar* bar : column) header = std::max(header, GetFirstBarHeaderWidth(bar));
    slices[0].x = std::max(slices[0].x, int32_t(header + 2 * space + 0.5));
    // Must run from left to right, as each slice is measured from the already moved one before it.
    // Slices only move right: with a staff space of 30, slices at 100, 150 and 400 become 100, 220
    // and 400.
    for (size_t i = 1; i < slices.size(); i++)
        slices[i].x = std::max(slices[i].x, int32_t(slices[i - 1].x + 4 * space + 0.5));

    for (size_t c = 0; c < column.size(); c++) {
        InkBar* bar = column[c];
        const int part = std::min(partOf[c], kSliceParts - 1);
        ForEachEntry(bar, [&](TokenBox& box, int staff, int layer) {
            const int32_t key = KeyOf(box.tag);
            for (TimeSlice& t : slices) {
                if (std::abs(t.key - key) > 1) continue;
                const int32_t least = t.leftmost[part][staff][layer];
                const TokenBox before = box;
                box.left2 = t.x;
                // Keeps the distance from the layer's leftmost entry, so an accidental and its
                // note, say, do not collapse onto one x. The offset is 0 when no entry of this
                // part, staff and layer was recorded for the slice.
                box.zero = least == kNoSliceLeft ? 0 : box.left - least;
                // The final place goes straight into left and right, and the tag of -1 makes
                // WriteItem use them as they are and later alignments pass the box over. With the
                // slice at 220, a space of 30 and a width of 20, the box runs from 160 to 180.
                if (box.tag & kTimeKeyPlaceLeft) {
                    const int32_t width = box.right - box.left;
                    box.left = int32_t(t.x - 2 * space + 0.5);
                    box.right = box.left + width;
                    box.tag = -1;
                }
                // The bar is flagged and widened only if the box really changed. Its width never
                // shrinks here: a slice at 220 with a space of 30 asks for at least 370.
                if (std::memcmp(&before, &box, sizeof box) != 0) {
                    bar->flags |= kBarAlignmentChanged;
                    bar->width = std::max(bar->width, int32_t(t.x + 5 * space + 0.5));
                }
                break;
            }
        });
    }
}

}  // namespace

// Steps through all parts together, one bar each per round, until every part has run out; shorter
// parts simply drop out of the later columns.
void AlignTypesetTimeSlices(NoteTrack* const* parts, int32_t partCount, const InkBar* skip, bool all,
                            double staffSpace) {
    if (!parts || partCount <= 0) return;
    std::vector<InkBar*> cursor(size_t(partCount), nullptr);
    for (int32_t p = 0; p < partCount; p++) cursor[size_t(p)] = parts[p] ? parts[p]->firstBar : nullptr;
    std::vector<TimeSlice> slices;
    slices.reserve(16);
    for (bool firstColumn = true;; firstColumn = false) {
        std::vector<InkBar*> column;
        std::vector<int> partOf;
        bool any = false;
        for (int32_t p = 0; p < partCount; p++) {
            // A reference into the cursor table, so that moving to the next bar below is
            // remembered for the next round.
            InkBar*& bar = cursor[size_t(p)];
            if (!bar) continue;
            any = true;
            if (all || bar != skip) {
                column.push_back(bar);
                partOf.push_back(p);
            }
            // A skipped bar is stepped over as well; otherwise its part would fall one column
            // behind the others.
            bar = bar->next;
        }
        if (!any) break;
        if (!column.empty()) AlignColumn(column, partOf, firstColumn, staffSpace, slices);
    }
}

// A field added here must be handled in both SaveScoreViewGlobals and RestoreScoreViewGlobals, or
// the engraving's value stays behind in the score view.
struct SavedScoreView {
    StaveAttributeArrays attributes;
    int32_t pageCount = 0, currentPage = 0;
    ScoreWindowMetricsRecord metrics;
    double (*zoom)() = nullptr;
    ScorePoint origin{};
    DevicePoint pixelOffset{};
    ScoreBounds bounds{};
    int32_t currentRow = -1;
    int32_t rowRight = 0;
    // What a render rebuilds: the score view's hover and selection read them.
    ObjectHitBox hitBoxes[kMaxObjectHitBoxes + 1];
    int16_t hitBoxCount = 0;
    uint32_t hitBoxBuilds = 0;
    StaffRowExtentTable rowExtents;
    StaffRowTable rows;
    PageExtent pageExtent;
    RowRecordTable rowRecords;
    int32_t rowRecordCount = 0;
};

// Copies only and changes no global. On null nothing has been saved, and restoring null does
// nothing, so the caller must then not engrave at all.
SavedScoreView* SaveScoreViewGlobals() {
    auto* saved = new (std::nothrow) SavedScoreView;
    if (!saved) return nullptr;
    saved->attributes = StaveAttributes;
    saved->pageCount = ScorePages.pageCount;
    saved->currentPage = ScorePages.currentPage;
    saved->metrics = ScoreWindowMetrics;
    saved->zoom = GetDrawingZoomSource();
    saved->origin = ViewOrigin;
    saved->pixelOffset = ViewPixelOffset;
    saved->bounds = ViewScoreBounds;
    saved->currentRow = CurrentRow;
    saved->rowRight = RowRightEnd;
    std::copy(std::begin(ObjectHitBoxes), std::end(ObjectHitBoxes), saved->hitBoxes);
    saved->hitBoxCount = ObjectHitBoxCount;
    saved->hitBoxBuilds = HitBoxListBuilds;
    saved->rowExtents = StaffRowExtents;
    saved->rows = EngravedRows;
    saved->pageExtent = EngravedPageExtent;
    saved->rowRecords = RowRecords;
    saved->rowRecordCount = RowRecordCount;
    return saved;
}

// Takes ownership of the saved state and frees it, so it can be restored just once.
void RestoreScoreViewGlobals(SavedScoreView* saved) {
    if (!saved) return;
    StaveAttributes = saved->attributes;
    ScorePages.pageCount = saved->pageCount;
    ScorePages.currentPage = saved->currentPage;
    ScoreWindowMetrics = saved->metrics;
    SetDrawingZoomSource(saved->zoom);
    ViewOrigin = saved->origin;
    ViewPixelOffset = saved->pixelOffset;
    ViewScoreBounds = saved->bounds;
    CurrentRow = saved->currentRow;
    RowRightEnd = saved->rowRight;
    std::copy(std::begin(saved->hitBoxes), std::end(saved->hitBoxes), ObjectHitBoxes);
    ObjectHitBoxCount = saved->hitBoxCount;
    HitBoxListBuilds = saved->hitBoxBuilds;
    StaffRowExtents = saved->rowExtents;
    EngravedRows = saved->rows;
    EngravedPageExtent = saved->pageExtent;
    RowRecords = saved->rowRecords;
    RowRecordCount = saved->rowRecordCount;
    // The temporary streams are cleared, not put back to an earlier value, so that the renderer no
    // longer refers to a temporary score about to be released.
    SetTemporaryScoreStreams(nullptr, nullptr);
    delete saved;
}
