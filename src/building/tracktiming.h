// tracktiming.h: how long a track item lasts, which note value comes next when
// a span is written out in a metre, how wide a note is laid out, which note of
// a staff voice comes next, and what an item's chord or attribute token says.
// Pure functions over the track model; no state of their own.
#pragma once

#include <cstdint>

#include "building/tracks.h"

// Beats per minute for the seconds conversion; the project file may set it.
extern int32_t PlaybackTempo;
const int32_t kDefaultPlaybackTempo = 120;

// Length in ticks (a quarter is 256). A carrier rest lasts 0. In a tuplet the
// plain length is scaled by the ratio; with the group flag the whole tuplet's
// span sits on the item that completes it and the others last 0.
uint32_t TrackItemTicks(const TrackItem& item, bool group);
bool IsTupletLast(const TrackItem& item);
bool IsTupletFirst(const TrackItem& item);

// The note value that brings position p of a bar onto its next metrical
// boundary without passing the remaining span r, in a metre of `numerator`
// beats of 8 << denominatorCode ticks. Sets the item's code and dots, a plain
// ratio and no bar count; returns the value's length.
uint32_t NextMetricNoteValue(TrackItem& item, uint32_t position, uint32_t remaining, int numerator,
                             int denominatorCode);

// Layout width in millimetres: twice the length in quarters (at most four
// quarters) times the factor, never below 0.5. With barRest a bar rest is as
// long as its bar. denominator is a note value (4 for a quarter).
double NoteSpacingWidth(const TrackItem& item, int numerator, int denominator, bool barRest, double factor);
// Duration in seconds at PlaybackTempo.
float TrackItemSeconds(const TrackItem& item, int numerator, int denominator);

// The next note of staff voice (staff, voice) after index `start` in the note
// list the staff uses, skipping further heads of chords; the list's count when
// there is none.
uint32_t FindNextVoiceNote(uint32_t start, int track, int staff, int voice);

// Fields of the last chord token among the item's tokens; null outputs are not
// wanted. An item without a chord token leaves every output untouched.
struct ChordTokenFieldOutputs {
    int* headPosition = nullptr;      // byte 5 bits 0-4
    int* headAccidental = nullptr;    // byte 5 bits 5-7
    int* stemCode = nullptr;          // byte 2 bits 3-4 (ChordToken::CrossStaff)
    int* articulation = nullptr;      // byte 2 bits 5-7
    int* articulationBits = nullptr;  // byte 3 bits 0-6
    int* byte3Flag = nullptr;         // byte 3 bit 7 (ChordToken::SmallNote)
    int* noteheadStyle = nullptr;     // byte 4 bits 0-1
    int* grace = nullptr;             // byte 4 bit 2
    int* byte4Flag = nullptr;         // byte 4 bit 5 (ChordToken::StemDown)
    int* beamed = nullptr;            // byte 4 bit 6
    int* beamStart = nullptr;         // byte 4 bit 7
};
void ReadChordTokenFields(const TrackItem& item, const ChordTokenFieldOutputs& out);

// True when the item holds an attribute token of sub-code 2: first is its
// byte 3, second byte 4's low seven bits, negative when bit 7 is set.
bool ReadAttributeTwo(const TrackItem& item, int* first, int* second);
