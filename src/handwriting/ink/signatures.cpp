// signatures.cpp: clef, key and time signature in force.
#include "handwriting/ink/signatures.h"

#include <algorithm>
#include <cstring>

#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/ink/inkstore.h"
#include "platform/qhw/qhwrecords.h"

namespace {

// Three backward searches share one shape: they walk from the start bar towards older ones, gather
// what a bar's strokes offer through OfferOf, and take the offer whose box starts furthest right.
// The first bar with an offer (for keys, the first column and part) settles the search. Outputs
// get their defaults before the lock is taken, so an early return still leaves an answer. A key
// from another part is re-spelt through the hooks held here.
SignatureHooks gSignatureHooks;

const int32_t kTimeSignatureItem = 15;
const int32_t kCommonTime = 1, kCutTime = 2;
const int32_t kSharps = 1, kFlats = 2;

int32_t Word(const void* record, int at) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + at, 4);
    return v;
}

int16_t Half(const void* record, int at) {
    int16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + at, 2);
    return v;
}

InkBox RecordBox(const void* record, int at) {
    return InkBox{Word(record, at), Word(record, at + 4), Word(record, at + 8), Word(record, at + 12)};
}

// A signature a stroke offers: its link's record (box in the record) or its
// principal item's payload (box on the item).
struct Offer {
    const uint8_t* record = nullptr;
    InkBox box;
};

// The link's record wins; a link of another kind or without payload falls through to the item
// test. No offer is shown by a null record, which callers test before using the box. The record
// still belongs to the stroke, so use it while the store lock is held.
Offer OfferOf(const InkStroke& s, int32_t linkKind, int32_t itemType, int boxAt, bool itemsToo) {
    Offer offer;
    if (s.link && s.link->kind == linkKind && s.link->payload) {
        offer.record = static_cast<const uint8_t*>(s.link->payload);
        offer.box = RecordBox(offer.record, boxAt);
    } else if (itemsToo) {
        const StrokeItem* item = PrincipalItem(s);
        if (item && item->type == itemType && item->payload) {
            offer.record = static_cast<const uint8_t*>(item->payload);
            offer.box = ItemBox(*item);
        }
    }
    return offer;
}

// The order settles ties: callers replace their choice just for a strictly better edge, so of two
// signatures with the same left edge the newer stays.
template <class F>
void NewestFirst(const InkBar& bar, F f) {
    for (const InkStroke* s = bar.committedStroke; s; s = s->previous) f(*s);
}

int PartTransposition(int32_t part) {
    return gSignatureHooks.partTransposition ? gSignatureHooks.partTransposition(part) : 0;
}

}  // namespace

void SetSignatureHooks(const SignatureHooks& hooks) { gSignatureHooks = hooks; }
SignatureHooks GetSignatureHooks() { return gSignatureHooks; }

void FindClefInForce(const InkBar* bar, int32_t staff, const InkStroke* stroke, int32_t* type,
                     int32_t* octave, InkBox* box, int32_t xLimit) {
    *type = 1;
    *octave = 0;
    *box = InkBox{};
    if (stroke) xLimit = GetStrokeBounds(stroke->points, stroke->pointCount, 0, 0, 0).left;
    const bool limited = xLimit != kNoXLimit;
    InkStoreLock lock;
    const int32_t part = FindPartOfBar(bar);
    if (part < 0) return;
    // In a two-staff part a clef belongs to the staff its top is nearer to.
    const bool twoStaves = PartStaffCountOf(part) > 1;
    // Halfway between the staves: with staff 0 ending at y 100 and staff 1 starting at 200 the
    // border is 150, and a clef stroke whose top is exactly 150 goes to staff 1.
    const int32_t between = (PartStaffBottom(0, part) + PartStaffTop(1, part)) / 2;
    for (const InkBar* b = bar; b; b = b->previous) {
        Offer best;
        NewestFirst(*b, [&](const InkStroke& s) {
            // A clef only written (not yet recognised as a whole symbol) in
            // the start bar counts only when we look left of a point.
            const Offer offer = OfferOf(s, kClefLink, kClefItem, kQHWClefBox, b != bar || limited);
            if (!offer.record) return;
            if (twoStaves) {
                const int32_t top = GetStrokeBounds(s.points, s.pointCount, 0, 0, 0).top;
                if ((top >= between ? 1 : 0) != staff) return;
            }
            // The limit applies in the start bar alone; earlier bars come before the point
            // whatever their x.
            if (b == bar && limited && !(offer.box.left < xLimit)) return;
            if (!best.record || offer.box.left > best.box.left) best = offer;
        });
        if (best.record) {
            *type = Word(best.record, kQHWClefType);
            *octave = Word(best.record, kQHWClefOctave);
            *box = best.box;
            return;
        }
    }
}

void FindTimeSignatureInForce(const InkBar* bar, int32_t* numerator, int32_t* denominator, InkBox* box) {
    *numerator = 4;
    *denominator = 4;
    *box = InkBox{};
    InkStoreLock lock;
    for (const InkBar* b = bar; b; b = b->previous) {
        // `best` supplies the values; `narrowest`, the offer ending furthest left, supplies the
        // box. With signatures at x 10..40 and 60..90 the values come from the second and the box
        // is 10..40.
        Offer best, narrowest;
        NewestFirst(*b, [&](const InkStroke& s) {
            const Offer offer = OfferOf(s, kTimeSignatureLink, kTimeSignatureItem, kQHWTimeBox, b != bar);
            if (!offer.record) return;
            if (!best.record || offer.box.left > best.box.left) best = offer;
            if (!narrowest.record || offer.box.right < narrowest.box.right) narrowest = offer;
        });
        if (!best.record) continue;
        const int32_t kind = Word(best.record, kQHWTimeKind);
        if (kind == kCommonTime) {
            *numerator = *denominator = 4;
        } else if (kind == kCutTime) {
            *numerator = *denominator = 2;
        } else {
            *numerator = Half(best.record, kQHWTimeNumerator);
            *denominator = Half(best.record, kQHWTimeDenominator);
        }
        if (b == bar) *box = narrowest.box;
        return;
    }
}

void FindKeySignatureInForce(const InkStroke* stroke, uint8_t* record, bool thisBarOnly, bool ownPartOnly,
                             bool otherPartsOnly) {
    // Cleared first because a zeroed record is also the answer for no episode, no part and no key
    // found.
    std::memset(record, 0, kKeySignatureRecordBytes);
    InkStoreLock lock;
    const InkBar* episode = EpisodeBar;
    if (!episode) return;
    const int32_t own = FindPartOfBar(episode);
    if (own < 0) return;
    const int32_t n = GetBarIndex(own, episode);
    const int32_t xLimit =
        stroke ? GetStrokeBounds(stroke->points, stroke->pointCount, 0, 0, 0).left : kNoXLimit;
    const int32_t parts = InkPartCount();
    for (int32_t index = n; index >= 0 && (index == n || !thisBarOnly); index--) {
        // Parts are tried from 0 upwards within a column and the first that offers a key ends the
        // whole search. The own part gets no preference unless ownPartOnly is set.
        for (int32_t part = 0; part < parts; part++) {
            if ((otherPartsOnly && part == own) || (ownPartOnly && part != own)) continue;
            InkStoreLock partLock;  // retaken per part: the walk may be long
            const InkBar* b = GetBarAtIndex(part, index);
            if (!b) continue;
            const bool inEpisode = b == episode;
            Offer best;
            NewestFirst(*b, [&](const InkStroke& s) {
                // Items are left out in one case: the episode's bar when no stroke is given and
                // earlier bars may be searched. There a key must be linked ink to count.
                const bool itemsToo = !(inEpisode && !stroke && !thisBarOnly);
                const Offer offer = OfferOf(s, kKeySignatureLink, kKeySignatureItem, kQHWKeyBox, itemsToo);
                if (!offer.record) return;
                if (inEpisode && stroke && !(offer.box.left < xLimit)) return;
                if (!best.record || offer.box.left > best.box.left) best = offer;
            });
            if (!best.record) continue;
            std::memcpy(record, best.record, kKeySignatureRecordBytes);
            TransposeKeySignatureBetweenParts(own, record, part);
            // These 16 bytes are the four box coordinates. They are positions in an earlier bar
            // and mean nothing in this one.
            if (index < n) std::memset(record + kQHWKeyBox, 0, 16);
            return;
        }
    }
}

void TransposeKeySignatureBetweenParts(int32_t to, uint8_t* record, int32_t from) {
    if (to == from) return;
    const int source = PartTransposition(from), target = PartTransposition(to);
    // Transpositions whole octaves apart, such as 12 and 0, spell the key alike.
    if (source == target || (source - target) % 12 == 0) return;
    if (!gSignatureHooks.transposeKeySignature) return;
    const int32_t kind = Word(record, kQHWKeyKind);
    const int count = record[kQHWKeyCount];
    // Sharps count up and flats down on one signed scale: kind 2 with count 3 becomes -3. The sign
    // is turned back into a kind below, and 0 gives kind 0 with count 0.
    int key = kind == kSharps ? count : kind == kFlats ? -count : 0;
    if (source != 0) key = gSignatureHooks.transposeKeySignature(key, -source, true);
    if (target != 0) key = gSignatureHooks.transposeKeySignature(key, -target, false);
    const int32_t newKind = key > 0 ? kSharps : key < 0 ? kFlats : 0;
    std::memcpy(record + kQHWKeyKind, &newKind, 4);
    record[kQHWKeyCount] = uint8_t(key < 0 ? -key : key);
}

const uint8_t* GetBarlineRecord(const InkBar* bar) {
    if (!bar) return nullptr;
    InkStoreLock lock;
    const InkStroke* line = BarlineStrokeOf(*bar);
    // The pointer goes into the stroke's link, not to a copy, so it lasts as long as that link
    // does, while the lock ends here.
    return line && line->link ? static_cast<const uint8_t*>(line->link->payload) : nullptr;
}
