// preferencesdialog.cpp: the preferences dialog and its page procedure (see
// preferencesdialog.h).
#include "app/preferencesdialog.h"

#include <commctrl.h>

#include <cstring>

#include "app/scoreplayback.h"
#include "midi/midiplayer.h"
#include "app/preferencebinding.h"
#include "app/stubs/midi.h"
#include "scan/scanflow.h"
#include "scan/wiascan.h"
#include "app/textrecognitiondialog.h"
#include "text/charboxes.h"
#include "resources/resourceids.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"

// Runs the modal preferences dialog, whose tabs each show one child dialog from
// PreferencePageWindows. InitPreferences creates all pages, fills them from GeneralSettings and
// shows the first; SwitchPage then swaps the visible one. Clicks inside a page go to
// PreferencesPageProc, which mostly adjusts dependent controls, though a few commands act at once.
// Confirm reads the pages back and Cancel restores the languages, and both finish in
// EndPreferences, which destroys the pages and resets the mode. PreferencesMode must be set before
// the dialog opens, because the tabs and the first page depend on it.
int PreferencesMode = kPreferencesFull;
int PreferencesCurrentPage = 0;
// Working copy of GeneralSettings.readTextType, loaded when the dialog opens and copied back only
// by Confirm, so Cancel drops changes made here.
bool PendingTextTypes[kTextTypeCount] = {};

namespace {

// The position ties everything together: template k becomes PreferencePageWindows[k], tab k and
// label IDS_PREFS_TAB_FIRST + k. The settings binding also refers to pages 0 and 3 by number, so
// reordering means changing all of these.
const int kPageTemplates[kPreferencePageCount] = {IDD_PREFS_SCANNING, IDD_PREFS_READING, IDD_PREFS_EDITING,
                                                  IDD_PREFS_ADVANCED};
const int kScanningPage = 0, kReadingPage = 1, kEditingPage = 2;
// The value of GeneralSettings.scanningInterface that stands for automatic scanning.
const int kAutomaticInterface = 0;

// A null shellExecute turns the playback properties command into a no-op.
PreferencesDialogHooks gPreferencesHooks = {UniShellExecute};

HWND Tabs(HWND dialog) { return GetDlgItem(dialog, IDC_PREFS_TABS); }
void EnableItem(HWND page, int item, bool enable) { EnableWindow(GetDlgItem(page, item), enable); }
bool IsChecked(HWND page, int item) { return IsDlgButtonChecked(page, item) == BST_CHECKED; }

int ScreenDpi(HWND dialog) {
    HDC dc = GetDC(dialog);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(dialog, dc);
    return dpi;
}

void ShowPage(HWND dialog, int index) {
    HWND page = PreferencePageWindows[index];
    // The slot is null when the page could not be created.
    if (!page) return;
    RECT tab = {};
    GetClientRect(Tabs(dialog), &tab);
    // A client rectangle starts at 0,0, so its right and bottom are the width and height. The
    // placement is worked out again each time a page is shown.
    const RECT at = PreferencePagePlacement(ScreenDpi(dialog), tab.right, tab.bottom);
    MoveWindow(page, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
    ShowWindow(page, SW_SHOW);
}

void AddTab(HWND tabs, int index) {
    std::wstring label = ResourceString(IDS_PREFS_TAB_FIRST + index);
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    // TCITEMW wants a writable pointer, hence data() on a non-const string. The control copies the
    // text during the send, so the local string may go afterwards.
    item.pszText = label.data();
    SendMessageW(tabs, TCM_INSERTITEMW, WPARAM(index), LPARAM(&item));
}

// Scanning page: what depends on the scanning interface and the quick scan.
void UpdateScanningControls(HWND page, bool automatic, bool faster) {
    EnableItem(page, IDC_PREFS_PROMPT_NEXT_PAGE, !automatic);
    EnableItem(page, IDC_PREFS_PROMPT_NOTE, !automatic);
    EnableItem(page, IDC_PREFS_FASTER_SCAN, automatic);
    // The note needs both conditions: with automatic scanning on and the faster scan off, the box
    // is enabled but its note stays grey.
    EnableItem(page, IDC_PREFS_FASTER_NOTE, automatic && faster);
}

// Reading page: the text and handwriting dependencies.
void UpdateReadingControls(HWND page) {
    // Reads the boxes and not GeneralSettings, because clicks reach the settings only on
    // confirmation.
    const bool handwritten = IsChecked(page, IDC_PREFS_HANDWRITTEN);
    for (int item : {IDC_PREFS_SMALL_NOTES, IDC_PREFS_GUITAR_FRAMES, IDC_PREFS_TEXT})
        EnableItem(page, item, !handwritten);
    EnableItem(page, IDC_PREFS_ADVANCED_TEXT, IsChecked(page, IDC_PREFS_TEXT) && !handwritten);
}

// The page of the active document window.
int FirstPage() {
    if (PreferencesMode == kPreferencesScannerSetup || !MdiClientWindow) return kScanningPage;
    // The result is null when no document window is open. The tests of active below keep that null
    // from matching an empty window slot.
    HWND active = HWND(SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0, 0));
    if (active && active == ScannedChildWindow) return kReadingPage;
    if (active && (active == OutputChildWindow || active == HandwritingChildWindow)) return kEditingPage;
    return kScanningPage;
}

void CreatePages(HWND dialog) {
    // All pages are created even for the scanner setup with its single tab, so filling and
    // applying find the controls of each page.
    for (int k = 0; k < kPreferencePageCount; k++)
        PreferencePageWindows[k] =
            UniCreateDialogParam(MAKEINTRESOURCEW(kPageTemplates[k]), dialog, PreferencesPageProc);
}

void DestroyPages() {
    // Iterates by reference so that the slots themselves are cleared and no stale handle remains
    // for a later opening.
    for (HWND& page : PreferencePageWindows) {
        if (page && IsWindow(page)) DestroyWindow(page);
        page = nullptr;
    }
}

BOOL InitPreferences(HWND dialog) {
    // Set before the pages are filled, because FillPreferencePages hands this window to
    // SetCommandGreyed.
    PreferencesWindow = dialog;
    CentreOnMainWindow(dialog);
    for (int k = 0; k < kTextTypeCount; k++) PendingTextTypes[k] = GeneralSettings.readTextType[k];
    HWND tabs = Tabs(dialog);
    const int tabCount = PreferencesMode == kPreferencesScannerSetup ? 1 : kPreferencePageCount;
    for (int k = 0; k < tabCount; k++) AddTab(tabs, k);
    CreatePages(dialog);
    // The boxes are not filled yet, so this goes by the setting; UpdateReadingControls would read
    // the still unset boxes.
    if (GeneralSettings.readHandwrittenMusic)
        for (int item :
             {IDC_PREFS_SMALL_NOTES, IDC_PREFS_GUITAR_FRAMES, IDC_PREFS_TEXT, IDC_PREFS_ADVANCED_TEXT})
            EnableItem(PreferencePageWindows[kReadingPage], item, false);
    const bool automatic = GeneralSettings.scanningInterface == kAutomaticInterface;
    UpdateScanningControls(PreferencePageWindows[kScanningPage], automatic,
                           GeneralSettings.fasterAutomaticScan);
    PreferencesCurrentPage = FirstPage();
    // Needs the pages from CreatePages, since it writes straight into their controls.
    FillPreferencePages();
    UpdateScannerChoice(PreferencePageWindows[kScanningPage]);
    // Set once more after the two calls above, so the faster scan box ends up following the
    // interface whatever they did to it.
    EnableItem(PreferencePageWindows[kScanningPage], IDC_PREFS_FASTER_SCAN, automatic);
    ShowPage(dialog, PreferencesCurrentPage);
    const int tab = PreferencesMode == kPreferencesScannerSetup ? 0 : PreferencesCurrentPage;
    // Selecting a tab by message sends no change notification, which is why the page is shown
    // explicitly above.
    SendMessageW(tabs, TCM_SETCURSEL, WPARAM(tab), 0);
    SetFocus(tabs);
    return FALSE;  // the focus is set
}

void SwitchPage(HWND dialog) {
    if (PreferencesMode != kPreferencesFull) return;
    const int selected = int(SendMessageW(Tabs(dialog), TCM_GETCURSEL, 0, 0));
    // WM_NOTIFY brings here every notification, not just tab changes, so an unchanged selection
    // must do nothing. With no tab selected the index is -1.
    if (selected < 0 || selected >= kPreferencePageCount || selected == PreferencesCurrentPage) return;
    ShowWindow(PreferencePageWindows[PreferencesCurrentPage], SW_HIDE);
    PreferencesCurrentPage = selected;
    ShowPage(dialog, selected);
}

void MoveImageStrip() {
    if (!IsLiveWindow(ScoreViewWindow) || !IsLiveWindow(OutputChildWindow) || !IsLiveWindow(ImageStripWindow))
        return;
    RECT client = {};
    GetClientRect(OutputChildWindow, &client);
    // One pixel hangs over on the left: in a client area 800 wide, the strip starts at -1 and is
    // 801 wide, ending at 800.
    SetWindowPos(ImageStripWindow, nullptr, -1, 26, client.right + 1, ImageStripHeightPixels(),
                 SWP_NOACTIVATE | SWP_NOZORDER);
}

void EndPreferences(HWND dialog) {
    // The pages go first, so their controls must have been read by now. The dialog result is 1 for
    // confirming and cancelling alike, so it does not tell the two apart.
    DestroyPages();
    EndDialog(dialog, 1);
    PreferencesWindow = nullptr;
    // Back to the full dialog, so that a scanner setup does not restrict the next opening.
    PreferencesMode = kPreferencesFull;
}

void Confirm(HWND dialog) {
    // Must come before ApplyPreferencePages, which ends by saving the settings; later changes
    // would miss that save.
    for (int k = 0; k < kTextTypeCount; k++) GeneralSettings.readTextType[k] = PendingTextTypes[k];
    ApplyPreferencePages();
    // Confirming the settings again is how text reading comes back after a
    // shortage stopped it for the run.
    if (GeneralSettings.readText) ResumeTextReading();
    MoveImageStrip();
    EndPreferences(dialog);
}

void Cancel(HWND dialog) {
    // Only the languages need putting back here; the bound check boxes and radio buttons have not
    // been read into the settings yet.
    GeneralSettings.textLanguage = SavedTextLanguage;
    GeneralSettings.instrumentLanguage = SavedTextLanguage;
    EndPreferences(dialog);
}

bool IsNt6OrLater() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // If the version cannot be read, the system is taken to be NT 6 or later.
    if (!GetVersionExW(&version)) return true;
#pragma GCC diagnostic pop
    // Version 5.1 gives false, 6.0 and 10.0 give true.
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 6;
}

void OpenSystemPlaybackProperties() {
    wchar_t system[MAX_PATH] = L"";
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // GetSystemDirectoryW returns 0 on failure and the size it needs when the buffer is too small;
    // in both cases there is no usable path.
    if (length == 0 || length >= MAX_PATH) return;
    const SystemPlaybackCommand command = MakeSystemPlaybackCommand(system, IsNt6OrLater());
    if (gPreferencesHooks.shellExecute)
        gPreferencesHooks.shellExecute(L"open", command.file.c_str(), command.parameters.c_str(), nullptr);
}

void SelectMidiDevice(HWND combo) {
    const int selected = int(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    if (selected < 0) return;
    // The list position is stored as the device number, which works because FillMidiDeviceList
    // adds the ports in table order. The choice takes effect at once, without waiting for OK, and
    // Cancel does not restore the earlier device.
    GeneralSettings.midiPlaybackDevice = selected;
    InitMidiOutput(true);
}

// Three-state boxes offer only checked and unchecked to a click.
void SkipIndeterminate(HWND page, int item) {
    // The click has already moved the box on to its third state when this runs, so it is pushed
    // one step further, to unchecked.
    if (IsDlgButtonChecked(page, item) == BST_INDETERMINATE) CheckDlgButton(page, item, BST_UNCHECKED);
}

void ScanningClick(HWND page, int item) {
    const bool automatic = IsChecked(page, IDC_PREFS_AUTOMATIC_SCANNING);
    UpdateScanningControls(page, automatic, IsChecked(page, IDC_PREFS_FASTER_SCAN));
    // The faster scan box does not change the interface, so the scanner choice needs no refresh
    // for it.
    if (item != IDC_PREFS_FASTER_SCAN) UpdateScannerChoice(page);
}

void PageCommand(HWND page, int item, int notification) {
    switch (item) {
    case IDC_PREFS_SLURS:
    case IDC_PREFS_TUPLETS: SkipIndeterminate(page, item); break;
    case IDC_PREFS_TEXT:
    case IDC_PREFS_HANDWRITTEN: UpdateReadingControls(page); break;
    case IDC_PREFS_ADVANCED_TEXT: OpenTextRecognitionPrefs(page); break;
    case IDC_PREFS_AUTOMATIC_SCANNING:
    case IDC_PREFS_OWN_SCAN_DIALOG:
    case IDC_PREFS_TWAIN_DIALOG:
    case IDC_PREFS_FASTER_SCAN:
        if (notification == BN_CLICKED) ScanningClick(page, item);
        break;
    case IDC_PREFS_SELECT_TWAIN: TwainSelect(); break;
    case IDC_PREFS_SYSTEM_PLAYBACK: OpenSystemPlaybackProperties(); break;
    case IDC_PREFS_MIDI_DEVICE:
        // The combo box also reports opening, closing and focus changes, none of which may reopen
        // the MIDI output.
        if (notification == CBN_SELCHANGE) SelectMidiDevice(GetDlgItem(page, item));
        break;
    }
}

}  // namespace

// Offsets scale with the resolution, while the margins of 26 and 6 stay in pixels. For a 500 by
// 400 tab area, 96 dpi gives left 17, top 37, right 511, bottom 411. At 120 dpi the integer
// divisions give left 21 and top 43, the height loses 43 - 42 = 1, and the result is right 515,
// bottom 416.
RECT PreferencePagePlacement(int dpi, int tabClientWidth, int tabClientHeight) {
    const bool large = dpi >= 120;
    RECT at = {};
    at.left = dpi * 17 / 96;
    at.top = large ? dpi * 35 / 96 : dpi * 37 / 96;
    int height = tabClientHeight - 26;
    if (large) height -= dpi * 35 / 96 - dpi * 34 / 96;
    at.right = at.left + tabClientWidth - 6;
    at.bottom = at.top + height;
    return at;
}

SystemPlaybackCommand MakeSystemPlaybackCommand(const wchar_t* systemFolder, bool nt6OrLater) {
    SystemPlaybackCommand command;
    command.file = systemFolder;
    // A drive root already ends in a backslash while other folders do not, so one is added only
    // where it is missing.
    if (!command.file.empty() && command.file.back() != L'\\') command.file += L'\\';
    command.file += L"RunDLL32.exe";
    // From NT 6 on the applet is opened through the shell's control panel entry; earlier systems
    // call the function that MMSys.cpl exports itself.
    command.parameters =
        nt6OrLater ? L"shell32.dll,Control_RunDLL MMSys.cpl,,0" : L"MMSys.cpl,ShowAudioPropertySheet";
    return command;
}

void SetPreferencesDialogHooks(const PreferencesDialogHooks& hooks) { gPreferencesHooks = hooks; }
const PreferencesDialogHooks& GetPreferencesDialogHooks() { return gPreferencesHooks; }

void FillMidiDeviceList(HWND combo) {
    if (!combo) return;
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // The table is rebuilt unless a play is running or paused on its port.
    if (!IsPlaybackActive(true)) EnumerateMidiOutputPorts(false);
    // With no ports the list shows a single explanatory entry and is disabled, so that entry
    // cannot be picked and stored as device 0.
    if (MidiPortTable.count == 0) {
        const std::wstring none = ResourceString(IDS_NO_PLAYBACK_DEVICES);
        SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(none.c_str()));
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        EnableWindow(combo, FALSE);
        return;
    }
    // Entries must stay in table order, because the position is used as the device number here and
    // in SelectMidiDevice.
    for (int i = 0; i < MidiPortTable.count; i++)
        SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(MidiPortTable.names[i].c_str()));
    // A stored device beyond the end of the list leaves the box without a selection.
    SendMessageW(combo, CB_SETCURSEL, WPARAM(GeneralSettings.midiPlaybackDevice), 0);
}

INT_PTR CALLBACK PreferencesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return InitPreferences(dialog);
    case WM_NOTIFY: SwitchPage(dialog); return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_PREFS_OK:
        // Enter arrives as IDOK and Esc as IDCANCEL, so the keys share the paths of the buttons.
        case IDOK: Confirm(dialog); return TRUE;
        case IDC_PREFS_CANCEL:
        case IDCANCEL: Cancel(dialog); return TRUE;
        }
        return FALSE;
    case WM_CLOSE: Cancel(dialog); return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK PreferencesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    // TRUE lets the system place the focus in the page; InitPreferences moves it to the tabs once
    // everything is set up.
    if (message == WM_INITDIALOG) return TRUE;
    if (message != WM_COMMAND) return FALSE;
    PageCommand(page, LOWORD(wParam), HIWORD(wParam));
    return TRUE;
}

void OpenPreferencesDialog(HWND owner) {
    UniDialogBoxParam(MAKEINTRESOURCEW(IDD_PREFERENCES), owner, PreferencesDlgProc);
}

bool OpenScannerSetup() {
    // The mode doubles as a guard: a call made while a scanner setup is running returns false and
    // opens no second dialog.
    if (PreferencesMode != kPreferencesFull) return false;
    // InitPreferences reads the mode to add a single tab and start on the scanning page, so it
    // must be set before the dialog is created.
    PreferencesMode = kPreferencesScannerSetup;
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_WAIT)));
    UniDialogBoxParam(MAKEINTRESOURCEW(IDD_PREFERENCES), MainFrameWindow, PreferencesDlgProc);
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)));
    // EndPreferences has normally done this already. If the dialog could not be created, nothing
    // else would reset the mode, and later calls would be refused.
    PreferencesMode = kPreferencesFull;
    return true;
}
