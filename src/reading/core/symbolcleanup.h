// symbolcleanup.h: the clean-up of a stave's classifier matches, from record
// `first` to the end of the table: rest variants, classifier clef codes,
// symbols read in parts merged into one, time digits paired, and overlapping
// symbols settled by doubt and neighbour support. The classifier's type
// groups, wide-type flags and neighbour lists come from gSymbolClassifierTables.
#pragma once

#include <cstdint>

#include "reading/core/symbolrecords.h"

// Sure 66, 67 and 68 rests get their two neighbouring flag counts as copies
// (part 1), so that the overlap step picks the best supported one.
void AddRestVariants(SymbolRecord* symbols, int first, int32_t* count);
// Codes 80..87 (mid-stave clefs as the classifier reads them) become 1..8.
void ConvertClassifierClefs(SymbolRecord* symbols, int first, int32_t count);
// Each match absorbs its repeats and the other parts of its type near it;
// a merged confidence below 91 deletes it.
void MergeSymbolPieces(const StaveRecord* staves, int staveCount, int stave, SymbolRecord* symbols, int first,
                       int32_t* count, double halfSpace);
// Every digit gets 10 worse; a digit with one of another row above or below
// it gets 79 better (both of the pair).
void PairTimeDigits(SymbolRecord* symbols, int first, int32_t count);
// Of two overlapping competitors the one with the larger doubt less
// neighbour support is deleted (the later one on a tie).
void ResolveOverlappingSymbols(const StaveRecord* staves, int staveCount, int stave, SymbolRecord* symbols,
                               int first, int32_t* count);
// Repeated neighbour swaps by left x from `first` on (stable).
void SortSymbolRecordsByX(SymbolRecord* symbols, int first, int32_t count);
