// barplaces.h: a bar-level token (bar line, key, time signature, multi-bar
// rest) is found again on every staff of the page by its place: the staff row
// (row ends counted from the page's start), the bar within the row (bar lines
// since the row began) and its ordinal among the tokens of its class in that
// bar. Insertion and deletion use it to reach every staff at once. UI thread.
#pragma once

#include <cstdint>

enum class BarClass { kNone, kBarLine, kKey, kTime, kRest };

struct BarPlace {
    int row = 0, bar = 0, ordinal = 0;  // ordinal from 1
};

// The class of a token for insertion (rests: multi-bar or selected) or for
// deletion (rests: multi-bar of more than one bar).
BarClass InsertionClassOf(const uint8_t* token, int staff, int32_t offset);
BarClass DeletionClassOf(const uint8_t* token);

// Where the current page's part of a staff ends (the next page's start, or
// the stream's end).
int32_t CurrentPageEnd(int staff);
// The row index of `offset` on the current page: row ends before it.
int RowIndexAt(int staff, int32_t offset);
// The place of the token at `offset`; false when it is not on the page.
bool PlaceOfToken(int staff, int32_t offset, BarClass cls, bool forDeletion, BarPlace* place);
// The token of that class and place on another staff, -1 when none.
int32_t FindTokenAtPlace(int staff, BarClass cls, bool forDeletion, const BarPlace& place);
// The byte range of row `row` on the current page (its tokens up to, not
// including, its row end); false when the page holds no such closed row.
bool RowRange(int staff, int row, int32_t* start, int32_t* end);
