// bigsymbols.h: the per-stave stage that fills the symbol table with a stave's
// clefs, key and time signatures, rests, bar rests and bar lines. On a printed
// page it runs the symbol classifier's 8x16 samples over the ink segments of
// every stave row, cleans the matches up, adds the bar lines and bar rests
// found in the image, takes over the engine's symbols of the stave and scans
// for key signatures; the table is then sorted by staff and x.
#pragma once

#include <cstdint>

#include "reading/core/symbolrecords.h"
#include "reading/pipeline/pageplanes.h"

// Stave `stave`'s symbols; `staff` is written into every record, `systemStave`
// is a stave of the system whose engine slurs block candidates. Staves of an
// unknown kind or of more than 6 lines give nothing. False when the read is
// to stop (the records found so far stay, cleaned up and sorted). The key
// scan reads `keyPage` when given (the working copy without stave lines),
// else `page`; the classifier's rests are checked on it too.
bool FindBigSymbols(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                    SymbolRecord* symbols, int32_t* count, int staff, int systemStave, bool handwritten,
                    const BitPlane* keyPage = nullptr);

// The stave rows the classifier scans (every second one from first to last).
void BigSymbolRowRange(const StaveRecord& s, int* first, int* last);

// A stretch of a row's band with ink: x range and the ink's top and bottom,
// relative to the row's y at the stretch's middle.
struct RowSegment {
    int start, end, inkTop, inkBottom;
};
const int kMaxRowSegments = 100;
const int kMaxSymbolRows = 32;
struct RowSegments {
    int count[kMaxSymbolRows] = {};
    RowSegment segments[kMaxSymbolRows][kMaxRowSegments];
};
// The segments of every row of the stave's range over x firstX .. lastX.
void FindRowSegments(const BitPlane& page, int firstX, int lastX, const StaveRecord* staves, int staveCount,
                     int stave, double halfSpace, RowSegments* out);

// The classifier's last accepted match per type and part in the current row.
struct CandidateTable {
    int x[128][4], score[128][4], index[128][4];
    void Reset();
};
// Whether a match of (type, part) at x may be appended: an earlier one
// within 1.5 half spaces to the left stays unless this one scores higher, in
// which case its record is deleted. A kept match takes the entry (index =
// *count, the record it is about to become).
bool KeepBetterCandidate(int x, int score, int32_t* count, int type, int part, double halfSpace,
                         CandidateTable* table, SymbolRecord* symbols);
// True when the parts of `type` found within 1.5 half spaces to the left of
// x score 96 or more on average: the scan may jump past the symbol.
bool JumpPastSymbol(int x, int type, double halfSpace, const CandidateTable& table);

// Whether the box (both corners included) holds a ring of ink round a mark
// of ink, as a circled string or finger number: a closed shape 0.8 to 2
// spaces wide and tall, inked at its middle, whose holes every ray from the
// middle but one meets before leaving it. Rests, clefs (a stave line through
// a loop leads out on ink) and hollow heads (white middles) are none.
bool RingAroundInk(const BitPlane& page, int left, int top, int right, int bottom, double space);

// The classifier scan of the stave's rows; false when cancelled.
bool ScanStaveClassifier(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                         SymbolRecord* symbols, int32_t* count, int staff, int systemStave);

// Deletes, from record `first` on, the classifier's rests that the samples
// hold whole whose ink on `linesGone` (the page without stave lines) is part
// of a piece running on more than a space and a half past the rest's box: the
// half of a taller sign, such as a sharp hanging below the stave. It runs
// after the overlaps are settled: the same accidentals match clef samples,
// which the rest matches beat there.
void DropRestsOfTallerSigns(const BitPlane& linesGone, const StaveRecord* staves, int staveCount, int stave,
                            SymbolRecord* symbols, int first, int32_t* count);

// Deletes, from record `first` on, the classifier's rests wholly off the
// stave's lines with a thin line leading away from both sides of the box on
// `linesGone`: a tuplet's number in the gap of its bracket (a 3 matches the
// flagged rests' samples); or with a beam, from half a space beyond either
// side of the box, within a space of its stave-side edge: the number of a
// tuplet printed without a bracket.
void DropRestsInTupletBrackets(const BitPlane& linesGone, const StaveRecord* staves, int staveCount,
                               int stave, SymbolRecord* symbols, int first, int32_t* count);
