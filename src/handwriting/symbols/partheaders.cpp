// partheaders.cpp: the headers of the parts' first bars.
#include "handwriting/symbols/partheaders.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/signatures.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/ink/inkstore.h"
#include "platform/qhw/qhwrecords.h"

namespace {

int32_t Rounded(double v) { return int32_t(std::lround(v)); }

// The result is limited to 1 or 2, and a missing bar counts as one staff. The loops over staves
// below rely on this limit, because they index the two-element clef arrays of PartHeaderRecord
// with it.
int32_t StaffCountOf(const InkBar* bar) { return bar && bar->staffCount >= 2 ? 2 : 1; }

// The buffer must hold kKeySignatureRecordBytes. It is cleared first because LinkStroke later
// copies the record as a whole, so bytes not set here must not carry stack contents into the ink.
void KeyRecord(const PartHeaderRecord& header, uint8_t* key) {
    std::memset(key, 0, kKeySignatureRecordBytes);
    SetRecordWord(key, kQHWKeyKind, header.keyKind);
    key[kQHWKeyCount] = header.keyCount;
}

// Built the same way as the key record: cleared as a whole, then the three fields the header knows
// are filled in.
void TimeRecord(const PartHeaderRecord& header, uint8_t* time) {
    std::memset(time, 0, kTimeSignatureRecordBytes);
    SetRecordWord(time, kQHWTimeKind, header.timeKind);
    SetRecordShort(time, kQHWTimeNumerator, header.numerator);
    SetRecordShort(time, kQHWTimeDenominator, header.denominator);
}

// The caller has to check both the link and its payload first; neither is tested here.
const uint8_t* RecordOf(const InkStroke& s) { return static_cast<const uint8_t*>(s.link->payload); }

// Takes a linked stroke's record into the header.
void ReadIntoHeader(const InkStroke& s, PartHeaderRecord* header) {
    const uint8_t* record = RecordOf(s);
    // The staff is forced into 0 to 1 because it indexes two-element arrays.
    const int32_t staff = std::clamp(s.link->staff, 0, 1);
    // Later calls overwrite earlier ones, so when a bar holds several symbols of one kind the last
    // one read wins. Clefs are kept per staff, while key and time have one slot for the whole
    // part. A barline link matches no case and leaves the header as it was.
    switch (s.link->kind) {
    case kClefLink:
        header->clefType[staff] = RecordWord(record, kQHWClefType);
        header->clefOctave[staff] = RecordWord(record, kQHWClefOctave);
        break;
    case kTimeSignatureLink:
        header->timeKind = RecordWord(record, kQHWTimeKind);
        header->numerator = uint16_t(RecordShort(record, kQHWTimeNumerator));
        header->denominator = uint16_t(RecordShort(record, kQHWTimeDenominator));
        break;
    case kKeySignatureLink:
        header->keyKind = RecordWord(record, kQHWKeyKind);
        header->keyCount = record[kQHWKeyCount];
        break;
    }
}

// Barlines are left out on purpose: a barline belongs to its bar and stays there when the opening
// signatures are moved away.
bool IsHeaderKind(int32_t kind) {
    return kind == kClefLink || kind == kTimeSignatureLink || kind == kKeySignatureLink;
}

// Copies another part's header symbols into this part's header bar.
void CopyHeaderFrom(int32_t part, InkBar* bar, int32_t source) {
    NoteTrack* from = InkPartAt(source);
    InkBar* sourceBar = from ? from->firstBar : nullptr;
    // The scan below ends at committedStroke, so a source bar without one has nothing to copy.
    if (!sourceBar || !sourceBar->committedStroke) return;
    int32_t clef = 1, octave = 0;
    InkBox box;
    // The clefs of this part were written just before this call, and the search has no x limit, so
    // it finds the header's own clef on the first staff. A percussion part then takes no key
    // signature.
    FindClefInForce(bar, 0, nullptr, &clef, &octave, &box, kNoXLimit);
    const bool percussion = clef == kPercussionClef;
    std::vector<const InkStroke*> links;
    for (const InkStroke* s = sourceBar->firstStroke; s;
         s = s == sourceBar->committedStroke ? nullptr : s->next)
        if (s->link && s->link->payload) links.push_back(s);
    for (const InkStroke* s : links) {
        // The symbol is placed at the left edge it has in the source part, which keeps the parts'
        // headers in line.
        const int32_t x = LinkBox(*s->link).left;
        // The first staff's symbol alone is taken from the source and written once per staff of
        // this bar. A two-staff source thus gives a one-staff part one time signature, and a
        // one-staff source gives a two-staff part two.
        if (s->link->kind == kTimeSignatureLink && s->link->staff == 0) {
            for (int32_t staff = 0; staff < StaffCountOf(bar); staff++)
                AddTimeSignatureInk(bar, RecordOf(*s), part, staff, x);
        } else if (s->link->kind == kKeySignatureLink && s->link->staff == 0 && !percussion) {
            // Transposition rewrites the record in place, so it works on a copy and the source
            // part's key stays untouched.
            uint8_t key[kKeySignatureRecordBytes];
            std::memcpy(key, RecordOf(*s), sizeof key);
            TransposeKeySignatureBetweenParts(part, key, source);
            for (int32_t staff = 0; staff < StaffCountOf(bar); staff++) {
                // The places of the accidentals depend on the clef, so it is looked up again for
                // each staff, at the x where the key will stand.
                FindClefInForce(bar, staff, nullptr, &clef, &octave, &box, x);
                AddKeySignatureInk(bar, key, clef, part, staff, x);
            }
        } else if (s->link->kind == kBarlineLink) {
            // The staff count is this bar's own, not the source's, since it selects between the
            // one-staff and two-staff barline templates.
            PlaceLinkedInkTemplate(bar, RecordOf(*s), part, StaffCountOf(bar), x);
        }
    }
}

}  // namespace

// Both clefs start at the same x, and the right edge of the wider one is returned. A clef that
// can't be placed yields -1, so the result is -1 when none was written.
int32_t AddHeaderClefInk(int32_t part, InkBar* bar, const PartHeaderRecord& record, int32_t x) {
    InkStoreLock lock;
    int32_t right = -1;
    for (int32_t staff = 0; staff < StaffCountOf(bar); staff++) {
        uint8_t clef[kClefRecordBytes] = {};
        SetRecordWord(clef, kQHWClefType, record.clefType[staff]);
        SetRecordWord(clef, kQHWClefOctave, record.clefOctave[staff]);
        right = std::max(right, AddClefInk(bar, clef, part, staff, x));
    }
    return right;
}

void WritePartHeaderInk(int32_t part, const PartHeaderRecord* record, bool alone, int32_t clefWidth,
                        int32_t keyWidth, bool fit) {
    // The functions called from here take the same lock again, so it has to be re-entrant.
    InkStoreLock lock;
    NoteTrack* track = InkPartAt(part);
    InkBar* bar = track ? track->firstBar : nullptr;
    if (!bar) return;
    const PartHeaderRecord header = record ? *record : PartHeaderRecord{};
    const double space = PartStaffSpace(0, part);
    // A gap of 1.125 staff spaces. With a staff space of 20 that is 22.5, rounded to 23, while the
    // clef starts at 15.
    const int32_t margin = Rounded(1.5 * 0.75 * space);
    const int32_t clefX = Rounded(0.75 * space);
    // From here on h is the right edge reached so far. A part whose clef is narrower than
    // clefWidth still reserves the full width, which keeps the following symbols aligned across
    // parts.
    int32_t h = std::max(clefX + clefWidth, AddHeaderClefInk(part, bar, header, clefX));
    const int32_t staves = StaffCountOf(bar);
    if (alone || TrackCount <= 1) {
        // The time signature keeps a minimum distance from the clef, so short keys don't move it.
        // With a space of 20 and h at 65 this is 145, and the time signature starts at 160 or
        // further right.
        const int32_t earliestTime = h + Rounded(4 * space);
        // No key is drawn for percussion, but the same room is reserved as in the other branch, so
        // its time signature lines up with those of pitched parts.
        if (header.clefType[0] == kPercussionClef) {
            if (keyWidth > 0) h += keyWidth + margin;
        } else {
            const int32_t keyX = h + margin;
            uint8_t key[kKeySignatureRecordBytes];
            KeyRecord(header, key);
            // The given width is the minimum and the drawn ink can extend it. Continuing the
            // example, keyX is 88; four accidentals with a width of 93 end at 181, beyond 145, so
            // the time signature moves to 196.
            int32_t right = keyX + keyWidth;
            for (int32_t staff = 0; staff < staves; staff++)
                right =
                    std::max(right, AddKeySignatureInk(bar, key, header.clefType[staff], part, staff, keyX));
            h = std::max(h, right);
        }
        uint8_t time[kTimeSignatureRecordBytes];
        TimeRecord(header, time);
        const int32_t timeX = Rounded(0.75 * space) + std::max(earliestTime, h);
        int32_t timeRight = timeX;
        for (int32_t staff = 0; staff < staves; staff++)
            timeRight = std::max(timeRight, AddTimeSignatureInk(bar, time, part, staff, timeX));
        uint8_t barline[kBarlineRecordBytes] = {};
        SetRecordWord(barline, kQHWBarlineStyle, kDashedBarlineStyle);
        // The closing line follows the rightmost of key and time. Using h as well keeps the line
        // clear of the key if no time signature could be placed.
        PlaceLinkedInkTemplate(bar, barline, part, staves, margin + std::max(h, timeRight));
        if (!alone) {
            // Later bars end with a plain barline, moved to their end by the width rules.
            uint8_t plain[kBarlineRecordBytes] = {};
            // Bars that already have a barline are skipped, so calling this again doesn't stack a
            // second one on them.
            for (InkBar* later = bar->next; later; later = later->next)
                if (!FindBarlineStroke(later))
                    PlaceLinkedInkTemplate(later, plain, part, StaffCountOf(later), 0);
        }
    } else {
        // The first part takes its header from the second, and the others take theirs from the
        // first, so a part is not asked to copy from itself.
        CopyHeaderFrom(part, bar, part == 0 ? 1 : 0);
    }
    // Fitting covers the part's whole chain of bars, because later bars may have just received a
    // barline.
    if (fit)
        for (InkBar* b = bar; b; b = b->next) FitBarWidthToInk(b, -1, false, false, false);
    // The clef, key and time the later bars are read and engraved with are
    // the header bar's recognised ones: a changed header is read again.
    MarkBarDirty(bar);
}

void LayoutFirstBarHeaders() {
    InkStoreLock lock;
    const int32_t parts = InkPartCount();
    int32_t clefWidth = 0, keyWidth = 0;
    for (int32_t p = 0; p < parts; p++) {
        InkBar* bar = InkPartAt(p) ? InkPartAt(p)->firstBar : nullptr;
        // Without a committed stroke the loop below would have no end mark, and such a bar adds
        // nothing to the shared widths.
        if (!bar || !bar->committedStroke) continue;
        for (InkStroke* s = bar->firstStroke; s; s = s == bar->committedStroke ? nullptr : s->next) {
            if (!s->link || !s->link->payload) continue;
            if (s->link->kind == kClefLink) {
                InkBox box;
                // The width comes from the clef's template, not from the ink in the bar. A result
                // of 0 means the template has no ink, and its empty box is then ignored.
                if (GetPredefinedTemplateBounds(GetLinkSymbolCode(s->link), &box) > 0)
                    clefWidth = std::max(clefWidth, box.right - box.left);
            } else if (s->link->kind == kKeySignatureLink) {
                const uint8_t* key = RecordOf(*s);
                const int32_t kind = RecordWord(key, kQHWKeyKind);
                const int32_t count = key[kQHWKeyCount];
                // An empty key is measured as one natural. The code matters for the point count
                // alone, which isn't asked for here; the width follows from the count and the
                // staff space.
                const int32_t code = count == 0 ? kNaturalCode : kind == 1 ? kSharpCode : kFlatCode;
                keyWidth = std::max(keyWidth, MeasureKeySignature(p, s->link->staff, code, count, nullptr));
            }
        }
    }
    for (int32_t p = 0; p < parts; p++) {
        NoteTrack* track = InkPartAt(p);
        InkBar* bar = track ? track->firstBar : nullptr;
        if (!bar) continue;
        // Fresh defaults for each part: a kind missing from the bar is written with its default
        // and doesn't inherit the previous part's value.
        PartHeaderRecord header;
        // Selection and ids by kind (clef, time, key, barline) survive the rewrite.
        bool selected[5] = {};
        // The first stroke's id is kept per kind. The arrays are indexed by link kind, which is
        // why the range test below comes before their use.
        int32_t ids[5] = {};
        for (InkStroke* s = bar->committedStroke ? bar->firstStroke : nullptr; s;
             s = s == bar->committedStroke ? nullptr : s->next) {
            if (!s->link || !s->link->payload || s->link->kind < kClefLink || s->link->kind > kBarlineLink)
                continue;
            ReadIntoHeader(*s, &header);
            selected[s->link->kind] = selected[s->link->kind] || (s->flags & kStrokeSelected);
            if (!ids[s->link->kind]) ids[s->link->kind] = s->id;
        }
        // The old ink may go now, since the header, selection and ids hold what the rewrite needs.
        DeleteStrokesAfter(nullptr, bar, false);
        bar->width = 0;
        // Passing alone makes the part lay out its own record, which already holds its own key,
        // and leaves later bars untouched. Fitting is put off to the last loop, after the headers
        // are rewritten.
        WritePartHeaderInk(p, &header, true, clefWidth, keyWidth, false);
        const bool current = track->currentBar == bar && p == CurrentInkPart;
        bool idGiven[5] = {};
        for (InkStroke* s = bar->firstStroke; s; s = s->next) {
            if (!s->link || s->link->kind < kClefLink || s->link->kind > kBarlineLink) continue;
            const int32_t kind = s->link->kind;
            if (selected[kind]) s->flags |= kStrokeSelected;
            // The first new stroke of a kind takes over the old id and the others keep their fresh
            // ones. On two staves, giving both clefs the same id would make it ambiguous.
            if (ids[kind] && !idGiven[kind]) {
                s->id = ids[kind];
                idGiven[kind] = true;
            }
            if (current) RefreshLinkGeometry(s, bar, false);
        }
    }
    for (int32_t p = 0; p < parts; p++)
        if (InkPartAt(p) && InkPartAt(p)->firstBar)
            FitBarWidthToInk(InkPartAt(p)->firstBar, -1, false, false, false);
}

// headerBar must already be the part's first bar: WritePartHeaderInk finds its target through the
// track and not through this argument.
void ConvertOldOpeningBar(InkBar* headerBar, InkBar* firstBar, int32_t part) {
    if (!headerBar || !firstBar) return;
    InkStoreLock lock;
    PartHeaderRecord header;
    std::vector<InkStroke*> candidates;
    // The strokes are listed first because removing them changes the chain being walked.
    std::vector<InkStroke*> strokes;
    for (InkStroke* s = firstBar->committedStroke ? firstBar->firstStroke : nullptr; s;
         s = s == firstBar->committedStroke ? nullptr : s->next)
        strokes.push_back(s);
    for (size_t i = 0; i < strokes.size(); i++) {
        const InkStroke* s = strokes[i];
        if (!s->link || !s->link->payload || !IsHeaderKind(s->link->kind)) continue;
        // A stroke qualifies if no later one has the same kind and staff. With two clefs in turn
        // on staff 0, the second moves to the header and the first stays in the bar.
        bool later = false;
        for (size_t j = i + 1; j < strokes.size() && !later; j++)
            later = strokes[j]->link && strokes[j]->link->kind == s->link->kind &&
                    strokes[j]->link->staff == s->link->staff;
        if (!later) candidates.push_back(strokes[i]);
    }
    int32_t removedRight = INT32_MIN;
    for (InkStroke* s : candidates) {
        // The record and the bounds are taken while the stroke is still in the bar, before the
        // removal below.
        ReadIntoHeader(*s, &header);
        removedRight = std::max(removedRight, GetStrokeBounds(s->points, s->pointCount, 0, 0, 0).right);
        InkStroke* gone = s;
        RemoveStrokeFromBar(firstBar, &gone, false, false, false);
    }
    if (!candidates.empty()) {
        // INT32_MAX survives when nothing but barlines is left, and then there is no music to
        // move.
        int32_t remainingLeft = INT32_MAX;
        for (InkStroke* s = firstBar->committedStroke ? firstBar->firstStroke : nullptr; s;
             s = s == firstBar->committedStroke ? nullptr : s->next)
            if (!(s->link && s->link->kind == kBarlineLink))
                remainingLeft =
                    std::min(remainingLeft, GetStrokeBounds(s->points, s->pointCount, 0, 0, 0).left);
        if (remainingLeft != INT32_MAX && remainingLeft > removedRight) {
            const int32_t shift = remainingLeft - removedRight;
            for (InkStroke* s = firstBar->firstStroke; s; s = s->next)
                if (!(s->link && s->link->kind == kBarlineLink)) {
                    OffsetStroke(s, -shift, 0);
                    // A link carries geometry derived from its stroke's points, so it is refreshed
                    // after they move.
                    if (s->link) RefreshLinkGeometry(s, firstBar, false);
                }
            firstBar->width = std::max(1, firstBar->width - shift);
        }
    }
    headerBar->width = 0;
    // Zero widths let the header use its own symbol sizes. If no signature was found, the defaults
    // are written.
    WritePartHeaderInk(part, &header, true, 0, 0, true);
    MarkBarDirty(headerBar);
}
