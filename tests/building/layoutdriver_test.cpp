#include "building/layoutdriver.h"

#include <cstring>

#include "building/chordgrouping.h"
#include "building/layouttesting.h"
#include "pages/currentpages.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "resources/resourceids.h"
#include "score/scorehooks.h"
#include "score/streams.h"

namespace building_test {
namespace {

class LayoutDriver : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        ClearScore();
        ShownBoxes().clear();
    }
    void TearDown() override {
        ClearScore();
        LayoutTest::TearDown();
    }
    // `tracks` one-staff tracks of `bars` bars of quarters; `reach` moves
    // every other note that far off the staff.
    void Score(int tracks, int bars, int reach = 0) {
        BLWClearAllTracks();
        for (int t = 0; t < tracks; t++) {
            AddTrack(1);
            for (int b = 0; b < bars; b++)
                for (int q = 0; q < 4; q++) {
                    SingleNoteListMode = 1;
                    AddChord(t, 0, 0, b, {5, q % 2 ? 10 + reach : 8 + (b + q) % 5});
                }
        }
        SingleNoteListMode = 0;
    }
};

TEST_F(LayoutDriver, StaffHeightShrinksThreeTimesThenStays) {
    const double expected[] = {6.0, 4.5, 3.375, 2.53125, 2.53125};
    for (int attempt = 0; attempt < 5; attempt++) {
        SCOPED_TRACE(attempt);
        EXPECT_DOUBLE_EQ(expected[attempt], LayoutTryStaffHeight(attempt));
    }
}

TEST_F(LayoutDriver, PageSizeFollowsTheChoiceAndOrientation) {
    const LayoutPageSize letter = {8.5f, 11.0f};
    struct Case {
        const char* name;
        const LayoutPageSize* size;
        bool portrait;
        int width, height;
    };
    const Case cases[] = {
        {"A4 portrait",      nullptr, true,  2100, 2970},
        {"A4 landscape",     nullptr, false, 2970, 2100},
        {"letter portrait",  &letter, true,  2159, 2794},
        {"letter landscape", &letter, false, 2794, 2159},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyLayoutPageSettings(c.size, c.portrait, false);
        EXPECT_EQ(c.width, CurrentLayout.pageWidth);
        EXPECT_EQ(c.height, CurrentLayout.pageHeight);
        EXPECT_EQ(300, MainScore.resolution);
    }
}

int gPageImageClears = 0;

// A new score takes the try's staff height as its stave size and a stave
// length of 4000 (both stored in the score file); a score from handwriting
// keeps what its staves give. Either way no reading progress is left shown;
// a rescored page leaves no scan current and no page image on show, a
// handwritten one keeps its page.
TEST_F(LayoutDriver, ANewScoreTakesTheTrysStaffSizes) {
    struct Case {
        const char* name;
        bool fromHandwriting;
        double staffHeight;
        int32_t size, length;
        int32_t storedPage;
        int imageClears;
    };
    const Case cases[] = {
        {"rescore at 6 mm",     false, 6.0,   60, 4000, -1, 1},
        {"rescore at 3.375 mm", false, 3.375, 33, 4000, -1, 1},
        {"from handwriting",    true,  6.0,   0,  0,    3,  0},
    };
    LayoutDriverHooks hooks;
    hooks.clearPageImageMode = [] { gPageImageClears++; };
    SetLayoutDriverHooks(hooks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentLayout.staffHeight = c.staffHeight;
        ReadingProgressScale = 40;
        ReadingProgressValue = 17;
        CurrentStoredPage = 3;
        gPageImageClears = 0;
        ApplyLayoutPageSettings(nullptr, true, c.fromHandwriting);
        EXPECT_EQ(c.size, MainScore.typicalStaveSize);
        EXPECT_EQ(c.length, MainScore.staveLength);
        EXPECT_EQ(1, ReadingProgressScale.load());
        EXPECT_EQ(0, ReadingProgressValue.load());
        EXPECT_EQ(c.storedPage, CurrentStoredPage);
        EXPECT_EQ(c.imageClears, gPageImageClears);
    }
    SetLayoutDriverHooks(LayoutDriverHooks());
    CurrentStoredPage = -1;
}

// Scores of growing size: a small one fits at 6 mm without a word, one too
// tall for every height but the fixed-row one says so once, and one with more
// staves than a page has slots is refused and the old score comes back.
TEST_F(LayoutDriver, StaffHeightTriesEndAsTheScoreAllows) {
    Score(1, 8);
    ASSERT_EQ(kLayoutDone,
              CreateScoreFromTracks(false, nullptr, true, nullptr, nullptr, nullptr, nullptr, false));
    EXPECT_EQ(1, ScorePages.pageCount);
    EXPECT_EQ(1, ScorePages.currentPage);
    EXPECT_TRUE(ShownBoxes().empty());
    EXPECT_EQ(1, LastLayoutCounts().pages);
    EXPECT_GE(LastLayoutCounts().systems, 1);

    // 44 staves with notes far above them: the staves alone would fit at the
    // smallest height, their notes only with fixed row heights.
    Score(44, 1, 14);
    ASSERT_EQ(kLayoutCramped,
              CreateScoreFromTracks(false, nullptr, true, nullptr, nullptr, nullptr, nullptr, false));
    EXPECT_TRUE(BoxShownWith(IDS_SAVE_CREATED_SCORE));  // the first score was never saved
    EXPECT_TRUE(BoxShownWith(IDS_MANY_STAVES_PER_SYSTEM));
    EXPECT_EQ(2u, ShownBoxes().size());
    EXPECT_EQ(45, MainScore.staveCount);
    const int32_t backupPages = ScorePages.pageCount;
    ASSERT_GT(backupPages, 0);

    ShownBoxes().clear();
    Score(65, 1);
    EXPECT_EQ(kLayoutFailed,
              CreateScoreFromTracks(false, nullptr, true, nullptr, nullptr, nullptr, nullptr, false));
    EXPECT_TRUE(BoxShownWith(IDS_LAYOUT_TROUBLE));
    EXPECT_EQ(backupPages, ScorePages.pageCount);  // the 44-staff score, from its backup
    EXPECT_EQ(45, MainScore.staveCount);
}

TEST_F(LayoutDriver, TracksWithoutNotesBuildNothing) {
    Score(2, 0);
    EXPECT_EQ(kLayoutNoNotes,
              CreateScoreFromTracks(false, nullptr, true, nullptr, nullptr, nullptr, nullptr, false));
    EXPECT_EQ(0, ScorePages.pageCount);
}

// While the layout runs, the assembly sees the tracks layout's flags (and no
// handwritten page); afterwards both flags are as they were.
TEST_F(LayoutDriver, TheLayoutFlagsHoldOnlyWhileItRuns) {
    static uint8_t seen[3];
    LayoutWriteHooks hooks;
    hooks.assembleStaveGroup = [](LayoutPageWork&, int, int) {
        seen[0] = TracksLayoutActive, seen[1] = LayoutFromTracks, seen[2] = HandwrittenPageFlag;
        return true;
    };
    SetLayoutWriteHooks(hooks);
    for (uint8_t before : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(before);
        ClearScore();
        Score(1, 4);
        TracksLayoutActive = LayoutFromTracks = before;
        HandwrittenPageFlag = 1;
        memset(seen, 0xFF, sizeof seen);
        ASSERT_EQ(kLayoutDone,
                  CreateScoreFromTracks(false, nullptr, true, nullptr, nullptr, nullptr, nullptr, false));
        EXPECT_EQ(1, seen[0]);
        EXPECT_EQ(1, seen[1]);
        EXPECT_EQ(0, seen[2]);
        EXPECT_EQ(before, TracksLayoutActive);
        EXPECT_EQ(before, LayoutFromTracks);
        EXPECT_EQ(0, HandwrittenPageFlag);
    }
    TracksLayoutActive = LayoutFromTracks = 0;
    SetLayoutWriteHooks(LayoutWriteStages());
}

}  // namespace
}  // namespace building_test
