// glyphfeatures.h: direction features of a glyph and the prototype distance.
//
// A glyph (a symbol candidate, a brace, a text character) is described by where
// its ink's edges face: the glyph is resampled onto a fixed grid, smoothed, and
// the edge directions are summed in eight directions over zones of the grid.
// The learned prototypes of the engine's data files were trained on exactly
// these numbers, so every step here is integer work that must not change.
// Prototypes weigh each feature with a weight code; the distance is one lookup
// per feature in a penalty table that grows with the difference and the code.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kGlyphFeatureCount = 90;
inline constexpr int32_t kGlyphCoarseCount = 40;
inline constexpr int32_t kGlyphStrokeCount = 12;
inline constexpr int32_t kGlyphSizeLimit = 500;  // glyphs must be narrower and lower

// Builds the direction, penalty and compression tables (once per program; a
// second call rebuilds the same values). EngineInit calls it.
void InitFeatureTables();
bool FeatureTablesBuilt();

// The 90 direction features of a glyph of width x height bytes (1 for ink, rows
// of `width` bytes); `coarse` (40 bytes) and, with it, `strokes` (12 bytes) may
// be null. Fatal when a side is 500 or more or negative, or before
// InitFeatureTables.
void ComputeGlyphFeatures(uint8_t* features, uint8_t* coarse, uint8_t* strokes, const uint8_t* glyph,
                          int32_t width, int32_t height);

// The distance of `count` features to a prototype of count / 2 words, each word
// holding from its lowest byte up: value and weight code of feature 2k, value
// and weight code of feature 2k + 1. Fatal for an odd count or before
// InitFeatureTables.
uint32_t PrototypeDistance(const uint8_t* features, const uint32_t* prototype, int32_t count);
// The same distance where only values up to `limit` matter: as every feature
// adds a penalty of 0 or more, the sum stops once it passes the limit, and
// the value returned then lies above the limit and at most the distance.
uint32_t PrototypeDistanceWithin(const uint8_t* features, const uint32_t* prototype, int32_t count,
                                 int64_t limit);

// The least distance any features can have to the prototype: every feature
// at its value (the penalty of difference 0 under each weight code). Fatal
// as PrototypeDistance.
uint32_t PrototypeFloor(const uint32_t* prototype, int32_t count);

// The tables, for tests and the training tools.
uint8_t FeatureDirectionShare(int32_t i, int32_t j, int32_t which);  // which 0: axis, 1: diagonal
uint8_t FeaturePenalty(int32_t weightCode, int32_t difference);
uint8_t FeatureCompression(int32_t value);

}  // namespace engine
