// readerrecords.h: the decoded tokens a score reader hands to its operations:
// a chord, a rest, a tuplet, a slur and a text. The chord's decoders are in
// chorddecode.h, those of the other kinds in tokendecode.h.
//
// Every decoder reads the token through tokenfields.h and throws
// CNiffWriterError for a value it cannot handle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "score/beatcounter.h"
#include "score/tokenfields.h"

class CMRWReader;
class ReaderTimeState;

struct StaveNotehead {
    int8_t position = 0;      // staff step, 0 = bottom line; 0 on tablature until its pitch is decoded
    uint8_t string = 255;     // tablature string, 255 on a pitched stave
    uint8_t fret = 255;       // tablature fret, 255 on a pitched stave
    uint8_t accidental = 0;   // export numbering: 1 double flat ... 5 double sharp, 6 and 7 combined
    uint8_t accidental2 = 0;  // the plain accidental inside a combined one
    uint8_t tie = 0;          // set only when the tie look-ahead was asked for
};

// A chord as the readers and the exporters see it: its decoded fields, its
// written duration and export shape, and, once Decode has run, its noteheads.
// Decode applies the readers' beam rule to beamed and beamStart: a grace chord
// is never beamed, and with the look-ahead a "beam" of fewer than two chords
// loses its beam flags.
struct StaveChord : ChordFields {
    const uint8_t* token = nullptr;
    CBeatCounter duration;                 // written
    uint8_t niffNoteheadShape = 0;         // by notehead style and duration code
    uint8_t beamChordCount = 0;            // chords of the beam starting here; 0 when not looked ahead
    int articulations = 0;                 // export bits, see DecodeChordArticulations
    std::vector<StaveNotehead> noteheads;  // highest position first
    int lineCount = 0;
    uint8_t tablature = 0;

    // The header alone (no noteheads, no stave): the fields, the duration and
    // the export shape. Throws for a duration code above 8 (the one-tick code
    // 15 included) and for notehead style 3.
    void DecodeHeader(const uint8_t* chordToken);
    // Decodes the chord token of stave `stave` (its line count and tablature
    // flag from StaveAttributes). With withLookahead, a beam that starts here
    // is counted with a look-ahead from `reader` and each notehead's tie is
    // looked up.
    void Decode(const uint8_t* chordToken, const CMRWReader& reader, int stave, bool withLookahead);
};

struct RestRecord {
    CBeatCounter duration;
    int voice = 0;
    int dots = 0;
    uint8_t startsWithPrevious = 0;
    uint8_t niffRestCode = 0;
    int barCount = 0;  // a multi-bar rest's bars, else 0
};

struct DecodedTuplet {
    FileExporting::CTimeSig ratio;  // n over the unit note's denominator
    CBeatCounter span;
    uint8_t bracket = 1;  // 7 with a bracket
    int voice = 0;
    uint8_t noteCount = 255;  // 255 when the notes were not counted
    uint8_t valid = 1;        // cleared when counting found no note
};

struct DecodedSlur {
    CBeatCounter span;
    int voice = 0;
};

// A text the reader reports: one of the stream's text tokens (by its sub-code),
// the bar count of a multi-bar rest as a label, or a chord symbol's name or
// grid. The token, when there is one, stays in the stream; a reader that keeps
// the text copies it.
enum ReaderTextKind : int {
    kReaderTextToken = 0,
    kReaderTextLabel = 1,
    kReaderTextGuitarChord = 2,
    kReaderTextGuitarGrid = 3,
};
struct ReaderText {
    ReaderTextKind kind = kReaderTextToken;
    int subCode = -1;
    const uint8_t* token = nullptr;
    std::wstring label;
};

// The signature in force decides a multi-bar rest's length and the whole rest of a 3/4 bar.
RestRecord DecodeRestRecord(const uint8_t* token, const ReaderTimeState& clock);
// Throws CNiffWriterError(1, kNiffErrorTupletWithoutSpan) for a ratio or span of
// 0 and for a unit byte above 127 (its note value would be 0).
DecodedTuplet DecodeTupletRecord(const uint8_t* token);
DecodedSlur DecodeSlurRecord(const uint8_t* token);
