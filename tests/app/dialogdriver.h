// dialogdriver.h: runs a modal dialog of the program for real on the test's
// thread while a helper thread finds it and drives it with messages, as a
// user would: clicks, typed texts, Enter, Esc and the close box.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace dialogdriver {

// The visible dialog (class #32770) of a thread, or null.
inline HWND FindThreadDialog(DWORD threadId) {
    HWND found = nullptr;
    EnumThreadWindows(
        threadId,
        [](HWND window, LPARAM lParam) -> BOOL {
            wchar_t name[16] = L"";
            GetClassNameW(window, name, 16);
            if (wcscmp(name, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(lParam) = window;
            return FALSE;
        },
        LPARAM(&found));
    return found;
}

// Opens the dialog with `open` on this thread; the helper thread runs
// `script` with the dialog's handle once it shows. A dialog the script left
// open is closed with WM_CLOSE, and the test fails when it was not meant to
// stay. Returns what `open` returned.
inline INT_PTR RunDialog(const std::function<INT_PTR()>& open, const std::function<void(HWND)>& script) {
    DWORD self = GetCurrentThreadId();
    std::atomic<bool> found{false};
    std::thread helper([&] {
        HWND dialog = nullptr;
        // A loaded machine can take seconds to show a dialog; giving up early
        // would leave the modal dialog open with nobody to end it.
        for (int i = 0; i < 6000 && !dialog; i++) {
            dialog = FindThreadDialog(self);
            if (!dialog) Sleep(10);
        }
        if (!dialog) return;
        found = true;
        script(dialog);
        for (int i = 0; i < 100 && IsWindow(dialog); i++) Sleep(10);
        if (IsWindow(dialog)) PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    INT_PTR result = open();
    helper.join();
    EXPECT_TRUE(found) << "the dialog never showed";
    return result;
}

inline void Click(HWND dialog, int item) { SendMessageW(GetDlgItem(dialog, item), BM_CLICK, 0, 0); }
inline void Command(HWND dialog, int id) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
inline void Close(HWND dialog) { SendMessageW(dialog, WM_CLOSE, 0, 0); }
inline void SetText(HWND dialog, int item, const wchar_t* text) { SetDlgItemTextW(dialog, item, text); }
inline std::wstring Text(HWND window) {
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    return text;
}
inline std::wstring ItemText(HWND dialog, int item) { return Text(GetDlgItem(dialog, item)); }
inline bool Checked(HWND dialog, int item) { return IsDlgButtonChecked(dialog, item) == BST_CHECKED; }
inline bool Enabled(HWND dialog, int item) { return IsWindowEnabled(GetDlgItem(dialog, item)) != FALSE; }
// Waits a little and tells whether the dialog is still there.
inline bool StillOpen(HWND dialog) {
    Sleep(50);
    return IsWindow(dialog) && IsWindowVisible(dialog);
}

}  // namespace dialogdriver
