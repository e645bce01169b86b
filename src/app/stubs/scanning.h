// scanning.h: the shell's side of scanning: the scan commands' menu and
// toolbar states, and the stand-ins for the WIA front end (no WIA scanner is
// ever found).
#pragma once

#include <windows.h>

// Enables Scanner Setup, Scan Pages and Scan One Page in every menu bar and
// their tool bar buttons.
void EnableScanCommands();
// True when the WIA device manager lists a scanner. Here: never.
bool WiaScannerPresent();
// Enables or greys Turn Upside-down and Turn on Side (Anti-clockwise) in the menu bars.
void EnableRotateCommands(bool enable);
// Fills and enables the Scanning page's scanner list (1233) for the scanning
// interface chosen on it. Recorded in CommandCalls.
void UpdateScannerChoice(HWND scanningPage);
// Connects scanning to the shell's settings, windows and questions.
void InstallScanningHooks();
