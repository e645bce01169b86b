// staverunflags.cpp: the three stave-line flags of every vertical run.
#include "engine/symbols/staverunflags.h"

#include <cstdint>

#include "engine/core/runs.h"
#include "engine/symbols/columnscan.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

// Flags vertical runs that lie on, start on or end on a stave line. MarkRunsOnStaveLines gets a
// band from BandAt for the run's centre, end and top in turn, and tests the run's edges against
// it.
struct LineBand {
    int64_t row;           // the line's centre x1024
    int64_t above, below;  // how far a run's top and end may lie from it, x1024
};

static LineBand BandAt(const VerticalRun& run, int32_t mode) {
    const KnownStaveLine line = FindKnownStaveLine(run.top, run.end, run.x, mode);
    const StaveModelRecord& r = StaveModel[line.at.stave];
    // Tolerance 512 and thickness 3072 give 1024 + 1536 = 2560, two and a half pixels.
    int64_t slack = 2 * int64_t(r.thicknessTolerance) + r.lineThickness / 2;
    return {line.rowX1024, slack, slack};
}

static bool TopOnLine(const VerticalRun& run, const LineBand& b) {
    int64_t t = int64_t(run.top) * 1024;
    // A negative row never matches. For a line at row 100 with slack 2560, tops at rows 98 to 101
    // pass.
    return b.row >= 0 && b.row - b.above <= t && t <= b.row + 1024;
}
static bool EndOnLine(const VerticalRun& run, const LineBand& b) {
    int64_t e = int64_t(run.end) * 1024;
    return b.row >= 0 && b.row - 1024 <= e && e <= b.row + b.below;
}

void MarkRunsOnStaveLines() {
    VerticalRun* runs = VerticalRunList();
    const int32_t count = VerticalRunCount();
    ForgetKnownStaveRows();
    for (int32_t i = 0; i < count; i++) {
        VerticalRun& run = runs[i];
        run.startsOnLine = run.endsOnLine = run.liesOnLine = 0;
        // The flags are already 0, and without staves there is no valid record for BandAt to read.
        if (StaveCount == 0) continue;
        LineBand centre = BandAt(run, 0);
        run.liesOnLine = TopOnLine(run, centre) && EndOnLine(run, centre) ? 1 : 0;
        run.endsOnLine = EndOnLine(run, BandAt(run, 1)) ? 1 : 0;
        run.startsOnLine = TopOnLine(run, BandAt(run, -1)) ? 1 : 0;
    }
}

}  // namespace engine
