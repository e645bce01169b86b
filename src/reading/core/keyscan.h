// keyscan.h: key signatures read behind clefs near a stave's start and behind
// double bar lines, accidental by accidental at the rows the clef gives, with
// the 8x8 flat and sharp samples of the symbol classifier and a check of the
// ink around each find.
#pragma once

#include <cstdint>

#include "reading/core/symbolrecords.h"
#include "reading/pipeline/pageplanes.h"

// Looks behind the anchors among records first .. count - 1 of the stave and
// appends one key record (16 flats or 17 sharps, value = accidentals) for
// each anchor where one is found; flats win equal counts.
void ScanKeySignatures(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave, int staff,
                       SymbolRecord* symbols, int first, int32_t* count);

// The stave row of the top of the three-space window of accidental
// `accidental` (0..6) of a key after clef `clef` (1..8).
int KeyWindowTopRow(bool sharps, int clef, int accidental);

// What differs between the big-symbol stage's scan and the stave pass's.
struct KeySearchRules {
    // The engine query of the windows behind a clef near the stave's start.
    int (*engineObjectInBox)(const StaveRecord* staves, int staveCount, int s, int x0, int y0, int x1, int y1,
                             int mask, int e);
    // Any answer but -1 takes the window (a stave outside the engine's result
    // too); otherwise only a positive right edge does.
    bool anyAnswerTakes;
    // Windows as tall as the stave's rounded spacing, which also sets the ink's
    // vertical checks, and an ink box no wider than half the working width
    // ends the search; otherwise the height follows the working width.
    bool spacingHeight;
};

struct KeyAnchor {
    int right;
    int clef;  // 1..8
    bool nearStart;
};

struct KeyAccidentals {
    int count = 0, firstX = 0, lastX = 0, firstCheck = 0, firstSample = -1, firstRow = 0, width = 0;
};

// How far right of a search's first accidental its last one lies at the
// least when it found two or more: each accidental's windows start at least
// half a space less a drawing unit right of the one before, which on small
// staves is left of it. Sets the stave's drawing units, as a search does.
int KeyAccidentalsLeastSpread(const StaveRecord* staves, int staveCount, int stave);

// One search for flats or sharps behind an anchor on stave `stave`; *width is
// the working accidental width, carried from search to search. True when at
// least one accidental was found. Sets the stave's drawing units.
bool SearchKeyAccidentals(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                          const KeyAnchor& anchor, bool sharps, const KeySearchRules& rules, int* width,
                          KeyAccidentals* found);
