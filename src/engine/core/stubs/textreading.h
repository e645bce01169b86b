// textreading.h: what the engine frame calls of the text reader.
//
// Placeholders until the text reader lands: they open the reader's data files in
// the order, and with the error tokens, of the real loaders, create and release
// the real work pools and user-dictionary blocks, and otherwise hold nothing. Every
// release routine is idempotent.
#pragma once

#include <cstdint>

#include "engine/core/errors.h"
#include "engine/text/pagecomponents.h"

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
extern WorkPool LineCutPool, ProbeCutPool, SpareCutPool, WordCutPool, RereadPathPool;

// Releases the pool first, so a pool is never built twice over. "Xheapmem" when
// a block cannot be allocated (the pool is then left empty).
EngineErrorToken CreateWorkPool(WorkPool* pool, int32_t length, int32_t count);
void ReleaseWorkPool(WorkPool* pool);

// Builds the Gaussian vote table, opens the classifier ("Xreaddat"), the language's data and n-grams
// ("Xspllinit") and sets up the user dictionary ("Xudicinit").
EngineErrorToken InitTextRecognition(const char* language);
// "Xnewldocr" when already loaded, "Xreaddat" when the file cannot be opened.
EngineErrorToken LoadTextClassifierData();

void ReleaseTextClassifierData();
void ReleaseUserDictionary();
void ReleaseLineLattice();
void ReleaseSegmentCache();
void ReleaseLineRecogniser();
void ReleaseTextLines();
void ReleaseTextLineMetrics();
void ReleaseSegmentLattice();       // the recogniser's character and word lattices
void ReleaseTextRecogniserLists();  // its profile, image and candidate lists
void ReleaseTextLineAnalysis();     // the text-line analysis tables and counts
void ReleaseTextLineImages();

// For tests: whether the classifier and the dictionary are loaded.
bool TextClassifierLoaded();
bool UserDictionaryReady();

}  // namespace engine
