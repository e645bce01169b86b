// cursorchord.h: the cursor object as the key commands and drags edit it: its
// token copied into the template of its kind, chord heads moved, added and
// sorted with their flags, and the template written back over the token.
// UI thread.
#pragma once

#include <cstdint>

// The cursor object's token in the stream; null without one.
uint8_t* CursorToken();
// Copies the cursor token into the template of its kind and makes that the
// current template; TemplateLength is the token's length. Null without a
// cursor object or for a token too long for a template.
uint8_t* LoadCursorTemplate();
// The cursor object's staff (-1 without one) and whether it is tablature.
int CursorStaff();
bool IsTablatureStaff(int staff);
// The string count of a tablature staff (at least 1, at most 8).
int StaffStringCount(int staff);
// Sorts the heads of `chord` by their low five bits (position or fret)
// ascending, or by string on tablature; NoteheadFlags move with their heads.
void SortHeadsWithFlags(uint8_t* chord, bool tablature);
// Writes the current template over the cursor token: replace, with
// re-attachment, with or without an undo snapshot.
void WriteBackCursorTemplate(bool takeSnapshot);
