// barnotes.h: a recognised bar's notes. After the recogniser's one-bar score
// has been assembled into the page streams, the job turns it into the bar's
// own note records (one list per staff, at most two) and its extra score
// data, and keeps the pick-up markers of the bar's column up to date.
//
// Markers inside the token bytes are time-signature tokens: byte 1 bit 3 set
// is a bar-length marker (the bar's own length, not a metre change); bits 6
// and 7 both set a content-length marker (what the staff's recognised music
// lasts); bit 7 alone hides a token from the conversion.
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"

const uint8_t kBarLengthMarkerBit = 0x08;
const uint8_t kContentLengthMarkerBits = 0xC0;
const uint8_t kHiddenTimeBit = 0x80;

enum BarMarkerKind : int { kBarLengthMarker = 0, kContentLengthMarker = 1 };

// The duration code of a time signature's denominator: 7 - log2.
int InkDenominatorCode(int32_t denominator);
// The length in ticks a time-signature token gives: numerator x 2^code x 8.
int32_t TimeTokenTicks(const uint8_t* token);

// The first marker of that kind in the staff's recognised notes (notes in
// order; per note its list items, then its single item; tokens in order), or
// null.
uint8_t* FindBarLengthMarker(InkBar* bar, int32_t staff, BarMarkerKind which);

// Recomputes the pick-up markers of the column of `bar` (null: the current
// part's current bar). Only the first music bar of a part qualifies: when
// every staff of every part's bar in the column has a content-length marker,
// the longest becomes every bar-length marker of the column and the bars are
// flagged kBarPickUp; else the bar-length markers are hidden and the flag goes.
// Takes InkStoreMutex.
void UpdatePickupBarMarkers(InkBar* bar);

// Worker side, after a successful assembly: the one-bar score in the page
// streams becomes the episode bar's notes (its old ones freed first) and its
// extra score data; its pick-up flag follows the conversion, then the
// column's markers are updated. Nothing happens without an episode bar. Takes
// InkStoreMutex for its whole length.
void StoreRecognisedBarNotes();

// Page size of a handwritten score in inches: A4 for up to 12 staves in all,
// else A3.
struct InkPageSize {
    float width, height;
};
InkPageSize InkScorePageSize(int32_t totalStaves);
// Staves of all parts (the tracks' staff counts).
int32_t InkScoreStaffCount();
