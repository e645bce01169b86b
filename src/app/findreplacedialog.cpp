// findreplacedialog.cpp: the Find and replace dialog.
#include "app/findreplacedialog.h"

#include <string>

#include "app/stubs/commands.h"
#include "resources/resourceids.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"

namespace {

// Runs the modal Find and replace dialog, whose choices live in FindReplaceState and so outlast
// each opening. Opening fills the controls from that record; a search or replace button copies
// them back first and then calls the action through a function pointer. Both style lists share one
// numbering, in which two entries are only dividing lines and cannot stay chosen. Opening and
// closing both reset the find position.
const int kSeparators[2] = {1, 11};
// Indexed by list position. The zeros are never looked up: entry 0 takes the string its caller
// passes, and 1 and 11 are the dividing lines. Entry 2 is string 500 and entry 12 is string 550.
const int kFindStyleStrings[kFindStyleCount] = {0,   0,   500, 501, 502, 503, 504, 505, 506,
                                                507, 508, 0,   550, 551, 552, 553, 554, 555};

bool IsFindStyleSeparator(int item) { return item == kSeparators[0] || item == kSeparators[1]; }

void FillFindStyles(HWND dialog, int item, UINT first) {
    for (int i = 0; i < kFindStyleCount; i++) {
        std::wstring name = i == 0                    ? ResourceString(first)
                            : IsFindStyleSeparator(i) ? L"---"
                                                      : ResourceString(kFindStyleStrings[i]);
        // Entries are added in index order, because the list position itself is stored as the
        // style.
        SendDlgItemMessageW(dialog, item, CB_ADDSTRING, 0, LPARAM(name.c_str()));
    }
}

int StyleChosen(HWND dialog, int item) {
    int chosen = int(SendDlgItemMessageW(dialog, item, CB_GETCURSEL, 0, 0));
    // With nothing selected the combo box answers CB_ERR, which is negative; that counts as entry
    // 0.
    return chosen < 0 ? 0 : chosen;
}

void InitFindDialog(HWND dialog) {
    CentreOnMainWindow(dialog);
    FillFindStyles(dialog, IDC_FIND_STYLE, IDS_FIND_STYLE_ANY);
    FillFindStyles(dialog, IDC_REPLACE_STYLE, IDS_REPLACE_STYLE_KEEP);
    FindReplaceRecord& state = FindReplaceState;
    // Only the first opening blanks the texts; later ones show what was last stored.
    if (!state.opened) {
        state.findText[0] = state.replaceText[0] = L'\0';
        state.opened = true;
    }
    UniSetDlgItemText(dialog, IDC_FIND_TEXT, state.findText);
    UniSetDlgItemText(dialog, IDC_REPLACE_TEXT, state.replaceText);
    CheckDlgButton(dialog, IDC_FIND_MATCH_CASE, state.matchCase ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_FIND_WHOLE_WORDS, state.wholeWords ? BST_CHECKED : BST_UNCHECKED);
    ResetFindPosition();
    EnableWindow(GetDlgItem(dialog, IDC_FIND_REPLACE), FALSE);
    SendDlgItemMessageW(dialog, IDC_FIND_STYLE, CB_SETCURSEL, WPARAM(state.findStyle), 0);
    SendDlgItemMessageW(dialog, IDC_REPLACE_STYLE, CB_SETCURSEL, WPARAM(state.replaceStyle), 0);
    HWND edit = GetDlgItem(dialog, IDC_FIND_TEXT);
    SetFocus(edit);
    // Selects the whole text, so typing replaces the previous search.
    SendMessageW(edit, EM_SETSEL, 0, -1);
}

void StoreChoices(HWND dialog) {
    FindReplaceRecord& state = FindReplaceState;
    state.findStyle = StyleChosen(dialog, IDC_FIND_STYLE);
    state.replaceStyle = StyleChosen(dialog, IDC_REPLACE_STYLE);
    UniGetDlgItemText(dialog, IDC_FIND_TEXT, state.findText, kFindTextChars);
    UniGetDlgItemText(dialog, IDC_REPLACE_TEXT, state.replaceText, kFindTextChars);
    state.matchCase = IsDlgButtonChecked(dialog, IDC_FIND_MATCH_CASE) == BST_CHECKED;
    state.wholeWords = IsDlgButtonChecked(dialog, IDC_FIND_WHOLE_WORDS) == BST_CHECKED;
}

void SkipSeparator(HWND dialog, int item) {
    int chosen = StyleChosen(dialog, item);
    // Moves on to the entry below: 1 becomes 2 and 11 becomes 12. Setting the selection from code
    // sends no CBN_SELCHANGE, so this does not call itself again.
    if (IsFindStyleSeparator(chosen)) SendDlgItemMessageW(dialog, item, CB_SETCURSEL, WPARAM(chosen + 1), 0);
}

void CloseFindDialog(HWND dialog) {
    ResetFindPosition();
    if (ScoreViewWindow) InvalidateRect(ScoreViewWindow, nullptr, FALSE);
    EndDialog(dialog, 1);
}

}  // namespace

// Both pointers are called without a null check, so a replacement must be a real function.
bool (*FindReplaceAction)(HWND dialog, int command) = RunFindReplace;
void (*ResetFindPosition)() = ResetFindMatch;

int FindStyleSubCode(int item) {
    if (item < kFirstTextStyle || item >= kFindStyleCount || IsFindStyleSeparator(item)) return -1;
    // Categories count from the first text style. A dividing line inside that range still uses up
    // a number, so the styles after it are not shifted down.
    return FindCategoryToTextSubkind(item - kFirstTextStyle);
}

INT_PTR CALLBACK FindReplaceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    // FALSE tells the dialog manager to keep the focus that InitFindDialog has set.
    case WM_INITDIALOG: InitFindDialog(dialog); return FALSE;
    case WM_CLOSE: CloseFindDialog(dialog); return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        switch (id) {
        // Stores the choices but leaves the dialog open.
        case IDOK: StoreChoices(dialog); return TRUE;
        case IDC_FIND_NEXT:
        case IDC_FIND_REPLACE:
        case IDC_FIND_REPLACE_ALL:
            // Must come before the action, so that FindReplaceState matches what the controls
            // show.
            StoreChoices(dialog);
            FindReplaceAction(dialog, id);
            return TRUE;
        case IDC_FIND_STYLE:
        case IDC_REPLACE_STYLE:
            if (HIWORD(wParam) == CBN_SELCHANGE) SkipSeparator(dialog, id);
            return TRUE;
        case IDCANCEL:
        case IDC_FIND_CANCEL: CloseFindDialog(dialog); return TRUE;
        }
        break;
    }
    }
    return FALSE;
}

INT_PTR RunFindReplaceDialog() {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_FIND_REPLACE), ScoreDialogOwner(), FindReplaceDlgProc);
}
