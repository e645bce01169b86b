// stavemodel.h: the engine's table of the page's staves and its queries.
//
// Every detector measures against the staves: their lines along the page, their
// space, their extent and system. The stave finder (or the application's own
// staves) fills the table; the detectors, the assembly and the application read
// it through the queries below, which are fatal on any index outside the model.
//
// Rows are pixels counting downwards; lines are stored in 1/1024 pixel and the
// queries answer whole pixels (floored) unless said otherwise. Stave positions
// are half-space steps counting downwards: on a 5-line stave the lines are at
// -4, -2, 0, 2, 4, on every other stave at 0, 2, ..., 2 x (lines - 1).
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/core/fatal.h"
#include "engine/core/units.h"

namespace engine {

inline constexpr int32_t kMaxStaves = 390;
inline constexpr int32_t kMaxStaveLines = 6;

// One stave. The line and run arrays span the whole page width and belong to the
// record.
struct StaveModelRecord {
    int32_t lineCount;                  // 1 to 6
    int32_t* lineRows[kMaxStaveLines];  // per column: the line's centre row x1024; -1 unset
    int32_t* lineRuns[kMaxStaveLines];  // per column: top and end row of the matched run; -1 none
    int32_t slope;                      // of the smoothed centre line, rows per column x1024
    int32_t lineThickness;              // x1024
    int32_t thicknessTolerance;         // x1024, at least 512
    int32_t space;                      // between neighbouring lines, x1024
    int32_t firstColumn;
    int32_t endColumn;       // one past the last column
    int32_t system;          // 0 for the first, consecutive
    int32_t bracedToNext;    // 1 when a brace joins it to the next stave
    int32_t sparse;          // 1 when a line matched few runs in the last refinement
    int32_t matchedRuns;     // (column, line) pairs with a matched run
    int32_t fewestLineHits;  // over the lines, the fewest columns with ink on the line
    int32_t lineHits;        // the same counts summed
    int32_t quality;         // the stave check's score
    int32_t alignedStaves;   // other staves whose ends line up with this one
};

// Page-wide values, all 32-bit; lengths in 1/1024 pixel, skews in rows per
// column x1024.
extern StaveModelRecord StaveModel[kMaxStaves];
extern int32_t StaveCount;       // valid records
extern int32_t LineThickness;    // mean stave-line thickness
extern int32_t ThicknessSpread;  // its spread, at least 512
extern int32_t ChainSkew;        // skew measured on the run chains
extern int32_t PageSkew;         // skew used by the later stages
extern int32_t DominantSpace;    // the engine's unit of length
extern int32_t LargestSpace;     // largest space of any stave
extern int32_t EarlySpace;       // dominant space after the 5- and 6-line passes
// Hand-ruled staves are often short for their space (a page of a few bars
// ruled at a wide space): while set, the chains and the stave check keep
// staves about half as wide as engraved ones must be.
extern bool ShortStavesAllowed;

// Gives table slot `slot` a fresh record of `lineCount` lines over `pageWidth`
// columns: every line row and run entry -1, the other fields 0. Arrays a
// previous record left in the slot are freed first. Fatal on a slot outside the
// table, a line count outside 1..6, a width below 1, or no memory.
StaveModelRecord* PrepareStaveRecord(int32_t slot, int32_t lineCount, int32_t pageWidth);
// Frees stave `stave`'s arrays, moves the later records up one place, clears the
// freed last slot and lowers StaveCount.
void DropStaveRecord(int32_t stave);

int32_t StaveLineY(int32_t stave, int32_t line, int32_t column);
// The same row in 1/1024 pixel, for the stave finder's own measures.
int32_t StaveLineRowX1024(int32_t stave, int32_t line, int32_t column);
int32_t StaveLineCount(int32_t stave);
int32_t StaveSpace(int32_t stave);  // x1024

// Thresholds as percentages of a staff space in whole pixels: of the dominant
// space (possibly 0), and at least one pixel of the dominant space or of a
// stave's own space.
inline int32_t DominantPercentToPixels(int32_t percent) {
    return SpacePercentToPixels(percent, DominantSpace);
}
inline int32_t DominantSpacePixels(int32_t percent) {
    return SpacePercentAtLeastOnePixel(percent, DominantSpace);
}
inline int32_t StaveSpacePixels(int32_t percent, int32_t stave) {
    return SpacePercentAtLeastOnePixel(percent, StaveSpace(stave));
}
int32_t StaveFirstX(int32_t stave);
int32_t StaveEndX(int32_t stave);  // exclusive
int32_t StaveSystem(int32_t stave);
// The middle of the stave at the column: the mean of lines (n-1)/2 and n/2.
int32_t StaveMiddleY(int32_t stave, int32_t column);
// The last stave whose middle at the column lies above the row; -1 when none.
int32_t StaveAbove(int32_t row, int32_t column);
// The stave above or the one below, whichever middle is nearer (the lower on a
// tie); 0 when none lies above.
int32_t NearestStave(int32_t row, int32_t column);
int32_t StaveIndexInSystem(int32_t stave);
int32_t SystemStaveCount(int32_t system);
int32_t SystemStaveIndex(int32_t system, int32_t offset);

struct StavePosition {
    int32_t stave;
    int32_t step;       // half-space steps, downwards
    int32_t remainder;  // pixels from the step's row
};
StavePosition GetStavePosition(int32_t row, int32_t column, int32_t stave);
// The row of a step at the column in 1/1024 pixel, extrapolated beyond the
// outer lines.
int32_t StavePositionY(int32_t stave, int32_t step, int32_t column);

// StavePositionY of one stave and step at many columns, with the stave, the
// step's line or lines and the extrapolation resolved once: the notehead
// search asks for the rows under thousands of run ends a position.
class StaveStepRows {
public:
    StaveStepRows(int32_t stave, int32_t step);  // fatal as StavePositionY
    int32_t At(int32_t column) const {
        const int32_t c = std::max(std::min(column, endColumn_ - 1), firstColumn_);
        if (c < 0) RaiseEngineFatal("a stave without columns");
        if (!lower_) return int32_t(upper_[c] + offset_);
        return int32_t((int64_t{upper_[c]} + lower_[c]) / 2);
    }
    // The least and the most At gives at any column.
    void Range(int32_t* least, int32_t* most) const;

private:
    const int32_t* upper_;  // the step's line, or the upper of the two it lies between
    const int32_t* lower_;  // the lower of those two; null on a line or beyond the outer ones
    int64_t offset_;        // beyond the outer lines: the extrapolation
    int32_t firstColumn_, endColumn_;
};

struct StavePoint {
    int32_t row, column;
};
struct StaveCorners {
    StavePoint topFirst, bottomFirst, topEnd, bottomEnd;
};
// Stave k of the system: top and bottom line at the first column and at the end
// column.
StaveCorners GetStaveCorners(int32_t system, int32_t k);
// The system: top corners from its first stave, bottom ones from its last.
StaveCorners GetSystemCorners(int32_t system);

// Frees every record's arrays and clears the table; StaveCount, LineThickness,
// ThicknessSpread, ChainSkew and EarlySpace become 0 and ShortStavesAllowed
// false (DominantSpace, LargestSpace and PageSkew keep their values).
// Idempotent.
void ReleaseStaveModel();

}  // namespace engine
