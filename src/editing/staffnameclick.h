// staffnameclick.h: a click on a staff name in the score view opens the
// shell's Instruments dialog at that staff. The shell, built after score
// editing, installs the opener at start-up; until then the click does nothing.
#pragma once

#include <windows.h>

void SetStaffNameClickHandler(void (*openInstruments)(HWND owner));
// Opens the Instruments dialog at the current staff row, owned by `owner`.
void OpenInstrumentsFromStaffName(HWND owner);
