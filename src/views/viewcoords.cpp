// viewcoords.cpp: see viewcoords.h.
#include "views/viewcoords.h"

#include <algorithm>
#include <cmath>

#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "render/engraver.h"
#include "render/fonts.h"
#include "render/hitboxes.h"
#include "render/scoreunits.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/pagedraw.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/scorewindowlayout.h"
#include "views/toolbar.h"
#include "views/viewhooks.h"

// Keeps the zooms of the score and handwriting views and converts between score units and window
// pixels with them and ViewOrigin. The selector in ViewZoomState decides which zoom
// CurrentViewZoom returns and SetViewZoom changes. RefreshScoreView runs in a fixed order: the
// page is laid out, the image strip is sized from the resulting rows, and the fit zoom is computed
// from the strip size. ConnectViews hands these functions to other modules as hooks.
ViewZoomRecord ViewZoomState;
int ImageStripSize = 110;

namespace {

// Rows above the score view that the document's toolbar takes, pixels.
const int kToolbarHeight = 26;
// Room the fit leaves right of the page (the strip of Play and Stop buttons).
const double kFitRightMargin = 104.0;
// The strip may take at most this share of the height below the toolbar.
const double kStripShareOfHeight = 0.5;
// The size is kept within these two; the largest also serves when there are no two rows to
// measure.
const int kSmallestStrip = 60, kLargestStrip = 120;
// The strip shows twice the distance of two rows, less this margin.
const int kStripRowMargin = 32;
// Margins of the visible bounds: objects reach out of their boxes.
const double kBoundsLeft = 25, kBoundsRight = 20, kBoundsTop = 17, kBoundsBottom = 42;
// Row bands are invalidated this far above and below a row.
const int kRowBandMargin = 64;
const int kNormalStaffSpace = 6, kSmallStaffSpace = 4;
const int kHoverMarkColour = 8, kHoverBoxColour = 15;

// Each test sees the result of the one before.
double SnapHandwritingZoom(double z) {
    // A zoom with a small rounding error lands on the whole number: 1.995 becomes 2.0, while 1.98
    // stays.
    for (double round : {1.0, 2.0, 3.0, 4.0})
        if (z >= round - 0.01 && z <= round + 0.01) z = round;
    return z;
}

double SnapScoreZoom(double z) {
    // 1.33 gives kFullScoreZoom and 1.5 is returned unchanged.
    if (z >= 0.99 && z <= 1.01) z = 1.0;
    if (z >= 1.99 && z <= 2.01) return 2.0;
    if (z >= 1.32 && z <= 1.34) return kFullScoreZoom;
    return z;
}

bool ScoreHasPages() { return ScorePages.pageCount >= 1; }

// The first stored page, in list order, whose id is that of the score's
// current page; -1 when there is none.
int StoredPageOfViewedPage() {
    int place = ScorePages.currentPage;
    // Score pages count from 1. The last test keeps the index inside ScorePagePlaces even if
    // pageCount is larger than the table.
    if (place < 1 || place > ScorePages.pageCount || place > kMaxScorePages) return -1;
    int32_t id = ScorePagePlaces[place].pageId;
    for (int i = 0; i < PageList.count; i++)
        if (PageList.records[i].pageId == id) return i;
    return -1;
}

void InvalidateBand(int row, int left, int right) {
    if (row < 0 || row >= StaffRowExtents.count) return;
    const StaffRowExtent& r = StaffRowExtents.rows[row];
    double z = ViewZoomState.scoreZoom;
    // Score y grows upwards and pixels grow downwards, hence the minus signs. With origin 0, zoom
    // 1, upper 200 and lower 240 the band runs from pixel 136 to 305, the extra pixel coming from
    // the -1.
    int top = -int((kRowBandMargin - r.upper + ViewOrigin.y) * z);
    int bottom = -int((-kRowBandMargin - r.lower + ViewOrigin.y) * z - 1);
    InvalidateViewArea(ScoreViewWindow, left, bottom, right, top);
}

void RefreshScoreViewHook() { RefreshScoreView(); }
void LayoutScoreWindowHook() { LayoutScoreWindow(true, false); }
// This one follows the selector, while ScoreZoomForTitles gives the score's zoom whichever view is
// selected.
double ScoreZoomReader() { return CurrentViewZoom(); }
double ScoreZoomForTitles() { return ViewZoomState.scoreZoom; }

}  // namespace

double CurrentViewZoom() {
    return ViewZoomState.selector == 1 ? ViewZoomState.handwritingZoom : ViewZoomState.scoreZoom;
}

void SetViewZoom(double zoom, bool repaint) {
    // The handwriting zoom is only stored; fonts, layout and titles depend on the score zoom and
    // are left alone.
    if (ViewZoomState.selector == 1) {
        SetHandwritingZoom(zoom);
        return;
    }
    ViewZoomState.scoreZoom = SnapScoreZoom(zoom);
    // The fonts are rebuilt with the frame's DC, so this waits until the frame exists.
    if (MainFrameWindow) {
        HDC dc = GetDC(MainFrameWindow);
        UpdateMusicFonts(dc, true);
        ReleaseDC(MainFrameWindow, dc);
    }
    if (!PrintingMode) {
        TallestPageHeight = -1;
        LayoutScoreWindow(true, false);
    }
    if (!repaint) return;
    // With no records left, ImageStripSizeForRows compares neighbouring rows of any system until
    // the records are filled again.
    RowRecordCount = 0;
    InvalidateIfVisible(ScoreViewWindow);
    SetScoreWindowTitles(ScoreFilePath);
}

void SelectHandwritingZoom() { ViewZoomState.selector = 1; }
void SelectScoreZoom() { ViewZoomState.selector = 0; }

void SetScoreZoom(double zoom, bool repaint) {
    uint8_t kept = ViewZoomState.selector;
    // The selector is switched for this one call so that SetViewZoom takes its score branch, then
    // put back for the view in use.
    ViewZoomState.selector = 0;
    SetViewZoom(zoom, repaint);
    ViewZoomState.selector = kept;
}

void SetHandwritingZoom(double zoom) { ViewZoomState.handwritingZoom = SnapHandwritingZoom(zoom); }

// Despite the name, the argument is a multiple: 1.0 gives kFullScoreZoom and 0.5 half of it.
void SetScoreZoomPercent(double multiple) { SetScoreZoom(multiple * kFullScoreZoom); }

double ScoreViewFitZoom() {
    double s = ScoreUnitScale(ScoreStaffSpace());
    double w = ScorePageWidth254 * s + 1.0;
    double h = ScorePageHeight254 * s + 1.0;
    // The strip grows with the zoom like the page does, so it is added before the division.
    if (ImageStripSize != kImageStripOff) h += ImageStripSize;
    // Without a live window the rectangle stays empty and the result is negative; RefreshScoreView
    // raises it to kMinScoreZoom.
    RECT c{};
    if (IsLiveWindow(OutputChildWindow)) GetClientRect(OutputChildWindow, &c);
    // A client area of 1104 by 746 with w 500 and h 800 gives 720 / 800 = 0.9 and 1000 / 500 =
    // 2.0. The smaller one wins and 0.899 is returned, which leaves the page just inside.
    double fit = std::min((c.bottom - c.top - kToolbarHeight) / h, (c.right - c.left - kFitRightMargin) / w);
    return std::min(kMaxScoreZoom, fit - 0.001);
}

int ScoreStripHeightPixels() {
    if (ImageStripSize == kImageStripOff || !IsLiveWindow(OutputChildWindow)) return 0;
    RECT client{};
    GetClientRect(OutputChildWindow, &client);
    // In a client area 626 high half is 300: a strip of 120 takes 240 pixels at zoom 2 but is held
    // to 300 at zoom 3. A window lower than the toolbar gives 0.
    double half = (client.bottom - kToolbarHeight) * kStripShareOfHeight;
    return std::max(0, int(std::min(half, ImageStripSize * ViewZoomState.scoreZoom)));
}

int ImageStripSizeForRows() {
    const StaffRowExtentTable& t = StaffRowExtents;
    int rows = std::min(t.count, int32_t(kMaxStaffRows));
    int records = std::min(RowRecordCount, int32_t(kMaxStaffRowRecords));
    int size = kSmallestStrip;
    bool paired = false;
    auto take = [&](int a, int b) {
        paired = true;
        // Middles at 100 and 150 give 50 * 2 - 32 = 68. The largest distance seen is kept, so
        // taking the same pair twice changes nothing.
        size = std::max(size, (t.rows[b].middle - t.rows[a].middle) * 2 - kStripRowMargin);
    };
    for (int d = 0; d < rows; d++) {
        if (d >= records) break;
        // Only neighbours within one system count here, as the gap between systems says nothing
        // about the rows inside one.
        if (d > 0 && RowRecords.system[d] == RowRecords.system[d - 1]) take(d - 1, d);
        if (d + 1 < records && d + 1 < rows && RowRecords.system[d] == RowRecords.system[d + 1])
            take(d, d + 1);
    }
    if (!paired)
        for (int d = 1; d < rows; d++) take(d - 1, d);
    // A page with one row has no pair and gets the largest strip, as do rows at 100 and 190, which
    // would ask for 148.
    if (!paired || size > kLargestStrip) size = kLargestStrip;
    return size;
}

int RefreshScoreView() {
    if (!ScoreHasPages()) {
        ImageStripSize = kImageStripOff;
        InvalidateIfVisible(ScoreViewWindow);
        return ImageStripSize;
    }
    UpdateScoreWindow(true, true);
    int stored = StoredPageOfViewedPage();
    // A strip needs a stored page that is not in handwriting mode.
    bool hasImage = stored >= 0 && !(PageList.records[stored].flags & kPageHandwritingMode);
    // The painter lays the page out without drawing before anything reads
    // the row tables. The request is one paint's: it is withdrawn here when
    // no paint ran, so that no later drawing is silently dropped.
    if (IsLiveVisibleWindow(ScoreViewWindow)) {
        LayoutOnlyMode = 1;
        // UpdateWindow paints at once, but only if something is invalid, so the view is
        // invalidated first.
        InvalidateRect(ScoreViewWindow, nullptr, FALSE);
        UpdateWindow(ScoreViewWindow);
        LayoutOnlyMode = 0;
    }
    bool performance = HookSays(GetViewHooks().performanceMode);
    // This must come before ScoreViewFitZoom, which reads ImageStripSize.
    ImageStripSize = hasImage && !performance ? ImageStripSizeForRows() : kImageStripOff;
    double zoom = ViewZoomState.scoreZoom;
    if (ViewZoomState.scoreFit && !performance)
        zoom = std::clamp(ScoreViewFitZoom(), kMinScoreZoom, kMaxScoreZoom);
    // The score's zoom even while the handwriting zoom is selected (a score
    // refreshed from the handwriting window's commands).
    SetScoreZoom(zoom);
    return ImageStripSize;
}

void SetViewOriginFromZoom(int x0, int y0) {
    double z = CurrentViewZoom();
    // The origin is kept in score units: x0 201 at zoom 2 gives 100. It must be set again after
    // the zoom changes.
    ViewOrigin = {(x0 - 1) / z, (y0 - 1) / z};
}

void SetScoreViewport(const RECT& r) {
    double z = CurrentViewZoom();
    ViewPixelOffset = {r.left, r.top};
    ViewScoreBounds.left = r.left / z - ViewOrigin.x - kBoundsLeft;
    ViewScoreBounds.right = r.right / z - ViewOrigin.x + kBoundsRight;
    // Top is the larger value, since score y grows upwards: pixels 100 to 300 at zoom 2 with
    // origin y 10 give -43 and -202.
    ViewScoreBounds.top = kBoundsTop - (r.top / z + ViewOrigin.y);
    ViewScoreBounds.bottom = -(r.bottom / z + ViewOrigin.y) - kBoundsBottom;
}

void TintScoreRect(int fromColour, int toColour, double x0, double yA, double x1, double yB) {
    // Whole units are compared, so a rectangle from 3.2 to 3.9 draws nothing.
    if (int(yA) == int(yB) || int(x0) == int(x1)) return;
    double z = CurrentViewZoom();
    const ScorePoint& o = ViewOrigin;
    int left, right, top, bottom;
    if (fromColour == kHoverMarkColour || fromColour == kHoverBoxColour) {
        // Hover marks reach one unit and one pixel further on each side: 10 to 20 at zoom 2 with
        // origin 0 covers 17 to 43 instead of 20 to 40. Here yA and yB may come in either order.
        left = int((o.x + x0 - 1) * z - 1);
        right = int((o.x + x1 + 1) * z + 1);
        bottom = int((o.y + std::min(yA, yB) - 1) * z - 1);
        top = int((o.y + std::max(yA, yB) + 1) * z + 1);
    } else {
        left = int((o.x + x0) * z);
        right = int((o.x + x1) * z);
        bottom = int((o.y + yA) * z);
        top = int((o.y + yB) * z);
    }
    // Different heights can still meet after scaling: 10 and 11 at zoom 0.5 both give 5.
    if (top == bottom) return;
    TintRectangle(left, top, right, bottom, fromColour, toColour);
}

void InvalidateScoreRect(int x0, int yA, int x1, int yB) {
    // The score's own zoom is used because the area is in the score view, even while the
    // handwriting zoom is selected.
    double z = ViewZoomState.scoreZoom;
    const ScorePoint& o = ViewOrigin;
    InvalidateViewArea(ScoreViewWindow, int((x0 + o.x) * z), -int((yA + o.y) * z), int((x1 + o.x) * z),
                       -int((yB + o.y) * z));
}

// InvalidateBand ignores a row outside the table, so callers may pass -1.
void InvalidateRowBand(int row) { InvalidateBand(row, 0, ScoreWindowMetrics.pageWidthPixels); }
void InvalidateCurrentRowBand() { InvalidateBand(CurrentRow, 0, 4096); }
void InvalidateStaffRowBand(int row) { InvalidateBand(row, 0, ScoreWindowMetrics.pageWidthPixels); }
// The band starts at the view origin, so what lies left of it is not repainted.
void InvalidateStaveArea(int row) { InvalidateBand(row, int(ViewOrigin.x * ViewZoomState.scoreZoom), 8191); }

int StaffSpaceUnits(int staff) {
    // A staff outside the table counts as normal size, which also guards the array access below.
    if (staff < 0 || staff >= kScoreSlotCount) return kNormalStaffSpace;
    return StaveAttributes.smallStave[staff] ? kSmallStaffSpace : kNormalStaffSpace;
}

// A command's button on one of the program's own toolbars: its state, which
// greying sets, and its box, which is repainted.
static bool FindToolbarButtonOf(HWND toolbar, int command, int16_t** state, RECT* box) {
    ToolbarStrip* strip = GetToolbarItems(toolbar);
    if (!strip) return false;
    // The state pointer handed out points into the strip's vector, so it holds only until items
    // are added or removed.
    for (ToolbarItem& item : strip->items) {
        if (item.commandId != command || item.width <= 0) continue;
        *state = &item.state;
        *box = {item.x, item.y, item.x + item.width, item.y + item.height};
        return true;
    }
    return false;
}

void ConnectViews() {
    SetDrawingZoomSource(ScoreZoomReader);
    // Each hook table is read, changed in a few fields and written back, so hooks set elsewhere
    // are kept.
    WindowHooks windows = GetWindowHooks();
    windows.imageStripHeightPixels = ScoreStripHeightPixels;
    windows.findToolbarButton = FindToolbarButtonOf;
    SetWindowHooks(windows);
    PageStoreHooks store = GetPageStoreHooks();
    store.refreshScoreView = RefreshScoreViewHook;
    SetPageStoreHooks(store);
    CurrentPagesHooks current = GetCurrentPagesHooks();
    current.layoutScoreWindow = LayoutScoreWindowHook;
    current.refreshScoreView = RefreshScoreViewHook;
    current.startScorePageSwitch = StartScorePageSwitch;
    current.scoreViewZoom = ScoreZoomForTitles;
    SetCurrentPagesHooks(current);
    PageDataHooks data = GetPageDataHooks();
    data.layoutScoreWindow = LayoutScoreWindowHook;
    SetPageDataHooks(data);
}
