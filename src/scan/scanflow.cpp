// scanflow.cpp: see scanflow.h.
#include "scan/scanflow.h"

#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "pages/openfiles.h"
#include "pages/pagelist.h"
#include "resources/resourceids.h"
#include "scan/capabilities.h"
#include "scan/scandialog.h"
#include "scan/scanlog.h"
#include "scan/wiascan.h"

// Carries a scan command from its start to the stored page. The command sets the flags in
// ScanState and enters TwainAcquire, which shows the dialog; the dialog calls StartScan, which
// picks TWAIN or WIA. Once the page is stored, AfterScannedPage decides whether another follows:
// for WIA it lets the running loop go round, for TWAIN it enters TwainAcquire anew. Settings and
// calls into the shell come from the record given to SetScanFlowHooks.
ScanStateRecord ScanState;
int ScannedPageCounter = 0;

namespace {

ScanFlowHooks FlowHooks;
// Set by the first TwainInit and not cleared by TwainFinit, so a later TwainInit does nothing.
bool TwainStarted = false;

int StoredPages() { return FlowHooks.storedPageCount ? FlowHooks.storedPageCount() : PageList.count; }

void StartCommand(bool onePage) {
    // The flags must be set before TwainAcquire, because the dialog it opens reads them during its
    // initialisation.
    ScanState.onePage = onePage;
    ScanState.namePrompt = true;
    ScanState.rescanning = false;
    ScannedPageCounter = 0;
    TwainAcquire();
}

// AfterScannedPage puts its question only when this count is 0; while transfers are pending it
// goes on without asking.
void PendingPagesChanged(int pending) { ScanState.pendingPages = pending; }

}  // namespace

void RefreshScanCommands() {
    if (FlowHooks.enableScanCommands) FlowHooks.enableScanCommands();
}

bool InPreviewMode() { return FlowHooks.previewMode && FlowHooks.previewMode(); }

void LeavePreviewMode(bool closeWindow) {
    if (FlowHooks.leavePreviewMode) FlowHooks.leavePreviewMode(closeWindow);
}

void CentreOnMainFrame(HWND dialog) {
    RECT frame, own;
    if (!MainFrameWindow || !GetWindowRect(MainFrameWindow, &frame) || !GetWindowRect(dialog, &own)) return;
    // The sum of the frame's edges less the dialog's width, halved, is the left edge: a frame from
    // 100 to 1100 and a dialog 400 wide give 400, so the dialog spans 400 to 800.
    SetWindowPos(dialog, nullptr, (frame.left + frame.right - (own.right - own.left)) / 2,
                 (frame.top + frame.bottom - (own.bottom - own.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void SetScanFlowHooks(const ScanFlowHooks& hooks) {
    FlowHooks = hooks;
    TwainSessionHooks session;
    session.enableScanCommands = hooks.enableScanCommands;
    session.pendingPagesChanged = PendingPagesChanged;
    SetTwainSessionHooks(session);
}

const ScanFlowHooks& GetScanFlowHooks() { return FlowHooks; }

void ScanPagesCommand() { StartCommand(false); }
void ScanOnePageCommand() { StartCommand(true); }

void RescanPageCommand(int currentPage) {
    // In preview mode the rescan flag, the one-page flag and the page to replace keep the values
    // they already have.
    if (!InPreviewMode()) {
        ScanState.rescanning = true;
        PageToReplace = currentPage;
        ScanState.onePage = true;
    }
    ScanState.namePrompt = true;
    ScannedPageCounter = 0;
    TwainAcquire();
}

void TwainAcquire() {
    do {
        WriteScanLog(-1, nullptr, nullptr);
        if (StoredPages() > kScanStoreLimit) {
            ScanState.continueScanning = false;
            WriteScanLog(0, "twainacquire", "Maximum scanned images stored (%d)", StoredPages());
            MessageBoxById(IDS_MAX_PAGES_REACHED);
            return;
        }
        WriteScanLog(0, "twainacquire", "Open dialog box");
        // Cleared before each dialog, so cancelling ends the loop. Only AfterScannedPage sets it
        // again.
        ScanState.continueScanning = false;
        DialogBoxParamW(AppInstance, MAKEINTRESOURCEW(IDD_SCAN_PAGE), MainFrameWindow, ScanDlgProc, 0);
        WriteScanLog(0, "twainacquire", "Function successful");
        if (ScannedPageWindow) RepaintToolbars();
    } while (ScanState.continueScanning);
}

int AfterScannedPage(int stored) {
    ScanState.continueScanning = false;
    if (!ScanState.onePage && !ScanState.rescanning) {
        if (InPreviewMode()) return stored;
        ScanState.continueScanning = true;
        // The question reports "Finish" by setting the counter to -1. Without a hook the counter
        // stays as it is and scanning normally goes on.
        if (ScanState.pendingPages == 0) {
            if (FlowHooks.askScanAnother) FlowHooks.askScanAnother();
            ScanState.continueScanning = ScannedPageCounter != -1;
        }
        if (ScanState.continueScanning) {
            ScanState.rescanning = false;
            // For WIA the flag just set makes the loop in TwainAcquire show the next dialog, so
            // none is opened here.
            if (!ScanState.twainInUse) return 1;
            TwainAcquire();
            return 0;
        }
    }
    if (InPreviewMode()) return stored;
    // Nothing more is to be scanned, so reading begins. The result tells whether the message could
    // be queued, not whether the page was stored.
    return PostMessageW(MainFrameWindow, PM_READNEXTPAGE, 0, 0) ? 1 : 0;
}

bool StartScan(bool grey, int resolution, const ScanFrame& frame, uint16_t units) {
    if (resolution == 0) return false;
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // Only the TWAIN front end is given the units; for WIA they are dropped.
    const bool result = ScanState.twainInUse ? ScanWithTwain(grey, resolution, frame, units)
                                             : ScanWithWia(grey, resolution, frame);
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return result;
}

void TwainInit() {
    if (TwainStarted) return;
    TwainStarted = true;
    WriteScanLog(-1, nullptr, nullptr);
    WriteScanLog(0, "twaininit", "Entered");
    // The identity is filled in first, because TWAIN registers an application by it when the
    // manager is opened.
    FillTwainIdentity(&TwainAppIdentity);
    if (TWOpenDSM()) TWCloseDSM();
    RefreshScanCommands();
    WriteScanLog(0, "twaininit", "Exiting");
}

void TwainFinit() {
    if (!TwainStarted) return;
    WriteScanLog(-1, nullptr, nullptr);
    WriteScanLog(0, "twainfinit", "Entered");
    // The order follows TWAIN's states: a source is disabled before it is closed, and closed
    // before its manager.
    TWDisableDS();
    TWCloseDS();
    TWCloseDSM();
    WriteScanLog(0, "twainfinit", "Exiting");
}

void TwainSelect() {
    if (TwainSession.sourceOpen) {
        MessageBoxById(IDS_CLOSE_SCANNING_FIRST);
        return;
    }
    WriteScanLog(-1, nullptr, nullptr);
    WriteScanLog(0, "twainselect", "Open DSM");
    // The manager is open only while the user chooses. The commands are refreshed both after
    // opening and after closing it.
    if (TWOpenDSM()) {
        WriteScanLog(0, "twainselect", "updateScanIcons");
        RefreshScanCommands();
        WriteScanLog(0, "twainselect", "Select DS");
        TWSelectDS();
        WriteScanLog(0, "twainselect", "Close DSM");
        TWCloseDSM();
        WriteScanLog(0, "twainselect", "updateScanIcons");
        RefreshScanCommands();
    }
    WriteScanLog(0, "twainselect", "Function successful");
}
