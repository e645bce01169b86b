// tracktiming.h: how long a track item lasts, which note value comes next when
// a span is written out in a metre, how wide a note is laid out, which note of
// a staff voice comes next, and what an item's chord or attribute token says.
// Pure functions over the track model; no state of their own.
#pragma once

#include <cstdint>

#include "building/tracks.h"
#include "score/tokenfields.h"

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
uint32_t FitRestToMeter(TrackItem& item, uint32_t position, uint32_t remaining, int numerator,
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

// The last chord token among the item's tokens, decoded, with the first head
// of the last of them that has heads. Everything is 0 (found false) for an item
// without a chord token; a chord without heads keeps the head of an earlier one.
struct ItemChordFields {
    bool found = false;
    ChordFields chord;
    int headPosition = 0;  // biased staff step, as stored
    int headAccidental = 0;
};
ItemChordFields ReadItemChordFields(const TrackItem& item);

// True when the item holds an attribute token of sub-code 2: first is its
// byte 3, second byte 4's low seven bits, negative when bit 7 is set.
bool ReadAttributeTwo(const TrackItem& item, int* first, int* second);
