// wordreread.cpp: word re-reading (see wordreread.h).
#include "engine/text/wordreread.h"

#include <algorithm>
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/text/blobsegmenter.h"
#include "engine/text/languagemodel.h"
#include "engine/text/linemetrics.h"
#include "engine/text/segmentcache.h"
#include "engine/text/segmentlattice.h"

namespace engine {

namespace {

// Reads a word again by trying other ways to group its blobs into characters. RereadWord builds a
// lattice whose cells are runs of neighbouring blobs, and TryWordPaths takes the best paths
// through it, classifies their cells, reads them and keeps the reading with the lowest score. Up
// to three searches run, and between them the cells are priced anew from what the classifier has
// found so far. The lattice, the best reading and the counters live in gReread, so only one word
// can be worked on at a time.
const int32_t kEmptyCellCost = 60000;
const int32_t kUnsafeSegmentPenalty = 1000;
const int32_t kRereadLengthBound = 31;
const int32_t kRereadBeam = 30;
const int32_t kShapeKnots[7] = {60, 160, 400, 800, 1350, 1950, 2250};
const int32_t kShapeCosts[7] = {3000, 500, 0, 0, 0, 200, 5000};
const int32_t kNarrowCost = 30000, kWideCost = 50000;

// cells is owned here and allocated anew for each word; best and trial are whole readings copied
// by value, and the counters run on over all searches of one word.
struct RereadState {
    LatticeCell* cells;
    int32_t blobCount, firstBlob;
    TextWordReading best, trial;
    int32_t trials, newCells, goodWord;
};
RereadState gReread;

bool BestIsEmpty() { return gReread.best.text[0] == 0; }

// Never below 1, because the costs divide by it.
int32_t LineY() { return std::max(1, GetLineSizeY()); }

bool MatchesAt(const char* text, int32_t p, const char* slot) {
    // A slot may fill all its bytes without a NUL, hence the bounded length. An empty slot matches
    // nothing; otherwise it would match everywhere.
    const size_t n = strnlen(slot, kStringSlotBytes);
    return n > 0 && std::strncmp(text + p, slot, n) == 0;
}

bool HasUnsafeInGoodWord(const char* text) {
    int32_t count = 0;
    const UnsafeSegmentList& list = GetUnsafeInGoodWordList(&count);
    for (int32_t p = 0; text[p]; p++)
        for (int32_t s = 0; s < count; s++)
            if (MatchesAt(text, p, list.segments[s])) return true;
    return false;
}

// span is the number of blobs joined less one, and j counts from the word's first blob, not the
// line's.
LatticeCell& Cell(int32_t span, int32_t j) {
    return gReread.cells[LatticeCellIndex(span, j, gReread.blobCount)];
}

}  // namespace

void ReleaseLineLattice() {
    ArenaFree(&gReread.cells);
    gReread = {};
}

RereadStatistics LastRereadStatistics() { return {gReread.trials, gReread.newCells, gReread.goodWord}; }

// Touching or overlapping blobs join free; a real gap pays its share of the line size plus a fixed
// tenth of the factor. With factor 100, gap 5 and line size 20 this is 25 + 10 = 35.
int32_t RereadGapCost(int32_t gap) {
    const int32_t a2 = CurrentRereadFactors().joinGapFactor;
    if (gap <= 0) return 0;
    return static_cast<int32_t>(int64_t{gap} * a2 / LineY() + a2 / 10);
}

int32_t RereadCutCost(int32_t cutCost) {
    return static_cast<int32_t>(int64_t{std::max(0, cutCost)} * CurrentRereadFactors().cutFactor / 1024);
}

// Judges a width in 1/1024 of the line size. With line size 20, a width of 10 is 512 and lies in
// the free range from 400 to 1350, while a width of 1 is about 51, under the first knot, and costs
// 30000. The knots are scaled by the line size rather than the width divided, which avoids
// rounding.
int32_t RereadShapeCost(int32_t width) {
    const int64_t y = LineY();
    const int64_t x = int64_t{width} * 1024;
    if (x < kShapeKnots[0] * y) return kNarrowCost;
    if (x > kShapeKnots[6] * y) return kWideCost;
    int32_t knots[7];
    for (int i = 0; i < 7; i++)
        knots[i] = static_cast<int32_t>(std::min<int64_t>(kShapeKnots[i] * y, INT32_MAX));
    return InterpolateTable(knots, kShapeCosts, 7, static_cast<int32_t>(std::min<int64_t>(x, INT32_MAX)));
}

// Replaces extraCost in each cell, so penalties added earlier are lost. A classified cell swaps
// its guessed shape cost for the classifier's; others keep the shape cost and pay per pixel.
static void RecostRereadCells(int32_t weight, int32_t perPixel) {
    const int32_t nb = gReread.blobCount, y = LineY();
    for (int32_t s = 0; s < kRereadSpans; s++) {
        for (int32_t j = 0; j + s < nb; j++) {
            LatticeCell& cell = Cell(s, j);
            const int64_t w = cell.right - cell.left;
            int64_t f;
            if (const SegmentResult* result = SegmentHashLookup(cell.start, cell.end)) {
                cell.shapeCost = 0;
                // A cell the classifier could not read stays as costly as at the start.
                if (result->count == 0) {
                    cell.extraCost = kEmptyCellCost;
                    continue;
                }
                // With width 20, line size 20, candidate cost 400 and weight 256, this is 20 * 100
                // = 2000, and the extra cost becomes 100 * 1200 / 1024 = 117.
                f = w * (int64_t{CandidateCost(*result, 0)} * weight / 1024);
            } else {
                cell.shapeCost = RereadShapeCost(static_cast<int32_t>(w));
                f = w * perPixel;
            }
            const int64_t extra = f / y * 1200 / 1024;
            cell.extraCost =
                extra > kEmptyCellCost || extra < 0 ? kEmptyCellCost : static_cast<int32_t>(extra);
        }
    }
}

// The class cost is weighted by the mean character width relative to the line size, so a reading
// cannot win merely by having fewer, wider characters. The length is raised to at least 1 for the
// division.
static int64_t ReadingScore(const TextWordReading& reading, int64_t width) {
    const int64_t n = std::max(1, reading.length);
    return (width * reading.classCost / (n * LineY())) * 1200 / 1024 + reading.pathCost +
           reading.languageCost;
}

// 1 when the search may stop: the best reading is good enough, or the segment
// cache is full.
static int32_t TryWordPaths(int32_t k, int32_t mode) {
    const int32_t nb = gReread.blobCount;
    FindBestPaths(&RereadPathPool, gReread.cells, nb, kRereadSpans, k, kRereadLengthBound);
    const int32_t first = gReread.firstBlob;
    const int64_t width = TextBlobAt(first + nb - 1).right - TextBlobAt(first).left;
    for (int32_t p = 0; p < RereadPathPool.used; p++) {
        const WorkPoolEntry& path = RereadPathPool.entries[p];
        const CutList cuts = {path.count, path.items};
        bool hasEmptyCell = false;
        // Looks for cells already known to be unreadable; such a path is read only while there is
        // no best reading to fall back on.
        for (int32_t c = 0; c < path.count; c++) {
            const SegmentResult* result = SegmentHashLookup(path.items[c], path.items[c + 1]);
            hasEmptyCell = hasEmptyCell || (result && result->count == 0);
        }
        if (BestIsEmpty() || !hasEmptyCell) {
            for (int32_t c = 0; c < path.count; c++) {
                const int32_t added = CacheSegmentResult(cuts, c);
                // A negative result ends the search at once, keeping the best reading of the
                // earlier paths.
                if (added < 0) return 1;
                gReread.newCells += added;
            }
            ReadWord(path, 0, path.count, kRereadBeam, &gReread.trial, mode);
            int64_t joins = 0;
            // The path holds blob positions in the line, so first is taken off to get the lattice
            // column.
            for (int32_t c = 0; c < path.count; c++)
                joins += Cell(path.items[c + 1] - path.items[c] - 1, path.items[c] - first).joinCost;
            gReread.trial.pathCost = static_cast<int32_t>(std::min<int64_t>(joins, INT32_MAX));
            if (BestIsEmpty() || ReadingScore(gReread.trial, width) < ReadingScore(gReread.best, width))
                gReread.best = gReread.trial;
            gReread.goodWord = HasUnsafeInGoodWord(gReread.best.text) ? 0 : 1;
        }
        // Counts skipped paths too, and is not reset between searches, so the limit below rises
        // with the effort spent.
        gReread.trials++;
        if (BestIsEmpty()) continue;
        const int64_t effort = int64_t{gReread.trials} + 3 * int64_t{gReread.newCells};
        // With 10 trials, 10 new cells and a best reading of 4 characters, effort is 40, 400 / 5 =
        // 80, and 80 * 9000 / 1024 = 703; with 300 added the limit is 1003, or 1103 for a good
        // word.
        const int64_t limit =
            (effort * 10 / (gReread.best.length + 1)) * 9000 / 1024 + 300 + (gReread.goodWord ? 100 : 0);
        if (gReread.best.wordCost < limit) return 1;
    }
    return 0;
}

void RereadWord(TextWordReading* word, int32_t costFactor, int32_t mode) {
    if (RereadPathPool.capacity < kRereadPathsNeeded || RereadPathPool.length < kRereadLengthBound)
        RaiseEngineFatal("a re-reading path pool too small");
    if (word->length <= 0) return;
    ArenaFree(&gReread.cells);
    gReread.newCells = gReread.trials = gReread.goodWord = 0;
    gReread.best.text[0] = 0;
    // cuts has length + 1 positions, so the last one less the first gives the word's blob count.
    const int32_t f = word->cuts[0], nb = word->cuts[word->length] - f;
    if (nb <= 0) RaiseEngineFatal("a word without blobs");
    gReread.firstBlob = f;
    gReread.blobCount = nb;
    if (!ArenaAllocZeroed(&gReread.cells, int64_t{nb} * kRereadSpans * int64_t{sizeof(LatticeCell)}))
        RaiseEngineFatal("no memory for the re-reading lattice");
    // Spans must be built in rising order, as each cell extends the one a span shorter by a blob
    // on the right.
    for (int32_t s = 0; s < kRereadSpans; s++) {
        for (int32_t j = 0; j + s < nb; j++) {
            LatticeCell& cell = Cell(s, j);
            const TextBlob& blob = TextBlobAt(f + j + s);
            if (s == 0) {
                cell.top = blob.top;
                cell.bottom = blob.bottom;
                cell.left = blob.left;
                cell.right = blob.right;
                cell.joinCost = RereadCutCost(blob.cutCost);
            } else {
                const LatticeCell& a = Cell(s - 1, j);
                cell.top = std::min(a.top, blob.top);
                cell.bottom = std::max(a.bottom, blob.bottom);
                cell.left = std::min(a.left, blob.left);
                cell.right = std::max(a.right, blob.right);
                // Only the first blob's cut cost enters a cell; each further blob adds the cost of
                // its gap.
                cell.joinCost = a.joinCost + RereadGapCost(blob.gap);
            }
            cell.start = f + j;
            cell.end = f + j + s + 1;
            cell.shapeCost = RereadShapeCost(cell.right - cell.left);
            const SegmentResult* cached = SegmentHashLookup(cell.start, cell.end);
            cell.extraCost = cached && cached->count == 0 ? kEmptyCellCost : 0;
        }
    }

    if (TryWordPaths(10, mode) == 1) {
        gReread.goodWord = 1;
    } else {
        // Must run before the penalties below, which are added to the extraCost it sets.
        RecostRereadCells(256, 2 * costFactor);
        int32_t count = 0;
        const UnsafeSegmentList& unsafe = GetUnsafeSegmentList(&count);
        // Looks for unsafe segments in the word as it came in and makes the cells of those
        // characters dearer, which steers the next search to other cuts. Character i lies between
        // cuts[i] and cuts[i + 1].
        for (int32_t p = 0; p < word->length; p++) {
            for (int32_t s = 0; s < count; s++) {
                if (!MatchesAt(word->text, p, unsafe.segments[s])) continue;
                const int32_t n = static_cast<int32_t>(strnlen(unsafe.segments[s], kStringSlotBytes));
                for (int32_t i = p; i < p + n && i < word->length; i++) {
                    const int32_t span = word->cuts[i + 1] - word->cuts[i] - 1;
                    // A character joined from more blobs than the lattice spans has no cell and is
                    // passed over.
                    if (span >= 0 && span < kRereadSpans)
                        Cell(span, word->cuts[i] - f).extraCost += kUnsafeSegmentPenalty;
                }
            }
        }
        const int32_t r = TryWordPaths(kRereadPathsNeeded, mode);
        gReread.goodWord = 1;
        if (r == 0) {
            // The last search trusts the classifier about three times as much (784 against 256),
            // triples the price per pixel of unread cells, and drops the unsafe penalties.
            RecostRereadCells(784, 6 * costFactor);
            TryWordPaths(kRereadPathsNeeded, mode);
        }
    }
    // If no path gave any text, the caller's word stays as it was.
    if (!BestIsEmpty()) *word = gReread.best;
    ArenaFree(&gReread.cells);
}

}  // namespace engine
