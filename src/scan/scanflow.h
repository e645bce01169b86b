// scanflow.h: the scan commands' loop: the own scan dialog once per page,
// what happens after each stored page, start-up and shutdown of TWAIN and the
// user's choice of source. UI thread only, and re-entrant: after a stored
// page the next page's dialog may run while a transfer is still being
// delivered, so every flag is read afresh, never cached across a dialog.
#pragma once

#include <windows.h>

#include <cstdint>

#include "scan/twainsession.h"

// The settings scanning reads and writes, owned by the shell.
struct ScanSettingsBinding {
    int32_t* scanningInterface = nullptr;  // 0 automatic, 1 own dialog, 2 the source's own interface
    int32_t* scanResolution = nullptr;     // dpi
    int32_t* previewArea = nullptr;        // four values, left, top, right, bottom; -1 each: none
    int32_t* previewResolution = nullptr;  // dpi
    bool* scanInGrey = nullptr;
    bool* fasterAutomaticScan = nullptr;
    wchar_t* selectedScanner = nullptr;  // the WIA scanner's name, 256 characters with the terminator
    int32_t* scannerResolution = nullptr;
    int32_t* scannerPixelType = nullptr;
};

// What scanning needs of the shell and the views. Unset entries do nothing
// (or answer false / 0).
struct ScanFlowHooks {
    ScanSettingsBinding settings;
    void (*enableScanCommands)() = nullptr;
    // Preview mode: a preview scan is in progress or shown in the scanned-page window.
    bool (*previewMode)() = nullptr;
    void (*enterPreviewMode)() = nullptr;
    void (*leavePreviewMode)(bool closeWindow) = nullptr;
    // The question between pages (the page counter counts up; -1: Finish).
    void (*askScanAnother)() = nullptr;
    // The score window shows that the current page has no image / repaints.
    void (*markNoPageImage)() = nullptr;
    void (*refreshScoreWindow)() = nullptr;
    // The stored page count, for the store's limit (tests replace it).
    int (*storedPageCount)() = nullptr;
};
void SetScanFlowHooks(const ScanFlowHooks& hooks);
const ScanFlowHooks& GetScanFlowHooks();

// The scan state of the current command.
struct ScanStateRecord {
    HWND dialog = nullptr;  // dialog 525 while it exists
    int pendingPages = 0;   // further transfers the source announced
    bool twainInUse = false;
    bool rescanning = false;
    bool onePage = false;
    bool namePrompt = false;  // ask for the page name (the first page of a command)
    bool continueScanning = false;
};
extern ScanStateRecord ScanState;
// Pages added with "Scan" in the question between pages; -1 after "Finish".
extern int ScannedPageCounter;

// The frame's scan commands.
void ScanPagesCommand();    // several pages
void ScanOnePageCommand();  // one page
void RescanPageCommand(int currentPage);
// The loop of every scan command: dialog 525 per page while another is wanted.
void TwainAcquire();
// After a page was stored (stored: StoreAcquiredPage's result): scans the
// next page or posts PM_READNEXTPAGE. Returns the stored result in preview.
int AfterScannedPage(int stored);
// Hands a prepared scan request to the TWAIN (or WIA) front end; false at once
// for resolution 0.
bool StartScan(bool grey, int resolution, const ScanFrame& frame, uint16_t units);

// Start-up (once), shutdown and the scanner setup page's "Select TWAIN scanner".
void TwainInit();
void TwainFinit();
void TwainSelect();

// The hooks, each doing nothing when unset.
void RefreshScanCommands();
bool InPreviewMode();
void LeavePreviewMode(bool closeWindow);
// Centres a dialog on the main frame.
void CentreOnMainFrame(HWND dialog);

// The largest number of pages the store holds; one more is refused.
const int kScanStoreLimit = 4095;
