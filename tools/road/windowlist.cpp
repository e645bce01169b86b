// road-windows: every window on the Wine desktop, one line each, for the
// road test's driver on the Linux side, which sees only X windows and cannot
// tell an MDI child, a dialog's control or a hidden window from the rest.
//
//   hwnd <TAB> parent <TAB> process <TAB> class <TAB> control id <TAB> visible
//   <TAB> enabled <TAB> window left,top,right,bottom <TAB> client l,t,r,b <TAB> title
//
// Handles and the parent (0 for a top-level window) in hex, rectangles in
// screen pixels, text in UTF-8; first, "foreground", the foreground window and
// the window with the keyboard focus. Exit status 0.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(out.size() - 1);
    // A tab or line break inside a title would split the line.
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

void ListWindow(HWND window) {
    wchar_t name[128] = L"", title[256] = L"";
    GetClassNameW(window, name, 128);
    // WM_GETTEXT across processes could wait on a hung window; the caption
    // Windows keeps for each window is enough here.
    InternalGetWindowText(window, title, 256);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    HWND parent = GetAncestor(window, GA_PARENT);
    if (parent == GetDesktopWindow()) parent = nullptr;
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    POINT corner{0, 0};
    ClientToScreen(window, &corner);
    std::printf("%llx\t%llx\t%lu\t%s\t%d\t%d\t%d\t%ld,%ld,%ld,%ld\t%ld,%ld,%ld,%ld\t%s\n",
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)),
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(parent)), process,
                Utf8(name).c_str(), GetDlgCtrlID(window), IsWindowVisible(window) ? 1 : 0,
                IsWindowEnabled(window) ? 1 : 0, outer.left, outer.top, outer.right, outer.bottom, corner.x,
                corner.y, corner.x + client.right, corner.y + client.bottom, Utf8(title).c_str());
}

BOOL CALLBACK EachChild(HWND window, LPARAM) {
    ListWindow(window);
    return TRUE;
}

BOOL CALLBACK EachTopLevel(HWND window, LPARAM) {
    ListWindow(window);
    EnumChildWindows(window, EachChild, 0);  // every descendant, not just the children
    return TRUE;
}

}  // namespace

int main() {
    // Keys go to the foreground window's focus, whatever X window they were typed into.
    GUITHREADINFO foreground{};
    foreground.cbSize = sizeof foreground;
    GetGUIThreadInfo(0, &foreground);
    std::printf("foreground\t%llx\t%llx\n",
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(GetForegroundWindow())),
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(foreground.hwndFocus)));
    EnumWindows(EachTopLevel, 0);
    return 0;
}
