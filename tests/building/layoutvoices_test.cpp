/*
 * Tests the steps from which a system is built, each on a state set up by hand: choosing the
 * voices that sound next, finding where their column starts, applying clef, key and time changes,
 * and closing the system. Tracks come first, then PrepareLayout, then the times and positions a
 * test needs, since PrepareLayout returns a fresh state. Tests that write symbols also call
 * PrepareSystemStaves, so that the symbols have staves to stand on. The steps share the state, the
 * page work and the table of previous ends.
 */
#include "building/layoutvoices.h"

#include "building/layouttesting.h"

namespace building_test {
namespace {

class LayoutVoices : public LayoutTest {
protected:
    int Gather(std::vector<GatheredVoice>* out, int32_t* bar = nullptr) {
        // Room for each voice of each staff of each track, the most that one call could gather.
        std::vector<GatheredVoice> list(kMaxTracks * kMaxTrackStaves * kMaxTrackVoices);
        int32_t best = -1;
        int n = GatherNextVoices(*state_, list.data(), &best, nullptr);
        out->assign(list.begin(), list.begin() + n);
        if (bar) *bar = best;
        return n;
    }
    // The result points at the fixture's work_, so whatever a step writes can be read there
    // afterwards.
    LayoutPassValues Pass(bool write = false) {
        return {&work_, write, nullptr, kLayoutJustifying, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0};
    }
    LayoutStatePtr state_;
    LayoutPageWork work_;
    // Where the previous item of each voice ended; the next column must leave room after it.
    VoiceXTable previousEnd_ = {};
};

// The earliest bar wins, then the earliest tick within it. Voices 2 ticks apart go together and
// voices 4 apart do not, while a grace note goes before an ordinary note at the same tick.
TEST_F(LayoutVoices, GatheringTakesBarsThenTicksThenGraceNotes) {
    struct Case {
        const char* name;
        int bar0, time0, bar1, time1;
        bool grace1;
        std::vector<int> gathered;  // voices
    };
    const std::vector<Case> cases = {
        {"within three ticks",            0, 0, 0, 2,   false, {0, 1}},
        {"four ticks later waits",        0, 0, 0, 4,   false, {0}   },
        {"four ticks earlier goes first", 0, 4, 0, 0,   false, {1}   },
        {"an earlier bar goes alone",     1, 0, 0, 300, false, {1}   },
        {"a grace note goes alone",       0, 0, 0, 0,   true,  {1}   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        AddTrack(1);
        AddChord(0, 0, 0, c.bar0, {});
        TrackNote& second = AddChord(0, 0, 1, c.bar1, {});
        if (c.grace1) second.noteFlags |= kGraceNoteFlag;
        state_ = PrepareLayout();
        // Set after PrepareLayout, which would discard the times along with the old state.
        state_->voiceTime[0][0][0] = c.time0;
        state_->voiceTime[0][0][1] = c.time1;
        std::vector<GatheredVoice> list;
        Gather(&list);
        std::vector<int> voices;
        for (const GatheredVoice& g : list) voices.push_back(g.voice);
        EXPECT_EQ(c.gathered, voices);
    }
}

TEST_F(LayoutVoices, AMultiBarRestStandsInEachOfItsBarsInTurn) {
    AddTrack(1);
    TrackNote& rest = AddRest(0, 0, 0, 3, 7, {}, 4);
    (void)rest;
    state_ = PrepareLayout();
    // The rest starts in bar 3 and two of its four bars are used up, so it now stands in bar 3 + 2
    // = 5.
    state_->barsConsumed[0][0][0] = 2;
    std::vector<GatheredVoice> list;
    int32_t bar = -1;
    ASSERT_EQ(1, Gather(&list, &bar));
    EXPECT_EQ(5, bar);
}

TEST_F(LayoutVoices, AccidentalsGetRoomBeforeTheColumn) {
    struct Case {
        const char* name;
        int position1, accidental1, position2, accidental2;
        double room;
    };
    // A small accidental takes 3.8 units and a large one 5.3. A step apart they stand side by
    // side, 3.8 + 3.8 = 7.6 or 3.8 + 5.3 = 9.1; five steps apart they share the space and the
    // wider one decides.
    const Case cases[] = {
        {"two small ones a step apart", 10, 2, 11, 3, 7.6},
        {"a small and a large one",     10, 2, 11, 6, 9.1},
        {"five steps apart",            10, 2, 15, 6, 5.3},
        {"one accidental",              10, 0, 12, 1, 3.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BLWClearAllTracks();
        AddTrack(1);
        AddChord(0, 0, 0, 0, {5, c.position1, c.accidental1});
        AddChordHead(0, 0, 0, 0, c.position2, c.accidental2);
        state_ = PrepareLayout();
        // Far left of the previous end at 20, so the accidentals decide: two small ones push the
        // voice to 20 + 7.6 = 27.6.
        state_->voiceX[0][0][0] = 1;
        previousEnd_[0][0][0] = 20;
        GatheredVoice g = {0, 0, 0};
        PlaceColumnStart(Pass(), *state_, previousEnd_, 1, &g);
        EXPECT_NEAR(20 + c.room, state_->voiceX[0][0][0], 1e-9);
        // Never left of where the voice stands.
        state_->voiceX[0][0][0] = 50;
        PlaceColumnStart(Pass(), *state_, previousEnd_, 1, &g);
        EXPECT_DOUBLE_EQ(50, state_->voiceX[0][0][0]);
    }
}

// Entries are left edge, right edge and extent. Where two overlap their extents add up, less the
// fifth argument; the sixth is the margin. Empty profiles give 0.
TEST_F(LayoutVoices, StackedOffsetOfTwoProfiles) {
    EXPECT_EQ(0, MaxStackedOffset(nullptr, 0, nullptr, 0, 5, 10));
    const ExtentEntry upper[] = {
        {0,   100, 30},
        {300, 400, 50}
    };
    const ExtentEntry lower[] = {
        {90,  120, 20},
        {500, 600, 80}
    };
    // The first pair overlaps; the far entry of the lower profile is passed over.
    EXPECT_EQ(30 + 20 - 5, MaxStackedOffset(upper, 2, lower, 2, 5, 10));
    // An upper entry with nothing below it still counts by itself.
    EXPECT_EQ(50 - 5, MaxStackedOffset(upper + 1, 1, lower, 2, 5, 10));
    // Within the margin counts as overlapping.
    EXPECT_EQ(50 + 80, MaxStackedOffset(upper + 1, 1, lower + 1, 1, 0, 100));
}

class LayoutChanges : public LayoutVoices {
protected:
    // Runs as a writing pass. The last argument, 1000, lies far beyond the positions used in these
    // tests.
    void Apply(const std::vector<GatheredVoice>& list, bool* keyDone, LayoutSnapshot* snapshot = nullptr) {
        ApplyItemAttributes(Pass(true), *state_, previousEnd_, keyDone, snapshot, int(list.size()),
                            list.data(), 1000);
    }
};

TEST_F(LayoutChanges, AClefIsPlacedInsideABarOnly) {
    AddTrack(1);
    AddChord(0, 0, 0, 0, {}, ClefTok(2));
    AddChord(0, 0, 1, 0, {});
    state_ = PrepareLayout();
    PrepareSystemStaves(work_, *state_);
    state_->voiceX[0][0][0] = state_->voiceX[0][0][1] = 40;
    previousEnd_[0][0][0] = 39;
    bool keyDone = false;
    // At tick 0 the clef is passed over: no symbol is written and the clef in force stays 1.
    Apply(
        {
            {0, 0, 0}
    },
        &keyDone);
    EXPECT_EQ(0, work_.symbolCount);
    EXPECT_EQ(1, state_->clef[0][0].clef);

    // One quarter into the bar, the same token now takes effect. Voice 1 is not in the list but
    // shares the staff, so it has to move as well.
    state_->voiceTime[0][0][0] = 256;
    Apply(
        {
            {0, 0, 0}
    },
        &keyDone);
    ASSERT_EQ(1, work_.symbolCount);
    EXPECT_EQ(3, work_.symbols[0].code);
    // The whole staff goes on after the clef: its end (40.5 + 3) + 1.5.
    EXPECT_DOUBLE_EQ(45, state_->voiceX[0][0][0]);
    EXPECT_DOUBLE_EQ(45, state_->voiceX[0][0][1]);
    EXPECT_DOUBLE_EQ(43.5, previousEnd_[0][0][1]);
}

// The flag is shared by the whole column. Within one call each staff still gets its key, but a
// later call for the same column adds no second one.
TEST_F(LayoutChanges, OneKeyChangePerStaffAndColumn) {
    AddTrack(1);
    AddTrack(1);
    AddChord(0, 0, 0, 1, {}, KeyTok(2));
    AddChord(1, 0, 0, 1, {}, KeyTok(2));
    state_ = PrepareLayout();
    PrepareSystemStaves(work_, *state_);
    // Puts the column after a whole bar, where a key is a change and not part of the system's
    // header.
    state_->barsInSystem = 1;
    bool keyDone = false;
    Apply(
        {
            {0, 0, 0},
            {1, 0, 0}
    },
        &keyDone);
    EXPECT_TRUE(keyDone);
    ASSERT_EQ(2, work_.symbolCount);
    EXPECT_EQ(17, work_.symbols[0].code);
    EXPECT_EQ(2, work_.symbols[1].value);
    EXPECT_EQ(2, state_->key[0][0]);
    EXPECT_EQ(2, state_->key[1][0]);
    Apply(
        {
            {1, 0, 0}
    },
        &keyDone);  // met again in the same column
    EXPECT_EQ(2, work_.symbolCount);
}

TEST_F(LayoutChanges, HiddenKeysAndTimesChangeNothing) {
    AddTrack(1);
    AddChord(0, 0, 0, 1, {}, KeyTok(0, true) + TimeTok(3, 5, true));
    state_ = PrepareLayout();
    PrepareSystemStaves(work_, *state_);
    state_->barsInSystem = 1;
    state_->key[0][0] = 0;
    state_->voiceX[0][0][0] = 30;
    bool keyDone = false;
    Apply(
        {
            {0, 0, 0}
    },
        &keyDone);
    ASSERT_EQ(1, work_.symbolCount);  // the key in force, hidden
    // 8 equals the upper four bits of the key token: no accidentals, with the hidden bit set.
    EXPECT_EQ(8, work_.symbols[0].value);
    EXPECT_DOUBLE_EQ(30, state_->voiceX[0][0][0]);
    // The hidden 3/4 leaves the metre at 4/4.
    EXPECT_EQ(4, state_->timeNumerator);
    EXPECT_EQ(4, state_->timeDenominator);
}

TEST_F(LayoutChanges, ATimeChangeSetsTheMetreAndMovesTheStaff) {
    AddTrack(1);
    // Denominator code 5 is the quarter, as in chords, so the metre becomes 3/4.
    AddChord(0, 0, 0, 1, {}, TimeTok(3, 5));
    state_ = PrepareLayout();
    PrepareSystemStaves(work_, *state_);
    state_->voiceX[0][0][0] = 30;
    bool keyDone = false;
    LayoutSnapshot column;
    Apply(
        {
            {0, 0, 0}
    },
        &keyDone, &column);
    EXPECT_EQ(3, state_->timeNumerator);
    EXPECT_EQ(4, state_->timeDenominator);
    // The time signature takes 6 units: 30 + 6.
    EXPECT_DOUBLE_EQ(36, state_->voiceX[0][0][0]);
    // It fitted: the column snapshot holds it, with its two records.
    ASSERT_TRUE(column.state);
    EXPECT_EQ(3, column.state->timeNumerator);
    EXPECT_EQ(2, column.counts[0]);
}

// No bar has been completed, so closing returns 0 and drops what was added after the column
// snapshot.
TEST_F(LayoutChanges, ASystemWithoutAWholeBarGoesBackToTheColumn) {
    AddTrack(1);
    AddChord(0, 0, 0, 0, {});
    state_ = PrepareLayout();
    PrepareSystemStaves(work_, *state_);
    LayoutSnapshot column, bar;
    work_.noteCount = 3;
    work_.symbolCount = 2;
    state_->voiceX[0][0][0] = 50;
    // Both snapshots are taken before the counts grow, so 3 notes, 2 symbols and x = 50 are what
    // must come back.
    column.Take(*state_, &work_);
    bar.Take(*state_, &work_);
    work_.noteCount = 7;
    work_.symbolCount = 5;
    state_->voiceX[0][0][0] = 90;
    EXPECT_EQ(0, CloseLayoutSystem(Pass(true), *state_, column, bar, false, previousEnd_, 100));
    EXPECT_EQ(3, work_.noteCount);
    EXPECT_EQ(2, work_.symbolCount);
    EXPECT_DOUBLE_EQ(50, state_->voiceX[0][0][0]);
}

TEST_F(LayoutChanges, ADoubleRepeatClosesASystemAsAnEndRepeat) {
    AddTrack(2);
    AddChord(0, 0, 0, 0, {});
    state_ = PrepareLayout();
    PrepareSystemStaves(work_, *state_);
    state_->barsInSystem = 1;
    // The bar just closed is bar 0, whose line is the double repeat, code 52.
    state_->currentBar = 1;
    state_->barLineCodes[0] = 52;
    // One line for each of the two staves. They are counted before the snapshots are taken, so
    // going back to the bar keeps them.
    work_.symbolCount = 2;  // the bar lines that ended the bar
    LayoutSnapshot column, bar;
    column.Take(*state_, &work_);
    bar.Take(*state_, &work_);
    EXPECT_EQ(1, CloseLayoutSystem(Pass(true), *state_, column, bar, false, previousEnd_, 100));
    ASSERT_EQ(2, work_.symbolCount);
    // Both lines turn from the double repeat into an end repeat and move to the line end at 100.
    // The start repeat is left to the next system.
    for (int k = 0; k < 2; k++) EXPECT_EQ(51, work_.symbols[k].code);
    EXPECT_EQ(LayoutPageX(100), work_.symbols[0].left);
}

}  // namespace
}  // namespace building_test
