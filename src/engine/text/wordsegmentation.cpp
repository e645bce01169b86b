// wordsegmentation.cpp: word grouping of a line's character cells (see
// wordsegmentation.h).
#include "engine/text/wordsegmentation.h"

#include <algorithm>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/text/blobsegmenter.h"
#include "engine/text/linemetrics.h"
#include "engine/text/segmentlattice.h"

namespace engine {

// Groups a line's character cells into words by filling a lattice, in which the cell at span s and
// start j stands for the candidate word of s + 1 consecutive cells from j. Candidates are costed
// by their gaps and size, then FindBestPaths picks the cheapest chain across the line. The lattice
// sits in this static pointer for the length of one call, so two calls must not overlap.
static LatticeCell* gWordCells;

static const int32_t kBreakY[6] = {10000, 5000, 2800, 1200, 300, 0};
static const int32_t kJoinY[6] = {0, 0, 300, 1200, 2800, 5000};
static const int32_t kBreakBelowZero = 16000;
static const int32_t kJoinBeyond = 20000;
static const int32_t kSizeX[7] = {0, 200, 300, 1500, 3000, 6000, 24000};
static const int32_t kSizeY[7] = {8000, 1600, 400, 0, 800, 4000, 25000};
static const int32_t kSizeBeyond = 30000;
static const int32_t kTabulatedGaps = 64;
static const int32_t kCutCostWeight = 10;

void ReleaseWordLattice() { ArenaFree(&gWordCells); }

// Knots scale with the line size: for sizeY 12 they are 0, 4, 8, 12, 18 and 24. Break and join
// costs meet at 1200 when the gap equals the unit, so smaller gaps favour joining and wider ones a
// new word. The floor of 6 keeps the knots distinct after integer division.
static void GapKnots(int32_t sizeY, int32_t knots[6]) {
    const int32_t u = std::max(6, sizeY);
    knots[0] = 0;
    knots[1] = u / 3;
    knots[2] = (u + u / 3) / 2;
    knots[3] = u;
    knots[4] = 3 * u / 2;
    knots[5] = 2 * u;
}

int32_t WordBreakCost(int32_t gap, int32_t sizeY) {
    int32_t knots[6];
    GapKnots(sizeY, knots);
    if (gap < 0) return kBreakBelowZero;
    if (gap > knots[5]) return 0;
    return InterpolateTable(knots, kBreakY, 6, gap);
}

int32_t WordJoinCost(int32_t gap, int32_t sizeY) {
    int32_t knots[6];
    GapKnots(sizeY, knots);
    if (gap < 0) return 0;
    if (gap > knots[5]) return kJoinBeyond;
    return InterpolateTable(knots, kJoinY, 6, gap);
}

int32_t WordSizeCost(int32_t x, int32_t y) {
    if (x > kSizeX[6]) return kSizeBeyond;
    int32_t cost = InterpolateTable(kSizeX, kSizeY, 7, x);
    // The surcharge grows as a narrow candidate gets lower: x 200 and y 300 give 1600 from the
    // table plus 30 * 150, so 6100.
    if (x < 250 && y < 350) cost += 30 * (450 - y);
    return cost;
}

// The union box of blobs first .. end - 1.
static void UnionOfBlobs(int32_t first, int32_t end, LatticeCell* cell) {
    const TextBlob& a = TextBlobAt(first);
    cell->top = a.top;
    cell->bottom = a.bottom;
    cell->left = a.left;
    cell->right = a.right;
    for (int32_t i = first + 1; i < end; i++) {
        const TextBlob& b = TextBlobAt(i);
        cell->top = std::min(cell->top, b.top);
        cell->bottom = std::max(cell->bottom, b.bottom);
        cell->left = std::min(cell->left, b.left);
        cell->right = std::max(cell->right, b.right);
    }
}

void SegmentLineIntoWords(WorkPool* words, const WorkPoolEntry& lineCut) {
    if (!AreLineMetricsReady()) RaiseEngineFatal("words grouped before the line metrics");
    const int32_t n = lineCut.count;
    if (n <= 0) RaiseEngineFatal("words grouped on an empty line cut");
    const int32_t sizeY = GetLineSizeY();
    int32_t breakTable[kTabulatedGaps], joinTable[kTabulatedGaps];
    for (int32_t g = 0; g < kTabulatedGaps; g++) {
        breakTable[g] = WordBreakCost(g, sizeY);
        joinTable[g] = WordJoinCost(g, sizeY);
    }
    // Gaps outside the table, negative or 64 and more, are computed directly.
    auto breakCost = [&](int32_t g) {
        return g >= 0 && g < kTabulatedGaps ? breakTable[g] : WordBreakCost(g, sizeY);
    };
    auto joinCost = [&](int32_t g) {
        return g >= 0 && g < kTabulatedGaps ? joinTable[g] : WordJoinCost(g, sizeY);
    };
    // This is 512 / sizeY, rounded: sizeY 20 gives 26, so a width of 40 becomes 1040.
    const int32_t v = sizeY > 0 ? (sizeY + 1024) / (2 * sizeY) : 1;

    ReleaseWordLattice();
    if (!ArenaAllocZeroed(&gWordCells, int64_t{n} * kWordLatticeSpans * int64_t{sizeof(LatticeCell)}))
        RaiseEngineFatal("no memory for the word lattice");
    const int16_t* cut = lineCut.items;
    // Shorter spans must be filled first, because a longer cell is built from the one at s - 1 and
    // a single cell.
    for (int32_t s = 0; s < kWordLatticeSpans; s++) {
        for (int32_t j = 0; j + s < n; j++) {
            LatticeCell& cell = gWordCells[LatticeCellIndex(s, j, n)];
            cell.start = cut[j];
            cell.end = cut[j + s + 1];
            const TextBlob& first = TextBlobAt(cut[j + s]);
            if (s == 0) {
                UnionOfBlobs(cut[j], cut[j + 1], &cell);
                // The price of starting a word here; longer spans from the same start inherit it
                // through a.joinCost and add only their inner gaps.
                cell.joinCost = breakCost(first.gap) + kCutCostWeight * first.cutCost;
            } else {
                const LatticeCell& a = gWordCells[LatticeCellIndex(s - 1, j, n)];
                const LatticeCell& b = gWordCells[LatticeCellIndex(0, j + s, n)];
                cell.top = std::min(a.top, b.top);
                cell.bottom = std::max(a.bottom, b.bottom);
                cell.left = std::min(a.left, b.left);
                cell.right = std::max(a.right, b.right);
                cell.joinCost = a.joinCost + joinCost(first.gap);
            }
            // Products in 64 bits, capped before narrowing, keep a huge box from wrapping to a
            // small or negative size.
            const int64_t x = int64_t{v} * (cell.right - cell.left),
                          y = int64_t{v} * (cell.bottom - cell.top);
            cell.shapeCost = WordSizeCost(static_cast<int32_t>(std::min<int64_t>(x, INT32_MAX)),
                                          static_cast<int32_t>(std::min<int64_t>(y, INT32_MAX)));
            cell.extraCost = 0;
        }
    }
    FindBestPaths(words, gWordCells, n, kWordLatticeSpans, 1, kWordCountBound);
    ReleaseWordLattice();
}

}  // namespace engine
