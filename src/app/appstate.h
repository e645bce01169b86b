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
    HMONITOR(WINAPI* monitorFromPoint)(POINT, DWORD);
    BOOL(WINAPI* getMonitorInfo)(HMONITOR, LPMONITORINFO);
};
extern OptionalUser32EntryPoints OptionalUser32Entries;

// The logical palette built from bitmap 454's colour table, and that bitmap.
extern HPALETTE AppPalette;
extern HBITMAP AppPaletteBitmap;

// The application's TWAIN identity (TW_IDENTITY, the TWAIN standard's
// 156-byte layout with its 2-byte packing).
#pragma pack(push, 2)
struct TwainVersion {
    uint16_t majorNum, minorNum, language, country;
    char info[34];
};
struct TwainIdentity {
    uint32_t id;
    TwainVersion version;
    uint16_t protocolMajor, protocolMinor;
    uint32_t supportedGroups;
    char manufacturer[34], productFamily[34], productName[34];
};
#pragma pack(pop)
static_assert(sizeof(TwainIdentity) == 156, "TW_IDENTITY is 156 bytes");
extern TwainIdentity TwainIdentityRecord;
// True when the TWAIN source manager could not be opened at start-up.
extern bool TwainUnavailable;

// Fills TwainIdentityRecord with the program's identity.
void FillTwainIdentity(TwainIdentity* identity);
