// Recognition scheduling: which bar goes next, to the worker or on the
// caller's thread, completion, waiting, shutdown and the marking rules. The
// job's steps are scripted through the hooks; time runs on a test clock that
// the sleeps and the jobs advance.
#include "handwriting/ink/recognition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both the script for the fake job and the log of what the scheduler did, so a test sets the
// fields it needs before the call and reads calls and episodes after it.
struct Script {
    std::vector<std::string> calls;
    std::vector<InkBar*> episodes;  // the episode each job ran on
    int32_t now = 0;
    int32_t jobMs = 0;
    // With -1 the sleep never clears busy, which stands for a job that does not end.
    int32_t busyUntil = -1;  // the sleep clears busy from this time on
    bool libraryFails = false;
    std::vector<int32_t> visibleParts;
};
// The clock functions take no context, so they and the hooks reach the running test's script
// through this pointer. It must be set before they are called and may be cleared only once they
// are uninstalled.
Script* gScript = nullptr;

int32_t TestClock() { return gScript->now; }
// Sleeping costs no real time: it moves the clock on and, once busyUntil is reached, plays the
// worker finishing its job.
void TestSleep(int32_t ms) {
    gScript->now += ms;
    if (gScript->busyUntil >= 0 && gScript->now >= gScript->busyUntil) RecognitionFlags.busy = 0;
}

RecognitionHooks ScriptHooks() {
    RecognitionHooks h;
    h.runLibrary = [] {
        // Recorded at the moment the job runs, because EpisodeBar moves on to the next bar or to
        // null afterwards.
        gScript->episodes.push_back(EpisodeBar);
        gScript->now += gScript->jobMs;
        return !gScript->libraryFails;
    };
    // Assembling always succeeds here, so libraryFails alone decides whether a job fails.
    h.assembleEpisode = [] { return true; };
    h.storeEpisodeNotes = [] { gScript->calls.push_back("store"); };
    h.postFinished = [] { gScript->calls.push_back("finished posted"); };
    h.isPartInView = [](int32_t part) {
        for (int32_t p : gScript->visibleParts)
            if (p == part) return true;
        return false;
    };
    h.showProgress = [](const wchar_t* text) {
        std::string s;
        // Cutting each wide character down to a char is enough for the ASCII texts expected below.
        for (const wchar_t* c = text; *c; c++) s += char(*c);
        gScript->calls.push_back(s);
    };
    h.closeProgress = [] { gScript->calls.push_back("progress closed"); };
    h.typesetRecognisedBars = [] { gScript->calls.push_back("typeset"); };
    return h;
}

// Three parts of five bars each (a header and four music bars); part 0 is
// current, its bar 1 the current bar. No bar needs recognition.
class Scheduling : public testing::Test {
protected:
    Script script;
    // Indexed by part, then bar. The part's list holds the bars, and ReleaseInkPartBars ends their
    // life, so these pointers are good only until TearDown.
    InkBar* bars[3][5] = {};

    void SetUp() override {
        gScript = &script;
        // Started with false there is no worker to take a request, so the tests can look at the
        // flags between steps and run the job themselves.
        ASSERT_TRUE(StartRecognition(false));
        // The flags are globals that outlive a test. A busy or exit left over from the previous
        // one would change which path the scheduler takes.
        RecognitionFlags.busy = RecognitionFlags.request = RecognitionFlags.exit = 0;
        RecognitionFlags.synchronousRun = 0;
        EpisodeBar = nullptr;
        SetHandwritingClock(TestClock, TestSleep);
        SetRecognitionHooks(ScriptHooks());
        SetInkStoreHooks({});
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]) * 3);
        TrackCount = 3;
        for (int p = 0; p < 3; p++) {
            // The values 100, 101 and 102 differ by part, so EpisodeOptionWord later tells which
            // part the chosen bar came from.
            NoteTracks[p].inkOptionWord = 100 + p;
            for (int b = 0; b < 5; b++) bars[p][b] = InsertBar(nullptr, false, p, false, false);
        }
        CurrentInkPart = 0;
        NoteTracks[0].currentBar = bars[0][1];
    }
    void TearDown() override {
        for (int p = 0; p < 3; p++) ReleaseInkPartBars(NoteTracks[p]);
        TrackCount = 0;
        CurrentInkPart = -1;
        EpisodeBar = nullptr;
        RecognitionFlags.busy = RecognitionFlags.request = 0;
        // Hooks and clock go before gScript is cleared, since both read through it.
        SetRecognitionHooks({});
        SetHandwritingClock(nullptr, nullptr);
        gScript = nullptr;
    }
    // Swapping the log out leaves it empty, so each expectation sees only the calls made since the
    // last Take.
    std::vector<std::string> Take() {
        std::vector<std::string> calls;
        calls.swap(script.calls);
        return calls;
    }
};

TEST_F(Scheduling, WithoutPartsNothingIsMarkedOrStarted) {
    const int32_t parts = TrackCount;
    TrackCount = 0;
    // The first argument asks for the current bar to be marked, and that bar still exists. With no
    // parts the call must return before it touches the bar's flags.
    EXPECT_FALSE(QHWInteractive_RunQHW(true, false, false));
    EXPECT_EQ(0, bars[0][1]->flags);
    TrackCount = parts;
}

TEST_F(Scheduling, TwoPendingBarsGoToTheWorkerInTurn) {
    // Bar 3 marked here and bar 1 marked by the call make two pending bars, one below the three
    // that would be run on the caller's thread.
    MarkBarDirty(bars[0][3]);
    ASSERT_TRUE(QHWInteractive_RunQHW(true, false, true));
    EXPECT_EQ(bars[0][1], EpisodeBar) << "the current bar first";
    // The need is cleared when the bar is chosen, not when its job ends. A mark made during the
    // job therefore means new ink and survives to cause another run.
    EXPECT_EQ(kBarAdaptProfile, bars[0][1]->flags) << "chosen: needs recognition no more";
    EXPECT_EQ(1, RecognitionFlags.request.load());
    EXPECT_EQ(1, RecognitionFlags.busy.load());
    EXPECT_EQ(100, EpisodeOptionWord);

    // Marking while the job runs: refused, but the mark stays.
    EXPECT_FALSE(QHWInteractive_RunQHW(true, false, false));
    EXPECT_TRUE(bars[0][1]->flags & kBarNeedsRecognition);
    // The second call passed false as its third argument, so marking again also takes back the
    // earlier wish to adapt the profile.
    EXPECT_FALSE(bars[0][1]->flags & kBarAdaptProfile);

    // Clearing request before the job is the worker's way of taking it. The scheduler can then
    // raise it again for the next bar.
    RecognitionFlags.request = 0;
    RunRecognitionJob();  // as the worker does
    EXPECT_EQ((std::vector<std::string>{"store", "finished posted"}), Take());
    EXPECT_EQ(1, RecognitionFlags.busy.load()) << "a job that succeeded leaves busy for its completion";

    // Completion typesets the finished notes, gives up the episode and at once looks for the next
    // pending bar, which is why request is 1 again below.
    QHWInteractive_QHWFinished(false);
    EXPECT_EQ((std::vector<std::string>{"typeset"}), Take());
    EXPECT_EQ(bars[0][1], EpisodeBar) << "completion picks the re-marked bar up";
    EXPECT_EQ(1, RecognitionFlags.request.load());

    RecognitionFlags.request = 0;
    RunRecognitionJob();
    QHWInteractive_QHWFinished(false);
    EXPECT_EQ(bars[0][3], EpisodeBar) << "then the other pending bar";
    RecognitionFlags.request = 0;
    RunRecognitionJob();
    QHWInteractive_QHWFinished(false);
    // With nothing pending the last completion must leave all three at rest, or the next call
    // would be refused as busy.
    EXPECT_EQ(nullptr, EpisodeBar);
    EXPECT_EQ(0, RecognitionFlags.busy.load());
    EXPECT_EQ(0, RecognitionFlags.request.load());
}

TEST_F(Scheduling, ThreeOrMorePendingBarsRunOnTheCallersThreadWithProgress) {
    MarkBarDirty(bars[0][1]);
    MarkBarDirty(bars[0][2]);
    MarkBarDirty(bars[1][4]);
    // Each job moves the test clock on by 600 ms, so the progress texts are asked for at 0, 600,
    // 1200 and 1800 ms.
    script.jobMs = 600;
    ASSERT_TRUE(QHWInteractive_RunQHW(false, false, false));
    // The order is the current bar, then the next bar of the same part, then the other part's bar.
    EXPECT_EQ((std::vector<InkBar*>{bars[0][1], bars[0][2], bars[1][4]}), script.episodes);
    // After the third job the text is shown once more with the number held at 3 instead of running
    // on to 4. Typesetting happens once for the whole run, not after each bar, and the progress
    // window closes last.
    EXPECT_EQ(
        (std::vector<std::string>{"Transcribing bar 1 / 3", "store", "finished posted", "Writing bar 2 / 3",
                                  "store", "finished posted", "Writing bar 3 / 3", "store", "finished posted",
                                  "Writing bar 3 / 3", "typeset", "progress closed"}),
        Take());
    EXPECT_EQ(0, RecognitionFlags.busy.load());
    EXPECT_EQ(0, RecognitionFlags.request.load());
    EXPECT_EQ(nullptr, EpisodeBar);
}

TEST_F(Scheduling, AnEndedWorkerLeavesTheJobToTheCaller) {
    // With exit set no worker will ever take a request, so the call has to run the job itself
    // before it returns and must not leave request raised.
    RecognitionFlags.exit = 1;
    ASSERT_TRUE(QHWInteractive_RunQHW(true, false, false));
    EXPECT_EQ((std::vector<InkBar*>{bars[0][1]}), script.episodes);
    EXPECT_EQ(0, RecognitionFlags.request.load());
    EXPECT_EQ(1, RecognitionFlags.busy.load()) << "until the finished message is handled";
}

TEST_F(Scheduling, AFailedJobEndsItsEpisodeAtOnce) {
    RecognitionFlags.exit = 1;
    script.libraryFails = true;
    ASSERT_TRUE(QHWInteractive_RunQHW(true, false, false));
    // No "store" in the log: a failed job keeps its notes out of the bar. It still posts its
    // message, but it has already cleared EpisodeBar and busy, so the completion that follows
    // finds no episode.
    EXPECT_EQ((std::vector<std::string>{"finished posted"}), Take());
    EXPECT_EQ(nullptr, EpisodeBar);
    EXPECT_EQ(0, RecognitionFlags.busy.load());
    QHWInteractive_QHWFinished(false);
    EXPECT_EQ((std::vector<std::string>{}), Take()) << "nothing to typeset";
}

TEST_F(Scheduling, TheNextBarIsTheNearestPendingOne) {
    // The current bar is clean; two pending bars each time (three would be
    // run at once).
    const struct {
        const char* name;
        int32_t currentPart;
        // Distances are from bar 2 of the current part. In the second row bar 3 is one bar away
        // and the other candidate two parts away. In the last row one candidate is one part away
        // and the other one bar away, and the lower part wins.
        std::vector<InkBar*> pending;
        std::vector<int32_t> visible;
        InkBar* expected;
    } cases[] = {
        {"the same bar of a visible part beats a nearer bar", 0, {bars[0][3], bars[2][2]}, {2},    bars[2][2]},
        {"nothing visible: the nearest bar",                  0, {bars[0][3], bars[2][2]}, {},     bars[0][3]},
        {"visible parts: the nearest part",                   1, {bars[0][2], bars[2][2]}, {0, 2}, bars[0][2]},
        {"a tie goes to the lower part",                      1, {bars[2][2], bars[1][3]}, {},     bars[1][3]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentInkPart = c.currentPart;
        NoteTracks[c.currentPart].currentBar = bars[c.currentPart][2];
        for (InkBar* b : c.pending) b->flags = kBarNeedsRecognition;
        script.visibleParts = c.visible;
        // The previous row left its job requested and never run. Without this the next call would
        // be refused as busy.
        EpisodeBar = nullptr;
        RecognitionFlags.busy = RecognitionFlags.request = 0;
        ASSERT_TRUE(QHWInteractive_RunQHW(false, false, false));
        EXPECT_EQ(c.expected, EpisodeBar);
        // Left in place, a bar passed over in this row would be a third pending one in the next,
        // and all would be run at once.
        for (InkBar* b : c.pending) b->flags = 0;
    }
    // The last row chose a bar of part 1, hence 101.
    EXPECT_EQ(101, EpisodeOptionWord) << "copied from the chosen bar's part";
}

TEST_F(Scheduling, CompletionWithTheStoreHeldElsewhereOnlyClearsBusy) {
    EpisodeBar = bars[0][1];
    RecognitionFlags.busy = 1;
    MarkBarDirty(bars[0][2]);  // would be scheduled if completion went on
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Events {
        HANDLE taken, release;
    } events{taken, release};
    // The mutex has to be held by another thread: a Windows mutex lets its owning thread take it
    // again, so holding it here would not keep completion out. The owner must also be the one to
    // release it.
    HANDLE holder = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* e = static_cast<Events*>(p);
            WaitForSingleObject(InkStoreMutex, INFINITE);
            SetEvent(e->taken);
            WaitForSingleObject(e->release, INFINITE);
            ReleaseMutex(InkStoreMutex);
            return 0;
        },
        &events, 0, nullptr);
    ASSERT_NE(nullptr, holder);
    // Completion may be called only once the holder really has the mutex; otherwise it could win
    // the race and carry on as usual.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(taken, 5000));
    // Unable to enter the store, completion drops the episode and frees busy, and leaves bar 2
    // marked for a later call to pick up.
    QHWInteractive_QHWFinished(false);
    EXPECT_EQ(0, RecognitionFlags.busy.load());
    EXPECT_EQ(nullptr, EpisodeBar);
    EXPECT_EQ((std::vector<std::string>{}), Take()) << "no typesetting";
    EXPECT_EQ(0, RecognitionFlags.request.load());
    SetEvent(release);
    // The thread reads events from this stack frame, so the test waits for it before the handles
    // are closed and the frame goes.
    WaitForSingleObject(holder, 5000);
    for (HANDLE h : {holder, taken, release}) CloseHandle(h);
}

TEST_F(Scheduling, WaitingForTheRecogniserEndsAtItsTimeOut) {
    const struct {
        const char* name;
        int32_t waitMs, jobEndsAt;
        bool idle;
        int32_t waited;
    } cases[] = {
        {"a 7 s job outlasts a 5 s wait", 5000,  7000, false, 5000},
        {"a 10 s wait sees it end",       10000, 7000, true,  7000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.now = 0;
        // Busy clears at 7000 on the test clock. A 5000 ms wait gives up first with false; a 10000
        // ms wait returns true at exactly 7000, so its sleeps must be short enough to land there
        // and it must stop as soon as busy drops.
        script.busyUntil = c.jobEndsAt;
        RecognitionFlags.busy = 1;
        EXPECT_EQ(c.idle, WaitForRecogniserIdle(c.waitMs));
        EXPECT_EQ(c.waited, script.now);
    }
    // Busy is still 1 and the wait is 0 ms, so only the exit flag can make this true.
    RecognitionFlags.busy = 1;
    RecognitionFlags.exit = 1;
    EXPECT_TRUE(WaitForRecogniserIdle(0)) << "an ended worker runs nothing";
}

TEST_F(Scheduling, ShutdownKeepsWhatARunningJobStillUses) {
    RecognitionFlags.busy = 1;
    // The job never ends by itself, so shutdown waits its full 10000 ms of test time and then
    // gives up, keeping both mutexes.
    script.busyUntil = -1;
    ShutdownRecognition();
    EXPECT_EQ(10000, script.now);
    EXPECT_NE(nullptr, InkStoreMutex) << "the job still holds the ink store";
    EXPECT_NE(nullptr, RequestFlagMutex);
    // Once the job is over, a second call finishes what the first left undone.
    RecognitionFlags.busy = 0;
    ShutdownRecognition();
    EXPECT_EQ(nullptr, InkStoreMutex);
    EXPECT_EQ(nullptr, RequestFlagMutex);
    // Creates the mutexes again for TearDown and for the tests that follow.
    EXPECT_TRUE(StartRecognition(false));
}

TEST(RecognitionWorker, RunsTheRequestedBarOnItsOwnThread) {
    ASSERT_TRUE(StartRecognition(false));
    RecognitionFlags.exit = 0;
    RecognitionFlags.busy = RecognitionFlags.request = 0;
    // Static, so that the lambdas can use both without capturing. The worker writes the thread id
    // before it sets the event, and the test reads it only after waiting for that event.
    static DWORD jobThread = 0;
    static HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    RecognitionHooks hooks;
    hooks.runLibrary = [] {
        jobThread = GetCurrentThreadId();
        return true;
    };
    hooks.postFinished = [] { SetEvent(finished); };
    SetRecognitionHooks(hooks);
    std::memset(NoteTracks, 0, sizeof(NoteTracks[0]));
    TrackCount = 1;
    CurrentInkPart = 0;
    NoteTracks[0].currentBar = InsertBar(nullptr, false, 0, false, false);

    // The real worker starts only now, with hooks, part and current bar in place, so it cannot
    // meet them half set up.
    ASSERT_TRUE(StartRecognition(true));
    ASSERT_TRUE(QHWInteractive_RunQHW(true, false, false));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(finished, 10000));
    EXPECT_NE(GetCurrentThreadId(), jobThread);
    RecognitionFlags.exit = 1;
    // No one handles the finished message here, so busy would stay 1 and make shutdown wait for a
    // job that has already ended.
    RecognitionFlags.busy = 0;
    ShutdownRecognition();
    ReleaseInkPartBars(NoteTracks[0]);
    TrackCount = 0;
    CurrentInkPart = -1;
    SetRecognitionHooks({});
    EXPECT_TRUE(StartRecognition(false));
}

// Part 0's bars 1 to 4 after bar 0; bar 3 writes a time signature and bar 4 a
// clef (by its principal item, not a link).
class Marking : public Scheduling {
protected:
    void SetUp() override {
        Scheduling::SetUp();
        AddLinkedStroke(bars[0][3], kTimeSignatureLink);
        ASSERT_TRUE(AppendStroke(1, bars[0][4], true));
        // An appended stroke is not committed by itself; moving committedStroke on makes it part
        // of the bar's finished ink.
        InkStroke* clef = bars[0][4]->committedStroke = bars[0][4]->lastStroke;
        // This stroke gets no link. Its items, type 14 with coverage 30 and type 2 with coverage
        // 10, are all that can show it as a clef.
        for (int32_t type : {14, 2}) {
            auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
            item->type = type;
            item->coverage = type == 14 ? 30 : 10;
            clef->items[clef->itemCount++] = item;
        }
    }
    // A committed stroke linked as `kind`; barlines get a record with the
    // given style, repeat and ending.
    static void AddLinkedStroke(InkBar* bar, int32_t kind, int32_t style = 0, int32_t repeat = 0,
                                uint8_t ending = 0) {
        ASSERT_TRUE(AppendStroke(1, bar, true));
        InkStroke* s = bar->committedStroke = bar->lastStroke;
        s->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
        s->link->kind = kind;
        // The record is raw bytes whose size depends on the kind, so the fields are copied in by
        // offset. The last write is at byte 72, so any kind passed here needs a record of at least
        // 73 bytes.
        auto* record = static_cast<uint8_t*>(std::calloc(1, size_t(StrokeLinkPayloadSize(kind))));
        std::memcpy(record + 64, &style, 4);
        std::memcpy(record + 68, &repeat, 4);
        record[72] = ending;
        s->link->payload = record;
    }
    // One character per bar, header first. Reading also clears every flag of the part, so other
    // flags must be checked before this is called.
    std::string Marked(int part) {
        std::string s;
        for (InkBar* b : bars[part]) s += (b->flags & kBarNeedsRecognition) ? 'x' : '.';
        for (InkBar* b : bars[part]) b->flags = 0;
        return s;
    }
};

TEST_F(Marking, RunsStopWhereABarSetsTheAttributeAgain) {
    const struct {
        const char* name;
        int32_t what;
        const char* marked;
    } cases[] = {
        {"anything: every following bar",      0,  ".xxxx"},
        {"time signature: up to the next one", 2,  ".xx.."},
        {"key signature: the bar alone",       4,  ".x..."},
        {"clef: up to the next clef item",     8,  ".xxx."},
        {"barline: every following bar",       16, ".xxxx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting bar is marked too, while bar 0 before it never is. With 2 the run covers
        // bars 1 and 2 and stops before the time signature in bar 3; with 8 it passes that bar and
        // stops before the clef in bar 4.
        MarkBarsDirtyFrom(bars[0][1], c.what);
        EXPECT_EQ(c.marked, Marked(0));
    }
    // The same column is marked in the other parts as well, and each part stops by its own
    // contents: part 0 before bar 3, part 2 not until its end. The extra flag is set along with
    // the mark.
    MarkColumnsDirtyFrom(bars[1][2], 2, kBarKeyChangeRemarked);
    EXPECT_EQ("..x..", Marked(0)) << "part 0's bar 3 sets a time signature";
    EXPECT_TRUE(bars[2][4]->flags & kBarKeyChangeRemarked);
    EXPECT_EQ("..xxx", Marked(2));
}

TEST_F(Marking, ABarlineChangeMarksTheBarsItsRepeatsAndEndingsSpan) {
    // Bar 1 ends with an end repeat, bar 2 with a plain barline, bar 3 with
    // the barline of a second ending, bar 4 is followed by nothing.
    InkBar** b = bars[1];
    AddLinkedStroke(b[1], kBarlineLink, 0, 1, 0);
    AddLinkedStroke(b[2], kBarlineLink);
    AddLinkedStroke(b[3], kBarlineLink, 0, 0, 2);
    MarkBarlineSpanDirty(b[2]);
    // Bar 1 stays clear because its end repeat stops the walk back. Forward, the mark reaches the
    // second ending in bar 3 and the bar after it.
    EXPECT_EQ("..xxx", Marked(1));

    // An end repeat closing a first ending marks the bar after it and ends
    // the walk back; the walk on passes plain barlines.
    AddLinkedStroke(b[0], kBarlineLink, 0, 1, 1);
    MarkBarlineSpanDirty(b[1]);
    // The marks need not be one unbroken run: bars 1 and 2 are marked, bar 3 is skipped, and bar 4
    // after the second ending is marked.
    EXPECT_EQ(".xx.x", Marked(1));
}

TEST_F(Marking, EveryBarEndsWithOneBarlineAndKeepsItsMusic) {
    // Every bar has notes and a barline, except: part 0's bar 1 has no
    // barline, part 2's bar 3 no notes, and part 1's bar 2 holds three
    // barlines with notes between them.
    for (int p = 0; p < 3; p++)
        for (InkBar* bar : bars[p]) {
            if (bar != bars[0][1] && bar != bars[1][2]) AddLinkedStroke(bar, kBarlineLink);
            if (bar == bars[2][3]) continue;
            // One zeroed note is enough for the bar to count as having music.
            bar->notes[0].notes = static_cast<TrackNote*>(std::calloc(1, sizeof(TrackNote)));
            bar->notes[0].count = 1;
        }
    InkBar* crowded = bars[1][2];
    // Adds a committed stroke without a link and returns its id. Ids are compared later because
    // the strokes themselves may be removed, which would leave pointers dangling.
    const auto note = [&] {
        EXPECT_TRUE(AppendStroke(1, crowded, true));
        crowded->committedStroke = crowded->lastStroke;
        return crowded->lastStroke->id;
    };
    AddLinkedStroke(crowded, kBarlineLink);
    const int32_t first = note();
    AddLinkedStroke(crowded, kBarlineLink, 0, 0, 0);
    const int32_t second = note();
    AddLinkedStroke(crowded, kBarlineLink);
    const int32_t newest = crowded->lastStroke->id;

    InkStoreHooks hooks;
    hooks.placeBarlineTemplate = [](InkBar*, int32_t part, int32_t staves, int32_t x) {
        gScript->calls.push_back("barline template part " + std::to_string(part) + " staves " +
                                 std::to_string(staves) + " x " + std::to_string(x));
    };
    hooks.fitBarWidthToInk = [](InkBar*) { gScript->calls.push_back("fit"); };
    // Installed around this one call only, so the log holds nothing but what the pass itself asked
    // for.
    SetInkStoreHooks(hooks);
    EnsureOneBarlinePerBar();
    SetInkStoreHooks({});

    std::vector<int32_t> left;
    for (InkStroke* s = crowded->firstStroke; s; s = s->next) left.push_back(s->id);
    // Of barline, note, barline, note, barline only the newest barline stays, and both notes keep
    // their order.
    EXPECT_EQ((std::vector<int32_t>{first, second, newest}), left);
    EXPECT_EQ(crowded->lastStroke, crowded->committedStroke);
    // Only the bar without a barline gets a template, and its width is fitted after that. Removing
    // surplus barlines calls neither hook.
    EXPECT_EQ((std::vector<std::string>{"barline template part 0 staves 1 x 450", "fit"}), Take());
    EXPECT_EQ(".x...", Marked(0));
    EXPECT_EQ("..x..", Marked(1));
    // This bar already had its one barline and is marked only because it has no notes. The other
    // two marked bars are those whose barlines changed.
    EXPECT_EQ("...x.", Marked(2));
}

}  // namespace
