// keyscan.h: key signatures read behind clefs near a stave's start and behind
// double bar lines, accidental by accidental at the rows the clef gives, with
// the 8x8 flat and sharp samples of the symbol classifier and a check of the
// ink around each find.
#pragma once

#include <cstdint>

#include "reading/core/symbolrecords.h"
#include "reading/pipeline/pageplanes.h"

// Looks behind the anchors among records first .. count - 1 of the stave and
// appends one key record (16 flats or 17 sharps, value = accidentals) for
// each anchor where one is found; flats win equal counts.
void ScanKeySignatures(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave, int staff,
                       SymbolRecord* symbols, int first, int32_t* count);

// The stave row of the top of the three-space window of accidental
// `accidental` (0..6) of a key after clef `clef` (1..8).
int KeyWindowTopRow(bool sharps, int clef, int accidental);
