// rescoredialog.cpp: the Rescore dialog's list of staves and voices, its move
// buttons, page size and orientation.
#include "app/rescoredialog.h"

#include <windowsx.h>

#include <algorithm>

#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/stubs/handwriting.h"
#include "building/staveassembly.h"
#include "editing/editstate.h"
#include "editing/noteorder.h"
#include "editing/pagerealign.h"
#include "editing/undoring.h"
#include "editing/standins.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"

// Shows a modal dialog whose list box has one row per stave, lets the user pick and reorder staves
// and voices, and starts the rescoring on OK. Row k shows StaffVoiceList[k], so the list box's
// selection and that array must change together: a click rewrites an entry's selectedVoices, a
// move swaps two entries along with their selection. Opening installs the hooks first,
// initialising builds the array from the score, and OK passes the stave count, page size and
// orientation to the runner. The dialog closes on OK only when the runner returns true.
const LayoutPageSize RescorePageSizes[kRescorePageSizeCount] = {
    {8.5f,   11.0f },
    {11.0f,  17.0f },
    {5.83f,  8.27f },
    {7.17f,  10.12f},
    {8.27f,  11.69f},
    {10.12f, 14.33f},
    {11.69f, 16.54f},
    {5.0f,   7.0f  },
    {5.5f,   8.5f  },
    {5.75f,  8.25f },
    {6.75f,  10.5f },
    {7.25f,  10.5f },
    {9.0f,   11.0f },
    {9.0f,   12.0f },
    {8.5f,   13.0f },
    {8.5f,   14.0f },
    {9.5f,   12.5f },
    {10.0f,  13.0f },
};

namespace {

// OnOk writes this before it calls the runner, so a choice is kept even when the runner refuses;
// cancelling leaves it as it was.
RescoreChoice gChoice = {IDC_RESCORE_PORTRAIT, 0};
RescoreRunner gRunner = nullptr;

const int kItemHeight = 16;
// Pixels from the list box's left edge, the same origin as the x that OnListClick works out.
const int kNameColumnEnd = 124;  // clicks left of it take the whole staff in or out
const int kFirstVoiceColumn = 128;
const int kVoiceColumnWidth = 16;
// The centre of the first 16-pixel voice column, 128 + 8, because the digits are drawn centred.
const int kVoiceNumbersLeft = 136;

// In the order of the button ids from IDC_RESCORE_TO_TOP on: InitDialog pairs icon k with button
// id + k.
const int kMoveIcons[] = {IDI_LIST_FIRST, IDI_LIST_UP4,   IDI_LIST_UP,
                          IDI_LIST_DOWN,  IDI_LIST_DOWN4, IDI_LIST_LAST};  // buttons 1304 to 1309

// staveCount is one more than the number of list rows: a count of 5 gives rows 0 to 3. The lower
// bound keeps an empty score at 0 instead of -1.
int StaffCount() { return std::max(0, MainScore.staveCount - 1); }

// Enables the three upward and three downward buttons as two runs of consecutive ids. With a
// staveCount of 5 the last row is 3, so the downward ones work for rows 0 to 2. Without a focused
// row LB_GETCURSEL gives -1 and both groups are disabled.
void UpdateMoveButtons(HWND dialog) {
    const int focused = int(SendDlgItemMessageW(dialog, IDC_RESCORE_STAVES, LB_GETCURSEL, 0, 0));
    const int n = MainScore.staveCount;
    const bool up = focused >= 1, down = focused >= 0 && focused < n - 2;
    for (int id = IDC_RESCORE_TO_TOP; id <= IDC_RESCORE_UP; id++) EnableWindow(GetDlgItem(dialog, id), up);
    for (int id = IDC_RESCORE_DOWN; id <= IDC_RESCORE_TO_BOTTOM; id++)
        EnableWindow(GetDlgItem(dialog, id), down);
}

void InitDialog(HWND dialog) {
    for (int k = 0; k < 6; k++) {
        HANDLE icon =
            LoadImageW(AppInstance, MAKEINTRESOURCEW(kMoveIcons[k]), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE);
        if (icon) SendDlgItemMessageW(dialog, IDC_RESCORE_TO_TOP + k, BM_SETIMAGE, IMAGE_ICON, LPARAM(icon));
    }
    CentreOnMainWindow(dialog);
    // This refills StaffVoiceList from the score, so an order or voice choice made in an earlier
    // opening does not carry over; only orientation and page size do.
    const int count = BuildStaffVoiceList(ScoreStreams, StaffVoiceList, 0, MainScore);
    HWND list = GetDlgItem(dialog, IDC_RESCORE_STAVES);
    for (int k = 0; k < count; k++) {
        const int item = int(SendMessageW(list, LB_ADDSTRING, 0, LPARAM(StaffVoiceList[k].displayName)));
        SendMessageW(list, LB_SETITEMDATA, WPARAM(item), 0);
    }
    // Index -1 addresses every row at once, so the list box starts with all staves selected.
    SendMessageW(list, LB_SETSEL, TRUE, -1);
    SendMessageW(list, LB_SETCARETINDEX, 0, FALSE);
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    UpdateMoveButtons(dialog);
    CheckRadioButton(dialog, IDC_RESCORE_PORTRAIT, IDC_RESCORE_LANDSCAPE, gChoice.orientation);
    // The names are fetched by consecutive string ids, so the combo box index is also the index
    // into RescorePageSizes.
    HWND sizes = GetDlgItem(dialog, IDC_RESCORE_PAGE_SIZE);
    for (int k = 0; k < kRescorePageSizeCount; k++)
        SendMessageW(sizes, CB_ADDSTRING, 0, LPARAM(ResourceString(IDS_RESCORE_PAGE_SIZE_FIRST + k).c_str()));
    SendMessageW(sizes, CB_SETCURSEL, WPARAM(gChoice.pageSize), 0);
    // Works only because the dialog procedure answers WM_INITDIALOG with FALSE; TRUE would let the
    // dialog manager set the focus itself.
    SetFocus(list);
}

// Paints a row from its StaffVoiceList entry and not from the list box's selected state: the
// highlight means that at least one voice is kept. Whoever changes an entry must therefore
// invalidate the list.
void DrawItem(const DRAWITEMSTRUCT& d) {
    // An empty list box asks for item -1 to be drawn; the second test is the same limit as
    // StaffCount.
    if (int(d.itemID) < 0 || int(d.itemID) + 1 >= MainScore.staveCount) return;
    // DrawFocusRect inverts pixels, so a second call on the same rectangle erases the first. A
    // pure focus change needs just that call, with no repainting of the row beneath.
    if (d.itemAction == ODA_FOCUS) {
        DrawFocusRect(d.hDC, &d.rcItem);
        return;
    }
    const StaffVoiceEntry& e = StaffVoiceList[d.itemID];
    const bool kept = e.selectedVoices != 0;
    const COLORREF back = GetSysColor(kept ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    HBRUSH brush = CreateSolidBrush(back);
    FillRect(d.hDC, &d.rcItem, brush);
    DeleteObject(brush);
    SetTextColor(d.hDC, GetSysColor(kept ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkMode(d.hDC, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(d.hDC, GetStockObject(DEFAULT_GUI_FONT));
    const UINT oldAlign = SetTextAlign(d.hDC, TA_BASELINE | TA_LEFT);
    TextOutW(d.hDC, d.rcItem.left + 2, d.rcItem.bottom - 4, e.displayName, int(wcslen(e.displayName)));
    SetTextAlign(d.hDC, TA_BASELINE | TA_CENTER);
    // Kept voices appear as digits centred at 136, 152, 168 and 184 pixels; a voice left out
    // leaves its column blank, so the digits never shift.
    for (int v = 1; v <= 4; v++) {
        if (!(e.selectedVoices & (1 << (v - 1)))) continue;
        const wchar_t digit = wchar_t(L'0' + v);
        TextOutW(d.hDC, d.rcItem.left + kVoiceNumbersLeft + kVoiceColumnWidth * (v - 1), d.rcItem.bottom - 4,
                 &digit, 1);
    }
    SetTextAlign(d.hDC, oldAlign);
    SelectObject(d.hDC, oldFont);
}

// The notification carries no mouse position, so the cursor is read here and converted to a
// column. The list box has already toggled the row by now, and ApplyRescoreListClick decides
// whether that toggle stands.
void OnListClick(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_RESCORE_STAVES);
    POINT cursor;
    GetCursorPos(&cursor);
    RECT box;
    GetWindowRect(list, &box);
    int x = cursor.x - box.left;
    const int y = cursor.y - box.top;
    const int focused = int(SendMessageW(list, LB_GETCURSEL, 0, 0));
    const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(x, y));
    // When the cursor is over another row than the focused one, as it can be when the keyboard
    // changed the selection, its x says nothing about a voice column. Zero makes it count as the
    // name column.
    if (focused != int(LOWORD(hit))) x = 0;
    if (focused >= 0 && focused < StaffCount()) {
        const bool selected = SendMessageW(list, LB_GETSEL, WPARAM(focused), 0) > 0;
        // Taking out one voice of several makes the list box deselect the row, although the stave
        // is still kept; the row is selected again here.
        if (ApplyRescoreListClick(StaffVoiceList[focused], selected, x) && !selected)
            SendMessageW(list, LB_SETSEL, TRUE, focused);
        InvalidateIfVisible(list);
    }
    UpdateMoveButtons(dialog);
}

// Exchanges the focused row with the target row; the rows between keep their places. From row 5,
// the "to top" button puts entry 5 at 0 and entry 0 at 5.
void OnMove(HWND dialog, int button) {
    HWND list = GetDlgItem(dialog, IDC_RESCORE_STAVES);
    const int focused = int(SendMessageW(list, LB_GETCURSEL, 0, 0));
    const int count = StaffCount();
    if (focused < 0 || focused >= count) return;
    const int target = RescoreMoveTarget(button, focused, count - 1);
    // Catches the single steps, which RescoreMoveTarget does not limit: up from row 0 gives -1,
    // down from the last row gives count.
    if (target < 0 || target >= count) return;
    std::swap(StaffVoiceList[focused], StaffVoiceList[target]);
    // Both states are read before either is written; otherwise the second row would receive its
    // own old state back.
    const bool a = SendMessageW(list, LB_GETSEL, WPARAM(focused), 0) > 0;
    const bool b = SendMessageW(list, LB_GETSEL, WPARAM(target), 0) > 0;
    SendMessageW(list, LB_SETSEL, b, focused);
    SendMessageW(list, LB_SETSEL, a, target);
    // The focus follows the moved entry, so repeated presses carry the same stave further.
    SendMessageW(list, LB_SETCARETINDEX, WPARAM(target), FALSE);
    SetFocus(list);
    UpdateMoveButtons(dialog);
    InvalidateIfVisible(list);
}

void OnOk(HWND dialog) {
    gChoice.orientation = IsDlgButtonChecked(dialog, IDC_RESCORE_PORTRAIT) == BST_CHECKED
                              ? IDC_RESCORE_PORTRAIT
                              : IDC_RESCORE_LANDSCAPE;
    const int size = int(SendDlgItemMessageW(dialog, IDC_RESCORE_PAGE_SIZE, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 with nothing chosen, which becomes 0, the first page size.
    gChoice.pageSize = std::clamp(size, 0, kRescorePageSizeCount - 1);
    RescoreRunner run = gRunner ? gRunner : RunRescore;
    if (run(StaffCount(), &RescorePageSizes[gChoice.pageSize], gChoice.orientation == IDC_RESCORE_PORTRAIT))
        EndDialog(dialog, IDOK);
}

// The layout runs without the bar solver; both settings come back afterwards.
void SuspendAdvancedCorrection(bool suspend) {
    // There is room for one saved pair, so every suspend needs its resume before the next suspend:
    // a second one in a row would save the false set by the first.
    static bool advanced = false, oneVoice = false;
    if (suspend) {
        advanced = GeneralSettings.advancedCorrection;
        // Saved although it is not changed here, so that whatever is written to it before the
        // resume is undone as well.
        oneVoice = GeneralSettings.readInOneVoiceOnly;
        GeneralSettings.advancedCorrection = false;
    } else {
        GeneralSettings.advancedCorrection = advanced;
        GeneralSettings.readInOneVoiceOnly = oneVoice;
    }
    // Stave assembly gets its settings by this call, so it must follow the change in both
    // directions.
    SetStaveAssemblySettings({GeneralSettings.advancedCorrection, GlobalSettings.bracketTuplets});
}

}  // namespace

// The four-row steps stop at the ends: with last = 5, down from 3 gives 5, and up from 2 gives 0.
// The one-row steps may leave the range, which the caller has to check. An unknown button returns
// i itself, making the swap a no-op.
int RescoreMoveTarget(int button, int i, int last) {
    switch (button) {
    case IDC_RESCORE_TO_TOP: return 0;
    case IDC_RESCORE_UP_FOUR: return std::max(0, i - 4);
    case IDC_RESCORE_UP: return i - 1;
    case IDC_RESCORE_DOWN: return i + 1;
    case IDC_RESCORE_DOWN_FOUR: return std::min(i + 4, last);
    case IDC_RESCORE_TO_BOTTOM: return last;
    default: return i;
    }
}

// A row that has just become selected gets all the voices the stave has. A row that has just lost
// its selection was kept before, so the click either drops the stave (name column) or toggles one
// voice.
bool ApplyRescoreListClick(StaffVoiceEntry& e, bool nowSelected, int x) {
    if (nowSelected) {
        e.selectedVoices = e.availableVoices;
        return true;
    }
    if (x < kNameColumnEnd) {
        e.selectedVoices = 0;
        return false;
    }
    // At x = 150, (150 - 128) / 16 is 1, the second voice: kept voices 0111 become 0101. The clamp
    // sends the gap between the name and the first column to voice 1, and anything beyond the
    // fourth column to voice 4.
    const int column = std::clamp((x - kFirstVoiceColumn) / kVoiceColumnWidth, 0, 3);
    // The mask makes a click on a voice the stave lacks change nothing. Removing the last kept
    // voice leaves 0, and the row then stays deselected.
    e.selectedVoices = uint8_t((e.selectedVoices ^ (1 << column)) & e.availableVoices);
    return e.selectedVoices != 0;
}

RescoreChoice RememberedRescoreChoice() { return gChoice; }

void SetRescoreRunnerForTesting(RescoreRunner runner) { gRunner = runner; }

INT_PTR CALLBACK RescoreDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: InitDialog(dialog); return FALSE;
    case WM_MEASUREITEM: reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kItemHeight; return TRUE;
    case WM_DRAWITEM: DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    case WM_KEYDOWN: UpdateMoveButtons(dialog); return FALSE;
    case WM_MOUSEMOVE:
        LastMouseRecord = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), dialog, int(wParam)};
        return FALSE;
    // Closing and Cancel end with IDOK just like a finished run, so the dialog's result does not
    // tell them apart.
    case WM_CLOSE: EndDialog(dialog, IDOK); return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == IDC_RESCORE_STAVES) {
            if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
                OnListClick(dialog);
                // A dialog procedure's return value only says that the message was handled; the
                // result for the sender goes through DWLP_MSGRESULT.
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
                return TRUE;
            }
            return FALSE;
        }
        if (id >= IDC_RESCORE_TO_TOP && id <= IDC_RESCORE_TO_BOTTOM) {
            OnMove(dialog, id);
            return TRUE;
        }
        if (id == IDC_RESCORE_OK || id == IDOK) {
            OnOk(dialog);
            return TRUE;
        }
        if (id == IDC_RESCORE_CANCEL || id == IDCANCEL) {
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}

// Fills three hook sets. The first two start from default-constructed structures, while the
// layout-write set starts from LayoutWriteStages and has just one member replaced, so that call
// must stay or the other stages would be lost.
void InstallRescoreHooks() {
    RescoreHooks hooks;
    hooks.closeHandwritingScore = CloseHandwritingScore;
    hooks.clearAutomaticPageMargins = [] { WorkingAutomaticPageMargins = false; };
    hooks.takeUndoSnapshot = [] { TakeUndoSnapshot(); };
    // Slot 0, slots out of range and slots without a block are passed over, so the caller may name
    // a slot that holds no stream.
    hooks.setBeamGroupStems = [](int slot, int32_t offset) {
        if (slot > 0 && slot < kScoreSlotCount && ScoreStreams.block[slot])
            SetBeamGroupStems(ScoreStreams.block[slot], ScoreStreams.used[slot], offset);
    };
    hooks.invalidateRhythmWindow = [] { InvalidateIfVisible(RhythmErrorWindow); };
    SetRescoreHooks(hooks);

    LayoutDriverHooks driver;
    // Reads the same flag that the clearAutomaticPageMargins hook above sets to false.
    driver.automaticPageMargins = [] { return WorkingAutomaticPageMargins; };
    driver.paintHitBoxesOffScreen = [] {
        ObjectHitBoxCount = 0;
        RelayoutScoreView();
    };
    driver.realignScorePage = RealignScorePage;
    driver.suspendAdvancedCorrection = SuspendAdvancedCorrection;
    driver.clearPageImageMode = [] { ScorePageHasImage = 0; };
    SetLayoutDriverHooks(driver);

    LayoutWriteHooks write = LayoutWriteStages();
    write.clearStripFocus = [] { StripFocus = {0, 0}; };
    SetLayoutWriteHooks(write);
}

void OpenRescoreDialog(HWND frame) {
    InstallRescoreHooks();
    // With the score window closed its slot holds a marker, not a window: a
    // dialog owned by it would never open.
    UniDialogBoxParam(MAKEINTRESOURCEW(IDD_RESCORE), IsLiveWindow(ScoreViewWindow) ? ScoreViewWindow : frame,
                      RescoreDlgProc);
}
