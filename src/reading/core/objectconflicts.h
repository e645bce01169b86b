// objectconflicts.h: settling the objects of one stave group that claim the
// same ink. Symbols, noteheads, stems, dots and the marks attached to notes are
// numbered in six categories; every overlapping pair of the visited categories
// is judged by score (lower is better) and the loser deleted. Objects from the
// engine or the handwriting library (weight 100) never take part.
//
// After ResolveObjectConflicts: of every conflicting set, the object whose
// score was below the set's mean stands and the others are gone, except key
// signatures and bar lines, which are never deleted, and note items, which a
// symbol or a head never deletes.
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"

enum ConflictCategory {
    kConflictSymbols = 1,
    kConflictHeads = 2,
    kConflictStems = 3,
    kConflictEmpty = 4,  // a view of the notes that never overlaps anything
    kConflictDots = 5,
    kConflictItems = 6,  // the items of all notes, note by note
};
// One object's conflict list holds at most this many; an object that overlaps
// more is judged against the first ones.
const int kMaxConflictList = 1024;

// The tables of one stave group; firstStave is the group's first stave.
struct ConflictTables {
    const StaveRecord* staves;
    int staveCount;
    int firstStave;
    NoteRecord* notes;
    int32_t* noteCount;
    SymbolRecord* symbols;
    int32_t* symbolCount;
};

int ConflictCategorySize(const ConflictTables& t, int category);
int ConflictItemStaff(const ConflictTables& t, int category, int n);
int ConflictItemScore(const ConflictTables& t, int category, int n);
bool ItemsConflict(const ConflictTables& t, int a, int i, int b, int j);

void ResolveObjectConflicts(const StaveRecord* staves, int staveCount, NoteRecord* notes, int32_t* noteCount,
                            SymbolRecord* symbols, int32_t* symbolCount, int firstStave);
