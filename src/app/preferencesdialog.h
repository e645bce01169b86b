// preferencesdialog.h: the preferences dialog (122) with its four pages
// (301 Scanning, 302 Reading, 303 Editing, 304 Advanced), opened in full for
// "Preferences..." and with the Scanning page only for "Scanner Setup...".
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "app/generalsettings.h"

const int kPreferencesFull = 0, kPreferencesScannerSetup = 20;
// kPreferencesScannerSetup only while the scanner setup is open.
extern int PreferencesMode;
// Index of the page on show (0 Scanning to 3 Advanced).
extern int PreferencesCurrentPage;
// The text-type choices while the dialog is open: copied from the settings
// when it opens, written back by OK; the text recognition preferences change
// this copy.
extern bool PendingTextTypes[kTextTypeCount];

// Where a page sits inside the dialog at a screen's dpi, for a tab control
// client area of the given size.
RECT PreferencePagePlacement(int dpi, int tabClientWidth, int tabClientHeight);

// Fills the playback device combo with the MIDI output ports (listing them
// first when that has never been done) and selects the configured device;
// without ports it shows "No playback devices available", disabled.
void FillMidiDeviceList(HWND combo);

INT_PTR CALLBACK PreferencesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PreferencesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The file and parameters that open the system's audio settings: rundll32.exe
// by its full path in the system folder, so that no other program of that
// name on the search path is started.
struct SystemPlaybackCommand {
    std::wstring file, parameters;
};
SystemPlaybackCommand MakeSystemPlaybackCommand(const wchar_t* systemFolder, bool nt6OrLater);

// What the dialogs start outside the program: UniShellExecute by default.
struct PreferencesDialogHooks {
    HINSTANCE(*shellExecute)
    (const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
     const wchar_t* directory) = nullptr;
};
void SetPreferencesDialogHooks(const PreferencesDialogHooks& hooks);
const PreferencesDialogHooks& GetPreferencesDialogHooks();

// "Preferences...": all four pages, owned by the frame.
void OpenPreferencesDialog(HWND owner);
// "Scanner Setup...": the Scanning page only. False, doing nothing, while a
// preferences dialog is already open as the scanner setup.
bool OpenScannerSetup();
