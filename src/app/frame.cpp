// frame.cpp: the main frame's window procedure and its handlers.
#include "app/frame.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "app/appstate.h"
#include "app/privatemessages.h"
#include "app/rescoredialog.h"
#include "building/pagemerge.h"
#include "app/stubs/handwriting.h"
#include "pages/currentpages.h"
#include "reading/pipeline/pagelevel.h"
#include "reading/pipeline/pagepreparation.h"
#include "reading/pipeline/pagereadingthread.h"
#include "score/scorefile.h"
#include "app/documentwindows.h"
#include "app/filedialogs.h"
#include "app/framecommands.h"
#include "app/menuhandlers.h"
#include "app/panewindows.h"
#include "app/stubs/reading.h"
#include "render/drawingresources.h"
#include "app/stubs/scanning.h"
#include "scan/scanlog.h"
#include "scan/scannedimage.h"
#include "views/panepainting.h"
#include "views/readingqueue.h"
#include "app/windowclasses.h"
#include "foundation/dialogs.h"
#include "views/pagelist.h"
#include "views/toolbar.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"

// Creates the main frame's children, lays them out and routes the frame's messages.
// MainFrameWndProc offers each message to OnPrivateMessage first; what that does not finish goes
// to a switch whose cases either return a result or break to DefFrameProcW. The handlers share
// state through process-wide window slots, PageListPaneWidth and ScansSectionHeight, from which
// OnSize places the children again at every size change. Creation depends on order: the status bar
// must exist before the frame is measured, and the page list before its scroll bars. Closing and
// the end of the session pass the same guard.
WINDOWPLACEMENT MainWindowPlacement = {};
HWND ToolbarTooltipWindow = nullptr;

namespace {

const int kMdiClientId = 1;
const int kToolbarId = 1;
const int kStatusBarId = 2;
const int kSplitMargin = 128;            // pixels kept for each section of the page list
const int kLargestCollapsingWidth = 63;  // narrower page lists collapse

// Off-screen until the page list lays them out.
const int kScrollBarParkX = -200, kScrollBarParkY = 10, kScrollBarWidth = 20, kScrollBarHeight = 200;

// Used by creation and resizing alike, so that both place the children by the same arithmetic.
struct FrameLayout {
    RECT client;
    int paneHeight;  // between the toolbar and the status bar
};

int StatusBarHeight() {
    // Stays all zero when there is no live status bar, which makes the height 0 and gives its room
    // to the panes.
    RECT box{};
    if (IsLiveWindow(StatusBarWindow)) GetWindowRect(StatusBarWindow, &box);
    return box.bottom - box.top;
}

FrameLayout MeasureFrame(HWND frame) {
    FrameLayout layout;
    GetClientRect(frame, &layout.client);
    // A very low frame would give a negative height: with 40 pixels of client area and a 22 pixel
    // status bar, 40 - 24 - 22 is -6, which becomes 0.
    layout.paneHeight = std::max(0, int(layout.client.bottom) - kToolbarHeight - StatusBarHeight());
    return layout;
}

// The frame's one line of status text along its bottom edge: what page
// reading and stave location report, and the toolbars' help texts. It sizes
// itself to the frame's width whenever it is told the frame changed size.
void CreateStatusBar(HWND frame) {
    StatusBarWindow =
        CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, frame,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)), AppInstance, nullptr);
}

void AddMainToolbarItems() {
    // The strip is given the tooltip window, so CreateToolbar must have created that window before
    // calling this.
    ToolbarStrip* strip = CreateToolbarStrip(ToolbarWindow, ToolbarTooltipWindow, true);
    AddToolbarButton(strip, 4, 26, 1, kPushButton, 2);
    AddToolbarButton(strip, 0, 8, 2, kToggleButton, 2);
    AddToolbarButton(strip, 0, 27, 36, kPushButton, 1);
    AddToolbarButton(strip, 0, 27, 41, kPushButton, 1);
    AddToolbarButton(strip, 0, 22, 0, kPushButton, 1);
    AddToolbarLabel(strip, 2, 0, L"");
    AddToolbarButton(strip, 2, 22, 5, kPushButton, 1);
    AddToolbarButton(strip, 0, 22, 6, kPushButton, 1);
    AddToolbarLabel(strip, 2, 0, L"");
    AddToolbarButton(strip, 2, 22, 7, kPushButton, 1);
}

void CreateToolbar(HWND frame, const RECT& client) {
    ToolbarWindow = CreateWindowExW(
        0, L"OwnToolbar", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, client.right, kToolbarHeight,
        frame, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kToolbarId)), AppInstance, nullptr);
    // As a popup the tooltip is not clipped to the toolbar. Windows makes the toolbar's top-level
    // window, the frame, its owner and destroys it along with the frame.
    ToolbarTooltipWindow = CreateWindowExW(
        0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, ToolbarWindow, nullptr, AppInstance, nullptr);
    if (ToolbarTooltipWindow) {
        SetWindowPos(ToolbarTooltipWindow, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendMessageW(ToolbarTooltipWindow, TTM_ACTIVATE, TRUE, 0);
    }
    AddMainToolbarItems();
}

LRESULT OnCreate(HWND frame) {
    // Must come before MeasureFrame, which subtracts the bar's height; otherwise the panes would
    // be created reaching down behind it.
    CreateStatusBar(frame);
    FrameLayout layout = MeasureFrame(frame);
    // Windows numbers the document windows' menu items upwards from IDM_FIRST_MDI_CHILD and lists
    // them in this popup. Commands with those ids have to reach DefFrameProcW, which does the
    // switching.
    CLIENTCREATESTRUCT ccs = {FrameMenus.windowPopups[kEmptyFrameMenuIndex], IDM_FIRST_MDI_CHILD};
    MdiClientWindow = CreateWindowExW(
        WS_EX_CLIENTEDGE, L"MDICLIENT", nullptr,
        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_HSCROLL | WS_VSCROLL | MDIS_ALLCHILDSTYLES,
        PageListPaneWidth, kToolbarHeight, layout.client.right - PageListPaneWidth, layout.paneHeight, frame,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMdiClientId)), AppInstance, &ccs);
    PageListWindow =
        CreateWindowExW(0, L"ViewPages", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, kToolbarHeight,
                        PageListPaneWidth, layout.paneHeight, frame, nullptr, AppInstance, nullptr);
    // Half the height always satisfies ClampPageListSplit, whose lower limit is never above the
    // half and whose upper limit is never below it.
    ScansSectionHeight = layout.paneHeight / 2;
    // Both bars must exist before LayoutPageListPane runs. Their handles are not kept here; they
    // are reachable only as children of the page list.
    for (int i = 0; i < 2; i++)
        CreateWindowExW(0, L"SCROLLBAR", L"", WS_CHILD | WS_VISIBLE | SBS_VERT, kScrollBarParkX,
                        kScrollBarParkY, kScrollBarWidth, kScrollBarHeight, PageListWindow, nullptr,
                        AppInstance, nullptr);
    LayoutPageListPane();
    CreateToolbar(frame, layout.client);

    StoreClientAreaSize();
    // Until a document opens, the slots hold markers from AbsentSlot instead of windows, which is
    // why WM_SIZE and WM_MOVE ask IsLiveWindow before placing the floating windows.
    ScoreViewWindow = OutputChildWindow = AbsentSlot(1);
    ScannedPageWindow = ScannedChildWindow = AbsentSlot(2);
    HandwritingWindow = HandwritingChildWindow = AbsentSlot(4);
    return 0;
}

LRESULT OnSize(HWND frame, WPARAM wParam, LPARAM lParam) {
    StoreClientAreaSize();
    // Passed on before measuring, because the status bar resizes itself on this message and
    // MeasureFrame reads its height.
    if (IsLiveWindow(StatusBarWindow)) SendMessageW(StatusBarWindow, WM_SIZE, wParam, lParam);
    FrameLayout layout = MeasureFrame(frame);
    MoveWindow(MdiClientWindow, PageListPaneWidth, kToolbarHeight, layout.client.right - PageListPaneWidth,
               layout.paneHeight, TRUE);
    MoveWindow(PageListWindow, 0, kToolbarHeight, PageListPaneWidth, layout.paneHeight, TRUE);
    MoveWindow(ToolbarWindow, 0, 0, layout.client.right, kToolbarHeight, TRUE);
    if (IsLiveWindow(ScoreViewWindow)) PlaceFloatingWindows();

    RECT pane = {};
    GetClientRect(PageListWindow, &pane);
    // A smaller frame can leave the stored split out of range: in a pane 400 high the limits are
    // 128 and 272, so a split of 350 becomes 272.
    int split = ClampPageListSplit(ScansSectionHeight, pane.bottom);
    int width = CollapsePageListWidth(PageListPaneWidth);
    if (split != ScansSectionHeight) {
        ScansSectionHeight = split;
        InvalidateIfVisible(PageListWindow);
    }
    if (width != PageListPaneWidth) {
        PageListPaneWidth = width;
        InvalidateIfVisible(PageListWindow);
        // A new page list width shifts the border to everything on its right, so those windows are
        // repainted too.
        for (HWND w : {MdiClientWindow, ScoreToolbarWindow, KeypadWindow, ScoreViewWindow, ScannedPageWindow,
                       ImageStripWindow})
            InvalidateIfVisible(w);
    }
    return 0;
}

// WM_CLOSE and WM_QUERYENDSESSION: false when the frame must stay.
bool MayClose() {
    // Tested before the score: while pages are being read the close is refused outright and
    // CloseScore never gets to act.
    if (ReadingBusy.load()) {
        MessageBoxById(IDS_READING_REFUSAL);
        return false;
    }
    // A saved score skips CloseScore; for an unsaved one, false from CloseScore keeps the frame
    // open.
    if (!ScoreSaved && !CloseScore(0, false, true)) return false;
    return true;
}

LRESULT OnClose(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    // Zero serves both messages: it vetoes the end of the session, and for WM_CLOSE it keeps
    // DefFrameProcW from destroying the frame.
    if (!MayClose()) return 0;
    MainWindowPlacement = {};
    // GetWindowPlacement requires the length to be set beforehand, and the frame must still exist
    // when it is asked.
    MainWindowPlacement.length = sizeof MainWindowPlacement;
    GetWindowPlacement(frame, &MainWindowPlacement);
    DragAcceptFiles(frame, FALSE);
    // The slot is emptied before DefFrameProcW destroys the frame, so code running meanwhile finds
    // no MDI client; the local copy still lets DefFrameProcW have the handle.
    HWND client = MdiClientWindow;
    MdiClientWindow = nullptr;
    if (message == WM_QUERYENDSESSION) return 1;
    return DefFrameProcW(frame, client, message, wParam, lParam);
}

// Handles print at full width: a 64-bit handle does not fit %d.
void OnTransferDone(HWND frame, WPARAM wParam, LPARAM lParam) {
    WriteScanLog(7, "Event_Dispatcher", "PM_XFERDONE received (wparam = %#llx, lparam = %#llx) - Finish scan",
                 static_cast<unsigned long long>(wParam), static_cast<unsigned long long>(lParam));
    // lParam is read as a pointer, so the sender must keep the image information valid until this
    // message has been handled.
    ScanFinished(frame, reinterpret_cast<HGLOBAL>(wParam), reinterpret_cast<const TwainImageInfo*>(lParam));
    WriteScanLog(7, "Event_Dispatcher", "Exiting");
}

void OnClosedAcquisition(WPARAM wParam, LPARAM lParam) {
    WriteScanLog(7, "Event_Dispatcher", "PM_CLOSEDACQ received (wparam = %#llx, lparam = %#llx)",
                 static_cast<unsigned long long>(wParam), static_cast<unsigned long long>(lParam));
    // The preview window and the rotate commands are dealt with only if a preview was open; the
    // scan commands are enabled either way.
    if (ScanPreviewOpen) {
        CloseDocumentWindow(ScannedPageWindow);
        ScanPreviewOpen = false;
        EnableRotateCommands(false);
    }
    EnableScanCommands();
    WriteScanLog(7, "Event_Dispatcher", "Exiting");
}

// The private messages; false for any other message.
bool OnPrivateMessage(HWND frame, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // True means that result is the window procedure's final answer. False after a handled case
    // lets the message go on to the frame's switch and from there to DefFrameProcW.
    switch (message) {
    case PM_XFERDONE: OnTransferDone(frame, wParam, lParam); return false;
    case PM_CLOSEDACQ: OnClosedAcquisition(wParam, lParam); return false;
    case PM_READINGDONE:
        FinishPageReading();
        *result = 1;
        return true;
    case PM_READNEXTPAGE: ReadNextMarkedPage(); return false;
    case PM_PAGEREAD:
        // A read page's notes stand as the reading wrote them: the score view
        // puts them in order before it next paints.
        MergeReadPage();
        TidyNotesPending = 1;
        return false;
    case PM_ENGINEFAILURE:
        MessageBoxById(IDS_UNSTABLE);
        *result = 1;
        return true;
    case PM_QHWFINISHED:
        QHWInteractive_QHWFinished(false);
        *result = 1;
        return true;
    }
    return false;
}

void OnTimer(HWND frame, UINT_PTR id) {
    if (id != kReadNextPageTimerId) return;
    // Windows timers repeat until killed, so this one is stopped before the read to make it fire
    // once.
    KillTimer(frame, id);
    ReadNextMarkedPage();
}

void RecordLastMouse(HWND frame, LPARAM position, int keys) {
    LastMouseRecord = {GET_X_LPARAM(position), GET_Y_LPARAM(position), frame, keys};
}

}  // namespace

int ClampPageListSplit(int split, int paneHeight) {
    // Near the limits, a pane 600 high allows 128 to 472. In one only 200 high the half, 100, is
    // both limits, so every split becomes 100 and the two sections stay equal.
    int half = paneHeight / 2;
    int low = half < kSplitMargin ? half : kSplitMargin;
    int high = paneHeight - kSplitMargin > half ? paneHeight - kSplitMargin : half;
    if (split < low) return low;
    if (split > high) return high;
    return split;
}

int CollapsePageListWidth(int width) {
    // A width already collapsed to 4 passes through unchanged, so repeated size messages settle; 5
    // and 63 both give 4, and 64 stays.
    return width > kCollapsedPageListWidth && width <= kLargestCollapsingWidth ? kCollapsedPageListWidth
                                                                               : width;
}

LRESULT CALLBACK MainFrameWndProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    // The frame's state is the process-wide window slots; the handle is bound
    // first so that the children created during WM_CREATE can find it.
    if (message == WM_NCCREATE) MainFrameWindow = frame;
    LRESULT result = 0;
    if (OnPrivateMessage(frame, message, wParam, lParam, &result)) return result;
    switch (message) {
    case WM_CREATE: return OnCreate(frame);
    case WM_SIZE:
        return OnSize(frame, wParam,
                      lParam);  // not DefFrameProc: it would fill the frame with the MDI client
    case WM_MOVE:
        if (IsLiveWindow(ScoreViewWindow)) PlaceFloatingWindows();
        break;
    case WM_CLOSE:
    case WM_QUERYENDSESSION: return OnClose(frame, message, wParam, lParam);
    case WM_DESTROY:
        // Windows destroys the children after the parent's WM_DESTROY, so the slot is emptied
        // before its handle goes stale.
        StatusBarWindow = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_TIMER: OnTimer(frame, wParam); break;
    case WM_DISPLAYCHANGE:
        // The program's cursors are shared resource cursors: the drawing
        // tables load them again rather than destroy them.
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)));
        CreateTypefaceMetrics();
        break;
    case WM_INITMENUPOPUP: UpdateMenuStates(reinterpret_cast<HMENU>(wParam)); break;
    case WM_DRAWITEM:
        // 1 tells Windows the item has been dealt with; items that are not symbol menu items fall
        // through to the default handling.
        if (DrawSymbolMenuItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam))) return 1;
        break;
    case WM_MEASUREITEM:
        if (MeasureSymbolMenuItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) return 1;
        break;
    case WM_DROPFILES:
        if (AcceptDroppedFiles(reinterpret_cast<HDROP>(wParam))) return 0;
        break;
    case WM_MOUSEMOVE:
        RecordLastMouse(frame, lParam, int(wParam));
        TrackPaneHover(frame);
        break;
    case WM_NCMOUSEMOVE:
        // For a non-client move wParam is a hit-test code, not the key state, so 0 is recorded for
        // the keys. The position is in screen coordinates here, but in client coordinates for
        // WM_MOUSEMOVE.
        RecordLastMouse(frame, lParam, 0);
        EndPaneHover();
        break;
    case WM_QUERYNEWPALETTE: return RealizeWindowPalette(frame, AppPalette, true);
    case WM_PALETTECHANGED:
        // When the frame itself caused the change it must not realize its palette again, or the
        // message would set itself off without end.
        if (reinterpret_cast<HWND>(wParam) != frame) return RealizeWindowPalette(frame, AppPalette, true);
        break;
    case WM_COMMAND:
        // Most commands return false even after they have run, so DefFrameProcW sees them as well;
        // it needs the document windows' menu ids.
        if (RunFrameCommand(frame, LOWORD(wParam), lParam)) return 0;
        break;
    }
    return DefFrameProcW(frame, MdiClientWindow, message, wParam, lParam);
}
