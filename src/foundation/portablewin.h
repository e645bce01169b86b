// portablewin.h: the few Windows names that the message-box, data-file and
// text-conversion helpers carry in their declarations, for the native build of
// the libraries that reach Windows only through those helpers (the score model
// and score building's read path). The Windows build includes windows.h.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdint>

using UINT = unsigned int;
using DWORD = uint32_t;
using BOOL = int;
using HWND = struct HWND__*;
using HINSTANCE = struct HINSTANCE__*;
struct RECT {
    int32_t left, top, right, bottom;
};
const UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4;
const UINT MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
const int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;
// The C runtime's heap check answers: natively the heap is taken as sound.
const int _HEAPOK = -2, _HEAPEMPTY = -1;
inline int _heapchk() { return _HEAPOK; }
#endif
