// textreset.cpp: the text reader's reset (see textreset.h).
#include "engine/text/textreset.h"

#include "engine/core/runs.h"
#include "engine/text/blobsegmenter.h"
#include "engine/text/linemetrics.h"
#include "engine/text/linerecogniser.h"
#include "engine/text/segmentcache.h"
#include "engine/text/segmentlattice.h"
#include "engine/text/textclassifier.h"
#include "engine/text/textsetup.h"
#include "engine/text/wordreread.h"
#include "engine/text/wordsegmentation.h"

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
    ReleaseSegmentLattice();
    ReleaseWordLattice();
    ReleaseTextLineImageRuns();
}

}  // namespace engine
