/*
 * Exercises the global track table, NoteTracks with its TrackCount, by adding, inserting, removing
 * and moving tracks and by growing the note lists they hold. The tests fill the table through
 * AddTracks, call the operation in question, then read the table directly to see which records,
 * source indexes, temporary files or notes moved. They share that global state, so fixed positions
 * such as 0 or 3 rely on the fixture starting them with an empty table. A refused call shows as -1
 * or false, or by the last message box recorded.
 */
#include "building/tracks.h"

#include <filesystem>
#include <cstring>

#include "building/buildingtesting.h"
#include "filebytes.h"

namespace building_test {
namespace {

using Tracks = TrackTest;

// Passes the current TrackCount as the position, which makes every call an append that must return
// the index it asked for. A failed assertion leaves only this helper, not the test that called it.
void AddTracks(int n) {
    for (int i = 0; i < n; i++) {
        int32_t position = TrackCount;
        ASSERT_EQ(position, BLWAddTrack(position, 1));
    }
}

TEST_F(Tracks, AddingPastTheEndOrBeyondSixtyFiveFails) {
    EXPECT_EQ(-1, BLWAddTrack(1, 1));
    EXPECT_EQ(L"BLWAddTrack() - Track position past end", ShownBoxes().back());
    // With the table full, position TrackCount is still a valid place to append, so the next
    // refusal can come only from the limit.
    AddTracks(kMaxTracks);
    EXPECT_EQ(-1, BLWAddTrack(TrackCount, 1));
    EXPECT_EQ(L"BLWAddTrack() - Too many tracks", ShownBoxes().back());
    EXPECT_EQ(kMaxTracks, TrackCount);
}

TEST_F(Tracks, InsertingAndRemovingRenumberSourceTracks) {
    AddTracks(3);
    // Inserting at 0 pushes the three tracks up to 1, 2 and 3. Their sourceTrack values must rise
    // with them, or each would point at its neighbour.
    ASSERT_EQ(0, BLWAddTrack(0, 2));
    EXPECT_EQ(0, NoteTracks[0].sourceTrack);
    EXPECT_EQ(2, NoteTracks[0].voiceCount);
    for (int t = 1; t <= 3; t++) EXPECT_EQ(t, NoteTracks[t].sourceTrack);

    NoteTracks[3].sourceTrack = 1;  // derived from the track about to go
    // Former track 2 drops to 1 and its source index follows. Former track 3 lands at 2; its
    // source is gone, so it gets kNoSourceTrack instead of an index that now belongs to another
    // track.
    BLWRemoveTrack(1);
    ASSERT_EQ(3, TrackCount);
    EXPECT_EQ(1, NoteTracks[1].sourceTrack);  // the former track 2
    EXPECT_EQ(kNoSourceTrack, NoteTracks[2].sourceTrack);
    BLWRemoveTrack(3);
    EXPECT_EQ(L"BLWRemoveTrack() - Track does not exist", ShownBoxes().back());
}

TEST_F(Tracks, MovingATrackTakesTheCurrentTrackAlong) {
    struct Case {
        const char* name;
        int current, from, to, expected;
    };
    // Moving 0 to 2 shifts tracks 1 and 2 down, so a current track of 2 becomes 1. Moving 2 to 0
    // shifts 0 and 1 up, so 1 becomes 2.
    const Case cases[] = {
        {"current track moves with its record", 0, 0, 2, 2},
        {"a shifted track steps down",          2, 0, 2, 1},
        {"a shifted track steps up",            1, 2, 0, 2},
        {"a track outside the shift stays",     3, 0, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is set up once per test, not per row, so each row has to start from a
        // cleared table.
        BLWClearAllTracks();
        AddTracks(4);
        for (int t = 0; t < 4; t++) NoteTracks[t].name[0] = wchar_t(L'A' + t);
        CurrentTrack = c.current;
        BLWMoveTrack(c.from, c.to);
        EXPECT_EQ(c.expected, CurrentTrack);
        EXPECT_EQ(wchar_t(L'A' + c.from), NoteTracks[c.to].name[0]);
    }
}

// A track's files follow it; a later track never inherits a removed one's.
TEST_F(Tracks, TemporaryFilesFollowTheirTracks) {
    AddTracks(3);
    auto mark = [](int track, const char* text) {
        WriteBytes(TrackTempFilePath(track, L"fw"), std::vector<uint8_t>(text, text + strlen(text)));
    };
    auto content = [](int track) {
        std::vector<uint8_t> bytes = ReadBytes(TrackTempFilePath(track, L"fw"));
        return std::string(bytes.begin(), bytes.end());
    };
    mark(0, "zero");
    mark(1, "one");
    mark(2, "two");
    EXPECT_EQ(L"0003.fw", TrackTempFileName(3, L"fw", nullptr));

    BLWRemoveTrack(1);
    EXPECT_EQ("zero", content(0));
    EXPECT_EQ("two", content(1));
    EXPECT_FALSE(std::filesystem::exists(TrackTempFilePath(2, L"fw")));

    // The new track has no file of its own: path 0 must end up vacant while "zero" and "two" step
    // up to 1 and 2.
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    EXPECT_FALSE(std::filesystem::exists(TrackTempFilePath(0, L"fw")));
    EXPECT_EQ("zero", content(1));
    EXPECT_EQ("two", content(2));

    // The track without a file shifts from 0 to 1, so the file that stood at 1 must leave that
    // path as well as appear at 2.
    BLWMoveTrack(2, 0);
    EXPECT_EQ("two", content(0));
    EXPECT_FALSE(std::filesystem::exists(TrackTempFilePath(1, L"fw")));
    EXPECT_EQ("zero", content(2));

    BLWClearAllTracks();
    EXPECT_FALSE(std::filesystem::exists(TrackTempFilePath(0, L"fw")));
    EXPECT_FALSE(std::filesystem::exists(TrackTempFilePath(2, L"fw")));
}

TEST_F(Tracks, The129thNoteGrowsTheListAndKeepsTheOthers) {
    AddTracks(1);
    for (int i = 0; i < 128; i++) {
        ASSERT_TRUE(BLWAddNote(0, 0));
        NoteTracks[0].voices[0].notes[i].auxInt = i;
    }
    EXPECT_EQ(128u, NoteTracks[0].voices[0].capacity);
    ASSERT_TRUE(BLWAddNote(0, 0));
    // Refers to the list record, not to its notes, so it stays usable when growth moves the notes
    // to another block.
    const TrackVoice& list = NoteTracks[0].voices[0];
    EXPECT_EQ(256u, list.capacity);
    EXPECT_EQ(129u, list.count);
    for (int i = 0; i < 128; i++) ASSERT_EQ(i, list.notes[i].auxInt);
    EXPECT_EQ(0, list.notes[128].auxInt);
    EXPECT_FALSE(BLWAddNote(1, 0));
    EXPECT_EQ(L"BLWAddNote() - Track does not exist", ShownBoxes().back());
}

TEST_F(Tracks, SetNumNotesZeroesWhatItAddsAndFreesAtZero) {
    AddTracks(1);
    ASSERT_TRUE(BLWAddNote(0, 0));
    NoteTracks[0].voices[0].notes[0].auxInt = 7;
    ASSERT_TRUE(BLWSetNumNotes(0, 0, 1));  // the count it has: nothing changes
    EXPECT_EQ(128u, NoteTracks[0].voices[0].capacity);
    ASSERT_TRUE(BLWSetNumNotes(0, 0, 300));
    const TrackVoice& list = NoteTracks[0].voices[0];
    // The new capacity is the requested count plus 32, not the doubling that BLWAddNote shows when
    // it goes from 128 to 256.
    EXPECT_EQ(332u, list.capacity);
    EXPECT_EQ(7, list.notes[0].auxInt);
    for (uint32_t i = 1; i < 300; i++) {
        ASSERT_EQ(0, list.notes[i].restCount);
        ASSERT_EQ(nullptr, list.notes[i].eventItem.tokens);
    }
    ASSERT_TRUE(BLWSetNumNotes(0, 0, 0));
    EXPECT_EQ(nullptr, list.notes);
    EXPECT_EQ(0u, list.capacity);
}

TEST_F(Tracks, AddLayerNoteReusesOnlyTheLayersLastEmptyNote) {
    AddTracks(1);
    NoteTracks[0].voiceCount = 2;
    ASSERT_EQ(0, AddLayerNote(0, 1, 2, true));
    const TrackVoice& list = NoteTracks[0].voices[1];
    EXPECT_EQ(1, list.notes[0].staff);
    EXPECT_EQ(2, list.notes[0].voice);
    EXPECT_EQ(0, list.notes[0].restCount);
    EXPECT_EQ(0, list.notes[0].eventCount);
    EXPECT_EQ(0, AddLayerNote(0, 1, 2, true));   // still empty: the same note
    EXPECT_EQ(1, AddLayerNote(0, 1, 2, false));  // asked for a new one
    EXPECT_EQ(2, AddLayerNote(0, 1, 3, true));   // no empty note of layer 3 yet
    // Once the last note of layer 2 holds an item, reuse appends a fresh note.
    NoteTracks[0].voices[1].notes[1].restCount = 1;
    // Note 0 of layer 2 is still empty, but only the layer's last note is considered, so the
    // result is a new index, 3.
    EXPECT_EQ(3, AddLayerNote(0, 1, 2, true));
    EXPECT_EQ(4u, NoteTracks[0].voices[1].count);
    EXPECT_EQ(0u, NoteTracks[0].voices[0].count);
    EXPECT_EQ(-1, AddLayerNote(1, 0, 0, true));
}

TEST_F(Tracks, SingleNoteListModeSharesListZero) {
    AddTracks(1);
    NoteTracks[0].voiceCount = 2;
    SingleNoteListMode = 1;
    // The note asked for in list 1 goes to list 0, and its staff field keeps the 1 so that it can
    // still be told apart.
    ASSERT_TRUE(BLWAddNote(0, 1));
    SingleNoteListMode = 0;
    EXPECT_EQ(1u, NoteTracks[0].voices[0].count);
    EXPECT_EQ(0u, NoteTracks[0].voices[1].count);
    EXPECT_EQ(1, NoteTracks[0].voices[0].notes[0].staff);
}

}  // namespace
}  // namespace building_test
