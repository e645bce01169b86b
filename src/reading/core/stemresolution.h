// stemresolution.h: passes over a stave group's notes that prune and shorten
// the four stem candidates of every head (stemtracing.h), so that one stem per
// head can be chosen, and afterwards correct stem directions inside chords.
// Each pass changes the note records in place; the note-value stage runs them
// in its order.
//
// A note open to revision has doubt at most 5 and is a whole note, or is not
// the engine's (weight below 100) with a duration up to 7 or of 15. Dropping a
// slot sets its length to 0, and where a pass says so its support too.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"

bool NoteOpenToRevision(const NoteRecord& n);

// Two heads whose stems meet at one x (the upper with its stem up on its
// right, the lower with its stem down on its left) keep just those stems;
// left-up and right-down candidates stay only across one stem from a mate.
void PairVoiceStems(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                    int firstStave);
// Stems of heads outside their stave that run on to the neighbouring stave's
// nearest line are dropped; a head left with none is no note (doubt 100).
void DropStemsIntoNeighbourStaves(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                                  int firstStave);
// A whole note with a credible stem on the head's edge is a half note (an
// engine one gets weight 99 for the rest of the stage); a doubtful whole note
// overlapping another whole note becomes sure.
void ResolveStemmedWholeNotes(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                              int firstStave);
// Beside a solid stem, weaker candidates keep at most their support - 1.
void ClampStemLengthsToSupport(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                               int firstStave);
// Candidates standing outside the head where a bar line stands are dropped.
void DropStemsAtBarLines(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                         int firstStave, const SymbolRecord* symbols, int32_t symbolCount);
// Stems running through the heads of related notes are shortened by the
// distance to those heads (lengths may become 0 or negative).
void TrimStemsAtNeighbourHeads(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                               int firstStave);
// A head with diagonal up and down candidates keeps the side away from its
// chord mates (the shorter stem inside a chord); a right-hand stem that is
// one line with a following head's left stem goes to that head. First, a
// head's up-left candidate that ends at a head above it stemmed down at its
// left and not up is that chord's stem between its heads and goes.
void ResolveChordStemDirections(NoteRecord* notes, int32_t count, const StaveRecord* staves, int staveCount,
                                int firstStave);
// A head whose stem reach holds two heads of the opposite direction and side
// takes their direction and side; so does a head with a stub of a stem and
// such heads a step or two above and below it, inside their chord.
void FlipStemsIntoChords(NoteRecord* notes, int32_t count);
