// pagewriters.h: the texts and attributes that hang on the objects of a stave
// group (tuplets, slurs and ties, hairpins, marks, chord symbols, fingering,
// lyrics and other texts, the page's title texts), written around the rest
// and chord tokens by the stream assembly. Each returns true (nothing failed)
// and leaves the streams as they are: a read page's staves hold its notes,
// rests, clefs, keys, times and bar lines only.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"
#include "building/pagerecordtypes.h"

// What the writers may read of the group being assembled.
struct PageWriterInput {
    SymbolRecord* symbols;
    int32_t symbolCount;
    NoteRecord* notes;
    int32_t noteCount;
    SlurRecord* slurs;
    HairpinRecord* hairpins;
    ShortTextItem* shortTexts;
    int32_t* shortTextCount;
    TextItem* texts;
    int32_t* textCount;
    GuitarFrameRecord* frames;
};

// Before a rest token: its tuplet and mark attributes.
bool WriteRestAttributes(const PageWriterInput& in, int slot, int symbol);
// After a rest token: its chord symbols and texts.
bool WriteRestTexts(const PageWriterInput& in, int slot, int symbol);
// Before a chord token: the attributes of one of its notes (slur ends first).
bool WriteNoteAttributes(const PageWriterInput& in, int slot, int note);
// Before a chord token: the fingering of its notes as one text.
bool WriteChordFingering(const PageWriterInput& in, int slot, const int* chordNotes, int count);
// After a chord token: the chord symbols and texts of one of its notes.
bool WriteNoteTexts(const PageWriterInput& in, int slot, int note);
// Before a bar line: the tuplets still pending in the four voices.
bool WritePendingTuplets(const PageWriterInput& in, int slot);
// The page's title-like texts into slot 0; false when slot 0 cannot grow.
bool WritePageHeaderTexts(ShortTextItem* shortTexts, int32_t* shortTextCount, TextItem* texts,
                          int32_t* textCount);
