// engine.cpp: EngineInit, EngineRelease and the unit conversion.
// After EngineRelease(): no page, no lists, no arena; EngineInit may run again.
#include "engine/core/engine.h"

#include <cstdlib>

#include "engine/core/arena.h"
#include "engine/core/errors.h"
#include "engine/core/fixedmath.h"
#include "engine/core/language.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/paths.h"
#include "engine/core/runs.h"
#include "engine/core/stubs/assembly.h"
#include "engine/core/stubs/detection.h"
#include "engine/core/stubs/textreading.h"

namespace engine {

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

static bool gReleaseAtExitRegistered;

int EngineInit() {
    if (!ArenaExists()) ArenaCreate();
    BuildEngineResourceFolder();
    if (!gReleaseAtExitRegistered) {
        std::atexit(EngineReleaseAtExit);
        gReleaseAtExitRegistered = true;
    }
    InitMathTables();
    InitFeatureTables();
    EngineErrorToken token = LoadSymbolPrototypes();
    if (!token) token = InitTextRecognition(EngineLanguage);
    if (!token) token = LoadTextClassifierData();
    for (const WorkPoolShape& shape : kTextWorkPools)
        if (!token) token = CreateWorkPool(shape.pool, shape.length, shape.capacity);
    if (token) {
        ReportEngineError(token);
        return 1;
    }
    return 0;
}

static void ReleaseTextWorkPools() {
    for (const WorkPoolShape& shape : kTextWorkPools) ReleaseWorkPool(shape.pool);
}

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

// The order is fixed: the assembly's lists first, then back through the
// detectors and the text reader to the page and its runs; the arena goes last,
// once no module points into it.
int EngineRelease() {
    ReleaseRelationPassState();
    ReleaseLineLattice();
    ReleaseColumns();

    ReleaseSegmentCache();
    ReleaseSymbolClassifier();

    ReleasePageComponents();
    ReleaseBarlineObjects();
    ReleaseStrokeChains();
    ReleaseThickStrokes();

    ReleaseLineRecogniser();
    ReleaseNoteheadObjects();

    ReleaseWedgeMarks();
    ReleaseLedgerLines();
    ReleaseCurveObjects();

    ReleaseStaveModel();
    ReleaseTextLines();

    ReleaseBeams();
    ReleaseSymbolCandidates();
    ReleaseSymbolList();
    ReleaseSegmentLattice();
    ReleasePointIndex();

    ClusterRelease();
    ReleaseClusterHeap();
    ReleaseGraph();
    ReleaseGraphSnapshot();

    ReleaseRecognitionResult();
    ReleaseSymbolPrototypes();

    ReleaseTextReading();
    ReleaseTextLineImages();
    ReleasePageBitmap();

    ReleaseTextLineMetrics();
    ReleaseTextClassifierData();
    ReleaseTextRecogniserLists();
    ReleaseTextWorkPools();
    ReleaseTextLineAnalysis();
    ReleaseUserDictionary();

    ReleaseVerticalRuns();

    ArenaRelease();
    return 0;
}

void EngineReleaseAtExit() { EngineRelease(); }

int32_t SpacePercentToPixels(int32_t percent, int32_t spaceX1024) {
    // From 20480 % on, the percentage is first rounded to whole spaces: the
    // engine's thresholds were tuned with that form, where the exact product
    // once overflowed 32 bits. Both forms are computed in 64 bits here.
    const int64_t kDirectLimit = 20480;
    int64_t p = percent < 0 ? -int64_t{percent} : int64_t{percent};
    int64_t pixels;
    if (p < kDirectLimit) {
        int64_t product = p * spaceX1024;
        pixels = (product >= 0 ? product + 51200 : product - 51200) / 102400;
    } else {
        int64_t product = (p + 50) / 100 * spaceX1024;
        pixels = (product >= 0 ? product + 512 : product - 512) / 1024;
    }
    if (percent < 0) pixels = -pixels;
    if (pixels > INT32_MAX) return INT32_MAX;
    if (pixels < -INT32_MAX) return -INT32_MAX;
    return static_cast<int32_t>(pixels);
}

}  // namespace engine
