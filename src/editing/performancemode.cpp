// performancemode.cpp: see performancemode.h.
#include "editing/performancemode.h"

#include <algorithm>

#include "editing/editstate.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

// Shows the current page in a topmost window, one screenful of staff rows at a time.
// EnterPerformanceMode saves the view in gSaved, points ScoreViewWindow at the performance window
// and lets FitPerformanceView choose a zoom; StepPerformanceScreen then divides the page's rows
// into screens and centres one of them. The screen list and current index are shared between
// stepping and the row query handed to the views. ExitPerformanceMode puts the saved window, page,
// scroll position and zoom back.
bool PerformanceMode = false;
HWND PerformanceWindow = nullptr;

namespace {

const int kScreenMargin = 20;       // view units above a screen and below its last row
const int kCentringAllowance = 40;  // view units added to a screen's height when it is centred
const double kLargestZoom = 1.5;
// 1 and -1 jump to the ends of the page, while 2 and -2 move by one screen.
const int kFirstScreen = 1, kLastScreen = -1, kNextScreen = 2, kPreviousScreen = -2;

// Filled by EnterPerformanceMode before the view changes and read back by ExitPerformanceMode;
// outside the mode its values are stale.
struct SavedView {
    HWND scoreWindow = nullptr;
    int page = 0;
    int scrollX = 0, scrollY = 0;
    double zoom = kFullScoreZoom;
    bool timingPaneOpen = false;
};
SavedView gSaved;

std::vector<PerformanceScreen> gScreens;
int gCurrentScreen = 0;

int CountOfRows() { return std::clamp(int(StaffRowExtents.count), 0, kMaxStaffRows); }

// The system of each row, from the page's stave records; rows beyond them
// are systems of their own.
int SystemOfRow(int row) {
    const PageLayout& layout = MainPageLayout;
    if (row < layout.staveCount && row < kMaxPageStaves) return layout.staves[row].system;
    // The number differs from row to row, -1 for row 0 and -4 for row 3, so two such rows are not
    // taken for one system.
    return -1 - row;
}

// The rows with the hit boxes that reach out of them. A box without a row
// (a page text) widens the first row's top only: counted for every row it
// would pull every screen up to the page's title.
std::vector<PerformanceRow> CollectPerformanceRows() {
    std::vector<PerformanceRow> rows(CountOfRows());
    for (int r = 0; r < int(rows.size()); r++)
        rows[r] = {StaffRowExtents.rows[r].upper, StaffRowExtents.rows[r].lower, SystemOfRow(r)};
    for (int i = 0; i < HitBoxCount(); i++) {
        const ObjectHitBox& b = ObjectHitBoxes[i];
        if (b.row < 0) {
            if (!rows.empty()) rows[0].top = std::min(rows[0].top, int(b.y0));
            continue;
        }
        if (b.row >= int(rows.size())) continue;
        PerformanceRow& row = rows[b.row];
        row.top = std::min(row.top, int(b.y0));
        // Boxes of staff 0 can raise the top of their row but do not lower its bottom.
        if (b.staff != 0) row.bottom = std::max(row.bottom, int(b.y1));
    }
    return rows;
}

// The first row whose bottom reaches the limit, the row count when none does.
int FirstRowReaching(const std::vector<PerformanceRow>& rows, int limit) {
    // The result is the first row that no longer fits, so callers use it as an exclusive end. A
    // row whose bottom plus margin meets the limit exactly counts as not fitting.
    for (int r = 0; r < int(rows.size()); r++)
        if (rows[r].bottom + kScreenMargin >= limit) return r;
    return int(rows.size());
}

// The smallest screen count whose share of rows fits before row `fitting`.
int ScreenCountFor(int rowCount, int fitting) {
    // The division drops the remainder: for 7 rows with 3 fitting, 7 / 2 = 3 is enough and the
    // count is 2. The share is then 3 rows, and the odd row is left for a further screen.
    int n = 1;
    while (rowCount / n > fitting) n++;
    return n;
}

bool SameSystem(const std::vector<PerformanceRow>& rows, int a, int b) {
    return a >= 0 && b >= 0 && a < int(rows.size()) && b < int(rows.size()) &&
           rows[a].system == rows[b].system;
}

// The last row of the screen starting at `first` that takes `share` rows.
int LastRowOfScreen(const std::vector<PerformanceRow>& rows, int first, int share, int fitting) {
    const int lastOfPage = int(rows.size()) - 1;
    // end is exclusive. With systems 0 0 1 1 2 2, a share of 3 and fitting = 5, end grows from 3
    // to 4 and the screen takes rows 0 to 3. With fitting = 3 it cannot grow, so last falls from 2
    // to 1 and system 1 starts the next screen.
    int end = first + share;
    while (end < fitting && SameSystem(rows, end - 1, end)) end++;
    int last = std::min(end - 1, lastOfPage);
    while (last > first && SameSystem(rows, last, last + 1)) last--;
    // When pulling back leaves just the first row of a longer system, the whole system is taken,
    // even if it is taller than the window, rather than being split.
    if (last == first)
        while (last < lastOfPage && SameSystem(rows, last, last + 1)) last++;
    return last;
}

void ScrollTo(int x, int y) {
    ScoreViewScroll.x = x;
    ScoreViewScroll.y = y;
    SetViewOriginFromZoom(-x, y);
}

// Centres the screen's rows in the window.
void CentreScreen(const PerformanceScreen& screen) {
    RECT client{};
    if (IsLiveWindow(ScoreViewWindow)) GetClientRect(ScoreViewWindow, &client);
    const StaffRowExtent* rows = StaffRowExtents.rows;
    int left = rows[screen.firstRow].left, right = rows[screen.firstRow].right;
    for (int r = screen.firstRow; r <= screen.lastRow; r++) {
        left = std::min(left, int(rows[r].left));
        right = std::max(right, int(rows[r].right));
    }
    // These are the plain row extents, without the hit boxes that widened the rows when the
    // screens were divided.
    const int top = rows[screen.firstRow].upper, bottom = rows[screen.lastRow].lower;
    const double z = ViewZoomState.scoreZoom;
    const double w = client.right - client.left, h = client.bottom - client.top;
    // At zoom 1, rows from 100 to 900 in a window 1000 wide scroll to 100 - (1000 - 800) / 2 = 0.
    // Rows from 200 to 700 in a height of 640 scroll to 200 - (640 - 540) / 2 = 150, which leaves
    // 50 above and 90 below: the allowance lifts the rows a little.
    ScrollTo(int(left * z - (w - (right - left) * z) / 2),
             int(top * z - (h - (bottom - top + kCentringAllowance) * z) / 2));
    if (IsLiveVisibleWindow(ScoreViewWindow)) InvalidateRect(ScoreViewWindow, nullptr, FALSE);
}

int VisibleViewHeight() {
    RECT client{};
    if (IsLiveWindow(ScoreViewWindow)) GetClientRect(ScoreViewWindow, &client);
    // Dividing pixels by the zoom gives view units, so the zoom must be set before the screens are
    // divided.
    return int((client.bottom - client.top) / ViewZoomState.scoreZoom);
}

// The height of the page's tallest system in view units.
int TallestSystemHeight() {
    int tallest = 0, systemTop = 0;
    for (int r = 0; r < CountOfRows(); r++) {
        const StaffRowExtent& row = StaffRowExtents.rows[r];
        // systemTop stays at the system's first row: rows at 100 to 180 and 220 to 300 in one
        // system give 80, then 200.
        if (r == 0 || SystemOfRow(r) != SystemOfRow(r - 1)) systemTop = row.upper;
        tallest = std::max(tallest, int(row.lower) - systemTop);
    }
    return tallest;
}

void SetWindowShown(HWND window, bool shown) {
    if (IsLiveWindow(window)) ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE);
}

bool HandwritingInFront() {
    if (!IsLiveWindow(MdiClientWindow)) return false;
    HWND active = reinterpret_cast<HWND>(SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0, 0));
    // The null test matters when no child is active and the handwriting window does not exist: two
    // null handles would compare equal.
    return active != nullptr && active == HandwritingChildWindow;
}

bool PerformanceModeOn() { return PerformanceMode; }

bool ShownPerformanceRows(int* first, int* last) {
    if (!PerformanceMode || gCurrentScreen < 0 || gCurrentScreen >= int(gScreens.size())) return false;
    *first = gScreens[gCurrentScreen].firstRow;
    *last = gScreens[gCurrentScreen].lastRow;
    return true;
}

}  // namespace

std::vector<PerformanceScreen> MakePerformanceScreens(const std::vector<PerformanceRow>& rows,
                                                      int visibleHeight) {
    std::vector<PerformanceScreen> screens;
    const int count = int(rows.size());
    int share = 0;
    for (int first = 0; first < count;) {
        const int top = rows[first].top - kScreenMargin;
        const int fitting = FirstRowReaching(rows, top + visibleHeight);
        // The count of screens is settled on the first one, without a cap: a
        // page of many short rows gets as many screens as it needs.
        if (screens.empty()) share = std::max(1, count / ScreenCountFor(count, std::max(fitting, 1)));
        // last is at least first, so the loop advances by one row or more and the screens cover
        // the rows without gaps or overlaps.
        const int last = LastRowOfScreen(rows, first, share, fitting);
        screens.push_back({first, last, top});
        first = last + 1;
    }
    return screens;
}

bool StepPerformanceScreen(int step) {
    // Without stave records one screen holds the rows, next and previous report false, and the
    // scroll position is left alone.
    if (MainPageLayout.staveCount <= 0) {
        gScreens.assign(1, {0, std::max(0, CountOfRows() - 1), 0});
        gCurrentScreen = 0;
        return step == kFirstScreen || step == kLastScreen;
    }
    // Next and previous walk the list as last built; after a change of page, zoom or window
    // height, a first or last step is needed to divide the rows again.
    if (step == kFirstScreen || step == kLastScreen)
        gScreens = MakePerformanceScreens(CollectPerformanceRows(), VisibleViewHeight());
    if (gScreens.empty()) return false;
    const int count = int(gScreens.size());
    switch (step) {
    case kFirstScreen: gCurrentScreen = 0; break;
    case kLastScreen: gCurrentScreen = count - 1; break;
    case kNextScreen:
        if (gCurrentScreen + 1 >= count) return false;
        gCurrentScreen++;
        break;
    case kPreviousScreen:
        if (gCurrentScreen <= 0) return false;
        gCurrentScreen--;
        break;
    }
    gCurrentScreen = std::clamp(gCurrentScreen, 0, count - 1);
    CentreScreen(gScreens[gCurrentScreen]);
    return true;
}

void FitPerformanceView(int step) {
    UpdateScoreWindow(true, true);
    RECT client{};
    if (IsLiveWindow(ScoreViewWindow)) GetClientRect(ScoreViewWindow, &client);
    const double u = ScoreUnitScale(ScoreStaffSpace());
    const double tall = u * 100 + TallestSystemHeight();
    // The smallest of width zoom, height zoom and 1.5 wins. With u = 0.5, a page width of 2100 and
    // a tallest system of 500, a 1920 by 1080 window gives 1920 / 1051 = 1.83 and 1080 / 550 =
    // 1.96, so the zoom is 1.5. An empty client area gives 0, and the present zoom is kept.
    double zoom = (client.right - client.left) / (ScorePageWidth254 * u + 1);
    if (tall != 0) zoom = std::min(zoom, (client.bottom - client.top) / tall);
    zoom = std::min(zoom, kLargestZoom);
    // The score's zoom, even when Performance Mode is switched on from the
    // frame while the handwriting zoom is selected.
    if (zoom > 0) SetScoreZoom(zoom, false);
    ScrollTo(0, 0);
    RefreshScoreView();
    StepPerformanceScreen(step);
    SetViewOriginFromZoom(-ScoreViewScroll.x, ScoreViewScroll.y);
    if (IsLiveWindow(ScoreViewWindow)) {
        InvalidateRect(ScoreViewWindow, nullptr, FALSE);
        UpdateWindow(ScoreViewWindow);
    }
}

void EnterPerformanceMode() {
    // A second entry would overwrite gSaved with the performance view's own window and scroll
    // position.
    if (PerformanceMode) return;
    PerformanceMode = true;
    gSaved.timingPaneOpen = IsLiveVisibleWindow(RhythmErrorWindow);
    SetWindowShown(KeypadWindow, false);
    SetWindowShown(DetailWindow, false);
    SetWindowShown(RhythmErrorWindow, false);
    gSaved.scoreWindow = ScoreViewWindow;
    gSaved.page = ScorePages.currentPage;
    gSaved.scrollX = ScoreViewScroll.x;
    gSaved.scrollY = ScoreViewScroll.y;
    if (IsLiveWindow(PerformanceWindow)) ScoreViewWindow = PerformanceWindow;
    CurrentRow = -1;
    DeselectAllObjects();
    EditState.CurrentObject = -1;
    HoverBox = -1;
    if (IsLiveWindow(PerformanceWindow))
        SetWindowPos(PerformanceWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Has to be saved before FitPerformanceView sets its own zoom.
    gSaved.zoom = ViewZoomState.scoreZoom;
    if (IsLiveWindow(PerformanceWindow)) ShowWindow(PerformanceWindow, SW_SHOW);
    // ShowCursor counts its calls, so this one must be matched by the ShowCursor(TRUE) on exit.
    ShowCursor(FALSE);
    FitPerformanceView(kFirstScreen);
    UpdatePerformanceMenuCheck();
}

void ExitPerformanceMode() {
    if (!PerformanceMode) return;
    if (IsLiveWindow(PerformanceWindow)) ShowWindow(PerformanceWindow, SW_HIDE);
    // The score window must be current again before the scroll bars below are set, since they are
    // reached through ScoreViewWindow.
    ScoreViewWindow = gSaved.scoreWindow;
    HWND frame = MainFrameWindow;
    if (IsWindow(frame) && GetActiveWindow() != frame) SetActiveWindow(frame);
    // Cleared before the zoom and the menu are restored: UpdatePerformanceMenuCheck reads the
    // flag, and so does RealignScorePage when it decides whether to fit the zoom.
    PerformanceMode = false;
    ScoreViewScroll.x = gSaved.scrollX;
    ScoreViewScroll.y = gSaved.scrollY;
    if (IsLiveWindow(ScoreViewWindow)) {
        SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, gSaved.scrollX, 0};
        SetScrollInfo(ScoreViewWindow, SB_HORZ, &info, FALSE);
        info.nPos = gSaved.scrollY;
        SetScrollInfo(ScoreViewWindow, SB_VERT, &info, FALSE);
        SendMessageW(ScoreViewWindow, WM_HSCROLL, kOwnScrollCode, 0);
        SendMessageW(ScoreViewWindow, WM_VSCROLL, kOwnScrollCode, 0);
    }
    ShowCursor(TRUE);
    if (!HandwritingInFront()) {
        const ViewHooks& hooks = GetViewHooks();
        if (HookSays(hooks.viewPalette)) SetWindowShown(KeypadWindow, true);
        if (HookSays(hooks.viewFullDetail)) SetWindowShown(DetailWindow, true);
        if (gSaved.timingPaneOpen) SetWindowShown(RhythmErrorWindow, true);
    }
    // The page shown at entry comes back, whichever page was reached meanwhile, and must be set
    // before the relayout.
    ScorePages.currentPage = gSaved.page;
    UpdatePageCounter();
    RelayoutScoreView();
    if (IsLiveWindow(PageListWindow)) InvalidateRect(PageListWindow, nullptr, FALSE);
    RefreshScoreView();
    SetScoreZoom(gSaved.zoom, true);
    UpdatePerformanceMenuCheck();
}

void UpdatePerformanceMenuCheck() {
    HWND frame = MainFrameWindow;
    HMENU bar = IsWindow(frame) ? GetMenu(frame) : nullptr;
    if (!bar) return;
    // Menu positions count from 0, so 2 is the third menu of the bar.
    int position = 2;
    if (IsLiveWindow(MdiClientWindow)) {
        BOOL maximized = FALSE;
        HWND active =
            reinterpret_cast<HWND>(SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0, LPARAM(&maximized)));
        // A maximised child's system menu takes the bar's first place.
        if (active && active == OutputChildWindow && maximized) position = 3;
    }
    HMENU popup = GetSubMenu(bar, position);
    if (popup)
        CheckMenuItem(popup, IDM_PERFORMANCE_MODE,
                      MF_BYCOMMAND | (PerformanceMode ? MF_CHECKED : MF_UNCHECKED));
}

void ConnectPerformanceMode() {
    // Starting from the present hooks keeps those set elsewhere, such as the ones from
    // ConnectEditing.
    ViewHooks hooks = GetViewHooks();
    hooks.performanceMode = PerformanceModeOn;
    hooks.performanceRows = ShownPerformanceRows;
    SetViewHooks(hooks);
}
