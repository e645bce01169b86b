// hitboxes.h: the rectangle of every object the engraver draws that the user
// can point at, with the staff and stream offset of its token. Rebuilt at
// every render (layout-only ones too), so it describes the page as laid out
// last; index i also names the drawn object elsewhere (hover box, selection).
// UI thread.
#pragma once

#include <cstdint>

// View units, y measured down the page; at least 2 units wide and high.
struct ObjectHitBox {
    // 32 bits wide: a wide page at a high zoom runs past 32767 view units,
    // where 16-bit edges would wrap and put the box at the page's far side.
    int32_t x0, x1;
    int32_t y0, y1;  // y0 the upper (smaller) edge
    int32_t staff;   // staff (stream) number
    int32_t offset;  // byte offset of the object's token in that staff's stream
    int32_t row;     // staff row of the page; negative: none
};

const int kMaxObjectHitBoxes = 4096;
// One record more than the list holds: boxes added to a full list land there
// and are part of no lookup.
extern ObjectHitBox ObjectHitBoxes[kMaxObjectHitBoxes + 1];
extern int16_t ObjectHitBoxCount;
// Counts the renders that rebuilt the list (of any score record), so that a
// lookup can tell whether the list is still the one it laid out.
extern uint32_t HitBoxListBuilds;
// The boxes of the list, the count kept within it.
inline int HitBoxCount() {
    return ObjectHitBoxCount < 0                    ? 0
           : ObjectHitBoxCount > kMaxObjectHitBoxes ? kMaxObjectHitBoxes
                                                    : ObjectHitBoxCount;
}

// Per staff row of the last render: left and right x, the upper extent, middle
// and lower extent (view units down the page, upper < middle < lower) and the
// first and last hit box of the row.
struct StaffRowExtent {
    int32_t left, right;
    int32_t upper, middle, lower;
    int32_t firstHitBox, lastHitBox;
};
const int kMaxStaffRows = 67;  // as many as a page has layout rows
struct StaffRowExtentTable {
    int32_t count;
    StaffRowExtent rows[kMaxStaffRows];
};
extern StaffRowExtentTable StaffRowExtents;

// Stores a box at ObjectHitBoxCount (the spare record when the list is full),
// raises it to the minimum size and widens the row's extents.
void AddObjectHitBox(int x0, int x1, int y0, int y1, int row, int staff, int offset);
// Overwrites the rectangle and row of box `index`; its staff and offset stay.
void RewriteObjectHitBox(int x0, int x1, int y0, int y1, int row, int index);
// Widens row `row` to take y0..y1 (rows outside the table change nothing).
void WidenStaffRowExtents(int row, int y0, int y1);
