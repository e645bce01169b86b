// barplaces.cpp: see barplaces.h.
#include "editing/barplaces.h"

#include "editing/insertion.h"
#include "score/streams.h"
#include "score/tokens.h"

namespace {

// Gives a token a place made of row, bar and ordinal, and turns such a place back into an offset
// on any staff. The searches run through WalkPage, which passes once over the current page's bytes
// of one staff and hands each token to a visitor with the place reached so far. PlaceOfToken reads
// the place on one staff and FindTokenAtPlace looks it up on another. Both need the same class and
// forDeletion flag, since these decide which tokens are counted.
bool IsBarLineByte(uint8_t b) { return (b & 0x87) == 0; }

bool IsOfClass(const uint8_t* t, BarClass cls, bool forDeletion, int staff, int32_t offset) {
    BarClass c = forDeletion ? DeletionClassOf(t) : InsertionClassOf(t, staff, offset);
    return c == cls;
}

// Calls visit(offset, place) for every token of the page part of `staff`,
// with the place counted up to that token; stops when visit returns true.
template <typename Visit>
void WalkPage(int staff, BarClass cls, bool forDeletion, Visit visit) {
    const uint8_t* stream = ScoreStreams.block[staff];
    if (!stream) return;
    int32_t end = CurrentPageEnd(staff);
    BarPlace place;
    for (int32_t at = CurrentPageStart(staff); at < end && TokenFitsBefore(stream, at, end);
         at = NextTokenOffset(stream, at, end)) {
        const uint8_t* t = stream + at;
        // With kNone nothing is counted; otherwise every unclassified token would raise the
        // ordinal.
        bool counted = cls != BarClass::kNone && IsOfClass(t, cls, forDeletion, staff, at);
        BarPlace here = place;
        if (counted) here.ordinal++;
        if (visit(at, here)) return;
        if (t[0] == kSystemEndByte) {
            place = {place.row + 1, 0, 0};
        } else if (IsBarLineByte(t[0])) {
            // The bar advances only after the visit, so a bar line belongs to the bar it closes.
            place.bar++;
            place.ordinal = 0;
        } else if (counted) {
            place.ordinal++;
        }
    }
}

}  // namespace

BarClass InsertionClassOf(const uint8_t* t, int staff, int32_t offset) {
    switch (TokenKindOf(t)) {
    case kControlToken: return IsBarLineByte(t[0]) ? BarClass::kBarLine : BarClass::kNone;
    case kKeyToken: return BarClass::kKey;
    case kTimeToken: return TimeToken::Hidden::Get(t) ? BarClass::kNone : BarClass::kTime;
    case kRestToken:
        // This class depends on the selection, so the ordinals of rests change when the selection
        // does.
        return RestToken::MultiBar::Get(t) || IsObjectSelected(staff, offset) ? BarClass::kRest
                                                                              : BarClass::kNone;
    default: return BarClass::kNone;
    }
}

BarClass DeletionClassOf(const uint8_t* t) {
    switch (TokenKindOf(t)) {
    case kControlToken: return IsBarLineByte(t[0]) ? BarClass::kBarLine : BarClass::kNone;
    case kKeyToken: return BarClass::kKey;
    case kTimeToken: return TimeToken::Hidden::Get(t) ? BarClass::kNone : BarClass::kTime;
    case kRestToken:
        return RestToken::MultiBar::Get(t) && RestBarCount(t) > 1 ? BarClass::kRest : BarClass::kNone;
    default: return BarClass::kNone;
    }
}

int32_t CurrentPageEnd(int staff) {
    int page = ScorePages.currentPage;
    int32_t used = ScoreStreams.used[staff];
    if (page >= 1 && page < ScorePages.pageCount && page < kMaxScorePages) {
        // A next page start of 0 or beyond the used bytes is not taken as a limit; the page then
        // runs to the end of the stream.
        int32_t next = ScorePages.pageStarts[page + 1][staff];
        if (next > 0 && next <= used) return next;
    }
    return used;
}

int RowIndexAt(int staff, int32_t offset) {
    int row = 0;
    WalkPage(staff, BarClass::kNone, false, [&](int32_t at, const BarPlace& p) {
        // The last token visited decides, so an offset past the page gives the row of its last
        // token.
        row = p.row;
        return at >= offset;
    });
    return row;
}

bool PlaceOfToken(int staff, int32_t offset, BarClass cls, bool forDeletion, BarPlace* place) {
    bool found = false;
    WalkPage(staff, cls, forDeletion, [&](int32_t at, const BarPlace& p) {
        // An offset inside a token is stepped over and not found. The token should be of class
        // cls, as any other gets the ordinal of the last counted token before it.
        if (at != offset) return at > offset;
        *place = p;
        found = true;
        return true;
    });
    return found;
}

int32_t FindTokenAtPlace(int staff, BarClass cls, bool forDeletion, const BarPlace& place) {
    int32_t found = -1;
    const uint8_t* stream = ScoreStreams.block[staff];
    WalkPage(staff, cls, forDeletion, [&](int32_t at, const BarPlace& p) {
        // Tokens ahead of the first one of the class have ordinal 0, so the place alone does not
        // prove the class.
        if (p.row == place.row && p.bar == place.bar && p.ordinal == place.ordinal &&
            IsOfClass(stream + at, cls, forDeletion, staff, at)) {
            found = at;
            return true;
        }
        return p.row > place.row;
    });
    return found;
}

bool RowRange(int staff, int row, int32_t* start, int32_t* end) {
    bool closed = false;
    *start = -1;
    const uint8_t* stream = ScoreStreams.block[staff];
    WalkPage(staff, BarClass::kNone, false, [&](int32_t at, const BarPlace& p) {
        if (p.row != row) return p.row > row;
        // A row with nothing but its row end gives start equal to end. For an unclosed row start
        // may be set while end is left alone.
        if (*start < 0) *start = at;
        if (stream[at] == kSystemEndByte) {
            *end = at;
            closed = true;
            return true;
        }
        return false;
    });
    return closed;
}
