// prototypes.cpp: reading the learned prototype files and the symbol features.
// After LoadSymbolPrototypes(): both tables hold their files' records.
#include "engine/symbols/prototypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/paths.h"
#include "engine/symbols/glyphfeatures.h"

namespace engine {

// Loads two tables of fixed-size records from disk into arena blocks and turns a glyph image into
// the byte vector compared with them. One static record holds both tables and their counts;
// loading, releasing and the test setters replace its blocks, and the accessors check an index
// against the counts before handing out a reference into a block. Such a reference lasts only
// until its table is next replaced. The feature code does not touch the tables, so it works
// without a load.
static const uint32_t kWidthFeatureOffset = 1453635;  // 88.7 x 16384: the feature of a width of 0.75 spaces
static const int32_t kLnStep = 16384;
static const int32_t kAspectScale = 29;

struct PrototypeTables {
    SymbolPrototype* symbols;
    int32_t symbolCount;
    NoteheadPrototype* noteheads;
    int32_t noteheadCount;
};
static PrototypeTables gPrototypes;

// Assembles the value byte by byte, so the result does not depend on the host's byte order. On a
// short read `out` stays untouched.
static bool ReadU32(FILE* file, uint32_t* out) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, file) != 4) return false;
    *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Reads count records of `words` little-endian words each into `out`. The count
// is capped before it sizes anything.
template <class Record>
static bool ReadTable(const char* path, Record** out, int32_t* count) {
    FILE* file = OpenEngineFile(path, "rb");
    if (!file) return false;
    uint32_t n = 0;
    // A negative count in the file reads as a huge unsigned number and fails the same cap. A count
    // of 0 passes and leaves a valid, empty table without a block.
    bool ok = ReadU32(file, &n) && n <= uint32_t(kMaxPrototypeRecords);
    if (ok && n > 0) {
        ArenaAlloc(out, int64_t(n) * int64_t(sizeof(Record)));
        if (!*out) RaiseEngineFatal("no memory for the prototype table");
        const size_t words = sizeof(Record) / 4;
        for (uint32_t i = 0; ok && i < n; i++) {
            uint8_t bytes[sizeof(Record)];
            ok = std::fread(bytes, 1, sizeof(Record), file) == sizeof(Record);
            // Words are little-endian in the file; the feature pairs keep their byte order.
            for (size_t w = 0; ok && w < words; w++) {
                uint32_t v = uint32_t(bytes[4 * w]) | uint32_t(bytes[4 * w + 1]) << 8 |
                             uint32_t(bytes[4 * w + 2]) << 16 | uint32_t(bytes[4 * w + 3]) << 24;
                std::memcpy(reinterpret_cast<uint8_t*>(&(*out)[i]) + 4 * w, &v, 4);
            }
        }
    }
    std::fclose(file);
    *count = ok ? int32_t(n) : 0;
    return ok;
}

EngineErrorToken LoadSymbolPrototypes() {
    ReleaseSymbolPrototypes();
    // The second file is opened only if the first one loaded. Failure of either drops both, so one
    // table is never left filled without the other.
    bool ok = ReadTable(SymbolPrototypePath(), &gPrototypes.symbols, &gPrototypes.symbolCount) &&
              ReadTable(NoteheadPrototypePath(), &gPrototypes.noteheads, &gPrototypes.noteheadCount);
    if (ok) return nullptr;
    ReleaseSymbolPrototypes();
    return "Xrdomrdat";
}

void ReleaseSymbolPrototypes() {
    ArenaFree(&gPrototypes.symbols);
    ArenaFree(&gPrototypes.noteheads);
    gPrototypes = {};
}

int32_t SymbolPrototypeCount() { return gPrototypes.symbolCount; }
const SymbolPrototype& SymbolPrototypeAt(int32_t index) {
    if (index < 0 || index >= gPrototypes.symbolCount) RaiseEngineFatal("symbol prototype outside the table");
    return gPrototypes.symbols[index];
}
int32_t NoteheadPrototypeCount() { return gPrototypes.noteheadCount; }
const NoteheadPrototype& NoteheadPrototypeAt(int32_t index) {
    if (index < 0 || index >= gPrototypes.noteheadCount)
        RaiseEngineFatal("notehead prototype outside the table");
    return gPrototypes.noteheads[index];
}

void SetSymbolPrototypesForTest(const SymbolPrototype* records, int32_t count) {
    ArenaFree(&gPrototypes.symbols);
    // The old block is gone by now, so `records` must not point into the current table. The count
    // stays 0 until the copy is complete.
    gPrototypes.symbolCount = 0;
    if (count <= 0) return;
    ArenaAlloc(&gPrototypes.symbols, int64_t(count) * int64_t(sizeof(SymbolPrototype)));
    if (!gPrototypes.symbols) RaiseEngineFatal("no memory for the prototype table");
    std::memcpy(gPrototypes.symbols, records, size_t(count) * sizeof(SymbolPrototype));
    gPrototypes.symbolCount = count;
}

void SetNoteheadPrototypesForTest(const NoteheadPrototype* records, int32_t count) {
    ArenaFree(&gPrototypes.noteheads);
    gPrototypes.noteheadCount = 0;
    if (count <= 0) return;
    ArenaAlloc(&gPrototypes.noteheads, int64_t(count) * int64_t(sizeof(NoteheadPrototype)));
    if (!gPrototypes.noteheads) RaiseEngineFatal("no memory for the prototype table");
    std::memcpy(gPrototypes.noteheads, records, size_t(count) * sizeof(NoteheadPrototype));
    gPrototypes.noteheadCount = count;
}

// The angle atan(w / h) in hundredths of a degree, 0 .. 9000.
static int32_t AspectHundredths(int32_t width, int32_t height) {
    const int32_t* table = GetMathTables().degreeAtan;
    // Dividing the smaller side by the larger keeps the index within 0 .. 1024; a wider box takes
    // the complement to 90 degrees. A 10 x 20 box reads entry 512, a 20 x 10 box 9000 minus that
    // entry.
    if (width <= height) return height > 0 ? table[int64_t(width) * 1024 / height] : 0;
    return 9000 - table[int64_t(height) * 1024 / width];
}

// 64 ln(0.25 + size / space) + 88.7, clamped to a byte.
static uint8_t SizeFeature(int32_t size, int32_t spaceX1024) {
    uint32_t s = uint32_t(spaceX1024) & 0xFFFFFFu;
    if (s == 0) return 0;
    // The ratio of `scaled` to s * 1024 is 0.25 + size / space. With a space of 20 pixels (s =
    // 20480) and a size of 15 both are 20971520, the logarithms cancel, and 1453635 / 16384 gives
    // feature 88.
    uint32_t scaled = (s + 4096u * uint32_t(size)) * 256u;
    if (scaled == 0) return 0;
    int64_t v = int64_t(FixedLn(scaled)) - FixedLn(s * 1024u) + kWidthFeatureOffset;
    int64_t feature = v >= 0 ? v / kLnStep : -((-v + kLnStep - 1) / kLnStep);
    return uint8_t(std::clamp<int64_t>(feature, 0, 255));
}

void ComputeSymbolFeatures(uint8_t* features, const uint8_t* glyph, int32_t width, int32_t height,
                           int32_t spaceX1024) {
    ComputeGlyphFeatures(features, nullptr, nullptr, glyph, width, height);
    // Scales 0 .. 9000 to a byte with rounding: 4500 gives 127, and 9000 gives 255, so the cast
    // cannot wrap.
    features[90] = uint8_t((AspectHundredths(width, height) * kAspectScale + 512) / 1024);
    features[91] = SizeFeature(width, spaceX1024);
    features[92] = SizeFeature(height, spaceX1024);
    features[93] = 0;
}

}  // namespace engine
