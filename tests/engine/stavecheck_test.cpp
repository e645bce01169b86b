// The stave check: conflicts between candidates, the dominant space and the
// pruning of implausible staves.
#include "engine/symbols/stavecheck.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/symbols/stavemodel.h"
#include "syntheticpage.h"

namespace {

using enginetest::SyntheticPageLayout;
using enginetest::SyntheticStave;

class StaveCheckTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        // The checks measure in spaces, so a dominant space of 20 pixels turns a limit of 25
        // spaces into 500 columns. Both values are globals and are set again for each test, since
        // a test may change them.
        engine::DominantSpace = 20 * 1024;
        engine::PageSkew = 0;
    }
    void TearDown() override {
        engine::ReleaseStaveModel();
        EngineCoreTest::TearDown();
    }
    // Draws the page and returns, per layout stave, whether ink was drawn for it.
    void Draw(const SyntheticPageLayout& layout) {
        enginetest::DrawSyntheticPage(layout, &page_);
        page_.Load();
    }
    // A model stave with straight lines: line k at top + k x space.
    static int32_t AddStave(int32_t lines, double top, double space, int32_t first, int32_t end,
                            int32_t width) {
        // Rows are written for every column of the page, also outside first and end. The row is
        // top itself, without half a line thickness added, so StaveLineY later gives back exactly
        // the top a test passed in.
        engine::StaveModelRecord* r = engine::PrepareStaveRecord(engine::StaveCount, lines, width);
        r->space = int32_t(space * 1024);
        r->lineThickness = 2048;
        r->thicknessTolerance = 1024;
        r->firstColumn = first;
        r->endColumn = end;
        for (int32_t k = 0; k < lines; k++)
            for (int32_t x = 0; x < width; x++) r->lineRows[k][x] = int32_t((top + k * space) * 1024);
        return engine::StaveCount++;
    }
    enginetest::TestPage page_{1, 1};
};

TEST_F(StaveCheckTest, ConflictsKeepTheBetterStave) {
    struct Stave {
        int32_t lines;
        double top;
        int32_t first, end;
        bool inked;
    };
    struct Case {
        const char* name;
        std::vector<Stave> staves;
        std::vector<double> keptTops;
        int32_t firstKeptLines;
    };
    // Five lines of space 20 starting at 100 end at 180. A stave at 200 is one space below and
    // conflicts, one at 220 is two spaces below and does not. In the last case 499 columns are one
    // short of 25 * 20 = 500, and ink does not save the stave.
    const Case kCases[] = {
        {"overlapping, equal quality: the upper goes",
         {{5, 110, 0, 600, false}, {5, 100, 0, 600, false}},
         {110},
         5                                                                                                                    },
        {"overlapping: the inked one stays",                 {{5, 100, 0, 600, true}, {5, 110, 0, 600, false}},  {100},      5},
        {"side by side, same lines: both stay",
         {{5, 100, 0, 600, false}, {5, 100, 700, 1300, false}},
         {100, 100},
         5                                                                                                                    },
        {"side by side, other line counts: the weaker goes",
         {{5, 100, 0, 600, false}, {4, 100, 700, 1300, true}},
         {100},
         4                                                                                                                    },
        {"one space apart: the upper goes",                  {{5, 100, 0, 600, false}, {5, 200, 0, 600, false}}, {200},      5},
        {"two spaces apart: both stay",                      {{5, 100, 0, 600, false}, {5, 220, 0, 600, false}}, {100, 220}, 5},
        {"narrower than 25 spaces",                          {{5, 100, 0, 499, true}},                           {},         0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SyntheticPageLayout layout;
        layout.width = 1400;
        layout.height = 400;
        // Only inked staves are drawn, but all of them enter the model below. Staves with equal
        // line counts and widths thus differ in quality by their ink alone.
        for (const Stave& s : c.staves)
            if (s.inked) layout.staves.push_back({s.lines, s.top, 20, 2, s.first, s.end, 0, 0, {}});
        Draw(layout);
        for (const Stave& s : c.staves) AddStave(s.lines, s.top, 20, s.first, s.end, layout.width);
        engine::SortAndMergeStaves();
        // This must stop the test on a mismatch, because the loop below indexes keptTops by stave
        // and would read past its end if too many staves were left.
        ASSERT_EQ(int32_t(c.keptTops.size()), engine::StaveCount);
        for (int32_t s = 0; s < engine::StaveCount; s++)
            EXPECT_EQ(c.keptTops[size_t(s)], engine::StaveLineY(s, 0, engine::StaveFirstX(s)));
        if (engine::StaveCount > 0) {
            EXPECT_EQ(c.firstKeptLines, engine::StaveLineCount(0));
        }
        // The next case needs the stave count back at zero, as AddStave appends at that index, and
        // a page and runs of its own.
        engine::ReleaseStaveModel();
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
}

// Engraved staves narrower than 25 spaces are dropped; while short (hand-ruled)
// staves are allowed, only those narrower than 12.
TEST_F(StaveCheckTest, ShortStavesStayOnlyWhileAllowed) {
    struct Case {
        const char* name;
        bool shortAllowed;
        int32_t end;  // the stave runs from column 0, space 20
        int32_t kept;
    };
    // Both limits are inclusive: 500 / 20 = 25 and 240 / 20 = 12 are kept, and one column less
    // drops the stave.
    const Case kCases[] = {
        {"25 spaces, engraved",         false, 500, 1},
        {"24.95 spaces, engraved",      false, 499, 0},
        {"24.95 spaces, short allowed", true,  499, 1},
        {"12 spaces, short allowed",    true,  240, 1},
        {"11.95 spaces, short allowed", true,  239, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SyntheticPageLayout layout;
        layout.width = 600;
        layout.height = 300;
        layout.staves.push_back({5, 100, 20, 2, 0, c.end, 0, 0, {}});
        Draw(layout);
        AddStave(5, 100, 20, 0, c.end, layout.width);
        // The flag is set anew in each case, because ReleaseStaveModel at the end of the loop
        // clears it, and before the merge, which applies the width limit.
        engine::ShortStavesAllowed = c.shortAllowed;
        engine::SortAndMergeStaves();
        EXPECT_EQ(c.kept, engine::StaveCount);
        engine::ReleaseStaveModel();
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
}

TEST_F(StaveCheckTest, DominantSpaceFollowsTheStrongestPeak) {
    struct Group {
        int32_t lines, count;
        double space;
    };
    struct Case {
        const char* name;
        std::vector<Group> groups;
        double low, high;  // pixels
    };
    // The prior of 25 is not the DominantSpace of 20 from SetUp, so the first two cases also show
    // that the estimate does not return that global. In the last case the expected 16 lies a third
    // of the way from 12 to 24.
    const Case kCases[] = {
        {"no staves: the prior",                               {},                       25,   25  },
        {"single lines count for nothing",                     {{1, 4, 12}},             25,   25  },
        {"five staves of space 20",                            {{5, 5, 20}},             19.9, 20.1},
        {"5-line staves outweigh 6-line ones",                 {{5, 3, 20}, {6, 3, 30}}, 19.5, 20.5},
        {"equal peaks: nearer the first, pulled to the wider", {{5, 3, 12}, {5, 3, 24}}, 15.5, 16.5},
    };
    SyntheticPageLayout layout;
    Draw(layout);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The staves of a case all lie on top of each other. That does no harm, as the conflict
        // check is not run here and only line count, number and space vary.
        for (const Group& g : c.groups)
            for (int32_t i = 0; i < g.count; i++) AddStave(g.lines, 10, g.space, 0, 100, layout.width);
        double d = engine::DominantStaveSpace() / 1024.0;
        EXPECT_GE(d, c.low);
        EXPECT_LE(d, c.high);
        engine::ReleaseStaveModel();
    }
}

TEST_F(StaveCheckTest, FewLineStavesNeedAlignedNeighbours) {
    struct Case {
        const char* name;
        int32_t lineFirst;  // the single line's first column; the 5-line stave spans 100 .. 700
        int32_t staves;
    };
    const Case kCases[] = {
        {"aligned with the stave", 100, 2},
        {"shifted by 100 columns", 200, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SyntheticPageLayout layout;
        layout.width = 1000;
        layout.height = 300;
        // Both staves are drawn and modelled with the same width of 600 columns, so a missing line
        // or a short width cannot explain the result. Only the shift of the single line's columns
        // differs between the cases.
        layout.staves.push_back({5, 50, 20, 2, 100, 700, 0, 0, {}});
        layout.staves.push_back({1, 200, 20, 2, c.lineFirst, c.lineFirst + 600, 0, 0, {}});
        Draw(layout);
        AddStave(5, 50, 20, 100, 700, layout.width);
        AddStave(1, 200, 20, c.lineFirst, c.lineFirst + 600, layout.width);
        engine::PruneStaves();
        ASSERT_EQ(c.staves, engine::StaveCount);
        EXPECT_EQ(5, engine::StaveLineCount(0));
        if (c.staves == 2) {
            EXPECT_EQ(1, engine::StaveModel[1].alignedStaves);
        }
        engine::ReleaseStaveModel();
        engine::ReleaseVerticalRuns();
        engine::ReleasePageBitmap();
    }
}

TEST_F(StaveCheckTest, PatchyStavesGoAndAtMost65Stay) {
    SyntheticPageLayout layout;
    layout.width = 200;
    layout.height = 2200;
    for (int32_t s = 0; s < 70; s++) layout.staves.push_back({5, 20.0 + 30 * s, 4, 1, 20, 170, 0, 0, {}});
    // The gap takes 40 of the 150 columns, which leaves 110 / 150, about 73 percent, just under
    // the three quarters a line needs.
    layout.staves[3].gaps = {
        {20, 60}
    };  // a line on less than three quarters of the columns
    Draw(layout);
    // The staves here have a space of 4 pixels, so the 20 from SetUp has to be replaced before
    // pruning.
    engine::DominantSpace = 4 * 1024;
    for (int32_t s = 0; s < 70; s++) AddStave(5, 20.0 + 30 * s, 4, 20, 170, layout.width);
    engine::PruneStaves();
    // Of the 70 staves one is patchy, and 69 remain for the limit of 65. If the limit were applied
    // first, the patchy stave would use up a place and only 64 would be left.
    ASSERT_EQ(engine::kMaxKeptStaves, engine::StaveCount);
    EXPECT_EQ(20, engine::StaveLineY(0, 0, 50));
    // From index 3 on, each kept stave is the one drawn a place later: index 3 holds stave 4 at
    // row 140, and index 64 holds stave 65 at row 1970.
    EXPECT_EQ(20 + 30 * 4, engine::StaveLineY(3, 0, 50)) << "the patchy stave is gone";
    EXPECT_EQ(20 + 30 * 65, engine::StaveLineY(64, 0, 50)) << "the first 65 of the rest";
}

}  // namespace
