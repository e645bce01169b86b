// recognitioncontext.cpp: the library run up to the read (the set-up block,
// the stroke rasters, the elements already known), its end, and the element
// lists.
#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <cstring>
#include <vector>

#include "foundation/messages.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/geometry/strokeraster.h"
#include "handwriting/ink/adaptationprofile.h"
#include "handwriting/ink/episoderaster.h"
#include "handwriting/ink/itemlinks.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/recognitionrun.h"
#include "handwriting/ink/signatures.h"
#include "handwriting/ink/strokeitems.h"
#include "platform/qhw/qhw.h"

// Prepares the ink of the chosen bar for the recognition library and runs the library up to its
// read. QHWInteractive_QHW drives it: it fixes the episode's geometry, draws the strokes into
// rasters, fills the set-up block, passes in strokes and known elements, and starts the read.
// Known elements travel as byte records, built by ListBuilder from the items on the strokes and
// kept in lists that callers can also query. EpisodeBar, the rasters and the lists are shared
// state worked on under InkStoreLock, while the read runs with the store released. A successful
// run leaves the library open, and EndQHWLibraryRun closes it.
BitPlanes EpisodeRaster{};
// Its xOffset and yOffset are the episode's top left corner in ink coordinates. Whatever goes to
// the library has them subtracted, so the geometry must be prepared before rasters, set-up boxes
// or episode lists are made.
PartStaffGeometry EpisodeGeometry{};
// Both key records are taken at the start of a run, before any new reading can change the key in
// force. They are filled even when the bar turns out to hold nothing new.
uint8_t KeyBeforeRecognition[kKeySignatureRecordBytes] = {};
uint8_t KeyBeforeRecognitionInColumn[kKeySignatureRecordBytes] = {};

namespace recognitioncontext {

// Members may be null, so they are tested before each call.
RecognitionRunHooks gRunHooks;

// ---- The flag word of the set-up block ----
const int32_t kAlwaysOn = 0x10f7;
// Shares bits with kAlwaysOn, so FillSetupParams must clear it after kAlwaysOn is set. 0x10f7
// without 0x10e2 leaves 0x15.
const int32_t kTrebleOffForClef9 = 0x10e2;
const int32_t kClef9 = 0x20000;
// Bits 0xe0 of this mask are also in kAlwaysOn. Clearing comes later than setting, so they end up
// off whatever the option word holds.
const int32_t kAlwaysOff = 0x40e0;
const int32_t kSeveralVoices = 0x2000;
const int32_t kNoPenSeen = 0x80000;
const int32_t kAdaptationBlocked = 0x40000;
const int32_t kClefCodeNine = 9;

const int32_t kNoDuration = 7;  // a stem without payload: no duration known
const int kMaxListRecords = kQHWMaxElements;
const int32_t kConfidence = 100;

// Waits on the user, so call it with the ink store released. The longest number, eleven characters
// with its sign, still fits the 32-character buffer.
void ShowProblem(int n) {
    wchar_t text[32];
    std::swprintf(text, 32, L"QHW Problem (%d)", n);
    ShowErrorMessage(text);
}

InkPoint Origin() { return InkPoint{EpisodeGeometry.xOffset, EpisodeGeometry.yOffset}; }

// ---- Rasters ----

// The box a stroke's drawing can reach, right and bottom exclusive.
InkBox RasterReach(const InkStroke& s) {
    // The pen width is raised to the minimum dot width, so a very thin stroke still gets a box
    // with room for its dot.
    InkBox box =
        GetStrokeBounds(s.points, s.pointCount, 0, 0, std::max<int32_t>(s.penWidth, kMinimumDotWidth));
    box.right += 1;
    box.bottom += 1;
    return box;
}

// Edges are half open: a box ending at x 10 and one starting at x 10 touch but do not overlap.
bool Overlaps(const InkBox& a, const InkBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A view that borrows the raster's bits. It dangles once the raster is freed, and it does not
// follow a raster that is replaced.
BitPlane PlaneOf(const StrokeRaster& r) {
    return BitPlane{r.bits, r.right - r.left, r.bottom - r.top, r.rowBytes};
}

// Shrinks the raster to the box of its set bits; frees it when none is set.
// Answers the number of set bits.
int32_t ShrinkRasterToInk(StrokeRaster* raster) {
    // The view is taken before the raster is touched and serves as the source of the copy below.
    const BitPlane plane = PlaneOf(*raster);
    // The limits start inverted, lowest at the far edge and highest at -1, so the first set bit
    // found fixes both.
    int32_t x0 = plane.width, y0 = plane.height, x1 = -1, y1 = -1, bits = 0;
    for (int32_t y = 0; y < plane.height; y++) {
        const uint8_t* row = plane.bits + size_t(y) * size_t(plane.rowBytes);
        int32_t count = 0;
        // Whole bytes are counted, including padding bits beyond the width. Those must be clear
        // for the sum to equal the visible ink.
        for (int32_t b = 0; b < plane.rowBytes; b++) count += __builtin_popcount(row[b]);
        if (count == 0) continue;
        bits += count;
        y0 = std::min(y0, y);
        y1 = y;
        for (int32_t x = 0; x < plane.width; x++)
            if (BitAt(plane, x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
    }
    if (bits == 0) {
        FreeStrokeRaster(raster);
        return 0;
    }
    // Ink that already reaches all four edges needs no second allocation.
    if (x0 == 0 && y0 == 0 && x1 == plane.width - 1 && y1 == plane.height - 1) return bits;
    StrokeRaster shrunk{};
    // The found limits are inclusive and raster edges exclusive, hence the + 1. With left 100 and
    // ink in columns 3 to 9, the new raster runs from 103 to 110 and is 7 wide.
    if (!AllocateStrokeRaster(&shrunk, raster->left + x0, raster->top + y0, raster->left + x1 + 1,
                              raster->top + y1 + 1))
        return bits;  // the larger raster stays: it holds the same ink
    // Bits are only ORed in, so the new raster has to start cleared. The lowest bit of a byte is
    // the leftmost pixel: column 9 of the new raster is byte 1, mask 2.
    const BitPlane to = PlaneOf(shrunk);
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++)
            if (BitAt(plane, x, y))
                to.bits[size_t(y - y0) * size_t(to.rowBytes) + size_t((x - x0) / 8)] |=
                    uint8_t(1u << ((x - x0) % 8));
    // The old bits may go only now, because the copy above read them through the view.
    FreeStrokeRaster(raster);
    *raster = shrunk;
    return bits;
}

// ---- Element lists ----

struct StaffLists {
    // Indexed first by count slot, then by record. A record is a flat byte block of the size
    // kSlotBytes gives for its slot.
    std::vector<std::vector<uint8_t>> lists[kQHWCountSlots];
};
StaffLists gLists[kQHWMaxEpisodeStaves];
// Set by building any one staff, so it tells that lists exist, not that every staff is up to date.
// Read and written under InkStoreLock.
bool gListsValid = false;

// Indexed by QHWCountSlot, so the order must follow that enumeration. ElementListRecord copies
// this many bytes, and the builders must allocate records of the same size.
const int kSlotBytes[kQHWCountSlots] = {kQHWKeySigBytes,  kQHWTimeBytes,   kQHWClefBytes,
                                        kQHWBarlineBytes, kQHWRestBytes,   kQHWChordBytes,
                                        kQHWSlurTieBytes, kQHWTupletBytes, kQHWHairpinBytes};

bool IsRestType(int32_t type) { return type == 10 || (type >= 51 && type <= 58); }

// Turns stroke items into library records in one of two forms. In episode mode positions are
// relative to origin and stroke ids are filled in; otherwise positions stay in ink coordinates and
// the id slots are left cleared. The stroke pointers are borrowed, so a builder must not outlive
// the hold on the ink store.
struct ListBuilder {
    InkBar* bar;
    bool episode;
    InkPoint origin;
    int32_t staff;
    std::vector<InkStroke*> strokes;  // the strokes that count, newest first

    // Items of the strokes that count, newest stroke first.
    template <class F>
    void EachItem(F f) const {
        // An item spread over several strokes is met once per stroke that carries it. Callers
        // wanting one record per symbol must filter by id themselves.
        for (InkStroke* s : strokes)
            for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++)
                if (s->items[i]) f(*s, *s->items[i]);
    }
    void PutIds(uint8_t* rec, int at, int32_t id) const {
        ClearQHWStrokeIds(rec, at);
        if (!episode || id == 0) return;
        int n = 0;
        // A stroke is entered once even if several of its items carry the id. When more strokes
        // carry it than there are slots, the newest ones are kept, because strokes run newest
        // first.
        for (const InkStroke* s : strokes) {
            bool carries = false;
            for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++)
                carries = carries || (s->items[i] && s->items[i]->id == id);
            if (carries && n < kQHWStrokeIdSlots) PutQHWInt32(rec, at + 4 * n++, s->id);
        }
    }
    void PutBox(uint8_t* rec, int at, const InkBox& box) const {
        // With origin (200, 40), the box 210, 50, 230, 70 becomes 10, 10, 30, 30 in episode mode.
        const int32_t dx = episode ? origin.x : 0, dy = episode ? origin.y : 0;
        const int32_t b[4] = {box.left - dx, box.top - dy, box.right - dx, box.bottom - dy};
        PutQHWBox(rec, at, b);
    }
    // Words of a payload copied, their x, y pairs made relative in episode mode.
    void PutPoints(uint8_t* rec, int at, const StrokeItem& item, int firstWord, int words) const {
        // Even offsets are taken as x and odd ones as y, so firstWord must name an x. A box stored
        // as left, top, right, bottom follows the same pattern and can be copied this way too.
        for (int w = 0; w < words; w++) {
            int32_t v = PayloadWord(item, firstWord + w);
            if (episode) v -= (w % 2 == 0) ? origin.x : origin.y;
            PutQHWInt32(rec, at + 4 * w, v);
        }
    }
    // A sub-record of ids, kind, position, box, confidence (accidentals and marks).
    void PutMark(uint8_t* rec, int idsAt, int kindAt, int positionAt, int boxAt, int confidenceAt,
                 const StrokeItem& item) const {
        // The kind is read from word 0 of the payload, so this suits just those items that keep
        // their kind there.
        PutIds(rec, idsAt, item.id);
        PutQHWInt32(rec, kindAt, PayloadWord(item, 0));
        PutQHWInt32(rec, positionAt, item.packedPosition);
        PutBox(rec, boxAt, PayloadBox(item));
        PutQHWInt32(rec, confidenceAt, kConfidence);
    }
    void PutDot(uint8_t* dot, const StrokeItem& item) const {
        PutIds(dot, 0, item.id);
        PutQHWInt32(dot, kQHWDotPosition, item.packedPosition);
        PutBox(dot, kQHWDotBox, PayloadBox(item));
        PutQHWInt32(dot, kQHWDotConfidence, kConfidence);
    }
    // Items linked to `id`, one per distinct id of the accepted types.
    template <class Accept, class F>
    void EachLinked(int32_t id, Accept accept, F f) const {
        // Of several pieces sharing an id, the one on the newest stroke is passed on. Items with
        // id 0 are left out, since they cannot be told apart.
        std::vector<int32_t> seen;
        EachItem([&](InkStroke&, StrokeItem& item) {
            if (item.linkId != id || item.id == 0 || !accept(item.type)) return;
            if (std::find(seen.begin(), seen.end(), item.id) != seen.end()) return;
            seen.push_back(item.id);
            f(item);
        });
    }
};

// The heads' vote: the type most heads have (the first of 1, 2, 27, 28, 29,
// 30 on a tie) gives the chord's head kind; a hollow chord's duration code 5
// reads 6 and a filled one's 6 reads 5.
void VoteHeadKind(uint8_t* rec, const int votes[6]) {
    // Runs parallel to the indexes HeadVoteIndex gives, so the two must change together. Votes of
    // 1 at index 0 and 2 at index 3 choose kind 16, a filled head, and a duration code 6 then
    // becomes 5.
    static const int32_t kKinds[6] = {0, 1, 3, 16, 17, 19};
    int best = 0;
    for (int t = 1; t < 6; t++)
        if (votes[t] > votes[best]) best = t;
    const int32_t kind = kKinds[best];
    PutQHWInt32(rec, kQHWChordKind, kind);
    // Read from the record, so the stem's duration must have been written before the vote is
    // taken.
    const int32_t duration = QHWInt32(rec, kQHWChordDuration);
    const bool hollow = kind == 1 || kind == 17;
    if (duration == 6 && !hollow) PutQHWInt32(rec, kQHWChordDuration, 5);
    if (duration == 5 && hollow) PutQHWInt32(rec, kQHWChordDuration, 6);
}

// BuildChords uses the answer as an array index without testing it. Any type that IsNoteItemType
// accepts therefore needs a case here.
int HeadVoteIndex(int32_t type) {
    switch (type) {
    case 1: return 0;
    case 2: return 1;
    case 27: return 2;
    case 28: return 3;
    case 29: return 4;
    case 30: return 5;
    }
    return -1;
}

void BuildChords(const ListBuilder& b, std::vector<std::vector<uint8_t>>& chords) {
    // One record is made per distinct stem id on the builder's staff. Heads, accidentals, dots and
    // marks are found by following link ids down from the stem, and their own staff is not
    // compared, so a head follows its stem.
    std::vector<int32_t> seen;
    b.EachItem([&](InkStroke&, StrokeItem& stem) {
        if (stem.type != kStemItem || stem.staff != b.staff || stem.id == 0) return;
        if (std::find(seen.begin(), seen.end(), stem.id) != seen.end()) return;
        if (int(chords.size()) >= kMaxListRecords) return;
        seen.push_back(stem.id);
        std::vector<uint8_t> r(size_t(kQHWChordBytes), 0);
        uint8_t* rec = r.data();
        b.PutIds(rec, kQHWChordStemIds, stem.id);
        ClearQHWStrokeIds(rec, kQHWChordMarkIds);
        ClearQHWStrokeIds(rec, kQHWChordArticulationIds);
        // A stem without payload gets 7 for duration, direction and beam side and 0 for beamed, so
        // the zero fill of the record is not mistaken for a real value.
        PutQHWInt32(rec, kQHWChordDuration, stem.payload ? PayloadWord(stem, kStemDuration) : kNoDuration);
        PutQHWInt32(rec, kQHWChordStemUp, stem.payload ? PayloadWord(stem, kStemDirection) : 7);
        PutQHWInt32(rec, kQHWChordBeamed, stem.payload ? PayloadWord(stem, kStemAttachedKind) : 0);
        PutQHWInt32(rec, kQHWChordBeamSide, stem.payload ? PayloadWord(stem, kStemSide) : 7);
        const InkBox stemBox = PayloadBox(stem);
        PutQHWInt32(rec, kQHWChordStemPosition, stem.packedPosition);
        b.PutBox(rec, kQHWChordStemBox, stemBox);
        PutQHWInt32(rec, kQHWChordConfidence, kConfidence);
        // The sum is widened to 64 bits so that two large coordinates cannot overflow before the
        // halving.
        const int64_t stemMiddle = (int64_t(stemBox.top) + stemBox.bottom) / 2;

        int votes[6] = {};
        int heads = 0, dots = 0;
        b.EachLinked(stem.id, IsNoteItemType, [&](StrokeItem& head) {
            // Heads past the record's room are dropped before they vote, so the head kind rests on
            // the heads actually stored.
            if (heads >= kQHWMaxChordHeads) return;
            uint8_t* h = QHWChordHead(rec, heads++);
            votes[HeadVoteIndex(head.type)]++;
            b.PutIds(h, 0, head.id);
            ClearQHWStrokeIds(h, kQHWHeadAccidentalIds);
            if (head.payload) {
                h[kQHWHeadStaffPosition] = static_cast<const uint8_t*>(head.payload)[4];
                h[kQHWHeadStaffOffset] = static_cast<const uint8_t*>(head.payload)[5];
            }
            const InkBox box = PayloadBox(head);
            PutQHWInt32(h, kQHWHeadPosition, head.packedPosition);
            b.PutBox(h, kQHWHeadBox, box);
            const int64_t middle = (int64_t(box.top) + box.bottom) / 2;
            PutQHWInt32(h, kQHWHeadStemSide, middle < stemMiddle ? kQHWStemAtRight : kQHWStemAtLeft);
            bool accidental = false;
            b.EachLinked(
                head.id, [](int32_t t) { return t == kAccidentalItem; },
                [&](StrokeItem& a) {
                    // A head has room for one accidental. Further ones linked to it are ignored,
                    // and the first met belongs to the newest stroke.
                    if (accidental) return;
                    accidental = true;
                    b.PutMark(h, kQHWHeadAccidentalIds, kQHWHeadAccidental, kQHWHeadAccidentalPosition,
                              kQHWHeadAccidentalBox, kQHWHeadAccidentalConfidence, a);
                });
            int d = 0;
            b.EachLinked(
                head.id, [](int32_t t) { return t == kDotItem; },
                [&](StrokeItem& dot) {
                    if (d < kQHWMaxDots) b.PutDot(h + kQHWHeadDots + kQHWDotBytes * d++, dot);
                });
            h[kQHWHeadDotCount] = uint8_t(d);
            // The chord takes the largest count among its heads: heads with one and two dots give
            // 2.
            dots = std::max(dots, d);
        });
        rec[kQHWChordNoteCount] = uint8_t(heads);
        rec[kQHWChordDots] = uint8_t(dots);
        // The record holds one articulation and one mark, each with its own flag, so finding one
        // kind does not shut out the other.
        bool articulation = false, mark = false;
        b.EachLinked(
            stem.id, [](int32_t t) { return t == kArticulationItem || t == kMarkItem; },
            [&](StrokeItem& m) {
                if (m.type == kArticulationItem && !articulation) {
                    articulation = true;
                    rec[kQHWChordArticulationCount] = 1;
                    b.PutMark(rec, kQHWChordArticulationIds, kQHWChordArticulations,
                              kQHWChordArticulations + kQHWArticulationPosition,
                              kQHWChordArticulations + kQHWArticulationBoxOffset,
                              kQHWChordArticulations + kQHWArticulationConfidence, m);
                } else if (m.type == kMarkItem && !mark) {
                    mark = true;
                    b.PutMark(rec, kQHWChordMarkIds, kQHWChordMark, kQHWChordMarkPosition, kQHWChordMarkBox,
                              kQHWChordMarkConfidence, m);
                }
            });
        // Must come after the head loop and after the stem's duration is stored, as it uses both.
        VoteHeadKind(rec, votes);
        chords.push_back(std::move(r));
    });
}

// Works like BuildChords with the rest itself as the root of the links: one record per rest id on
// this staff, up to the record limit, with its dots and at most one mark.
void BuildRests(const ListBuilder& b, std::vector<std::vector<uint8_t>>& rests) {
    std::vector<int32_t> seen;
    b.EachItem([&](InkStroke&, StrokeItem& rest) {
        if (!IsRestType(rest.type) || rest.staff != b.staff || rest.id == 0) return;
        if (std::find(seen.begin(), seen.end(), rest.id) != seen.end()) return;
        if (int(rests.size()) >= kMaxListRecords) return;
        seen.push_back(rest.id);
        std::vector<uint8_t> r(size_t(kQHWRestBytes), 0);
        uint8_t* rec = r.data();
        b.PutIds(rec, kQHWRestStrokeIds, rest.id);
        ClearQHWStrokeIds(rec, kQHWRestMarkIds);
        PutQHWInt32(rec, kQHWRestKind, PayloadWord(rest, 0));
        PutQHWInt32(rec, kQHWRestDuration, PayloadWord(rest, 1));
        int d = 0;
        bool mark = false;
        b.EachLinked(
            rest.id, [](int32_t t) { return t == kDotItem || t == kMarkItem; },
            [&](StrokeItem& m) {
                // Dots beyond kQHWMaxDots are dropped, so the count stored below never exceeds the
                // dot records present.
                if (m.type == kDotItem && d < kQHWMaxDots) {
                    b.PutDot(rec + kQHWRestDotRecords + kQHWDotBytes * d++, m);
                } else if (m.type == kMarkItem && !mark) {
                    mark = true;
                    b.PutMark(rec, kQHWRestMarkIds, kQHWRestPause, kQHWRestMarkPosition, kQHWRestMarkBox,
                              kQHWRestMarkConfidence, m);
                }
            });
        rec[kQHWRestDots] = uint8_t(d);
        PutQHWInt32(rec, kQHWRestPosition, rest.packedPosition);
        b.PutBox(rec, kQHWRestBox, PayloadBox(rest));
        PutQHWInt32(rec, kQHWRestConfidence, kConfidence);
        rests.push_back(std::move(r));
    });
}

// Copies the smaller of the two sizes, so neither the payload nor the record is overrun. The rest
// of the record keeps its zeros, and an item without payload changes nothing.
void CopyPayload(uint8_t* rec, int bytes, const StrokeItem& item) {
    if (item.payload) std::memcpy(rec, item.payload, size_t(std::min(bytes, ItemPayloadSize(item.type))));
}

void BuildClefsAndKeys(const ListBuilder& b, std::vector<std::vector<uint8_t>>& clefs,
                       std::vector<std::vector<uint8_t>>& keys) {
    // Clefs come from two sources: a stroke's link, whose payload is already a full clef record,
    // and clef items, whose payload is completed with ids, position and box.
    for (InkStroke* s : b.strokes) {
        if (int(clefs.size()) >= kMaxListRecords) break;
        if (s->link && s->link->kind == kClefLink && s->link->staff == b.staff && s->link->payload) {
            // Copied as it stands, so the payload must hold kQHWClefBytes bytes and its box is not
            // shifted by the origin. During a run this is not reached, because linked strokes get
            // no raster and episode mode counts strokes with rasters.
            const auto* p = static_cast<const uint8_t*>(s->link->payload);
            clefs.emplace_back(p, p + kQHWClefBytes);
        }
        for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++) {
            const StrokeItem* item = s->items[i];
            if (!item || item->type != kClefItem || item->staff != b.staff) continue;
            if (int(clefs.size()) >= kMaxListRecords) break;
            std::vector<uint8_t> r(size_t(kQHWClefBytes), 0);
            CopyPayload(r.data(), kQHWClefBytes, *item);
            b.PutIds(r.data(), 0, item->id);
            PutQHWInt32(r.data(), kQHWClefPosition, item->packedPosition);
            b.PutBox(r.data(), kQHWClefBox, ItemBox(*item));
            clefs.push_back(std::move(r));
        }
    }
    b.EachItem([&](InkStroke&, StrokeItem& item) {
        if (item.type != kKeySignatureItem || item.staff != b.staff || int(keys.size()) >= kMaxListRecords)
            return;
        std::vector<uint8_t> r(size_t(kQHWKeySigBytes), 0);
        CopyPayload(r.data(), kQHWKeySigBytes, item);
        // The count comes from the payload and is limited here, so a reader looping over it stays
        // within the accidental slots of the record.
        r[kQHWKeyCount] = uint8_t(std::min<int>(r[kQHWKeyCount], kQHWMaxKeyAccidentals));
        // The low byte tells which accidental of the signature this item is: 0x0102 gives slot 2.
        // Just that slot receives the item's ids and box.
        const int k = item.packedPair & 0xFF;
        if (b.episode && k < kQHWMaxKeyAccidentals) {
            uint8_t* a = r.data() + kQHWKeyAccidentals + kQHWKeyAccidentalBytes * k;
            b.PutIds(a, 0, item.id);
            b.PutBox(a, kQHWKeyAccidentalBox, ItemBox(item));
        }
        keys.push_back(std::move(r));
    });
}

// The item's staff is not looked at. The function is called for staff 0 alone, so the slurs,
// hairpins and tuplets of the whole bar land in that staff's lists, which is also where the run
// takes them from.
void BuildLines(const ListBuilder& b, StaffLists& lists) {
    b.EachItem([&](InkStroke&, StrokeItem& item) {
        const int32_t t = item.type;
        if (t == 23 || t == 22 || t == kSlurItem) {
            auto& list = lists.lists[kQHWCountSlurs];
            if (int(list.size()) >= kMaxListRecords) return;
            std::vector<uint8_t> r(size_t(kQHWSlurTieBytes), 0);
            b.PutIds(r.data(), 0, item.id);
            PutQHWInt32(r.data(), kQHWSlurKind, PayloadWord(item, 0));
            PutQHWInt32(r.data(), kQHWSlurPosition, item.packedPosition);
            // The payload holds the kind in word 0, three points in words 1 to 6 and the box in
            // words 7 to 10.
            b.PutPoints(r.data(), kQHWSlurLeft, item, 1, 6);
            b.PutPoints(r.data(), kQHWSlurBox, item, 7, 4);
            PutQHWInt32(r.data(), kQHWSlurConfidence, kConfidence);
            list.push_back(std::move(r));
        } else if (t == kHairpinItem) {
            auto& list = lists.lists[kQHWCountHairpins];
            if (int(list.size()) >= kMaxListRecords) return;
            std::vector<uint8_t> r(size_t(kQHWHairpinBytes), 0);
            b.PutIds(r.data(), 0, item.id);
            PutQHWInt32(r.data(), kQHWHairpinKind, PayloadWord(item, 0));
            PutQHWInt32(r.data(), kQHWHairpinPosition, item.packedPosition);
            b.PutPoints(r.data(), kQHWHairpinStrokes, item, 1, 8);
            PutQHWInt32(r.data(), kQHWHairpinConfidence, kConfidence);
            list.push_back(std::move(r));
        } else if (t == 11) {
            auto& list = lists.lists[kQHWCountTuplets];
            if (int(list.size()) >= kMaxListRecords) return;
            std::vector<uint8_t> r(size_t(kQHWTupletBytes), 0);
            b.PutIds(r.data(), 0, item.id);
            // The first three bytes of the payload go over unchanged. The box starts at the next
            // whole word, hence word 1 below.
            if (item.payload) std::memcpy(r.data() + kQHWTupletNumber, item.payload, 3);
            PutQHWInt32(r.data(), kQHWTupletPosition, item.packedPosition);
            b.PutPoints(r.data(), kQHWTupletBox, item, 1, 4);
            PutQHWInt32(r.data(), kQHWTupletConfidence, kConfidence);
            list.push_back(std::move(r));
        }
    });
}

}  // namespace recognitioncontext

// The assignment takes no lock, so set the hooks while no run can be reading them.
void SetRecognitionRunHooks(const RecognitionRunHooks& hooks) { recognitioncontext::gRunHooks = hooks; }
const RecognitionRunHooks& GetRecognitionRunHooks() { return recognitioncontext::gRunHooks; }

// ---- Rasters ----

void FreeEpisodeRasters() {
    // Callers come here both with and without the store held, so the lock must be able to nest.
    // The walk covers strokes written after the committed one as well.
    InkStoreLock lock;
    if (!EpisodeBar) return;
    for (InkStroke* s = EpisodeBar->firstStroke; s; s = s->next) FreeStrokeRaster(&s->raster);
}

void RasteriseEpisodeStrokes() {
    InkStoreLock lock;
    InkBar* bar = EpisodeBar;
    if (!bar) return;
    // Takes its size from EpisodeRaster, so PrepareEpisodeRaster must have succeeded first.
    const InkBox area{EpisodeGeometry.xOffset, EpisodeGeometry.yOffset,
                      EpisodeGeometry.xOffset + EpisodeRaster.width,
                      EpisodeGeometry.yOffset + EpisodeRaster.height};
    // Starting at the committed stroke and going back leaves out strokes still being written.
    for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
        // Old rasters go before the stroke is judged, so afterwards a raster means that the stroke
        // takes part in this run. The later loops rely on that.
        FreeStrokeRaster(&s->raster);
        if (s->link || (s->flags & kToolStrokeFlags)) continue;
        // Skips strokes that are recognised but not group-confirmed. Strokes with both flags are
        // drawn, because their elements are given to the library as already known.
        if ((s->flags & (kStrokeRecognised | kStrokeGroupConfirmed)) == kStrokeRecognised) continue;
        // The library takes strokes inside the episode only: a stroke reaching
        // out of it is read by what lies inside.
        InkBox box = recognitioncontext::RasterReach(*s);
        // Clipping to the episode comes before the allocation, so memory is spent only on the part
        // that can be read.
        box.left = std::max(box.left, area.left);
        box.top = std::max(box.top, area.top);
        box.right = std::min(box.right, area.right);
        box.bottom = std::min(box.bottom, area.bottom);
        // A stroke too large for a raster stays in the bar unread: it may be
        // the stroke the window holds (the last written, the selection), so
        // it is never freed here.
        if (!AllocateStrokeRaster(&s->raster, box.left, box.top, box.right, box.bottom)) {
            s->inkAmount = 0;
            continue;
        }
        const BitPlane plane = recognitioncontext::PlaneOf(s->raster);
        RasteriseStroke(*s, plane, s->raster.left, s->raster.top);
        // Erasing written after the stroke cuts into it; erasing before it
        // was already there when it was written.
        for (InkStroke* e = s->next; e; e = e->next) {
            if ((e->flags & kStrokeEraser) &&
                recognitioncontext::Overlaps(recognitioncontext::RasterReach(*e), box))
                RasteriseStroke(*e, plane, s->raster.left, s->raster.top);
            if (e == bar->committedStroke) break;
        }
        // A stroke erased completely loses its raster and gets 0 here, so the run passes over it.
        s->inkAmount = recognitioncontext::ShrinkRasterToInk(&s->raster);
    }
}

// ---- Element lists ----

bool BuildElementLists(int32_t staff, bool episodeMode) {
    InkStoreLock lock;
    if (staff < 0 || staff >= kQHWMaxEpisodeStaves) return false;
    recognitioncontext::StaffLists& lists = recognitioncontext::gLists[staff];
    // Cleared before the bar is looked at, so without an episode the staff has valid but empty
    // lists rather than old ones.
    for (auto& list : lists.lists) list.clear();
    InkBar* bar = EpisodeBar;
    if (bar) {
        recognitioncontext::ListBuilder b{bar, episodeMode, recognitioncontext::Origin(), staff, {}};
        for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
            // In a run, a raster together with the recognised flag marks known elements the
            // library should get. Outside a run no rasters are needed, and anything with items or
            // a link counts.
            const bool counts = episodeMode ? (s->raster.bits && (s->flags & kStrokeRecognised))
                                            : (s->itemCount > 0 || s->link);
            if (counts) b.strokes.push_back(s);
        }
        recognitioncontext::BuildChords(b, lists.lists[kQHWCountChords]);
        recognitioncontext::BuildRests(b, lists.lists[kQHWCountRests]);
        recognitioncontext::BuildClefsAndKeys(b, lists.lists[kQHWCountClefs], lists.lists[kQHWCountKeys]);
        if (staff == 0) recognitioncontext::BuildLines(b, lists);
    }
    recognitioncontext::gListsValid = true;
    return true;
}

void FreeElementLists() {
    InkStoreLock lock;
    if (!recognitioncontext::gListsValid) return;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    for (recognitioncontext::StaffLists& staff : recognitioncontext::gLists)
        for (auto& list : staff.lists) std::vector<std::vector<uint8_t>>().swap(list);
    recognitioncontext::gListsValid = false;
}

bool ElementListsValid() {
    InkStoreLock lock;
    return recognitioncontext::gListsValid;
}

void ElementListCounts(int32_t staff, int32_t counts[kQHWCountSlots]) {
    InkStoreLock lock;
    // The array parameter is really a pointer, so the size is spelled out and the caller must
    // provide kQHWCountSlots entries.
    std::memset(counts, 0, sizeof(int32_t) * kQHWCountSlots);
    if (!recognitioncontext::gListsValid || staff < 0 || staff >= kQHWMaxEpisodeStaves) return;
    for (int slot = 0; slot < kQHWCountSlots; slot++)
        if (slot != kQHWCountTimes && slot != kQHWCountBarlines)
            counts[slot] = int32_t(recognitioncontext::gLists[staff].lists[slot].size());
}

bool ElementListRecord(QHWCountSlot slot, int32_t staff, int32_t index, uint8_t* record) {
    InkStoreLock lock;
    if (!recognitioncontext::gListsValid || !record || staff < 0 || staff >= kQHWMaxEpisodeStaves ||
        slot < 0 || slot >= kQHWCountSlots || slot == kQHWCountTimes || slot == kQHWCountBarlines)
        return false;
    const auto& list = recognitioncontext::gLists[staff].lists[slot];
    if (index < 0 || index >= int32_t(list.size())) return false;
    // The caller's buffer must have room for the slot's record size, since its length is not
    // passed in.
    std::memcpy(record, list[size_t(index)].data(), size_t(recognitioncontext::kSlotBytes[slot]));
    return true;
}

// ---- The run ----

void EndQHWLibraryRun() {
    // Testing and clearing in one atomic step means that of two callers only one closes the
    // library. Calling this with no run open does nothing.
    if (!RecognitionFlags.libraryOpen.exchange(0)) return;
    QHW_ReleaseBitmap();
    QHW_Deinitialise();
}

namespace recognitioncontext {

// Steps 8 and 9: the set-up block. False when the episode went meanwhile.
bool FillSetupParams(InkBar* bar, QHWSetupParams* params, bool* adaptationAllowed) {
    *params = QHWSetupParams{};
    const InkPoint origin = Origin();
    params->penWidth = PenWidthSetting;
    uint8_t key[kKeySignatureRecordBytes] = {};
    FindKeySignatureInForce(nullptr, key, false, false, false);
    // Limited to 7, the most accidentals a key signature has.
    params->keyAccidentals = std::min<int32_t>(key[kQHWKeyCount], 7);
    // Four-four stands when the search leaves the values alone. Whatever is found is then clamped,
    // so a numerator of 120 goes in as 99 and a zero denominator as 1.
    int32_t numerator = 4, denominator = 4;
    InkBox timeBox{};
    FindTimeSignatureInForce(bar, &numerator, &denominator, &timeBox);
    params->timeNumerator = int16_t(std::clamp(numerator, 1, 99));
    params->timeDenominator = int16_t(std::clamp(denominator, 1, 64));
    // Set for the first bar only, and only when the time signature ends to the right of the
    // episode's left edge.
    if (IsFirstInkBar(bar) && timeBox.right - origin.x > 0) params->headerEnd = timeBox.right - origin.x;
    for (int32_t s = 0; s < EpisodeGeometry.staffCount && s < kQHWMaxEpisodeStaves; s++) {
        int32_t type = 1, octave = 0;
        InkBox box{};
        FindClefInForce(bar, s, nullptr, &type, &octave, &box, kNoXLimit);
        QHWSetupStaff& staff = params->staves[s];
        staff.clefCode = type;
        staff.clefValue = octave;
        // An all-zero box is left as zeros. Subtracting the origin would turn it into a box with
        // meaningless negative corners.
        if (box.left != 0 || box.top != 0 || box.right != 0 || box.bottom != 0) {
            staff.clefBox[0] = box.left - origin.x;
            staff.clefBox[1] = box.top - origin.y;
            staff.clefBox[2] = box.right - origin.x;
            staff.clefBox[3] = box.bottom - origin.y;
        }
    }
    if (!EpisodeBar) return false;

    const int32_t w = EpisodeOptionWord;
    // The order of the steps matters. An option word of 0 gives 0x10f7, then 0x1017 after the
    // clearing, then 0x3017 with the voices bit. If staff 0 has clef code nine, the same steps end
    // at 0x22015.
    int32_t f = w | kAlwaysOn;
    if (params->staves[0].clefCode == kClefCodeNine) f = (f & ~kTrebleOffForClef9) | kClef9;
    f = (f & ~kAlwaysOff) | kSeveralVoices;
    // With the option bit set, the bar's own flag decides about several voices. Without it they
    // are always allowed.
    if (w & kSeveralVoices) {
        f &= ~kSeveralVoices;
        if (bar->flags & kBarSeveralVoices) f |= kSeveralVoices;
    }
    if (!PenUsed) f |= kNoPenSeen;
    int32_t counted = 0, total = 0;
    // Can only withdraw the permission, so a refusal from PrepareProfileAdaptation is never
    // overturned here.
    if (CountAdaptationStrokes(&counted, &total)) {
        f |= kAdaptationBlocked;
        *adaptationAllowed = false;
    }
    params->flags = f;
    return true;
}

// Ends a failed run after the library was set up.
bool FailRun(int problem) {
    // The message box comes last, after the rasters and the library are released, so nothing is
    // held while it waits for the user. Always answers false so that callers can return it
    // directly.
    FreeEpisodeRasters();
    EndQHWLibraryRun();
    ShowProblem(problem);
    return false;
}

}  // namespace recognitioncontext

bool QHWInteractive_QHW() {
    // Asked before anything is touched, so a refused run leaves the open library, the ink and the
    // episode as they were.
    if (recognitioncontext::gRunHooks.pageReadingBusy && recognitioncontext::gRunHooks.pageReadingBusy())
        return false;
    // A result whose bar was never assembled still holds the library.
    EndQHWLibraryRun();
    std::vector<uint8_t> staffTable;
    bool adaptationAllowed = true, stavesSet = false;
    InkBar* bar = nullptr;
    int32_t staffCount = 0;
    // The problem boxes wait until the store is released: the window needs it.
    bool initialised = false;
    {
        InkStoreLock lock;
        bar = EpisodeBar;
        if (!bar) return false;
        FindKeySignatureInForce(nullptr, KeyBeforeRecognition, true, true, false);
        FindKeySignatureInForce(nullptr, KeyBeforeRecognitionInColumn, true, false, true);
        adaptationAllowed = PrepareProfileAdaptation();

        // A bar whose ink so far is isolated dots alone (a dot, or the first
        // piece of a rest the mouse commits cut at its corners) has nothing
        // the library could read: the dots wait for the symbol they belong
        // to, and the bar reads as it stands.
        const StrokeMeasures measures = CurrentStrokeMeasures();
        // toRead is set by a stroke that is neither linked, a tool stroke nor finished. onlyDots
        // falls at the first unlinked stroke that is not an isolated dot. A bar holding one fresh
        // dot has both true and so skips the library.
        bool toRead = false, onlyDots = true;
        for (InkStroke* s = bar->firstStroke; s; s = s->next) {
            if (!s->link && !(s->flags & kToolStrokeFlags) &&
                (s->flags & (kStrokeRecognised | kStrokeGroupConfirmed)) != kStrokeRecognised)
                toRead = true;
            if (!s->link && !IsIsolatedDot(*bar, *s, measures)) onlyDots = false;
            if (s == bar->committedStroke) break;
        }
        if (!toRead || onlyDots) {
            // Nothing new: the bar is assembled again from its items, on its
            // own staves.
            PrepareEpisodeGeometry(&EpisodeGeometry);
            if (!RecognitionFlags.synchronousRun && recognitioncontext::gRunHooks.playBarLive)
                recognitioncontext::gRunHooks.playBarLive();
            // No library read follows on this path, so the bar's request to adapt the profile is
            // dropped here.
            bar->flags = uint8_t(bar->flags & ~kBarAdaptProfile);
            return EpisodeBar != nullptr;
        }
        OpenGroupsJoinedByNewInk(bar);
        // Sets the raster size and the geometry that the clipping in RasteriseEpisodeStrokes
        // depends on, so the two calls cannot change places.
        if (!PrepareEpisodeRaster(&EpisodeRaster, &EpisodeGeometry)) return false;
        RasteriseEpisodeStrokes();

        initialised = QHWSucceeded(QHW_Initialise(AppInstance));
        if (!initialised) FreeEpisodeRasters();
    }
    if (!initialised) {
        recognitioncontext::ShowProblem(1);
        return false;
    }
    {
        InkStoreLock lock;
        // The store was free for a moment, so another bar may have been chosen or this one
        // dropped. Only the pointers are compared, before bar is used again. libraryOpen is not
        // set yet, so the library is closed directly.
        if (EpisodeBar != bar) {
            FreeEpisodeRasters();
            QHW_Deinitialise();
            return false;
        }
        // From here on EndQHWLibraryRun is the way to close the library, and each failure path
        // below goes through it.
        RecognitionFlags.libraryOpen = 1;
        QHWSetupParams params;
        if (!recognitioncontext::FillSetupParams(bar, &params, &adaptationAllowed)) {
            FreeEpisodeRasters();
            EndQHWLibraryRun();
            return false;
        }
        QHW_SetupBitmap(nullptr, nullptr, 0, EpisodeRaster.width, EpisodeRaster.height, kQHWEpisodeResolution,
                        params);
        const InkPoint origin = recognitioncontext::Origin();
        for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
            if (!s->raster.bits) continue;
            QHWEpisodeStroke e{};
            e.id = s->id;
            e.reserved = -1;
            e.kind = s->kind == 2   ? kQHWStrokeKindVertical
                     : s->kind == 1 ? kQHWStrokeKindHorizontal
                                    : kQHWStrokeKindOther;
            e.bits = s->raster.bits;
            // Stroke boxes are relative to the episode: a raster starting at x 260 with the origin
            // at 200 is given left 60.
            e.left = s->raster.left - origin.x;
            e.top = s->raster.top - origin.y;
            e.right = s->raster.right - origin.x;
            e.bottom = s->raster.bottom - origin.y;
            e.flagged = (s->flags & kStrokeSingleSymbol) ? 1 : 0;
            QHW_AddEpisode(&e);
        }
        // At least one staff is always set up, and never more than gLists has room for.
        staffCount = std::clamp(EpisodeGeometry.staffCount, 1, kQHWMaxEpisodeStaves);
        for (int32_t s = 0; s < staffCount; s++) {
            BuildElementLists(s, true);
            const recognitioncontext::StaffLists& lists = recognitioncontext::gLists[s];
            for (const auto& r : lists.lists[kQHWCountChords]) QHW_SetChord(s, r.data());
            for (const auto& r : lists.lists[kQHWCountRests]) QHW_SetRest(s, r.data());
            for (const auto& r : lists.lists[kQHWCountClefs]) QHW_SetClef(s, r.data());
            for (const auto& r : lists.lists[kQHWCountKeys]) QHW_SetKeySig(s, r.data());
            if (s == 0) {
                for (const auto& r : lists.lists[kQHWCountSlurs]) QHW_SetSlurTie(0, r.data());
                for (const auto& r : lists.lists[kQHWCountHairpins]) QHW_SetHairpin(0, r.data());
                for (const auto& r : lists.lists[kQHWCountTuplets]) QHW_SetTuplet(0, r.data());
            }
        }
        // The lists served only to feed the library. After this ElementListsValid answers false
        // until they are built again.
        FreeElementLists();
        // The reading side's 48-byte staff entries; the geometry's own are shorter.
        static_assert(sizeof(PartStaffEntry) <= kQHWStaffEntryBytes);
        // Zero filled, so the bytes of each entry beyond the shorter geometry record are defined.
        staffTable.assign(size_t(kQHWStaffEntryBytes) * size_t(staffCount), 0);
        for (int32_t s = 0; s < staffCount; s++)
            std::memcpy(staffTable.data() + kQHWStaffEntryBytes * s, &EpisodeGeometry.staves[s],
                        sizeof(PartStaffEntry));
        // The result is kept rather than acted on here, because a failure shows a message box and
        // the store is still held.
        stavesSet = QHWSucceeded(QHW_SetupStaves(staffTable.data(), nullptr, staffCount));
    }
    if (!stavesSet) return recognitioncontext::FailRun(3);

    // A nonzero answer is the problem number to show, 0 means success.
    if (const int32_t problem = HandProfileToLibrary(bar)) return recognitioncontext::FailRun(problem);
    const uint16_t* labels = nullptr;
    // The read runs with the store released, so the ink can be used meanwhile. Success without
    // labels is treated as a failure, since the results are taken from them.
    if (!QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, QHWContextQueryCallback)) || !labels)
        return recognitioncontext::FailRun(6);
    ReadQHWResults(labels);
    int32_t restsAndChords = 0;
    for (int32_t s = 0; s < staffCount; s++) {
        int32_t counts[kQHWCountSlots];
        // A staff whose counts cannot be fetched adds nothing to the sum, and the run goes on.
        if (QHWSucceeded(QHW_GetCounts(-1, s, counts)))
            restsAndChords += counts[kQHWCountRests] + counts[kQHWCountChords];
    }
    if (const int32_t problem = TakeAdaptedProfile(bar, adaptationAllowed, restsAndChords))
        return recognitioncontext::FailRun(problem);
    // Rasters and library are still in place here, and the caller has to end the run. If it does
    // not, the next run closes the library at its start.
    return true;
}
