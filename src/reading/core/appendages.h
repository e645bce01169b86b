// appendages.h: the appendage stage of a stave group. Left of every head on a
// normal stave an accidental is looked for with the zone-sample classifier
// (combined signs included), right of it its augmentation dots; clean-ups
// settle what overlaps between accidentals, dots, notes and symbols, and
// CleanUpAppenditures gives chord-mates the same number of dots.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"
#include "reading/symbols/classifierfeatures.h"

// Accidental item codes (kItemNatural is 128).
const int16_t kItemSharp = 129;
const int16_t kItemFlat = 130;
const int16_t kItemDoubleSharp = 131;
const int16_t kItemDoubleFlat = 132;
const int16_t kItemNaturalSharp = 133;
// Dot items: 31 + the number of dots.
const int16_t kItemOneDot = 32;

// Item `item` of note `index` removed; the later items move down.
void RemoveNoteItem(NoteRecord* notes, int index, int item);

// False when the read is to stop (cancel); true otherwise, also on a
// handwritten page (nothing done).
bool FindAppenditures(const InkImage& image, const StaveRecord* staves, int staveCount, NoteRecord* notes,
                      int32_t* noteCount, SymbolRecord* symbols, int32_t* symbolCount, int firstStave);
// Chord-mates sharing a stem get the rounded mean of their dots.
void CleanUpAppenditures(NoteRecord* notes, int32_t noteCount);

// The dot scan over the box: true with the dots' x extent in *left, *right.
bool FindAugmentationDot(const InkImage& image, int x0, int y0, int x1, int y1, int maxWidth, int maxHeight,
                         int u, int* left, int* right);
// The first blob of ink centred in the box that is dot-sized for the space:
// round, at least u (2 at least) and at most 3/4 of a space (plus u) each
// way, mostly ink, not slanting (a tie's start cut off by a line's removal),
// and touching nothing that reaches further; its box in *blob (left, right,
// top, bottom, inclusive).
bool DotSizedBlob(const InkImage& image, int x0, int y0, int x1, int y1, int space, int u, NoteItem* blob);
// The zone ends of a note's accidental (x0, x1) and dots (xEnd), narrowed by
// the heads of the staff around it; halfSpace is sp / 2.
void LimitAccidentalZone(int* x0, int* x1, int index, const NoteRecord* notes, int32_t count,
                         double halfSpace);
void LimitDotZone(int* xEnd, int index, const NoteRecord* notes, int32_t count, double halfSpace);
// Marks the note as both outer heads; the largest right edge of its accepted
// chord-mates (same staff, duration and size, overlapping it), -1 when none.
int RightOfChordMates(NoteRecord* notes, int32_t count, int index);
bool DotAreaTaken(int x0, int x1, int y0, int y1, int staff, int step, const StaveRecord* staves,
                  int staveCount, int stave, const NoteRecord* notes, int32_t noteCount,
                  const SymbolRecord* symbols, int32_t symbolCount);

// The clean-ups, in the stage's order.
void DropStrayAccidentals(NoteRecord* notes, int32_t count);
void SplitCombinedAccidentals(NoteRecord* notes, int32_t count);
void DropDuplicateAccidentals(NoteRecord* notes, int32_t count);
void DropRestsUnderItems(const NoteRecord* notes, int32_t noteCount, SymbolRecord* symbols,
                         int32_t* symbolCount);
void DropNotesOnAccidentals(NoteRecord* notes, int32_t* count, const StaveRecord* staves, int staveCount,
                            int firstStave);
void DropItemsUnderSymbols(NoteRecord* notes, int32_t noteCount, const SymbolRecord* symbols,
                           int32_t symbolCount);
void DropNotesAtAccidentalsAndDots(NoteRecord* notes, int32_t* count);

// The stages of FinishStaveGroup: the appendages on the first working copy, and the
// later run of CleanUpAppenditures.
struct ReadingPass;
bool FindGroupAppenditures(ReadingPass& pass, int group);
void CleanGroupAppenditures(ReadingPass& pass, int group);
