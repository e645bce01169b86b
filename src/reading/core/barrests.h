// barrests.h: rests that fill whole bars. FindBarRests reads the thick bar of
// a multi-bar rest and the block of a four-bar rest from the page image of
// one stave; CombineBarRestSymbols, once per stave group, joins runs of bar
// rests into one multi-bar rest, makes a whole or half rest alone in its bar a
// one-bar rest, drops multi-bar rests that share their bar with notes and
// makes the multi-bar rests of a system agree across its staves.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"
#include "reading/pipeline/pageplanes.h"

// Appends the stave's multi-bar rests (74, bars unknown) and four-bar blocks (73).
void FindBarRests(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                  SymbolRecord* symbols, int32_t* count, int staff);

// The group of `firstStave`. The handwriting mode's variant (handwritingMode)
// leaves whole and half rests as they are.
void CombineBarRestSymbols(const StaveRecord* staves, int firstStave, int staveCount, SymbolRecord* symbols,
                           int32_t* count, const NoteRecord* notes, int32_t noteCount, bool handwritingMode);

// Clefs, keys, time signatures and bar lines: what a bar rest may follow.
bool IsBarRestAnchor(int code);
