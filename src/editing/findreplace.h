// findreplace.h: searching the score's texts page by page and replacing what
// is found, optionally in another text style. The "Find and replace" dialog
// hands its buttons to RunFindReplace; the search state lasts while the
// dialog stays open. UI thread.
#pragma once

#include <windows.h>

#include "resources/resourceids.h"

// The dialog's controls.

// Style indexes of the two combos: 0 "Any" (search) or "Keep existing"
// (replace), 1 "---", from 2 on a text style.
const int kAnyTextStyle = 0, kStyleSeparator = 1, kFirstTextStyle = 2;
const int kMaxReplacementChars = 512;

// Where the current match lies; matchObject -1 when there is none.
struct FindMatchState {
    int matchObject = -1;  // hit box of the text holding the match
    int matchStart = 0, matchEnd = 0;
    bool wrapped = false;  // the search has offered (or made) the wrap to page 1
};
extern FindMatchState FindState;
// Forgets the current match: the next search starts afresh.
void ResetFindMatch();

// The values the dialog keeps while the program runs and shows again at
// every opening; the three actions search with them.
const int kFindTextChars = kMaxReplacementChars + 1;
struct FindReplaceRecord {
    wchar_t findText[kFindTextChars] = L"";
    wchar_t replaceText[kFindTextChars] = L"";
    int findStyle = kAnyTextStyle, replaceStyle = kAnyTextStyle;  // items of the two style lists
    bool matchCase = false, wholeWords = false;
    bool opened = false;  // the dialog emptied the texts at its first opening
};
extern FindReplaceRecord FindReplaceState;

// The text sub-code of style list entry `index` - 2 (0 for anything else).
int FindCategoryToTextSubkind(int index);

// Finds the next match from the current one (or from the selection or
// cursor), going on page by page. With a dialog the match is scrolled into
// view, "&Replace" enabled and the dialog moved off the match; at the last
// page it asks once whether to go on from the beginning.
bool FindNextText(HWND dialog, int style, const wchar_t* text, bool matchCase, bool wholeWords);
// Replaces the current match; an empty replacement in "Keep existing" style
// deletes the text, in a named style only restyles it.
bool ReplaceCurrentMatch(int style, const wchar_t* replacement);
// Find next (1326), Replace (1324) and Replace all (1325) with FindReplaceState.
bool RunFindReplace(HWND dialog, int control);

// Whether Esc is held while the program has the focus; Replace all stops
// between two replacements when it is. Tests answer it themselves.
void SetEscapeHeldSourceForTesting(bool (*held)());
