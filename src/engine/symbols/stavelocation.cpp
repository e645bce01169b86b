// stavelocation.cpp: the model rebuilt from the application's staves.
// After StavesFromApplication(): the model is complete (lines, space, extent,
// system, braces), DominantSpace and LargestSpace are set, the runs flagged.
#include "engine/symbols/stavelocation.h"

#include <algorithm>

#include "engine/core/fatal.h"
#include "engine/core/hooks.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"
#include "engine/symbols/braces.h"
#include "engine/symbols/staveextents.h"
#include "engine/symbols/stavecheck.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/staverefine.h"
#include "engine/symbols/staverunflags.h"
#include "engine/symbols/stavethickness.h"
#include "engine/symbols/stavetrace.h"

namespace engine {

// Puts the low byte first whatever the host's byte order, then narrows to 16 bits so the sign
// survives: bytes FE FF give -2, not 65534.
static int32_t Field16(const uint8_t* record, int32_t offset) {
    return int16_t(uint16_t(record[offset] | record[offset + 1] << 8));
}

// The run counter's poll: 0 once an abort is requested, 1 to carry on.
static int32_t PollAbortForRuns(int32_t) { return EngineAbortRequested() ? 0 : 1; }

// The line count the engine keeps: two lines get a middle one, three lines
// get one between each pair.
static int32_t ModelLineCount(int32_t given) { return given == 2 ? 3 : given == 3 ? 5 : given; }

// `profile` starts at this stave's own block of samples. LineThickness and ThicknessSpread must be
// set by now, since the record carries neither and both are copied from the page's values.
static void FillStaveFromRecord(int32_t slot, const uint8_t* record, const int16_t* profile) {
    const int32_t width = CurrentPage().width;
    const int32_t given = Field16(record, kAppStaveLinesOffset);
    StaveModelRecord* r = PrepareStaveRecord(slot, ModelLineCount(given), width);
    r->firstColumn = std::clamp(Field16(record, kAppStaveLeftOffset), 0, width);
    r->endColumn = std::clamp(Field16(record, kAppStaveRightOffset), 0, width);
    r->lineThickness = LineThickness;
    // The 512 adds half a pixel, in 1/1024 pixel units.
    r->thicknessTolerance = ThicknessSpread + 512;
    r->bracedToNext = 0;
    r->system = Field16(record, kAppStaveSystemOffset);
    // Tested after the clamping, so a stave wholly beside the page fails here too; it also keeps
    // `span`, a divisor below, above zero.
    if (r->endColumn <= r->firstColumn) RaiseEngineFatal("an application stave of no columns");
    const int32_t top = Field16(record, kAppStaveTopOffset);
    const int64_t span = r->endColumn - r->firstColumn;
    // Where the model has more lines than given, given line k goes to slot k x step.
    const int32_t step = given == 2 ? 2 : given == 3 ? 2 : 1;
    for (int32_t k = 0; k < given; k++) {
        const int16_t* samples = profile + int64_t(k) * kProfileSamples;
        for (int32_t x = r->firstColumn; x < r->endColumn; x++) {
            // Takes the sample at or before the column's place along the stave: with a span of
            // 2048, the column 3 from the left reads sample 1.
            int64_t s = int64_t(x - r->firstColumn) * kProfileSamples / span;
            if (s < 0 || s >= kProfileSamples) RaiseEngineFatal("a stave profile sample outside its line");
            // Whole pixels become 1/1024 pixels: sample 5 under top row 100 stores 107520.
            r->lineRows[k * step][x] = (samples[s] + top) * 1024;
        }
    }
    // The odd slots are the added lines, each the mean of its two neighbours, so the given lines
    // must be in place first. Three given lines fill slots 0, 2 and 4, leaving 1 and 3 for this
    // loop.
    for (int32_t k = 1; k < r->lineCount; k += 2) {
        if (step == 1) break;
        for (int32_t x = r->firstColumn; x < r->endColumn; x++)
            r->lineRows[k][x] = int32_t((int64_t(r->lineRows[k - 1][x]) + r->lineRows[k + 1][x]) / 2);
    }
    InterpolateLineGaps(slot);
}

int32_t LoadStavesFromRecords(const uint8_t* records, const int16_t* profiles, int32_t count) {
    // A zero thickness stands for runs not yet counted.
    if (LineThickness == 0) {
        if (CountVerticalRuns(PollAbortForRuns) != nullptr) return 1;
        ClusterRunChains(nullptr);
        StaveCount = 0;
    }
    while (StaveCount > 0) DropStaveRecord(StaveCount - 1);
    count = std::clamp(count, 0, kMaxStaves);
    for (int32_t i = 0; i < count; i++) {
        // Raised before the slot is filled, so a stave left half-built by a fatal error is still
        // within the count.
        StaveCount = i + 1;
        FillStaveFromRecord(i, records + int64_t(i) * kAppStaveRecordBytes,
                            profiles + int64_t(i) * kProfileLines * kProfileSamples);
    }
    StaveCount = count;
    return 0;
}

struct RefineStep {
    int32_t progressBefore;  // 0: none
    int32_t lineCount;
};
// Progress is reported ahead of each pass, so 90 shows while the last one runs.
static const RefineStep kRefineSteps[] = {
    {30, 5},
    {50, 6},
    {60, 4},
    {70, 3},
    {80, 2},
    {90, 1}
};

int32_t StavesFromApplication(const uint8_t* records, const int16_t* profiles, int32_t count) {
    if (LoadStavesFromRecords(records, profiles, count) != 0) return 1;
    for (const RefineStep& step : kRefineSteps) {
        ReportEngineProgress(step.progressBefore);
        RefineStaves(step.lineCount);
    }
    // Both spaces are measured after refinement, from the settled lines.
    DominantSpace = DominantStaveSpace();
    LargestSpace = MaxStaveSpace();
    DetectBraces();
    AlignSystemEnds();
    // Flagged last, once the lines and the systems' common ends are final.
    MarkRunsOnStaveLines();
    ReportEngineProgress(100);
    return 0;
}

}  // namespace engine
