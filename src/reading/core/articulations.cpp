// articulations.cpp: FindArticulation and its clean-ups.
#include "reading/core/articulations.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "reading/core/appendages.h"
#include "reading/core/objectqueries.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/symbols/shapes.h"
#include "score/score.h"
#include "resources/resourceids.h"

namespace {

MarkPassSeam gMarkPassSeam = DefaultMarkPassSeam();

// The tracer's limits for marks, in fractions of the resolution.
const int kBlobWidthNumerator = 3, kBlobWidthDenominator = 4;  // 3r/4 wide
const int kBlobHeightPerInch = 2;                              // r/2 tall
const int kBlobStepsPerHeight = 6;
// The zone sample table holds boxes below 256 pixels; larger blobs cannot be
// classified, so the tracer does not return them.
const int kLargestBlobSpan = kZoneTableLimit - 2;

// A staccato dot's box: its longer side at most this much of its shorter, and
// its ink at least this much of the box (a disc fills 78 %).
const int kDotMaxSidesPct = 150;
const int kDotMinFillPct = 66;

// How far above the zone a mark's bottom may stand, in spaces: every mark
// within two; a marcato within three, as MuseScore sets it clear of the
// marks and beams of its neighbours.
const int kMarkReachSpaces = 2;
const int kMarcatoReachSpaces = 3;

bool IsMarkItem(int code) { return code >= kItemFirstMark && code <= kItemLastMark; }
bool MarkAccepted(int doubt) { return doubt <= kDoubtAccepted; }

// The note's stave made current, with the quantities every rule uses.
struct NoteFrame {
    int stave = -1;
    double sp = 0, Y = 0;
    int s = 0, u = 1, h = 1;
    int T = 0, B = 0;  // top and bottom line at the note's centre
    int lineThickness = 0;
    int upper = 0, lower = 0;  // the note's extent with its stem
};

NoteFrame FrameOf(const StaveRecord* staves, int staveCount, int firstStave, const NoteRecord& n) {
    NoteFrame f;
    f.stave = FindStaveInSystem(staves, staveCount, firstStave, n.staff);
    if (f.stave < 0) return f;
    SetStaveDrawingUnits(staves, f.stave);
    const StaveRecord& st = staves[f.stave];
    f.sp = GetStaveLineSpacing(staves, staveCount, f.stave);
    f.Y = f.sp / 2;
    f.s = int(2 * f.Y);
    f.u = StaveLineUnit;
    f.h = StaveHalfUnit;
    const int cx = (n.left + n.right) / 2;
    f.T = st.top + RoundStaveLineOffset(staves, f.stave, 0, cx);
    f.B = st.top + RoundStaveLineOffset(staves, f.stave, std::max(st.lineCount - 1, 0), cx);
    f.lineThickness = st.lineThickness;
    f.upper = n.top;
    f.lower = n.top + f.s;
    if (n.duration > kDurationHalf) return f;
    if (n.stemDown)
        f.lower = n.top + f.s - int(f.Y - n.stemLength[n.stemRight ? 3 : 2] * f.sp);
    else
        f.upper = n.top + int(f.Y - n.stemLength[n.stemRight ? 1 : 0] * f.sp);
    return f;
}

// A row's outermost ink pixels within x0..x1; false when it has none.
bool RowInk(const InkImage& image, int y, int x0, int x1, int* first, int* last) {
    *first = INT_MAX;
    *last = INT_MIN;
    if (y < 0 || y >= image.height) return false;
    for (int x = std::max(x0, 0); x <= std::min(x1, image.width - 1); x++) {
        if (!image.Ink(x, y)) continue;
        *first = std::min(*first, x);
        *last = x;
    }
    return *first != INT_MAX;
}

// The row scan shared by the dot and the dash: a run of narrow ink rows
// between blank rows, with blank rows seen before it and a change after it.
struct CloseMarkScan {
    bool dash;
    int u, s;
    int count = 0, runLength = 0, runRows = 0, extentLeft = INT_MAX, extentRight = INT_MIN;
    int previousFirst = 0, previousLast = 0, widest = 0;
    enum { kNone, kBlank, kInk } previous = kNone;
    bool blankFirst = false, changed = false;

    void ClearRun() {
        runLength = runRows = 0;
        extentLeft = INT_MAX;
        extentRight = INT_MIN;
    }
    bool InRun() const { return runRows > 0; }
    void Row(bool ink, int first, int last, int x0, int x1, int y, int y0, int y1) {
        if (!ink) {
            if (runLength >= u) count++;
            if (!InRun() && count == 0) blankFirst = true;
            if (previous == kInk) changed = true;
            previous = kBlank;
            ClearRun();
            return;
        }
        if (first <= x0) {
            if (last >= x1 && runLength >= u) count++;
            ClearRun();
            return;
        }
        if (last >= x1 || last - first > (dash ? 2 * s : 4 * u)) {
            ClearRun();
            return;
        }
        if (last - first < u && !InRun()) return;
        if (InRun() && (previousLast < first || last < previousFirst)) ClearRun();
        runRows++;
        extentLeft = std::min(extentLeft, first);
        extentRight = std::max(extentRight, last);
        if (dash) {
            const bool inside = y >= y0 + u && y <= y1 - u;
            if (inside) widest = std::max(widest, last - first);
            if (runRows > s / 3)
                runLength = 0;
            else if (inside)
                runLength++;
        } else if (runRows > 5 * u) {
            runLength = 0;
            extentLeft = first;
            extentRight = last;
        } else if (extentRight - extentLeft > 5 * u) {
            runLength = 1;
            extentLeft = first;
            extentRight = last;
        } else {
            runLength++;
        }
        if (previous == kBlank) changed = true;
        previous = kInk;
        previousFirst = first;
        previousLast = last;
    }
};

int ScanCloseMark(const InkImage& image, int x0, int y0, int x1, int y1, int u, int s, bool dash) {
    CloseMarkScan scan{dash, std::max(u, 1), s};
    for (int y = y0; y <= y1; y++) {
        int first, last;
        const bool ink = RowInk(image, y, x0, x1, &first, &last);
        scan.Row(ink, first, last, x0, x1, y, y0, y1);
    }
    if (scan.count < 1 || !scan.blankFirst || !scan.changed) return 0;
    if (!dash) return 1;
    return scan.widest >= s ? 2 : 0;
}

bool AddMark(NoteRecord& n, int code, int x0, int y0, int x1, int y1, int doubt) {
    if (n.itemCount >= kMaxNoteItems) return false;
    NoteItem& item = n.items[std::max<int>(n.itemCount, 0)];
    item.left = int16_t(x0);
    item.right = int16_t(x1);
    item.top = int16_t(y0);
    item.bottom = int16_t(y1);
    item.code = int16_t(code);
    item.doubt = int16_t(doubt);
    item.staff = n.staff;
    item.value = 0;
    item.weight = 0;
    n.itemCount = int16_t(std::max<int>(n.itemCount, 0) + 1);
    return true;
}

bool HasItem(const NoteRecord& n, int code) {
    for (int i = 0; i < n.itemCount; i++)
        if (n.items[i].code == code) return true;
    return false;
}

// Everything one note's search needs.
struct MarkSearch {
    const InkImage& image;
    const StaveRecord* staves;
    int staveCount;
    NoteRecord* notes;
    int32_t noteCount;
    const SymbolRecord* symbols;
    int32_t symbolCount;
    int index;
    NoteFrame f;
    int lastFamily = 0;
    RunListBuffer* buffers;
    uint8_t description[kMaxShapeDescriptionBytes];

    NoteRecord& Note() { return notes[index]; }
    bool Taken(int x0, int x1, int y0, int y1, int flags) const {
        return MarkAreaTaken(x0, x1, y0, y1, staves, staveCount, f.stave, notes, noteCount, symbols,
                             symbolCount, flags);
    }
};

bool LoneDot(const InkImage& image, const MarkBlob& b);

// The row scan sees only its window's rows, so a tie's end passing through
// passes it as a dot: the dot must be a traced blob of its own, inside the
// window, round and standing alone.
bool LoneDotInBox(MarkSearch& m, int x0, int y0, int x1, int y1) {
    MarkBlob list[kMaxMarkBlobs];
    const int reach = m.f.s;
    const int count =
        FindMarkBlobs(m.image, ReadingScore.resolution, list, x0 - reach, y0 - reach, x1 + reach, y1 + reach);
    for (int i = 0; i < count; i++) {
        const MarkBlob& b = list[i];
        if (b.left >= x0 && b.right <= x1 + 1 && b.top >= y0 && b.bottom <= y1 + 1 && LoneDot(m.image, b))
            return true;
    }
    return false;
}

void AddCloseMark(MarkSearch& m, int code, int x0, int y0, int x1, int y1) {
    if (AddMark(m.Note(), code, x0, y0, x1, y1, 0)) m.lastFamily = MarkFamily(code);
}

// A dot in the box, else a dash in its narrower middle. Returns the code added, 0 when none.
int FindCloseMark(MarkSearch& m, int y0, bool staccatoAllowed, bool tenutoAllowed) {
    const NoteRecord& n = m.Note();
    const int x0 = n.left - 2 * m.f.u, x1 = n.right + 2 * m.f.u, y1 = y0 + m.f.s;
    if (staccatoAllowed && !m.Taken(x0, x1, y0, y1, 0) && FindDotMark(m.image, x0, y0, x1, y1, m.f.u) &&
        LoneDotInBox(m, x0, y0, x1, y1)) {
        AddCloseMark(m, kMarkStaccato, x0, y0, x1, y1);
        return kMarkStaccato;
    }
    const int d0 = n.left - m.f.s / 2, d1 = n.right + m.f.s / 2;
    if (tenutoAllowed && !m.Taken(d0, d1, y0, y1, 0) && FindDashMark(m.image, d0, y0, d1, y1, m.f.u, m.f.s)) {
        AddCloseMark(m, kMarkTenuto, x0, y0, x1, y1);
        return kMarkTenuto;
    }
    return 0;
}

// The tenuto beside a staccato just found: its box shares a boundary row with
// the staccato's, so only the rows inside it are asked for earlier marks
// (asked with the shared row, the staccato would always take it).
bool FindDashAt(MarkSearch& m, int y0) {
    const NoteRecord& n = m.Note();
    const int d0 = n.left - m.f.s / 2, d1 = n.right + m.f.s / 2, y1 = y0 + m.f.s;
    if (m.Taken(d0, d1, y0 + 1, y1 - 1, 0) || !FindDashMark(m.image, d0, y0, d1, y1, m.f.u, m.f.s))
        return false;
    AddCloseMark(m, kMarkTenuto, n.left - 2 * m.f.u, y0, n.right + 2 * m.f.u, y1);
    return true;
}

int CloseTopAbove(const NoteRecord& n, const NoteFrame& f) {
    const int T = f.T, s = f.s;
    const int two = int(2 * f.sp), three = int(3 * f.sp);
    if (n.stemDown) {
        if (n.step >= 16) return T;
        if (n.step >= 14) return T + s;
        if (n.step >= 12) return T + two;
        return T + three;
    }
    if (f.upper > T + 7 * f.Y) return T + three;
    if (f.upper > T + 5 * f.Y) return T + two;
    if (f.upper > T + 3 * f.Y) return T + s;
    return T;
}

int CloseTopBelow(const NoteRecord& n, const NoteFrame& f) {
    const int B = f.B, s = f.s;
    const int two = int(2 * f.sp), three = int(3 * f.sp), four = int(4 * f.sp);
    if (!n.stemDown) {
        if (n.step < 17) return B - s;
        if (n.step <= 18) return B - two;
        if (n.step <= 20) return B - three;
        return B - four;
    }
    if (f.lower < B - 7 * f.Y) return B - four;
    if (f.lower < B - 5 * f.Y) return B - three;
    if (f.lower < B - 3 * f.Y) return B - two;
    return B - s;
}

// Position rules of the classifier's codes above (zone bottom) or below (zone top).
bool PositionAllows(const MarkSearch& m, const MarkBlob& b, int code, bool above, int zone) {
    const NoteFrame& f = m.f;
    const int w = b.right - b.left, h = b.bottom - b.top;
    const bool small = w < 4 * f.u && h < 4 * f.u;
    if (above) {
        const bool reaching = zone == f.T + f.u && b.bottom < zone - f.s;
        if (code == kMarkStaccato) return b.bottom < f.T - f.lineThickness && small && !reaching;
        if (code == kMarkTenuto)
            return b.bottom < f.T - f.lineThickness && h < 4 * f.u && w > f.s && !reaching;
        if (code == 150 || code == 151) return !reaching;
        return true;
    }
    const bool beyond = zone == f.B - f.u && b.top > zone + f.s;
    if (code == kMarkStaccato) return b.top > f.B + f.lineThickness && small && !beyond;
    if (code == kMarkTenuto) return b.top > f.B + f.lineThickness && h < 4 * f.u && w > f.s && !beyond;
    if (code == 150 || code == 151) return !beyond;
    return code < 156;
}

int ScoreAdjustment(int code) {
    if (code == kMarkStaccato || code == kMarkTenuto) return 10;
    if (code == 144 || code == 145 || code == 153 || code == 154 || code == 156 || code == 157) return -5;
    return 0;
}

// The ink runs of column x between rows y0 and y1 - 1, and the rows of its
// first (top) and last run.
struct ColumnRuns {
    int count = 0, firstTop = -1, firstBottom = -1, lastTop = -1, lastBottom = -1;
};
ColumnRuns RunsOfColumn(const InkImage& image, int x, int y0, int y1) {
    ColumnRuns c;
    bool inRun = false;
    for (int y = y0; y < y1; y++) {
        const bool ink = image.Ink(x, y);
        if (ink && !inRun) {
            c.count++;
            c.lastTop = y;
            if (c.count == 1) c.firstTop = y;
        }
        if (ink) {
            c.lastBottom = y;
            if (c.count == 1) c.firstBottom = y;
        }
        inRun = ink;
    }
    return c;
}

// The drawn form a classifier answer must have, tested on the blob's own ink:
// the classifier's samples are few, and without the test a slur's end, a
// digit or a letter scores as a fermata or a bowing mark.
//  - A fermata is an arc with a dot inside it: some column near the middle
//    crosses the arc and the dot apart, two runs, the dot the thicker one,
//    round, centred and standing alone; the columns near the edges cross
//    only the arc's ends.
//  - An accent is a wedge open to the left: two arms apart at its left end,
//    one short run at its point, halfway down.
//  - A marcato is a roof or a V: its middle column crosses the apex and
//    leaves the open end white.
//  - An up-bow is a V: the middle column is open at the top and inked at the
//    point.
//  - A down-bow is a bracket open at the bottom: the middle column is inked
//    at the top and open below.
//  - A staccatissimo is a solid wedge: one run in every row, the rows
//    narrowing from one end to the other, the wide end half as wide again
//    as the narrow one; a stem's piece, a bar of a letter or a digit one is
//    as wide all along or wider at a serif.
//  - A tenuto is a solid bar: one run in every column, its ink filling most
//    of its box; the end of a slur or a letter's stroke runs aslant.
//  - A staccato is a round dot standing alone: about as tall as wide, one run
//    in every row and column, its ink filling most of its box, and no ink on
//    the ring of pixels round the box. The tracer cuts pieces out of a digit
//    its window crosses (a tuplet's 5 over the stem): such a piece is hollow
//    or runs on into the rest of the digit.
struct DrawnForms {
    bool fermata = false, accent = false, marcato = false, upBow = false, downBow = false;
    bool staccatissimo = false, tenuto = false, staccato = false;
};

// A wedge: every row a single run, the mean width of its rows falling from
// one third to the next, the wide end half as wide again as the narrow one
// (the ends may be rounded, so single rows are not compared).
bool SolidWedge(const InkImage& image, const MarkBlob& b) {
    const int h = b.bottom - b.top;
    if (h < 3) return false;
    int sums[3] = {0, 0, 0}, rows[3] = {0, 0, 0};
    for (int y = b.top; y < b.bottom; y++) {
        int runs = 0, ink = 0;
        bool in = false;
        for (int x = b.left; x < b.right; x++) {
            const bool on = image.Ink(x, y);
            if (on && !in) runs++;
            ink += on;
            in = on;
        }
        if (runs != 1) return false;
        const int third = 3 * (y - b.top) / h;
        sums[third] += ink;
        rows[third]++;
    }
    // Mean widths times 6 rows' worth, to stay in integers.
    int mean[3];
    for (int k = 0; k < 3; k++) mean[k] = rows[k] ? 6 * sums[k] / rows[k] : 0;
    const int wide = std::max(mean[0], mean[2]), narrow = std::min(mean[0], mean[2]);
    const bool between = (mean[0] > mean[1] && mean[1] > mean[2]) || (mean[0] < mean[1] && mean[1] < mean[2]);
    return between && 2 * wide >= 3 * narrow;
}

bool SolidBar(const InkImage& image, const MarkBlob& b) {
    int ink = 0;
    for (int x = b.left; x < b.right; x++) {
        int runs = 0;
        bool in = false;
        for (int y = b.top; y < b.bottom; y++) {
            const bool on = image.Ink(x, y);
            if (on && !in) runs++;
            ink += on;
            in = on;
        }
        if (runs != 1) return false;
    }
    return 4 * ink >= 3 * (b.right - b.left) * (b.bottom - b.top);
}
bool InkInside(const InkImage& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width && y < image.height && image.Ink(x, y);
}

// Runs of ink along a row (dx 1) or a column (dy 1) of n pixels from (x, y).
int RunsAlong(const InkImage& image, int x, int y, int dx, int dy, int n, int* ink) {
    int runs = 0;
    bool in = false;
    for (int k = 0; k < n; k++, x += dx, y += dy) {
        const bool on = image.Ink(x, y);
        if (on && !in) runs++;
        *ink += on;
        in = on;
    }
    return runs;
}

bool LoneDot(const InkImage& image, const MarkBlob& b) {
    const int w = b.right - b.left, h = b.bottom - b.top;
    if (100 * w > kDotMaxSidesPct * h || 100 * h > kDotMaxSidesPct * w) return false;
    int ink = 0, columnInk = 0;
    for (int y = b.top; y < b.bottom; y++)
        if (RunsAlong(image, b.left, y, 1, 0, w, &ink) != 1) return false;
    for (int x = b.left; x < b.right; x++)
        if (RunsAlong(image, x, b.top, 0, 1, h, &columnInk) != 1) return false;
    if (100 * ink < kDotMinFillPct * w * h) return false;
    for (int x = b.left - 1; x <= b.right; x++)
        if (InkInside(image, x, b.top - 1) || InkInside(image, x, b.bottom)) return false;
    for (int y = b.top; y < b.bottom; y++)
        if (InkInside(image, b.left - 1, y) || InkInside(image, b.right, y)) return false;
    return true;
}

DrawnForms FormsOfBlob(const InkImage& image, const MarkBlob& b) {
    DrawnForms forms;
    const int w = b.right - b.left, h = b.bottom - b.top;
    if (w < 3 || h < 3) return forms;
    const int cx = (b.left + b.right - 1) / 2, reach = std::max(w / 8, 1);
    for (int x = cx - reach; x <= cx + reach && !forms.fermata; x++) {
        const ColumnRuns c = RunsOfColumn(image, x, b.top, b.bottom);
        if (c.count != 2) continue;
        const int first = c.firstBottom - c.firstTop + 1, last = c.lastBottom - c.lastTop + 1;
        // Above the note the arc is on top and the dot below it; under the
        // note the other way round. The dot stands alone: its row is inked
        // no wider than a third of the arc, where a letter's stroke runs on.
        const bool arcOnTop = c.firstTop - b.top <= h / 4 && last > first;
        const bool arcBelow = b.bottom - 1 - c.lastBottom <= h / 4 && first > last;
        if (!arcOnTop && !arcBelow) continue;
        const int dotRow = arcOnTop ? (c.lastTop + c.lastBottom) / 2 : (c.firstTop + c.firstBottom) / 2;
        int left = x, right = x;
        while (left > b.left && image.Ink(left - 1, dotRow)) left--;
        while (right < b.right - 1 && image.Ink(right + 1, dotRow)) right++;
        const int dotWidth = right - left + 1, dotHeight = arcOnTop ? last : first;
        const bool centred = std::abs(left + right - (b.left + b.right - 1)) <= w / 4;
        // The dot is round: a letter's stem under its bowl (a bold italic
        // p) is as narrow but runs down twice as tall.
        const bool round = 2 * dotHeight >= dotWidth && 2 * dotHeight <= 3 * dotWidth;
        forms.fermata = left > b.left && right < b.right - 1 && dotWidth <= w / 3 && round && centred;
    }
    // The arc's ends cross the columns near the edges aslant, never in a
    // stroke as tall as a letter's stem (m, p, d).
    const int edge = std::max(w / 10, 1);
    for (int x : {b.left + edge, b.right - 1 - edge}) {
        const ColumnRuns c = RunsOfColumn(image, x, b.top, b.bottom);
        if (c.count != 1 || 3 * (c.firstBottom - c.firstTop + 1) > 2 * h) forms.fermata = false;
    }
    const ColumnRuns open = RunsOfColumn(image, b.left + edge, b.top, b.bottom);
    const ColumnRuns point = RunsOfColumn(image, b.right - 1 - edge, b.top, b.bottom);
    const int pointMiddle = (point.lastTop + point.lastBottom) / 2 - b.top;
    forms.accent = open.count == 2 && point.count == 1 && 2 * (point.lastBottom - point.lastTop + 1) <= h &&
                   std::abs(2 * pointMiddle - h) <= h / 2;
    const ColumnRuns middle = RunsOfColumn(image, cx, b.top, b.bottom);
    // The apex is solid and the legs meet below it, so only the open end
    // is left white.
    forms.marcato = middle.count == 1 &&
                    ((middle.firstTop <= b.top + h / 8 && middle.lastBottom < b.bottom - 1 - h / 6) ||
                     (middle.lastBottom >= b.bottom - 1 - h / 8 && middle.firstTop > b.top + h / 6));
    forms.upBow =
        middle.count >= 1 && middle.firstTop >= b.top + h / 3 && middle.lastBottom >= b.bottom - 1 - h / 4;
    forms.downBow =
        middle.count >= 1 && middle.firstTop <= b.top + h / 4 && middle.lastBottom < b.top + h / 2;
    forms.staccatissimo = SolidWedge(image, b);
    forms.tenuto = SolidBar(image, b);
    forms.staccato = LoneDot(image, b);
    return forms;
}

bool DrawnFormFits(const DrawnForms& forms, int code) {
    if (code >= 144 && code <= 148) return forms.fermata;
    if (code == 152) return forms.accent;
    if (code == 153 || code == 154) return forms.marcato;
    if (code == 156) return forms.upBow;
    if (code == 157) return forms.downBow;
    if (code == 150 || code == 151) return forms.staccatissimo;
    if (code == kMarkTenuto) return forms.tenuto;
    if (code == kMarkStaccato) return forms.staccato;
    return true;
}

// The best mark code for the blob over its trial offsets; *score is -1 when none.
int ClassifyBlob(MarkSearch& m, const MarkBlob& b, bool above, int zone, int* score) {
    const int w = b.right - b.left, h = b.bottom - b.top;
    const int step = std::max(m.f.h, 1);
    int bestCode = 0;
    *score = -1;
    // Above the note the trials stop at the first sure answer.
    const auto sure = [&] { return above && *score >= kSureMarkScore; };
    for (int dy = -(h / 8); dy <= h / 8 && !sure(); dy += step)
        for (int dx = -(w / 8); dx <= w / 8 && !sure(); dx += step) {
            const int x0 = b.left + dx, y0 = b.top + dy;
            if (m.Taken(x0, x0 + w - 1, y0, y0 + h - 1, kEngineStems)) continue;
            uint8_t counts[64];
            if (!ComputeZoneCounts(m.image, x0, y0, w, h, counts)) continue;
            DescribeZoneShape(counts, -1, m.description);
            const bool freeClose = !m.Taken(x0, x0 + w - 1, y0, y0 + h - 1, 0);
            for (int32_t offset = 0, e = 0; e < gShapeTables.entryCount; e++) {
                ShapeEntryView entry{gShapeTables.entries.data() + offset};
                const int32_t at = offset;
                offset += entry.Length();
                const int code = entry.TypeCode();
                if (entry.Family() != kShapeFamilyMarks || !MarkSizeFits(w, h, code, m.f.u, m.f.s)) continue;
                if ((code == kMarkStaccato || code == kMarkTenuto) && !freeClose) continue;
                if (!MarkMayFollow(code, m.lastFamily) || !PositionAllows(m, b, code, above, zone)) continue;
                uint8_t category = 0;
                const int value = ScoreShapeEntry(gShapeTables, at, m.description, &category, &m.buffers[0],
                                                  &m.buffers[1]) +
                                  ScoreAdjustment(code);
                if (value > *score) *score = value, bestCode = code;
            }
        }
    // An answer without its drawn form is no mark at all: the blob is what
    // the classifier took for one (a letter, a digit), and the runner-up
    // code would only be a further guess.
    if (*score >= 0 && !DrawnFormFits(FormsOfBlob(m.image, b), bestCode)) *score = -1;
    return bestCode;
}

bool NearX(int a, int b, int limit) { return std::abs(a - b) <= limit; }

// The blob lies over (or under) the head, or on the stem at that side.
bool BlobOnNote(const MarkSearch& m, const MarkBlob& b, bool above) {
    const NoteRecord& n = m.notes[m.index];
    const int centre = (b.left + b.right - 1) / 2, half = m.f.s / 2;
    if (b.left <= n.right && b.right - 1 >= n.left) return true;
    if (NearX(centre, (n.left + n.right) / 2, half)) return true;
    if (n.duration > kDurationHalf || (above ? n.stemDown : !n.stemDown)) return false;
    const int u4 = 4 * m.f.u;
    const int slot = above ? (n.stemRight ? 1 : 0) : (n.stemRight ? 3 : 2);
    const int offset = n.stemOffset[slot] & 0xFF;
    const int stemX = n.stemRight ? n.right + u4 - offset : n.left + offset - u4;
    return NearX(centre, stemX, half);
}

// A dot standing right of a rest or a head, less than a space from it and
// level with it, is that one's augmentation dot (the appendage stage, which
// comes later, gives it to its owner): dotted rests of an upper voice stand
// above the stave, on the stem of the note under them.
bool AugmentationDotPlace(const MarkSearch& m, const MarkBlob& b) {
    const NoteFrame& f = m.f;
    const NoteRecord& n = m.notes[m.index];
    const auto besideAndLevel = [&](int right, int top, int bottom) {
        return b.left >= right && b.left - right < f.s && b.top < bottom && b.bottom > top;
    };
    for (int i = 0; i < m.symbolCount; i++) {
        const SymbolRecord& r = m.symbols[i];
        if (r.staff != n.staff || !MarkAccepted(r.doubt) || r.code < kSymbolRest128th ||
            r.code > kSymbolMultiBarRest)
            continue;
        const int top = StaveStepToY(m.staves, m.staveCount, f.stave, r.left, r.topRow);
        const int bottom = StaveStepToY(m.staves, m.staveCount, f.stave, r.left, r.bottomRow);
        if (besideAndLevel(r.right, top, bottom)) return true;
    }
    for (int i = 0; i < m.noteCount; i++) {
        const NoteRecord& o = m.notes[i];
        if (o.staff != n.staff || !MarkAccepted(o.doubt)) continue;
        if (besideAndLevel(o.right, o.top, o.top + o.space)) return true;
    }
    return false;
}

bool AddShapeMark(MarkSearch& m, const MarkBlob& b, int code) {
    const int doubt = (code == 144 || code == 145) ? -1 : 0;
    if (!AddMark(m.Note(), code, b.left, b.top, b.right, b.bottom, doubt)) return false;
    m.lastFamily = MarkFamily(code);
    return true;
}

// The stem of a beamed note is traced to a row inside its beams, and marks
// stand beyond the outermost beam: from the stem's end (rows y, stepping by
// dy) the rows over the head and its stem stay inked up to the beams' outer
// edge. At most three spaces are followed: four beams take less.
int BeamOuterEdge(const MarkSearch& m, int y, int dy) {
    const NoteRecord& n = m.notes[m.index];
    if (!n.beamed || n.duration > kDurationHalf) return y;
    const int x0 = n.left - m.f.u, x1 = n.right + m.f.u;
    int first, last;
    for (int k = 0; k < 3 * m.f.s && RowInk(m.image, y + dy, x0, x1, &first, &last); k++) y += dy;
    return y;
}

// A blob on another note's head is that head: over a beam the search
// reaches as far as the heads of the stave above (a whole note's pair of
// ledger lines reads as a marcato).
bool BlobOnHead(const MarkSearch& m, const MarkBlob& b) {
    for (int i = 0; i < m.noteCount; i++) {
        const NoteRecord& o = m.notes[i];
        if (i == m.index || !MarkAccepted(o.doubt)) continue;
        if (b.left < o.right && o.left < b.right && b.top < o.top + o.space && o.top < b.bottom) return true;
    }
    return false;
}

void ShapesAbove(MarkSearch& m, int dpi) {
    const NoteRecord& n = m.Note();
    const NoteFrame& f = m.f;
    int zb = std::min(n.stemDown ? f.upper : BeamOuterEdge(m, f.upper, -1), f.T) + f.u;
    MarkBlob list[kMaxMarkBlobs];
    while (zb > f.s && m.Note().itemCount < kMaxNoteItems) {
        const int count =
            FindMarkBlobs(m.image, dpi, list, n.left - 2 * f.s, zb - int(4 * f.sp), n.right + 2 * f.s, zb);
        bool found = false;
        for (int i = 0; i < count && !found; i++) {
            const MarkBlob& b = list[i];
            if (!(b.bottom < zb + f.s / 4 && b.top >= zb - 4 * f.sp &&
                  b.bottom >= zb - kMarcatoReachSpaces * f.s))
                continue;
            if (!BlobOnNote(m, b, true)) continue;
            if (BlobOnHead(m, b)) continue;
            if (BlobInWord(list, count, i, f.u, f.s)) continue;
            int score;
            const int code = ClassifyBlob(m, b, true, zb, &score);
            if (b.bottom < zb - kMarkReachSpaces * f.s && code != 153 && code != 154) continue;
            if (code == kMarkStaccato && AugmentationDotPlace(m, b)) continue;
            if (score < kMinMarkScore || !AddShapeMark(m, b, code)) continue;
            if (code != kMarkStaccato) zb = b.top + f.u;
            found = true;
        }
        if (!found) return;
    }
}

void ShapesBelow(MarkSearch& m, int dpi) {
    const NoteRecord& n = m.Note();
    const NoteFrame& f = m.f;
    int zt = std::max(n.stemDown ? BeamOuterEdge(m, f.lower, 1) : f.lower, f.B) - f.u;
    MarkBlob list[kMaxMarkBlobs];
    while (zt < m.image.height - f.s && m.Note().itemCount < kMaxNoteItems) {
        const int count = FindMarkBlobs(m.image, dpi, list, n.left - 3 * f.s / 2, zt, n.right + 3 * f.s / 2,
                                        zt + int(3 * f.sp));
        bool found = false;
        for (int i = 0; i < count && !found; i++) {
            const MarkBlob& b = list[i];
            if (!(b.top > zt - f.s / 4 && b.bottom <= zt + 7 * f.Y && b.top <= zt + 2 * f.s)) continue;
            if (!BlobOnNote(m, b, false)) continue;
            if (BlobOnHead(m, b)) continue;
            if (BlobInWord(list, count, i, f.u, f.s)) continue;
            int score;
            const int code = ClassifyBlob(m, b, false, zt, &score);
            if (code == kMarkStaccato && AugmentationDotPlace(m, b)) continue;
            if (score < kMinMarkScore || !AddShapeMark(m, b, code)) continue;
            if (code != kMarkStaccato) zt = b.bottom - f.u;
            found = true;
        }
        if (!found) return;
    }
}

// Searching above (below) is forbidden by an accepted outer head of the
// same staff that overlaps this one in x on a higher (lower) step.
void SidesAllowed(const NoteRecord* notes, int32_t count, int index, bool* above, bool* below) {
    const NoteRecord& n = notes[index];
    *above = *below = true;
    for (int j = 0; j < count; j++) {
        const NoteRecord& o = notes[j];
        if (j == index || !MarkAccepted(o.doubt) || o.staff != n.staff || o.step == n.step) continue;
        if (o.left > n.right || o.right < n.left || !(o.highestHead || o.lowestHead)) continue;
        if (n.highestHead && o.lowestHead && !o.highestHead && o.step < n.step) continue;
        if (o.highestHead && n.lowestHead && !o.lowestHead && o.step > n.step) continue;
        if (o.step > n.step) *above = false;
        if (o.step < n.step) *below = false;
    }
}

void MarksAbove(MarkSearch& m, bool searchAbove, int dpi) {
    NoteRecord& n = m.Note();
    const NoteFrame& f = m.f;
    if (f.upper > f.T + f.Y && f.upper < f.B + f.Y) {
        const int added = FindCloseMark(m, CloseTopAbove(n, f), true, true);
        if (added == kMarkStaccato && f.upper > f.T + 3 * f.Y) {
            const int y0 = f.upper > f.T + 7 * f.Y   ? f.T + int(2 * f.sp)
                           : f.upper > f.T + 5 * f.Y ? f.T + f.s
                                                     : f.T;
            FindDashAt(m, y0);
        }
    }
    if (searchAbove && n.itemCount < kMaxNoteItems) ShapesAbove(m, dpi);
}

void MarksBelow(MarkSearch& m, bool searchBelow, int dpi) {
    NoteRecord& n = m.Note();
    const NoteFrame& f = m.f;
    const bool staccato = HasItem(n, kMarkStaccato), tenuto = HasItem(n, kMarkTenuto);
    if (f.lower < f.B - f.Y && f.lower > f.T - f.Y && !(staccato && tenuto) && n.itemCount < kMaxNoteItems)
        FindCloseMark(m, CloseTopBelow(n, f), !staccato, !tenuto);
    if (HasItem(n, kMarkStaccato) && !HasItem(n, kMarkTenuto) && f.lower < f.B - 3 * f.Y &&
        n.itemCount < kMaxNoteItems) {
        const int y0 = f.lower < f.B - 7 * f.Y   ? f.B - int(3 * f.sp)
                       : f.lower < f.B - 5 * f.Y ? f.B - int(2 * f.sp)
                                                 : f.B - f.s;
        FindDashAt(m, y0);
    }
    if (searchBelow && n.itemCount < kMaxNoteItems) ShapesBelow(m, dpi);
}

}  // namespace

MarkPassSeam DefaultMarkPassSeam() {
    MarkPassSeam seam;
    seam.engineObjectInBox = FindEngineObjectInBox;
    return seam;
}
const MarkPassSeam& GetMarkPassSeam() { return gMarkPassSeam; }
void SetMarkPassSeam(const MarkPassSeam& seam) { gMarkPassSeam = seam; }
void SetMarkPassMoveTable(const uint8_t* table) { gMarkPassSeam.moveTable = table; }

int MarkFamily(int code) {
    if (code >= 144 && code <= 148) return 10;
    switch (code) {
    case 149: return 1;
    case 150:
    case 151: return 2;
    case 155: return 3;
    case 152: return 4;
    case 153:
    case 154: return 5;
    case 158: return 6;
    case 159: return 7;
    case 156: return 8;
    case 157: return 9;
    }
    return 255;
}

bool MarkMayFollow(int code, int lastFamily) {
    if (code < 144 || code > 159) return false;
    if (code <= 148) return true;
    switch (lastFamily) {
    case 0: return true;
    case 1: return code != 149;
    case 2: return code >= 152;
    case 3: return (code >= 152 && code <= 154) || code >= 156;
    case 4: return code == 153 || code == 154 || code >= 156;
    case 5: return code >= 156;
    case 6: return code == 156 || code == 157 || code == 159;
    case 7: return code == 156 || code == 157;
    case 8: return code == 157;
    }
    return false;
}

bool MarkSizeFits(int w, int h, int code, int u, int s) {
    if (w <= 0 || h <= 0) return false;
    const double wh = double(w) / h, hw = double(h) / w;
    switch (code) {
    // A dot is a quarter of a space both ways at least: the slivers that a
    // stave line leaves of a digit crossing it (a tuplet's number under its
    // beam) are smaller.
    case 149: return hw <= 1.75 && wh <= 1.75 && w <= 2 * s / 3 && h <= 2 * s / 3 && 4 * w >= s && 4 * h >= s;
    case 150:
    case 151: return hw >= 1.5 && hw <= 4 && w < s && h > 3 * u && w > 2 * u && h < 3 * s / 2;
    case 152: return wh >= 1.2 && wh <= 3 && w >= s && w < 3 * s && h >= s / 2 && h < 2 * s;
    case 153:
    case 154: return wh >= 0.8 && wh <= 2 && w > 2 * s / 3 && w < 2 * s && h > 2 * s / 3 && h < 3 * s / 2;
    case 155: return wh >= 2 && w > s && h < 4 * u;
    case 156: return hw >= 1 && hw <= 3 && w >= s && h < 3 * s && w < 2 * s && h >= 7 * s / 6;
    case 157: return wh >= 0.8 && wh <= 2 && w >= s && h >= s - u && h < 2 * s && w < 2 * s;
    case 158: return wh >= 0.7 && wh <= 1.5 && w > 3 * u && h > 3 * u && w < 2 * s && h < 2 * s;
    case 159: return wh >= 0.7 && wh <= 1.5 && w > 3 * u && h > 3 * u && w < 5 * s / 2 && h < 5 * s / 2;
    }
    if (code >= 144 && code <= 148)
        return wh >= 0.8 && wh <= 3 && w > 3 * s / 2 && w < 4 * s && h > s && h < 3 * s;
    return false;
}

bool MarkFormFits(const InkImage& image, const MarkBlob& blob, int code) {
    return DrawnFormFits(FormsOfBlob(image, blob), code);
}

bool BlobInWord(const MarkBlob* list, int count, int index, int u, int s) {
    const MarkBlob& b = list[index];
    for (int i = 0; i < count; i++) {
        const MarkBlob& o = list[i];
        if (i == index || (o.left >= b.left && o.right <= b.right && o.top >= b.top && o.bottom <= b.bottom))
            continue;
        const int gap = o.left >= b.right ? o.left - b.right : b.left - o.right;
        if (std::abs(o.bottom - b.bottom) <= u && gap >= 0 && gap < s / 2) return true;
    }
    return false;
}

int FindDotMark(const InkImage& image, int x0, int y0, int x1, int y1, int u) {
    return ScanCloseMark(image, x0, y0, x1, y1, u, 0, false);
}

int FindDashMark(const InkImage& image, int x0, int y0, int x1, int y1, int u, int s) {
    return ScanCloseMark(image, x0, y0, x1, y1, u, s, true);
}

int FindMarkBlobs(const InkImage& image, int dpi, MarkBlob* list, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 1);
    y0 = std::max(y0, 1);
    x1 = std::min(x1, image.width - 1);
    y1 = std::min(y1, image.height - 1);
    if (x1 <= x0 || y1 <= y0 || !gMarkPassSeam.moveTable) return 0;
    BlobBox boxes[kMaxMarkBlobs];
    BlobTraceParams p;
    p.scanLeft = x0;
    p.scanTop = y0;
    p.scanRight = x1;
    p.scanBottom = y1;
    p.moveTable = gMarkPassSeam.moveTable;
    p.minWidth = 1;
    p.maxWidth = std::min(kBlobWidthNumerator * dpi / kBlobWidthDenominator, kLargestBlobSpan);
    p.minHeight = 0;
    p.maxHeight = std::min(dpi / kBlobHeightPerInch, kLargestBlobSpan);
    p.stepLimit = kBlobStepsPerHeight * (dpi / kBlobHeightPerInch);
    p.boxes = boxes;
    p.boxCap = kMaxMarkBlobs;
    TraceBlobOutlines(image.bits, image.rowWordsLess1, image.height, dpi, p);
    int kept = 0;
    for (int i = 0; i < p.boxCount; i++) {
        const BlobBox& b = boxes[i];
        if (b.X0() > x0 + 1 && b.X1() < x1 - 1 && b.Y0() > y0 + 1 && b.Y1() < y1 - 1)
            list[kept++] = {b.X0(), b.X1() + 1, b.Y0(), b.Y1() + 1};
    }
    return kept;
}

bool MarkAreaTaken(int x0, int x1, int y0, int y1, const StaveRecord* staves, int staveCount, int stave,
                   const NoteRecord* notes, int32_t noteCount, const SymbolRecord* symbols,
                   int32_t symbolCount, int flags) {
    auto overlaps = [&](const NoteItem& it) {
        return IsMarkItem(it.code) && it.left <= x1 && it.right >= x0 && it.top <= y1 && it.bottom >= y0;
    };
    for (int i = 0; i < symbolCount; i++) {
        if (!MarkAccepted(symbols[i].doubt)) continue;
        for (int k = 0; k < symbols[i].itemCount; k++)
            if (overlaps(symbols[i].items[k])) return true;
    }
    for (int i = 0; i < noteCount; i++) {
        if (!MarkAccepted(notes[i].doubt)) continue;
        for (int k = 0; k < notes[i].itemCount; k++)
            if (overlaps(notes[i].items[k])) return true;
    }
    if (!gMarkPassSeam.engineObjectInBox) return false;
    return gMarkPassSeam.engineObjectInBox(staves, staveCount, stave, x0, y0, x1, y1,
                                           flags | kEngineChordMarks, 0) != -1;
}

bool FindArticulation(const InkImage& image, const StaveRecord* staves, int staveCount, NoteRecord* notes,
                      int32_t* noteCount, SymbolRecord* symbols, int32_t* symbolCount, int firstStave,
                      const MarkTexts& texts) {
    if (ReadingHandwritten || !PageReadingSettings.readArticulation) return true;
    std::unique_ptr<RunListBuffer[]> buffers(new (std::nothrow) RunListBuffer[2]);
    if (!buffers) {
        if (gMarkPassSeam.showMessage) gMarkPassSeam.showMessage(IDS_NO_MEMORY_TO_READ_PAGE);
        return false;
    }
    RebuildTraceTable();
    const int dpi = ReadingScore.resolution;
    for (int i = 0; i < *noteCount; i++) {
        NoteRecord& n = notes[i];
        if (!MarkAccepted(n.doubt) || n.itemCount >= kMaxNoteItems) continue;
        if (!PollReadingAbort(1)) return false;
        if (!n.highestHead && !n.lowestHead) continue;
        MarkSearch m{image,        staves, staveCount, notes, *noteCount,    symbols,
                     *symbolCount, i,      {},         0,     buffers.get(), {}};
        m.f = FrameOf(staves, staveCount, firstStave, n);
        if (m.f.stave < 0) continue;
        bool above, below;
        SidesAllowed(notes, *noteCount, i, &above, &below);
        if (n.highestHead) MarksAbove(m, above, dpi);
        if (n.lowestHead && n.itemCount < kMaxNoteItems) MarksBelow(m, below, dpi);
    }
    ReportReadingProgress(-1);
    ResolveMarkSymbolOverlaps(notes, *noteCount, symbols, symbolCount, staves, staveCount, firstStave);
    DropMarksOnTexts(notes, *noteCount, texts);
    DropMarksOnNotes(notes, *noteCount);
    return true;
}

namespace {

// The symbol's rows as page rows. Rows 0 and 15 hold everything beyond the
// stave's rows, so the box stays open there.
void SymbolSpan(const SymbolRecord& sym, const StaveRecord* staves, int staveCount, int firstStave, int* top,
                int* bottom) {
    const int stave = FindStaveInSystem(staves, staveCount, firstStave, sym.staff);
    *top = INT_MIN;
    *bottom = INT_MAX;
    if (stave < 0) return;
    if (sym.topRow > 0) *top = StaveStepToY(staves, staveCount, stave, sym.left, sym.topRow);
    if (sym.bottomRow < 15) *bottom = StaveStepToY(staves, staveCount, stave, sym.left, sym.bottomRow);
}

}  // namespace

// A mark over a note shares its columns with a rest of another voice or an
// accidental on the stave: only boxes that share rows too are in conflict.
void ResolveMarkSymbolOverlaps(NoteRecord* notes, int32_t noteCount, SymbolRecord* symbols,
                               int32_t* symbolCount, const StaveRecord* staves, int staveCount,
                               int firstStave) {
    for (int si = 0; si < *symbolCount;) {
        bool deleted = false;
        int symTop, symBottom;
        SymbolSpan(symbols[si], staves, staveCount, firstStave, &symTop, &symBottom);
        for (int i = 0; i < noteCount && !deleted; i++) {
            NoteRecord& n = notes[i];
            if (!MarkAccepted(n.doubt) || n.cue) continue;
            for (int k = 0; k < n.itemCount && !deleted;) {
                const NoteItem& it = n.items[k];
                const SymbolRecord& sym = symbols[si];
                if (!IsMarkItem(it.code) || sym.staff != it.staff ||
                    !(sym.left < it.right && it.left < sym.right && symTop < it.bottom &&
                      it.top < symBottom)) {
                    k++;
                    continue;
                }
                if (sym.doubt >= it.doubt) {
                    DeleteSymbolRecord(symbols, symbolCount, si);
                    deleted = true;
                } else {
                    RemoveNoteItem(notes, i, k);
                }
            }
        }
        if (!deleted) si++;
    }
}

namespace {

// A mark the engine recognised on its chord is a music sign, not a letter:
// only a fingering digit takes it. The text pass also reads lines of notes,
// stems and marks as words, and a wide box of such a line would take the
// marks with it.
// A text takes a mark a quarter of its height away, but a marcato only when
// it reaches a quarter of the mark's height into the mark's own box: MuseScore
// sets a marcato clear of the fingering under it and just under the chord
// name over it, whose box may touch the mark's top rows; on the MuseScore
// tuning pages the margin took 4 right marcatos and no wrong one, and a
// name's box touching the mark 2 more (none wrong either).
// A marcato wholly under a word's baseline that runs on below the word's box
// is no letter of it: MuseScore sets a marcato just under a dynamic, whose
// box on a noisy copy runs down past the f's tail into the mark's rows. A
// baseline may be read a little high, so a mark inside the box stays the
// word's (a chord name's letter on the LilyPond tuning pages).
const int kMarcatoTextReachPct = 25;  // of the marcato's height

bool IsMarcato(int code) { return code == 153 || code == 154; }

template <typename Item>
bool ApartBelowWord(const NoteItem& it, const Item& box) {
    return box.baseline > box.top && box.baseline < box.bottom && it.top >= box.baseline &&
           it.bottom > box.bottom;
}

template <typename Item>
bool MarkOnText(const NoteItem& it, const Item& box, int space, bool staccato) {
    const int height = box.bottom - box.top;
    if (height < 3 * space / 2) return false;
    const wchar_t first = box.text[0];
    const bool digit = first >= L'1' && first <= L'9';
    if (it.weight >= kWeightRecognised && !digit) return false;
    if (!digit && box.right - box.left < 3 * space && !staccato) return false;
    if (IsMarcato(it.code) && ApartBelowWord(it, box)) return false;
    const int margin = IsMarcato(it.code) ? -(it.bottom - it.top) * kMarcatoTextReachPct / 100 : height / 4;
    return box.left < it.right && it.left < box.right && box.top - margin < it.bottom &&
           it.top < box.bottom + margin;
}

}  // namespace

void DropMarksOnTexts(NoteRecord* notes, int32_t noteCount, const MarkTexts& texts) {
    for (int i = 0; i < noteCount; i++) {
        NoteRecord& n = notes[i];
        if (!MarkAccepted(n.doubt)) continue;
        for (int k = 0; k < n.itemCount;) {
            const NoteItem& it = n.items[k];
            const bool staccato = it.code == kMarkStaccato;
            bool onText = false;
            for (int t = 0; IsMarkItem(it.code) && t < texts.shortCount && !onText; t++)
                onText = MarkOnText(it, texts.shortTexts[t], n.space, staccato);
            for (int t = 0; IsMarkItem(it.code) && t < texts.textCount && !onText; t++)
                onText = MarkOnText(it, texts.texts[t], n.space, staccato);
            if (onText)
                RemoveNoteItem(notes, i, k);
            else
                k++;
        }
    }
}

// A mark the stage's scans found on a flag's or a beam's region is taken
// for a piece of it and goes. The engine's marks on the chord stay: LilyPond
// prints staccatos, staccatissimos and accents beyond the beam, where a
// sloping beam's region reaches (on the LilyPond tuning pages 40 right marks
// went and none wrong).
void DropMarksOnNotes(NoteRecord* notes, int32_t noteCount) {
    for (int i = 0; i < noteCount; i++) {
        NoteRecord& n = notes[i];
        if (!MarkAccepted(n.doubt)) continue;
        for (int k = 0; k < n.itemCount;) {
            const NoteItem& it = n.items[k];
            if (IsMarkItem(it.code) && it.weight < kWeightRecognised &&
                FindNoteOverlappingRect(notes, noteCount, it.left, it.top, it.right, it.bottom, 1, false))
                RemoveNoteItem(notes, i, k);
            else
                k++;
        }
    }
}

InkImage PageInkImage(const ReadingPass& pass) {
    const BitPlane& plane = pass.page->image;
    const uint8_t* bits = pass.firstCopy ? pass.firstCopy : plane.bits;
    return {bits, plane.rowBytes / 4 - 1, plane.width, plane.height};
}

bool FindGroupArticulation(ReadingPass& pass, int group) {
    if (!pass.page || !pass.page->image.bits) return PollReadingAbort(0) != 0;
    PageWorkingSet& set = *pass.set;
    MarkTexts texts{set.shortTexts.get(), set.shortTextCount, set.texts.get(), set.textCount};
    return FindArticulation(PageInkImage(pass), pass.staves, pass.staveCount, set.notes.get(), &set.noteCount,
                            set.symbols.get(), &set.symbolCount, group, texts);
}
