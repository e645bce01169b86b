// textdialog.cpp: the Text dialog and the description of a text's effect.
#include "app/textdialog.h"

#include <cwchar>
#include <cwctype>
#include <string>

#include "app/scoreobjectdialogs.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/instrumentnames.h"
#include "midi/generalmidi.h"
#include "midi/midiutils.h"
#include "midi/playbackwords.h"
#include "resources/resourceids.h"
#include "score/tokens.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"

// Runs the dialog that edits a text object and explains what the text will do. On opening, the
// current template's token is split by ShownText into visible words and four flags; on OK,
// BuildStoredText joins them again and TextDialogInsert receives the result. Each change of style
// or words runs ShowEffect, which turns the list item into a sub-code and asks DescribeTextEffect
// for a sentence. TextIsStaffText is shared state that decides which of two sub-code groups is
// described, so it must be set before that call.
bool TextIsStaffText = true;
bool TextBold = false, TextItalic = false, TextUnderline = false, TextHidden = false;
bool (*TextDialogInsert)(const wchar_t* text, int subCode, bool replace) = InsertTextObject;

namespace {

// Limits both the read from the edit and the length BuildStoredText works on.
const int kStoredTextChars = 160;  // with the terminator
const int kTextSymbolCodes = 7;
const wchar_t kHiddenCode = 126, kBoldCode = 13, kItalicCode = 15, kUnderlineCode = 17, kPassedOverCode = 8;
// Indexed by list item, in step with kStyleStrings: items 0-8 are staff texts, 9 is the separator
// (-1 here, string 0 there) and 10-15 are headings. A change of order must also be made in
// TextStyleItemOfSubCode, which holds the reverse mapping as a switch.
const int kStyleSubCodes[kTextStyleCount] = {21, 22, 23, 1, 4, 0, 9, 10, 12, -1, 5, 25, 6, 7, 8, 17};
const int kStyleStrings[kTextStyleCount] = {500, 501, 502, 503, 504, 505, 506, 507,
                                            508, 0,   550, 551, 552, 553, 554, 555};
const int kFirstHeadingItem = kTextStyleSeparator + 1;

std::wstring LowerCase(const wchar_t* text) {
    std::wstring out(text ? text : L"");
    for (wchar_t& c : out) c = wchar_t(towlower(c));
    return out;
}
// Finds the word inside longer words too. The text is lowered here but lowerWord is not, so it
// must be passed in lower case.
bool ContainsWord(const wchar_t* text, const wchar_t* lowerWord) {
    return LowerCase(text).find(lowerWord) != std::wstring::npos;
}

std::wstring JoinedWithNumber(UINT before, int number, const std::wstring& after) {
    wchar_t text[256];
    swprintf(text, 256, L"%ls%d%ls", ResourceString(before).c_str(), number, after.c_str());
    return text;
}

std::wstring RepeatEndingEffect(const wchar_t* text) {
    int numbers[kMaxParsedNumbers];
    int count = ParseNumbers(text, numbers);
    std::wstring out = ResourceString(IDS_EFFECT_ENDING);
    for (int i = 0; i < count; i++) {
        if (i > 0) out += ResourceString(IDS_LIST_SEPARATOR);
        out += std::to_wstring(numbers[i]);
    }
    return out;
}

// The order of tests matters: a text with both words counts as "al Coda", and "fine" alone marks
// the end itself, while "fine" within a longer text is a jump instruction. Other wording is a
// plain dal segno.
std::wstring SegnoEffect(const wchar_t* text) {
    std::wstring lower = LowerCase(text);
    if (lower.empty()) return ResourceString(IDS_EFFECT_SEGNO);
    if (lower.find(L"coda") != std::wstring::npos) return ResourceString(IDS_EFFECT_DS_AL_CODA);
    if (lower == L"fine") return ResourceString(IDS_EFFECT_FINE);
    if (lower.find(L"fine") != std::wstring::npos) return ResourceString(IDS_EFFECT_DS_AL_FINE);
    return ResourceString(IDS_EFFECT_DAL_SEGNO);
}

std::wstring ExpressionEffect(const wchar_t* text) {
    int kind = 0, value = 0;
    if (!LookUpPlaybackWord(text, &kind, &value)) return ResourceString(IDS_EFFECT_MARKER);
    std::wstring percent = ResourceString(IDS_PERCENT);
    switch (kind) {
    case kWordDynamicLevel: return JoinedWithNumber(IDS_EFFECT_VOLUME_TO, value, percent);
    case kWordVolumeChange:
        // The sign chooses the wording and the number is shown without it: -20 becomes the "down"
        // string with 20.
        return JoinedWithNumber(value < 0 ? IDS_EFFECT_VOLUME_DOWN : IDS_EFFECT_VOLUME_UP,
                                value < 0 ? -value : value, percent);
    case kWordHairpin: return ResourceString(IDS_EFFECT_VOLUME_SLIDE);
    case kWordArticulation: return JoinedWithNumber(IDS_EFFECT_DURATIONS_TO, value, percent);
    case kWordInstrumentChange:
        // -1 stands for the default instrument and must be caught before the lookup, which is
        // given the value plus one.
        if (value == -1) return ResourceString(IDS_EFFECT_INSTRUMENT_DEFAULT);
        return ResourceString(IDS_EFFECT_INSTRUMENT_TO) + GeneralMidiProgramName(value + 1);
    }
    // Words of the remaining kinds, such as tempo words, have no effect in this style and are
    // described as markers.
    return ResourceString(IDS_EFFECT_MARKER);
}

UINT TempoUnit(int noteCode) {
    switch (noteCode) {
    case 1: return IDS_EFFECT_HALVES_PER_MIN;
    case 3: return IDS_EFFECT_EIGHTHS_PER_MIN;
    case 7: return IDS_EFFECT_DOTTED_WHOLES;
    case 8: return IDS_EFFECT_DOTTED_HALVES;
    case 9: return IDS_EFFECT_DOTTED_QUARTERS;
    }
    return IDS_EFFECT_QUARTERS_PER_MIN;
}

// An explicit metronome mark is tried before the word table, so its own note unit is shown; a
// tempo word is given in quarters per minute.
std::wstring TempoEffect(const wchar_t* text) {
    int value = 0, noteCode = 0, kind = 0;
    if (ParseMetronomeMark(text, &value, &noteCode))
        return JoinedWithNumber(IDS_EFFECT_TEMPO_TO, value, ResourceString(TempoUnit(noteCode)));
    if (LookUpPlaybackWord(text, &kind, &value)) {
        if (kind == kWordTempo)
            return JoinedWithNumber(IDS_EFFECT_TEMPO_TO, value, ResourceString(IDS_EFFECT_QUARTERS_PER_MIN));
        if (kind == kWordRelativeTempo)
            return JoinedWithNumber(IDS_EFFECT_TEMPO_SCALE, value, ResourceString(IDS_PERCENT));
    }
    return ResourceString(IDS_EFFECT_NONE);
}

std::wstring StaffTextEffect(int subCode, const wchar_t* text) {
    switch (subCode) {
    case 1: return ResourceString(IDS_EFFECT_LYRIC);
    // One sub-code serves both the coda sign and the jump to it, so the wording decides.
    case 9: return ResourceString(ContainsWord(text, L"to") ? IDS_EFFECT_TO_CODA : IDS_EFFECT_CODA);
    case 10: return SegnoEffect(text);
    case 12: return RepeatEndingEffect(text);
    case 21: return ExpressionEffect(text);
    case 0:
    case 4:
    case 22: return ResourceString(IDS_EFFECT_MARKER);
    case 23: return TempoEffect(text);
    }
    return ResourceString(IDS_EFFECT_NONE);
}

std::wstring HeadingEffect(int subCode) {
    switch (subCode) {
    case 5: return ResourceString(IDS_EFFECT_TRACK_NAME);
    case 6:
    case 7:
    case 17:
    case 25: return ResourceString(IDS_EFFECT_GENERAL_TEXT);
    case 8: return ResourceString(IDS_EFFECT_COPYRIGHT);
    }
    return ResourceString(IDS_EFFECT_NONE);
}

std::wstring TextDialogWords(HWND dialog) {
    wchar_t text[kStoredTextChars] = L"";
    UniGetDlgItemText(dialog, IDC_TEXT_EDIT, text, kStoredTextChars);
    return text;
}

int ChosenTextStyle(HWND dialog) {
    int item = int(SendDlgItemMessageW(dialog, IDC_TEXT_STYLE, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 when nothing is selected; that becomes item 0, which keeps the result
    // a valid table index.
    return item < 0 || item >= kTextStyleCount ? 0 : item;
}

void ShowEffect(HWND dialog) {
    int item = ChosenTextStyle(dialog);
    // The separator, item 9, falls on the heading side, where its sub-code -1 yields the "no
    // effect" string.
    TextIsStaffText = item < kTextStyleSeparator;
    wchar_t effect[512];
    DescribeTextEffect(TextStyleSubCode(item), TextDialogWords(dialog).c_str(), effect, 512);
    UniSetDlgItemText(dialog, IDC_TEXT_EFFECT, effect);
}

void InitTextDialog(HWND dialog) {
    PlaceDialogNearCursor(dialog);
    // Relies on the four buttons and their four icons having consecutive ids in the same order.
    for (int i = 0; i < 4; i++)
        SendDlgItemMessageW(dialog, IDC_TEXT_EIGHTH + i, BM_SETIMAGE, IMAGE_ICON,
                            LPARAM(LoadImageW(AppInstance, MAKEINTRESOURCEW(IDI_TEXT_EIGHTH + i), IMAGE_ICON,
                                              0, 0, LR_SHARED)));
    const uint8_t* token = EditState.CurrentTemplate;
    bool isText = token && TokenKindOf(token) == kTextToken;
    // Without a text token the sub-code is -1, which TextStyleItemOfSubCode turns into the first
    // item of the group.
    int subCode = isText ? TextToken::SubCode::Get(token) : -1;
    TextIsStaffText = IsPlainTextSubtype(subCode);
    for (int i = 0; i < kTextStyleCount; i++) {
        // Names are added in table order because the selected index is used directly as the style
        // item; a sorted list would break this.
        std::wstring name = kStyleStrings[i] ? ResourceString(kStyleStrings[i]) : L"---";
        SendDlgItemMessageW(dialog, IDC_TEXT_STYLE, CB_ADDSTRING, 0, LPARAM(name.c_str()));
    }
    SendDlgItemMessageW(dialog, IDC_TEXT_STYLE, CB_SETCURSEL,
                        WPARAM(TextStyleItemOfSubCode(subCode, TextIsStaffText)), 0);
    std::wstring stored;
    if (!isText || !GetTextTokenString(token, &stored)) stored.clear();
    // Overwrites all four flags, so it has to come before the check boxes are set from them.
    std::wstring shown = ShownText(stored, &TextHidden, &TextBold, &TextItalic, &TextUnderline);
    UniSetDlgItemText(dialog, IDC_TEXT_EDIT, shown.c_str());
    HWND edit = GetDlgItem(dialog, IDC_TEXT_EDIT);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    const int boxes[4] = {IDC_TEXT_BOLD, IDC_TEXT_ITALIC, IDC_TEXT_UNDERLINE, IDC_TEXT_HIDE};
    const bool values[4] = {TextBold, TextItalic, TextUnderline, TextHidden};
    for (int i = 0; i < 4; i++) CheckDlgButton(dialog, boxes[i], values[i] ? BST_CHECKED : BST_UNCHECKED);
    ShowEffect(dialog);
    if (EditState.BatchMode) ShowWindow(GetDlgItem(dialog, IDC_TEXT_CANCEL), SW_HIDE);
}

bool TextBoxChecked(HWND dialog, int item) { return IsDlgButtonChecked(dialog, item) == BST_CHECKED; }

void ConfirmText(HWND dialog) {
    int item = ChosenTextStyle(dialog);
    TextIsStaffText = item < kTextStyleSeparator;
    TextBold = TextBoxChecked(dialog, IDC_TEXT_BOLD);
    TextItalic = TextBoxChecked(dialog, IDC_TEXT_ITALIC);
    TextUnderline = TextBoxChecked(dialog, IDC_TEXT_UNDERLINE);
    TextHidden = TextBoxChecked(dialog, IDC_TEXT_HIDE);
    // The flags travel as leading codes within the string, so TextDialogInsert needs no separate
    // arguments for them.
    std::wstring stored =
        BuildStoredText(TextDialogWords(dialog).c_str(), TextHidden, TextBold, TextItalic, TextUnderline);
    // On failure the dialog stays open with the words intact. In batch mode replace is false.
    if (!TextDialogInsert(stored.c_str(), TextStyleSubCode(item), !EditState.BatchMode)) return;
    if (ScoreViewWindow) InvalidateRect(ScoreViewWindow, nullptr, FALSE);
    EndDialog(dialog, 1);
}

// Puts the symbol's readable name at the caret or over the selection, not its code;
// BuildStoredText does the conversion on OK. A dotted quarter is two names in a row.
void InsertSymbols(HWND dialog, int button) {
    std::wstring names;
    switch (button) {
    case IDC_TEXT_EIGHTH: names = ResourceString(IDS_NOTE_VALUE_EIGHTH); break;
    case IDC_TEXT_QUARTER: names = ResourceString(IDS_NOTE_VALUE_QUARTER); break;
    case IDC_TEXT_DOTTED_QUARTER:
        names = ResourceString(IDS_NOTE_VALUE_QUARTER) + ResourceString(IDS_NOTE_VALUE_DOTTED);
        break;
    default: names = ResourceString(IDS_NOTE_VALUE_HALF); break;
    }
    HWND edit = GetDlgItem(dialog, IDC_TEXT_EDIT);
    SendMessageW(edit, EM_REPLACESEL, TRUE, LPARAM(names.c_str()));
    SetFocus(edit);
}

}  // namespace

int TextStyleSubCode(int item) { return item >= 0 && item < kTextStyleCount ? kStyleSubCodes[item] : -1; }

// A staff and a heading sub-code at the same place in their groups share a case: place 5 is item 5
// for staff sub-code 0 and item 15 for heading sub-code 17. Sub-codes 21 and 5, like unknown ones,
// fall to place 0, giving item 0 or 10.
int TextStyleItemOfSubCode(int subCode, bool staffText) {
    int item = 0;
    switch (subCode) {
    case 0:
    case 17: item = 5; break;
    case 1:
    case 7: item = 3; break;
    case 4:
    case 8: item = 4; break;
    case 6:
    case 23: item = 2; break;
    case 9: item = 6; break;
    case 10: item = 7; break;
    case 12: item = 8; break;
    case 22:
    case 25: item = 1; break;
    }
    return staffText ? item : item + kFirstHeadingItem;
}

bool DescribeTextEffect(int subCode, const wchar_t* text, wchar_t* out, int capacity) {
    std::wstring effect =
        TextIsStaffText ? StaffTextEffect(subCode, text ? text : L"") : HeadingEffect(subCode);
    if (capacity > 0) {
        // wcsncpy writes no terminator when it cuts the text, hence the explicit one in the last
        // place. With a capacity of 0 or less, out is not touched.
        wcsncpy(out, effect.c_str(), size_t(capacity - 1));
        out[capacity - 1] = L'\0';
    }
    return true;
}

std::wstring BuildStoredText(const wchar_t* words, bool hidden, bool bold, bool italic, bool underline) {
    std::wstring raw;
    if (hidden) raw += kHiddenCode;
    if (bold) raw += kBoldCode;
    if (italic) raw += kItalicCode;
    if (underline) raw += kUnderlineCode;
    raw += words ? words : L"";
    // The cut comes before names are replaced and counts the attribute codes: with bold and italic
    // set, 157 characters remain for the words. A symbol name cut in two here no longer matches
    // and is stored as typed.
    if (raw.size() > size_t(kStoredTextChars - 1)) raw.resize(kStoredTextChars - 1);
    std::wstring names[kTextSymbolCodes];
    for (int c = 1; c <= kTextSymbolCodes; c++)
        names[c - 1] = LowerCase(ResourceString(IDS_FIRST_NOTE_VALUE + c - 1).c_str());
    // Lowering works character by character, so positions in lower and raw agree and a match in
    // one can be skipped in the other.
    std::wstring lower = LowerCase(raw.c_str()), out;
    for (size_t i = 0; i < raw.size();) {
        int code = 0;
        if (raw[i] == L'<')
            for (int c = 1; c <= kTextSymbolCodes && !code; c++)
                if (!names[c - 1].empty() && lower.compare(i, names[c - 1].size(), names[c - 1]) == 0)
                    code = c;
        if (code) {
            out += wchar_t(code);
            // Skips the whole name: "<Half>" takes six characters of raw and adds one to out.
            i += names[code - 1].size();
        } else {
            out += raw[i++];
        }
    }
    return out;
}

std::wstring ShownText(const std::wstring& stored, bool* hidden, bool* bold, bool* italic, bool* underline) {
    *hidden = *bold = *italic = *underline = false;
    std::wstring expanded;
    // Symbol codes are below 32, so they must be written out before the last loop drops control
    // characters.
    for (wchar_t c : stored)
        if (c >= 1 && c <= kTextSymbolCodes)
            expanded += ResourceString(IDS_FIRST_NOTE_VALUE + c - 1);
        else
            expanded += c;
    // Stops at the first character that is no attribute code and not 8, so codes further in set no
    // flag, though the last loop still removes them.
    for (wchar_t c : expanded) {
        if (c == kHiddenCode)
            *hidden = true;
        else if (c == kBoldCode)
            *bold = true;
        else if (c == kItalicCode)
            *italic = true;
        else if (c == kUnderlineCode)
            *underline = true;
        else if (c != kPassedOverCode)
            break;
    }
    std::wstring shown;
    for (wchar_t c : expanded)
        if (!(c <= 31 || (c >= 126 && c <= 159))) shown += c;
    return shown;
}

INT_PTR CALLBACK TextDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    // FALSE tells Windows to keep the focus that InitTextDialog gave to the edit.
    case WM_INITDIALOG: InitTextDialog(dialog); return FALSE;
    // Closing, cancelling and confirming all end with 1, so the caller cannot tell them apart by
    // the result.
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDC_TEXT_OK: ConfirmText(dialog); return TRUE;
        case IDCANCEL:
        case IDC_TEXT_CANCEL: EndDialog(dialog, 1); return TRUE;
        case IDC_TEXT_EIGHTH:
        case IDC_TEXT_QUARTER:
        case IDC_TEXT_DOTTED_QUARTER:
        case IDC_TEXT_HALF: InsertSymbols(dialog, LOWORD(wParam)); return TRUE;
        case IDC_TEXT_STYLE:
            // The separator cannot stay chosen; the selection moves on to item 10. CB_SETCURSEL
            // sends no CBN_SELCHANGE, so the ShowEffect below is what updates the description.
            if (HIWORD(wParam) == CBN_SELCHANGE && ChosenTextStyle(dialog) == kTextStyleSeparator)
                SendDlgItemMessageW(dialog, IDC_TEXT_STYLE, CB_SETCURSEL, kFirstHeadingItem, 0);
            ShowEffect(dialog);
            return TRUE;
        case IDC_TEXT_EDIT: ShowEffect(dialog); return TRUE;
        }
        break;
    }
    return FALSE;
}

INT_PTR RunTextDialog() {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_TEXT), ScoreDialogOwner(), TextDlgProc);
}
