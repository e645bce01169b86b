// Placement from the score's entry table, entry points on small staves,
// token colours, shared columns and accidental widths.
#include "render/placement.h"

#include <gtest/gtest.h>

#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/scoreunits.h"
#include "testscores.h"

namespace {

// A row of a clef at offset 0 and the token under test at offset 2 of staff
// 1; the clef's box and entry come first.
class PlacementTest : public testing::Test {
protected:
    // Every test gets fresh metrics and a new record with one system. The metrics are global, so a
    // scale set by one test would otherwise reach the next.
    void SetUp() override {
        ScoreWindowMetrics = ScoreWindowMetricsRecord();
        record_ = new ScoreRecord();
        record_->systemCount = 1;
    }
    // The hit boxes live in a global table; setting its count to zero keeps a box added here from
    // standing as the previous object of a later test.
    void TearDown() override {
        delete record_;
        ObjectHitBoxCount = 0;
    }
    // Nine bytes: the clef takes offsets 0 and 1 (1 | 1 << 3 is 9), the token sits at offset 2,
    // the bytes up to the 16 fill out a six-byte chord, and 0x80 ends the row.
    void Stream(uint8_t token) { score_.Set(1, {1 | 1 << 3, 0, token, 0, 0, 0, 0, 16, 0x80}); }
    TestScore score_;
    ScoreRecord* record_;
};

// With 10 entries, index 12 has no entry to read, so neither the index nor x changes. Index 5000
// lies past the table itself and comes back as 4095.
TEST_F(PlacementTest, BeyondTheEntriesNothingMoves) {
    record_->entryCount = 10;
    int index = 12, x = 77;
    uint8_t chord[] = {4 | 1 << 3, 5 << 2, 0, 0, 0, 16};
    PlaceAtScoreEntry(&index, &x, chord, 0, *record_);
    EXPECT_EQ(12, index);
    EXPECT_EQ(77, x);
    index = 5000;
    PlaceAtScoreEntry(&index, &x, chord, 0, *record_);
    EXPECT_EQ(4095, index) << "held to the last entry";
}

// The clef occupies 200..220 and the token's entry starts at 195. A chord is pushed to 200 and its
// entry goes with it, keeping its width of 10: 195..205 becomes 200..210. A bar line changes only
// x, and a row end changes neither.
TEST_F(PlacementTest, AnObjectLeftOfThePreviousOneTakesItsPlace) {
    struct Case {
        const char* name;
        uint8_t token;
        // Row given to the clef's hit box. With 1 the box no longer counts as the previous object,
        // and x stays at the entry's 195.
        int previousRow;
        int x;
        bool entryMoved;
    };
    const Case kCases[] = {
        {"a chord 5 left of the clef",                    4 | 1 << 3, 0, 200, true },
        {"a bar line there takes the x, its entry stays", 0,          0, 200, false},
        {"a row end keeps its own x",                     0x80,       0, 195, false},
        {"the clef in another row",                       4 | 1 << 3, 1, 195, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Stream(c.token);
        record_->entryCount = 2;
        record_->entries[0] = {200, 220, 0, 0};
        record_->entries[1] = {195, 205, 0, 0};
        // The box of the case before must go first, or the table would hold two clefs.
        ObjectHitBoxCount = 0;
        AddObjectHitBox(200, 220, 0, 10, c.previousRow, 1, 0);
        // The record is not the main score: its streams are the main ones all the same.
        int index = 1, x = 0;
        // Entry 0 belongs to the clef, so the token at offset 2 uses entry 1. Starting x at 0
        // shows that 195 was really written.
        PlaceAtScoreEntry(&index, &x, ScoreStreams.block[1] + 2, 0, *record_);
        // The index moves on by one in all four cases, whether or not the entry was shifted.
        EXPECT_EQ(2, index);
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.entryMoved ? 200 : 195, record_->entries[1].left);
        EXPECT_EQ(c.entryMoved ? 210 : 205, record_->entries[1].right);
    }
}

TEST_F(PlacementTest, EntryPointsScaleAndSpreadOnSmallStaves) {
    int x0 = 9, y0 = 9, x1 = 9, y1 = 9;
    // Two kinds of failure are told apart: an empty table leaves the four outputs at 9, while an
    // index past a filled table sets them to zero.
    EXPECT_FALSE(GetEntryCurvePoints(0, 1, 100, &x0, &y0, &x1, &y1, *record_));
    EXPECT_EQ(9, x0) << "an empty table writes nothing";
    record_->entryCount = 1;
    record_->entries[0] = {50, 60, 130, 70};
    EXPECT_FALSE(GetEntryCurvePoints(1, 1, 100, &x0, &y0, &x1, &y1, *record_));
    EXPECT_EQ(0, x0) << "beyond the table: zeros";
    // The scale is a percentage and works on x alone: 50 and 60 become 25 and 30, and y0 stays
    // 130.
    ScoreWindowMetrics.imageScaleX = 50;
    ASSERT_TRUE(GetEntryCurvePoints(0, 1, 100, &x0, &y0, &x1, &y1, *record_));
    EXPECT_EQ(25, x0);
    EXPECT_EQ(30, x1);
    EXPECT_EQ(130, y0);
    // On a small stave the distance from the reference height 100 grows by 4/3: 130 is 30 away and
    // becomes 140, 70 becomes 60.
    StaveAttributes.smallStave[1] = true;
    ASSERT_TRUE(GetEntryCurvePoints(0, 1, 100, &x0, &y0, &x1, &y1, *record_));
    EXPECT_EQ(140, y0) << "30 below the reference becomes 40";
    EXPECT_EQ(60, y1) << "30 above becomes 40 above";
}

// A played entry is not a marked one, and a mark stored at index 2 is ignored because the count of
// 2 ends the table at index 1.
TEST_F(PlacementTest, MarkedEntries) {
    record_->entryCount = 2;
    record_->entryMarks[1] = kEntryMarked;
    record_->entryMarks[0] = kEntryPlayed;
    EXPECT_FALSE(IsEntryMarked(0, *record_));
    EXPECT_TRUE(IsEntryMarked(1, *record_));
    record_->entryMarks[2] = kEntryMarked;
    EXPECT_FALSE(IsEntryMarked(2, *record_)) << "beyond the count";
}

TEST(TokenColours, ByRowSelectionAndMark) {
    struct Case {
        const char* name;
        bool keep, selected, marked, current;
        // Matters only to the kept-colour case, where 11 must survive; the other cases start from
        // 0 and have it replaced.
        int colourBefore;
        int colour, rowColour;
    };
    // clang-format off
    const Case kCases[] = {
        {"the current row",              false, false, false, true,  0, 7, 2},
        {"another row",                  false, false, false, false, 0, 2, 2},
        {"another row, selected",        false, true,  false, false, 0, 7, 2},
        {"marked turns the row grey",    false, false, true,  true,  0, 3, 3},
        {"kept colour",                  true,  false, false, false, 11, 11, 2},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int colour = c.colourBefore, rowColour = 2;
        // Both colours are passed in and out. The row colour 2 changes only when the row is
        // marked, and then the token turns 3 as well, even in the current row.
        SelectTokenColours(&colour, &rowColour, c.keep, c.selected, c.marked, c.current);
        EXPECT_EQ(c.colour, colour);
        EXPECT_EQ(c.rowColour, rowColour);
    }
}

TEST(RhythmColour, GreyOnTablatureWhileItsRhythmIsNotPrinted) {
    struct Case {
        const char* name;
        bool tablature, printRhythm;
        int colour;
    };
    const Case kCases[] = {
        {"a normal staff",                false, false, 7},
        {"tablature, rhythm printed",     true,  true,  7},
        {"tablature, rhythm not printed", true,  false, 3},
    };
    // Staves and the print flag are globals, so they are copied here and put back after the loop
    // for the tests that follow.
    StaveAttributeArrays keptStaves = StaveAttributes;
    bool keptRhythm = PrintGuitarTabRhythm;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StaveAttributes.tablature[2] = c.tablature;
        PrintGuitarTabRhythm = c.printRhythm;
        // Stave 2 is the one changed above; 3 is the grey and 7 the normal colour to choose
        // between.
        EXPECT_EQ(c.colour, SelectRhythmColour(2, 3, 7));
    }
    StaveAttributes = keptStaves;
    PrintGuitarTabRhythm = keptRhythm;
}

// Bit 0 of a chord's second byte is the flag. Without it the search goes on to the next chord or
// rest, passing over the single 0 byte in the second case. A following chord of only two bytes
// does not count, although its flag is set.
TEST(ColumnIsShared, TheChordOrTheNextChordOrRestSays) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        bool shared;
    };
    const uint8_t kChord = 4 | 1 << 3;
    const Case kCases[] = {
        {"its own flag",              {kChord, 1, 0, 0, 0, 16},                            true },
        {"the next chord's flag",     {kChord, 0, 0, 0, 0, 16, 0, kChord, 1, 0, 0, 0, 16}, true },
        {"the next chord without it", {kChord, 0, 0, 0, 0, 16, kChord, 0, 0, 0, 0, 16},    false},
        {"a rest of bit 7",           {kChord, 0, 0, 0, 0, 16, 5 | 0x80, 0},               true },
        {"a multi-bar rest",          {kChord, 0, 0, 0, 0, 16, 5 | 0x80 | 8, 0},           false},
        {"nothing after it",          {kChord, 0, 0, 0, 0, 16},                            false},
        {"a cut-off chord after it",  {kChord, 0, 0, 0, 0, 16, kChord, 1},                 false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The size is passed along so that the search can stop at the end of the data, as the last
        // two cases need.
        EXPECT_EQ(c.shared, ColumnIsShared(c.stream.data(), int32_t(c.stream.size()), 0));
    }
}

TEST(AccidentalWidth, ByCode) {
    // Indexed by code. Codes 1 to 7 have a width, while 0 and 8, on either side of them, give 0.
    const int kWidths[] = {0, 7, 8, 7, 10, 13, 14, 14, 0};
    for (int code = 0; code < 9; code++) EXPECT_EQ(kWidths[code], AccidentalWidth(code)) << code;
}

}  // namespace
