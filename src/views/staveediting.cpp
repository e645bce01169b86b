// staveediting.cpp: see staveediting.h. The clamps and the system test are in
// stavesystems.cpp.
#include "views/staveediting.h"

#include <algorithm>
#include <cmath>

#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "reading/pipeline/stavefit.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/scanpreview.h"
#include "views/stavecommands.h"
#include "views/stavegeometry.h"
#include "views/stavemarkings.h"
#include "views/stavepage.h"
#include "views/staveundo.h"
#include "resources/resourceids.h"

int SelectedStave = -1;
int PageViewHoverHandle = kNoHandle;
int StaveDragMode = -1;

namespace {

const int kHandleTolerance = 9;  // screen pixels around a handle
const int kThinStavePixels = 4;  // a thinner stave is hit as 8 pixels high
const int kEdgeScrollZone = 2;   // pointer this near a client edge scrolls
const int kEdgeScrollStep = 32;

StaveEditHooks gStaveEditHooks;

// The drag: press point in image pixels, the last pointer in client pixels,
// and the dragged stave as it was when the drag started; the geometry is
// always the copy plus the whole pointer offset, so nothing drifts.
struct StaveDragState {
    POINT press{};
    POINT last{};
    PageStaveRecord copy;
} gDrag;

bool CtrlHeld() { return GetKeyState(VK_CONTROL) < 0; }

void SetCursorShape(LPCTSTR id) { SetCursor(LoadCursor(nullptr, id)); }

void RefuseAnotherStave() {
    ShowStaveStatus(ResourceString(IDS_MAX_STAVES_REACHED).c_str());
    StaveEditBeep();
}

bool UnderPoint(int i, POINT p, double z) {
    const PageStaveRecord& s = PageViewLayout.staves[i];
    return p.x >= s.left && p.x <= s.right && PointOnStave(p.x, p.y, i, z);
}

void Select(int i) {
    int previous = SelectedStave;
    SelectedStave = i;
    InvalidateStave(previous);
    InvalidateStave(i);
}

void InstallDrag(int mode, POINT press) {
    SaveStaveUndoSnapshot();
    StaveDragMode = mode;
    gDrag.press = press;
    gDrag.last = PageViewPointer();
    if (mode != kNewStaveDrag) gDrag.copy = PageViewLayout.staves[SelectedStave];
    if (gStaveEditHooks.setDragHandlers) gStaveEditHooks.setDragHandlers(StaveDragMove, EndStaveDrag);
}

void MoveSystems(int from, int delta) {
    for (int k = from; k < PageViewStaveCount(); k++)
        PageViewLayout.staves[k].system = int16_t(PageViewLayout.staves[k].system + delta);
}

// Alt+click on the stave next to the selected one joins their systems, or
// splits them when they already share one.
void JoinOrSplit(int clicked) {
    if (SelectedStave < 0 || std::abs(clicked - SelectedStave) != 1) return StaveEditBeep();
    SaveStaveUndoSnapshot();
    int later = std::max(clicked, SelectedStave);
    bool same = PageViewLayout.staves[clicked].system == PageViewLayout.staves[SelectedStave].system;
    MoveSystems(later, same ? 1 : -1);
    InvalidateGap(later - 1);
    SavePageData();
    StaveUndoStateSaved = 0;
}

void DuplicateSelected(POINT p) {
    SaveStaveUndoSnapshot();
    const int count = PageViewStaveCount();
    PageStaveRecord copy = PageViewLayout.staves[SelectedStave];
    const uint8_t needsAdjustment = PageViewLayout.profiles[SelectedStave].profileIrregular;
    int at = count;
    for (int i = 0; i < count && at == count; i++)
        if (PageViewLayout.staves[i].top > p.y) at = i;
    OpenStaveSlot(at);
    const int following = at + 1 < PageViewStaveCount() ? at + 1 : at - 1;
    copy.system = following >= 0 ? PageViewLayout.staves[following].system : 0;
    copy.storedSpacing = 0;
    int dy = p.y - (copy.top + copy.bottom) / 2;
    copy.top = int16_t(copy.top + dy);
    copy.bottom = int16_t(copy.bottom + dy);
    copy.curveMidY = int16_t(copy.curveMidY + dy);
    copy.curveRightY = int16_t(copy.curveRightY + dy);
    PageViewLayout.staves[at] = copy;
    PageViewLayout.profiles[at].profileValid = 0;
    PageViewLayout.profiles[at].profileIrregular = needsAdjustment;
    FitPageViewStave(at, CtrlHeld());
    InvalidateGap(at - 1);
    InvalidateGap(at);
    UpdateStaveSystems(at);
    SavePageData();
    StaveUndoStateSaved = 0;
    Select(at);
}

void ClickOnEmptySpace(const PaneMouseEvent& event, POINT p) {
    const int count = PageViewStaveCount();
    if (event.flags == kPaneEventAltClick) {
        if (count >= kMaxPageStaves) return RefuseAnotherStave();
        if (SelectedStave < 0) return StaveEditBeep();
        return DuplicateSelected(p);
    }
    if (event.flags == kPaneEventDoubleClick && CtrlHeld()) {
        SaveStaveUndoSnapshot();
        LocateStavesOnPage();
        StaveUndoStateSaved = 0;
        if (IsLiveWindow(ScannedPageWindow)) InvalidateRect(ScannedPageWindow, nullptr, FALSE);
        return;
    }
    Select(-1);
    if (event.flags != kPaneEventDragStart) return;
    if (count >= kMaxPageStaves) return RefuseAnotherStave();
    InstallDrag(kNewStaveDrag, p);
}

// The walk over the staves; true when a stave took the click.
bool ClickOnStaves(const PaneMouseEvent& event, POINT p, double z) {
    bool hit = false;
    const int selectedAtPress = SelectedStave;
    for (int i = 0; i < PageViewStaveCount(); i++) {
        if (i == selectedAtPress) {
            int handle = SelectedStaveHandleAt(p.x, p.y, z);
            if (handle == kNoHandle) continue;
            bool drag = event.flags == kPaneEventDragStart ||
                        (handle == kBodyHandle && event.flags == kPaneEventAltDragStart);
            if (drag && SelectedStave == i) InstallDrag(handle, p);
            return true;
        }
        if (!UnderPoint(i, p, z)) continue;
        if (event.flags == kPaneEventAltClick) JoinOrSplit(i);
        Select(i);
        hit = true;
    }
    return hit;
}

// A drawn stave spans the press point and the pointer, whichever way the
// pointer went. (Adding the pointer's offset to the stave as first drawn
// would count the first move twice.)
void SpanPressAndPointer(PageStaveRecord& s, POINT p) {
    s.left = int16_t(std::min(p.x, gDrag.press.x));
    s.right = int16_t(std::max(p.x, gDrag.press.x));
    s.top = s.curveMidY = s.curveRightY = int16_t(std::min(p.y, gDrag.press.y));
    s.bottom = int16_t(std::max(p.y, gDrag.press.y));
    s.curveMidX = int16_t((s.left + s.right) / 2);
}

// A new stave spanning the press point and the pointer, inserted in top-to-
// bottom order; it becomes the selection and the drag's copy.
bool InsertDrawnStave(POINT p) {
    if (PageViewStaveCount() >= kMaxPageStaves) {
        FinishStaveDrag(true);
        RefuseAnotherStave();
        return false;
    }
    PageStaveRecord s;
    SpanPressAndPointer(s, p);
    s.lineCount = 1;
    s.lineThickness = 1;
    s.slope = 0;
    s.kind = kStaveNormal;
    s.storedSpacing = 0;
    s.gapStartX = s.gapEndX = -1;
    const int count = PageViewStaveCount();
    int at = count;
    for (int i = 0; i < count && at == count; i++)
        if (PageViewLayout.staves[i].top > s.top) at = i;
    s.system = count == 0 ? 0 : PageViewLayout.staves[at < count ? at : count - 1].system;
    OpenStaveSlot(at);
    PageViewLayout.staves[at] = s;
    PageViewLayout.profiles[at].profileValid = PageViewLayout.profiles[at].profileIrregular = 0;
    SelectedStave = at;
    gDrag.copy = s;
    StaveDragMode = kSizingNewStave;
    return true;
}

void ApplyDragOffset(PageStaveRecord& s, int dx, int dy) {
    const PageStaveRecord& c = gDrag.copy;
    s.left = c.left, s.right = c.right, s.curveMidX = c.curveMidX;
    s.top = c.top, s.bottom = c.bottom, s.curveMidY = c.curveMidY, s.curveRightY = c.curveRightY;
    s.storedSpacing = c.storedSpacing;
    auto add = [](int16_t& v, int d) { v = int16_t(v + d); };
    switch (StaveDragMode) {
    case kBodyHandle:
        add(s.left, dx), add(s.right, dx), add(s.curveMidX, dx);
        add(s.top, dy), add(s.bottom, dy), add(s.curveMidY, dy), add(s.curveRightY, dy);
        break;
    case kLeftEnd: add(s.left, dx), add(s.top, dy), add(s.bottom, dy); break;
    case kRightEnd: add(s.right, dx), add(s.curveRightY, dy); break;
    case kCurvePoint: add(s.curveMidX, dx), add(s.curveMidY, dy); break;
    case kHeightHandle: add(s.bottom, dy); break;
    }
}

}  // namespace

bool AutoScrollPageView(POINT& client) {
    if (!IsLiveWindow(ScannedPageWindow)) return false;
    RECT area{};
    GetClientRect(ScannedPageWindow, &area);
    int dx = 0, dy = 0;
    if (client.y <= area.top + kEdgeScrollZone)
        dy = -kEdgeScrollStep, client.y = area.top + kEdgeScrollZone;
    else if (client.y >= area.bottom - kEdgeScrollZone)
        dy = kEdgeScrollStep, client.y = area.bottom - kEdgeScrollZone - 1;
    if (client.x <= area.left + kEdgeScrollZone)
        dx = -kEdgeScrollStep, client.x = area.left + kEdgeScrollZone;
    else if (client.x >= area.right - kEdgeScrollZone)
        dx = kEdgeScrollStep, client.x = area.right - kEdgeScrollZone - 1;
    if (!dx && !dy) return false;
    int oldX = PageViewScroll.x, oldY = PageViewScroll.y;
    PageViewScroll.x += dx;
    PageViewScroll.y += dy;
    UpdateViewScrollBars(ScannedPageWindow);
    POINT screen = client;
    ClientToScreen(ScannedPageWindow, &screen);
    SetCursorPos(screen.x, screen.y);
    if (oldX == PageViewScroll.x && oldY == PageViewScroll.y) return false;
    InvalidateRect(ScannedPageWindow, nullptr, FALSE);
    return true;
}

void SetStaveEditHooks(const StaveEditHooks& hooks) { gStaveEditHooks = hooks; }
const StaveEditHooks& GetStaveEditHooks() { return gStaveEditHooks; }

void StaveEditBeep() {
    if (gStaveEditHooks.beep)
        gStaveEditHooks.beep();
    else
        MessageBeep(UINT(-1));
}

void ShowStaveStatus(const wchar_t* text) {
    if (gStaveEditHooks.showStatusText) gStaveEditHooks.showStatusText(text);
}

bool PointOnStave(int x, int y, int i, double z) {
    if (i < 0 || i >= PageViewStaveCount()) return false;
    const PageStaveRecord& s = PageViewLayout.staves[i];
    double top = StaveLineY(PageViewLayout, i, 0, x), bottom = top + (s.bottom - s.top);
    if ((s.bottom - s.top) * z < kThinStavePixels) {
        double middle = (top + bottom) / 2;
        top = middle - kThinStavePixels / z;
        bottom = middle + kThinStavePixels / z;
    }
    return top - 1 / z <= y && y <= bottom - 1 / z;
}

int SelectedStaveHandleAt(int xi, int yi, double z) {
    if (SelectedStave < 0 || SelectedStave >= PageViewStaveCount()) return kNoHandle;
    const int i = SelectedStave;
    const PageStaveRecord& s = PageViewLayout.staves[i];
    const double x = xi, y = yi, t9 = kHandleTolerance / z, t1 = 1 / z;
    const double height = s.bottom - s.top;
    double m = (s.top + s.bottom) / 2.0;
    if (x >= s.left - t9 - 2 * t1 + 0.5 && x <= s.left - 2 * t1 + 0.5 && y >= m - t9 / 2 - t1 / 2 + 0.5 &&
        y <= m + t9 / 2)
        return kLeftEnd;
    double r = s.curveRightY + height / 2;
    if (x >= s.right && x <= s.right + t9 && y >= r - t9 / 2 - t1 / 2 + 0.5 && y <= r + t9 / 2)
        return kRightEnd;
    double Y = StaveLineY(PageViewLayout, i, 0, s.curveMidX);
    if (x >= s.curveMidX - t9 / 2 - t1 + 0.5 && x <= s.curveMidX + t9 / 2 - t1 + 0.5 &&
        y > Y - t9 - t1 + 0.5 && y <= Y - t1 + 0.5)
        return kCurvePoint;
    int c = (s.left + s.right + 1) / 2;
    double B = StaveLineY(PageViewLayout, i, 0, c) + height;
    if (std::abs(x - c) <= t9 / 2 && y > B && y <= B + t9) return kHeightHandle;
    if (x >= s.left && x <= s.right && PointOnStave(xi, yi, i, z)) return kBodyHandle;
    return kNoHandle;
}

void PageViewCursorCallback(int) {
    if (StaveDragMode >= 0 || PreviewDragActive) return;
    POINT p = ClientToImage(PageViewPointer());
    if (PreviewScanOnShow) return UpdatePreviewCursor(p);
    if (CurrentStoredPage < 0) return;
    PageViewStavePage();  // the line positions below come from the shown image
    const double z = PageViewScale();
    int handle = kNoHandle;
    LPCTSTR shape = IDC_ARROW;
    for (int i = 0; i < PageViewStaveCount(); i++) {
        if (i == SelectedStave) {
            int h = SelectedStaveHandleAt(p.x, p.y, z);
            if (h == kNoHandle) continue;
            handle = h;
            shape = h == kHeightHandle ? IDC_SIZENS : h == kBodyHandle ? IDC_ARROW : IDC_SIZEALL;
        } else if (UnderPoint(i, p, z)) {
            handle = kNoHandle;
            shape = IDC_ARROW;
        }
    }
    if (handle == PageViewHoverHandle) return;
    PageViewHoverHandle = handle;
    SetCursorShape(shape);
}

void PageViewClick(const PaneMouseEvent& event) {
    POINT p = ClientToImage({event.x, -event.y});
    if (StaveDragMode >= 0 || PreviewDragActive) return;
    if (PageViewPageBeingRead()) {
        MessageBoxById(IDS_PAGE_BEING_READ_NO_EDIT);
        return;
    }
    if (PageViewStavesLocked()) return;
    PageViewStavePage();  // the line positions below come from the shown image
    {
        GdiMutexLock lock;
        if (PreviewScanOnShow) {
            PreviewPress(event, p);
        } else if (!ClickOnStaves(event, p, PageViewScale())) {
            ClickOnEmptySpace(event, p);
        }
    }
    if ((event.flags & kPaneEventRightClick) && gStaveEditHooks.openEditMenu) {
        SetCursorShape(IDC_ARROW);
        POINT screen{event.x, -event.y};
        if (IsLiveWindow(ScannedPageWindow)) ClientToScreen(ScannedPageWindow, &screen);
        gStaveEditHooks.openEditMenu(screen);
    }
}

void StaveDragMove() {
    if (StaveDragMode < 0) return;
    SetCursorShape(StaveDragMode == kBodyHandle     ? IDC_ARROW
                   : StaveDragMode == kHeightHandle ? IDC_SIZENS
                                                    : IDC_SIZEALL);
    POINT client = PageViewPointer();
    bool scrolled = AutoScrollPageView(client);
    if (!scrolled && client.x == gDrag.last.x && client.y == gDrag.last.y) return;
    gDrag.last = client;
    POINT p = ClientToImage(client);
    if (StaveDragMode == kNewStaveDrag && !InsertDrawnStave(p)) return;
    const int i = SelectedStave;
    if (i < 0 || i >= PageViewStaveCount()) return;
    PageStaveRecord& s = PageViewLayout.staves[i];
    InvalidateStave(i);  // where it was
    InvalidateGap(i - 1);
    InvalidateGap(i);
    if (StaveDragMode == kSizingNewStave)
        SpanPressAndPointer(s, p);
    else
        ApplyDragOffset(s, p.x - gDrag.press.x, p.y - gDrag.press.y);
    ClampSelectedStave();
    PageViewLayout.profiles[i].profileValid = 0;
    FitPageViewStave(i, StaveDragMode != kSizingNewStave && CtrlHeld());
    InvalidateGap(i - 1);
    InvalidateGap(i);
    if (StaveDragMode != kRightEnd && StaveDragMode != kCurvePoint) {
        UpdateStaveSystems(i);
        s.gapStartX = s.gapEndX = -1;
    }
    InvalidateStave(i);
    if (IsLiveWindow(ScannedPageWindow)) UpdateWindow(ScannedPageWindow);
}

void FinishStaveDrag(bool save) {
    StaveDragMode = -1;
    PageViewHoverHandle = kNoHandle;
    StaveUndoStateSaved = 0;
    SetCursorShape(IDC_ARROW);
    if (save) SavePageData();
    InvalidateStave(SelectedStave);
    if (IsLiveWindow(ScannedPageWindow)) UpdateWindow(ScannedPageWindow);
}

void EndStaveDrag() { FinishStaveDrag(true); }

void OpenStaveSlot(int from) {
    const int count = PageViewStaveCount();
    if (count >= kMaxPageStaves || from < 0 || from > count) return;
    for (int k = count; k > from; k--) {
        PageViewLayout.staves[k] = PageViewLayout.staves[k - 1];
        PageViewLayout.profiles[k] = PageViewLayout.profiles[k - 1];
    }
    PageViewLayout.staveCount = count + 1;
}

void CloseStaveSlot(int from) {
    const int count = PageViewStaveCount();
    if (from < 0 || from >= count) return;
    for (int k = from; k + 1 < count; k++) {
        PageViewLayout.staves[k] = PageViewLayout.staves[k + 1];
        PageViewLayout.profiles[k] = PageViewLayout.profiles[k + 1];
    }
    PageViewLayout.staveCount = count - 1;
}

void FitPageViewStave(int i, bool keepLines) {
    if (i < 0 || i >= PageViewStaveCount()) return;
    PageStaveRecord& s = PageViewLayout.staves[i];
    FitStaveToImage(s.left, s.right, s.top, s.bottom, s.curveMidX, s.curveMidY, s.curveRightY, s.lineCount,
                    s.lineThickness, s.slope, s.kind, i, !keepLines, PageViewStavePage());
}
