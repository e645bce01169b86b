/*
 * Checks how pixel lengths, stave positions and page points become result units, against values
 * worked out by hand. One and a half spaces are 15 pixels here, so a space is 10 pixels and one
 * pixel is worth 1.6 units. Lengths and page points use the page-wide space, and page points also
 * depend on the global PageSkew, while stave positions count from the stave that AddStave sets up.
 */
#include "engine/assembly/resultunits.h"

#include <gtest/gtest.h>

#include "engine/core/fatal.h"
#include "resultfixture.h"

namespace {

using engine::EngineFatalError;
using resulttest::ResultFixture;

class ResultUnits : public ResultFixture {};

TEST_F(ResultUnits, LengthsBecomeEvenSixteenthsOfTheDominantSpace) {
    struct Case {
        const char* name;
        int32_t pixels, units;
    };
    // Results go to the nearest even number: 2 pixels are 3.2 units, which is closer to 4 than to
    // 2.
    const Case kCases[] = {
        {"zero",                        0,      0     },
        {"one and a half spaces",       15,     24    },
        {"minus one and a half spaces", -15,    -24   },
        {"a pixel is 1.6: rounds to 2", 1,      2     },
        {"3.2 rounds to 4",             2,      4     },
        {"the largest length",          131070, 209712},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.units, engine::PixelsToResultUnits(c.pixels));
        EXPECT_EQ(0, engine::PixelsToResultUnits(c.pixels) % 2);
    }
    // 131070 is the last length accepted, and the limit holds for both signs.
    EXPECT_THROW(engine::PixelsToResultUnits(131071), EngineFatalError);
    EXPECT_THROW(engine::PixelsToResultUnits(-131071), EngineFatalError);
}

TEST_F(ResultUnits, StavePositionsCountSixteenthsFromTheTopLine) {
    const int32_t stave = AddStave(50, 0);  // lines on rows 50 .. 90
    struct Case {
        const char* name;
        int32_t row, position;
    };
    // Row 69 is 19 pixels below the top line: 19 * 1.6 = 30.4, which gives 30.
    const Case kCases[] = {
        {"top line",                            50,  0 },
        {"bottom line",                         90,  64},
        {"one space below the bottom line",     100, 80},
        {"half a space above the top line",     45,  -8},
        {"just above the middle, from the top", 69,  30},
        {"the middle, from the bottom",         70,  32},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.position, engine::StavePositionSixteenths(stave, c.row, 100));
    }
    // Five pixels left of kFirstX would be -8, but x stops at 0; y does go negative above the top
    // line.
    EXPECT_EQ(0, engine::StaveXToResultUnits(stave, resulttest::kFirstX - 5));
    EXPECT_EQ(16, engine::StaveXToResultUnits(stave, resulttest::kFirstX + 10));
    const engine::ResultPoint p = engine::StavePointToResultPoint(stave, 45, resulttest::kFirstX + 10);
    EXPECT_EQ(-8, p.y);
    EXPECT_EQ(16, p.x);
    EXPECT_THROW(engine::StavePositionSixteenths(1, 50, 100), EngineFatalError);
}

TEST_F(ResultUnits, PagePointsAreDeskewedAndNeverNegative) {
    // The row comes first, then the column.
    engine::ResultPoint level = engine::PageToResultPoint(50, 100);
    EXPECT_EQ(80, level.y);
    EXPECT_EQ(160, level.x);
    // Skews of 25/1024 rows per column: about 10 rows over the page's 400 columns.
    engine::PageSkew = -25;
    engine::ResultPoint corner = engine::PageToResultPoint(0, 0);
    EXPECT_EQ(0, corner.y);
    // 7 * 1.6 = 11.2, and the nearest even number is 12.
    EXPECT_EQ(12, corner.x);  // shifted right by 7 pixels, the skew over the page's height
    engine::PageSkew = 25;
    EXPECT_EQ(16, engine::PageToResultPoint(0, 0).y);  // the left edge moves down 10 rows
    EXPECT_EQ(0, engine::PageToResultPoint(0, 399).y);
}

}  // namespace
