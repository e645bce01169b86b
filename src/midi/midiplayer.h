// midiplayer.h: the one MIDI player of the program and the table of MIDI
// output ports. A Standard MIDI File is read whole (smfreader.h) as the
// player's segment; a thread of the player sends its messages to the chosen
// Windows MIDI output (winmm) at their times by a monotonic clock. Score
// playback and the handwriting mode's playback both drive it; every call
// comes from the UI thread. Windows only.
//
// Answers keep the COM convention the callers test: S_OK (0) for success,
// S_FALSE (1) for "no" or "stopped" (StopMidiPlayer answers 1 on success),
// an error HRESULT otherwise.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/smfreader.h"

// ---- The output: the system's MIDI output devices ---------------------------

struct MidiOutputDeviceCaps {
    std::wstring name;
    uint16_t manufacturerId = 0, productId = 0;
};

// What the player does with a MIDI output device. The program's one goes to
// winmm; tests and the road test put a recording one in its place.
class MidiOutputSystem {
public:
    virtual ~MidiOutputSystem() = default;
    virtual std::vector<MidiOutputDeviceCaps> ListDevices() = 0;
    // Opens device `device` of ListDevices; false when it cannot be opened.
    virtual bool Open(int device) = 0;
    virtual void SendShort(uint32_t message) = 0;
    virtual void SendLong(const uint8_t* bytes, size_t size) = 0;
    virtual void Close() = 0;
};

// The monotonic clock the player thread keeps time by.
class MidiPlayerClock {
public:
    virtual ~MidiPlayerClock() = default;
    virtual int64_t NowMicroseconds() = 0;
    // Returns once the clock reaches `microseconds`, or earlier after Wake.
    virtual void WaitUntil(int64_t microseconds) = 0;
    // Ends the current wait and every later one until Rearm.
    virtual void Wake() = 0;
    virtual void Rearm() = 0;
};

// The output and clock in use; null puts winmm and the performance counter back.
void SetMidiOutputSystem(MidiOutputSystem* system);
MidiOutputSystem& CurrentMidiOutputSystem();
void SetMidiPlayerClock(MidiPlayerClock* clock);
MidiPlayerClock& CurrentMidiPlayerClock();

// ---- The port table ---------------------------------------------------------

const int kMaxMidiPorts = 256;
// The virtual port of the maker's audio product: never listed, never opened.
extern const wchar_t kHiddenMidiPortName[];

// What identifies a device across restarts and re-plugging: winmm numbers its
// devices afresh each time, so a device is its name, its maker's and
// product's ids and its place among the devices of the same name.
struct MidiPortId {
    std::wstring name;
    uint16_t manufacturerId = 0, productId = 0;
    int sameNameIndex = 0;
    bool operator==(const MidiPortId&) const = default;
};

struct MidiPortInfo {
    MidiPortId id;
    int device = -1;  // the winmm device number at enumeration
};

struct MidiPortTableRecord {
    std::wstring names[kMaxMidiPorts];
    MidiPortId ids[kMaxMidiPorts];
    int count = 0;
};
extern MidiPortTableRecord MidiPortTable;

// The configured index lives in the "General settings" ("BLW MIDI Playback
// Device"); the shell hands it over.
void SetMidiPortConfiguredIndex(int* configuredIndex);

// ---- The player -------------------------------------------------------------

struct MidiPlayer {
    MidiSequence segment;
    bool segmentLoaded = false;
    int64_t startPointMicroseconds = 0;
    MidiPortInfo port;  // device −1: no port
    bool portOpen = false;

    // The player thread and what it shares with the UI thread.
    std::thread worker;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> sounding{false};
    // The clock's time that the segment's time 0 stands for in the running
    // play (the start point already taken off): what lateness is measured from.
    std::atomic<int64_t> segmentOrigin{0};
    std::mutex outputLock;  // the output device, against a port change while playing
    // Notes the thread switched on and not yet off, per channel and key.
    uint8_t heldNotes[16][128] = {};
    // Something was sent since the channels were last reset: a stop after
    // a stop, or a release after one, sends nothing more.
    bool sentSinceReset = false;
};

// The one player; null when there is none (never created or released).
extern MidiPlayer* MidiPlayerInstance;

// select false: (re)creates the player, true when it exists afterwards.
// select true: opens the port whose id is the one stored at the configured
// index; true when it was opened. False at once with no player.
bool InitMidiOutput(bool select);
// Rebuilds MidiPortTable (at most 256 ports, the hidden one left out); with
// select true opens the port at the configured index. False at once, table
// untouched, with no player or while the segment plays; else true only when
// a port was opened.
bool EnumerateMidiOutputPorts(bool select);
HRESULT CreateMidiOutputPort(const MidiPortInfo& info);
// Reads the file whole; the segment loaded before is dropped first. A file
// that cannot be read or parsed leaves no segment and answers an error.
HRESULT LoadMidiSegment(const wchar_t* path);
// Where the next play begins, in microseconds of the segment; programs and
// controllers before it are sent at the start.
HRESULT SetMidiSegmentStartPoint(int64_t microseconds);
HRESULT RewindMidiSegment();
// Starts the segment on the player thread. Fails without a segment or port.
HRESULT PlayMidiSegment();
// Stops the thread, switches every held note off and resets all sixteen
// channels (sound, notes, controllers), so nothing hangs on a hardware
// synthesiser. 1 when stopped.
HRESULT StopMidiPlayer(MidiPlayer* player);
// S_OK while the segment plays, S_FALSE otherwise (and with no segment).
HRESULT IsMidiSegmentPlaying();
// Stops, silences and frees the player and closes its port; the caller
// clears MidiPlayerInstance (this does too).
void ReleaseDirectMusic();
