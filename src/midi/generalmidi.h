// generalmidi.h: the General MIDI instrument table "GeneralMIDI.txt" of the
// "Resources" folder: which program, transposition, clefs and percussion notes
// a stave of a given name has.
//
// The file is ANSI text. A line starting with "//" is a comment; every other
// line starts with a number (1 to 128 a program counted from 1, 1000 + n a
// percussion kit for staves of n lines; 0 ignores the line) followed by quoted
// names, each with its options directly after the closing quote:
//   programs: ":+n"/":-n" transposition, ":POLY_..." (ignored), clefs such as
//             ":TREBLE", ":8TREBLE" (octave up), ":TREBLE8" (octave down), ":15BASS";
//   kits:     pairs ":position + 48:note + 1" (":61:39" puts note 38 at position 13).
// The file is read once, at the first lookup that finds it, and kept until
// ReleaseGeneralMidiTable. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "score/clefs.h"
#include "score/tokenfields.h"

const int kMaxInstrumentClefs = 4;
const int kPercussionPositions = 31;  // stave positions 1 to 31
const int kFirstKitNumber = 1000;     // a kit line's number is 1000 + its stave's line count
const int kMaxGeneralMidiTableBytes = 1 << 20;

// The table's clef codes are the clef codes (score/clefs.h), and one more,
// 12, for the pair of staves of a keyboard instrument; its octave codes are
// the clef token's (ClefOctave).
constexpr uint8_t InstrumentClefOf(ClefType type) { return uint8_t(ClefCodeOfType(type)); }
const uint8_t kInstrumentClefTrebleAndBass = 12;

struct InstrumentClefs {
    uint8_t clef[kMaxInstrumentClefs];
    uint8_t octave[kMaxInstrumentClefs];
    uint8_t count;
};

// What one lookup gives, in one record.
struct GeneralMidiInstrument {
    int program;           // 1-based; 1000 and above for a kit
    int8_t transposition;  // semitones from written to sounding pitch
    InstrumentClefs clefs;
    uint8_t percussion[kPercussionPositions];  // MIDI note per stave position 1 to 31
};

// The note map before any kit line: the diatonic scale upward from MIDI note 45.
inline constexpr uint8_t kDefaultPercussionMap[kPercussionPositions] = {
    45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71,
    72, 74, 76, 77, 79, 81, 83, 84, 86, 88, 89, 91, 93, 95, 96,
};

// The program of a stave named name (stave index -1: no stave). Outputs that
// are not null are reset first (transposition 0, no clefs, the default note
// map) and then filled from the matching name's options. A name is matched
// exactly (without regard to case) through its canonical form when the word
// lists know it, else the longest quoted name found at a word start of it
// wins. With a stave index, kit lines count only when they are for the
// stave's line count. Without a match, or without the file: 33 for a 4-line
// tablature stave, 26 for another tablature stave, else 1.
int LookUpGeneralMidiInstrument(const wchar_t* name, int8_t* transposition, int staveIndex,
                                uint8_t* percussion, InstrumentClefs* clefs);
// The same into one record.
GeneralMidiInstrument FindGeneralMidiInstrument(const wchar_t* name, int staveIndex);

// The first name of the program's line (1 to 128); "Unknown" for another
// number, a missing file or no such line. Reads the file anew at every call.
std::wstring GeneralMidiProgramName(int program);

// Replaces name (capacity characters with the terminator) by the English entry
// of the longest instrument-list entry (English, German or Italian) found at a
// word start of it; true when one was found.
bool CanonicalInstrumentName(wchar_t* name, int capacity);

// Frees the cached file; the next lookup reads it again. Harmless when not loaded.
void ReleaseGeneralMidiTable();
// Tests: reads the table from path instead of "Resources\GeneralMIDI.txt"
// (null restores it) and drops the cached copy.
void SetGeneralMidiTablePathForTesting(const wchar_t* path);
