/*
 * Checks which parts of a layout state a copy takes over and that a new state starts at zero.
 * Source and destination are filled with different byte patterns, so after the copy any byte of
 * the destination tells where it came from. Which rows are copied depends on the tracks in use, so
 * the tracks are added before the copy.
 */
#include "building/layoutstate.h"

#include <cstring>

#include "building/buildingtesting.h"

namespace building_test {
namespace {

using LayoutStates = TrackTest;

// Copies adopt the rows of the tracks in use and the shared tables whole; the
// rows of unused tracks and the slur extent links stay the destination's.
TEST_F(LayoutStates, CopiesLeaveUnusedTracksRowsAlone) {
    for (int t = 0; t < 3; t++) ASSERT_EQ(t, BLWAddTrack(t, 1));
    LayoutStatePtr source = NewLayoutState();
    LayoutStatePtr destination = NewLayoutState();
    ASSERT_TRUE(source && destination);
    memset(source.get(), 0x11, sizeof(LayoutState));
    memset(destination.get(), 0x22, sizeof(LayoutState));
    CopyLayoutState(*destination, *source);

    for (int t = 0; t < kMaxTracks; t++) {
        SCOPED_TRACE(t);
        bool used = t < 3;
        uint8_t expected = used ? 0x11 : 0x22;
        // One byte is enough to tell the two patterns apart, whatever the field's type. Many of
        // the cells read are the last of their row, so a copy that stops short would show.
        auto byteOf = [](const void* p) { return *static_cast<const uint8_t*>(p); };
        EXPECT_EQ(expected, byteOf(&destination->noteCursor[t][1][3]));
        EXPECT_EQ(expected, byteOf(&destination->restCursor[t][0][0]));
        EXPECT_EQ(expected, byteOf(&destination->tablature[t]));
        EXPECT_EQ(expected, byteOf(&destination->trackNames[t][127]));
        EXPECT_EQ(expected, byteOf(&destination->clef[t][1].kept[5]));
        EXPECT_EQ(expected, byteOf(&destination->voiceX[t][1][3]));
        EXPECT_EQ(expected, byteOf(&destination->slurAttached[t][1][3][4]));
        EXPECT_EQ(expected, byteOf(&destination->tieRecord[t][1][3]));
        EXPECT_EQ(expected, byteOf(&destination->staffWork[t][1]));
        EXPECT_EQ(expected, byteOf(&destination->above[t][1][63]));
        EXPECT_EQ(expected, byteOf(&destination->aboveCount[t][1]));
        // These two expect 0x22 for the used tracks as well.
        EXPECT_EQ(0x22, byteOf(&destination->slurExtentEntry[t][1][3][4]));
        EXPECT_EQ(0x22, byteOf(&destination->slurExtentSide[t][0][0][0]));
    }
    // The last entry shows that the table is copied to its end, however few tracks there are.
    EXPECT_EQ(0x11111111, destination->barLineCodes[kMaxLayoutBars - 1]);
    EXPECT_EQ(0, memcmp(destination->barStartX, source->barStartX, sizeof source->barStartX));
    EXPECT_EQ(0x1111, uint16_t(destination->carriedProfileCount));
    EXPECT_EQ(0x1111, uint16_t(destination->carriedExtent));
    EXPECT_EQ(0x11111111, destination->currentBar);
}

// Needs no tracks, so it does without the fixture.
TEST(LayoutStateRecord, StartsZeroed) {
    LayoutStatePtr state = NewLayoutState();
    ASSERT_TRUE(state);
    EXPECT_EQ(0, state->voiceTime[64][1][3]);
    EXPECT_EQ(0, state->carriedExtent);
}

}  // namespace
}  // namespace building_test
