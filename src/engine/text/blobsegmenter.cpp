// blobsegmenter.cpp: text-line blob segmentation (see blobsegmenter.h).
#include "engine/text/blobsegmenter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/core/fixedmath.h"
#include "engine/core/runs.h"

namespace engine {

// Tunables, as fractions of H in 1/1024 unless named otherwise.
static const int32_t kCombStepPerH = 32;          // comb period: 32 H / 4096 columns
// Per inked column, columnWeight counts 2, so the limit is 600/2048 of the mean ink: with 20 black
// rows a column it comes to about 6 rows.
static const int32_t kOverlapInkFactor = 600;     // cut overlap limit from the mean column ink
static const int32_t kOverlapHeightFactor = 200;  // ... and from H
// A linkCount of exactly 1 is required as well; the height and width limits below must both hold.
static const int32_t kLinkedSpeckHeight = 400;    // a one-link speck merges into its partner
static const int32_t kLinkedSpeckWidth = 100;
static const int32_t kTinyBlobWidth = 80;  // tiny-blob passes start here
static const int32_t kTinyBlobHeight = 400;
static const int32_t kCutsPerColumnWeight = 10;  // cut and blob budget: 10 x column weight / H
static const int32_t kMaxChainMembers = 200;
static const int32_t kLabelQueueSize = 2000;
// At this fill LabelBlobs compacts the queue, which keeps the write index below kLabelQueueSize.
static const int32_t kLabelQueueCrowded = 1800;
static const int32_t kLabelQueueDrop = 1000;
static const int32_t kMaxLeftOverlaps = 80;
static const int32_t kOrderLookahead = 18;  // reading order looks this many blobs ahead
static const int32_t kOrderLinkReach = 10;  // and rewards links to the last ten placed
static const int32_t kGapGroupReach = 5;    // blobs each side of a boundary for its gap

// kFork marks a run that meets two or more runs in the column before it: it may start a chain but
// not continue one. kChained means a chain already owns the candidate, and kRedundant that the
// compaction at the end of ChainCutCandidates drops it.
enum CandidateFlag : int32_t { kFork = 4, kChained = 1, kRedundant = 2 };

// A cut lies between columns x - 1 and x, and belongs to the run on its right side.
struct CutCandidate {
    int32_t x, top, bottom;  // of the run that starts after the cut
    int32_t score;           // lower is a better cut
    int32_t flags;
    // Index into the image run list. Sorting and compacting move the candidates about, and this is
    // the way back to the run to set its cut flag and read its label.
    int32_t run;
};

// The partner is an index into the blob table as LabelBlobs filled it, so links hold good only
// until OrderBlobs rearranges that table.
struct BlobLink {
    int32_t partner, weight;
};

// One static state serves one line at a time. The blobs, their count and the height unit outlive
// the call for the accessors; the work arrays do not.
struct SegmenterState {
    TextBlob blobs[kMaxTextBlobs];
    int32_t blobCount;
    int32_t width, height, heightUnit;
    // Work arrays of one call.
    int32_t* columnStart;  // width + 1: the first run of each column
    // Rows from the top of a column's first run to the end of its last, white between them
    // included; 0 for a column without ink.
    int32_t* extent;
    // Entry x is the mean ink of columns x - 1 and x in 1/1024 pixel, which makes it a value for
    // the boundary where a cut at x would lie.
    int32_t* raw;
    int32_t* smooth;
    CutCandidate* candidates;
    int32_t candidateCount;
    BlobLink* links;
    // Position to blob index in reading order, but first borrowed by LinkBlobsAcrossCuts for the
    // blobs sorted by centre.
    int32_t* order;
    // Blob index to position, the reverse of order; both must change together.
    int32_t* inverse;
    int32_t* rowEdges;  // 4 per row: the two envelopes and their spread forms
    int32_t queue[kLabelQueueSize];
};
static SegmenterState gSeg;

static void FreeSegmenterWork() {
    ArenaFree(&gSeg.columnStart);
    ArenaFree(&gSeg.extent);
    ArenaFree(&gSeg.raw);
    ArenaFree(&gSeg.smooth);
    ArenaFree(&gSeg.candidates);
    ArenaFree(&gSeg.links);
    ArenaFree(&gSeg.order);
    ArenaFree(&gSeg.inverse);
    ArenaFree(&gSeg.rowEdges);
    gSeg.candidateCount = 0;
    std::memset(gSeg.queue, 0, sizeof gSeg.queue);
}

// With the count at zero TextBlobAt refuses every index until another line is segmented.
void ReleaseLineSegmenter() {
    FreeSegmenterWork();
    gSeg.blobCount = 0;
    gSeg.width = gSeg.height = gSeg.heightUnit = 0;
}

int32_t TextBlobCount() { return gSeg.blobCount; }
int32_t TextLineHeightUnit() { return gSeg.heightUnit; }

// The reference points into the static table, so the next segmentation or release changes what it
// shows.
const TextBlob& TextBlobAt(int32_t index) {
    if (index < 0 || index >= gSeg.blobCount) RaiseEngineFatal("a text blob outside the line");
    return gSeg.blobs[index];
}

// The memory comes zeroed, and MeasureColumns relies on that: it adds into raw and skips columns
// without ink. A count of 0 still asks for one element.
template <class T>
static T* WorkArray(T** slot, int64_t count) {
    if (!ArenaAllocZeroed(slot, std::max<int64_t>(count, 1) * int64_t{sizeof(T)}))
        RaiseEngineFatal("no memory for the text-line segmenter");
    return *slot;
}

static int32_t RoundedDiv(int64_t n, int64_t d) { return static_cast<int32_t>(RoundDiv(n, d)); }

// ---------------------------------------------------------------- runs

static ImageRun* Runs() { return ImageRunList(); }

// Ends are exclusive, so rows 2 to 5 and 5 to 8 share nothing: runs that touch only at a corner
// are not connected.
static bool SharesRow(const ImageRun& a, const ImageRun& b) { return a.top < b.end && b.top < a.end; }

// Zero or negative when the runs share no row, so callers must test the sign before adding it up.
static int32_t RowOverlap(const ImageRun& a, const ImageRun& b) {
    return std::min(a.end, b.end) - std::max(a.top, b.top);
}

// White rows below `row` in column c before its first black pixel, at most
// `limit`; 0 when the column is black at the row or lies outside the image.
static int32_t WhiteDown(int32_t c, int32_t row, int32_t limit) {
    if (c < 0 || c >= gSeg.width) return 0;
    const ImageRun* runs = Runs();
    for (int32_t i = gSeg.columnStart[c]; i < gSeg.columnStart[c + 1]; i++) {
        // Runs lie top to bottom, so the first one ending below the row decides. For row 3 and a
        // run starting at 7 the answer is 4, rows 3 to 6.
        if (runs[i].end <= row) continue;
        if (runs[i].top <= row) return 0;
        return std::min(runs[i].top - row, limit);
    }
    return std::min(gSeg.height - row, limit);
}

// White rows above and at `row` in column c before the nearest black pixel.
static int32_t WhiteUp(int32_t c, int32_t row, int32_t limit) {
    if (c < 0 || c >= gSeg.width) return 0;
    const ImageRun* runs = Runs();
    // Searched from the bottom up, the mirror of WhiteDown. For row 10 and a run with end 6, the
    // last black row is 5 and the answer is 5, rows 6 to 10.
    for (int32_t i = gSeg.columnStart[c + 1] - 1; i >= gSeg.columnStart[c]; i--) {
        if (runs[i].top > row) continue;
        if (runs[i].end > row) return 0;
        return std::min(row - (runs[i].end - 1), limit);
    }
    return std::min(row + 1, limit);
}

// ---------------------------------------------------------------- columns

struct ColumnTotals {
    int64_t black;
    // Two for each column with ink. It is both the divisor for the mean ink and the measure of
    // line length behind the cut and blob budgets.
    int32_t columnWeight;
};

// One walk over the runs fills the column index, the extents and the ink profile, then derives the
// height unit. It needs runs sorted by column: the walk stops at a run that is out of order or
// outside the width, and the count check afterwards turns that into a fatal error.
static ColumnTotals MeasureColumns() {
    const ImageRun* runs = Runs();
    int32_t count = ImageRunCount();
    ColumnTotals totals{0, 0};
    int32_t r = 0;
    int32_t largest = 0;
    for (int32_t x = 0; x < gSeg.width; x++) {
        gSeg.columnStart[x] = r;
        int32_t first = r;
        int32_t black = 0;
        while (r < count && runs[r].x == x) {
            black += runs[r].end - runs[r].top;
            r++;
        }
        if (r == first) continue;
        gSeg.extent[x] = runs[r - 1].end - runs[first].top;
        largest = std::max(largest, gSeg.extent[x]);
        // Each black pixel gives 512 to its own column and 512 to the next, so the boundary
        // between two columns receives half of each side's ink.
        gSeg.raw[x] += black * 512;
        if (x + 1 < gSeg.width) gSeg.raw[x + 1] += black * 512;
        totals.columnWeight += 2;
        totals.black += black;
    }
    // The closing entry lets loops take columnStart[x + 1] as the end of the last column too.
    gSeg.columnStart[gSeg.width] = r;
    if (r != count) RaiseEngineFatal("text-line runs outside the line or out of order");
    if (totals.columnWeight == 0) RaiseEngineFatal("a text line without ink");
    int64_t sum = 0;
    int32_t counted = 0;
    for (int32_t x = 0; x < gSeg.width; x++) {
        // Columns lower than a quarter of the tallest, such as those with only a dot or a dash,
        // would pull the mean down. With extents 20, 18, 3 and 22 the threshold is 5, the 3 is
        // left out, and the mean of 20 gives a unit of 40.
        if (gSeg.extent[x] >= largest / 4) {
            sum += gSeg.extent[x];
            counted++;
        }
    }
    // The least value of 4 keeps later divisions by the unit valid for very flat lines. The
    // tallest column passes the test above, so counted is not zero here.
    gSeg.heightUnit = std::max<int32_t>(4, static_cast<int32_t>(2 * (sum / counted)));
    return totals;
}

// ---------------------------------------------------------------- cut candidates

static void FindCutCandidates(const ColumnTotals& totals) {
    const int32_t H = gSeg.heightUnit;
    const ImageRun* runs = Runs();
    // The larger of two limits wins, both in 1/1024 row. With 20 black rows per inked column and H
    // = 40 they are 6000 and 8000, so a run may share up to 8 rows with its left neighbours and
    // still be cut.
    int64_t inkLimit = kOverlapInkFactor * totals.black / totals.columnWeight;
    int64_t biggest = std::max<int64_t>(inkLimit, int64_t{kOverlapHeightFactor} * H);
    int32_t overlapLimit =
        biggest < 1024 ? 1 : std::max<int32_t>(1, static_cast<int32_t>((biggest + 512) / 1024));
    // At least one column stays free on either side, which is what lets the scoring read raw[x -
    // 1] and raw[x + 1] without a bounds test.
    int32_t margin = std::max(1, H / 16);
    // Must match the size SegmentTextLine allocates for the candidates.
    int32_t room = 2 * gSeg.width;
    for (int32_t i = 0; i < ImageRunCount(); i++) {
        const ImageRun& run = runs[i];
        int32_t overlap = 0, touching = 0;
        if (run.x > 0) {
            for (int32_t j = gSeg.columnStart[run.x - 1]; j < gSeg.columnStart[run.x]; j++) {
                int32_t o = RowOverlap(run, runs[j]);
                if (o > 0) {
                    overlap += o;
                    touching++;
                }
            }
        }
        // A run with no left neighbour has overlap 0 and passes as well; its cut divides nothing
        // and later yields no link.
        if (overlap > overlapLimit || run.x < margin || run.x >= gSeg.width - margin) continue;
        if (gSeg.candidateCount >= room) break;
        // Candidates are appended in run order, hence by column, and the chaining depends on that.
        // The score starts as the shared rows in 1/1024.
        gSeg.candidates[gSeg.candidateCount++] = {
            run.x, run.top, run.end, overlap * 1024, touching >= 2 ? int32_t{kFork} : 0, i};
    }
}

// Starts from the shared rows, adds the smoothed ink at the boundary, then takes off rewards for a
// local dip in the ink and for white beside the join. Each reward is capped at three quarters of
// the score so far, so a positive score cannot be driven below zero.
static void ScoreCutCandidates() {
    const int32_t* raw = gSeg.raw;
    for (int32_t i = 0; i < gSeg.candidateCount; i++) {
        CutCandidate& c = gSeg.candidates[i];
        const int32_t x = c.x;
        c.score += static_cast<int32_t>(int64_t{gSeg.smooth[x]} * 64 / 1024);
        // Only a boundary with no more ink than both its neighbours earns the dip reward, so the
        // second difference below cannot be negative.
        if (raw[x] <= raw[x - 1] && raw[x] <= raw[x + 1]) {
            int64_t dip = (int64_t{raw[x - 1]} + raw[x + 1] - 2 * int64_t{raw[x]}) * 64 / 1024;
            // With a score of 1000 and a dip of 900 the cap is 750, and 250 remains.
            c.score -= static_cast<int32_t>(std::min<int64_t>(3 * int64_t{c.score} / 4, dip));
        }
        int32_t length = c.bottom - c.top;
        // Columns x - 2 and x + 1 flank the two columns that the cut divides. White is measured
        // down from the run's top row and up from its bottom row, at most the run's own length
        // each way. A column outside the image counts as black.
        int32_t downLeft = WhiteDown(x - 2, c.top, length), downRight = WhiteDown(x + 1, c.top, length);
        int32_t upLeft = WhiteUp(x - 2, c.bottom - 1, length), upRight = WhiteUp(x + 1, c.bottom - 1, length);
        int32_t white = 0;
        // Both flanks must be white, and the narrower one counts: 5 rows on the left and 2 on the
        // right add 2.
        if (downLeft > 0 && downRight > 0) white += std::min(downLeft, downRight);
        if (upLeft > 0 && upRight > 0) white += std::min(upLeft, upRight);
        // Three white rows are worth 1200: a score of 2000 has a cap of 1500 and so falls to 800.
        c.score -= static_cast<int32_t>(std::min<int64_t>(3 * int64_t{c.score} / 4, 400 * int64_t{white}));
    }
}

// Chains follow a thin join column by column; each keeps only its local minima.
static void ChainCutCandidates() {
    CutCandidate* cand = gSeg.candidates;
    const int32_t n = gSeg.candidateCount;
    int32_t members[kMaxChainMembers];
    for (int32_t start = 0; start < n; start++) {
        // Every candidate ends up in exactly one chain, if only as its single member, so each
        // passes the local minimum test once.
        if (cand[start].flags & kChained) continue;
        cand[start].flags |= kChained;
        int32_t count = 0;
        members[count++] = start;
        bool grew = true;
        // A join longer than the member limit is continued by a new chain, which starts at the
        // first candidate left over.
        while (grew && count < kMaxChainMembers) {
            grew = false;
            const CutCandidate& last = cand[members[count - 1]];
            // Column order lets the search stop at the first candidate beyond the next column.
            for (int32_t j = members[count - 1] + 1; j < n && cand[j].x <= last.x + 1; j++) {
                CutCandidate& next = cand[j];
                if (next.x != last.x + 1 || (next.flags & (kFork | kChained))) continue;
                // Equal top and bottom pass here, unlike in SharesRow, so a chain also follows a
                // join that steps diagonally from one column to the next.
                if (next.top > last.bottom || last.top > next.bottom) continue;
                next.flags |= kChained;
                members[count++] = j;
                grew = true;
                break;
            }
        }
        for (int32_t m = 0; m < count; m++) {
            int32_t s = cand[members[m]].score;
            bool hasPrev = m > 0, hasNext = m + 1 < count;
            int32_t prev = hasPrev ? cand[members[m - 1]].score : 0;
            int32_t next = hasNext ? cand[members[m + 1]].score : 0;
            // A lower neighbour makes a member redundant, and so does a flat stretch on both
            // sides. Scores 9, 5, 5, 5, 8 keep only the first and the last 5, the two ends of the
            // flat part.
            if ((hasPrev && prev < s) || (hasNext && next < s) ||
                (hasPrev && hasNext && prev == s && next == s))
                cand[members[m]].flags |= kRedundant;
        }
    }
    int32_t kept = 0;
    // Compacting in place is possible because kept does not pass i, and it preserves the column
    // order.
    for (int32_t i = 0; i < n; i++)
        if (!(cand[i].flags & kRedundant)) cand[kept++] = cand[i];
    gSeg.candidateCount = kept;
}

// Limits the cuts by line length, then makes the remaining ones effective by flagging their runs.
// With 300 inked columns and H = 40 the budget is 10 x 600 / 40 = 150.
static void KeepBestCuts(int32_t columnWeight) {
    const int32_t H = gSeg.heightUnit;
    int32_t budget = RoundedDiv(int64_t{kCutsPerColumnWeight} * columnWeight, H);
    CutCandidate* cand = gSeg.candidates;
    if (gSeg.candidateCount > budget) {
        // Sorting by score gives up the column order, which LinkBlobsAcrossCuts restores. The sort
        // is stable, so of equal scores the one further left is kept.
        std::stable_sort(cand, cand + gSeg.candidateCount,
                         [](const CutCandidate& a, const CutCandidate& b) { return a.score < b.score; });
        gSeg.candidateCount = std::max(0, budget);
    }
    ImageRun* runs = Runs();
    for (int32_t i = 0; i < gSeg.candidateCount; i++) {
        // From here on the score is a link strength relative to the line height: 2000 at H = 40
        // becomes 1200.
        cand[i].score = static_cast<int32_t>(int64_t{cand[i].score} * 24 / H);
        // The flag separates this run from all its neighbours in the column to the left, not from
        // those to the right.
        runs[cand[i].run].cut = 1;
    }
}

// ---------------------------------------------------------------- labelling

static void GrowBlobBox(TextBlob& blob, const ImageRun& run, int32_t index) {
    // The range from firstRun to endRun only encloses the blob's runs. Others may lie in between,
    // so whoever walks it must compare labels.
    blob.firstRun = std::min(blob.firstRun, index);
    blob.endRun = std::max(blob.endRun, index + 1);
    blob.top = std::min(blob.top, run.top);
    blob.bottom = std::max(blob.bottom, run.end);
    blob.left = std::min(blob.left, run.x);
    blob.right = std::max(blob.right, run.x + 1);
}

// Floods each unlabelled run's connected ink breadth first, without crossing cuts. It needs runs
// that arrive with label 0, since a labelled run is taken as done. Labels are the blob index plus
// 1, which keeps 0 free for unlabelled.
static void LabelBlobs() {
    ImageRun* runs = Runs();
    for (int32_t start = 0; start < ImageRunCount(); start++) {
        if (runs[start].label != 0) continue;
        // When the table is full the remaining runs keep label 0, and the link step passes over
        // them.
        if (gSeg.blobCount >= kMaxTextBlobs) return;
        int32_t label = gSeg.blobCount + 1;
        TextBlob& blob = gSeg.blobs[gSeg.blobCount++];
        blob = {};
        blob.label = label;
        blob.firstRun = start;
        blob.endRun = start + 1;
        blob.top = runs[start].top;
        blob.bottom = runs[start].end;
        blob.left = runs[start].x;
        blob.right = runs[start].x + 1;
        runs[start].label = label;
        int32_t head = 0, tail = 0;
        gSeg.queue[tail++] = start;
        while (head < tail) {
            int32_t at = gSeg.queue[head++];
            const ImageRun& run = runs[at];
            auto visit = [&](int32_t j) {
                // The label is set on entering the queue rather than on leaving it, so that a run
                // reachable from several neighbours is queued once.
                runs[j].label = label;
                GrowBlobBox(blob, runs[j], j);
                if (tail >= kLabelQueueCrowded) {
                    // Keep the queue bounded: an enormous blob may be cut short.
                    int32_t drop = std::max(head, kLabelQueueDrop);
                    // With head 1500 and tail 1800 only finished entries go, and 300 move to the
                    // front. With head 200 the entries 200 to 999 go too: those runs keep their
                    // label, but their neighbours are no longer visited from them.
                    std::memmove(gSeg.queue, gSeg.queue + drop, sizeof(int32_t) * size_t(tail - drop));
                    tail -= drop;
                    head = std::max(0, head - drop);
                }
                gSeg.queue[tail++] = j;
            };
            // The cut flag sits on the right-hand run of a boundary. Going left this run's own
            // flag decides, going right the neighbour's does, so a cut blocks the flood from both
            // sides.
            if (run.x > 0 && !run.cut) {
                for (int32_t j = gSeg.columnStart[run.x - 1]; j < gSeg.columnStart[run.x]; j++)
                    if (runs[j].label == 0 && SharesRow(run, runs[j])) visit(j);
            }
            if (run.x + 1 < gSeg.width) {
                for (int32_t j = gSeg.columnStart[run.x + 1]; j < gSeg.columnStart[run.x + 2]; j++)
                    if (runs[j].label == 0 && !runs[j].cut && SharesRow(run, runs[j])) visit(j);
            }
        }
    }
}

// ---------------------------------------------------------------- links

static void AddLinkOneWay(int32_t from, int32_t to, int32_t weight) {
    TextBlob& blob = gSeg.blobs[from];
    // Each blob owns a fixed stretch of kMaxBlobLinks entries in the shared array.
    BlobLink* list = gSeg.links + blob.linkOffset;
    for (int32_t i = 0; i < blob.linkCount; i++) {
        // Two blobs can meet at several cuts; their weights add up in one entry, so linkCount is
        // the number of different partners.
        if (list[i].partner == to) {
            list[i].weight += weight;
            return;
        }
    }
    // A full list ignores further partners. The other blob may still hold its half of the link, so
    // a link need not be present on both sides.
    if (blob.linkCount >= kMaxBlobLinks) return;
    list[blob.linkCount++] = {to, weight};
}

static int32_t BlobCentre(const TextBlob& b) { return (b.left + b.right) / 2; }

// The blob holding `label` among the blobs whose centres lie near column x;
// -1 when it is not there.
static int32_t FindBlobNear(const int32_t* byCentre, int32_t x, int32_t label) {
    const int32_t H = gSeg.heightUnit;
    int32_t n = gSeg.blobCount;
    int32_t from = 0;
    // Stops on the last blob before the window, so one blob beyond each edge is searched too. For
    // x = 100 and H = 40 the window holds centres 59 to 138.
    for (int32_t i = 0; i < n && BlobCentre(gSeg.blobs[byCentre[i]]) < x - 1 - H; i++) from = i;
    int32_t to = n - 1;
    for (int32_t i = from; i < n; i++) {
        if (BlobCentre(gSeg.blobs[byCentre[i]]) >= x - 1 + H) {
            to = i;
            break;
        }
    }
    for (int32_t i = from; i <= to; i++)
        if (gSeg.blobs[byCentre[i]].label == label) return byCentre[i];
    return -1;
}

// For each cut, finds the blobs that meet there and links them with the strength of the join that
// was severed. Runs must be labelled, and the cut scores already rescaled by KeepBestCuts.
static void LinkBlobsAcrossCuts() {
    int32_t n = gSeg.blobCount;
    for (int32_t i = 0; i < n; i++) {
        gSeg.blobs[i].linkOffset = kMaxBlobLinks * i;
        gSeg.blobs[i].linkCount = 0;
    }
    std::stable_sort(gSeg.candidates, gSeg.candidates + gSeg.candidateCount,
                     [](const CutCandidate& a, const CutCandidate& b) { return a.x < b.x; });
    // Sorted by left + right, twice the centre, which agrees with the order FindBlobNear expects.
    int32_t* byCentre = gSeg.order;  // free until the reading order
    for (int32_t i = 0; i < n; i++) byCentre[i] = i;
    std::stable_sort(byCentre, byCentre + n, [](int32_t a, int32_t b) {
        return gSeg.blobs[a].left + gSeg.blobs[a].right < gSeg.blobs[b].left + gSeg.blobs[b].right;
    });
    const ImageRun* runs = Runs();
    for (int32_t c = 0; c < gSeg.candidateCount; c++) {
        const CutCandidate& cand = gSeg.candidates[c];
        const ImageRun& cut = runs[cand.run];
        if (cut.label == 0) continue;
        int32_t left[kMaxLeftOverlaps], overlap[kMaxLeftOverlaps], found = 0, total = 0;
        for (int32_t j = gSeg.columnStart[cand.x - 1];
             j < gSeg.columnStart[cand.x] && found < kMaxLeftOverlaps; j++) {
            int32_t o = RowOverlap(cut, runs[j]);
            if (o <= 0) continue;
            left[found] = j;
            overlap[found++] = o;
            total += o;
        }
        // Nothing was severed, and total would be 0 in the division below.
        if (found == 0) continue;
        int32_t right = FindBlobNear(byCentre, cand.x, cut.label);
        if (right < 0) continue;
        for (int32_t k = 0; k < found; k++) {
            if (runs[left[k]].label == 0) continue;
            int32_t other = FindBlobNear(byCentre, cand.x, runs[left[k]].label);
            // The same blob on both sides means that the ink is still connected by another way
            // round the cut, so there is nothing to link.
            if (other < 0 || other == right) continue;
            // The cut's score is shared out by rows in contact: with 1200 and overlaps of 3 and 1
            // the links weigh 900 and 300.
            int32_t weight = static_cast<int32_t>(int64_t{overlap[k]} * cand.score / total);
            AddLinkOneWay(right, other, weight);
            AddLinkOneWay(other, right, weight);
        }
    }
}

// Finds the runs by the blob's present label and range, so it has to run before either of them is
// changed.
static void RelabelRuns(const TextBlob& from, int32_t label) {
    ImageRun* runs = Runs();
    for (int32_t i = from.firstRun; i < from.endRun; i++)
        if (runs[i].label == from.label) runs[i].label = label;
}

static void UniteBoxes(TextBlob& into, const TextBlob& from) {
    into.firstRun = std::min(into.firstRun, from.firstRun);
    into.endRun = std::max(into.endRun, from.endRun);
    into.top = std::min(into.top, from.top);
    into.bottom = std::max(into.bottom, from.bottom);
    into.left = std::min(into.left, from.left);
    into.right = std::max(into.right, from.right);
}

// A speck joined by a single cut to one blob (a dot, a stroke end) belongs to it.
static void MergeLinkedSpecks() {
    const int32_t H = gSeg.heightUnit;
    // For H = 40 a speck is at most 16 rows high and 4 columns wide.
    int32_t heightLimit = RoundedDiv(int64_t{kLinkedSpeckHeight} * H, 1024);
    int32_t widthLimit = RoundedDiv(int64_t{kLinkedSpeckWidth} * H, 1024);
    // A merge takes a link away from the partner, which may leave it with a single link and make
    // it a speck in its turn, so passes repeat until one changes nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (int32_t i = 0; i < gSeg.blobCount; i++) {
            TextBlob& blob = gSeg.blobs[i];
            if (blob.linkCount != 1 || blob.bottom - blob.top > heightLimit ||
                blob.right - blob.left > widthLimit)
                continue;
            int32_t p = gSeg.links[blob.linkOffset].partner;
            TextBlob& partner = gSeg.blobs[p];
            if (partner.linkCount < 0) continue;
            RelabelRuns(blob, partner.label);
            UniteBoxes(partner, blob);
            BlobLink* list = gSeg.links + partner.linkOffset;
            // The partner's link back to the speck must go, or its linkCount would still count a
            // blob that no longer exists.
            for (int32_t k = 0; k < partner.linkCount; k++) {
                if (list[k].partner != i) continue;
                std::memmove(list + k, list + k + 1, sizeof(BlobLink) * size_t(partner.linkCount - k - 1));
                partner.linkCount--;
                break;
            }
            // -1 marks the blob as dead but leaves it in its slot, because partner indices refer
            // to slots. OrderBlobs drops it.
            blob.linkCount = -1;
            changed = true;
        }
    }
}

// ---------------------------------------------------------------- reading order

static int64_t SuccessionCost(int32_t a, int32_t b, int32_t m) {
    // The cost of placing blob a at position m, right after blob b; lower is better. For one
    // position b is the same for all contenders, so its terms shift every cost equally and the
    // choice rests on a's place and links.
    const TextBlob& A = gSeg.blobs[a];
    const TextBlob& B = gSeg.blobs[b];
    int64_t bonus = 0;
    const BlobLink* list = gSeg.links + A.linkOffset;
    for (int32_t k = 0; k < A.linkCount; k++) {
        int32_t at = gSeg.inverse[list[k].partner];
        // Only links to the ten positions just before m count; partners not yet placed have
        // positions of m or more.
        if (at <= m - 1 && at >= m - kOrderLinkReach && at >= 0) bonus += list[k].weight;
    }
    // Sums of opposite edges are twice the centres. One column further right costs 2 x 7 x 128 =
    // 1792, one row further down 256, and at H = 40 a link of 1200 takes off 4687, under three
    // columns' worth.
    int64_t along =
        7 * (int64_t{A.left} + A.right - B.left - B.right) + (int64_t{A.top} + A.bottom - B.top - B.bottom);
    return 128 * along - int64_t{100} * gSeg.heightUnit * bonus / 1024;
}

// Builds the order greedily: the first live blob stays in front, and each later position takes the
// cheapest of the next few. Then it prices the boundaries and rewrites the table in that order.
static int32_t OrderBlobs() {
    int32_t n = gSeg.blobCount, live = 0, dead = 0;
    for (int32_t i = 0; i < n; i++)
        if (gSeg.blobs[i].linkCount >= 0) gSeg.order[live++] = i;
    for (int32_t i = 0; i < n; i++)
        if (gSeg.blobs[i].linkCount < 0) gSeg.order[live + dead++] = i;
    if (live + dead != n) RaiseEngineFatal("the reading order lost a blob");
    for (int32_t p = 0; p < n; p++) gSeg.inverse[gSeg.order[p]] = p;
    for (int32_t m = 1; m < live; m++) {
        int32_t before = gSeg.order[m - 1];
        int32_t best = m;
        int64_t bestCost = SuccessionCost(gSeg.order[m], before, m);
        for (int32_t q = m + 1; q <= m + kOrderLookahead && q < live; q++) {
            int64_t cost = SuccessionCost(gSeg.order[q], before, m);
            // The strict comparison leaves the earlier blob in place when costs are equal.
            if (cost < bestCost) {
                bestCost = cost;
                best = q;
            }
        }
        if (best == m) continue;
        int32_t chosen = gSeg.order[best];
        // Moving the passed-over blobs up by one, instead of swapping, keeps their order among
        // themselves. The inverse is updated along with them because the next costs read it.
        for (int32_t q = best; q > m; q--) {
            gSeg.order[q] = gSeg.order[q - 1];
            gSeg.inverse[gSeg.order[q]] = q;
        }
        gSeg.order[m] = chosen;
        gSeg.inverse[chosen] = m;
    }
    // A boundary costs what the links crossing it weigh.
    for (int32_t m = 0; m < live; m++) {
        const TextBlob& blob = gSeg.blobs[gSeg.order[m]];
        const BlobLink* list = gSeg.links + blob.linkOffset;
        for (int32_t k = 0; k < blob.linkCount; k++) {
            int32_t p = gSeg.inverse[list[k].partner];
            // Only partners placed earlier are charged, so a link listed on both sides is counted
            // once.
            if (p >= m || gSeg.blobs[list[k].partner].linkCount < 0) continue;
            // The cutCost of a blob belongs to the boundary in front of it. A link between
            // positions 2 and 5 crosses three boundaries and is added to the blobs at 3, 4 and 5.
            for (int32_t q = p + 1; q <= m; q++) gSeg.blobs[gSeg.order[q]].cutCost += list[k].weight;
        }
    }
    // The table itself goes into reading order, the dead blobs dropped.
    TextBlob* sorted = nullptr;
    WorkArray(&sorted, live);
    for (int32_t m = 0; m < live; m++) sorted[m] = gSeg.blobs[gSeg.order[m]];
    // From here the partner indices and the order no longer match the table. What later steps need
    // from the links is already in cutCost.
    std::memcpy(gSeg.blobs, sorted, sizeof(TextBlob) * size_t(live));
    ArenaFree(&sorted);
    for (int32_t i = live; i < n; i++) gSeg.blobs[i] = {};
    gSeg.blobCount = live;
    return live;
}

// ---------------------------------------------------------------- tiny blobs

static int32_t JoinMeasure(int32_t p) {
    const TextBlob& a = gSeg.blobs[p];
    const TextBlob& b = gSeg.blobs[p + 1];
    // The shared columns, or the full width of the narrower blob when it lies within the other;
    // negative when the two stand apart.
    int32_t overlap = std::min({a.right - b.left, b.right - a.left, a.right - a.left, b.right - b.left});
    int32_t gap = std::max(b.top - a.bottom, a.top - b.bottom);
    // With 3 shared columns, 4 white rows between the blobs and H = 40 this is (12 - 4) x 1024 /
    // 80, about 102. A cutCost of 1200 then adds 240.
    int64_t close = RoundDiv((4 * int64_t{overlap} - std::max(0, gap)) * 1024, 2 * int64_t{gSeg.heightUnit});
    return static_cast<int32_t>(std::max<int64_t>(0, close + b.cutCost / 5));
}

// Joins blob i + 1 into blob i: the runs of both carry the later blob's label.
static void JoinWithNext(int32_t i) {
    TextBlob& low = gSeg.blobs[i];
    const TextBlob& high = gSeg.blobs[i + 1];
    // The runs must be relabelled while low still carries its old label.
    RelabelRuns(low, high.label);
    low.label = high.label;
    UniteBoxes(low, high);
    // Only the later blob's entry disappears. The joined blob keeps low's cutCost, which is right
    // for the boundary still in front of it.
    std::memmove(gSeg.blobs + i + 1, gSeg.blobs + i + 2, sizeof(TextBlob) * size_t(gSeg.blobCount - i - 2));
    gSeg.blobCount--;
    gSeg.blobs[gSeg.blobCount] = {};
}

// Joins very small blobs to the neighbour they clearly belong to. The first pass is made in any
// case; further ones with looser limits follow only while there are more blobs than the line
// length warrants.
static void MergeTinyBlobs(int32_t columnWeight) {
    const int32_t H = gSeg.heightUnit;
    int32_t widthLimit = RoundedDiv(int64_t{kTinyBlobWidth} * H, 1024);
    int32_t heightLimit = RoundedDiv(int64_t{kTinyBlobHeight} * H, 1024);
    int32_t blobLimit =
        std::min<int32_t>(kMaxTextBlobs, RoundedDiv(int64_t{kCutsPerColumnWeight} * columnWeight, H));
    do {
        for (int32_t i = 0; i < gSeg.blobCount && gSeg.blobCount > 1;) {
            const TextBlob& blob = gSeg.blobs[i];
            int32_t w = blob.right - blob.left, h = blob.bottom - blob.top;
            if (h > heightLimit || w > widthLimit) {
                i++;
                continue;
            }
            // A missing neighbour counts as -1, below any measure, so a blob at the end of the
            // line can only go to its one neighbour.
            int32_t toNext = i + 1 < gSeg.blobCount ? JoinMeasure(i) : -1;
            int32_t toPrev = i > 0 ? JoinMeasure(i - 1) : -1;
            // The larger the blob, the stronger the tie it takes to join it: 3 columns by 10 rows
            // at H = 40 give 25 x 1024 / 40 = 640.
            int32_t size = RoundedDiv((5 * int64_t{w} + h) * 1024, H);
            if (toNext > toPrev) {
                // Half of the rival's measure is taken off, so a blob torn between two neighbours
                // stays alone. Against a size of 640, 700 with a rival of 200 gives 600 and no
                // join; with a rival of 100 it gives 650 and joins.
                if (toNext - toPrev / 2 > size) {
                    JoinWithNext(i);
                    // The index stays put, so the grown blob is tested again at once.
                    continue;
                }
            } else if (toPrev - toNext / 2 > size) {
                // Here the blob goes into the one before it, and index i now names the blob that
                // followed.
                JoinWithNext(i - 1);
                continue;
            }
            i++;
        }
        widthLimit += 1;
        heightLimit += 4;
    } while (gSeg.blobCount > blobLimit && widthLimit < H / 8);
}

// ---------------------------------------------------------------- gaps

// The left edge, row by row, of blobs [first, end) as seen from the left,
// following slopes of at most three columns a row from the group's front.
static void RightGroupEdge(int32_t first, int32_t end, int32_t* edge) {
    const ImageRun* runs = Runs();
    // Rows without ink get the far side of the group, so they do not narrow the gap.
    for (int32_t y = 0; y < gSeg.height; y++) edge[y] = gSeg.blobs[end - 1].right;
    // The sums 3x + top and 3x - end describe two lines that slope by three columns a row. Their
    // minima over the first few runs set the front that other runs are held against.
    int64_t minTop = INT64_MAX, minBottom = INT64_MAX;
    for (int32_t b = first; b < std::min(first + 3, end); b++) {
        const TextBlob& blob = gSeg.blobs[b];
        int32_t seen = 0;
        for (int32_t r = blob.firstRun; r < blob.endRun && seen < 3; r++) {
            if (runs[r].label != blob.label) continue;
            minTop = std::min<int64_t>(minTop, 3 * int64_t{runs[r].x} + runs[r].top);
            minBottom = std::min<int64_t>(minBottom, 3 * int64_t{runs[r].x} - runs[r].end);
            seen++;
        }
    }
    for (int32_t b = first; b < end; b++) {
        const TextBlob& blob = gSeg.blobs[b];
        // The same test on the whole box saves walking the runs of a blob that lies entirely
        // behind the front.
        if (3 * int64_t{blob.left} + blob.top > minTop + 3 &&
            3 * int64_t{blob.left} - blob.bottom > minBottom + 3)
            continue;
        for (int32_t r = blob.firstRun; r < blob.endRun; r++) {
            const ImageRun& run = runs[r];
            if (run.label != blob.label) continue;
            int64_t a = 3 * int64_t{run.x} + run.top, c = 3 * int64_t{run.x} - run.end;
            // A run is hidden only if it lies behind both lines by more than 3. From a run at
            // column 100, rows 10 to 20, the minima are 310 and 280; the same rows at column 101
            // give 313 and 283 and count, at column 102 they give 316 and 286 and do not.
            if (a > minTop + 3 && c > minBottom + 3) continue;
            // The front moves with each accepted run, so the edge can follow a stroke that slopes
            // away above or below.
            minTop = std::min(minTop, a);
            minBottom = std::min(minBottom, c);
            for (int32_t y = run.top; y < run.end; y++) edge[y] = std::min(edge[y], run.x);
        }
    }
}

// The right edge, row by row, of blobs [first, end) as seen from the right.
static void LeftGroupEdge(int32_t first, int32_t end, int32_t* edge) {
    const ImageRun* runs = Runs();
    for (int32_t y = 0; y < gSeg.height; y++) edge[y] = gSeg.blobs[first].left;
    // The mirror of RightGroupEdge: maxima instead of minima, blobs and runs taken from the back,
    // and an edge one past the last black column.
    int64_t maxBottom = INT64_MIN, maxTop = INT64_MIN;
    for (int32_t b = end - 1; b >= std::max(first, end - 3); b--) {
        const TextBlob& blob = gSeg.blobs[b];
        int32_t seen = 0;
        for (int32_t r = blob.endRun - 1; r >= blob.firstRun && seen < 3; r--) {
            if (runs[r].label != blob.label) continue;
            maxBottom = std::max<int64_t>(maxBottom, 3 * int64_t{runs[r].x} + runs[r].end);
            maxTop = std::max<int64_t>(maxTop, 3 * int64_t{runs[r].x} - runs[r].top);
            seen++;
        }
    }
    for (int32_t b = end - 1; b >= first; b--) {
        const TextBlob& blob = gSeg.blobs[b];
        if (3 * int64_t{blob.right} + blob.bottom < maxBottom - 3 &&
            3 * int64_t{blob.right} - blob.top < maxTop - 3)
            continue;
        for (int32_t r = blob.endRun - 1; r >= blob.firstRun; r--) {
            const ImageRun& run = runs[r];
            if (run.label != blob.label) continue;
            int64_t a = 3 * int64_t{run.x} + run.end, c = 3 * int64_t{run.x} - run.top;
            if (a < maxBottom - 3 && c < maxTop - 3) continue;
            maxBottom = std::max(maxBottom, a);
            maxTop = std::max(maxTop, c);
            for (int32_t y = run.top; y < run.end; y++) edge[y] = std::max(edge[y], run.x + 1);
        }
    }
}

// Lets an edge lean by a column every three or four rows, so a slanted or
// overhanging neighbour does not open a gap that the eye does not see.
static void SpreadEdge(const int32_t* edge, int32_t* spread, int32_t start, bool leftGroup) {
    // Sweeps down and then up, carrying the nearest edge along while it gives way a column at a
    // time, and keeps the tighter of the two results for each row.
    const int32_t rows = gSeg.height;
    for (int32_t y = 0; y < rows; y++) spread[y] = start;
    int32_t s = start;
    for (int32_t y = 0; y < rows; y++) {
        if (leftGroup) {
            // The left group gives way every three rows going down and every four going up, the
            // right group the other way round. A left edge of 50 at row 6 reaches 49 at row 9
            // below it and 49 at row 4 above it.
            if (y % 3 == 0) s -= 1;
            s = std::max(s, edge[y]);
            spread[y] = std::max(spread[y], s);
        } else {
            if (y % 4 == 0) s += 1;
            s = std::min(s, edge[y]);
            spread[y] = std::min(spread[y], s);
        }
    }
    s = start;
    for (int32_t y = rows - 1; y >= 0; y--) {
        if (leftGroup) {
            if (y % 4 == 0) s -= 1;
            s = std::max(s, edge[y]);
            spread[y] = std::max(spread[y], s);
        } else {
            if (y % 3 == 0) s += 1;
            s = std::min(s, edge[y]);
            spread[y] = std::min(spread[y], s);
        }
    }
}

static int32_t MeasureGap(int32_t leftFirst, int32_t j, int32_t rightEnd) {
    const int32_t rows = gSeg.height;
    // The four arrays lie one after another, each with one entry per row, as SegmentTextLine sized
    // them.
    int32_t* leftEdge = gSeg.rowEdges;
    int32_t* rightEdge = leftEdge + rows;
    int32_t* leftSpread = rightEdge + rows;
    int32_t* rightSpread = leftSpread + rows;
    LeftGroupEdge(leftFirst, j, leftEdge);
    RightGroupEdge(j, rightEnd, rightEdge);
    int32_t leftStart = gSeg.blobs[leftFirst].left, rightStart = gSeg.blobs[rightEnd - 1].right;
    SpreadEdge(leftEdge, leftSpread, leftStart, true);
    SpreadEdge(rightEdge, rightSpread, rightStart, false);
    int64_t sum = 0;
    int32_t least = rightStart - leftStart;
    for (int32_t y = 0; y < rows; y++) {
        // Negative where the two groups reach past each other in a row.
        int32_t g = rightSpread[y] - leftSpread[y];
        sum += g;
        least = std::min(least, g);
    }
    int32_t mean = RoundedDiv(sum, rows);
    // The narrowest row weighs fifteen times as much as the mean. At H = 40, a mean of 14 and a
    // least of 6 give (10 + 90) / 8 = 12, while the same mean with a least of 0 gives 1.
    return (std::max(0, mean - gSeg.heightUnit / 10) + 15 * std::max(0, least)) / 8;
}

// The gap of a blob is the white in front of it. The first blob and those whose boundary a link
// still crosses keep 0.
static void MeasureGaps() {
    const int32_t n = gSeg.blobCount;
    for (int32_t i = 0; i < n; i++) gSeg.blobs[i].gap = 0;
    int32_t previous = 0;
    for (int32_t j = 1; j < n; j++) {
        if (gSeg.blobs[j].cutCost > 0) continue;
        int32_t next = n;
        for (int32_t k = j + 1; k < n; k++) {
            if (gSeg.blobs[k].cutCost <= 0) {
                next = k;
                break;
            }
        }
        // Each group takes in at least five blobs where there are that many, and reaches further
        // if the next uncrossed boundary is further off. With 20 blobs, j = 8, previous = 6 and
        // next = 9, blobs 3 to 7 are measured against 8 to 12.
        int32_t leftFirst = std::min(previous, std::max(0, j - kGapGroupReach));
        int32_t rightEnd = std::max(std::min(j + kGapGroupReach, n - 1), next);
        gSeg.blobs[j].gap = MeasureGap(leftFirst, j, rightEnd);
        previous = j;
    }
}

// ---------------------------------------------------------------- the call

TextLineSegmentation SegmentTextLine(int32_t width, int32_t height) {
    ReleaseLineSegmenter();
    if (width <= 0 || height <= 0 || !ImageRunList()) RaiseEngineFatal("a text line without ink");
    std::memset(gSeg.blobs, 0, sizeof gSeg.blobs);
    gSeg.width = width;
    gSeg.height = height;
    WorkArray(&gSeg.columnStart, int64_t{width} + 2);
    WorkArray(&gSeg.extent, width);
    WorkArray(&gSeg.raw, width);
    WorkArray(&gSeg.smooth, width);
    WorkArray(&gSeg.candidates, 2 * int64_t{width});
    WorkArray(&gSeg.order, kMaxTextBlobs);
    WorkArray(&gSeg.inverse, kMaxTextBlobs);
    WorkArray(&gSeg.links, int64_t{kMaxTextBlobs} * kMaxBlobLinks);
    WorkArray(&gSeg.rowEdges, 4 * int64_t{height});

    // The order is fixed: this call sets the height unit that every later step scales by, and the
    // comb filter needs it for its period.
    ColumnTotals totals = MeasureColumns();
    gSeg.columnStart[width + 1] = gSeg.columnStart[width];
    CombFilterProfile(gSeg.smooth, gSeg.raw, width, kCombStepPerH * gSeg.heightUnit);
    FindCutCandidates(totals);
    // Scores must be final before chaining, which compares neighbours, and the cut flags must be
    // set before labelling, which stops at them.
    ScoreCutCandidates();
    ChainCutCandidates();
    KeepBestCuts(totals.columnWeight);
    LabelBlobs();
    LinkBlobsAcrossCuts();
    MergeLinkedSpecks();
    // Specks are merged first, while links still name table slots; the tiny-blob passes come
    // after, since they compare neighbours in reading order.
    OrderBlobs();
    MergeTinyBlobs(totals.columnWeight);
    MeasureGaps();

    TextLineSegmentation result{gSeg.blobCount, static_cast<int32_t>(totals.black), totals.columnWeight,
                                gSeg.heightUnit};
    // The blob table stays for the accessors. A run belongs to the blob whose label field matches
    // its own; after ordering and joining, the label no longer gives the blob's index.
    FreeSegmenterWork();
    return result;
}

}  // namespace engine
