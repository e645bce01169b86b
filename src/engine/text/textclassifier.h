// textclassifier.h: the text reader's trained glyph data, "Learned\Text".
//
// The file holds one glyph class per character (where the character sits on
// its line and how much ink it carries) and a three-level tree of feature
// prototypes: groups own ranges of models, models own ranges of prototypes.
// LoadTextClassifierData reads it at every engine start, checks it whole and
// switches on the prototypes whose characters the current language accepts.
// A broken file fails the load with "Xrdocrdat": every count, range, divisor
// and acceptance base that a later stage trusts has been checked here, so no
// file can make the reader index past an array or divide by zero.
#pragma once

#include <cstdint>

#include "engine/core/errors.h"

namespace engine {

inline constexpr int32_t kTextHeaderBytes = 104;
inline constexpr int32_t kGlyphClassBytes = 112;
inline constexpr int32_t kGlyphPrototypeBytes = 244;
inline constexpr int32_t kGlyphModelBytes = 104;
inline constexpr int32_t kGlyphGroupBytes = 48;

inline constexpr int32_t kPrototypeFeatures = 96;
inline constexpr int32_t kModelFeatures = 40;
inline constexpr int32_t kGroupFeatures = 12;
inline constexpr int32_t kMetricBlocks = 5;
inline constexpr int32_t kWordStyleClasses = 12;
// z of GlyphMetricDistance stops growing here (about six spreads).
inline constexpr int32_t kMetricZCap = 6000;

// c0 .. c5: c1 classes, c3 prototypes, c4 models, c5 groups; c0, c2 and the
// 80 bytes are kept and not used.
struct TextClassifierHeader {
    int32_t counts[6];
    uint8_t extra[80];
};

// Where a character sits relative to one reference of its line: the position
// and spread coefficients (1/1024 of the glyph's height or width) vote for the
// line, the mean and spread (angles in 1/1024 radian) score a glyph against it.
struct GlyphMetricBlock {
    int32_t position;
    int32_t spreadCoefficient;
    int32_t mean;
    int32_t spread;  // > 0
};

struct GlyphClassRecord {
    uint8_t character;
    GlyphMetricBlock blocks[kMetricBlocks];
    int32_t inkMeanA, inkSpreadA, inkMeanB, inkSpreadB;  // spreads > 0
};

// Feature vectors are value/weight byte pairs packed two pairs to a word, as
// PrototypeDistance takes them.
struct GlyphPrototypeRecord {
    uint8_t character;
    int32_t acceptanceBase;  // at most the prototype's floor distance
    uint32_t styleFlags;     // bits 0-11: the word style classes
    uint32_t features[kPrototypeFeatures / 2];
    int32_t active;
};

struct GlyphModelRecord {
    int32_t first, end;  // prototype numbers, end exclusive
    int32_t limitBase, limitSlope;
    uint32_t features[kModelFeatures / 2];
    int32_t active;
};

struct GlyphGroupRecord {
    int32_t first, end;  // model numbers, end exclusive
    int32_t limitBase, limitSlope;
    uint32_t features[kGroupFeatures / 2];
    int32_t active;
};

// The measured position of one glyph against each of the five references,
// with the weight (a confidence, 0 .. 1000) each is counted with.
struct GlyphMetrics {
    int32_t value[kMetricBlocks];
    int32_t weight[kMetricBlocks];
};

// Character code to class number; kept across loads (a character no class
// holds keeps the entry it had).
extern int32_t GlyphClassIndex[256];

// The whole load: "Xnewldocr" when already loaded, "Xreaddat" when the file
// cannot be opened, "Xrdocrdat" when it is broken or its arrays cannot be
// allocated (nothing is then kept).
EngineErrorToken LoadTextClassifierData();
// Frees the four arrays; idempotent.
void ReleaseTextClassifierData();
bool TextClassifierLoaded();
// Changes whenever the records in use or their enabled flags may have
// changed (a load, a release, MarkEnabledPrototypes): what was read from
// glyphs under another generation may no longer hold.
uint32_t TextClassifierGeneration();

// The header alone: "Xreaddat" when the file cannot be opened; a short header
// reads its missing bytes as 255 (the full load refuses such a file).
EngineErrorToken ReadTextClassifierHeaderAt(const char* path, TextClassifierHeader* header);
EngineErrorToken ReadTextClassifierHeader(TextClassifierHeader* header);

// Switches on every prototype whose character LetterClassTable accepts, with
// its model and group; the rest stay off.
void MarkEnabledPrototypes();

// The distance of a glyph whose features are exactly the prototype's values
// (each feature's penalty at difference 0): the least distance any glyph can
// have, and the largest acceptance base the loader takes.
int64_t PrototypeFloorDistance(const GlyphPrototypeRecord& r);

// 0 for a perfect fit; every block counts z = |value - mean| / spread (capped at
// kMetricZCap / 1024 spreads) squared times its weight. Fatal for a class number
// outside the loaded classes.
int32_t GlyphMetricDistance(int32_t glyphClass, const GlyphMetrics& metrics);

// The two normalised squared ink deviations of `ink` from a class's statistics.
void GlyphInkDeviations(int32_t glyphClass, int32_t ink, int32_t* a, int32_t* b);

// Read access to the loaded data (each fatal for a number outside its array).
int32_t GlyphClassCount();
int32_t GlyphPrototypeCount();
int32_t GlyphModelCount();
int32_t GlyphGroupCount();
const GlyphClassRecord& GlyphClassAt(int32_t index);
const GlyphPrototypeRecord& GlyphPrototypeAt(int32_t index);
const GlyphModelRecord& GlyphModelAt(int32_t index);
const GlyphGroupRecord& GlyphGroupAt(int32_t index);
// The character of a class: 0 for a number not below the class count; fatal
// for a negative number.
uint8_t GetGlyphClassCharacter(int32_t glyphClass);
// The class of a character when a loaded class holds it, else -1.
int32_t GlyphClassOfCharacter(uint8_t character);
// (slope x 14000 + base x 1024) / 1024, truncated.
int32_t GlyphTreeLimit(int32_t limitBase, int32_t limitSlope);

}  // namespace engine
