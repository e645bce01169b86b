// scannedimage.cpp: see scannedimage.h.
#include "scan/scannedimage.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "pages/openfiles.h"
#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "resources/resourceids.h"
#include "scan/capabilities.h"
#include "scan/scanflow.h"
#include "scan/scanlog.h"
#include "scan/twaindata.h"

// Turns a delivered scan into a stored page. ScanFinished checks the DIB, has PrepareScanSprite
// build an empty sprite in ScanImage and copies the rows into it. A preview goes straight to
// SetupMainSprite; other pages first get a name through SetScannedName. SetupMainSprite hands the
// sprite over as the page image, stores it and calls AfterScannedPage, which may start the next
// scan before it returns. A caller that fills the sprite itself uses PrepareScanSprite and then
// HandOnScannedImage or DiscardScannedImage.
const wchar_t kUseDefaultPageName[] = L"!*Use*Default*!";
// Holds the marker until a page name is taken or MakeDefaultPageName builds a base of its own.
std::wstring ScanPageNameBase = kUseDefaultPageName;

namespace {

const char kScannedSprite[] = "scanned";
const int kTypedNameChars = 212;

void RefreshScoreWindow() {
    if (GetScanFlowHooks().refreshScoreWindow) GetScanFlowHooks().refreshScoreWindow();
}

void FreeScanArea() {
    // The pointer, name and size are reset together, so nothing goes on describing the freed
    // block. With no image this does no harm.
    std::free(ScanImage);
    ScanImage = nullptr;
    ScanImageName[0] = '\0';
    ScanImageSize = {};
}

// The scan area becomes the page image, as the opening of files hands it on.
bool PrepareAcquiredImage(int levels) {
    const OpenFilesHooks& hooks = GetOpenFilesHooks();
    // A hook that is set replaces the whole hand-over below, including what happens to ScanImage.
    if (hooks.preparePageImage) return hooks.preparePageImage(levels);
    FreePageImageAreas();
    PageImageAreas.pageImage = ScanImage;
    std::memcpy(PageImageAreas.pageImageName, ScanImageName, sizeof PageImageAreas.pageImageName);
    PageImageSize = ScanImageSize;
    // The block now belongs to PageImageAreas. Clearing the pointer keeps FreeScanArea from
    // freeing it a second time.
    ScanImage = nullptr;
    ScanImageName[0] = '\0';
    ScanImageSize = {};
    return true;
}

void SetupMainSprite() {
    WriteScanLog(8, "SetupMainSprite", "Entered");
    PageFromScanner = true;
    // In a rescan the new image is to take the place of a stored page instead of adding one.
    ReplaceStoredPageMark = ScanState.rescanning;
    SpriteHeader sprite;
    if (!ScanImage || FindSprite(ScanImage, kScannedSprite, &sprite)) return;
    int levels;
    // The mode gives the number of levels: PrepareScanSprite uses 18 for 1 bit, 20 for 4 bits and
    // 21 for 8 bits, which become 2, 16 and 256. Modes 19 and 26 are refused with a message.
    switch (sprite.mode) {
    case 18:
    case 25: levels = 2; break;
    case 20:
    case 27: levels = 16; break;
    case 21:
    case 28: levels = 256; break;
    case 19:
    case 26:
        MessageBoxById(IDS_SCAN_COLOURS_UNSUITABLE);
        CloseDocumentWindow(ScannedPageWindow);
        return;
    default: return;
    }
    std::memcpy(ScanImageName, kScannedSprite, sizeof kScannedSprite);
    // A result other than 0 means failure, and the size is then cleared.
    if (GetSpriteSize(ScanImage, kScannedSprite, &ScanImageSize)) ScanImageSize = {};
    const bool prepared = PrepareAcquiredImage(levels);
    const bool stored = prepared && StoreAcquiredPage();
    // Cleared before AfterScannedPage, which can run the next page's dialog and scan before it
    // returns. That call therefore comes last, and it is made even when preparing or storing
    // failed.
    PageFromScanner = false;
    WriteScanLog(8, "SetupMainSprite", "Exiting");
    AfterScannedPage(stored ? 1 : 0);
}

// Takes a name for the new page; its safe form is the base of the next default.
void TakePageName(const std::wstring& name) {
    wcsncpy(SourceFilePath, name.c_str(), kSourcePathChars - 1);
    // wcsncpy writes no terminator when the name fills the whole count, so the last element is set
    // by hand.
    SourceFilePath[kSourcePathChars - 1] = L'\0';
    ScanPageNameBase = MakeSafePageName(name.c_str());
}

void SetScannedName() {
    // A rescanned page keeps the name of the record it replaces and no dialog is opened. The index
    // is checked because it is used to read the page list; outside the list the page is named like
    // a new one.
    if (ScanState.rescanning && PageToReplace >= 0 && PageToReplace < PageList.count) {
        TakePageName(PageList.records[PageToReplace].name);
        SetupMainSprite();
        return;
    }
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    DialogBoxParamW(AppInstance, MAKEINTRESOURCEW(IDD_SCANNED_PAGE_NAME), MainFrameWindow, ScannedNameDlgProc,
                    0);
}

}  // namespace

std::wstring MakeDefaultPageName() {
    std::vector<std::wstring> names;
    names.reserve(size_t(PageList.count));
    for (int i = 0; i < PageList.count; i++) names.emplace_back(PageList.records[i].name);
    // A base taken from the backup score names no page of its own.
    if (ScanPageNameBase.rfind(L"_BackupFile_", 0) == 0) ScanPageNameBase = kUseDefaultPageName;
    // A base is built only while the marker is in place: prefix, next score number, separator and
    // page caption, cut to 40 characters. It is then kept, so later pages continue from the same
    // base.
    if (ScanPageNameBase == kUseDefaultPageName) {
        const std::wstring prefix = ResourceString(IDS_SCORE_NAME_PREFIX);
        std::wstring base = prefix + std::to_wstring(NextScoreNumber(prefix, names)) +
                            ResourceString(IDS_PAGE_LIST_SEPARATOR) + ResourceString(IDS_PAGE_CAPTION);
        ScanPageNameBase = base.substr(0, 40);
    }
    return NextPageName(ScanPageNameBase, names);
}

INT_PTR CALLBACK ScannedNameDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    const ScanFlowHooks& hooks = GetScanFlowHooks();
    switch (message) {
    case WM_INITDIALOG: {
        const std::wstring name = MakeDefaultPageName();
        // An unbound setting does not count as automatic, which matches the dialog's fallback to
        // interface 1.
        const bool automatic = hooks.settings.scanningInterface && *hooks.settings.scanningInterface == 0;
        if (ScanState.namePrompt && !automatic) {
            // A one-page command keeps the prompt on. For several pages it goes off here, so later
            // pages take default names and the scan dialog starts their scans without waiting.
            ScanState.namePrompt = ScanState.onePage;
            CentreOnMainFrame(dialog);
            SetDlgItemTextW(dialog, IDC_SCANNED_NAME, name.c_str());
            HWND edit = GetDlgItem(dialog, IDC_SCANNED_NAME);
            SetFocus(edit);
            SendMessageW(edit, EM_SETSEL, 0, -1);
            // Returning 0 keeps the focus on the edit field, where the whole name is selected for
            // overtyping.
            return 0;
        }
        // Later pages of a run, and automatic scans, take the default name.
        TakePageName(name);
        EndDialog(dialog, 1);
        // The flag must be updated before SetupMainSprite, which may open the next page's scan
        // dialog, and that dialog reads it.
        ScanState.namePrompt = ScanState.onePage;
        SetupMainSprite();
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDC_SCANNED_NAME_OK) {
            wchar_t typed[kTypedNameChars + 1] = L"";
            GetDlgItemTextW(dialog, IDC_SCANNED_NAME, typed, kTypedNameChars + 1);
            // Quotes, slashes, backslashes and colons become underscores: a/b:c turns into a_b_c.
            // A name left empty takes the text from the resources.
            for (wchar_t* c = typed; *c; c++)
                if (wcschr(L"\"'/:\\", *c)) *c = L'_';
            TakePageName(typed[0] ? typed : ResourceString(IDS_EMPTY_PAGE_NAME));
            EndDialog(dialog, 1);
            SetupMainSprite();
            return 1;
        }
        // Other commands, including the IDCANCEL sent by Escape, are swallowed, so Escape does not
        // close the dialog.
        return 1;
    case WM_CLOSE: EndDialog(dialog, 0); return 1;
    }
    return 0;
}

void HandOnScannedImage() {
    if (InPreviewMode()) {
        WriteScanLog(8, nullptr, "SetupMainSprite");
        SetupMainSprite();
    } else {
        WriteScanLog(8, nullptr, "setScannedName");
        SetScannedName();
    }
}

void DiscardScannedImage() { FreeScanArea(); }

// Returns the first pixel of an empty sprite inside ScanImage, or null after showing a message.
// The row length is written only on success, and the pointer is valid only as long as that area
// exists.
uint8_t* PrepareScanSprite(int width, int height, int dpi, int pixelType, int bits, int64_t* rowBytes) {
    const bool preview = InPreviewMode();
    PageImageAreas.resolutionDpi = dpi;
    const ScanFlowHooks& hooks = GetScanFlowHooks();
    // OnScanDlgScan needs this value to convert the area marked in the preview from pixels to a
    // frame.
    if (preview && hooks.settings.previewResolution) *hooks.settings.previewResolution = dpi;
    WriteScanLog(8, nullptr, "openScan.scannedDpi = %d", dpi);
    // The upper limit of 600 holds for previews too, the lower one of 200 only for pages: 150 dpi
    // is accepted in a preview and refused otherwise.
    if (dpi > 600 || (dpi < 200 && !preview)) {
        MessageBoxById(IDS_SCAN_RESOLUTION_UNSUITABLE);
        return nullptr;
    }
    WriteScanLog(8, nullptr, "Pixel type: %d", pixelType);
    if (pixelType != TWPT_BW && pixelType != TWPT_GRAY) {
        MessageBoxById(IDS_SCAN_COLOURS_UNSUITABLE);
        return nullptr;
    }
    const int64_t size = int64_t(height) * DibRowBytes(width, bits);
    WriteScanLog(8, nullptr, "width = %d, depth = %d, bits = %d, bytes = %lld, size = %lld", width, height,
                 bits, static_cast<long long>(DibRowBytes(width, bits)), static_cast<long long>(size));
    if (!preview) CloseDocumentWindow(ScannedPageWindow);
    // The old images go only after the resolution and pixel type have passed, so a refusal on
    // those grounds leaves them in place.
    FreePageImageAreas();
    FreeScanArea();
    // Only depths of 1, 4 and 8 bits have a mode here; 0 marks the others as unsuitable.
    const int mode = bits == 1 ? 18 : bits == 4 ? 20 : bits == 8 ? 21 : 0;
    if (!mode) {
        MessageBoxById(IDS_SCAN_COLOURS_UNSUITABLE);
        return nullptr;
    }
    const int64_t pixels = SpriteImageBytes(width, height, mode);
    // A negative size is treated like failed memory. The block is zeroed, and its length must
    // match the one given to InitSpriteArea below.
    void* block = pixels < 0 ? nullptr : std::calloc(size_t(pixels) + kSpritePixelRows + 2048, 1);
    if (!block) {
        MessageBoxById(IDS_SCAN_NO_MEMORY);
        return nullptr;
    }
    WriteScanLog(8, nullptr, "Initialise sprite area");
    ScanImage = InitSpriteArea(block, int32_t(pixels + kSpritePixelRows + 2048));
    SpriteHeader sprite;
    // Both calls return 0 on success. The second also fills the header from which the row length
    // and pixel address are taken.
    if (CreateSprite(ScanImage, kScannedSprite, width, height, mode) ||
        FindSprite(ScanImage, kScannedSprite, &sprite)) {
        FreeScanArea();
        MessageBoxById(IDS_SCAN_NO_MEMORY);
        return nullptr;
    }
    *rowBytes = sprite.rowBytes;
    return sprite.pixels;
}

// Takes over the DIB: every path with a handle frees it, and a successful lock is undone first.
void ScanFinished(HWND window, HGLOBAL dib, const TwainImageInfo* info) {
    WriteScanLog(8, "ScanFinished", "Entered (hWnd = %p, hDib = %p, inf = %p", static_cast<void*>(window),
                 static_cast<void*>(dib), static_cast<const void*>(info));
    const auto endWithoutPage = [&]() {
        LeavePreviewMode(true);
        WriteScanLog(8, "ScanFinished", "Draw outputMWin");
        RefreshScoreWindow();
        WriteScanLog(8, "ScanFinished", "Exiting");
    };
    if (!dib) {
        endWithoutPage();
        // With no image delivered, reading starts only if the prompt is already off, which means
        // an earlier page of the run has been named.
        if (!ScanState.namePrompt) PostMessageW(MainFrameWindow, PM_READNEXTPAGE, 0, 0);
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
    if (!bytes) {
        MessageBoxById(IDS_CANNOT_ACCESS_IMAGE);
        GlobalFree(dib);
        endWithoutPage();
        return;
    }
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    DibLayout layout;
    const int verdict = CheckDib(bytes, GlobalSize(dib), &layout);
    WriteScanLog(8, "ScanFinished", "dwColorTableSize = %u, lpBits = %p",
                 unsigned(layout.colours * layout.colourBytes),
                 static_cast<const void*>(bytes + layout.pixelOffset));
    if (GetScanFlowHooks().markNoPageImage) GetScanFlowHooks().markNoPageImage();
    const bool preview = InPreviewMode();
    // A new page is not yet stored, so no stored page is current. A preview or a rescan leaves the
    // current one alone.
    if (!preview && !ScanState.rescanning) CurrentStoredPage = -1;
    RefreshScanCommands();
    uint8_t* rows = nullptr;
    int64_t rowBytes = 0;
    if (verdict == kDibUnreadable) {
        MessageBoxById(IDS_CANNOT_ACCESS_IMAGE);
    } else if (verdict == kDibUnsuitable || !info) {
        MessageBoxById(IDS_SCAN_COLOURS_UNSUITABLE);
    } else {
        const int dpi = DpiFromSourceResolution(FromTwainFix32(info->xResolution), CurrentScannerInfo.units);
        rows = PrepareScanSprite(layout.width, layout.height, dpi, info->pixelType, layout.bits, &rowBytes);
    }
    if (rows && rowBytes < layout.rowBytes) {
        // The sprite's rows must hold the DIB's; they always do for 1, 4 and 8 bits.
        FreeScanArea();
        rows = nullptr;
    }
    // All refusals after the lock meet here, whether they came from the DIB check, the sprite or
    // the row length.
    if (!rows) {
        GlobalUnlock(dib);
        GlobalFree(dib);
        LeavePreviewMode(true);
        RefreshScoreWindow();
        return;
    }
    WriteScanLog(8, "ScanFinished", "Copy pixels");
    CopyDibRows(bytes, layout, rows, rowBytes);
    // The DIB is released before the image is handed on, since naming and storing can open dialogs
    // and start the next scan. The sprite holds its own copy of the pixels by now.
    GlobalUnlock(dib);
    GlobalFree(dib);
    WriteScanLog(8, "ScanFinished", nullptr);
    if (preview) {
        WriteScanLog(8, "ScanFinished", "SetupMainSprite");
        SetupMainSprite();
    } else {
        WriteScanLog(8, "ScanFinished", "setScannedName");
        SetScannedName();
    }
    WriteScanLog(8, "ScanFinished", nullptr);
}
