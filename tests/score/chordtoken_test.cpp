// The chord-symbol token's diagram and name: the packed grid written and read
// back in both token layouts, values that would spill into the next field
// refused, and the name's fields set and read on a text template.
#include "score/chordtoken.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "score/tokens.h"

namespace {

// The functions under test take no version argument; they pick the token layout from the global
// ScoreFormatVersion. The fixture keeps the value found before the test and puts it back, so a
// version set here does not leak into later tests.
class ChordTokenTest : public testing::Test {
protected:
    void TearDown() override { ScoreFormatVersion = saved_; }

    // An empty chord-symbol token of the layout of `version`, its two name
    // bytes set to a pattern that no grid write may touch.
    static std::vector<uint8_t> Token(int version) {
        // Setting the global here makes the calls that follow read the returned token in the
        // matching layout. From version 3 on an extra byte sits at index 2, so the token has ten
        // bytes instead of nine and the later fields move up by one.
        ScoreFormatVersion = uint8_t(version);
        std::vector<uint8_t> t = version >= 3
                                     ? std::vector<uint8_t>{0x77, 7, 0, 0x03, 0x85, 0, 0, 0, 0xA5, 0x5A}
                                     : std::vector<uint8_t>{0x77, 7, 0x03, 0x85, 0, 0, 0, 0xA5, 0x5A};
        return t;
    }
    static int Flags(const std::vector<uint8_t>& t, int version) { return t[version >= 3 ? 5 : 4] & 3; }

    uint8_t saved_ = ScoreFormatVersion;
};

TEST_F(ChordTokenTest, AGridRoundTripsAndLeavesTheNameAlone) {
    // 15 and 7 are the largest values that fit the four bits of the base fret and the three bits
    // of a string. The last grid has unequal neighbours, so swapped strings would show.
    const uint8_t grids[][kChordGridValues] = {
        {5,  0, 1, 2, 3, 4, 5},
        {15, 7, 7, 7, 7, 7, 7},
        {0,  0, 0, 0, 0, 0, 0},
        {1,  7, 3, 0, 5, 6, 2},
    };
    for (int version : {2, 5}) {
        for (const auto& grid : grids) {
            SCOPED_TRACE(testing::Message() << "version " << version << ", base fret " << int(grid[0]));
            std::vector<uint8_t> t = Token(version);
            // The name flag is set beforehand because the encoder has to merge its own bits into
            // this shared byte.
            t[version >= 3 ? 5 : 4] = kChordSymbolHasName;
            ASSERT_TRUE(EncodeChordGrid(t.data(), true, grid));
            uint8_t back[kChordGridValues] = {};
            ASSERT_TRUE(DecodeChordGrid(t.data(), back));
            EXPECT_EQ(0, memcmp(grid, back, kChordGridValues));
            EXPECT_EQ(kChordSymbolHasName | kChordSymbolHasGrid, Flags(t, version))
                << "the symbol flag is kept";
            EXPECT_EQ(0xA5, t[t.size() - 2]);
            EXPECT_EQ(0x5A, t[t.size() - 1]);
            EXPECT_EQ(0x85, t[version >= 3 ? 4 : 3]) << "the y offset is untouched";

            ASSERT_TRUE(EncodeChordGrid(t.data(), false, grid));
            EXPECT_EQ(kChordSymbolHasName, Flags(t, version)) << "the diagram flag is cleared";
        }
    }
}

TEST_F(ChordTokenTest, TheSameChordFromAVersion2AndAVersion5Score) {
    // Base fret 5, strings 0 1 2 3 4 5 as stored bytes: the fields start at byte 4, then at byte 5.
    const uint8_t fields[3] = {0x17, 0xA2, 0xB1};
    const uint8_t expected[kChordGridValues] = {5, 0, 1, 2, 3, 4, 5};
    for (int version : {2, 5}) {
        SCOPED_TRACE(version);
        std::vector<uint8_t> t = Token(version);
        // The three bytes form one little-endian field of 24 bits: two flags, four bits of base
        // fret, then three bits for each string. 0x17 gives flags 3 and base fret 5; string 1
        // takes its top two bits and the lowest bit of 0xA2, and string 3 likewise straddles the
        // second and third bytes.
        memcpy(t.data() + (version >= 3 ? 5 : 4), fields, 3);
        uint8_t grid[kChordGridValues] = {};
        ASSERT_TRUE(DecodeChordGrid(t.data(), grid));
        EXPECT_EQ(0, memcmp(expected, grid, kChordGridValues));
        EXPECT_TRUE(IsChordDiagramShown(t.data()));
        EXPECT_TRUE(IsChordSymbolShown(t.data()));
    }
}

TEST_F(ChordTokenTest, ValuesThatDoNotFitAndOtherTokensAreRefused) {
    struct Case {
        const char* name;
        uint8_t grid[kChordGridValues];
        int firstByte, length;
    };
    // clang-format off
    const Case kCases[] = {
        {"base fret 16 would run into string 1", {16, 0, 0, 0, 0, 0, 0}, 0x77, 7},
        {"base fret 255",                        {255, 0, 0, 0, 0, 0, 0}, 0x77, 7},
        {"string 1 at 8",                        {0, 8, 0, 0, 0, 0, 0},  0x77, 7},
        {"string 6 at 8",                        {0, 0, 0, 0, 0, 0, 8},  0x77, 7},
        {"an expression text",                   {5, 0, 1, 2, 3, 4, 5},  0xAF, 7},
        {"a chord token of another length",      {5, 0, 1, 2, 3, 4, 5},  0x77, 9},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> t = Token(5);
        t[0] = uint8_t(c.firstByte);
        t[1] = uint8_t(c.length);
        const std::vector<uint8_t> before = t;
        EXPECT_FALSE(EncodeChordGrid(t.data(), true, c.grid));
        EXPECT_EQ(before, t) << "the token is left as it was";
        // The four cases with a bad value keep a valid header, so only the two with a wrong first
        // byte or length must be refused by the readers and by SetChordSymbol too.
        if (c.firstByte != 0x77 || c.length != 7) {
            uint8_t grid[kChordGridValues] = {9, 9, 9, 9, 9, 9, 9};
            EXPECT_FALSE(DecodeChordGrid(t.data(), grid));
            EXPECT_EQ(9, grid[0]);
            EXPECT_FALSE(SetChordSymbol(t.data(), true, 1, 2, 3));
            EXPECT_EQ(before, t);
            // Read as a name, the bytes 0xA5 0x5A would give root 5, suffix 21 and bass 11, so a
            // sum of 0 shows that the getters check the header.
            EXPECT_EQ(0, GetChordRoot(t.data()) + GetChordSuffix(t.data()) + GetChordBass(t.data()));
            EXPECT_FALSE(IsChordSymbolShown(t.data()) || IsChordDiagramShown(t.data()));
        }
    }
}

TEST_F(ChordTokenTest, TheNameOfTheTemplate) {
    for (int version : {2, 5}) {
        SCOPED_TRACE(version);
        std::vector<uint8_t> t = Token(version);
        const uint8_t grid[kChordGridValues] = {3, 7, 0, 2, 2, 1, 0};
        ASSERT_TRUE(EncodeChordGrid(t.data(), true, grid));
        // Cm7/Bb: suffix 13 spans both name bytes.
        ASSERT_TRUE(SetChordSymbol(t.data(), true, 0, 13, 15));
        EXPECT_EQ(0, GetChordRoot(t.data()));
        EXPECT_EQ(13, GetChordSuffix(t.data()));
        EXPECT_EQ(15, GetChordBass(t.data()));
        EXPECT_TRUE(IsChordSymbolShown(t.data()));
        EXPECT_TRUE(IsChordDiagramShown(t.data()));
        // The root fills the low five bits and the suffix starts at bit 5: 13 * 32 = 416, of which
        // this byte keeps 160. The rest of the suffix, 13 >> 3 = 1, lands below the bass in the
        // next byte.
        EXPECT_EQ(uint8_t(13 * 32), t[t.size() - 2]);
        EXPECT_EQ(uint8_t(15 * 8 + 1), t[t.size() - 1]);
        uint8_t back[kChordGridValues] = {};
        ASSERT_TRUE(DecodeChordGrid(t.data(), back));
        EXPECT_EQ(0, memcmp(grid, back, kChordGridValues)) << "the diagram is kept";

        // Hiding the symbol still stores the new name, and leaves the diagram flag as it was.
        ASSERT_TRUE(SetChordSymbol(t.data(), false, 16, 49, 16));
        EXPECT_FALSE(IsChordSymbolShown(t.data()));
        EXPECT_TRUE(IsChordDiagramShown(t.data()));
        EXPECT_EQ(49, GetChordSuffix(t.data()));

        const std::vector<uint8_t> before = t;
        EXPECT_FALSE(SetChordSymbol(t.data(), true, 32, 0, 0)) << "a root of six bits would spill";
        EXPECT_FALSE(SetChordSymbol(t.data(), true, 0, 64, 0));
        EXPECT_FALSE(SetChordSymbol(t.data(), true, 0, 0, -1));
        EXPECT_EQ(before, t);
    }
}

}  // namespace
