// midi-lateness: plays a Standard MIDI File (by default a generated score of
// about 60 seconds, in whole bars: four parts in sixteenths with tempo changes and a system-
// exclusive message every bar) through the player with the real clock and a
// recording output, and prints how late each message was sent against the
// time its file gives it: count, mean, 99th percentile and worst, in
// microseconds.
//
//   midi-lateness.exe [--file IN.mid] [--record OUT.mid]
//
// --record writes what was sent as a Standard MIDI File (a tick a
// millisecond), to be rendered and listened to (tools/midilateness/render-check.py).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "midi/midifile.h"
#include "midi/midiplayer.h"
#include "midi/midirecorder.h"

namespace {

void PutVariableLength(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t bytes[5];
    const int n = EncodeMidiVarLen(v, bytes);
    out->insert(out->end(), bytes, bytes + n);
}

void PutTrack(std::vector<uint8_t>* file, const std::vector<uint8_t>& track) {
    file->insert(file->end(), {'M', 'T', 'r', 'k'});
    for (int i = 3; i >= 0; i--) file->push_back(uint8_t(track.size() >> (8 * i)));
    file->insert(file->end(), track.begin(), track.end());
}

// Format 1 at 480 ticks a quarter: a conductor track whose tempo moves
// between 100 and 140 a minute every four bars, and four parts of sixteenths.
std::vector<uint8_t> GeneratedScore(double seconds) {
    const int division = 480, sixteenth = division / 4;
    std::vector<uint8_t> conductor,
        file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 5, division >> 8, division & 0xFF};
    // Bars of 4/4 until the music lasts `seconds`; the tempo changes every
    // four bars.
    double elapsed = 0;
    int bars = 0;
    uint32_t pendingTicks = 0;
    for (; elapsed < seconds; bars++) {
        int bpm = 100 + 20 * (bars / 4 % 3);
        if (bars % 4 == 0) {
            uint32_t tempo = uint32_t(60000000 / bpm);
            PutVariableLength(&conductor, pendingTicks);
            conductor.insert(conductor.end(),
                             {0xFF, 0x51, 0x03, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)});
            pendingTicks = 0;
        }
        pendingTicks += 4 * division;
        elapsed += 4 * 60.0 / bpm;
    }
    conductor.insert(conductor.end(), {0x00, 0xFF, 0x2F, 0x00});
    PutTrack(&file, conductor);
    const int programs[4] = {0, 40, 73, 32};
    for (int part = 0; part < 4; part++) {
        std::vector<uint8_t> t = {0x00, uint8_t(0xC0 | part), uint8_t(programs[part])};
        uint32_t pending = 0;
        for (int step = 0; step < bars * 16; step++) {
            if (part == 0 && step % 16 == 0) {
                // A General MIDI master volume each bar: the long messages' path.
                PutVariableLength(&t, pending);
                t.insert(t.end(), {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x64, 0xF7});
                pending = 0;
            }
            int key = 48 + part * 7 + (step * (part + 3)) % 12;
            PutVariableLength(&t, pending);
            t.insert(t.end(), {uint8_t(0x90 | part), uint8_t(key), uint8_t(60 + 10 * part)});
            PutVariableLength(&t, sixteenth - 10);
            t.insert(t.end(), {uint8_t(0x80 | part), uint8_t(key), 0x40});
            pending = 10;
        }
        PutVariableLength(&t, pending);
        t.insert(t.end(), {0xFF, 0x2F, 0x00});
        PutTrack(&file, t);
    }
    return file;
}

bool WriteAll(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring in, record;
    for (int i = 1; i < argc; i++) {
        if (!wcscmp(argv[i], L"--file") && i + 1 < argc)
            in = argv[++i];
        else if (!wcscmp(argv[i], L"--record") && i + 1 < argc)
            record = argv[++i];
        else {
            fwprintf(stderr, L"usage: midi-lateness [--file IN.mid] [--record OUT.mid]\n");
            return 2;
        }
    }
    if (in.empty()) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        in = std::wstring(temp) + L"midi-lateness-score.mid";
        if (!WriteAll(in, GeneratedScore(60))) {
            fwprintf(stderr, L"cannot write %ls\n", in.c_str());
            return 1;
        }
    }
    RecordingMidiOutput output;
    SetMidiOutputSystem(&output);
    InitMidiOutput(false);
    if (!EnumerateMidiOutputPorts(true) || LoadMidiSegment(in.c_str()) != S_OK) {
        fwprintf(stderr, L"cannot load %ls\n", in.c_str());
        return 1;
    }
    const MidiSequence segment = MidiPlayerInstance->segment;  // a copy: the player keeps its own
    PlayMidiSegment();
    while (IsMidiSegmentPlaying() == S_OK) Sleep(100);
    const int64_t origin = MidiPlayerInstance->segmentOrigin;
    std::vector<RecordedMidiMessage> sent = output.Messages();
    if (sent.size() < segment.messages.size()) {
        fwprintf(stderr, L"%zu of %zu messages sent\n", sent.size(), segment.messages.size());
        return 1;
    }
    std::vector<int64_t> late;
    for (size_t i = 0; i < segment.messages.size(); i++)
        late.push_back(sent[i].microseconds - origin - segment.messages[i].microseconds);
    double mean = 0;
    for (int64_t l : late) mean += double(l);
    mean /= double(std::max<size_t>(1, late.size()));
    std::vector<int64_t> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    int64_t p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    int64_t worst = sorted.empty() ? 0 : sorted.back();
    int64_t earliest = sorted.empty() ? 0 : sorted.front();
    wprintf(L"file %ls: %.1f s, %zu messages\n", in.c_str(), double(segment.lengthMicroseconds) / 1e6,
            segment.messages.size());
    wprintf(L"lateness (us): mean %.0f, 99th percentile %lld, worst %lld, earliest %lld\n", mean,
            (long long)p99, (long long)worst, (long long)earliest);
    if (!record.empty()) {
        ReleaseDirectMusic();  // the end of the play; the file is written from the record
        if (!WriteRecordedMidiFile(sent, record.c_str())) {
            fwprintf(stderr, L"cannot write %ls\n", record.c_str());
            return 1;
        }
        wprintf(L"recorded: %ls\n", record.c_str());
    }
    ReleaseDirectMusic();
    SetMidiOutputSystem(nullptr);
    return 0;
}
