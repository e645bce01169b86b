// pitchspelling.h: notes are stored as staff positions with accidentals, not
// as pitches. These routines turn a pitch into a position and accidental for a
// key, clef and octave line, transpose keys and alterations, and write the
// notes of a staff again so that they keep their sounding pitch when the clef,
// key or octave line under them changes or the staff is transposed.
//
// Positions count diatonic steps from the bottom of the 0..31 range: under the
// treble clef 10 is middle C (60) and 12 the bottom line (E, 64). Keys count
// sharps (positive) or flats (negative). A clef code is the clef token's type
// + 1; octave-line codes: 0 none, 1 sounding an octave lower, 2 higher, 3 two
// lower, 4 two higher. Alterations run from -2 to 2.
#pragma once

#include <cstdint>

#include "score/streams.h"
#include "score/tokenfields.h"

const int kSpellingPositions = 31;  // an alteration table covers positions 1 to 31

// The position of a pitch (0..255) as the key spells it; may lie outside 0..31.
int PitchToStaffPosition(int pitch, int key, int clefCode, int octaveLine);
// The same folded into 1..31 by whole octaves.
int PitchToStaffPositionInRange(int pitch, int key, int clefCode, int octaveLine);
// The alteration that turns the letter at PitchToStaffPosition into the pitch.
int AccidentalForPitchInKey(int pitch, int key);
// An unaltered note: its letter is not one the key alters. An altered note:
// its pitch class is one the key's signature holds.
bool IsPitchInKey(int pitch, bool altered, int key);
// The alteration a note of that pitch and alteration takes when moved by
// `interval` semitones, keeping the direction of its accidental.
int AccidentalAfterTransposition(int pitch, int alteration, int interval);
// The key after transposing by `interval` semitones (reverse: by -interval).
int TransposeKeySignature(int key, int interval, bool reverse);
// Semitones of n diatonic steps (n >= 0): scale 0 counts from a semitone above
// the tonic's, scale 2 from a semitone below, any other scale from the tonic.
int DiatonicStepToSemitones(int steps, int scale, bool negate);

// The natural (white-key) pitch at a position under a clef code and octave line.
int NaturalPitchAtPosition(int position, int clefCode, int octaveLine);

// What a staff's notes are spelt against: key, clef type and octave line.
struct StaffSpelling {
    int key = 0;
    int clefType = kClefTreble;
    int octaveLine = 0;
};

// The spelling in force at `offset` of a stream: the last key and clef tokens
// before it (treble, no key and no octave line before any).
StaffSpelling StaffSpellingAt(const uint8_t* stream, int32_t used, int32_t offset);

// Alteration of each position 1..31 (index position - 1).
using AlterationTable = int8_t[kSpellingPositions];
void FillAlterationTable(AlterationTable table, int key, int clefType);

// Writes the chord token at `offset` again, head by head: each head keeps its
// sounding pitch (shifted by instrumentTransposition - targetTransposition)
// under the new clef, octave line and key, and both tables learn the
// accidentals written. Nothing happens when either clef type is above 7.
void RespellChord(uint8_t* stream, int32_t offset, int instrumentTransposition, const StaffSpelling& before,
                  AlterationTable beforeTable, int targetTransposition, const StaffSpelling& after,
                  AlterationTable afterTable);

const int kSpellingUnchanged = 100;      // for the new clef, octave line, key and target
const int kSpellingTransposeKeys = 101;  // the new key: unchanged, and key tokens are transposed

// Respells the staff's chords from `offset` to the end of its stream. The new
// clef type, octave line and key (kSpellingUnchanged: as in force there) apply
// from the offset; *inForce (when given) replaces the setting found at the
// offset as the old one and receives the setting in force at the end. A
// target transposition of kSpellingUnchanged is the instrument's own.
// Nothing happens on a tablature staff or for a new clef type above 7.
void RespellStaffNotes(int staff, int32_t offset, bool transposeKeys, int targetTransposition,
                       int newClefType, int newOctaveLine, int newKey, StaffSpelling* inForce,
                       ScoreStreamTable& streams = ScoreStreams);

// The semitones of a diatonic interval of `steps` (0 unison, 7 octave, 14
// two octaves) and a quality (0 augmented, 1 major or perfect, 2 minor or
// diminished; any other counts as major or perfect).
int IntervalSemitones(int steps, int quality);
// The written transposition a staff's notes take to sound `semitones` higher
// (lower when negative): that of the instrument its name finds in the
// General MIDI table, less the semitones.
int StaffTranspositionTarget(int staff, int semitones);

// Bits 0-3: the voices the staff's chords use; 0 for an absent or empty stream.
int GetStaffVoiceMask(const ScoreStreamTable& streams, int staff);
