// The handwriting mode's life: start-up and shutdown with the program, and
// opening and closing a handwritten score. What the rest of the mode does at
// each step is recorded through the hooks, in order; waits for the recogniser
// run on a test clock that the sleeps advance.
#include "handwriting/ink/handwritingmode.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"

namespace handwritingmode_test {

namespace fs = std::filesystem;

// What the hooks and the test clock share with the running test. The calls and the time are
// written by the hooks and the clock; the three flags are the answers the hooks give back, preset
// by the test.
struct Record {
    std::vector<std::string> calls;
    int32_t now = 0;
    bool readingOtherPage = false;
    bool keepMainScore = false;
    bool uniqueName = true;
};
// The hooks are functions without captures, so they find the current test's record through this
// pointer. It is set first in SetUp and cleared last in TearDown; a hook or clock call outside
// that span would dereference null.
Record* gRecord = nullptr;

int32_t TestClock() { return gRecord->now; }
void TestSleep(int32_t ms) { gRecord->now += ms; }

void Add(const std::string& call) { gRecord->calls.push_back(call); }

// Taking the name as a template argument gives each name a plain function of its own without
// parameters, which can be assigned to a hook although it captures nothing.
template <const char* Name>
void Recorded() {
    Add(Name);
}

// A string literal cannot be a template argument, but a named array at namespace scope can.
// NAMED(repaint) defines krepaint holding "repaint", and Recorded<krepaint> logs that text.
#define NAMED(name) const char k##name[] = #name;
NAMED(clearTimers)
NAMED(buildControls)
NAMED(initStaffGeometry)
NAMED(readPredefinedInk)
NAMED(loadState)
NAMED(writePreferences)
NAMED(repaint)
NAMED(rebuildStoredScores)
NAMED(stopPlayback)
NAMED(freeProfile)
NAMED(rememberStoredScore)
NAMED(freePredefinedInk)
NAMED(closeMenus)
NAMED(endDragGesture)
NAMED(clearUndoHistory)
NAMED(updatePartButtons)
NAMED(updateEmptyScoreControls)
NAMED(updatePaletteButtons)
NAMED(closeScoreWindow)
NAMED(selectZoom)
NAMED(resetMarkers)
NAMED(initOneStaffGeometry)
NAMED(showPaletteRow)
NAMED(resetScoreTexts)
NAMED(hideFormattedScore)
NAMED(saveCurrentScore)
NAMED(activateWindow)
NAMED(closeWindow)
NAMED(updateTitle)
NAMED(resetPenInput)
NAMED(relayoutArea)
#undef NAMED

HandwritingModeHooks RecordingHooks() {
    HandwritingModeHooks h;
    h.clearTimers = Recorded<kclearTimers>;
    h.buildControls = Recorded<kbuildControls>;
    h.initStaffGeometry = Recorded<kinitStaffGeometry>;
    h.readPredefinedInk = Recorded<kreadPredefinedInk>;
    h.loadState = Recorded<kloadState>;
    h.writePreferences = Recorded<kwritePreferences>;
    h.repaint = Recorded<krepaint>;
    h.rebuildStoredScores = Recorded<krebuildStoredScores>;
    h.stopPlayback = Recorded<kstopPlayback>;
    h.freeProfile = Recorded<kfreeProfile>;
    h.rememberStoredScore = Recorded<krememberStoredScore>;
    h.freePredefinedInk = Recorded<kfreePredefinedInk>;
    h.closeMenus = Recorded<kcloseMenus>;
    h.endDragGesture = Recorded<kendDragGesture>;
    h.clearUndoHistory = Recorded<kclearUndoHistory>;
    h.updatePartButtons = Recorded<kupdatePartButtons>;
    h.updateEmptyScoreControls = Recorded<kupdateEmptyScoreControls>;
    h.updatePaletteButtons = Recorded<kupdatePaletteButtons>;
    h.setScroll = [](int32_t x, int32_t y) {
        Add("setScroll " + std::to_string(x) + " " + std::to_string(y));
    };
    // The flags are logged as three digits in the order force, modified, wait: "saveState 011" is
    // an unforced save with modified and wait set.
    h.saveState = [](bool force, bool modified, bool wait) {
        Add("saveState " + std::to_string(force) + std::to_string(modified) + std::to_string(wait));
    };
    // This question is answered but not logged, so the expected call lists do not show when it was
    // asked.
    h.readingOtherPage = [] { return gRecord->readingOtherPage; };
    // True means the main score was closed; false stands for the user keeping it, which must stop
    // the opening.
    h.closeMainScore = [] {
        Add("closeMainScore");
        return !gRecord->keepMainScore;
    };
    h.closeScoreWindow = Recorded<kcloseScoreWindow>;
    h.selectZoom = Recorded<kselectZoom>;
    h.clearScore = [](bool fromFile) { Add("clearScore " + std::to_string(fromFile)); };
    h.resetMarkers = Recorded<kresetMarkers>;
    h.initOneStaffGeometry = Recorded<kinitOneStaffGeometry>;
    h.createPage = [](const wchar_t* path) { Add("createPage " + fs::path(path).string()); };
    h.showPaletteRow = Recorded<kshowPaletteRow>;
    h.resetScoreTexts = Recorded<kresetScoreTexts>;
    h.hideFormattedScore = Recorded<khideFormattedScore>;
    // The name is filled in even when the answer is false. The row without a free name can
    // therefore show that the answer is obeyed and the text is not used.
    h.makeUniqueScoreName = [](std::wstring* name) {
        *name = L"Score 3";
        return gRecord->uniqueName;
    };
    h.saveCurrentScore = Recorded<ksaveCurrentScore>;
    h.activateWindow = Recorded<kactivateWindow>;
    h.closeWindow = Recorded<kcloseWindow>;
    h.updateTitle = Recorded<kupdateTitle>;
    h.resetPenInput = Recorded<kresetPenInput>;
    h.relayoutArea = Recorded<krelayoutArea>;
    return h;
}

// Joins the calls with "; " so that a mismatch prints as one readable line. An empty log gives an
// empty string, which is how a test states that no recorded hook ran.
std::string Joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const std::string& call : calls) text += (text.empty() ? "" : "; ") + call;
    return text;
}

// A score of two parts: part 1 current, two bars each, one stroke written.
// No worker: waits run on the test clock; a job "runs" while busy is set.
class HandwrittenScore : public testing::Test {
protected:
    Record record;

    void SetUp() override {
        gRecord = &record;
        ASSERT_TRUE(StartRecognition(false));
        RecognitionFlags.exit = 0;
        // With no worker running, nothing but the test changes busy. Setting it to 1 therefore
        // stands for a job that never finishes, and a wait on it can end only through the clock.
        RecognitionFlags.busy = RecognitionFlags.request = 0;
        SetHandwritingClock(TestClock, TestSleep);
        SetHandwritingModeHooks(RecordingHooks());
        SetInkStoreHooks({});
        // Closing a score clears its tracks; this gives the track code the function that frees
        // their ink bars.
        SetTrackBarListRelease(ReleaseInkPartBars);
        // As the old pointers are overwritten and not freed, the bars of an earlier test must
        // already be gone. The inserts that follow need the empty lists and the track count.
        std::memset(static_cast<void*>(NoteTracks), 0, sizeof(NoteTracks[0]) * 2);
        TrackCount = 2;
        for (int part = 0; part < 2; part++)
            for (int bar = 0; bar < 2; bar++) InsertBar(nullptr, false, part, false, false);
        CurrentInkPart = 1;
        // The second bar of part 1 is current and holds the only stroke, so tests can tell from
        // that stroke whether the score was left alone.
        NoteTracks[1].currentBar = NoteTracks[1].lastBar;
        ASSERT_TRUE(AppendStroke(4, NoteTracks[1].currentBar, true));
        HandwritingScorePath = L"C:\\scores\\Old.svl";
    }
    void TearDown() override {
        // Goes over both parts whatever TrackCount says, because a test may have closed the score,
        // which sets the count to 0, or have been refused, which leaves the bars in place.
        for (int part = 0; part < 2; part++) ReleaseInkPartBars(NoteTracks[part]);
        TrackCount = 0;
        CurrentInkPart = -1;
        RecognitionFlags.busy = 0;
        HandwritingScorePath.clear();
        SetHandwritingModeHooks({});
        SetTrackBarListRelease(nullptr);
        SetHandwritingClock(nullptr, nullptr);
        gRecord = nullptr;
    }
};

// The rows show how far an opening gets before it stops. The state save comes first in all of
// them. Another page being read ends it right there, a kept main score ends it one step later, and
// a busy recogniser ends it before clearScore, so the old score is not cleared under a running
// job. Each refusal leaves the old path in place. Opening from a file skips resetting the texts,
// hiding the formatted score and the second state save.
TEST_F(HandwrittenScore, OpeningAScoreAsksStepsAndGivesUpWhereItMust) {
    const struct {
        const char* name;
        // In the order of the row values: the first two are arguments of the call, the next three
        // are hook answers, and jobRuns goes into the busy flag.
        bool fromFile, skipCloseQuery, readingOtherPage, keepMainScore, uniqueName, jobRuns;
        bool opened;
        const char* calls;
        const char* path;  // the current score afterwards
    } cases[] = {
        {"new score",                     false, false, false, false, true,  false, true,
         "saveState 011; closeMainScore; closeScoreWindow; selectZoom; stopPlayback; clearScore 0; "
         "resetMarkers; initOneStaffGeometry; resetScoreTexts; hideFormattedScore; createPage Score 3; "
         "saveState 110; updateEmptyScoreControls; showPaletteRow; repaint; saveCurrentScore; "
         "activateWindow; "
         // The name is the stored score's, not a file Save could write to.
         "buildControls; updateEmptyScoreControls; updateTitle",                                            ""                   },
        {"new score without a free name", false, false, false, false, false, false, true,
         "saveState 011; closeMainScore; closeScoreWindow; selectZoom; stopPlayback; clearScore 0; "
         "resetMarkers; initOneStaffGeometry; resetScoreTexts; hideFormattedScore; showPaletteRow; repaint; "
         "saveCurrentScore; activateWindow; buildControls; updateEmptyScoreControls; updateTitle",          "C:\\scores\\Old.svl"},
        {"from a file, no close query",   true,  true,  false, false, true,  false, true,
         "saveState 011; closeScoreWindow; selectZoom; stopPlayback; clearScore 1; resetMarkers; "
         "initOneStaffGeometry; createPage C:\\in\\Song.svl; showPaletteRow; saveCurrentScore; "
         "activateWindow; "
         "buildControls; updateEmptyScoreControls; updateTitle",                                            "C:\\in\\Song.svl"   },
        {"another page is being read",    false, false, true,  false, true,  false, false, "saveState 011",
         "C:\\scores\\Old.svl"                                                                                                   },
        {"the user keeps the main score", false, false, false, true,  true,  false, false,
         "saveState 011; closeMainScore",                                                                   "C:\\scores\\Old.svl"},
        {"the recogniser stays busy",     false, false, false, false, true,  true,  false,
         "saveState 011; closeMainScore; closeScoreWindow; selectZoom; stopPlayback",                       "C:\\scores\\Old.svl"},
    };
    // All rows share one fixture, so the log, the clock and the path, which the previous row may
    // have changed, are set again before the call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record.calls.clear();
        record.now = 0;
        record.readingOtherPage = c.readingOtherPage;
        record.keepMainScore = c.keepMainScore;
        record.uniqueName = c.uniqueName;
        RecognitionFlags.busy = c.jobRuns;
        HandwritingScorePath = L"C:\\scores\\Old.svl";

        EXPECT_EQ(c.opened, NewHandwritingScore(c.fromFile, L"C:\\in\\Song.svl", c.skipCloseQuery));
        EXPECT_EQ(c.calls, Joined(record.calls));
        // Both sides go through fs::path because the table holds narrow text and the global holds
        // wide text.
        EXPECT_EQ(fs::path(c.path), fs::path(HandwritingScorePath));
        if (c.jobRuns) {
            EXPECT_EQ(10000, record.now) << "the wait is bounded";
        }
    }
}

// Starting from 40 makes the restart at 1 visible. The current part goes from 1 to 0 and the path
// is emptied. The state is saved before the undo history is cleared and the controls are updated,
// and the window is closed last.
TEST_F(HandwrittenScore, ClosingClearsThePartsAndRestartsStrokeIdsOnly) {
    NextInkStrokeId = 40;
    const int32_t nextBarId = NextInkBarId;

    EXPECT_TRUE(CloseHandwritingScore());
    EXPECT_EQ(
        "stopPlayback; saveState 010; closeMenus; resetPenInput; clearUndoHistory; updatePartButtons; "
        "setScroll 0 0; updateEmptyScoreControls; updatePaletteButtons; closeWindow",
        Joined(record.calls));
    EXPECT_EQ(0, TrackCount);
    EXPECT_EQ(0, CurrentInkPart);
    EXPECT_TRUE(HandwritingScorePath.empty());
    EXPECT_EQ(1, NextInkStrokeId);
    // Bar ids go on counting: an undo record may still name an old bar.
    TrackCount = 1;
    // InsertBar gets a part to work on again, and the bar must take the number that was next
    // before the close.
    InkBar* bar = InsertBar(nullptr, false, 0, false, false);
    ASSERT_NE(nullptr, bar);
    EXPECT_EQ(nextBarId, bar->id);

    // With no parts there is only the window to close.
    ReleaseInkPartBars(NoteTracks[0]);
    // The bars were released by hand just above, so the second close finds no parts: it succeeds
    // without a save or a playback stop.
    TrackCount = 0;
    record.calls.clear();
    EXPECT_TRUE(CloseHandwritingScore());
    EXPECT_EQ("closeWindow", Joined(record.calls));
}

// The wait comes before the first hook, so a refused close leaves even playback running. That
// differs from opening a score, where several steps have already been taken when the wait gives
// up.
TEST_F(HandwrittenScore, ClosingWhileAJobRunsPastTheWaitChangesNothing) {
    RecognitionFlags.busy = 1;
    NextInkStrokeId = 40;
    EXPECT_FALSE(CloseHandwritingScore());
    EXPECT_EQ(10000, record.now);
    EXPECT_EQ("", Joined(record.calls));
    EXPECT_EQ(2, TrackCount);
    EXPECT_EQ(40, NextInkStrokeId);
    EXPECT_NE(nullptr, NoteTracks[1].currentBar->firstStroke);
}

// SetUp leaves part 1 current, so ending at 0 shows the switch. The buttons and the layout are
// brought up to date before the score is saved and its window activated.
TEST_F(HandwrittenScore, FinishingARewriteShowsTheFirstPartWithTheScoreSaved) {
    FinishNotationRewrite();
    EXPECT_EQ(0, CurrentInkPart);
    EXPECT_EQ(
        "updatePartButtons; updatePaletteButtons; relayoutArea; saveCurrentScore; activateWindow; "
        "buildControls",
        Joined(record.calls));
}

// The data folder, for the state markers.
class ModeLife : public HandwrittenScore {
protected:
    fs::path root_;
    // StartHandwriting overwrites the global default track name, so the whole buffer is kept here
    // and put back in TearDown.
    wchar_t savedDefaultName_[kTrackNameChars] = {};

    void SetUp() override {
        HandwrittenScore::SetUp();
        std::memcpy(savedDefaultName_, DefaultTrackName, sizeof savedDefaultName_);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The folder name is fixed, so leftovers of an interrupted run may still be there. They
        // are deleted first, since a stale marker file would falsify the checks for its absence.
        root_ = fs::path(temp) / L"merrowdale-handwritingmode";
        // With an error code, remove_all reports a failure through it instead of throwing.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        fs::create_directories(root_ / L"VazadIvoza_v5");
        wcsncpy(DataFolderPath, root_.wstring().c_str(), MAX_PATH - 1);
    }
    void TearDown() override {
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        std::memcpy(DefaultTrackName, savedDefaultName_, sizeof savedDefaultName_);
        RecognitionFlags.exit = 0;
        HandwrittenScore::TearDown();
        // Both tests shut recognition down, so it is started again without a worker, the state
        // HandwrittenScore::SetUp also sets up.
        StartRecognition(false);
    }
    // Marker(L".crash") is the file ScrivletState.crash in the subfolder that SetUp creates.
    fs::path Marker(const wchar_t* suffix) const {
        return root_ / L"VazadIvoza_v5" / (L"ScrivletState" + std::wstring(suffix));
    }
    // The file stays empty, as the tests look only at whether it exists. The temporary stream
    // closes it at the end of the statement.
    void Touch(const wchar_t* suffix) const { std::ofstream(Marker(suffix)) << ""; }
};

// Takes the mode through one whole life: a start that must remove its start-up marker and leave no
// parts, then a shutdown with a score open that must save, clear the part, delete both markers and
// release the mutexes.
TEST_F(ModeLife, StartsWithEmptyPartsAndShutsDownInOrder) {
    // The program starts the mode with no worker running yet and real time.
    ShutdownRecognition();
    RecognitionFlags.exit = 0;
    // This start runs a real worker thread, which needs real sleeps; on the test clock they would
    // return at once.
    SetHandwritingClock(nullptr, nullptr);
    Touch(L".initcrash");
    for (int part = 0; part < 2; part++) ReleaseInkPartBars(NoteTracks[part]);
    // Any value other than the default will do here; it shows that the start itself sets the pen
    // width.
    PenWidthSetting = 3;

    EXPECT_TRUE(StartHandwriting());
    EXPECT_EQ(
        "clearTimers; buildControls; initStaffGeometry; readPredefinedInk; loadState; writePreferences; "
        "repaint; rebuildStoredScores",
        Joined(record.calls));
    EXPECT_EQ(0, TrackCount);
    EXPECT_EQ(nullptr, NoteTracks[1].firstBar);
    EXPECT_STREQ(L"Piano", DefaultTrackName);
    EXPECT_EQ(kDefaultPenWidth, PenWidthSetting);
    EXPECT_NE(nullptr, InkStoreMutex);
    EXPECT_FALSE(fs::exists(Marker(L".initcrash"))) << "the start finished";
    EXPECT_EQ(0, RecognitionFlags.exit) << "the worker runs";

    // A score of one part is open at exit.
    record.calls.clear();
    // The count is raised first so that part 0 exists when the bar is inserted.
    TrackCount = 1;
    CurrentInkPart = 0;
    InsertBar(nullptr, false, 0, false, false);
    Touch(L".crash");
    Touch(L".initcrash");
    // The state is saved, this time forced, before the parts are cleared. Unlike closing a score,
    // this does not call the closeWindow hook.
    ShutdownHandwriting();
    EXPECT_EQ(
        "stopPlayback; freeProfile; rememberStoredScore; saveState 100; freePredefinedInk; closeMenus; "
        "endDragGesture; clearUndoHistory; updatePartButtons; setScroll 0 0; updateEmptyScoreControls; "
        "updatePaletteButtons",
        Joined(record.calls));
    EXPECT_EQ(0, TrackCount);
    EXPECT_FALSE(fs::exists(Marker(L".crash")));
    EXPECT_FALSE(fs::exists(Marker(L".initcrash")));
    // The three mutexes may go because no job is running; the next test covers the other case.
    EXPECT_EQ(nullptr, InkStoreMutex);
    EXPECT_EQ(nullptr, ProfileMutex);
    EXPECT_EQ(nullptr, RequestFlagMutex);
    EXPECT_EQ(1, RecognitionFlags.exit);
}

// The log stops at endDragGesture: after 10000 ms of waiting, the steps that clear the undo
// history and the parts are left out. The running job may still use the strokes and the mutexes,
// so leaving them allocated at exit is the price of not freeing them under it.
TEST_F(ModeLife, AJobStillRunningAtExitKeepsItsPartsBuffersAndMutexes) {
    RecognitionFlags.busy = 1;
    ShutdownHandwriting();
    EXPECT_EQ(10000, record.now);
    EXPECT_EQ(
        "stopPlayback; freeProfile; rememberStoredScore; saveState 100; freePredefinedInk; closeMenus; "
        "endDragGesture",
        Joined(record.calls));
    EXPECT_EQ(2, TrackCount);
    EXPECT_NE(nullptr, NoteTracks[1].currentBar->firstStroke) << "the job reads these strokes";
    EXPECT_NE(nullptr, InkStoreMutex);
    EXPECT_NE(nullptr, RequestFlagMutex);

    // Once the job is over, the rest goes.
    RecognitionFlags.busy = 0;
    // A second call, now with busy at 0, completes the release that the first one had to leave
    // undone.
    ShutdownRecognition();
    EXPECT_EQ(nullptr, InkStoreMutex);
}

}  // namespace handwritingmode_test
