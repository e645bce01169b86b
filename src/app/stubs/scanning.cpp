// scanning.cpp: finds no scanner and does nothing, but for the rotate
// commands' menu states (see scanning.h).
#include "app/stubs/scanning.h"

int ScannedPageCounter = 0;
bool ScanningInterfaceOpen = false;

#include <initializer_list>

#include "app/stubs/commands.h"
#include "app/windowclasses.h"

bool TWOpenDSM() { return false; }
void TWCloseDSM() {}
bool ProcessTWMessage(MSG*) { return false; }
void EnableScanCommands() {}
void CloseTwainSource() {}
void WriteScanLog(int, const char*, const char*, ...) {}
void ScanFinished(HWND, WPARAM, LPARAM) {}
void CloseAcquisition() {}
bool WiaScannerPresent() { return false; }

void EnableRotateCommands(bool enable) {
    for (HMENU bar : FrameMenus.bars)
        for (UINT command : {IDM_TURN_UPSIDE_DOWN, IDM_TURN_ON_SIDE_ANTI_CLOCKWISE})
            EnableMenuItem(bar, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void UpdateScannerChoice(HWND) { CommandCalls.push_back("UpdateScannerChoice"); }
void SelectTwainScanner() { CommandCalls.push_back("SelectTwainScanner"); }
