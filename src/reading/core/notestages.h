// notestages.h: the two stages of a stave group that work on its notes and
// symbols together: cross-staff placeholders (headForm 4) become rest
// symbols, and where a scanned note and a symbol overlap the weaker goes.
// Engine notes (weight 100) are never deleted here.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"

// Every placeholder note becomes a rest of its value (while the symbol table
// has room and the value is at most a breve) on its own staff, rows from its
// box against that stave's lines; the placeholder is deleted either way. The
// symbol table is then sorted.
void MakeRestSymbolsFromNotes(const StaveRecord* staves, int systemFirstStave, int staveCount,
                              NoteRecord* notes, int32_t* noteCount, SymbolRecord* symbols,
                              int32_t* symbolCount);

// For every symbol against the accepted scanned notes of its staff: a quarter
// rest inside a whole note's head or on a stem goes; otherwise, where the two
// overlap, the note goes when it is no stronger than the symbol (doubt less
// its relations against doubt less the symbol's neighbour support) or is a
// small note, else a rest symbol goes. Bar lines, long rests and sure time
// digits are left alone.
void ResolveSymbolNoteConflicts(NoteRecord* notes, int32_t* noteCount, SymbolRecord* symbols,
                                int32_t* symbolCount, const StaveRecord* staves, int staveCount,
                                int systemFirstStave);
