// timers.cpp: the deadline table, arming and dispatch (timers.h).
#include "handwriting/window/timers.h"

#include <windows.h>

#include "foundation/windowslots.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/controlactions.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"

// Keeps one deadline per timer id beside the window's own timer and runs the id's action once the
// deadline has passed. ArmHandwritingTimer fills the table, and DispatchHandwritingTimers disarms
// what is due, runs it and then tries the idle save. Timers thus fire once, and an action that
// should go on must arm itself again, as PollPlayback does. Hooks are optional: each is tested
// before it is called.
int32_t HandwritingTimerTable[kLastHandwritingTimer - kFirstHandwritingTimer + 1] = {};
int32_t LastPenUpTime = 0;

namespace {

HandwritingTimerHooks gHandwritingTimerHooks;

// Times are kept to 31 bits and subtracted modulo that range; half of it separates past from
// future.
const int32_t kClockMask = 0x7FFFFFFF;
const int32_t kHalfClock = 0x40000000;
const int32_t kIdleSaveMs = 2000;
const int32_t kHandwritingTimerStepMs = 10;
const int32_t kPlayingState = 2;

// Does no range check: callers test InRange first or loop between the two limits.
int32_t& Deadline(uint32_t id) { return HandwritingTimerTable[id - kFirstHandwritingTimer]; }
bool InRange(uint32_t id) { return id >= kFirstHandwritingTimer && id <= kLastHandwritingTimer; }

// Reads the flag under the mutex when there is one. The wait has no time limit, so it can hold up
// the calling thread.
bool RecogniserBusy() {
    bool busy = false;
    const bool held = RequestFlagMutex && WaitForSingleObject(RequestFlagMutex, INFINITE) == WAIT_OBJECT_0;
    busy = RecognitionFlags.busy.load() != 0;
    if (held) ReleaseMutex(RequestFlagMutex);
    return busy;
}

// Repaints and polls again after 10 ms while a segment plays; otherwise stops a player still in
// the playing state and resets position and label. Without a playerState hook the state counts as
// 0, which takes the second path.
void PollPlayback() {
    const int32_t state = gHandwritingTimerHooks.playerState ? gHandwritingTimerHooks.playerState() : 0;
    if (state == kPlayingState && gHandwritingTimerHooks.segmentPlaying &&
        gHandwritingTimerHooks.segmentPlaying()) {
        InvalidateHandwritingWindow();
        ArmHandwritingTimer(kPlaybackPollTimer, kHandwritingTimerStepMs);
        return;
    }
    if (state == kPlayingState && gHandwritingTimerHooks.stopPlayer) gHandwritingTimerHooks.stopPlayer();
    if (gHandwritingTimerHooks.resetPlaybackPosition) gHandwritingTimerHooks.resetPlaybackPosition();
    UpdatePlayButtonLabel();
}

void LongPress() {
    // The hook replaces the default press rather than adding to it.
    if (gHandwritingTimerHooks.longPress) return gHandwritingTimerHooks.longPress();
    OnControlPress(LastPointerX, LastPointerY, true);
}

void RunAction(uint32_t id) {
    switch (id) {
    case kLongPressTimer: LongPress(); break;
    case kScrollAnimationTimer: StepVerticalScrollAnimation(); break;
    case kVerticalKineticTimer: StepVerticalKineticScroll(); break;
    case kHorizontalKineticTimer: StepKineticScroll(); break;
    case kSmoothScrollTimer:
        if (gHandwritingTimerHooks.stepSmoothScroll) gHandwritingTimerHooks.stepSmoothScroll();
        break;
    case kFormattedFlingTimer:
        if (gHandwritingTimerHooks.stepFormattedFling) gHandwritingTimerHooks.stepFormattedFling();
        break;
    // Two consecutive ids share an action; the distance from the first passes 0 or 1 to the hook.
    case kPaletteRowAnimationTimer:
    case kPaletteRowAnimationTimer + 1:
        if (gHandwritingTimerHooks.stepPaletteRowAnimation)
            gHandwritingTimerHooks.stepPaletteRowAnimation(int32_t(id - kPaletteRowAnimationTimer));
        break;
    case kPaletteRowFlingTimer:
    case kPaletteRowFlingTimer + 1:
        if (gHandwritingTimerHooks.stepPaletteRowFling)
            gHandwritingTimerHooks.stepPaletteRowFling(int32_t(id - kPaletteRowFlingTimer));
        break;
    case kPlaybackPollTimer: PollPlayback(); break;
    }
}

void SaveWhenIdle(int32_t now) {
    if (!gHandwritingTimerHooks.savePending || !gHandwritingTimerHooks.savePending() || PenDragActive) return;
    // With the pen lifted at 5000, 6999 is too early and 7000 passes. The recogniser is asked
    // last, since that may wait; a save put off here is tried again at a later dispatch.
    if (((now - LastPenUpTime) & kClockMask) < kIdleSaveMs || RecogniserBusy()) return;
    if (gHandwritingTimerHooks.saveState) gHandwritingTimerHooks.saveState();
}

}  // namespace

void SetHandwritingTimerHooks(const HandwritingTimerHooks& hooks) { gHandwritingTimerHooks = hooks; }
HandwritingTimerHooks GetHandwritingTimerHooks() { return gHandwritingTimerHooks; }

// For a deadline of 100, now = 90 gives -10, masked to 0x7FFFFFF6 and so not due. Across the wrap,
// deadline 0x7FFFFFFB and now = 5 give 10, which is due.
bool IsDeadlineDue(int32_t deadline, int32_t now) {
    if (deadline == 0) return false;
    return ((now - deadline) & kClockMask) < kHalfClock;
}

// Arming an id again replaces its earlier deadline. The table is filled even without a live
// window, so a dispatch with id 0 can still run the action.
int32_t ArmHandwritingTimer(uint32_t id, int32_t ms) {
    if (!InRange(id)) return 0;
    if (IsLiveWindow(HandwritingWindow)) SetTimer(HandwritingWindow, id, UINT(ms), nullptr);
    int32_t deadline = (HandwritingClock() + ms) & kClockMask;
    if (deadline == 0) deadline = 1;  // 0 means "not armed": one millisecond late instead
    Deadline(id) = deadline;
    return deadline;
}

void DisarmHandwritingTimer(uint32_t id) {
    if (!InRange(id)) return;
    if (IsLiveWindow(HandwritingWindow)) KillTimer(HandwritingWindow, id);
    Deadline(id) = 0;
}

int32_t HandwritingTimerDeadline(uint32_t id) { return InRange(id) ? Deadline(id) : 0; }

void DispatchHandwritingTimers(uintptr_t id) {
    const int32_t now = HandwritingClock();
    uint32_t first = kFirstHandwritingTimer, last = kLastHandwritingTimer;
    if (id != 0) {
        if (!InRange(uint32_t(id))) return;
        first = last = uint32_t(id);
    }
    for (uint32_t t = first; t <= last; t++) {
        // A tick that comes before the deadline is skipped; the window's timer repeats until
        // killed, so a later tick picks it up.
        if (!IsDeadlineDue(Deadline(t), now)) continue;
        // Must come before the action, or it would cancel a timer the action has just armed again.
        DisarmHandwritingTimer(t);
        RunAction(t);
    }
    SaveWhenIdle(now);
}

// Drops pending timers without running their actions.
void ClearHandwritingTimers() {
    for (uint32_t t = kFirstHandwritingTimer; t <= kLastHandwritingTimer; t++)
        if (Deadline(t) != 0) DisarmHandwritingTimer(t);
}
