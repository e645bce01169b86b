// wiascan.cpp: see wiascan.h.
#include "scan/wiascan.h"

#include <cwchar>
#include <memory>

#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"
#include "scan/scanflow.h"
#include "scan/scanlog.h"
#include "scan/scannedimage.h"
#include "scan/wiaimage.h"
#include "scan/wiatransfer.h"

namespace {

// The functions below share this single WIA session. The order is fixed: CreateWiaDeviceManager
// lists the devices, OpenWiaScanner borrows a scanner from the manager, the work is done, and
// ReleaseWia drops everything. GetSystemScannerInfo, ScanWithWia and ListWiaScanners each run that
// whole course themselves, so a pointer taken from OpenedWiaScanner must not be kept across a call
// to one of them. A scan's image stays in the list just long enough for TakeImage to copy its
// pixels into the page image.
struct WiaState {
    std::unique_ptr<DeviceManager> manager;
    ScannerDevice* scanner = nullptr;  // owned by the manager
    std::vector<std::unique_ptr<WiaImageBuffer>> images;
} Wia;

const wchar_t* SelectedName() {
    const wchar_t* name = GetScanFlowHooks().settings.selectedScanner;
    return name ? name : L"";
}

void LogError(const ScannerError& e) {
    WriteScanLog(10, "ImageAcquisition", "%s %s (0x%08lX)", e.message.c_str(), e.where.c_str(),
                 static_cast<unsigned long>(e.code));
}

int SettingOr(const int32_t* field, int fallback) { return field ? *field : fallback; }

// The delivered image into the page image, as a TWAIN image goes.
void TakeImage(const WiaImageBuffer& image, bool framed) {
    DibLayout layout;
    // Anything but a whole 1- or 8-bit image within the bytes received is
    // dropped: the scanner is outside code, and a header it got wrong must
    // not make the reader go past what arrived.
    if (CheckWiaImage(image.data, image.delivered(), framed, &layout) != kDibReadable ||
        (layout.bits != 1 && layout.bits != 8)) {
        // The logged count is the sum of all bands, so with repeated bands it can exceed the
        // delivered() size that was checked.
        WriteScanLog(10, "ImageAcquisition", "Image dropped: %llu bytes received",
                     static_cast<unsigned long long>(image.bytesReceived));
        return;
    }
    int64_t rowBytes = 0;
    const int dpi = Wia.scanner ? image.resolution : 0;
    uint8_t* rows =
        PrepareScanSprite(layout.width, layout.height, dpi, layout.bits == 8 ? 1 : 0, layout.bits, &rowBytes);
    // A destination row shorter than the DIB's row cannot take the copy, so a sprite already
    // prepared is discarded; a null one leaves nothing to discard. Both cases leave preview mode
    // and refresh the score window if that hook is set.
    if (!rows || rowBytes < layout.rowBytes) {
        if (rows) DiscardScannedImage();
        LeavePreviewMode(true);
        if (GetScanFlowHooks().refreshScoreWindow) GetScanFlowHooks().refreshScoreWindow();
        return;
    }
    WriteScanLog(8, nullptr, "Copy pixels");
    CopyDibRows(image.data, layout, rows, rowBytes);
    HandOnScannedImage();
}

}  // namespace

bool CreateWiaDeviceManager() {
    if (Wia.manager) return true;
    try {
        // The assignment happens only after the constructor succeeds, so a throw leaves the
        // manager null and the next call tries again.
        Wia.manager = std::make_unique<DeviceManager>();
    } catch (const ScannerError& e) {
        LogError(e);
        return false;
    }
    return true;
}

bool OpenWiaScanner() {
    if (!Wia.manager) return Wia.scanner != nullptr;
    try {
        Wia.scanner = Wia.manager->OpenScanner(SelectedName());
    } catch (const ScannerError& e) {
        LogError(e);
        // The throw skipped the assignment above, so a pointer from an earlier open would still
        // stand and be reported as open.
        Wia.scanner = nullptr;
    }
    return Wia.scanner != nullptr;
}

void ReleaseWia() {
    // Cleared before the manager goes, because the scanner belongs to it and would dangle.
    Wia.scanner = nullptr;
    Wia.manager.reset();
    Wia.images.clear();
}

ScannerDevice* OpenedWiaScanner() { return Wia.scanner; }

// The defaults are written first, so without a scanner the caller gets no depths, no resolutions
// and uiControllable false. Page size, preview resolution and current settings are written only
// once a scanner is open.
void GetSystemScannerInfo(ScannerInfo* info) {
    WriteScanLog(2, "GetSystemScannerInfo", "Entered");
    info->units = TWUN_INCHES;
    info->canGrey = info->canBW = false;
    info->nReses = 0;
    info->uiControllable = false;
    info->autoDocumentFeeder = false;
    try {
        if (CreateWiaDeviceManager() && OpenWiaScanner()) {
            ScannerDevice& scanner = *Wia.scanner;
            WriteScanLog(2, nullptr, "Get scanner width");
            // Thousandths of an inch kept whole: a bed of 8.5 inches is not 8.
            info->pageWidth = float(scanner.device().bedWidth()) / 1000.0f;
            WriteScanLog(2, nullptr, "Width: %d", scanner.device().bedWidth());
            info->autoDocumentFeeder = scanner.device().hasFeeder();
            WriteScanLog(2, nullptr, "Get scanner height");
            // A feeder has no fixed page length, so its height is given as 0. Otherwise 11690
            // thousandths become 11.69 inches.
            info->pageHeight =
                info->autoDocumentFeeder ? 0.0f : float(scanner.device().bedHeight()) / 1000.0f;
            WriteScanLog(2, nullptr, "Height: %d",
                         info->autoDocumentFeeder ? 0 : scanner.device().bedHeight());
            WriteScanLog(2, nullptr, "Get colour depths capability");
            const std::vector<int> depths = scanner.item().bitDepths();
            WriteScanLog(2, nullptr, "Get resolution capability");
            const std::vector<int> resolutions = scanner.item().resolutions();
            for (int d : depths) {
                if (d == 1) info->canBW = true;
                if (d == 8) info->canGrey = true;
            }
            WriteScanLog(2, nullptr, "Can grey:%s, Can BW:%s", info->canGrey ? "Yes" : "No",
                         info->canBW ? "Yes" : "No");
            // 300 is the ceiling: the loop lowers it to the smallest listed resolution of at least
            // 50. A scanner listing 75, 100, 150, 300 and 1200 gets a preview at 75 and offers
            // 100, 150 and 300; 75 and 1200 fall outside 100 to 600.
            info->previewDpi = 300;
            for (int n : resolutions) {
                if (n >= 50 && n < info->previewDpi) info->previewDpi = n;
                if (n >= 100 && n <= 600 && n % 50 == 0 && info->nReses < kMaxListedResolutions)
                    info->resolutions[info->nReses++] = n;
            }
            const ScanSettingsBinding& settings = GetScanFlowHooks().settings;
            info->currRes = SettingOr(settings.scannerResolution, 300);
            info->currPixType = SettingOr(settings.scannerPixelType, 1);
            // Set last, so an error thrown while reading the capabilities leaves it false even if
            // other fields are already filled.
            info->uiControllable = true;
        }
    } catch (const ScannerError& e) {
        LogError(e);
    }
    ReleaseWia();
    WriteScanLog(2, nullptr, "Exiting");
}

bool ScanWithWia(bool grey, int resolution, const ScanFrame& frame) {
    bool result = false;
    try {
        if (!CreateWiaDeviceManager()) return false;
        if (OpenWiaScanner()) {
            ScannerDevice& scanner = *Wia.scanner;
            const int bits = grey ? 8 : 1;
            // A bottom of 0 means no frame. The flag selects the PrepareForScan overload and later
            // tells CheckWiaImage the row order of an image that arrives without a height.
            const bool framed = frame.bottom != 0;
            const bool prepared = framed ? scanner.PrepareForScan(resolution, bits, frame.left, frame.right,
                                                                  frame.top, frame.bottom)
                                         : scanner.PrepareForScan(resolution, bits);
            if (prepared) {
                auto image = std::make_unique<WiaImageBuffer>();
                const int pages = scanner.PerformScan(image.get());
                if (pages < 0) {
                    image.reset();
                    // The question between pages asks for the same page again.
                    ScannedPageCounter--;
                    ScanState.pendingPages = 0;
                    // The session is released before AfterScannedPage runs, so whatever that call
                    // starts finds no manager or scanner left over.
                    ReleaseWia();
                    AfterScannedPage(0);
                    return false;
                }
                Wia.images.push_back(std::move(image));
                ScanState.pendingPages = pages;
                // The front image is the one just added, because each path after the push ends in
                // ReleaseWia, which empties the list.
                TakeImage(*Wia.images.front(), framed);
                result = true;
            }
        }
    } catch (const ScannerError& e) {
        LogError(e);
    }
    ReleaseWia();
    return result;
}

bool ListWiaScanners(HWND combo) {
    if (!WiaSystemIsXpOrLater()) return false;
    if (combo) SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    std::vector<std::wstring> names;
    if (CreateWiaDeviceManager()) names = Wia.manager->deviceNames();
    wchar_t* selected = GetScanFlowHooks().settings.selectedScanner;
    int index = -1;
    for (size_t i = 0; i < names.size(); i++) {
        // Cut to 255 characters, the most the setting receives below, so a long name still matches
        // its stored form.
        const std::wstring name = names[i].substr(0, 255);
        if (index < 0 && selected && _wcsicmp(name.c_str(), selected) == 0) index = int(i);
        // The loop index later serves as the combo's selection, so the combo must keep insertion
        // order; a sorting style would select another entry.
        if (combo) SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(name.c_str()));
    }
    // When the stored name matches nothing, the first scanner is written into the setting itself,
    // even when combo is null.
    if (index < 0 && !names.empty()) {
        index = 0;
        if (selected) {
            wcsncpy(selected, names[0].c_str(), 255);
            // wcsncpy adds no terminator when the name fills all 255 characters, so the buffer
            // needs room for 256.
            selected[255] = L'\0';
        }
    }
    // With no scanners the index is still -1, which clears the selection.
    if (combo) SendMessageW(combo, CB_SETCURSEL, WPARAM(index), 0);
    ReleaseWia();
    const bool found = !names.empty();
    if (combo) {
        if (found) {
            EnableWindow(combo, TRUE);
        } else {
            const std::wstring none = ResourceString(IDS_NO_WIA_SCANNERS);
            // The placeholder is the only entry, and the disabled combo keeps it from being chosen
            // as a scanner.
            SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(none.c_str()));
            SendMessageW(combo, CB_SETCURSEL, 0, 0);
            EnableWindow(combo, FALSE);
        }
    }
    return found;
}

void UpdateScannerChoice(HWND scanningPage) {
    HWND list = GetDlgItem(scanningPage, IDC_PREFS_SCANNER_LIST);
    HWND button = GetDlgItem(scanningPage, IDC_PREFS_SELECT_TWAIN);
    // ListWiaScanners stands first so that the list is filled even when the TWAIN box is checked.
    // The result then shows and enables exactly one of the two controls.
    const bool wia =
        ListWiaScanners(list) && IsDlgButtonChecked(scanningPage, IDC_PREFS_TWAIN_DIALOG) != BST_CHECKED;
    ShowWindow(list, wia ? SW_SHOW : SW_HIDE);
    EnableWindow(list, wia);
    ShowWindow(button, wia ? SW_HIDE : SW_SHOW);
    EnableWindow(button, !wia);
}
