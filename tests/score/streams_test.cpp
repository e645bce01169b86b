/*
 * Checks how the per-slot token streams of a score are grown, prepared for a new page, freed and
 * searched for page starts. The fixture tests work on the process-wide ScoreStreams and
 * ScorePages, so both are emptied around each test, and a counting handler stands in for message
 * boxes. They fill slots by hand, call the function and read the globals back. The page-start
 * tests pass plain byte arrays and need no fixture.
 */
#include "score/streams.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "score/tokens.h"
#include "foundation/messages.h"

namespace {

int gBoxesShown = 0;
// Answering IDOK lets the calling code run on without a person at the screen, and the count shows
// afterwards whether it reported anything.
int CountBox(HWND, const wchar_t*, const wchar_t*, UINT) {
    gBoxesShown++;
    return IDOK;
}

// The main score's streams and page table, emptied before and after each test.
class MainStreams : public testing::Test {
protected:
    void SetUp() override {
        previous_ = SetMessageBoxHandler(CountBox);
        gBoxesShown = 0;
        Reset();
    }
    void TearDown() override {
        Reset();
        SetMessageBoxHandler(previous_);
    }
    static void Reset() {
        FreeScoreStreams(ScoreStreams);
        ScorePages.pageCount = ScorePages.currentPage = 0;
        memset(ScorePages.pageStarts, 0, sizeof ScorePages.pageStarts);
    }
    // A heap block of `size` bytes holding `used` bar lines.
    static void GiveBlock(int slot, size_t size, int32_t used) {
        // ScoreStreams takes over the malloc block, and Reset releases it later through
        // FreeScoreStreams. The slot must be empty, since its old pointer is simply overwritten.
        ScoreStreams.block[slot] = static_cast<uint8_t*>(malloc(size));
        memset(ScoreStreams.block[slot], kSystemEndByte, size);
        ScoreStreams.used[slot] = used;
    }
    MessageBoxHandler previous_ = nullptr;
};

struct GrowthCase {
    const char* name;
    size_t blockSize;  // 0: the slot has no block yet
    int32_t used;
    int32_t capacityAfter;
};
// Growth is added to the present block in 32-byte steps. With 100 of 200 bytes spare, 28 are
// lacking and one step gives 232; a full block lacks 128 and ends at 360, which is five steps, not
// four.
const GrowthCase kGrowthCases[] = {
    {"no block yet",            0,    0,   160 },
    {"full block",              200,  200, 360 },
    {"100 spare bytes",         200,  100, 232 },
    {"127 spare bytes",         200,  73,  232 },
    {"exactly 128 spare bytes", 200,  72,  200 },
    {"plenty of room",          1000, 10,  1000},
};

TEST_F(MainStreams, GrowEverySlotToKeep128SpareBytesIn32ByteSteps) {
    const int n = int(std::size(kGrowthCases));
    // Row i goes to slot i + 1, so slot 0 stays without a block and is covered by the loop over
    // all slots below.
    for (int i = 0; i < n; i++)
        if (kGrowthCases[i].blockSize) GiveBlock(i + 1, kGrowthCases[i].blockSize, kGrowthCases[i].used);
    ASSERT_TRUE(ReserveScoreStreamSpace());
    for (int i = 0; i < n; i++) {
        const GrowthCase& c = kGrowthCases[i];
        SCOPED_TRACE(c.name);
        int slot = i + 1;
        EXPECT_EQ(c.capacityAfter, ScoreStreamCapacity(ScoreStreams, slot));
        EXPECT_EQ(c.used, ScoreStreams.used[slot]);
        for (int32_t b = 0; b < c.used; b++)
            ASSERT_EQ(kSystemEndByte, ScoreStreams.block[slot][b]) << "byte " << b;
    }
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        SCOPED_TRACE(slot);
        EXPECT_GE(ScoreStreamCapacity(ScoreStreams, slot) - ScoreStreams.used[slot], 128);
    }
    EXPECT_EQ(0, gBoxesShown);
}

TEST_F(MainStreams, ReservingDropsTheEndByteAndRecordsTheNextPageStart) {
    GiveBlock(1, 200, 4);
    const uint8_t finished[] = {0x39, 0x00, kSystemEndByte, kEndOfStreamByte};
    memcpy(ScoreStreams.block[1], finished, sizeof finished);
    GiveBlock(2, 200, 3);  // three bar lines, no end byte
    // With a pageCount of 2 the coming page has index 2, and its start in each slot is the used
    // count left after the end byte is dropped.
    ScorePages.pageCount = 2;

    ASSERT_TRUE(ReserveScoreStreamSpace());
    EXPECT_EQ(3, ScoreStreams.used[1]);
    EXPECT_EQ(3, ScoreStreams.used[2]);
    EXPECT_EQ(3, ScorePages.pageStarts[2][1]);
    EXPECT_EQ(3, ScorePages.pageStarts[2][2]);
    EXPECT_EQ(0, ScorePages.pageStarts[2][3]) << "an empty slot begins the page at 0";

    // The last used byte of slot 1 is now the bar line, so a second call must leave the count at
    // 3.
    ASSERT_TRUE(ReserveScoreStreamSpace());
    EXPECT_EQ(3, ScoreStreams.used[1]) << "only an end byte is dropped";
}

TEST_F(MainStreams, FreeingIsHarmlessTwice) {
    GiveBlock(5, 64, 10);
    FreeScoreStreams(ScoreStreams);
    EXPECT_EQ(nullptr, ScoreStreams.block[5]);
    EXPECT_EQ(0, ScoreStreams.used[5]);
    EXPECT_EQ(0, ScoreStreamCapacity(ScoreStreams, 5));
    FreeScoreStreams(ScoreStreams);
}

struct PageStartCase {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<int32_t> starts;
};
// A page starts just after a 0x88 token, so {0x80, 0x88, 0x80, 0x90} gives 0 and 2. A start
// followed directly by the end byte is left out, but one that equals the stream length is kept.
// The search moves token by token, so 0x88 inside a chord or text does not count.
const PageStartCase kPageStartCases[] = {
    {"one page",                              {0x39, 0x00, 0x80, 0x90},                   {0}      },
    {"two pages",                             {0x80, 0x88, 0x80, 0x90},                   {0, 2}   },
    {"empty trailing page",                   {0x80, 0x88, 0x90},                         {0}      },
    {"empty trailing page, end byte dropped", {0x80, 0x88},                               {0, 2}   },
    {"three pages, the last empty",           {0x88, 0x80, 0x88, 0x88, 0x90},             {0, 1, 3}},
    {"0x88 as a notehead byte",               {0x0C, 0x14, 0x00, 0x00, 0x00, 0x88, 0x80}, {0}      },
    {"0x88 inside a text",                    {0x07, 0x02, 0x00, 0x88, 0x90, 0x80},       {0}      },
    {"empty stream",                          {},                                         {0}      },
};

TEST(StreamPageStarts, BeginAfterEveryPageStartThatIsNotAnEmptyTrailingPage) {
    for (const PageStartCase& c : kPageStartCases) {
        SCOPED_TRACE(c.name);
        int32_t starts[8] = {};
        int count = FindStreamPageStarts(c.stream.data(), int32_t(c.stream.size()), starts, 8);
        EXPECT_EQ(c.starts, std::vector<int32_t>(starts, starts + count));
    }
}

TEST(StreamPageStarts, CountPastTheCapacityWithoutWritingThere) {
    const uint8_t stream[] = {0x80, 0x88, 0x80, 0x88, 0x80};
    int32_t starts[3] = {-1, -1, -1};
    // Pages start at 0, 2 and 4. The returned 3 tells the caller that two entries were too few,
    // while the third keeps its -1.
    EXPECT_EQ(3, FindStreamPageStarts(stream, 5, starts, 2));
    EXPECT_EQ(0, starts[0]);
    EXPECT_EQ(2, starts[1]);
    EXPECT_EQ(-1, starts[2]);
}

}  // namespace
