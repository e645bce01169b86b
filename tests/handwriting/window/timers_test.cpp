// The handwriting window's timers in a real window with a stepped clock: a
// late WM_TIMER after the paint ran its action, the order of one dispatch,
// the idle save, and deadlines across the clock's 31-bit wrap.
#include "windowfixture.h"

namespace timers_test {

using windowfixture::gCalls;
using windowfixture::gNow;
using windowfixture::HandwritingWindowTest;
using windowfixture::Record;

using Timers = HandwritingWindowTest;

// Drives the handwriting window's timers with a clock that moves only when a test changes gNow.
// The hooks installed here record a label instead of doing the work, so gCalls shows which actions
// ran and in what order. A test arms timers, advances gNow and dispatches, either directly or
// through window messages. A deadline is kept per timer, with 0 meaning not armed, and it decides
// whether an action runs, whatever message arrives.
void InstallRecordingActions() {
    HandwritingTimerHooks t;
    t.stepSmoothScroll = [] { Record("32804"); };
    t.stepFormattedFling = [] { Record("32805"); };
    t.stepPaletteRowAnimation = [](int32_t row) { Record("32806+" + std::to_string(row)); };
    t.playerState = [] {
        Record("32810");
        return int32_t(0);
    };
    SetHandwritingTimerHooks(t);
}

TEST_F(Timers, ALateTimerRunsOnceInThePaintAndItsMessageFindsNothing) {
    InstallRecordingActions();
    ArmHandwritingTimer(kSmoothScrollTimer, 10);
    gNow += 15;
    InvalidateRect(HandwritingWindow, nullptr, FALSE);
    // UpdateWindow sends the paint at once instead of queuing it, so the action has already run
    // when the next line checks.
    UpdateWindow(HandwritingWindow);  // the paint's dispatch
    EXPECT_EQ(std::vector<std::string>{"32804"}, gCalls);
    EXPECT_EQ(0, HandwritingTimerDeadline(kSmoothScrollTimer));
    SendMessageW(HandwritingWindow, WM_TIMER, kSmoothScrollTimer, 0);  // the late message
    EXPECT_EQ(std::vector<std::string>{"32804"}, gCalls);
}

TEST_F(Timers, DispatchZeroRunsEveryDueTimerByRisingId) {
    InstallRecordingActions();
    // Armed out of order on purpose: by deadline the poll at 5 would come first, but by id it
    // comes last.
    ArmHandwritingTimer(kPlaybackPollTimer, 5);
    ArmHandwritingTimer(kPaletteRowAnimationTimer + 1, 30);
    ArmHandwritingTimer(kSmoothScrollTimer, 10);
    ArmHandwritingTimer(kFormattedFlingTimer, 100);  // not yet due
    gNow += 40;
    DispatchHandwritingTimers(0);
    EXPECT_EQ((std::vector<std::string>{"32804", "32806+1", "32810"}), gCalls);
    EXPECT_NE(0, HandwritingTimerDeadline(kFormattedFlingTimer));
    gCalls.clear();
    // Only 40 of its 100 ms have passed, so asking for it by id does not force it.
    DispatchHandwritingTimers(kFormattedFlingTimer);
    EXPECT_TRUE(gCalls.empty()) << "a named timer runs only when due";
}

bool gPending, gDrag;
// The save belongs to the dispatch with id 0 and needs no armed timer. All conditions must hold
// together, and the wait is inclusive: 2000 ms saves, 1999 does not.
TEST_F(Timers, TheIdleSaveWaitsForPenUpAnIdleRecogniserAnd2000Ms) {
    HandwritingTimerHooks t;
    t.savePending = [] { return gPending; };
    t.saveState = [] { Record("save"); };
    SetHandwritingTimerHooks(t);
    const struct {
        const char* name;
        bool pending, drag, busy;
        int32_t sincePenUp;
        bool saved;
    } cases[] = {
        {"idle",                  true,  false, false, 2000, true },
        {"nothing to save",       false, false, false, 2000, false},
        {"the pen still drags",   true,  true,  false, 5000, false},
        {"the recogniser works",  true,  false, true,  5000, false},
        {"too soon after pen up", true,  false, false, 1999, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        gPending = c.pending;
        PenDragActive = c.drag;
        RecognitionFlags.busy = c.busy;
        LastPenUpTime = gNow - c.sincePenUp;
        DispatchHandwritingTimers(0);
        EXPECT_EQ(c.saved, !gCalls.empty());
    }
    // These globals outlive the test, so they are left idle whichever case comes last.
    RecognitionFlags.busy = 0;
    PenDragActive = 0;
}

// The clock runs from 0x7FFFFFFF on to 0. Arming at 0x7FFFFFF0 for 32 ms gives the deadline 0x10,
// which a plain comparison would call due at 0x7FFFFFFF, after only 15 ms. Ten ms from 0x7FFFFFF6
// lands on 0 exactly, so another value must be stored.
TEST_F(Timers, DeadlinesComeDueAcrossTheClocksWrap) {
    const struct {
        const char* name;
        int32_t armedAt, ms, now;
        bool due;
    } cases[] = {
        {"before the deadline",        1000,       10, 1009,       false},
        {"at it",                      1000,       10, 1010,       true },
        {"armed before the wrap, due", 0x7FFFFFF0, 32, 0x10,       true },
        {"armed before the wrap, not", 0x7FFFFFF0, 32, 0x7FFFFFFF, false},
        {"landing on zero",            0x7FFFFFF6, 10, 1,          true },
    };
    InstallRecordingActions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        gNow = c.armedAt;
        const int32_t deadline = ArmHandwritingTimer(kSmoothScrollTimer, c.ms);
        EXPECT_NE(0, deadline) << "0 would read as not armed";
        gNow = c.now;
        DispatchHandwritingTimers(kSmoothScrollTimer);
        EXPECT_EQ(c.due, !gCalls.empty());
        // Cases that were not due leave the timer armed, so it is cleared before the clock is set
        // anew.
        DisarmHandwritingTimer(kSmoothScrollTimer);
    }
}

}  // namespace timers_test
