// staffreassign.h: a row of the current page given to another staff. The
// row is the one whose staff label was clicked (EditState.LabelHit, its
// row record + 4); its tokens move from staff a to staff b, and the other
// rows of its system move to free staff numbers so that every system keeps
// its staves in ascending order. A row may also open a new staff (b = the
// staff count) or, on page 1, swap two instruments from that row on.
// UI thread; the caller takes the undo snapshot first.
#pragma once

#include <cstdint>

#include "score/score.h"

// The name a new staff takes; the Instruments dialog and the handwriting
// window's part menu fill it before they ask for a new staff.
extern wchar_t NewStaffName[kStaveNameChars];

// Moves the clicked row from staff a to staff b, pushing the rows below (or
// above) it in its system along to free staff numbers; b = the staff count
// asks for a new staff. The page is laid out again afterwards.
void ReassignStaffOfRow(int a, int b);
// The same for the row of staff-label record `record` (the staff popup's
// row), which becomes the clicked one.
void ReassignStaffOfRecord(int record, int b);
// One move of the clicked row from a to b: a rename, a new staff, the page-1
// swap or a push. nested: the call comes from ReassignStaff itself.
void ReassignStaff(int a, int b, bool nested);

// The row's tokens of `row` (0-based within the current page) move from one
// staff to the start of the same row of another; the row ends stay. False
// after message 10003 (no memory: nothing moved).
bool MoveRowSegment(int from, int to, int row);

// Where row `row` of the current page lies in the staff's stream: from the
// offset after the row-th row end to the next row end (or the stream's end).
// A stream with fewer rows gives its byte count - 1 for both.
struct StreamRowRange {
    int32_t start = 0, end = 0;
};
StreamRowRange FindRowRange(int row, int staff);

// The staff's page starts from its own page markers (page 1 at 0).
void RebuildStaffPageStarts(int staff);
// A staff of the score (1 to count - 1) whose stream holds nothing but row
// ends, page markers and its end.
bool IsStaffStreamEmpty(int staff);
// Whether a row record of the clicked row's system before (after) it shows
// the staff.
bool IsStaffShownBeforeInRow(int staff);
bool IsStaffShownAfterInRow(int staff);
// The staff labels laid out again and the score view invalidated.
void RepaintStaffLabels();
