// preferencebinding.cpp: the preference pages and the general settings (see
// preferencebinding.h).
#include "app/preferencebinding.h"

#include <windows.h>

#include <cwchar>

#include "app/appstate.h"
#include "app/generalsettings.h"
#include "app/preferencesdialog.h"
#include "editing/pagerealign.h"
#include "pages/pagedata.h"
#include "resources/resourceids.h"
#include "score/streams.h"
#include "foundation/dialogs.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"
#include "views/standins.h"

// Moves values between GeneralSettings and the controls of the preference pages. Bound controls
// are addressed by 1-based item numbers, which the dialog helpers translate to a page and a
// control, while the scanner list, playback device and auto-save field are reached through their
// page windows. FillPreferencePages writes the controls, and ApplyPreferencePages reads them group
// by group, runs the side effects through gBindingHooks and saves at the end. Both work on the
// windows in PreferencePageWindows, so they must run after the pages are created and before they
// are destroyed.
int32_t SavedTextLanguage = 0;

namespace {

// Starts with the real operations, so the pages work before anyone calls
// SetPreferenceBindingHooks. A replacement may hold null members, which is why each call tests its
// pointer first.
PreferenceBindingHooks gBindingHooks = DefaultPreferenceBindingHooks();

// Preference items (dialogs.h) of the bound controls.
enum PrefItem {
    // The values are 1-based: ReadCheck passes item - 1 to PrefItemToControl, so kItemSlurs goes
    // in as 0.
    kItemSlurs = 1,
    kItemText = 2,
    kItemMoveOutputScan = 5,
    kItemAutoRotate = 16,
    kItemArticulation = 18,
    kItemSmallNotes = 19,
    kItemFasterScan = 20,
    kItemAutomaticScanning = 22,
    kItemOwnScanDialog = 23,
    kItemTwainDialog = 24,
    kItemAdvancedCorrection = 25,
    kItemDrag = 27,
    kItemShiftDrag = 28,
    kItemSplash = 31,
    kItemGuitarFrames = 35,
    kItemPageMargins = 36,
    kItemAutoRead = 38,
    kItemScannerList = 39,
    kItemAdvancedButton = 40,
    kItemHandwritten = 41,
    kItemTransposing = 44,
    kItemOwnKeypad = 45,
    kItemOtherKeypad = 46,
    kItemIgnoreRepeats = 47,
    kItemWholeSystem = 48,
};
// Stored when the auto-save field is empty, not a number, or below 1.
const int kFallbackAutoSaveMinutes = 5;
const int kOwnKeypadLayout = 5, kOtherKeypadLayout = 0;

// The index is not range-checked, so callers must pass an existing page. A window that has been
// destroyed counts as missing.
HWND BoundPage(int index) {
    HWND page = PreferencePageWindows[index];
    return IsLiveWindow(page) ? page : nullptr;
}

bool ItemChecked(int item) { return GetPrefItemValue(item) == BST_CHECKED; }
// A bound check box's value back into its setting; a missing control keeps it.
void ReadCheck(int item, bool* setting) {
    // Starting at -1 makes an item for which the helper stores no page count as missing.
    int page = -1;
    PrefItemToControl(&page, nullptr, 0, item - 1);
    // Without the page test, a missing control would read as something other than BST_CHECKED and
    // switch the setting off.
    if (page >= 0 && BoundPage(page)) *setting = ItemChecked(item);
}

// Invalidating only queues the repaint, so the pane is drawn after the settings code has returned.
// FALSE leaves the background unerased.
void RepaintPaneIfVisible(HWND window) {
    if (IsLiveVisibleWindow(window)) InvalidateRect(window, nullptr, FALSE);
}

void FillChecks() {
    const GeneralSettingsRecord& s = GeneralSettings;
    const struct {
        int item;
        bool value;
    } checks[] = {
        {kItemSlurs,              s.readSlurs             },
        {kItemText,               s.readText              },
        {kItemArticulation,       s.readArticulation      },
        {kItemSmallNotes,         s.readSmallNotes        },
        {kItemGuitarFrames,       s.readGuitarFrames      },
        {kItemHandwritten,        s.readHandwrittenMusic  },
        {kItemTransposing,        s.transposingStaves     },
        {kItemAdvancedCorrection, s.advancedCorrection    },
        {kItemAutoRotate,         s.autoRotate            },
        {kItemFasterScan,         s.fasterAutomaticScan   },
        {kItemAutoRead,           s.autoReadAlways        },
        {kItemMoveOutputScan,     s.moveOutputScan        },
        {kItemPageMargins,        s.automaticPageMargins  },
        {kItemSplash,             s.splashScreen          },
        {kItemIgnoreRepeats,      s.playbackIgnoresRepeats},
        {kItemWholeSystem,        s.playbackSystems       },
    };
    for (const auto& check : checks) Icon_SetSelect(check.item, check.value ? 1 : 0);
}

void FillRadios() {
    const GeneralSettingsRecord& s = GeneralSettings;
    const int interfaces[] = {kItemAutomaticScanning, kItemOwnScanDialog, kItemTwainDialog};
    // scanningInterface is an index into this array: 1 checks kItemOwnScanDialog and clears the
    // other two. The order must match the array in ApplyScanningInterface, which turns the checked
    // button back into its index.
    for (int k = 0; k < 3; k++) Icon_SetSelect(interfaces[k], s.scanningInterface == k ? 1 : 0);
    Icon_SetSelect(kItemOwnKeypad, s.useOwnKeypad ? 1 : 0);
    Icon_SetSelect(kItemOtherKeypad, s.useOwnKeypad ? 0 : 1);
    // Both buttons are cleared before one is set, so the pair cannot end up both checked. A mode
    // other than 1 shows as kItemDrag.
    Icon_SetSelect(kItemDrag, 0);
    Icon_SetSelect(kItemShiftDrag, 0);
    Icon_SetSelect(s.outputDragMode == 1 ? kItemShiftDrag : kItemDrag, 1);
}

void ApplyReadingChecks() {
    GeneralSettingsRecord& s = GeneralSettings;
    ReadCheck(kItemText, &s.readText);
    ReadCheck(kItemArticulation, &s.readArticulation);
    ReadCheck(kItemSmallNotes, &s.readSmallNotes);
    ReadCheck(kItemGuitarFrames, &s.readGuitarFrames);
    ReadCheck(kItemSlurs, &s.readSlurs);
    ReadCheck(kItemAdvancedCorrection, &s.advancedCorrection);
    ReadCheck(kItemAutoRead, &s.autoReadAlways);
    ReadCheck(kItemHandwritten, &s.readHandwrittenMusic);
    ReadCheck(kItemTransposing, &s.transposingStaves);
    // No page shows these: confirming the preferences turns them off.
    s.qhwBidirectionalBeams = false;
    s.qhwNarrowStrokes = false;
    s.readInOneVoiceOnly = false;
}

void ApplyScanningInterface() {
    const int interfaces[] = {kItemAutomaticScanning, kItemOwnScanDialog, kItemTwainDialog};
    // If none of the buttons reads as checked, for instance because the page is missing, the old
    // interface stays.
    for (int k = 0; k < 3; k++)
        if (ItemChecked(interfaces[k])) GeneralSettings.scanningInterface = k;
}

void ApplyPageMargins() {
    const bool was = GeneralSettings.automaticPageMargins;
    ReadCheck(kItemPageMargins, &GeneralSettings.automaticPageMargins);
    // The working copy follows the setting before the hooks below are called, and also when the
    // method returns early.
    WorkingAutomaticPageMargins = GeneralSettings.automaticPageMargins;
    // Realigning happens only when the setting goes from off to on and the score has a page. Off
    // to off, on to on and on to off all stop here.
    if (was || !GeneralSettings.automaticPageMargins || ScorePages.pageCount < 1) return;
    if (gBindingHooks.realignScorePage) gBindingHooks.realignScorePage();
    // Runs after the realignment so that what is saved is the state it leaves behind.
    if (gBindingHooks.saveWorkingPageData) gBindingHooks.saveWorkingPageData();
}

void ApplySelectedScanner() {
    HWND list = BoundPage(0) ? GetDlgItem(BoundPage(0), IDC_PREFS_SCANNER_LIST) : nullptr;
    // A disabled list offers no choice, so its entry must not replace the stored scanner.
    if (!list || !IsWindowEnabled(list)) return;
    const int selected = int(UniSendMessage(list, CB_GETCURSEL, 0, 0));
    if (selected < 0) return;
    const int length = int(UniSendMessage(list, CB_GETLBTEXTLEN, WPARAM(selected), 0));
    // CB_GETLBTEXT takes no buffer size, so the length has to be checked before the text is
    // fetched. A failed length query gives -1 and also stops here, keeping the stored scanner.
    if (length < 0 || length >= kSelectedScannerChars - 1) return;
    wchar_t text[kSelectedScannerChars] = L"";
    if (IsUnicodeOS()) {
        SendMessageW(list, CB_GETLBTEXT, WPARAM(selected), LPARAM(text));
    } else {
        // Twice the character count, because one character can take two bytes in a double-byte
        // ANSI code page.
        char ansi[2 * kSelectedScannerChars] = "";
        SendMessageA(list, CB_GETLBTEXT, WPARAM(selected), LPARAM(ansi));
        MultiByteToWideChar(CP_ACP, 0, ansi, -1, text, kSelectedScannerChars);
        // MultiByteToWideChar may leave the text unterminated when it does not fit, and the copy
        // below needs a terminator.
        text[kSelectedScannerChars - 1] = L'\0';
    }
    wcscpy(GeneralSettings.selectedScanner, text);
}

void ApplyKeypadLayout() {
    const bool was = GeneralSettings.useOwnKeypad;
    if (ItemChecked(kItemOwnKeypad)) GeneralSettings.useOwnKeypad = true;
    if (ItemChecked(kItemOtherKeypad)) GeneralSettings.useOwnKeypad = false;
    // The layout switch and the repaint are done only on a real change. If neither button reads as
    // checked, the setting still equals its old value and nothing happens.
    if (GeneralSettings.useOwnKeypad == was) return;
    if (gBindingHooks.selectKeypadLayout)
        gBindingHooks.selectKeypadLayout(GeneralSettings.useOwnKeypad ? kOwnKeypadLayout
                                                                      : kOtherKeypadLayout);
    RepaintPaneIfVisible(PageListWindow);
}

void ApplyAutoSavePeriod() {
    HWND page = BoundPage(3);
    if (!page) return;
    BOOL ok = FALSE;
    // Read as signed, so "-3" arrives as -3 and fails the lower bound instead of failing to parse.
    // "10" gives 10, while "0", "-3" and an empty field all give 5.
    const int minutes = int(GetDlgItemInt(page, IDC_PREFS_AUTO_SAVE, &ok, TRUE));
    GeneralSettings.autoSavePeriod = ok && minutes >= 1 ? minutes : kFallbackAutoSaveMinutes;
}

}  // namespace

void SetPreferenceBindingHooks(const PreferenceBindingHooks& hooks) { gBindingHooks = hooks; }

PreferenceBindingHooks DefaultPreferenceBindingHooks() {
    PreferenceBindingHooks hooks;
    hooks.realignScorePage = RealignScorePage;
    // The lambda fixes the argument, because the hook is a plain pointer to a function without
    // parameters.
    hooks.saveWorkingPageData = [] { SaveWorkingPageData(false); };
    hooks.selectKeypadLayout = SelectKeypadLayout;
    return hooks;
}

void FillPreferencePages() {
    FillChecks();
    // The last argument means greyed, hence the negation: text on with handwritten off leaves the
    // button usable, and any other combination greys it.
    SetCommandGreyed(kItemAdvancedButton, PreferencesWindow,
                     !(GeneralSettings.readText && !GeneralSettings.readHandwrittenMusic));
    FillRadios();
    SavedTextLanguage = GeneralSettings.textLanguage;
    if (HWND page = BoundPage(3)) {
        FillMidiDeviceList(GetDlgItem(page, IDC_PREFS_MIDI_DEVICE));
        SetDlgItemInt(page, IDC_PREFS_AUTO_SAVE, UINT(GeneralSettings.autoSavePeriod), TRUE);
    }
}

void ApplyPreferencePages() {
    GeneralSettingsRecord& s = GeneralSettings;
    ReadCheck(kItemAutoRotate, &s.autoRotate);
    ReadCheck(kItemMoveOutputScan, &s.moveOutputScan);
    // The two panes are repainted whether or not the settings just read have changed.
    RepaintPaneIfVisible(ScannedPageWindow);
    RepaintPaneIfVisible(ImageStripWindow);
    ApplyReadingChecks();
    ApplyScanningInterface();
    ReadCheck(kItemFasterScan, &s.fasterAutomaticScan);
    ApplyPageMargins();
    ReadCheck(kItemIgnoreRepeats, &s.playbackIgnoresRepeats);
    ReadCheck(kItemWholeSystem, &s.playbackSystems);
    ApplySelectedScanner();
    ApplyKeypadLayout();
    // Not read from a control: each confirmation clears it.
    s.quickPrefs = false;
    ReadCheck(kItemSplash, &s.splashScreen);
    // With neither drag button checked, the mode keeps its value.
    if (ItemChecked(kItemDrag)) s.outputDragMode = 0;
    if (ItemChecked(kItemShiftDrag)) s.outputDragMode = 1;
    ApplyAutoSavePeriod();
    // Must stay last, so that one save covers everything read above as well as what the caller
    // stored in GeneralSettings beforehand.
    SaveGeneralSettings(false);
}
