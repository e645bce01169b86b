// Stave-line removal: bare line pixels score low and go, pixels of strokes that
// cross a line score high and stay; on drawn pages stems, beams, bar lines and
// noteheads keep their pixels while the lines go, and nothing outside the
// probed bands changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/stavelineremoval.h"
#include "engine/symbols/stavemodel.h"
#include "syntheticpage.h"
#include "noprogress.h"

namespace {

using enginetest::SyntheticKind;
using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;
using enginetest::SyntheticSymbol;
using enginetest::TestPage;

bool PageBlack(int32_t x, int32_t y) {
    const engine::PageBitmap& p = engine::CurrentPage();
    return (p.rows[int64_t(y) * p.wordsPerRow + x / 32] >> (x % 32)) & 1u;
}

class StaveLineRemovalTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        engine::InitMathTables();
        engine::InitFeatureTables();
        savedThickness_ = engine::LineThickness;
    }
    void TearDown() override {
        engine::ReleaseStaveLineRemoval();
        engine::ClusterRelease();
        engine::ReleaseClusterHeap();
        engine::ReleaseStaveModel();
        engine::LineThickness = savedThickness_;
        EngineCoreTest::TearDown();
    }

private:
    int32_t savedThickness_ = 0;
};

// A bare line two rows thick (rows 30 and 31) crossed by a stem three columns
// wide, probed as the step probes it: three rows either way.
TEST_F(StaveLineRemovalTest, ProbesAndVoteEraseBareLineAndKeepTheStem) {
    struct Case {
        const char* name;
        int32_t lineThickness;  // x1024; 0 when none was measured
    };
    static const Case kCases[] = {
        {"measured thickness", 2048},
        {"no thickness",       0   },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestPage page(200, 60);
        page.FillRect(10, 30, 190, 32);
        page.FillRect(100, 10, 103, 50);
        page.Load();
        engine::BuildStaveWorkImage();
        EXPECT_EQ(engine::kWorkBlack, engine::StaveWorkByte(30, 50));
        EXPECT_EQ(engine::kWorkWhite, engine::StaveWorkByte(20, 50));
        for (int32_t x = 10; x < 190; x++)
            for (int32_t y : {30, 31}) engine::MeasureLineRunsAlongSlopes(y, x, 3, 31);
        for (int32_t y : {30, 31}) {
            EXPECT_LE(engine::StaveWorkByte(y, 50), 6) << "bare line, row " << y;
            EXPECT_GE(engine::StaveWorkByte(y, 101), 20) << "stem on the line, row " << y;
        }
        engine::LineThickness = c.lineThickness;
        engine::ApplyStaveGaussian();
        for (int32_t y = 10; y < 50; y++)
            for (int32_t x = 100; x < 103; x++)
                ASSERT_TRUE(PageBlack(x, y)) << "stem pixel " << x << ", " << y;
        for (int32_t x = 10; x < 190; x++) {
            if (x >= 96 && x < 107) continue;  // the stem's neighbourhood may stay
            ASSERT_FALSE(PageBlack(x, 30)) << "line pixel at column " << x;
            ASSERT_FALSE(PageBlack(x, 31)) << "line pixel at column " << x;
        }
        engine::ReleaseStaveLineRemoval();
        engine::ReleaseStaveLineRemoval();
        EXPECT_THROW(engine::StaveWorkByte(30, 50), engine::EngineFatalError);
    }
}

// The 8-connected pieces of the pixels of `mask` inside the box that are still
// black on the page.
int SurvivingPieces(const TestPage& mask, const enginetest::SyntheticBox& box) {
    const int w = box.x1 - box.x0, h = box.y1 - box.y0;
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    auto alive = [&](int x, int y) {
        return x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1 && mask.Get(x, y) && PageBlack(x, y);
    };
    int pieces = 0;
    for (int y0 = box.y0; y0 < box.y1; y0++)
        for (int x0 = box.x0; x0 < box.x1; x0++) {
            if (!alive(x0, y0) || seen[size_t(y0 - box.y0) * size_t(w) + size_t(x0 - box.x0)]) continue;
            pieces++;
            std::vector<std::pair<int, int>> stack{
                {x0, y0}
            };
            seen[size_t(y0 - box.y0) * size_t(w) + size_t(x0 - box.x0)] = 1;
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int nx = x + dx, ny = y + dy;
                        if (!alive(nx, ny) || seen[size_t(ny - box.y0) * size_t(w) + size_t(nx - box.x0)])
                            continue;
                        seen[size_t(ny - box.y0) * size_t(w) + size_t(nx - box.x0)] = 1;
                        stack.push_back({nx, ny});
                    }
            }
        }
    return pieces;
}

// On a page drawn with its lines, the lines go and the symbols stay: stems and
// bar lines through the lines, flat and slanted beams, filled and hollow heads
// on lines and in spaces. Where a symbol's outline runs along a line the vote
// cannot tell the two apart, so a symbol may lose pixels there, next to its
// outline, but never deep inside and never so many that it falls apart.
TEST_F(StaveLineRemovalTest, DrawnPagesLoseTheirLinesAndKeepTheirSymbols) {
    struct Case {
        const char* name;
        double space;
        int thickness;
        double slopeDegrees;
    };
    static const Case kCases[] = {
        {"space 20, lines of 2",         20, 2, 0  },
        {"space 12, lines of 1",         12, 1, 0  },
        {"space 20, lines of 2, skewed", 20, 2, 0.4},
        {"space 24, lines of 3",         24, 3, 0  },
        {"space 16, lines of 3",         16, 3, 0  },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SyntheticPageLayout layout;
        layout.width = 1000;
        layout.height = int(18 * c.space) + 120;
        SyntheticStave stave;
        stave.top = 6 * c.space;
        stave.space = c.space;
        stave.thickness = c.thickness;
        stave.slopeDegrees = c.slopeDegrees;
        layout.staves = {stave, stave};
        layout.staves[1].top += 9 * c.space;
        auto at = [&](double spaces) { return 50 + int(spaces * c.space); };
        const int beam = int(6 * c.space), stem = int(4 * c.space);
        for (int s = 0; s < 2; s++) {
            std::vector<SyntheticSymbol> symbols = {
                {SyntheticKind::Stem,       s, at(2),  -3, 0,    0               },
                {SyntheticKind::FilledHead, s, at(4),  1,  0,    0               }, // in a space
                {SyntheticKind::FilledHead, s, at(6),  4,  0,    0               }, // on a line
                {SyntheticKind::HollowHead, s, at(8),  3,  0,    0               },
                {SyntheticKind::HollowHead, s, at(10), 6,  0,    0               },
                {SyntheticKind::BarLine,    s, at(12), 0,  0,    0               },
                {SyntheticKind::Beam,       s, at(14), 1,  beam, 0               }, // resting on a line
                {SyntheticKind::Beam,       s, at(14), 5,  beam, 0               }, // a line through it
                {SyntheticKind::Beam,       s, at(22), 0,  beam, int(2 * c.space)}, // slanted
                {SyntheticKind::Stem,       s, at(22), 0,  stem, 0               },
                {SyntheticKind::Stem,       s, at(28), 2,  stem, 0               },
            };
            layout.symbols.insert(layout.symbols.end(), symbols.begin(), symbols.end());
        }
        TestPage page(1, 1), symbolsOnly(1, 1);
        enginetest::DrawSyntheticPage(layout, &page);
        SyntheticPageLayout bare = layout;
        for (SyntheticStave& s : bare.staves)
            s.gaps = {
                {0, layout.width}
            };
        const enginetest::SyntheticTruth truth = enginetest::DrawSyntheticPage(bare, &symbolsOnly);

        page.Load();
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
        ASSERT_EQ(2, engine::StaveCount);
        engine::RemoveStaveLines();

        auto symbolAt = [&](int x, int y) {
            return symbolsOnly.Get(std::clamp(x, 0, page.width - 1), std::clamp(y, 0, page.height - 1));
        };
        int linePixels = 0, lineLeft = 0, lostDeep = 0;
        for (int32_t y = 0; y < page.height; y++)
            for (int32_t x = 0; x < page.width; x++) {
                bool before = page.Get(x, y), after = PageBlack(x, y);
                ASSERT_FALSE(after && !before) << "ink appeared at " << x << ", " << y;
                if (symbolsOnly.Get(x, y)) {
                    // Deep inside: every pixel within two is the symbol's too.
                    bool deep = true;
                    for (int dy = -2; dy <= 2 && deep; dy++)
                        for (int dx = -2; dx <= 2 && deep; dx++) deep = symbolAt(x + dx, y + dy);
                    if (deep && !after) lostDeep++;
                    continue;
                }
                if (!before) continue;
                linePixels++;
                bool nearSymbol = false;  // what stays of the lines touches a symbol
                for (int dy = -3; dy <= 3 && !nearSymbol; dy++)
                    for (int dx = -3; dx <= 3 && !nearSymbol; dx++) nearSymbol = symbolAt(x + dx, y + dy);
                if (after && !nearSymbol) lineLeft++;
            }
        EXPECT_EQ(0, lostDeep) << "pixels erased deep inside symbols";
        EXPECT_GT(linePixels, 2 * 5 * 800 * c.thickness);
        EXPECT_EQ(0, lineLeft) << "line pixels left away from any symbol";
        for (size_t i = 0; i < truth.objects.size(); i++) {
            const enginetest::SyntheticBox& b = truth.objects[i];
            SCOPED_TRACE("symbol " + std::to_string(i) + " at " + std::to_string(b.x0) + ", " +
                         std::to_string(b.y0));
            int drawn = 0, kept = 0;
            for (int y = b.y0; y < b.y1; y++)
                for (int x = b.x0; x < b.x1; x++) {
                    drawn += symbolsOnly.Get(x, y);
                    kept += symbolsOnly.Get(x, y) && PageBlack(x, y);
                }
            EXPECT_GE(kept * 4, drawn * 3);
            EXPECT_EQ(1, SurvivingPieces(symbolsOnly, b)) << "the symbol fell apart";
        }
        engine::ReleaseStaveModel();
        engine::ClusterRelease();
        engine::ReleaseVerticalRuns();
    }
}

// Noise and specks away from the lines are outside the probed bands and stay.
TEST_F(StaveLineRemovalTest, InkOutsideTheBandsIsUntouched) {
    SyntheticPageLayout layout;
    layout.height = 300;
    layout.staves = {SyntheticStave{}};
    layout.staves[0].top = 120;
    layout.speckles = 400;
    layout.seed = 7;
    TestPage page(1, 1);
    enginetest::DrawSyntheticPage(layout, &page);
    page.Load();
    ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
    ASSERT_EQ(1, engine::StaveCount);
    const engine::StaveModelRecord& r = engine::StaveModel[0];
    const int32_t reach = (r.thicknessTolerance + r.space / 20 + r.lineThickness / 2) / 1024 + 1;
    engine::RemoveStaveLines();
    int changed = 0;
    for (int32_t y = 0; y < page.height; y++)
        for (int32_t x = 0; x < page.width; x++) {
            if (page.Get(x, y) == PageBlack(x, y)) continue;
            changed++;
            bool inBand = false;
            for (int32_t k = 0; k < 5 && !inBand; k++)
                inBand = x >= r.firstColumn && x < r.endColumn &&
                         std::abs(y - engine::StaveLineRowX1024(0, k, x) / 1024) <= reach;
            ASSERT_TRUE(inBand) << "changed outside the bands at " << x << ", " << y;
        }
    EXPECT_GT(changed, 5 * 800 * 2);
}

}  // namespace
