// reattach.h: slurs, line signs and note-anchored texts belong to a note and
// stand next to it in the staff stream. After an edit the page may no longer
// match that order: ReattachRowObjects looks at one staff of one row, finds
// for each such object the note nearest to where it is placed, moves its
// token next to that note (its hit box, placement entry and every index that
// names it follow) and sets again what depends on the note: an attribute's
// voice, a slur's span in time, a text's stored offset. UI thread.
#pragma once

#include <cstdint>

// Tokens this long or longer are never moved.
const int kLongestMovableToken = 512;

// Nothing when staff or row is negative. textsWithRests: the texts of the
// lyric and staff-text group are re-attached too, and rests may anchor them.
// A row whose hit boxes do not match its stream empties the hit-box list
// (the next paint rebuilds it).
void ReattachRowObjects(int staff, int row, bool textsWithRests);

// Tests read the debug text here instead of the debugger (null restores it).
void SetReattachDebugSinkForTesting(void (*sink)(const wchar_t* text));
