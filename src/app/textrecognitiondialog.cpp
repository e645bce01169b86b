// textrecognitiondialog.cpp: the text recognition preferences (see
// textrecognitiondialog.h).
#include "app/textrecognitiondialog.h"

#include <cwchar>

#include "app/generalsettings.h"
#include "app/preferencesdialog.h"
#include "resources/resourceids.h"
#include "foundation/dialogs.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"

namespace {

// Check box and text type of each box of the dialog.
const struct {
    // The numbers skip 4, 11 and 14, so a row's place in the table is not its text type. Code must
    // index PendingTextTypes and GeneralSettings.readTextType with type.
    int control, type;
} kTextTypeBoxes[] = {
    {IDC_TEXT_TITLE,         0 },
    {IDC_TEXT_COMPOSER,      1 },
    {IDC_TEXT_LYRICIST,      2 },
    {IDC_TEXT_COPYRIGHT,     3 },
    {IDC_TEXT_EXPRESSION,    5 },
    {IDC_TEXT_TECHNIQUE,     6 },
    {IDC_TEXT_TEMPO,         7 },
    {IDC_TEXT_MISCELLANEOUS, 8 },
    {IDC_TEXT_CHORDS,        9 },
    {IDC_TEXT_TUPLETS,       10},
    {IDC_TEXT_LYRICS,        12},
    {IDC_TEXT_INSTRUMENTS,   13},
    {IDC_TEXT_FINGERING,     15},
};

// The languages the combo lists while the dialog is open.
std::vector<AvailableLanguage> gShown;

// Detection runs before the list is made, because ListAvailableLanguages goes by the installed
// flags. Row k of the combo has to stay gShown[k], since ChooseLanguage turns the row back into a
// code that way. When the saved language is not among the installed ones, row 0 is shown and the
// setting itself stays as it was.
void FillLanguages(HWND dialog) {
    DetectOCRLanguages();
    gShown = ListAvailableLanguages();
    HWND combo = GetDlgItem(dialog, IDC_TEXT_LANGUAGE);
    int selected = 0;
    for (size_t k = 0; k < gShown.size(); k++) {
        SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(gShown[k].name.c_str()));
        if (gShown[k].code == GeneralSettings.textLanguage) selected = int(k);
    }
    SendMessageW(combo, CB_SETCURSEL, WPARAM(selected), 0);
}

// With nothing selected CB_GETCURSEL gives -1, and both settings then keep their values.
void ChooseLanguage(HWND dialog) {
    const int selected = int(SendDlgItemMessageW(dialog, IDC_TEXT_LANGUAGE, CB_GETCURSEL, 0, 0));
    if (selected < 0 || size_t(selected) >= gShown.size()) return;
    GeneralSettings.textLanguage = gShown[size_t(selected)].code;
    GeneralSettings.instrumentLanguage = gShown[size_t(selected)].code;
}

// False means the control is no text type box, which lets the dialog procedure report the command
// as unhandled. The click goes to PendingTextTypes, not to the settings the boxes were filled
// from.
bool TextTypeClick(HWND dialog, int control) {
    for (const auto& box : kTextTypeBoxes) {
        if (box.control != control) continue;
        PendingTextTypes[box.type] = IsDlgButtonChecked(dialog, control) == BST_CHECKED;
        return true;
    }
    return false;
}

// The hook may be unset; the button then does nothing.
void OpenMoreLanguagesPage() {
    if (const auto execute = GetPreferencesDialogHooks().shellExecute)
        execute(L"open", LanguagesPageAddress, nullptr, nullptr);
}

BOOL InitTextRecognition(HWND dialog) {
    PlaceDialogNearCursor(dialog);
    FillLanguages(dialog);
    for (const auto& box : kTextTypeBoxes)
        CheckDlgButton(dialog, box.control,
                       GeneralSettings.readTextType[box.type] ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

}  // namespace

// The name strings must have consecutive ids in the order of the language codes, as the id is the
// first one plus the code.
std::vector<AvailableLanguage> ListAvailableLanguages() {
    std::vector<AvailableLanguage> languages;
    for (int code = 0; code < kOCRLanguageCount; code++)
        if (OcrLanguageInstalled[code])
            languages.push_back({ResourceString(IDS_OCR_LANGUAGE_FIRST + code), code});
    // Neighbours are exchanged until none is out of order, so equal names keep their code order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t k = 1; k < languages.size(); k++) {
            // Equal names must count as in order: exchanging them would set swapped on each pass
            // and the loop would not end.
            if (wcscoll(languages[k - 1].name.c_str(), languages[k].name.c_str()) <= 0) continue;
            std::swap(languages[k - 1], languages[k]);
            swapped = true;
        }
    }
    return languages;
}

// Choices take effect as they are clicked, so there is nothing to confirm or take back and each
// way of closing ends with 1.
INT_PTR CALLBACK TextRecognitionPrefsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return InitTextRecognition(dialog);
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    case WM_COMMAND: {
        const int item = LOWORD(wParam);
        if (item == IDC_TEXT_CLOSE || item == IDOK || item == IDCANCEL) {
            EndDialog(dialog, 1);
        } else if (item == IDC_TEXT_LANGUAGE) {
            ChooseLanguage(dialog);
        } else if (item == IDC_TEXT_MORE_ONLINE) {
            OpenMoreLanguagesPage();
        } else if (!TextTypeClick(dialog, item)) {
            return FALSE;
        }
        return TRUE;
    }
    }
    return FALSE;
}

void OpenTextRecognitionPrefs(HWND owner) {
    UniDialogBoxParam(MAKEINTRESOURCEW(IDD_TEXT_RECOGNITION), owner, TextRecognitionPrefsDlgProc);
}
