// midifile.h: the byte level of a Standard MIDI File: a checked output over
// the data-file layer, variable-length quantities, and the tempo and metronome
// numbers of a time signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

const int kMidiTicksPerQuarter = 256;
const int kPercussionChannel = 10;  // General MIDI's drum channel, counted from 1

// Bytes of a variable-length quantity (7 bits a byte, most significant first,
// bit 7 set on all but the last): at most 5 for a 32-bit value.
int EncodeMidiVarLen(uint32_t value, uint8_t out[5]);

// A file being written. Every write is checked; after the first failure the
// output stays failed and writes nothing more, so the writer asks once at the
// end. Positions count the bytes written from the start of the file.
class MidiFileOutput {
public:
    explicit MidiFileOutput(FILE* file) : file_(file) {}

    void Bytes(const void* bytes, size_t n);
    void Bytes(const std::vector<uint8_t>& bytes) { Bytes(bytes.data(), bytes.size()); }
    void Byte(int value);
    void U16BE(int value);
    void U32BE(uint32_t value);
    int VarLen(uint32_t value);  // returns the bytes written
    // Writes value over the four bytes at `at` and returns to the end.
    void PatchU32BE(int64_t at, uint32_t value);

    int64_t Position() const { return position_; }
    bool Ok() const { return ok_; }

private:
    FILE* file_;
    int64_t position_ = 0;
    bool ok_ = true;
};

// Writes a value as a variable-length quantity; the number of bytes written.
int WriteMidiVarLen(MidiFileOutput& out, uint32_t value);

// The default tempo (beats per minute of the time signature's beat) as quarter
// notes per minute. Denominator codes: 5 a quarter, 4 an eighth, 6 a half. A
// numerator of 4 or more that divides by 3 beats in dotted notes of three units
// (6/8 at 100 is 150 quarters a minute).
float DefaultQuarterTempo(int defaultTempo, int numerator, int denominatorCode);

// MIDI clocks (24 a quarter) per metronome click of a time signature: the
// beat, or the dotted beat of a compound time.
int MidiClocksPerClick(int numerator, int denominatorCode);

// Tests: every write of MIDI file bytes goes through this routine (default:
// WriteDataBytes); a failing one stands for a full disk. Null restores it.
using MidiFileWriteRoutine = bool (*)(FILE* file, const void* bytes, size_t n);
void SetMidiFileWriteRoutineForTesting(MidiFileWriteRoutine routine);
