// Joined sharps: touching sharps of a key signature drawn on a stave (the stave
// lines left out of the image, as the second component pass sees the page) are
// cut into one component a sharp when their steps go as sharps go, and left
// whole otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "detectionfixture.h"
#include "engine/core/fatal.h"
#include "engine/text/pagecomponents.h"
#include "engine/text/sharpsplit.h"

namespace {

using enginetest::SyntheticKind;
using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;

static const int32_t kSpacePixels = 20;
static const int kTouchingSpacing = 18;  // columns between the drawn sharps, 24 wide

class SharpSplitTest : public enginetest::DetectionTest {
protected:
    void TearDown() override {
        engine::ReleasePageComponents();
        DetectionTest::TearDown();
    }
    // Sharps at the steps, `spacing` columns apart from column 300, on a stave of
    // space 20; the stave model holds the lines, the page image only the sharps.
    std::vector<enginetest::SyntheticBox> LoadSharps(const std::vector<int>& steps, int spacing) {
        SyntheticPageLayout layout;
        layout.width = 800;
        layout.height = 300;
        SyntheticStave stave;
        stave.top = 100;
        stave.space = kSpacePixels;
        stave.x0 = 20;
        stave.x1 = 780;
        layout.staves.push_back(stave);
        Load(layout);
        layout.staves[0].gaps.push_back({0, layout.width});
        for (size_t i = 0; i < steps.size(); i++)
            layout.symbols.push_back({SyntheticKind::Sharp, 0, 300 + int(i) * spacing, steps[i]});
        page_ = enginetest::TestPage(layout.width, layout.height);
        enginetest::SyntheticTruth truth = enginetest::DrawSyntheticPage(layout, &page_);
        page_.Load();
        engine::ResetPageComponents();
        engine::FindPageComponents(1000, 900, 1600);
        return truth.objects;
    }
};

// Steps are counted as drawn, from the top line down; the pieces must each lie
// on one drawn sharp.
TEST_F(SharpSplitTest, TouchingSharpsSplitOnlyInTheOrderOfSharps) {
    struct Case {
        const char* name;
        std::vector<int> steps;
        int32_t pieces;  // 0: left whole
    };
    const Case cases[] = {
        {"three in the order of sharps",          {0, 3, -1},    3},
        {"two",                                   {0, 3},        2},
        {"four",                                  {0, 3, -1, 2}, 4},
        {"three in the order of flats",           {0, -3, 1},    0},
        {"the order of flats lower on the stave", {4, 1, 5},     0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<enginetest::SyntheticBox> drawn = LoadSharps(c.steps, kTouchingSpacing);
        ASSERT_EQ(1, engine::GetPageComponentCount()) << "the sharps touch";
        const engine::PageComponent group = engine::GetPageComponent(0);
        engine::UnpackComponentToBytes(engine::GetSharpWorkBuffers().image, group);
        int32_t steps[engine::kMaxJoinedSharps] = {};
        EXPECT_EQ(c.pieces, engine::FindSharpPieceCount(0, group, steps));
        for (int32_t i = 1; i < c.pieces; i++)
            EXPECT_EQ(c.steps[size_t(i)] - c.steps[0], steps[i] - steps[0]) << "piece " << i;

        engine::SplitAllJoinedSharps();
        if (c.pieces == 0) {
            ASSERT_EQ(1, engine::GetPageComponentCount());
            EXPECT_EQ(group.width, engine::GetPageComponent(0).width);
            continue;
        }
        ASSERT_EQ(c.pieces, engine::GetPageComponentCount());
        // Each drawn sharp holds exactly one piece, centred within half a space.
        for (const enginetest::SyntheticBox& sharp : drawn) {
            int32_t matched = 0;
            for (int32_t i = 0; i < engine::GetPageComponentCount(); i++) {
                engine::ComponentBox b = engine::GetPageComponentBox(i);
                if (std::abs((b.x0 + b.x1) - (sharp.x0 + sharp.x1)) <= kSpacePixels &&
                    std::abs((b.y0 + b.y1) - (sharp.y0 + sharp.y1)) <= kSpacePixels)
                    matched++;
            }
            EXPECT_EQ(1, matched) << "sharp at column " << sharp.x0;
        }
    }
}

// The piece width must lie within 0.9 and 1.4 spaces: the same three sharps,
// read against staves whose space makes the pieces just inside or just outside.
// (A smaller space also narrows the step and residual tolerances, so the drawn
// sharps stop matching a little below 1.4 spaces already.)
TEST_F(SharpSplitTest, PieceWidthOutsideItsRangeLeavesTheGroupWhole) {
    struct Case {
        const char* name;
        double pieceSpaces;  // the piece width (20 pixels) in the stave's spaces
        int32_t pieces;
    };
    const Case cases[] = {
        {"0.91 spaces", 0.91, 3},
        {"0.89 spaces", 0.89, 0},
        {"1.3 spaces",  1.3,  3},
        {"1.41 spaces", 1.41, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadSharps({0, 3, -1}, kTouchingSpacing);
        ASSERT_EQ(1, engine::GetPageComponentCount());
        engine::StaveModel[0].space = int32_t(std::lround(20.0 / c.pieceSpaces * 1024));
        const engine::PageComponent group = engine::GetPageComponent(0);
        ASSERT_EQ(60, group.width);
        engine::UnpackComponentToBytes(engine::GetSharpWorkBuffers().image, group);
        int32_t steps[engine::kMaxJoinedSharps] = {};
        EXPECT_EQ(c.pieces, engine::FindSharpPieceCount(0, group, steps));
    }
}

// Space 20, top line at row 100, bottom line at row 180: 2.5 spaces above it and 1.5 below the bottom.
TEST_F(SharpSplitTest, SizeAndPlaceLimits) {
    struct Case {
        const char* name;
        int32_t top, height, width;
        bool candidate;
    };
    const Case cases[] = {
        {"within every limit",                             80,  100, 60,  true },
        {"299 wide",                                       80,  100, 299, true },
        {"300 wide",                                       80,  100, 300, false},
        {"area 39800",                                     80,  200, 199, true },
        {"area exactly 40000",                             80,  200, 200, false},
        {"narrower than two spaces",                       80,  100, 39,  false},
        {"lower than three and a half spaces",             80,  69,  60,  false},
        {"top more than 2.5 spaces above the top line",    49,  100, 60,  false},
        {"top 2.5 spaces above the top line",              50,  100, 60,  true },
        {"top 1.5 spaces below the bottom line",           210, 100, 60,  true },
        {"top more than 1.5 spaces below the bottom line", 211, 100, 60,  false},
    };
    LoadSharps({0}, kTouchingSpacing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.candidate, engine::IsJoinedSharpsCandidate(0, c.top, 300, c.height, c.width));
    }
}

// The pieces are appended while the list is full, so the list moves under the
// split; the group is still the one marked removed.
TEST_F(SharpSplitTest, SplitOfAGroupWhileTheListGrows) {
    LoadSharps({0, 3, -1}, kTouchingSpacing);
    ASSERT_EQ(1, engine::GetPageComponentCount());
    while (engine::GetPageComponentCount() < engine::kComponentListStep) engine::AddPageComponent(5, 5, 1, 1);
    engine::SplitJoinedSharps(0);
    ASSERT_EQ(engine::kComponentListStep + 3, engine::GetPageComponentCount());
    EXPECT_EQ(engine::kComponentRemoved, engine::GetPageComponent(0).state);
    for (int32_t i = engine::kComponentListStep; i < engine::GetPageComponentCount(); i++) {
        engine::PageComponent piece = engine::GetPageComponent(i);
        EXPECT_EQ(engine::kComponentLive, piece.state);
        EXPECT_GE(piece.left, 300);
        EXPECT_GT(piece.height, 3 * kSpacePixels);
    }
}

}  // namespace
