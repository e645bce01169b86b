// midifile.cpp: the checked MIDI file output and its numbers (see midifile.h).
#include "midi/midifile.h"

#include "foundation/datafile.h"

namespace {

// WriteDataBytes returns null on success, so the comparison turns that into the true the write
// routine must return.
bool WriteWithDataFile(FILE* file, const void* bytes, size_t n) {
    return WriteDataBytes(file, bytes, n) == nullptr;
}
MidiFileWriteRoutine gWriteRoutine = WriteWithDataFile;

}  // namespace

// The low seven bits come off first, so the groups are collected backwards and then turned round:
// 200 splits into 0x48 and 1 and is written as 0x81 0x48. The do loop gives zero its one byte.
int EncodeMidiVarLen(uint32_t value, uint8_t out[5]) {
    uint8_t reversed[5];
    int n = 0;
    do {
        reversed[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    for (int i = 0; i < n; i++) out[i] = uint8_t(reversed[n - 1 - i] | (i < n - 1 ? 0x80 : 0));
    return n;
}

// The other writers end here, which keeps the failure state and the byte count in one place. The
// position moves only after a successful write.
void MidiFileOutput::Bytes(const void* bytes, size_t n) {
    if (!ok_ || n == 0) return;
    if (!gWriteRoutine(file_, bytes, n)) {
        ok_ = false;
        return;
    }
    position_ += int64_t(n);
}

void MidiFileOutput::Byte(int value) {
    uint8_t b = uint8_t(value);
    Bytes(&b, 1);
}

void MidiFileOutput::U16BE(int value) {
    uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    Bytes(b, 2);
}

void MidiFileOutput::U32BE(uint32_t value) {
    uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    Bytes(b, 4);
}

int MidiFileOutput::VarLen(uint32_t value) {
    uint8_t b[5];
    int n = EncodeMidiVarLen(value, b);
    Bytes(b, size_t(n));
    return n;
}

// Meant for a length known only once its data is written. The position follows the seek, so
// U32BE's count has to be undone by restoring the old end.
void MidiFileOutput::PatchU32BE(int64_t at, uint32_t value) {
    if (!ok_) return;
    int64_t end = position_;
    if (SeekDataFile(file_, at) != nullptr) {
        ok_ = false;
        return;
    }
    position_ = at;
    U32BE(value);
    if (ok_ && SeekDataFile(file_, end) != nullptr) ok_ = false;
    position_ = end;
}

int WriteMidiVarLen(MidiFileOutput& out, uint32_t value) { return out.VarLen(value); }

// A numerator of 3 stays simple: 3/4 at 100 gives 100, while 2/2 at 60 gives 120.
float DefaultQuarterTempo(int defaultTempo, int numerator, int denominatorCode) {
    auto power = [](int exponent) {
        return exponent >= 0 ? float(1 << exponent) : 1.0f / float(1 << -exponent);
    };
    // Three units of the denominator: in 6/8 a dotted quarter, one and a half quarters.
    if (numerator >= 4 && numerator % 3 == 0) return float(defaultTempo) * 3.0f * power(denominatorCode - 5);
    return float(defaultTempo) * power(denominatorCode - 5);
}

// From eighths on a click spans two units, or three when the numerator divides by 3: 4/8 gives 24
// and 6/8 gives 36.
int MidiClocksPerClick(int numerator, int denominatorCode) {
    int exponent = 7 - (denominatorCode & 7);
    int d = 1 << exponent;  // the time signature's denominator
    if (d < 8) return 96 / d;
    return numerator % 3 == 0 ? 288 / d : 192 / d;
}

void SetMidiFileWriteRoutineForTesting(MidiFileWriteRoutine routine) {
    gWriteRoutine = routine ? routine : WriteWithDataFile;
}
