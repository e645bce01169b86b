// hitboxlookups.h: lookups over the drawn page and the staff streams that the
// views, editing, MIDI and the handwriting mode share: the hit box under a
// point, the hit box of a token on a score page, the bar a stream position
// lies in, and the rows and bars before a position on its page. UI thread.
#pragma once

#include <cstdint>

#include "score/score.h"

// The hit box at (x, y) (view units), boxes smaller than minimumSize grown
// to about it; the nearest centre wins, the earlier on a tie; -1 when none.
// Only the first min(hit-box count, entry count) boxes count when the record
// (null: the main score) has entries.
int FindHitBoxAtPoint(int x, int y, int minimumSize, const ScoreRecord* record);

// The hit box of the token at `offset` of `staff` on score page `page`
// (1-based). For the main score, another page (or a record without entries)
// is first put on show and laid out again without drawing. -1 when the page
// does not exist or no box names the token.
int FindHitBoxOfPosition(int page, int staff, int offset, ScoreRecord& record);

// From the start of page `page` (0-based) of the staff up to the position:
// the row ends met, and the bars since the last one (a multi-bar rest counts
// its bars).
void CountRowsAndBars(int page, int staff, int position, int* barsInRow, int* rows,
                      const ScoreRecord& record);

// The 1-based number of the bar that holds the position, counted from the
// start of the staff's stream: a pick-up bar (after a time signature flagged
// so) and a leading start repeat are not counted, a coda gap never, a
// multi-bar rest as its bars. A row without bar lines takes its bars from the
// staff that has music in that system. `page` does not change the result.
int BarNumberAtPosition(int page, int staff, int position, const ScoreRecord& record, bool ignorePickup);
