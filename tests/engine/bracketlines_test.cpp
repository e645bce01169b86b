// Bracket lines: thin lines with hooks drawn as components at a space of 20
// pixels (SP(p) = p / 5 pixels), against the size, thinness, slope and hook
// tests, and the table's limit of 200.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/symbols/stavemodel.h"
#include "engine/text/bracketlines.h"
#include "engine/text/pagecomponents.h"
#include "testpage.h"

namespace {

// The shape that Add draws, in pixels. Both hooks share one length and one direction, so a line
// with one hook up and one down cannot be described.
struct Drawn {
    int32_t width;
    int32_t hook;    // rows a hook leaves the line (0: no hooks)
    bool hooksDown;  // hanging from the line (side 0) or rising from it (side 1)
    bool startHook, endHook;
    double slope = 0;  // rows the line falls a column
};

class BracketLineTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        // The space is a global of the engine, in 1024ths of a pixel; it is saved here and put
        // back in TearDown so that other tests do not inherit it.
        savedSpace_ = engine::DominantSpace;
        engine::DominantSpace = 20 * 1024;
        engine::ResetPageComponents();
        engine::ResetBracketLines();
    }
    void TearDown() override {
        engine::ReleasePageComponents();
        engine::ResetBracketLines();
        engine::DominantSpace = savedSpace_;
        EngineCoreTest::TearDown();
    }
    // A line two rows thick with hooks two columns wide, appended to the list at
    // (top 500, left 100); returns its index.
    static int32_t Add(const Drawn& d) {
        std::vector<std::pair<int32_t, int32_t>> pixels;  // (row, column)
        const int32_t thickness = 2;
        for (int32_t x = 0; x < d.width; x++) {
            // The line steps by whole rows: at slope 0.15 over 100 columns the last one sits at
            // lround(14.85) = 15. That makes the component 17 rows high, enough for the size
            // limits even without hooks.
            const int32_t y = int32_t(std::lround(d.slope * x));
            for (int32_t t = 0; t < thickness; t++) pixels.push_back({y + t, x});
            const bool hooked = (d.startHook && x < 2) || (d.endHook && x >= d.width - 2);
            if (!hooked) continue;
            // Begins at the first row off the line: y + 2 below its two rows, or y - 1 above them.
            for (int32_t t = 1; t <= d.hook; t++)
                pixels.push_back({d.hooksDown ? y + thickness - 1 + t : y - t, x});
        }
        int32_t top = pixels[0].first, bottom = top;
        for (auto& p : pixels) {
            top = std::min(top, p.first);
            bottom = std::max(bottom, p.first);
        }
        uint32_t* bits = engine::AddPageComponent(500 + top, 100, bottom - top + 1, d.width);
        for (auto& p : pixels) {
            // Rows are packed without padding and counted from the component's top, so the bit
            // number is never negative.
            const int64_t k = int64_t(p.first - top) * d.width + p.second;
            bits[k / 32] |= 1u << (k % 32);
        }
        return engine::GetPageComponentCount() - 1;
    }
    int32_t savedSpace_ = 0;
};

TEST_F(BracketLineTest, SizeLimitsAreInclusive) {
    struct Case {
        const char* name;
        int32_t width, height;
        bool fits;
    };
    // The limits come to 20 and 400 columns and 14 and 120 rows; each is met exactly and then
    // missed by a single pixel.
    const Case cases[] = {
        {"SP(100) x SP(70)",   20,  14,  true },
        {"a column less",      19,  14,  false},
        {"a row less",         20,  13,  false},
        {"SP(2000) x SP(600)", 400, 120, true },
        {"a column more",      401, 120, false},
        {"a row more",         400, 121, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fits, engine::IsBracketLineSize(c.width, c.height));
    }
}

TEST_F(BracketLineTest, HooksDecide) {
    struct Case {
        const char* name;
        Drawn drawn;
        bool found;
        int32_t side;
    };
    // SP(300) is 60, hence the pair 59 and 60: below it two hooks are refused, while one hook
    // passes at 30 and 59. SP(60) is 12, between the hooks of 9 and 14; those lines slope so that
    // even the shorter hooks give a component 21 rows high, which the size limits accept. The
    // steepness limit lies between 0.45 and 0.6 for falling edges, while edges rising at 0.6 pass.
    const Case cases[] = {
        {"a sloping line without hooks",                        {100, 0, true, false, false, 0.15}, false, 0},
        {"one hook hanging at the start, narrow",               {30, 16, true, true, false},        true,  0},
        {"one hook hanging at the end, wide",                   {300, 16, true, false, true},       true,  0},
        {"one hook rising at the start",                        {59, 16, false, true, false},       true,  1},
        {"two hooks, SP(300) - 1 wide",                         {59, 16, true, true, true},         false, 0},
        {"two hooks, SP(300) wide",                             {60, 16, true, true, true},         true,  0},
        {"two hooks rising, SP(300) wide",                      {60, 16, false, true, true},        true,  1},
        {"sloping, hooks leaving the line by less than SP(60)", {100, 9, true, true, true, 0.1},    false, 0},
        {"sloping, hooks leaving the line by more",             {100, 14, true, true, true, 0.1},   true,  0},
        {"both edges falling at 0.45 a column",                 {40, 16, false, true, false, 0.45}, true,  1},
        {"both edges falling at 0.6 a column",                  {40, 16, false, true, false, 0.6},  false, 0},
        {"both edges rising steeply",                           {40, 16, false, true, false, -0.6}, true,  1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables start empty for each case, so the component gets index 0 and the count can
        // only be 0 or 1.
        engine::ResetPageComponents();
        engine::ResetBracketLines();
        const int32_t index = Add(c.drawn);
        engine::DetectBracketLine(engine::GetPageComponent(index));
        ASSERT_EQ(c.found ? 1 : 0, engine::GetBracketLineCount());
        if (!c.found) continue;
        const engine::BracketLine b = engine::GetBracketLine(0);
        EXPECT_EQ(c.side, b.side);
        EXPECT_EQ(c.drawn.startHook ? 1 : 0, b.startHook);
        EXPECT_EQ(c.drawn.endHook ? 1 : 0, b.endHook);
        EXPECT_EQ(100, b.left);
        EXPECT_EQ(100 + c.drawn.width, b.right);
    }
}

TEST_F(BracketLineTest, AHorizontalBracketLiesOnItsLine) {
    Add({200, 16, true, true, true});
    engine::DetectAllBracketLines();
    ASSERT_EQ(1, engine::GetBracketLineCount());
    const engine::BracketLine b = engine::GetBracketLine(0);
    // The hooks hang, so the line is the top of the component and both ends stay at row 500.
    EXPECT_EQ(500, b.startY);
    EXPECT_EQ(500, b.endY);
    EXPECT_THROW(engine::GetBracketLine(1), engine::EngineFatalError);
}

TEST_F(BracketLineTest, NothingIsExaminedAfterTwoHundred) {
    // Each width differs, so the right edge tells which component an entry came from.
    for (int32_t i = 0; i < engine::kBracketLineLimit + 5; i++) Add({60 + i, 16, true, true, true});
    engine::DetectAllBracketLines();
    ASSERT_EQ(engine::kBracketLineLimit, engine::GetBracketLineCount());
    // The last entry must be component 199, which is 259 wide: 100 + 259 = 359.
    EXPECT_EQ(100 + 60 + engine::kBracketLineLimit - 1,
              engine::BracketLines[engine::kBracketLineLimit - 1].right);
    // Component 200 has the shape of a bracket like the others, so only the full table keeps it
    // out.
    engine::DetectBracketLine(engine::GetPageComponent(engine::kBracketLineLimit));
    EXPECT_EQ(engine::kBracketLineLimit, engine::GetBracketLineCount()) << "a full table takes nothing";
}

}  // namespace
