// textprompt.cpp: the text prompt and the Time Signature dialog.
#include "app/textprompt.h"

#include <cwchar>
#include <cwctype>

#include "editing/editstate.h"
#include "editing/standins.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/streams.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"

// Runs two modal dialogs that exchange data with their callers through globals. The text prompt
// copies its label and default into shared buffers, and its answer comes back in one of them, with
// PromptBusy keeping a second prompt from overwriting them. The time signature dialog first loads
// the signature at the cursor into TimeSignatureDialogState, which otherwise keeps its last
// values, and shows that. OK checks the choice, encodes it as a two-byte template and applies it
// to the selection.
bool PromptBusy = false;
wchar_t PromptLabelText[kPromptChars] = L"";
wchar_t PromptAnswerText[kPromptChars] = L"";

// Starts at the plain 4/4 preset with no texts kept, so the first opening fills both combo boxes
// from the default string unless a signature is read at the cursor.
TimeSignatureDialogRecord TimeSignatureDialogState = {IDC_TIME_4_4, L"", L"", 0, 0};

namespace {

const int kTimeSignatureKind = 3;
const int kMaxNumerator = 31;
const int kDenominatorCodeOfOne = 7;  // code = 7 - log2(denominator)
const uint8_t kHiddenBit = 0x08, kSymbolBit = 0x20;
const int kComboTextChars = 5;
const int kPresetPictureSize = 32;  // pixels  // four characters and the terminator

struct Preset {
    int id, numerator, denominator;
    bool symbol;
};
// In the order OK walks them.
const Preset kPresets[] = {
    {IDC_TIME_2_2,    2, 2, false},
    {IDC_TIME_2_4,    2, 4, false},
    {IDC_TIME_3_4,    3, 4, false},
    {IDC_TIME_4_4,    4, 4, false},
    {IDC_TIME_6_8,    6, 8, false},
    {IDC_TIME_COMMON, 4, 4, true },
    {IDC_TIME_CUT,    2, 2, true },
};

// The count leaves out the terminator, so the destination needs room for one character more. A
// null source gives an empty string.
void CopyCut(wchar_t* destination, const wchar_t* source, size_t characters) {
    size_t n = 0;
    if (source)
        for (; n < characters && source[n]; n++) destination[n] = source[n];
    destination[n] = L'\0';
}

// log2 of a power of two from 1 to 128; -1 for anything else.
int PowerOfTwo(int value) {
    for (int k = 0; k <= kDenominatorCodeOfOne; k++)
        if (value == 1 << k) return k;
    return -1;
}

// A decimal number at the start of the text (white space skipped); 0 when there is none.
int ReadNumber(const wchar_t* text) {
    while (iswspace(*text)) text++;
    int value = 0;
    // Stops once the value reaches 10000, so a long row of digits cannot overflow the int.
    for (; *text >= L'0' && *text <= L'9' && value < 10000; text++) value = value * 10 + (*text - L'0');
    return value;
}

void EnableOther(HWND dialog, bool enable) {
    EnableWindow(GetDlgItem(dialog, IDC_TIME_NUMERATOR), enable);
    EnableWindow(GetDlgItem(dialog, IDC_TIME_DENOMINATOR), enable);
}

void FillCombo(HWND dialog, int item, const int* values, int count) {
    for (int i = 0; i < count; i++) {
        wchar_t text[8];
        swprintf(text, 8, L"%d", values[i]);
        SendDlgItemMessageW(dialog, item, CB_ADDSTRING, 0, LPARAM(text));
    }
}

void InitTimeSignatureDialog(HWND dialog) {
    PlaceDialogNearCursor(dialog);
    for (const Preset& p : kPresets) {
        // The icons must follow the order of the button ids, since the distance from the 2/2
        // button picks the icon.
        HANDLE picture = LoadImageW(AppInstance, MAKEINTRESOURCEW(IDI_TIME_FIRST + p.id - IDC_TIME_2_2),
                                    IMAGE_ICON, kPresetPictureSize, kPresetPictureSize, LR_SHARED);
        SendDlgItemMessageW(dialog, p.id, BM_SETIMAGE, IMAGE_ICON, LPARAM(picture));
    }
    // Must run before the controls are filled, as it may replace the texts, the preset and the
    // hide flag.
    ReadTimeSignatureAtCursor();
    TimeSignatureDialogRecord& state = TimeSignatureDialogState;
    int numerators[kMaxNumerator];
    for (int i = 0; i < kMaxNumerator; i++) numerators[i] = i + 1;
    const int denominators[] = {1, 2, 4, 8, 16, 32, 64, 128};
    FillCombo(dialog, IDC_TIME_NUMERATOR, numerators, kMaxNumerator);
    FillCombo(dialog, IDC_TIME_DENOMINATOR, denominators, 8);
    std::wstring four = ResourceString(IDS_TIME_SIGNATURE_DEFAULT);
    UniSetDlgItemText(dialog, IDC_TIME_NUMERATOR, state.textsValid ? state.numeratorText : four.c_str());
    UniSetDlgItemText(dialog, IDC_TIME_DENOMINATOR, state.textsValid ? state.denominatorText : four.c_str());
    if (state.chosenPreset != IDC_TIME_OTHER) EnableOther(dialog, false);
    CheckRadioButton(dialog, IDC_TIME_2_2, IDC_TIME_OTHER, state.chosenPreset);
    SetFocus(dialog);
    CheckDlgButton(dialog, IDC_TIME_HIDE, state.hide ? BST_CHECKED : BST_UNCHECKED);
}

// False, with a beep, when "Other" holds a value out of range; nothing is kept then.
bool ConfirmTimeSignature(HWND dialog) {
    TimeSignatureDialogRecord& state = TimeSignatureDialogState;
    // With no preset button checked the choice remains "Other" and the combo boxes are read.
    int chosen = IDC_TIME_OTHER, numerator = 0, code = 0;
    bool symbol = false;
    for (const Preset& p : kPresets)
        if (IsDlgButtonChecked(dialog, p.id) == BST_CHECKED) {
            chosen = p.id;
            numerator = p.numerator;
            // A denominator of 4 is 2 to the power 2, giving code 5; 8 gives code 4.
            code = kDenominatorCodeOfOne - PowerOfTwo(p.denominator);
            symbol = p.symbol;
            break;
        }
    if (chosen == IDC_TIME_OTHER) {
        wchar_t top[kComboTextChars] = L"", bottom[kComboTextChars] = L"";
        UniGetDlgItemText(dialog, IDC_TIME_NUMERATOR, top, kComboTextChars);
        UniGetDlgItemText(dialog, IDC_TIME_DENOMINATOR, bottom, kComboTextChars);
        numerator = ReadNumber(top);
        int log2 = PowerOfTwo(ReadNumber(bottom));
        // An empty or non-numeric field reads as 0 and is refused here, as is a denominator such
        // as 6. State has not been written yet.
        if (numerator < 1 || numerator > kMaxNumerator || log2 < 0) {
            MessageBeep(UINT(-1));
            return false;
        }
        CopyCut(state.numeratorText, top, 2);
        CopyCut(state.denominatorText, bottom, 3);
        state.textsValid = 1;
        code = kDenominatorCodeOfOne - log2;
    }
    state.chosenPreset = chosen;
    state.hide = IsDlgButtonChecked(dialog, IDC_TIME_HIDE) == BST_CHECKED;
    uint8_t* bytes = InsertionTemplates[kTimeSignatureKind];
    // The numerator fills the upper five bits above the three-bit kind: 6/8 gives 6 * 8 + 3 = 51.
    // The limit of 31 is what fits, 31 * 8 + 3 = 251.
    bytes[0] = uint8_t(numerator * 8 + kTimeSignatureKind);
    // The code takes bits 0-2, so adding the flags cannot disturb it: a visible common-time sign
    // is 5 + 32 = 37.
    bytes[1] = uint8_t(code + (state.hide ? kHiddenBit : 0) + (symbol ? kSymbolBit : 0));
    CurrentTemplateKind = kTimeSignatureKind;
    ApplyTemplateToSelection();
    return true;
}

}  // namespace

// The result points to the shared answer buffer, so the caller must use or copy it before the next
// prompt. An empty answer confirmed with OK is still a valid pointer; null means cancelled, failed
// to open, or called while another prompt was up.
const wchar_t* PromptForText(const wchar_t* prompt, const wchar_t* defaultText) {
    if (PromptBusy) return nullptr;
    PromptBusy = true;
    CopyCut(PromptLabelText, prompt, kPromptChars - 1);
    CopyCut(PromptAnswerText, defaultText, kPromptChars - 1);
    HWND owner = HandwritingWindow ? HandwritingWindow : MainFrameWindow;
    INT_PTR result = UniDialogBoxParam(MAKEINTRESOURCEW(IDD_TEXT_PROMPT), owner, PromptDlgProc);
    PromptBusy = false;
    return result > 0 ? PromptAnswerText : nullptr;
}

INT_PTR CALLBACK PromptDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        CentreOnMainWindow(dialog);
        UniSetDlgItemText(dialog, IDC_PROMPT_LABEL, PromptLabelText);
        UniSetDlgItemText(dialog, IDC_PROMPT_ANSWER, PromptAnswerText);
        HWND edit = GetDlgItem(dialog, IDC_PROMPT_ANSWER);
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        // FALSE keeps the focus on the edit, where the default text is selected so that typing
        // replaces it.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDC_PROMPT_OK:
            UniGetDlgItemText(dialog, IDC_PROMPT_ANSWER, PromptAnswerText, kPromptChars);
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
        case IDC_PROMPT_CANCEL: EndDialog(dialog, 0); return TRUE;
        }
        break;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    }
    return FALSE;
}

// Leaves the state as it was unless the current object is a time signature, so the dialog then
// shows the previous choice.
void ReadTimeSignatureAtCursor() {
    int index = EditState.CurrentObject;
    if (index < 0 || index >= ObjectHitBoxCount || index >= kMaxObjectHitBoxes) return;
    const ObjectHitBox& box = ObjectHitBoxes[index];
    // A box from an older layout may name a staff or offset the streams no longer have.
    if (box.staff < 0 || box.staff >= kScoreSlotCount || !ScoreStreams.block[box.staff]) return;
    // The token is two bytes long, so with 10 bytes used the last valid offset is 8.
    if (box.offset < 0 || box.offset > ScoreStreams.used[box.staff] - 2) return;
    const uint8_t* token = ScoreStreams.block[box.staff] + box.offset;
    if ((token[0] & 7) != kTimeSignatureKind) return;
    int numerator = token[0] >> 3;
    // Reverses the stored code: 5 gives 1 << 2 = 4, and 0 gives 128.
    int denominator = 1 << (kDenominatorCodeOfOne - (token[1] & 7));
    TimeSignatureDialogRecord& state = TimeSignatureDialogState;
    // The sizes are exact: five bits give at most "31" and the denominator at most "128", each
    // plus the terminator.
    swprintf(state.numeratorText, 3, L"%d", numerator);
    swprintf(state.denominatorText, 4, L"%d", denominator);
    state.textsValid = 1;
    state.chosenPreset = IDC_TIME_OTHER;
    bool symbol = (token[1] & kSymbolBit) != 0;
    for (const Preset& p : kPresets)
        if (p.symbol == symbol && p.numerator == numerator && p.denominator == denominator)
            state.chosenPreset = p.id;
    state.hide = (token[1] & kHiddenBit) ? 1 : 0;
}

INT_PTR CALLBACK TimeSignatureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: InitTimeSignatureDialog(dialog); return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_TIME_2_2:
        case IDC_TIME_2_4:
        case IDC_TIME_3_4:
        case IDC_TIME_4_4:
        case IDC_TIME_6_8:
        case IDC_TIME_CUT:
        case IDC_TIME_COMMON: EnableOther(dialog, false); return FALSE;
        case IDC_TIME_OTHER: EnableOther(dialog, true); return TRUE;
        case IDOK:
        case IDC_TIME_OK:
            // A refused entry keeps the dialog open for correction.
            if (ConfirmTimeSignature(dialog)) EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
        case IDC_TIME_CANCEL: EndDialog(dialog, 1); return TRUE;
        }
        break;
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    }
    return FALSE;
}

void RunTimeSignatureDialog() {
    UniDialogBoxParam(MAKEINTRESOURCEW(IDD_TIME_SIGNATURE), MainFrameWindow, TimeSignatureDlgProc);
}
