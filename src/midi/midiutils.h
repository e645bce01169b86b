// midiutils.h: small routines of the MIDI writer that other parts also call:
// the text of a text token, metronome marks, key alterations per stave
// position, the program of a tablature stave, where a system continues in
// another stave and how long it lasts, and tick times.
#pragma once

#include <cstdint>

const int kMaxTokenTextChars = 255;

// The characters of a text token with the long header (page placement), as
// wide text of at most 255 characters, into text (256 characters at least).
void ReadTextTokenString(const uint8_t* token, wchar_t* text);
// The characters of a text token with the short header (relative placement;
// a repeat ending also carries its length in bars), with every note-value code
// 1 to 7 written out as its name ("<Quarter>"), cut to capacity characters
// with the terminator.
void ReadTextTokenStringExpanded(const uint8_t* token, wchar_t* text, int capacity);
// The readable name of a note-value code 1 to 7 ("<32nd>" ... "<Whole>",
// "<Dotted>"); empty for other codes.
const wchar_t* NoteValueName(int code);

// A metronome mark such as "<Quarter> = 120": the last number of the text
// (10 to 999) and the note value named before it (a quarter when none). With
// noteCode the raw number and the note-value code (0 whole ... 5 32nd; 7 dotted
// whole ... 12 dotted 32nd) are returned; without it, quarter notes per minute.
bool ParseMetronomeMark(const wchar_t* text, int* value, int* noteCode = nullptr);

// The voices of one staff that playback and the writer follow.
const int kStaffVoices = 4;
// A tablature stave of four lines is a bass guitar's.
const int kTabBassLines = 4;
const int kKeyPositions = 31;  // stave positions 1 to 31
// Marks every stave position whose letter the key alters: +1 with sharps, -1
// with flats, 0 elsewhere, for a clef type of the clef token. Returns +1 for
// sharps, -1 for flats.
int FillKeySignatureAlterations(int8_t alterations[kKeyPositions], bool sharps, int count, int clefType);

struct ScoreStreamTable;

// Where the system that holds `position` of `stave` continues in another
// stave: counting the 0x80 bytes before the position (i of them), the first
// stave of 1 to staveCount - 1 other than `stave` whose i-th 0x80 (for i = 0,
// its beginning) is followed by content, neither by another 0x80 nor by a
// page start and a 0x80. Gives that stave and the offset after the break (and
// after a page start that follows it), raised to the stave's entry of
// startOffsets when that table is given. False when no stave has content there.
bool FindSameSystemInOtherStave(const ScoreStreamTable& streams, int staveCount, int stave, int32_t position,
                                int* foundStave, int32_t* foundPosition,
                                const int32_t* startOffsets = nullptr);

// Where the bar that holds `position` of `stave` stands in another stave:
// counting the bar lines (control bytes with bit 7 clear) before the position
// (n of them), the first stave of 1 to staveCount - 1 other than `stave` whose
// bar after its n-th bar line holds music. Gives that stave and the offset where
// the bar's content begins: after the bar line, the hidden time signatures, a system
// end and a page start that follow it. False when no stave has the bar.
bool FindSameBarInOtherStave(const ScoreStreamTable& streams, int staveCount, int stave, int32_t position,
                             int* foundStave, int32_t* foundPosition);

// The length in ticks of the system that holds `position` of `stave`, taken
// from the first other stave that has content there (found as above, counting
// the 0x80 bytes up to and including the position when includePosition is
// set): the sum of that stave's bars in the system, each numerator x (8 <<
// denominatorCode) of the time signature in force, starting from the caller's
// and following the shown ones met, which are returned with their hold flag.
// The walk stops at the next 0x80 or page start. On the page, bars before the
// playback start position do not count: a bar counts when its system (0x80s
// since the page start) comes after the start system or its index in the
// system is at least the start bar. Zero, outputs untouched, when no stave has
// content in that system.
int32_t BarsOfSystemLength(const ScoreStreamTable& streams, int staveCount, int stave, int32_t position,
                           bool includePosition, int* numerator, int* denominatorCode, bool* hold);

// The time signature over the system that holds `position` of `stave` (its
// 0x80 bytes counted before the position, or up to and including it when
// `before` is clear), from the first other stave, from stave 1 up, with
// content in that system: every shown time signature of that system is
// written to the outputs in turn (common: drawn as a symbol). Returns the sum
// of the system's bars in ticks there, or 0 with the outputs unchanged when no
// stave has content in it.
int32_t TimeSignatureFromOtherStaves(const ScoreStreamTable& streams, int staveCount, int stave,
                                     int32_t position, bool before, int* numerator, int* denominatorCode,
                                     bool* common);

// What is in force on a stave at a position of its stream: the key's
// accidentals, the clef type and the clef's octave line.
struct StaffStateAt {
    int keyCount = 0;
    bool sharps = false;
    int clefType = 1;  // treble until a clef is met
    int octaveLine = 0;
};
// Walks each stave of 0 .. staveCount - 1 from its start up to positions[s]
// (0: not asked, the starting state) and fills states[s].
void ComputeScoreStateAt(const ScoreStreamTable& streams, int staveCount, const int32_t* positions,
                         StaffStateAt* states);

// General MIDI program (from 1) of a stave: 33 for a 4-line tablature stave, 26
// for another tablature stave, 1 for any other.
int TablatureProgram(int stave);

// Seconds that ticks (256 a quarter note) last at tempo quarter notes per minute.
double TicksToSeconds(int64_t ticks, double tempo);
