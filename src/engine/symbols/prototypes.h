// prototypes.h: the engine's learned prototypes and the symbol feature vector.
//
// Two tables come from the "Learned" folder at every engine start: the symbol
// prototypes ("fssOLD") and the notehead prototypes ("nhOLD"). A symbol image is
// compared with a prototype through its 94-byte feature vector: the 90 glyph
// direction features and four shape features (aspect, width, height, 0).
#pragma once

#include <cstdint>

#include "engine/core/errors.h"

namespace engine {

inline constexpr int32_t kSymbolFeatureCount = 94;
inline constexpr int32_t kShapeFeatureCount = 4;
inline constexpr int32_t kBracePrototypeClass = 800;  // tested by the brace stage, never classified
inline constexpr int32_t kMaxPrototypeRecords = 1000000;

// One symbol prototype as the file stores it (248 bytes).
struct SymbolPrototype {
    int32_t spare[2];
    uint8_t spareBytes[32];
    int32_t typeCode;     // a symbol type code; 800 for a brace
    uint32_t main[45];    // features 0 .. 89 as {value, weight code} pairs, lowest byte first
    uint32_t shape[2];    // features 90 .. 93 likewise
    int32_t minWidthPct;  // size window in percent of the stave space
    int32_t maxWidthPct;
    int32_t minHeightPct;
    int32_t maxHeightPct;
};
static_assert(sizeof(SymbolPrototype) == 248, "a symbol prototype is 248 bytes");

// One notehead prototype (51 words as stored).
// Word 0 the class (a notehead type), word 2 the family (family 2 takes no
// part), words 6 to 50 the packed features.
struct NoteheadPrototype {
    int32_t words[51];
};

// Reads both tables (released first). "Xrdomrdat" when a file cannot be opened,
// or when it is shorter than its count says or its count is negative or absurd.
EngineErrorToken LoadSymbolPrototypes();
void ReleaseSymbolPrototypes();

int32_t SymbolPrototypeCount();
// Fatal for an index outside the table.
const SymbolPrototype& SymbolPrototypeAt(int32_t index);
int32_t NoteheadPrototypeCount();
const NoteheadPrototype& NoteheadPrototypeAt(int32_t index);

// The 94 features of a glyph of width x height bytes (1 for ink) for a stave
// space of spaceX1024.
void ComputeSymbolFeatures(uint8_t* features, const uint8_t* glyph, int32_t width, int32_t height,
                           int32_t spaceX1024);

// For tests: replaces the symbol table by `count` records (copied).
void SetSymbolPrototypesForTest(const SymbolPrototype* records, int32_t count);
// For tests: replaces the notehead table likewise.
void SetNoteheadPrototypesForTest(const NoteheadPrototype* records, int32_t count);

}  // namespace engine
