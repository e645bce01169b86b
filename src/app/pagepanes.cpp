// pagepanes.cpp: see pagepanes.h.
#include "app/pagepanes.h"

#include "app/scoreplayback.h"
#include "app/keyrouting.h"
#include "app/documentwindows.h"
#include "app/dragtrack.h"
#include "app/generalsettings.h"
#include "app/panerouting.h"
#include "app/stubs/commands.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/reading.h"
#include "views/readingqueue.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/pagelist.h"
#include "views/panepainting.h"
#include "views/pageview.h"
#include "views/scanpreview.h"
#include "views/stavecommands.h"
#include "views/staveediting.h"
#include "views/stavemarkings.h"
#include "views/staveundo.h"
#include "app/windowclasses.h"
#include "pages/currentpages.h"
#include "pages/openfiles.h"
#include "pages/pagelist.h"
#include "reading/core/readingjob.h"
#include "views/viewcoords.h"

// Hands shell functions, and small lambdas that read shell state, to the page list, page view,
// stave editor, current pages, open files, page store and pane painters through their hook
// records. Each record is fetched, changed and set back, so a field not assigned here keeps the
// value it had. The hooks run later, from the views and the page code, and the lambdas read
// globals such as the window slots, the zoom and the current page at that moment, not at start-up.
void ConnectPagePanesToShell() {
    PageListHooks list = GetPageListHooks();
    list.beginPress = BeginPressTracking;
    list.trackPressMove = TrackPressMove;
    list.endPress = EndPressTracking;
    list.dragTimerTick = DragTimerTick;
    list.runPaneTimerCallbacks = RunPaneTimerCallbacks;
    // Motion and end are replaced as a pair. The stave editor's hook below and the floating-window
    // drags in panerouting.cpp write the same DragHandlers, so the latest drag to start owns both
    // callbacks.
    list.setDragHandlers = [](void (*motion)(), void (*end)()) { DragHandlers = {motion, end}; };
    list.routePaneEvent = RoutePaneMouseEvent;
    list.panePointerEntered = TrackPaneHover;
    list.panePointerLeft = EndPaneHover;
    // The key is turned into a command code first, because DispatchChildKey takes codes;
    // ScannedWndProc does the same for the page pane.
    list.dispatchKey = [](int key) { DispatchChildKey(MapKeyToCommandCode(key), PageListWindow); };
    list.modalMessageUp = [] { return ViewInputLock; };
    // The frame's size handler places the MDI client and the pane by PageListPaneWidth.
    list.placeFrameChildren = [] {
        if (MainFrameWindow) SendMessageW(MainFrameWindow, WM_SIZE, SIZE_RESTORED, 0);
    };
    list.readHandwritten = [] { return GeneralSettings.readHandwrittenMusic; };
    list.setReadHandwritten = [](bool on) {
        // The setting changes in memory before the save is called, so the save finds the new
        // value.
        GeneralSettings.readHandwrittenMusic = on;
        SaveGeneralSettings(false);
    };
    list.readNextMarkedPage = ReadNextMarkedPage;
    list.readingCancelling = [] { return ReadingAbortFlag != 0; };
    list.scorePlaying = [] { return IsPlaybackActive(false); };
    list.closeHandwritingScore = CloseHandwritingScore;
    list.invalidateScorePanes = [] {
        for (HWND w : {ScoreViewWindow, ImageStripWindow, DetailWindow, RhythmErrorWindow})
            InvalidateIfVisible(w);
    };
    SetPageListHooks(list);

    PageViewHooks view = GetPageViewHooks();
    view.pageShown = [] {
        // The selected stave is an index into the staves of the page shown until now; -1 selects
        // none. The undo ring is emptied with it, so undo cannot bring one page's staves back onto
        // another.
        SelectedStave = -1;
        ClearStaveUndoRing();
    };
    view.drawStaveMarkings = [](int x0, int y0) { DrawStaveMarkings(x0, y0, nullptr); };
    view.previewArea = [] { return ScanPreviewArea; };
    SetPageViewHooks(view);

    StaveEditHooks staves = GetStaveEditHooks();
    staves.setDragHandlers = [](void (*motion)(), void (*end)()) { DragHandlers = {motion, end}; };
    staves.forgetShellDrag = CancelPressTracking;
    // UINT(-1) asks Windows for the simple beep, not for one of the configurable system sounds.
    staves.beep = [] { MessageBeep(UINT(-1)); };
    staves.openEditMenu = [](POINT at) {
        // TrackPopupMenu takes screen coordinates. Without TPM_RETURNCMD the chosen item arrives
        // as a WM_COMMAND at the main frame.
        if (FrameMenus.pageEditPopup)
            TrackPopupMenu(FrameMenus.pageEditPopup, TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0,
                           MainFrameWindow, nullptr);
    };
    staves.showStatusText = [](const wchar_t* text) { SetWindowTextW(StatusBarWindow, text); };
    SetStaveEditHooks(staves);
    CurrentPagesHooks current = GetCurrentPagesHooks();
    current.locateStavesOnPage = LocateStavesOnPage;
    // A page made current (chosen in the list, or just opened) is shown in
    // the page window, which opens when it is closed.
    current.refreshScannedPageView = RefreshScannedPageView;
    current.applyPageViewZoom = [] { ApplyPageViewZoom(); };
    SetCurrentPagesHooks(current);
    OpenFilesHooks files = GetOpenFilesHooks();
    files.showOpenedPage = [] {
        // With three pages only 0 to 2 pass; -1, which stands for no current page, shows nothing.
        if (CurrentStoredPage >= 0 && CurrentStoredPage < PageList.count) ShowPage(CurrentStoredPage);
    };
    SetOpenFilesHooks(files);
    PageStoreHooks store = GetPageStoreHooks();
    store.layoutPageListPane = LayoutPageListPane;
    store.pageViewZoomPercent = [] { return ViewZoomState.pageZoomPercent; };
    // The pane draws the current page marked: it repaints for a new one.
    store.markCurrentPageInList = [] { InvalidateIfVisible(PageListWindow); };
    SetPageStoreHooks(store);

    PanePainters painters = GetPanePainters();
    painters.pageList = [](int x0, int y0, HWND window, RECT* area) { PaintPageList(x0, y0, window, area); };
    painters.scannedPage = [](int x0, int y0, HWND window, RECT* area) {
        PaintScannedPageView(x0, y0, window, area);
    };
    SetPanePainters(painters);
}
