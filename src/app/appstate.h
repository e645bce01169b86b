// appstate.h: process-wide state that start-up establishes and the rest of the
// shell reads: the start-up and exit flags, what the system offers (version
// flags, optional USER32 calls), the program palette and the TWAIN identity.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

// False from the first step of start-up until the queued files have been
// handed to the opener; the DDE server opens files at once only when true.
extern bool StartupComplete;
// Set before the message loop: the loop is skipped. Set while it runs: the
// loop ends after the current message. Shutdown runs either way.
extern bool ExitRequested;

// Taken once from GetVersionExA at start-up.
extern bool IsNt5OrLater;
extern bool IsWindows8OrLater;

// USER32 entry points looked up at run time; each null when absent.
struct OptionalUser32EntryPoints {
    BOOL(WINAPI* setLayeredWindowAttributes)(HWND, COLORREF, BYTE, DWORD);
    BOOL(WINAPI* getPointerType)(UINT32, DWORD*);
    BOOL(WINAPI* getPointerInfo)(UINT32, void*);
    BOOL(WINAPI* getPointerTouchInfo)(UINT32, void*);
    BOOL(WINAPI* getPointerPenInfo)(UINT32, void*);
    BOOL(WINAPI* getPointerDevices)(UINT32*, void*);
    BOOL(WINAPI* getPointerInfoHistory)(UINT32, UINT32*, void*);
    HMONITOR(WINAPI* monitorFromPoint)(POINT, DWORD);
    BOOL(WINAPI* getMonitorInfo)(HMONITOR, LPMONITORINFO);
};
extern OptionalUser32EntryPoints OptionalUser32Entries;

// The logical palette built from bitmap 454's colour table, and that bitmap.
extern HPALETTE AppPalette;
extern HBITMAP AppPaletteBitmap;
