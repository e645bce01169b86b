// tokendecode.h: decoding of the tokens other than chords: control bytes,
// clefs, time signatures for the writers, the attribute values, tuplets and
// slurs with their look-aheads. Rests are decoded by DecodeRestRecord
// (readerrecords.h). Every decoder throws CNiffWriterError for a value it
// cannot handle.
#pragma once

#include <cstdint>

#include "score/beatcounter.h"
#include "score/clefs.h"
#include "score/readerrecords.h"

class CMRWReader;

// 1 to 9 bar-end styles, 10 bar line, 11 page start, 12 end of stream; any
// other byte 0.
int DecodeControlCode(uint8_t byte);

struct DecodedClef {
    int shape = kShapeGClef;  // ClefShape
    int line = 0;             // staff steps from the bottom line
    int octave = 0;           // ReaderClefOctave
    bool pitched = false;     // the clef gives the stave's notes a pitch
};
// Throws for a clef type above 10 and a line count outside 1 to 6.
DecodedClef DecodeClefToken(const uint8_t* token, int lineCount, bool tablature);

struct DecodedTimeSignature {
    FileExporting::CTimeSig signature;  // with the common or cut time symbol flag
    bool hidden = false;
    int marker = 0;
};
DecodedTimeSignature DecodeTimeSignatureToken(const uint8_t* token);

// Pedal marks: 2 for a pedal release, else 1. Ornaments: 7, 2, 1, 5, 6 for a
// trill, upper mordent, lower mordent, turn, inverted turn; other values 0.
int DecodeAttributeCode10Value(const uint8_t* token);
int DecodeAttributeCode12Value(const uint8_t* token);

// A tuplet; with countNotes, a look-ahead from `reader` counts its notes, and
// a tuplet that covers none comes back with valid cleared. A ratio or span of 0
// throws CNiffWriterError(1, kNiffErrorTupletWithoutSpan).
DecodedTuplet DecodeTupletToken(const uint8_t* token, int stave, const CMRWReader& reader, bool countNotes);
// A slur; with addNextNote the next chord's duration is added to its span,
// with measure the slur's measured end (when one is found) replaces it.
DecodedSlur DecodeSlurToken(const uint8_t* token, int stave, const CMRWReader& reader, bool addNextNote,
                            bool measure);
