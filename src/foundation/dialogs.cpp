// dialogs.cpp: dialog placement, the preference items and the small control helpers.
#include "foundation/dialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"

namespace {

// PlaceDialogNearCursor keeps this much room to the work area's edges.
const int kNearCursorLeftMargin = 2, kNearCursorRightMargin = 8;
const int kNearCursorTopMargin = 2, kNearCursorBottomMargin = 16;
// CentreOnMainWindow allows for the dialog's frame.
const int kDialogFrameAllowance = 6;
const int kViewSizeKnown = 90;
// Toolbar button states.
const int kButtonNormal = 0, kButtonGreyed = 3;
// The status bar shows a single text item, and the toolbar's page fields are
// windows of their own that stand for its items 10 and 11.
const int kStatusTextItem = 5, kStatusTextChild = 1027;
const int kPageNumberItem = 10, kPageCountItem = 11;

const wchar_t kEditFieldError[] = L"Icon_SetSelect() - cannot update text field with an integer value";

struct PrefItemControl {
    int item;  // 1..48
    int page;  // 0..3, dialogs 301 to 304
    int control;
    int kind;  // PrefControlKind
};

// Items 3, 4, 6 to 15, 17, 21, 26, 29, 30, 32 to 34, 42 and 43 have no control.
const PrefItemControl kPrefItems[] = {
    {1,  1, 1060, kPrefCheckBox }, // ties and slurs (and hairpins), three-state
    {2,  1, 1061, kPrefCheckBox }, // texts
    {5,  2, 1052, kPrefCheckBox }, // scanned-stave panel follows the current stave
    {16, 0, 1064, kPrefCheckBox }, // make scans level
    {18, 1, 1048, kPrefCheckBox }, // articulation marks
    {19, 1, 1066, kPrefCheckBox }, // appoggiaturas and cue notes
    {20, 0, 1090, kPrefCheckBox }, // scan more quickly
    {22, 0, 1228, kPrefCheckBox }, // automatic scanning
    {23, 0, 1229, kPrefCheckBox }, // the program's own scan dialog
    {24, 0, 1230, kPrefCheckBox }, // the scanner's own dialog
    {25, 1, 1067, kPrefCheckBox }, // tuplets with advanced rhythm detection, three-state
    {27, 2, 1022, kPrefCheckBox }, // drag the paper by dragging
    {28, 2, 1023, kPrefCheckBox }, // drag the paper by Shift and dragging
    {31, 3, 1119, kPrefCheckBox }, // splash screen at start-up
    {35, 1, 1049, kPrefCheckBox }, // guitar chord diagrams
    {36, 2, 1054, kPrefCheckBox }, // automatic page margins
    {37, 3, 1244, kPrefEditField}, // minutes between automatic backups
    {38, 0, 1071, kPrefCheckBox }, // read pages after scanning or opening
    {39, 0, 1233, kPrefComboBox }, // scanner list
    {40, 1, 1062, kPrefButton   }, // Advanced...
    {41, 1, 1078, kPrefCheckBox }, // read as handwritten music
    {44, 1, 1091, kPrefCheckBox }, // transposing scores
    {45, 2, 1026, kPrefCheckBox }, // keypad layout: the program's own
    {46, 2, 1027, kPrefCheckBox }, // keypad layout: the outside notation program's
    {47, 3, 1120, kPrefCheckBox }, // playback ignores repeats and multi-bar rests
    {48, 3, 1121, kPrefCheckBox }, // playback always plays the whole system
};

const PrefItemControl* FindPrefItem(int item) {
    for (const PrefItemControl& row : kPrefItems)
        if (row.item == item) return &row;
    return nullptr;
}

// The control of a preference item on its page, or null when the item has no
// control or its page is not open.
HWND PrefItemWindow(const PrefItemControl& row) {
    HWND page = PreferencePageWindows[row.page];
    return IsLiveWindow(page) ? GetDlgItem(page, row.control) : nullptr;
}

bool IsToolbar(HWND window) {
    return window == ToolbarWindow || window == ScoreToolbarWindow || window == PageToolbarWindow;
}

bool IsPreferencesWindow(HWND window) {
    if (window == PreferencesWindow) return true;
    return std::find(PreferencePageWindows, PreferencePageWindows + kPreferencePageCount, window) !=
           PreferencePageWindows + kPreferencePageCount;
}

RECT WorkAreaNearPoint(POINT point) {
    RECT area = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const OptionalWindowCalls& calls = GetOptionalWindowCalls();
    if (calls.monitorFromPoint && calls.getMonitorInfo) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        HMONITOR monitor = calls.monitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
        if (monitor && calls.getMonitorInfo(monitor, &info)) area = info.rcWork;
    }
    return area;
}

void MoveWithoutSizing(HWND window, int x, int y) {
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---- Placement ---------------------------------------------------------------

void PlaceDialogNearCursor(HWND window) {
    POINT cursor = {};
    GetCursorPos(&cursor);
    PlaceDialogNearPoint(window, cursor);
}

void PlaceDialogNearPoint(HWND window, POINT cursor) {
    if (!IsLiveWindow(window)) return;
    RECT outer = {}, client = {};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    POINT clientOrigin = {0, 0};
    ClientToScreen(window, &clientOrigin);
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    const int caption = GetSystemMetrics(SM_CYSMCAPTION);

    int x = cursor.x - client.right / 2 - (clientOrigin.x - outer.left);
    int y = cursor.y - client.bottom / 2 - (clientOrigin.y - outer.top) - caption;
    RECT work = WorkAreaNearPoint(cursor);
    // The lower limits win, so a dialog larger than the work area keeps its
    // caption on the screen.
    x = std::max(static_cast<int>(work.left) + kNearCursorLeftMargin,
                 std::min(x, static_cast<int>(work.right) - width - kNearCursorRightMargin));
    y = std::max(static_cast<int>(work.top) + kNearCursorTopMargin,
                 std::min(y, static_cast<int>(work.bottom) - height - caption - kNearCursorBottomMargin));
    MoveWithoutSizing(window, x, y);
}

void CentreOnMainWindow(HWND window) {
    if (!IsLiveWindow(window)) return;
    RECT main = {};
    if (IsLiveWindow(MainFrameWindow))
        GetWindowRect(MainFrameWindow, &main);
    else
        GetMonitorWorkArea(&main);
    RECT client = {};
    GetClientRect(window, &client);
    int x = main.left + (main.right - main.left - client.right - kDialogFrameAllowance) / 2;
    int y = main.top + (main.bottom - main.top - client.bottom - kDialogFrameAllowance) / 3;
    MoveWithoutSizing(window, x, y);
}

void GetMonitorWorkArea(RECT* area) {
    if (!area) return;
    POINT centre = {0, 0};
    if (IsLiveWindow(MainFrameWindow)) {
        RECT main = {};
        GetWindowRect(MainFrameWindow, &main);
        centre = {(main.left + main.right) / 2, (main.top + main.bottom) / 2};
    }
    *area = WorkAreaNearPoint(centre);
}

void StoreClientAreaSize() {
    HWND source = IsLiveVisibleWindow(FullScreenWindow) ? FullScreenWindow : MdiClientWindow;
    if (!IsLiveWindow(source)) return;
    RECT client = {};
    GetClientRect(source, &client);
    ViewSize.mode = kViewSizeKnown;
    ViewSize.width = client.right;
    ViewSize.height = client.bottom;
    ViewSize.redrawScore = true;
    ViewSize.redrawPage = true;
}

// ---- Preference items --------------------------------------------------------

int PrefItemToControl(int* page, int* kind, int defaultControl, int index) {
    const PrefItemControl* row = FindPrefItem(index + 1);
    if (page) *page = row ? row->page : -1;
    if (kind) *kind = row ? row->kind : -1;
    return row ? row->control : defaultControl;
}

int GetPrefItemValue(int item) {
    const PrefItemControl* row = FindPrefItem(item);
    if (!row) return 0;
    if (row->kind == kPrefEditField) {
        ShowErrorMessage(kEditFieldError);
        return 0;
    }
    HWND control = PrefItemWindow(*row);
    if (!control) return 0;
    switch (row->kind) {
    case kPrefCheckBox: return static_cast<int>(UniSendMessage(control, BM_GETCHECK, 0, 0));
    case kPrefComboBox: return static_cast<int>(UniSendMessage(control, CB_GETCURSEL, 0, 0));
    case kPrefTrackbar: return static_cast<int>(UniSendMessage(control, TBM_GETPOS, 0, 0));
    }
    return 0;
}

void Icon_SetSelect(int item, int value) {
    const PrefItemControl* row = FindPrefItem(item);
    if (!row) return;
    if (row->kind == kPrefEditField) {
        ShowErrorMessage(kEditFieldError);
        return;
    }
    HWND control = PrefItemWindow(*row);
    if (!control) return;
    if (row->kind == kPrefCheckBox) {
        // The three-state boxes keep their third state.
        WPARAM state = value == 0                   ? BST_UNCHECKED
                       : value == BST_INDETERMINATE ? BST_INDETERMINATE
                                                    : BST_CHECKED;
        UniSendMessage(control, BM_SETCHECK, state, 0);
    } else if (row->kind == kPrefTrackbar) {
        UniSendMessage(control, TBM_SETPOS, TRUE, value);
    }
}

void SetCommandGreyed(int commandOrItem, HWND window, bool greyed) {
    if (!IsLiveWindow(window)) return;
    if (IsToolbar(window)) {
        const WindowHooks& hooks = GetWindowHooks();
        int16_t* state = nullptr;
        RECT box = {};
        if (!hooks.findToolbarButton || !hooks.findToolbarButton(window, commandOrItem, &state, &box) ||
            !state)
            return;
        const int16_t wanted = greyed ? kButtonGreyed : kButtonNormal;
        if (*state == wanted) return;
        *state = wanted;
        InvalidateRect(window, &box, FALSE);
        GdiMutexLock lock;
        UpdateWindow(window);
    } else if (IsPreferencesWindow(window)) {
        const PrefItemControl* row = FindPrefItem(commandOrItem);
        if (HWND control = row ? PrefItemWindow(*row) : nullptr) EnableWindow(control, !greyed);
    }
}

// ---- Item texts --------------------------------------------------------------

void SetControlText(HWND window, int item, const wchar_t* text) {
    if (!IsLiveWindow(window)) return;
    if (window == StatusBarWindow) {
        if (item != kStatusTextItem) return;
        item = kStatusTextChild;
    }
    UniSetDlgItemText(window, item, text ? text : L"");
    if (HWND control = GetDlgItem(window, item)) InvalidateRect(control, nullptr, TRUE);
}

void SetControlInt(HWND window, int item, int number) {
    wchar_t text[16];
    swprintf(text, 16, L"%d", number);
    SetControlText(window, item, text);
}

int GetControlText(HWND window, int item, wchar_t* buffer) {
    if (!buffer) return 0;
    buffer[0] = L'\0';
    if (!IsLiveWindow(window)) return 0;
    if (window == StatusBarWindow && item == kStatusTextItem) item = kStatusTextChild;
    if (IsToolbar(window) && (item == kPageNumberItem || item == kPageCountItem)) {
        HWND field = item == kPageNumberItem ? PageNumberFieldWindow : PageCountFieldWindow;
        return IsLiveWindow(field) ? UniGetWindowText(field, buffer, kControlTextChars) : 0;
    }
    return static_cast<int>(UniGetDlgItemText(window, item, buffer, kControlTextChars));
}

// ---- Keys and text -----------------------------------------------------------

bool IsKeyDown(int virtualKey) {
    bool modifier = virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU;
    SHORT state = modifier ? GetAsyncKeyState(virtualKey) : GetKeyState(virtualKey);
    return (state & 0x8000) != 0;
}

BOOL TextOutChecked(HDC dc, int x, int y, const wchar_t* text, int count) {
    if (count < 0 || !text) return FALSE;
    return TextOutW(dc, x, y, text, count);
}
