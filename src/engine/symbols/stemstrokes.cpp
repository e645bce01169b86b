// stemstrokes.cpp: the kind-1 list (see stemstrokes.h).
#include "engine/symbols/stemstrokes.h"

#include "engine/assembly/pointindex.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"

namespace engine {

// Keeps the stem strokes in one growing array read by index. The functions here neither remove nor
// reorder entries, so an index stays good until the release empties the list, while a pointer or
// reference may not survive an append that grows it. A split goes through the same append, adding
// two shorter strokes and entering their ends in the point index.
StemStrokeObject* StemStrokes;
int32_t StemStrokeCount;
static int32_t gStemStrokeCapacity;

int32_t AddStemStrokeObject(const StemStrokeObject& stroke) {
    if (StemStrokeCount == gStemStrokeCapacity) {
        int32_t grown = int32_t(GrownTableCount(gStemStrokeCapacity, kStemStrokeListStep));
        int ok = StemStrokes
                     ? ArenaResizeArray(&StemStrokes, sizeof(StemStrokeObject), gStemStrokeCapacity, grown)
                     : ArenaAllocZeroed(&StemStrokes, int64_t(grown) * int64_t(sizeof(StemStrokeObject)));
        if (!ok) RaiseEngineFatal("no memory for the stem strokes");
        gStemStrokeCapacity = grown;
    }
    // `stroke` is read after the list may have moved, so it must not refer to an entry of the list
    // itself.
    StemStrokes[StemStrokeCount] = stroke;
    return StemStrokeCount++;
}

const StemStrokeObject& StemStrokeAt(int32_t index) {
    if (index < 0 || index >= StemStrokeCount) RaiseEngineFatal("stem stroke index outside the list");
    return StemStrokes[index];
}

ObjectPoint GetStemStrokeStart(int32_t index) {
    const StemStrokeObject& s = StemStrokeAt(index);
    return {s.startRow, s.startColumn};
}

ObjectPoint GetStemStrokeEnd(int32_t index) {
    const StemStrokeObject& s = StemStrokeAt(index);
    return {s.endRow, s.endColumn};
}

int32_t GetStemStrokeScore(int32_t index) { return StemStrokeAt(index).score; }

bool IsStemStrokeSolid(int32_t index) { return StemStrokeAt(index).gap <= kStemStrokeSolidGapPct; }

// num / den rounded half away from zero; den > 0. Integer arithmetic, so that
// every build cuts a stroke at the same column.
static int32_t RoundedQuotient(int64_t num, int64_t den) {
    // Doubling both terms avoids a fraction: 7 / 2 gives (14 + 2) / 4 = 4, and -7 / 2 gives -4.
    const int64_t q = (2 * (num < 0 ? -num : num) + den) / (2 * den);
    return int32_t(num < 0 ? -q : q);
}

// The stroke's column at a row; a stroke whose ends share a row counts as vertical.
static int32_t ColumnAtRow(const StemStrokeObject& s, int32_t row) {
    const int64_t rows = int64_t(s.endRow) - s.startRow;
    if (rows == 0) return s.startColumn;
    // From (10, 100) to (20, 105), row 13 gives 100 + 15 / 10, rounded to 102.
    return s.startColumn +
           RoundedQuotient((int64_t(row) - s.startRow) * (int64_t(s.endColumn) - s.startColumn), rows);
}

static int32_t AddStrokeWithPoints(const StemStrokeObject& part) {
    const int32_t index = AddStemStrokeObject(part);
    PointIndexAdd(kPointStemTop, index, part.startRow, part.startColumn);
    PointIndexAdd(kPointStemBottom, index, part.endRow, part.endColumn);
    return index;
}

StemStrokeSplit SplitStemStroke(int32_t index, int32_t row) {
    // A copy: the appends below may move the list.
    const StemStrokeObject s = StemStrokeAt(index);
    if (row < s.startRow || row >= s.endRow) RaiseEngineFatal("a stem stroke split outside the stroke");
    // Both parts keep the whole stroke's width, score and gap; only the ends at the cut change.
    StemStrokeObject upper = s, lower = s;
    upper.endRow = row;
    upper.endColumn = ColumnAtRow(s, row);
    lower.startRow = row + 1;
    // Taken from the whole stroke's line, so that a slanted stroke keeps its course across the
    // cut.
    lower.startColumn = ColumnAtRow(s, row + 1);
    StemStrokeSplit split;
    split.upper = AddStrokeWithPoints(upper);
    split.lower = AddStrokeWithPoints(lower);
    return split;
}

void ReleaseStemStrokes() {
    ArenaFree(&StemStrokes);
    StemStrokeCount = 0;
    gStemStrokeCapacity = 0;
}

}  // namespace engine
