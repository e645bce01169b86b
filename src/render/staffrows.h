// staffrows.h: what the engraver shares while laying out staff rows: whether
// neighbouring rows belong to one instrument part, the brace in front of such
// a part, and the list of row records the labels and braces are drawn from.
// UI thread.
#pragma once

#include <cstdint>
#include <deque>

#include "score/score.h"

// The rows of the page as the engraver laid them out: the staff shown in each
// row and the system the row belongs to.
struct StaffRowTable {
    int32_t count = 0;
    int32_t staff[kMaxLayoutRows] = {};
    int16_t system[kMaxLayoutRows] = {};
};

// Row `row` continues the part of the row above: both in one system, and their
// staves (StaveAttributes) carry the same non-empty name with equal tablature
// flags and line counts, or are both unnamed with equal tablature and
// small-staff flags and equal line counts (any counts of 3 or less match).
bool IsSamePartAsPreviousRow(int row, const StaffRowTable& rows);
// The row below continues this row's part: as above, except that named
// staves need only the same name.
bool IsSamePartAsNextRow(int row, const StaffRowTable& rows);

// The brace "bracket1" with its origin at (x, y) in score units, `height`
// points tall at zoom 1 and always as wide as at 128 points. Nothing in
// LayoutOnlyMode. An open music font selection throws CNiffWriterError.
void DrawBrace(int x, double y, double height);

// A row that continues a part, for the labels and braces drawn after the page.
struct StaffRowRecord {
    int32_t row;
    int32_t groupStart;  // the group start value of the part's first row
    double first;
    double second;
    uint8_t groupStartFlag;  // a group has started on this page
    uint8_t reserved;        // always 0
    int32_t labelStyle;
    int32_t secondLabelStyle;
};
using StaffRowList = std::deque<StaffRowRecord>;

// The label styles every record carries.
const int32_t kStaffLabelStyle = 14, kStaffLabelSecondStyle = 17;

// At a row that starts a part: remembers trunc(groupStart) as the part's
// group start and appends nothing. At a row that continues a part: appends
// {row, the part's group start, first, second, ...} to the list.
void AppendStaffRowRecord(int row, const StaffRowTable& rows, StaffRowList& list, double first,
                          double groupStart, double second);
