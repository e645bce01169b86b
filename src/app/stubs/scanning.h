// scanning.h: the shell's stand-ins for scanning: no scanner is ever found.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/appstate.h"

#include "foundation/calllog.h"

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

// Set while scanning is busy with the source manager or a data source.
extern bool ScanningBusy;
// Set while a TWAIN data source is open.
extern bool TwainSourceOpen;
// The data source the user chose last.
extern TwainIdentity SelectedSourceIdentity;
// The source manager's identity calls (control group) and their results.
const int kTwainGetDefault = 1, kTwainUserSelect = 2;
const int kTwainSuccess = 0, kTwainFailure = 1, kTwainCancel = 3;
// DSM_Entry for the control group's identity: fills the identity and answers
// a TWAIN result code. Here no source manager answers: the result is
// TwainEntryResult, and the call is recorded in CommandCalls.
int TwainIdentityEntry(int message, TwainIdentity* identity);
extern int TwainEntryResult;
// What TWOpenDSM answers here.
extern bool TwainManagerPresent;
// The scan log's lines ("function: text"), kept in memory.
extern CallLog ScanLogLines;
