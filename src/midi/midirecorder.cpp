// midirecorder.cpp: the recording MIDI output (see midirecorder.h).
#include "midi/midirecorder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "midi/midifile.h"

// Stands in for a MIDI output device by storing each message with the player clock's time.
// Messages are kept only while a device is open, and they stay through Close and reopening until
// Clear. Close hands a copy of them to the file writer when a path is set, so each close writes
// everything since the last Clear. One mutex guards all the state, because the player thread sends
// while other threads may read.
const wchar_t kRecordingMidiPortName[] = L"Merrowdale recording output";

RecordingMidiOutput::RecordingMidiOutput(std::vector<MidiOutputDeviceCaps> devices)
    : devices_(std::move(devices)) {
    if (devices_.empty()) devices_.push_back({kRecordingMidiPortName, 0xFF, 1});
}

std::vector<MidiOutputDeviceCaps> RecordingMidiOutput::ListDevices() {
    std::lock_guard<std::mutex> hold(lock_);
    return devices_;
}

bool RecordingMidiOutput::Open(int device) {
    std::lock_guard<std::mutex> hold(lock_);
    // Rejects numbers outside the current list before touching any state, so a failed open keeps
    // the earlier device and isn't counted.
    if (device < 0 || size_t(device) >= devices_.size()) return false;
    openDevice_ = device;
    opens_++;
    return true;
}

void RecordingMidiOutput::SendShort(uint32_t message) {
    int64_t now = CurrentMidiPlayerClock().NowMicroseconds();
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte, so they take two
    // bytes in all.
    int size = (message & 0xF0) == 0xC0 || (message & 0xF0) == 0xD0 ? 2 : 3;
    std::vector<uint8_t> bytes;
    // The status is in the lowest byte: 0x007F3C90 is stored as 90 3C 7F.
    for (int i = 0; i < size; i++) bytes.push_back(uint8_t(message >> (8 * i)));
    std::lock_guard<std::mutex> hold(lock_);
    if (openDevice_ >= 0) messages_.push_back({now, bytes});
}

void RecordingMidiOutput::SendLong(const uint8_t* bytes, size_t size) {
    int64_t now = CurrentMidiPlayerClock().NowMicroseconds();
    std::lock_guard<std::mutex> hold(lock_);
    if (openDevice_ >= 0) messages_.push_back({now, std::vector<uint8_t>(bytes, bytes + size)});
}

void RecordingMidiOutput::Close() {
    std::vector<RecordedMidiMessage> messages;
    std::wstring path;
    {
        // The lock covers only the copying, so the slow file write holds up no other caller.
        std::lock_guard<std::mutex> hold(lock_);
        openDevice_ = -1;
        messages = messages_;
        path = fileAtClose_;
    }
    if (!path.empty()) WriteRecordedMidiFile(messages, path.c_str());
}

void RecordingMidiOutput::SetDevices(std::vector<MidiOutputDeviceCaps> devices) {
    std::lock_guard<std::mutex> hold(lock_);
    devices_ = std::move(devices);
}

void RecordingMidiOutput::SetFileAtClose(const std::wstring& path) {
    std::lock_guard<std::mutex> hold(lock_);
    fileAtClose_ = path;
}

std::vector<RecordedMidiMessage> RecordingMidiOutput::Messages() const {
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
}

void RecordingMidiOutput::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    messages_.clear();
}

int RecordingMidiOutput::openDevice() const {
    std::lock_guard<std::mutex> hold(lock_);
    return openDevice_;
}

int RecordingMidiOutput::opens() const {
    std::lock_guard<std::mutex> hold(lock_);
    return opens_;
}

namespace {

void PutVariableLength(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t bytes[5];
    const int n = EncodeMidiVarLen(v, bytes);
    out->insert(out->end(), bytes, bytes + n);
}

void PutBigEndian(std::vector<uint8_t>* out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) out->push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

bool WriteRecordedMidiFile(const std::vector<RecordedMidiMessage>& messages, const wchar_t* path) {
    // 500 ticks a quarter at 500,000 microseconds a quarter: a tick a millisecond.
    std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    int64_t origin = messages.empty() ? 0 : messages.front().microseconds;
    int64_t lastTick = 0;
    for (const RecordedMidiMessage& m : messages) {
        if (m.bytes.empty()) continue;
        // Rounds to the nearest millisecond: 2,600 microseconds after the origin gives (2600 +
        // 500) / 1000 = tick 3. The maximum keeps a delta from going negative when a message is
        // stamped earlier than the one before it.
        int64_t tick = std::max<int64_t>(lastTick, (m.microseconds - origin + 500) / 1000);
        PutVariableLength(&track, uint32_t(std::min<int64_t>(tick - lastTick, 0x0FFFFFFF)));
        lastTick = tick;
        if (m.bytes[0] == 0xF0) {
            track.push_back(0xF0);
            // In a file, a length follows the F0 and counts the bytes after it, the closing F7
            // included: a six-byte message gets length 5.
            PutVariableLength(&track, uint32_t(m.bytes.size() - 1));
            track.insert(track.end(), m.bytes.begin() + 1, m.bytes.end());
        } else {
            track.insert(track.end(), m.bytes.begin(), m.bytes.end());
        }
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xF4, 'M', 'T', 'r', 'k'};
    // The chunk length can be written only now that the track is complete, end-of-track event
    // included.
    PutBigEndian(&file, uint32_t(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    FILE* f = _wfopen(path, L"wb");
    if (!f) return false;
    bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // failures in flushing buffered data.
    return fclose(f) == 0 && ok;
}

bool UseRecordingMidiOutputFromEnvironment() {
    const wchar_t* path = _wgetenv(L"MERROWDALE_MIDI_RECORD");
    if (!path || !*path) return false;
    // Static because the player keeps using this object through the pointer after the function
    // returns.
    static RecordingMidiOutput recorder;
    recorder.SetFileAtClose(path);
    SetMidiOutputSystem(&recorder);
    return true;
}
