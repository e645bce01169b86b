// scanning.cpp: finds no scanner and does nothing, but for the rotate
// commands' menu states (see scanning.h).
#include "app/stubs/scanning.h"

int ScannedPageCounter = 0;
bool ScanningInterfaceOpen = false;
bool ScanningBusy = false;
bool TwainSourceOpen = false;
TwainIdentity SelectedSourceIdentity = {};
int TwainEntryResult = kTwainFailure;
bool TwainManagerPresent = false;
CallLog ScanLogLines;

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

#include "app/stubs/commands.h"
#include "app/windowclasses.h"

bool TWOpenDSM() { return TwainManagerPresent; }
void TWCloseDSM() {}
bool ProcessTWMessage(MSG*) { return false; }
void EnableScanCommands() {}
void CloseTwainSource() {}
void WriteScanLog(int, const char* function, const char* format, ...) {
    char text[512] = "";
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    ScanLogLines.push_back(std::string(function) + ": " + text);
}
void ScanFinished(HWND, WPARAM, LPARAM) {}
void CloseAcquisition() {}
bool WiaScannerPresent() { return false; }

void EnableRotateCommands(bool enable) {
    for (HMENU bar : FrameMenus.bars)
        for (UINT command : {IDM_TURN_UPSIDE_DOWN, IDM_TURN_ON_SIDE_ANTI_CLOCKWISE})
            EnableMenuItem(bar, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void UpdateScannerChoice(HWND) { CommandCalls.push_back("UpdateScannerChoice"); }

int TwainIdentityEntry(int message, TwainIdentity*) {
    CommandCalls.push_back("TwainIdentityEntry " + std::to_string(message));
    return TwainEntryResult;
}
