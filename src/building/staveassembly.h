// staveassembly.h: one stave group (one system of a page) of recognised
// records into tokens of the page staff streams (PageStaffStreams), with one
// position index entry per token in the page score record (ReadingScore).
//
// The caller owns the page streams (TakePageStreams) for the whole page.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"
#include "building/chordgrouping.h"
#include "building/pagerecordtypes.h"
#include "score/score.h"

// Per staff slot the clef in force as a symbol code (1 to 11) and its octave
// byte; carried from system to system and page to page, reset only by the
// first system of the first page.
struct StaffClefSlots {
    int32_t code[kScoreSlotCount];
    int32_t octave[kScoreSlotCount];
};
extern StaffClefSlots StaffClefState;
// Every slot back to the treble clef without octave: at start-up and before
// the first system of a score.
void ResetStaffClefState();

// Set before a page is assembled: its 1-based place in the score, and page
// pixels to 1/127 and 1/50.8 inch (127 / dpi, 50.8 / dpi).
extern int32_t ScorePagePosition;
extern double Scale127;
extern double Scale50;

// The settings the assembly reads ("Advanced Correction": the bar rhythm pass
// runs the solver, and every staff's first rest or chord follows two open
// time signatures; "Bracket tuplets": tuplets read as packed items are
// bracketed). The shell installs them.
struct StaveAssemblySettings {
    bool advancedCorrection = false;
    bool bracketTuplets = true;
};
void SetStaveAssemblySettings(const StaveAssemblySettings& settings);
bool StaveAssemblyAdvancedCorrection();
bool StaveAssemblyBracketTuplets();

// Writes the records of the stave group starting at stave `firstStave` into the
// page streams of slots 1 to ReadingScore.staveCount - 1, then closes every
// slot 1 to 64 with 0x80. Records written are marked used (notes doubt 10,
// symbols doubt 10). False when a stream could not grow (the user has been
// told); what was written stays. `handwrittenBar`: one recognised handwritten
// bar, whose chord boxes do not grow over their marks.
bool AssembleStaveGroupStreams(SymbolRecord* symbols, int32_t symbolCount, NoteRecord* notes,
                               int32_t noteCount, SlurRecord* slurs, HairpinRecord* hairpins,
                               ShortTextItem* shortTexts, int32_t* shortTextCount, TextItem* texts,
                               int32_t* textCount, GuitarFrameRecord* frames, const StaveRecord* staves,
                               int firstStave, int staveCount, bool handwrittenBar);

// Appends bytes to a page stream, growing it first when they would not fit;
// false (nothing written) when it cannot grow.
bool PutPageBytes(int slot, const uint8_t* bytes, int32_t n);
// One position index entry of the page score record; once the table is full
// each entry replaces the last.
void AddReadingEntry(int left, int right, int top, int bottom, uint32_t tag);

// The accidental (0 to 7) of note `index`: its first attached accidental item
// (codes 128 to 134) less 127, else 0.
int GetNoteAccidental(const NoteRecord* notes, int index);

// Sorts the head bytes 5 .. lastHead of a chord token in place, by staff
// position (stave kinds 0 and 2) or by string (kind 1); other kinds stay.
// Each swap of heads i and i + 1 is reported to the swap hook (the editor
// keeps a flag per head) as i - 1.
void SortChordHeads(uint8_t* chord, int lastHead, int staveKind);
void SetChordHeadSwapHook(void (*swapped)(int index));

// At most this many heads in one chord token: the head count has five bits.
const int kMaxChordHeads = 31;
