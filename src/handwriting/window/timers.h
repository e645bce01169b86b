// timers.h: the handwriting window's timers. Everything the window does
// later or repeatedly runs on Win32 timers of the window with ids 0x8000 to
// 0x8080; beside each armed timer the window keeps the clock value at which
// it is due, and one dispatcher runs a due timer's action both when its
// WM_TIMER arrives and after every paint, so an action whose message is held
// back behind painting still runs on time, once.
//
// Deadlines are 31-bit values of the mode's clock (HandwritingClock), which
// wraps after 24.8 days: a deadline is due when the 31-bit difference
// now - deadline lies in the lower half, so a deadline armed just before the
// wrap still comes due after it. UI thread only.
#pragma once

#include <cstdint>

const uint32_t kFirstHandwritingTimer = 0x8000, kLastHandwritingTimer = 0x8080;
const uint32_t kLongPressTimer = 32789;
const uint32_t kScrollAnimationTimer = 32798;
const uint32_t kVerticalKineticTimer = 32799;
const uint32_t kHorizontalKineticTimer = 32801;
const uint32_t kSmoothScrollTimer = 32804;
const uint32_t kFormattedFlingTimer = 32805;
const uint32_t kPaletteRowAnimationTimer = 32806;  // + row (0 or 1)
const uint32_t kPaletteRowFlingTimer = 32808;      // + row
const uint32_t kPlaybackPollTimer = 32810;

// Deadline per id - kFirstHandwritingTimer; 0 when not armed.
extern int32_t HandwritingTimerTable[kLastHandwritingTimer - kFirstHandwritingTimer + 1];
// The clock of the last pen up (recorded by the pen-up handling).
extern int32_t LastPenUpTime;

// What the timers run that other parts of the mode own, and what the idle
// save reads. Unset: the long press goes to the controls at the last pointer
// position; the other actions do nothing; nothing is pending to save.
struct HandwritingTimerHooks {
    void (*longPress)() = nullptr;
    void (*stepSmoothScroll)() = nullptr;
    void (*stepFormattedFling)() = nullptr;
    void (*stepPaletteRowAnimation)(int32_t row) = nullptr;
    void (*stepPaletteRowFling)(int32_t row) = nullptr;
    // The playback poll: whether the player's segment still plays (state
    // 2), its state word, stopping it, and what a stop resets.
    bool (*segmentPlaying)() = nullptr;
    int32_t (*playerState)() = nullptr;
    void (*stopPlayer)() = nullptr;
    void (*resetPlaybackPosition)() = nullptr;
    // The idle save: the state file's pending flag and the save itself.
    bool (*savePending)() = nullptr;
    void (*saveState)() = nullptr;
};
void SetHandwritingTimerHooks(const HandwritingTimerHooks& hooks);
HandwritingTimerHooks GetHandwritingTimerHooks();

bool IsDeadlineDue(int32_t deadline, int32_t now);
// SetTimer on the handwriting window and the deadline clock + ms; returns it.
int32_t ArmHandwritingTimer(uint32_t id, int32_t ms);
void DisarmHandwritingTimer(uint32_t id);
int32_t HandwritingTimerDeadline(uint32_t id);
// Runs the due timers: id 0 all of them by rising id, another id that one.
void DispatchHandwritingTimers(uintptr_t id);
// Disarms every timer (a new score, the window going).
void ClearHandwritingTimers();
