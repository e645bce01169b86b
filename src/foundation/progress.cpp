// progress.cpp: the modeless progress window (dialog 1105).
#include "foundation/progress.h"

#include <commctrl.h>

#include <string>

#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"

// Keeps one modeless dialog whose handle sits in an atomic, so a thread other than the UI thread
// can read it while moving the bar. Showing creates the dialog on demand, then sets its text,
// caption and hint line on every call. Percent updates go only to a live, visible window. Closing
// empties the handle first, so the next show builds a new dialog with its bar at 0.
std::atomic<HWND> ProgressWindow{nullptr};

namespace {

const int kPercentMax = 100;

// The last part of a path, after its last backslash or slash.
const wchar_t* FileNamePart(const wchar_t* path) {
    const wchar_t* name = path;
    // Each separator moves the start past itself, so "C:\scores\a.bmp" gives "a.bmp" and a path
    // ending in a separator gives an empty name.
    for (const wchar_t* p = path; *p; p++)
        if (*p == L'\\' || *p == L'/') name = p + 1;
    return name;
}

void EnsureProgressBarClass() {
    // The static's initialiser runs on the first call only; a failed registration is not retried
    // and does not stop the dialog from being created.
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)registered;
}

HWND CreateProgressWindow() {
    EnsureProgressBarClass();
    return UniCreateDialogParam(MAKEINTRESOURCEW(kProgressDialogId), nullptr, ProgressDlgProc);
}

}  // namespace

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    CentreOnMainWindow(dialog);
    UniSetDlgItemText(dialog, kProgressTextItem, L"");
    UniSetWindowText(dialog, ResourceString(IDS_PROGRESS_CAPTION).c_str());
    UniSendDlgItemMessage(dialog, kProgressBarItem, PBM_SETRANGE32, 0, kPercentMax);
    UniSendDlgItemMessage(dialog, kProgressBarItem, PBM_SETPOS, 0, 0);
    return TRUE;
}

void ShowProgressWindow(const wchar_t* text, bool showFileName, bool showCancelHint) {
    HWND window = ProgressWindow.load();
    if (!IsLiveWindow(window)) {
        // The dialog empties its text item when it starts, so it is made
        // before the text is set.
        window = CreateProgressWindow();
        ProgressWindow.store(window);
        if (!window) return;
    }
    // A null text leaves just the ellipsis.
    std::wstring operation = (text ? text : L"") + ResourceString(IDS_ELLIPSIS);
    UniSetDlgItemText(window, kProgressTextItem, operation.c_str());

    std::wstring caption = ResourceString(IDS_PROGRESS_CAPTION);
    if (showFileName) {
        const WindowHooks& hooks = GetWindowHooks();
        // An unset hook or a null path both end as an empty name between the two caption parts.
        const wchar_t* path = hooks.currentFilePath ? hooks.currentFilePath() : nullptr;
        caption = ResourceString(IDS_FILE_CAPTION_START) + FileNamePart(path ? path : L"") +
                  ResourceString(IDS_FILE_CAPTION_END);
    }
    UniSetWindowText(window, caption.c_str());

    // The zeros are ignored because of the no-move and no-size flags; the show flag is what makes
    // the window visible, which SetProgressPercent requires.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    BringWindowToTop(window);
    ShowWindow(GetDlgItem(window, kProgressHintItem), showCancelHint ? SW_SHOWNA : SW_HIDE);
}

void SetProgressPercent(int percent) {
    HWND window = ProgressWindow.load();
    if (!IsLiveVisibleWindow(window)) return;
    UniSendDlgItemMessage(window, kProgressBarItem, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    RepaintWindow(window);
}

void CloseProgressWindow() {
    // Swapping in null before destroying means later loads no longer get this handle, and a second
    // close only resets the cursor.
    HWND window = ProgressWindow.exchange(nullptr);
    if (IsLiveWindow(window)) DestroyWindow(window);
    SetCursor(UniLoadCursor(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)));
}
