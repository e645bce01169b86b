// barrestlinks.h: two small passes over a group's symbols and notes.
// LinkBarRestSymbols settles a bar rest against the one note or quarter rest
// read inside it; PairKeySymbolsAcrossStaves completes a bar the handwriting
// library read: keys copied between the two staves of a two-stave system, the
// bar's key on staves that lack it, bar rests on empty staves and a closing
// bar line.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"

// A bar rest holding exactly one note (quarter or longer) or one quarter rest
// loses it; a whole note across the joint of a four-bar rest and the bar rest
// after it, on the middle lines, is dropped.
void LinkBarRestSymbols(NoteRecord* notes, int32_t* noteCount, SymbolRecord* symbols, int32_t* count);

// The handwriting library's key signature of a bar, as the handwriting mode keeps it.
struct HandwrittenKey {
    int kind = 0;  // 0 naturals, 1 sharps, 2 flats
    int accidentals = 0;
    int32_t box[4] = {};  // left, top, right, bottom
    int confidence = 0;
};

// `staves` are the handwriting area's staves; `key` may be null. Returns the
// number of records added.
int PairKeySymbolsAcrossStaves(SymbolRecord* symbols, int32_t* count, const StaveRecord* staves,
                               int staveCount, const NoteRecord* notes, int32_t noteCount,
                               const HandwrittenKey* key, bool restsOnEmptyStaves, int barLimitX);
