// scandialog.cpp: see scandialog.h.
#include "scan/scandialog.h"

#include <cstdio>
#include <cwchar>

#include "foundation/messages.h"
#include "resources/resourceids.h"
#include "scan/capabilities.h"
#include "scan/scanflow.h"
#include "scan/scanlog.h"
#include "scan/wiascan.h"

namespace {

// Runs one showing of the scan dialog. WM_INITDIALOG picks WIA or TWAIN, reads the scanner's
// abilities into CurrentScannerInfo, and then scans at once, refuses with a message or leaves the
// dialog to the user. The buttons arrive as WM_COMMAND and turn the controls into a resolution and
// a frame for StartScan. ScanState.twainInUse, settled during initialisation, later decides which
// front end scans and whether a source and manager have to be closed. A page scan starts only
// after the dialog was ended, whereas a preview ends it only once StartScan has succeeded.
const int kRadioFirst = IDC_SCAN_STAVES_QUARTER, kRadioLast = IDC_SCAN_CUSTOM;

// The shell may leave a setting unbound; its pointer is then null and the fallback counts.
int Setting(int32_t* field, int fallback) { return field ? *field : fallback; }

int ScanningInterface() { return Setting(GetScanFlowHooks().settings.scanningInterface, 1); }

// A refusal closes what TWAIN opened; WIA keeps nothing open between scans.
void CloseTwain() {
    // The source is closed before the manager, because TWAIN reaches a source through its manager.
    // The commands are refreshed last, when both have been closed.
    if (!ScanState.twainInUse) return;
    TWCloseDS();
    TWCloseDSM();
    RefreshScanCommands();
}

void LogInfo(const char* prefix) {
    const ScannerInfo& i = CurrentScannerInfo;
    // The format opens with %s, which takes the prefix, followed by the literal text "canGrey".
    // The null name repeats the operation name last logged at level 1.
    WriteScanLog(1, nullptr,
                 "%scanGrey:%d, canBW:%d, nReses:%d, previewdpi:%d, pageWidth:%f, pageHeight:%f, Units:%d, "
                 "autoDocumentFeeder:%d, currRes:%d, currPixType:%d",
                 prefix, int(i.canGrey), int(i.canBW), i.nReses, i.previewDpi, double(i.pageWidth),
                 double(i.pageHeight), int(i.units), int(i.autoDocumentFeeder), i.currRes, i.currPixType);
    WriteScanLog(1, nullptr, "UI status - UIcontrollable:%d, g_ScanningInterface:%d", int(i.uiControllable),
                 ScanningInterface());
}

// The frame is in thousandths of the scanner's own unit: a page width of 8.5 gives 8500. Fractions
// beyond that are cut off.
ScanFrame WholeBed() {
    const ScannerInfo& i = CurrentScannerInfo;
    return ScanFrame{0, 0, int(i.pageWidth * 1000.0f), int(i.pageHeight * 1000.0f)};
}

void EndScanDialog(HWND dialog) {
    // EndDialog only marks the dialog for closing and returns, so the calling handler runs on and
    // has to return by itself.
    EndDialog(dialog, 0);
    ScanState.dialog = nullptr;
}

void CheckRadio(HWND dialog, int radio) {
    // CheckRadioButton clears every button whose id lies between the first and the last, so the
    // four ids must stay consecutive in the resources. The resolution list is usable only with the
    // custom button.
    CheckRadioButton(dialog, kRadioFirst, kRadioLast, radio);
    EnableWindow(GetDlgItem(dialog, IDC_SCAN_RESOLUTIONS), radio == IDC_SCAN_CUSTOM);
}

// Opens the TWAIN manager and source; false when the dialog was ended.
bool OpenTwainSource(HWND dialog) {
    WriteScanLog(1, nullptr, "Is DS Open?");
    // Without an open source, the ids and product name left from an earlier connection are wiped
    // before a new one is made. With an open source they describe the live connection and must
    // stay.
    if (!TwainSession.sourceOpen) {
        WriteScanLog(1, nullptr, "DS is not open");
        TwainSourceIdentity.id = 0;
        TwainSourceIdentity.productName[0] = '\0';
        TwainAppIdentity.id = 0;
    }
    WriteScanLog(1, nullptr, "Open DSM");
    if (TWOpenDSM() != 1) {
        WriteScanLog(1, nullptr, "Bad DSM");
        MessageBoxById(IDS_CANNOT_OPEN_TWAIN_MANAGER);
        EndScanDialog(dialog);
        return false;
    }
    WriteScanLog(1, nullptr, "Open DS");
    const int opened = TWOpenDS();
    // A result of 0 means the source failed, so the manager just opened is closed again. A result
    // of 2 means the source was open already: the dialog ends, but nothing is closed, as the
    // connection is in use.
    if (opened == 0) {
        WriteScanLog(1, nullptr, "Bad DS");
        MessageBoxById(IDS_SCANNER_NOT_RESPONDING);
        TWCloseDSM();
        EndScanDialog(dialog);
        return false;
    }
    if (opened == 2) {
        WriteScanLog(1, nullptr, "DS already open");
        EndScanDialog(dialog);
        return false;
    }
    return true;
}

void OnScanDlgInit(HWND dialog) {
    WriteScanLog(1, "ScanDlgProc", "Entered");
    const int scanningInterface = ScanningInterface();
    // TWAIN is assumed until a WIA scanner is found. With interface 2 neither WIA nor the
    // scanner's abilities are asked for, and the flag stays true.
    ScanState.twainInUse = true;
    if (scanningInterface != 2) {
        if (ListWiaScanners(nullptr)) {
            ScanState.twainInUse = false;
            WriteScanLog(1, nullptr, "Get system scanner info");
            GetSystemScannerInfo(&CurrentScannerInfo);
            LogInfo("System Scanner info -  ");
            // On the WIA path no TWAIN connection was opened, so ending the dialog is all the
            // tidying needed.
            if (!CurrentScannerInfo.uiControllable) {
                EndScanDialog(dialog);
                WriteScanLog(1, nullptr, "Cannot find suitable scanner for own UI (System)");
                MessageBoxById(IDS_SELECTED_SCANNER_NOT_RESPONDING);
                return;
            }
        } else {
            if (!OpenTwainSource(dialog)) return;
            WriteScanLog(1, nullptr, "Get scanner info");
            GetScannerInfo(&CurrentScannerInfo);
            LogInfo("Scanner info -  ");
        }
    }
    const ScannerInfo& info = CurrentScannerInfo;
    // With interface 2 this call has not filled CurrentScannerInfo, so the interface is tested
    // before uiControllable is looked at.
    if (ScanState.twainInUse && (scanningInterface == 2 || !info.uiControllable)) {
        EndScanDialog(dialog);
        if (scanningInterface == 2) {
            WriteScanLog(1, nullptr, "Use standard TWAIN interface");
            RefreshScanCommands();
            LeavePreviewMode(true);
            WriteScanLog(1, nullptr, "TWAcquire");
            if (!TWAcquire(true, 3)) {
                MessageBoxById(IDS_SCANNER_NOT_RESPONDING);
                RefreshScanCommands();
            }
        } else {
            WriteScanLog(1, nullptr, "Cannot use own UI (TWAIN)");
            MessageBoxById(IDS_SCANNER_NOT_SUITABLE);
            CloseTwain();
        }
        return;
    }
    WriteScanLog(1, nullptr, "Use own interface");
    EnableWindow(GetDlgItem(dialog, IDC_SCAN_SELECT_REGION), !info.autoDocumentFeeder);
    WriteScanLog(1, nullptr, "Set up dpi");
    const int resolution = Setting(GetScanFlowHooks().settings.scanResolution, 300);
    // Resolutions of 200, 300 and 400 have their own buttons. Another value, such as 250, selects
    // the custom button and so enables the list.
    CheckRadio(dialog, resolution == 200   ? IDC_SCAN_STAVES_QUARTER
                       : resolution == 300 ? IDC_SCAN_STAVES_3_16
                       : resolution == 400 ? IDC_SCAN_STAVES_EIGHTH
                                           : IDC_SCAN_CUSTOM);
    HWND combo = GetDlgItem(dialog, IDC_SCAN_RESOLUTIONS);
    int selected = 0, entries = 0;
    // The list holds the steps of 50 from 200 to 600 that the scanner reports. With 100, 200, 300
    // and 600 reported and 300 stored, the entries are 200, 300 and 600, and selected becomes 1. A
    // stored value that is not offered leaves the first entry selected.
    for (int dpi = 200; dpi <= 600; dpi += 50) {
        bool offered = false;
        for (int i = 0; i < info.nReses; i++) offered = offered || info.resolutions[i] == dpi;
        if (!offered) continue;
        wchar_t text[16];
        std::swprintf(text, 16, L"%d", dpi);
        SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(text));
        if (dpi == resolution) selected = entries;
        entries++;
    }
    SendMessageW(combo, CB_SETCURSEL, WPARAM(selected), 0);
    WriteScanLog(1, nullptr, "Check whether can really use own interface");
    if (!info.uiControllable || entries == 0 || (!info.canGrey && !info.canBW) ||
        (info.units != TWUN_INCHES && info.units != TWUN_CENTIMETERS)) {
        EndScanDialog(dialog);
        WriteScanLog(1, nullptr, "Cannot use own UI - unsuitable resolution and pixel type support");
        MessageBoxById(IDS_SCANNER_NOT_SUITABLE);
        CloseTwain();
        return;
    }
    // Interface 2 has returned further up, so whatever is not 1 goes on to the automatic scan
    // below.
    if (scanningInterface == 1) {
        // The flag is true for the first page of a command, and ScannedNameDlgProc clears it when
        // several pages are wanted. The scan command is posted, not called, so that it runs after
        // initialisation, when OnScanDlgScan can read the finished controls.
        if (ScanState.namePrompt) {
            CentreOnMainFrame(dialog);
            SetFocus(dialog);
            const wchar_t* wiaName = GetScanFlowHooks().settings.selectedScanner;
            if (!ScanState.twainInUse && wiaName && wiaName[0])
                SetWindowTextW(dialog, wiaName);
            else if (ScanState.twainInUse && TwainSourceIdentity.productName[0])
                SetWindowTextA(dialog, TwainSourceIdentity.productName);
        } else {
            // Later pages of a run scan at once with the first page's settings.
            PostMessageW(dialog, WM_COMMAND, IDC_SCAN_SCAN, 0);
        }
        RefreshScanCommands();
        WriteScanLog(1, nullptr, "Finished initialisation");
        return;
    }
    // A dialog ended during WM_INITDIALOG never becomes visible, so the automatic scan runs
    // without showing it.
    EndScanDialog(dialog);
    WriteScanLog(1, nullptr, "Perform automatic scan");
    const bool faster =
        GetScanFlowHooks().settings.fasterAutomaticScan && *GetScanFlowHooks().settings.fasterAutomaticScan;
    // The limit is 300 for the faster scan and 400 otherwise. A result of 0 counts as no usable
    // resolution and leads to the refusal.
    const int automatic = BestResolutionAtMost(faster ? 300 : 400, info.resolutions, info.nReses);
    if (automatic && (info.canGrey || info.canBW)) {
        LeavePreviewMode(true);
        StartScan(info.canGrey, automatic, WholeBed(), info.units);
        WriteScanLog(1, nullptr, "Finished initialisation");
    } else {
        WriteScanLog(1, nullptr,
                     "Cannot perform automatic scan - unsuitable resolution and pixel type support");
        MessageBoxById(IDS_SCANNER_NOT_FOR_AUTOMATIC);
        CloseTwain();
    }
}

void OnScanDlgScan(HWND dialog) {
    WriteScanLog(1, "ScanDlgProc", "Scan pressed in own dialog");
    const ScannerInfo& info = CurrentScannerInfo;
    const ScanFlowHooks& hooks = GetScanFlowHooks();
    if (hooks.settings.scanInGrey) *hooks.settings.scanInGrey = info.canGrey;
    // With the custom button checked none of the three tests succeeds, so the stored setting
    // serves as the start value until the list's text replaces it.
    int wanted = IsDlgButtonChecked(dialog, IDC_SCAN_STAVES_EIGHTH) ? 400
                 : IsDlgButtonChecked(dialog, IDC_SCAN_STAVES_3_16) ? 300
                 : IsDlgButtonChecked(dialog, IDC_SCAN_STAVES_QUARTER)
                     ? 200
                     : Setting(hooks.settings.scanResolution, 300);
    if (IsDlgButtonChecked(dialog, IDC_SCAN_CUSTOM)) {
        wchar_t text[256] = L"";
        // The buffer takes at most 255 characters, so a length of 255 may mean cut-off text. Such
        // text is ignored and the stored setting stays in force.
        if (GetDlgItemTextW(dialog, IDC_SCAN_RESOLUTIONS, text, 256) <= 254)
            wanted = int(std::wcstol(text, nullptr, 10));
    }
    const int resolution = BestResolutionAtMost(wanted, info.resolutions, info.nReses);
    // The resolution really used is stored, not the one wished for, so the next dialog starts from
    // it.
    if (hooks.settings.scanResolution) *hooks.settings.scanResolution = resolution;
    // Preview mode must end before the scan: PrepareScanSprite and AfterScannedPage ask for it
    // when the image arrives and would treat the page as a preview.
    LeavePreviewMode(true);
    ScanFrame frame = WholeBed();
    const int32_t* area = hooks.settings.previewArea;
    const int previewDpi = Setting(hooks.settings.previewResolution, 0);
    // The area counts only when none of its four values is -1. The test of the preview resolution
    // also prevents a division by zero in the conversion, which turns preview pixels into
    // thousandths of an inch: 150 pixels at 75 dpi give 2000.
    if (area && area[0] != -1 && area[1] != -1 && area[2] != -1 && area[3] != -1 && info.pageHeight != 0 &&
        previewDpi > 0) {
        const auto inch = [&](int32_t v) { return int(float(v) * 1000.0f / float(previewDpi)); };
        frame = ScanFrame{inch(area[0]), inch(area[1]), inch(area[2]), inch(area[3])};
    }
    EndScanDialog(dialog);
    StartScan(info.canGrey, resolution, frame, info.units);
    WriteScanLog(1, "ScanDlgProc", "Exiting");
}

void OnScanDlgPreview(HWND dialog) {
    WriteScanLog(1, "ScanDlgProc", "Preview pressed in own dialog");
    // Preview mode has to be on before the scan starts, since PrepareScanSprite accepts less than
    // 200 dpi only then.
    if (GetScanFlowHooks().enterPreviewMode) GetScanFlowHooks().enterPreviewMode();
    const ScannerInfo& info = CurrentScannerInfo;
    // If the preview cannot be started, the dialog stays open for another choice.
    if (StartScan(info.canGrey, info.previewDpi, WholeBed(), info.units)) EndScanDialog(dialog);
    WriteScanLog(1, "ScanDlgProc", "Exiting");
}

void OnScanDlgCancel(HWND dialog) {
    WriteScanLog(1, "ScanDlgProc", "Cancel pressed in own dialog");
    if (ScanState.twainInUse) {
        TWCloseDS();
        TWCloseDSM();
    }
    RefreshScanCommands();
    EndScanDialog(dialog);
    WriteScanLog(1, "ScanDlgProc", "Exiting");
}

}  // namespace

INT_PTR CALLBACK ScanDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    ScanState.dialog = dialog;
    switch (message) {
    case WM_INITDIALOG:
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        OnScanDlgInit(dialog);
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        // Returning 0 tells Windows not to set the focus itself, so the focus set by OnScanDlgInit
        // stays.
        return 0;
    case WM_CLOSE: OnScanDlgCancel(dialog); return 1;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDCANCEL:
        case IDC_SCAN_CANCEL: OnScanDlgCancel(dialog); break;
        // IDOK and IDCANCEL also come from the Enter and Escape keys, so they share the handling
        // of the Scan and Cancel buttons.
        case IDOK:
        case IDC_SCAN_SCAN: OnScanDlgScan(dialog); break;
        case IDC_SCAN_STAVES_QUARTER:
        case IDC_SCAN_STAVES_3_16:
        case IDC_SCAN_STAVES_EIGHTH:
        case IDC_SCAN_CUSTOM: CheckRadio(dialog, LOWORD(wParam)); break;
        case IDC_SCAN_SELECT_REGION: OnScanDlgPreview(dialog); break;
        }
        return 1;
    }
    return 0;
}
