// timers.h: delayed work for the views, driven by 10 ms window timers.
//
// A view registers a callback for one of its windows; the window gets a timer
// of its own, and the window's WM_TIMER handler calls DispatchTimerCallbacks,
// which runs every entry of that window (and every entry of the shared window,
// which stands for all windows) belonging to the current owner key. Callbacks
// remove themselves when their work is done. UI thread only; no lock.
#pragma once

#include <windows.h>

#include <cstdint>

using TimerCallback = void (*)(int timerId);

const int kMaxTimerCallbacks = 128;
const UINT kTimerCallbackPeriodMs = 10;
const int32_t kLastTimerId = 65536;  // ids run 1 .. 65536, then start again at 1
const int32_t kAnyTimerOwner = -1;   // an entry of this key runs whatever the current key
const int32_t kStartupTimerOwnerKey = 99;

struct TimerCallbackEntry {
    int32_t disabled;  // 0: live (the only value written)
    HWND window;       // the window whose timer drives the entry
    int32_t ownerKey;  // the owner key current when the entry was added
    TimerCallback callback;
    int32_t timerId;
};

struct TimerCallbackTableState {
    TimerCallbackEntry entries[kMaxTimerCallbacks];
    int count;
    int32_t nextTimerId;  // 1 at start
    int32_t ownerKey;     // the current owner key; start-up sets kStartupTimerOwnerKey
    HWND sharedWindow;    // entries of this window run on every window's timer; null for none
};
extern TimerCallbackTableState TimerCallbackTable;

// Registers (window, callback) under the current owner key, replacing an equal
// entry, and starts a 10 ms timer on the window with the next free id. Returns 1;
// 0 when the table is full (message 10208, nothing registered) or the window
// cannot have a timer.
int AddTimerCallback(HWND window, TimerCallback callback);

// Removes the live entry of these three values and kills its timer. 1 when one
// was found, else 0.
int RemoveTimerCallback(HWND window, int32_t ownerKey, TimerCallback callback);

// The WM_TIMER handler's part: runs the callbacks of window's entries (and the
// shared window's) whose owner key is kAnyTimerOwner or the current one, each
// with its timer id. Callbacks may add and remove entries meanwhile. 1 when a
// callback ran.
int DispatchTimerCallbacks(HWND window);
