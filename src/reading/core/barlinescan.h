// barlinescan.h: bar lines read from the page image by the black share of
// pixel columns across a stave. On tablature staves and 1-line staves every
// bar line found is recorded; on other staves only the two- and three-stroke
// bar lines (double, repeat, final) that lie on one of the engine's bar lines,
// so that the engine's plain bar lines get their kind.
#pragma once

#include <cstdint>

#include "reading/core/symbolrecords.h"
#include "reading/pipeline/pageplanes.h"

// Appends a bar line: doubt as given for codes up to 48 and above 57, -128 for
// 49..57; rows 4 to 2 x lines + 2 (12 on a stave of borrowed spacing); weight
// 7. False (nothing written) when the table is full.
bool AppendBarLineSymbol(SymbolRecord* symbols, int32_t* count, int code, int left, int right, int staff,
                         int confidence, int doubt, double halfSpacing, const StaveRecord* staves, int stave,
                         bool lineOnly);

// True when the engine's result closes a bar of stave `stave` (at its place in
// its system) with a bar line it found, not invented, that overlaps [x0, x1].
bool IsEngineBarlineBetween(int stave, int x0, int x1, const StaveRecord* staves, int staveCount);

// Scans stave `stave` for bar lines; with engineChecked only the multi-stroke
// ones that the engine confirms are recorded. False when the read is to stop.
bool ScanStaveBarlines(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                       SymbolRecord* symbols, int32_t* count, int staff, bool engineChecked);
