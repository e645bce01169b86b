// processwindows.h: finding the windows of the program started as another
// process, for the tests and tools that drive it as a user would (the
// whole-program tests, the long-session run): a control of a dialog by its
// id, a top-level window of the process or a child window by its class, and
// the removal of the profile folder the program ran in.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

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

// What a searched window must be: of the class (when given) and the process
// (when given), visible if asked, holding the control when one is given.
struct WindowSearch {
    const wchar_t* className = nullptr;
    DWORD processId = 0;
    bool visible = false;
    int control = 0;
    HWND found = nullptr;
};

inline BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto* s = reinterpret_cast<WindowSearch*>(parameter);
    wchar_t name[32] = L"";
    GetClassNameW(window, name, 32);
    if (s->className && wcscmp(name, s->className) != 0) return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (s->processId && owner != s->processId) return TRUE;
    if (s->visible && !IsWindowVisible(window)) return TRUE;
    if (s->control && !ControlOf(window, s->control)) return TRUE;
    s->found = window;
    return FALSE;
}

// The process's first top-level window of that class, visible if asked, that
// holds the control when one is given.
inline HWND FindWindowOf(DWORD processId, const wchar_t* className, bool visible = false, int control = 0) {
    WindowSearch search{className, processId, visible, control};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The first descendant of `parent` of that class, visible if asked, or null.
inline HWND FindChildOf(HWND parent, const wchar_t* className, bool visible = false) {
    WindowSearch search{className, 0, visible};
    if (parent) EnumChildWindows(parent, MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Deletes the folder with everything in it, without asking or showing progress.
inline void RemoveFolder(const std::wstring& folder) {
    std::wstring from = folder + L'\0';  // the list ends with two nulls
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&op);
}

}  // namespace processwindows
