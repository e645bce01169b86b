/*
 * Drives the process-wide TimerCallbackTable with two real windows and real timers. A WM_TIMER
 * reaches TimerTestWindowProc, which notes the window in gDispatching and dispatches the table;
 * the recording callbacks then append that window and their id to global lists, which the tests
 * read. The table and the lists outlive a test, so the fixture clears them first and empties the
 * table again at the end. Tests that need exact run counts call DispatchTimerCallbacks by hand,
 * the others pump messages until enough runs have come in.
 */
#include "foundation/timers.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "foundation/messages.h"

namespace {

// Every run of a recording callback: which window's WM_TIMER was being handled
// (null for a direct DispatchTimerCallbacks call) and the id it was given.
struct TimerRun {
    HWND dispatchWindow;
    int timerId;
};
// A callback is given just its timer id, so the window being handled reaches it through this
// variable.
HWND gDispatching = nullptr;
std::vector<TimerRun> gRunsA, gRunsB, gRunsSelf;

void CallbackA(int id) { gRunsA.push_back({gDispatching, id}); }
void CallbackB(int id) { gRunsB.push_back({gDispatching, id}); }
void RemovesItself(int id);

LRESULT CALLBACK TimerTestWindowProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_TIMER) {
        gDispatching = window;
        // The timer id in the message is not passed on. Entries are chosen by window and owner
        // key, so a single tick can run several callbacks.
        DispatchTimerCallbacks(window);
        gDispatching = nullptr;
        return 0;
    }
    return DefWindowProcW(window, message, wp, lp);
}

std::vector<std::wstring> gBoxTexts;

// Two real windows whose WM_TIMER handlers dispatch the table, as the frame's do.
class TimerWindows : public testing::Test {
protected:
    void SetUp() override {
        // The handler records the text and answers at once, so the message about a full table
        // cannot halt the run with a real box. The former handler is kept for TearDown.
        previousBox_ = SetMessageBoxHandler([](HWND, const wchar_t* text, const wchar_t*, UINT) {
            gBoxTexts.push_back(text);
            return IDOK;
        });
        gBoxTexts.clear();
        gRunsA.clear();
        gRunsB.clear();
        gRunsSelf.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = TimerTestWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TimerTestWindow";
        // The result is not checked: from the second test on the class already exists and the call
        // fails, but the windows can still be made from the first registration.
        RegisterClassW(&wc);
        a_ = CreateWindowW(L"TimerTestWindow", L"A", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
        b_ = CreateWindowW(L"TimerTestWindow", L"B", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
        ASSERT_NE(nullptr, a_);
        ASSERT_NE(nullptr, b_);
        ResetTable();
    }
    void TearDown() override {
        // Done while both windows still exist, because removing an entry also kills its timer on
        // its window.
        ResetTable();
        DestroyWindow(a_);
        DestroyWindow(b_);
        SetMessageBoxHandler(previousBox_);
    }
    static void ResetTable() {
        // Takes entry 0 each time, since later entries move up after a removal. The entry's own
        // owner key is passed because a removal with another key finds nothing, and the loop would
        // then never end.
        while (TimerCallbackTable.count > 0) {
            const TimerCallbackEntry& e = TimerCallbackTable.entries[0];
            RemoveTimerCallback(e.window, e.ownerKey, e.callback);
        }
        // Starting again at 1 lets the tests expect fixed ids, whatever ran before them.
        TimerCallbackTable.nextTimerId = 1;
        TimerCallbackTable.ownerKey = kStartupTimerOwnerKey;
        TimerCallbackTable.sharedWindow = nullptr;
    }
    // Runs the message loop until done() or the time is up.
    template <typename Done>
    static bool Pump(DWORD milliseconds, Done done) {
        // The unsigned difference stays right even when the tick counter wraps to zero during the
        // wait.
        DWORD start = GetTickCount();
        while (GetTickCount() - start < milliseconds) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            // Asked after the queue has been emptied, so the condition sees the callbacks of all
            // messages dispatched in this round.
            if (done()) return true;
            Sleep(1);
        }
        return done();
    }
    // Gives -1 when the pair is absent. Callers use the result directly as an index, so they first
    // assert that the entry was added.
    int EntryIndex(HWND window, TimerCallback callback) {
        for (int i = 0; i < TimerCallbackTable.count; i++)
            if (TimerCallbackTable.entries[i].window == window &&
                TimerCallbackTable.entries[i].callback == callback)
                return i;
        return -1;
    }
    HWND a_ = nullptr, b_ = nullptr;
    MessageBoxHandler previousBox_ = nullptr;
};

TEST_F(TimerWindows, EachWindowsTimerRunsItsOwnCallbacksWithTheirIds) {
    ASSERT_EQ(1, AddTimerCallback(a_, CallbackA));
    ASSERT_EQ(1, AddTimerCallback(b_, CallbackB));
    const TimerCallbackEntry& first = TimerCallbackTable.entries[0];
    EXPECT_EQ(0, first.disabled);
    EXPECT_EQ(a_, first.window);
    EXPECT_EQ(kStartupTimerOwnerKey, first.ownerKey);
    EXPECT_EQ(1, first.timerId);
    // Ids come from one counter for the whole table, so the first timer of the second window gets
    // 2 and not 1.
    EXPECT_EQ(2, TimerCallbackTable.entries[1].timerId);

    // Asks for at least three runs, not an exact number, since Windows delivers timer messages
    // late or merges them under load.
    ASSERT_TRUE(Pump(3000, [] { return gRunsA.size() >= 3 && gRunsB.size() >= 3; }))
        << "10 ms timers never fired";
    for (const TimerRun& r : gRunsA) {
        EXPECT_EQ(a_, r.dispatchWindow);
        EXPECT_EQ(1, r.timerId);
    }
    for (const TimerRun& r : gRunsB) {
        EXPECT_EQ(b_, r.dispatchWindow);
        EXPECT_EQ(2, r.timerId);
    }
}

TEST_F(TimerWindows, RemovingAnEntryStopsItsTimer) {
    ASSERT_EQ(1, AddTimerCallback(a_, CallbackA));
    ASSERT_EQ(1, AddTimerCallback(a_, CallbackB));
    // An entry is found only when window, owner key and callback all agree. Each of these two
    // calls has one of them wrong and must leave the table as it is.
    EXPECT_EQ(0, RemoveTimerCallback(a_, 5, CallbackA)) << "another owner key is another entry";
    EXPECT_EQ(0, RemoveTimerCallback(b_, kStartupTimerOwnerKey, CallbackA));
    EXPECT_EQ(1, RemoveTimerCallback(a_, kStartupTimerOwnerKey, CallbackA));
    EXPECT_EQ(0, RemoveTimerCallback(a_, kStartupTimerOwnerKey, CallbackA));
    ASSERT_EQ(1, TimerCallbackTable.count);
    EXPECT_EQ(CallbackB, TimerCallbackTable.entries[0].callback) << "later entries move up";

    // Five runs of the remaining callback show that enough time has passed for a leftover timer to
    // have been noticed.
    ASSERT_TRUE(Pump(3000, [] { return gRunsB.size() >= 5; }));
    EXPECT_TRUE(gRunsA.empty());
    // KillTimer fails for a timer that does not exist, which makes it a probe for whether id 1 is
    // still running.
    EXPECT_FALSE(KillTimer(a_, 1)) << "the removed entry's timer was already killed";
}

TEST_F(TimerWindows, OwnerKeyAndSharedWindowDecideWhatRuns) {
    // A new entry takes over the owner key that the table holds at that moment, so the key is set
    // before each call that adds one.
    TimerCallbackTable.ownerKey = kAnyTimerOwner;
    ASSERT_EQ(1, AddTimerCallback(a_, CallbackB));  // an entry for any owner
    TimerCallbackTable.ownerKey = kStartupTimerOwnerKey;
    ASSERT_EQ(1, AddTimerCallback(a_, CallbackA));
    // The ids are 1 and 2 because SetUp reset the counter. A tick left running could add runs to
    // the exact counts below.
    KillTimer(a_, 1);  // dispatched by hand below
    KillTimer(a_, 2);

    struct Case {
        const char* name;
        int32_t currentKey;
        HWND dispatchedFor, shared;
        size_t runsA, runsB;
    };
    // Both entries belong to a_. In the last row the dispatch is for b_, yet they run because
    // sharedWindow names their window; the row before, without it, runs nothing.
    const Case cases[] = {
        {"the current key",                                    kStartupTimerOwnerKey, a_, nullptr, 1, 1},
        {"another key: only the any-owner entry",              5,                     a_, nullptr, 0, 1},
        {"another window",                                     kStartupTimerOwnerKey, b_, nullptr, 0, 0},
        {"another window while the entries' window is shared", kStartupTimerOwnerKey, b_, a_,      1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gRunsA.clear();
        gRunsB.clear();
        TimerCallbackTable.ownerKey = c.currentKey;
        TimerCallbackTable.sharedWindow = c.shared;
        // The result says whether anything ran, not how many: the first row runs two callbacks and
        // still returns 1.
        EXPECT_EQ(c.runsA + c.runsB > 0 ? 1 : 0, DispatchTimerCallbacks(c.dispatchedFor));
        EXPECT_EQ(c.runsA, gRunsA.size());
        EXPECT_EQ(c.runsB, gRunsB.size());
    }
}

TEST_F(TimerWindows, AddingTheSamePairAgainLeavesOneEntryAndOneTimer) {
    ASSERT_EQ(1, AddTimerCallback(a_, CallbackA));
    ASSERT_EQ(1, AddTimerCallback(a_, CallbackA));
    ASSERT_EQ(1, TimerCallbackTable.count);
    // Adding a known pair again drops the old entry and makes a new one with the next id, so 1
    // becomes 2.
    EXPECT_EQ(2, TimerCallbackTable.entries[0].timerId);
    EXPECT_FALSE(KillTimer(a_, 1)) << "the first entry's timer went with it";
    ASSERT_EQ(1, AddTimerCallback(b_, CallbackA));
    EXPECT_EQ(2, TimerCallbackTable.count) << "the same callback on another window is another entry";
}

TEST_F(TimerWindows, IdsWrapAfter65536AndSkipIdsInUse) {
    // 65536 is itself still a valid id; the counter goes back to 1 after it.
    TimerCallbackTable.nextTimerId = 65536;
    ASSERT_EQ(1, AddTimerCallback(a_, CallbackA));
    EXPECT_EQ(65536, TimerCallbackTable.entries[EntryIndex(a_, CallbackA)].timerId);
    ASSERT_EQ(1, AddTimerCallback(a_, CallbackB));
    EXPECT_EQ(1, TimerCallbackTable.entries[EntryIndex(a_, CallbackB)].timerId);

    TimerCallbackTable.nextTimerId = 65536;  // 65536 and 1 are taken
    ASSERT_EQ(1, AddTimerCallback(b_, CallbackA));
    // The search starts at 65536, which is taken, wraps to 1, which is taken too, and settles on
    // 2. The counter then stands at 3.
    EXPECT_EQ(2, TimerCallbackTable.entries[EntryIndex(b_, CallbackA)].timerId);
    EXPECT_EQ(3, TimerCallbackTable.nextTimerId);
}

// Window and callback together identify an entry, so filling the table for one window needs this
// many different function pointers. Each N gives another function.
template <size_t N>
void Numbered(int) {}
template <size_t... I>
constexpr std::array<TimerCallback, sizeof...(I)> MakeCallbacks(std::index_sequence<I...>) {
    return {&Numbered<I>...};
}

TEST_F(TimerWindows, AFullTableSaysSoAndRegistersNothing) {
    // One callback more than the table holds, so that the last one can be refused.
    constexpr auto callbacks = MakeCallbacks(std::make_index_sequence<kMaxTimerCallbacks + 1>());
    for (int i = 0; i < kMaxTimerCallbacks; i++) ASSERT_EQ(1, AddTimerCallback(a_, callbacks[i])) << i;
    EXPECT_TRUE(gBoxTexts.empty());

    EXPECT_EQ(0, AddTimerCallback(a_, callbacks[kMaxTimerCallbacks]));
    EXPECT_EQ(kMaxTimerCallbacks, TimerCallbackTable.count);
    ASSERT_EQ(1u, gBoxTexts.size());
    EXPECT_EQ(L"Maximum number of claimed events has been reached!", gBoxTexts[0]);

    // The old entry is given up before the limit matters, so a pair that is already present can be
    // added even to a full table.
    EXPECT_EQ(1, AddTimerCallback(a_, callbacks[5])) << "re-adding an entry of a full table replaces it";
    EXPECT_EQ(kMaxTimerCallbacks, TimerCallbackTable.count);
}

void RemovesItself(int id) {
    gRunsSelf.push_back({gDispatching, id});
    // The window comes from gDispatching, so a test that dispatches by hand must set that first;
    // otherwise no entry matches and the callback stays registered.
    RemoveTimerCallback(gDispatching, kStartupTimerOwnerKey, RemovesItself);
}

TEST_F(TimerWindows, ACallbackThatRemovesItselfRunsOnceAndTheOthersGoOn) {
    ASSERT_EQ(1, AddTimerCallback(a_, RemovesItself));
    ASSERT_EQ(1, AddTimerCallback(a_, CallbackA));
    gDispatching = a_;
    // The first callback removes entry 0 while the dispatch is under way, and CallbackA moves from
    // index 1 to 0. A loop that simply went on to index 1 would skip it.
    EXPECT_EQ(1, DispatchTimerCallbacks(a_));
    gDispatching = nullptr;
    EXPECT_EQ(1u, gRunsSelf.size());
    EXPECT_EQ(1u, gRunsA.size()) << "the entry that moved up still ran in the same round";

    ASSERT_TRUE(Pump(3000, [] { return gRunsA.size() >= 8; }));
    EXPECT_EQ(1u, gRunsSelf.size()) << "its timer went with it";
    ASSERT_EQ(1, TimerCallbackTable.count);
    EXPECT_EQ(CallbackA, TimerCallbackTable.entries[0].callback);
}

}  // namespace
