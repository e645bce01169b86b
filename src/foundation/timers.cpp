// timers.cpp: the timer callback table.
#include "foundation/timers.h"

#include "foundation/messages.h"
#include "resources/resourceids.h"

// Keeps a packed array of callbacks, each tied to a Windows timer of its own, and runs the
// matching ones when a window's timer message is dispatched. Adding an entry picks an unused id
// and starts a timer with it; removing one kills that timer and closes the gap. The functions
// share this one table, where slots 0 to count - 1 are in use in the order of addition.
TimerCallbackTableState TimerCallbackTable = {{}, 0, 1, 0, nullptr};

namespace {

bool TimerIdInUse(int32_t id) {
    for (int i = 0; i < TimerCallbackTable.count; i++)
        if (TimerCallbackTable.entries[i].timerId == id) return true;
    return false;
}

// The next id after the last one given, skipping ids still in use: two entries
// of one window with one id would share a single Windows timer.
int32_t TakeTimerId() {
    TimerCallbackTableState& t = TimerCallbackTable;
    // The table holds at most 128 entries against 65536 ids, so the search below ends. With
    // nextTimerId at 65536 and that id free, the call returns 65536 and stores 1.
    int32_t id = t.nextTimerId;
    while (TimerIdInUse(id)) id = id >= kLastTimerId ? 1 : id + 1;
    t.nextTimerId = id >= kLastTimerId ? 1 : id + 1;
    return id;
}

void RemoveEntryAt(int index) {
    TimerCallbackTableState& t = TimerCallbackTable;
    // The timer must be killed before the shift below overwrites the window and id that name it.
    KillTimer(t.entries[index].window, UINT_PTR(t.entries[index].timerId));
    for (int i = index; i + 1 < t.count; i++) t.entries[i] = t.entries[i + 1];
    t.count--;
    t.entries[t.count] = {};
}

int FindEntry(HWND window, int32_t ownerKey, TimerCallback callback) {
    const TimerCallbackTableState& t = TimerCallbackTable;
    for (int i = 0; i < t.count; i++) {
        const TimerCallbackEntry& e = t.entries[i];
        if (!e.disabled && e.window == window && e.ownerKey == ownerKey && e.callback == callback) return i;
    }
    return -1;
}

bool Runs(const TimerCallbackEntry& e, HWND window) {
    const TimerCallbackTableState& t = TimerCallbackTable;
    bool windowMatches = e.window == window || (t.sharedWindow && e.window == t.sharedWindow);
    return !e.disabled && windowMatches && (e.ownerKey == kAnyTimerOwner || e.ownerKey == t.ownerKey);
}

}  // namespace

int AddTimerCallback(HWND window, TimerCallback callback) {
    TimerCallbackTableState& t = TimerCallbackTable;
    // The match ignores the owner key, so registering again under another key moves the entry to
    // that key. Removing first also lets a replacement succeed in a full table.
    for (int i = 0; i < t.count; i++) {
        if (t.entries[i].window == window && t.entries[i].callback == callback) {
            RemoveEntryAt(i);
            break;
        }
    }
    if (t.count >= kMaxTimerCallbacks) {
        MessageBoxById(IDS_TIMER_TABLE_FULL);
        return 0;
    }
    if (!window || !callback) return 0;
    int32_t id = TakeTimerId();
    // The entry is stored only once its timer runs.
    if (!SetTimer(window, UINT_PTR(id), kTimerCallbackPeriodMs, nullptr)) return 0;
    t.entries[t.count++] = TimerCallbackEntry{0, window, t.ownerKey, callback, id};
    return 1;
}

int RemoveTimerCallback(HWND window, int32_t ownerKey, TimerCallback callback) {
    int index = FindEntry(window, ownerKey, callback);
    if (index < 0) return 0;
    RemoveEntryAt(index);
    return 1;
}

int DispatchTimerCallbacks(HWND window) {
    // Callbacks change the table as they run, so the round is fixed first by
    // timer id (unique among live entries) and every entry is looked up afresh.
    TimerCallbackTableState& t = TimerCallbackTable;
    int32_t due[kMaxTimerCallbacks];
    int dueCount = 0;
    for (int i = 0; i < t.count; i++)
        if (Runs(t.entries[i], window)) due[dueCount++] = t.entries[i].timerId;
    int ran = 0;
    for (int k = 0; k < dueCount; k++) {
        for (int i = 0; i < t.count; i++) {
            const TimerCallbackEntry& e = t.entries[i];
            if (e.timerId != due[k]) continue;
            // Tested again because an earlier callback may have changed the owner key or the
            // shared window.
            if (Runs(e, window)) {
                // The callback may shift the table under e, so e is not read afterwards and the
                // inner loop ends.
                e.callback(e.timerId);
                ran = 1;
            }
            break;
        }
    }
    return ran;
}
