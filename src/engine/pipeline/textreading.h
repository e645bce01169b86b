// textreading.h: the text-reading stages, loaders and releases that
// RecognisePage, EngineInit and EngineRelease call and that have no module in
// engine/text. The loaders open the reader's data files in order, each with its
// error token, and the work pools and the user dictionary get their blocks; the
// stages find no line and the releases of the other modules hold nothing. A
// module that implements one declares it in its own header in engine/text and
// removes it here and from textreading.cpp. Every release is idempotent.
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
extern WorkPool LineCutPool, ProbeCutPool, SpareCutPool, WordCutPool, RereadPathPool;

// The five work pools of EngineInit, in their order; stops at the first
// failure with its token.
EngineErrorToken CreateTextWorkPools();
void ReleaseTextWorkPools();

// Releases the pool first, so a pool is never built twice over. "Xheapmem" when
// a block cannot be allocated (the pool is then left empty).
EngineErrorToken CreateWorkPool(WorkPool* pool, int32_t length, int32_t count);
void ReleaseWorkPool(WorkPool* pool);

// Builds the Gaussian vote table, opens the classifier ("Xreaddat"), the language's data and n-grams
// ("Xspllinit") and sets up the user dictionary ("Xudicinit").
EngineErrorToken InitTextRecognition(const char* language);
// "Xnewldocr" when already loaded, "Xreaddat" when the file cannot be opened.
EngineErrorToken LoadTextClassifierData();

// The text reader's reset: EngineRelease runs it, and BuildTextLines once the
// page's text lines are read.
void ReleaseTextReading();

void ReleaseTextClassifierData();
void ReleaseLineLattice();
void ReleaseSegmentCache();
void ReleaseLineRecogniser();
void ReleaseTextLineMetrics();
void ReleaseSegmentLattice();       // the recogniser's character and word lattices
void ReleaseTextRecogniserLists();  // its profile, image and candidate lists
void ReleaseTextLineAnalysis();     // the text-line analysis tables and counts
void ReleaseTextLineImages();

// Finds the text lines and lyric lines of the page (engine/text/textlines.h).
void BuildTextLines(int32_t lyricsWanted, int32_t textsWanted);

// For tests: whether the classifier is loaded.
bool TextClassifierLoaded();

}  // namespace engine
