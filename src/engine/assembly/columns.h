// columns.h: the columns of one bar of one stave.
//
// A column is one chord on a stem, one stemless chord (semibreves, breves) or
// one rest. AssembleBarColumns gathers the bar's noteheads, stems and beams
// through the association graph, builds and finishes the columns, finds their
// tuplets (tuplets.h) and appends the bar's clef, key and time events and then
// its columns to the stave's last result bar. The bar assembly (barassembly.h)
// opens that bar before and closes it with its bar line after.
#pragma once

#include <cstdint>

#include "engine/core/result.h"

namespace engine {

inline constexpr int32_t kBarColumnLimit = 100;
inline constexpr int32_t kBarHeadLimit = 1000;
inline constexpr int32_t kBarStemLimit = 200;
inline constexpr int32_t kBarBeamLimit = 500;

// The bar's strip: the columns' objects lie inside it (page pixels, x half-open).
struct BarStrip {
    int32_t x0, y0, x1, y1;
};

// The columns of the bar being assembled, in buffer order.
struct BarColumnBuffer {
    ChordRecord columns[kBarColumnLimit];
    int32_t count;
};
extern BarColumnBuffer BarColumns;
// The next group id and the next tuplet id of the bar; the bar assembly zeroes
// both before every bar.
extern int32_t ColumnGroupCounter;
extern int32_t TupletCounter;

// Builds the columns of stave `staveInSystem` of `system` from barStart to
// barEnd and appends the bar's events to that stave's last result bar.
void AssembleBarColumns(int32_t system, int32_t staveInSystem, int32_t barStart, int32_t barEnd);

// The chord's length as a fraction of a whole note, packed and not reduced.
PackedFraction ChordDuration(const ChordRecord& chord);

// Other tests on a chord.
bool IsGraceChord(const ChordRecord& chord);
bool IsRestChord(const ChordRecord& chord);
int32_t ColumnHeadXResult(const ChordRecord& chord);  // chord's x in result units

// Takes every notehead's taken flag back, empties the lists and the buffer.
void ResetColumns();

}  // namespace engine
