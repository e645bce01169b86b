// scorewindowlayout.cpp: see scorewindowlayout.h.
#include "views/scorewindowlayout.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "render/engraver.h"
#include "render/drawingresources.h"
#include "render/scoreunits.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/timers.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/readingqueue.h"
#include "views/standins.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

// Keeps the score window's panes, floating windows and hover marks in step with the score's
// current page and the pointer. UpdateScoreWindow does the main work: it matches the score page to
// a stored page, reloads and lays out on a forced call, and otherwise finds the row under the
// pointer and redraws what changed. Layout turns page size, staff space and zoom into pixel
// extents that the panes are placed by. Stepping through pages shows a waiting page at once and
// leaves the loading to a timer callback that runs when the steps pause. The routines share the
// globals below, so the order in which they are reset and compared matters.
int32_t TallestPageHeight = -1;
uint8_t ScorePageHasImage = 0;
uint8_t ScoreViewEmpty = 1;
POINT LastScorePointer = {-1, -1};
uint8_t ScoreViewActive = 0;
RECT PerformanceExtent = {};
DetailPlacementRecord DetailPlacement;
int32_t ScorePageStepTime = 0;
uint8_t ScorePageSwitchPending = 0;

namespace {

const int kLayoutToolbarHeight = 26;
const double kStaffUnits = 24.0;      // score units of a five-line staff's height
const int kDefaultStaffSpace = 80;    // tenths of a millimetre, as the exports take an unknown size
const double kTenthsPerInch = 254.0;  // tenths of a millimetre
const double kImageScaleUnits = 2400.0;
const int kExtentRightMargin = 102;  // room right of the page for the Play and Stop buttons
// The strip is placed so the row sits in its middle: 29 pixels below the
// toolbar's top edge at a vertical scroll of 0.
const double kStripRowOffset = 29.0;
// The Detail window's top sits this far below the row, less its own height.
const double kDetailRowOffset = 140.0;
const int kDetailFrameAllowance = 6;
// Cursors of the four voices in insert mode.
const int kVoiceCursors[] = {IDCUR_INSERT_VOICE1, IDCUR_INSERT_VOICE2, IDCUR_INSERT_VOICE3,
                             IDCUR_INSERT_VOICE4};

// With a millisecond clock() the division gives hundredths; the mask keeps the result from going
// negative.
int32_t ProcessHundredths() { return int32_t((clock() / 10) & 0x7FFFFFFF); }
int32_t (*gClock)() = ProcessHundredths;

// The timer entry of a pending switch, for its removal.
HWND gSwitchWindow = nullptr;
// Saved at registration, so that the removal names the same owner even if the table's ownerKey has
// changed by then.
int32_t gSwitchOwner = 0;

bool LayoutInPerformanceMode() { return HookSays(GetViewHooks().performanceMode); }

// Returns the 0-based PageList index of the current score page, or -1. currentPage counts from 1
// and indexes ScorePagePlaces directly, so it is checked against both the page count and
// kMaxScorePages first. If records shared an id, the first would be taken.
int StoredPageOfScorePage() {
    int place = ScorePages.currentPage;
    if (ScorePages.pageCount < 1 || place < 1 || place > ScorePages.pageCount || place > kMaxScorePages)
        return -1;
    int32_t id = ScorePagePlaces[place].pageId;
    for (int i = 0; i < PageList.count; i++)
        if (PageList.records[i].pageId == id) return i;
    return -1;
}

HCURSOR Arrow() { return LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)); }

// The program's cursor of that resource, or the arrow while it is not loaded.
HCURSOR OwnCursor(int id) {
    HCURSOR cursor = ProgramCursor(id);
    return cursor ? cursor : Arrow();
}

// Goes by the last recorded mouse message, not by where the cursor is now.
bool PointerInScoreView() {
    return IsLiveWindow(ScoreViewWindow) && LastMouseRecord.window == ScoreViewWindow;
}

// SW_SHOWNA shows the window without activating it, so the keyboard focus stays where it is. A
// window already in the wanted state is not touched.
void ShowNoActivate(HWND window, bool show) {
    if (!IsLiveWindow(window)) return;
    bool visible = IsWindowVisible(window) != 0;
    if (show && !visible) ShowWindow(window, SW_SHOWNA);
    if (!show && visible) ShowWindow(window, SW_HIDE);
}

}  // namespace

int ScoreStripWidth(int top, int height) {
    RECT client{};
    GetClientRect(OutputChildWindow, &client);
    int width = client.right + 1;
    if (IsLiveWindow(ScoreViewWindow)) {
        RECT view{};
        GetWindowRect(ScoreViewWindow, &view);
        MapWindowPoints(nullptr, OutputChildWindow, reinterpret_cast<POINT*>(&view), 2);
        // With client.right 800, a strip at 60 that is 100 high reaches 160; if the view starts at
        // 126, the width is 801 less the scroll bar.
        if (top + height > view.top) width -= GetSystemMetrics(SM_CXVSCROLL);
    }
    return width;
}

namespace {

void UpdateFloatingWindows(bool hasEntries) {
    const ViewHooks& h = GetViewHooks();
    if (!ScorePageHasImage) ShowNoActivate(DetailWindow, false);
    if (!hasEntries || ScoreViewEmpty) {
        ShowNoActivate(RhythmErrorWindow, false);
        ShowNoActivate(KeypadWindow, false);
    }
    // A view option that is off hides nothing here; it just keeps the window from being shown.
    if (ScorePageHasImage && HookSays(h.viewFullDetail)) ShowNoActivate(DetailWindow, true);
    if (hasEntries && !ScoreViewEmpty && HookSays(h.viewPalette)) ShowNoActivate(KeypadWindow, true);
    if (HookSays(h.viewRhythmErrors)) ShowNoActivate(RhythmErrorWindow, true);
}

// The strip and the Detail window follow the new row.
void FollowRow(int row) {
    double z = ViewZoomState.scoreZoom;
    double middle = 0;
    // Row -2 has no entry in StaffRowExtents, so its middle is taken from the hover rectangle;
    // other values without an entry use 0.
    if (row >= 0 && row < StaffRowExtents.count)
        middle = StaffRowExtents.rows[row].middle;
    else if (row == -2)
        middle = (HoverRect.y0 + HoverRect.y1) / 2.0;
    int strip = ScoreStripHeightPixels();
    // Centres the strip on the row but keeps it below the toolbar. With middle 200, zoom 1, strip
    // height 60 and no scroll, y is 200 + 29 - 30 = 199.
    int y =
        std::max(kLayoutToolbarHeight, int(middle * z + kStripRowOffset - strip / 2.0 - ScoreViewScroll.y));
    if (IsLiveWindow(ImageStripWindow))
        SetWindowPos(ImageStripWindow, nullptr, -1, y, ScoreStripWidth(y, strip), strip,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (!IsLiveWindow(DetailWindow) || !IsLiveWindow(MdiClientWindow)) return;
    RECT detail{}, detailClient{}, client{};
    GetWindowRect(DetailWindow, &detail);
    GetClientRect(DetailWindow, &detailClient);
    GetWindowRect(MdiClientWindow, &client);
    int top = client.top +
              int(middle * z + kDetailRowOffset + strip / 2.0 -
                  (detailClient.bottom + GetSystemMetrics(SM_CYSMCAPTION)) - ScoreViewScroll.y) -
              kDetailFrameAllowance;
    POINT at{detail.left, top};
    HWND parent = GetParent(DetailWindow);
    // SetWindowPos takes parent client coordinates for a child window and screen coordinates
    // otherwise; top was worked out in screen coordinates.
    if (parent && (GetWindowLongW(DetailWindow, GWL_STYLE) & WS_CHILD)) ScreenToClient(parent, &at);
    SetWindowPos(DetailWindow, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read back after the move, so the placement recorded and passed to the hook is the one the
    // window really has.
    GetWindowRect(DetailWindow, &detail);
    DetailPlacement = PlacementWithin(detail, client);
    if (GetViewHooks().detailPlacementChanged)
        GetViewHooks().detailPlacementChanged(DetailPlacement.anchor, DetailPlacement.x, DetailPlacement.y);
}

void SetPageField(HWND field, const wchar_t* text) {
    if (!IsLiveWindow(field)) return;
    UniSetWindowText(field, text);
    InvalidateRect(field, nullptr, TRUE);
}

}  // namespace

// The window's centre picks the nearer corner, a tie counting as right or bottom. A window at 900
// to 1100 across and 50 to 150 down, in a client of 1200 x 800 at the origin, gives anchor 1, x =
// 1100 - 1200 = -100 and y = 50.
DetailPlacementRecord PlacementWithin(const RECT& window, const RECT& client) {
    bool left = (window.left + window.right) / 2 < (client.left + client.right) / 2;
    bool top = (window.top + window.bottom) / 2 < (client.top + client.bottom) / 2;
    DetailPlacementRecord p;
    p.anchor = uint8_t((left ? 0 : 1) + (top ? 0 : 2));
    p.x = left ? window.left - client.left : window.right - client.right;
    p.y = top ? window.top - client.top : window.bottom - client.bottom;
    return p;
}

int ScoreStaffSpace() {
    return MainScore.typicalStaveSize >= 1 ? MainScore.typicalStaveSize : kDefaultStaffSpace;
}

// The floor of 1 avoids a division by zero. The default space of 80 gives 24 / 80 = 0.3 units per
// tenth of a millimetre.
double ScoreUnitScale(int staffSpace) { return kStaffUnits / std::max(1, staffSpace); }

RECT ScoreViewPaneRect() {
    RECT client{};
    if (IsLiveWindow(OutputChildWindow)) GetClientRect(OutputChildWindow, &client);
    const int top = kLayoutToolbarHeight + ScoreStripHeightPixels();
    // Left is -1, so the width taken from this rectangle is client.right + 1.
    return {-1, top, client.right, client.bottom};
}

void PlaceScoreViewPane() {
    if (!IsLiveWindow(ScoreViewWindow) || !IsLiveWindow(OutputChildWindow)) return;
    const RECT r = ScoreViewPaneRect();
    SetWindowPos(ScoreViewWindow, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetMainScoreScales() {
    const int space = ScoreStaffSpace();
    ScoreWindowMetricsRecord& m = ScoreWindowMetrics;
    m.scoreUnitScale = ScoreUnitScale(space);
    const bool staves = MainPageLayout.staveCount > 0 && MainScore.resolution > 0;
    // Resolution / 254 is the pixels in a tenth of a millimetre, so the divisor is the staff space
    // in pixels. At resolution 300 and space 80 that is about 94.5 pixels and the scale is 25.4,
    // which is 100 times the score units per pixel. Without staves or a resolution the scale is
    // 100.
    m.imageScaleX = m.imageScaleY =
        staves ? kImageScaleUnits / ((MainScore.resolution / kTenthsPerInch) * space) : 100.0;
}

void LayoutScoreWindow(bool show, bool computeOnly) {
    if (!IsLiveWindow(ScoreViewWindow)) return;
    SetMainScoreScales();
    const double s = ScoreWindowMetrics.scoreUnitScale;
    ScoreWindowMetricsRecord& m = ScoreWindowMetrics;
    double zoom = ViewZoomState.scoreZoom;
    // A page 2100 wide at scale 0.3 and zoom 1 is 630 pixels; outside Performance Mode the extent
    // is then 630 + 102 + 2 = 734.
    int w = int(ScorePageWidth254 * s * zoom), h = int(ScorePageHeight254 * s * zoom);
    m.pageWidthPixels = w;
    m.pageHeightPixels = h;
    // Set by the first layout after a reset, even a computeOnly one. A taller page later gets its
    // own height without raising this value.
    if (TallestPageHeight == -1) TallestPageHeight = h;
    int height = std::max(h, int(TallestPageHeight));
    int width = w + kExtentRightMargin;
    bool performance = LayoutInPerformanceMode();
    if (performance) {
        RECT client{};
        GetClientRect(ScoreViewWindow, &client);
        // In Performance Mode the page metrics and the extent height grow by a client area, and
        // the button margin is dropped from the width.
        m.pageWidthPixels += client.right;
        m.pageHeightPixels += client.bottom;
        height += client.bottom;
        width = w;
    }
    height += 1;
    if (computeOnly) return;
    width += 2;
    if (performance) {
        PerformanceExtent = {0, 0, width, height};
    } else {
        // The height is passed negated, matching the -y of LastScorePointer.
        SetViewExtent(ScoreViewWindow, -height, width);
        if (IsLiveWindow(ImageStripWindow)) {
            SetWindowPos(ImageStripWindow, nullptr, -1, kLayoutToolbarHeight, width, ScoreStripHeightPixels(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateIfVisible(ImageStripWindow);
        }
        PlaceScoreViewPane();
    }
    // A hidden score window stays hidden even when show is set.
    if (show && IsWindowVisible(ScoreViewWindow)) {
        if (performance)
            ShowWindow(ScoreViewWindow, SW_SHOWNORMAL);
        else
            ActivateDocumentWindow(ScoreViewWindow);
    }
}

void UpdateScoreWindow(bool force, bool selectPage) {
    const ViewHooks& h = GetViewHooks();
    if (!force && (HookSays(h.viewDragUnderway) || HookSays(h.buttonHeld) || LayoutInPerformanceMode()))
        return;
    uint8_t hadImage = ScorePageHasImage;
    int32_t previousFocusY = StripFocus.y;
    // Taken before HoverBox is reset below, so that the old marks can be compared with the new
    // ones and erased.
    HoverMarks before = CurrentHoverMarks(CurrentRow);
    ScorePageHasImage = 0;
    int stored = -1;
    if (ScorePages.pageCount < 1) {
        ScoreViewEmpty = 1;
    } else {
        ScoreViewEmpty = MainScore.entryCount < 1;
        stored = StoredPageOfScorePage();
        if (stored >= 0) ScorePageHasImage = 1;
    }
    bool inView = PointerInScoreView();
    POINT pointer = inView ? POINT{LastMouseRecord.x, -LastMouseRecord.y} : POINT{-1, -1};
    if (pointer.x != LastScorePointer.x || pointer.y != LastScorePointer.y) {
        InvalidateIfVisible(DetailWindow);
        LastScorePointer = pointer;
    }
    HoverBox = -1;
    bool hasEntries = MainScore.entryCount >= 1;
    // Reloads here if the page has no stored record or its record is already current. A different
    // stored page is left to SelectPage further down.
    if (force && (stored < 0 || stored == CurrentStoredPage)) {
        LoadCurrentPageData(false, false);
        // Reset before the layout, so that the extent takes the height of the page just loaded.
        TallestPageHeight = -1;
        RelayoutScoreView();
        SaveWorkingPageData(false);
        LayoutScoreWindow(true, false);
        // The load can change the entry table, so the earlier answer no longer holds.
        hasEntries = MainScore.entryCount >= 1;
    }
    bool select =
        selectPage || (force && stored >= 0 && stored != CurrentStoredPage && CurrentStoredPage != -1);
    // Without pixel metrics there is no layout to hover over, so the call ends unless a stored
    // page can still be brought in.
    if ((stored < 0 || (!selectPage && !hasEntries)) &&
        (ScoreWindowMetrics.pageWidthPixels == 0 || ScoreWindowMetrics.pageHeightPixels == 0))
        return;
    bool switched = false;
    if (stored >= 0 && stored != CurrentStoredPage && !HookSays(h.scanPreviewOpen)) {
        CloseDocumentWindow(ScannedPageWindow);
        // If the page cannot be selected, the score page is treated as having no image for the
        // rest of the call.
        if (select && !SelectPage(false, stored, false)) ScorePageHasImage = 0;
        switched = true;
    }
    // A forced call with entries ends here: the whole strip is repainted and no hover pass runs.
    if (force && hasEntries) {
        InvalidateIfVisible(ImageStripWindow);
        return;
    }
    HoverFind first{-1, 65536, -1};
    int row = -1;
    if (hasEntries && inView) {
        POINT v = PointerInViewUnits(LastMouseRecord.x, LastMouseRecord.y);
        first = HoverFirstPass(v.x, v.y);
        row = first.row;
    }
    UpdateFloatingWindows(hasEntries);
    if (force) {
        bool same = !switched && row == CurrentRow && hadImage == ScorePageHasImage &&
                    (row != -2 || before.box == HoverBox);
        if (!same) InvalidateIfVisible(ImageStripWindow);
        return;
    }
    if (!ScoreViewActive && inView) {
        if (!hasEntries) return;
        // FocusScoreView may call back into this routine. It sets ScoreViewActive first, so the
        // inner call does not come here again.
        FocusScoreView();
    }
    if (!hasEntries) return;
    if (inView) {
        POINT v = PointerInViewUnits(LastMouseRecord.x, LastMouseRecord.y);
        // Refines the first pass with the pointer in scrolled view pixels as well as view units;
        // its row replaces the earlier one.
        row = HoverSecondPass(LastMouseRecord.x + ScoreViewScroll.x, LastMouseRecord.y + ScoreViewScroll.y,
                              v.x, v.y, first);
    }
    if ((ScorePageHasImage && StripFocus.y != previousFocusY) || switched || row != CurrentRow ||
        hadImage != ScorePageHasImage || (row == -2 && before.box != HoverBox))
        InvalidateIfVisible(ImageStripWindow);
    HoverMarks now = CurrentHoverMarks(row);
    {
        GdiMutexLock lock;
        bool changed = memcmp(&before.rect, &now.rect, sizeof now.rect) != 0 || row != CurrentRow;
        if (changed) {
            // Row -1 leaves the strip and the Detail window where they were, so they do not jump
            // when the pointer is between rows.
            if (ScorePageHasImage && HookSays(h.moveOutputScan) && row != -1 && row != CurrentRow)
                FollowRow(row);
            DrawScoreViewMarks(before, now);
        }
        SetScoreViewCursor();
        if (ScorePageHasImage) DrawStripMarks(before, now);
    }
    // Stored last, because the comparisons above need the previous row.
    CurrentRow = row;
}

void FocusScoreView() {
    HWND focus = GetFocus();
    // Focus in the Detail or rhythm error window is first moved to the score document, then read
    // again because the move may not have happened.
    if (focus && (focus == DetailWindow || focus == RhythmErrorWindow)) {
        ScoreViewPointerLeft();
        if (IsLiveWindow(OutputChildWindow)) SetFocus(OutputChildWindow);
        focus = GetFocus();
    }
    if (HookSays(GetViewHooks().objectDragUnderway) || !focus) return;
    HWND parent = GetParent(focus);
    // Focus is accepted on the document, on a direct child of it or on a child of the score view;
    // elsewhere the view stays inactive.
    if (focus == OutputChildWindow || parent == OutputChildWindow || (parent && parent == ScoreViewWindow)) {
        ViewExtent extent{};
        GetWindowExtent(ScoreViewWindow, &extent);
        ScoreViewActive = 1;
        SetScoreViewCursor();
        UpdateScoreWindow(false, true);
    }
}

void SetScoreViewCursor() {
    if (!PointerInScoreView()) return;
    const ViewHooks& h = GetViewHooks();
    bool entries = MainScore.entryCount >= 1;
    if (HookSays(h.insertMode) && entries) {
        if (HookValue(h.selectionCount, 0) >= 2) {
            SetCursor(OwnCursor(IDCUR_INSERT_VOICE1));
            return;
        }
        int voice = HookValue(h.currentVoice, 0);
        // A voice outside 0 to 3 leaves the cursor as it is.
        if (voice >= 0 && voice < 4) SetCursor(OwnCursor(kVoiceCursors[voice]));
        return;
    }
    if (entries && !OverRowLabel && !HookSays(h.popupMenuOpen) && !ScoreViewEmpty) {
        // A negative HoverBox means the pointer is on no box. The crosshair appears while the
        // image strip is on, the arrow when it is off.
        if (HoverBox < 0) {
            SetCursor(ImageStripSize == kImageStripOff ? Arrow() : OwnCursor(IDCUR_CROSSHAIR));
        } else if (HoverCursor) {
            SetCursor(HoverCursor);
        }
        return;
    }
    SetCursor(Arrow());
}

void ShowWaitingScorePage() {
    // An entry count of 0 makes the update and cursor routines treat the page as empty, so it must
    // be cleared before UpdateScoreWindow.
    MainScore.entryCount = 0;
    ObjectHitBoxCount = 0;
    ScorePageHasImage = 0;
    strcpy(PageImageSpriteName, kWaitingImageSpriteName);
    UpdateScoreWindow(true, false);
    if (!IsLiveWindow(ScoreToolbarWindow)) return;
    if (ScorePages.currentPage == 0) {
        SetPageField(PageNumberFieldWindow, ResourceString(IDS_NO_PAGE_NUMBER).c_str());
        SetPageField(PageCountFieldWindow, ResourceString(IDS_NO_PAGE_COUNT).c_str());
        return;
    }
    wchar_t number[16];
    FormatDecimal(number, ScorePages.currentPage);
    SetPageField(PageNumberFieldWindow, number);
    FormatDecimal(number, ScorePages.pageCount);
    SetPageField(PageCountFieldWindow, number);
}

void StartScorePageSwitch() {
    ShowWaitingScorePage();
    // One callback serves a whole run of steps. If adding it fails the flag stays 0 and the next
    // step tries again.
    if (!ScorePageSwitchPending && IsLiveWindow(ScoreViewWindow)) {
        gSwitchWindow = ScoreViewWindow;
        gSwitchOwner = TimerCallbackTable.ownerKey;
        ScorePageSwitchPending = AddTimerCallback(gSwitchWindow, DeferredScorePageSwitch) != 0;
    }
    // Each step restarts the pause, so pages passed over quickly are not loaded.
    ScorePageStepTime = gClock();
}

void DeferredScorePageSwitch(int) {
    int32_t now = gClock();
    // The pause must be exceeded: after a step at 100 the callback still waits at 107 and loads at
    // 108.
    if (now - ScorePageStepTime <= kScorePageStepPause) return;
    CloseDocumentWindow(ScannedPageWindow);
    UpdatePageCounter();
    FindPrevailingTimeSignature();
    RefreshScoreView();
    // Forgets the old page's height and row, so the next layout and hover start from the new page.
    TallestPageHeight = -1;
    CurrentRow = -1;
    ScorePageSwitchPending = 0;
    // Removed with the window and owner saved at registration. The flag is already clear, so a
    // later step can register the callback again.
    RemoveTimerCallback(gSwitchWindow, gSwitchOwner, DeferredScorePageSwitch);
    ShowReadingErrorsNotice();
}

int32_t ViewClockHundredths() { return gClock(); }
// A null clock restores the process clock.
void SetViewClockForTesting(int32_t (*clock)()) { gClock = clock ? clock : ProcessHundredths; }
