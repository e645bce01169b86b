// rowsegments.cpp: the ink segments of a stave's rows, where the classifier
// scan looks for symbols.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "reading/core/bigsymbols.h"
#include "reading/core/staves.h"

namespace {

// Scans a stave column by column and collects, for every other row, the stretches of x where that
// row's band holds ink. FindRowSegments samples each column and calls a band occupied or empty;
// SegmentScan feeds that verdict to one small state machine per row, which bridges narrow gaps,
// drops long unbroken runs and steps over short dark blots. Columns must come from left to right
// and rows from top to bottom, as a blot in one row also changes the state of its neighbours. Once
// the scan is over, FindInkExtent measures the ink height of the segments kept.
enum RowState { kIdle, kInSegment, kInGap, kSteppingOver };

// One row's progress. start is where the whole segment began and runStart where its latest
// unbroken run did; they differ once a gap has been bridged. endBeforeGap is the last ink before
// the latest bridged gap, kept so that the segment can be cut back to it.
struct RowWalk {
    RowState state = kIdle;
    int start = 0, runStart = 0, lastInk = 0, lastEmpty = 0, endBeforeGap = 0, resume = 0;
    bool bridged = false, dark = false;
};

struct SegmentScan {
    const BitPlane& page;
    const StaveRecord* staves;
    int staveCount, stave, firstRow, lastRow, u;
    double h;
    RowSegments* out;
    RowWalk walk[kMaxSymbolRows];

    void Keep(int row, int start, int end) {
        int& n = out->count[row];
        // Segments beyond the row's capacity are dropped, so the leftmost ones are those that
        // stay.
        if (n < kMaxRowSegments) out->segments[row][n++] = {start, end, 0, 0};
    }
    void KeepOpen(int row) {
        const RowWalk& w = walk[row];
        // An unbridged run reaches the gap state only when shorter than 8 half spaces, so this
        // test can reject only a run still open when the scan ends.
        if (w.lastInk - w.start < 8 * h || w.bridged) Keep(row, w.start, w.lastInk);
    }
    void Start(int row, int x, bool dark) {
        RowWalk& w = walk[row];
        w = RowWalk{};
        w.state = kInSegment;
        w.start = w.runStart = w.lastInk = x;
        w.dark = dark;
    }
    // Called for the rows beside a blot. A bridged segment open there is saved first; an unbridged
    // one is given up.
    void StepOver(int row, int resume) {
        RowWalk& w = walk[row];
        if ((w.state == kInSegment || w.state == kInGap) && w.bridged) Keep(row, w.start, w.lastInk);
        w.state = kSteppingOver;
        w.resume = resume;
    }
    void Occupied(int row, int x, bool dark);
    void Empty(int row, int x);
};

void SegmentScan::Occupied(int row, int x, bool dark) {
    RowWalk& w = walk[row];
    switch (w.state) {
    case kIdle: Start(row, x, dark); break;
    case kInSegment:
        w.lastInk = x;
        w.dark = w.dark || dark;
        break;
    case kInGap:
        // A gap under 2 half spaces joins the ink on both sides: start stays, but the run is
        // measured anew from x, so the length limit applies to unbroken ink and not to the whole
        // segment.
        if (w.lastEmpty - w.lastInk < 2 * h) {
            w.endBeforeGap = w.lastInk;
            w.runStart = w.lastInk = x;
            w.bridged = true;
            w.dark = w.dark || dark;
            w.state = kInSegment;
        } else {
            KeepOpen(row);
            Start(row, x, dark);
        }
        break;
    case kSteppingOver:
        // Ink before resume is ignored, and the column that reaches it only returns the row to
        // idle; a segment can start at the next occupied column.
        if (x >= w.resume) w.state = kIdle;
        break;
    }
}

void SegmentScan::Empty(int row, int x) {
    RowWalk& w = walk[row];
    switch (w.state) {
    case kIdle: break;
    case kInSegment:
        // The latest run is too long to be a symbol's ink and is dropped, but what came before the
        // bridged gap is kept. With h = 10, ink at 100 to 130 and then 145 to 230 keeps 100 to
        // 130, since the second run's 85 is at least 80.
        if (w.lastInk - w.runStart >= 8 * h) {
            if (w.bridged) Keep(row, w.start, w.endBeforeGap);
            w.state = kIdle;
        } else if (w.lastInk - w.start < 2 * u && w.dark) {
            // A short dark blot (a dot, a stem's cut): step over it here and
            // one space above and below.
            int resume = x + int(3 * h);
            w.state = kSteppingOver;
            w.resume = resume;
            // Steps of 2 stay on walked rows. The row above has already been judged at this
            // column, but the row below is judged next, and if it is empty here its stepping over
            // ends at once.
            if (row >= 2 && row - 2 >= firstRow) StepOver(row - 2, resume);
            if (row <= 10 && row + 2 <= lastRow) StepOver(row + 2, resume);
        } else {
            w.state = kInGap;
            w.lastEmpty = x;
        }
        break;
    case kInGap: w.lastEmpty = x; break;
    // An empty column ends the stepping over even before resume is reached.
    case kSteppingOver: w.state = kIdle; break;
    }
}

int ClampY(const BitPlane& page, int y) { return std::clamp(y, 0, page.height - 1); }

// The rows of a column's stave lines, top first (the lines' steps 4, 6, 8...),
// worked out once a column: the samples test them at every row.
struct ColumnLines {
    static const int kKept = 8;  // more than any stave the scan reads has
    const SegmentScan& s;
    int x, count, y[kKept];

    ColumnLines(const SegmentScan& scan, int column)
        : s(scan), x(column), count(scan.staves[scan.stave].lineCount) {
        for (int k = 0; k < count && k < kKept; k++) y[k] = LineY(k);
    }
    int LineY(int k) const { return StaveStepToY(s.staves, s.staveCount, s.stave, x, 4 + 2 * k); }
    int operator[](int k) const { return k < kKept ? y[k] : LineY(k); }
};

// Moves a sample within `reach` of a stave line to `reach` below it.
int AwayFromLines(const ColumnLines& lines, int y, int reach) {
    for (int k = 0; k < lines.count; k++) {
        int line = lines[k];
        // The first line within reach wins, and both edges count: for a line at 100 and reach 6,
        // samples 94 to 106 all become 106, and 107 stays.
        if (y >= line - reach && y <= line + reach) return line + reach;
    }
    return y;
}

// Ink top and bottom of a segment between its row's band, skipping the rows
// near the band's middle line.
void FindInkExtent(const SegmentScan& s, int row, RowSegment& g) {
    int mid = (g.start + g.end) / 2;
    int rowY = StaveStepToY(s.staves, s.staveCount, s.stave, mid, row);
    // The search keeps 2 line units inside the band so that stave lines at its edges are not taken
    // for ink. With the band at 200 to 240 and u = 2 it covers 204 to 236, less 216 to 224 around
    // the middle.
    int top = std::min(rowY + 2 * s.u, s.page.height - 1);
    int bottom = std::max(StaveStepToY(s.staves, s.staveCount, s.stave, mid, row + 4) - 2 * s.u, 0);
    int middle = (StaveStepToY(s.staves, s.staveCount, s.stave, mid, row) +
                  StaveStepToY(s.staves, s.staveCount, s.stave, mid, row + 4)) /
                 2;
    int left = std::max(g.start, 0), right = std::min(g.end, s.page.width - 1);
    auto inkRow = [&](int y) {
        if (y >= middle - 2 * s.u && y <= middle + 2 * s.u) return false;
        for (int x = left; x <= right; x++)
            if (s.page.Black(x, y)) return true;
        return false;
    };
    g.inkTop = g.inkBottom = 0;
    int t = top, b = bottom;
    while (t <= bottom && !inkRow(t)) t++;
    while (b >= top && !inkRow(b)) b--;
    // No ink, or a band too thin to search, leaves both values 0. Otherwise they are offsets from
    // the row's own y, not page positions.
    if (t > b) return;
    g.inkTop = t - rowY;
    g.inkBottom = b - rowY;
}

}  // namespace

void FindRowSegments(const BitPlane& page, int firstX, int lastX, const StaveRecord* staves, int staveCount,
                     int stave, double halfSpace, RowSegments* out) {
    // Rows that are not walked must read as having no segments.
    std::memset(out->count, 0, sizeof out->count);
    int firstRow, lastRow;
    BigSymbolRowRange(staves[stave], &firstRow, &lastRow);
    lastRow = std::min(lastRow, kMaxSymbolRows - 1);
    SetStaveDrawingUnits(staves, stave);
    // Both units are read after SetStaveDrawingUnits, which sets them for this stave, and are kept
    // at 1 or more because the loops below advance by them.
    int u = std::max(StaveLineUnit, 1), step = std::max(StaveHalfUnit, 1);
    SegmentScan s{page, staves, staveCount, stave, firstRow, lastRow, u, halfSpace, out, {}};
    firstX = std::max(firstX, 0);
    lastX = std::min(lastX, page.width - 1);
    // Only every other row from the first is walked (a band reaches from its
    // row four steps down), so only those rows' bands are measured.
    std::vector<uint32_t> bandsOfRow;
    for (int x = firstX; x <= lastX; x += step) {
        int black[kMaxSymbolRows] = {}, total[kMaxSymbolRows] = {};
        bool touched[kMaxSymbolRows] = {};
        int bandTop[kMaxSymbolRows + 5];
        // Goes 4 rows past the last one, since a band ends where the row 4 steps on begins; the 5
        // extra entries leave room for that.
        for (int r = firstRow; r <= lastRow + 4 && r < kMaxSymbolRows + 5; r += 2)
            bandTop[r] = StaveStepToY(staves, staveCount, stave, x, r);
        const ColumnLines lines(s, x);
        int yTop = ClampY(page, bandTop[firstRow]);
        int yBottom = ClampY(page, StaveStepToY(staves, staveCount, stave, x, lastRow + 4));
        // Which bands hold each page row (bit (r - firstRow) / 2 for row r's
        // band), so that a sample finds its bands in one look instead of
        // asking every band.
        int lowest = INT32_MAX, highest = INT32_MIN;
        for (int r = firstRow; r <= lastRow; r += 2)
            if (bandTop[r] < bandTop[r + 4]) {
                lowest = std::min(lowest, bandTop[r]);
                highest = std::max(highest, bandTop[r + 4]);
            }
        if (lowest < highest) {
            bandsOfRow.assign(size_t(highest - lowest), 0);
            // With firstRow 2, row 6 has bit 2. The bands are 4 steps high but start every 2, so
            // one page row can carry two bits. A mask holds 32 walked rows, which limits how far
            // kMaxSymbolRows can grow.
            for (int r = firstRow; r <= lastRow; r += 2)
                for (int v = bandTop[r]; v < bandTop[r + 4]; v++)
                    bandsOfRow[size_t(v - lowest)] |= uint32_t(1) << ((r - firstRow) / 2);
        }
        auto bandsAt = [&](int v) {
            return v >= lowest && v < highest ? bandsOfRow[size_t(v - lowest)] : uint32_t(0);
        };
        uint32_t touchedBands = 0;
        // Each height gives two samples, moved 2 and 3 units off any stave line nearby. The
        // farther one is counted for the share of black; the nearer one only marks its bands as
        // touched.
        for (int y = yTop; y <= yBottom; y += u) {
            int first = ClampY(page, AwayFromLines(lines, y, 2 * u));
            int second = ClampY(page, AwayFromLines(lines, y, 3 * u));
            bool firstBlack = page.Black(x, first), secondBlack = page.Black(x, second);
            // Takes the lowest set bit as a row and then clears it, so the loop runs once per band
            // that holds the sample.
            for (uint32_t bands = bandsAt(second); bands; bands &= bands - 1) {
                const int r = firstRow + 2 * std::countr_zero(bands);
                total[r]++;
                black[r] += secondBlack;
            }
            if (firstBlack) touchedBands |= bandsAt(first);
        }
        for (uint32_t bands = touchedBands; bands; bands &= bands - 1)
            touched[firstRow + 2 * std::countr_zero(bands)] = true;
        for (int r = firstRow; r <= lastRow; r += 2) {
            int share = total[r] ? black[r] * 100 / total[r] : 0;
            // A single black near sample is enough to occupy the band, as is a quarter of the far
            // ones: 3 black of 12 is 25, occupied but not dark, while 8 of 12 is 66 and dark.
            bool occupied = share >= 25 || touched[r];
            if (occupied)
                s.Occupied(r, x, share > 60);
            else
                s.Empty(r, x);
        }
    }
    for (int r = firstRow; r <= lastRow; r += 2) {
        // Ink that reaches the last column has met no closing gap, so it is closed here, before
        // the extents are measured from the final ends.
        if (s.walk[r].state == kInSegment || s.walk[r].state == kInGap) s.KeepOpen(r);
        for (int i = 0; i < out->count[r]; i++) FindInkExtent(s, r, out->segments[r][i]);
    }
}
