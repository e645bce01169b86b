// noterecords.h: the note-like objects read on a page (noteheads, tablature
// numbers, rests), the marks attached to them, the upward step
// scale, and the primitives on the note table that several passes share.
#pragma once

#include <cstdint>

#include "score/score.h"

const int kMaxPageNotes = 4096;
const int kNoteTableRoom = kMaxPageNotes + 16;
const int kMaxNoteItems = 10;

// Doubt grades: at most kDoubtAccepted is a note or symbol; kDoubtDropped marks
// a record dropped in place; a pass marks a record for deletion by adding
// kDoubtMark (only while the doubt is at most kDoubtMarkable).
const int kDoubtAccepted = 5;
const int kDoubtDropped = 100;
const int kDoubtMark = 256;
const int kDoubtMarkable = 127;
// Records from the engine or the handwriting library; never deleted by the
// application's own conflict stages.
const int kWeightRecognised = 100;

// Duration codes: a note of code c lasts 8 << c ticks.
const int kDurationHalf = 6;
const int kDurationQuarter = 5;
const int kDurationWhole = 7;
const int kDurationTabNumber = 15;

// Codes of attached items.
const int16_t kItemNatural = 128;
const int16_t kItemNaturalFlat = 134;
const int16_t kItemFirstMark = 144;
const int16_t kItemLastMark = 159;
const int16_t kItemGuitarFrame = 176;

struct NoteItem {
    int16_t left, right, top, bottom;
    int16_t code;
    int16_t doubt;
    int16_t staff;
    int32_t value;
    int16_t weight;
};

struct NoteRecord {
    int16_t left, right;
    int16_t downStemMark;
    int16_t top, bottom;
    int16_t flagTop, flagBottom;
    int16_t step;  // half spaces counted upwards; a tablature number's string
    int32_t duration;
    int16_t dots;
    NoteItem items[kMaxNoteItems];
    int16_t itemCount;
    int16_t doubt;
    int16_t staff;  // staffInSystem - 1 of its stave
    int16_t ledgerHead;
    int16_t confidence;
    int16_t weight;
    uint8_t highestHead, lowestHead;
    uint8_t stemDown, stemRight;
    uint8_t beamed, beamsRight;
    // Stem slots: 0 up at the head's left, 1 up at its right, 2 down at its
    // left, 3 down at its right. Offsets: low byte the stem x measured inward
    // from 4 line units outside the head edge, high byte the stem's support.
    int16_t stemLength[4];
    int16_t stemOffset[4];
    int16_t staveTopY;
    int16_t space;
    int8_t staffOffset;
    uint8_t tabFret;
    uint8_t cue, cueCopy;
    uint8_t headForm;
    int16_t chordIndex;
    // Filled by the note readers for the stream assembly, which copies them
    // into the chord token unchanged (voice, grace flag, two-bit value) or
    // into the position index (tag: the bits of a float).
    int16_t voice;
    uint8_t grace, twoBit;
    uint32_t tag;
    int16_t headHeight;
    // The assembly's own mark: kExcludedFromChord while it builds one chord.
    int16_t exclusionMark;
};
const int16_t kExcludedFromChord = -1000;

// The step scale against the line count: (first, last) from which the inside
// range lineCount - last + 25 .. lineCount - first + 25 is built.
struct StepRange {
    int first, last;
};
StepRange StaveStepRange(int lineCount);
bool IsStepInStave(int step, int lineCount);
bool IsStepBelowStave(int step, int lineCount);
bool IsStepAboveStave(int step, int lineCount);
// The note position (NotePositionToY's scale) of a step, and back.
inline int StepToNotePosition(int step, int lineCount) { return lineCount + 26 - step; }
inline int NotePositionToStep(int position, int lineCount) { return lineCount + 26 - position; }

// Appends a mark to note `index` from a box {x0, y0, x1, y1}; false (nothing
// changed) when it already has 10.
bool AddNoteItem(int16_t code, NoteRecord* notes, int index, const int32_t box[4]);

// Removes record `index`, moving the later ones down; the count drops by one.
void DeleteNoteRecord(NoteRecord* notes, int32_t* count, int index);

// Sets highestHead and lowestHead from the chord-mates (same staff, duration
// and stem direction, overlapping horizontally).
void MarkChordExtremes(NoteRecord* notes, int32_t count);

// The note's weight plus 1, 2, 4 ... for each note related to it by its stem.
int RelatedNoteScore(const NoteRecord* notes, int32_t count, int index);

// The smallest duration among the uncued notes whose head box overlaps the
// open rectangle (skipping `skip`); -1 when none. Optional outputs: the
// longest stem slot of those notes (0 when none) and the largest column of
// equal-duration notes overlapping one of them (1 when none).
int FindNoteInBox(const NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                  int firstStave, int x0, int x1, int y0, int y1, int skip, int* longestStem = nullptr,
                  int* columnSize = nullptr);

// True when a note of duration at most 5 - shortness (beamed, when asked)
// has a beam region overlapping the rectangle.
bool FindNoteOverlappingRect(const NoteRecord* notes, int32_t count, int x0, int y0, int x1, int y1,
                             int shortness, bool beamedOnly);

// True when notes i and j are heads of one chord. These two comparisons take
// the line unit u as SetStaveDrawingUnits last set it for the notes' stave.
bool InSameChord(const NoteRecord* notes, int i, int j);

// 0 unrelated, 1 sharing a stem, 2 or 3 heads on either side of one stem
// (3 when note i is the left one).
int CompareNoteStems(const NoteRecord* notes, int i, int j);

// Set by page reading while the page is handwritten (and by the handwriting
// conversion): chord tolerances widen and notes are placed by their heads.
extern uint8_t HandwrittenPageFlag;
// Set by the tracks-to-score layout while it builds a score: notes are placed
// exactly, so stems no longer order them and bars are not re-timed.
extern uint8_t TracksLayoutActive;

// The x by which notes are placed and ordered: the stem's x for a stemmed
// note with a stem of non-zero length in the slot its stem direction and side
// name (not on a handwritten page, not in the layout), else the left x.
// `unit` is the stave's drawing unit (StaveLineUnit).
int GetNoteAnchorX(const NoteRecord* notes, int index, int unit);
