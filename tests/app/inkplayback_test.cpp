// Playing the handwritten score in a real handwriting window with the
// shell's hooks, a recording MIDI output and the clocks stepped: the files
// written hold the ink's recognised notes (the preview) and the converted
// score's (the final score), the Play button starts, stops and restarts the
// same file and shows what a press will do, and a stop leaves or clears the
// play marker as the placement asks.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../handwriting/window/windowfixture.h"
#include "../midi/playertesting.h"
#include "app/handwritingcontrols.h"
#include "app/inkscoring.h"
#include "apptesting.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "handwriting/documents/formatteddisplay.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/timers.h"
#include "handwriting/window/viewpainting.h"
#include "midi/playbackstate.h"
#include "midi/smfreader.h"
#include "pages/currentpages.h"
#include "render/drawingresources.h"
#include "score/streams.h"
#include "testscores.h"
#include "views/viewcoords.h"

namespace testscores_heads {
using Head = Tokens::Head;
}

namespace inkplayback_test {

using windowfixture::gNow;

int AnswerOk(HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; }

// The keys of the note-ons of a file, in time order.
std::vector<int> FileKeys(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    if (!BuildPagesPath(path, name) || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        ADD_FAILURE() << "no file written";
        return {};
    }
    return apptesting::NoteOnKeys(apptesting::ReadPagesMidiFile(name));
}

// How long the file's first note sounds (microseconds).
int64_t FirstNoteLength(const wchar_t* name) {
    const MidiSequence sequence = apptesting::ReadPagesMidiFile(name);
    int64_t on = -1;
    int key = -1;
    for (const TimedMidiMessage& m : sequence.messages) {
        const uint32_t kind = m.shortMessage & 0xF0, k = (m.shortMessage >> 8) & 0x7F,
                       velocity = (m.shortMessage >> 16) & 0x7F;
        if (on < 0 && kind == 0x90 && velocity > 0) {
            on = m.microseconds;
            key = int(k);
        } else if (on >= 0 && int(k) == key && (kind == 0x80 || (kind == 0x90 && velocity == 0))) {
            return m.microseconds - on;
        }
    }
    return -1;
}

std::vector<int> PlayedKeys(const RecordingMidiOutput& output) {
    std::vector<int> keys;
    for (const RecordedMidiMessage& m : output.Messages())
        if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0) keys.push_back(m.bytes[1]);
    return keys;
}

// Quarter notes on the treble staff's bottom line (E4) and second line (G4),
// stored in the part's music bar as recognition stores them: heap records
// the store frees with the bar.
void WriteTwoQuarters(InkBar* bar) {
    const int steps[] = {0, 2};
    bar->notes[0].notes = static_cast<TrackNote*>(std::calloc(2, sizeof(TrackNote)));
    bar->notes[0].count = 2;
    for (int i = 0; i < 2; i++) {
        Tokens t;
        t.Chord({.code = 5, .heads = {{steps[i]}}});
        TrackNote& n = bar->notes[0].notes[i];
        n.eventCount = 1;
        n.eventItem.durationCode = 5;
        n.eventItem.tokenLength = int32_t(t.bytes.size());
        n.eventItem.tokens = static_cast<uint8_t*>(std::malloc(t.bytes.size()));
        std::memcpy(n.eventItem.tokens, t.bytes.data(), t.bytes.size());
        n.eventItem.boxes = static_cast<TokenBox*>(std::calloc(1, sizeof(TokenBox)));
        n.eventItem.boxes[0] = {400 + 600 * i, 440 + 600 * i, 250, 300, -1, 0, 0};
        n.eventItem.boxCount = 1;
    }
}

const int kE4 = 64, kG4 = 67;

// A bar's recognised chords as recognition stores them: each chord's first
// head in its own token, further heads as notes of their own after it.
struct WrittenChord {
    int32_t left;
    std::vector<testscores_heads::Head> heads;
    int code = 3;  // an eighth
    int dots = 1;
};

void StoreChords(InkBar* bar, const std::vector<WrittenChord>& chords) {
    FreeBarNotes(bar);
    size_t count = 0;
    for (const WrittenChord& c : chords) count += c.heads.size();
    bar->notes[0].notes = static_cast<TrackNote*>(std::calloc(count, sizeof(TrackNote)));
    bar->notes[0].count = int32_t(count);
    size_t at = 0;
    for (const WrittenChord& c : chords)
        for (size_t h = 0; h < c.heads.size(); h++) {
            TrackNote& n = bar->notes[0].notes[at++];
            std::vector<uint8_t> bytes;
            if (h == 0) {
                Tokens t;
                t.Chord(
                    {.code = c.code, .heads = {{c.heads[0].step, c.heads[0].accidental}}, .dots = c.dots});
                bytes = t.bytes;
                n.eventCount = 1;
            } else {
                bytes = {uint8_t((c.heads[h].step + 12) | c.heads[h].accidental << 5)};
                n.restCount = -1;
            }
            n.eventItem.tokenLength = int32_t(bytes.size());
            n.eventItem.tokens = static_cast<uint8_t*>(std::malloc(bytes.size()));
            std::memcpy(n.eventItem.tokens, bytes.data(), bytes.size());
            n.eventItem.boxes = static_cast<TokenBox*>(std::calloc(1, sizeof(TokenBox)));
            n.eventItem.boxes[0] = {c.left, c.left + 40, 250, 300, -1, 0, 0};
            n.eventItem.boxCount = 1;
        }
}

// A stroke just written over x, to be heard once it is read.
void WriteLiveStroke(InkBar* bar, int32_t x) {
    ASSERT_TRUE(AppendStroke(2, bar, true));
    InkStroke* s = bar->lastStroke;
    s->points[0] = {x, 255};
    s->points[1] = {x + 30, 290};
    s->flags |= kStrokePlayLive;
    bar->committedStroke = s;
}

class InkPlayback : public windowfixture::HandwritingWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(apptesting::OpenTestProfile(L"inkplayback", &profile_));
        HandwritingWindowTest::SetUp();
        InitDrawingResources();
        previousBox_ = SetMessageBoxHandler(AnswerOk);
        score_ = GetInkScoreHooks();
        InstallInkScoringHooks();
        controls_ = GetControlHooks();
        timers_ = GetHandwritingTimerHooks();
        paint_ = GetViewPaintHooks();
        ConnectHandwritingControls();
        ControlHooks c = GetControlHooks();
        c.formattedDisplayShown = IsFormattedScoreShown;
        c.showMessage = [](const wchar_t*) {};
        c.writePreferences = [] {};
        SetControlHooks(c);
        zoom_ = ViewZoomState;
        ViewZoomState.selector = 1;
        ViewZoomState.handwritingZoom = 1.0;
        RecognitionFlags.busy = 0;
        HandwritingPlacement = kPanelAtBottom;
        MakeParts(1);
        WriteTwoQuarters(NoteTracks[0].lastBar);
        ClearInkPlaybackMarker();
        CurrentPlayRequest = {};
    }
    void TearDown() override {
        StopAndClearPlayRequest();
        HideFormattedScore(true, -1, -1, -1);
        ClearFormattedScoreFlag();
        PlaybackState.run = kPlaybackIdle;
        SetControlHooks(controls_);
        SetHandwritingTimerHooks(timers_);
        SetViewPaintHooks(paint_);
        SetInkScoreHooks(score_);
        SetMessageBoxHandler(previousBox_);
        ViewZoomState = zoom_;
        HandwritingWindowTest::TearDown();
        apptesting::CloseTestProfile(profile_);
    }
    static bool PlayButtonShows(IconName icon) {
        const HandwritingControl* play = FindControl(kToolbarSet, kPlayControl);
        return play && play->icon == IconFor(icon);
    }
    std::wstring profile_;
    MessageBoxHandler previousBox_ = nullptr;
    InkScoreHooks score_;
    ControlHooks controls_;
    HandwritingTimerHooks timers_;
    ViewPaintHooks paint_;
    ViewZoomRecord zoom_;
};

TEST_F(InkPlayback, ThePreviewHoldsTheInksRecognisedNotes) {
    ASSERT_TRUE(WritePreviewFromInk(0));
    EXPECT_EQ((std::vector<int>{kE4, kG4}), FileKeys(L"ScorePreview.mid"));
    EXPECT_EQ(kPlayPreview, CurrentPlayRequest.kind);

    // From the music bar on nothing is lost; from past the last bar nothing sounds.
    ASSERT_TRUE(WritePreviewFromInk(1));
    EXPECT_EQ((std::vector<int>{kE4, kG4}), FileKeys(L"ScorePreview.mid"));
    WritePreviewFromInk(2);
    EXPECT_EQ(std::vector<int>{}, FileKeys(L"ScorePreview.mid"));

    // The formatted display plays the converted score instead: no preview then.
    ShowFormattedScore(false);
    ASSERT_TRUE(IsFormattedScoreShown());
    EXPECT_FALSE(WritePreviewFromInk(0));
}

TEST_F(InkPlayback, PlayStopsAndRestartsTheSameFileAndTheButtonSaysWhatAPressWillDo) {
    player_testing::PlayerUnderTest player;
    player.clock.HoldFrom(300000);  // the first note sounds, the second waits
    EXPECT_TRUE(PlayButtonShows(kIconPlayAll));

    ToggleHandwritingPlayback();
    ASSERT_TRUE(player.clock.WaitForHold());
    EXPECT_TRUE(IsPreviewPlaying());
    EXPECT_TRUE(PlayButtonShows(kIconStop));
    EXPECT_NE(0, HandwritingTimerDeadline(kPlaybackPollTimer)) << "the poll follows the play";
    EXPECT_EQ(std::vector<int>{kE4}, PlayedKeys(player.output));

    // Stopped after 0.6 s the marker stands on the second note, in the panel placement.
    gNow += 600;
    ToggleHandwritingPlayback();
    EXPECT_FALSE(IsHandwritingPlaying());
    EXPECT_TRUE(PlayButtonShows(kIconPlayAll));
    EXPECT_EQ(0, HandwritingTimerDeadline(kPlaybackPollTimer));
    const RECT stopped = HandwritingPlaybackMarker;
    EXPECT_GT(stopped.right, stopped.left) << "the marker where the music stopped";
    EXPECT_GT(HandwritingPlaybackMarkerTime, 0);

    // Played again, the same file goes on from the marker: the second note sounds.
    player.clock.HoldFrom(INT64_MAX);
    ToggleHandwritingPlayback();
    EXPECT_TRUE(player_testing::PlayerUnderTest::WaitUntilQuiet());
    const std::vector<int> keys = PlayedKeys(player.output);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(kG4, keys.back());

    // The music has ended: the next poll stops the player and clears the marker.
    DispatchHandwritingTimers(0);
    gNow += 100;
    DispatchHandwritingTimers(0);
    EXPECT_EQ(kPlaybackIdle, PlaybackState.run);
    EXPECT_EQ(0, HandwritingPlaybackMarker.right);
    EXPECT_EQ(-1, HandwritingPlaybackMarkerTime);
    EXPECT_TRUE(PlayButtonShows(kIconPlayAll));
}

TEST_F(InkPlayback, StoppingWhereTheInkIsOverlaidClearsTheMarker) {
    player_testing::PlayerUnderTest player;
    player.clock.HoldFrom(300000);
    HandwritingPlacement = kOverlaid;
    ToggleHandwritingPlayback();
    ASSERT_TRUE(player.clock.WaitForHold());
    gNow += 600;
    StopHandwritingPlayback();
    EXPECT_FALSE(IsHandwritingPlaying());
    EXPECT_EQ(0, HandwritingPlaybackMarker.right);
    EXPECT_EQ(-1, HandwritingPlaybackMarkerTime);

    // Another part chosen: the request goes with its part, nothing plays.
    ToggleHandwritingPlayback();
    ASSERT_TRUE(player.clock.WaitForHold());
    ASSERT_EQ(1, BLWAddTrack(1, 1));
    GetControlHooks().selectPart(1);
    EXPECT_EQ(1, CurrentInkPart);
    EXPECT_FALSE(IsHandwritingPlaying());
    EXPECT_EQ(kNoPlayRequest, CurrentPlayRequest.kind);
}

// More staves than the temporary score holds: the parts that do not fit are
// left out of the preview (nothing written past its tables), the others play.
TEST_F(InkPlayback, APreviewOfMoreStavesThanItHoldsLeavesTheLastPartsOut) {
    const int parts = 40;  // two staves each: 80 staves, 64 slots
    MakeParts(parts);
    for (int p = 0; p < parts; p++)
        for (InkBar* bar = NoteTracks[p].firstBar; bar; bar = bar->next) bar->staffCount = 2;
    WriteTwoQuarters(NoteTracks[0].lastBar);
    WriteTwoQuarters(NoteTracks[parts - 1].lastBar);
    AreaLayoutHooks layout = GetAreaLayoutHooks();
    layout.partHeight = [](int32_t) { return 100; };
    SetAreaLayoutHooks(layout);
    ASSERT_TRUE(WritePreviewFromInk(0));
    EXPECT_EQ((std::vector<int>{kE4, kG4}), FileKeys(L"ScorePreview.mid"));

    const int32_t x = PartLabelWidth + 200;
    SetPlayPositionFromPoint(x, 50);
    EXPECT_GT(HandwritingPlaybackMarker.right, 0) << "the first part plays";
    SetPlayPositionFromPoint(x, 100 * (parts - 1) + 50);
    EXPECT_EQ(0, HandwritingPlaybackMarker.right) << "the last part was left out";
}

// A part read from a file may hold a bar of two staves after a first bar of
// one: the notes of that bar's lower staff are heard too, not left out with
// the staves the part's first bar lacks.
TEST_F(InkPlayback, ALowerStaffTheFirstBarLacksIsHeard) {
    InkBar* bar = NoteTracks[0].lastBar;
    bar->staffCount = 2;
    ASSERT_EQ(1, NoteTracks[0].firstBar->staffCount);
    std::swap(bar->notes[0], bar->notes[1]);  // the two quarters on the lower staff
    ASSERT_TRUE(WritePreviewFromInk(0));
    EXPECT_EQ(2u, FileKeys(L"ScorePreview.mid").size()) << "both quarters of the lower staff sound";
}

// Showing the pages writes the final score and makes it what Play plays;
// its notes, playing and marker: tests/app/recognisedbars_test.cpp (the
// conversion takes recognised bars, not these hand-made notes).
TEST_F(InkPlayback, ShowingThePagesWritesTheFinalScore) {
    ShowFormattedScore(false);
    ASSERT_TRUE(IsFormattedScoreShown());
    EXPECT_EQ(kPlayFinalScore, CurrentPlayRequest.kind);
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(BuildPagesPath(path, L"FinalScore.mid"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path));
    EXPECT_FALSE(IsPreviewPlaying());
}

// Live notes: what the recogniser just read of the strokes written to be
// heard, played as soon as it is read.
TEST_F(InkPlayback, AJustWrittenChordIsHeardAlone) {
    struct Case {
        const char* name;
        std::vector<WrittenChord> bar;
        std::vector<int32_t> written;  // x of the strokes just written
        std::vector<int> heard;
    } cases[] = {
        {"one chord of three heads: an undotted quarter", {{400, {{0}, {2}, {4}}}},            {400},  {64, 67, 71}},
        {"the written chord, not the one before",         {{400, {{0}}}, {1000, {{2}}}},       {1000}, {kG4}       },
        {"an earlier sharp on the step carries over",     {{400, {{0, 2}}}, {1000, {{0}}}},    {1000}, {65}        },
        {"a natural cancels it",                          {{400, {{0, 2}}}, {1000, {{0, 1}}}}, {1000}, {kE4}       },
        {"no stroke over a chord: nothing",               {{400, {{0}}}},                      {2000}, {}          },
    };
    InkBar* bar = NoteTracks[0].lastBar;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player_testing::PlayerUnderTest player;
        ForgetLiveNotes();
        CurrentPlayRequest = {};
        StoreChords(bar, c.bar);
        for (int32_t x : c.written) WriteLiveStroke(bar, x);
        PlayLiveNotesOfBar(bar);
        EXPECT_TRUE(player_testing::PlayerUnderTest::WaitUntilQuiet());
        EXPECT_EQ(c.heard, PlayedKeys(player.output));
        for (const InkStroke* s = bar->firstStroke; s; s = s->next)
            EXPECT_FALSE(s->flags & kStrokePlayLive) << "heard once";
        if (!c.heard.empty()) {
            EXPECT_EQ(c.heard, FileKeys(L"LiveNotes.mid"));
            // Written as a dotted eighth (375 ms at 120 a minute), heard as a quarter (500 ms).
            EXPECT_GT(FirstNoteLength(L"LiveNotes.mid"), 400000);
            EXPECT_EQ(kPlayLiveNotes, CurrentPlayRequest.kind);
        }
    }
}

TEST_F(InkPlayback, AHeadAddedToAChordJustHeardPlaysAlone) {
    InkBar* bar = NoteTracks[0].lastBar;
    player_testing::PlayerUnderTest player;
    StoreChords(bar, {
                         {400, {{0}}}
    });
    WriteLiveStroke(bar, 400);
    PlayLiveNotesOfBar(bar);
    EXPECT_TRUE(player_testing::PlayerUnderTest::WaitUntilQuiet());
    EXPECT_EQ(std::vector<int>{kE4}, PlayedKeys(player.output));

    StoreChords(bar, {
                         {400, {{0}, {2}}}
    });  // read again with the head written above it
    WriteLiveStroke(bar, 405);
    PlayLiveNotesOfBar(bar);
    EXPECT_TRUE(player_testing::PlayerUnderTest::WaitUntilQuiet());
    EXPECT_EQ((std::vector<int>{kE4, kG4}), PlayedKeys(player.output)) << "only the new head the second time";
}

}  // namespace inkplayback_test

namespace inkplayback_test {

// A selected stroke over x, read as one item of `type` in chord `group`
// (linked to `linkId`: an accidental's head); type 0: not read yet.
struct SelectedInk {
    int32_t x, type, group, linkId = 0;
    bool selected = true;
};

void WriteSelectedInk(InkBar* bar, const SelectedInk& ink) {
    ASSERT_TRUE(AppendStroke(2, bar, true));
    InkStroke* s = bar->lastStroke;
    s->points[0] = {ink.x, 255};
    s->points[1] = {ink.x + 30, 290};
    s->flags = ink.selected ? kStrokeSelected : 0;
    bar->committedStroke = s;
    if (!ink.type) return;
    auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
    ASSERT_NE(nullptr, item);
    *item = {ink.type, ink.x, 250, ink.x + 30, 300, 0, ink.group, ink.linkId, 100, 0, 0, nullptr};
    s->items[0] = item;
    s->itemCount = 1;
}

// Selecting notes marks them to be heard when their bar is read again: the
// heads of one chord (with an accidental, the head it belongs to), never
// notes of two chords; what is marked then sounds as one undotted quarter.
TEST_F(InkPlayback, ASelectionIsHeardOnlyAsOneChord) {
    const int kHead = 1, kAccidental = 6, kRest = 10;
    struct Case {
        const char* name;
        std::vector<SelectedInk> ink;
        std::vector<bool> marked;  // per stroke, in the order written
        std::vector<int> heard;
    } cases[] = {
        {"three heads of one chord",
         {{400, kHead, 7}, {400, kHead, 7}, {400, kHead, 7}},
         {true, true, true},
         {kE4, kG4, 71}                                                                                 },
        {"heads of two chords",                  {{400, kHead, 7}, {1000, kHead, 8}}, {false, false}, {}},
        {"an accidental brings its head",
         {{400, kHead, 7, 0, false}, {380, kAccidental, 0, 7}},
         {true, true},
         {kE4, kG4, 71}                                                                                 },
        {"ink not yet read goes with the chord",
         {{400, kHead, 7}, {420, 0, 0}},
         {true, true},
         {kE4, kG4, 71}                                                                                 },
        {"a rest alone marks nothing",           {{400, kRest, 9}},                   {false},        {}},
    };
    NoteTrack& part = NoteTracks[0];
    InkBar* bar = part.lastBar;
    part.currentBar = bar;
    CurrentInkPart = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteStrokesAfter(nullptr, bar, false);
        ForgetLiveNotes();
        CurrentPlayRequest = {};
        for (const SelectedInk& ink : c.ink) WriteSelectedInk(bar, ink);
        MarkSelectedNotesForLivePlay();
        std::vector<bool> marked;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next)
            marked.push_back(s->flags & kStrokePlayLive);
        EXPECT_EQ(c.marked, marked);

        // The bar read again: its one chord of three heads, written as a dotted eighth.
        player_testing::PlayerUnderTest player;
        StoreChords(bar, {
                             {400, {{0}, {2}, {4}}}
        });
        PlayLiveNotesOfBar(bar);
        EXPECT_TRUE(player_testing::PlayerUnderTest::WaitUntilQuiet());
        EXPECT_EQ(c.heard, PlayedKeys(player.output));
        if (!c.heard.empty()) {
            EXPECT_GT(FirstNoteLength(L"LiveNotes.mid"), 400000) << "an undotted quarter";
        }
    }
    DeleteStrokesAfter(nullptr, bar, false);
}

}  // namespace inkplayback_test
