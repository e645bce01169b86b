// textreading.cpp: the text-reading stages without a module and the
// text-reading reset (see textreading.h).
#include "engine/pipeline/textreading.h"

#include "engine/core/runs.h"
#include "engine/text/blobsegmenter.h"
#include "engine/text/linemetrics.h"
#include "engine/text/segmentcache.h"
#include "engine/text/textclassifier.h"
#include "engine/text/textsetup.h"

namespace engine {

// The order is fixed: the lattices and the cache point into the blob table,
// the metrics into the cache, and the run list goes last.
void ReleaseTextReading() {
    ReleaseLineLattice();
    ReleaseSegmentCache();
    ReleaseLineSegmenter();
    ReleaseLineRecogniser();
    ReleaseTextLineMetrics();
    ReleaseTextClassifierData();
    ReleaseTextWorkPools();
    ReleaseTextRecogniserLists();
    ReleaseSegmentLattice();
    ReleaseTextLineImageRuns();
}

void BuildTextLines(int32_t, int32_t) {}

void ReleaseLineLattice() {}
void ReleaseLineRecogniser() {}
void ReleaseSegmentLattice() {}
void ReleaseTextRecogniserLists() {}
void ReleaseTextLineAnalysis() {}
void ReleaseTextLineImages() {}

}  // namespace engine
