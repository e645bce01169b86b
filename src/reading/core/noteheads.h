// noteheads.h: the noteheads of one stave. The engine's chords are taken
// over first; on a printed page the stave is then scanned for the quarter and
// half heads the engine missed: on and between the ledger lines above and
// below it and on every line and space inside it, each probed place judged by
// the notehead shape test; a second cycle looks again beside the engine's small
// notes. The scanned heads are graded, merged and cleaned up.
//
// After ReadStaveNoteheads: the note table holds the stave's engine notes and,
// after them, the scanned heads that passed (weight 6, doubt -5..5, downStemMark
// 0); the stave's drawing units are set.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/pipeline/pageplanes.h"
#include "reading/symbols/classifierdata.h"
#include "reading/symbols/shapes.h"

// A candidate of the shape test: slot 0 a filled head, slot 1 a half-note head.
struct NoteheadSlot {
    int32_t top, bottom, left;
    int16_t right;
    int32_t score;
    uint8_t small;
};
const int kNoteheadSlots = 8;  // cleared before each window; only the first two are filled
const int kFilledSlot = 0;
const int kHalfSlot = 1;

// What the shape test reads besides the window: the stave, the page, the
// expected head width of the pass and the shape classifier's work buffers.
struct NoteheadScan {
    BitPlane page;
    const StaveRecord* staves = nullptr;
    int staveCount = 0;
    int stave = 0;
    int spacing = 0;        // integer stave spacing
    double spacingF = 0;    // the same unrounded
    int lineThickness = 0;  // of the stave's lines
    double headWidth = 0;   // learned per pass
    bool smallCycle = false;
    bool readSmallNotes = false;
    const ShapeClassifierTables* shapes = nullptr;
    uint8_t* description = nullptr;  // kMaxShapeDescriptionBytes
    RunListBuffer* refBuffer = nullptr;
    RunListBuffer* candBuffer = nullptr;
};

// Whether a head found at x .. right, top .. bottom sits where no head is:
// rows of solid ink running on half a space to both sides or a space and a
// half to one side (a beam, or a beam's end at a stem), for a half head
// stems passing it at both ends (the white between two beams), or, for a
// filled head, two thin uprights both above and below it (a sharp).
bool BeamOrSharpAtHead(const BitPlane& page, int spacing, int lineThickness, int x, int right, int top,
                       int bottom, bool filled);

// The samples every half unit of a head's rows (a line thickness in from
// its top and bottom) and columns x .. right, by what they cross: black in
// the first or second run of a row, white holes near the rising diagonal,
// anything else. With `halfForm` the count stops once the half form's test,
// (black + holes) x 2 / 3 at least the others, can no longer pass, and
// halfFails is set; the counts are then those of the rows read so far.
struct HeadCrossings {
    int black = 0, runSum = 0, holes = 0, other = 0, all = 0, rows = 0, openRows = 0;
    int upperRight = 0, lowerLeft = 0;
    bool halfFails = false;
};
HeadCrossings CountHeadCrossings(const NoteheadScan& scan, int x, int right, int top, int bottom,
                                 bool halfForm);

// True when a notehead of either form begins at column x of the window
// top..bottom (one space tall, centred on a line for an even position code,
// on a space for an odd one) and beats its slot's earlier candidate, which it
// then replaces. The stave's drawing units must be set.
bool TestNoteheadShapes(const NoteheadScan& scan, int x, int top, int bottom, int positionCode, bool skip,
                        NoteheadSlot* slots);

// What the notehead reading calls of other passes: the engine's and the
// handwriting library's chords, the stem measurement of the note-value pass,
// the recognised-object query and the message box. The defaults take the
// engine's chords (NotesFromEngineChords) and the handwriting library's
// (NotesFromQHWChords), trace the stems (MeasureStemCandidates), ask the engine's result
// (FindEngineObjectInBox) and show nothing.
struct NoteheadReadingSeam {
    bool (*notesFromEngineChords)(const StaveRecord* staves, int stavePosition, int staveCount,
                                  NoteRecord* notes, int32_t* count, int staff, int staveIndex);
    bool (*notesFromQHWChords)(const StaveRecord* staves, int stavePosition, int staveCount,
                               NoteRecord* notes, int32_t* count, int staff, int staveIndex);
    void (*measureStemCandidates)(const BitPlane& page, NoteRecord* notes, int32_t count, int firstStave,
                                  const StaveRecord* staves, int staveCount, int start, float halfSpace);
    int (*findEngineObjectInBox)(const StaveRecord* staves, int staveCount, int stave, int x0, int y0, int x1,
                                 int y1, int mask, int margin);
    void (*showMessage)(unsigned textId);  // a string-table message box
};
NoteheadReadingSeam DefaultNoteheadReadingSeam();
void SetNoteheadReadingSeam(const NoteheadReadingSeam& seam);
const NoteheadReadingSeam& GetNoteheadReadingSeam();

// Engine object mask of the small-note cycle: chord stems are not looked at,
// the stem ends of beamed grace chords are.
const int kSmallNoteObjectMask = 0x4800;

// Whether a printed stave's image is scanned for the heads the engine missed
// (on unless switched off, which only a measurement of what the scan adds
// does): off, the stave keeps the engine's notes alone.
void SetNoteheadImageScan(bool on);

// Reads stave `stave` into the note table. False when the reading was
// cancelled, the work buffers could not be had, or the engine take-over failed
// on a stave that borrows its spacing.
bool ReadStaveNoteheads(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                        NoteRecord* notes, int32_t* count, int staff, int systemFirstStave, bool handwritten);

// Among from..to-1: the engine's small notes (cue, doubt at most 5, weight 100
// or more) whose left + line unit lies right of x; x is raised to the smallest
// left - line unit of them. False when there is none.
bool SkipToNextEngineCueNote(const NoteRecord* notes, int from, int to, int* x);
void ClearNoteMarks(NoteRecord* notes, int from, int32_t count);
// Two scanned heads at one step overlapping by more than 3/4 of the narrower:
// the less confident (on a tie the narrower, else the later) goes. True when
// the table has room again (below 4095 records).
bool MergeDuplicateNotes(NoteRecord* notes, int32_t* count, int from);
// Confidence below 92 deletes a scanned head; otherwise its doubt is
// (96 - confidence) x 5 / 4, at most 5.
void GradeScannedNotes(NoteRecord* notes, int from, int32_t* count);
// The width of the pass-0 heads that most share it (within spacing / 5), for
// the next pass; spacing itself when no sure head was found.
double LearnHeadWidth(const NoteRecord* notes, int from, int32_t count, double spacing, int halfUnit);

// The clean-up of the heads the scan appended from firstScannedNote on; the
// final count is returned. halfSpacing is half the stave spacing.
int32_t CleanUpScannedNotes(const BitPlane& page, NoteRecord* notes, int32_t count, const StaveRecord* staves,
                            int staveCount, int stave, int systemFirstStave, double halfSpacing,
                            int firstScannedNote);
