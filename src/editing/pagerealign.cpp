// pagerealign.cpp: see pagerealign.h.
#include "editing/pagerealign.h"

#include "editing/keypadtools.h"
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>

#include "building/trackconvert.h"
#include "editing/clipboard.h"
#include "editing/editstate.h"
#include "editing/keypadtools.h"
#include "editing/notecommands.h"
#include "editing/noteorder.h"
#include "editing/scoreviewclick.h"
#include "editing/standins.h"
#include "editing/templates.h"
#include "editing/undoring.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/staffrows.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

// Moves the laid-out page back so that its content starts at the margins. RealignScorePage drives
// this: it refreshes PageScales, compares the measured bounds with the margins, resizes the page,
// shifts index entries, stave records, row middles and the strip focus, then rewrites page-placed
// texts in the streams from the moved records. ConnectEditing installs it as the relayout's
// follow-up, together with hooks for clicks, loading, page handling and the views. Score building
// gets its content bounds from the same stave and label measurement, unless it asks for the area
// inside the margins.
PageScaleFactors PageScales;
int ScorePageMargins[4] = {145, 185, 145, 130};

namespace {

// Start values for a minimum and maximum search, replaced by the first thing measured. With
// nothing measured the bounds stay inverted, x0 at 16384 and x1 at -16384.
const int kUnsetLow = 16384, kUnsetHigh = -16384;
const int kToolbarPixels = 26;  // the score window's own toolbar above the view
const int kFitSideMarginPixels = 104;
const double kFitSlack = 0.001;

// The staff whose label stands before stave record i.
int StaffOfStaveRecord(int i, const ScoreRecord& score) {
    // The row records come first; once RealignScorePage has set RowRecordCount to 0, the score's
    // own layout rows answer instead. A record found in neither table counts as staff 0.
    if (i < RowRecordCount && i < kMaxStaffRowRecords) return RowRecords.staff[i];
    if (i < score.layoutRowCount && i < kMaxLayoutRows) return score.layoutRows[i].slot;
    return 0;
}

int LabelCharacters(int i, const ScoreRecord& score) {
    int staff = std::clamp(StaffOfStaveRecord(i, score), 0, kScoreSlotCount - 1);
    if (IsStaffGroupEmpty(i, score)) return int(wcsnlen(StaveAttributes.name[staff], kStaveNameChars));
    return int(GetStaffDisplayName(staff).size());
}

// Widens bounds by the page's staves with their labels; offset: the records
// taken relative to the page offset; signedDivision: how characters * res / 17
// is divided.
void WidenByStaves(const ScoreRecord& score, PageBounds* b, bool offset, bool signedDivision) {
    const PageLayout& layout = MainPageLayout;
    int res = score.resolution;
    double s127 = res > 0 ? 127.0 / res : 0;
    int dx = offset ? layout.dx : 0, dy = offset ? layout.dy : 0;
    int count = std::clamp(layout.staveCount, int32_t(0), int32_t(kMaxPageStaves));
    for (int i = 0; i < count; i++) {
        const PageStaveRecord& r = layout.staves[i];
        int characters = LabelCharacters(i, score);
        int byCharacters = signedDivision ? characters * res / 17 : int(unsigned(characters * res) / 17u);
        // With a resolution of 254, s127 is 0.5 and the minimum is 20 / (2 * 0.5) = 20 units; 8
        // characters take 8 * 254 / 17 = 119, so the label is 119 wide. Without a resolution s127
        // is 0 and the minimum is skipped, which avoids a division by zero.
        int label = std::max(s127 > 0 ? int(kLabelMinimum127 / (2 * s127)) : 0, byCharacters);
        // Testing i + 1 as well gives the first row of a shared part the same extra width as the
        // rows after it.
        if (IsSamePartAsPreviousRow(i, EngravedRows) || IsSamePartAsPreviousRow(i + 1, EngravedRows))
            label += res / 10;
        b->x0 = std::min(b->x0, r.left - dx - label);
        b->x1 = std::max(b->x1, r.right - dx);
        b->y0 = std::min(b->y0, r.top - dy - res / 2);
        b->y1 = std::max(b->y1, r.bottom - dy + res / 2);
    }
}

// Page-placed text kinds whose positions are absolute on the page.
bool IsPageTextSubtype(int subCode) {
    switch (subCode) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 17:
    case 20:
    case 25: return true;
    }
    return false;
}

// Searches by staff and stream offset; -1 means the object has no hit box. RepositionPageTexts
// also uses the index for MainScore.entries, so both arrays must keep the same order.
int HitBoxOf(int staff, int32_t offset) {
    for (int i = 0; i < HitBoxCount(); i++)
        if (ObjectHitBoxes[i].staff == staff && ObjectHitBoxes[i].offset == offset) return i;
    return -1;
}

// A stored page coordinate moved by d page units without a placement to go by.
int ShiftedPageCoordinate(int stored, int d, double s127) {
    // The stored value is turned into half page units, shifted, held at 0 or above and made even
    // before it is turned back. With s127 = 0.5, a stored 101 and d = 10 give 404 - 20 = 384, then
    // 384 * 0.5 * 0.5 = 96.
    double v = std::max(0.0, 2 * stored / s127 - 2 * d);
    if (int64_t(v) % 2 != 0) v += 1;
    return int(v * 0.5 * s127);
}

// Must run after the entries and stave records have moved: texts with a hit box take their new
// position from those, and dx and dy serve just the texts without one.
void RepositionPageTexts(int dx, int dy) {
    const double s127 = PageScales.s127;
    int version = ScoreFormatVersion;
    int page = ScorePages.currentPage;
    for (int s = 0; s < kScoreSlotCount && s < MainScore.staveCount; s++) {
        uint8_t* stream = ScoreStreams.block[s];
        if (!stream) continue;
        int32_t used = ScoreStreams.used[s];
        int32_t at = CurrentPageStart(s);
        // The page ends where the next one starts in this staff's stream; the last page runs to
        // the end of the used bytes.
        int32_t end = page >= 1 && page < ScorePages.pageCount ? ScorePages.pageStarts[page + 1][s] : used;
        end = std::clamp(end, 0, used);
        for (; at < end; at = NextTokenOffset(stream, at, end)) {
            uint8_t* t = stream + at;
            if (TokenKindOf(t) != kTextToken || !TokenFitsBefore(stream, at, end)) continue;
            int sub = TextToken::SubCode::Get(t);
            if (!IsPageTextSubtype(sub) && sub != kTextStavePosition) continue;
            if (TextPayloadLength(t, version) < 4) continue;
            int box = HitBoxOf(s, at);
            int x = 0, y = 0;
            if (box >= 0 && IsPageTextSubtype(sub)) {
                if (box >= MainScore.entryCount) continue;
                const ScoreIndexEntry& e = MainScore.entries[box];
                x = int(std::max(0, e.left) * s127);
                y = int(std::max(0, e.top) * s127);
            } else if (box >= 0) {
                int row = ObjectHitBoxes[box].row;
                if (row < 0 || row >= MainPageLayout.staveCount || row >= kMaxPageStaves) continue;
                const PageStaveRecord& r = MainPageLayout.staves[row];
                x = int(std::max(0, int(r.left)) * s127);
                y = int(std::max(0, int(r.top)) * s127);
            } else {
                x = ShiftedPageCoordinate(TextPageX(t, version), dx, s127);
                y = ShiftedPageCoordinate(TextPageY(t, version), dy, s127);
            }
            SetTextPagePosition(t, version, x, y);
        }
    }
}

// Rounds a positive length to the nearest page unit: 145 tenths at a resolution of 300 are 145 /
// 0.8467 = 171.3, hence 171.
int RoundedPageUnits(int tenths, double s254) { return int(tenths / s254 + 0.5); }

void FitZoomToWindow() {
    double unitScale = ScoreWindowMetrics.scoreUnitScale;
    double width = ScorePageWidth254 * unitScale + 1;
    double height = ScorePageHeight254 * unitScale + 1;
    if (ImageStripSize != kImageStripOff) height += ImageStripSize;
    RECT client{};
    if (OutputChildWindow) GetClientRect(OutputChildWindow, &client);
    // The tighter direction wins. A page 800 wide and 1000 high in a 1104 by 826 window gives 800
    // / 1000 = 0.8 and 1000 / 800 = 1.25, so the zoom is 0.799. Without a window both quotients
    // are negative and the clamp yields the smallest zoom.
    double zoom =
        std::min((client.bottom - kToolbarPixels) / height, (client.right - kFitSideMarginPixels) / width) -
        kFitSlack;
    SetScoreZoom(std::clamp(zoom, kMinScoreZoom, kMaxScoreZoom));
}

ContentBounds ContentBoundsForBuilding(const ScoreRecord& score, bool insideMargins) {
    PageBounds b;
    GetScoreContentBounds(score, &b, insideMargins);
    if (insideMargins) return {b.x0, b.y0, b.x1, b.y1};
    // The staves are measured in page units; score building works in tenths.
    double s254 = score.resolution > 0 ? 254.0 / score.resolution : 1;
    return {int32_t(b.x0 * s254), int32_t(b.y0 * s254), int32_t(b.x1 * s254), int32_t(b.y1 * s254)};
}

void (*gPreviousAfterLoad)(const wchar_t*, bool, bool) = nullptr;

void EmptyRingAfterUserLoad(const wchar_t* path, bool backupMagic, bool restore) {
    // A load with restore set keeps the ring; the hook installed earlier runs in both cases.
    if (!restore) ClearUndoRing();
    if (gPreviousAfterLoad) gPreviousAfterLoad(path, backupMagic, restore);
}

}  // namespace

void ComputePageScales() {
    // A missing resolution counts as 1 so that the divisions stay finite. A resolution of 254
    // gives scales of 1, 0.5 and 0.2.
    double res = MainScore.resolution > 0 ? MainScore.resolution : 1;
    PageScales = {254.0 / res, 127.0 / res, 50.8 / res};
}

void MeasurePageContent(const ScoreRecord& score, PageBounds* bounds) {
    PageBounds b{kUnsetLow, kUnsetLow, kUnsetHigh, kUnsetHigh};
    int entries = std::clamp(int(score.entryCount), 0, kMaxScoreIndexEntries);
    for (int i = 0; i < entries; i++) {
        const ScoreIndexEntry& e = score.entries[i];
        // Entries with a negative left edge count as not placed; the shift in RealignScorePage
        // skips them by the same test.
        if (e.left < 0) continue;
        b.x0 = std::min(b.x0, e.left);
        b.x1 = std::max(b.x1, e.right);
        b.y0 = std::min(b.y0, e.top);
        b.y1 = std::max(b.y1, e.bottom);
    }
    WidenByStaves(score, &b, true, false);
    *bounds = b;
}

void GetScoreContentBounds(const ScoreRecord& score, PageBounds* bounds, bool insideMargins) {
    if (insideMargins) {
        *bounds = {ScorePageMargins[0], ScorePageMargins[1], ScorePageWidth254 - ScorePageMargins[2],
                   ScorePageHeight254 - ScorePageMargins[3]};
        return;
    }
    PageBounds b{kUnsetLow, kUnsetLow, kUnsetHigh, kUnsetHigh};
    WidenByStaves(score, &b, false, true);
    *bounds = b;
}

void RealignScorePage() {
    if (ScorePages.pageCount < 1 || MainScore.entryCount <= 0 || MainPageLayout.staveCount <= 0) return;
    ComputePageScales();
    const double s254 = PageScales.s254;
    PageBounds c;
    MeasurePageContent(MainScore, &c);
    // A positive dx means the content lies too far right. With s254 = 1 and a left margin of 145,
    // content starting at 160 gives dx = 15 and is moved; at 150 it gives 5, which the threshold
    // turns into 0.
    int dx = c.x0 - RoundedPageUnits(ScorePageMargins[0], s254);
    int dy = c.y0 - RoundedPageUnits(ScorePageMargins[1], s254);
    if (std::abs(dx) < kRealignThreshold) dx = 0;
    if (std::abs(dy) < kRealignThreshold) dy = 0;
    MainPageLayout.dx += dx;
    MainPageLayout.dy += dy;
    // The bounds in c are those from before the move, hence the subtraction of dx. With x1 = 1900,
    // a right margin of 145, dx = 15 and s254 = 1 the width becomes 2030.
    int width = int(float(c.x1 + RoundedPageUnits(ScorePageMargins[2], s254) - dx) * s254 + 0.5);
    int height = int(float(c.y1 + RoundedPageUnits(ScorePageMargins[3], s254) - dy) * s254 + 0.5);
    bool widthChanged = std::abs(width - ScorePageWidth254) >= kRealignThreshold;
    bool heightChanged = std::abs(height - ScorePageHeight254) >= kRealignThreshold;
    if (widthChanged) ScorePageWidth254 = width;
    if (heightChanged) ScorePageHeight254 = height;
    if (dx == 0 && dy == 0 && !widthChanged && !heightChanged) return;

    int entries = std::clamp(int(MainScore.entryCount), 0, kMaxScoreIndexEntries);
    for (int i = 0; i < entries; i++) {
        ScoreIndexEntry& e = MainScore.entries[i];
        if (e.left < 0) continue;
        e.left -= dx, e.right -= dx, e.top -= dy, e.bottom -= dy;
    }
    int staves = std::clamp(MainPageLayout.staveCount, int32_t(0), int32_t(kMaxPageStaves));
    // Row middles are kept at the image's vertical scale, a percentage, so dy is converted before
    // it is subtracted from them.
    float rowShift = float(dy * (ScoreWindowMetrics.imageScaleY / 100) + 0.5);
    for (int i = 0; i < staves; i++) {
        PageStaveRecord& r = MainPageLayout.staves[i];
        r.left = int16_t(r.left - dx), r.right = int16_t(r.right - dx),
        r.curveMidX = int16_t(r.curveMidX - dx);
        r.top = int16_t(r.top - dy), r.bottom = int16_t(r.bottom - dy),
        r.curveMidY = int16_t(r.curveMidY - dy);
        if (i < StaffRowExtents.count && i < kMaxStaffRows)
            StaffRowExtents.rows[i].middle = int32_t(float(StaffRowExtents.rows[i].middle) - rowShift);
    }
    StripFocus.x -= dx;
    StripFocus.y -= dy;
    RepositionPageTexts(dx, dy);
    RowRecordCount = 0;
    // Performance Mode sets its own zoom in FitPerformanceView, so fitting to the score window
    // must not replace it.
    if (ViewZoomState.scoreFit && !PerformanceMode) {
        FitZoomToWindow();
    } else {
        TallestPageHeight = -1;
        LayoutScoreWindow();
        InvalidateIfVisible(ScoreViewWindow);
    }
}

void ConnectEditing() {
    SetRelayoutFollowUp(RealignScorePage);
    ConnectKeypadTools();
    // The hook tables here are read, changed and written back as a whole, so that entries
    // installed elsewhere stay in place.
    ScoreViewClickHooks clicks = GetScoreViewClickHooks();
    clicks.placeAttachment = PlaceArmedTemplateAtCursor;
    clicks.copyAttachmentTo = CopyAttachmentTo;
    SetScoreViewClickHooks(clicks);
    SetScoreContentBoundsRoutine(ContentBoundsForBuilding);
    ScoreFileHooks hooks = GetScoreFileHooks();
    if (hooks.afterLoad != EmptyRingAfterUserLoad) {  // a second call must not chain it to itself
        gPreviousAfterLoad = hooks.afterLoad;
        hooks.afterLoad = EmptyRingAfterUserLoad;
        SetScoreFileHooks(hooks);
    }
    CurrentPagesHooks pages = GetCurrentPagesHooks();
    pages.clearUndoRing = ClearUndoRing;
    pages.invalidateSelection = [] { InvalidateSelection(); };
    SetCurrentPagesHooks(pages);
    ViewHooks views = GetViewHooks();
    views.tidyPageNotes = TidyPageNotes;
    views.findNoteheadAtPoint = NoteheadUnderPoint;
    views.currentObjectRow = [] { return int(EditState.CurrentObjectRow); };
    views.currentTemplateIsChord = [] {
        return EditState.CurrentTemplate && TokenKindOf(EditState.CurrentTemplate) == kChordToken;
    };
    SetViewHooks(views);
    ResetInsertionTemplates();
}
