// Page stream growth and its messages, duration units, and the slur-span and
// tie passes over a finished stream.
#include "building/pagestreams.h"

#include <malloc.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "building/pagerecords.h"
#include "resources/resourceids.h"

namespace {

using building_test::AssemblyBoxes;
using building_test::AssemblyTest;

using PageStreamGrowth = AssemblyTest;

// The expected capacities follow one rule: the bytes short are cut to whole steps of 32, and one
// more step is added. With 128 bytes, 100 used and 16384 wanted, 16356 are short, which is 511
// whole steps, so 512 * 32 = 16384 are added, giving 16512. A shortfall of exactly 32 therefore
// grows by 64.
TEST_F(PageStreamGrowth, GrowsInStepsOfThirtyTwoOverTheShortfall) {
    struct Case {
        const char* name;
        int32_t block;  // 0: no block
        int32_t used;
        int32_t extra;
        int32_t capacity;
    } cases[] = {
        {"100 of 128 bytes, 16384 more", 128, 100, 16384, 16512},
        {"no block, 32 bytes",           0,   0,   32,    64   },
        {"room already there",           128, 100, 28,    128  },
        {"one byte short",               128, 100, 29,    160  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPageStreams();
        if (c.block) {
            PageStaffStreams.block[3] = static_cast<uint8_t*>(malloc(size_t(c.block)));
            for (int32_t i = 0; i < c.used; i++) PageStaffStreams.block[3][i] = uint8_t(i);
        }
        // The no-block case leaves the slot's pointer null with 0 bytes used, so growth has to
        // make the first block itself.
        PageStaffStreams.used[3] = c.used;
        ASSERT_TRUE(GrowPageStream(3, c.extra));
        EXPECT_EQ(ScoreStreamCapacity(PageStaffStreams, 3), c.capacity);
        EXPECT_EQ(PageStaffStreams.used[3], c.used);
        for (int32_t i = 0; i < c.used; i++) ASSERT_EQ(PageStaffStreams.block[3][i], uint8_t(i));
        EXPECT_TRUE(AssemblyBoxes().empty());
    }
}

// The message gives the extra size asked for, not the shortfall: 16384 reads as 16k although 63 of
// the 64 bytes are free. A failed growth must leave pointer, used count and capacity as they were,
// since the caller still owns what was written.
TEST_F(PageStreamGrowth, FailureTellsTheNeededSizeAndKeepsTheStream) {
    std::wstring lead = ResourceString(IDS_NO_MEMORY_FOR_TASK) + L" - Need ";
    struct Case {
        const char* name;
        int32_t extra;
        std::wstring tail;
    } cases[] = {
        {"kilobytes",                 16384, L"16k more."     },
        {"bytes",                     500,   L"500bytes more."},
        {"kilobytes cut toward zero", 2047,  L"1k more."      },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPageStreams();
        AssemblyBoxes().clear();
        PageStaffStreams.block[1] = static_cast<uint8_t*>(malloc(64));
        PageStaffStreams.block[1][0] = 0x42;
        PageStaffStreams.used[1] = 1;
        uint8_t* before = PageStaffStreams.block[1];
        SetStreamGrowthFailsForTesting(true);
        EXPECT_FALSE(GrowPageStream(1, c.extra));
        // Switched off before the checks, because an ASSERT that fails leaves the test at once.
        SetStreamGrowthFailsForTesting(false);
        ASSERT_EQ(AssemblyBoxes().size(), 1u);
        EXPECT_EQ(AssemblyBoxes()[0], lead + c.tail);
        EXPECT_EQ(PageStaffStreams.block[1], before);
        EXPECT_EQ(PageStaffStreams.used[1], 1);
        EXPECT_EQ(ScoreStreamCapacity(PageStaffStreams, 1), 64);
    }
}

// 32 used bytes plus INT32_MAX do not fit in 32 bits, so the request has to be refused with one
// message rather than wrap to a small or negative size.
TEST_F(PageStreamGrowth, AStepTooLargeFailsLikeMissingMemory) {
    PageStaffStreams.block[2] = static_cast<uint8_t*>(malloc(32));
    PageStaffStreams.used[2] = 32;
    EXPECT_FALSE(GrowPageStream(2, INT32_MAX));
    ASSERT_EQ(AssemblyBoxes().size(), 1u);
    EXPECT_EQ(ScoreStreamCapacity(PageStaffStreams, 2), 32);
}

TEST_F(PageStreamGrowth, MainScoreStreamsGrowAlike) {
    // The slot starts empty, so 32 bytes give 64, as for a page stream. The page's slot 5 must
    // stay empty: the two tables share the growth rule but not their blocks.
    EXPECT_TRUE(GrowScoreStream(5, 32));
    EXPECT_EQ(ScoreStreamCapacity(ScoreStreams, 5), 64);
    EXPECT_EQ(ScoreStreamCapacity(PageStaffStreams, 5), 0);
}

// Codes 0 to 8 stand for 1 << code units, and each dot adds half of the previous part, cut to
// whole units. Code 5 with two dots is 32 + 16 + 8 = 56; code 1 with three dots is 2 + 1 + 0 + 0 =
// 3.
TEST(DurationUnits, DotsAddHalvesCutToWholeUnits) {
    struct Case {
        int code, dots, units;
    } cases[] = {
        {5,  0,  32 },
        {4,  1,  24 },
        {5,  2,  56 },
        {0,  1,  1  },
        {1,  3,  3  },
        {15, 0,  1  },
        {5,  -1, 0  },
        {8,  0,  256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << " dots " << c.dots);
        EXPECT_EQ(DottedDurationUnits(c.code, c.dots), c.units);
    }
    // The code falls by one as the denominator doubles, from 7 for 1 to 0 for 128. The odd value 3
    // is taken like 4, while 0 and 256 have no code and give -1.
    struct Denominator {
        int denominator, code;
    } denominators[] = {
        {1,   7 },
        {2,   6 },
        {4,   5 },
        {8,   4 },
        {16,  3 },
        {128, 0 },
        {3,   5 },
        {256, -1},
        {0,   -1}
    };
    for (const Denominator& d : denominators) {
        SCOPED_TRACE(d.denominator);
        EXPECT_EQ(DenominatorCode(d.denominator), d.code);
    }
}

// Tokens of the stream fix-up cases.
std::vector<uint8_t> Slur(uint8_t first, uint8_t b1, uint8_t b2) { return {first, b1, b2, 0x40, 0x08}; }
// The first byte holds token kind 4 in its low three bits and the head count above them, so two
// heads give 4 | 2 << 3 = 0x14. One byte per head follows the five fixed bytes, and the tie pass
// compares those heads.
std::vector<uint8_t> Chord(int code, int voice, std::vector<uint8_t> heads) {
    std::vector<uint8_t> t = {uint8_t(4 | heads.size() << 3), uint8_t(code << 2), 0, 0, uint8_t(voice << 3)};
    for (uint8_t head : heads) t.push_back(head);
    return t;
}
std::vector<uint8_t> Rest(int code, int voice) { return {uint8_t(code << 4 | 5), uint8_t(voice << 6)}; }
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        for (uint8_t b : p) all.push_back(b);
    return all;
}

// Byte 1 goes in as a chord count, where 0 means the next chord after the slur's own, and comes
// out as a span in units, with the voice in the top two bits of byte 2. The slur's own chord is
// not in the sum: in the case with other voices, the rest's 16 and the last chord's 64 give 80.
TEST(StreamFixUps, SlurSpansAndTies) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> afterSpans;  // the first attribute after FixContinuationSpans
        std::vector<uint8_t> afterTies;   // after NormaliseTieLinks
    } cases[] = {
        {"never closed",                                      Join({Slur(0x8E, 0xFF, 0xFF), Chord(5, 0, {14})}), {0xFE, 0, 0}, {0xFE, 0, 0}},
        {"C-E to the same C-E: a tie",
         Join({Slur(0x8E, 0, 0), Chord(5, 1, {14, 16}), Chord(5, 1, {14, 16})}),
         {0x8E, 32, 0x40},
         {0x96, 1, 0x40}                                                                                                                   },
        {"to other heads: stays a slur",
         Join({Slur(0x8E, 0, 0), Chord(5, 0, {14, 16}), Chord(5, 0, {18, 20})}),
         {0x8E, 32, 0},
         {0x8E, 32, 0}                                                                                                                     },
        {"away from the heads, to other heads: back to 0x8E",
         Join({Slur(0xF6, 0, 0), Chord(5, 0, {14}), Chord(6, 0, {18})}),
         {0xF6, 64, 0},
         {0x8E, 64, 0}                                                                                                                     },
        {"other voices count chords but not units",
         Join({Slur(0x8E, 1, 0), Chord(5, 0, {14}), Chord(4, 1, {20}), Rest(4, 0), Chord(6, 0, {12})}),
         {0x8E, 16 + 64, 0},
         {0x8E, 16 + 64, 0}                                                                                                                },
        {"the stream ends first: span 0, then a tie",
         Join({Slur(0x8E, 3, 0), Chord(5, 2, {14}), Chord(5, 2, {14})}),
         {0x8E, 0, 0x80},
         {0x96, 1, 0x80}                                                                                                                   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> s = c.stream;
        int32_t count = int32_t(s.size());
        FixContinuationSpans(s.data(), 0, &count);
        EXPECT_EQ(count, int32_t(s.size()));
        EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 3), c.afterSpans);
        NormaliseTieLinks(s.data(), count, 1);
        EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 3), c.afterTies);
        EXPECT_EQ(std::vector<uint8_t>(s.begin() + 3, s.end()),
                  std::vector<uint8_t>(c.stream.begin() + 3, c.stream.end()))
            << "only the first attribute's bytes 0 to 2 change";
    }
}

// Offsets are 0 and 5 for the first two slurs, 10 for the six-byte chord and 16 for the third
// slur. Only one tie may stand before a chord, so the second becomes the null attribute 0xFE in
// place, which keeps later offsets valid.
TEST(StreamFixUps, SecondTieBeforeOneChordBecomesNull) {
    std::vector<uint8_t> s =
        Join({Slur(0x8E, 0, 0), Slur(0x8E, 0, 0), Chord(5, 0, {14}), Slur(0x8E, 0, 0), Chord(5, 0, {14})});
    NormaliseTieLinks(s.data(), int32_t(s.size()), 1);
    EXPECT_EQ(s[0], 0x96);
    EXPECT_EQ(s[5], 0xFE);
    EXPECT_EQ(s[16], 0x96) << "a chord between them starts the count again";
}

}  // namespace
