// textreading.cpp: the text-reading loaders and stages without a module (see
// textreading.h).
#include "engine/pipeline/textreading.h"

#include <cstdio>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/core/paths.h"
#include "engine/core/runs.h"
#include "engine/text/languagemodel.h"

namespace engine {

WorkPool LineCutPool, ProbeCutPool, SpareCutPool, WordCutPool, RereadPathPool;

struct TextClassifierHeader {
    int32_t counts[6];
    uint8_t extra[80];
};

struct TextReadingState {
    TextClassifierHeader header;
    bool classifierLoaded;
};
static TextReadingState gText;

EngineErrorToken CreateWorkPool(WorkPool* pool, int32_t length, int32_t count) {
    if (!pool || length <= 0 || count <= 0) RaiseEngineFatal("CreateWorkPool with an impossible size");
    ReleaseWorkPool(pool);
    if (!ArenaAllocZeroed(&pool->entries, int64_t{count} * int64_t{sizeof(WorkPoolEntry)})) return "Xheapmem";
    pool->length = length;
    pool->capacity = count;
    for (int32_t i = 0; i < count; i++) {
        if (!ArenaAllocZeroed(&pool->entries[i].items, 2 * int64_t{length} + 2)) {
            ReleaseWorkPool(pool);
            return "Xheapmem";
        }
    }
    return nullptr;
}

// The text reader's five work pools, created in this order by every EngineInit.
struct WorkPoolShape {
    WorkPool* pool;
    int32_t length;    // 16-bit items per entry
    int32_t capacity;  // entries
};
static const WorkPoolShape kTextWorkPools[] = {
    {&LineCutPool,    300, 1  },
    {&ProbeCutPool,   300, 1  },
    {&SpareCutPool,   300, 100},
    {&WordCutPool,    100, 1  },
    {&RereadPathPool, 32,  400},
};

EngineErrorToken CreateTextWorkPools() {
    for (const WorkPoolShape& shape : kTextWorkPools)
        if (EngineErrorToken token = CreateWorkPool(shape.pool, shape.length, shape.capacity)) return token;
    return nullptr;
}

void ReleaseTextWorkPools() {
    for (const WorkPoolShape& shape : kTextWorkPools) ReleaseWorkPool(shape.pool);
}

void ReleaseWorkPool(WorkPool* pool) {
    if (!pool) return;
    if (pool->entries)
        for (int32_t i = 0; i < pool->capacity; i++) ArenaFree(&pool->entries[i].items);
    ArenaFree(&pool->entries);
    *pool = {};
}

// Bytes past the end of the file read as 255, as the classifier loader expects.
static int32_t ReadInt32LE(FILE* file) {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int c = std::getc(file);
        value |= static_cast<uint32_t>(c == EOF ? 0xFF : c) << shift;
    }
    return static_cast<int32_t>(value);
}

static bool CanOpen(const char* path, const char* mode) {
    FILE* file = OpenEngineFile(path, mode);
    if (!file) return false;
    std::fclose(file);
    return true;
}

EngineErrorToken InitTextRecognition(const char* language) {
    BuildGaussianVoteTable();
    FILE* file = OpenEngineFile(TextClassifierPath(), "rb");
    if (!file) return "Xreaddat";
    for (int32_t& count : gText.header.counts) count = ReadInt32LE(file);
    for (uint8_t& byte : gText.header.extra) {
        int c = std::getc(file);
        byte = static_cast<uint8_t>(c == EOF ? 0xFF : c);
    }
    std::fclose(file);
    return LoadLanguageModel(language);
}

EngineErrorToken LoadTextClassifierData() {
    if (gText.classifierLoaded) return "Xnewldocr";
    if (!CanOpen(TextClassifierPath(), "rb")) return "Xreaddat";
    gText.classifierLoaded = true;
    return nullptr;
}

void ReleaseTextClassifierData() { gText.classifierLoaded = false; }

bool TextClassifierLoaded() { return gText.classifierLoaded; }

void ReleaseTextReading() {
    ReleaseLineLattice();
    ReleaseSegmentCache();
    ReleaseLineRecogniser();
    ReleaseTextRecogniserLists();
    ReleaseTextLineMetrics();
    ReleaseTextClassifierData();
    ReleaseTextWorkPools();
    ReleaseSegmentLattice();
    ReleaseTextLineImageRuns();
}

void BuildTextLines(int32_t, int32_t) {}

void ReleaseLineLattice() {}
void ReleaseSegmentCache() {}
void ReleaseLineRecogniser() {}
void ReleaseTextLineMetrics() {}
void ReleaseSegmentLattice() {}
void ReleaseTextRecogniserLists() {}
void ReleaseTextLineAnalysis() {}
void ReleaseTextLineImages() {}

}  // namespace engine
