// exportrecords.h: what both export writers ask of the decoded chords and
// rests (score/readerrecords.h) beyond their fields: where a notehead stands
// on its stave, and rest records made from a length instead of a token.
#pragma once

#include "score/readerrecords.h"

// The notehead's slot: its position on a pitched stave, its string on a
// tablature stave.
int ChordHeadSlot(const StaveChord& chord, int head);
// The notehead's staff step as the writers place it: twice the string on a
// tablature stave; on a pitched stave by its line count: one line position - 4,
// two lines (position - 1) / 2, three lines (position + 2) / 2, else the
// position (division towards zero).
int ChordHeadStaffStep(const StaveChord& chord, int head);

// A rest filling a whole bar of that length (NIFF rest code 2, one bar).
RestRecord MakeWholeBarRest(const CBeatCounter& barLength, int voice);
// A rest of 1/n: rest code 2 for a whole, 3 a half ... 8 a 64th, 9 any other n.
RestRecord MakeUnitRest(int n, int voice);
