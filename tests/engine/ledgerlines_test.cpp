// Ledger lines above and below 5-line staves: found where drawn, followed out
// in stacks to six lines, never around other staves, never from short strokes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/assembly/pointindex.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/hooks.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/stavemodel.h"
#include "syntheticpage.h"
#include "noprogress.h"

namespace {

using enginetest::SyntheticKind;
using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;
using enginetest::SyntheticSymbol;

// Checks the ledger line search on synthetic pages whose true positions follow from the layout. A
// layout is drawn into page_ and loaded, the staves are located, and only then does the detection
// run; it takes no arguments and works on what those steps left in the engine. Results are read
// back by index from the same engine state, so a test that goes through several pages must release
// it between them.
class LedgerLineTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        engine::InitMathTables();
        engine::InitFeatureTables();
    }
    void TearDown() override {
        engine::ReleaseLedgerLines();
        engine::ReleasePointIndex();
        engine::ClusterRelease();
        engine::ReleaseClusterHeap();
        engine::ReleaseStaveModel();
        EngineCoreTest::TearDown();
    }
    // Draws the page, locates its staves and detects the ledger lines.
    void Detect(const SyntheticPageLayout& layout) {
        enginetest::DrawSyntheticPage(layout, &page_);
        page_.Load();
        // The ASSERT macros return from the enclosing function, so Detect must stay void; a
        // failure here skips the detection.
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
        ASSERT_EQ(int32_t(layout.staves.size()), engine::StaveCount);
        engine::DetectLedgerLines();
    }
    // gtest runs SetUp and TearDown once per test, so a loop over cases calls this after each
    // page. The vertical runs and the bitmap go too, since the next Detect loads a new page; the
    // cluster heap is left to TearDown.
    void Reset() {
        engine::ReleaseLedgerLines();
        engine::ReleasePointIndex();
        engine::ClusterRelease();
        engine::ReleaseStaveModel();
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
    // Sorted, so the expected lists can be written in ascending order whatever order the lines
    // were found in.
    std::vector<int32_t> Positions() const {
        std::vector<int32_t> p;
        for (int32_t i = 0; i < engine::LedgerLineCount(); i++) p.push_back(engine::LedgerLineAt(i).position);
        std::sort(p.begin(), p.end());
        return p;
    }
    enginetest::TestPage page_{1, 1};
};

SyntheticPageLayout OneStave(int lines = 5) {
    SyntheticPageLayout layout;
    layout.width = 1000;
    layout.height = 520;
    // With the top line at row 200 and a space of 20, a 5-line stave has its middle line at row
    // 240 and its bottom line at 280.
    layout.staves = {
        {lines, 200, 20, 2, 60, 940, 0, 0, {}}
    };
    return layout;
}

// Ledger steps count half spaces down from the top line; a 5-line stave's
// bottom line is step 8, and the engine's positions count from the middle line.
SyntheticSymbol Ledger(int column, int step, int length = 0) {
    return {SyntheticKind::LedgerLine, 0, column, step, length, 0};
}

TEST_F(LedgerLineTest, StacksAboveAndBelowAreFollowedOutToSixLines) {
    struct Case {
        const char* name;
        std::vector<SyntheticSymbol> symbols;
        std::vector<int32_t> positions;
    };
    // A position is the step less 4, so step -2 gives -6 and step 10 gives 6. The sixth line above
    // is at step -12, position -16; the one at step -14 must be missing. In the gap case step 12
    // is blank, so the line at step 14 is not reached.
    const Case kCases[] = {
        {"one above, one below",                     {Ledger(300, -2), Ledger(600, 10)},                  {-6, 6}   },
        {"three below",                              {Ledger(400, 10), Ledger(400, 12), Ledger(400, 14)}, {6, 8, 10}},
        {"seven above: the seventh is beyond reach",
         {Ledger(500, -2), Ledger(500, -4), Ledger(500, -6), Ledger(500, -8), Ledger(500, -10),
          Ledger(500, -12), Ledger(500, -14)},
         {-16, -14, -12, -10, -8, -6}                                                                               },
        {"a gap in the stack stops the search",      {Ledger(700, 10), Ledger(700, 14)},                  {6}       },
        {"a stroke shorter than a space",            {Ledger(300, -2, 14)},                               {}        },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SyntheticPageLayout layout = OneStave();
        layout.symbols = c.symbols;
        Detect(layout);
        EXPECT_EQ(c.positions, Positions());
        for (int32_t i = 0; i < engine::LedgerLineCount(); i++) {
            const engine::LedgerLineObject& line = engine::LedgerLineAt(i);
            EXPECT_EQ(engine::kLedgerScore, line.score);
            EXPECT_EQ(0, line.stave);
            // The drawn line's centre row, from the stave's middle line.
            int32_t drawnRow = 200 + 40 + line.position * 10;
            // Position -6 gives 240 - 60 = row 180. Rows are whole numbers, so the tolerance
            // accepts one row off but not two.
            EXPECT_NEAR(drawnRow, line.row, 1.5) << "position " << line.position;
        }
        Reset();
    }
}

TEST_F(LedgerLineTest, TheExtentIsTheDrawnLine) {
    SyntheticPageLayout layout = OneStave();
    layout.symbols = {Ledger(300, -2, 30)};
    Detect(layout);
    ASSERT_EQ(1, engine::LedgerLineCount());
    EXPECT_NEAR(300, engine::GetLedgerLeftX(0), 1);
    EXPECT_NEAR(330, engine::GetLedgerRightX(0), 1);
    EXPECT_THROW(engine::GetLedgerLeftX(1), engine::EngineFatalError);
}

TEST_F(LedgerLineTest, OnlyFiveLineStavesAreSearched) {
    SyntheticPageLayout layout = OneStave(6);
    // Six lines put the bottom line at step 10, so step 12 is one space below it, just as step -2
    // is one space above the top.
    layout.symbols = {Ledger(300, -2), Ledger(600, 12)};
    Detect(layout);
    EXPECT_EQ(0, engine::LedgerLineCount());
}

TEST_F(LedgerLineTest, ErasingALedgerLineKeepsTheStemThroughIt) {
    SyntheticPageLayout layout = OneStave();
    layout.symbols = {Ledger(300, -2, 30)};
    enginetest::DrawSyntheticPage(layout, &page_);
    // Detect does not fit here, because the stem has to be added after the page is drawn and
    // before it is loaded. It crosses the ledger line at row 180.
    page_.FillRect(310, 150, 312, 200);  // a stem crossing the ledger line
    page_.Load();
    ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
    engine::DetectLedgerLines();
    ASSERT_EQ(1, engine::LedgerLineCount());
    const int32_t row = engine::LedgerLineAt(0).row;
    engine::EraseLedgerLine(0);
    // Column ranges exclude their end: the line is checked on both sides of the stem, then the
    // stem's own columns 310 and 311.
    EXPECT_EQ(0, engine::CountRowBlack(row, 300, 310));
    EXPECT_EQ(0, engine::CountRowBlack(row, 312, 330));
    EXPECT_EQ(2, engine::CountRowBlack(row, 310, 312)) << "the stem stays whole";
}

}  // namespace
