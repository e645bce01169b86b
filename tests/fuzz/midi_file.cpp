// midi_file.cpp: fuzzes the Standard MIDI File reader the player loads its
// files with; an accepted file must come out in time order with every
// system-exclusive message inside the stored bytes.
#include <cstdint>
#include <cstdlib>

#include "midi/smfreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiSequence sequence;
    if (ReadStandardMidiFile(data, size, &sequence) != SmfReadResult::kOk) {
        if (!sequence.messages.empty()) abort();
        return 0;
    }
    int64_t last = 0;
    for (const TimedMidiMessage& m : sequence.messages) {
        if (m.microseconds < last || m.microseconds > sequence.lengthMicroseconds) abort();
        last = m.microseconds;
        if (m.shortMessage == 0 && (m.sysexLength == 0 || m.sysexOffset > sequence.sysexBytes.size() ||
                                    m.sysexLength > sequence.sysexBytes.size() - m.sysexOffset))
            abort();
    }
    return 0;
}
