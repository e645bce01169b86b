// midirecorder.h: a MIDI output that records what the player sends, with the
// player clock's time, instead of sounding it. Tests check playback with it;
// the program uses it in place of winmm when the environment variable
// MERROWDALE_MIDI_RECORD names a file (the road test's switch on a machine
// without a sound device), and writes what was sent there as a Standard MIDI
// File at every close of the port. Windows only.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "midi/midiplayer.h"

struct RecordedMidiMessage {
    int64_t microseconds;  // the player clock's time when it was sent
    std::vector<uint8_t> bytes;
};

class RecordingMidiOutput : public MidiOutputSystem {
public:
    // The devices it lists; by default one, kRecordingMidiPortName.
    explicit RecordingMidiOutput(std::vector<MidiOutputDeviceCaps> devices = {});
    std::vector<MidiOutputDeviceCaps> ListDevices() override;
    bool Open(int device) override;
    void SendShort(uint32_t message) override;
    void SendLong(const uint8_t* bytes, size_t size) override;
    void Close() override;

    void SetDevices(std::vector<MidiOutputDeviceCaps> devices);
    // Written at every Close when set.
    void SetFileAtClose(const std::wstring& path);
    std::vector<RecordedMidiMessage> Messages() const;
    void Clear();
    int openDevice() const;  // −1 when closed
    int opens() const;

private:
    mutable std::mutex lock_;
    std::vector<MidiOutputDeviceCaps> devices_;
    std::vector<RecordedMidiMessage> messages_;
    std::wstring fileAtClose_;
    int openDevice_ = -1, opens_ = 0;
};

extern const wchar_t kRecordingMidiPortName[];

// The messages as a format 0 Standard MIDI File, a tick a millisecond, timed
// from the first message. False when the file cannot be written.
bool WriteRecordedMidiFile(const std::vector<RecordedMidiMessage>& messages, const wchar_t* path);

// Puts a recording output in place of winmm when MERROWDALE_MIDI_RECORD is
// set (start-up calls it once). True when it did.
bool UseRecordingMidiOutputFromEnvironment();
