// findreplacedialog.h: the Find and replace dialog (1296): what to look for
// among the score's texts and what to put in its place, kept for the run; every
// Find next, Replace and Replace all goes to score editing's find routine.
// UI thread.
#pragma once

#include <windows.h>

const int kFindTextChars = 512;

// Kept while the program runs; the dialog shows them again at every opening.
struct FindReplaceRecord {
    wchar_t findText[kFindTextChars] = L"";
    wchar_t replaceText[kFindTextChars] = L"";
    int findStyle = 0, replaceStyle = 0;  // items of the two style lists
    bool matchCase = false, wholeWords = false;
    bool opened = false;  // the buffers were emptied at the first opening
};
extern FindReplaceRecord FindReplaceState;

// The style lists' items (18); the text sub-code searched for each, -1 for
// "Any" / "Keep existing" and the two separators (items 1 and 11).
const int kFindStyleCount = 18;
int FindStyleSubCode(int item);

// Score editing's find routine: walks the staff streams from the find
// position for command IDC_FIND_NEXT, IDC_FIND_REPLACE or IDC_FIND_REPLACE_ALL
// and enables the dialog's Replace button while it has a current match. The
// default records the call in CommandCalls; the program sets the real one.
extern void (*RunFindReplace)(HWND dialog, int command, const wchar_t* findText, const wchar_t* replaceText);
// Forgets the current match and its highlight. The default records the call.
extern void (*ResetFindPosition)();

INT_PTR CALLBACK FindReplaceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Opens the dialog modally, owned by the score view; returns 1.
INT_PTR RunFindReplaceDialog();
