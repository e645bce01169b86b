// printing.cpp: the Print command, its print job and the printed page's mapping.
#include "app/printing.h"

#include <algorithm>
#include <cwchar>

#include "editing/pagerealign.h"
#include "editing/standins.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "score/scorefile.h"
#include "render/scoreunits.h"
#include "render/stafflabels.h"
#include "resources/resourceids.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/progress.h"
#include "foundation/unicode.h"
#include "views/panepainting.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"
#include "foundation/folders.h"

namespace {

// Prints a page range of the score. PrintScore writes back the working page, runs the dialog
// through OpenPrintJob, sets the view to zoom 1 and gives the job to PrintPages, which makes one
// page after another current, loads it and has it painted. ComputePrintPageMapping fits a page to
// the paper: PrintPages runs it once beforehand as a check, and FitPrintPage, registered by
// InstallPrinting, offers the same result as the print layout. ReleasePrintJob must follow
// OpenPrintJob even after a cancelled dialog, because the document name is allocated before the
// dialog opens.
const double kPageScaleUnits = 24;  // the page scale is this over the staff-space unit
const double kMarginHalving = 2;    // margins are kept at twice the printed size
const double kHeightSlack = 3.5, kWidthSlack = 0.5;
const size_t kDocumentNameChars = 261;
const wchar_t* const kDocumentNameFormat = L"Merrowdale - %ls";

BOOL SystemPrintDialog(PRINTDLGW* dialog) {
    // The record holds no texts, so the ANSI call reads the same fields.
    if (IsUnicodeOS()) return PrintDlgW(dialog);
    return PrintDlgA(reinterpret_cast<PRINTDLGA*>(dialog));
}

int SystemStartDoc(HDC dc, const DOCINFOW* info) {
    if (IsUnicodeOS()) return StartDocW(dc, info);
    AnsiArg name(info->lpszDocName);
    DOCINFOA ansi = {sizeof ansi, name.Get(), nullptr, nullptr, 0};
    return StartDocA(dc, &ansi);
}

bool SystemEscapeDown() { return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0; }
// GetAsyncKeyState reports the key whichever program is in front, so the Esc test is paired with
// this one. GetFocus gives null when no window of this thread's input queue has the focus.
bool SystemKeyboardFocusOwned() { return GetFocus() != nullptr; }

void PaintPrintedPage(HDC printer, const RECT& page) { PaintScoreView(0, 0, printer, &page, true); }

PrintDeviceCalls gCalls{};

// Returns a copy with the null entries filled in, so a test may replace a single call and gCalls
// itself keeps its nulls.
PrintDeviceCalls Calls() {
    PrintDeviceCalls c = gCalls;
    if (!c.printDialog) c.printDialog = SystemPrintDialog;
    if (!c.startDoc) c.startDoc = SystemStartDoc;
    if (!c.startPage) c.startPage = StartPage;
    if (!c.endPage) c.endPage = EndPage;
    if (!c.endDoc) c.endDoc = EndDoc;
    if (!c.abortDoc) c.abortDoc = AbortDoc;
    if (!c.deviceCaps) c.deviceCaps = GetDeviceCaps;
    if (!c.escapeDown) c.escapeDown = SystemEscapeDown;
    if (!c.keyboardFocusOwned) c.keyboardFocusOwned = SystemKeyboardFocusOwned;
    if (!c.paintPage) c.paintPage = PaintPrintedPage;
    return c;
}

// The score's page as the score and the editor keep it: its size and the
// staff space in tenths of a millimetre (the page scale is 24 / staff
// space, the renderer's own), the program's margins.
PrintPageGeometry CurrentPageGeometry() {
    return {
        double(ScorePageWidth254), double(ScorePageHeight254), double(ScoreStaffSpace()), ScorePageMargins[0],
        ScorePageMargins[1],       ScorePageMargins[2],        ScorePageMargins[3],       MaxDrawScale()};
}

// The score view's print layout: the mapping's extents, and the page's
// offset on the paper in score units (where the painter puts the page's
// corner; the window origin stays at 0).
bool FitPrintPage(HDC printer, SIZE* windowExtent, SIZE* viewportExtent, POINT* offset) {
    PrintPageMapping m;
    if (!ComputePrintPageMapping(printer, &m)) return false;
    *windowExtent = {m.windowExtentX, m.windowExtentY};
    *viewportExtent = {m.viewportExtentX, m.viewportExtentY};
    *offset = {m.windowOriginX, m.windowOriginY};
    return true;
}

void ShowPrintMessage(UINT id, int page = 0) {
    wchar_t text[512];
    // The resource text is the format. The page number is passed even for texts that have no place
    // for it, where the extra argument is ignored.
    swprintf(text, 512, ResourceString(id).c_str(), page);
    ShowErrorMessage(text);
}

}  // namespace

bool ComputePrintPageMapping(const PrinterCapabilities& printer, const PrintPageGeometry& page,
                             PrintPageMapping* mapping) {
    // Written as negated comparisons so that a NaN is refused along with zero and negative values.
    if (!(page.staffSpaceUnit > 0) || !(page.maxDrawScale > 0)) return false;
    // From here on lengths are in score units. With a staff space of 12, c is 24 / 12 = 2, and a
    // stored margin of 100 becomes 100 * 2 / 2 = 100 units.
    const double c = kPageScaleUnits / page.staffSpaceUnit;
    const int ML = int(page.marginLeft * c / kMarginHalving + 0.5);
    const int MT = int(page.marginTop * c / kMarginHalving + 0.5);
    const int MR = int(page.marginRight * c / kMarginHalving + 0.5);
    const int MB = int(page.marginBottom * c / kMarginHalving + 0.5);
    const double Pw = page.width * c + kWidthSlack - (ML + MR);
    const double Ph = page.height * c + kHeightSlack - (MT + MB);
    const double PW = std::abs(printer.physicalWidth), PH = std::abs(printer.physicalHeight);
    const double HR = std::abs(printer.printableWidth), VR = std::abs(printer.printableHeight);
    const double OX = std::abs(printer.offsetX), OY = std::abs(printer.offsetY);
    // A page no larger than its margins, or a printer without a size, has no mapping.
    if (!(Pw >= 1) || !(Ph >= 1) || PW == 0 || PH == 0 || HR == 0 || VR == 0) return false;
    double vw, vh;
    // Fits the area between the margins into the printable area, keeping its proportions. For Pw
    // 1000 and Ph 1500 the ratio is 1.5: a printable area of 2000 x 3200 (1.6) is limited by its
    // width and gives 2000 x 3000, while 2000 x 2800 (1.4) is limited by its height and gives 1867
    // x 2800.
    if (VR / HR > Ph / Pw) {
        vw = HR;
        vh = int(HR * Ph / Pw + 0.5);
    } else {
        vh = VR;
        vw = int(VR / (Ph / Pw) + 0.5);
    }
    // s is device pixels per score unit, and k shrinks the result until the margins fit on the
    // paper too; it is at most 1, so nothing is enlarged. With vw 2000, s 2, side margins of 100
    // units, paper 2200 wide and an offset of 100, the one-sided terms give 2100 / 2200 = 0.955
    // and the whole width gives 2200 / 2400 = 0.917, which wins unless a vertical term is smaller.
    const double s = vw / Pw;
    const double k =
        std::min({1.0, (PW - OX) / (vw + MR * s), (PH - OY) / (vh + MB * s), (OX + HR) / (vw + ML * s),
                  (OY + VR) / (vh + MT * s), PH / (vh + MT * s + MB * s), PW / (vw + ML * s + MR * s)});
    // Offsets as large as the paper leave no room to print in.
    if (!(k > 0) || !(s > 0)) return false;
    // Positions count from the printable area's corner, so the unprintable strip is taken off the
    // margin, down to 0 at the least. In the example the left margin is 183 pixels and L0 is 83.
    // Width left over is split evenly between the two sides; height left over stays at the bottom.
    const int L0 = int(std::max(ML * s * k - OX, 0.0));
    const int X0 = int(L0 + ((PW - OX) - (MR * s + vw) * k - L0) / 2);
    const int Y0 = int(std::max(MT * s * k - OY, 0.0));
    // The window extent counts maxDrawScale steps per score unit and the viewport extent counts
    // pixels. A drawing scale of 8 would make 1000 units 8000 steps across 1833 pixels.
    mapping->windowExtentX = int(page.maxDrawScale * Pw);
    mapping->windowExtentY = int(page.maxDrawScale * Ph);
    mapping->viewportExtentX = int(vw * k);
    mapping->viewportExtentY = int(vh * k);
    // Turns the pixel position back into score units and steps back by the margin, from the
    // content's corner to the page's. In the example this is int(83 / 1.833) - 100 = -55, so a
    // negative value is normal.
    mapping->windowOriginX = int(X0 / (k * s)) - ML;
    mapping->windowOriginY = int(Y0 / (k * s)) - MT;
    mapping->pageScale = c;
    return true;
}

bool ComputePrintPageMapping(HDC printer, PrintPageMapping* mapping) {
    PrintDeviceCalls calls = Calls();
    // The values are matched to the fields by position, so this order must follow the declaration
    // of PrinterCapabilities.
    PrinterCapabilities caps = {
        calls.deviceCaps(printer, PHYSICALWIDTH),   calls.deviceCaps(printer, PHYSICALHEIGHT),
        calls.deviceCaps(printer, HORZRES),         calls.deviceCaps(printer, VERTRES),
        calls.deviceCaps(printer, PHYSICALOFFSETX), calls.deviceCaps(printer, PHYSICALOFFSETY)};
    return ComputePrintPageMapping(caps, CurrentPageGeometry(), mapping);
}

void OpenPrintJob(PrintJob* job, int pageCount) {
    *job = {};
    job->documentName = new wchar_t[kDocumentNameChars];
    swprintf(job->documentName, kDocumentNameChars, kDocumentNameFormat, FileNameOf(ScoreFilePath));
    // documentInfo points into the job's own name buffer, so the buffer has to live until the
    // document has been ended or aborted.
    job->documentInfo = {sizeof(DOCINFOW), job->documentName, nullptr, nullptr, 0};
    PRINTDLGW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = MainFrameWindow;
    dialog.Flags = PD_RETURNDC | PD_NOSELECTION;
    dialog.nFromPage = 1;
    // The dialog's page fields are 16 bits wide: a count of 0 becomes 1, and 70000 becomes 65535.
    dialog.nToPage = WORD(std::clamp(pageCount, 1, 0xFFFF));
    dialog.nMinPage = 1;
    dialog.nMaxPage = dialog.nToPage;
    BOOL confirmed = Calls().printDialog(&dialog);
    // The dialog hands back the printer's settings even though none were passed in.
    if (dialog.hDevMode) GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
    job->printer = dialog.hDC;
    // A job counts as confirmed only with a device context in hand. A context returned without
    // confirmation is deleted here, as ReleasePrintJob deletes only that of a confirmed job.
    job->confirmed = confirmed && dialog.hDC;
    if (!job->confirmed && dialog.hDC) DeleteDC(dialog.hDC);
    if (!job->confirmed) job->printer = nullptr;
    job->firstPage = dialog.nFromPage;
    job->lastPage = dialog.nToPage;
}

void PrintPages(PrintJob* job) {
    PrintDeviceCalls calls = Calls();
    const int n = ScorePages.pageCount;
    if (n < 1 || !job->printer) return;
    // Both ends are brought into the score's range, so pages 3 to 9 of a five-page score print as
    // 3 to 5.
    const int first = std::clamp(int(job->firstPage), 1, n), last = std::clamp(int(job->lastPage), 1, n);
    PrintPageMapping check;
    // Tested before the document starts, so that a printer without a usable mapping gets no print
    // job at all.
    if (!ComputePrintPageMapping(job->printer, &check)) {
        ShowPrintMessage(IDS_PRINT_BAD_PRINTER);
        return;
    }
    if (calls.startDoc(job->printer, &job->documentInfo) <= 0) {
        ShowPrintMessage(IDS_PRINT_START_FAILED);
        return;
    }
    const int remembered = ScorePages.currentPage;
    ShowProgressWindow(ResourceString(IDS_PRINTING_SCORE).c_str(), false, true);
    const int count = last - first + 1;
    int failedPage = 0;
    for (int p = first, k = 1; p <= last; p++, k++) {
        ScorePages.currentPage = p;
        LoadCurrentPageData(false, false);
        if (calls.startPage(job->printer) <= 0) {
            failedPage = p;
            break;
        }
        const RECT page = {0, 0, calls.deviceCaps(job->printer, HORZRES),
                           calls.deviceCaps(job->printer, VERTRES)};
        calls.paintPage(job->printer, page);
        if (calls.endPage(job->printer) <= 0) {
            failedPage = p;
            break;
        }
        SetProgressPercent(100 * k / count);
        // Tested after EndPage, so the page in hand is complete. failedPage stays 0, and the
        // document is ended normally with the pages printed so far.
        if (calls.keyboardFocusOwned() && calls.escapeDown()) break;
    }
    if (failedPage)
        calls.abortDoc(job->printer);
    else
        calls.endDoc(job->printer);
    CloseProgressWindow();
    // The page number must be back before the load, which works on the current page. Failed and
    // interrupted jobs pass through here as well.
    ScorePages.currentPage = remembered;
    LoadCurrentPageData(false, false);
    EditorPendingPress = -1;
    LayoutStaffNameLabels();
    RefreshScoreView();
    // Shown last, when the progress window is gone and the user's own page is back in the view.
    if (failedPage) ShowPrintMessage(IDS_PRINT_PAGE_FAILED, failedPage);
}

// Clears what it frees, so a second call finds nothing to release.
void ReleasePrintJob(PrintJob* job) {
    if (job->confirmed && job->printer) DeleteDC(job->printer);
    job->printer = nullptr;
    job->confirmed = false;
    delete[] job->documentName;
    job->documentName = nullptr;
    job->documentInfo.lpszDocName = nullptr;
}

void PrintScore() {
    // Written before PrintPages makes other pages current and loads their data.
    SaveWorkingPageData(false);
    PrintJob job;
    OpenPrintJob(&job, ScorePages.pageCount);
    if (job.confirmed) {
        PrintingMode = 1;
        // The zoom of the view the selector names: the handwriting view's own
        // zoom is kept apart from the score view's.
        const double zoom = CurrentViewZoom();
        SetViewZoom(1.0, false);
        PrintPages(&job);
        PrintingMode = 0;
        SetViewZoom(zoom, false);
    }
    UpdateCommandStates();
    ReleasePrintJob(&job);
}

void SetPrintDeviceCallsForTesting(const PrintDeviceCalls& calls) { gCalls = calls; }

void InstallPrinting() { SetPrintPageFitter(FitPrintPage); }
