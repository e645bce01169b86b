// stavepass.h: the stave pass of one stave group (a system). Every stave
// starts with a clef (supplied where none was read, with a key scan behind
// it), key and time signatures agree across the system, bar lines are rebuilt
// so that each kept one runs through the whole system at one x, what
// contradicts them is removed and empty bars get a one-bar rest.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/pagereading.h"
#include "reading/core/symbolrecords.h"
#include "reading/core/workingset.h"
#include "reading/pipeline/pageplanes.h"

// The value that marks an empty key: no sign was read after its clef or
// double bar line.
const int32_t kEmptyKeyValue = 8;

// What the pass needs of the program and of other subsystems. Unset entries:
// no message; the engine query is
// FindEngineObjectInBox; the handwriting library guesses no clef (0).
struct StavePassSeam {
    void (*showMessage)(unsigned textId) = nullptr;
    int (*engineObjectInBox)(const StaveRecord* staves, int staveCount, int s, int x0, int y0, int x1, int y1,
                             int mask, int e) = nullptr;
    // The clef the handwriting library's key gives its staff, 0 for none.
    int (*guessClefFromQHWKey)(int libraryStaff) = nullptr;
    // Working tables the pass cannot have (a test's stand-in for a failed
    // allocation): 1 the key and time tables, 2 the key tables of the
    // rest and key steps, 3 the bar-line tables.
    int refuseTables = 0;
};
void SetStavePassSeam(const StavePassSeam& seam);
StavePassSeam GetStavePassSeam();

// The whole pass over the group that starts at stave `firstStave`.
// `transposing` is the setting "Transposing staves" (no key agreement).
// With `carry`, a printed system's opening clefs and keys are checked against
// what the system before it on the page left there, and the carry then holds
// what this system leaves.
void ScanStaveSymbols(const BitPlane& page, SymbolRecord* symbols, int32_t* symbolCount,
                      const StaveRecord* staves, int firstStave, int staveCount, NoteRecord* notes,
                      int32_t* noteCount, bool handwritten, bool transposing, SystemCarry* carry = nullptr);

// A one-bar rest (74) centred in every bar of the group at least three spaces
// wide that holds no note and follows a bar line, clef, time or key.
void AddEmptyBarRests(SymbolRecord* symbols, int32_t* symbolCount, const StaveRecord* staves, int firstStave,
                      int staveCount, const NoteRecord* notes, int32_t noteCount);

// The pass as FinishStaveGroup runs it, on the page image.
void ScanGroupStaveSymbols(ReadingPass& pass, int group);
