// scanning.cpp: see scanning.h.
#include "app/stubs/scanning.h"

#include <initializer_list>

#include "app/advicedialogs.h"
#include "app/documentwindows.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/stubs/commands.h"
#include "app/windowclasses.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "pages/pageimages.h"
#include "reading/pipeline/pagepreparation.h"
#include "reading/pipeline/stavelocate.h"
#include "scan/scanflow.h"
#include "scan/scannedimage.h"

// Connects the scanning code to the shell through tables of pointers and callbacks.
// InstallScanningHooks fills a ScanFlowHooks table and adjusts one entry each in the page
// preparation and stave location hooks. The callbacks that enter and leave preview mode share
// ScanPreviewOpen and PreviewScanOnShow, and they grey the rotate commands for as long as the
// preview is open.
void EnableScanCommands() {
    for (HMENU bar : FrameMenus.bars)
        for (UINT command : {IDM_SCANNER_SETUP, IDM_SCAN_PAGES, IDM_SCAN_ONE_PAGE})
            EnableMenuItem(bar, command, MF_BYCOMMAND | MF_ENABLED);
}

void EnableRotateCommands(bool enable) {
    for (HMENU bar : FrameMenus.bars)
        for (UINT command : {IDM_TURN_UPSIDE_DOWN, IDM_TURN_ON_SIDE_ANTI_CLOCKWISE})
            EnableMenuItem(bar, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void InstallScanningHooks() {
    ScanFlowHooks hooks;
    // The settings are passed by address, so scanning works on the shell's own variables and those
    // must outlive the hooks.
    hooks.settings.scanningInterface = &GeneralSettings.scanningInterface;
    hooks.settings.fasterAutomaticScan = &GeneralSettings.fasterAutomaticScan;
    hooks.settings.scanResolution = &GlobalSettings.scanResolution;
    hooks.settings.previewArea = GlobalSettings.scanPreviewArea;
    hooks.settings.previewResolution = &GlobalSettings.previewResolution;
    hooks.settings.scanInGrey = &GlobalSettings.scanInGreyShades;
    hooks.settings.selectedScanner = GeneralSettings.selectedScanner;
    hooks.settings.scannerResolution = &GeneralSettings.scannerResolution;
    hooks.settings.scannerPixelType = &GeneralSettings.scannerPixelType;
    hooks.enableScanCommands = EnableScanCommands;
    hooks.previewMode = [] { return ScanPreviewOpen; };
    hooks.enterPreviewMode = [] {
        if (ScanPreviewOpen) return;
        // The page window closes while ScanPreviewOpen is still false, so code that runs during
        // the close sees the mode being left. Leaving preview keeps the same order, with the flag
        // still true.
        CloseDocumentWindow(ScannedPageWindow);
        ScanPreviewOpen = true;
        PreviewScanOnShow = true;
        EnableRotateCommands(false);
    };
    hooks.leavePreviewMode = [](bool closeWindow) {
        if (!ScanPreviewOpen) return;
        if (closeWindow) CloseDocumentWindow(ScannedPageWindow);
        ScanPreviewOpen = false;
        PreviewScanOnShow = false;
        EnableRotateCommands(true);
    };
    hooks.askScanAnother = [] { RunScanAnotherDialog(); };
    hooks.refreshScoreWindow = [] {
        if (ScoreViewWindow && IsWindowVisible(ScoreViewWindow))
            InvalidateRect(ScoreViewWindow, nullptr, FALSE);
    };
    SetScanFlowHooks(hooks);

    // Starting from the current hooks and replacing one member keeps the other callbacks as they
    // were.
    PagePreparationHooks preparation = GetPagePreparationHooks();
    preparation.makeDefaultPageName = [](wchar_t* name, size_t capacity) {
        // A zero capacity must return here, because capacity - 1 would wrap round to a huge size.
        // With a capacity of 10, at most 9 characters are copied and the terminator goes after
        // them.
        if (!capacity) return;
        const std::wstring made = MakeDefaultPageName();
        const size_t n = made.size() < capacity - 1 ? made.size() : capacity - 1;
        wmemcpy(name, made.c_str(), n);
        name[n] = L'\0';
    };
    SetPagePreparationHooks(preparation);
    StaveLocationHooks location = GetStaveLocationHooks();
    location.acquiringPages = [] { return TwainSession.sourceEnabled != 0; };
    SetStaveLocationHooks(location);
}
