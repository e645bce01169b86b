// chordheads.h: the heads of the cursor chord as clicks change them: a head
// added at a staff position, the heads kept in order with their flags, a
// chord reduced to its flagged heads. The picking itself is in
// scoreviewclick.h. UI thread.
#pragma once

#include <cstdint>

// The position a click at view y gives on the chord's staff: limited to
// 1..31, or on a tablature staff to the strings 0..lines-1.
int LimitedPositionAtY(int y, int staff, int offset);
// The head byte for that position: the position itself, or on tablature
// the string in bits 5-7 over `fret`.
uint8_t HeadByteAt(int position, int staff, uint8_t fret);
// The position (or string) a head byte stands at.
int HeadPositionOf(uint8_t head, int staff);

// Sorts the heads of a chord token from the lowest up (by string on a
// tablature staff); the flags in `flags` (one per head) move with them.
void SortHeadsKeepingFlags(uint8_t* chord, int staff, uint8_t* flags);
// The chord keeps only its flagged heads (all when none is flagged).
void KeepFlaggedHeads(uint8_t* chord);

// The cursor chord's template gets a head at `position` (flagged alone) and
// is written back over the chord; false when it holds 31 heads already.
bool AddHeadToCursorChord(int position);
