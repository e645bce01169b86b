// pdfimport.cpp: rendering the pages of a PDF document into grey TIFF files
// and queueing them for opening.
#include "pages/pdfimport.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "pages/openfiles.h"
#include "pages/pageimages.h"
#include "pages/sprites.h"
#include "platform/pdf/trn.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/progress.h"
#include "foundation/textconv.h"
#include "resources/resourceids.h"

// Turns a PDF document into queued page files, with LoadPDF driving the steps in a fixed order:
// empty the folder, ask the resolution, copy the document, open and unlock the copy, render the
// chosen pages, close it, queue the results. An ImportRun carries the library handles and the
// chosen page numbers from step to step. Library failures travel as PdfLibraryError exceptions to
// the handler in LoadPDF. gRenderedPages records which files belong to the import, and rendering,
// queueing and deleting all consult or update it.
bool PdfLibraryReady = false;

namespace {

const int kWorkingCopyNames = 5;  // PDF0 to PDF4
const int kPasswordAttempts = 3;
const double kRendererDpi = 92;  // the renderer's resolution until a page sets its own
const double kSheetShortInches = 11.69;
const double kSheetLongInches = 17;
const double kSheetSlack = 1.4;  // pages up to this much larger render as they are
const size_t kPasswordChars = 256;
const wchar_t* const kRenderBase = L"PDFBMP";
const wchar_t* const kNoWorkingCopyText =
    L"LoadPDF: Cannot create temporary PDF file.\n\nPlease try restarting your computer and deleting the PDF "
    L"folder "
    L"inside the VazadIvoza_v5 folder.";
const wchar_t* const kUnknownExceptionText = L"PDF Importer: Unknown Exception";

PdfImportDialogs gDialogs{};

// Full paths of the files this import wrote, in upper case.
std::set<std::wstring> gRenderedPages;

// Windows file names ignore case, so paths are upper-cased before they are stored or looked up in
// gRenderedPages; a lookup with an unfolded path could miss its file.
std::wstring Folded(const wchar_t* path) {
    std::wstring s = path;
    for (wchar_t& c : s) c = wchar_t(towupper(c));
    return s;
}

// A failure of the library, raised from the error handle a call returned.
struct PdfLibraryError {
    TRN_Exception error;
};

// A null handle means success. Since this throws, whatever the caller must release has to be freed
// already, or be held by ImportRun or a guard.
void Check(TRN_Exception e) {
    if (e) throw PdfLibraryError{e};
}

std::wstring LibraryMessage(TRN_Exception e) {
    const char* text = "";
    TRN_GetMessage(e, &text);
    // With a length of -1 the count includes the terminator: "abc" gives n = 4, and the resize
    // below cuts the string back to 3. A failed conversion gives n = 0 and an empty message.
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(size_t(std::max(n, 1)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

bool EscapeHeld() {
    const OpenFilesHooks& hooks = GetOpenFilesHooks();
    if (hooks.escapeHeld) return hooks.escapeHeld();
    DWORD owner = 0;
    HWND foreground = GetForegroundWindow();
    // The comma expression first lets the call fill owner, then compares it. GetAsyncKeyState
    // reports the key whatever window has the focus, so Escape pressed in another program must be
    // ruled out here.
    if (!foreground || (GetWindowThreadProcessId(foreground, &owner), owner != GetCurrentProcessId()))
        return false;
    return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
}

const wchar_t* FileNameOf(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; p++)
        if (*p == L'\\' || *p == L'/' || *p == L':') name = p + 1;
    return name;
}

// The document's file name without its extension: the base of its page names.
std::wstring DocumentBase(const wchar_t* path) {
    std::wstring name = FileNameOf(path);
    size_t dot = name.rfind(L'.');
    // "score.v2.pdf" gives "score.v2"; a name whose only dot comes first, such as ".pdf", is kept
    // whole so that the base is not empty.
    return dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
}

std::wstring PdfExtensionOf(const wchar_t* path) {
    std::wstring name = FileNameOf(path);
    size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

bool FileExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The working copy: the first of "PDF0" to "PDF4" (with the document's extension) that is
// free once an old copy of that name is deleted; then the copy itself.
bool MakeWorkingCopy(const wchar_t* path, wchar_t* copyPath, size_t capacity) {
    std::wstring extension = PdfExtensionOf(path);
    for (int n = 0; n < kWorkingCopyNames; n++) {
        wchar_t name[MAX_PATH];
        FormatText(name, MAX_PATH, L"PDF\\PDF%d%s", n, extension.c_str());
        if (!BuildPagesPath(copyPath, capacity, name)) break;
        if (FileExists(copyPath)) DeleteFileChecked(copyPath);
        // An old copy that could not be deleted, for instance because a program holds it open,
        // passes the turn to the next number; a failure of the copying itself ends the search at
        // once.
        if (FileExists(copyPath)) continue;
        if (FileErrorRecord* e = CopyFileChecked(path, copyPath)) {
            ShowErrorMessage(e->message);
            return false;
        }
        return true;
    }
    ShowErrorMessage(kNoWorkingCopyText);
    return false;
}

// The handles of one import; whatever was made is destroyed in any case.
struct ImportRun {
    TRN_PDFDraw draw = nullptr;
    TRN_ObjSet options = nullptr;
    // Lives inside options and goes with it, so it is not destroyed separately.
    TRN_Obj optionsDict = nullptr;
    TRN_PDFDoc doc = nullptr;
    std::vector<int> chosen;  // page numbers from 1
    bool cancelled = false;
};

void OpenDocument(ImportRun* run, const wchar_t* copyPath) {
    InitialisePdfLibrary();
    Check(TRN_PDFDrawCreate(kRendererDpi, &run->draw));
    Check(TRN_ObjSetCreate(&run->options));
    std::vector<TRN_Unicode> units(copyPath, copyPath + wcslen(copyPath));
    TRN_UString name = nullptr;
    Check(TRN_UStringCreateFromSubstring(units.data(), int(units.size()), &name));
    TRN_Exception opened = TRN_PDFDocCreateFromUFilePath(name, &run->doc);
    // Released before the result is checked, because Check may throw past it.
    TRN_UStringDestroy(name);
    Check(opened);
}

// Three tries of the password; Cancel or three refusals cancel.
void UnlockDocument(ImportRun* run) {
    TRN_Bool encrypted = 0;
    Check(TRN_PDFDocIsEncrypted(run->doc, &encrypted));
    if (!encrypted) return;
    for (int attempt = 0; attempt < kPasswordAttempts; attempt++) {
        char password[kPasswordChars] = "";
        // Without an installed dialog an encrypted document counts as cancelled.
        if (!gDialogs.askPassword || !gDialogs.askPassword(password, kPasswordChars)) {
            run->cancelled = true;
            return;
        }
        // strlen below needs a terminator even if the dialog filled all 256 characters.
        password[kPasswordChars - 1] = '\0';
        TRN_Bool accepted = 0;
        Check(TRN_PDFDocInitStdSecurityHandler(run->doc, password, int(strlen(password)), &accepted));
        SecureZeroMemory(password, sizeof password);
        if (accepted) return;
        MessageBeep(MB_OK);
    }
    MessageBoxById(IDS_WRONG_PASSWORD);
    run->cancelled = true;
}

// Every page when several files were queued together, the user's
// choice for two or more, the page itself for one.
void ChoosePages(ImportRun* run) {
    int count = 0;
    Check(TRN_PDFDocGetPageCount(run->doc, &count));
    // Pages beyond the 400th are neither offered nor rendered: a count of 1000 gives 400. The
    // clamp also keeps the loops inside the two arrays of that size.
    int offered = std::clamp(count, 0, kPdfMaxPagesOffered);
    std::vector<char> selected(size_t(kPdfMaxPagesOffered), 1);
    if (!SeveralFilesQueued && offered >= 2 && gDialogs.askPageRange) {
        bool chosen[kPdfMaxPagesOffered] = {};
        if (!gDialogs.askPageRange(offered, chosen)) {
            run->cancelled = true;
            return;
        }
        for (int i = 0; i < offered; i++) selected[size_t(i)] = chosen[i];
    }
    for (int i = 0; i < offered; i++)
        if (selected[size_t(i)]) run->chosen.push_back(i + 1);
}

void RenderPage(ImportRun* run, size_t k, double r) {
    int pageNumber = run->chosen[k];
    TRN_Iterator it = nullptr;
    Check(TRN_PDFDocGetPageIterator(run->doc, uint32_t(pageNumber), &it));
    // The checks below can throw, and the guard then still destroys the iterator.
    struct IteratorGuard {
        TRN_Iterator it;
        ~IteratorGuard() { TRN_IteratorDestroy(it); }
    } guard{it};
    TRN_Page page = nullptr;
    Check(TRN_IteratorCurrent(it, &page));
    double u = 1, pw = 0, ph = 0;
    Check(TRN_PageGetUserUnitSize(page, &u));
    Check(TRN_PageGetPageWidth(page, e_trn_crop, &pw));
    Check(TRN_PageGetPageHeight(page, e_trn_crop, &ph));
    PdfPageRendering how = ChoosePdfPageRendering(r, u, pw, ph);
    if (how.fitToSize)
        Check(TRN_PDFDrawSetImageSize(run->draw, how.width, how.height, 1));
    else
        Check(TRN_PDFDrawSetDPI(run->draw, how.dpi));
    TRN_Page copy = nullptr;
    Check(TRN_PageCopy(page, &copy));
    wchar_t target[MAX_PATH];
    if (!RenderedPageFileName(target, MAX_PATH, kRenderBase, pageNumber)) return;
    std::vector<TRN_Unicode> units(target, target + wcslen(target));
    TRN_UString name = nullptr;
    Check(TRN_UStringCreateFromSubstring(units.data(), int(units.size()), &name));
    TRN_Exception exported = TRN_PDFDrawExport(run->draw, copy, name, "TIFF8", run->optionsDict);
    TRN_UStringDestroy(name);
    // Recorded before a failed export is raised, since DeleteRenderedPage touches recorded files
    // only.
    if (FileExists(target)) gRenderedPages.insert(Folded(target));
    Check(exported);
}

void RenderChosenPages(ImportRun* run) {
    Check(TRN_ObjSetCreateDict(run->options, &run->optionsDict));
    Check(TRN_ObjPutName(run->optionsDict, "ColorSpace", "Gray", nullptr));
    ChoosePages(run);
    if (run->cancelled) return;
    double r = PageImageAreas.resolutionDpi > 0 ? PageImageAreas.resolutionDpi : kPdfDefaultResolutionDpi;
    for (size_t k = 0; k < run->chosen.size(); k++) {
        RenderPage(run, k, r);
        // Three pages report 33, 66 and 100. Escape is looked at only after a page is finished,
        // and it does not set cancelled, so the pages rendered so far are still queued.
        SetProgressPercent(int((k + 1) * 100 / run->chosen.size()));
        if (EscapeHeld()) break;
    }
}

int QueuePositionOf(const wchar_t* path) {
    for (int i = 0; i < OpenQueue.count; i++)
        if (_wcsicmp(OpenQueue.entries[i].path, path) == 0) return i;
    return -1;
}

// Deletes a file of the "PDF" folder, but only one this import wrote.
void DeleteRenderedPage(const wchar_t* path) {
    if (!IsPageRenderedByPdfImport(path)) return;
    // A null result means the file is gone. When the deletion fails the entry stays, so the file
    // is still known as the import's own.
    if (!DeleteFileChecked(path)) gRenderedPages.erase(Folded(path));
}

// The rendered pages take the document's name and join the queue
// right after it, in page order.
void QueueRenderedPages(const ImportRun& run, const wchar_t* documentPath) {
    // A document missing from the queue gets its pages at the end. Otherwise, with the document at
    // entry 2 and pages 1 and 3 chosen, they land at entries 3 and 4, because position advances
    // only after a successful insertion.
    int position = QueuePositionOf(documentPath);
    position = position < 0 ? OpenQueue.count : position + 1;
    std::wstring base = DocumentBase(documentPath);
    for (size_t k = 0; k < run.chosen.size(); k++) {
        wchar_t rendered[MAX_PATH], named[MAX_PATH];
        if (!RenderedPageFileName(rendered, MAX_PATH, kRenderBase, run.chosen[k]) ||
            !IsPageRenderedByPdfImport(rendered))
            continue;
        if (OpenQueue.count < kOpenQueueCapacity &&
            RenderedPageFileName(named, MAX_PATH, base.c_str(), run.chosen[k])) {
            // A file of that name that this import did not write is left alone.
            if (FileExists(named)) DeleteRenderedPage(named);
            if (!FileExists(named)) {
                if (FileErrorRecord* e = CopyFileChecked(rendered, named)) {
                    ShowErrorMessage(e->message);
                } else {
                    gRenderedPages.insert(Folded(named));
                    if (InsertIntoOpenQueue(position, named, L".pdf")) position++;
                }
            }
        }
        DeleteRenderedPage(rendered);
    }
}

void CloseDocument(ImportRun* run, const wchar_t* copyPath) {
    // The document is closed first because the library may still hold its file open, which would
    // keep the working copy from being deleted.
    if (run->doc) TRN_PDFDocDestroy(run->doc);
    run->doc = nullptr;
    if (FileExists(copyPath)) DeleteFileChecked(copyPath);
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)));
    CloseProgressWindow();
}

}  // namespace

PdfPageRendering ChoosePdfPageRendering(double r, double u, double pw, double ph) {
    // Written as a negation so that a NaN is caught along with zero and negative units.
    if (!(u > 0)) u = 1;
    double a = kSheetLongInches * r, b = kSheetShortInches * r;
    double w = r * pw / (72 * u), h = r * ph / (72 * u);
    // At r = 300 the limits are 4909.8 and 7140 pixels. An A4 page of 595 x 842 points becomes
    // about 2479 x 3508 pixels and keeps r.
    double shortLimit = kSheetSlack * std::min(a, b), longLimit = kSheetSlack * std::max(a, b);
    if (std::min(w, h) <= shortLimit && std::max(w, h) <= longLimit) return {false, r, 0, 0};
    // Points are taken as pixels here: 2480 x 3508 points at r = 300 would give about 10333 x
    // 14617 pixels, so the page is rendered at 2480 x 3508 instead.
    if (u == 1 && std::min(pw, ph) < shortLimit && std::max(pw, ph) < longLimit)
        return {true, 0, int(std::lround(pw)), int(std::lround(ph))};
    // The larger ratio decides, so both sides fit. For 5000 x 8000 points at r = 300 it is 33333 /
    // 5100, about 6.54, which gives 45.9 dpi and a height of 5100 pixels.
    return {false, r / std::max(w / b, h / a), 0, 0};
}

bool RenderedPageFileName(wchar_t* destination, size_t capacity, const wchar_t* base, int pageNumber) {
    if (capacity > 0) destination[0] = L'\0';
    wchar_t tail[64];
    FormatText(tail, 64, L"%s%d.pdf.tif", ResourceString(IDS_PAGE_SUFFIX).c_str(), pageNumber);
    wchar_t folder[MAX_PATH];
    if (!BuildPagesPath(folder, L"PDF\\")) return false;
    size_t fixed = wcslen(folder) + wcslen(tail);
    size_t limit = std::min<size_t>(capacity, MAX_PATH);
    // At least one character of the base has to fit beside the terminator. With limit 260 and
    // fixed 250, up to 9 remain; the tail is not cut, so the page number survives.
    if (fixed + 1 >= limit) return false;
    std::wstring cut(base, std::min(wcslen(base), limit - 1 - fixed));
    std::wstring path = std::wstring(folder) + cut + tail;
    wcscpy_s(destination, capacity, path.c_str());
    return true;
}

bool IsPageRenderedByPdfImport(const wchar_t* path) {
    if (!path || !gRenderedPages.count(Folded(path))) return false;
    if (FileExists(path)) return true;
    // The entry outlived its file. Dropping it keeps a later file of the same name from being
    // taken for the import's own.
    gRenderedPages.erase(Folded(path));
    return false;
}

void InitialisePdfLibrary() {
    if (PdfLibraryReady) return;
    // A failure throws before the flag is set, so the next import tries again.
    Check(TRN_PDFNetInitialize(""));
    PdfLibraryReady = true;
}

void TerminatePdfLibrary() {
    if (!PdfLibraryReady) return;
    TRN_PDFNetTerminate();
    PdfLibraryReady = false;
}

void EmptyPdfFolder() {
    wchar_t pattern[MAX_PATH], folder[MAX_PATH];
    if (!BuildPagesPath(pattern, L"PDF\\*") || !BuildPagesPath(folder, L"PDF")) return;
    EmptyFolder(pattern);
    CreateDirectoryW(folder, nullptr);
    for (auto it = gRenderedPages.begin(); it != gRenderedPages.end();)
        it = FileExists(it->c_str()) ? std::next(it) : gRenderedPages.erase(it);
}

void SetPdfImportDialogs(const PdfImportDialogs& dialogs) { gDialogs = dialogs; }

bool LoadPDF(const wchar_t* path) {
    EmptyPdfFolder();
    PageImageAreas.resolutionDpi = kPdfDefaultResolutionDpi;
    // The dialogs name the document in their captions.
    FormatText(SourceFilePath, kSourcePathChars, L"%s", path);
    if (gDialogs.askResolution) gDialogs.askResolution(&PageImageAreas.resolutionDpi);
    ShowProgressWindow(ResourceString(IDS_OPENING_PDF).c_str(), false, true);
    wchar_t copyPath[MAX_PATH];
    // The library is not touched until a copy exists; without one the import returns false, just
    // as for a cancellation.
    if (!MakeWorkingCopy(path, copyPath, MAX_PATH)) {
        CloseProgressWindow();
        return false;
    }
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_WAIT)));
    ImportRun run;
    try {
        OpenDocument(&run, copyPath);
        UnlockDocument(&run);
        if (!run.cancelled) RenderChosenPages(&run);
    } catch (const PdfLibraryError& e) {
        ShowErrorMessage(LibraryMessage(e.error).c_str());
    } catch (...) {
        ShowErrorMessage(kUnknownExceptionText);
    }
    // Reached after success, cancellation and failure alike. A failure halfway does not set
    // cancelled, so pages rendered before it are still queued and the result is true.
    CloseDocument(&run, copyPath);
    if (!run.cancelled) QueueRenderedPages(run, path);
    if (run.options) TRN_ObjSetDestroy(run.options);
    if (run.draw) TRN_PDFDrawDestroy(run.draw);
    return !run.cancelled;
}
