// styledialogs.cpp: the Select and Edit handwriting style dialogs.
#include "app/styledialogs.h"

#include <cwchar>
#include <string>

#include "handwriting/window/styledialogsupport.h"
#include "handwriting/window/styletable.h"
#include "resources/resourceids.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"

namespace {

// Runs two modal dialogs over the shared HandwritingStyleTable: one picks a style, the other edits
// one. The dialogs pass their state through globals: EditedStyleIndex names the entry to edit, and
// NewStyleIndex is that same index when the entry was just created, otherwise -1. Both must be set
// before the edit dialog opens. Opening it copies the entry into StyleWorkingCopy; confirming
// writes the copy back, sorts the table and saves it, while cancelling deletes the entry only if
// it is new. The style list is refilled after each such change, because its row numbers serve as
// table indexes.
const HandwritingStyle kNoStyle = {};  // the example's defaults while no style is chosen

// A built-in style shows in angle brackets.
std::wstring ListText(const HandwritingStyle& style) {
    // The bounded length keeps the read inside the name field even if no terminator is found
    // there.
    std::wstring name(style.name, wcsnlen(style.name, kStyleNameChars));
    return style.builtIn ? L"<" + name + L">" : name;
}

// Returns the selected row as a table index, or -1. LB_GETCURSEL gives a negative value when
// nothing is selected, and a row beyond the table is turned into -1 too. This relies on the list
// box keeping the order in which FillStyleList adds the names.
int ChosenStyle(HWND dialog) {
    LRESULT i = SendDlgItemMessageW(dialog, IDC_SELECT_HW_STYLE_LIST, LB_GETCURSEL, 0, 0);
    return i >= 0 && i < HandwritingStyleTable.count ? int(i) : -1;
}

void UpdateSelectButtons(HWND dialog) {
    int chosen = ChosenStyle(dialog);
    bool editable = chosen >= 0 && !HandwritingStyleTable.entries[chosen].builtIn;
    EnableWindow(GetDlgItem(dialog, IDC_SELECT_HW_STYLE_EDIT), editable);
    EnableWindow(GetDlgItem(dialog, IDC_SELECT_HW_STYLE_REMOVE), editable);
}

// Lists every style and selects `selected`; the example follows.
void FillStyleList(HWND dialog, int selected) {
    HWND list = GetDlgItem(dialog, IDC_SELECT_HW_STYLE_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < HandwritingStyleTable.count; i++)
        SendMessageW(list, LB_ADDSTRING, 0, LPARAM(ListText(HandwritingStyleTable.entries[i]).c_str()));
    // An index of -1 clears the selection. LB_SETCURSEL sends no LBN_SELCHANGE, so the buttons and
    // the example are brought up to date by hand below.
    SendMessageW(list, LB_SETCURSEL, WPARAM(selected), 0);
    UpdateSelectButtons(dialog);
    InvalidateStyleControl(dialog, IDC_SELECT_HW_STYLE_EXAMPLE);
}

// Paints under GdiMutex with the paint context as the current drawing context.
template <typename Paint>
void PaintStyleDialog(HWND dialog, Paint paint) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    {
        // The inner block ends the lock's lifetime before EndPaint. CurrentDrawDC is shared, so
        // its former value is put back while the lock is still held.
        GdiMutexLock lock;
        HDC kept = CurrentDrawDC;
        CurrentDrawDC = dc;
        paint();
        CurrentDrawDC = kept;
    }
    EndPaint(dialog, &ps);
}

void EditChosenStyle(HWND dialog) {
    int chosen = ChosenStyle(dialog);
    if (chosen < 0 || HandwritingStyleTable.entries[chosen].builtIn) return;
    // With -1 here, cancelling the dialog leaves this existing style in the table.
    NewStyleIndex = -1;
    EditedStyleIndex = chosen;
    RunEditStyleDialog(dialog);
    FillStyleList(dialog, EditedStyleIndex);
}

void RemoveChosenStyle(HWND dialog) {
    int chosen = ChosenStyle(dialog);
    if (chosen < 0 || HandwritingStyleTable.entries[chosen].builtIn) return;
    if (AskYesNo(ResourceString(IDS_REMOVE_HW_STYLE).c_str()) != kAnswerYes) return;
    DeleteHandwritingStyle(chosen);
    // The count is read after the deletion. If row 4 was removed and 4 styles remain, row 3 is
    // selected; removing row 1 selects row 1 again. An empty table gives -1, which selects
    // nothing.
    FillStyleList(dialog, chosen < HandwritingStyleTable.count ? chosen : HandwritingStyleTable.count - 1);
}

// Falls back to type 0 when no row is selected, so the option grid has a valid type to draw or
// change.
int ChosenObjectType(HWND dialog) {
    LRESULT i = SendDlgItemMessageW(dialog, IDC_EDIT_HW_STYLE_TYPES, LB_GETCURSEL, 0, 0);
    return i >= 0 && i < kStyleObjectTypes ? int(i) : 0;
}

// False when the dialog has no entry to work on.
bool InitEditDialog(HWND dialog) {
    if (EditedStyleIndex < 0 || EditedStyleIndex >= HandwritingStyleTable.count) return false;
    // The type names are found by adding the row number to IDS_STYLE_TYPE_PRESETS, so their string
    // ids must stay consecutive and in the order of the object types.
    for (int type = 0; type < kStyleObjectTypes; type++)
        SendDlgItemMessageW(dialog, IDC_EDIT_HW_STYLE_TYPES, LB_ADDSTRING, 0,
                            LPARAM(ResourceString(IDS_STYLE_TYPE_PRESETS + type).c_str()));
    SendDlgItemMessageW(dialog, IDC_EDIT_HW_STYLE_TYPES, LB_SETCURSEL, 0, 0);
    StyleWorkingCopy = HandwritingStyleTable.entries[EditedStyleIndex];
    // One character is held back for the terminator, so whatever is typed fits the name field when
    // the edit is confirmed.
    SendDlgItemMessageW(dialog, IDC_EDIT_HW_STYLE_DESCRIPTION, EM_LIMITTEXT, kStyleNameChars - 1, 0);
    SetDlgItemTextW(dialog, IDC_EDIT_HW_STYLE_DESCRIPTION, StyleWorkingCopy.name);
    return true;
}

// Copies the working copy over the entry first and the typed name second, since the reverse order
// would lose the name. An empty description keeps the name held in the working copy. The name has
// to be in place before the sort, and the sort comes before the file is written so that the file
// gets the new order.
void ConfirmEditedStyle(HWND dialog) {
    HandwritingStyle& entry = HandwritingStyleTable.entries[EditedStyleIndex];
    entry = StyleWorkingCopy;
    wchar_t description[kStyleNameChars] = L"";
    GetDlgItemTextW(dialog, IDC_EDIT_HW_STYLE_DESCRIPTION, description, kStyleNameChars);
    if (description[0]) wcscpy(entry.name, description);
    // The entry is no longer provisional, and after the sort the old index could point at a
    // different style.
    NewStyleIndex = -1;
    SortHandwritingStyles();
    WriteHandwritingStylesFile();
    EndDialog(dialog, IDOK);
}

// The table has not received the working copy at this point, so an existing style needs no
// restoring. A new one was inserted before the dialog opened and has to be taken out again.
void CancelEditedStyle(HWND dialog) {
    if (NewStyleIndex >= 0) DeleteHandwritingStyle(NewStyleIndex);
    NewStyleIndex = -1;
    EndDialog(dialog, IDCANCEL);
}

}  // namespace

INT_PTR CALLBACK SelectStyleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: FillStyleList(dialog, SelectedStyleIndex); return TRUE;
    case WM_PAINT:
        PaintStyleDialog(dialog, [&] {
            int chosen = ChosenStyle(dialog);
            DrawStylePreview(GetDlgItem(dialog, IDC_SELECT_HW_STYLE_EXAMPLE),
                             chosen >= 0 ? HandwritingStyleTable.entries[chosen] : kNoStyle);
        });
        return TRUE;
    case WM_LBUTTONDOWN: {
        // The casts to short keep the sign of the coordinates, which can be negative.
        int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
        if (IsPointInDialogControl(dialog, IDC_SELECT_HW_STYLE_EXAMPLE, x, y))
            RedrawStyleControl(dialog, IDC_SELECT_HW_STYLE_EXAMPLE);
        return TRUE;
    }
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_SELECT_HW_STYLE_LIST:
            if (HIWORD(wParam) == LBN_SELCHANGE) {
                UpdateSelectButtons(dialog);
                InvalidateStyleControl(dialog, IDC_SELECT_HW_STYLE_EXAMPLE);
            }
            return TRUE;
        case IDC_SELECT_HW_STYLE_NEW: CreateHandwritingStyle(dialog); return TRUE;
        case IDC_SELECT_HW_STYLE_EDIT: EditChosenStyle(dialog); return TRUE;
        case IDC_SELECT_HW_STYLE_REMOVE: RemoveChosenStyle(dialog); return TRUE;
        case IDOK: {
            int chosen = ChosenStyle(dialog);
            // Without a selection the previous SelectedStyleIndex stands.
            if (chosen >= 0) SelectedStyleIndex = chosen;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        }
        break;
    }
    return FALSE;
}

INT_PTR CALLBACK EditHandwritingStyleDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        if (!InitEditDialog(dialog)) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        // Returning TRUE lets Windows set the default focus. For a new style the focus goes to the
        // description, and FALSE keeps it there.
        if (NewStyleIndex < 0) return TRUE;
        SetFocus(GetDlgItem(dialog, IDC_EDIT_HW_STYLE_DESCRIPTION));
        // The range 0 to -1 selects the whole text, so typing replaces the copied name.
        SendDlgItemMessageW(dialog, IDC_EDIT_HW_STYLE_DESCRIPTION, EM_SETSEL, 0, -1);
        return FALSE;
    case WM_PAINT:
        PaintStyleDialog(dialog, [&] {
            DrawStylePreview(GetDlgItem(dialog, IDC_EDIT_HW_STYLE_EXAMPLE), StyleWorkingCopy);
            DrawStyleOptionGrid(GetDlgItem(dialog, IDC_EDIT_HW_STYLE_GRID), ChosenObjectType(dialog));
        });
        return TRUE;
    case WM_LBUTTONDOWN: {
        int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
        if (IsPointInDialogControl(dialog, IDC_EDIT_HW_STYLE_EXAMPLE, x, y))
            RedrawStyleControl(dialog, IDC_EDIT_HW_STYLE_EXAMPLE);
        else if (IsPointInDialogControl(dialog, IDC_EDIT_HW_STYLE_GRID, x, y))
            ToggleStyleOption(dialog, x, y, ChosenObjectType(dialog));
        return TRUE;
    }
    case WM_CLOSE: CancelEditedStyle(dialog); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_EDIT_HW_STYLE_TYPES:
            if (HIWORD(wParam) == LBN_SELCHANGE) InvalidateStyleControl(dialog, IDC_EDIT_HW_STYLE_GRID);
            return TRUE;
        case IDOK:
        case IDC_EDIT_HW_STYLE_APPLY: ConfirmEditedStyle(dialog); return TRUE;
        case IDCANCEL:
        case IDC_EDIT_HW_STYLE_CANCEL: CancelEditedStyle(dialog); return TRUE;
        }
        break;
    }
    return FALSE;
}

// Inserts the copy before the edit dialog opens, as that dialog works on a table entry. A negative
// index means nothing was inserted, and 0 is returned without a dialog. The list is refreshed only
// when a select dialog is given; with null, the main frame becomes the owner.
INT_PTR CreateHandwritingStyle(HWND selectDialog) {
    int fresh = InsertHandwritingStyleCopy();
    if (fresh < 0) return 0;
    if (selectDialog) FillStyleList(selectDialog, fresh);
    NewStyleIndex = EditedStyleIndex = fresh;
    INT_PTR result = RunEditStyleDialog(selectDialog);
    // Apply sorts the table and Cancel removes the new entry: show what is left.
    if (selectDialog) FillStyleList(selectDialog, SelectedStyleIndex);
    return result;
}

INT_PTR RunSelectStyleDialog(HWND owner) {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_SELECT_HW_STYLE), owner ? owner : MainFrameWindow,
                             SelectStyleDlgProc);
}

// EditedStyleIndex and NewStyleIndex must be set before the call; an index outside the table makes
// the dialog end at once with IDCANCEL.
INT_PTR RunEditStyleDialog(HWND owner) {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_EDIT_HW_STYLE), owner ? owner : MainFrameWindow,
                             EditHandwritingStyleDlgProc);
}
