// stagedrivers.cpp: the fixed order of the stave location and page recognition
// stages, with their progress values and cancel polls.
#include "engine/core/stagedrivers.h"

#include <cmath>

#include "engine/core/fatal.h"
#include "engine/core/hooks.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/resultbuild.h"
#include "engine/core/runs.h"
#include "engine/core/stubs/stages.h"
#include "engine/core/stubs/textreading.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/stavecheck.h"
#include "engine/symbols/stavechains.h"
#include "engine/symbols/stavelineremoval.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/staverefine.h"
#include "engine/symbols/stavethickness.h"
#include "engine/symbols/stavetrace.h"
#include "engine/symbols/wedges.h"
#include "engine/text/pagecomponents.h"

namespace engine {

// Runs the recognition of a page as two fixed sequences: LocateStaves finds and checks the staves,
// and RecognisePage goes from bar lines and noteheads through text, strokes and relations to the
// output steps. The stages pass their data on through shared engine state such as the stave model,
// the page skew, the page bitmap and the page components, so their order matters. Both sequences
// poll for an abort between stages and return early. LocateStaves answers with its own status
// codes, RecognisePage with 1 for cancelled and 0 for finished.
static const int32_t kBracketLineLimit = 200;
static const char kUnknownImagePath[] = "unknown";

// The sense is the reverse of EngineAbortRequested: 0 means stop, 1 means go on. CountVerticalRuns
// and ClusterRunChains take it as a callback, which is why it has a parameter it ignores.
int32_t PollReadingAbort(int32_t) { return EngineAbortRequested() ? 0 : 1; }
static bool Cancelled() { return PollReadingAbort(1) == 0; }

// ---------------------------------------------------------------- stave location

// The searches for fewer lines, each followed by its progress value.
struct NarrowSearch {
    int32_t lineCount;
    int32_t progressAfter;
};
static const NarrowSearch kNarrowSearches[] = {
    {4, 65},
    {3, 70},
    {2, 75},
    {1, 90}
};

int32_t LocateStaves(ProgressFn progress) {
    progress(0);
    if (CountVerticalRuns(PollReadingAbort) != nullptr) return kStaveLocationFailed;
    if (Cancelled()) return kStaveLocationCancelled;
    progress(10);
    // A non-zero result here counts as cancelled, while a token from the run count above counts as
    // a failure.
    if (ClusterRunChains(PollReadingAbort) != 0) return kStaveLocationCancelled;
    progress(25);
    if (Cancelled()) return kStaveLocationCancelled;
    FindStavesWithLines(5);
    progress(50);
    if (Cancelled()) return kStaveLocationCancelled;
    TraceStaves(5);
    if (Cancelled()) return kStaveLocationCancelled;
    RefineStaves(5);
    progress(60);
    if (Cancelled()) return kStaveLocationCancelled;
    FindStavesWithLines(6);
    if (Cancelled()) return kStaveLocationCancelled;
    TraceStaves(6);
    if (Cancelled()) return kStaveLocationCancelled;
    RefineStaves(6);
    if (Cancelled()) return kStaveLocationCancelled;
    // The searches for fewer lines refuse runs near the 5- and 6-line staves
    // and take their spacing bounds from this early space.
    EarlySpace = DominantStaveSpace();
    SortAndMergeStaves();
    progress(65);
    if (Cancelled()) return kStaveLocationCancelled;
    // Runs after the merge above, so these searches start from sorted staves and a set EarlySpace.
    // The last entry stops at 90, which leaves the rest of the scale to the final check.
    for (const NarrowSearch& search : kNarrowSearches) {
        FindStavesWithLines(search.lineCount);
        if (Cancelled()) return kStaveLocationCancelled;
        TraceStaves(search.lineCount);
        if (Cancelled()) return kStaveLocationCancelled;
        RefineStaves(search.lineCount);
        progress(search.progressAfter);
        if (Cancelled()) return kStaveLocationCancelled;
    }
    // The token is held until the poll has passed, so an abort during the check is reported as
    // cancelled even if the check failed. Progress reaches 100 for a failed check too.
    EngineErrorToken checked = CheckStaves();
    if (Cancelled()) return kStaveLocationCancelled;
    progress(100);
    return checked ? kStaveLocationFailed : kStavesLocated;
}

// ---------------------------------------------------------------- page recognition

// The staves' slopes weighted by their widths; without any width the skew
// measured on the run chains stays.
static void SetPageSkewFromStaves() {
    // Wide staves count for more: slopes 10 and 40 on widths 1000 and 500 give (10000 + 20000) /
    // 1500 = 20. Doubles keep the products from overflowing 32 bits.
    double weighted = 0, total = 0;
    for (int32_t s = 0; s < StaveCount; s++) {
        double e = double(StaveModel[s].endColumn) - StaveModel[s].firstColumn;
        weighted += double(StaveModel[s].slope) * e;
        total += e;
    }
    if (total != 0) PageSkew = int32_t(std::round(weighted / total));
}

static void RelationFixedPoint() {
    int32_t deleteFlag = 1;
    // The flag is cleared before each sweep and set by a step that changes something, so the loop
    // ends with the first sweep that changes nothing. At least one sweep runs.
    do {
        AssociationChanged = 0;
        GraphForEachNode(RelationFixedPointStep, &deleteFlag);
    } while (AssociationChanged != 0);
}

static void RunBarlineStage() {
    DetectBarlines();
    bool changed;
    // Links and measures are worked out again after each drop, until measuring reports no change.
    // Scores are halved only after the loop; inside it they would be halved once per round.
    do {
        LinkBarlinesAcrossStaves();
        changed = MeasureBarlines();
        DropDeletedBarlines();
    } while (changed);
    HalveLinkedBarlineScores();
    RegisterBarlinePoints();
}

static void AddTextItemNodes() {
    for (int32_t i = 0; i < LyricLineCount(); i++)
        for (int32_t k = 0; k < LyricLineItemCount(i); k++) GraphAddNode(30, i * 1000 + k);
    for (int32_t i = 0; i < TextLineCount(); i++)
        for (int32_t k = 0; k < TextLineItemCount(i); k++) GraphAddNode(29, i * 1000 + k);
}

int32_t RecognisePage(float scale) {
    // Scales the stage values to the caller's share of the progress range and cuts off the
    // fraction: with scale 0.5, stage 37 is reported as 18.
    auto report = [scale](int32_t p) { ReportEngineProgress(int32_t(std::trunc(scale * float(p)))); };
    using Step = void (*)();
    report(30);
    SetPageSkewFromStaves();
    if (Cancelled()) return 1;
    MeasureStaveWidthTrend();
    if (Cancelled()) return 1;
    // The index holds the points of one page, so it must have been released before the next page
    // starts.
    if (PointIndexLookupBuilt()) RaiseEngineFatal("the point index was left over from another page");
    PointIndexInit();
    if (Cancelled()) return 1;
    DetectLedgerLines();
    if (Cancelled()) return 1;
    RunBarlineStage();
    if (Cancelled()) return 1;
    report(34);
    DetectNoteheads();
    if (Cancelled()) return 1;
    // Restored after the component search and merge, so the stages that follow read the bitmap as
    // it was here.
    SavePageBitmap();
    ResetPageComponents();
    FindPageComponents(5000, 500, 500);
    if (GetPageComponentCount() > 0) MergeEnclosedComponents(IsSmallOrThinComponent);
    RestorePageBitmap();
    report(37);
    if (Cancelled()) return 1;
    BuildTextLines(1, 1);
    if (Cancelled()) return 1;
    AddTextItemNodes();
    if (Cancelled()) return 1;
    FindWedgeMarks();
    // The first component set is kept until the text and wedge stages have run; the bracket search
    // below builds its own with other limits.
    ReleasePageComponents();
    if (Cancelled()) return 1;
    report(44);
    DetectThickStrokes();
    if (Cancelled()) return 1;
    report(58);
    DetectStemStrokes();
    report(74);
    if (Cancelled()) return 1;
    TraceCurves();
    if (Cancelled()) return 1;
    RunObjectAssociationPasses();
    RelationFixedPoint();
    if (Cancelled()) return 1;
    // This copy still has the stave lines. The relation passes and the second component search
    // work on the bitmap without them, and the restore then brings them back.
    SavePageBitmap();
    report(84);
    if (Cancelled()) return 1;
    RemoveStaveLines();
    if (Cancelled()) return 1;
    RunRelationPasses();
    if (Cancelled()) return 1;
    ResetPageComponents();
    FindPageComponents(1000, 900, 1600);
    if (Cancelled()) return 1;
    RestorePageBitmap();
    if (Cancelled()) return 1;
    ResetBracketLines();
    // The limit is tested again before each component, since a call may add a bracket line; the
    // remaining components are skipped once 200 are held.
    for (int32_t j = 0; j < GetPageComponentCount() && BracketLineCount() < kBracketLineLimit; j++)
        DetectBracketLine(j);
    report(90);
    if (Cancelled()) return 1;
    GroupSymbolCandidates();
    report(97);
    if (Cancelled()) return 1;
    static const Step kAssemblySteps[] = {RunSymbolAssociationPasses, AssembleKeySignatures};
    for (Step step : kAssemblySteps) {
        step();
        if (Cancelled()) return 1;
    }
    PruneGraphConflicts(1);
    if (Cancelled()) return 1;
    GraphForEachNode(RemoveImprobableNode, nullptr);
    // Settles the relations again after the sweep that removes nodes, before the final graph
    // passes read them.
    RelationFixedPoint();
    if (Cancelled()) return 1;
    RunGraphFinalPasses();
    if (Cancelled()) return 1;
    // The header comes first, then the page, and only then the output steps that fill the result.
    InitResultHeader();
    if (Cancelled()) return 1;
    AddResultPage(kUnknownImagePath);
    if (Cancelled()) return 1;
    AttachMarksToObjects();
    if (Cancelled()) return 1;
    static const Step kOutputSteps[] = {OutputSlurs,    OutputLyrics,       OutputTexts,
                                        OutputDynamics, OutputFlowControls, OutputFloatingSymbols};
    for (Step step : kOutputSteps) {
        step();
        if (Cancelled()) return 1;
    }
    report(100);
    return 0;
}

}  // namespace engine
