// Score playback in the real score window, through a recording MIDI output
// and clocks the test sets: where a play starts and which staves sound,
// pause and resume, the play cursor's page turns, Stop, and the requests
// that cannot play.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../midi/playertesting.h"
#include "../shared/scorewindowtesting.h"
#include "../testscores.h"
#include "app/generalsettings.h"
#include "app/scoreplayback.h"
#include "apptesting.h"
#include "editing/editstate.h"
#include "editing/keycommands.h"
#include "editing/performancemode.h"
#include "foundation/folders.h"
#include "midi/midifile.h"
#include "midi/midiplayer.h"
#include "midi/playbackstate.h"
#include "midi/stavetrack.h"
#include "pages/currentpages.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/streams.h"
#include "views/toolbar.h"

namespace scoreplayback_test {

using namespace apptesting;
using namespace scorewindowtesting;

// Plays small made-up scores through a recording MIDI output while time stands still unless a test
// or a playback sleep moves gNowMs. UseLayout builds and shows the score, then PlayHeld starts a
// play that stays running, or PlayThrough lets one run to its end. Tests set gNowMs and call
// PlayCursorTick by hand to move the cursor, then compare PlaybackState, the button picture and
// the notes sent. UseLayout has to come before any play, and TearDown stops playback before it
// takes the player and the test clocks away.
uint32_t gNowMs = 0;
std::vector<int> gKeys;

// Three staves ("Violin", "Viola", "Cello"), whole notes, `bars` bars a
// system; each note's step is its bar's number on the page so that the
// notes sent tell their bars apart. At 100 quarters a minute a bar lasts 2.4 s.
struct Layout {
    // The defaults give 6 bars on 3 staves, hence the 18 notes of a full play.
    int pages = 1, systems = 2, bars = 3;
};

class ScorePlayback : public ScoreViewTest {
protected:
    void SetUp() override {
        ScoreViewTest::SetUp();
        // A failed assertion in the base SetUp ends just that function, so it has to be asked for
        // here before the window is used.
        if (HasFatalFailure()) return;
        gNowMs = 100000;
        gKeys.clear();
        SetPlaybackClockForTesting([] { return gNowMs; });
        // A sleep moves the test's clock on and returns at once, so that code waiting for time to
        // pass gets there without delay.
        SetPlaybackSleepForTesting([](int ms) { gNowMs += uint32_t(ms); });
        SetSelectionKeyTraceForTesting([](int code) { gKeys.push_back(code); });
        PlaybackState = PlaybackStateRecord();
        GeneralSettings.playbackSystems = true;
        ConnectScorePlayback();
        player_ = std::make_unique<player_testing::PlayerUnderTest>();
    }
    void TearDown() override {
        // Stopped first, while the player still exists and the test's clock is still in place.
        StopScorePlayback();
        PlaybackState = PlaybackStateRecord();
        player_.reset();
        SetMidiFileWriteRoutineForTesting(nullptr);
        SetPlaybackClockForTesting(nullptr);
        SetPlaybackSleepForTesting(nullptr);
        SetSelectionKeyTraceForTesting(nullptr);
        PerformanceMode = false;
        ScoreViewTest::TearDown();
    }

    void UseLayout(const Layout& l) {
        Tokens page, staff[3];
        const int clefs[3] = {1, 3, 7};
        int barOnPage = 0;
        for (int p = 0; p < l.pages; p++) {
            for (int sys = 0; sys < l.systems; sys++) {
                for (int s = 0; s < 3; s++) {
                    staff[s].RowStart(50, 60 + 200 * sys + 60 * s);
                    // Each page's first system carries clef, key and time; later systems start
                    // with the row alone.
                    if (sys == 0) staff[s].Clef(clefs[s]).Key(0).Time(4, 5);
                }
                // The number runs on through the systems of a page and starts again on the next:
                // with the defaults the second system holds 3, 4 and 5. The remainder keeps the
                // step within 0 to 7.
                for (int b = 0; b < l.bars; b++, barOnPage++)
                    for (Tokens& t : staff) t.Note(7, 0, barOnPage % 8).BarEnd();
                for (Tokens& t : staff) t.SystemEnd();
            }
            // The page stream and all three staves get their page token together, so that they
            // agree on where a page ends.
            page.PageStart();
            for (Tokens& t : staff) t.PageStart();
            barOnPage = 0;
        }
        score_.Set(0, page.End().bytes);
        const wchar_t* names[3] = {L"Violin", L"Viola", L"Cello"};
        for (int s = 0; s < 3; s++) score_.Set(s + 1, staff[s].End().bytes, 5, false, names[s]);
        score_.Finish(2100, 2970, kFullPageStaveSize);
        Show();
        // Taken while nothing plays; tests compare with it to see that the button has gone back.
        idleImage_ = PlayButtonImage();
    }

    static int PlayButtonImage() {
        for (const StripButton& b : ScoreStripButtons)
            if (b.key == 30) return b.image;
        return -1;
    }
    static std::wstring PlayFile() {
        wchar_t path[MAX_PATH];
        BuildPagesPath(path, L"Temp0001.dat");
        return path;
    }
    // The flags are indexed by staff number, and slot 0 belongs to the page stream, so staves 1 to
    // 3 are read.
    static std::vector<int> Flags() { return {PlaybackState.playFlags + 1, PlaybackState.playFlags + 4}; }
    // The note-ons sent since the output was last cleared.
    std::vector<int> SentKeys() {
        // The high half of the status byte is the message, the low half the channel, so note-ons
        // of all channels count. One with velocity 0 is a note-off in MIDI and is left out.
        std::vector<int> keys;
        for (const RecordedMidiMessage& m : player_->output.Messages())
            if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0) keys.push_back(m.bytes[1]);
        return keys;
    }
    // Plays with the player thread holding after the first messages, so
    // that the play stays running for the ticks.
    void PlayHeld() {
        player_->clock.HoldFrom(1);
        PlayOrPauseScore();
        ASSERT_EQ(kScorePlaybackRunning, PlaybackState.run);
    }
    void PlayThrough() {
        // With the hold put at the largest time the player runs through without stopping. The
        // output is cleared first, so SentKeys counts this play alone.
        player_->clock.HoldFrom(std::numeric_limits<int64_t>::max());
        player_->output.Clear();
        PlayOrPauseScore();
        ASSERT_TRUE(player_testing::PlayerUnderTest::WaitUntilQuiet());
    }

    std::unique_ptr<player_testing::PlayerUnderTest> player_;
    int idleImage_ = -1;
};

TEST_F(ScorePlayback, TheStartFollowsTheSelectionAndThePlaybackSystemsSetting) {
    struct Case {
        const char* name;
        bool selectStaff3Note, playbackSystems;
        std::vector<int> flags;
        int startBar;
        size_t notes;
    };
    // Starting at bar 1, counted from 0, leaves 5 of the 6 bars: 5 notes on one staff, 15 on
    // three.
    const Case kCases[] = {
        {"nothing selected: every staff from the page top",                    false, true,  {1, 1, 1}, 0, 18},
        {"a staff-3 note, Playback systems off: staff 3 from its bar",         true,  false, {0, 0, 1}, 1, 5 },
        {"a staff-3 note, Playback systems on: the whole system from its bar", true,  true,  {1, 1, 1}, 1, 15},
    };
    UseLayout({});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ResetEditState();
        // The note of the second bar on the Cello stave.
        if (c.selectStaff3Note) EditState.CurrentObject = NthBox(1, IsChord, 3);
        GeneralSettings.playbackSystems = c.playbackSystems;
        PlayThrough();
        EXPECT_EQ(c.flags, Flags());
        EXPECT_EQ(0, PlaybackState.startSystemOffset);
        EXPECT_EQ(c.startBar, PlaybackState.startBarOffset);
        EXPECT_EQ(c.notes, SentKeys().size());
        // The notes are all out by now, but the play file stays until Stop is called.
        StopScorePlayback();
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(PlayFile().c_str()))
            << "the play file goes at Stop";
    }
}

TEST_F(ScorePlayback, PauseKeepsTheTimeAndResumesAtTheStartOfItsBar) {
    UseLayout({});
    PlayHeld();
    EXPECT_EQ(PlayButtonImage(), 39) << "the pause picture while playing";
    gNowMs += 3460;
    PlayOrPauseScore();
    EXPECT_FLOAT_EQ(3.47f, PlaybackState.pausedTime);
    EXPECT_EQ(kPlaybackIdle, PlaybackState.run);
    EXPECT_EQ(PlayButtonImage(), 38) << "the resume picture while paused";
    // With true a held pause counts as active, with false just a running play does.
    EXPECT_TRUE(IsPlaybackActive(true));
    EXPECT_FALSE(IsPlaybackActive(false));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(PlayFile().c_str()));

    // 3.47 s lies in the second bar (2.4 s to 4.8 s): the play goes on from there.
    PlayThrough();
    // Bar 1 is the second one; its 5 remaining bars on 3 staves make 15 notes, so the bar is
    // played again from its start. The held time then goes below zero, which stands for no pause.
    EXPECT_EQ(1, PlaybackState.startBarOffset);
    EXPECT_EQ(15u, SentKeys().size());
    EXPECT_LT(PlaybackState.pausedTime, 0);
    StopScorePlayback();

    // A pause after the music's end starts afresh.
    PlaybackState.pausedTime = 100;
    PlayThrough();
    EXPECT_EQ(0, PlaybackState.startBarOffset);
    EXPECT_EQ(18u, SentKeys().size());
}

TEST_F(ScorePlayback, TheCursorTurnsThePageFirstAndMovesOnTheNextTick) {
    // Four bars in all, with limits at 2.4, 4.8, 7.2 and 9.6 s. Pages count from 1, the cursor's
    // system and bar from 0.
    UseLayout({.pages = 2, .systems = 1, .bars = 2});
    PlayHeld();
    // Read after the start, because a sleep during it may have moved the clock.
    const uint32_t start = gNowMs;
    gNowMs = start + 2500;  // the second bar of page 1
    PlayCursorTick(0);
    EXPECT_EQ(1, ScorePages.currentPage);
    EXPECT_EQ(0, PlaybackState.cursorSystem);
    EXPECT_EQ(1, PlaybackState.cursorBar);

    gNowMs = start + 5000;  // the first bar of page 2
    PlayCursorTick(0);
    EXPECT_EQ(2, ScorePages.currentPage) << "the page is turned";
    EXPECT_EQ(1, PlaybackState.cursorBar) << "the cursor waits for the page";
    // The clock has not moved: this second tick alone brings the cursor to the new page.
    PlayCursorTick(0);
    EXPECT_EQ(0, PlaybackState.cursorSystem);
    EXPECT_EQ(0, PlaybackState.cursorBar);

    gNowMs = start + 10000;  // past the last bar
    // The tick itself notices the end at 9.6 s and ends the play, with no call to Stop.
    PlayCursorTick(0);
    EXPECT_EQ(kPlaybackIdle, PlaybackState.run);
    EXPECT_EQ(idleImage_, PlayButtonImage());
}

TEST_F(ScorePlayback, InPerformanceModeTheTickSendsTheScreenKeys) {
    UseLayout({.pages = 2, .systems = 1, .bars = 2});
    PlayHeld();
    PerformanceMode = true;
    gNowMs += 5000;  // a bar of page 2
    PlayCursorTick(0);
    // The page is turned by a key code, sent once, and not by the tick itself.
    EXPECT_EQ(std::vector<int>{KeyCode::kFollowPageDown}, gKeys);
}

TEST_F(ScorePlayback, StopEndsOnlyScorePlayback) {
    UseLayout({});
    // Stop with nothing playing resets the pause and leaves the files alone.
    const std::wstring file = PlayFile();
    // An empty file under the play file's name; a Stop that deleted without checking for a running
    // play would remove it.
    FILE* f = _wfopen(file.c_str(), L"wb");
    ASSERT_TRUE(f);
    fclose(f);
    PlaybackState.pausedTime = 2;
    // Stop comes as the main window's command here. SendMessageW returns after it is handled, so
    // the state can be checked at once.
    SendMessageW(MainFrameWindow, WM_COMMAND, MAKEWPARAM(42244, 0), 0);
    EXPECT_LT(PlaybackState.pausedTime, 0);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(file.c_str()));
    DeleteFileW(file.c_str());

    // The handwriting mode's playback runs on the shared player: Stop leaves it.
    PlayHeld();
    // The play was started as score playback; changing the run state and the owner makes it look
    // like the handwriting mode's, while the player goes on sounding.
    PlaybackState.run = kHandwritingPlaybackRunning;
    PlaybackState.owner = kPlaybackOwnerHandwriting;
    StopScorePlayback();
    EXPECT_EQ(kHandwritingPlaybackRunning, PlaybackState.run);
    EXPECT_EQ(S_OK, IsMidiSegmentPlaying());
    EXPECT_EQ(0, StopScorePlaybackIfOwner());
    EXPECT_EQ(S_OK, IsMidiSegmentPlaying());
    // The score's Stop refuses to touch this play, so the player is stopped directly and the state
    // set back by hand.
    StopMidiPlayer(MidiPlayerInstance);
    PlaybackState.run = kPlaybackIdle;
}

TEST_F(ScorePlayback, ARequestThatCannotPlayLeavesEverythingIdle) {
    UseLayout({});
    struct Case {
        const char* name;
        void (*prepare)();
        const wchar_t* message;  // what the one message starts with
    };
    const Case kCases[] = {
        {"no player",                       [] { ReleaseDirectMusic(); },
         L"Please select a MIDI playback device from Preferences."},
        {"a player without an output port", [] { InitMidiOutput(false); },
         L"Please select a MIDI playback device from Preferences."},
        {"the play file cannot be written",
         [] { SetMidiFileWriteRoutineForTesting([](FILE*, const void*, size_t) { return false; }); },
         L"Bytes were not stored properly"                        },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Destroyed before the next is made; a plain assignment would build the new player while
        // the old one still existed.
        player_.reset();
        player_ = std::make_unique<player_testing::PlayerUnderTest>();
        c.prepare();
        gBoxes.clear();
        PlayOrPauseScore();
        // Put back before the checks, so that the failing write does not reach the next case.
        SetMidiFileWriteRoutineForTesting(nullptr);
        EXPECT_EQ(kPlaybackIdle, PlaybackState.run);
        EXPECT_EQ(idleImage_, PlayButtonImage());
        EXPECT_TRUE(SentKeys().empty());
        ASSERT_EQ(1u, gBoxes.size());
        // Position 0 means the message begins with this text; more may follow it.
        EXPECT_EQ(0u, gBoxes[0].find(c.message)) << testing::PrintToString(gBoxes[0]);
    }
}

}  // namespace scoreplayback_test
