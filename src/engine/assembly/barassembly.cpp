// barassembly.cpp: the marks on the noteheads and the bars of every stave
// (see barassembly.h).
#include "engine/assembly/barassembly.h"

#include "engine/assembly/assemblyunits.h"

#include <algorithm>
#include <cstdlib>

#include "engine/assembly/columns.h"
#include "engine/assembly/graph.h"
#include "engine/assembly/objectpoints.h"
#include "engine/assembly/pointindex.h"
#include "engine/assembly/resultbuild.h"
#include "engine/assembly/scopedblock.h"
#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/symbollist.h"
#include "engine/core/units.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"

namespace engine {

namespace {

// Hangs accidentals, marks and dots on their best partners in the association graph, then cuts
// every system into bars. AttachMarksToObjects drives both steps and calls BuildSystem for one
// system after another. There FindStaveBarlines fills g_table with the bar lines of each stave,
// BuildSystemBarlines keeps those that more than half of the staves agree on, and the bars between
// them are handed to the result stave by stave. The table is shared by these steps and must be
// empty again before the next system starts.
struct StaveBarlines {
    int32_t count;
    StaveBarlineRecord* records;
};
// Indexed by a stave's place within the current system, not by its page-wide stave number.
StaveBarlines g_table[kSystemStaveLimit];

struct SystemBarline {
    StaveBarlineRecord copy;  // line x from the stave's first x
    // Here centre is a page column, while left and right count from the stave's first x.
    BarlineColumn payload;
    // Outer left and right page column of the bar line on each stave, half the line widths
    // included.
    int32_t edges[kSystemStaveLimit][2];
};

// ---------------------------------------------------------------- marks

void AttachAccidentals() {
    for (int32_t i = 0; i < SymbolList.count; i++) {
        if (!IsSymbolType90To96(i)) continue;
        const int32_t code = GetSymbolType(i);
        const int32_t head = GraphBestPartner(kHeadKind, kAnyRelation, code, i);
        if (head < 0) continue;
        NoteheadObject& h = HeadAt(head);
        // Measured from the head's left edge, so negative for a sign left of it. Each further
        // accidental overwrites it, even one that does not change attachState.
        h.attachValue = BoxCentre(GetSymbolBox(i)).x - h.x0;
        // Codes start at 90, so the first becomes 1 and 0 stays free for a head without an
        // accidental.
        const int32_t added = code - 89;
        if (h.attachState == 0) {
            h.attachState = added;
            // The Y field takes the symbol's code and the X field its index in SymbolList; the
            // second pair below is filled the same way.
            h.firstAttachY = code;
            h.firstAttachX = i;
            continue;
        }
        const int32_t combined = CombineAccidentals(h.attachState, added);
        // A sign that adds nothing, such as a second sharp, is not recorded. A third sign that
        // does change the state replaces the second.
        if (combined != h.attachState) {
            h.attachState = combined;
            h.secondAttachY = code;
            h.secondAttachX = i;
        }
    }
}

void AttachMarks() {
    for (int32_t i = 0; i < SymbolList.count; i++) {
        if (!IsMarkSymbol(i)) continue;
        const int32_t code = GetSymbolType(i);
        int32_t head = GraphBestPartner(kHeadKind, kAnyRelation, code, i);
        if (head < 0) {
            // A mark with no head of its own goes to the best head of the stem it is linked to.
            const int32_t stem = GraphBestPartner(kStemKind, kAnyRelation, code, i);
            if (stem >= 0) head = GraphBestPartner(kHeadKind, kAnyRelation, kStemKind, stem);
        }
        if (head < 0) continue;
        NoteheadObject& h = HeadAt(head);
        // Marks beyond the limit are dropped; the first ones in list order stay.
        if (h.markCount >= kNoteheadMaxMarks) continue;
        h.marks[h.markCount][0] = code;
        h.marks[h.markCount][1] = i;
        h.markCount++;
    }
}

void AttachDots() {
    for (int32_t i = 0; i < SymbolList.count; i++) {
        if (!IsSymbolType150(i)) continue;
        const ObjectKind partner = GraphBestPartnerWhere(IsNoteheadOrType40To47, GetSymbolType(i), i);
        if (partner.kind < 0) continue;
        if (partner.kind == kHeadKind) {
            NoteheadObject& h = HeadAt(partner.index);
            // One word holds three counts: dots above in the low byte, dots below in bits 16 to
            // 23, the larger of the two in the top byte. Two above and one below give 0x02010002.
            // Each count stops at 255 so that it cannot spill into its neighbour.
            int32_t above = h.attachCounts & 0xFF, below = (h.attachCounts >> 16) & 0xFF;
            // Rows grow downwards; a dot level with the head counts as above.
            if (h.row < BoxCentre(GetSymbolBox(i)).y) {
                below = std::min(below + 1, 255);
            } else {
                above = std::min(above + 1, 255);
            }
            h.attachCounts = above | below << 16 | std::max(above, below) << 24;
        } else {
            PromoteRestSymbol(partner.index);
        }
    }
}

// ---------------------------------------------------------------- bar lines

int32_t RecordCentre(const StaveBarlineRecord& r) { return (r.x[0] + r.x[r.lineCount - 1]) / 2; }

// Grows the array by one record, allocating it when the pointer is still null. The block may move,
// so references into it do not outlast the call.
void AddRecord(int32_t k, const StaveBarlineRecord& r) {
    StaveBarlines& t = g_table[k];
    const int ok = t.records ? ArenaResizeArray(&t.records, sizeof(StaveBarlineRecord), t.count, t.count + 1)
                             : ArenaAllocZeroed(&t.records, sizeof(StaveBarlineRecord));
    if (!ok) RaiseEngineFatal("no memory for the bar-line records");
    t.records[t.count++] = r;
}

// Needs the lines sorted from left to right, since each is compared only with the stave's last
// record. A bar line drawn through several staves gets a record on each stave whose middle it
// crosses.
void FindStaveBarlines(int32_t system, int32_t k, const int32_t* lines, int32_t count) {
    const int32_t stave = SystemStaveIndex(system, k);
    const int32_t start = StaveFirstX(stave) + Dp(200), join = Dp(200), thick = Dp(33);
    for (int32_t i = 0; i < count; i++) {
        const BarlineObject& bl = Barlines[lines[i]];
        const int32_t a = (bl.x0 + bl.x1) / 2;
        const int32_t b = StaveLineY(bl.stave, 0, a);
        const StavePoint bottom = GetBarlineBottom(lines[i]);
        const int32_t d = StaveMiddleY(stave, (a + bottom.column) / 2);
        // Also makes bottom.row greater than b, so the division below has a positive divisor.
        if (!(b < d && d < bottom.row)) continue;
        // Follows a slanted line to the stave's middle: from column 100, row 200 to column 110,
        // row 400, a middle at row 300 gives x 105.
        const int32_t x = a + int32_t(RoundDiv(int64_t{d - b} * (bottom.column - a), bottom.row - b));
        // Lines within two dominant spaces of the stave's start do not end a bar.
        if (x < start) continue;
        const int32_t width = bl.x1 - bl.x0;
        StaveBarlines& t = g_table[k];
        if (t.count > 0) {
            StaveBarlineRecord& last = t.records[t.count - 1];
            // Lines less than two dominant spaces apart form one bar line. With a join of 40 and a
            // last line at 500, x 539 joins and 540 starts a new record. When the record is full
            // the line is dropped, not made into a record of its own.
            if (last.x[last.lineCount - 1] > x - join) {
                if (last.lineCount < kBarlineRecordLines) {
                    last.x[last.lineCount] = x;
                    // Widths are kept in 1024ths of a pixel; the halving in BuildSystemBarlines
                    // relies on that.
                    last.width[last.lineCount] = width * 1024;
                    last.thick[last.lineCount] = width >= thick;
                    last.lineCount++;
                }
                continue;
            }
        }
        StaveBarlineRecord r{};
        r.lineCount = 1;
        r.x[0] = x;
        r.width[0] = width * 1024;
        r.thick[0] = width >= thick;
        AddRecord(k, r);
    }
}

// A record's centre x corrected for the page skew at the stave's first corner.
int32_t CorrectedX(int32_t x, int32_t y) {
    // The slope is in 1024ths of a pixel per pixel: with slope 10, row 1024 moves x by 10. The 512
    // rounds to the nearest pixel.
    const int64_t slope = PageSkew;
    const PageBitmap& page = CurrentPage();
    // A negative slope would push columns below 0, so the whole page is shifted by the largest
    // possible amount. The shift is the same for every point and cancels out when two corrected
    // columns are compared.
    const int64_t ox = slope > 0 ? 512 : 512 - slope * page.height;
    const int64_t oy = slope > 0 ? 512 + slope * page.width : 512;
    const int64_t cx = (int64_t{x} * 1024 + slope * y + ox) >> 10;
    // The corrected row serves only for the check below.
    const int64_t cy = (int64_t{y} * 1024 + oy - slope * x) >> 10;
    if (cx < 0 || cy < 0) RaiseEngineFatal("skew-corrected bar line outside the page");
    return int32_t(cx);
}

int32_t MeanRounded(int64_t sum, int32_t count) { return int32_t(RoundDiv(sum, count)); }

int32_t BuildSystemBarlines(int32_t system, int32_t n, SystemBarline* out) {
    int32_t reference = 0;
    for (int32_t k = 1; k < n; k++) {
        // The stave with the most records leads, and on a tie the one nearer the middle: of four
        // equal staves it is index 2. Accepted bar lines can therefore not outnumber the largest
        // record count, which is the size BuildSystem gives out.
        if (g_table[k].count > g_table[reference].count ||
            (g_table[k].count == g_table[reference].count &&
             std::abs(k - n / 2) < std::abs(reference - n / 2)))
            reference = k;
    }
    int32_t accepted = 0;
    const StaveBarlines& ref = g_table[reference];
    const int32_t refStave = SystemStaveIndex(system, reference);
    const int32_t reach = Dp(200);
    for (int32_t ri = 0; ri < ref.count; ri++) {
        const StaveBarlineRecord& r = ref.records[ri];
        const int32_t rx = CorrectedX(RecordCentre(r), GetStaveCorners(system, reference).topFirst.row);
        const StaveBarlineRecord* match[kSystemStaveLimit] = {};
        int32_t matches = 0;
        for (int32_t k = 0; k < n; k++) {
            const int32_t y = GetStaveCorners(system, k).topFirst.row;
            // Takes the first record in reach, not the nearest. Both centres are skew-corrected
            // first, since on a tilted page the same bar line has a different column on each
            // stave.
            for (int32_t j = 0; j < g_table[k].count && !match[k]; j++)
                if (std::abs(CorrectedX(RecordCentre(g_table[k].records[j]), y) - rx) <= reach)
                    match[k] = &g_table[k].records[j];
            matches += match[k] != nullptr;
        }
        // A strict majority is needed: three staves of four, three of five, both of two.
        if (matches <= n / 2) continue;
        int32_t votes[6] = {};
        int64_t widthSum = 0, centreSum = 0;
        for (int32_t k = 0; k < n; k++) {
            if (!match[k]) continue;
            const int32_t stave = SystemStaveIndex(system, k);
            votes[BarlineType(*match[k], stave)]++;
            widthSum += match[k]->x[match[k]->lineCount - 1] - match[k]->x[0];
            centreSum += RecordCentre(*match[k]) - StaveFirstX(stave);
        }
        // A type wins only with more votes than each type numbered below the given bound, so a tie
        // goes to the lower type: two votes each for types 1 and 0 leave kBarSingle. Types 5 and 4
        // are both compared with 0 to 3 only, and 5 is asked first.
        const auto beats = [&](int32_t type, int32_t below) {
            return std::all_of(votes, votes + below, [&](int32_t v) { return votes[type] > v; });
        };
        int32_t type = kBarSingle;
        if (beats(5, 4)) {
            type = kBarThinThick;
        } else if (beats(4, 4)) {
            type = kBarBackToBackRepeat;
        } else if (beats(3, 3)) {
            type = kBarRightRepeat;
        } else if (beats(2, 2)) {
            type = kBarLeftRepeat;
        } else if (beats(1, 1)) {
            type = kBarDouble;
        }
        const int32_t w = MeanRounded(widthSum, matches), m = MeanRounded(centreSum, matches);
        SystemBarline& sb = out[accepted++];
        sb.copy = r;
        // Moves the lines from page columns to offsets from the stave's first x. With a centre at
        // 640 and a mean offset of 500 the shift is -140, so lines at 636 and 644 become 496 and
        // 504.
        const int32_t shift = m - RecordCentre(r);
        for (int32_t l = 0; l < r.lineCount; l++) sb.copy.x[l] += shift;
        const int32_t centre = RecordCentre(sb.copy);
        const int32_t left = centre - w / 2;
        sb.payload = {type, centre + StaveFirstX(refStave), left, left + w, 0};
        const int32_t firstHalf = int32_t(RoundDiv(r.width[0], 2048));
        const int32_t lastHalf = int32_t(RoundDiv(r.width[r.lineCount - 1], 2048));
        for (int32_t k = 0; k < n; k++) {
            const int32_t first = StaveFirstX(SystemStaveIndex(system, k));
            sb.edges[k][0] = first + left - firstHalf;
            sb.edges[k][1] = first + left + w + lastHalf;
        }
    }
    return accepted;
}

void BuildSystem(int32_t system) {
    const int32_t n = SystemStaveCount(system);
    // Checked before anything is stored, because g_table and the edges have room for
    // kSystemStaveLimit staves only.
    if (n > kSystemStaveLimit) RaiseEngineFatal("a system of more than 65 staves");
    if (n < 1) return;
    const StaveCorners corners = GetSystemCorners(system);
    const int32_t widen = Dp(100);
    const StavePoint points[] = {corners.topFirst, corners.bottomFirst, corners.topEnd, corners.bottomEnd};
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const StavePoint& p : points) {
        x0 = std::min(x0, p.column);
        x1 = std::max(x1, p.column);
        y0 = std::min(y0, p.row);
        y1 = std::max(y1, p.row);
    }
    // A bowed page lifts or sinks the staves' middles past their corners by
    // more than the widening: the box follows the outer lines along the way.
    const int32_t step = std::max(1, Dp(100));
    for (int32_t k = 0; k < n; k++) {
        const int32_t stave = SystemStaveIndex(system, k);
        const int32_t last = StaveLineCount(stave) - 1;
        for (int32_t x = StaveFirstX(stave); x < StaveEndX(stave); x += step) {
            y0 = std::min(y0, StaveLineY(stave, 0, x));
            y1 = std::max(y1, StaveLineY(stave, last, x));
        }
    }
    ScopedBlock<int32_t> linesBlock;
    int32_t*& lines = linesBlock.data;
    // The search goes by the top points alone; the widening still finds lines that begin up to a
    // dominant space outside the staves.
    const int32_t count =
        PointIndexQuery(kPointBarlineTop, &lines, x0 - widen, y0 - widen, x1 + widen + 1, y1 + widen + 1);
    // Must come before the sort, whose comparison reads Barlines with these indices.
    for (int32_t i = 0; i < count; i++)
        if (lines[i] < 0 || lines[i] >= BarlineCount) RaiseEngineFatal("bar line outside its list");
    // The sum of both edges is twice the centre, which orders the lines without rounding; equal
    // centres fall back to the index, so the order is fixed.
    std::sort(lines, lines + count, [](int32_t a, int32_t b) {
        const int32_t ca = Barlines[a].x0 + Barlines[a].x1, cb = Barlines[b].x0 + Barlines[b].x1;
        return ca != cb ? ca < cb : a < b;
    });
    for (int32_t k = 0; k < n; k++) FindStaveBarlines(system, k, lines, count);
    ArenaFree(&lines);

    int32_t most = 0;
    for (int32_t k = 0; k < n; k++) most = std::max(most, g_table[k].count);
    ScopedBlock<SystemBarline> barsBlock;
    SystemBarline*& bars = barsBlock.data;
    // Room for at least one entry, so that a system without bar lines does not ask for an empty
    // block.
    if (!ArenaAllocZeroed(&bars, int64_t{std::max(most, 1)} * int64_t(sizeof(SystemBarline))))
        RaiseEngineFatal("no memory for the system's bar lines");
    const int32_t barCount = most > 0 ? BuildSystemBarlines(system, n, bars) : 0;
    // The system's bar lines hold copies of the records, so the table can go now; the next system
    // needs it empty.
    ReleaseColumns();

    int64_t lengthSum = 0;
    for (int32_t k = 0; k < n; k++) {
        const int32_t stave = SystemStaveIndex(system, k);
        lengthSum += StaveEndX(stave) - 1 - StaveFirstX(stave);
    }
    const int32_t length = MeanRounded(lengthSum, n);
    // If the last bar line ends more than two dominant spaces short of the mean stave length, or
    // there is none, the rest becomes a bar too. With length 1000 and 40 for two spaces, a last
    // line at 950 leaves a final bar and one at 960 does not.
    const bool finalBar =
        barCount == 0 || bars[barCount - 1].copy.x[bars[barCount - 1].copy.lineCount - 1] + Dp(200) < length;

    // Every stave gets the same number of bars. Within a bar the order matters: the bar is added
    // first, then its columns and its bar line, and the reordering works on the bar added last.
    for (int32_t k = 0; k < n; k++) {
        const int32_t first = StaveFirstX(SystemStaveIndex(system, k));
        int32_t start = first;
        for (int32_t b = 0; b < barCount; b++) {
            ColumnGroupCounter = TupletCounter = 0;
            AddResultBar(system, k);
            const int32_t end = first + RecordCentre(bars[b].copy);
            AssembleBarColumns(system, k, start, end);
            AddResultBarline(system, k, bars[b].payload, bars[b].edges[k][0], bars[b].edges[k][1]);
            ReorderLastBarEvents(system, k);
            start = end;
        }
        if (finalBar) {
            ColumnGroupCounter = TupletCounter = 0;
            AddResultBar(system, k);
            AssembleBarColumns(system, k, start, first + length);
            // No line was found here, so it has no width, its last field is 1 instead of 0, and
            // kInventedBarlineX stands in for both edges.
            const BarlineColumn invented{kBarSingle, first + length, length, length, 1};
            AddResultBarline(system, k, invented, kInventedBarlineX, kInventedBarlineX);
            ReorderLastBarEvents(system, k);
        }
    }
    ArenaFree(&bars);
}

}  // namespace

// Returns present unchanged for a pair that has no combined form, which tells AttachAccidentals to
// record no second sign. A state that is already combined takes no further sign.
int32_t CombineAccidentals(int32_t present, int32_t added) {
    if (present == kAccidNone) return added;
    if (present == kAccidSharp && added == kAccidNatural) return kAccidNaturalSharp;
    if (present == kAccidFlat && added == kAccidFlat) return kAccidDoubleFlat;
    if (present == kAccidFlat && added == kAccidNatural) return kAccidNaturalFlat;
    if (present == kAccidNatural && added == kAccidSharp) return kAccidNaturalSharp;
    if (present == kAccidNatural && added == kAccidFlat) return kAccidNaturalFlat;
    return present;
}

// The record must still hold page columns, because its lines are compared with symbol boxes; the
// shifted copy in a SystemBarline would not do.
int32_t BarlineType(const StaveBarlineRecord& r, int32_t stave) {
    const int32_t firstX = r.x[0], lastX = r.x[r.lineCount - 1];
    const int32_t top = StaveLineY(stave, 0, firstX),
                  bottom = StaveLineY(stave, StaveLineCount(stave) - 1, firstX);
    const int32_t reach = Dp(100);
    bool left = false, right = false;
    for (int32_t i = 0; i < SymbolList.count; i++) {
        if (!IsSymbolType140(i)) continue;
        const SymbolBox box = GetSymbolBox(i);
        const int32_t y = BoxCentre(box).y;
        if (!(y > top && y < bottom)) continue;
        // The symbol must end at or before the first line and less than a dominant space from it:
        // with a reach of 20 and a line at 500, a right edge at 481 counts and 480 does not. One
        // such symbol on a side is enough.
        left = left || (box.x0 < firstX && firstX - box.x1 < reach && box.x1 <= firstX);
        right = right || (box.x1 > lastX && box.x0 - lastX < reach && box.x0 >= lastX);
    }
    // Symbols beside the lines decide before the lines themselves do, so even a single line can be
    // a repeat.
    if (left && right) return kBarBackToBackRepeat;
    if (left) return kBarLeftRepeat;
    if (right) return kBarRightRepeat;
    if (r.lineCount == 1) return kBarSingle;
    // Only a thin line followed by a thick one gets past this; further lines are not looked at. A
    // second line exists here because single lines have already returned.
    if (r.thick[0] || !r.thick[1]) return kBarDouble;
    return kBarThinThick;
}

void ReleaseColumns() {
    // Goes through the whole table, so it need not know how many staves the last system had.
    for (StaveBarlines& t : g_table) {
        ArenaFree(&t.records);
        t.count = 0;
    }
}

void AttachMarksToObjects() {
    AttachAccidentals();
    AttachMarks();
    AttachDots();
    // Without staves there is no last stave to ask for its system below.
    if (StaveCount < 1) return;
    const int32_t systems = StaveSystem(StaveCount - 1);
    // The system of the last stave is taken as the highest system number.
    for (int32_t system = 0; system <= systems; system++) BuildSystem(system);
}

}  // namespace engine
