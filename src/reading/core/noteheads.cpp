// noteheads.cpp: the notehead reading of one stave: the take-over of the
// engine's chords, the image scan in its cycles and passes, and the grading
// and merging of the scanned heads.
#include "reading/core/noteheads.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "reading/core/enginechords.h"
#include "reading/core/objectqueries.h"
#include "reading/core/pagereading.h"
#include "reading/core/qhwchords.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/core/stemtracing.h"
#include "resources/resourceids.h"

namespace {

const int kScannedWeight = 6;
const int kMinSlotScore = 90;         // a slot scoring this becomes a note
const int kSureLearnConfidence = 97;  // heads above this teach the head width
// Slots scoring 90 or 91 still become records, so until grading they take places in the table and
// steer the ledger scan; GradeScannedNotes then deletes them.
const int kMinGradedConfidence = 92;
const int kMaxLedgerLevels = 6;
const int kMinLedgerRunQuarters = 5;  // a ledger line runs 5/4 spacings at least
const int kLedgerRowPct = 91;
const int kColumnInkPct = 9;  // a probed column needs more ink than a stave line

void NoMessage(unsigned) {}

NoteheadReadingSeam gNoteheadSeam = DefaultNoteheadReadingSeam();
bool gImageScan = true;

// kFull stops further passes but the heads found so far are still graded; kCancelled skips the
// grading and makes ReadStaveNoteheads return false.
enum class ScanEnd { kDone, kCancelled, kFull };

// One stave's scan: the shape test's inputs, the slots and the table.
struct StaveScan {
    NoteheadScan shape;
    const StaveRecord& s;
    NoteRecord* notes;
    int32_t* count;
    int staff;
    // Records firstEngineNote .. firstScannedNote - 1 come from the engine's chords. The scan
    // reads them to find small notes; merging, grading and clean-up start at firstScannedNote and
    // leave them alone.
    int firstEngineNote, firstScannedNote;
    NoteheadSlot slots[kNoteheadSlots];
    ScanEnd end = ScanEnd::kDone;

    // NotePositionToY of the stave's places inside it, kept by column once
    // worked out: every pass asks the same places along the same columns.
    static constexpr int kFirstKeptPlace = 9;
    static constexpr int32_t kNotWorkedOut = INT32_MIN;
    int keptLeft = 0, keptWidth = 0, keptPlaces = 0;
    std::vector<int32_t> keptRows;  // by place, then column

    int Sp() const { return shape.spacing; }
    // Covers the stave's columns clipped to the page, and places 9 .. lastPlace: 13 rows for five
    // lines, where lastPlace is 21. Until this has run the table is empty and PlaceY works out
    // each answer directly.
    void KeepPlaceRows(int lastPlace) {
        keptLeft = std::max<int>(s.left, 0);
        keptWidth = std::max(0, std::min<int>(s.right, shape.page.width) - keptLeft);
        keptPlaces = std::max(0, lastPlace - kFirstKeptPlace + 1);
        keptRows.assign(size_t(keptPlaces) * size_t(keptWidth), kNotWorkedOut);
    }
    int PlaceY(int x, int place) {
        const int column = x - keptLeft, row = place - kFirstKeptPlace;
        if (column < 0 || column >= keptWidth || row < 0 || row >= keptPlaces)
            return NotePositionToY(shape.staves, shape.staveCount, shape.stave, x, place);
        // A reference into the table, so the row worked out below is stored for the later passes
        // as well.
        int32_t& kept = keptRows[size_t(row) * size_t(keptWidth) + size_t(column)];
        if (kept == kNotWorkedOut)
            kept = NotePositionToY(shape.staves, shape.staveCount, shape.stave, x, place);
        return kept;
    }
    void ClearSlots() { std::memset(slots, 0, sizeof slots); }
    int BestScore() const { return std::max(slots[kFilledSlot].score, slots[kHalfSlot].score); }
    // The same head found again from a later scan position: the ledger scans
    // look again half a space on, where the same box comes back.
    bool MadeAlready(const NoteheadSlot& slot, int k, int step) const {
        int duration = k == kFilledSlot ? kDurationQuarter : kDurationHalf;
        for (int i = firstScannedNote; i < *count; i++) {
            const NoteRecord& n = notes[i];
            if (n.step == step && n.duration == duration && n.left == slot.left && n.right == slot.right &&
                n.top == slot.top && n.bottom == slot.bottom && n.cue == slot.small)
                return true;
        }
        return false;
    }
    // Every candidate of the window scoring at least minScore becomes a note;
    // false when the table stays full.
    bool NotesFromSlots(int minScore, int stepFilled, int stepHalf, int ledgerHead, int* rightMost,
                        int* leftMost);
    bool Cancelled() {
        // Zero is the answer that means stop; any other value lets the scan go on.
        if (PollReadingAbort(1) != 0) return false;
        end = ScanEnd::kCancelled;
        return true;
    }
    // In the small-note cycle a scan line visits only the engine's small notes.
    bool NextPlace(int* x) {
        // Outside the small-note cycle x stays as it is. Inside it x may jump far right, so
        // callers test their right limit again afterwards; false means no small note lies ahead.
        if (!shape.smallCycle) return true;
        return SkipToNextEngineCueNote(notes, firstEngineNote, firstScannedNote, x);
    }
};

bool StaveScan::NotesFromSlots(int minScore, int stepFilled, int stepHalf, int ledgerHead, int* rightMost,
                               int* leftMost) {
    for (int k = kFilledSlot; k <= kHalfSlot; k++) {
        const NoteheadSlot& slot = slots[k];
        // A cleared slot scores 0 and drops out here, as does a box without width.
        if (slot.score < minScore || slot.right <= slot.left) continue;
        if (*count >= kMaxPageNotes) return false;
        // Both scans pass the same step for the filled and the half slot, so stepFilled serves for
        // either kind. A caller with two different steps would need the matching one here.
        if (MadeAlready(slot, k, stepFilled)) continue;
        NoteRecord& n = notes[*count];
        // This leaves doubt at 0 until GradeScannedNotes derives it from the confidence, so
        // MergeDuplicateNotes can already compare the new record.
        std::memset(&n, 0, sizeof n);
        n.confidence = int16_t(slot.score);
        n.left = int16_t(slot.left);
        n.right = slot.right;
        n.top = int16_t(slot.top);
        n.bottom = int16_t(slot.bottom);
        n.duration = k == kFilledSlot ? kDurationQuarter : kDurationHalf;
        n.cue = n.cueCopy = slot.small;
        n.staff = int16_t(staff);
        n.weight = kScannedWeight;
        n.staveTopY = int16_t(RoundStaveTopLineOffset(shape.staves, shape.stave, slot.left) + s.top);
        n.space = int16_t(Sp());
        n.step = int16_t(k == kFilledSlot ? stepFilled : stepHalf);
        n.ledgerHead = int16_t(ledgerHead);
        (*count)++;
        // Keeps the smallest right edge of the notes made, whatever the name says, so that the
        // ledger scan resumes no further on than the end of the first head to finish.
        if (rightMost) *rightMost = std::min(*rightMost, int(slot.right));
        if (leftMost) *leftMost = std::min(*leftMost, int(slot.left));
        // Merging starts one record before the table is full, and the scan goes on only if that
        // frees a place. This is what keeps the next write inside the table.
        if (*count >= kMaxPageNotes - 1 && !MergeDuplicateNotes(notes, count, firstScannedNote)) return false;
    }
    return true;
}

// Rows within reach of row y that are line rows (91 % black from x over
// 2 spacings, else over 1.5 spacings): their first and last row.
bool MeasureLine(const NoteheadScan& scan, int x, int y, int reach, int* first, int* last) {
    // Tries the longer stretch first: with spacing 20 it looks at 40 pixels, then at 30. The
    // shorter one runs only if no row passed on the longer.
    for (int widthQuarters : {8, 6}) {
        *first = *last = -1;
        for (int r = y - reach; r <= y + reach; r++) {
            if (r < 0 || r >= scan.page.height) continue;
            int black = 0, all = 0;
            for (int c = x; c <= x + scan.spacing * widthQuarters / 4; c += StaveHalfUnit) {
                if (c < 0 || c >= scan.page.width) continue;
                // Only samples on the page count, so a line cut off by the page edge is judged by
                // what is left of it. Of 41 samples, 38 must be black.
                all++;
                black += scan.page.Black(c, r);
            }
            if (all && black * 100 >= kLedgerRowPct * all) {
                if (*first < 0) *first = r;
                *last = r;
            }
        }
        if (*first >= 0) return true;
    }
    // Both rows are -1 here, so callers may use them only after a true result.
    return false;
}

// Distance reached to the right of x on row y over black pixels, allowing up
// to `gaps` white pixels in all; it ends after the last black pixel reached,
// so the allowance never lengthens a line.
int RunRight(const BitPlane& page, int x, int y, int gaps) {
    // The allowance is for the whole run, not for each gap. With gaps 2, the pixels black, black,
    // white, black, white, white give 4: the third white pixel ends the loop and the second is not
    // counted. Row y must lie on the page, which the caller checks.
    int reached = x;
    for (int c = x; c < page.width; c++) {
        if (page.Black(c, y))
            reached = c + 1;
        else if (gaps-- <= 0)
            break;
    }
    return reached - x;
}

int BlackCount(const BitPlane& page, int x0, int x1, int y) {
    int black = 0;
    for (int c = std::max(x0, 0); c <= x1 && c < page.width; c++) black += page.Black(c, y);
    return black;
}

// The ledger scan on one side of the stave: above (dir -1) or below (dir +1).
void LedgerScan(StaveScan& st, int dir, int bound) {
    const NoteheadScan& scan = st.shape;
    const BitPlane& page = scan.page;
    const int u = StaveLineUnit, hu = StaveHalfUnit, sp = st.Sp(), lt = scan.lineThickness;
    const int lines = st.s.lineCount;
    const int firstLevel = dir < 0 ? 8 : 2 * lines + 10;
    int x = st.s.left + sp;
    // Each round stands at one column and climbs outwards from the stave, ledger line by ledger
    // line, until a line is missing, too short or past the bound. Heads are tested only at levels
    // whose line was found.
    while (x < st.s.right - sp) {
        if (!st.NextPlace(&x) || x >= st.s.right - sp) return;
        if (st.Cancelled()) return;
        bool lineFound = false;
        int nextX = x + hu;
        // With this start value the minimum taken at the end of the round falls back to the
        // half-space step when no note was made.
        int madeRight = INT32_MAX;
        bool noteMade = false;
        int edgeLine = dir < 0 ? 0 : lines - 1;
        int m = RoundStaveLineOffset(scan.staves, scan.stave, edgeLine, x) + st.s.top + dir * u;
        // Grows when the measured distance to the next line proves larger than the spacing, and
        // does not shrink again within this column.
        int stepDistance = sp;
        for (int level = 0; level < (dir < 0 ? kMaxLedgerLevels : kMaxLedgerLevels - 1); level++) {
            int n = firstLevel + dir * 2 * level;  // above: 8, 6 ... -2; below: 20, 22 ... for five lines
            m += dir * stepDistance;
            if (dir < 0 && m - 1.5 * u < 0) break;
            if (dir > 0 && m >= page.height) break;
            // Ink in column x near the expected row, searched outwards.
            int from = int(m - dir * 1.5 * u), to = m + dir * 3 * u;
            int ink = -1;
            for (int y = from; dir < 0 ? y >= to : y <= to; y += dir) {
                if (y < 0 || y >= page.height) break;
                // After the first ledger line, a further one is also accepted if it has ink two
                // units right of x; its run is then measured from there too.
                bool black =
                    page.Black(x, y) || (lineFound && x + 2 * u < page.width && page.Black(x + 2 * u, y));
                if (black) {
                    ink = y;
                    break;
                }
            }
            if (ink < 0) break;
            int runX = lineFound ? x + 2 * u : x;
            int longest = 0, lineRow = ink;
            for (int y = ink; dir < 0 ? y >= to : y <= to; y += dir) {
                if (y < 0 || y >= page.height) break;
                int run = RunRight(page, runX, y, u);
                // Rows with equal runs keep the one nearer the stave.
                if (run > longest) {
                    longest = run;
                    lineRow = y;
                }
            }
            // With spacing 20 the run must reach 25 pixels. The levels further out are given up as
            // well, since a ledger line stands on the ones before it.
            if (longest * 4 < kMinLedgerRunQuarters * scan.spacingF) break;
            // Set before the bound is tested, so a line that belongs to the neighbouring stave
            // still gives the longer step to the next column.
            lineFound = true;
            // The bound keeps the scan out of the neighbouring stave's ledger lines. A negative
            // bound means no limit below, and above the stave codes under 0 are not tested.
            if ((dir < 0 && (n < 0 || lineRow < bound)) || (dir > 0 && bound >= 0 && lineRow > bound)) break;
            // The line itself and the next one outwards, measured where they can be.
            int first, last, thickness = lt, middle = lineRow;
            if (MeasureLine(scan, x, lineRow, u, &first, &last)) {
                thickness = last - first + 1;
                middle = (first + last) / 2;
            }
            int outer = middle + dir * sp;
            if (MeasureLine(scan, x, lineRow + dir * sp, u, &first, &last)) {
                outer = (first + last) / 2;
            } else {
                // Refine the estimate outwards to where the ink over 1.5 spacings rises.
                int lowest = INT32_MAX;
                int y0 = outer - dir * sp / 4, y1 = outer + dir * sp / 3;
                // Walks from a quarter space before the estimate to a third beyond it. With a half
                // unit of 2, black counts 6, 4, 5, 9 stop at the fourth row, as 9 exceeds the
                // lowest, 4, by more than 2. Without such a rise the estimate of one spacing
                // stays.
                for (int y = y0; dir < 0 ? y >= y1 : y <= y1; y += dir) {
                    if (y < 0 || y >= page.height) break;
                    int black = BlackCount(page, x, x + sp * 3 / 2, y);
                    lowest = std::min(lowest, black);
                    if (black > lowest + hu) {
                        outer = y;
                        break;
                    }
                }
            }
            // Windows one space tall: on the line, then the space outside it.
            int half = sp / 2 + thickness / 2;
            int lineTop, lineBottom;
            if (dir < 0) {
                lineTop = outer + half;
                lineBottom = middle + half;
            } else {
                lineTop = middle - half;
                lineBottom = outer - half;
            }
            for (int window = 0; window < 2; window++) {
                int wTop = lineTop + dir * window * half, wBottom = lineBottom + dir * window * half;
                int code = window == 0 ? n : n + dir;
                // Cleared once for each window, so all columns tried below work on the same two
                // slots.
                st.ClearSlots();
                // Starts half a unit left of x to catch a head that begins just before it, unless
                // a note was already made in this round.
                for (int U = noteMade ? x : std::max(x - hu, 1); U <= x + sp; U += hu) {
                    int black = 0, all = 0;
                    for (int y = wTop; y <= wBottom; y += u) {
                        if (U < 0 || U >= page.width || y < 0 || y >= page.height) continue;
                        all += u;
                        if (page.Black(U, y)) black += u;
                    }
                    if (all == 0) {
                        if (U >= x) break;
                        continue;
                    }
                    // The ledger line's own thickness is taken off first. With unit 2, thickness 2
                    // and 11 sampled rows, two black samples give (4 - 2) * 100 / 22 = 9 and the
                    // column is skipped; three give 18 and it is tested.
                    if ((black - lt) * 100 / all <= kColumnInkPct) continue;
                    TestNoteheadShapes(scan, U, wTop, wBottom, code, false, st.slots);
                }
                // Steps rise upwards by one for each line or space. For five lines, code 8 above
                // the stave gives 22 and the space beyond it 23; code 20 below gives 10 and the
                // space beyond it 9. The inside scan fills 21 down to 11 between them.
                int stepOf = lines + 25 - n + (window == 0 ? 0 : -dir);
                int made = *st.count;
                int leftMost = INT32_MAX;
                if (!st.NotesFromSlots(kMinSlotScore, stepOf, stepOf, 1, &madeRight, &leftMost)) {
                    st.end = ScanEnd::kFull;
                    return;
                }
                if (*st.count > made) {
                    noteMade = true;
                    // Moves the column towards the head just found, so the levels further out are
                    // searched beside it. x does not go back.
                    x = std::max(x, leftMost - sp / 2);
                    stepDistance = std::max(stepDistance, std::abs(middle - outer));
                }
            }
            // The next level starts from the line as measured, so errors in the estimate do not
            // add up from level to level.
            m = middle;
        }
        if (lineFound) nextX = std::min(x + sp / 2, madeRight);
        // Moving on by at least one column guarantees that the loop ends, even if a head's right
        // edge lies at or before x.
        x = std::max(nextX, x + 1);
    }
}

void InsideScan(StaveScan& st) {
    const NoteheadScan& scan = st.shape;
    const BitPlane& page = scan.page;
    const int u = StaveLineUnit, hu = StaveHalfUnit, sp = st.Sp(), lt = scan.lineThickness;
    const int lines = st.s.lineCount;
    const int lastPosition = 2 * lines + 9;
    // One left-to-right sweep for each place a head can take, 9 to 19 for five lines. Odd p are
    // heads in spaces and even p heads on lines; the window runs from place p to p + 2.
    for (int p = 9; p <= lastPosition; p++) {
        // The ink test looks between two neighbouring lines, which are odd places. For a head on a
        // line (even p) that is the space below the line.
        int q = p | 1;
        int x = st.s.left + sp;
        while (x < st.s.right - sp && x < page.width) {
            if (!st.NextPlace(&x) || x >= st.s.right - sp || x >= page.width) break;
            if (st.Cancelled()) return;
            int upper = st.PlaceY(x, q);
            int lower = st.PlaceY(x, q + 2);
            // Gives up the rest of this sweep, not just the column, and keeps the pixel reads
            // below within the page's rows.
            if (lower >= page.height - 1 || upper < 0) break;
            // A column with no ink between the lines has no head.
            int need = (q == 9 || q == lastPosition) ? int(lower - 1.5 * lt) - upper
                                                     : lower - lt - (lt + 1) / 2 - upper;
            int white = 0;
            bool empty = false;
            for (int y = upper; y <= lower; y += u) {
                // Counts white samples in an unbroken row and starts over at each black one. With
                // unit 2 and a need of 15, eight in a row make the column empty.
                white = page.Black(x, y) ? 0 : white + 1;
                if (white * u >= need) {
                    empty = true;
                    break;
                }
            }
            if (empty) {
                x += hu;
                continue;
            }
            int wTop = upper, wBottom = lower;
            if (p % 2 == 0) {
                wTop = st.PlaceY(x, p);
                wBottom = st.PlaceY(x, p + 2);
            }
            st.ClearSlots();
            if (!TestNoteheadShapes(scan, x, wTop, wBottom, p, false, st.slots)) {
                x += hu;
                continue;
            }
            // Something fits here but not fully, so the columns up to half a space further on may
            // improve the slots before notes are made from them.
            if (st.BestScore() < 100)
                for (int t = hu; t < sp / 2 && x + t < page.width; t += hu)
                    TestNoteheadShapes(scan, x + t, wTop, wBottom, p, false, st.slots);
            int step = lines + 25 - p;
            if (!st.NotesFromSlots(kMinSlotScore, step, step, 0, nullptr, nullptr)) {
                st.end = ScanEnd::kFull;
                return;
            }
            // A filled head with a full score is stepped over to its right edge, and a full half
            // head by about half a space. Anything less moves on in small steps, so the same head
            // may be reported again; merging and clean-up deal with the repeats.
            int next;
            if (st.slots[kFilledSlot].score > 99)
                next = st.slots[kFilledSlot].right;
            else if (st.BestScore() >= 100)
                next = x + sp / 2 + hu;
            else
                next = x + (p % 2 == 0 ? 2 * hu : hu);
            x = std::max(next, x + 1);
        }
    }
}

// One pass: above, below, inside.
void ScanPass(StaveScan& st) {
    const StaveRecord* staves = st.shape.staves;
    int stave = st.shape.stave;
    double sp = st.shape.spacingF;
    int above = 0;
    if (stave > 0) {
        const StaveRecord& p = staves[stave - 1];
        // The bottom of the stave above, taken at its lowest curve point, plus 1.5 spacings. Tops
        // 100, 104 and 102 with bottom 180 and spacing 20 give 104 + 80 + 30 = 214; ledger lines
        // above that row are left alone.
        above = int(std::max({p.top, p.curveMidY, p.curveRightY}) + (p.bottom - p.top) + 1.5 * sp);
    }
    int below = -1;
    if (stave + 1 < st.shape.staveCount) {
        const StaveRecord& n = staves[stave + 1];
        below = int(std::min({n.top, n.curveMidY, n.curveRightY}) - 1.5 * sp);
    }
    LedgerScan(st, -1, above);
    if (st.end != ScanEnd::kDone) return;
    LedgerScan(st, 1, below);
    if (st.end != ScanEnd::kDone) return;
    InsideScan(st);
}

}  // namespace

NoteheadReadingSeam DefaultNoteheadReadingSeam() {
    return {NotesFromEngineChords, NotesFromQHWChords, MeasureStemCandidates, FindEngineObjectInBox,
            NoMessage};
}
// Applies to every later stave, and to the stem measuring in CleanUpScannedNotes, which fetches
// the same seam.
void SetNoteheadReadingSeam(const NoteheadReadingSeam& seam) { gNoteheadSeam = seam; }
const NoteheadReadingSeam& GetNoteheadReadingSeam() { return gNoteheadSeam; }
// When off, a stave's reading ends after the engine's chords and their stem candidates.
void SetNoteheadImageScan(bool on) { gImageScan = on; }

bool SkipToNextEngineCueNote(const NoteRecord* notes, int from, int to, int* x) {
    int best = INT32_MAX;
    for (int i = from; i < to; i++) {
        const NoteRecord& n = notes[i];
        if (!n.cue || n.doubt > kDoubtAccepted || n.weight < kWeightRecognised) continue;
        // A note holds the scan from one unit before its left edge to just under one unit past it.
        // With unit 2 and a left edge at 50, x = 10 jumps to 48, 48 to 51 stay, and 52 goes on to
        // the next note.
        if (n.left + StaveLineUnit > *x) best = std::min(best, n.left - StaveLineUnit);
    }
    if (best == INT32_MAX) return false;
    *x = std::max(*x, best);
    return true;
}

void ClearNoteMarks(NoteRecord* notes, int from, int32_t count) {
    for (int i = from; i < count; i++) notes[i].downStemMark = 0;
}

bool MergeDuplicateNotes(NoteRecord* notes, int32_t* count, int from) {
    for (int a = from; a < *count; a++) {
        if (notes[a].doubt > kDoubtAccepted) continue;
        for (int b = a + 1; b < *count;) {
            const NoteRecord &na = notes[a], &nb = notes[b];
            // Two records on one step are the same head when they overlap by more than three
            // quarters of the narrower one. Boxes 100-120 and 104-124 share 16, above the 15
            // needed, and merge; 106-126 shares 14 and stays. Duration is not compared, so a
            // filled and a half reading of one head compete too.
            int d = 3 * std::min(na.right - na.left, nb.right - nb.left) / 4;
            if (nb.doubt > kDoubtAccepted || nb.staff != na.staff || nb.step != na.step ||
                !(na.left < nb.right - d && nb.left + d < na.right)) {
                b++;
                continue;
            }
            // Higher confidence wins, then the wider box, and at a full tie the later record.
            // Decided before the deletion, because na and nb refer to table places whose contents
            // change with it.
            bool dropA = nb.confidence > na.confidence ||
                         (nb.confidence == na.confidence && nb.right - nb.left >= na.right - na.left);
            if (dropA) {
                DeleteNoteRecord(notes, count, a);
                b = a + 1;  // the record that moved into a's place is compared afresh
                if (a >= *count || notes[a].doubt > kDoubtAccepted) break;
            } else {
                DeleteNoteRecord(notes, count, b);
            }
        }
    }
    // False tells the caller that merging left no room for the scan to go on.
    return *count < kMaxPageNotes - 1;
}

void GradeScannedNotes(NoteRecord* notes, int from, int32_t* count) {
    for (int i = from; i < *count;) {
        NoteRecord& n = notes[i];
        if (n.confidence < kMinGradedConfidence) {
            DeleteNoteRecord(notes, count, i);
            continue;
        }
        // Confidence 92 gives doubt 5, 96 gives 0 and 100 gives -5. The cap keeps each surviving
        // head within the accepted range that the clean-up tests for.
        n.doubt = int16_t(std::min((96 - n.confidence) * 5 / 4, kDoubtAccepted));
        i++;
    }
}

double LearnHeadWidth(const NoteRecord* notes, int from, int32_t count, double spacing, int halfUnit) {
    double tolerance = spacing / 5;
    int bestCount = 0;
    double bestMean = 0;
    // Filled heads teach the width where they are two or more and a quarter
    // of the sure heads: a half head is drawn wider, and a width learned from
    // a stave of mostly half notes refuses its filled heads as too narrow.
    int filled = 0, sureHeads = 0;
    for (int i = from; i < count; i++) {
        if (notes[i].confidence <= kSureLearnConfidence) continue;
        filled += notes[i].duration == kDurationQuarter;
        sureHeads += notes[i].duration == kDurationQuarter || notes[i].duration == kDurationHalf;
    }
    // Two filled heads among eight sure ones are enough; among nine they are not, and then both
    // kinds teach.
    const bool filledTeach = filled >= 2 && 4 * filled >= sureHeads;
    auto sure = [filledTeach](const NoteRecord& n) {
        return n.confidence > kSureLearnConfidence &&
               (n.duration == kDurationQuarter || (!filledTeach && n.duration == kDurationHalf));
    };
    // Takes each sure head as the centre of a group of similar widths and keeps the mean of the
    // largest group, the first one on a tie. With spacing 20, widths 24, 25, 26 and 33 give 25,
    // since 33 lies beyond the tolerance of 4.
    for (int i = from; i < count; i++) {
        if (!sure(notes[i])) continue;
        int width = notes[i].right - notes[i].left, members = 0;
        double sum = 0;
        for (int j = from; j < count; j++) {
            int other = notes[j].right - notes[j].left;
            if (!sure(notes[j]) || std::abs(other - width) > tolerance) continue;
            members++;
            sum += other;
        }
        if (members > bestCount) {
            bestCount = members;
            bestMean = sum / members;
        }
    }
    if (bestCount == 0) return double(int(spacing));
    // The mean is capped before the half unit is added. With spacing 20 and half unit 1, a mean of
    // 25 or of 30 gives 26, and the result does not fall below 16.
    return std::max(0.8 * spacing, std::min(1.25 * spacing, bestMean) + halfUnit);
}

bool ReadStaveNoteheads(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                        NoteRecord* notes, int32_t* count, int staff, int systemFirstStave,
                        bool handwritten) {
    const StaveRecord& s = staves[stave];
    // Staves of other kinds have no heads to read here, which counts as success.
    if (s.kind != kStaveNormal && s.kind != kStaveSpacingFromOthers) return true;
    // Must come before the scan, whose steps and tolerances are all in these units.
    SetStaveDrawingUnits(staves, stave);
    int position = GetStaveIndexInSystem(staves, staveCount, stave);
    if (handwritten)
        return gNoteheadSeam.notesFromQHWChords(staves, position, staveCount, notes, count, staff, stave);
    double spacing = GetStaveLineSpacing(staves, staveCount, stave);
    int firstEngineNote = *count;
    bool taken =
        gNoteheadSeam.notesFromEngineChords(staves, position, staveCount, notes, count, staff, stave);
    gNoteheadSeam.measureStemCandidates(page, notes, *count, systemFirstStave, staves, staveCount,
                                        firstEngineNote, float(spacing / 2));
    // Such a stave gets the engine's chords only, and their answer is the result.
    if (s.kind == kStaveSpacingFromOthers) return taken;
    if (!gImageScan) {
        ReportReadingProgress(-1);
        return true;
    }

    std::unique_ptr<uint8_t[]> description(new (std::nothrow) uint8_t[kMaxShapeDescriptionBytes]);
    std::unique_ptr<RunListBuffer[]> buffers(new (std::nothrow) RunListBuffer[2]);
    if (!description || !buffers) {
        gNoteheadSeam.showMessage(IDS_NO_MEMORY_TO_READ_PAGE);
        return false;
    }
    // Every window the scan tries asks the engine's result whether an object
    // lies in it.
    EngineObjectListScope engineObjects;
    // The count at this moment, after the engine's chords, becomes firstScannedNote.
    StaveScan st{{}, s, notes, count, staff, firstEngineNote, *count, {}, ScanEnd::kDone, 0, 0, 0, {}};
    NoteheadScan& scan = st.shape;
    scan.page = page;
    scan.staves = staves;
    scan.staveCount = staveCount;
    scan.stave = stave;
    scan.spacingF = spacing;
    scan.spacing = int(spacing);
    scan.lineThickness = s.lineThickness;
    scan.readSmallNotes = PageReadingSettings.readSmallNotes;
    scan.shapes = &gShapeTables;
    scan.description = description.get();
    scan.refBuffer = &buffers[0];
    scan.candBuffer = &buffers[1];

    st.KeepPlaceRows(2 * s.lineCount + 11);  // the inside scan's last place, two steps on
    // The first pass is a trial with the narrowest width LearnHeadWidth can return. Its sure heads
    // teach the real width, its records are dropped by resetting the count, and the second pass
    // scans afresh.
    scan.headWidth = 0.8 * spacing;
    ScanPass(st);
    if (st.end == ScanEnd::kDone) {
        scan.headWidth = LearnHeadWidth(notes, st.firstScannedNote, *count, spacing, StaveHalfUnit);
        *count = st.firstScannedNote;
        ScanPass(st);
    }
    if (st.end == ScanEnd::kDone && scan.readSmallNotes) {
        // Adds to the second pass's heads instead of replacing them, and visits only places beside
        // the engine's small notes.
        scan.smallCycle = true;
        ScanPass(st);
    }
    // A full table still grades what it holds: ungraded heads would pass as sure.
    if (st.end != ScanEnd::kCancelled) {
        // Grading has to precede the clean-up, which picks its heads by doubt.
        GradeScannedNotes(notes, st.firstScannedNote, count);
        ClearNoteMarks(notes, st.firstScannedNote, *count);
    }
    *count = CleanUpScannedNotes(page, notes, *count, staves, staveCount, stave, systemFirstStave,
                                 spacing / 2, st.firstScannedNote);
    ReportReadingProgress(-1);
    return st.end != ScanEnd::kCancelled;
}
