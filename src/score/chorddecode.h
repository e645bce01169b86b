// chorddecode.h: decoding of a chord token (kind 4): its articulations and
// its noteheads, pitched or tablature. StaveChord::DecodeHeader and
// StaveChord::Decode (readerrecords.h) string them together with the header
// fields (DecodeChordFields) for the readers and the writers.
// Every decoder throws CNiffWriterError for a value it cannot handle.
#pragma once

#include <cstdint>

#include "score/beatcounter.h"
#include "score/readerrecords.h"

class CMRWReader;

// Export articulation bits (bit i - 1 stands for articulation code i): the
// articulation code gives 128 (codes 1 to 4), 8 (5) or 2048 (6); the seven
// flag bits give 2, 1, 4, 32, 16, 64 and 1024. Code 7 has no meaning and
// adds nothing.
int DecodeChordArticulations(const uint8_t* token);

// Notehead i of the chord on stave `stave`. With a reader, the notehead's tie
// is looked up from that reader's point (see FindTieEnd). A pitched notehead on
// a tablature stave, or the other way round, throws.
void DecodePitchedNotehead(const uint8_t* token, int stave, int index, int voice, const CMRWReader* tieReader,
                           StaveNotehead* out);
// The sounding pitch of a string and fret as a stave position and accidental;
// with clip, positions above the highest notehead step are written at it.
// Throws for a string the stave does not have and for a pitch outside steps
// -9 to 31.
void DecodeTabNotehead(const uint8_t* token, int stave, int index, int voice, const CMRWReader* tieReader,
                       StaveNotehead* out, bool clip);

// The MIDI pitch of notehead i of a chord on a tablature stave: the open low
// E of a six-string stave is 40.
int TabNoteheadMidiPitch(const uint8_t* token, int stave, int index);
