// The reading job's cancel poll: Esc is looked at once per clock tick while no
// page is being read, and a running read never reads the clock for it.
#include <gtest/gtest.h>

#include "reading/core/readingjob.h"

namespace readingjob_test {

// Globals, because the hooks are plain functions without an object to carry state. gClockReads
// shows whether a poll asked for the time at all.
int gClock = 0;
int gClockReads = 0;
bool gEscape = false;

int32_t Clock() {
    gClockReads++;
    return gClock;
}
bool Escape() { return gEscape; }

// Installs the fake clock and key. The clock starts at 100 and the last poll tick at 0, so a poll
// is due unless the test says otherwise.
struct PollFixture {
    PollFixture() {
        ReadingServiceHooks hooks;
        hooks.clockTicks = Clock;
        hooks.escapeWithFocus = Escape;
        SetReadingServiceHooks(hooks);
        gClock = 100;
        gClockReads = 0;
        gEscape = false;
        AbortPollTick = 0;
        ReadingAbortFlag = 0;
        ReadingBusy = 0;
    }
    ~PollFixture() {
        SetReadingServiceHooks(ReadingServiceHooks{});
        ReadingAbortFlag = 0;
        ReadingBusy = 0;
    }
};

TEST(PollReadingAbort, EscapeIsPolledOncePerTickAndNeverDuringARead) {
    struct Row {
        const char* name;
        bool busy, escape, flagSet, sameTick;
        int32_t poll;
        int32_t result;
        bool clockRead;
    } rows[] = {
        {"the abort flag stops at once",            false, false, true,  false, 1, 0, false},
        {"no poll asked: the flag alone",           false, true,  false, false, 0, 1, false},
        {"Esc down with the focus stops",           false, true,  false, false, 1, 0, true },
        {"Esc up goes on",                          false, false, false, false, 1, 1, true },
        {"Esc is looked at once per tick",          false, true,  false, true,  1, 1, true },
        {"during a read neither Esc nor the clock", true,  true,  false, false, 1, 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Built anew for each row and before the row's own values are set; the other way round it
        // would wipe them.
        PollFixture f;
        ReadingBusy = r.busy ? 1 : 0;
        gEscape = r.escape;
        ReadingAbortFlag = r.flagSet ? 1 : 0;
        // With the clock at 100 this becomes 101, so no new look is due yet: the clock is read,
        // but Esc is ignored.
        if (r.sameTick) AbortPollTick = gClock + 1;  // a poll in this tick already looked
        EXPECT_EQ(r.result, PollReadingAbort(r.poll));
        EXPECT_EQ(r.clockRead, gClockReads > 0);
        // Stopping because of Esc must also raise the flag, so that later polls stop without the
        // key.
        EXPECT_EQ(r.result == 0, ReadingAbortFlag.load() != 0);
    }
}

}  // namespace readingjob_test
