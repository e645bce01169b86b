// processwindows.h: finding the windows of the program started as another
// process, for the tests and tools that drive it as a user would (the
// whole-program tests, the long-session run): a control of a dialog by its
// id, and a top-level window of the process by its class.
#pragma once

#include <windows.h>

#include <cwchar>

namespace processwindows {

// The descendant of the window with that control id, or null.
inline HWND ControlOf(HWND dialog, int id) {
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    EnumChildWindows(
        dialog,
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            if (GetDlgCtrlID(window) != s->id) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The process's first top-level window of that class, visible if asked, that
// holds the control when one is given.
inline HWND FindWindowOf(DWORD processId, const wchar_t* className, bool visible = false, int control = 0) {
    struct Search {
        DWORD processId;
        const wchar_t* className;
        bool visible;
        int control;
        HWND found;
    } search{processId, className, visible, control, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            wchar_t name[32] = L"";
            GetClassNameW(window, name, 32);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s->processId || wcscmp(name, s->className) != 0) return TRUE;
            if (s->visible && !IsWindowVisible(window)) return TRUE;
            if (s->control && !ControlOf(window, s->control)) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace processwindows
