// qhwchords.h: the handwriting library's chords of one stave as note records,
// for a page read as handwritten and for the handwriting mode's bar.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"

// Appends the notes of the chords of stave `staveIndex` (also the library's
// stave number), sorted by their stems' left x: every head of weight 100 with
// its box, step, duration, dots, stem slot and marks; a chord read twice at
// almost the same place gives its notes once; a head on a neighbouring stave,
// or a beam partner's, leaves one copy (headForm 4) on that stave. Small-note
// chords only with "Read small notes". Always true.
bool NotesFromQHWChords(const StaveRecord* staves, int stavePosition, int staveCount, NoteRecord* notes,
                        int32_t* count, int staff, int staveIndex);

// Whether a chord's mark with this box becomes an item: every mark does.
bool IsQHWMarkPlaced(const StaveRecord& stave, const int32_t box[4]);

// The accidental of a library note entry (kind 1..7) as item 127 + kind on
// note `index`; false for any other kind or a full note.
bool AddQHWAccidentalItem(const uint8_t* noteEntry, NoteRecord* notes, int index);
