// smfreader.cpp: the Standard MIDI File reader (see smfreader.h).
#include "midi/smfreader.h"

#include <algorithm>
#include <cstring>

namespace {

// One event of a track before the tracks are merged and timed.
struct RawSmfEvent {
    uint64_t tick;
    enum Kind : uint8_t { kShort, kSysex, kTempo, kEndOfTrack } kind;
    uint32_t value;  // the packed message or the tempo in microseconds a quarter
    uint32_t sysexOffset, sysexLength;
};

uint32_t ReadBigEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
    return v;
}

// Reads a variable-length quantity of at most four bytes at *pos, below end.
bool ReadVariableLength(const uint8_t* data, size_t end, size_t* pos, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        if (*pos >= end) return false;
        uint8_t b = data[(*pos)++];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;  // a fifth byte would not fit the 28 bits the format allows
}

int ChannelDataBytes(uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2; }

SmfReadResult ReadTrack(const uint8_t* data, size_t begin, size_t end, std::vector<RawSmfEvent>* events,
                        std::vector<uint8_t>* sysex) {
    size_t pos = begin;
    uint64_t tick = 0;
    uint8_t running = 0;
    while (pos < end) {
        uint32_t delta;
        if (!ReadVariableLength(data, end, &pos, &delta)) return SmfReadResult::kTruncated;
        tick += delta;
        if (pos >= end) return SmfReadResult::kTruncated;
        if (events->size() >= kMaxSmfMessages) return SmfReadResult::kTooLarge;
        uint8_t status = data[pos];
        if (status & 0x80) {
            pos++;
        } else {
            if (!running) return SmfReadResult::kBadEvent;
            status = running;
        }
        RawSmfEvent e{tick, RawSmfEvent::kShort, 0, 0, 0};
        if (status < 0xF0) {
            running = status;
            int n = ChannelDataBytes(status);
            if (end - pos < size_t(n)) return SmfReadResult::kTruncated;
            uint32_t message = status;
            for (int i = 0; i < n; i++) {
                uint8_t d = data[pos++];
                if (d & 0x80) return SmfReadResult::kBadEvent;
                message |= uint32_t(d) << (8 * (i + 1));
            }
            e.value = message;
            events->push_back(e);
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t length;
            if (!ReadVariableLength(data, end, &pos, &length)) return SmfReadResult::kTruncated;
            if (end - pos < length) return SmfReadResult::kTruncated;
            // F0 starts a message whose following bytes are stored without
            // it; F7 escapes bytes that are sent exactly as stored.
            e.kind = RawSmfEvent::kSysex;
            e.sysexOffset = uint32_t(sysex->size());
            if (status == 0xF0) sysex->push_back(0xF0);
            sysex->insert(sysex->end(), data + pos, data + pos + length);
            e.sysexLength = uint32_t(sysex->size()) - e.sysexOffset;
            pos += length;
            if (e.sysexLength > 0) events->push_back(e);
        } else if (status == 0xFF) {
            if (pos >= end) return SmfReadResult::kTruncated;
            uint8_t type = data[pos++];
            uint32_t length;
            if (!ReadVariableLength(data, end, &pos, &length)) return SmfReadResult::kTruncated;
            if (end - pos < length) return SmfReadResult::kTruncated;
            if (type == 0x51) {
                if (length != 3) return SmfReadResult::kBadEvent;
                uint32_t tempo = ReadBigEndian(data + pos, 3);
                if (tempo == 0) return SmfReadResult::kBadEvent;
                e.kind = RawSmfEvent::kTempo;
                e.value = tempo;
                events->push_back(e);
            } else if (type == 0x2F) {
                e.kind = RawSmfEvent::kEndOfTrack;
                events->push_back(e);
                return SmfReadResult::kOk;  // bytes after the end of the track are not music
            }
            pos += length;
        } else {
            return SmfReadResult::kBadEvent;  // system common and real-time bytes have no place in a file
        }
    }
    return SmfReadResult::kOk;
}

}  // namespace

SmfReadResult ReadStandardMidiFile(const uint8_t* data, size_t size, MidiSequence* out) {
    *out = MidiSequence();
    if (size > kMaxSmfBytes) return SmfReadResult::kTooLarge;
    if (size < 8 || memcmp(data, "MThd", 4) != 0) return SmfReadResult::kNotMidi;
    uint32_t headerLength = ReadBigEndian(data + 4, 4);
    if (headerLength < 6 || size - 8 < headerLength) return SmfReadResult::kTruncated;
    uint32_t format = ReadBigEndian(data + 8, 2);
    uint32_t trackCount = ReadBigEndian(data + 10, 2);
    uint32_t division = ReadBigEndian(data + 12, 2);
    if (format > 1) return SmfReadResult::kUnsupported;
    // Microseconds a tick, as a ratio: a quarter's tempo over ticks a quarter,
    // or a fixed frame rate.
    double smpteMicrosecondsPerTick = 0;
    if (division & 0x8000) {
        int framesPerSecond = -int8_t(division >> 8);
        int ticksPerFrame = int(division & 0xFF);
        if (framesPerSecond <= 0 || ticksPerFrame == 0) return SmfReadResult::kUnsupported;
        double rate = framesPerSecond == 29 ? 29.97 : framesPerSecond;
        smpteMicrosecondsPerTick = 1e6 / (rate * ticksPerFrame);
    } else if (division == 0) {
        return SmfReadResult::kUnsupported;
    }

    std::vector<RawSmfEvent> events;
    std::vector<uint8_t> sysex;
    size_t pos = 8 + size_t(headerLength);
    uint32_t tracksRead = 0;
    while (tracksRead < trackCount) {
        if (size - pos < 8) return SmfReadResult::kTruncated;
        uint32_t length = ReadBigEndian(data + pos + 4, 4);
        size_t begin = pos + 8;
        if (size - begin < length) return SmfReadResult::kTruncated;
        if (memcmp(data + pos, "MTrk", 4) == 0) {
            SmfReadResult r = ReadTrack(data, begin, begin + length, &events, &sysex);
            if (r != SmfReadResult::kOk) return r;
            tracksRead++;
        }
        pos = begin + length;  // chunks of other types are skipped, as the format asks
    }

    // Merge the tracks: by tick, and at equal ticks in track order and then in
    // the order of the track.
    std::stable_sort(events.begin(), events.end(),
                     [](const RawSmfEvent& a, const RawSmfEvent& b) { return a.tick < b.tick; });
    double tempo = 500000;  // a quarter a half second until a tempo says otherwise
    double time = 0;
    uint64_t lastTick = 0;
    MidiSequence sequence;
    for (const RawSmfEvent& e : events) {
        double perTick = smpteMicrosecondsPerTick > 0 ? smpteMicrosecondsPerTick : tempo / division;
        time += double(e.tick - lastTick) * perTick;
        lastTick = e.tick;
        if (time > double(kMaxSmfMicroseconds)) return SmfReadResult::kTooLarge;
        int64_t at = int64_t(time + 0.5);
        sequence.lengthMicroseconds = std::max(sequence.lengthMicroseconds, at);
        if (e.kind == RawSmfEvent::kTempo) {
            tempo = e.value;
        } else if (e.kind == RawSmfEvent::kShort) {
            sequence.messages.push_back({at, e.value, 0, 0});
        } else if (e.kind == RawSmfEvent::kSysex) {
            sequence.messages.push_back({at, 0, e.sysexOffset, e.sysexLength});
        }
    }
    sequence.sysexBytes = std::move(sysex);
    *out = std::move(sequence);
    return SmfReadResult::kOk;
}
