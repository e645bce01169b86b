// wiascan.h: scanning through WIA, the road the own scan dialog and the
// automatic scan take when the machine has WIA scanners: the device manager
// and the selected scanner, what the scanner can do (ScannerInfo), one
// synchronous scan into the page store, and the scanner list of the scanner
// setup page. Every failure inside ends the operation quietly: the scanner
// setup page and the scan dialog tell the user what they can do. UI thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "scan/capabilities.h"
#include "scan/twainsession.h"
#include "scan/wiadevice.h"

// Creates the device manager and lists the scanners; false (the error
// logged) when WIA cannot be reached.
bool CreateWiaDeviceManager();
// Opens the selected scanner; whether one is open.
bool OpenWiaScanner();
// Destroys the manager and the scanner and frees every acquired image.
void ReleaseWia();
// The open scanner, null when none.
ScannerDevice* OpenedWiaScanner();

void GetSystemScannerInfo(ScannerInfo* info);
// One scan (frame in thousandths of an inch; bottom 0: the whole bed) into
// the page store; false when nothing could be scanned.
bool ScanWithWia(bool grey, int resolution, const ScanFrame& frame);
// Fills the scanner setup page's list (combo may be null); whether any WIA
// scanner exists. Makes the first scanner the selected one when the
// selected name is not among them.
bool ListWiaScanners(HWND combo);
// Shows the scanner list or the TWAIN source button on the scanner setup page.
void UpdateScannerChoice(HWND scanningPage);
