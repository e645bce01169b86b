// hitboxlookups.cpp: hit-box and bar lookups (see hitboxlookups.h).
#include "render/hitboxlookups.h"

#include <algorithm>
#include <cstdlib>

#include "midi/midiutils.h"
#include "pages/pagedata.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "score/tokens.h"

namespace {

// Finds hit boxes by scanning ObjectHitBoxes, and counts rows and bars by walking a staff's tokens
// from one offset to the next. The walks tell tokens apart by the low three bits of the first byte
// and stay inside the bounds SpanUpTo sets. FindHitBoxOfPosition can change the current page and
// lay the score out again; it keeps the resulting state in gLookupLayout, so that later lookups on
// that page can skip the layout while nothing has changed.
const uint8_t kHitRowEnd = 0x80;
const int kCodaGapType = 72, kStartRepeatType = 16;

// The row end 0x80 has its low three bits clear too, so bit 7 must be tested to keep it from
// counting as a bar line.
bool IsBarLine(uint8_t b) { return (b & 7) == 0 && !(b & 0x80); }
bool IsMultiBarRest(const uint8_t* t) { return (t[0] & 7) == 5 && (t[0] & 8); }
// The count has ten bits, the low four in the first byte: 0x5D followed by 0x01 gives 16 + 5 = 21
// bars.
int MultiBarRestBars(const uint8_t* t) { return ((t[1] & 0x3F) << 4) | (t[0] >> 4); }

// The part of the staff's stream a walk may read: up to and including the
// position, and only whole tokens.
struct StreamSpan {
    const uint8_t* stream = nullptr;
    int32_t used = 0;
    int32_t last = -1;  // the last offset the walk looks at
};

StreamSpan SpanUpTo(const ScoreRecord& record, int staff, int position) {
    StreamSpan span;
    if (staff < 0 || staff >= kScoreSlotCount) return span;
    const ScoreStreamTable& streams = StreamsOfScore(record);
    if (!streams.block[staff] || streams.used[staff] <= 0) return span;
    span.stream = streams.block[staff];
    span.used = streams.used[staff];
    // A position past the end is cut to the last used byte; a negative one stays negative, so the
    // walks stop before their first token.
    span.last = std::min(position, span.used - 1);
    return span;
}

// The bars of a row of another staff that carries the music of a system the
// counted staff leaves empty: from `at` to the row end.
int BarsOfOtherRow(const ScoreStreamTable& streams, int staff, int32_t at) {
    const uint8_t* stream = streams.block[staff];
    int32_t used = streams.used[staff];
    int bars = 0;
    for (; at < used && TokenFitsBefore(stream, at, used); at = NextTokenOffset(stream, at, used)) {
        const uint8_t* t = stream + at;
        if (*t == kHitRowEnd) break;
        if (IsBarLine(*t))
            bars++;
        else if (IsMultiBarRest(t))
            bars += MultiBarRestBars(t) - 1;
    }
    return bars;
}

}  // namespace

int FindHitBoxAtPoint(int x, int y, int minimumSize, const ScoreRecord* record) {
    const ScoreRecord& score = record ? *record : MainScore;
    int count = std::clamp(int(ObjectHitBoxCount), 0, kMaxObjectHitBoxes);
    if (score.entryCount > 0) count = std::min(count, int(score.entryCount));
    int found = -1;
    long long best = 0;
    for (int i = 0; i < count; i++) {
        const ObjectHitBox& b = ObjectHitBoxes[i];
        // A box 2 wide with minimumSize 8 gains 3 on each side. A box already large enough gives a
        // negative value, which max turns into 0.
        int ox = std::max(0, (minimumSize - (b.x1 - b.x0)) / 2);
        int oy = std::max(0, (minimumSize - (b.y1 - b.y0)) / 2);
        // The left and upper edges belong to the box, the right and lower ones do not, so boxes
        // that touch do not both claim the shared edge unless grown.
        if (x < b.x0 - ox || x >= b.x1 + ox || y < b.y0 - oy || y >= b.y1 + oy) continue;
        long long d = std::llabs(x - (b.x0 + b.x1) / 2) + std::llabs(y - (b.y0 + b.y1) / 2);
        d *= d;
        // The strict comparison keeps the earlier box on a tie. Squaring the distance above does
        // not change which one is nearest.
        if (found < 0 || d < best) {
            found = i;
            best = d;
        }
    }
    return found;
}

namespace {

// The page this lookup last laid out and what the list and the streams were
// right after: a page without entries is laid out once, not once per lookup
// (the MIDI writer asks for every chord and rest of a page in turn).
struct LookupLayout {
    int page = 0;
    uint32_t builds = 0;
    int16_t boxCount = -1;
    int64_t streamBytes = -1;
};
LookupLayout gLookupLayout;

int64_t MainStreamBytes() {
    int64_t sum = 0;
    for (int slot = 0; slot < kScoreSlotCount; slot++)
        sum += ScoreStreams.block[slot] ? ScoreStreams.used[slot] : 0;
    return sum;
}

// All four values must match, so a render made elsewhere, which raises HitBoxListBuilds, forces a
// new layout here. The initial page 0 matches no request, as pages below 1 are turned away first.
bool StillLaidOutByLookup(int page) {
    const LookupLayout& l = gLookupLayout;
    return l.page == page && l.builds == HitBoxListBuilds && l.boxCount == ObjectHitBoxCount &&
           l.streamBytes == MainStreamBytes();
}

}  // namespace

int FindHitBoxOfPosition(int page, int staff, int offset, ScoreRecord& record) {
    if (&record == &MainScore && (page != ScorePages.currentPage || record.entryCount <= 0)) {
        if (page < 1 || page > ScorePages.pageCount) return -1;
        const bool switched = page != ScorePages.currentPage;
        if (switched) {
            ScorePages.currentPage = page;
            LoadCurrentPageData(false, false);
        }
        if (switched || !StillLaidOutByLookup(page)) {
            RelayoutScoreView();
            // Taken after the layout, so that it describes the list that layout left behind.
            gLookupLayout = {page, HitBoxListBuilds, ObjectHitBoxCount, MainStreamBytes()};
        }
    }
    int count = std::clamp(int(ObjectHitBoxCount), 0, kMaxObjectHitBoxes);
    for (int i = 0; i < count; i++)
        if (ObjectHitBoxes[i].staff == staff && ObjectHitBoxes[i].offset == offset) return i;
    return -1;
}

void CountRowsAndBars(int page, int staff, int position, int* barsInRow, int* rows,
                      const ScoreRecord& record) {
    *barsInRow = 0;
    *rows = 0;
    StreamSpan span = SpanUpTo(record, staff, position);
    if (!span.stream || page < 0 || page >= kMaxScorePages) return;
    // pageStarts is indexed by the 1-based page, hence the + 1. Records other than the main score
    // are walked from offset 0 whatever the page.
    int32_t at = &record == &MainScore ? std::max(0, ScorePages.pageStarts[page + 1][staff]) : 0;
    for (; at <= span.last && TokenFitsBefore(span.stream, at, span.used);
         at = NextTokenOffset(span.stream, at, span.used)) {
        const uint8_t* t = span.stream + at;
        if (*t == kHitRowEnd) {
            ++*rows;
            *barsInRow = 0;
        } else if (IsBarLine(*t)) {
            // A multi-bar rest below adds one less than its length, leaving the last bar to the
            // bar line that follows: 21 bars add 20 here and 1 there.
            ++*barsInRow;
        } else if (IsMultiBarRest(t)) {
            *barsInRow += MultiBarRestBars(t) - 1;
        }
    }
}

int BarNumberAtPosition(int /*page*/, int staff, int position, const ScoreRecord& record, bool ignorePickup) {
    StreamSpan span = SpanUpTo(record, staff, position);
    if (!span.stream) return 1;
    const ScoreStreamTable& streams = StreamsOfScore(record);
    int sum = 0, barsInRow = 0;
    bool barSeen = false, noteSeen = false, pickup = false;
    for (int32_t at = 0; at <= span.last && TokenFitsBefore(span.stream, at, span.used);
         at = NextTokenOffset(span.stream, at, span.used)) {
        const uint8_t* t = span.stream + at;
        int kind = t[0] & 7;
        if (*t == kHitRowEnd) {
            int other = 0;
            int32_t otherAt = 0;
            // Only a row that showed no bar line of its own borrows a count, otherwise its bars
            // would be added twice.
            if (!barSeen &&
                FindSameSystemInOtherStave(streams, record.staveCount, staff, at, &other, &otherAt))
                sum += BarsOfOtherRow(streams, other, otherAt);
            barsInRow = 0;
            barSeen = noteSeen = pickup = false;
        } else if (IsBarLine(*t)) {
            // A start repeat before any note or bar line of the row opens a bar instead of ending
            // one. It still raises barsInRow.
            bool leadingRepeat = *t == kStartRepeatType && !barSeen && !noteSeen;
            if (!pickup && *t != kCodaGapType && !leadingRepeat) sum++;
            barsInRow++;
            barSeen = true;
            pickup = false;
        } else if (kind == 0) {
            // Tokens of kind 0 with bit 7 set, other than the row end, are no bar lines but still
            // cancel a pending pick-up.
            pickup = false;
        } else if (kind == 3) {
            bool hidden = t[1] & 0x80, flagged = t[1] & 8;
            // A pick-up can only begin before anything has been counted. The next bar line then
            // clears the flag without raising sum, so the first full bar after it is number 1.
            if (!ignorePickup && !hidden && sum == 0 && barsInRow == 0 && flagged) pickup = true;
        } else if (IsMultiBarRest(t)) {
            sum += MultiBarRestBars(t) - 1;
            barsInRow += MultiBarRestBars(t) - 1;
            noteSeen = true;
        } else if (kind == 4 || kind == 5) {
            noteSeen = true;
        }
    }
    // sum holds the bars already ended, including one whose bar line stands at the position
    // itself; the position lies in the next.
    return sum + 1;
}
