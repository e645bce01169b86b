// barlinescan.cpp: bar lines from the black share of page columns.
#include "reading/core/barlinescan.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/resultread.h"
#include "reading/core/objectqueries.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"

namespace {

const int kRepeatStart = 50, kRepeatEnd = 51, kRepeatBoth = 52, kDoubleBar = 54;
// Object masks of MarkEngineObjectColumns: with the engine's check its bar
// lines, heads, stems and dynamics stay unmarked (the bar line under test is
// the engine's own); without it only dynamics do.
const int kCheckedObjectMask = 2129;
const int kUncheckedObjectMask = 64;

struct BarlineScan {
    const BitPlane* page;
    const StaveRecord* staves;
    int staveCount, stave, staff;
    bool engineChecked;
    SymbolRecord* symbols;
    int32_t* count;
    std::vector<uint8_t> taken;
    int u, halfUnit, endX;
    double f, h;
    int state = 0, counter = 0;
    int L = 0, H = 0, I = 0, K = 0, J = 0;
    bool lineOnly = false;
};

bool IsBarLineStave(const StaveRecord& s, int system) { return s.system == system && s.lineCount == 1; }

// The column's window [top, bottom] at x: the stave's lines, or for a 1-line
// stave the band the staves beside it leave (narrow: close round the line).
void ColumnWindow(const BarlineScan& b, int x, bool narrow, int* top, int* bottom) {
    const StaveRecord& s = b.staves[b.stave];
    int y0 = StaveStepToY(b.staves, b.staveCount, b.stave, x, 4);
    if (s.lineCount >= 2) {
        *top = y0;
        *bottom = StaveStepToY(b.staves, b.staveCount, b.stave, x, 4 + 2 * (s.lineCount - 1));
        return;
    }
    int h = int(b.h);
    // With h = 6 the narrow band reaches 9 rows either side of the line, against 18 in the wide
    // window of a stave with no one-line neighbour in its system.
    if (narrow) {
        int g = int(1.5 * h);
        *top = y0 - g;
        *bottom = y0 + g;
        return;
    }
    bool above = b.stave > 0 && IsBarLineStave(b.staves[b.stave - 1], s.system);
    bool below = b.stave + 1 < b.staveCount && IsBarLineStave(b.staves[b.stave + 1], s.system);
    *top = above ? y0 - 8 * h : (below ? y0 : y0 - 3 * h);
    *bottom = below ? y0 + 8 * h : (above ? y0 : y0 + 3 * h);
}

// Black samples x 100 / samples of column x in the window; -1 when the
// window leaves no rows to sample.
int ColumnBlackShare(const BarlineScan& b, int x, int top, int bottom) {
    // Two line units are trimmed at each end. With top 100, bottom 140, u = 3 and halfUnit = 1,
    // rows 106 to 134 give 29 samples: 27 black make 93, a stroke, while 26 make 89 and do not.
    int first = std::max(top + b.u, 0) + b.u;
    int last = std::min(bottom - b.u, b.page->height - 1) - b.u;
    if (first > last) return -1;
    int black = 0, samples = 0;
    // The step must be at least 1 or the loop never ends; ScanStaveBarlines clamps halfUnit for
    // this. The check above guarantees one sample, so the division is defined.
    for (int y = first; y <= last; y += b.halfUnit) {
        black += b.page->Black(x, y);
        samples++;
    }
    return black * 100 / samples;
}

void Record(BarlineScan& b, int code, int left, int right) {
    if (!AppendBarLineSymbol(b.symbols, b.count, code, left, right, b.staff, 100, -10, b.h, b.staves, b.stave,
                             b.lineOnly))
        return;
    // Marking the columns keeps the scan from reading them again when it steps back behind a
    // stroke. A full symbol table returns earlier and leaves them unmarked.
    for (int x = std::max(left, 0); x <= right && x < int(b.taken.size()); x++) b.taken[size_t(x)] = 1;
}

// The kind of a stroke pair from the first stroke's width w1 and the second's d.
int PairCode(const BarlineScan& b, double w1, double d, int m) {
    const StaveRecord& s = b.staves[b.stave];
    // Widths count as alike within a factor of 1.5, or up to f for very thin strokes. With f = 2,
    // widths 2 and 3 make a double bar, 6 and 2 a repeat start, and 2 and 6 a final bar line or
    // repeat end.
    if (d <= std::max(1.5 * w1, b.f)) return w1 <= std::max(1.5 * d, b.f) ? kDoubleBar : kRepeatStart;
    bool lastStave = b.stave == b.staveCount - 1;
    return lastStave && m >= s.right - 4 * b.f ? kSymbolFinalBarLine : kRepeatEnd;
}

bool Confirmed(const BarlineScan& b, int x0, int x1) {
    return !b.engineChecked || IsEngineBarlineBetween(b.stave, x0, x1, b.staves, b.staveCount);
}

void RecordSingleStroke(BarlineScan& b) {
    if (!b.engineChecked) Record(b, b.I - b.H > 4 * b.f ? kDoubleBar : kSymbolBarLine, b.H, b.I);
}

// One column of the pattern; returns the next column.
int ScanStep(BarlineScan& b, int m, int v) {
    int before = b.state;
    // States: 0 seeks a light column, 1 is in the gap before a stroke, 2 in the first stroke, 3
    // between strokes, 4 in the second stroke, 5 past it, waiting for a third.
    switch (b.state) {
    case 0:
        if (v < 55) {
            b.L = m;
            b.state = 1;
        }
        if (v <= 54) b.counter = 0;
        break;
    case 1:
        if (v >= 91) {
            // A stroke needs a clear gap before it: with u = 3 and L = 100 it may start at column
            // 104, but one at 103 resets the scan.
            if (m - b.L > b.u) {
                b.H = m;
                b.state = 2;
            } else
                b.state = 0;
        } else if (v >= 56 && v <= 79) {
            // Four middling columns end the gap unless a column below 36 comes between them and
            // restarts the count.
            if (++b.counter >= 4) b.state = 0;
        } else if (v < 36)
            b.counter = 0;
        break;
    case 2:
        // A stroke opens at 91 but closes below 90, so a column at exactly 90 keeps it open. Ink
        // 10 f wide or more is dropped as no bar line.
        if (v < 90) {
            if (m - b.H < 10 * b.f) {
                b.I = m;
                b.state = 3;
            } else
                b.state = 0;
        }
        break;
    case 3:
        if (v > 89) {
            b.K = m;
            // The first stroke stands alone once a light column lies more than 4 f past it or near
            // the scan's end, or after ten middling columns.
            b.state = 4;
        } else if ((v < 55 && (m - b.I > 4 * b.f || m >= b.endX - b.halfUnit)) ||
                   (v >= 55 && ++b.counter >= 10)) {
            RecordSingleStroke(b);
            b.state = 0;
            return b.I + b.halfUnit;
        }
        break;
    case 4:
        if (v > 89) break;
        if (m - b.K < 8 * b.f) {
            b.J = m;
            b.state = 5;
            break;
        }
        // The second stroke is too wide to pair, so the first is recorded by itself, and the
        // rescan then tries the wide one as a first stroke.
        if (!b.engineChecked) {
            int w1 = b.I - b.H;
            Record(b, w1 <= 4 * b.f ? kSymbolBarLine : PairCode(b, w1, m - b.K, m), b.H, b.I);
        }
        b.state = 0;
        return b.I + b.halfUnit;
    case 5:
        if (v >= 90) {
            // The third stroke has just begun here, so the recorded right edge is its first
            // column.
            if (Confirmed(b, b.H, m)) Record(b, kRepeatBoth, b.H, m);
            b.state = 0;
            return m + b.halfUnit;
        }
        if (m - b.J <= 10 * b.f && m < b.endX - b.halfUnit) break;
        // The engine is asked about H to m, which reaches past the recorded right edge J by the
        // columns waited for a third stroke.
        if (Confirmed(b, b.H, m)) {
            int d = b.J - b.K, w1 = b.I - b.H;
            int code;
            // With f = 2, widths 7 and 9 give a repeat both ways, 3 and 9 a repeat end, 7 and 3 a
            // repeat start; 3 and 3 go to PairCode and become a double bar.
            if (d > 4 * b.f)
                code = w1 > 3 * b.f ? kRepeatBoth : kRepeatEnd;
            else
                code = w1 > 3 * b.f ? kRepeatStart : PairCode(b, w1, d, m);
            Record(b, code, b.H, b.J);
        }
        b.state = 0;
        break;
    }
    if (b.state >= 2 && b.state != before) {
        // The counter is shared by states 1 and 3, so it must start afresh when a stroke state is
        // entered.
        b.counter = 0;
        return m + 1;
    }
    if (b.state == 0) b.lineOnly = false;
    return m + (b.state == 0 ? b.halfUnit : 1);
}

}  // namespace

bool AppendBarLineSymbol(SymbolRecord* symbols, int32_t* count, int code, int left, int right, int staff,
                         int confidence, int doubt, double halfSpacing, const StaveRecord* staves, int stave,
                         bool lineOnly) {
    if (*count >= kMaxPageSymbols) return false;
    const StaveRecord& s = staves[stave];
    SymbolRecord& r = symbols[*count];
    std::memset(&r, 0, sizeof r);
    r.confidence = int16_t(confidence);
    r.doubt = int16_t(code <= kSymbolBarLine || code > kSymbolCodaGapBarLine ? doubt : -128);
    r.code = int16_t(code);
    r.left = int16_t(left);
    r.right = int16_t(right);
    r.topRow = 4;
    r.bottomRow = int16_t(s.kind == kStaveSpacingFromOthers ? 12 : 2 * s.lineCount + 2);
    r.lineOnly = lineOnly ? 1 : 0;
    r.staff = int16_t(staff);
    r.weight = 7;
    r.staveTopY = s.top;
    r.space = int16_t(2 * halfSpacing);
    (*count)++;
    return true;
}

bool IsEngineBarlineBetween(int stave, int x0, int x1, const StaveRecord* staves, int staveCount) {
    if (engine::RecognitionResult.pageCount < 1 || !engine::RecognitionResult.pages) return false;
    int system = staves[stave].system;
    int position = GetStaveIndexInSystem(staves, staveCount, stave);
    if (system < 0 || system >= engine::GetResultSystemCount() || position < 0 ||
        position >= engine::GetResultStaveCount(system))
        return false;
    int bars = engine::GetResultBarCount(system, position);
    for (int bar = 0; bar < bars; bar++) {
        int32_t found = 0;
        engine::ResultBarline line = engine::GetResultBarline(system, position, bar, &found);
        // The engine's right edge is exclusive here: a line from 200 to 204 matches x1 = 200 but
        // not x0 = 204.
        if (found && !line.invented && x0 < line.rightPixelX && x1 >= line.leftPixelX) return true;
    }
    return false;
}

bool ScanStaveBarlines(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                       SymbolRecord* symbols, int32_t* count, int staff, bool engineChecked) {
    const StaveRecord& s = staves[stave];
    // Must come before the unit globals are read below, as they are set for this stave.
    SetStaveDrawingUnits(staves, stave);
    double spacing = GetStaveLineSpacing(staves, staveCount, stave);
    BarlineScan b{&page, staves, staveCount, stave, staff, engineChecked, symbols, count, {}, 0, 0, 0, 0, 0};
    b.u = StaveLineUnit;
    b.halfUnit = std::max(StaveHalfUnit, 1);
    b.f = StaveLineUnitF;
    b.h = spacing / 2;
    int startX = std::max(1, s.left - 2 * b.u);
    b.endX = std::min(int(s.right + 4 * spacing), page.width - 2);
    if (b.endX <= startX) return true;
    b.taken.assign(size_t(page.width), 0);
    MarkEngineObjectColumns(b.taken.data(), page.width, staves, staveCount, stave,
                            engineChecked ? kCheckedObjectMask : kUncheckedObjectMask);
    for (int m = startX; m < b.endX;) {
        if (!PollReadingAbort(0)) return false;
        if (b.taken[size_t(m)]) {
            while (m + 1 < b.endX && b.taken[size_t(m + 1)]) m++;
            // A pattern in progress survives the skipped columns, and their width counts in its
            // gaps and strokes.
            m += b.state != 0 ? 1 : b.halfUnit;
            continue;
        }
        int top, bottom;
        ColumnWindow(b, m, false, &top, &bottom);
        int v = ColumnBlackShare(b, m, top, bottom);
        // A window without rows ends this stave's scan but still returns true, since false tells
        // the caller to stop the read.
        if (v < 0) return true;
        bool gap = b.state == 1;
        int next = ScanStep(b, m, v);
        // On a one-line stave a column that leaves the gap open gets a second step with the narrow
        // window, so a short stroke round the line can open the pattern. Both steps may raise the
        // counter. lineOnly then holds until the state returns to 0, after any record is written.
        if (s.lineCount == 1 && gap && b.state == 1) {
            ColumnWindow(b, m, true, &top, &bottom);
            v = ColumnBlackShare(b, m, top, bottom);
            if (v < 0) return true;
            next = ScanStep(b, m, v);
            if (b.state == 2) b.lineOnly = true;
        }
        m = next;
    }
    return true;
}
