// Without a recogniser the library refuses to start, and whatever a caller
// reads afterwards is empty rather than stale. In its canned mode it serves
// the records it was given, byte for byte, and fails the set-up step asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/qhw/qhw.h"
#include "platform/qhw/qhwrecords.h"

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

// The four set-up steps in order; true when all succeeded.
std::vector<bool> SetUpSteps() {
    QHWSetupBlock block{};
    uint8_t bits[16] = {};
    int32_t result = 0;
    return {QHWSucceeded(QHW_Initialise(nullptr)),
            QHWSucceeded(QHW_SetupBitmap(bits, bits, 0, 8, 8, 300, block)),
            QHWSucceeded(QHW_SetupStaves(nullptr, nullptr, 0)),
            QHWSucceeded(QHW_ReadBitmap(&result, nullptr, nullptr, 0))};
}

TEST(QhwCanned, FailsTheStepItIsToldTo) {
    for (int failing = 0; failing <= 4; failing++) {
        SCOPED_TRACE(failing);
        QHWCannedResults canned;
        canned.failingStep = failing;
        SetQHWCannedResults(canned);
        std::vector<bool> steps = SetUpSteps();
        // Callers stop at the first step that fails.
        for (int step = 1; step <= (failing ? failing : 4); step++)
            EXPECT_EQ(step != failing, bool(steps[size_t(step - 1)])) << "step " << step;
        QHW_ReleaseBitmap();
        QHW_Deinitialise();
        EXPECT_EQ(1, QHWCannedReleaseCount());
    }
    ClearQHWCannedResults();
    EXPECT_FALSE(QHWSucceeded(QHW_Initialise(nullptr)));
}

TEST(QhwCanned, ServesTheRecordsGiven) {
    QHWCannedResults canned;
    canned.staves.resize(2);
    std::vector<uint8_t> clef(kQHWClefBytes);
    for (size_t i = 0; i < clef.size(); i++) clef[i] = uint8_t(i * 7 + 1);
    canned.staves[1].clefs = {
        clef, {9, 8}
    };
    canned.staves[1].chords = {std::vector<uint8_t>(kQHWChordBytes + 40, 0xAB)};
    SetQHWCannedResults(canned);
    int32_t counts[kQHWCountSlots];
    QHW_GetCounts(-1, 1, counts);
    EXPECT_EQ(2, counts[kQHWCountClefs]);
    EXPECT_EQ(1, counts[kQHWCountChords]);
    EXPECT_EQ(0, counts[kQHWCountKeys]);

    std::vector<uint8_t> record(kQHWChordBytes + 40, 0xEE);
    ASSERT_TRUE(QHWSucceeded(QHW_GetClef(-1, 1, 0, record.data())));
    EXPECT_TRUE(std::equal(clef.begin(), clef.end(), record.begin()));
    EXPECT_EQ(0xEE, record[kQHWClefBytes]) << "nothing past the record";
    ASSERT_TRUE(QHWSucceeded(QHW_GetClef(-1, 1, 1, record.data())));
    EXPECT_EQ(9, record[0]);
    EXPECT_EQ(0, record[2]) << "a short record is padded with zeros";
    ASSERT_TRUE(QHWSucceeded(QHW_GetChord(-1, 1, 0, record.data())));
    EXPECT_EQ(0xEE, record[kQHWChordBytes]) << "a long record is cut to the record's size";
    EXPECT_FALSE(QHWSucceeded(QHW_GetClef(-1, 1, 2, record.data())));
    EXPECT_FALSE(QHWSucceeded(QHW_GetClef(-1, 5, 0, record.data())));
    EXPECT_FALSE(QHWSucceeded(QHW_GetRest(-1, 0, 0, record.data())));
    ClearQHWCannedResults();
    EXPECT_FALSE(QHWSucceeded(QHW_GetClef(-1, 1, 0, record.data())));
}

TEST(QhwWithoutRecogniser, OnlyTheLowByteIsTheAnswer) {
    EXPECT_FALSE(QHWSucceeded(0x100));
    EXPECT_TRUE(QHWSucceeded(0x201));
}

}  // namespace
