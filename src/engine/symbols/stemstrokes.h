// stemstrokes.h: the list of object kind 1, the stem strokes.
//
// A stroke runs from its start (the upper end) down to its end, with a width
// across it; the outlines, the association passes and the column assembly read
// the records. DetectStemStrokes (engine/symbols/stemdetection.h) is the list's
// stage and AddStemStrokeObject its append.
#pragma once

#include <cstdint>

#include "engine/core/outlines.h"

namespace engine {

inline constexpr int32_t kStemStrokeKind = 1;
inline constexpr int32_t kStemStrokeListStep = 100;
inline constexpr int32_t kStemStrokeSolidGapPct = 15;  // a longer gap leaves the stroke broken

struct StemStrokeObject {
    int32_t startRow, startColumn;  // the upper end
    int32_t endRow, endColumn;      // the lower end
    int32_t width;                  // x1024, the mean width of the chain
    int32_t score;                  // a cost: 0 best, never above 1379
    int32_t gap;                    // the longest inkless stretch, % of the stave space
};
static_assert(sizeof(StemStrokeObject) == 7 * 4, "a stem stroke is seven words");

// The column assembly and the result's score query read these directly.
extern StemStrokeObject* StemStrokes;
extern int32_t StemStrokeCount;

// Appends a stroke and returns its index; fatal when there is no memory. The
// caller enters its points.
int32_t AddStemStrokeObject(const StemStrokeObject& stroke);
// Each of these is fatal for an index outside the list.
const StemStrokeObject& StemStrokeAt(int32_t index);
ObjectPoint GetStemStrokeStart(int32_t index);  // (start row, start column)
ObjectPoint GetStemStrokeEnd(int32_t index);    // (end row, end column)
int32_t GetStemStrokeScore(int32_t index);
bool IsStemStrokeSolid(int32_t index);

struct StemStrokeSplit {
    int32_t upper, lower;  // the indices of the two new strokes
};
// Appends the two parts of stroke `index` cut after `row` (the upper part ends
// on it, the lower starts below it) with their points in the point index; the
// stroke itself and every earlier index stay as they were. Both parts must hold
// a row: fatal unless start row <= row < end row.
StemStrokeSplit SplitStemStroke(int32_t index, int32_t row);

// Frees the list; idempotent.
void ReleaseStemStrokes();

}  // namespace engine
