// staffnameclick.cpp: see staffnameclick.h.
#include "editing/staffnameclick.h"

namespace {
// Holds the opener the shell installs and passes it the owner window; while null, clicks are
// dropped.
void (*gOpenInstruments)(HWND owner) = nullptr;
}  // namespace

void SetStaffNameClickHandler(void (*openInstruments)(HWND owner)) { gOpenInstruments = openInstruments; }

void OpenInstrumentsFromStaffName(HWND owner) {
    if (gOpenInstruments) gOpenInstruments(owner);
}
