// columnscan.h: column hits of stave patterns.
//
// A stave of n lines crosses every column it spans as n black runs of stave-line
// thickness, equally spaced. The scan finds such patterns column by column: a
// coarse pass over every 10th column learns which spacings occur on the page,
// then a fine pass over every column tries only those. The fine pass's hits
// become the items of a clustering run that chains them into stave segments.
#pragma once

#include <cstdint>

#include "engine/symbols/stavemodel.h"

namespace engine {

inline constexpr int32_t kSpacingBins = 70;  // spacings 4 .. 69 pixels are counted
inline constexpr int32_t kCoarseColumnStep = 10;

// One n-line pattern found in one column (21 32-bit words).
struct StaveColumnHit {
    int32_t lineCount;
    int32_t dropped;  // 1 once removed as a duplicate
    int32_t column;
    struct Line {
        int32_t top, end;  // the line's run; end exclusive
        int32_t missing;   // 1 when the line was not seen (0 as the scan makes them)
    } lines[kMaxStaveLines];
};
static_assert(sizeof(StaveColumnHit) == 84, "a column hit is 21 words");

// The mean line spacing of a hit in pixels (20 for one line).
double HitSpacing(const StaveColumnHit& hit);

// The scanning half of the search for staves of `lineCount` lines: begins a
// clustering run and adds one item (a StaveColumnHit copy owned by the run) per
// hit of the fine pass; returns their number. Needs the page, LineThickness and
// ThicknessSpread; patterns of 2 to 4 lines also need EarlySpace. Reads the
// columns through the page's run list, which it builds when there is none.
// Fatal for a line count outside 1..6.
int32_t ScanStaveColumns(int32_t lineCount);

// One column: the runs of line thickness (tmin <= height <= tmax) with black
// beside them in a neighbouring column (specks are never lines); in the coarse
// pass only votes for spacings, in the fine pass adds the surviving hits as
// clustering items.
void ColumnScan(int32_t column, int32_t pageHeight, int32_t tmin, int32_t tmax, int32_t lineCount,
                bool coarse);
// Tries every run of the scanned column as the top line of a pattern of spacing s.
void MatchLinePattern(int32_t column, int32_t spacing, int32_t lineCount, bool coarse);
// runs: lineCount (top, end) pairs. True when they form an acceptable pattern.
bool VerifyLinePattern(const int32_t (*runs)[2], int32_t column, int32_t lineCount, int32_t twiceSpacing);

struct StaveLineAt {
    int32_t stave, line;
};
// The stave and line of the model nearest a run, probing its centre (mode 0),
// end (1) or top (-1); any other mode is fatal.
StaveLineAt FindStaveLineAt(int32_t top, int32_t end, int32_t column, int32_t mode);
// The same answer with the line's row at the column (1/1024 pixel), for many
// runs against one model: the rows of the model's staves at a column are read
// once, so ForgetKnownStaveRows() must be called whenever the model may have
// changed since the last call.
struct KnownStaveLine {
    StaveLineAt at;
    int32_t rowX1024;
};
KnownStaveLine FindKnownStaveLine(int32_t top, int32_t end, int32_t column, int32_t mode);
void ForgetKnownStaveRows();

// What stave location examined on one page, for bounds that tests and tools
// check: the vertical runs given to the run chaining, every run tried as a
// pattern's top line, the pairs of hits compared for duplicates, the hits kept
// after de-duplication, the columns dropped as texture (too many hits to be
// staves) and the stave segments offered to the chaining.
struct StaveSearchWork {
    int64_t runsChained, patternTries, duplicateTests, columnHits, textureColumns, segments;
};
const StaveSearchWork& GetStaveSearchWork();
// LocateStaves calls it before its first search.
void ResetStaveSearchWork();
// Adds another stage's counts.
void CountStaveSearchWork(const StaveSearchWork& more);

// The spacing votes of the coarse pass (kSpacingBins counters).
const int32_t* SpacingHistogram();

// Frees the scan's buffers; idempotent. ReleaseStaveModel calls it.
void ReleaseColumnScan();

}  // namespace engine
