// stagedrivers.cpp: the fixed order of the stave location and page recognition
// stages, with their progress values and cancel polls.
#include "engine/pipeline/stagedrivers.h"

#include <chrono>
#include <cmath>

#include "engine/assembly/barassembly.h"
#include "engine/assembly/associationpasses.h"
#include "engine/assembly/conflictpruning.h"
#include "engine/assembly/graph.h"
#include "engine/assembly/keysignatures.h"
#include "engine/assembly/pointindex.h"
#include "engine/assembly/relationpasses.h"
#include "engine/assembly/resultbuild.h"
#include "engine/assembly/symboloutput.h"
#include "engine/assembly/textoutput.h"
#include "engine/core/fatal.h"
#include "engine/core/hooks.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"
#include "engine/assembly/reexamination.h"
#include "engine/assembly/symbolsubsets.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavecheck.h"
#include "engine/symbols/stavechains.h"
#include "engine/symbols/stavelineremoval.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/staverefine.h"
#include "engine/symbols/columnscan.h"
#include "engine/symbols/stavethickness.h"
#include "engine/symbols/stavetrace.h"
#include "engine/symbols/stavewidth.h"
#include "engine/symbols/stemdetection.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/text/textlinefinding.h"
#include "engine/text/textlines.h"
#include "engine/symbols/thincurves.h"
#include "engine/symbols/wedges.h"
#include "engine/text/bracketlines.h"
#include "engine/text/pagecomponents.h"

namespace engine {

// The argument is ignored. The sense is inverted: 0 means stop and 1 means carry on, so Cancelled
// tests for 0.
int32_t PollReadingAbort(int32_t) { return EngineAbortRequested() ? 0 : 1; }
static bool Cancelled() { return PollReadingAbort(1) == 0; }

// ---------------------------------------------------------------- stave location

// The searches for fewer lines, each followed by its progress value.
struct NarrowSearch {
    int32_t lineCount;
    int32_t progressAfter;
};
// The line counts fall from 4 to 1. The progress values continue from the 65 reported before the
// loop and leave the rest up to 100 to CheckStaves.
static const NarrowSearch kNarrowSearches[] = {
    {4, 65},
    {3, 70},
    {2, 75},
    {1, 90}
};

// Each line count goes through the same three steps: find, trace, refine. The 5- and 6-line staves
// come first because the narrower searches depend on them. A cancel is polled between steps, and
// an early return leaves the work done so far in place.
int32_t LocateStaves(ProgressFn progress) {
    progress(0);
    ResetStaveSearchWork();
    // A non-null result ends the search as failed before the next cancel poll is reached.
    if (CountVerticalRuns(PollReadingAbort) != nullptr) return kStaveLocationFailed;
    if (PageRunsAreTexture()) return kStaveLocationFailed;
    if (Cancelled()) return kStaveLocationCancelled;
    progress(10);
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
    for (const NarrowSearch& search : kNarrowSearches) {
        FindStavesWithLines(search.lineCount);
        if (Cancelled()) return kStaveLocationCancelled;
        TraceStaves(search.lineCount);
        if (Cancelled()) return kStaveLocationCancelled;
        RefineStaves(search.lineCount);
        progress(search.progressAfter);
        if (Cancelled()) return kStaveLocationCancelled;
    }
    // The verdict is held until after the poll, so a cancel during the check is reported as
    // cancelled even when the check failed. Progress reaches 100 in the failed case too.
    EngineErrorToken checked = CheckStaves();
    if (Cancelled()) return kStaveLocationCancelled;
    progress(100);
    return checked ? kStaveLocationFailed : kStavesLocated;
}

// ---------------------------------------------------------------- page recognition

// The size limits of the two page-component passes: the first, on the whole
// page, gathers text and hairpins; the second, without the stave lines, the
// bracket lines.
struct ComponentLimits {
    int32_t width, height, runs;
};
static constexpr ComponentLimits kTextComponentLimits = {5000, 500, 500};
static constexpr ComponentLimits kBracketComponentLimits = {1000, 900, 1600};
static const int32_t kDeleteDiscarded = 1;  // the graph passes delete the objects they discard
static const char kUnknownImagePath[] = "unknown";

// The staves' slopes weighted by their widths; without any width the skew
// measured on the run chains stays.
static void SetPageSkewFromStaves() {
    // Wide staves count for more: slope 10 over 1000 columns and slope 20 over 3000 give 70000 /
    // 4000 = 17.5, which rounds to 18.
    double weighted = 0, total = 0;
    for (int32_t s = 0; s < StaveCount; s++) {
        double e = double(StaveModel[s].endColumn) - StaveModel[s].firstColumn;
        weighted += double(StaveModel[s].slope) * e;
        total += e;
    }
    if (total != 0) PageSkew = int32_t(std::round(weighted / total));
}

// The index must start empty for each page, because its entries refer to object numbers that are
// valid for one page only. A leftover index is fatal and is not silently reused.
static void StartPointIndex() {
    if (PointIndexLookupBuilt()) RaiseEngineFatal("the point index was left over from another page");
    PointIndexInit();
}

// MeasureBarlines judges only unlinked bars, so the links must be fresh before it runs. Dropping
// entries renumbers the table, hence the relinking in the next round. Each repeat has removed at
// least one bar, so the loop ends. Scores are halved once, after the loop, and the points are
// registered last, when the indices are final.
static void RunBarlineStage() {
    DetectBarlines();
    bool changed;
    do {
        LinkBarlinesAcrossStaves();
        changed = MeasureBarlines();
        DropDeletedBarlines();
    } while (changed);
    HalveLinkedBarlineScores();
    RegisterBarlinePoints();
}

// The reset comes first so that the bracket pass does not mix its components with those of the
// text pass.
static void FindPageComponentsWithin(const ComponentLimits& limits) {
    ResetPageComponents();
    FindPageComponents(limits.width, limits.height, limits.runs);
}

// The finder erases what it visits, so the page is saved and restored around
// the pass, with no cancel poll in between.
static void FindTextComponents() {
    SavePageBitmap();
    FindPageComponentsWithin(kTextComponentLimits);
    if (GetPageComponentCount() > 0) MergeEnclosedComponents(IsSmallOrThinComponent);
    RestorePageBitmap();
}

static void ReadTextLines() { BuildTextLines(/*lyricsWanted=*/1, /*textsWanted=*/1); }

// Each lyric and text item becomes one graph node, whose index packs the line number and the item
// number together.
static void AddTextItemNodes() {
    for (int32_t i = 0; i < GetLyricLineCount(); i++)
        for (int32_t k = 0; k < GetLyricLineItemCount(i); k++)
            GraphAddNode(kLyricItemKind, MakeLineItemIndex(i, k));
    for (int32_t i = 0; i < GetTextLineCount(); i++)
        for (int32_t k = 0; k < GetTextLineItemCount(i); k++)
            GraphAddNode(kTextItemKind, MakeLineItemIndex(i, k));
}

// The wedges are read from the text pass's components, so those are released only afterwards.
static void FindWedgesInTextComponents() {
    FindWedgeMarks();
    ReleasePageComponents();
}

static void RelationFixedPoint() { RunRelationFixedPoint(kDeleteDiscarded); }

static void AssociateObjects() {
    RunObjectAssociationPasses();
    RelationFixedPoint();
}

static void FindBracketComponents() { FindPageComponentsWithin(kBracketComponentLimits); }

// Components beyond the point where the bracket-line table is full are not looked at.
static void DetectBracketLines() {
    ResetBracketLines();
    for (int32_t j = 0; j < GetPageComponentCount() && GetBracketLineCount() < kBracketLineLimit; j++)
        DetectBracketLine(GetPageComponent(j));
}

static void PruneConflicts() { PruneGraphConflicts(kDeleteDiscarded); }

// Removing nodes can change what holds for the nodes that remain, so the relations are settled
// again afterwards.
static void RemoveImprobableNodes() {
    GraphForEachNode(RemoveImprobableNode, nullptr);
    RelationFixedPoint();
}

static void AddUnknownResultPage() { AddResultPage(kUnknownImagePath); }

// While this is null, RecognisePage makes no timer call.
static PageStageTimer gStageTimer = nullptr;

void SetPageStageTimer(PageStageTimer timer) { gStageTimer = timer; }

// One stage of the page: the progress reported as it starts and once it is
// done (0: none), then the cancel poll. From SavePageBitmap to
// RestorePageBitmap the page is saved: a cancel there leaves the saved copy to
// EngineRelease.
struct PageStage {
    int32_t progressAtStart;
    void (*run)();
    int32_t progressWhenDone;
    const char* name;
};
// The function's own name becomes the stage name handed to the timer, so renaming a stage function
// changes what the timer reports.
#define STAGE(progressAtStart, run, progressWhenDone) \
    { progressAtStart, run, progressWhenDone, #run }
// The order carries dependencies. The point index starts before the bar lines register their
// points, and text lines are read before their items become nodes. The page is saved before the
// stave lines are removed, and bracket components are collected on that stripped page before it is
// restored. The result header and page come before the output stages. A stage added between the
// save and the restore sees the altered page.
static const PageStage kPageStages[] = {
    STAGE(30, SetPageSkewFromStaves, 0),
    STAGE(0, MeasureStaveWidthTrend, 0),
    STAGE(0, StartPointIndex, 0),
    STAGE(0, DetectLedgerLines, 0),
    STAGE(0, RunBarlineStage, 0),
    STAGE(34, DetectNoteheads, 0),
    STAGE(0, FindTextComponents, 37),
    STAGE(0, ReadTextLines, 0),
    STAGE(0, AddTextItemNodes, 0),
    STAGE(0, FindWedgesInTextComponents, 0),
    STAGE(44, DetectThickStrokes, 0),
    STAGE(58, DetectStemStrokes, 74),
    STAGE(0, TraceCurves, 0),
    STAGE(0, AssociateObjects, 0),
    STAGE(0, SavePageBitmap, 84),
    STAGE(0, RemoveStaveLines, 0),
    STAGE(0, RunRelationPasses, 0),
    STAGE(0, FindBracketComponents, 0),
    STAGE(0, RestorePageBitmap, 0),
    STAGE(0, DetectBracketLines, 90),
    STAGE(0, GroupSymbolCandidates, 97),
    STAGE(0, RunSymbolAssociationPasses, 0),
    STAGE(0, AssembleKeySignatures, 0),
    STAGE(0, PruneConflicts, 0),
    STAGE(0, RemoveImprobableNodes, 0),
    STAGE(0, RunGraphFinalPasses, 0),
    STAGE(0, InitResultHeader, 0),
    STAGE(0, AddUnknownResultPage, 0),
    STAGE(0, AttachMarksToObjects, 0),
    STAGE(0, OutputSlurs, 0),
    STAGE(0, OutputLyrics, 0),
    STAGE(0, OutputTexts, 0),
    STAGE(0, OutputDynamics, 0),
    STAGE(0, OutputFlowControls, 0),
    STAGE(0, OutputFloatingSymbols, 0),
};
#undef STAGE

// Runs the table from top to bottom. Nothing is undone on a cancel; the stages already run keep
// their results until EngineRelease.
int32_t RecognisePage(float scale) {
    // Truncation keeps the value from running ahead: with scale 0.8, stage value 37 gives 29.6 and
    // reports 29.
    auto report = [scale](int32_t p) { ReportEngineProgress(int32_t(std::trunc(scale * float(p)))); };
    for (const PageStage& stage : kPageStages) {
        if (stage.progressAtStart) report(stage.progressAtStart);
        // The clock starts after the opening progress report and stops before the closing one, so
        // the time covers the stage alone.
        auto start = std::chrono::steady_clock::now();
        stage.run();
        if (gStageTimer)
            gStageTimer(
                stage.name,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (stage.progressWhenDone) report(stage.progressWhenDone);
        // The poll follows the last stage as well, so a late cancel returns 1 and the final 100 is
        // not reported.
        if (Cancelled()) return 1;
    }
    report(100);
    return 0;
}

}  // namespace engine
