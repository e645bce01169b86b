// bigsymbols.h: the per-stave stage that fills the symbol table with a stave's
// clefs, time signatures, rests and bar lines. On a printed page it takes over
// the engine's symbols of the stave; the table is then sorted by staff and x.
#pragma once

#include <cstdint>

#include "reading/core/symbolrecords.h"
#include "reading/pipeline/pageplanes.h"

// Stave `stave`'s symbols; `staff` is written into every record, `systemStave`
// is the first stave of its system. Staves of an unknown kind or of more than
// 6 lines give nothing. False when the read is to stop.
bool FindBigSymbols(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                    SymbolRecord* symbols, int32_t* count, int staff, int systemStave, bool handwritten);
