// The first-bar query and the panel height of the handwriting area.
#include "handwriting/ink/inkmodel.h"

#include <gtest/gtest.h>

#include "handwriting/ink/areaboxes.h"
#include "foundation/programglobals.h"

namespace {

// Links two plain bars by their previous pointers alone, without the ink store. The bar given to
// InkPart is its current bar, so part 0 starts on the later one.
class FirstInkBar : public testing::Test {
protected:
    // Part 0: bars first <- second. Part 1: no bar yet.
    InkBar first, second;
    void SetUp() override {
        second.previous = &first;
        InkParts = {InkPart{&second}, InkPart{}};
    }
    // The bars are members of the fixture and die with it, so the table that points at them is
    // emptied first.
    void TearDown() override {
        InkParts.clear();
        CurrentInkPart = -1;
    }
};

// A given bar decides alone, whatever the current part. Null falls back to the current bar of the
// current part, and -1, an index past the two parts or a part without a bar all answer false.
TEST_F(FirstInkBar, AnswersForTheGivenOrTheCurrentBar) {
    struct Case {
        const char* name;
        bool giveBar, giveFirst;  // a bar given, and which one
        int currentPart;
        bool expected;
    } cases[] = {
        {"given first bar",               true,  true,  -1, true },
        {"given later bar",               true,  false, -1, false},
        {"given bar, whatever the part",  true,  true,  1,  true },
        {"current bar is a later bar",    false, false, 0,  false},
        {"no current part",               false, false, -1, false},
        {"current part has no bar",       false, false, 1,  false},
        {"current part beyond the parts", false, false, 2,  false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentInkPart = c.currentPart;
        const InkBar* bar = c.giveBar ? (c.giveFirst ? &first : &second) : nullptr;
        EXPECT_EQ(c.expected, IsFirstInkBar(bar));
    }
    InkParts[0].currentBar = &first;
    CurrentInkPart = 0;
    EXPECT_TRUE(IsFirstInkBar(nullptr)) << "current bar is the part's first";
}

// The height is bottom less top, 500 - 100 = 400 for the first box. The result is not held at
// zero: the 50-high box gives 50 - 44 - 64 = -58, and an index outside the table counts as height
// 0 and gives -108.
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
    HandwritingAreaBoxes = {{{0, 100, 800, 500}}, {{10, 20, 300, 170}}, {{0, 0, 30, 50}}};
    // This global has a value before the test runs, so it is put back afterwards for other tests.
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
