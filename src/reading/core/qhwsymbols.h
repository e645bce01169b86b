// qhwsymbols.h: the handwriting library's clefs, key signatures, rests and
// bar lines of one stave as symbol records, and the converters the
// handwriting mode shares (time signatures, its own bar-line items, the clef
// guessed from a key signature). Every converter appends through
// AppendSymbolRecord with the record's box and confidence and refuses quietly
// when the table holds 1024 records.
#pragma once

#include <cstdint>

#include "reading/core/symbolrecords.h"

// Clefs, key signatures (sharps and flats only), rests and, unless stored
// results are in force, bar lines of stave `stave` (also the library's stave
// number). A failing read ends that kind only. Always true.
bool ReadQHWPageSymbols(const StaveRecord* staves, int staveCount, SymbolRecord* symbols, int32_t* count,
                        int staff, int stave);

// Library clef types 0..9 to clef codes; unknown types give the treble clef.
int16_t MapQHWClefType(int32_t type);
bool AddQHWClefSymbol(const uint8_t* clef, const StaveRecord* staves, int staveCount, SymbolRecord* symbols,
                      int32_t* count, int staff, int stave);
// Kind 0 gives code 18, 1 sharps 17, 2 flats 16; value the accidental count.
// True also when the table is full.
bool AddQHWKeySignatureSymbol(const uint8_t* key, const StaveRecord* staves, int staveCount,
                              SymbolRecord* symbols, int32_t* count, int staff, int stave);
// The rests of library stave `libraryStave`: 74 with the bars for a
// multi-bar rest, else 64 + duration code with the dots as value; a pause
// adds item 144.
void ReadQHWRests(const StaveRecord* staves, int staveCount, int libraryStave, SymbolRecord* symbols,
                  int32_t* count, int staff, int stave);
// One record on every stave of the stave's system, staff numbers counted from
// `staff` at `stave`, rows 4 to 12.
void AddQHWBarlineSymbols(const uint8_t* barline, const StaveRecord* staves, int staveCount,
                          SymbolRecord* symbols, int32_t* count, int staff, int stave);
// The bar-line code of a library record; null gives 48.
int16_t GetQHWBarlineCode(const uint8_t* barline);
// Common or cut time as one record (rows 6 to 10), else one digit record per
// decimal digit: the numerator's on rows 4 to 8, the denominator's on 8 to 12.
void AddQHWTimeSignatureSymbols(const uint8_t* time, const StaveRecord* staves, int staveCount,
                                SymbolRecord* symbols, int32_t* count, int staff, int stave);

// A bar line drawn in the handwriting area, as its ink model describes it.
struct InkBarlineItem {
    int32_t lineStyle;   // 2 double, 4 final, 5 coda gap, others plain
    int32_t repeatKind;  // 0 none, 1 end, 2 start, 3 both
    int32_t endMark;     // 1 or 2; 0 none
};
// The code of `item` (null: 48). An item with end mark 2 looks on through
// the items of the following strokes: one with end mark 2 and no repeat kind
// makes it an end repeat (51); one with a repeat kind, a line style or end
// mark 1 ends the look.
int16_t GetInkBarlineSymbolCode(const InkBarlineItem* item, const InkBarlineItem* following,
                                int followingCount);

// The clef that the first key signature of library stave `libraryStave`
// implies by its accidentals' positions; `clef` when it implies none.
int16_t GuessClefFromQHWKey(int libraryStave, int16_t clef);
