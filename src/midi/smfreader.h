// smfreader.h: reads a Standard MIDI File (format 0 or 1) whole into one
// time-ordered list of the messages a MIDI output is sent, each with its time
// from the start in microseconds by the file's tempo map. Portable; the player
// plays what it gives, and the fuzzer feeds it damaged files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TimedMidiMessage {
    int64_t microseconds = 0;
    // A channel message packed as the output takes it: status in the low byte,
    // then the data bytes; 0 for a system-exclusive message.
    uint32_t shortMessage = 0;
    // A system-exclusive message: its bytes in MidiSequence::sysexBytes.
    uint32_t sysexOffset = 0, sysexLength = 0;
};

struct MidiSequence {
    std::vector<TimedMidiMessage> messages;  // by time; equal times in track order
    std::vector<uint8_t> sysexBytes;
    int64_t lengthMicroseconds = 0;  // the time of the last event of any track
};

enum class SmfReadResult {
    kOk,
    kNotMidi,      // no header chunk
    kTruncated,    // a chunk or an event runs past the end of the file
    kUnsupported,  // format 2, a zero division
    kBadEvent,     // a data byte without a status, a status where data belongs, a bad tempo
    kTooLarge,     // past the limits below
};

// Limits that keep a damaged or hostile file from taking the memory or
// keeping the player waiting for days.
const size_t kMaxSmfBytes = 64u << 20;
const size_t kMaxSmfMessages = 4u << 20;
const int64_t kMaxSmfMicroseconds = int64_t(24) * 3600 * 1000000;

// Reads the file's bytes into *out (emptied first; left empty on failure).
SmfReadResult ReadStandardMidiFile(const uint8_t* data, size_t size, MidiSequence* out);
