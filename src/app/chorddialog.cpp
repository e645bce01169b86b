// chorddialog.cpp: the Chord Symbol & Diagram dialog and its drawn diagram.
#include "app/chorddialog.h"

#include <cstdio>
#include <string>

#include "app/scoreobjectdialogs.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "resources/resourceids.h"
#include "score/tokens.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"

// Edits one chord token through a modal dialog. Opening it reads EditState.CurrentTemplate into
// the combos, the two check boxes and this shared grid; clicks on the diagram and steps of the
// scroll bar then change only the grid. Confirming writes everything back to the token and inserts
// it, while cancelling or closing leaves the token as it was. Painting and hit testing both take
// their spacing from ChordDiagramSpacing, so their offsets have to change together.
uint8_t ChordDialogGrid[kChordGridValues] = {};

namespace {

const int kRootNames = 17, kQualityNames = 49;
const int kStrings = 6, kFretSpaces = 5;
const int kLineWidth = 4;
bool ChordBoxChecked(HWND dialog, int item) { return IsDlgButtonChecked(dialog, item) == BST_CHECKED; }

// A list position is itself the chord value: ConfirmChord hands the chosen index to
// SetChordSymbol, so the resource strings must stay in the order of the token's values. A
// selection outside 0..count-1 falls back to the first name.
void FillChordNames(HWND dialog, int item, UINT first, int count, int selected) {
    for (int i = 0; i < count; i++)
        SendDlgItemMessageW(dialog, item, CB_ADDSTRING, 0, LPARAM(ResourceString(first + i).c_str()));
    SendDlgItemMessageW(dialog, item, CB_SETCURSEL, WPARAM(selected >= 0 && selected < count ? selected : 0),
                        0);
}

int ChordChoice(HWND dialog, int item) {
    // CB_GETCURSEL gives CB_ERR (-1) when nothing is selected; that becomes entry 0.
    int chosen = int(SendDlgItemMessageW(dialog, item, CB_GETCURSEL, 0, 0));
    return chosen < 0 ? 0 : chosen;
}

void RepaintDiagram(HWND dialog) { InvalidateRect(GetDlgItem(dialog, IDC_CHORD_DIAGRAM), nullptr, TRUE); }

void InitChordDialog(HWND dialog) {
    PlaceDialogNearCursor(dialog);
    const uint8_t* token = EditState.CurrentTemplate;
    FillChordNames(dialog, IDC_CHORD_ROOT, IDS_CHORD_ROOT_FIRST, kRootNames, GetChordRoot(token));
    FillChordNames(dialog, IDC_CHORD_QUALITY, IDS_CHORD_QUALITY_FIRST, kQualityNames, GetChordSuffix(token));
    FillChordNames(dialog, IDC_CHORD_BASS, IDS_CHORD_ROOT_FIRST, kRootNames, GetChordBass(token));
    bool symbol = IsChordSymbolShown(token);
    // The focus has to go to a control that stays enabled: without the symbol, UpdateChordControls
    // disables the root combo just below.
    SetFocus(GetDlgItem(dialog, symbol ? IDC_CHORD_ROOT : IDC_CHORD_OK));
    CheckDlgButton(dialog, IDC_CHORD_SHOW_SYMBOL, symbol ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_CHORD_SHOW_DIAGRAM, IsChordDiagramShown(token) ? BST_CHECKED : BST_UNCHECKED);
    UpdateChordControls(dialog);
    // Cleared first, so that a value DecodeChordGrid leaves alone reads as 0: an open string, or
    // no base fret.
    for (uint8_t& value : ChordDialogGrid) value = 0;
    DecodeChordGrid(token, ChordDialogGrid);
    if (EditState.BatchMode) ShowWindow(GetDlgItem(dialog, IDC_CHORD_CANCEL), SW_HIDE);
}

void ConfirmChord(HWND dialog) {
    uint8_t* token = EditState.CurrentTemplate;
    // Without a template there is nothing to write, and the dialog only closes.
    if (token) {
        SetChordSymbol(token, ChordBoxChecked(dialog, IDC_CHORD_SHOW_SYMBOL),
                       ChordChoice(dialog, IDC_CHORD_ROOT), ChordChoice(dialog, IDC_CHORD_QUALITY),
                       ChordChoice(dialog, IDC_CHORD_BASS));
        EncodeChordGrid(token, ChordBoxChecked(dialog, IDC_CHORD_SHOW_DIAGRAM), ChordDialogGrid);
        InsertTemplateAtCursor(true, false, !EditState.BatchMode, false, false);
        EditState.TemplateLength = ScoreTokenLength(token);
    }
    if (ScoreViewWindow) InvalidateRect(ScoreViewWindow, nullptr, FALSE);
    EndDialog(dialog, 1);
}

// At least one of the symbol and the diagram stays shown.
void ToggleShown(HWND dialog, int clicked) {
    // If the click left both boxes off, the clicked one is checked again and the other stays off.
    if (!ChordBoxChecked(dialog, IDC_CHORD_SHOW_SYMBOL) && !ChordBoxChecked(dialog, IDC_CHORD_SHOW_DIAGRAM))
        CheckDlgButton(dialog, clicked, BST_CHECKED);
    UpdateChordControls(dialog);
    RepaintDiagram(dialog);
}

void ClickDiagram(HWND dialog, LPARAM lParam) {
    if (!ChordBoxChecked(dialog, IDC_CHORD_SHOW_DIAGRAM)) return;
    HWND area = GetDlgItem(dialog, IDC_CHORD_DIAGRAM);
    // The casts through short keep coordinates left of or above the dialog negative.
    POINT at = {short(LOWORD(lParam)), short(HIWORD(lParam))};
    MapWindowPoints(dialog, area, &at, 1);
    RECT client;
    GetClientRect(area, &client);
    // ClickChordDiagram's divisions round toward zero, so a point just left of or above the area
    // would still count as the first string or row; it is turned away here.
    if (at.x < 0 || at.y < 0 || at.x >= client.right || at.y >= client.bottom) return;
    if (ClickChordDiagram(ChordDialogGrid, client.bottom, at.x, at.y)) RepaintDiagram(dialog);
}

void StepBaseFret(HWND dialog, int code) {
    int base = ChordDialogGrid[0];
    // The up arrow raises the base fret and the down arrow lowers it, within
    // 0..kChordGridMaxBaseFret; other scroll codes leave it alone.
    if (code == SB_LINEUP && base < kChordGridMaxBaseFret) base++;
    if (code == SB_LINEDOWN && base > 0) base--;
    ChordDialogGrid[0] = uint8_t(base);
    RepaintDiagram(dialog);
}

// Ellipse leaves out the right and bottom edges, hence the + 1: radius 5 gives a box 11 pixels
// wide around the centre.
void FillChordCircle(HDC dc, int cx, int cy, int r) { Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1); }

void DrawStringMarks(HDC dc, int left, int top, int d, const uint8_t grid[kChordGridValues], HPEN pen,
                     HBRUSH ink) {
    for (int i = 0; i < kStrings; i++) {
        // The + 2 is half of kLineWidth and centres the mark on its string: with left 0 and d 13
        // the first string covers x 13 to 16 and its mark centres on 15.
        int cx = left + d + i * d + 2;
        int state = grid[1 + i];
        if (state == 0) {
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            FillChordCircle(dc, cx, top + d - 4, 2 * d / 5);
            // The old objects go back after each mark, because DrawChordDiagram deletes the pen
            // and brush later and must not do so while they are selected.
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
        } else if (state == kChordStringMuted) {
            int half = 2 * d / 5, cy = top + 5 * d / 4;
            HGDIOBJ oldPen = SelectObject(dc, pen);
            MoveToEx(dc, cx - half, cy - half, nullptr);
            LineTo(dc, cx + half, cy + half);
            MoveToEx(dc, cx + half, cy - half, nullptr);
            LineTo(dc, cx - half, cy + half);
            SelectObject(dc, oldPen);
        } else {
            HGDIOBJ oldBrush = SelectObject(dc, ink);
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            // With top 0 and d 13, state 1 gives 22 + 13 - 6 - 2 = 27, between the fret lines at
            // 22 and 35.
            FillChordCircle(dc, cx, top + 7 * d / 4 + state * d - d / 2 - 2, d / 3);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
        }
    }
}

void DrawBaseFret(HDC dc, int left, int top, int d, int base, COLORREF colour) {
    if (base <= 0) return;
    wchar_t text[8];
    // The base fret comes from a byte, so the longest text is "255fr", which fits the 8
    // characters.
    swprintf(text, 8, L"%dfr", base);
    HFONT font = CreateFontW(-(d * 3 / 4 + 1), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             L"Times New Roman");
    HGDIOBJ old = SelectObject(dc, font);
    UINT align = SetTextAlign(dc, TA_LEFT | TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    TextOutW(dc, left + 13 * d / 2 + 1, top + 11 * d / 4, text, int(wcslen(text)));
    SetTextAlign(dc, align);
    SelectObject(dc, old);
    DeleteObject(font);
}

}  // namespace

void DrawChordDiagram(HDC dc, const RECT& area, const uint8_t grid[kChordGridValues], bool shown) {
    int d = ChordDiagramSpacing(area.bottom - area.top);
    int left = area.left, top = area.top;
    COLORREF colour = GetSysColor(shown ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    HBRUSH ink = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 2, colour);
    if (shown) FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &area, ink);
    // Six lines bound five fret spaces: an area 96 high has d 13 and lines at y 22, 35 and so on
    // to 87. The added kLineWidth lets each line reach across the sixth string.
    for (int j = 0; j <= kFretSpaces; j++) {
        RECT fret = {left + d, top + 7 * d / 4 + j * d, left + d + 5 * d + kLineWidth,
                     top + 7 * d / 4 + j * d + kLineWidth};
        FillRect(dc, &fret, ink);
    }
    for (int i = 0; i < kStrings; i++) {
        RECT string = {left + d + i * d, top + 7 * d / 4, left + d + i * d + kLineWidth,
                       top + 7 * d / 4 + 5 * d};
        FillRect(dc, &string, ink);
    }
    DrawStringMarks(dc, left, top, d, grid, pen, ink);
    DrawBaseFret(dc, left, top, d, grid[0], colour);
    DeleteObject(pen);
    DeleteObject(ink);
}

bool ClickChordDiagram(uint8_t grid[kChordGridValues], int height, int x, int y) {
    int d = ChordDiagramSpacing(height);
    if (d <= 0) return false;
    // For d 13 this is (x - 8) / 13 and (y - 7) / 13: a click at (30, 28) gives column 1 and row
    // 1, the first fret space of the second string. Up to y 19 the row is 0.
    int column = (x - 2 - d / 2) / d, row = (y + 2 - 3 * d / 4) / d;
    if (column < 0 || column >= kStrings || row < 0 || row > kFretSpaces) return false;
    uint8_t& string = grid[1 + column];
    // Row 0 turns an open string into a muted one, and a muted or fingered string into an open
    // one.
    if (row == 0)
        string = string == 0 ? uint8_t(kChordStringMuted) : uint8_t(0);
    else
        string = uint8_t(row);
    return true;
}

void UpdateChordControls(HWND dialog) {
    bool symbol = ChordBoxChecked(dialog, IDC_CHORD_SHOW_SYMBOL),
         diagram = ChordBoxChecked(dialog, IDC_CHORD_SHOW_DIAGRAM);
    for (int item : {IDC_CHORD_ROOT, IDC_CHORD_QUALITY, IDC_CHORD_BASS})
        EnableWindow(GetDlgItem(dialog, item), symbol);
    for (int item : {IDC_CHORD_DIAGRAM, IDC_CHORD_BASE_FRET}) EnableWindow(GetDlgItem(dialog, item), diagram);
}

INT_PTR CALLBACK ChordSymbolDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // FALSE keeps the focus that InitChordDialog has set; TRUE would let the dialog manager choose
    // the control.
    case WM_INITDIALOG: InitChordDialog(dialog); return FALSE;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlID != IDC_CHORD_DIAGRAM) return FALSE;
        GdiMutexLock lock;
        HPALETTE old = ProgramPalette ? SelectPalette(item->hDC, ProgramPalette, FALSE) : nullptr;
        DrawChordDiagram(item->hDC, item->rcItem, ChordDialogGrid,
                         ChordBoxChecked(dialog, IDC_CHORD_SHOW_DIAGRAM));
        if (old) SelectPalette(item->hDC, old, FALSE);
        return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: ClickDiagram(dialog, lParam); return TRUE;
    case WM_VSCROLL:
        if (HWND(lParam) == GetDlgItem(dialog, IDC_CHORD_BASE_FRET)) StepBaseFret(dialog, LOWORD(wParam));
        return TRUE;
    // Closing and cancelling end with 1 just as confirming does, so the result does not tell them
    // apart.
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDC_CHORD_OK: ConfirmChord(dialog); return TRUE;
        case IDCANCEL:
        case IDC_CHORD_CANCEL: EndDialog(dialog, 1); return TRUE;
        case IDC_CHORD_SHOW_SYMBOL:
        case IDC_CHORD_SHOW_DIAGRAM: ToggleShown(dialog, LOWORD(wParam)); return TRUE;
        }
        break;
    }
    return FALSE;
}

INT_PTR RunChordSymbolDialog() {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_CHORD_SYMBOL), ScoreDialogOwner(), ChordSymbolDlgProc);
}
