// findreplacedialog.h: the Find and replace dialog (1296): what to look for
// among the score's texts and what to put in its place, kept for the run; every
// Find next, Replace and Replace all goes to score editing's find routine.
// UI thread.
#pragma once

#include <windows.h>

#include "editing/findreplace.h"

// The style lists' items (18); the text sub-code searched for each, -1 for
// "Any" / "Keep existing" and the two separators (items 1 and 11).
const int kFindStyleCount = 18;
int FindStyleSubCode(int item);

// What the three buttons run: score editing's RunFindReplace with the
// choices stored in FindReplaceState. Tests put their own in its place.
extern bool (*FindReplaceAction)(HWND dialog, int command);
// Forgets the current match; score editing's ResetFindMatch unless a test
// puts its own in place.
extern void (*ResetFindPosition)();

INT_PTR CALLBACK FindReplaceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Opens the dialog modally, owned by the score view; returns 1.
INT_PTR RunFindReplaceDialog();
