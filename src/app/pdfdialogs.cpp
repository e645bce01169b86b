// pdfdialogs.cpp: the PDF import's three dialogs and the hooks that run them.
#include "app/pdfdialogs.h"

#include <algorithm>
#include <climits>
#include <cwchar>

#include "app/globalsettings.h"
#include "pages/pageimages.h"
#include "pages/pdfimport.h"
#include "reading/pipeline/pagepreparation.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"
#include "foundation/folders.h"

// Asks the user for a PDF's resolution, password and pages. Each Ask function fills
// PdfImportState, runs its dialog modally and reads the answer back from the same record, which
// the dialog procedures share; so only one of them can run at a time. InstallPdfImportDialogs
// hands the three Ask functions to the import. MarkPdfPageRange and PdfResolutionButton hold the
// rules for page entries and for choosing a button, apart from any window.
PdfImportStateRecord PdfImportState = {};

namespace {

const int kEntryChars = 256;
const int32_t kLowDpi = 200, kMediumDpi = 300, kHighDpi = 400;
const int32_t kResolutionSlack = 4;  // dots per inch either side of a choice

// Leading white space skipped, digits up to the first other character;
// no digits read as 0, and a number too large for an int stays at INT_MAX.
int ReadPageNumber(const wchar_t* p, const wchar_t* end) {
    while (p < end && iswspace(*p)) p++;
    // Wider than int, so the step that passes INT_MAX can be worked out before min cuts it back;
    // at most that is INT_MAX * 10 + 9.
    long long value = 0;
    for (; p < end && *p >= L'0' && *p <= L'9'; p++)
        value = std::min<long long>(value * 10 + (*p - L'0'), INT_MAX);
    return int(value);
}

// Marks one item of the entry. With 10 pages, "3" marks page 3, "2-5" pages 2 to 5, "-4" pages 1
// to 4, and "8-" pages 8 to 10.
void MarkItem(const wchar_t* item, const wchar_t* end, int pageCount, uint8_t* flags) {
    // Two separators in a row, or one at the end, give an empty item, which marks nothing.
    if (item == end) return;
    const wchar_t* dash = std::find(item, end, L'-');
    int start, last;
    if (dash == end) {
        start = last = ReadPageNumber(item, end);
    } else {
        start = dash == item ? 1 : ReadPageNumber(item, dash);
        last = dash + 1 == end ? pageCount : ReadPageNumber(dash + 1, end);
    }
    // Text without a leading number reads as 0 and drops the whole item; this also keeps page - 1
    // from going below 0.
    if (start < 1 || last < 1) return;
    // Keeps the writes inside the flags. An item past the end, such as 12 of 10 pages, and a
    // reversed one, such as "5-2", leave the loop with nothing to do.
    last = std::min(last, pageCount);
    for (int page = start; page <= last; page++) flags[page - 1] = 1;
}

void SetCaptionFromPath(HWND dialog) { UniSetWindowText(dialog, FileNameOf(PdfImportState.path)); }

void FocusAndSelectAll(HWND dialog, int item) {
    HWND edit = GetDlgItem(dialog, item);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
}

}  // namespace

bool AskPdfResolution(int32_t* dpi) {
    PdfImportState.path = SourceFilePath;
    // The score's own resolution is offered first, and the caller's value only when the score has
    // none. The result is always true because this dialog has no way to refuse.
    PdfImportState.resolution = MainScore.resolution > 0 ? MainScore.resolution : *dpi;
    HWND owner = IsWindow(ToolbarWindow) ? ToolbarWindow : MainFrameWindow;
    UniDialogBoxParam(MAKEINTRESOURCEW(IDD_PDF_RESOLUTION), owner, PdfResolutionDlgProc);
    *dpi = PdfImportState.resolution;
    return true;
}

bool AskPdfPassword(char* password, size_t capacity) {
    PdfImportState.path = SourceFilePath;
    // Cleared before the dialog, so an earlier password cannot pass for this answer.
    SecureZeroMemory(PdfImportState.password, sizeof PdfImportState.password);
    bool confirmed =
        UniDialogBoxParam(MAKEINTRESOURCEW(IDD_PDF_PASSWORD), MainFrameWindow, PdfPasswordDlgProc) == 1;
    if (confirmed && capacity > 0) {
        int n = WideCharToMultiByte(CP_ACP, 0, PdfImportState.password, -1, password, int(capacity), nullptr,
                                    nullptr);
        // A failed conversion, for instance into too small a buffer, gives an empty password, not
        // a partly written one.
        if (n <= 0) password[0] = '\0';
        password[capacity - 1] = '\0';
    }
    // The import keeps its own copy only while it tries the password.
    SecureZeroMemory(PdfImportState.password, sizeof PdfImportState.password);
    return confirmed;
}

bool AskPdfPageRange(int pageCount, bool* selected) {
    PdfImportState.path = SourceFilePath;
    // Keeps the count within the flag array. The caller's array needs room for that many entries,
    // and is left untouched when the dialog is cancelled.
    PdfImportState.pageCount = std::clamp(pageCount, 0, kPdfPageFlagCount);
    if (UniDialogBoxParam(MAKEINTRESOURCEW(IDD_PDF_PAGE_RANGE), MainFrameWindow, PdfPageRangeDlgProc) != 1)
        return false;
    for (int i = 0; i < PdfImportState.pageCount; i++) selected[i] = PdfImportState.pageFlags[i] != 0;
    return true;
}

void MarkPdfPageRange(const wchar_t* entry, int pageCount, uint8_t* flags) {
    std::fill(flags, flags + kPdfPageFlagCount, uint8_t(0));
    pageCount = std::clamp(pageCount, 0, kPdfPageFlagCount);
    const wchar_t* end = entry + wcslen(entry);
    // Runs up to and including end, so text after the last separator is taken too; stop + 1 then
    // passes end and stops the loop. "1-3;5" sets flags 0, 1, 2 and 4.
    for (const wchar_t* item = entry; item <= end;) {
        const wchar_t* stop = item;
        while (stop < end && *stop != L',' && *stop != L';') stop++;
        MarkItem(item, stop, pageCount, flags);
        item = stop + 1;
    }
}

int PdfResolutionButton(int32_t resolution) {
    // Picks the button nearest in meaning: 398 gives high and 302 medium, while 250, 600 and an
    // unset 0 all give low.
    resolution = std::max(resolution, kLowDpi);
    if (std::abs(resolution - kHighDpi) <= kResolutionSlack) return IDC_PDF_RESOLUTION_HIGH;
    if (std::abs(resolution - kMediumDpi) > kResolutionSlack) return IDC_PDF_RESOLUTION_LOW;
    return IDC_PDF_RESOLUTION_MEDIUM;
}

INT_PTR CALLBACK PdfPageRangeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        CentreOnMainWindow(dialog);
        SetCaptionFromPath(dialog);
        wchar_t all[32];
        // The entry starts as the whole document, "1-12" for twelve pages, and is selected, so
        // typing replaces it.
        swprintf(all, 32, L"1-%d", int(PdfImportState.pageCount));
        UniSetDlgItemText(dialog, IDC_PDF_PAGES, all);
        FocusAndSelectAll(dialog, IDC_PDF_PAGES);
        // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the
        // default control.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDC_PDF_PAGES_OK: {
            wchar_t entry[kEntryChars] = L"";
            UniGetDlgItemText(dialog, IDC_PDF_PAGES, entry, kEntryChars);
            // The flags stay in PdfImportState after the dialog closes, where AskPdfPageRange
            // copies them out.
            MarkPdfPageRange(entry, PdfImportState.pageCount, PdfImportState.pageFlags);
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDC_PDF_PAGES_CANCEL: EndDialog(dialog, 0); return TRUE;
        case IDCANCEL: return TRUE;  // Esc leaves the dialog open
        }
        break;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK PdfPasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CentreOnMainWindow(dialog);
        SetCaptionFromPath(dialog);
        UniSetDlgItemText(dialog, IDC_PDF_PASSWORD, L"");
        FocusAndSelectAll(dialog, IDC_PDF_PASSWORD);
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDC_PDF_PASSWORD_OK: {
            wchar_t typed[kPdfPasswordChars] = L"";
            UniGetDlgItemText(dialog, IDC_PDF_PASSWORD, typed, kPdfPasswordChars);
            // wcscpy_s needs a terminator within the buffer, so the last place is set whatever the
            // control returned.
            typed[kPdfPasswordChars - 1] = L'\0';
            wcscpy_s(PdfImportState.password, typed);
            // An ordinary memset of a local about to go out of scope could be optimised away;
            // SecureZeroMemory is not.
            SecureZeroMemory(typed, sizeof typed);
            // The control's copy goes too: nothing of it stays once the dialog has gone.
            SetDlgItemTextW(dialog, IDC_PDF_PASSWORD, L"");
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDC_PDF_PASSWORD_CANCEL: EndDialog(dialog, 0); return TRUE;
        case IDCANCEL: return TRUE;  // Esc leaves the dialog open
        }
        break;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK PdfResolutionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        CentreOnMainWindow(dialog);
        int button = PdfResolutionButton(PdfImportState.resolution);
        // Clears the buttons in the identifier range and checks one, so medium's identifier has to
        // lie between low's and high's.
        CheckRadioButton(dialog, IDC_PDF_RESOLUTION_LOW, IDC_PDF_RESOLUTION_HIGH, button);
        SetFocus(GetDlgItem(dialog, button));
        std::wstring caption = ResourceString(IDS_FILE_CAPTION_START) + FileNameOf(PdfImportState.path) +
                               ResourceString(IDS_FILE_CAPTION_END);
        UniSetWindowText(dialog, caption.c_str());
        return FALSE;
    }
    case WM_COMMAND:
        // Esc arrives as IDCANCEL, which is let through here unanswered, so it leaves the dialog
        // open.
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDC_PDF_RESOLUTION_OK) break;
        [[fallthrough]];
    case WM_CLOSE: {  // the dialog has no Cancel: closing takes the checked choice too
        // Medium stands unless low or high is checked, so its own button needs no test.
        int32_t dpi = kMediumDpi;
        if (IsDlgButtonChecked(dialog, IDC_PDF_RESOLUTION_LOW) == BST_CHECKED) dpi = kLowDpi;
        if (IsDlgButtonChecked(dialog, IDC_PDF_RESOLUTION_HIGH) == BST_CHECKED) dpi = kHighDpi;
        PdfImportState.resolution = dpi;
        // During a preview scan the choice also becomes the preview's resolution in the global
        // settings.
        if (PreviewScanActive) GlobalSettings.previewResolution = dpi;
        EndDialog(dialog, 1);
        return TRUE;
    }
    }
    return FALSE;
}

void InstallPdfImportDialogs() {
    PdfImportDialogs dialogs;
    dialogs.askResolution = AskPdfResolution;
    dialogs.askPassword = AskPdfPassword;
    dialogs.askPageRange = AskPdfPageRange;
    SetPdfImportDialogs(dialogs);
}
