// textsetup.h: what the text reader needs before it reads a line: the
// Gaussian vote table, the language model, the classifier data and the five
// work pools that hold the lattice path searches' results.
//
// EngineInit runs InitTextRecognition, LoadTextClassifierData and
// CreateTextWorkPools in this order; the text-reading reset and EngineRelease
// release the pools. The pools are filled and overwritten line by line.
#pragma once

#include <cstdint>

#include "engine/core/errors.h"

namespace engine {

// A pool of lattice path results; entry buffers hold 2 * length + 2 bytes.
struct WorkPoolEntry {
    int32_t count;   // steps of the path held
    int16_t* items;  // its cut positions, items[0] .. items[count]
    int32_t cost;
};
struct WorkPool {
    int32_t length;
    int32_t capacity;
    int32_t used;  // entries the last path search filled
    WorkPoolEntry* entries;
};
// The line's character cells, a first cut to measure the mean character width,
// a spare pool nothing fills, the line's words, and a poor word's alternatives.
extern WorkPool LineCutPool, ProbeCutPool, SpareCutPool, WordCutPool, RereadPathPool;

// The five pools in their order; stops at the first failure with its token.
EngineErrorToken CreateTextWorkPools();
void ReleaseTextWorkPools();

// Releases the pool first, so a pool is never built twice over. "Xheapmem" when
// a block cannot be allocated (the pool is then left empty).
EngineErrorToken CreateWorkPool(WorkPool* pool, int32_t length, int32_t count);
// Harmless on a pool never created; leaves it all zero.
void ReleaseWorkPool(WorkPool* pool);

// Builds the Gaussian vote table, opens the classifier's header ("Xreaddat"
// before the language is touched), then loads the language model and the user
// dictionary (their tokens).
EngineErrorToken InitTextRecognition(const char* language);

// The classifier data and, when it loaded, the pools.
EngineErrorToken LoadTextRecognitionData();
void ReleaseTextRecognition();

}  // namespace engine
