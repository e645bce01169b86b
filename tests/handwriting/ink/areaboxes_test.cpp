// The panel height of the handwriting area.
#include "handwriting/ink/areaboxes.h"

#include <gtest/gtest.h>

#include "foundation/programglobals.h"

namespace {

// A row sets the chosen index and the button size, and expects the box height less the even button
// size less 64. A size of 45 counts as 44, so the first box gives 292 for both. An index outside
// the table counts as height 0, and the result may go below zero.
TEST(HandwritingPanel, InnerHeightIsTheBoxLessTheEvenButtonSizeAnd64) {
    struct Case {
        const char* name;
        int currentBox, buttonSize, expected;
    } cases[] = {
        {"first box, 44-pixel buttons",  0,  44, 400 - 44 - 64},
        {"second box chosen",            1,  44, 150 - 44 - 64},
        {"odd button size rounds down",  0,  45, 400 - 44 - 64},
        {"box smaller than the margins", 2,  44, 50 - 44 - 64 },
        {"index outside the table",      3,  44, -44 - 64     },
        {"negative index",               -1, 44, -44 - 64     },
    };
    // The corners are left, top, right, bottom: heights 400, 150 and 50.
    HandwritingAreaBoxes = {{{0, 100, 800, 500}}, {{10, 20, 300, 170}}, {{0, 0, 30, 50}}};
    const int savedButtonSize = HandwritingButtonSize;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentHandwritingAreaBox = c.currentBox;
        HandwritingButtonSize = c.buttonSize;
        EXPECT_EQ(c.expected, HandwritingPanelInnerHeight());
    }
    HandwritingButtonSize = savedButtonSize;
    HandwritingAreaBoxes.clear();
    CurrentHandwritingAreaBox = 0;
}

}  // namespace
