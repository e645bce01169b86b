// The staff finder from column hits to checked staves, on drawn pages: lines
// within a pixel of the drawn ones, ends where the ink ends, merges and drops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/runs.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/stavechains.h"
#include "engine/symbols/stavecheck.h"
#include "engine/symbols/staverefine.h"
#include "engine/symbols/stavethickness.h"
#include "engine/symbols/stavetrace.h"
#include "syntheticpage.h"

namespace {

using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;
using enginetest::SyntheticTruth;

// The stages of stave location in their order: wide patterns first, so that the
// searches for fewer lines know them.
engine::EngineErrorToken LocateStaves() {
    // These two are EXPECT rather than ASSERT because gtest's ASSERT macros return without a
    // value, which a function that returns a token cannot do. A failure here is recorded and the
    // stages below still run.
    EXPECT_EQ(nullptr, engine::CountVerticalRuns(nullptr));
    EXPECT_EQ(0, engine::ClusterRunChains(nullptr));
    for (int32_t n : {5, 6}) {
        engine::FindStavesWithLines(n);
        engine::TraceStaves(n);
        engine::RefineStaves(n);
    }
    // The dominant space is read once the 5- and 6-line passes are through, so it is in place
    // before the merge and before the searches for four lines and fewer.
    engine::EarlySpace = engine::DominantStaveSpace();
    engine::SortAndMergeStaves();
    for (int32_t n : {4, 3, 2, 1}) {
        engine::FindStavesWithLines(n);
        engine::TraceStaves(n);
        engine::RefineStaves(n);
    }
    // The token is null when the check passes; on a page without staves it is a short text, which
    // the last test compares.
    return engine::CheckStaves();
}

class StaveFinderTest : public enginetest::EngineCoreTest {
protected:
    void TearDown() override {
        engine::ClusterRelease();
        engine::ReleaseStaveModel();
        EngineCoreTest::TearDown();
    }
    SyntheticTruth Draw(const SyntheticPageLayout& layout) {
        SyntheticTruth truth = enginetest::DrawSyntheticPage(layout, &page_);
        page_.Load();
        return truth;
    }
    // The engine keeps its staves, runs and page in globals, and TearDown runs only once per test.
    // A test that loops over cases must therefore call this at the end of each pass, or the next
    // page would meet the model of the last one.
    void Reset() {
        engine::ClusterRelease();
        engine::ReleaseStaveModel();
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
    enginetest::TestPage page_{1, 1};
};

// Every column of the found stave where the drawn line has ink lies within a
// pixel of it; the found extent covers the drawn one but for a few columns.
void ExpectStaveOnTruth(int32_t stave, const SyntheticStave& drawn,
                        const std::vector<std::vector<double>>& truth, int32_t endSlack) {
    SCOPED_TRACE("stave " + std::to_string(stave));
    // The loops below ask the engine for line k up to the drawn count, so a different count has to
    // stop here. ASSERT leaves only this function; the caller goes on to its next stave.
    ASSERT_EQ(drawn.lines, engine::StaveLineCount(stave));
    int32_t first = engine::StaveFirstX(stave), end = engine::StaveEndX(stave);
    EXPECT_NEAR(drawn.x0, first, endSlack);
    EXPECT_NEAR(drawn.x1, end, endSlack);
    EXPECT_NEAR(drawn.space, engine::StaveSpace(stave) / 1024.0, 0.5);
    int32_t worstColumn = -1;
    double worst = 0;
    for (int k = 0; k < drawn.lines; k++) {
        for (int32_t x = first; x < end; x++) {
            // The truth is indexed by page column and is negative where the line has no ink.
            // Columns inside a drawn gap, such as 200 to 211, or past the drawn ends are thus left
            // out of the comparison.
            double want = truth[size_t(k)][size_t(x)];
            if (want < 0) continue;
            double off = std::fabs(engine::StaveLineRowX1024(stave, k, x) / 1024.0 - want);
            // Only the largest distance is kept, so a misplaced stave gives one failure naming its
            // worst column instead of one for each pixel.
            if (off > worst) {
                worst = off;
                worstColumn = x;
            }
        }
    }
    EXPECT_LE(worst, 1.0) << "worst at column " << worstColumn;
}

TEST_F(StaveFinderTest, FindsStavesOnTheirDrawnLines) {
    struct Case {
        const char* name;
        std::vector<SyntheticStave> staves;
        int height;
        int32_t endSlack;  // columns; a bent stave's model drifts off its ends
    };
    // Five lines, two rows thick, from column 50 up to but not including 950. The 6-line and
    // single-line cases spell out the same fields in the same order.
    auto five = [](double top, double space, double degrees, double curvature) {
        return SyntheticStave{5, top, space, 2, 50, 950, degrees, curvature, {}};
    };
    // With top 60 and space 20 the lines lie at rows 60, 80, 100, 120 and 140, so a next stave at
    // 220 leaves 80 rows between them. A new case needs a height that takes in its last line.
    const Case kCases[] = {
        {"three straight 5-line staves",
         {five(60, 20, 0, 0), five(220, 20, 0, 0), five(380, 20, 0, 0)},
         520,                                                                                                          4},
        {"sloped by a degree",           {five(60, 18, 1, 0), five(220, 18, 1, 0)},                               420, 6},
        {"bent by four rows",            {five(60, 20, 0, 4), five(240, 20, 0, -4)},                              400, 8},
        {"broken by gaps",
         {{5, 60, 20, 2, 50, 950, 0, 0, {{200, 212}, {500, 510}}},
          {5, 220, 20, 2, 50, 950, 0, 0, {{700, 712}}}},
         380,                                                                                                          4},
        {"two sizes",                    {five(60, 12, 0, 0), five(200, 22, 0, 0), five(360, 12, 0, 0)},          480, 4},
        {"6-line tablature",             {{6, 60, 16, 2, 50, 950, 0, 0, {}}, {6, 220, 16, 2, 50, 950, 0, 0, {}}}, 380, 4},
        {"single lines",                 {{1, 80, 20, 2, 50, 950, 0, 0, {}}, {1, 200, 20, 2, 50, 950, 0, 0, {}}}, 300, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SyntheticPageLayout layout;
        layout.width = 1000;
        layout.height = c.height;
        layout.staves = c.staves;
        SyntheticTruth truth = Draw(layout);
        ASSERT_EQ(nullptr, LocateStaves());
        // Found stave s is compared with drawn stave s, so each case must list its staves from top
        // to bottom, and the counts must agree before the loop indexes both.
        ASSERT_EQ(int32_t(c.staves.size()), engine::StaveCount);
        for (size_t s = 0; s < c.staves.size(); s++)
            ExpectStaveOnTruth(int32_t(s), c.staves[s], truth.lineCentres[s], c.endSlack);
        Reset();
    }
}

TEST_F(StaveFinderTest, StavesSideBySideStayApartUnlessTheGapIsShort) {
    struct Case {
        const char* name;
        int gap;  // columns between the two halves
        int32_t staves;
    };
    const Case kCases[] = {
        {"a gap of 12 columns is bridged", 12,  1},
        {"a gap of 100 columns is not",    100, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SyntheticPageLayout layout;
        layout.width = 1600;
        layout.height = 200;
        int middle = 800;
        // The gap is split around column 800: 12 gives ends at 794 and 806, 100 gives 750 and 850.
        // The (gap + 1) / 2 on the right keeps odd gaps exact, so 5 would give 798 and 803.
        layout.staves.push_back({5, 60, 20, 2, 50, middle - c.gap / 2, 0, 0, {}});
        layout.staves.push_back({5, 60, 20, 2, middle + (c.gap + 1) / 2, 1550, 0, 0, {}});
        Draw(layout);
        ASSERT_EQ(nullptr, LocateStaves());
        EXPECT_EQ(c.staves, engine::StaveCount);
        EXPECT_NEAR(50, engine::StaveFirstX(0), 4);
        // The last index is 0 when the halves were bridged and 1 when they stayed apart, so the
        // same check reads the right-hand end in both cases.
        EXPECT_NEAR(1550, engine::StaveEndX(engine::StaveCount - 1), 4);
        Reset();
    }
}

TEST_F(StaveFinderTest, AnEmptyPageHasNoStaves) {
    SyntheticPageLayout layout;
    layout.speckles = 40;
    Draw(layout);
    // The run count and the clustering inside LocateStaves must still succeed on a page of specks;
    // only the final check may refuse it.
    EXPECT_STREQ("Xnostaves", LocateStaves());
    EXPECT_EQ(0, engine::StaveCount);
}

}  // namespace
