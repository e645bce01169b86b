// Tests of the hit-box list and the row extents it widens.
#include <gtest/gtest.h>

#include "render/hitboxes.h"

namespace {

// Drives AddObjectHitBox and RewriteObjectHitBox with plain numbers and reads back the two tables
// they write, ObjectHitBoxes and StaffRowExtents. A box goes into the list, at the next place or
// over an old one, and its row number decides whether that row's upper and lower extents widen.
// Both tables are global, so SetUp empties the list and resets the rows before each test.
class HitBoxesTest : public testing::Test {
protected:
    void SetUp() override {
        ObjectHitBoxCount = 0;
        StaffRowExtents = {};
        // These starting extents give way to the first box of a row: y 40 to 90 in the rewrite
        // test leaves 39 and 91.
        for (StaffRowExtent& row : StaffRowExtents.rows) row = {0, 0, 1000, 1000, -1000, 0, 0};
    }
};

// The far edge is stored as the larger of itself and the near edge + 2, so the reversed 10 to 4
// becomes 10 to 12. 32766 + 2 = 32768 is past the 16-bit maximum and must not wrap.
TEST_F(HitBoxesTest, StoresBoxesAtLeastTwoUnitsWideAndHigh) {
    const struct {
        const char* name;
        int x0, x1, y0, y1;
        int storedX1, storedY1;
    } kCases[] = {
        {"width 0",       10,    10,    20, 30, 12,    30},
        {"width 1",       10,    11,    20, 30, 12,    30},
        {"width 2 kept",  10,    12,    20, 30, 12,    30},
        {"height 0",      10,    30,    20, 20, 30,    22},
        {"reversed",      10,    4,     20, 15, 12,    22},
        {"negative edge", -5,    -5,    -9, -9, -3,    -7},
        {"16-bit edge",   32766, 32766, 20, 30, 32768, 30},
        {"wide page",     40000, 40100, 20, 30, 40100, 30},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ObjectHitBoxCount = 0;
        AddObjectHitBox(c.x0, c.x1, c.y0, c.y1, -1, 3, 40);
        ASSERT_EQ(1, ObjectHitBoxCount);
        const ObjectHitBox& box = ObjectHitBoxes[0];
        EXPECT_EQ(c.x0, box.x0);
        EXPECT_EQ(c.storedX1, box.x1);
        EXPECT_EQ(c.y0, box.y0);
        EXPECT_EQ(c.storedY1, box.y1);
        EXPECT_EQ(3, box.staff);
        EXPECT_EQ(40, box.offset);
        EXPECT_EQ(-1, box.row);
    }
}

TEST_F(HitBoxesTest, KeepsTheFirst4096BoxesOfAPage) {
    // These boxes end at x = 1004 at most, so none of them can cover the point (5005, 7005) probed
    // below.
    for (int i = 0; i < kMaxObjectHitBoxes; i++) AddObjectHitBox(i % 1000, i % 1000 + 5, 0, 5, -1, 1, i);
    ASSERT_EQ(4096, ObjectHitBoxCount);
    AddObjectHitBox(5000, 5010, 7000, 7010, -1, 9, 123456);
    EXPECT_EQ(4096, ObjectHitBoxCount);
    for (int i = 0; i < ObjectHitBoxCount; i++) {
        const ObjectHitBox& box = ObjectHitBoxes[i];
        ASSERT_FALSE(box.x0 <= 5005 && 5005 <= box.x1 && box.y0 <= 7005 && 7005 <= box.y1) << "box " << i;
        ASSERT_NE(123456, box.offset);
    }
    EXPECT_EQ(4095, ObjectHitBoxes[4095].offset);
    // A box past the limit is written to the record after the last counted one, so the array needs
    // one more place than the count may reach.
    EXPECT_EQ(123456, ObjectHitBoxes[4096].offset) << "the spare record";
}

TEST_F(HitBoxesTest, WidensTheRowsExtents) {
    const struct {
        const char* name;
        int upper, lower;  // before
        int y0, y1, row;
        int newUpper, newLower;
    } kCases[] = {
        {"y0 = 0 leaves the upper extent", 7,   50,  0,   10,  2,  7,   50 },
        {"y0 = 5 under an upper of 7",     7,   50,  5,   10,  2,  4,   50 },
        {"y0 inside leaves it",            3,   50,  5,   10,  2,  3,   50 },
        {"lower grows to y1 + 1",          7,   50,  20,  60,  2,  7,   61 },
        {"y1 before the minimum size",     100, 100, 101, 101, 2,  100, 102},
        {"negative row changes nothing",   7,   50,  5,   60,  -1, 7,   50 },
    };
    // The extents keep one unit of margin: y0 = 5 lowers an upper of 7 to 4, and y1 = 60 raises a
    // lower of 50 to 61. They take y1 as passed: 101 gives 102, although the box itself is stored
    // down to 103.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StaffRowExtents.rows[2].upper = c.upper;
        StaffRowExtents.rows[2].lower = c.lower;
        ObjectHitBoxCount = 0;
        AddObjectHitBox(0, 10, c.y0, c.y1, c.row, 1, 0);
        EXPECT_EQ(c.newUpper, StaffRowExtents.rows[2].upper);
        EXPECT_EQ(c.newLower, StaffRowExtents.rows[2].lower);
    }
    AddObjectHitBox(0, 10, 5, 10, kMaxStaffRows + 5, 1, 0);  // a row the table has no room for
    // One box from the loop's last case and this one: the row is ignored but the box is still
    // kept.
    EXPECT_EQ(2, ObjectHitBoxCount);
}

TEST_F(HitBoxesTest, RewriteKeepsStaffAndOffset) {
    for (int i = 0; i < 5; i++) AddObjectHitBox(0, 0, 0, 0, -1, 10 + i, 100 + i);
    // The last argument is the index; the minimum width applies here too, so x1 = 30 is stored as
    // 32.
    RewriteObjectHitBox(30, 30, 40, 90, 1, 3);
    const ObjectHitBox& box = ObjectHitBoxes[3];
    EXPECT_EQ(30, box.x0);
    EXPECT_EQ(32, box.x1);
    EXPECT_EQ(40, box.y0);
    EXPECT_EQ(90, box.y1);
    EXPECT_EQ(1, box.row);
    EXPECT_EQ(13, box.staff);
    EXPECT_EQ(103, box.offset);
    EXPECT_EQ(5, ObjectHitBoxCount);
    EXPECT_EQ(39, StaffRowExtents.rows[1].upper);
    EXPECT_EQ(91, StaffRowExtents.rows[1].lower);
}

}  // namespace
