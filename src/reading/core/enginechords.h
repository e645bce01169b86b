// enginechords.h: the engine's chords of one stave as note records. Every head
// of shape breve to solid (and grace heads with "Read small notes") becomes a
// record of weight 100 with its box, step, duration (solid heads shortened by
// flags or beams), dots, stem slot, confidence and attached marks; a chord
// with a head on a neighbouring stave leaves one placeholder (headForm 4) on
// that stave, which the note stages turn into a rest.
//
// After NotesFromEngineChords: the stave's engine notes follow the table's
// earlier records, chord by chord from left to right within each bar.
#pragma once

#include <cstdint>

#include "engine/core/result.h"
#include "engine/core/symbollist.h"
#include "reading/core/noterecords.h"

// Appends the notes of stave `staveIndex` (the stave table's index, which is
// also the engine's stave index); `stavePosition` is its place in its system,
// `staff` the value of NoteRecord.staff. False, appending nothing, when the
// stave's system or position lies beyond the engine's result.
bool NotesFromEngineChords(const StaveRecord* staves, int stavePosition, int staveCount, NoteRecord* notes,
                           int32_t* count, int staff, int staveIndex);

// Attaches one mark to note `index`: an accidental (128..134) of the chord's
// note `noteInChord`, or an articulation (144 and up), which takes the chord's
// attached mark at the place of the note's item count. False when the note
// has 10 items or the code lies in 135..143.
bool AddEngineNoteItem(int16_t code, NoteRecord* notes, int index, const engine::ChordRecord& chord,
                       int noteInChord);

// An item the engine recognised: its box kept within the 16-bit fields, its
// doubt from the engine's score, the recognised weight and no value.
void FillRecognisedItem(NoteItem& item, const engine::SymbolBox& box, int32_t score, int16_t code, int staff);
