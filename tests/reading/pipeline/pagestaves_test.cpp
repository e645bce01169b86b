// Engine staves to stave records: pieces side by side become one stave with
// its gap, systems come from the ink between staves, indented staves are
// extended, and the narrow-stave measures.
#include <gtest/gtest.h>

#include <vector>

#include "engine/pipeline/engine.h"
#include "engine/symbols/stavemodel.h"
#include "pagedrawing.h"
#include "reading/pipeline/pagestaves.h"

namespace pagestaves_test {

using pagedrawing::Page;

const int32_t kPageWidth = 2200;

// Engine stave `slot`: five straight lines from first to end (exclusive), the
// top line at top, lines 20 apart, 2 pixels thick.
void PutEngineStave(int32_t slot, int32_t first, int32_t end, int32_t top, int32_t system) {
    engine::StaveModelRecord* r = engine::PrepareStaveRecord(slot, 5, kPageWidth);
    for (int k = 0; k < 5; k++)
        for (int32_t x = first; x < end; x++) r->lineRows[k][x] = (top + 20 * k) * 1024;
    r->firstColumn = first;
    r->endColumn = end;
    r->system = system;
    r->lineThickness = 2 * 1024;
    r->space = 20 * 1024;
    // The count follows the slot written last, so slots must be filled upwards from 0; writing a
    // lower one later would hide those above it.
    engine::StaveCount = slot + 1;
}

class EngineStaves : public ::testing::Test {
protected:
    // The stave records belong to the engine, not to the fixture, and would otherwise carry over
    // into the next test.
    void TearDown() override { engine::ReleaseStaveModel(); }
    std::vector<StaveRecord> staves = std::vector<StaveRecord>(8);
    std::vector<StaveLineProfile> profiles = std::vector<StaveLineProfile>(8);
};

// The right piece lies two rows lower. The joined stave takes its top from the left piece, 200,
// and its bottom from the right one, 202 + 80 = 282. The gap runs from the left piece's last
// column, 999, to the right one's first, 1100.
TEST_F(EngineStaves, PiecesSideBySideBecomeOneStaveWithItsGap) {
    PutEngineStave(0, 100, 1000, 200, 0);
    PutEngineStave(1, 1100, 2000, 202, 1);
    PutEngineStave(2, 100, 2000, 400, 2);
    ASSERT_EQ(2, ConvertEngineStaves(staves.data(), 8, profiles.data()));
    const StaveRecord& s = staves[0];
    EXPECT_EQ(100, s.left);
    EXPECT_EQ(1999, s.right);
    EXPECT_EQ(200, s.top);
    EXPECT_EQ(282, s.bottom);
    EXPECT_EQ(999, s.gapStartX);
    EXPECT_EQ(1100, s.gapEndX);
    EXPECT_EQ(2, s.lineThickness);
    EXPECT_EQ(kStaveNormal, s.kind);
    // The 1024 samples are spread over the whole stave, about 1.85 columns each, so column 1050 in
    // the middle of the gap falls on sample 512.
    const int gapSample = int((1050 - 100) / ((1999.0 - 100) / 1024));
    EXPECT_EQ(40, profiles[0].samples[2][gapSample]);  // the left piece's line 2 at its end
    EXPECT_EQ(42, profiles[0].samples[2][1020]);       // the right piece itself
    EXPECT_EQ(1, profiles[0].profileValid);
    // -1 marks a stave without a gap.
    EXPECT_EQ(-1, staves[1].gapStartX);
    EXPECT_EQ(400, staves[1].top);
}

TEST_F(EngineStaves, ConversionStopsAtTheTableSize) {
    for (int32_t t = 0; t < 5; t++) PutEngineStave(t, 100, 2000, 100 + 200 * t, t);
    EXPECT_EQ(3, ConvertEngineStaves(staves.data(), 3, profiles.data()));
}

StaveRecord Stave(int16_t left, int16_t right, int16_t top) {
    StaveRecord s{};
    s.left = left;
    s.right = right;
    s.top = top;
    s.bottom = int16_t(top + 80);
    s.lineCount = 5;
    return s;
}

struct JoinCase {
    const char* name;
    int inkedRows;  // of the 100 gap rows
    int secondSystem;
};
const JoinCase kJoinCases[] = {
    {"90 % joined: one system",  90, 0},
    {"89 % joined: two systems", 89, 1},
};

TEST(StaveSystems, GapInkedOnNineTenthsOfItsRowsJoinsTheSystem) {
    for (const JoinCase& c : kJoinCases) {
        SCOPED_TRACE(c.name);
        Page page(1000, 500);
        StaveRecord staves[2] = {Stave(100, 900, 100), Stave(100, 900, 280)};
        StaveLineProfile profiles[2];
        // Column 90 is ten pixels left of both staves, so this ink stands for the line that joins
        // a system. With 90 rows it runs from 181 to 270.
        for (int32_t y = 181; y < 181 + c.inkedRows; y++) page.Set(90, y);  // rows 181 to 280
        GroupStavesIntoSystems(page.Plane(), 300, staves, 2, profiles);
        EXPECT_EQ(0, staves[0].system);
        EXPECT_EQ(c.secondSystem, staves[1].system);
    }
}

TEST(StaveSystems, IndentedStaveIsExtendedAndItsProfileRedone) {
    Page page(1000, 500);
    // The limit is 300 / 16, about 18 pixels. The left edges are 200 apart, so the first stave is
    // extended to 100; the right edges are only 5 apart and stay.
    StaveRecord staves[2] = {Stave(300, 900, 100), Stave(100, 905, 280)};
    StaveLineProfile profiles[2];
    profiles[0].profileValid = profiles[1].profileValid = 1;
    page.Fill(96, 181, 97, 280);
    GroupStavesIntoSystems(page.Plane(), 300, staves, 2, profiles);
    EXPECT_EQ(0, staves[1].system);
    EXPECT_EQ(100, staves[0].left);
    EXPECT_EQ(900, staves[0].right);  // within resolution / 16 of the longest
    // A profile's samples are spread from the stave's left edge to its right, so a moved edge
    // makes the old ones useless. The second stave didn't change and keeps its profile.
    EXPECT_EQ(0, profiles[0].profileValid);
    EXPECT_EQ(1, profiles[1].profileValid);
}

TEST(NarrowStaves, HeightsLineCountsAndAdvice) {
    EXPECT_TRUE(IsNarrowStave(5, 12));
    EXPECT_TRUE(IsNarrowStave(4, 19));
    EXPECT_FALSE(IsNarrowStave(5, 20));
    EXPECT_FALSE(IsNarrowStave(3, 12));
    EXPECT_FALSE(IsNarrowStave(5, 0));  // a collapsed stave is no reason to rescan
    EXPECT_FALSE(IsNarrowStave(5, -4));
    // The 266 below is 200 * 20 / 15. The same sum gives 333 here, expected as 300, and 500 on the
    // next line, where the advice is still only 400.
    EXPECT_EQ(300, AdvisedResolution(200, 12));
    EXPECT_EQ(400, AdvisedResolution(300, 12));
    EXPECT_EQ(300, AdvisedResolution(200, 15));  // 266 rounds to 300
    const int list[] = {1, 2, 3, 5};
    EXPECT_EQ(L"1-3, 5", FormatStaveList(list, 4, L"-", L", "));
    // A run of just two staves is also written with the dash, not with the separator.
    const int pair[] = {4, 5};
    EXPECT_EQ(L"4-5", FormatStaveList(pair, 2, L"-", L", "));
}

TEST(OneLineStaves, FirstOneLineStaveGetsATwelfthOfAnInch) {
    StaveRecord staves[3] = {Stave(0, 100, 0), Stave(0, 100, 200), Stave(0, 100, 400)};
    staves[0].lineCount = 3;
    staves[1].lineCount = 1;
    staves[2].lineCount = 1;
    // 300 dpi / 12 gives the 25 expected for stave 1. Stave 2 also has one line but stays at 0, as
    // only the first such stave is filled in.
    EstimateSingleLineSpacingAt(staves, 3, 300);
    EXPECT_EQ(25, staves[1].storedSpacing);
    EXPECT_EQ(0, staves[2].storedSpacing);
    // With a five-line stave on the page instead of the three-line one, no estimate is made. The
    // spacing is zeroed first so that the earlier 25 can't be mistaken for a new result.
    staves[0].lineCount = 5;
    staves[1].storedSpacing = 0;
    EstimateSingleLineSpacingAt(staves, 3, 300);
    EXPECT_EQ(0, staves[1].storedSpacing);
}

}  // namespace pagestaves_test
