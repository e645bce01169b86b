// The page pipeline's driver: its progress through the caller's scale, its
// cancel polls, the page skew it takes from the staves, and a clean next page
// after a cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/hooks.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/stavemodel.h"
#include "enginetesting.h"
#include "syntheticpage.h"
#include "noprogress.h"

namespace {

using enginetest::SyntheticKind;
using enginetest::SyntheticPageLayout;

struct PipelineLog {
    std::vector<int> progress;
    int polls = 0;
    int cancelAtPoll = -1;
};
PipelineLog gPipeline;

void InstallPipelineHooks(int cancelAtPoll) {
    gPipeline = {};
    gPipeline.cancelAtPoll = cancelAtPoll;
    engine::EngineHooks hooks;
    hooks.reportProgress = [](int percent) { gPipeline.progress.push_back(percent); };
    hooks.pollAbort = [] {
        ++gPipeline.polls;
        return gPipeline.cancelAtPoll >= 0 && gPipeline.polls >= gPipeline.cancelAtPoll;
    };
    engine::SetEngineHooks(hooks);
}

class RecognisePageTest : public enginetesting::EngineTest {
protected:
    // One started engine with a page whose staves are located.
    void StartPage(double slopeDegrees = 0) {
        ASSERT_EQ(0, engine::EngineInit());
        SyntheticPageLayout layout;
        layout.width = 1000;
        layout.height = 500;
        layout.staves = {
            {5, 100, 20, 2, 60, 940, slopeDegrees, 0, {}},
            {5, 300, 20, 2, 60, 800, slopeDegrees, 0, {}}
        };
        layout.symbols = {
            {SyntheticKind::LedgerLine, 0, 300, -2, 0, 0}
        };
        enginetest::DrawSyntheticPage(layout, &page_);
        page_.Load();
        InstallPipelineHooks(-1);
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
        ASSERT_EQ(2, engine::StaveCount);
    }
    enginetest::TestPage page_{1, 1};
};

// The bar moves forward in several steps and ends full; the caller's scale
// maps every step, truncated, so the page reader's 0.8 ends at 80.
TEST_F(RecognisePageTest, ReportsItsProgressThroughTheScale) {
    StartPage();
    InstallPipelineHooks(-1);
    ASSERT_EQ(0, engine::RecognisePage(1.0f));
    const std::vector<int> full = gPipeline.progress;
    EXPECT_EQ(1, engine::LedgerLineCount()) << "the ledger stage ran";
    engine::EngineRelease();
    ASSERT_GE(full.size(), 5u);
    EXPECT_GT(full.front(), 0);
    EXPECT_EQ(100, full.back());
    for (size_t i = 1; i < full.size(); i++) EXPECT_LT(full[i - 1], full[i]) << "step " << i;

    StartPage();
    InstallPipelineHooks(-1);
    ASSERT_EQ(0, engine::RecognisePage(0.8f));
    std::vector<int> scaled;
    for (int p : full) scaled.push_back(int(std::trunc(0.8f * float(p))));
    EXPECT_EQ(scaled, gPipeline.progress);
    EXPECT_EQ(80, gPipeline.progress.back());
}

// A cancel at any poll answers 1 at once; after the release the next page is
// recognised in full, also when the cancel came while the page bitmap was saved.
TEST_F(RecognisePageTest, ACancelAtAnyPollAnswersOneAndTheNextPageStartsClean) {
    StartPage();
    InstallPipelineHooks(-1);
    ASSERT_EQ(0, engine::RecognisePage(1.0f));
    const int totalPolls = gPipeline.polls;
    ASSERT_GT(totalPolls, 25);
    engine::EngineRelease();
    for (int at = 1; at <= totalPolls; at++) {
        SCOPED_TRACE("cancel at poll " + std::to_string(at));
        StartPage();
        InstallPipelineHooks(at);
        EXPECT_EQ(1, engine::RecognisePage(1.0f));
        EXPECT_EQ(at, gPipeline.polls) << "no poll after the cancel";
        EXPECT_NE(100, gPipeline.progress.empty() ? 0 : gPipeline.progress.back());
        engine::EngineRelease();
    }
    StartPage();
    InstallPipelineHooks(-1);
    EXPECT_EQ(0, engine::RecognisePage(1.0f));
    EXPECT_EQ(100, gPipeline.progress.back());
}

// The page skew becomes the staves' slopes weighted by their widths.
TEST_F(RecognisePageTest, PageSkewIsTheStavesSlopesWeightedByWidth) {
    StartPage(0.5);
    double weighted = 0, total = 0;
    for (int32_t s = 0; s < engine::StaveCount; s++) {
        double e = engine::StaveEndX(s) - engine::StaveFirstX(s);
        weighted += engine::StaveModel[s].slope * e;
        total += e;
    }
    engine::PageSkew = 0;
    ASSERT_EQ(0, engine::RecognisePage(1.0f));
    EXPECT_EQ(int32_t(std::lround(weighted / total)), engine::PageSkew);
    EXPECT_NEAR(std::tan(0.5 * 3.14159265 / 180) * 1024, engine::PageSkew, 2);
}

}  // namespace
