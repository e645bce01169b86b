// midiplayer.cpp: the MIDI player and the port table (see midiplayer.h).
#include "midi/midiplayer.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

const wchar_t kHiddenMidiPortName[] = L"Velkorant Bellowmark";
MidiPortTableRecord MidiPortTable;
MidiPlayer* MidiPlayerInstance = nullptr;

namespace {

// ---- winmm and the performance counter ----

class WinmmOutput : public MidiOutputSystem {
public:
    // A device whose capabilities can't be read keeps an empty name, by which ListOutputPorts
    // later leaves it out.
    std::vector<MidiOutputDeviceCaps> ListDevices() override {
        std::vector<MidiOutputDeviceCaps> devices;
        UINT count = midiOutGetNumDevs();
        for (UINT d = 0; d < count; d++) {
            MIDIOUTCAPSW caps = {};
            MidiOutputDeviceCaps c;
            if (midiOutGetDevCapsW(d, &caps, sizeof caps) == MMSYSERR_NOERROR) {
                caps.szPname[MAXPNAMELEN - 1] = 0;
                c.name = caps.szPname;
                c.manufacturerId = caps.wMid;
                c.productId = caps.wPid;
            }
            devices.push_back(c);  // kept even when unreadable: the list's places are device numbers
        }
        return devices;
    }
    bool Open(int device) override {
        Close();
        // No callback is requested, so SendLong has to poll the header's done flag.
        return midiOutOpen(&out_, UINT(device), 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
    }
    void SendShort(uint32_t message) override {
        if (out_) midiOutShortMsg(out_, message);
    }
    // Blocks until the driver has finished, because header and buffer are locals that the driver
    // reads in place. An empty message or one above 65535 bytes is dropped.
    void SendLong(const uint8_t* bytes, size_t size) override {
        if (!out_ || size == 0 || size > 0xFFFF) return;
        std::vector<char> buffer(bytes, bytes + size);
        MIDIHDR header = {};
        header.lpData = buffer.data();
        header.dwBufferLength = DWORD(size);
        header.dwBytesRecorded = DWORD(size);
        if (midiOutPrepareHeader(out_, &header, sizeof header) != MMSYSERR_NOERROR) return;
        if (midiOutLongMsg(out_, &header, sizeof header) == MMSYSERR_NOERROR) {
            // The buffer belongs to the driver until it is done; a stuck
            // driver is given a second, then the header is taken back anyway.
            for (int i = 0; i < 1000 && !(header.dwFlags & MHDR_DONE); i++) Sleep(1);
        }
        // The reset makes the driver hand back pending buffers, so that the header can be
        // unprepared before it and the buffer go out of scope.
        while (midiOutUnprepareHeader(out_, &header, sizeof header) == MIDIERR_STILLPLAYING) {
            midiOutReset(out_);
        }
    }
    void Close() override {
        if (out_) {
            // midiOutClose refuses while long buffers are still queued, so the reset comes first.
            midiOutReset(out_);
            midiOutClose(out_);
            out_ = nullptr;
        }
    }

private:
    HMIDIOUT out_ = nullptr;
};

class PerformanceClock : public MidiPlayerClock {
public:
    PerformanceClock() {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        frequency_ = f.QuadPart;
        // A manual-reset event: once Wake sets it, later waits also return at once until Rearm. A
        // stop that arrives between two waits is therefore not lost.
        wake_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    int64_t NowMicroseconds() override {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        // Whole seconds and the remainder are scaled apart, since the counter times 1000000 could
        // overflow. At 10000000 counts a second, 25000000 gives 2000000 + 500000 microseconds.
        return int64_t(c.QuadPart / frequency_ * 1000000 + c.QuadPart % frequency_ * 1000000 / frequency_);
    }
    void WaitUntil(int64_t microseconds) override {
        // Sleep on the wake event while more than two milliseconds remain,
        // then give the processor up in short turns to be on time.
        for (;;) {
            int64_t left = microseconds - NowMicroseconds();
            if (left <= 0) return;
            // With 20000 microseconds left this sleeps 18 ms and leaves the rest to zero-length
            // waits. Long waits are cut into turns of 100 ms, after which the clock is read again.
            DWORD ms = left > 2000 ? DWORD(std::min<int64_t>((left - 1500) / 1000, 100)) : 0;
            if (WaitForSingleObject(wake_, ms) == WAIT_OBJECT_0) return;
        }
    }
    void Wake() override { SetEvent(wake_); }
    void Rearm() override { ResetEvent(wake_); }

private:
    int64_t frequency_ = 1;
    HANDLE wake_ = nullptr;
};

WinmmOutput& Winmm() {
    static WinmmOutput output;
    return output;
}
PerformanceClock& Performance() {
    static PerformanceClock clock;
    return clock;
}
MidiOutputSystem* OutputSystem = nullptr;
MidiPlayerClock* PlayerClock = nullptr;
int DefaultConfiguredIndex = 0;
// Points at the caller's setting, so a changed choice is seen at the next read. It is not null:
// SetMidiPortConfiguredIndex falls back to the default, index 0.
int* ConfiguredIndex = &DefaultConfiguredIndex;

// ---- The player thread ----

bool IsNoteOn(uint32_t m) { return (m & 0xF0) == 0x90 && (m >> 16 & 0x7F) != 0; }
// A note on with velocity 0 is a note off in MIDI. The status is in the low byte, then key and
// velocity: 0x643C90 starts key 60 at velocity 100, 0x003C90 ends it.
bool IsNoteOff(uint32_t m) { return (m & 0xF0) == 0x80 || ((m & 0xF0) == 0x90 && (m >> 16 & 0x7F) == 0); }

// Runs on the worker thread. The lock keeps the port from being closed or exchanged between the
// check and the send.
void Send(MidiPlayer* player, const TimedMidiMessage& m) {
    std::lock_guard<std::mutex> hold(player->outputLock);
    if (!player->portOpen) return;
    MidiOutputSystem& out = CurrentMidiOutputSystem();
    player->sentSinceReset = true;
    // A short message of 0 marks a system exclusive one, whose bytes lie in the segment at the
    // given offset.
    if (m.shortMessage) {
        out.SendShort(m.shortMessage);
        // A count and not a flag, because a key can be started twice before it is released;
        // Silence then sends as many note offs. The limits keep the byte from wrapping at either
        // end.
        uint8_t& held = player->heldNotes[m.shortMessage & 0x0F][m.shortMessage >> 8 & 0x7F];
        if (IsNoteOn(m.shortMessage) && held < 255) held++;
        if (IsNoteOff(m.shortMessage) && held > 0) held--;
    } else {
        out.SendLong(player->segment.sysexBytes.data() + m.sysexOffset, m.sysexLength);
    }
}

// The worker's body. It reads the segment without a lock, which holds only because LoadMidiSegment
// joins the worker before replacing it.
void RunSegment(MidiPlayer* player, int64_t startPoint) {
    // The system timer's default period (15.6 ms on Windows) would make
    // every wait that much late: a millisecond while the segment plays.
    timeBeginPeriod(1);
    MidiPlayerClock& clock = CurrentMidiPlayerClock();
    const MidiSequence& s = player->segment;
    // Messages before the start point that are not notes still shape the
    // sound (programs, controllers, system exclusive): they go at once.
    size_t i = 0;
    // Key pressure (0xA0) is skipped along with the notes it belongs to. System exclusive messages
    // pass the test, as their short message is 0. A message exactly at the start point is left to
    // the timed loop.
    for (; i < s.messages.size() && s.messages[i].microseconds < startPoint; i++) {
        uint32_t m = s.messages[i].shortMessage;
        if (!IsNoteOn(m) && !IsNoteOff(m) && (m & 0xF0) != 0xA0) Send(player, s.messages[i]);
    }
    // The clock time at which the segment's zero would have been: starting 5 s in at clock 100 s
    // gives 95 s, so a message at 6 s is due at 101 s. Taken after the catch-up messages, so that
    // sending them does not make the first notes late.
    int64_t origin = clock.NowMicroseconds() - startPoint;
    player->segmentOrigin = origin;
    for (; i < s.messages.size() && !player->stopRequested; i++) {
        clock.WaitUntil(origin + s.messages[i].microseconds);
        // WaitUntil also returns early when woken, so without this second check a stop would let
        // one more message out ahead of its time.
        if (player->stopRequested) break;
        Send(player, s.messages[i]);
    }
    // Keeps the segment counted as playing through any rest after its last message.
    if (!player->stopRequested) clock.WaitUntil(origin + s.lengthMicroseconds);
    timeEndPeriod(1);
    player->sounding = false;
}

// The flag must be set before the wake: a worker woken first could find it still false and go on
// playing. The flag stays set until PlayMidiSegment clears it. Without a thread to join, this only
// resets the state.
void JoinWorker(MidiPlayer* player) {
    player->stopRequested = true;
    CurrentMidiPlayerClock().Wake();
    if (player->worker.joinable()) player->worker.join();
    player->sounding = false;
}

// Call it after JoinWorker, or the worker could start a note behind it. When nothing was sent
// since the last silence, only the counts are cleared and the port gets no messages.
void Silence(MidiPlayer* player) {
    std::lock_guard<std::mutex> hold(player->outputLock);
    if (!player->portOpen || !player->sentSinceReset) {
        memset(player->heldNotes, 0, sizeof player->heldNotes);
        return;
    }
    player->sentSinceReset = false;
    MidiOutputSystem& out = CurrentMidiOutputSystem();
    for (int channel = 0; channel < 16; channel++) {
        for (int key = 0; key < 128; key++)
            for (; player->heldNotes[channel][key] > 0; player->heldNotes[channel][key]--)
                out.SendShort(uint32_t(0x80 | channel) | uint32_t(key) << 8 | 0x40u << 16);
        // All sound off, reset all controllers (sustain and pitch bend go
        // with them), all notes off: what a synthesiser may still hold.
        for (uint32_t controller : {120u, 121u, 123u})
            out.SendShort(uint32_t(0xB0 | channel) | controller << 8);
    }
}

// Takes the lock itself, so it must not be called with outputLock held.
void ClosePort(MidiPlayer* player) {
    std::lock_guard<std::mutex> hold(player->outputLock);
    if (player->portOpen) CurrentMidiOutputSystem().Close();
    player->portOpen = false;
    player->port = MidiPortInfo();
}

// Every output port in device order, the hidden one left out, each with its
// stable id.
std::vector<MidiPortInfo> ListOutputPorts() {
    std::vector<MidiOutputDeviceCaps> devices = CurrentMidiOutputSystem().ListDevices();
    std::vector<MidiPortInfo> ports;
    for (size_t d = 0; d < devices.size(); d++) {
        const MidiOutputDeviceCaps& c = devices[d];
        if (c.name.empty() || c.name == kHiddenMidiPortName) continue;
        MidiPortInfo info;
        // The place in the device list and not in the filtered one, because Open takes a device
        // number.
        info.device = int(d);
        info.id = {c.name, c.manufacturerId, c.productId, 0};
        // Ports of the same name are numbered in device order, 0, 1 and so on, so their ids differ
        // even when maker and product agree.
        for (const MidiPortInfo& earlier : ports)
            if (earlier.id.name == c.name) info.id.sameNameIndex++;
        ports.push_back(info);
    }
    return ports;
}

}  // namespace

// Only the pointer is kept, so the system must outlive its use; null goes back to winmm.
void SetMidiOutputSystem(MidiOutputSystem* system) { OutputSystem = system; }
MidiOutputSystem& CurrentMidiOutputSystem() { return OutputSystem ? *OutputSystem : Winmm(); }
void SetMidiPlayerClock(MidiPlayerClock* clock) { PlayerClock = clock; }
MidiPlayerClock& CurrentMidiPlayerClock() { return PlayerClock ? *PlayerClock : Performance(); }
void SetMidiPortConfiguredIndex(int* configuredIndex) {
    ConfiguredIndex = configuredIndex ? configuredIndex : &DefaultConfiguredIndex;
}

// Works in two steps: false makes a fresh player, releasing an earlier one, and true opens the
// configured port. The second step needs the player and a table filled by
// EnumerateMidiOutputPorts.
bool InitMidiOutput(bool select) {
    if (!select) {
        if (MidiPlayerInstance) ReleaseDirectMusic();
        MidiPlayerInstance = new MidiPlayer();
        return true;
    }
    if (!MidiPlayerInstance) return false;
    int index = *ConfiguredIndex;
    if (index < 0 || index >= MidiPortTable.count) return false;
    bool made = false;
    // The devices are listed anew and matched by id, since device numbers may have shifted after
    // the table was filled.
    for (const MidiPortInfo& info : ListOutputPorts())
        if (info.id == MidiPortTable.ids[index]) made |= CreateMidiOutputPort(info) == S_OK;
    return made;
}

// The result tells whether a port was opened, not whether the table was filled: without select it
// is false even after a full listing. While a segment plays, the table is left as it was.
bool EnumerateMidiOutputPorts(bool select) {
    if (!MidiPlayerInstance || IsMidiSegmentPlaying() == S_OK) return false;
    bool made = false;
    MidiPortTable.count = 0;
    for (const MidiPortInfo& info : ListOutputPorts()) {
        if (MidiPortTable.count >= kMaxMidiPorts) break;
        MidiPortTable.names[MidiPortTable.count] = info.id.name;
        MidiPortTable.ids[MidiPortTable.count] = info.id;
        if (select && MidiPortTable.count == *ConfiguredIndex) made = CreateMidiOutputPort(info) == S_OK;
        MidiPortTable.count++;
    }
    return made;
}

// Close and open happen under one lock, so the worker can't send in between. If the new device
// fails to open, the former one is closed all the same and the player has no port.
HRESULT CreateMidiOutputPort(const MidiPortInfo& info) {
    MidiPlayer* player = MidiPlayerInstance;
    if (!player) return E_POINTER;
    std::lock_guard<std::mutex> hold(player->outputLock);
    // One device at a time: the newest choice takes the sixteen channels.
    MidiOutputSystem& out = CurrentMidiOutputSystem();
    if (player->portOpen) out.Close();
    player->portOpen = out.Open(info.device);
    player->port = player->portOpen ? info : MidiPortInfo();
    // The counts belong to the former device; kept, they would make Silence send note offs for
    // notes the new one did not start.
    memset(player->heldNotes, 0, sizeof player->heldNotes);
    return player->portOpen ? S_OK : HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_AVAILABLE);
}

// The old segment is dropped before the file is opened, so after a failure nothing is loaded and
// PlayMidiSegment returns E_POINTER.
HRESULT LoadMidiSegment(const wchar_t* path) {
    MidiPlayer* player = MidiPlayerInstance;
    if (!player) return E_POINTER;
    if (player->sounding) StopMidiPlayer(player);
    // Also needed when nothing sounds: a worker that ran to its end still has to be joined.
    JoinWorker(player);
    player->segment = MidiSequence();
    player->segmentLoaded = false;
    player->startPointMicroseconds = 0;

    FILE* f = _wfopen(path, L"rb");
    if (!f) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    bool tooLarge = false;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Checked before the chunk is added, so the buffer stays within the limit; a file of
        // exactly kMaxSmfBytes is accepted.
        if (bytes.size() + n > kMaxSmfBytes) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    bool readError = ferror(f) != 0;
    fclose(f);
    if (tooLarge) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    if (readError) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    // Read into a local first, so a file that fails to parse leaves the player's segment empty
    // rather than half filled.
    MidiSequence sequence;
    if (ReadStandardMidiFile(bytes.data(), bytes.size(), &sequence) != SmfReadResult::kOk)
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    player->segment = std::move(sequence);
    player->segmentLoaded = true;
    return S_OK;
}

// Takes effect at the next PlayMidiSegment, which hands the worker its own copy. Negative times
// become 0.
HRESULT SetMidiSegmentStartPoint(int64_t microseconds) {
    MidiPlayer* player = MidiPlayerInstance;
    if (!player || !player->segmentLoaded) return E_POINTER;
    player->startPointMicroseconds = std::max<int64_t>(0, microseconds);
    return S_OK;
}

HRESULT RewindMidiSegment() { return SetMidiSegmentStartPoint(0); }

HRESULT PlayMidiSegment() {
    MidiPlayer* player = MidiPlayerInstance;
    if (!player || !player->segmentLoaded) return E_POINTER;
    if (!player->portOpen) return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_AVAILABLE);
    // Assigning to a std::thread that is still joinable ends the program, so even a finished
    // worker is joined first. The join sets the stop flag and the wake event, hence both are
    // cleared afterwards; otherwise the new worker would stop at once.
    JoinWorker(player);
    player->stopRequested = false;
    CurrentMidiPlayerClock().Rearm();
    // Set before the thread starts, so that IsMidiSegmentPlaying is true as soon as this returns.
    player->sounding = true;
    player->worker = std::thread(RunSegment, player, player->startPointMicroseconds);
    return S_OK;
}

// Also rewinds, so the next play starts at 0 unless a new start point is set. Success is returned
// as 1, the value of S_FALSE, so a comparison with S_OK fails.
HRESULT StopMidiPlayer(MidiPlayer* player) {
    if (!player) return E_POINTER;
    player->startPointMicroseconds = 0;
    JoinWorker(player);
    Silence(player);
    return 1;
}

// S_FALSE passes SUCCEEDED as well, so callers must compare with S_OK.
HRESULT IsMidiSegmentPlaying() {
    MidiPlayer* player = MidiPlayerInstance;
    return player && player->segmentLoaded && player->sounding ? S_OK : S_FALSE;
}

void ReleaseDirectMusic() {
    MidiPlayer* player = MidiPlayerInstance;
    if (!player) return;
    // Joins the worker before the player is deleted: the thread uses the player, and destroying a
    // joinable std::thread ends the program.
    StopMidiPlayer(player);
    ClosePort(player);
    delete player;
    MidiPlayerInstance = nullptr;
}
