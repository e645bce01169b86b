// styledialogs.h: the handwriting style dialogs: Select Handwritten Music
// Style (1292: the styles, New, Edit, Remove and the chosen style's example)
// and Edit Handwritten Music Style (1293: the description, the object types,
// the option grid and the example of the style being edited). The table,
// the grid, the example and the file are handwriting/window's. UI thread.
#pragma once

#include <windows.h>

INT_PTR CALLBACK SelectStyleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK EditHandwritingStyleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// New in the Select dialog: a numbered copy of the selected style behind it,
// the list refilled with it selected, and the Edit dialog on it. Returns the
// Edit dialog's result, 0 when the table is full.
INT_PTR CreateHandwritingStyle(HWND selectDialog);

// Open the dialogs modally. The Edit dialog works on EditedStyleIndex; an
// owner of null means the main frame.
INT_PTR RunSelectStyleDialog(HWND owner);
INT_PTR RunEditStyleDialog(HWND owner);
