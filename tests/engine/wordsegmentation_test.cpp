// The gap and size costs that group a line's cells into words.
#include <gtest/gtest.h>

#include "engine/text/wordsegmentation.h"

namespace {

// The knots lie at fixed fractions of the line size u, here 30. As the gap grows, the cost of
// breaking falls from 16000 to 0, while the cost of joining rises from 0 to 20000. At gap = u both
// are 1200, so neither choice is favoured there. Joining jumps at 2u: gap 60 still costs 5000, gap
// 61 already 20000.
TEST(WordSegmentationTest, GapCostsFollowTheirKnotsOfTheLineSize) {
    struct Case {
        const char* name;
        int32_t gap, sizeY, breakCost, joinCost;
    } cases[] = {
        {"below 0",                  -1,  30, 16000, 0    },
        {"touching",                 0,   30, 10000, 0    },
        {"a third of u",             10,  30, 5000,  0    },
        {"between u/3 and the next", 15,  30, 3900,  150  },
        {"u",                        30,  30, 1200,  1200 },
        {"3u/2",                     45,  30, 300,   2800 },
        {"exactly 2u",               60,  30, 0,     5000 },
        {"2u + 1",                   61,  30, 0,     20000},
        {"far beyond the tables",    500, 30, 0,     20000},
        {"a tiny line counts as 6",  12,  2,  0,     5000 },
        {"and 2 x 6 + 1",            13,  2,  0,     20000},
    };
    // Sizes below 6 count as 6, so the last two rows put 2u at 12, not at 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.breakCost, engine::WordBreakCost(c.gap, c.sizeY));
        EXPECT_EQ(c.joinCost, engine::WordJoinCost(c.gap, c.sizeY));
    }
}

// The height surcharge needs a word that is both narrow and low: 200 x 300 pays it, 200 x 350 pays
// only 1600, and 250 x 100 pays only 1000 although it is lower still. Width 24000 is the last one
// the table covers; one more gives 30000.
TEST(WordSegmentationTest, SizeCostPunishesTinyAndHugeWords) {
    struct Case {
        const char* name;
        int32_t x, y, cost;
    } cases[] = {
        {"nothing wide",          0,     500, 8000           },
        {"an ordinary word",      1500,  500, 0              },
        {"small and low",         200,   300, 1600 + 30 * 150},
        {"small but tall enough", 200,   350, 1600           },
        {"narrow, not small",     250,   100, 1000           },
        {"at the table's end",    24000, 500, 25000          },
        {"beyond it",             24001, 500, 30000          },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cost, engine::WordSizeCost(c.x, c.y));
    }
}

}  // namespace
