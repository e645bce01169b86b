// twainsession.h: the connection to a scanner's TWAIN data source through the
// source manager: loading the manager, opening and closing it and the source,
// enabling the source with or without its own user interface, the user's
// choice of source, the event filter of the message loop and the native
// transfer loop that hands every image to the main frame. UI thread only.
//
// The flags follow the TWAIN states: manager open is state 3, source open 4,
// source enabled 5. Every close refuses with a log line when the state does
// not allow it, so the close chain is harmless in any state.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "scan/scanmessages.h"
#include "scan/twaintypes.h"

using DsmEntryProc = uint16_t(WINAPI*)(TwainIdentity* origin, TwainIdentity* destination, uint32_t group,
                                       uint16_t argumentType, uint16_t message, void* data);

struct TwainSessionState {
    int managerOpen = 0, sourceOpen = 0, sourceEnabled = 0;
    HMODULE library = nullptr;
    DsmEntryProc entry = nullptr;
    TwainUserInterface userInterface = {};
    // 0 no acquisition, 1 started by the own dialog, 3 with the source's own interface.
    uint16_t acqFlag = 0;
    TwainImageInfo imageInfo = {};  // of the last transfer; its address travels in PM_XFERDONE
};
extern TwainSessionState TwainSession;
// The application's identity, origin of every call, and the source's,
// destination of every call to it (id 0 and no product name: the manager's
// default source).
extern TwainIdentity TwainAppIdentity;
extern TwainIdentity TwainSourceIdentity;
void FillTwainIdentity(TwainIdentity* identity);

// What the session needs of the shell. Unset: nothing happens.
struct TwainSessionHooks {
    void (*enableScanCommands)() = nullptr;  // after every start, end or failure of an acquisition
    void (*pendingPagesChanged)(int pending) = nullptr;
};
void SetTwainSessionHooks(const TwainSessionHooks& hooks);

// The source manager's file: the system folder's TWAINDSM.DLL, else its
// TWAIN_32.DLL when that is a library for this program's machine (a 32-bit
// manager cannot be loaded here). Empty when neither is found. Always a full
// path, never a bare name the loader would search for.
std::wstring FindSourceManager();
// Tests: the folder searched instead of the system folder (null restores it),
// and an entry point used instead of loading a manager (null restores it).
void SetSourceManagerFolderForTesting(const wchar_t* folder);
void SetDsmEntryForTesting(DsmEntryProc entry);

// 1 when the manager is open (now or already), 0 when not.
int TWOpenDSM();
bool TWCloseDSM();
// 1 the source is open, 2 it was already open, 0 not open.
int TWOpenDS();
bool TWCloseDS();
bool TWEnableDS(bool showUI);
bool TWDisableDS();
// The user's choice of source into TwainSourceIdentity; the manager must be
// open. Returns the TWRC_ code.
uint16_t TWSelectDS();
// Opens manager and source, asks for native transfers and enables the source.
bool TWAcquire(bool showUI, uint16_t acqFlag);
// The message loop's filter: true when the open source took the message.
bool ProcessTWMessage(MSG* message);
void DoNativeTransfer(HWND window);
// Disables and closes the source, then closes the manager.
void CloseConnection();
// Sets the capabilities of an own-dialog scan (resolution in dpi, frame in
// thousandths of an inch, units the source's) and enables the source. False
// when the source refused a setting (the user has been told).
struct ScanFrame {
    int left, top, right, bottom;
};
bool ScanWithTwain(bool grey, int resolution, const ScanFrame& frame, uint16_t units);

// The one call every operation makes; TWRC_FAILURE without an entry point.
uint16_t CallSourceManager(bool toSource, uint32_t group, uint16_t argumentType, uint16_t message,
                           void* data);
