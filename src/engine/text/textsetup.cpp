// textsetup.cpp: the text reader's set-up and work pools (see textsetup.h).
#include "engine/text/textsetup.h"

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/text/languagemodel.h"
#include "engine/text/textclassifier.h"

namespace engine {

// Sets up and frees what the text reader works from, with a null token meaning success.
// CreateWorkPool builds one pool, and CreateTextWorkPools and ReleaseTextWorkPools walk the same
// shape table, so a pool listed there is both built and freed. InitTextRecognition covers the vote
// table, header check and language model; LoadTextRecognitionData adds the classifier data and
// then the pools.
WorkPool LineCutPool, ProbeCutPool, SpareCutPool, WordCutPool, RereadPathPool;

EngineErrorToken CreateWorkPool(WorkPool* pool, int32_t length, int32_t count) {
    if (!pool || length <= 0 || count <= 0) RaiseEngineFatal("CreateWorkPool with an impossible size");
    ReleaseWorkPool(pool);
    // Zeroed entries start with null items, so the release after a failed items allocation can
    // walk the whole capacity.
    if (!ArenaAllocZeroed(&pool->entries, int64_t{count} * int64_t{sizeof(WorkPoolEntry)})) return "Xheapmem";
    pool->length = length;
    pool->capacity = count;
    for (int32_t i = 0; i < count; i++) {
        // 2 * length + 2 bytes hold length + 1 cut positions, one more than the steps: 602 bytes
        // for 300 steps.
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
    // A failure leaves the earlier pools allocated; ReleaseTextWorkPools frees them and passes
    // over those not built.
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

EngineErrorToken InitTextRecognition(const char* language) {
    BuildGaussianVoteTable();
    TextClassifierHeader header{};
    if (EngineErrorToken token = ReadTextClassifierHeader(&header)) return token;
    return LoadLanguageModel(language);
}

EngineErrorToken LoadTextRecognitionData() {
    if (EngineErrorToken token = LoadTextClassifierData()) return token;
    return CreateTextWorkPools();
}

void ReleaseTextRecognition() {
    ReleaseTextClassifierData();
    ReleaseTextWorkPools();
}

}  // namespace engine
