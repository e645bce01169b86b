// The lookups over the drawn page and the staff streams: the box under a
// point, the box of a token on a page, bar numbers and rows before a
// position; and what the rest of the program gets from the engraver (MIDI
// playback places, the drawn objects forgotten when a score file is read).
#include "render/hitboxlookups.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "engravertesting.h"
#include "midi/midiwriter.h"
#include "midi/playbackpositions.h"
#include "render/barlines.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "testscores.h"

namespace {

using Fields = Tokens::ChordFields;

double ZoomOne() { return 1; }

void SetBoxes(const std::vector<ObjectHitBox>& boxes) {
    ObjectHitBoxCount = int16_t(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) ObjectHitBoxes[i] = boxes[i];
}

TEST(FindHitBoxAtPoint, GrowsSmallBoxesAndTakesTheNearest) {
    struct Case {
        const char* name;
        std::vector<ObjectHitBox> boxes;
        int x, y, minimum;
        int found;
    };
    // clang-format off
    const std::vector<Case> kCases = {
        {"a 2-unit box hit 4 left of it at minimum 10", {{100, 102, 50, 60, 1, 0, 0}},                         96, 55, 10, 0},
        {"but not 5 left",                               {{100, 102, 50, 60, 1, 0, 0}},                         95, 55, 10, -1},
        {"no growth at minimum 0",                       {{100, 102, 50, 60, 1, 0, 0}},                         99, 55, 0, -1},
        {"the right edge is outside",                    {{100, 110, 50, 60, 1, 0, 0}},                         110, 55, 0, -1},
        {"equal distances: the earlier",                 {{90, 100, 50, 60, 1, 0, 0}, {100, 110, 50, 60, 1, 0, 0}}, 100, 55, 20, 0},
        {"a nearer centre wins",                         {{80, 120, 40, 70, 1, 0, 0}, {100, 110, 50, 60, 1, 0, 0}}, 104, 55, 0, 1},
        {"nothing there",                                {{100, 110, 50, 60, 1, 0, 0}},                         300, 300, 10, -1},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetBoxes(c.boxes);
        EXPECT_EQ(c.found, FindHitBoxAtPoint(c.x, c.y, c.minimum, nullptr));
    }
    ObjectHitBoxCount = 0;
}

TEST(FindHitBoxAtPoint, OnlyTheBoxesWithEntriesCount) {
    ScoreRecord* record = new ScoreRecord();
    SetBoxes({
        {0,   10,  0, 10, 0, 1, 0},
        {100, 110, 0, 10, 0, 1, 5}
    });
    record->entryCount = 1;
    EXPECT_EQ(-1, FindHitBoxAtPoint(105, 5, 0, record));
    record->entryCount = 2;
    EXPECT_EQ(1, FindHitBoxAtPoint(105, 5, 0, record));
    delete record;
    ObjectHitBoxCount = 0;
}

// ---- Bar numbers ---------------------------------------------------------------

class BarNumberTest : public testing::Test {
protected:
    // The offset of the n-th token (0 first) of slot 1.
    int32_t OffsetOfToken(int n) {
        int32_t at = 0;
        for (int i = 0; i < n; i++) at += ScoreTokenLength(ScoreStreams.block[1] + at);
        return at;
    }
    TestScore score_;
};

TEST_F(BarNumberTest, CountsTheBarsBeforeAPosition) {
    struct Case {
        const char* name;
        Tokens stream;
        int token;  // the position: the offset of this token
        bool ignorePickup;
        int bar;
    };
    Tokens plain;  // tokens: 0 clef, 1 time, 2 note, 3 bar, 4 note, 5 bar, 6 note, 7 bar
    plain.Clef(1).Time(4, 5).Note(5).BarEnd().Note(5).BarEnd().Note(5).BarEnd();
    Tokens rest;  // 0 clef, 1 rest of 8 bars, 2 bar, 3 note
    rest.Clef(1).MultiBarRest(8).BarEnd().Note(5).BarEnd();
    Tokens repeat;  // 0 start repeat, 1 note, 2 bar, 3 note
    repeat.BarEnd(2).Note(5).BarEnd().Note(5).BarEnd();
    Tokens pickup;  // 0 time (flagged), 1 note, 2 bar, 3 note, 4 bar, 5 note
    pickup.Add({3 | 4 << 3, 5 | 8}).Note(5).BarEnd().Note(5).BarEnd().Note(5).BarEnd();
    Tokens coda;  // 0 note, 1 coda-gap bar, 2 note
    coda.Note(5).BarEnd(9).Note(5).BarEnd();
    Tokens rows;  // 0 note, 1 bar, 2 row end, 3 note, 4 bar, 5 note
    rows.Note(5).BarEnd().SystemEnd().Note(5).BarEnd().Note(5).BarEnd().SystemEnd();
    const Case kCases[] = {
        {"the first bar",                                plain,  2, false, 1},
        {"the third bar",                                plain,  6, false, 3},
        {"a bar line's own position is in the next bar", plain,  3, false, 2},
        {"an 8-bar rest counts as 8 bars",               rest,   3, false, 9},
        {"a leading start repeat is no bar",             repeat, 3, false, 2},
        {"in the pick-up",                               pickup, 1, false, 1},
        {"in the first full bar",                        pickup, 3, false, 1},
        {"after the second bar line",                    pickup, 5, false, 2},
        {"the pick-up counted when ignored",             pickup, 5, true,  3},
        {"a coda gap is no bar",                         coda,   2, false, 1},
        {"over a row end",                               rows,   5, false, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        score_.Set(1, c.stream.bytes);
        EXPECT_EQ(c.bar, BarNumberAtPosition(0, 1, OffsetOfToken(c.token), MainScore, c.ignorePickup));
        EXPECT_EQ(c.bar, BarNumberAtPosition(5, 1, OffsetOfToken(c.token), MainScore, c.ignorePickup))
            << "the page does not matter";
    }
}

TEST_F(BarNumberTest, ARowWithoutBarLinesTakesItsBarsFromTheStaffWithMusic) {
    // Staff 1 rests through the first row, whose three bars stand in staff 2.
    score_.Set(1, Tokens().SystemEnd().Note(5).BarEnd().SystemEnd().bytes);
    score_.Set(
        2, Tokens().Note(5).BarEnd().Note(5).BarEnd().Note(5).BarEnd().SystemEnd().Note(5).BarEnd().bytes);
    EXPECT_EQ(4, BarNumberAtPosition(0, 1, 1, MainScore, false));
}

TEST_F(BarNumberTest, RowsAndBarsFromThePageStart) {
    Tokens t;  // page 1: a row of one bar; page 2: a row of two bars, a 4-bar rest, a row end, a bar
    t.Note(5).BarEnd().SystemEnd().PageStart();
    t.Note(5).BarEnd().Note(5).BarEnd().MultiBarRest(4).BarEnd().SystemEnd().Note(5).BarEnd().End();
    score_.Set(1, t.bytes);
    score_.Finish();
    int bars = -1, rows = -1;
    CountRowsAndBars(1, 1, OffsetOfToken(9), &bars, &rows, MainScore);  // at the multi-bar rest's bar line
    EXPECT_EQ(0, rows);
    EXPECT_EQ(2 + 3 + 1, bars);
    CountRowsAndBars(1, 1, 100000, &bars, &rows, MainScore);
    EXPECT_EQ(1, rows);
    EXPECT_EQ(1, bars);
}

// ---- Hit boxes of tokens on pages, and what others get --------------------------

class HitBoxOfPositionTest : public testing::Test {
protected:
    void SetUp() override {
        SetDrawingZoomSource(ZoomOne);
        ScoreWindowMetrics = ScoreWindowMetricsRecord();
        ClearColumnPositionMemory();
        Tokens t;  // two pages of one row each
        t.RowStart(60, 100).Clef(1).Note(5).BarEnd().SystemEnd().PageStart();
        t.RowStart(60, 100).Note(5).Note(5).BarEnd().SystemEnd().End();
        score_.Set(1, t.bytes);
        score_.Finish();
    }
    void TearDown() override {
        SetDrawingZoomSource(nullptr);
        SetPlaybackObjectPlaceLookup(nullptr);
        ObjectHitBoxCount = 0;
    }
    TestScore score_;
};

TEST_F(HitBoxOfPositionTest, LaysOutThePageOfTheToken) {
    ASSERT_EQ(2, ScorePages.pageCount);
    int32_t secondNote = ScorePages.pageStarts[2][1] + 7 + 6;
    int i = FindHitBoxOfPosition(2, 1, secondNote, MainScore);
    ASSERT_GE(i, 0);
    EXPECT_EQ(2, ScorePages.currentPage) << "the page is put on show";
    EXPECT_EQ(secondNote, ObjectHitBoxes[i].offset);
    EXPECT_EQ(1, ObjectHitBoxes[i].staff);
    EXPECT_EQ(-1, FindHitBoxOfPosition(2, 1, secondNote + 1, MainScore)) << "no token starts there";
    EXPECT_EQ(-1, FindHitBoxOfPosition(2, 2, secondNote, MainScore)) << "another staff";
}

TEST_F(HitBoxOfPositionTest, PagesOutsideTheScoreLeaveThePageAlone) {
    for (int page : {0, 3, -1}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(-1, FindHitBoxOfPosition(page, 1, 7, MainScore));
        EXPECT_EQ(1, ScorePages.currentPage);
    }
}

TEST_F(HitBoxOfPositionTest, MidiWritesRecordWhereTheirNotesAreDrawn) {
    ConnectEngraverServices();
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"engraved-positions.mid";
    ASSERT_TRUE(WriteMidiFile(path.c_str(), nullptr, nullptr, nullptr, false, nullptr));
    DeleteFileW(path.c_str());
    const std::vector<PlaybackPositionEntry>& all = PlaybackPositions.entries;
    ASSERT_EQ(3u, all.size()) << "the three notes";
    EXPECT_EQ(1, all[0].page);
    EXPECT_EQ(2, all[2].page);
    ScorePages.currentPage = 1;
    RelayoutScoreView();
    int note = FindHitBoxOfPosition(1, 1, 7 + 2, MainScore);
    ASSERT_GE(note, 0);
    EXPECT_EQ(ObjectHitBoxes[note].x0, all[0].left);
    EXPECT_EQ(ObjectHitBoxes[note].x1, all[0].right);
}

int Relayouts = 0;

// A page without placement entries is laid out when the lookup puts it on
// show and again only when the list or the streams changed since, not at
// every lookup: the MIDI writer asks for each of its notes in turn.
TEST_F(HitBoxOfPositionTest, APageWithoutEntriesIsLaidOutOncePerChange) {
    Tokens t;
    t.RowStart(60, 100).Clef(1);
    for (int bar = 0; bar < 10; bar++) t.Note(5).Note(5).Note(5).Note(5).BarEnd();
    t.SystemEnd().End();
    score_.Set(1, t.bytes);
    score_.Finish();
    MainScore.entryCount = 0;
    RelayoutScoreView();  // whatever an earlier lookup laid out is gone
    Relayouts = 0;
    SetRelayoutFollowUp([] { Relayouts++; });
    std::vector<int32_t> notes;
    for (int i = 0; i < ObjectHitBoxCount; i++)
        if (TokenKindOf(ScoreStreams.block[1] + ObjectHitBoxes[i].offset) == kChordToken)
            notes.push_back(ObjectHitBoxes[i].offset);
    ASSERT_EQ(40u, notes.size());

    for (int32_t offset : notes) {
        int i = FindHitBoxOfPosition(1, 1, offset, MainScore);
        ASSERT_GE(i, 0);
        EXPECT_EQ(offset, ObjectHitBoxes[i].offset);
    }
    EXPECT_EQ(1, Relayouts) << "one layout for the forty notes";

    RelayoutScoreView();  // a paint rebuilds the list
    Relayouts = 0;
    EXPECT_GE(FindHitBoxOfPosition(1, 1, notes[5], MainScore), 0);
    EXPECT_EQ(1, Relayouts) << "a list the lookup did not lay out is laid out again";
    ScoreStreams.used[1]--;  // the streams changed
    EXPECT_GE(FindHitBoxOfPosition(1, 1, notes[5], MainScore), 0);
    EXPECT_EQ(2, Relayouts);
    ScoreStreams.used[1]++;
    EXPECT_GE(FindHitBoxOfPosition(1, 1, notes[5], MainScore), 0);
    EXPECT_EQ(3, Relayouts);
    ObjectHitBoxCount = 0;  // the list emptied
    EXPECT_GE(FindHitBoxOfPosition(1, 1, notes[5], MainScore), 0);
    EXPECT_EQ(4, Relayouts);

    ConnectEngraverServices();
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"engraved-once.mid";
    Relayouts = 0;
    ASSERT_TRUE(WriteMidiFile(path.c_str(), nullptr, nullptr, nullptr, false, nullptr));
    DeleteFileW(path.c_str());
    EXPECT_EQ(40u, PlaybackPositions.entries.size());
    EXPECT_LE(Relayouts, 1) << "the MIDI write lays the page out once at most";
    SetRelayoutFollowUp(nullptr);
}

TEST_F(HitBoxOfPositionTest, ReadingAScoreFileForgetsTheDrawnObjects) {
    ConnectEngraverServices();
    ConnectEngraverServices();  // a second connection does not chain itself
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"engraved-forget.opt";
    ASSERT_TRUE(WriteTestScoreFile(path));
    RelayoutScoreView();
    ASSERT_GT(ObjectHitBoxCount, 0);
    MainScore.entryCount = 3;
    ScoreJustRead = 0;
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    DeleteFileW(path.c_str());
    EXPECT_EQ(0, ObjectHitBoxCount);
    EXPECT_EQ(0, MainScore.entryCount);
    EXPECT_EQ(1, ScoreJustRead);
    ScoreFileHooks hooks = GetScoreFileHooks();
    hooks.afterLoad = nullptr;
    SetScoreFileHooks(hooks);
}

}  // namespace
