// dialogs.h: placement of dialogs, the monitor work area, the preferences
// dialog's numbered items, greying of toolbar buttons, texts of dialog and
// status-bar items, key-state tests and checked text output. UI thread only.
#pragma once

#include <windows.h>

// ---- Placement ---------------------------------------------------------------

// Centres the window's client area on the cursor, raised by a small caption,
// kept inside the work area of the cursor's monitor. Size and z-order are kept.
void PlaceDialogNearCursor(HWND window);
// The same for a given cursor position.
void PlaceDialogNearPoint(HWND window, POINT cursor);
// Puts the window across the middle of the main window, a third of the way down
// (centred on the work area while there is no main window).
void CentreOnMainWindow(HWND window);
// The work area of the monitor nearest the main window's centre, or the system
// work area when the monitor calls are missing.
void GetMonitorWorkArea(RECT* area);
// Records the size the views lay out in (the MDI client's, or the full-screen
// window's while it is shown) and marks the views for redrawing.
void StoreClientAreaSize();

// ---- Preference items --------------------------------------------------------

// Control kinds of preference items.
enum PrefControlKind {
    kPrefCheckBox = 0,  // check box or radio button
    kPrefComboBox = 1,  // selection index
    kPrefTrackbar = 2,  // position
    kPrefEditField = 3,
    kPrefButton = 4,
};
const int kPrefItemCount = 48;

// Control id of preference item `index` + 1 (index 0..47), with its page (0..3)
// and kind; items without a control answer `defaultControl` with page and kind -1.
int PrefItemToControl(int* page, int* kind, int defaultControl, int index);
// Value of item 1..48: checked state, combo selection or trackbar position; 0
// otherwise. An edit field is reported as an error and answers 0.
int GetPrefItemValue(int item);
// Puts a value into item 1..48: check state or trackbar position. An edit field
// is reported as an error; combo boxes and buttons are left alone.
void Icon_SetSelect(int item, int value);

// Greys (or restores) a command's button on one of the three toolbars, or
// disables (or enables) a preference item's control on the preferences dialog.
void SetCommandGreyed(int commandOrItem, HWND window, bool greyed);

// ---- Item texts --------------------------------------------------------------

const int kControlTextChars = 256;

// Sets the text of the window's child item and invalidates it; on the status
// bar only item 5 exists.
void SetControlText(HWND window, int item, const wchar_t* text);
void SetControlInt(HWND window, int item, int number);
// Reads the text of a child item into buffer (kControlTextChars characters);
// answers its length, 0 and an empty text when there is none.
int GetControlText(HWND window, int item, wchar_t* buffer);

// ---- Keys and text -----------------------------------------------------------

// True while the key is down: Shift, Control and Alt by their state now, other
// keys by the state of the messages read so far.
bool IsKeyDown(int virtualKey);
// TextOutW; a negative count draws nothing.
BOOL TextOutChecked(HDC dc, int x, int y, const wchar_t* text, int count);
