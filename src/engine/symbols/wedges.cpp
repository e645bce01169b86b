// wedges.cpp: a size test, a column profile of vertical runs, and a test that
// two straight lines leave a common apex at the narrow end.
// After FindWedgeMarks(): the list holds one mark per wedge among the page
// components, in the components' order.
#include "engine/symbols/wedges.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/fixedmath.h"
#include "engine/core/units.h"
#include "engine/core/fatal.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

static const int32_t kLeastHeightPct = 100;  // of the dominant space
static const int32_t kMostHeightPct = 300;
static const int32_t kLeastWidthPct = 500;
static const int32_t kMostRunsPerColumn = 3;  // on average; more is texture, not two lines
// The line test: both expected lines must meet a run in 9 of every 10 columns.
static const int32_t kLineHitsNum = 9, kLineHitsDen = 5;
static const int32_t kLeastOpeningNum = 3, kLeastOpeningDen = 4;  // of the height

struct WedgeState {
    WedgeMark* marks;
    int32_t count, capacity;
};
static WedgeState gWedges;

// The runs of every column (the first four kept); false when the component has
// more than three runs per column on average.
static bool ScanComponentColumns(const PageComponent& c, std::vector<ComponentColumn>* columns) {
    columns->assign(size_t(c.width), ComponentColumn{});
    int64_t total = 0;
    for (int32_t x = 0; x < c.width; x++) {
        ComponentColumn& col = (*columns)[size_t(x)];
        for (int32_t y = 0; y < c.height;) {
            if (!ComponentPixel(c, y, x)) {
                y++;
                continue;
            }
            int32_t end = y + 1;
            while (end < c.height && ComponentPixel(c, end, x)) end++;
            if (col.runCount < kWedgeColumnRuns) {
                col.first[col.runCount] = y;
                col.end[col.runCount] = end;
                col.runCount++;
            }
            total++;
            y = end;
        }
    }
    return total <= int64_t{kMostRunsPerColumn} * c.width;
}

static int32_t ColumnExtent(const ComponentColumn& col) {
    return col.runCount == 0 ? 0 : col.end[col.runCount - 1] - col.first[0];
}

// Whether two straight lines run from a common apex at column 0 to the open end
// at the right, on a profile that opens to the right.
static bool CheckWedgeLines(const std::vector<ComponentColumn>& columns, int32_t height) {
    const int32_t width = int32_t(columns.size());
    int64_t middles = 0, runs = 0;
    for (int32_t x = 0; x < width / 8 + 1 && x < width; x++)
        for (int32_t k = 0; k < columns[size_t(x)].runCount; k++) {
            middles += columns[size_t(x)].first[k] + columns[size_t(x)].end[k];
            runs++;
        }
    if (runs == 0) return false;
    const int64_t apex = RoundDiv(middles, 2 * runs);

    // The two lines' offsets from the apex at the open end, from the columns of
    // the last eighth that show both lines, each pulled a little towards a
    // default (on the apex above, at the bottom below) when few columns do.
    int64_t upperSum = 1, lowerSum = height - 1, both = 0;
    for (int32_t x = width * 7 / 8; x < width; x++) {
        const ComponentColumn& col = columns[size_t(x)];
        if (col.runCount != 2) continue;
        upperSum += col.first[0] + col.end[0] - 2 * apex;
        lowerSum += col.first[1] + col.end[1] - 2 * apex;
        both++;
    }
    const int64_t upper = RoundDiv(16 * upperSum, 15 * (1 + 2 * both));
    const int64_t lower = RoundDiv(16 * lowerSum, 15 * (1 + 2 * both));
    if (lower - upper < int64_t{height} * kLeastOpeningNum / kLeastOpeningDen) return false;

    int64_t hits = 0;
    for (int32_t x = 0; x < width; x++) {
        const ComponentColumn& col = columns[size_t(x)];
        const int64_t expected[2] = {apex + RoundDiv(upper * x, width), apex + RoundDiv(lower * x, width)};
        for (int64_t row : expected)
            for (int32_t k = 0; k < col.runCount; k++)
                if (col.first[k] - 1 <= row && row <= col.end[k] + 1) hits++;
    }
    return hits > int64_t{width} * kLineHitsNum / kLineHitsDen;
}

int32_t ComponentWedgeDirection(const PageComponent& c) {
    if (!c.pixels || c.width < 1 || c.height < 1) return 0;
    auto pixels = [](int32_t pct) { return std::max(1, SpacePercentToPixels(pct, DominantSpace)); };
    if (c.height < pixels(kLeastHeightPct) || c.height > pixels(kMostHeightPct) ||
        c.width < pixels(kLeastWidthPct))
        return 0;
    std::vector<ComponentColumn> columns;
    if (!ScanComponentColumns(c, &columns)) return 0;

    // The ink's weight lies towards the open end.
    int64_t extents = 0, moments = 0;
    for (int32_t x = 0; x < c.width; x++) {
        extents += ColumnExtent(columns[size_t(x)]);
        moments += int64_t(x) * ColumnExtent(columns[size_t(x)]);
    }
    if (extents == 0) return 0;
    const bool opensLeft = RoundDiv(moments, extents) < c.width / 2;
    if (opensLeft) std::reverse(columns.begin(), columns.end());
    if (!CheckWedgeLines(columns, c.height)) return 0;
    return opensLeft ? -1 : 1;
}

// ---------------------------------------------------------------- the list

static void AppendWedge(const WedgeMark& mark) {
    WedgeState& s = gWedges;
    if (s.count == s.capacity) {
        int32_t grown = int32_t(GrownTableCount(s.capacity, kWedgeListStep));
        int ok = s.marks ? ArenaResizeArray(&s.marks, sizeof(WedgeMark), s.capacity, grown)
                         : ArenaAllocZeroed(&s.marks, int64_t(grown) * int64_t(sizeof(WedgeMark)));
        if (!ok) RaiseEngineFatal("no memory for the wedge marks");
        s.capacity = grown;
    }
    s.marks[s.count++] = mark;
}

void FindWedgeMarks() {
    gWedges.count = 0;
    for (int32_t i = 0; i < GetPageComponentCount(); i++) {
        const PageComponent c = GetPageComponent(i);
        int32_t direction = ComponentWedgeDirection(c);
        if (direction != 0)
            AppendWedge({direction > 0 ? 1 : 0, c.top, c.top + c.height, c.left, c.left + c.width});
    }
}

int32_t WedgeMarkCount() { return gWedges.count; }

const WedgeMark& WedgeMarkAt(int32_t index) {
    if (index < 0 || index >= gWedges.count) RaiseEngineFatal("a wedge mark outside the list");
    return gWedges.marks[index];
}

void ReleaseWedgeMarks() {
    ArenaFree(&gWedges.marks);
    gWedges = {};
}

}  // namespace engine
