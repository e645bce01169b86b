// tablature.cpp: fret numbers on tablature staves (see tablature.h).
#include "reading/pipeline/tablature.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/pipeline/textchars.h"
#include "resources/resourceids.h"

namespace {

const int kAcceptScore = 89;  // a character scoring above this is read
const int kMaxStretchColumns = 1024;
const int kCopyRowAlign = 32;  // bytes: the copy's rows are whole multiples of it
const int kMaxNumberChars = 2;

TablatureHooks gTablatureHooks;

// The stave, its line and the quantities every test of a mark uses.
struct LineContext {
    const TabImage& image;
    const StaveRecord* staves;
    int staveCount, stave, line;
    double half;
    int thickness;

    int LineY(int line, int x) const {
        return staves[stave].top + RoundStaveLineOffset(staves, stave, line, x);
    }
    int Y(int x) const { return LineY(line, x); }
    bool OnLine(int x, int y) const { return std::abs(y - Y(x)) <= thickness; }
};

// Black pixels of column x in rows [top, bottom): all of them and those off the line.
struct TabColumnInk {
    int total = 0, offLine = 0;
};
TabColumnInk CountColumn(const LineContext& c, int x, int top, int bottom) {
    TabColumnInk ink;
    for (int y = top; y < bottom; y++)
        if (c.image.Black(x, y)) {
            ink.total++;
            if (!c.OnLine(x, y)) ink.offLine++;
        }
    return ink;
}

bool RowHasInk(const TabImage& image, int y, int x0, int x1) {
    for (int x = x0; x < x1; x++)
        if (image.Black(x, y)) return true;
    return false;
}

// The extent of the mark along the line: R (the end less trailing bare
// columns) and G (the first bare column), or too wide.
struct Extent {
    bool tooWide = false;
    int tooWideAt = 0;
    int limit = 0, firstBare = 0;
    int bandTop = 0, bandBottom = 0;
};

Extent MeasureExtent(const LineContext& c, int a, int bandTop, int bandBottom, int step) {
    Extent e;
    e.bandTop = bandTop;
    e.bandBottom = bandBottom;
    int bare = 0, firstBare = -1, k = a + 1;
    const double bareLimit = c.half / 2;
    for (; k < c.image.width; k++) {
        if (k - a >= 2 * c.half) {
            e.tooWide = true;
            e.tooWideAt = k;
            return e;
        }
        int y = c.Y(k);
        int top = int(y - c.half), bottom = int(y + c.half);
        if (top < 0 || bottom >= c.image.height) break;
        e.bandTop = std::min(e.bandTop, top);
        e.bandBottom = std::max(e.bandBottom, bottom);
        bool ink = false;
        for (int r = top; r < bottom && !ink; r += step) ink = c.image.Black(k, r) && !c.OnLine(k, r);
        if (ink) {
            bare = 0;
            continue;
        }
        if (firstBare < 0) firstBare = k;
        if (CountColumn(c, k, top, bottom).total == 0) break;
        if (++bare >= bareLimit) break;
    }
    e.limit = std::max(a + 1, k - bare);
    e.firstBare = firstBare < 0 ? e.limit : firstBare;
    return e;
}

// One character of a number as a trial found it.
struct Trial {
    bool read = false;
    char code = 0;
    int left = 0, right = 0, top = 0, bottom = 0;  // mark start .. right border, rows
    bool thin = false;
};

// A border column: holds at most thickness + 1 black pixels in the band and
// none off the line; else the one with the fewest black pixels.
int FindBorder(const LineContext& c, int from, int to, int dir, int bandTop, int bandBottom) {
    int best = from, fewest = INT_MAX;
    for (int x = from; dir > 0 ? x <= to : x >= to; x += dir) {
        TabColumnInk ink = CountColumn(c, x, bandTop, bandBottom);
        if (ink.total <= c.thickness + 1 && ink.offLine == 0) return x;
        if (ink.total < fewest) {
            fewest = ink.total;
            best = x;
        }
    }
    return best;
}

bool LineContinuous(const LineContext& c, int x0, int x1) {
    int reach = int(c.half);
    for (int x = std::max(0, x0 - reach); x <= x1 + reach && x < c.image.width; x++) {
        int y = c.Y(x);
        if (!c.image.Black(x, y) && !c.image.Black(x, y - 1) && !c.image.Black(x, y + 1)) return false;
    }
    return true;
}

// Of the rows around `centreRow` (within reach), the one whose black pixels lie
// least far (on average) from column `centre`; the lower row on a tie.
int RowNearestCentre(const TabImage& image, int centreRow, int reach, int x0, int x1, double centre) {
    int best = centreRow;
    double bestDistance = 1e30;
    for (int y = centreRow - reach; y <= centreRow + reach; y++) {
        double sum = 0;
        int n = 0;
        for (int x = x0; x < x1; x++)
            if (image.Black(x, y)) {
                sum += std::fabs(x - centre);
                n++;
            }
        if (n == 0) continue;
        double distance = sum / n;
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = y;
        }
    }
    return best;
}

// Top and bottom of the mark between its borders; false when they cross.
bool FindTopAndBottom(const LineContext& c, const Extent& e, Trial* t) {
    const TabImage& image = c.image;
    int h = e.bandBottom - e.bandTop;
    double centre = (t->left + t->right) / 2.0;
    bool narrow = t->right - t->left <= 2 * c.thickness;
    int lastEmpty = INT_MIN;
    for (int y = e.bandTop - h / 4; y <= e.bandTop + h / 4; y++)
        if (!RowHasInk(image, y, t->left, t->right)) lastEmpty = y;
    if (lastEmpty != INT_MIN) {
        t->top = lastEmpty + 1;
    } else {
        t->top = RowNearestCentre(image, e.bandTop, h / 6, t->left, t->right, centre);
        if (narrow) t->thin = true;
    }
    int firstEmpty = INT_MIN;
    for (int y = std::max(t->top + 1, e.bandBottom - h / 4); y <= e.bandBottom + h / 4; y++)
        if (!RowHasInk(image, y, t->left, t->right)) {
            firstEmpty = y;
            break;
        }
    if (firstEmpty != INT_MIN) {
        t->bottom = firstEmpty;
    } else {
        t->bottom = RowNearestCentre(image, e.bandBottom, h / 6, t->left, t->right, centre) + 1;
        if (narrow) t->thin = true;
    }
    return t->top < t->bottom && t->left < t->right;
}

// The reach, height and the ink beyond the mark; false when the mark fails.
bool CheckSize(const LineContext& c, Trial* t) {
    const TabImage& image = c.image;
    int y = c.Y(t->right);
    if (t->top > y - c.half / 2 || t->bottom < y + c.half / 2) return false;
    if (t->bottom - t->top <= 1.25 * c.half) return false;
    int lineCount = c.staves[c.stave].lineCount;
    int r = t->bottom;
    while (r < image.height && RowHasInk(image, r, t->left, t->right)) r++;
    if (r >= image.height || r >= c.LineY(lineCount - 1, t->right) + 1.5 * c.half) return false;
    if (r - t->bottom >= StaveLineUnit) t->thin = true;
    r = t->top - 1;
    while (r >= 0 && RowHasInk(image, r, t->left, t->right)) r--;
    if (r < 0 || r <= c.LineY(0, t->right) - 1.5 * c.half) return false;
    if (t->top - 1 - r >= StaveLineUnit) t->thin = true;
    return true;
}

// The mark cut out of the page: rows of whole multiples of kCopyRowAlign
// bytes, column 0 at the left border's byte, row 0 the row above the top.
struct MarkCopy {
    std::unique_ptr<uint8_t[]> bits;
    int rowBytes = 0, rows = 0, columns = 0, x0 = 0, y0 = 0;

    bool Black(int x, int y) const {
        if (x < 0 || y < 0 || x >= columns || y >= rows) return false;
        return (bits[size_t(y) * rowBytes + (x >> 3)] >> (x & 7)) & 1;
    }
    void Clear(int x, int y) { bits[size_t(y) * rowBytes + (x >> 3)] &= uint8_t(~(1u << (x & 7))); }
};

bool CopyMark(const TabImage& image, int leftBorder, const Trial& t, MarkCopy* copy) {
    copy->x0 = leftBorder & ~7;
    copy->y0 = t.top - 1;
    copy->columns = t.right - copy->x0 + 1;
    copy->rows = t.bottom - copy->y0;
    copy->rowBytes = (copy->columns + 8 * kCopyRowAlign - 1) / (8 * kCopyRowAlign) * kCopyRowAlign;
    copy->bits.reset(new (std::nothrow) uint8_t[size_t(copy->rowBytes) * copy->rows]());
    if (!copy->bits) return false;
    for (int y = 0; y < copy->rows; y++)
        for (int x = 0; x < copy->columns; x++)
            if (image.Black(copy->x0 + x, copy->y0 + y))
                copy->bits[size_t(y) * copy->rowBytes + (x >> 3)] |= uint8_t(1u << (x & 7));
    return true;
}

// The black run of column x through row y of the copy: [top, bottom).
struct TabRun {
    int top = 0, bottom = 0;
    int Height() const { return bottom - top; }
};
TabRun TabRunThrough(const MarkCopy& m, int x, int y) {
    TabRun r{y, y + 1};
    while (m.Black(x, r.top - 1)) r.top--;
    while (m.Black(x, r.bottom)) r.bottom++;
    return r;
}

// Column x holds a black run of at least `length` starting above row `top`
// and reaching within `length` of it (above), or likewise below `bottom`.
bool LongRunAbove(const MarkCopy& m, int x, int top, int length) {
    for (int y = top - 1; y >= top - length && y >= 0; y--)
        if (m.Black(x, y) && TabRunThrough(m, x, y).Height() >= length) return true;
    return false;
}
bool LongRunBelow(const MarkCopy& m, int x, int bottom, int length) {
    for (int y = bottom; y < bottom + length && y < m.rows; y++)
        if (m.Black(x, y) && TabRunThrough(m, x, y).Height() >= length) return true;
    return false;
}

// The line's black run in copy column x, when it is a piece of the line
// rather than part of the character.
bool LinePiece(const LineContext& c, const MarkCopy& m, int x, TabRun* run) {
    int lineRow = c.Y(m.x0 + x) - m.y0;
    int row = -1;
    for (int d = 0; d < StaveLineUnit && row < 0; d++) {
        if (m.Black(x, lineRow - d))
            row = lineRow - d;
        else if (m.Black(x, lineRow + d))
            row = lineRow + d;
    }
    if (row < 0) return false;
    *run = TabRunThrough(m, x, row);
    if (run->Height() > c.thickness + StaveHalfUnit) return false;
    int length = c.thickness + StaveLineUnit;
    int l = x - StaveHalfUnit, r = x + StaveHalfUnit;
    bool crossing = (LongRunAbove(m, l, run->top, length) && LongRunBelow(m, r, run->bottom, length)) ||
                    (LongRunBelow(m, l, run->bottom, length) && LongRunAbove(m, r, run->top, length));
    return !crossing;
}

void RemoveLine(const LineContext& c, const Trial& t, int leftBorder, MarkCopy* m) {
    int first = t.left - m->x0, end = t.right - m->x0;
    int minimum = (t.right - leftBorder) / 5;
    TabRun runs[kMaxStretchColumns];
    int x = first;
    while (x < end) {
        int start = x, n = 0;
        TabRun run;
        while (x < end && n < kMaxStretchColumns && LinePiece(c, *m, x, &run)) {
            runs[n++] = run;
            x++;
        }
        if (n == 0) {
            x++;
            continue;
        }
        bool clear = start == first || start + n == end || n > minimum;
        for (int i = 0; clear && i < n; i++)
            for (int y = runs[i].top; y < runs[i].bottom; y++) m->Clear(start + i, y);
    }
}

// One trial of the character at the mark starting right of `a`.
Trial RunTrial(const LineContext& c, const Extent& e, int a, int limit, bool onlyX, char* text) {
    Trial t;
    if (limit - a < c.thickness) return t;
    int h = e.bandBottom - e.bandTop;
    int d = onlyX ? StaveLineUnit : h / 3;
    int leftBorder = FindBorder(c, std::min(a + d, limit - 1), a - d, -1, e.bandTop, e.bandBottom);
    t.left = leftBorder + 1;
    t.right =
        FindBorder(c, std::max(leftBorder + 2, limit - h / 3), limit + h / 3, 1, e.bandTop, e.bandBottom);
    bool continuous = LineContinuous(c, t.left, t.right);
    if (!FindTopAndBottom(c, e, &t) || !CheckSize(c, &t)) return t;
    MarkCopy copy;
    if (!CopyMark(c.image, leftBorder, t, &copy)) {
        if (gTablatureHooks.showMessage) gTablatureHooks.showMessage(IDS_NO_MEMORY_TO_READ_PAGE);
        return t;
    }
    if (continuous) RemoveLine(c, t, leftBorder, &copy);
    int score = ReadTextChar(copy.bits.get(), copy.rowBytes / 4 - 1, copy.rows, t.left - copy.x0, 1,
                             t.right - copy.x0, copy.rows, text, continuous, onlyX);
    t.read = score > kAcceptScore && text[0] != 0;
    t.code = text[0];
    return t;
}

// The column where a second digit starts right of the first's right border,
// or -1 when ink follows the digit without a gap or nothing follows.
int FindSecondDigit(const LineContext& c, int border) {
    int y = c.Y(border);
    int top = int(y - c.half), bottom = int(y + c.half);
    bool bareSeen = false;
    for (int x = border + StaveHalfUnit; x <= border + c.half && x < c.image.width; x += StaveHalfUnit) {
        bool ink = false;
        for (int r = top; r < bottom && !ink; r += StaveLineUnit)
            ink = c.image.Black(x, r) && std::abs(r - y) > c.thickness;
        if (!ink) {
            bareSeen = true;
        } else {
            return bareSeen ? x : -1;
        }
    }
    return -1;
}

// Ink off the line within half a spacing right of a number's right border.
bool MarkFollows(const LineContext& c, int border) {
    int y = c.Y(border);
    int top = int(y - c.half), bottom = int(y + c.half);
    for (int x = border + 1; x <= border + c.half && x < c.image.width; x++)
        if (CountColumn(c, x, top, bottom).offLine > 0) return true;
    return false;
}

}  // namespace

void SetTablatureHooks(const TablatureHooks& hooks) { gTablatureHooks = hooks; }
const TablatureHooks& GetTablatureHooks() { return gTablatureHooks; }

int ReadTabNumberAt(const TabImage& image, int start, int bandTop, int bandBottom, double half,
                    const StaveRecord* staves, int staveCount, int stave, int line, int step, TabMark* mark) {
    const LineContext c{image, staves, staveCount, stave, line, half, staves[stave].lineThickness};
    *mark = TabMark{};
    mark->right = start + 1;
    char text[kMaxNumberChars + 1] = {};
    int chars = 0, value = -1;
    bool first = true;
    int a = start;
    TabMark box{INT_MAX, INT_MIN, INT_MAX, INT_MIN, 0};
    while (chars < kMaxNumberChars) {
        Extent e = MeasureExtent(c, a, bandTop, bandBottom, std::max(1, step));
        if (e.tooWide) {
            mark->right = e.tooWideAt;
            return -1;
        }
        char read[2] = {};
        Trial t;
        if (first && e.firstBare != e.limit) {
            mark->right = e.limit;
            t = RunTrial(c, e, a, e.limit, true, read);
            if (!t.read) {
                mark->right = e.firstBare;
                t = RunTrial(c, e, a, e.firstBare, false, read);
            }
        } else {
            mark->right = e.limit;
            t = RunTrial(c, e, a, e.limit, false, read);
        }
        if (!t.read) break;
        char code = t.code;
        if (code == 'I') {
            if (t.thin) break;
            code = '1';
        }
        if (code == 'x') {
            if (first) {
                value = kTabValueDeadNote;
                box = {std::min(box.top, t.top), std::max(box.bottom, t.bottom), std::min(box.left, t.left),
                       std::max(box.right, t.right), 0};
            }
            break;
        }
        if (code < '0' || code > '9') break;
        box = {std::min(box.top, t.top), std::max(box.bottom, t.bottom), std::min(box.left, t.left),
               std::max(box.right, t.right), 0};
        text[chars++] = code;
        if (!first || code < '1' || code > '3') break;
        first = false;
        int next = FindSecondDigit(c, t.right);
        if (next < 0) break;
        a = next - 1;
        bandTop = int(c.Y(next) - half);
        bandBottom = int(c.Y(next) + half);
    }
    if (value != kTabValueDeadNote) {
        if (chars == 0) return -1;
        value = std::atoi(text);
        if (value > kMaxTabFret) return -1;
    }
    *mark = box;
    mark->score = 100;
    return value;
}

bool ReadTabNumbers(const TabImage& image, const StaveRecord* staves, int staveCount, int stave,
                    NoteRecord* notes, int32_t* noteCount, int staff, int /*groupStart*/) {
    SetStaveDrawingUnits(staves, stave);
    const StaveRecord& s = staves[stave];
    const double spacing = GetStaveLineSpacing(staves, staveCount, stave);
    const double half = spacing / 2;
    const int step = std::max(1, int(StaveHalfUnit));
    for (int line = 0; line < s.lineCount; line++) {
        const LineContext c{image, staves, staveCount, stave, line, half, s.lineThickness};
        for (int x = std::max(0, int(s.left)); x < s.right && x < image.width; x += step) {
            if (PollReadingAbort(1) == 0) return false;
            int y = c.Y(x);
            int bandTop = int(y - half), bandBottom = int(y + half);
            if (bandBottom >= image.height || bandTop < 0) break;
            bool ink = false;
            for (int r = bandTop; r < bandBottom && !ink; r += step)
                ink = image.Black(x, r) && !c.OnLine(x, r);
            if (!ink) continue;
            TabMark mark;
            int value = ReadTabNumberAt(image, x - step + 1, bandTop, bandBottom, half, staves, staveCount,
                                        stave, line, step, &mark);
            if (mark.score == 0) {
                x = mark.right + 1;
                continue;
            }
            // Half a spacing of bare paper is jumped; a mark that follows at
            // once (the 5 of a 45, which is two numbers) is read from its start.
            x = MarkFollows(c, mark.right) ? mark.right + 1 - step : mark.right + int(spacing / 2);
            if (*noteCount >= kMaxPageNotes) continue;
            NoteRecord& n = notes[(*noteCount)++];
            n = NoteRecord{};
            n.left = int16_t(mark.left);
            n.right = int16_t(mark.right);
            n.top = int16_t(mark.top);
            n.bottom = int16_t(mark.bottom);
            n.downStemMark = 2;
            n.step = int16_t(s.lineCount - 1 - line);
            n.duration = kDurationTabNumber;
            n.staff = int16_t(staff);
            n.confidence = 100;
            n.weight = 6;
            n.staveTopY = int16_t(s.top + RoundStaveTopLineOffset(staves, stave, mark.left));
            n.space = int16_t(spacing);
            n.tabFret = uint8_t(value == kTabValueDeadNote ? 0 : value);
            n.headForm = value == kTabValueDeadNote ? 1 : 0;
        }
    }
    ReportReadingProgress(-1);
    return true;
}

bool ReadStaveTabNumbers(ReadingPass& pass, int stave, int staff, int group) {
    const BitPlane& page = pass.page->image;
    TabImage image{page.bits, page.rowBytes, page.width, page.height};
    PageWorkingSet& set = *pass.set;
    return ReadTabNumbers(image, pass.staves, pass.staveCount, stave, set.notes.get(), &set.noteCount, staff,
                          group);
}

void InstallTabNumberReading() {
    ReadingStages stages = GetReadingStages();
    stages.readTabNumbers = ReadStaveTabNumbers;
    SetReadingStages(stages);
}
