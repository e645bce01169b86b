// stavemodel.cpp: the stave table, its page-wide values and its queries.
// After ReleaseStaveModel(): no record holds an array, StaveCount is 0.
#include "engine/symbols/stavemodel.h"

#include <cstdlib>

#include "engine/core/arena.h"
#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/symbols/columnscan.h"

namespace engine {

// Holds the page's staves in a fixed table and answers geometric questions about them.
// PrepareStaveRecord gives a slot its arrays but leaves StaveCount alone, so CheckStave accepts
// the index once the count has been raised past it. Most row queries go through StaveLineRowX1024,
// which pulls the column into the stave, while StaveStepRows reads the arrays directly. The system
// queries walk neighbouring records, so a system's staves must sit next to each other in the
// table.
StaveModelRecord StaveModel[kMaxStaves];
int32_t StaveCount;
int32_t LineThickness;
int32_t ThicknessSpread;
int32_t ChainSkew;
int32_t PageSkew;
int32_t DominantSpace;
int32_t LargestSpace;
int32_t EarlySpace;
bool ShortStavesAllowed;

static const int32_t kHalfSpacePct = 50;  // one position step
static const int32_t kFiveLineTopStep = -4;

// ---------------------------------------------------------------- records

static void FreeRecordArrays(StaveModelRecord* r) {
    // Goes over all six places whatever lineCount says, because PrepareStaveRecord allocates
    // arrays for all of them.
    for (int k = 0; k < kMaxStaveLines; k++) {
        ArenaFree(&r->lineRows[k]);
        ArenaFree(&r->lineRuns[k]);
    }
}

static int32_t* FilledArray(int64_t count) {
    int32_t* a = nullptr;
    if (!ArenaAlloc(&a, count * int64_t(sizeof(int32_t)))) RaiseEngineFatal("no memory for a stave");
    // Readers take a negative entry as unset; a zero would pass for row 0.
    for (int64_t i = 0; i < count; i++) a[i] = -1;
    return a;
}

StaveModelRecord* PrepareStaveRecord(int32_t slot, int32_t lineCount, int32_t pageWidth) {
    if (slot < 0 || slot >= kMaxStaves) RaiseEngineFatal("stave slot outside the table");
    if (lineCount < 1 || lineCount > kMaxStaveLines || pageWidth < 1)
        RaiseEngineFatal("a stave record of a bad shape");
    StaveModelRecord* r = &StaveModel[slot];
    // The old arrays must go before the record is cleared, since clearing wipes the record's
    // pointers to them.
    FreeRecordArrays(r);
    *r = {};
    r->lineCount = lineCount;
    for (int k = 0; k < kMaxStaveLines; k++) {
        r->lineRows[k] = FilledArray(pageWidth);
        r->lineRuns[k] = FilledArray(2 * int64_t(pageWidth));
    }
    return r;
}

static void CheckStave(int32_t stave) {
    if (stave < 0 || stave >= StaveCount) RaiseEngineFatal("stave index outside the model");
}

void DropStaveRecord(int32_t stave) {
    CheckStave(stave);
    FreeRecordArrays(&StaveModel[stave]);
    for (int32_t i = stave; i + 1 < StaveCount; i++) StaveModel[i] = StaveModel[i + 1];
    // After the shift this slot still holds the pointers copied to its neighbour, so it is cleared
    // without freeing; freeing here would take the arrays from the moved stave.
    StaveModel[StaveCount - 1] = {};
    StaveCount--;
}

// ---------------------------------------------------------------- lines

static int32_t ClampColumn(const StaveModelRecord& r, int32_t column) {
    // The end is applied before the start, so a stave with an empty extent answers its first
    // column. With columns 100 to 500, column 20 reads 100 and column 700 reads 499.
    if (column >= r.endColumn) column = r.endColumn - 1;
    if (column < r.firstColumn) column = r.firstColumn;
    return column;
}

// The line's row at the column in 1/1024 pixel, the column clamped into the stave.
int32_t StaveLineRowX1024(int32_t stave, int32_t line, int32_t column) {
    CheckStave(stave);
    const StaveModelRecord& r = StaveModel[stave];
    if (line < 0 || line >= r.lineCount) RaiseEngineFatal("stave line outside the stave");
    if (!r.lineRows[line]) RaiseEngineFatal("a stave without its line rows");
    column = ClampColumn(r, column);
    if (column < 0) RaiseEngineFatal("a stave without columns");
    return r.lineRows[line][column];
}

int32_t StaveLineY(int32_t stave, int32_t line, int32_t column) {
    // The shift floors, so an unset row of -1 stays -1, where a division by 1024 would turn it
    // into row 0.
    return StaveLineRowX1024(stave, line, column) >> 10;
}

int32_t StaveLineCount(int32_t stave) {
    CheckStave(stave);
    return StaveModel[stave].lineCount;
}

int32_t StaveSpace(int32_t stave) {
    CheckStave(stave);
    return StaveModel[stave].space;
}

int32_t StaveFirstX(int32_t stave) {
    CheckStave(stave);
    return StaveModel[stave].firstColumn;
}

int32_t StaveEndX(int32_t stave) {
    CheckStave(stave);
    return StaveModel[stave].endColumn;
}

int32_t StaveSystem(int32_t stave) {
    CheckStave(stave);
    return StaveModel[stave].system;
}

int32_t StaveMiddleY(int32_t stave, int32_t column) {
    int32_t n = StaveLineCount(stave);
    int64_t upper = StaveLineY(stave, (n - 1) / 2, column);
    int64_t lower = StaveLineY(stave, n / 2, column);
    return int32_t((upper + lower) / 2);
}

int32_t StaveAbove(int32_t row, int32_t column) {
    int32_t above = -1;
    // The scan keeps the last match, so the answer is the stave just above only while the table is
    // ordered down the page.
    for (int32_t s = 0; s < StaveCount; s++)
        if (StaveMiddleY(s, column) < row) above = s;
    return above;
}

int32_t NearestStave(int32_t row, int32_t column) {
    int32_t above = StaveAbove(row, column);
    if (above < 0) return 0;
    if (above == StaveCount - 1) return above;
    // The next stave's middle is not above the row, so neither distance is negative. Middles at
    // 100 and 200 with row 150 tie at 50, and the lower stave wins.
    int64_t up = int64_t(row) - StaveMiddleY(above, column);
    int64_t down = int64_t(StaveMiddleY(above + 1, column)) - row;
    return down <= up ? above + 1 : above;
}

// ---------------------------------------------------------------- systems

int32_t StaveIndexInSystem(int32_t stave) {
    CheckStave(stave);
    int32_t first = stave;
    while (first > 0 && StaveModel[first - 1].system == StaveModel[stave].system) first--;
    return stave - first;
}

static int32_t FirstStaveOfSystem(int32_t system) {
    for (int32_t s = 0; s < StaveCount; s++)
        if (StaveModel[s].system == system) return s;
    return -1;
}

int32_t SystemStaveCount(int32_t system) {
    int32_t first = FirstStaveOfSystem(system);
    if (first < 0) RaiseEngineFatal("no stave has the system");
    int32_t count = 0;
    while (first + count < StaveCount && StaveModel[first + count].system == system) count++;
    return count;
}

int32_t SystemStaveIndex(int32_t system, int32_t offset) {
    if (StaveCount == 0) return offset;
    int32_t first = FirstStaveOfSystem(system);
    // A system that no stave has is taken to start just past the table: with 6 staves, offset 1
    // gives 7. The offset itself is not checked.
    return (first < 0 ? StaveCount : first) + offset;
}

static StaveCorners CornersOf(int32_t top, int32_t bottom) {
    const StaveModelRecord& t = StaveModel[top];
    const StaveModelRecord& b = StaveModel[bottom];
    StaveCorners c;
    c.topFirst = {StaveLineY(top, 0, t.firstColumn), t.firstColumn};
    c.bottomFirst = {StaveLineY(bottom, b.lineCount - 1, b.firstColumn), b.firstColumn};
    // endColumn is one past the stave, so the row is read at the last column inside while the
    // point keeps the exclusive column.
    c.topEnd = {StaveLineY(top, 0, t.endColumn), t.endColumn};
    c.bottomEnd = {StaveLineY(bottom, b.lineCount - 1, b.endColumn), b.endColumn};
    return c;
}

StaveCorners GetStaveCorners(int32_t system, int32_t k) {
    int32_t count = SystemStaveCount(system);
    if (k < 0 || k >= count) RaiseEngineFatal("stave outside its system");
    int32_t stave = FirstStaveOfSystem(system) + k;
    return CornersOf(stave, stave);
}

StaveCorners GetSystemCorners(int32_t system) {
    int32_t count = SystemStaveCount(system);
    int32_t first = FirstStaveOfSystem(system);
    return CornersOf(first, first + count - 1);
}

// ---------------------------------------------------------------- positions

static int32_t TopStep(int32_t lineCount) { return lineCount == 5 ? kFiveLineTopStep : 0; }
// Two steps per line gap: five lines run from -4 to 4, four lines from 0 to 6, and a single line
// has both ends at 0.
static int32_t BottomStep(int32_t lineCount) { return TopStep(lineCount) + 2 * (lineCount - 1); }

// Rounds v / h half away from zero by adding or subtracting q = h / 2 first.
static int32_t RoundedSteps(int32_t v, int32_t h) {
    int32_t q = h / 2;
    return v >= 0 ? (v + q) / h : (v - q) / h;
}

StavePosition GetStavePosition(int32_t row, int32_t column, int32_t stave) {
    int32_t n = StaveLineCount(stave);
    int32_t h = SpacePercentToPixels(kHalfSpacePct, StaveSpace(stave));
    if (h < 1) h = 1;
    int32_t t = TopStep(n);
    int32_t top = StaveLineY(stave, 0, column);
    int32_t bottom = StaveLineY(stave, n - 1, column);
    int32_t base = 0, reference = 0;
    if (row < top) {
        base = t;
        reference = top;
    } else if (row >= bottom) {
        base = BottomStep(n);
        reference = bottom;
    } else {
        int32_t k = 0;
        while (k + 1 < n && !(StaveLineY(stave, k, column) <= row && row < StaveLineY(stave, k + 1, column)))
            k++;
        if (k + 1 >= n) RaiseEngineFatal("a row between no two stave lines");
        base = t + 2 * k;
        reference = StaveLineY(stave, k, column);
    }
    int32_t quotient = RoundedSteps(row - reference, h);
    return {stave, base + quotient, row - reference - h * quotient};
}

int32_t StavePositionY(int32_t stave, int32_t step, int32_t column) {
    int32_t n = StaveLineCount(stave);
    int64_t space = StaveSpace(stave);
    int32_t t = TopStep(n), b = BottomStep(n);
    // Half a space per step beyond the line: with space 10240 and the top line at 102400, step -6
    // is two steps above -4 and gives 92160, which is row 90.
    if (step < t) return int32_t(StaveLineRowX1024(stave, 0, column) - (int64_t(t) - step) * space / 2);
    if (step > b) return int32_t(StaveLineRowX1024(stave, n - 1, column) + (int64_t(step) - b) * space / 2);
    int32_t k = (step - t) / 2;
    int64_t row = StaveLineRowX1024(stave, k, column);
    if ((step - t) % 2 == 0) return int32_t(row);
    return int32_t((row + StaveLineRowX1024(stave, k + 1, column)) / 2);
}

// Keeps bare pointers into the stave's line rows and a copy of its extent. The object must not be
// used after those arrays are freed, and it does not see a later change of the extent.
StaveStepRows::StaveStepRows(int32_t stave, int32_t step) {
    const int32_t n = StaveLineCount(stave);
    const StaveModelRecord& r = StaveModel[stave];
    const int64_t space = r.space;
    const int32_t t = TopStep(n), b = BottomStep(n);
    int32_t line = 0;
    lower_ = nullptr;
    offset_ = 0;
    if (step < t) {
        offset_ = -((int64_t(t) - step) * space / 2);
    } else if (step > b) {
        line = n - 1;
        offset_ = (int64_t(step) - b) * space / 2;
    } else {
        line = (step - t) / 2;
        if ((step - t) % 2) {
            if (!r.lineRows[line + 1]) RaiseEngineFatal("a stave without its line rows");
            lower_ = r.lineRows[line + 1];
        }
    }
    if (!r.lineRows[line]) RaiseEngineFatal("a stave without its line rows");
    upper_ = r.lineRows[line];
    firstColumn_ = r.firstColumn;
    endColumn_ = r.endColumn;
}

void StaveStepRows::Range(int32_t* least, int32_t* most) const {
    *least = *most = At(firstColumn_);  // every column outside the stave reads an end column's row
    for (int32_t c = firstColumn_ + 1; c < endColumn_; c++) {
        const int32_t row = At(c);
        *least = std::min(*least, row);
        *most = std::max(*most, row);
    }
}

// ---------------------------------------------------------------- release

void ReleaseStaveModel() {
    ReleaseColumnScan();
    // Covers the whole table rather than StaveCount records, because PrepareStaveRecord can fill
    // slots at or past the count.
    for (StaveModelRecord& r : StaveModel) {
        FreeRecordArrays(&r);
        r = {};
    }
    StaveCount = 0;
    LineThickness = 0;
    ThicknessSpread = 0;
    ChainSkew = 0;
    EarlySpace = 0;
    ShortStavesAllowed = false;
}

}  // namespace engine
