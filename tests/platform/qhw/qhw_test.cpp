// Without a recogniser the library refuses to start, and whatever a caller
// reads afterwards is empty rather than stale.
#include <gtest/gtest.h>

#include <vector>

#include "platform/qhw/qhw.h"

namespace {

TEST(QhwWithoutRecogniser, RefusesAndLeavesNothingToRead) {
    EXPECT_FALSE(QHWSucceeded(QHW_Initialise(nullptr)));
    QHWSetupBlock block{};
    uint8_t bits[16] = {};
    EXPECT_FALSE(QHWSucceeded(QHW_SetupBitmap(bits, bits, 0, 8, 8, 300, block)));
    EXPECT_FALSE(QHWSucceeded(QHW_SetupStaves(nullptr, nullptr, 0)));
    int32_t result = 77;
    EXPECT_FALSE(QHWSucceeded(QHW_ReadBitmap(&result, nullptr, nullptr, 0)));
    EXPECT_EQ(0, result);

    int32_t counts[kQHWCountSlots];
    for (int32_t& c : counts) c = 5;
    QHW_GetCounts(-1, 0, counts);
    for (int32_t c : counts) EXPECT_EQ(0, c);
    std::vector<uint8_t> record(kQHWChordBytes);
    EXPECT_FALSE(QHWSucceeded(QHW_GetChord(-1, 0, 0, record.data())));
    EXPECT_FALSE(QHWSucceeded(QHW_GetClef(-1, 0, 0, record.data())));
    QHW_ReleaseBitmap();
    QHW_Deinitialise();
}

TEST(QhwWithoutRecogniser, OnlyTheLowByteIsTheAnswer) {
    EXPECT_FALSE(QHWSucceeded(0x100));
    EXPECT_TRUE(QHWSucceeded(0x201));
}

}  // namespace
