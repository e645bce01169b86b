// stafflabels.cpp: staff labels, braces and the image strip's page edges (see stafflabels.h).
#include "render/stafflabels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "render/engraver.h"
#include "render/primitives.h"
#include "render/scoreunits.h"
#include "render/textstyles.h"
#include "resources/resourceids.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"

RECT RowLabelRect[kMaxStaffRows] = {};
wchar_t RowLabelText[kMaxStaffRows][kStaffLabelChars] = {};
int32_t LabelHighlight = 0;
int32_t LabelStripHalfHeight = 0;

namespace {

const int kNoHighlight = 4;  // LabelHighlight below this marks no row
const int kLabelStyle = 14;
const int kBlack = 7, kGrey = 3, kHighlighted = 56;
// The label box: from 5 units in, 11 units above to 13 below the row's middle.
const int kBoxLeft = 5, kBoxAbove = 11, kBoxBelow = 13;
// A braced row's label keeps this much more room for the brace.
const int kBracedIndent = 12, kSingleIndent = 1;
const int kBracedLabelGap = 10;
const int kLabelMinimumX = 24, kLabelRightGap = 9, kLabelShift = 7;
const int kLabelBaseline = 4;    // the label's baseline lies this far below the middle
const int kBraceLabelRaise = 6;  // a braced part's label lies this near its given y
const int kLabelHoldWithoutStrip = 40;
const int kBraceGap = 10;
const double kBraceHeightFactor = 2.21;
// The strip's bevel: the page's left edge in black and dark grey, its right edge
// in light grey, white and the shadow colours.
const int kStripSurround = 27;
const int kStripPageRightMargin = 8191;

int RowCount() { return std::clamp(int(StaffRowExtents.count), 0, int(kMaxStaffRows)); }
int RecordCount() { return std::clamp(int(RowRecordCount), 0, int(kMaxStaffRows)); }

bool ValidLabelRow(int row) { return row >= 0 && row < kMaxStaffRows; }

int StaffOfRow(int row) {
    int staff = row < kMaxLayoutRows ? EngravedRows.staff[row] : 0;
    return std::clamp(staff, 0, kScoreSlotCount - 1);
}

bool InMultiRowPart(int row) {
    return IsSamePartAsPreviousRow(row, EngravedRows) || IsSamePartAsPreviousRow(row + 1, EngravedRows);
}

// The stored name when the staff shows nothing yet in this system, else its display name.
std::wstring LabelName(int row, bool empty) {
    int staff = StaffOfRow(row);
    if (empty)
        return std::wstring(StaveAttributes.name[staff],
                            wcsnlen(StaveAttributes.name[staff], kStaveNameChars));
    return GetStaffDisplayName(staff);
}

void DrawVerticalLine(int x, int top, int bottom, int colour) {
    SetDrawColour(colour);
    MoveToPoint(x, top, nullptr);
    LineToPoint(x, bottom, 0, kCapFlat, nullptr);
}

}  // namespace

void LayoutStaffNameLabels() {
    double z = DrawingZoom();
    for (int i = 0; i < RecordCount(); i++) {
        int indent = InMultiRowPart(i) ? kBracedIndent : kSingleIndent;
        int right = std::max(kNarrowestLabelBox, RowRecords.x[i] - indent);
        int middle = RowRecords.middle[i];
        RECT box = {LONG(kBoxLeft * z), LONG((middle - kBoxAbove) * z), LONG(right * z),
                    LONG((middle + kBoxBelow) * z)};
        if (box.right - box.left < kNarrowestLabelBox) {
            box.left = 0;
            box.right = kNarrowestLabelBox;
        }
        RowLabelRect[i] = box;
        // Names are up to 127 characters; the slot keeps the first 63.
        std::wstring name = LabelName(i, IsStaffEmptyInSystem(i));
        size_t n = std::min(name.size(), size_t(kStaffLabelChars - 1));
        wmemcpy(RowLabelText[i], name.c_str(), n);
        RowLabelText[i][n] = 0;
    }
}

void DrawStaffLabel(int colour, int style, int row, const ScoreRecord& score, bool forceColour, int y) {
    if (!ValidLabelRow(row)) return;
    bool empty = y == 0 ? IsStaffEmptyInSystem(row) : IsStaffGroupEmpty(row, score);
    std::wstring text = LabelName(row, empty);
    bool marked =
        row == CurrentRow || (LabelHighlight >= kNoHighlight && row == LabelHighlight - kNoHighlight);
    if (!PrintingMode && marked && y == 0 && text.empty()) {
        wchar_t numbered[96];
        swprintf(numbered, 96, L"%ls %d",
                 ResourceString(empty ? IDS_STAFF_NUMBERED : IDS_STAFF_SHORT).c_str(), StaffOfRow(row));
        text = numbered;
        if (colour == kBlack) colour = kGrey;
    }
    if (forceColour && !PrintingMode) colour = kBlack;
    int gap = InMultiRowPart(row) ? kBracedLabelGap : 0;
    int middle = row < RecordCount() ? RowRecords.middle[row] : StaffRowExtents.rows[row].middle;
    if (y == 0) {
        y = -kLabelBaseline - middle;
    } else if (!PrintingMode && CurrentRow >= 0 && CurrentRow < RowCount()) {
        int hold = LabelStripHalfHeight > 0 ? LabelStripHalfHeight : kLabelHoldWithoutStrip;
        if (std::abs(-kBraceLabelRaise - y - StaffRowExtents.rows[CurrentRow].middle) < hold) return;
    }
    int indent = row < RecordCount() ? RowRecords.x[row] : StaffRowExtents.rows[row].left;
    int x = std::max(kLabelMinimumX, indent - gap - kLabelRightGap) + kLabelShift;
    DrawStyledText(text.c_str(), colour, style, true, true, true, -1, x, y);
}

void DrawStaffLabelsAndBraces(StaffRowList& records, const ScoreRecord& score, bool forceColour) {
    bool shade = ShadeUnhighlightedMusic();
    for (int i = 0; i < RowCount(); i++) {
        if (InMultiRowPart(i) && !(!PrintingMode && i == CurrentRow)) continue;
        int colour = kGrey;
        if (LabelHighlight >= kNoHighlight && i == LabelHighlight - kNoHighlight)
            colour = kHighlighted;
        else if (i == CurrentRow || !shade || forceColour)
            colour = kBlack;
        DrawStaffLabel(colour, kLabelStyle, i, score, forceColour, 0);
    }
    while (!records.empty()) {
        StaffRowRecord r = records.back();
        records.pop_back();
        if (LayoutOnlyMode) continue;
        // Only the last row of a part draws: its record spans the whole part.
        if (!IsSamePartAsPreviousRow(r.row, EngravedRows) || IsSamePartAsPreviousRow(r.row + 1, EngravedRows))
            continue;
        int colour = shade && !forceColour ? kGrey : kBlack;
        SetDrawColour(colour);
        double h = r.groupStart - r.second;
        DrawBrace(int(r.first - kBraceGap), -r.second - h / 2 - 0.5, kBraceHeightFactor * h);
        if (r.groupStartFlag)
            DrawStaffLabel(colour, r.labelStyle, r.row, score, forceColour,
                           int(-r.second - h / 2 - kLabelBaseline));
    }
}

void DrawImageStripEdges(int x, int y) {
    const int h = ImageStripHeightPixels() + 2;
    const int w = ScoreWindowMetrics.pageWidthPixels;
    SetDrawColour(kStripSurround);
    FillRectangleClipped(x + w, y, kStripPageRightMargin, -kStripPageRightMargin, nullptr);
    const struct {
        int dx;
        int colour;
        int lower;  // how far below the strip's top the line starts
    } lines[] = {
        {-1,    7, 0},
        {0,     7, 0},
        {1,     4, 0},
        {w - 1, 3, 0},
        {w,     1, 0},
        {w + 1, 2, 2},
        {w + 2, 2, 2},
        {w + 3, 4, 3},
        {w + 4, 4, 3},
    };
    for (const auto& line : lines) DrawVerticalLine(x + line.dx, y - line.lower, y - h, line.colour);
}
