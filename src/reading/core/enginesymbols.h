// enginesymbols.h: the clefs, time signatures, rests and bar lines that the
// engine put into the bars of one stave, as symbol records on the engine's own
// stave geometry, with confidences from the engine's costs. Key signatures
// are not taken: the application's key scan reads them.
//
// After TakeOverEngineSymbols: the stave's engine symbols (weight 100) follow
// the table's earlier records, bar by bar; a repeat bar line that overlaps an
// earlier repeat record on the same staff absorbs it (the old one dropped,
// doubt 100). The table is not sorted.
#pragma once

#include <cstdint>

#include "engine/core/result.h"
#include "reading/core/symbolrecords.h"

// Runs the take-overs for every bar of stave `stave` (the stave table's and the
// engine's index), at position staffInSystem of its system: clefs, the time
// signature and rests on normal and borrowed-spacing staves, bar lines on every
// stave. False, taking nothing, when the system or the position lies beyond
// the engine's result. Sets the stave's drawing units.
bool TakeOverEngineSymbols(const StaveRecord* staves, int staffInSystem, SymbolRecord* symbols,
                           int32_t* count, int staff, int stave);

// Clears symbols[count] and fills it from engine object `object` (kind < 0:
// none) on engine stave `stave`: box, rows (within 2 pixels of the lines,
// extrapolated one space apiece), confidence and doubt, space, staff, weight
// 100 and staveTopY. Without an object the box, rows and confidence stay 0.
// Sets neither code nor value and does not count the record. A stave outside
// the engine's stave model is the engine's fatal inconsistency.
void AppendEngineSymbolRecord(SymbolRecord* symbols, int32_t count, engine::ObjectRef object, int staff,
                              int stave);

// The clef code (score/clefs.h) of an engine clef: its shape gives the family,
// the line it marks (pitchposn) the clef of that family, so a G clef on the
// bottom line is a French violin clef and a C clef is soprano to tenor by its
// line. And the token octave code (ClefOctave) of its shape.
int ClefCodeOfResultClef(const engine::ResultClef& clef);
int ClefOctaveOfResultClef(int32_t shape);

// One kind of event of bar `bar` of result stave (system, staffInSystem); each
// stops quietly when the table is full.
void TakeOverEngineClefs(int system, int staffInSystem, int bar, SymbolRecord* symbols, int32_t* count,
                         int staff, int stave);
void TakeOverEngineTimeSignature(int system, int staffInSystem, int bar, SymbolRecord* symbols,
                                 int32_t* count, int staff, int stave);
void TakeOverEngineRests(int system, int staffInSystem, int bar, SymbolRecord* symbols, int32_t* count,
                         int staff, int stave);
// Uses the line unit SetStaveDrawingUnits last set.
void TakeOverEngineBarline(int system, int staffInSystem, int bar, SymbolRecord* symbols, int32_t* count,
                           int staff, int stave);

// Attaches a mark (codes 144..159 only) to record `index`: the chord's attached
// mark at the place of the record's item count gives its box and doubt.
// False when the code is outside 144..159 or the record has 10 items.
bool AddEngineMarkItem(int16_t code, SymbolRecord* symbols, int index, const engine::ChordRecord& chord);
