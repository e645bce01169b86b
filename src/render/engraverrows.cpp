// engraverrows.cpp: the row-start token and the control bytes of the page
// walk: a row's place, staff lines, bar number and the system's left line,
// the row tables, and the row end.
#include <algorithm>
#include <cstdio>

#include "render/barlines.h"
#include "render/chordparts.h"
#include "render/engraverstate.h"
#include "render/hitboxes.h"
#include "render/hitboxlookups.h"
#include "render/placement.h"
#include "render/scoreunits.h"
#include "render/texts.h"
#include "render/textstyles.h"
#include "score/tokens.h"

namespace {

const uint8_t kRowEnd = 0x80;
// Page units of the row-start token become score units by 2s.
const double kPageUnitFactor = 2;
const int kContentInset = 8;  // the row's content starts this far right of its left edge
// The row-start token's box lies off the page, never under the pointer.
const int kRowStartBoxX = -50, kRowStartBoxHeight = 8;
const double kStaffLinePen = 0.4;
const int kPageRightMargin = 40;
const int kRowBarNumberStyle = 20, kRowBarNumberRaise = 14;
// A row reaches this far above and below its middle when there is no image strip.
const int kRowHalfHeight = 40;
// The next staff's row starts this far below this staff's bottom line.
const int kRowAdvance = 62;
const int kMinimumOverlayRowRight = 100;

bool RowIsCurrent(const Engraver& e) { return e.rowCounter == CurrentRow || e.options.allRowsCurrent; }
bool ValidRow(int row) { return row >= 0 && row < kMaxStaffRows; }

void Widen(int32_t* extreme, int32_t value, bool smaller) {
    if (*extreme == kUnsetPageExtent || (smaller ? value < *extreme : value > *extreme)) *extreme = value;
}

// The row's right end from the layout records of the score (a score whose
// positions come from the page image).
void ComputeRowRight(Engraver& e) {
    const ScoreRecord& score = *e.score;
    if (e.options.overlay) {
        RowRightEnd = std::max(kMinimumOverlayRowRight, RowRightEnd);
        return;
    }
    int row = e.rowCounter;
    if (row < 0 || row >= std::min(int(score.layoutRowCount), kMaxLayoutRows)) return;
    double f = ScoreWindowMetrics.imageScaleX / 100;
    auto rightOf = [&](int r) { return int(f * score.layoutRows[r].right - e.rowX + 0.5); };
    RowRightEnd = rightOf(row);
    for (int r = row + 1; r < std::min(int(score.layoutRowCount), kMaxLayoutRows); r++) {
        if (!score.layoutRows[r].joinedToPrevious) break;
        RowRightEnd = std::max(RowRightEnd, rightOf(r));
    }
}

void DrawRowBarNumber(Engraver& e, int colour) {
    int n = BarNumberAtPosition(ScorePages.currentPage - 1, e.units.staff, e.offset, *e.score, false);
    if (n < 2) return;
    wchar_t text[16];
    swprintf(text, 16, L"%d", n);
    DrawStyledText(text, colour, kRowBarNumberStyle, true, false, true, -1, e.rowX,
                   kRowBarNumberRaise - e.staffY);
}

void DrawStaffLines(const Engraver& e, int width) {
    const StaffUnits& u = e.units;
    int step = u.lines <= 3 ? 2 * u.lineSpacing : u.lineSpacing;
    for (int i = 0, y = e.staffY; i < u.lines; i++, y += step)
        DrawScoreLineBy(e.rowX, -y, width, 0, kStaffLinePen);
}

void EndRow(Engraver& e) {
    const StaffUnits& u = e.units;
    const EngraveOptions& o = e.options;
    int middle = e.staffY + u.staffHeight / 2;
    int k = o.rowRecordCount ? *o.rowRecordCount : RowRecordCount;
    bool same = k < RowRecordCount && k < kMaxStaffRowRecords && RowRecords.x[k] == e.rowX &&
                RowRecords.middle[k] == middle && RowRecords.staff[k] == u.staff;
    if (!same) {
        if (o.rowsChanged) *o.rowsChanged = true;
        if (k < kMaxStaffRowRecords) {
            RowRecords.x[k] = e.rowX;
            RowRecords.staff[k] = u.staff;
            RowRecords.middle[k] = middle;
            RowRecords.system[k] = e.systemNumber;
        }
        RowRecordCount = std::min(k + 1, kMaxStaffRowRecords);
    }
    if (o.rowRecordCount) *o.rowRecordCount = k + 1;
    if (e.visible && o.rowList)
        AppendStaffRowRecord(e.rowCounter, EngravedRows, *o.rowList, e.rowX, e.staffY,
                             e.staffY + u.staffHeight);
    if (ValidRow(e.rowCounter)) {
        StaffRowExtent& row = StaffRowExtents.rows[e.rowCounter];
        row.middle = middle;
        row.lastHitBox = ObjectHitBoxCount;
        StaffRowExtents.count = std::max(StaffRowExtents.count, e.rowCounter + 1);
    }
    e.staffY += u.staffHeight + kRowAdvance;
    e.rowCounter++;
    if (!e.systemOpenAtSegmentStart) e.firstStaff = u.staff;
    e.systemOpen = true;
}

}  // namespace

void EngraveRowStart(Engraver& e, const uint8_t* token) {
    const StaffUnits& u = e.units;
    int h = ScoreFormatVersion >= 3 ? 3 : 2;
    if (ScoreTokenLength(token) < h + 4) {  // too short to hold its place
        SkipToken(e);
        return;
    }
    double s2 = kPageUnitFactor * ScoreWindowMetrics.scoreUnitScale;
    int px = token[h] | token[h + 1] << 8, py = token[h + 2] | token[h + 3] << 8;
    e.rowX = int(px * s2 + 0.5);
    e.staffY = int(py * s2 + 0.5);

    int s = u.staff;
    e.continues = s > e.firstStaff && e.systemOpen && s >= 1 && StaveAttributes.hidden[s - 1];
    bool startsSystem = s == e.firstStaff || e.continues || !e.systemOpen;
    if (startsSystem) {
        ComputeRowRight(e);
        e.firstRowX = e.rowX;
        e.firstStaffY = e.staffY;
    }
    e.x = e.anchorX = e.rowX + kContentInset;
    AddTokenHitBox(e, kRowStartBoxX, kRowStartBoxX + 1, e.staffY, e.staffY + kRowStartBoxHeight);
    if (StaveAttributes.hidden[s]) return;

    int colour = RowIsCurrent(e) ? 7 : e.rowColour;
    SetOutputDrawColour(colour);
    RecordedPairList.count = 0;
    e.rowBarCount = 0;
    if (ValidRow(e.rowCounter) && e.rowCounter < kMaxLayoutRows) EngravedRows.staff[e.rowCounter] = s;

    if (s > e.firstStaff && e.systemOpen && e.visible && !e.measureOnly)
        DrawScoreLineTo(e.rowX, -(e.staffY + u.staffHeight), e.firstRowX, -e.firstStaffY, kStaffLinePen);

    int width = e.HasEntryTable()
                    ? RowRightEnd
                    : int(ScoreWindowMetrics.pageWidthPixels / DrawingZoom() - kPageRightMargin - e.rowX);
    int middle = e.staffY + u.staffHeight / 2;
    if (ValidRow(e.rowCounter)) {
        StaffRowExtent& row = StaffRowExtents.rows[e.rowCounter];
        row.left = e.rowX;
        row.right = e.rowX + width;
        row.firstHitBox = ObjectHitBoxCount;
        row.upper = middle - kRowHalfHeight;
        row.lower = middle + kRowHalfHeight;
        row.middle = middle;
        StaffRowExtents.count = std::max(StaffRowExtents.count, e.rowCounter + 1);
    }
    if (!e.backgroundDone && e.visible) {
        if (startsSystem) DrawRowBarNumber(e, colour);
        DrawStaffLines(e, width);
    }
    int step = u.lines <= 3 ? 2 * u.lineSpacing : u.lineSpacing;
    PageExtent& page = EngravedPageExtent;
    Widen(&page.top, e.staffY, true);
    Widen(&page.bottom, e.staffY + (u.lines - 1) * step, false);
    Widen(&page.left, e.rowX, true);
    Widen(&page.right, e.rowX + width, false);
    e.lastBarX = e.rowX;
}

void EngraveControlByte(Engraver& e, const uint8_t* token) {
    uint8_t b = token[0];
    SelectEngraverColours(e, TokenMarked(e));
    // A group still open at a row's end is drawn there too, so that its stems keep their beams.
    DrawAllBeamGroups(e);
    EndTupletsAtBar(e);
    SelectEngraverColours(e, TokenMarked(e));
    if (!(b & 0x80)) {
        double nextStart = 0;
        const double previousBarX = e.lastBarX;
        double barX = DrawBarLineToken(e, token, &nextStart);
        e.nextBarStart = nextStart;
        RecordPair(barX, e.staffY + e.units.staffHeight);
        e.rowBarCount++;
        DrawEndingAtBarLine(e, previousBarX, barX, b);
        return;
    }
    if (b != kRowEnd) return;  // page starts, the stream end and the other codes draw nothing
    bool emptyRow = e.firstToken || e.previousByte == kRowEnd;
    e.segmentEnded = true;
    if (emptyRow) return;
    EndTiesAtRowEnd(e);
    if (StaveAttributes.hidden[e.units.staff]) return;
    EndRow(e);
}
