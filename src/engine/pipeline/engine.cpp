// engine.cpp: EngineInit with its start list, EngineRelease with its release
// list, and the fatal-error guard.
// After EngineRelease(): no page, no lists, no arena; EngineInit may run again.
#include "engine/pipeline/engine.h"

#include <cstdlib>

#include "engine/assembly/barassembly.h"
#include "engine/assembly/conflictpruning.h"
#include "engine/assembly/pointindex.h"
#include "engine/assembly/graph.h"
#include "engine/assembly/reexamination.h"
#include "engine/assembly/symbolsubsets.h"
#include "engine/core/arena.h"
#include "engine/core/errors.h"
#include "engine/core/fixedmath.h"
#include "engine/core/hooks.h"
#include "engine/core/language.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/paths.h"
#include "engine/core/result.h"
#include "engine/core/runs.h"
#include "engine/core/symbollist.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/clustering.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/prototypes.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemdetection.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/symbols/symbolcandidates.h"
#include "engine/symbols/symbolclassifier.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"
#include "engine/text/textlinefinding.h"
#include "engine/text/textlines.h"
#include "engine/text/textreset.h"
#include "engine/text/linerecogniser.h"
#include "engine/text/segmentlattice.h"
#include "engine/text/wordreread.h"
#include "engine/text/wordsegmentation.h"
#include "engine/symbols/wedges.h"
#include "engine/text/bracketlines.h"
#include "engine/text/glyphclassifier.h"
#include "engine/text/pagecomponents.h"
#include "engine/text/linemetrics.h"
#include "engine/text/segmentcache.h"
#include "engine/text/textclassifier.h"
#include "engine/text/textsetup.h"
#include "engine/text/userdictionary.h"

namespace engine {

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
    if (!token) token = CreateTextWorkPools();
    if (token) {
        ReportEngineError(token);
        return 1;
    }
    return 0;
}

// The order is fixed: the assembly's lists first, then back through the
// detectors and the text reader to the page and its runs; the arena goes last,
// once no module points into it.
int EngineRelease() {
    ReleaseRelationPassState();
    ReleaseStemNoteheadPairs();
    ReleaseLineLattice();
    ReleaseColumns();

    ReleaseSegmentCache();
    ReleaseGlyphMemo();
    ReleaseSymbolClassifier();

    ReleasePageComponents();
    ResetBracketLines();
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

    ReleaseStemStrokeWork();
    ReleaseStemStrokes();
    ReleaseSymbolCandidates();
    ReleaseSymbolSubsets();
    ReleaseSymbolList();
    ReleaseSegmentLattice();
    ReleasePointIndex();

    ClusterRelease();
    ReleaseClusterHeap();
    ResetGraph();

    ReleaseRecognitionResult();
    ReleaseSymbolPrototypes();

    ReleaseTextReading();
    ReleaseTextLineFinding();
    ReleasePageBitmap();

    ReleaseTextLineMetrics();
    ReleaseTextClassifierData();
    ReleaseWordLattice();
    ReleaseTextWorkPools();
    ReleaseUserDictionary();

    ReleaseVerticalRuns();

    ArenaRelease();
    return 0;
}

void EngineReleaseAtExit() {
    EngineRelease();
    ArenaFreeReserve();
}

void HandleEngineFatal(const EngineFatalError& error) noexcept {
    EngineDebugOutput("Orvak: fatal error: ");
    EngineDebugOutput(error.reason());
    EngineDebugOutput("\n");
    // Release first, so that whatever the failure message sets going finds the
    // engine empty and the next EngineInit starts clean. A release routine never
    // raises the fatal error; should one do so anyway, the rest still happens.
    try {
        EngineRelease();
    } catch (const EngineFatalError&) {
        EngineDebugOutput("Orvak: fatal error while releasing the engine\n");
    }
    const EngineHooks& hooks = GetEngineHooks();
    if (hooks.clearReadingFlags) hooks.clearReadingFlags();
    if (hooks.reportFailure) hooks.reportFailure();
}

}  // namespace engine
