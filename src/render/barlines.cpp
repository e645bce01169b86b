// barlines.cpp: bar-line tokens and bar numbers (see barlines.h).
#include "render/barlines.h"

#include <algorithm>
#include <cstdio>

#include "render/engraverstate.h"
#include "render/hitboxes.h"
#include "render/hitboxlookups.h"
#include "render/placement.h"
#include "render/scoreunits.h"
#include "render/staffrows.h"
#include "render/textstyles.h"
#include "foundation/viewwindows.h"

int32_t ColumnPositionMemory[kAlignedSystems * kAlignedBarsPerSystem];
BarNumberSettingsRecord BarNumberSettings;

namespace {

const int kCodaGap = 9;
const int kFinal = 7;
// Stroke widths, score units: on screen and on paper.
const double kThinScreen = 1, kThickScreen = 4;
const double kThinPrint = 0.71, kThickPrint = 3.5;
// The stroke reaches a little below the bottom line so that the join is closed.
const double kStrokeOverhang = 0.53;
// A bar line closing the row snaps to the row end from this near (score units).
const int kRowEndReach = 16;
// The box of a bar line reaches this many line spacings about the middle of a
// staff of 1 to 3 lines.
const int kFewLinesBoxSpacings = 2;
// Bar numbers: style, colour, height above the staff, and how far left of the
// bar line the row's start must lie for the row's first number.
const int kBarNumberStyle = 20, kBarNumberColour = 7, kBarNumberRaise = 14, kFirstNumberRoom = 20;
// The byte after a bar line that suppresses its number (a coda-gap bar line).
const uint8_t kCodaGapByte = 0x48;

enum class Stroke { kThin, kThick, kDots };

struct BarKind {
    int strokes;
    Stroke stroke[5];
    double rowEndOffset;
    double nextStart;  // from the bar x
    int advance;
    int boxLeft, boxRight;  // about the bar x; boxRight as tenths for the 2.5 of double bars
};

const double kDoubleGap = 3 + 1.85;
const BarKind kNoBar = {0, {}, 0, 0, 0, 0, 0};
const BarKind kKinds[16] = {
    {1, {Stroke::kThin},                                                           0,          1,   12, -20, 20 }, // 0 normal
    {2, {Stroke::kThin, Stroke::kThin},                                            kDoubleGap, 4.5, 15, 0,   25 }, // 1 double
    {3, {Stroke::kThick, Stroke::kThin, Stroke::kDots},                            14,         10,  21, 0,   120}, // 2 start repeat
    {3, {Stroke::kDots, Stroke::kThin, Stroke::kThick},                            11,         10,  21, 0,   120}, // 3 end repeat
    {5,
     {Stroke::kDots, Stroke::kThin, Stroke::kThick, Stroke::kThin, Stroke::kDots},
     21,                                                                                       18,
     29,                                                                                                0,
     200                                                                                                        }, // 4
    kNoBar, // 5
    {2, {Stroke::kThin, Stroke::kThin},                                            kDoubleGap, 4.5, 15, 0,   25 }, // 6
    {2, {Stroke::kThin, Stroke::kThick},                                           6,          8,   19, 0,   100}, // 7 final
    {2, {Stroke::kThin, Stroke::kThin},                                            kDoubleGap, 4.5, 15, 0,   25 }, // 8
    {0, {},                                                                        kDoubleGap, 1,   16, -20, 20 }, // 9 coda gap
    kNoBar,
    kNoBar,
    kNoBar,
    kNoBar,
    kNoBar,
    kNoBar,
};

bool DrawsNothing(int kind) { return kind == 5 || kind >= 10; }

int SnapToPixel(double v) {
    double zoom = DrawingZoom();
    return int(int((v + ViewOrigin.x) * zoom + 0.5) / zoom - ViewOrigin.x);
}

// The bar line is the last of its row: only a hidden time signature or a
// hidden key signature stand between it and the row end.
bool ClosesRow(const Engraver& e) {
    int32_t at = e.offset + 1;
    while (at < e.end) {
        uint8_t b = e.stream[at];
        if (b == 0x80) return true;
        bool hiddenTime = (b & 7) == 3 && at + 1 < e.end && (e.stream[at + 1] & 0x80);
        bool hiddenKey = (b & 7) == 2 && (b & 0x80);
        if (!hiddenTime && !hiddenKey) return false;
        at += hiddenTime ? 2 : 1;
    }
    return false;
}

// Lines the cursor up with the same bar line of the staves above in the system.
void AlignWithSystem(Engraver& e, int barIndex) {
    if (e.HasEntryTable()) return;
    if (barIndex < 0 || barIndex >= kAlignedBarsPerSystem || e.systemNumber < 0 ||
        e.systemNumber >= kAlignedSystems)
        return;
    int32_t& reached = ColumnPositionMemory[e.systemNumber * kAlignedBarsPerSystem + barIndex];
    if (reached < e.x)
        reached = e.x;
    else
        e.x = reached;
}

void DrawBarNumbers(Engraver& e, int kind, double barX) {
    BarNumberSettingsRecord& b = BarNumberSettings;
    // Bar numbers belong to the background, drawn with the staff lines and bar lines.
    bool drawn = e.visible && !e.backgroundDone;
    if (b.interval == 0 || e.units.staff != 1 || !drawn || kind == 5 || kind == kCodaGap || kind > 8) return;
    if (e.offset + 1 < e.end && e.stream[e.offset + 1] == kCodaGapByte) return;
    int n =
        BarNumberAtPosition(ScorePages.currentPage - 1, e.units.staff, e.offset, *e.score, false) + b.offset;
    double y = kBarNumberRaise - std::max(b.rowTop, e.staffY);
    wchar_t text[16];
    if (n > 1 && kind != kFinal && n % b.interval == 0) {
        swprintf(text, 16, L"%d", n);
        DrawStyledText(text, kBarNumberColour, kBarNumberStyle, true, false, true, -1,
                       std::max(barX + 2, double(b.rowLeft)), y);
    }
    if (n > 2 && !b.firstWritten && b.rowLeft < barX - kFirstNumberRoom) {
        swprintf(text, 16, L"%d", n - 1);
        DrawStyledText(text, kBarNumberColour, kBarNumberStyle, true, false, true, -1, b.rowLeft, y);
    }
    b.firstWritten = true;
}

// The coda gap hides the staff between the previous bar's content and x.
void DrawCodaGap(Engraver& e, double x, double top, double h, double strokeWidth, bool drawStrokes) {
    const EngraveOptions& o = e.options;
    if (drawStrokes) {
        bool background = !o.printing && !o.allRowsCurrent && e.rowCounter != CurrentRow && e.HasEntryTable();
        if (background) {
            COLORREF kept = CurrentDrawColour;
            CurrentDrawColour = o.backgroundColour;
            FillScoreRect(e.nextBarStart - 0.1, -(top - 1), x - (e.nextBarStart - 0.1), -(h + 2));
            CurrentDrawColour = kept;
        } else {
            SetDrawColour(0);
            FillScoreRect(e.nextBarStart - 0.1, -(top - 1), x - (e.nextBarStart - 0.1), -(h + 2));
        }
        SetOutputDrawColour(e.currentColour);
    }
    if (o.rowList) AppendStaffRowRecord(e.rowCounter, EngravedRows, *o.rowList, x, e.staffY, top + h);
    if (drawStrokes && e.score->staveCount > 2)
        DrawBarLineStroke(e.currentColour, o.performanceMode, x, top, 0, top, h + kStrokeOverhang,
                          strokeWidth);
}

}  // namespace

void ClearColumnPositionMemory() {
    std::fill(std::begin(ColumnPositionMemory), std::end(ColumnPositionMemory), 0);
}

double DrawBarLineToken(Engraver& e, const uint8_t* token, double* nextStart) {
    int kind = (token[0] >> 3) & 15;
    e.lastBarKind = kind;
    if (!e.visible || DrawsNothing(kind)) {
        SkipToken(e);
        *nextStart = e.x;
        return e.x;
    }
    const StaffUnits& u = e.units;
    int barIndex = e.rowBarCount;
    AlignWithSystem(e, barIndex);
    int x = e.x;
    PlaceAtScoreEntry(&e.objectIndex, &x, token, e.rowCounter, *e.score);

    // Vertical extent, y down the page.
    int l = u.lines;
    double s = u.lineSpacing;
    double top = e.staffY, start = top;
    double h = (l <= 3 ? 2 * l - 2 : l - 1) * s;
    int pairIndex = std::clamp(RecordedPairList.count, 0, kRecordedPairCapacity - 1);
    bool joinedAbove = IsSamePartAsPreviousRow(e.rowCounter, EngravedRows);
    bool joinedBelow = IsSamePartAsNextRow(e.rowCounter, EngravedRows);
    bool joined = false;
    if (joinedAbove) {
        start = RecordedPairList.b[pairIndex];
        x = int(RecordedPairList.a[pairIndex]);
        joined = true;
    } else if (kind == kCodaGap && e.rowCounter + 1 < EngravedRows.count &&
               EngravedRows.system[e.rowCounter] == EngravedRows.system[e.rowCounter + 1]) {
        start = RecordedPairList.b[pairIndex];
        joined = true;
    }
    double g = joined ? int(top - start + OnePixelInScoreUnits()) : 0;
    if (l == 1) {
        if (joinedAbove && joinedBelow) {
            top -= 2 * s;
            h = 4 * s;
        } else if (joinedAbove) {
            start += 2 * s;
            g -= 2 * s;
            top -= 2 * s;
            h = 2 * s;
        } else if (joinedBelow) {
            h = 2 * s;
        } else {
            top -= 2 * s;
            h = 4 * s;
        }
    }
    top = SnapToPixel(top);
    start = SnapToPixel(start);

    const BarKind& k = kKinds[kind];
    if (e.HasEntryTable() && ClosesRow(e)) {
        double place = e.rowX + RowRightEnd - k.rowEndOffset;
        if (kind == 0 || x >= place - kRowEndReach) x = int(place);
    }
    x = SnapToPixel(x);

    bool drawStrokes = !e.backgroundDone && !LayoutOnlyMode;
    double thin = e.options.printing ? kThinPrint : kThinScreen;
    double thick = e.options.printing ? kThickPrint : kThickScreen;
    if (kind == kCodaGap) {
        DrawCodaGap(e, x, top, h, thin, drawStrokes);
    } else if (drawStrokes) {
        double at = x;
        for (int i = 0; i < k.strokes; i++) {
            if (k.stroke[i] == Stroke::kDots) {
                at = DrawRepeatDots(at, e.staffY, -s / 2);
                continue;
            }
            double width = k.stroke[i] == Stroke::kThick ? thick : thin;
            at = DrawBarLineStroke(e.currentColour, e.options.performanceMode, at, start, g, top,
                                   h + kStrokeOverhang, width);
        }
    }

    double boxTop = e.staffY, boxBottom = e.staffY + (l - 1) * s;
    if (l <= 3) {
        double middle = e.staffY + (l - 1) * s;
        boxTop = middle - kFewLinesBoxSpacings * s;
        boxBottom = middle + kFewLinesBoxSpacings * s;
    }
    AddTokenHitBox(e, int(x + k.boxLeft / 10.0), int(x + k.boxRight / 10.0), int(boxTop), int(boxBottom));
    e.lastBarX = x;
    *nextStart = x + k.nextStart;
    e.x = x + k.advance;
    DrawBarNumbers(e, kind, x);
    return x;
}
