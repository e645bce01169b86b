// playertesting.h: the MIDI player under test: a recording output and a clock
// that jumps to every time the player waits for, until a hold time, where the
// player thread stays until it is woken (as a stop wakes it).
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

#include "midi/midiplayer.h"
#include "midi/midirecorder.h"

namespace player_testing {

class SteppingClock : public MidiPlayerClock {
public:
    int64_t NowMicroseconds() override {
        std::lock_guard<std::mutex> hold(lock_);
        return now_;
    }
    void WaitUntil(int64_t microseconds) override {
        std::unique_lock<std::mutex> hold(lock_);
        if (woken_) return;
        if (microseconds < holdFrom_) {
            if (microseconds > now_) now_ = microseconds;
            return;
        }
        held_ = true;
        changed_.notify_all();
        changed_.wait(hold, [this] { return woken_; });
        held_ = false;
    }
    void Wake() override {
        std::lock_guard<std::mutex> hold(lock_);
        woken_ = true;
        changed_.notify_all();
    }
    void Rearm() override {
        std::lock_guard<std::mutex> hold(lock_);
        woken_ = false;
    }
    // The player thread stops at the first wait for this time or later.
    void HoldFrom(int64_t microseconds) {
        std::lock_guard<std::mutex> hold(lock_);
        holdFrom_ = microseconds;
    }
    void Set(int64_t microseconds) {
        std::lock_guard<std::mutex> hold(lock_);
        now_ = microseconds;
    }
    // True once the player thread waits at the hold time (a few milliseconds).
    bool WaitForHold() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(5), [this] { return held_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int64_t now_ = 0;
    int64_t holdFrom_ = std::numeric_limits<int64_t>::max();
    bool woken_ = false, held_ = false;
};

// Installs both for a test and a fresh player with its one port open; puts
// winmm back and releases the player at the end.
class PlayerUnderTest {
public:
    PlayerUnderTest() {
        SetMidiOutputSystem(&output);
        SetMidiPlayerClock(&clock);
        InitMidiOutput(false);
        EnumerateMidiOutputPorts(true);
    }
    ~PlayerUnderTest() {
        ReleaseDirectMusic();
        SetMidiOutputSystem(nullptr);
        SetMidiPlayerClock(nullptr);
        SetMidiPortConfiguredIndex(nullptr);
        MidiPortTable.count = 0;
    }
    PlayerUnderTest(const PlayerUnderTest&) = delete;
    PlayerUnderTest& operator=(const PlayerUnderTest&) = delete;

    // Waits (milliseconds, the clock jumps) until the segment has played out.
    static bool WaitUntilQuiet() {
        for (int i = 0; i < 5000; i++) {
            if (IsMidiSegmentPlaying() != S_OK) return true;
            Sleep(1);
        }
        return false;
    }

    RecordingMidiOutput output;
    SteppingClock clock;
};

}  // namespace player_testing
