// Dynamics, flow controls and floating symbols into the result: the letters
// that merge, and the staves symbols belong to or are dropped from.
#include "engine/assembly/symboloutput.h"

#include <gtest/gtest.h>

#include <vector>

#include "assemblyscene.h"
#include "engine/assembly/resultbuild.h"
#include "engine/core/result.h"

namespace {

using enginetest::kSceneSpace;

// A dynamic letter 10 pixels wide from x on rows 50 to 60.
engine::DynamicEntry Letter(int32_t x, int32_t type, int32_t y = 50) {
    return {x, y, x + 10, y + 10, type, 0};
}

// The gap between letters decides as well as their types. Letters are 10 wide, so starts at 100
// and 115 leave 5 pixels, while 100 and 131 leave 21, just over the scene's space of 20.
TEST(MergeDynamicPairs, OnlyListedNeighbourPairsMerge) {
    struct Case {
        const char* name;
        std::vector<engine::DynamicEntry> entries;
        std::vector<int32_t> kept;  // the types left, in entry order
    };
    const Case cases[] = {
        {"p then p close",           {Letter(100, 5), Letter(115, 5)},                  {4}   },
        {"f then p a space apart",   {Letter(100, 8), Letter(131, 5)},                  {8, 5}},
        {"mf then p",                {Letter(100, 7), Letter(115, 5)},                  {7, 5}},
        {"sf then p then p",         {Letter(100, 13), Letter(115, 5), Letter(130, 5)}, {18}  },
        {"p beside p on other rows", {Letter(100, 5), Letter(115, 5, 80)},              {5, 5}},
    };
    // The space is kept in 1024ths of a pixel. This test has no fixture to restore the global, so
    // it is set back to 0 at the end.
    engine::DominantSpace = kSceneSpace * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<engine::DynamicEntry> e = c.entries;
        // A merged letter may pair with the next one, as in the sf case, where three entries end
        // as a single 18. Three letters allow two merges at most, so at least one pass finds
        // nothing to do and must leave the result as it is.
        for (int pass = 0; pass < 3; pass++) engine::MergeDynamicPairs(e.data(), int32_t(e.size()));
        std::vector<int32_t> kept;
        // Merging does not shorten the array; an absorbed entry stays in place with its merged
        // mark set.
        for (const engine::DynamicEntry& d : e)
            if (!d.merged) kept.push_back(d.type);
        EXPECT_EQ(c.kept, kept);
    }
    engine::DominantSpace = 0;
}

// Two staves of one system (top lines 100 and 220) and one of the next
// (top line 340), each 80 pixels high.
class SymbolOutput : public enginetest::AssemblySceneTest {
protected:
    void SetUp() override {
        AssemblySceneTest::SetUp();
        LoadPage(enginetest::TestPage(600, 500));
        DominantSpace();
    }
    void TearDown() override {
        engine::ReleaseRecognitionResult();
        AssemblySceneTest::TearDown();
    }
    // Inside this class the bare name means this helper, so the global has to be written with its
    // namespace.
    static void DominantSpace() { engine::DominantSpace = kSceneSpace * 1024; }
    void Staves() {
        AddStave(100, 0);
        AddStave(220, 0);
        AddStave(340, 1);
        engine::InitResultHeader();
        engine::AddResultPage("page.tif");
    }
};

TEST_F(SymbolOutput, FlowControlsNeedTheirStaveAndEndingsTheirStroke) {
    struct Case {
        const char* name;
        int32_t code, y, x;
        bool stroke;  // a stroke just left of the symbol, through its rows
        int32_t kept;
    };
    // One stave whose top line lies on row 400.
    const Case cases[] = {
        {"coda three spaces above",     130, 340, 300, false, 1},
        {"coda fifteen spaces above",   130, 100, 300, false, 0},
        {"ending with its stroke",      132, 360, 300, true,  1},
        {"ending without a stroke",     132, 360, 300, false, 0},
        {"ending at the stave's start", 133, 360, 30,  true,  0},
    };
    // Each case builds its own page and result and releases the result at the end, so the stave is
    // always number 0 and its count starts afresh.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPage(enginetest::TestPage(600, 500));
        AddStave(400, 0);
        engine::InitResultHeader();
        engine::AddResultPage("page.tif");
        Symbol(c.code, c.x - 8, c.y - 8, c.x + 8, c.y + 8);
        // The stroke stands 15 columns left of the symbol's centre, 7 left of its box, and reaches
        // 7 rows past the box at both ends. Stem takes row before column.
        if (c.stroke) Stem(c.y - 15, c.x - 15, c.y + 15, c.x - 15);
        engine::OutputFlowControls();
        EXPECT_EQ(c.kept, engine::ResultStaveOf(0).flowControlCount);
        engine::ReleaseRecognitionResult();
    }
}

TEST_F(SymbolOutput, StaveOfADynamicPedalOrOrnament) {
    Staves();
    enum Kind { kDynamic, kPedal, kOrnament };
    struct Case {
        const char* name;
        Kind kind;
        int32_t y;
        int32_t stave;
    };
    // The staves cover rows 100 to 180, 220 to 300 and 340 to 420. Row 195 is 15 below the first
    // and 25 above the second, so it goes to 0; row 330 is 30 below the second and 10 above the
    // third, so it goes to 2. Row 620 is 200 pixels, ten spaces, below the last stave and still
    // kept; 680 is thirteen spaces below and gets -1.
    const Case cases[] = {
        {"dynamic just below the first stave",                kDynamic,  195, 0 },
        {"dynamic close above the second stave, same system", kDynamic,  212, 1 },
        {"dynamic between two systems, nearer the lower",     kDynamic,  330, 2 },
        {"pedal ten spaces below the last stave",             kPedal,    620, 2 },
        {"pedal thirteen spaces below the last stave",        kPedal,    680, -1},
        {"ornament above the first stave",                    kOrnament, 80,  0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument of FloatingSymbolStave tells the kinds apart here: 0 for a pedal, 3
        // for an ornament.
        const int32_t got = c.kind == kDynamic
                                ? engine::DynamicStave(c.y, 300)
                                : engine::FloatingSymbolStave(c.y, 300, c.kind == kPedal ? 0 : 3);
        EXPECT_EQ(c.stave, got);
    }
}

TEST_F(SymbolOutput, ACurveEndFindsTheNearestHeadOnItsSide) {
    Staves();
    const int32_t near = Head(120, 140, 150, 0, 0);
    Head(160, 180, 150, 0, 0);                      // right of the first end's box
    const int32_t low = Head(120, 140, 250, 0, 1);  // on the next stave, further down
    // The point is given row first, and a last argument of 1 searches downward. From row 140 the
    // head at row 150 is found; from row 240 that head lies above the point, which leaves the one
    // at 250.
    EXPECT_EQ(near, engine::NearestNoteheadToPoint(140, 140, 0, 1));
    EXPECT_EQ(-1, engine::NearestNoteheadToPoint(140, 140, 0, 0));  // the search goes upward
    EXPECT_EQ(low, engine::NearestNoteheadToPoint(240, 130, 0, 1));
}

}  // namespace
