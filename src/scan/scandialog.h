// scandialog.h: the own scan dialog 525, opened once per page by every scan
// command. At initialisation it decides how the page is scanned: through the
// source's own interface (scanning interface 2), through this dialog (1), or
// automatically without showing anything (0).
#pragma once

#include <windows.h>

INT_PTR CALLBACK ScanDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
