// noteheadshape.cpp: the notehead shape test at one probed column.
//
// The window is fitted to the ink, checked against stave lines and empty
// spaces, swept column by column to find the head's right edge, and measured
// for crossings along its rising diagonal. A filled head is then judged by the
// shape classifier, a hollow half-note head by the ink of its quadrants: its
// hole runs along the rising diagonal, with ink top-left and bottom-right.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "reading/core/noteheads.h"
#include "reading/core/objectqueries.h"
#include "reading/symbols/classifierfeatures.h"

namespace {

// Shares in percent; the factor a scales them down in the small-note cycle.
const double kSmallFactor = 0.6;
const int kMinRowShare = 20;       // row density threshold floor
const int kLineRowPct = 95;        // a row this black is a stave or ledger line
const int kStaveLineSidePct = 90;  // a stave line beside a head on a line
const int kMaxSweepColumns = 256;
const int kSeenHalfPct = 40;  // an upper or lower share this high: that half has ink
const int kMinClassifierScore = 90;
const int kHalfMinScore = 93;     // a half form scoring 92 or less is off
const int kSlotHeightFifths = 4;  // slot heights below 4/5 of the spacing score 0
// A half head's hole, closed all round, spans well over half its width; the
// white inside a sharp, natural or flat, or between two of them, spans less
// or runs out of the box.
const int kClosedHollowPct = 50;

struct Measure {
    const BitPlane& page;
    bool Black(int x, int y) const {
        return x >= 0 && y >= 0 && x < page.width && y < page.height && page.Black(x, y);
    }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < page.width && y < page.height; }
    // Black share in percent of the samples from x0 to x1 (both included)
    // every step on row y; samples outside the image are not counted.
    // The head tests ask for many rows at every place they try: only the
    // samples on the page are visited.
    int RowShare(int y, int x0, int x1, int step) const {
        if (x0 > x1 || y < 0 || y >= page.height) return 0;
        int x = x0;
        if (x < 0) x += (-x + step - 1) / step * step;
        const int last = std::min(x1, page.width - 1);
        const uint8_t* row = page.Row(y);
        int black = 0, all = 0;
        for (; x <= last; x += step) {
            all++;
            black += (row[x >> 3] >> (x & 7)) & 1;
        }
        return all ? black * 100 / all : 0;
    }
    bool InkInBox(int x0, int x1, int y0, int y1) const {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                if (Black(x, y)) return true;
        return false;
    }
};

struct Form {
    bool on = true;
    int right = 0;
    int score = 0;
};

// The rows of a head in a space leave one line thickness out at the top and
// bottom, where the stave lines touch it.
void HeadRows(int top, int bottom, bool inSpace, int lineThickness, int* y0, int* y1) {
    *y0 = inSpace ? top + lineThickness : top;
    *y1 = inSpace ? bottom - lineThickness : bottom;
}

// Column sweep of one form: the right edge where the head ends, or the form off.
void Sweep(const Measure& m, const NoteheadScan& s, Form& f, bool filled, int x, int top, int bottom,
           int givenTop, int givenBottom, bool onLine, int w, double a) {
    const int u = StaveLineUnit, hu = StaveHalfUnit, lt = s.lineThickness, sp = s.spacing;
    int h = bottom - top;
    int span = std::max(h - lt + 1, 1);
    int halfSpan = std::max(h - lt / 2 + 1, 1);
    int givenMiddleUp = (givenTop + givenBottom + 1) / 2;
    bool seenUpper = false, seenLower = false;
    int previousDensity = 0;
    int columns = 0;
    int c = x;
    for (; c < s.page.width - hu && columns < kMaxSweepColumns; c += hu, columns++) {
        int black = 0, upper = 0, lower = 0, run = 0, longest = 0, longestFirst = top, runFirst = top;
        // Samples off the page are white: those above it come before any run
        // and those below it only end one, so only the rows on the page are
        // read, straight from the column's bytes.
        int y = top, last = std::min(bottom, m.page.height - 1);
        if (y < 0) y += (-y + hu - 1) / hu * hu;
        if (c < 0) last = y - 1;
        const uint8_t* column = m.page.bits + (c >> 3);
        const int bit = c & 7;
        for (; y <= last; y += hu) {
            if ((column[int64_t(y) * m.page.rowBytes] >> bit) & 1) {
                black += hu;
                if ((y - top) * 2 < h)
                    upper += hu;
                else
                    lower += hu;
                if (run == 0) runFirst = y;
                run += hu;
                if (run > longest) {
                    longest = run;
                    longestFirst = runFirst;
                }
            } else {
                run = 0;
            }
        }
        int density = (black - lt) * 100 / span;
        int runShare = longest * 100 / span;
        int upperShare = (upper - lt / 2) * 200 / halfSpan;
        int lowerShare = (lower - lt / 2) * 200 / halfSpan;
        // The row after the longest run's last, halved with its first.
        int runMiddle = (longestFirst + longestFirst + longest) / 2;
        int d = c - x;
        if (upperShare > kSeenHalfPct * a) seenUpper = true;
        if (lowerShare > kSeenHalfPct * a) seenLower = true;
        bool ended = false;
        if (filled) {
            if (d > u && (onLine || !s.smallCycle) && (!seenUpper || !seenLower)) {
                f.on = false;
                return;
            }
            if (d > w) {
                if (density < (onLine ? 20 : 30) * a) {
                    ended = true;
                } else {
                    double t = (onLine ? 15 : 20) * a;
                    if ((upperShare < t && lowerShare < t) ||
                        (d >= w + u && (upperShare < t || lowerShare < t)) ||
                        density > previousDensity + 2 * hu)
                        ended = true;
                }
            } else if (d >= u && d < w - u) {
                double sLimit = (sp / 3) * a;
                bool passes = false;
                if (d <= sLimit)
                    passes = runShare >= 30 * a && density * 100 / std::max(runShare, 1) < 130;
                else
                    passes = runShare >= (onLine ? 70 : 50) * a;
                if (!passes && onLine && runShare >= 50 * a)
                    passes = (runMiddle > givenMiddleUp && d > sLimit) ||
                             (runMiddle < givenMiddleUp && d > (2 * sp / 3) * a);
                if (!passes) {
                    f.on = false;
                    return;
                }
            } else if (d < u && density < 30 * a && (!onLine || !s.smallCycle)) {
                f.on = false;
                return;
            }
        } else if (d > w) {
            if (d >= 7 * sp / 4) {
                f.on = false;
                return;
            }
            if (onLine ? density < 20 || (upperShare < 15 && lowerShare < 15)
                       : density < 25 || (upperShare < 20 && lowerShare < 20))
                ended = true;
        }
        if (ended) break;
        if (s.smallCycle ? d >= s.headWidth : d > (filled ? 4 : 3) * sp) {
            f.on = false;
            return;
        }
        previousDensity = density;
    }
    f.right = std::max(x, c - hu);  // the column before the one where the sweep ended
}

// Black shares of the bands above, along and below the rising diagonal
// (more than u above it, within u of it, more than u below it).
void DiagonalBands(const Measure& m, int x, int right, int top, int bottom, int y0, int y1, int x0, int x1,
                   int step, int reach, int* above, int* along, int* below) {
    const int u = StaveLineUnit;
    int width = right - x, h = bottom - top;
    int black[3] = {0, 0, 0}, all[3] = {0, 0, 0};
    for (int y = y0; y <= y1; y += step) {
        for (int c = x0; c <= x1; c += step) {
            if (!m.Inside(c, y)) continue;
            int dy = y - (bottom - (c - x) * (h + 1) / (width + 1));
            if (std::abs(dy) > reach) continue;
            int band = dy < -u ? 0 : dy > u ? 2 : 1;
            all[band]++;
            black[band] += m.page.Black(c, y);
        }
    }
    *above = all[0] ? black[0] * 100 / all[0] : 0;
    *along = all[1] ? black[1] * 100 / all[1] : 0;
    *below = all[2] ? black[2] * 100 / all[2] : 0;
}

// Right-edge column of a filled head: its ink must be one solid run.
bool RightEdgeSolid(const Measure& m, const NoteheadScan& s, int right, int top, int bottom) {
    int c = right - StaveLineUnit;
    int run = 0, longest = 0, black = 0;
    for (int y = top; y <= bottom; y++) {
        if (m.Black(c, y)) {
            black++;
            longest = std::max(longest, ++run);
        } else {
            run = 0;
        }
    }
    int span = std::max(bottom - top - s.lineThickness + 1, 1);
    int runPct = longest * 100 / span;
    int density = (black - s.lineThickness) * 100 / span;
    return runPct >= 30 && density * 100 / std::max(runPct, 1) <= 130;
}

int FilledScore(const NoteheadScan& s, int x, int right, int top, int bottom, bool inSpace) {
    if (!s.shapes) return 0;
    InkImage ink{s.page.bits, s.page.rowBytes / 4 - 1, s.page.width, s.page.height};
    uint8_t counts[64];
    // Too little ink (a zone sum of 56 or less) is no head.
    if (!ComputeZoneCounts(ink, x, top, right - x + 1, bottom - top + 1, counts)) return 0;
    DescribeZoneShape(counts, s.shapes->targetIntensity[kShapeTypeNotehead], s.description);
    int best = 0;
    int32_t offset = 0;
    for (int32_t e = 0; e < s.shapes->entryCount; e++) {
        ShapeEntryView entry{s.shapes->entries.data() + offset};
        int32_t here = offset;
        offset += entry.Length();
        if (entry.Family() != kShapeFamilyNoteheads || entry.TypeCode() != kShapeTypeNotehead) continue;
        const uint8_t* header = FindShapeHeader(*s.shapes, here);
        if (!header) continue;
        int v = (header[kSamplePlacement] >> 4) + 1;
        if (!(v & (inSpace ? 1 : 2))) continue;
        uint8_t category = 0;
        best = std::max(
            best, ScoreShapeEntry(*s.shapes, here, s.description, &category, s.refBuffer, s.candBuffer));
    }
    return best >= kMinClassifierScore ? best : 0;
}

// The half form's score from its quadrants, edges, sides and hollow; 0 when off.
int HalfScore(const Measure& m, const NoteheadScan& s, int x, int right, int top, int bottom, int givenTop,
              int givenBottom, bool inSpace) {
    const int hu = StaveHalfUnit, lt = s.lineThickness;
    int width = right - x, h = bottom - top;
    int midX = x + width / 2, midY = top + h / 2;
    int skipReach = (lt + 1) / 2;
    int givenMiddle = (givenTop + givenBottom) / 2;
    auto leftOut = [&](int y) {
        if (inSpace) return std::abs(y - givenTop) <= skipReach || std::abs(y - givenBottom) <= skipReach;
        return std::abs(y - givenMiddle) <= skipReach;
    };
    int black[4] = {0, 0, 0, 0}, all[4] = {0, 0, 0, 0};  // top-left, top-right, bottom-left, bottom-right
    for (int y = top; y <= bottom; y += hu) {
        if (leftOut(y)) continue;
        for (int c = x + lt; c <= right - lt; c += hu) {
            if (!m.Inside(c, y)) continue;
            int q = (y < midY ? 0 : 2) + (c < midX ? 0 : 1);
            all[q]++;
            black[q] += s.page.Black(c, y);
        }
    }
    int share[4];
    for (int q = 0; q < 4; q++) share[q] = all[q] ? black[q] * 100 / all[q] : 0;
    int tl = share[0], tr = share[1], bl = share[2], br = share[3];
    if (tl < 20 || br < 20) return 0;
    int score = 100;
    if (tl <= 29 && br <= 29)
        score = 94;
    else if (tl <= 29 || br <= 29)
        score = 98;
    bool trOdd = tr < 5 || tr > 90, blOdd = bl < 5 || bl > 90;
    if (inSpace) score -= 2 * trOdd + 2 * blOdd;
    if (trOdd && blOdd) score -= 2;
    if (inSpace && tl + br < tr + bl) score -= 6;
    // The top and bottom edges right of the middle hold ink.
    int columns = 0, topInk = 0, bottomInk = 0;
    for (int c = midX; c <= right; c += hu) {
        columns++;
        topInk += m.InkInBox(c, c, top, top + 3 * hu);
        bottomInk += m.InkInBox(c, c, bottom - 3 * hu, bottom);
    }
    if (columns == 0 || topInk * 100 < 30 * columns) score -= 4;
    if (columns == 0 || bottomInk * 100 < 30 * columns) score -= 4;
    // The left side below the middle and the right side above it.
    int rows = 0, ink = 0;
    for (int y = midY; y <= bottom; y += hu, rows++) ink += m.InkInBox(x - hu, x + 2 * hu, y, y);
    int leftShare = rows ? ink * 100 / rows : 0;
    rows = ink = 0;
    for (int y = top; y <= midY; y += hu, rows++) ink += m.InkInBox(right - 2 * hu, right + hu, y, y);
    int rightShare = rows ? ink * 100 / rows : 0;
    int sideMin = inSpace ? 60 : 30;
    if (leftShare < sideMin || rightShare < sideMin) return 0;
    // Hollow along the diagonal.
    int y0, y1;
    HeadRows(top, bottom, inSpace, lt, &y0, &y1);
    int above, along, below;
    DiagonalBands(m, x, right, top, bottom, y0, y1, x + lt, right - lt, hu, 1 << 20, &above, &along, &below);
    if (inSpace) {
        if (along > above || along > below) return 0;
        if (!(4 * above / 5 >= along && 4 * below / 5 >= along)) score -= 2;
    } else {
        if (5 * above / 4 < along || 5 * below / 4 < along) return 0;
        if (above < along || below < along) score -= 2;
    }
    return score < kHalfMinScore ? 0 : score;
}

// How much of the head's width, in percent, the white pockets along its
// rising diagonal span that ink closes all round within the box and a margin.
// A half head's hole is closed (a line through it splits it into two closed
// halves); the white between a beam and a stave line, or between two
// accidentals, runs out of the box, and a sharp's or natural's is narrow.
int ClosedHollowShare(const Measure& m, int x, int right, int top, int bottom, int marginX, int marginY) {
    const int u = StaveLineUnit;
    int x0 = x - marginX, x1 = right + marginX, y0 = top - marginY, y1 = bottom + marginY;
    int w = x1 - x0 + 1, h = y1 - y0 + 1;
    if (w <= 0 || h <= 0) return 0;
    std::vector<uint8_t> seen(size_t(w) * size_t(h), 0);
    std::vector<uint8_t> covered(size_t(right - x + 1), 0);
    std::vector<std::pair<int, int>> stack;
    int width = right - x, hh = bottom - top;
    for (int c = x; c <= right; c++) {
        int diagonal = bottom - (c - x) * (hh + 1) / (width + 1);
        for (int y = diagonal - u; y <= diagonal + u; y++) {
            if (y < top || y > bottom || m.Black(c, y) || seen[size_t(y - y0) * w + (c - x0)]) continue;
            bool open = false;
            int minX = c, maxX = c;
            stack.clear();
            stack.push_back({c, y});
            seen[size_t(y - y0) * w + (c - x0)] = 1;
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                minX = std::min(minX, px);
                maxX = std::max(maxX, px);
                const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
                for (int k = 0; k < 4; k++) {
                    int nx = px + dx[k], ny = py + dy[k];
                    if (nx < x0 || nx > x1 || ny < y0 || ny > y1 || !m.Inside(nx, ny)) {
                        open = true;
                        continue;
                    }
                    uint8_t& v = seen[size_t(ny - y0) * w + (nx - x0)];
                    if (v || m.page.Black(nx, ny)) continue;
                    v = 1;
                    stack.push_back({nx, ny});
                }
            }
            if (open) continue;
            for (int k = std::max(minX, x); k <= std::min(maxX, right); k++) covered[size_t(k - x)] = 1;
        }
    }
    int n = 0;
    for (uint8_t v : covered) n += v;
    return n * 100 / (width + 1);
}

// Rows of the head's box that run on in solid ink half a space to its left
// and to its right: a beam, or two, passing through the place. A stave or
// ledger line gives no more than its thickness, the two lines round a head in
// a space no more than twice that.
int RowsRunningThrough(const Measure& m, int spacing, int x, int right, int top, int bottom) {
    const int reach = spacing / 2;
    int rows = 0;
    for (int y = top; y <= bottom; y++) {
        bool solid = true;
        for (int c = x - reach; c < x && solid; c++) solid = m.Black(c, y);
        for (int c = right + reach; c > right && solid; c--) solid = m.Black(c, y);
        rows += solid;
    }
    return rows;
}

// The most separate thin strokes (each at most a quarter space wide) that
// one row crosses within the head's columns, over the rows up to a space
// above the box (below: dir +1). A row crossing wider ink counts none.
int ThinStrokes(const Measure& m, int spacing, int x, int right, int edge, int dir) {
    const int thin = std::max(spacing / 4, 2);
    int most = 0;
    for (int d = 1; d <= spacing; d++) {
        int y = edge + dir * d, strokes = 0, run = 0;
        bool wide = false;
        for (int c = x; c <= right + 1; c++) {
            if (c <= right && m.Black(c, y)) {
                run++;
                continue;
            }
            if (run > thin) wide = true;
            if (run > 0) strokes++;
            run = 0;
        }
        if (!wide) most = std::max(most, strokes);
    }
    return most;
}

// Rows of the place whose ink runs on solid from one of its sides, away from
// it, a space and a half: a beam ending at the stem the place leans on. A
// chord-mate beside the head is a head wide, no more; a stave or ledger line
// gives no more than its thickness.
int RowsRunningOnOneSide(const Measure& m, int spacing, int x, int right, int top, int bottom) {
    const int reach = 3 * spacing / 2;
    int leftRows = 0, rightRows = 0;
    for (int y = top; y <= bottom; y++) {
        bool solid = true;
        for (int c = x - 1; c >= x - reach && solid; c--) solid = m.Black(c, y);
        leftRows += solid;
        solid = true;
        for (int c = right + 1; c <= right + reach && solid; c++) solid = m.Black(c, y);
        rightRows += solid;
    }
    return std::max(leftRows, rightRows);
}

// Whether a thin upright runs through the middle half of the place's rows
// at one of the columns c0..c1 and on past the place for half a space, above
// or below: a stem. A head's own stem leaves its side near the middle row,
// so it never passes the quarter below (above) it; a chord's stem passes its
// inner heads on one side only. A beam's slope may leave the stem short of
// the place's outer rows.
bool StemThroughPlace(const Measure& m, int spacing, int c0, int c1, int top, int bottom) {
    const int thin = std::max(spacing / 3, 2), on = spacing / 2, quarter = (bottom - top) / 4;
    for (int c = c0; c <= c1; c++) {
        int y = top + quarter;
        while (y <= bottom - quarter && m.Black(c, y)) y++;
        if (y <= bottom - quarter) continue;
        for (int dir : {-1, 1}) {
            const int edge = dir < 0 ? top : bottom;
            int y0 = top + quarter, y1 = bottom - quarter;  // run on to the place's edge first
            while (dir < 0 ? y0 > top && m.Black(c, y0 - 1) : y1 < bottom && m.Black(c, y1 + 1))
                dir < 0 ? y0-- : y1++;
            if ((dir < 0 ? y0 : y1) != edge) continue;
            int d = 1;
            while (d <= on && m.Black(c, edge + dir * d)) d++;
            if (d <= on) continue;
            // Thin on some row past the place (a stave line crosses a few).
            for (d = 1; d <= on; d++) {
                const int row = edge + dir * d;
                int l = c, r = c;
                while (r - l < thin && m.Black(l - 1, row)) l--;
                while (r - l < thin && m.Black(r + 1, row)) r++;
                if (r - l < thin) return true;
            }
        }
    }
    return false;
}

// Stems passing the place at both its ends: the white between two beams,
// closed by the stems of the group, which a stave line or the beams' slope
// cuts into pockets like a half head's hole. A half head has a stem at one
// side at most, however thick the chord-mates stacked above and below it
// are. (A filled head of a beamed chord may stand between its own stem and
// the next chord's, so the filled form is not asked.)
bool StemsAtBothEnds(const Measure& m, int spacing, int x, int right, int top, int bottom) {
    const int u = StaveLineUnit, reach = spacing / 2;
    return StemThroughPlace(m, spacing, x - reach, x + u, top, bottom) &&
           StemThroughPlace(m, spacing, right - u, right + reach, top, bottom);
}

}  // namespace

HeadCrossings CountHeadCrossings(const NoteheadScan& s, int x, int right, int top, int bottom,
                                 bool halfForm) {
    const Measure m{s.page};
    const int u = StaveLineUnit, hu = StaveHalfUnit, lt = s.lineThickness;
    HeadCrossings k;
    int width = right - x, h = bottom - top;
    int firstRow = -1, lastRow = -1;
    for (int y = top + lt; y <= bottom - lt; y += hu) {
        if (y < 0 || y >= s.page.height) continue;
        if (firstRow < 0) firstRow = y;
        lastRow = y;
    }
    if (firstRow < 0) return k;
    int middleRow = (firstRow + lastRow) / 2;
    // The place's columns on the page: every head tried asks for its rows,
    // so they are read from the row's bytes without a test of the page's
    // sides at each one.
    int firstColumn = x;
    if (firstColumn < 0) firstColumn += (-firstColumn + hu - 1) / hu * hu;
    const int lastColumn = std::min(right, m.page.width - 1);
    const int columns = lastColumn >= firstColumn ? (lastColumn - firstColumn) / hu + 1 : 0;
    int rowsLeft = (lastRow - firstRow) / hu + 1;
    for (int y = firstRow; y <= lastRow; y += hu) {
        k.rows++;
        int changes = 0, firstRun = 0, secondRun = 0;
        bool previous = false, reachedRight = false;
        int rightPart = y < middleRow ? right - 2 * u : x + width / 2 - 2 * u;
        const uint8_t* row = m.page.Row(y);
        for (int c = firstColumn; c <= lastColumn; c += hu) {
            k.all++;
            bool black = (row[c >> 3] >> (c & 7)) & 1;
            if (black != previous) changes++;
            previous = black;
            if (black) {
                k.black++;
                if (changes == 1) {
                    firstRun++;
                    if (c >= rightPart) reachedRight = true;
                } else if (changes == 3) {
                    secondRun++;
                } else {
                    k.other++;
                }
                continue;
            }
            // The diagonal's row, only where a hole can lie: its division is
            // the dearest step of a column.
            if (changes == 2 && !reachedRight &&
                std::abs(y - (bottom - (c - x) * (h + 1) / (width + 1))) <= 2 * u) {
                k.holes++;
                if (y < middleRow && c >= x + width / 2) k.upperRight++;
                if (y >= middleRow && c <= x + width / 2) k.lowerLeft++;
            } else {
                k.other++;
            }
        }
        k.runSum += std::max(firstRun, secondRun);
        if (changes == 2) k.openRows++;
        // Were every sample left black or a hole, would they still fall
        // short of the others? Then the half form fails whatever follows.
        rowsLeft--;
        if (halfForm && (k.black + k.holes + rowsLeft * columns) * 2 / 3 < k.other) {
            k.halfFails = true;
            return k;
        }
    }
    return k;
}

bool BeamOrSharpAtHead(const BitPlane& page, int spacing, int lineThickness, int x, int right, int top,
                       int bottom, bool filled) {
    Measure m{page};
    const int beamRows = std::max(2 * lineThickness + 1, spacing / 5);
    if (RowsRunningThrough(m, spacing, x, right, top, bottom) >= beamRows) return true;
    if (RowsRunningOnOneSide(m, spacing, x, right, top, bottom) >= beamRows) return true;
    if (!filled && StemsAtBothEnds(m, spacing, x, right, top, bottom)) return true;
    return filled && ThinStrokes(m, spacing, x, right, top, -1) >= 2 &&
           ThinStrokes(m, spacing, x, right, bottom, 1) >= 2;
}

bool TestNoteheadShapes(const NoteheadScan& s, int x, int top, int bottom, int positionCode, bool skip,
                        NoteheadSlot* slots) {
    if (skip) return false;
    const int sp = s.spacing, lt = s.lineThickness, u = StaveLineUnit, hu = StaveHalfUnit;
    const int lineCount = s.staves[s.stave].lineCount;
    // A place is the engine's when one of its objects lies in the window,
    // a recognised head when it lies in the window's right half: the head a
    // second below or above a recognised one, to its right, starts within
    // the recognised head's columns (chord seconds nest by a third of a
    // head), and a window meeting it from the left edge on was only tried
    // cut short of the mate's left side.
    const NoteheadReadingSeam& seam = GetNoteheadReadingSeam();
    const int objectMask = s.smallCycle ? kSmallNoteObjectMask : 0;
    if (seam.findEngineObjectInBox(s.staves, s.staveCount, s.stave, x, top + sp / 4, x + sp, bottom - sp / 4,
                                   objectMask | kEngineHeads, sp) != -1 ||
        seam.findEngineObjectInBox(s.staves, s.staveCount, s.stave, x + sp / 2, top + sp / 4, x + sp,
                                   bottom - sp / 4, objectMask, sp) != -1)
        return false;
    if (top < sp + 1 || s.page.height - 1 - bottom < sp + 1 || x < 2 * sp + 1 ||
        s.page.width - 1 - x < 2 * sp + 1)
        return false;
    const bool onLine = positionCode % 2 == 0, inSpace = !onLine;
    if (s.smallCycle && onLine) {
        top = int(top + sp / 4.0 + 0.5);
        bottom = int(bottom - sp / 4.0 - 0.5);
    }
    const int givenTop = top, givenBottom = bottom;
    Form filled, half;
    half.on = !s.smallCycle;
    const double a = s.smallCycle ? kSmallFactor : 1.0;
    const int w = int(std::lround(s.smallCycle ? kSmallFactor * s.headWidth : s.headWidth));
    int d = (lt * 3 / 2) * 100 / std::max(w - 2 * u + 1, 1);
    d = std::min(std::max(d, kMinRowShare), 100);
    Measure m{s.page};
    auto rowShare = [&](int y) { return m.RowShare(y, x + u, x + w - u, hu); };
    auto belongs = [&](int y) { return rowShare(y) >= d; };

    // Fit the window to the ink, walking outwards from an inked edge or inwards to one.
    auto fitEdge = [&](int edge, int dir) -> int {  // dir -1 walks up from the top, +1 down from the bottom
        if (belongs(edge)) {
            for (int y = edge + dir * hu; dir < 0 ? y >= edge - 2 * u : y <= edge + 2 * u; y += dir * hu) {
                if (inSpace && rowShare(y) > kLineRowPct) return edge;
                if (!belongs(y)) return y - dir * hu;
            }
            return edge;
        }
        int from = edge - dir * (sp / 4);
        for (int y = from; dir < 0 ? y >= edge : y <= edge; y += dir * hu) {
            if (!belongs(y)) {
                if (y == from) return INT32_MIN;
                return y - dir * hu;
            }
        }
        return edge;
    };
    bool walkTop = s.smallCycle || !(inSpace && positionCode >= 11);
    bool walkBottom = s.smallCycle || !(inSpace && positionCode <= 2 * lineCount + 7);
    if (walkTop) top = fitEdge(top, -1);
    if (top != INT32_MIN && walkBottom) bottom = fitEdge(bottom, 1);
    if (top == INT32_MIN || bottom == INT32_MIN) return false;
    int h = bottom - top;
    if (h < (s.smallCycle ? 0.48 : 0.7) * sp + 0.5) return false;
    if (h <= lt) return false;
    if (std::abs((top + bottom) / 2 - (givenTop + givenBottom) / 2) >= h / 3) return false;
    if (onLine) {
        int middle = (givenTop + givenBottom) / 2;
        int q = int(std::lround(sp / 4.0 * a));
        if (!(top < middle - q && bottom > middle + q)) return false;
    }

    if (!s.smallCycle) {
        // A head on a line with stave lines above and below on both sides is a
        // space between lines, not a head.
        bool insideStave = positionCode >= 9 && positionCode <= 2 * lineCount + 9;
        if (onLine && insideStave && h <= 5 * sp / 4 - (lt + 1) / 2) {
            int places = 0;
            for (int side = 0; side < 2; side++) {  // above, below
                int from = side == 0 ? top - 2 * hu : bottom + 2 * hu;
                int to = side == 0 ? top + 3 * hu : bottom - 3 * hu;
                int dir = side == 0 ? 1 : -1;
                bool left = false, right = false;
                for (int y = from; dir > 0 ? y <= to : y >= to; y += dir) {
                    if (!left && m.RowShare(y, x - 2 * sp, x + w / 2, u) > kStaveLineSidePct) left = true;
                    if (!right && m.RowShare(y, x + w / 2, x + w + 2 * sp, u) > kStaveLineSidePct)
                        right = true;
                    if (left && right) break;
                }
                places += left + right;
            }
            if (places >= 3) return false;
        }
        if (inSpace && insideStave) {
            int mWhite = std::min(80, 100 - ((3 * lt / 2) * 100) / std::max(w, 1));
            auto whiteRow = [&](int y) { return 100 - m.RowShare(y, x, x + w, u) > mWhite; };
            bool white = false;
            if (positionCode >= 11)
                for (int y = givenTop + hu; y <= givenTop + sp / 3 && !white; y++) white = whiteRow(y);
            if (!white && positionCode <= 2 * lineCount + 7)
                for (int y = givenBottom - hu; y >= givenBottom - sp / 3 && !white; y--) white = whiteRow(y);
            if (white) filled.on = false;
        }
    }

    if (filled.on) Sweep(m, s, filled, true, x, top, bottom, givenTop, givenBottom, onLine, w, a);
    if (half.on) Sweep(m, s, half, false, x, top, bottom, givenTop, givenBottom, onLine, w, a);
    // The beam and sharp test (below) sees the filled form as wide as it
    // was swept; the others see it cut to a head's width.
    const int sweptRight[2] = {filled.right, half.right};
    if (filled.on) {
        if (filled.right - x > 2 * w - 2 * u) filled.right = x + u + w;
        if (filled.right - x > 4 * w / 3) filled.right = x + 4 * w / 3;
    }
    for (Form* f : {&filled, &half}) {
        if (!f->on) continue;
        bool isFilled = f == &filled;
        const HeadCrossings k = CountHeadCrossings(s, x, f->right, top, bottom, !isFilled);
        if (k.halfFails || k.holes * 2 > k.all) f->on = false;
        if (isFilled) {
            if (s.smallCycle ? (k.black + k.holes) * 2 / 3 < k.other : (k.black + k.holes) / 2 < k.other)
                f->on = false;
            if (s.smallCycle ? k.runSum <= (3 * k.all / 4) * kSmallFactor : k.runSum <= k.all * 2 / 4)
                f->on = false;
        } else {
            if (k.openRows * 2 > k.rows || (k.black + k.holes) * 2 / 3 < k.other ||
                (k.upperRight == 0 && k.lowerLeft == 0))
                f->on = false;
        }
    }
    if (filled.on && !RightEdgeSolid(m, s, filled.right, top, bottom)) filled.on = false;
    for (Form* f : {&filled, &half})
        if (f->on && w >= hu + (f->right - x)) f->on = false;
    if (half.on && half.right - x > 1.75 * sp + 0.5) half.on = false;
    // Every test from the crossings on only turns a form off, so the dear
    // beam and sharp test comes last: on most pages nearly every form it
    // would pass fails one of the others.
    if (!s.smallCycle) {
        // Ink running on through the place on both sides is a beam, and two
        // thin uprights above and below it a sharp: neither is a head.
        for (int k = 0; k < 2; k++) {
            Form& f = k == 0 ? filled : half;
            if (f.on && BeamOrSharpAtHead(s.page, sp, lt, x, sweptRight[k], top, bottom, k == 0))
                f.on = false;
        }
    }
    // Only asked for of a filled form that passed every test above.
    bool lighterAlongDiagonal = false;
    if (filled.on && !s.smallCycle) {
        int y0, y1, above, along, below;
        HeadRows(top, bottom, inSpace, lt, &y0, &y1);
        DiagonalBands(m, x, filled.right, top, bottom, y0, y1, x + lt + u, filled.right - lt - u, 1, 2 * u,
                      &above, &along, &below);
        lighterAlongDiagonal = along < above || along < below;
    }

    if (filled.on) {
        filled.score = FilledScore(s, x, filled.right, top, bottom, inSpace);
        filled.on = filled.score > 0;
    }
    bool openHollow = false;
    if (half.on) {
        half.score = HalfScore(m, s, x, half.right, top, bottom, givenTop, givenBottom, inSpace);
        half.on = half.score > 0;
        // A half form whose hole is not closed is no head, but still tells
        // that the filled form's lighter diagonal was a hole (below).
        openHollow =
            half.on && ClosedHollowShare(m, x, half.right, top, bottom, 2 * hu, hu) < kClosedHollowPct;
    }

    Form* forms[2] = {&filled, &half};
    for (int k = 0; k < 2; k++) {
        Form& f = *forms[k];
        const NoteheadSlot& slot = slots[k];
        if (f.on &&
            (slot.score > f.score || (slot.score == f.score && slot.right - slot.left >= f.right - x)))
            f.on = false;
    }
    if (lighterAlongDiagonal && filled.on && half.on && half.score >= filled.score) filled.on = false;
    if (openHollow) half.on = false;
    if (!s.smallCycle && filled.on && filled.score == 100) half.on = false;
    for (int k = 0; k < 2; k++) {
        Form& f = *forms[k];
        if (!f.on) continue;
        NoteheadSlot& slot = slots[k];
        slot.top = top;
        slot.bottom = bottom;
        slot.left = x;
        slot.right = int16_t(f.right);
        slot.score = (!s.smallCycle && (bottom - top) * 5 < kSlotHeightFifths * sp) ? 0 : f.score;
        slot.small = uint8_t(s.smallCycle && s.readSmallNotes);
    }
    return filled.on || half.on;
}
