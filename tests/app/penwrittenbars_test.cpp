// Held-out generated bars written with the mouse into a real handwriting
// window of a one-part score made by Add part: every stroke a pen down, moves
// and a pen up, the clock stepped. Each pen up asks for the bar to be read,
// and the recogniser's worker reads, assembles and stores it as the program
// does; conversion then puts it in the main score, where notes stored right
// must arrive as they are. Floors of bars right leave room for retraining;
// the figures printed are the measure (notes right, ms from the last pen up to
// the stored notes). A part's header, made as ink of linked symbols, is read
// by the same worker and engraved overlaid at its written place. Scores the
// program writes as ink from the main score, their symbols taken off so
// that they read as handwriting, come back as the notes they were written
// from.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../handwriting/window/windowfixture.h"
#include "../platform/qhw/inkbars.h"
#include "app/episodereading.h"
#include "app/inkscoring.h"
#include "app/modeswitching.h"
#include "app/programfonts.h"
#include "app/recognitionconnect.h"
#include "foundation/messages.h"
#include "handwriting/documents/modeswitches.h"
#include "handwriting/documents/notationwriting.h"
#include "handwriting/documents/typesetink.h"
#include "handwriting/ink/adaptationprofile.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/itemlinks.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognitionrun.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/scoring/episodeassembly.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/typesetbars.h"
#include "platform/qhw/qhw.h"
#include "reading/pipeline/symbolglyphs.h"
#include "render/barlines.h"
#include "render/engraver.h"
#include "render/fonts.h"
#include "render/glyphlookup.h"
#include "render/scoreunits.h"
#include "recognisedbars.h"
#include "score/tokenfields.h"
#include "testscores.h"
#include "text/interpretation.h"

namespace penwrittenbars_test {

using namespace recognisedbars;

DWORD gWindowThread = 0;
// The worker's word that a job is done, which the program posts to its frame.
std::atomic<bool> gFinished{false};

// The window's thread runs on the stepped clock; the recogniser's worker
// polls in real time, as a thread of its own must, but a millisecond at a
// time: its 50 ms poll would be most of the wait for each stroke's reading.
void SleepOnThread(int32_t ms) {
    if (GetCurrentThreadId() == gWindowThread)
        windowfixture::gNow += ms;
    else
        ::Sleep(DWORD(std::min(ms, 1)));
}

class PenWrittenBars : public windowfixture::HandwritingWindowTest {
protected:
    // Wide and tall enough for a filled bar at this zoom with room above the
    // staff for the beams: the writer never presses near an edge or on a
    // control, where a press does something else.
    static constexpr int32_t kWindowWidth = 1800, kWindowHeight = 1000, kTopRoom = 160, kEdgeRoom = 40;
    static bool InWritingRoom(POINT p) {
        return p.x >= PartLabelWidth && p.x < kWindowWidth - 2 * kEdgeRoom && p.y >= kTopRoom / 2 &&
               p.y < kWindowHeight - kEdgeRoom;
    }
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        gWindowThread = GetCurrentThreadId();
        SetHandwritingClock(windowfixture::Clock, SleepOnThread);
        PenInputHooks p = GetPenInputHooks();
        p.penDown = HandwritingPenDown;
        p.penMove = HandwritingPenMove;
        p.penUp = HandwritingPenUp;
        p.endDragGesture = EndDragGesture;
        SetPenInputHooks(p);

        job_ = GetRecognitionHooks();
        run_ = GetRecognitionRunHooks();
        results_ = GetHandwritingResultHooks();
        steps_ = GetEpisodeReadingSteps();
        score_ = GetInkScoreHooks();
        InstallInkScoringHooks();
        InstallHandwritingRecognitionHooks();
        InstallEpisodeReadingSteps();
        // The job's own steps; its end is handled on the window's thread, as
        // the frame handles the message the worker posts.
        RecognitionHooks job = GetRecognitionHooks();
        job.postFinished = [] { gFinished = true; };
        gFinished = false;
        SetRecognitionHooks(job);
        SetInkScoreHooks({});
        SetInkStoreHooks({});
        SetTrackBarListRelease(ReleaseInkPartBars);
        ClearQHWCannedResults();
        SetQHWRecogniserForTesting(nullptr);
        SetQHWPrototypeFile(MERROWDALE_QHW_PROTOTYPES);
        previous_ = SetMessageBoxHandler(IgnoreBox);
        RecognitionFlags.exit = 0;
        ASSERT_TRUE(StartRecognition(true));
        PenUsed = 1;
        placement_ = HandwritingPlacement;
        // Zoomed in, a window pixel is about an ink unit; the part is as tall
        // as its staves are drawn.
        windowfixture::gZoom = 5.0;
        Resize(kWindowWidth, kWindowHeight);
        UsePartHeightsAsDrawn();
    }
    void TearDown() override {
        HandwritingPlacement = placement_;
        FreePredefinedInk();
        UnloadProgramFonts();
        ForgetMusicFaceCheck();
        StopRecognition();
        RecognitionFlags.exit = 0;
        LeaveEpisodeReadingState();
        EpisodeBar = nullptr;
        PenUsed = 0;
        InkConversionFlag = 0;
        SetMessageBoxHandler(previous_);
        FreeActiveProfile();
        AdaptationCount = 0;
        SetRecognitionHooks(job_);
        SetRecognitionRunHooks(run_);
        SetHandwritingResultHooks(results_);
        SetEpisodeReadingSteps(steps_);
        SetInkScoreHooks(score_);
        BLWClearAllTracks();
        HandwritingWindowTest::TearDown();
    }
    // What the program reads at start for its headers and their engraving:
    // the predefined ink a new part's header is written from, and the music
    // font beside the program the build made. Given back at the test's end.
    static void ReadPredefinedInkAndFonts() {
        const char* path = MERROWDALE_PREDEFINED_INK;
        ASSERT_TRUE(ReadPredefinedInkFrom(std::wstring(path, path + std::strlen(path)).c_str()));
        std::string exe = MERROWDALE_EXE;
        std::wstring fonts(exe.begin(), exe.end());
        for (wchar_t& c : fonts)
            if (c == L'/') c = L'\\';
        if (!fonts.empty() && fonts[0] == L'\\') fonts = L"Z:" + fonts;
        fonts = fonts.substr(0, fonts.find_last_of(L'\\') + 1) + L"Resources\\Fonts";
        ASSERT_GT(LoadProgramFonts(fonts.c_str()), 0);
        BuildSymbolGlyphTable();
        ForgetMusicFaceCheck();
    }
    // The quarters fixture's bars, to be written and engraved overlaid.
    static std::vector<inkbars::Bar> QuartersToEngraveOverlaid() {
        ReadPredefinedInkAndFonts();
        HandwritingPlacement = kOverlaid;
        return FixtureBars("quarters.ink");
    }
    // The overlaid-and-typeset placement, with the program's typesetting of
    // the bars a user leaves; the hooks come back when it goes.
    struct TypesetWhenLeft {
        const ControlHooks kept = GetControlHooks();
        TypesetWhenLeft() {
            HandwritingPlacement = kOverlaidTypeset;
            ControlHooks controls = kept;
            controls.typesetRecognisedBars = [] { TypesetRecognisedBars(nullptr, -1, 0, false); };
            SetControlHooks(controls);
        }
        ~TypesetWhenLeft() { SetControlHooks(kept); }
    };
    // The typeset bars of the view as the overlaid area paints them, into a
    // picture of the window's size.
    static void PaintTypesetView() {
        UpdateMusicFonts(CurrentDrawDC, true);
        PaintTypesetBars(RECT{-HandwritingViewScroll.x, HandwritingViewScroll.y,
                              kWindowWidth - HandwritingViewScroll.x,
                              HandwritingViewScroll.y + HandwritingVisibleHeight()});
        if (MusicFontSelected) ReleaseMusicFontSelection();
    }
    // A one-part score made as the Add part button makes it (one staff, a
    // header bar and an empty music bar), scrolled so that the bar lies
    // clear of the window's controls and edges.
    InkBar* EmptyBar() {
        MakeParts(0);
        if (AddDefaultPart() != 0) return nullptr;
        InkBar* bar = NoteTracks[0].lastBar;
        SetHandwritingScrollX(0);
        SetHandwritingScrollY(-kTopRoom, false);
        PlaceWritingPanel();
        return bar;
    }
    // The window point of a bar-local ink point.
    static POINT At(const InkBar* bar, int32_t x, int32_t y) {
        const double s = GetPartScale(kCurrentInkPart);
        InkPoint at{};
        GetBarX(&at, kCurrentInkPart, bar);
        return {int32_t(std::lround((at.x + x) * s)) - HandwritingViewScroll.x,
                int32_t(std::lround(y * s)) + WritingPanelTop()};
    }
    void Send(UINT message, POINT p) {
        SendMessageW(window_, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(p.x, p.y));
    }
    // Writes a stroke as the mouse does: a press, a move to every point 8 ms
    // apart, a release; a lift inside the stroke releases and presses again.
    void Write(const InkBar* bar, const inkbars::InkStrokeData& stroke) {
        bool down = false;
        POINT last{};
        for (const inkbars::Point& ink : stroke.points) {
            const POINT p = At(bar, int32_t(ink.x), int32_t(ink.y));
            EXPECT_TRUE(InWritingRoom(p)) << p.x << "," << p.y;
            if (down && ink.lift) {
                windowfixture::gNow += 8;
                Send(WM_LBUTTONUP, last);
                down = false;
                WaitForTheWorker();
                windowfixture::gNow += 300;
            }
            windowfixture::gNow += 8;
            Send(down ? WM_MOUSEMOVE : WM_LBUTTONDOWN, p);
            down = true;
            last = p;
        }
        windowfixture::gNow += 8;
        if (down) Send(WM_LBUTTONUP, last);
    }
    // A one-part score of two music bars, `written` written into the first
    // with the mouse and read.
    void WriteIntoTheFirstOfTwoBars(const inkbars::Bar& written, InkBar** bar, InkBar** next) {
        *bar = EmptyBar();
        ASSERT_TRUE(*bar);
        ASSERT_TRUE(InsertBar(nullptr, false, 0, false, true));
        *next = (*bar)->next;
        ASSERT_TRUE(*next);
        PenWidthSetting = uint8_t(written.penWidth);
        for (const inkbars::InkStrokeData& stroke : written.strokes) {
            ASSERT_TRUE(WaitForTheWorker());
            windowfixture::gNow += 400;
            Write(*bar, stroke);
        }
        ASSERT_TRUE(WaitForTheWorker());
    }
    // Real time: the worker reads on its own thread while this one pumps the
    // window's messages, as the program's does. False when it has not
    // finished in ten seconds.
    static bool WaitForTheWorker() {
        for (int i = 0; i < 10000; i++) {
            if (gFinished.exchange(false)) QHWInteractive_QHWFinished(false);
            if (!RecognitionFlags.busy && !RecognitionFlags.request) return true;
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            ::Sleep(1);
        }
        std::printf("  the worker is still busy %d, requested %d, library open %d\n",
                    int(RecognitionFlags.busy), int(RecognitionFlags.request),
                    int(RecognitionFlags.libraryOpen));
        return false;
    }

    RecognitionHooks job_;
    RecognitionRunHooks run_;
    HandwritingResultHooks results_;
    EpisodeReadingSteps steps_;
    InkScoreHooks score_;
    MessageBoxHandler previous_ = nullptr;
    int32_t placement_ = 0;
};

TEST_F(PenWrittenBars, MouseWrittenBarsEndAsNotesInTheMainScore) {
    struct Row {
        const char* fixture;
        int storedBars, scoreBars;  // floors of bars with every note right
        int storedNotes;            // floor of notes right in the stored notes
    } rows[] = {
  // Written stroke by stroke with the mouse, heads, rests and beams are
  // drawn in several strokes each, and the bar is read after each of them;
  // the pieces join into their symbols. Measured: notes right quarters 24
  // (6 bars), beamed eighths 30 (3), rests 19 (6): 73 of the 75 written.
  // A head's outline the mouse closes where it began stays one stroke, as
  // the same outline read from its ink does: cut into its two arcs it read
  // as a hollow head, or its filling's first line as a rest. A head written
  // round the lower end of the stem just written is ink, not a lasso that
  // takes the stem (and the next piece a drag of it).
  // A rest's short piece set down on the piece before it is ink, not a tap
  // that selects the rest for the next piece to drag away.
        {"quarters.ink",       6, 6, 24},
        {"beamed-eighths.ink", 3, 3, 30},
        {"rests.ink",          6, 6, 19},
    };
    int notes = 0, storedRight = 0, scoreRight = 0, bars = 0;
    double milliseconds = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::vector<inkbars::Bar> written = FixtureBars(row.fixture);
        ASSERT_FALSE(written.empty());
        int storedExact = 0, scoreExact = 0, rowRight = 0;
        for (const inkbars::Bar& w : written) {
            InkBar* bar = EmptyBar();
            ASSERT_TRUE(bar);
            PenWidthSetting = uint8_t(w.penWidth);
            const std::vector<Event> want = Written(w);
            auto lastUp = std::chrono::steady_clock::now();
            for (const inkbars::InkStrokeData& stroke : w.strokes) {
                ASSERT_TRUE(WaitForTheWorker());
                windowfixture::gNow += 400;  // no double tap between strokes
                Write(bar, stroke);
                lastUp = std::chrono::steady_clock::now();
            }
            ASSERT_TRUE(WaitForTheWorker());
            milliseconds +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lastUp).count();
            EXPECT_EQ(0, RecognitionFlags.libraryOpen.load());
            bars++;

            const std::vector<Event> stored = StoredEvents(bar);
            ConvertHandwritingToScore();
            const std::vector<Event> scored = MainScoreEvents(want.size());
            notes += int(want.size());
            storedRight += NotesRight(stored, want);
            scoreRight += NotesRight(scored, want);
            rowRight += NotesRight(stored, want);
            storedExact += stored == want ? 1 : 0;
            scoreExact += scored == want ? 1 : 0;
            // Whatever recognition made of the ink, notes stored right must
            // reach the main score as they are.
            if (stored == want) {
                EXPECT_EQ(Describe(want), Describe(scored));
            }
            if (scored != want)
                std::printf("  %s: written%s\n    stored%s\n    score %s\n", row.fixture,
                            Describe(want).c_str(), Describe(stored).c_str(), Describe(scored).c_str());
        }
        EXPECT_GE(storedExact, row.storedBars);
        EXPECT_GE(scoreExact, row.scoreBars);
        EXPECT_GE(rowRight, row.storedNotes);
        std::printf("  %s: %d notes right stored, %d bars exact stored, %d in the main score\n", row.fixture,
                    rowRight, storedExact, scoreExact);
    }
    std::printf("  notes right: %d stored, %d in the main score, of %d over %d bars\n", storedRight,
                scoreRight, notes, bars);
    std::printf("  %.2f ms a bar from the last pen up to the stored notes\n", milliseconds / bars);
}

// The chords and rests of a staff stream, bar by bar (bar lines split them;
// row and page starts and the stream's end do not).
std::vector<std::vector<Event>> EventsByBar(const uint8_t* stream, int32_t used) {
    std::vector<std::vector<Event>> bars(1);
    int32_t from = 0;
    for (int32_t p = 0; stream && p < used && TokenFitsBefore(stream, p, used);
         p = NextTokenOffset(stream, p, used)) {
        if (TokenKindOf(stream + p) != kControlToken || stream[p] >= 0x80) continue;
        AppendEvents(stream + from, p - from, bars.back());
        bars.emplace_back();
        from = NextTokenOffset(stream, p, used);
    }
    if (stream) AppendEvents(stream + from, used - from, bars.back());
    if (bars.back().empty()) bars.pop_back();
    return bars;
}

// A stroke as a pen leaves it: no symbol attached, none of the flags that
// say its symbols were given or typeset, so that recognition reads its ink
// alone. Linked strokes (the header's clef and time, the bar lines) stay the
// symbols they stand for, as in any part.
void StripToHandwriting(InkStroke* s) {
    if (s->link) return;
    FreeStrokeItems(s);
    s->flags &= uint16_t(~(kStrokeRecognised | kStrokeSingleSymbol | kStrokeItemsGiven | kStrokeTypeset |
                           kStrokeGroupConfirmed | kStrokeRenewItemIds | kStrokeChangedAfterTypeset));
}

double ZoomOne() { return 1; }

// One-part scores engraved by the score view's layout, written as ink by
// the program's Writing Notation (its templates at the engraved places, the
// beams from the layout pass), stripped to bare strokes and read bar by bar
// by the recogniser; conversion puts them back in the main score. Each
// bar's stored notes and the main score's bar are compared with the
// source's chords and rests (duration, dots, pitch steps; one voice).
// Measured: quarters and a chord 9 of 9 notes right (3 bars exact), beamed
// eighths 17 of 17 (3), rests 10 of 10 (3). The layout pass draws a group's
// beam as a thin line from stem to stem, which the recogniser reads as a beam
// joining both stems (once each line read as a flag of the stem at its left).
TEST_F(PenWrittenBars, ScoresWrittenAsInkAreReadBackIntoTheirNotes) {
    using Fields = Tokens::ChordFields;
    auto eighth = [](int step, bool start) {
        return Fields{.code = 4, .heads = {{step}}, .beamed = true, .beamStart = start};
    };
    Fields triad;  // a quarter
    triad.heads = {{0}, {2}, {4}};
    const Fields dottedHalf{.code = 6, .heads = {{3}}, .dots = 1};
    const Fields dottedQuarter{.code = 5, .heads = {{2}}, .dots = 1};
    struct Row {
        const char* name;
        Tokens music;              // after the opening, bar lines included
        int exactBars, scoreBars;  // floors of bars with every note right
        int notesRight;            // floor of notes right in the stored notes
    };
    std::vector<Row> rows;
    {
        Tokens t;
        t.Note(5, 0, 2).Note(5, 0, 4).Note(5, 0, 3).Note(5, 0, 0).BarEnd();
        t.Note(6, 0, 1).Chord(triad).Rest(5).BarEnd();
        t.Chord(dottedHalf).Note(5, 0, 5).BarEnd();
        rows.push_back({"quarters, a chord and a dotted half", t, 3, 3, 9});
    }
    {
        Tokens t;
        for (int step : {0, 2, 4, 1}) t.Chord(eighth(step, true)).Chord(eighth(step + 1, false));
        t.BarEnd();
        t.Chord(eighth(0, true)).Chord(eighth(1, false)).Chord(eighth(2, false)).Chord(eighth(3, false));
        t.Note(5, 0, 4).Note(5, 0, 2).BarEnd();
        t.Chord(dottedQuarter).Note(4, 0, 3).Note(6, 0, 1).BarEnd();
        rows.push_back({"beamed eighths and a dotted quarter", t, 3, 3, 17});
    }
    {
        Tokens t;
        t.Rest(5).Note(5, 0, 2).Rest(6).BarEnd();
        t.Rest(4).Note(4, 0, 3).Note(5, 0, 1).Rest(5).Note(5, 0, 4).BarEnd();
        t.Note(6, 0, 2).Rest(6).BarEnd();
        rows.push_back({"rests", t, 3, 3, 10});
    }
    // The score view's engraving and the program's writer of ink, given back
    // however the test ends.
    struct Engraving {
        const ModeSwitchHooks switches = GetModeSwitchHooks();
        const NotationWritingHooks writing = GetNotationWritingHooks();
        Engraving() {
            InstallModeSwitchHooks();
            SetDrawingZoomSource(ZoomOne);
        }
        ~Engraving() {
            SetDrawingZoomSource(nullptr);
            SetModeSwitchHooks(switches);
            SetNotationWritingHooks(writing);
        }
    } engraving;
    ReadPredefinedInkAndFonts();
    int notes = 0, right = 0, bars = 0, exact = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestScore score;
        Tokens t;
        t.RowStart(60, 100).Clef(1).Key(0).Time(4, 5);
        t.bytes.insert(t.bytes.end(), row.music.bytes.begin(), row.music.bytes.end());
        t.SystemEnd().End();
        score.Set(1, t.bytes);
        score.Finish();
        ScoreWindowMetrics = ScoreWindowMetricsRecord();
        ClearColumnPositionMemory();
        const std::vector<std::vector<Event>> source =
            EventsByBar(ScoreStreams.block[1], ScoreStreams.used[1]);
        ASSERT_EQ(3u, source.size());

        MakeParts(0);
        ASSERT_TRUE(GetModeSwitchHooks().writeScoreAsInk());
        ASSERT_EQ(1, TrackCount);
        RefreshAllBarLayouts();
        std::vector<InkBar*> written;
        for (InkBar* b = NoteTracks[0].firstBar->next; b; b = b->next) written.push_back(b);
        ASSERT_EQ(source.size(), written.size()) << "one ink bar a bar";
        for (InkBar* b = NoteTracks[0].firstBar; b; b = b->next)
            for (InkStroke* s = b->firstStroke; s; s = s->next) StripToHandwriting(s);
        MarkAllBarsDirty();
        ASSERT_TRUE(QHWInteractive_RunQHW(false, true, false));
        ASSERT_TRUE(WaitForTheWorker());

        int rowRight = 0, rowExact = 0, scoreExact = 0;
        std::vector<std::vector<Event>> stored;
        for (size_t i = 0; i < written.size(); i++) {
            stored.push_back(StoredEvents(written[i]));
            rowRight += NotesRight(stored[i], source[i]);
            rowExact += stored[i] == source[i] ? 1 : 0;
            notes += int(source[i].size());
        }
        ConvertHandwritingToScore();
        std::vector<std::vector<Event>> scored = EventsByBar(ScoreStreams.block[1], ScoreStreams.used[1]);
        scored.resize(source.size());
        for (size_t i = 0; i < source.size(); i++) {
            // Filler rests after the written music complete a short bar.
            if (scored[i].size() > source[i].size()) scored[i].resize(source[i].size());
            scoreExact += scored[i] == source[i] ? 1 : 0;
            if (stored[i] == source[i]) {
                EXPECT_EQ(Describe(source[i]), Describe(scored[i])) << "bar " << i + 1;
            }
            if (scored[i] != source[i] || stored[i] != source[i])
                std::printf("  %s, bar %zu: source%s\n    stored%s\n    score %s\n", row.name, i + 1,
                            Describe(source[i]).c_str(), Describe(stored[i]).c_str(),
                            Describe(scored[i]).c_str());
        }
        EXPECT_GE(rowExact, row.exactBars);
        EXPECT_GE(scoreExact, row.scoreBars);
        EXPECT_GE(rowRight, row.notesRight);
        std::printf("  %s: %d notes right stored, %d bars exact stored, %d in the main score\n", row.name,
                    rowRight, rowExact, scoreExact);
        right += rowRight;
        exact += rowExact;
        bars += int(source.size());
    }
    std::printf("  notes right: %d of %d, %d of %d bars exact\n", right, notes, exact, bars);
}

// The token kinds of a staff's stored notes, list items first, control bytes left out.
std::vector<int> StoredTokenKinds(const InkBar* bar, int staff) {
    std::vector<int> kinds;
    auto scan = [&](const TrackItem& item) {
        for (int32_t at = 0; item.tokens && at < item.tokenLength;) {
            const uint8_t* t = item.tokens + at;
            if ((t[0] & 7) != 0 || t[0] < 0x80) kinds.push_back(t[0] & 7);
            at += std::max(1, ScoreTokenLength(t));
        }
    };
    const InkBarNotes& list = bar->notes[staff];
    for (int32_t n = 0; list.notes && n < list.count; n++) {
        for (int32_t i = 0; i < std::min(list.notes[n].restCount, kMaxRestItems); i++)
            scan(list.notes[n].restItems[i]);
        if (list.notes[n].eventCount == 1) scan(list.notes[n].eventItem);
    }
    return kinds;
}

// A new part's header is ink of linked symbols, which the worker reads
// without the library: its stored notes must hold the clef and the time
// signature, on the header's own staves (not those of the bar read before
// it, nor none when it is the first read), and overlaid the typeset header
// shows them where they are written.
TEST_F(PenWrittenBars, AnAddedPartsHeaderIsReadAndEngravedWhereItsSymbolsAreWritten) {
    const std::vector<inkbars::Bar> written = QuartersToEngraveOverlaid();
    ASSERT_FALSE(written.empty());
    const struct {
        const char* name;
        int32_t writtenFrom;  // how far into the music bar a note is written first, -1 none
    } cases[] = {
        {"the header read first",                           -1 },
        {"the header read after writing far into its part", 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InkBar* bar = EmptyBar();
        ASSERT_TRUE(bar);
        InkBar* header = NoteTracks[0].firstBar;
        if (c.writtenFrom >= 0) {
            ASSERT_TRUE(WaitForTheWorker());
            inkbars::InkStrokeData stroke = written[0].strokes[0];
            for (inkbars::Point& p : stroke.points) p.x += c.writtenFrom;
            PenWidthSetting = uint8_t(written[0].penWidth);
            windowfixture::gNow += 400;
            Write(bar, stroke);
            ASSERT_TRUE(WaitForTheWorker());
            MarkBarDirty(header);
        }
        QHWInteractive_RunQHW(false, false, false);
        ASSERT_TRUE(WaitForTheWorker());
        const std::vector<int> kinds = StoredTokenKinds(header, 0);
        EXPECT_NE(kinds.end(), std::find(kinds.begin(), kinds.end(), int(kClefToken)))
            << "the clef is stored";
        EXPECT_NE(kinds.end(), std::find(kinds.begin(), kinds.end(), int(kTimeToken)))
            << "the time signature is stored";

        // Engraved overlaid: ink of the typeset header in the columns where
        // the clef and the time signature are written, off the staff lines.
        windowfixture::Canvas picture(kWindowWidth, kWindowHeight, true);
        PaintTypesetView();
        const int top = At(header, 0, PartStaffTop(0, 0)).y, bottom = At(header, 0, PartStaffBottom(0, 0)).y;
        const int emptyColumn = At(bar, bar->width / 2, 0).x;  // nothing but the staff lines
        ASSERT_LT(emptyColumn, kWindowWidth);
        for (const InkStroke* s = header->firstStroke; s;
             s = s == header->committedStroke ? nullptr : s->next) {
            if (!s->link || (s->link->kind != kClefLink && s->link->kind != kTimeSignatureLink)) continue;
            SCOPED_TRACE(s->link->kind == kClefLink ? "clef" : "time signature");
            const InkBox box = LinkBox(*s->link);
            const int left = At(header, box.left, 0).x, right = At(header, box.right, 0).x;
            int ink = 0;
            for (int y = top; y <= bottom; y++) {
                if (picture.DarkestNear(emptyColumn, y) < 128) continue;  // on or beside a staff line
                for (int x = left; x <= right; x++) ink += picture.Grey(x, y) < 128 ? 1 : 0;
            }
            EXPECT_GT(ink, (right - left) * (bottom - top) / 20)
                << "engraved in columns " << left << " to " << right << ", rows " << top << " to " << bottom;
        }
    }
}

// A pick-up's grey bar-length markers are engraved overlaid clear of the
// lines they follow: its own length just inside the bar, right of the dashed
// line that closes the header (also when the pick-up ends its part); the full
// length of the bar after it just past its closing line.
TEST_F(PenWrittenBars, APickUpsLengthMarkersStandClearOfTheLinesTheyFollow) {
    const std::vector<inkbars::Bar> written = QuartersToEngraveOverlaid();
    ASSERT_FALSE(written.empty());
    const struct {
        const char* name;
        bool barAfter;
    } cases[] = {
        {"a bar after the pick-up",   true },
        {"the pick-up ends its part", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InkBar* bar = EmptyBar();
        ASSERT_TRUE(bar);
        if (c.barAfter) {
            ASSERT_TRUE(InsertBar(nullptr, false, 0, false, true));
        }
        ASSERT_TRUE(WaitForTheWorker());
        // One quarter note (head, its filling, stem) well into the bar: a pick-up of a beat.
        const int32_t noteAt = 8 * int32_t(kInkStaffSpace);
        PenWidthSetting = uint8_t(written[0].penWidth);
        for (size_t k = 0; k < 3; k++) {
            inkbars::InkStrokeData stroke = written[0].strokes[k];
            for (inkbars::Point& p : stroke.points) p.x += noteAt;
            windowfixture::gNow += 400;
            Write(bar, stroke);
            ASSERT_TRUE(WaitForTheWorker());
        }
        ASSERT_NE(0, bar->flags & kBarPickUp) << "the bar is read as a pick-up";

        windowfixture::Canvas picture(kWindowWidth, kWindowHeight, true);
        PaintTypesetView();
        const InkStroke* opening = FindBarlineStroke(NoteTracks[0].firstBar);
        const InkStroke* closing = FindBarlineStroke(bar);
        ASSERT_TRUE(opening && closing);
        const int top = At(bar, 0, PartStaffTop(0, 0)).y, bottom = At(bar, 0, PartStaffBottom(0, 0)).y;
        const int space = At(bar, int32_t(kInkStaffSpace), 0).x - At(bar, 0, 0).x;
        const int openingLeft = At(NoteTracks[0].firstBar, LinkBox(*opening->link).left, 0).x;
        const int barStart = At(bar, 0, 0).x, noteLeft = At(bar, noteAt - int32_t(kInkStaffSpace), 0).x;
        const int closingRight = At(bar, LinkBox(*closing->link).right, 0).x;
        ASSERT_LT(closingRight + 2 * space, kWindowWidth);
        // Typeset ink off the staff lines, column by column (a column of the
        // pick-up left of its note shows where the lines are).
        std::vector<int> ink(kWindowWidth, 0);
        for (int y = top; y <= bottom; y++) {
            if (picture.DarkestNear(noteLeft - space, y) < 200) continue;
            for (int x = 0; x < kWindowWidth; x++) ink[size_t(x)] += picture.Grey(x, y) < 200 ? 1 : 0;
        }
        auto inkBetween = [&](int from, int to) {
            int n = 0;
            for (int x = from; x < to; x++) n += ink[size_t(x)];
            return n;
        };
        EXPECT_EQ(0, inkBetween(openingLeft - space / 2, barStart + space / 4))
            << "nothing on or beside the header's closing line";
        EXPECT_GT(inkBetween(barStart + space / 4, noteLeft), 0) << "the pick-up's length before its note";
        if (c.barAfter) {
            EXPECT_EQ(0, inkBetween(closingRight + 2, closingRight + space / 4))
                << "nothing on or beside the pick-up's closing line";
            EXPECT_GT(inkBetween(closingRight + space / 4, closingRight + 2 * space), 0)
                << "the next bar's length past it";
        }
    }
}

// In the overlaid-and-typeset placement a tap in the next bar leaves the bar
// written, which is typeset, and is written as a dot in the bar tapped (as
// any tap beside ink with nothing selected: a dot is ink); leaving that bar
// drops the dot as a stray stroke. A tap back in the typeset bar writes its
// dot there and reads the bar again from its typeset ink: the notes stay
// what the handwriting was read as.
TEST_F(PenWrittenBars, TapsBetweenTypesetBarsKeepTheirNotes) {
    const std::vector<inkbars::Bar> written = QuartersToEngraveOverlaid();
    ASSERT_FALSE(written.empty());
    const TypesetWhenLeft typesetting;
    InkBar *bar = nullptr, *next = nullptr;
    ASSERT_NO_FATAL_FAILURE(WriteIntoTheFirstOfTwoBars(written[0], &bar, &next));
    const std::string read = Describe(StoredEvents(bar));
    ASSERT_FALSE(StoredEvents(bar).empty());

    // A tap above the staff, clear of any ink.
    const int32_t above = PartStaffTop(0, 0) - 3 * int32_t(kInkStaffSpace);
    auto tap = [&](POINT p) {
        windowfixture::gNow += 1000;
        Send(WM_LBUTTONDOWN, p);
        windowfixture::gNow += 30;
        Send(WM_LBUTTONUP, p);
        return WaitForTheWorker();
    };
    auto strokes = [](const InkBar* b) {
        int n = 0;
        for (const InkStroke* s = b->firstStroke; s; s = s->next) n++;
        return n;
    };
    ASSERT_TRUE(tap(At(next, next->width / 2, above)));
    EXPECT_EQ(next, NoteTracks[0].currentBar);
    for (const InkStroke* s = bar->firstStroke; s; s = s->next)
        EXPECT_TRUE(s->link || (s->flags & kStrokeTypeset)) << "the left bar is typeset, stroke " << s->id;
    EXPECT_EQ(1, strokes(next)) << "the tap's dot";

    ASSERT_TRUE(tap(At(bar, bar->width - 2 * int32_t(kInkStaffSpace), above)));
    EXPECT_EQ(bar, NoteTracks[0].currentBar);
    EXPECT_EQ(0, strokes(next)) << "the dot left behind is dropped";
    EXPECT_EQ(read, Describe(StoredEvents(bar))) << "read again from its typeset ink";
}

// A whole rest written alone in a bar, in the overlaid-and-typeset placement:
// a tap in the next bar leaves the bar, which is typeset. Its handwriting
// gives way to a typeset whole rest, where the rest was written (as every
// typeset note keeps its place), and the bar is read again from that ink as
// the same rest; a bar left without rest ink would lose it.
TEST_F(PenWrittenBars, ALeftBarsHandwrittenWholeRestIsTypesetWhereItWasWritten) {
    QuartersToEngraveOverlaid();
    const std::vector<inkbars::Bar> rests = FixtureBars("hershey-block-rests.ink");
    ASSERT_FALSE(rests.empty());
    ASSERT_EQ(1u, rests[0].truth.size()) << "the fixture's first bar is a whole rest alone";
    const TypesetWhenLeft typesetting;
    InkBar *bar = nullptr, *next = nullptr;
    ASSERT_NO_FATAL_FAILURE(WriteIntoTheFirstOfTwoBars(rests[0], &bar, &next));
    const std::string read = Describe(StoredEvents(bar));
    ASSERT_EQ(1, StoredWholeBarRests(bar, 0)) << "read as " << read;
    int32_t writtenLeft = INT32_MAX, writtenRight = INT32_MIN;
    for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (s->link) continue;
        const InkBox box = StrokeBox(*s);
        writtenLeft = std::min(writtenLeft, box.left);
        writtenRight = std::max(writtenRight, box.right);
    }

    const POINT tap = At(next, next->width / 2, PartStaffTop(0, 0) - 3 * int32_t(kInkStaffSpace));
    windowfixture::gNow += 1000;
    Send(WM_LBUTTONDOWN, tap);
    windowfixture::gNow += 30;
    Send(WM_LBUTTONUP, tap);
    ASSERT_TRUE(WaitForTheWorker());
    ASSERT_EQ(next, NoteTracks[0].currentBar);
    std::vector<const InkStroke*> typesetRests;
    for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
        EXPECT_TRUE(s->link || (s->flags & kStrokeTypeset)) << "the left bar is typeset, stroke " << s->id;
        if ((s->flags & kStrokeTypeset) && s->itemCount && IsRestItemType(s->items[0]->type))
            typesetRests.push_back(s);
    }
    ASSERT_EQ(1u, typesetRests.size()) << "the rest has its typeset ink";
    const StrokeItem& item = *typesetRests[0]->items[0];
    EXPECT_EQ(0, PayloadWord(item, 0)) << "a single rest, not a count of bars";
    EXPECT_EQ(7, PayloadWord(item, 1)) << "a whole rest";
    const InkBox box = StrokeBox(*typesetRests[0]);
    EXPECT_NEAR((writtenLeft + writtenRight) / 2.0, (box.left + box.right) / 2.0, kInkStaffSpace)
        << "written from " << writtenLeft << " to " << writtenRight << ", typeset from " << box.left << " to "
        << box.right;

    MarkBarDirty(bar);
    QHWInteractive_RunQHW(false, false, false);
    ASSERT_TRUE(WaitForTheWorker());
    EXPECT_EQ(read, Describe(StoredEvents(bar))) << "read again from its typeset ink";
}

}  // namespace penwrittenbars_test
