// scanning.h: the shell's stand-ins for scanning: no scanner is ever found.
#pragma once

#include <windows.h>

// Loads the TWAIN source manager and opens it; true on success. Here there is
// no source manager: always false.
bool TWOpenDSM();
void TWCloseDSM();
// Offers a message to the open TWAIN data source; true when it took it.
bool ProcessTWMessage(MSG* message);
void EnableScanCommands();
// Shutdown: disables and closes an open data source.
void CloseTwainSource();
// Appends a line to the scan log; a negative level starts a new session.
void WriteScanLog(int level, const char* function, const char* format, ...);
// Copies a transferred image into the page image and stores it as a page.
void ScanFinished(HWND window, WPARAM image, LPARAM information);
// Clears the acquisition state after the source asked to close; closes a
// scan preview window.
void CloseAcquisition();
// True when the WIA device manager lists a scanner (Windows XP or later).
bool WiaScannerPresent();
// Enables or greys Turn Upside-down and Turn on Side (Anti-clockwise) in the menu bars.
void EnableRotateCommands(bool enable);
// Pages scanned in this scanning run; the next-page question counts it up and
// sets it to -1 when the user finishes.
extern int ScannedPageCounter;

// Set while a scanning interface (a TWAIN source or the program's own scan
// dialog) is open.
extern bool ScanningInterfaceOpen;
// Fills and enables the Scanning page's scanner list (1233) for the scanning
// interface chosen on it. Recorded in CommandCalls.
void UpdateScannerChoice(HWND scanningPage);
// Lets the user choose the TWAIN data source through the source manager's own
// dialog, writing each step to the scan log. Recorded in CommandCalls.
void SelectTwainScanner();
