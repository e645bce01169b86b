// deletion.h: removing the token of the cursor object from its staff stream,
// keeping the page starts, hit boxes, rows' first boxes and placement entries
// in step. Bar lines, time signatures, multi-bar rests of two bars or more and
// keys deleted with Ctrl leave every staff of the page. A row's first clef
// stays; its first key becomes a no-key token. UI thread.
#pragma once

#include <cstdint>

// Deletes the token of CurrentObject; nothing while it is -1. Row ends, page
// starts and stream ends are never deleted (a beep).
void DeleteCurrentObject(bool takeSnapshot, bool reattach, bool moveCursor);
// Deletes the bar-level token of CurrentObject from every staff of the page.
void DeleteBarLevelToken();
// Deletes the token at `offset` of `staff` when it has a hit box.
void DeleteTokenOnStaff(int32_t offset, int staff);
// Drops the -1 entries of the selection list; a single survivor becomes the
// cursor object. Returns the selection count.
int CompactSelection();

// Drawn as it stands: bar lines, visible clefs, keys, time signatures and
// multi-bar rests, and every chord, rest, attribute and text.
bool IsTokenShown(const uint8_t* token);
// Passed over by the cursor, drags and placement: hidden time signatures and
// null attributes.
bool IsInvisibleToken(const uint8_t* token);
