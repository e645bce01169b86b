// Held-out generated bars written with the mouse into a real handwriting
// window of a one-part score made by Add part: every stroke a pen down, moves
// and a pen up, the clock stepped. Each pen up asks for the bar to be read,
// and the recogniser's worker reads, assembles and stores it as the program
// does; conversion then puts it in the main score, where notes stored right
// must arrive as they are. Floors of bars right leave room for retraining;
// the figures printed are the measure (notes right, ms from the last pen up to
// the stored notes).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../handwriting/window/windowfixture.h"
#include "../platform/qhw/inkbars.h"
#include "app/episodereading.h"
#include "app/inkscoring.h"
#include "app/recognitionconnect.h"
#include "foundation/messages.h"
#include "handwriting/ink/adaptationprofile.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognitionrun.h"
#include "handwriting/scoring/episodeassembly.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/peninput.h"
#include "platform/qhw/qhw.h"
#include "recognisedbars.h"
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
    static const int32_t kWindowWidth = 1800, kWindowHeight = 1000, kTopRoom = 160, kEdgeRoom = 40;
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
        // Zoomed in, a window pixel is about an ink unit; the part is as tall
        // as its staves are drawn.
        windowfixture::gZoom = 5.0;
        Resize(kWindowWidth, kWindowHeight);
        UsePartHeightsAsDrawn();
    }
    void TearDown() override {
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
};

TEST_F(PenWrittenBars, MouseWrittenBarsEndAsNotesInTheMainScore) {
    struct Row {
        const char* fixture;
        int storedBars, scoreBars;  // floors of bars with every note right
        int storedNotes;            // floor of notes right in the stored notes
    } rows[] = {
  // Written stroke by stroke with the mouse, heads, rests and beams are
  // drawn in several strokes each, and the bar is read after each of them;
  // the pieces join into their symbols. Measured: notes right quarters 23
  // (5 bars), beamed eighths 18 (1), rests 19 (6): 60 of the 75 written.
  // A rest's short piece set down on the piece before it is ink, not a tap
  // that selects the rest for the next piece to drag away.
        {"quarters.ink",       4, 4, 21},
        {"beamed-eighths.ink", 0, 0, 16},
        {"rests.ink",          5, 5, 17},
    };
    int notes = 0, storedRight = 0, scoreRight = 0, bars = 0;
    double milliseconds = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::vector<inkbars::Bar> written =
            inkbars::ReadInkFile(std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/" + row.fixture);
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

}  // namespace penwrittenbars_test
