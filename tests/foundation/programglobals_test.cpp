// The globals built before main and the debug text stream.
#include "foundation/programglobals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gDebugLines;
// Has the shape of OutputDebugStringA, so a stream can write into gDebugLines instead of the
// debugger.
void WINAPI RecordDebugLine(const char* text) { gDebugLines.push_back(text); }

class ProgramGlobalsDebugStream : public ::testing::Test {
protected:
    void SetUp() override {
        gDebugLines.clear();
        // DebugOutputEnabled is global; restoring it keeps the off-by-default check in
        // BuiltBeforeMain valid in whatever order the tests run.
        saved_ = DebugOutputEnabled;
    }
    void TearDown() override { DebugOutputEnabled = saved_; }
    bool saved_ = false;
};

TEST(ProgramGlobals, BuiltBeforeMain) {
    EXPECT_EQ(50, HandwritingToolbarHeight);
    EXPECT_EQ(HandwritingButtonSize + 6, HandwritingToolbarHeight);
    EXPECT_GE(TaskbarCreatedMessage, 0xC000u) << "a registered message number";
    // Windows returns the same number for the same message name throughout a session, so
    // registering it again must give the stored value.
    EXPECT_EQ(TaskbarCreatedMessage, RegisterWindowMessageW(L"TaskbarCreated"));
    EXPECT_TRUE(OcrTrainingTexts[0].empty());
    EXPECT_TRUE(OcrTrainingTexts[1].empty());
    EXPECT_FALSE(DebugOutputEnabled) << "nothing turns debug output on";
}

TEST_F(ProgramGlobalsDebugStream, FlushPassesTextOnlyWhenSwitchedOn) {
    basic_dostream stream(RecordDebugLine);
    DebugOutputEnabled = false;
    stream << "dropped " << 1;
    // Flushing while output is off must also empty the buffer; otherwise the later line would read
    // "dropped 1kept 2".
    stream.flush();
    EXPECT_TRUE(gDebugLines.empty());
    DebugOutputEnabled = true;
    stream << "kept " << 2;
    stream.flush();
    ASSERT_EQ(1u, gDebugLines.size());
    EXPECT_EQ("kept 2", gDebugLines[0]) << "the text flushed while off is gone";
    stream.flush();
    EXPECT_EQ(1u, gDebugLines.size()) << "an empty buffer passes nothing new";
}

TEST_F(ProgramGlobalsDebugStream, DestructionFlushes) {
    DebugOutputEnabled = true;
    {
        // The inner block ends the stream's life before the checks, and there is no explicit
        // flush.
        basic_dostream stream(RecordDebugLine);
        stream << "last words";
    }
    ASSERT_EQ(1u, gDebugLines.size());
    EXPECT_EQ("last words", gDebugLines[0]);
}

}  // namespace
