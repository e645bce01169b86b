// engineobjects.h: what page reading asks of the engine about one recognised
// object (kind, index) and about the engine's staves: its box, its score and
// the confidence the application gives that score, and the stave spacing in
// whole pixels. Valid while the engine's result of the page exists.
#pragma once

#include <climits>
#include <cstdint>

#include "engine/core/result.h"
#include "engine/core/symbollist.h"

// An object's box in page pixels {x0, y0, x1, y1}: a result symbol's box, a
// notehead's x range and one stave space around its centre row; every other
// kind (and an absent object, kind < 0) the absent box, all four fields
// engine::kAbsentBoxValue.
engine::SymbolBox EngineObjectBox(int32_t kind, int32_t index);

// The object's recognition cost (lower is better): a result symbol's value,
// the score word of a stem stroke (1), notehead (2), thick stroke (3) or thin
// curve (5); 0 for every other kind. A bad index is fatal inside the engine.
int32_t EngineObjectScore(int32_t kind, int32_t index);

// A cost d as a confidence of 90..100: g = floor(100 exp(-d / 1477.3) + 0.5),
// c = floor((100 - g) x 0.9 + g + 0.5).
int EngineConfidence(double score);

// The engine stave's spacing rounded to whole pixels, at least 1: stem lengths
// and row extrapolation divide and step by it. Fatal for a stave outside the
// engine's stave model.
int EngineStaveSpacePixels(int32_t stave);

// A chord's articulation flag and the symbol code of the item it becomes.
struct ArticulationItem {
    uint8_t engine::ChordRecord::*flag;
    int16_t code;
};

// v kept within the 16-bit fields of the reading records.
inline int16_t Clamp16(int32_t v) {
    return int16_t(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

// True when the box has all four fields absent.
inline bool IsAbsentBox(const engine::SymbolBox& b) { return b.x0 == INT32_MIN; }
