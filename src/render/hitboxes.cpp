// hitboxes.cpp: the hit-box list and the row extents it widens (see hitboxes.h).
#include "render/hitboxes.h"

// Records hit boxes in a fixed array and widens the vertical extent of their staff row as they
// arrive. Both adding and rewriting go through StoreRectangle for the minimum size, then pass the
// edges as given to WidenStaffRowExtents.
ObjectHitBox ObjectHitBoxes[kMaxObjectHitBoxes + 1];
int16_t ObjectHitBoxCount = 0;
uint32_t HitBoxListBuilds = 0;
StaffRowExtentTable StaffRowExtents;

namespace {

const int kMinimumBoxSize = 2;  // view units, so that even a hairline can be pointed at

void StoreRectangle(ObjectHitBox& box, int x0, int x1, int y0, int y1, int row) {
    box.x0 = x0;
    box.x1 = x1;
    box.y0 = y0;
    box.y1 = y1;
    box.row = row;
    // Growth is to the right and down only: x0 50 and x1 50 become 50 and 52.
    if (box.x1 - box.x0 < kMinimumBoxSize) box.x1 = box.x0 + kMinimumBoxSize;
    if (box.y1 - box.y0 < kMinimumBoxSize) box.y1 = box.y0 + kMinimumBoxSize;
}

}  // namespace

void WidenStaffRowExtents(int row, int y0, int y1) {
    if (row < 0 || row >= kMaxStaffRows) return;
    StaffRowExtent& extent = StaffRowExtents.rows[row];
    // One unit of margin is kept on both sides: y 100 to 120 gives upper at most 99 and lower at
    // least 121. A y0 of zero or less leaves upper alone.
    if (y0 > 0 && y0 - 1 < extent.upper) extent.upper = y0 - 1;
    if (y1 + 1 > extent.lower) extent.lower = y1 + 1;
}

void AddObjectHitBox(int x0, int x1, int y0, int y1, int row, int staff, int offset) {
    int index = ObjectHitBoxCount < 0 ? 0 : ObjectHitBoxCount;
    if (index > kMaxObjectHitBoxes) index = kMaxObjectHitBoxes;
    ObjectHitBox& box = ObjectHitBoxes[index];
    StoreRectangle(box, x0, x1, y0, y1, row);
    box.staff = staff;
    box.offset = offset;
    // At 4096 boxes the count stops, so each further box overwrites the same spare record.
    ObjectHitBoxCount = int16_t(index + 1 > kMaxObjectHitBoxes ? kMaxObjectHitBoxes : index + 1);
    WidenStaffRowExtents(row, y0, y1);
}

void RewriteObjectHitBox(int x0, int x1, int y0, int y1, int row, int index) {
    if (index < 0 || index > kMaxObjectHitBoxes) return;
    StoreRectangle(ObjectHitBoxes[index], x0, x1, y0, y1, row);
    WidenStaffRowExtents(row, y0, y1);
}
