// scoreobjectdialogs.cpp: Key Signature, Clef, Multirest, Tuplet and Fingering.
#include "app/scoreobjectdialogs.h"

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "app/globalsettings.h"
#include "app/stubs/commands.h"
#include "app/windowclasses.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/standins.h"
#include "editing/templates.h"
#include "editing/undoring.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"

// Runs five small modal dialogs that edit or insert score objects. Each Run function opens its
// dialog; the Init function fills the controls, and the Confirm function reads them back. Key
// signature, clef and multirest start from the token under the current object when it is of their
// kind, otherwise from this record, which remembers the last values; tuplet uses the record alone.
// Those four hand the result to ObjectAppliers. Fingering instead reads and writes the nibbles of
// the current template token and then inserts it.
ScoreObjectDialogRecord ScoreObjectDialogState;

namespace {

const int kMaxKeyCount = 7;
// The middle of the key choices: n flats are 7 - n and n sharps 7 + n, so the range is 0 to 14.
const int kNoAccidentalsChoice = 7;
const int kClefChoices = 17;
const int kClefItemHeight = 58;  // pixels
const int kMaxMultirestBars = 1023;
const int kFingers = 5, kMaxFinger = 10;
const uint8_t kFingeringFirstByte = 0x7F;  // text sub-code 15
const int kClefImageList = 3;              // the clef pictures among the shared image lists

// Asks for a repaint without erasing the background first, and does nothing while the window slot
// is empty.
void RepaintAfterObjectDialog() {
    if (ScoreViewWindow) InvalidateRect(ScoreViewWindow, nullptr, FALSE);
}

// A decimal number at the start of the text (white space and a sign allowed);
// `valid` false when there is none.
int ReadLeadingNumber(const wchar_t* text, bool* valid) {
    while (*text == L' ' || *text == L'\t') text++;
    // Noted before the sign is skipped. Reading stops at the first character that is not a digit,
    // so "3:2" gives 3.
    bool negative = *text == L'-';
    if (*text == L'-' || *text == L'+') text++;
    // Digits are counted even when they no longer enter the value. Once the value reaches 100000
    // further digits are dropped, so it stays below 1000000 and cannot overflow however long the
    // text is.
    int value = 0, digits = 0;
    for (; *text >= L'0' && *text <= L'9'; text++, digits++)
        if (value < 100000) value = value * 10 + (*text - L'0');
    *valid = digits > 0;
    return negative ? -value : value;
}

// Reads at most the given number of characters; one more is passed to leave room for the
// terminating zero. The buffer holds 16, so the limit must not exceed 15. With a limit of 4,
// "12345" is read as 1234.
int ReadItemNumber(HWND dialog, int item, int characters, bool* valid) {
    wchar_t text[16] = L"";
    UniGetDlgItemText(dialog, item, text, characters + 1);
    return ReadLeadingNumber(text, valid);
}

void ShowNumber(HWND dialog, int item, int value) {
    wchar_t text[16];
    swprintf(text, 16, L"%d", value);
    UniSetDlgItemText(dialog, item, text);
}

// Selects the whole text, so that typing replaces the number shown.
void FocusSelected(HWND dialog, int item) {
    HWND control = GetDlgItem(dialog, item);
    SetFocus(control);
    SendMessageW(control, EM_SETSEL, 0, -1);
}

// Called first by all five dialog procedures. It ends the dialog with 1, the same value as a
// confirmed one, so callers cannot tell cancelling from confirming by the result.
bool EndObjectDialogOnCancel(HWND dialog, UINT message, WPARAM wParam, int cancelId) {
    if (message == WM_CLOSE ||
        (message == WM_COMMAND && (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == cancelId))) {
        EndDialog(dialog, 1);
        return true;
    }
    return false;
}

// ---- Key signature ----

void InitKeySignatureDialog(HWND dialog) {
    PlaceDialogNearCursor(dialog);
    ScoreObjectDialogRecord& state = ScoreObjectDialogState;
    const uint8_t* token = CurrentObjectToken();
    // The count is in bits 4 to 6 and bit 3 stands for sharps: 0x38 in those bits gives 3 sharps.
    // Without a key token under the current object the values of the last confirmation remain.
    if (token && TokenKindOf(token) == kKeyToken) {
        state.keyCount = (token[0] >> 4) & 7;
        state.keyAccidentalButton = (token[0] & 8) ? IDC_KEY_SHARPS : IDC_KEY_FLATS;
    }
    const int icons[2][2] = {
        {IDC_KEY_FLATS,  IDI_KEY_FLATS },
        {IDC_KEY_SHARPS, IDI_KEY_SHARPS}
    };
    // LR_SHARED leaves the icons to the system, so they must not be destroyed when the dialog
    // ends.
    for (const auto& icon : icons)
        SendDlgItemMessageW(
            dialog, icon[0], BM_SETIMAGE, IMAGE_ICON,
            LPARAM(LoadImageW(AppInstance, MAKEINTRESOURCEW(icon[1]), IMAGE_ICON, 0, 0, LR_SHARED)));
    CheckRadioButton(dialog, IDC_KEY_FLATS, IDC_KEY_SHARPS, state.keyAccidentalButton);
    for (int n = 0; n <= kMaxKeyCount; n++) {
        wchar_t text[4];
        swprintf(text, 4, L"%d", n);
        SendDlgItemMessageW(dialog, IDC_KEY_NUMBER, CB_ADDSTRING, 0, LPARAM(text));
    }
    ShowNumber(dialog, IDC_KEY_NUMBER, state.keyCount);
    HWND combo = GetDlgItem(dialog, IDC_KEY_NUMBER);
    SetFocus(combo);
    // The low word is the start and the high word the end of the selection; 0 and -1 take in the
    // whole text.
    SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
}

// Input that is not a number from 0 to 7 only beeps: neither the remembered values nor the score
// change. Closing the dialog is left to the dialog procedure, which does it in either case.
void ConfirmKeySignature(HWND dialog) {
    bool valid = false;
    int n = ReadItemNumber(dialog, IDC_KEY_NUMBER, 4, &valid);
    if (!valid || n < 0 || n > kMaxKeyCount) {
        MessageBeep(UINT(-1));
        return;
    }
    ScoreObjectDialogRecord& state = ScoreObjectDialogState;
    state.keyCount = n;
    bool sharps = IsDlgButtonChecked(dialog, IDC_KEY_SHARPS) == BST_CHECKED;
    state.keyAccidentalButton = sharps ? IDC_KEY_SHARPS : IDC_KEY_FLATS;
    // Three sharps give 10 and two flats give 5. With a count of zero both branches give 7, so the
    // button no longer matters.
    ObjectAppliers.key(sharps ? kNoAccidentalsChoice + n : kNoAccidentalsChoice - n);
}

// ---- Clef ----

void InitClefDialog(HWND dialog) {
    CentreOnMainWindow(dialog);
    ScoreObjectDialogRecord& state = ScoreObjectDialogState;
    const uint8_t* token = CurrentObjectToken();
    if (token && TokenKindOf(token) == kClefToken) state.clefChoice = ClefChoiceOfToken(token[0], token[1]);
    HWND list = GetDlgItem(dialog, IDC_CLEF_LIST);
    // The numbers are only placeholder texts; DrawClefItem paints the picture with the row's
    // index. Row, picture and clef choice are therefore one and the same number, and their order
    // must stay in step.
    for (int i = 0; i < kClefChoices; i++) {
        wchar_t text[4];
        swprintf(text, 4, L"%d", i);
        SendMessageW(list, LB_ADDSTRING, 0, LPARAM(text));
    }
    SendMessageW(list, LB_SETCURSEL, WPARAM(state.clefChoice), 0);
    CheckDlgButton(dialog, IDC_CLEF_REWRITE, state.rewriteNotes ? BST_CHECKED : BST_UNCHECKED);
    SetFocus(list);
}

void DrawClefItem(const DRAWITEMSTRUCT& item) {
    // Item -1 means an empty list. Pure focus changes are ignored too, because the focus rectangle
    // is drawn along with the selected row below.
    if (item.itemID == UINT(-1) || !(item.itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) return;
    bool selected = (item.itemState & ODS_SELECTED) != 0;
    // GetSysColorBrush returns a brush owned by the system, so there is none to delete here.
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    HIMAGELIST pictures = SharedPictures.imageLists[kClefImageList];
    int width = 0, height = 0;
    if (pictures && ImageList_GetIconSize(pictures, &width, &height)) {
        // Centres the picture in the row: in a row 58 pixels high, a picture of 40 starts 9 pixels
        // down.
        int x = (item.rcItem.left + item.rcItem.right - width) / 2;
        int y = (item.rcItem.top + item.rcItem.bottom - height) / 2;
        ImageList_Draw(pictures, int(item.itemID), item.hDC, x, y, ILD_TRANSPARENT);
    }
    if (selected) DrawFocusRect(item.hDC, &item.rcItem);
}

void ConfirmClef(HWND dialog) {
    ScoreObjectDialogRecord& state = ScoreObjectDialogState;
    state.rewriteNotes = IsDlgButtonChecked(dialog, IDC_CLEF_REWRITE) == BST_CHECKED;
    // Set before the applier is called, so that the option is already in force when the clef is
    // applied.
    RewriteNotes = state.rewriteNotes ? 1 : 0;
    LRESULT chosen = SendDlgItemMessageW(dialog, IDC_CLEF_LIST, LB_GETCURSEL, 0, 0);
    // With no row selected LB_GETCURSEL gives -1; the remembered choice then stays and is applied.
    if (chosen >= 0 && chosen < kClefChoices) state.clefChoice = int(chosen);
    ObjectAppliers.clef(state.clefChoice);
    EndDialog(dialog, 1);
}

// ---- Multi-bar rest ----

void InitMultirestDialog(HWND dialog) {
    PlaceDialogNearCursor(dialog);
    ScoreObjectDialogRecord& state = ScoreObjectDialogState;
    const uint8_t* token = CurrentObjectToken();
    // The bar count has ten bits: the low four are the upper half of byte 0, the other six come
    // from byte 1. An upper half of 5 with a byte 1 of 2 gives 32 + 5 = 37 bars. Bit 3 of byte 0
    // must be set, or the rest is not taken for a multirest.
    if (token && TokenKindOf(token) == kRestToken && (token[0] & 8))
        state.multirestBars = ((token[1] << 4) & kMaxMultirestBars) | (token[0] >> 4);
    HWND arrows = GetDlgItem(dialog, IDC_MULTIREST_ARROWS);
    // The number lives in the edit field, not in the scroll bar: its position is set once here,
    // and afterwards only its arrow messages are used.
    SetScrollRange(arrows, SB_CTL, 1, kMaxMultirestBars, FALSE);
    SetScrollPos(arrows, SB_CTL, 2, FALSE);
    ShowNumber(dialog, IDC_MULTIREST_BARS, state.multirestBars);
    FocusSelected(dialog, IDC_MULTIREST_BARS);
}

// Steps whatever the field holds and keeps the result within 1 to 1023. Text without a number
// counts as 0, so a step either way from an empty field shows 1.
void StepMultirest(HWND dialog, int step) {
    bool valid = false;
    int n = ReadItemNumber(dialog, IDC_MULTIREST_BARS, 5, &valid) + step;
    if (n > kMaxMultirestBars) n = kMaxMultirestBars;
    if (n < 2) n = 1;
    ShowNumber(dialog, IDC_MULTIREST_BARS, n);
}

// A number out of range beeps and is not applied, and the remembered count stays; the dialog
// closes either way.
void ConfirmMultirest(HWND dialog) {
    bool valid = false;
    int n = ReadItemNumber(dialog, IDC_MULTIREST_BARS, 5, &valid);
    if (valid && n >= 1 && n <= kMaxMultirestBars) {
        ScoreObjectDialogState.multirestBars = n;
        ObjectAppliers.multirest(n);
    } else {
        MessageBeep(UINT(-1));
    }
    EndDialog(dialog, 1);
}

// The edit control's own procedure, kept while MultirestEditProc stands in for it. There is a
// single slot, so only one such dialog may be open at a time.
WNDPROC MultirestEditDefault = nullptr;

// The edit's arrow keys step the number like the scroll bar's arrows.
LRESULT CALLBACK MultirestEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    // Key messages go to the control with the focus, not to the dialog, hence the handling here.
    // Returning without the default procedure keeps the arrow from moving the caret too.
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
        StepMultirest(GetParent(edit), wParam == VK_UP ? 1 : -1);
        return 0;
    }
    return CallWindowProcW(MultirestEditDefault, edit, message, wParam, lParam);
}

// ---- Tuplet ----

void InitTupletDialog(HWND dialog) {
    PlaceDialogNearCursor(dialog);
    ScoreObjectDialogRecord& state = ScoreObjectDialogState;
    // The general setting supplies the bracket only until the record has a value; later openings
    // show the last choice made in the dialog.
    if (!state.tupletBracketKnown) {
        state.tupletBracket = GlobalSettings.bracketTuplets;
        state.tupletBracketKnown = true;
    }
    ShowNumber(dialog, IDC_TUPLET_NUMBER, state.tupletCount);
    CheckDlgButton(dialog, IDC_TUPLET_BRACKET, state.tupletBracket ? BST_CHECKED : BST_UNCHECKED);
    FocusSelected(dialog, IDC_TUPLET_NUMBER);
}

void ConfirmTuplet(HWND dialog) {
    wchar_t text[8] = L"";
    UniGetDlgItemText(dialog, IDC_TUPLET_NUMBER, text, 8);
    bool valid = false, secondValid = false;
    // "7:4" gives n = 7 and m = 4, while a plain "3" gives m = 0. The two valid flags are not
    // looked at: text without a number goes on as 0.
    int n = ReadLeadingNumber(text, &valid), m = 0;
    if (const wchar_t* colon = wcschr(text, L':')) m = ReadLeadingNumber(colon + 1, &secondValid);
    ScoreObjectDialogRecord& state = ScoreObjectDialogState;
    bool bracket = IsDlgButtonChecked(dialog, IDC_TUPLET_BRACKET) == BST_CHECKED;
    state.tupletCount = n;
    state.tupletBracket = bracket;
    // Editing checks the numbers and puts the tuplet on the cursor note or
    // arms it for the next click.
    TupletBracketOption = bracket ? 1 : 0;
    ObjectAppliers.tupletValues(n, m);
}

void ApplyBracketToAllTuplets(HWND dialog) {
    bool bracket = IsDlgButtonChecked(dialog, IDC_TUPLET_BRACKET) == BST_CHECKED;
    ScoreObjectDialogState.tupletBracket = bracket;
    // Changes the general setting as well, and must do so before ApplyTupletBracketToAll, which
    // takes the new value from there.
    GlobalSettings.bracketTuplets = bracket;
    // Taken before any tuplet is changed, so that the snapshot holds the old brackets.
    TakeTupletFormatSnapshot();
    ApplyTupletBracketToAll();  // reads "Bracket tuplets"
    UndoStateSaved = 0;
    ScoreSaved = false;
    RepaintAfterObjectDialog();
}

// ---- Fingering ----

// The current template when it is a fingering token, else null: the dialog
// never writes finger values into a template of another kind.
uint8_t* CurrentFingeringToken() {
    uint8_t* token = EditState.CurrentTemplate;
    return token && token[0] == kFingeringFirstByte ? token : nullptr;
}

// The finger value i (0..4) of a fingering token; its byte is 2 + o + i / 2.
uint8_t* FingerByte(uint8_t* token, int i) {
    // Two fingers share a byte, and format versions above 2 shift the values by one. In version 3
    // fingers 0 and 1 are in byte 3, 2 and 3 in byte 4, and 4 in byte 5.
    int o = ScoreFormatVersion > 2 ? 1 : 0;
    return token + 2 + o + i / 2;
}
// Even fingers use the low half of their byte, odd ones the high half, so a value can be 0 to 15.
int FingerValue(uint8_t* token, int i) {
    return i % 2 ? *FingerByte(token, i) >> 4 : *FingerByte(token, i) & 15;
}
// Replaces one half of the byte and keeps the neighbouring finger in the other. The value must fit
// in four bits, or it would spill into that neighbour.
void SetFingerValue(uint8_t* token, int i, int value) {
    uint8_t* b = FingerByte(token, i);
    *b = i % 2 ? uint8_t((*b & 0x0F) | value << 4) : uint8_t((*b & 0xF0) | value);
}

void InitFingeringDialog(HWND dialog) {
    PlaceDialogNearCursor(dialog);
    uint8_t* token = CurrentFingeringToken();
    for (int i = 0; i < kFingers; i++) {
        int item = IDC_FINGER_FIRST + i;
        // The first combo box gets no "-" entry, so its index is the finger value less one,
        // whereas in the others index and value are equal. Value 3 is index 2 in the first and
        // index 3 elsewhere.
        if (i > 0) SendDlgItemMessageW(dialog, item, CB_ADDSTRING, 0, LPARAM(L"-"));
        for (int f = 1; f <= kMaxFinger; f++) {
            wchar_t text[4];
            swprintf(text, 4, L"%d", f);
            SendDlgItemMessageW(dialog, item, CB_ADDSTRING, 0, LPARAM(text));
        }
        int value = token ? FingerValue(token, i) : 0;
        // Four bits can hold up to 15, but the lists end at 10; larger values are shown as no
        // finger. In the first box 0 becomes index -1, which leaves it without a selection.
        if (value > kMaxFinger) value = 0;
        SendDlgItemMessageW(dialog, item, CB_SETCURSEL, WPARAM(i == 0 ? value - 1 : value), 0);
    }
    SetFocus(GetDlgItem(dialog, IDC_FINGER_FIRST));
}

void ConfirmFingering(HWND dialog) {
    uint8_t* token = CurrentFingeringToken();
    if (token) {
        for (int i = 0; i < kFingers; i++) {
            int value = int(SendDlgItemMessageW(dialog, IDC_FINGER_FIRST + i, CB_GETCURSEL, 0, 0));
            // Undoes the shift of the first box. An empty selection is -1: in the first box it
            // becomes 0 here, in the others the range check below turns it into 0.
            value += i == 0 ? 1 : 0;
            if (value < 0 || value > kMaxFinger) value = 0;
            SetFingerValue(token, i, value);
        }
        // The values are written into the template first, because this call inserts the template
        // as it stands. Without a fingering template nothing is written or inserted, and the
        // dialog just closes.
        InsertTemplateAtCursor(true, false, !EditState.BatchMode, false, false);
        EditState.TemplateLength = ScoreTokenLength(token);
    }
    RepaintAfterObjectDialog();
    EndDialog(dialog, 1);
}

}  // namespace

// The confirm functions call through this table and the snapshot pointer below, so another
// function can be put in place of an editing operation without touching the dialogs.
ScoreObjectAppliers ObjectAppliers = {ApplyKeySignature, ApplyClef, ApplyMultirest, ApplyTupletValues};
bool (*TakeTupletFormatSnapshot)() = TakeUndoSnapshot;

// Looks up the token under the current object by way of its hit box, and fills the optional
// outputs only on success. The result points into the stream itself, so use it before an edit
// moves the tokens.
const uint8_t* CurrentObjectToken(int* staff, int32_t* offset) {
    int index = EditState.CurrentObject;
    if (index < 0 || index >= HitBoxCount()) return nullptr;
    const ObjectHitBox& box = ObjectHitBoxes[index];
    // A hit box stores only a slot and an offset, so both are checked against the stream as it is
    // now, including that the whole token fits before its used end. A box that no longer matches
    // gives null, not a read past the end.
    if (box.staff < 0 || box.staff >= kScoreSlotCount || !ScoreStreams.block[box.staff]) return nullptr;
    int32_t used = ScoreStreams.used[box.staff];
    if (box.offset < 0 || box.offset >= used ||
        !TokenFitsBefore(ScoreStreams.block[box.staff], box.offset, used))
        return nullptr;
    if (staff) *staff = box.staff;
    if (offset) *offset = box.offset;
    return ScoreStreams.block[box.staff] + box.offset;
}

// Turns a clef token into its row in the clef list. Bits 3 to 6 of the first byte select the clef,
// and for some of them the low three bits of the second byte select the octave variant. A first
// byte of 56 gives 56 >> 3 = 7: octave 1 is row 12, octave 2 row 11, anything else row 3. The
// caller must have checked that the token is a clef.
int ClefChoiceOfToken(uint8_t first, uint8_t second) {
    // 88 is 11 << 3, the first value past the last case below; such bytes fall back to row 0.
    if (first >= 88) return 0;
    int octave = second & 7;
    switch ((first >> 3) & 15) {
    case 0: return 7;
    case 1: return octave == 1 ? 6 : octave == 2 ? 5 : octave == 4 ? 4 : 0;
    case 2: return 8;
    case 3: return 9;
    case 4: return 1;
    case 5: return 2;
    case 6: return 13;
    case 7: return octave == 1 ? 12 : octave == 2 ? 11 : 3;
    case 8: return 15;
    case 9: return 14;
    case 10: return 16;
    }
    return 0;
}

INT_PTR CALLBACK KeySignatureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (EndObjectDialogOnCancel(dialog, message, wParam, IDC_KEY_CANCEL)) return TRUE;
    if (message == WM_INITDIALOG) {
        InitKeySignatureDialog(dialog);
        return FALSE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDC_KEY_OK)) {
        ConfirmKeySignature(dialog);
        // Reached after a rejected number too, so the beep is the only sign that nothing was
        // applied.
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK ClefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (EndObjectDialogOnCancel(dialog, message, wParam, IDC_CLEF_CANCEL)) return TRUE;
    switch (message) {
    case WM_INITDIALOG: InitClefDialog(dialog); return FALSE;
    case WM_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kClefItemHeight;
        return TRUE;
    case WM_DRAWITEM: DrawClefItem(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam)); return TRUE;
    case WM_MOUSEMOVE:
        // The casts to short keep the sign, so positions left of or above the window stay
        // negative.
        LastMouseRecord = {short(LOWORD(lParam)), short(HIWORD(lParam)), dialog, int(wParam)};
        return FALSE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        // A double click on a clef confirms it just as OK does.
        if (id == IDOK || id == IDC_CLEF_OK || (id == IDC_CLEF_LIST && HIWORD(wParam) == LBN_DBLCLK)) {
            ConfirmClef(dialog);
            return TRUE;
        }
        break;
    }
    }
    return FALSE;
}

INT_PTR CALLBACK MultirestDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (EndObjectDialogOnCancel(dialog, message, wParam, IDC_MULTIREST_CANCEL)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        // The old procedure must be stored before the edit gets its next message, since
        // MultirestEditProc passes on to it whatever it does not handle.
        MultirestEditDefault = WNDPROC(SetWindowLongPtrW(GetDlgItem(dialog, IDC_MULTIREST_BARS), GWLP_WNDPROC,
                                                         LONG_PTR(MultirestEditProc)));
        InitMultirestDialog(dialog);
        return FALSE;
    case WM_VSCROLL:
        // The upper arrow raises the number, although "line up" on a scroll bar normally means a
        // smaller position.
        if (LOWORD(wParam) == SB_LINEUP) StepMultirest(dialog, 1);
        if (LOWORD(wParam) == SB_LINEDOWN) StepMultirest(dialog, -1);
        return TRUE;
    case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_DOWN) StepMultirest(dialog, wParam == VK_UP ? 1 : -1);
        return TRUE;
    // The dialog gets WM_DESTROY while its child controls still exist, so the edit has its own
    // procedure back before it is destroyed.
    case WM_DESTROY:
        SetWindowLongPtrW(GetDlgItem(dialog, IDC_MULTIREST_BARS), GWLP_WNDPROC,
                          LONG_PTR(MultirestEditDefault));
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDC_MULTIREST_OK) {
            ConfirmMultirest(dialog);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

INT_PTR CALLBACK TupletDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (EndObjectDialogOnCancel(dialog, message, wParam, IDC_TUPLET_CANCEL)) return TRUE;
    if (message == WM_INITDIALOG) {
        InitTupletDialog(dialog);
        return FALSE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
    case IDC_TUPLET_OK:
        ConfirmTuplet(dialog);
        EndDialog(dialog, 1);
        return TRUE;
    // Leaves the dialog open, so a tuplet can still be entered after the brackets of the whole
    // score have changed.
    case IDC_TUPLET_APPLY_ALL: ApplyBracketToAllTuplets(dialog); return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK FingeringDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (EndObjectDialogOnCancel(dialog, message, wParam, IDC_FINGERING_CANCEL)) return TRUE;
    if (message == WM_INITDIALOG) {
        InitFingeringDialog(dialog);
        return FALSE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDC_FINGERING_OK)) {
        ConfirmFingering(dialog);
        return TRUE;
    }
    return FALSE;
}

// Like the four functions below, this blocks until the dialog ends. The result is 1 after
// confirming and after cancelling, so it shows only that the dialog ran.
INT_PTR RunKeySignatureDialog() {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_KEY_SIGNATURE), ScoreDialogOwner(), KeySignatureDlgProc);
}
INT_PTR RunClefDialog() {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_CLEF), ScoreDialogOwner(), ClefDlgProc);
}
INT_PTR RunMultirestDialog() {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_MULTIREST), ScoreDialogOwner(), MultirestDlgProc);
}
INT_PTR RunTupletDialog() {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_TUPLET), ScoreDialogOwner(), TupletDlgProc);
}
INT_PTR RunFingeringDialog() {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_FINGERING), ScoreDialogOwner(), FingeringDlgProc);
}
