/*
 * Checks the stave model, a global table of stave records, and the queries that read it. The tests
 * build their staves by hand through AddStave, so no page has to be loaded or searched. Stored
 * line rows, spaces and the results of StavePositionY are pixels x1024, while StaveLineY,
 * StaveMiddleY and the row given to GetStavePosition are whole pixels. Steps count half spaces
 * downwards, from the middle line on five lines and from the top line on four. As the table
 * outlives a test, the fixture has to release it after each one.
 */
#include "engine/symbols/stavemodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "engine/core/fatal.h"
#include "testpage.h"

namespace {

using engine::EngineFatalError;
using engine::StaveModel;

// Both the columns each record is prepared for and the default end column. AddStave writes every
// column below its end, so no stave may end beyond this.
const int32_t kWidth = 300;

class StaveModelTest : public enginetest::EngineCoreTest {
protected:
    // StaveCount is global and AddStave numbers from it: a stave left over would shift the indices
    // that the next test expects to begin at 0.
    void TearDown() override {
        engine::ReleaseStaveModel();
        EngineCoreTest::TearDown();
    }
    // Appends a stave with straight lines from `top`, `space` pixels apart, over
    // columns first .. end - 1; `slopeX1024` adds rows per column x1024.
    static int32_t AddStave(int32_t lines, int32_t top, int32_t space, int32_t first = 0,
                            int32_t end = kWidth, int32_t system = 0, int32_t slopeX1024 = 0) {
        // The new stave takes the slot just past the last one. The count goes up only when the
        // record is filled.
        int32_t s = engine::StaveCount;
        engine::StaveModelRecord* r = engine::PrepareStaveRecord(s, lines, kWidth);
        r->space = space * 1024;
        r->firstColumn = first;
        r->endColumn = end;
        r->system = system;
        // The slope counts from column 0, not from `first`: with top 100, slope 512 and first 10,
        // the top line begins at row 100 + 10 * 512 / 1024 = 105.
        for (int32_t k = 0; k < lines; k++)
            for (int32_t x = first; x < end; x++)
                r->lineRows[k][x] = (top + k * space) * 1024 + x * slopeX1024;
        engine::StaveCount++;
        return s;
    }
};

// A space of 8 makes a step 4 rows. On five lines step 0 is row 116, so row 112 is step -1; on
// four lines step 0 is row 200, so row 232 is step 8.
TEST_F(StaveModelTest, RowsGetTheNearestHalfSpaceStep) {
    const int32_t five = AddStave(5, 100, 8);  // lines 100 .. 132, steps -4 .. 4
    const int32_t four = AddStave(4, 200, 8);  // lines 200 .. 224, steps 0 .. 6
    struct Case {
        const char* name;
        int32_t stave, row, step, remainder;
    };
    const Case kCases[] = {
        {"5 lines: top line",                    five, 100, -4, 0 },
        {"5 lines: middle line",                 five, 116, 0,  0 },
        {"5 lines: bottom line",                 five, 132, 4,  0 },
        {"half way between steps rounds away",   five, 102, -3, -2},
        {"just above the half way point",        five, 101, -4, 1 },
        {"in the second space",                  five, 112, -1, 0 },
        {"above the top line",                   five, 92,  -6, 0 },
        {"above the top line, half way",         five, 98,  -5, 2 },
        {"below the bottom line",                five, 134, 5,  -2},
        {"4 lines: top line",                    four, 200, 0,  0 },
        {"4 lines: bottom line",                 four, 224, 6,  0 },
        {"4 lines: third line",                  four, 216, 4,  0 },
        {"4 lines: first ledger position below", four, 232, 8,  0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        engine::StavePosition p = engine::GetStavePosition(c.row, 40, c.stave);
        EXPECT_EQ(c.stave, p.stave);
        EXPECT_EQ(c.step, p.step);
        // The remainder is the row minus the step's own row, so it is negative when the row lies
        // above its step: 102 - 104 = -2, and 101 - 100 = 1.
        EXPECT_EQ(c.remainder, p.remainder);
    }
}

// The inverse of the test above, scaled by 1024: step 5 on five lines is 116 + 5 * 4 = 136, step
// -1 on four lines is 200 - 4 = 196. The rows are whole pixels, so the shift by 10 on the way back
// loses nothing.
TEST_F(StaveModelTest, StepsGiveTheirRows) {
    const int32_t five = AddStave(5, 100, 8);
    const int32_t four = AddStave(4, 200, 8);
    struct Case {
        const char* name;
        int32_t stave, step, rowX1024;
    };
    const Case kCases[] = {
        {"top line of 5",           five, -4, 100 * 1024},
        {"space between lines",     five, -3, 104 * 1024},
        {"two steps above the top", five, -6, 92 * 1024 },
        {"one step below",          five, 5,  136 * 1024},
        {"bottom line of 4",        four, 6,  224 * 1024},
        {"one step above 4",        four, -1, 196 * 1024},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rowX1024, engine::StavePositionY(c.stave, c.step, 40));
        // And back again.
        EXPECT_EQ(c.step, engine::GetStavePosition(c.rowX1024 >> 10, 40, c.stave).step);
    }
}

// The notehead search reads a step's rows through StaveStepRows: it must
// give StavePositionY's rows at every step (beyond the outer lines, on a
// line, between two) and column (inside, and clamped either side), where
// bent lines and an odd space leave halves and remainders to round, and its
// range must hold every one of them (runs outside it are passed over).
TEST_F(StaveModelTest, StepRowsMatchPositionRowsEverywhere) {
    const int32_t five = AddStave(5, 100, 9, 20, 260);
    const int32_t four = AddStave(4, 300, 7, 0, 150);
    // A fixed seed gives the same bends on every run; the unsigned state wraps round without
    // overflow.
    uint32_t state = 7;
    for (int32_t s : {five, four}) {
        // 9 * 1024 + 333 = 9549 and 7 * 1024 + 333 = 7501 are both odd, so half a space is not a
        // whole number.
        StaveModel[s].space += 333;
        for (int32_t k = 0; k < StaveModel[s].lineCount; k++)
            for (int32_t x = StaveModel[s].firstColumn; x < StaveModel[s].endColumn; x++) {
                state = state * 1103515245u + 12345u;
                // Adds -1000 to 1000, just under one row either way, so neighbouring columns and
                // lines no longer agree.
                StaveModel[s].lineRows[k][x] += int32_t((state >> 16) % 2001) - 1000;
            }
    }
    for (int32_t s : {five, four})
        for (int32_t step = -12; step <= 14; step++) {
            SCOPED_TRACE(testing::Message() << "stave " << s << " step " << step);
            const engine::StaveStepRows rows(s, step);
            int32_t least = INT32_MAX, most = INT32_MIN;
            // Starts left of both staves and runs past their end columns, 260 and 150, so clamped
            // columns count towards the least and the most as well.
            for (int32_t x = -3; x < kWidth + 3; x++) {
                ASSERT_EQ(engine::StavePositionY(s, step, x), rows.At(x)) << "column " << x;
                least = std::min(least, rows.At(x));
                most = std::max(most, rows.At(x));
            }
            int32_t rangeLeast = 0, rangeMost = 0;
            rows.Range(&rangeLeast, &rangeMost);
            // The range must be exact, not merely wide enough: its ends are rows that some column
            // really has.
            EXPECT_EQ(least, rangeLeast);
            EXPECT_EQ(most, rangeMost);
        }
    // Staves 0 and 1 exist, so 2 is the first index past the count.
    EXPECT_THROW(engine::StaveStepRows(2, 0), EngineFatalError);
}

TEST_F(StaveModelTest, ColumnsOutsideTheStaveAreClamped) {
    // Column 49, the last one, lies at 100 + 24.5 rows, and StaveLineY drops the half: 124. The
    // bottom line is 40 rows lower, hence 164 at any column from 49 on.
    const int32_t s = AddStave(5, 100, 10, 10, 50, 0, 512);  // half a row per column
    EXPECT_EQ(105, engine::StaveLineY(s, 0, 0)) << "reads column 10";
    EXPECT_EQ(124, engine::StaveLineY(s, 0, 49));
    EXPECT_EQ(124, engine::StaveLineY(s, 0, 50)) << "the end column reads column 49";
    EXPECT_EQ(164, engine::StaveLineY(s, 4, 1000));
}

// With an even number of lines the middle falls in a space: four lines give (110 + 120) / 2 = 115,
// six give (120 + 130) / 2 = 125. An odd number has a line there.
TEST_F(StaveModelTest, MiddleIsTheMeanOfTheMiddleLines) {
    struct Case {
        const char* name;
        int32_t lines, middle;
    };
    const Case kCases[] = {
        {"one line",   1, 100},
        {"four lines", 4, 115},
        {"five lines", 5, 120},
        {"six lines",  6, 125},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int32_t s = AddStave(c.lines, 100, 10);
        EXPECT_EQ(c.middle, engine::StaveMiddleY(s, 3));
    }
}

TEST_F(StaveModelTest, StaveAboveAndNearestStave) {
    EXPECT_EQ(-1, engine::StaveAbove(100, 5)) << "empty model";
    // The answer 0 is the same as for the first stave, so a caller has to look at StaveCount to
    // tell the two apart.
    EXPECT_EQ(0, engine::NearestStave(100, 5)) << "empty model";
    AddStave(5, 100, 10);  // middle 120
    AddStave(5, 200, 10);  // middle 220
    struct Case {
        const char* name;
        int32_t row, above, nearest;
    };
    // A stave is above a row only if its middle is strictly less, so row 120 has none. Row 169 is
    // 49 from the first middle and 51 from the second; row 170 is 50 from both and goes to the
    // lower stave.
    const Case kCases[] = {
        {"above every stave",             50,  -1, 0},
        {"on the first middle",           120, -1, 0},
        {"just below the first middle",   121, 0,  0},
        {"nearer the first",              169, 0,  0},
        {"half way belongs to the lower", 170, 0,  1},
        {"below the last",                400, 1,  1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.above, engine::StaveAbove(c.row, 5));
        EXPECT_EQ(c.nearest, engine::NearestStave(c.row, 5));
    }
}

TEST_F(StaveModelTest, SystemsCountTheirConsecutiveStaves) {
    EXPECT_EQ(3, engine::SystemStaveIndex(4, 3)) << "empty model: the offset";
    AddStave(5, 50, 10, 0, kWidth, 0);
    AddStave(5, 120, 10, 0, kWidth, 0);
    AddStave(5, 200, 10, 20, 250, 1);
    AddStave(4, 280, 10, 30, 260, 1);
    AddStave(5, 350, 10, 0, kWidth, 2);
    EXPECT_EQ(2, engine::SystemStaveCount(0));
    EXPECT_EQ(2, engine::SystemStaveCount(1));
    EXPECT_EQ(1, engine::StaveIndexInSystem(3));
    EXPECT_EQ(0, engine::StaveIndexInSystem(4));
    // System 1 starts after the two staves of system 0, so its second stave is 2 + 1 = 3.
    EXPECT_EQ(3, engine::SystemStaveIndex(1, 1));
    EXPECT_EQ(5 + 1, engine::SystemStaveIndex(9, 1)) << "no such system: the count plus the offset";

    // System 1, second stave, which is stave 3: four lines put its bottom at 280 + 3 * 10 = 310.
    // The end corners carry the exclusive end column.
    engine::StaveCorners k = engine::GetStaveCorners(1, 1);
    EXPECT_EQ(280, k.topFirst.row);
    EXPECT_EQ(30, k.topFirst.column);
    EXPECT_EQ(310, k.bottomFirst.row);
    EXPECT_EQ(260, k.topEnd.column);
    // The top corners come from the system's first stave and the bottom ones from its last, so the
    // two end columns may differ.
    engine::StaveCorners s = engine::GetSystemCorners(1);
    EXPECT_EQ(200, s.topFirst.row);
    EXPECT_EQ(20, s.topFirst.column);
    EXPECT_EQ(250, s.topEnd.column);
    EXPECT_EQ(310, s.bottomEnd.row);
    EXPECT_EQ(260, s.bottomEnd.column);
}

// With one stave of five lines, the bad indices lie just past the valid ones or at -1. An unknown
// system is fatal for SystemStaveCount, though SystemStaveIndex answers it with a number.
TEST_F(StaveModelTest, QueriesOutsideTheModelAreFatal) {
    AddStave(5, 100, 10);
    struct Case {
        const char* name;
        void (*query)();
    };
    const Case kCases[] = {
        {"stave past the count",  [] { engine::StaveLineY(1, 0, 0); }                          },
        {"negative stave",        [] { engine::StaveSpace(-1); }                               },
        {"line past the stave",   [] { engine::StaveLineY(0, 5, 0); }                          },
        {"unknown system",        [] { engine::SystemStaveCount(3); }                          },
        {"stave past its system", [] { engine::GetStaveCorners(0, 1); }                        },
        {"slot past the table",   [] { engine::PrepareStaveRecord(engine::kMaxStaves, 5, 10); }},
        {"seven lines",           [] { engine::PrepareStaveRecord(1, 7, 10); }                 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.query(), EngineFatalError);
    }
}

TEST_F(StaveModelTest, DroppingMovesLaterStavesUpAndReleaseKeepsThePageValues) {
    AddStave(5, 100, 10);
    AddStave(4, 200, 12);
    AddStave(6, 300, 14);
    // The third stave, six lines from row 300, takes over index 1, so indices held from before a
    // drop no longer fit.
    engine::DropStaveRecord(1);
    ASSERT_EQ(2, engine::StaveCount);
    EXPECT_EQ(6, engine::StaveLineCount(1));
    EXPECT_EQ(300, engine::StaveLineY(1, 0, 7));
    EXPECT_EQ(nullptr, StaveModel[2].lineRows[0]) << "the freed last slot is cleared";

    // Every value is set to something other than 0, so that a reset by the release would show.
    engine::DominantSpace = 20480;
    engine::LargestSpace = 24576;
    engine::PageSkew = 9;
    engine::LineThickness = 2048;
    engine::ChainSkew = 9;
    engine::ReleaseStaveModel();
    engine::ReleaseStaveModel();  // harmless twice
    EXPECT_EQ(0, engine::StaveCount);
    EXPECT_EQ(0, engine::LineThickness);
    EXPECT_EQ(0, engine::ChainSkew);
    EXPECT_EQ(20480, engine::DominantSpace);
    EXPECT_EQ(24576, engine::LargestSpace);
    EXPECT_EQ(9, engine::PageSkew);
    EXPECT_EQ(nullptr, StaveModel[0].lineRows[0]);
}

}  // namespace
