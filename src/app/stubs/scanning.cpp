// scanning.cpp: finds no scanner and does nothing (see scanning.h).
#include "app/stubs/scanning.h"

bool TWOpenDSM() { return false; }
void TWCloseDSM() {}
bool ProcessTWMessage(MSG*) { return false; }
void EnableScanCommands() {}
void CloseTwainSource() {}
void WriteScanLog(int, const char*, const char*, ...) {}
void ScanFinished(HWND, WPARAM, LPARAM) {}
void CloseAcquisition() {}
bool WiaScannerPresent() { return false; }
