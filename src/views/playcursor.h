// playcursor.h: where the play cursor stands on the score page: the bar
// position of a token (system on the page, bar in the system) and the staff
// rows whose bands are repainted when the cursor moves. UI thread.
#pragma once

#include <cstdint>

struct ScoreStreamTable;

// Walks staff `staff` of `streams` from its start on page `pageIndex` + 1 up
// to and including the token at `offset` (never past the stream's end): a
// system break (0x80) adds a system and sets the bar to 0, every other
// control byte below 0x80 adds a bar, a multi-bar rest its bars less one.
// Always true.
bool OffsetToBarPosition(int pageIndex, int staff, int32_t offset, int* bar, int* system,
                         const ScoreStreamTable& streams);

// Tints the bar of the play cursor on every sounding staff of the page just
// rendered, from the bar line that opens it to the one that closes it (the
// row's ends where there is none). Nothing unless playback shows a cursor.
void DrawPlayCursor();
