/*
 * Checks how a prepared score is cut into systems and pages: which spacing reductions are tried,
 * which of two layout states got further, what spacing fills a line and which systems a page
 * takes. Score fills the tracks and prepares state_, whose cursors the breaking calls then move
 * past the notes they take. A trial pass therefore runs on a copy of the state, and the test that
 * builds several scores clears the tracks before each.
 */
#include "building/layoutbreaks.h"

#include "building/layouttesting.h"

namespace building_test {
namespace {

// Heads climb through positions 8 to 12 and wrap round: bar 0 has 8, 9, 10, 11 and bar 4 has 12,
// 8, 9, 10.
void AddBars(int track, int staff, int bars) {
    for (int b = 0; b < bars; b++)
        for (int q = 0; q < 4; q++) AddChord(track, staff, 0, b, {5, 8 + (b + q) % 5});
}

class LayoutBreaks : public LayoutTest {
protected:
    // `tracks` one-staff tracks of `bars` bars on an A4 page at 6 mm.
    void Score(int tracks, int bars) {
        // AddBars addresses the new track as t, so the track list must be empty before this loop.
        for (int t = 0; t < tracks; t++) {
            AddTrack(1);
            AddBars(t, 0, bars);
        }
        state_ = PrepareLayout();
        // Page sizes are in tenths of a millimetre.
        CurrentLayout.pageWidth = 2100;
        CurrentLayout.pageHeight = 2970;
    }
    LayoutStatePtr state_;
};

TEST_F(LayoutBreaks, CandidateReductionsStopAtAQuarterOfThePageWidth) {
    // Steps of 10 mm up to a quarter of the width: 210 mm gives 52.5, so 50 is the last; 297 mm
    // gives 74.25, so 70 is. A width of 2000 mm would allow 51 steps, but the list ends at 20
    // entries.
    EXPECT_EQ((std::vector<double>{0, 10, 20, 30, 40, 50}), CandidateReductions(2100));
    EXPECT_EQ((std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70}), CandidateReductions(2970));
    EXPECT_EQ(20u, CandidateReductions(20000).size());
}

TEST_F(LayoutBreaks, CursorComparisonTellsWhichStateWentFurther) {
    Score(2, 1);
    struct Case {
        const char* name;
        int track, table, delta;
        int expected;
    };
    // `table` picks the cursor table that is changed in b, in the order of tables[] below; -1
    // changes nothing. Only two tracks exist, so a difference in track 5 must not count.
    const Case cases[] = {
        {"identical",                 0, -1, 0,  0 },
        {"b further by a note",       1, 0,  1,  -1},
        {"b further by an event",     0, 1,  1,  -1},
        {"b further in a rest",       1, 2,  1,  -1},
        {"b further in a multi-bar",  0, 3,  1,  -1},
        {"a further",                 0, 0,  -1, 1 },
        {"track beyond those in use", 5, 0,  1,  0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutStatePtr b = NewLayoutState();
        // A copy of the whole record also makes the rows of unused tracks equal, which
        // CopyLayoutState would not; the one delta is then the only difference.
        memcpy(b.get(), state_.get(), sizeof(LayoutState));
        int32_t* tables[] = {&b->noteCursor[c.track][0][0], &b->eventCursor[c.track][0][0],
                             &b->restCursor[c.track][0][0], &b->barsConsumed[c.track][0][0]};
        if (c.table >= 0) *tables[c.table] += c.delta;
        EXPECT_EQ(c.expected, CompareLayoutCursors(*state_, *b));
    }
}

// The chosen spacing lays the system out with exactly the notes the measuring
// pass took, and fills the line.
TEST_F(LayoutBreaks, SpacingFillsTheLineWithTheMeasuredNotes) {
    Score(1, 20);
    // The measuring pass moves its cursors on, so it gets a copy; the fitting below has to start
    // from the same notes.
    LayoutStatePtr measured = NewLayoutState();
    CopyLayoutState(*measured, *state_);
    LayoutRows rows = {};
    double unfilled = 0;
    MakeMerrowdaleScore(*measured, nullptr, &rows, &unfilled, false, nullptr, kLayoutMeasuring, 0,
                        LayoutLineWidth(), 2.0);
    double spacing = 0;
    EXPECT_FALSE(FitSystemSpacing(*state_, spacing, rows, unfilled, nullptr, 0, LayoutLineWidth(), 0));
    EXPECT_EQ(0, CompareLayoutCursors(*state_, *measured));
    EXPECT_GE(spacing, 2.0);
    EXPECT_LE(unfilled, 0.5);
    EXPECT_GT(rows.height[0][0], 0);
}

// Pages of one score: every system fits below the bottom margin, the page's
// staves stay within its staff slots, and only the last page keeps no free
// height to spread.
TEST_F(LayoutBreaks, PagesTakeSystemsThatFit) {
    struct Case {
        const char* name;
        int tracks, bars;
        int pageHeight;
        int maxSystems;
        bool lastPage;
    };
    // maxSystems is an upper bound, but 4 is also checked exactly. Five systems of thirteen staves
    // would take 65 staff slots, as many as the score that gets no system in the last test; four
    // take 52.
    const Case cases[] = {
        {"short score ends on the page",       1,  4,   2970, 1,  true },
        {"long score fills the page",          1,  200, 2970, 65, false},
        {"thirteen staves: four systems",      13, 60,  9000, 4,  false},
        {"first system too tall for the page", 4,  8,   400,  0,  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        Score(c.tracks, c.bars);
        CurrentLayout.pageHeight = c.pageHeight;
        std::vector<LayoutSystemOutput> systems;
        bool placed = false;
        const int16_t freeHeight = ChoosePageLayout(*state_, systems, placed, 0, nullptr, LayoutLineWidth());
        EXPECT_EQ(c.lastPage, placed);
        EXPECT_LE(int(systems.size()), c.maxSystems);
        if (c.maxSystems == 4) {
            EXPECT_EQ(4u, systems.size());
        }
        if (c.maxSystems == 0) {
            EXPECT_EQ(0, freeHeight);
            continue;
        }
        ASSERT_FALSE(systems.empty());
        if (c.lastPage)
            EXPECT_EQ(0, freeHeight);
        else
            EXPECT_GE(freeHeight, 0);
        int used = 0;
        for (const LayoutSystemOutput& s : systems)
            for (int t = 0; t < c.tracks; t++) used += s.rows.height[t][0];
        // The row heights are added to a start at 18.5 mm and may reach down to 13 mm above the
        // page's end, which is 284 mm on a page of 297 mm.
        EXPECT_LE(LayoutPagePixels(18.5) + used, LayoutPagePixels(c.pageHeight / 10.0 - 13.0));
        if (!c.lastPage) {
            // The cursor has to stand after the notes this page took, since the next page starts
            // from it.
            EXPECT_NE(0, state_->noteCursor[0][0][0]);
        }
    }
}

TEST_F(LayoutBreaks, ScoreWiderThanThePageSlotsGetsNoSystem) {
    Score(65, 1);
    std::vector<LayoutSystemOutput> systems;
    int16_t freeHeight = 0;
    EXPECT_FALSE(FillPageWithSystems(*state_, systems, freeHeight, nullptr, 0, LayoutLineWidth(), 0));
    EXPECT_TRUE(systems.empty());
}

}  // namespace
}  // namespace building_test
