// Which hit box and which staff row the pointer hovers: distances, the
// notehead rule, the rows' hysteresis, the cursors over slurs and the
// waiting page.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../testscores.h"
#include "viewstesting.h"
#include "resources/resourceids.h"

namespace {

using viewstesting::ScoreWindowFixture;

// Staff 1 holds a chord at offset 0 and a slur at offset 6.
const std::vector<uint8_t> kStaffBytes = {0x0C,
                                          0x14,
                                          0x00,
                                          0x00,
                                          0x00,
                                          0x10,  // chord, one head
                                          0x0E,
                                          0x40,
                                          0x00,
                                          0x40,
                                          0x88,  // slur
                                          kEndOfStreamByte};
// The chord token takes six bytes, so the slur starts at byte 6. Both offsets must follow
// kStaffBytes if its tokens change.
const int kChordOffset = 0, kSlurOffset = 6;

// The tests lay out boxes and rows by hand in the global tables, then run the hover passes and
// read HoverBox, HoverRect and HoverCursor.
class Hover : public ScoreWindowFixture {
protected:
    void SetUp() override {
        ScoreWindowFixture::SetUp();
        score_.Set(1, kStaffBytes);
        MainScore.entryCount = 0;
    }
    void TearDown() override {
        MainScore.entryCount = 0;
        ScoreWindowFixture::TearDown();
    }
    // A box with its entry; every box belongs to one row around y 0..100.
    void AddBox(int x0, int x1, int y0, int y1, int offset) {
        // Box i and entry i describe the same object, so both tables are filled at one index and
        // their counts stay equal.
        int i = ObjectHitBoxCount;
        ObjectHitBoxes[i] = {int16_t(x0), int16_t(x1), int16_t(y0), int16_t(y1), 1, offset, 0};
        ObjectHitBoxCount = int16_t(i + 1);
        MainScore.entries[i] = {x0, x1, y0, y1};
        MainScore.entryCount = int16_t(i + 1);
        StaffRowExtents.count = 1;
        // The single row is written anew with each box: its middle is at y 50, and its last field
        // moves on to i so that the row takes in boxes 0 to i.
        StaffRowExtents.rows[0] = {0, 1000, -50, 50, 150, 0, i};
    }
    // Runs the passes in their required order, since the second one works from the first one's
    // find. The returned box is still the first pass's choice; the final choice is in HoverBox,
    // and the two can differ.
    HoverFind Both(int vx, int vy) {
        HoverFind first = HoverFirstPass(vx, vy);
        first.row = HoverSecondPass(vx, vy, vx, vy, first);
        return first;
    }
    TestScore score_;
};

TEST_F(Hover, TheEarlierOfEquallyNearBoxesIsHovered) {
    struct Case {
        const char* name;
        int firstX0, secondX0;
    } cases[] = {
        {"left box first",  0,  10},
        {"right box first", 10, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again at index 0 overwrites the boxes and entries of the case before.
        ObjectHitBoxCount = 0;
        AddBox(c.firstX0, c.firstX0 + 20, 0, 20, kSlurOffset);
        AddBox(c.secondX0, c.secondX0 + 20, 0, 20, kSlurOffset);
        // The boxes' middles are at x 10 and 20, so the pointer at 15 is 5 from each and only
        // their order in the table can decide.
        HoverFind found = Both(15, 10);
        EXPECT_EQ(0, found.box);
        EXPECT_EQ(0, HoverBox);
        EXPECT_EQ(0, found.row) << "the box's row";
    }
}

TEST_F(Hover, AHitNoteheadBeatsANearerBox) {
    AddBox(0, 60, 0, 60, kChordOffset);   // the chord, its middle 20 units away
    AddBox(15, 25, 15, 25, kSlurOffset);  // the slur, right under the pointer
    // A static can be read by the hook's lambda without a capture. It is assigned separately
    // because a static's initialiser would run just once, even if the test is repeated.
    static int noteheadBox;
    noteheadBox = -1;
    ViewHooks hooks;
    hooks.findNoteheadAtPoint = [](int box, int, int, int) { return box == noteheadBox; };
    SetViewHooks(hooks);
    // With noteheadBox at -1 the hook answers no for both boxes, so distance alone decides.
    EXPECT_EQ(1, Both(20, 20).box);
    EXPECT_EQ(1, HoverBox) << "no notehead hit: the nearer box";
    noteheadBox = 0;
    // Now the hook says yes for the chord, and the second pass overrules the nearer slur.
    Both(20, 20);
    EXPECT_EQ(0, HoverBox) << "the chord whose notehead is hit";
    EXPECT_EQ(ObjectHitBoxes[0].x0, HoverRect.x0);
}

TEST_F(Hover, RowsStayCurrentWithinHalfTheStrip) {
    StaffRowExtents.count = 2;
    // The row middles are at 100 and 160, and the distances in the step names are measured from
    // them. The last field is -1 because these rows hold no boxes.
    StaffRowExtents.rows[0] = {0, 1000, 60, 100, 140, 0, -1};
    StaffRowExtents.rows[1] = {0, 1000, 120, 160, 200, 0, -1};
    struct Step {
        const char* name;
        // Half of a strip of 110 is 55. At 145 row 0 is 45 away and is kept, although row 1 is
        // only 15 away; at 154 row 1 is 6 away, within 8, and takes over; at 156 row 0 is 56 away
        // and lets go.
        int strip;  // ImageStripSize
        int rowBefore, vy, rowAfter;
    } steps[] = {
        {"strip: held within 55, the other row 15 away", 110,            0,  145, 0 },
        {"strip: another row within 8 takes over",       110,            0,  154, 1 },
        {"strip: beyond 55 the nearest row",             110,            0,  156, 1 },
        {"strip: no current row, the nearest",           110,            -1, 140, 1 },
        {"strip: far outside, no row",                   110,            0,  300, -1},
        {"no strip: 13 away is too far",                 kImageStripOff, -1, 113, -1},
        {"no strip: 12 away becomes current",            kImageStripOff, -1, 112, 0 },
        {"no strip: held, the other row 23 away",        kImageStripOff, 0,  137, 0 },
        {"no strip: the other row within 12",            kImageStripOff, 0,  148, 1 },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ImageStripSize = s.strip;
        CurrentRow = s.rowBefore;
        EXPECT_EQ(s.rowAfter, HoverFirstPass(500, s.vy).row);
    }
}

TEST_F(Hover, SlurEndsMoveAndItsMiddleBends) {
    AddBox(0, 100, 0, 20, kSlurOffset);
    // System cursors loaded without an instance are shared, so equal handles mean the same cursor,
    // and they need no destroying.
    HCURSOR all = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_SIZE_ALL)),
            upDown = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_SIZE_NORTH_SOUTH));
    struct Case {
        const char* name;
        int vx;
        HCURSOR cursor;
    } cases[] = {
        {"left end",  10, all   },
        {"middle",    50, upDown},
        {"right end", 95, all   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Both(c.vx, 10);
        EXPECT_EQ(0, HoverBox);
        EXPECT_EQ(c.cursor, HoverCursor);
    }
}

TEST_F(Hover, NothingIsHoveredOnTheWaitingPage) {
    AddBox(0, 100, 0, 20, kSlurOffset);
    strcpy(PageImageSpriteName, kWaitingImageSpriteName);
    HoverFind found = Both(50, 10);
    EXPECT_EQ(-1, found.box);
    EXPECT_EQ(-1, HoverBox);
    EXPECT_EQ(-1, HoverRect.x1) << "the pointer, not a box";
    // The box and the pointer stay as they were; the change of name alone makes the box hoverable
    // again.
    strcpy(PageImageSpriteName, "scanned");
    Both(50, 10);
    EXPECT_EQ(0, HoverBox);
}

TEST_F(Hover, BoxesBeyondTheEntryTableAreNotHovered) {
    AddBox(0, 100, 0, 20, kSlurOffset);
    // The hit box stays in its table but no longer has an entry at its index, so the pass must
    // leave it out.
    MainScore.entryCount = 0;
    EXPECT_EQ(-1, HoverFirstPass(50, 10).box);
}

TEST_F(Hover, ObjectsOfAHiddenStaffAreNotHovered) {
    AddBox(0, 100, 0, 20, kSlurOffset);
    StaveAttributes.hidden[1] = true;
    HoverFind found = Both(50, 10);
    // The flag is global and would hide staff 1 from later tests, so it is put back right after
    // the call.
    StaveAttributes.hidden[1] = false;
    EXPECT_EQ(-1, found.box);
    EXPECT_EQ(-1, HoverBox) << "neither pass takes it";
    Both(50, 10);
    EXPECT_EQ(0, HoverBox) << "shown again";
}

}  // namespace
