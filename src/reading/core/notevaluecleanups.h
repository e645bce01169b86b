// notevaluecleanups.h: the head clean-ups of the note-value stage, once stems
// and beams are known: heads and symbols lying in another note's beam band,
// open heads that are really a filled note's stem, and heads of the image scan
// that duplicate, overlap or stray from better heads. Only the scan's own
// heads (weight below 100) are removed, except the owner of a beam band.
#pragma once

#include <cstdint>

#include "reading/core/beamtracing.h"
#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"

// Removes note `index` and its four trace records (records by slot).
void DeleteNoteAndTraces(NoteRecord* notes, int32_t* count, StemTraceRecord* const records[4], int index);

// True when one of note b's beam elements (any slot, halves with beams)
// crosses note a's head (from its top to one staff space below); *half and
// *thickness then hold that element's half and its thickness.
bool BeamCrossesNote(const StaveRecord* staves, int staveCount, const NoteRecord* notes,
                     StemTraceRecord* const records[4], int firstStave, int* half, int* thickness, int b,
                     int a);

// For the stem slot given by up and right (records by slot): every note whose
// slot carries beams or a flag clears its bands of the scan's heads (staff
// and the next) and of symbols other than clefs, keys, time signatures and
// bar lines. Marking adds kDoubtMark to a doubt up to kDoubtMarkable;
// deleting removes the records. Of two heads whose beams cross each other,
// the less sure, thinner or wrongly cross-staff one goes.
void ClearBeamBands(const StaveRecord* staves, int staveCount, NoteRecord* notes, int32_t* noteCount,
                    SymbolRecord* symbols, int32_t* symbolCount, StemTraceRecord* const records[4],
                    int firstStave, bool up, bool right, bool deleting);

// Open heads of the scan (half, whole, breve) lying on a filled note's stem
// pointing the same way are removed; one whose own stem runs the other way
// and on two spaces past the filled note's head stays. In the second round a half note also
// gives way to a beamed small note's stem.
void RemoveOpenHeadsOnStems(NoteRecord* notes, int32_t* count, const StaveRecord* staves, int staveCount,
                            int firstStave, bool secondRound);

// The thirteen rules against the scan's stray, shadow, twin and overlapping
// heads, one after the other.
void RemoveDuplicateNoteheads(NoteRecord* notes, int32_t* count, const StaveRecord* staves, int staveCount,
                              int firstStave);
