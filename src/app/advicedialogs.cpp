// advicedialogs.cpp: the advice dialogs, the next-page question, Reverb and About.
#include "app/advicedialogs.h"

#include <algorithm>
#include <cwchar>

#include "app/globalsettings.h"
#include "app/helpfiles.h"
#include "app/stubs/scanning.h"
#include "export/sendto.h"
#include "scan/scanflow.h"
#include "midi/midiwriter.h"
#include "pages/currentpages.h"
#include "render/bartiming.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "foundation/dialogs.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"

// Runs the program's small modal dialogs and passes their answers back through return values and
// globals. The advice dialogs share one procedure, driven by a table row that RunAdviceDialog puts
// in gOpenAdvice before opening the window; a dialog whose setting is off answers 1 unseen.
// InstallBarTimingCheck connects the rhythm warning to the bar timing check, which the score and
// MIDI writers then call before they save. The scan question answers through ScannedPageCounter,
// and the reverb dialog through ReverbLevel, UseReverb and ReverbPercentText. The About box paints
// its own picture and text.
std::wstring RhythmWarningPages;
// On a scale of 0 to kReverbMax, not a percentage. The starting 60 equals the concert hall preset,
// so that button is the one checked at first.
int ReverbLevel = 60;
bool UseReverb = true;
wchar_t ReverbPercentText[256] = L"";

namespace {

// One row per advice dialog: its setting, its "Show this next time" box, the
// buttons that go on (1) and stop (0; 0 when it has none), and what closing
// the window answers.
struct Advice {
    int dialog;
    // A pointer to member, so the same procedure can read and write a different setting for each
    // dialog.
    bool GlobalSettingsRecord::*show;
    int showBox, goOn, stop;
    bool opensTips;
    // Agrees with the buttons: 1 where the dialog has no stop button, 0 where it has one.
    INT_PTR closeResult;
};
const Advice kAdvice[] = {
    {IDD_BPP_ADVICE,      &GlobalSettingsRecord::showBppWarning,           IDC_BPP_SHOW_NEXT_TIME,      IDC_BPP_OK,     0,                  false, 1},
    {IDD_COLOUR_WARNING,  &GlobalSettingsRecord::showWin2000ColourWarning, IDC_COLOUR_SHOW_NEXT_TIME,
     IDC_COLOUR_OK,                                                                                                     0,                  false, 1},
    {IDD_STAVES_ADVICE,   &GlobalSettingsRecord::showBadStavesWarning,     IDC_STAVES_SHOW_NEXT_TIME,
     IDC_STAVES_TIPS,                                                                                                   IDC_STAVES_CLOSE,   true,  0},
    {IDD_ACCURACY_ADVICE, &GlobalSettingsRecord::showAccuracyWarning,      IDC_ACCURACY_SHOW_NEXT_TIME,
     IDC_ACCURACY_TIPS,                                                                                                 IDC_ACCURACY_CLOSE, true,  0},
    {IDD_RHYTHM_WARNING,  &GlobalSettingsRecord::showBtWarning,            IDC_RHYTHM_SHOW_NEXT_TIME,   IDC_RHYTHM_YES,
     IDC_RHYTHM_NO,                                                                                                                         false, 0},
};
const Advice* gOpenAdvice = nullptr;  // the advice dialog on show (they are modal: one at a time)

// Returns null for a dialog without a row; RunAdviceDialog then answers 1 without opening
// anything.
const Advice* FindAdvice(int dialogId) {
    for (const Advice& a : kAdvice)
        if (a.dialog == dialogId) return &a;
    return nullptr;
}

struct ReverbPreset {
    int id, level;
};
// Custom has no row here: it is what InitReverb falls back on when no level matches.
const ReverbPreset kReverbPresets[] = {
    {IDC_REVERB_DEAD,         0  },
    {IDC_REVERB_SMALL_ROOM,   20 },
    {IDC_REVERB_LARGE_ROOM,   40 },
    {IDC_REVERB_CONCERT_HALL, 60 },
    {IDC_REVERB_CHURCH,       81 },
    {IDC_REVERB_CATHEDRAL,    101},
};
const int kReverbMax = 127;
const int kReverbPercentChars = 8;  // seven characters and the terminator

// Runs on a click on any of the reverb radio buttons, so the percentage can be edited only while
// Custom is checked.
void FollowReverbChoice(HWND dialog) {
    bool custom = IsDlgButtonChecked(dialog, IDC_REVERB_CUSTOM) == BST_CHECKED;
    HWND edit = GetDlgItem(dialog, IDC_REVERB_PERCENT);
    EnableWindow(edit, custom);
    if (custom) SetFocus(edit);
}

void InitReverb(HWND dialog) {
    PlaceDialogNearCursor(dialog);
    HWND edit = GetDlgItem(dialog, IDC_REVERB_PERCENT);
    UniSetDlgItemText(dialog, IDC_REVERB_PERCENT, ReverbPercentText);
    EnableWindow(edit, FALSE);
    // Custom stands unless a preset has exactly the current level. A typed 16 is stored as 16 *
    // 127 / 100 = 20, so the dialog next opens on the small room, not on Custom.
    int chosen = IDC_REVERB_CUSTOM;
    for (const ReverbPreset& p : kReverbPresets)
        if (p.level == ReverbLevel) chosen = p.id;
    CheckRadioButton(dialog, IDC_REVERB_DEAD, IDC_REVERB_CUSTOM, chosen);
    if (chosen == IDC_REVERB_CUSTOM) {
        EnableWindow(edit, TRUE);
        SetFocus(edit);
        // Selects the whole percentage, so that typing replaces it.
        SendMessageW(edit, EM_SETSEL, 0, -1);
    } else {
        SetFocus(GetDlgItem(dialog, chosen));
    }
    CheckDlgButton(dialog, IDC_REVERB_USE, UseReverb ? BST_CHECKED : BST_UNCHECKED);
}

void ConfirmReverb(HWND dialog) {
    // Stored before the level is looked at, so it is kept even when the function returns early.
    UseReverb = IsDlgButtonChecked(dialog, IDC_REVERB_USE) == BST_CHECKED;
    for (const ReverbPreset& p : kReverbPresets)
        if (IsDlgButtonChecked(dialog, p.id) == BST_CHECKED) {
            // A preset leaves ReverbPercentText alone, so the last custom percentage is still in
            // the box next time.
            ReverbLevel = p.level;
            return;
        }
    if (IsDlgButtonChecked(dialog, IDC_REVERB_CUSTOM) != BST_CHECKED) return;
    wchar_t text[kReverbPercentChars] = L"";
    UniGetDlgItemText(dialog, IDC_REVERB_PERCENT, text, kReverbPercentChars);
    // Text that doesn't start with a number, or an empty box, gives 0. Seven characters at most
    // keep the multiplication below well inside a long long.
    long long percent = wcstoll(text, nullptr, 10);
    // Clamped before the cast to int: 100 gives 127, 250 also gives 127, and a negative entry
    // gives 0.
    ReverbLevel = int(std::clamp<long long>(percent * kReverbMax / 100, 0, kReverbMax));
    // The text is worked back from the stored level, and both divisions round down: 50 becomes
    // level 63, which is shown as 49.
    swprintf(ReverbPercentText, 256, L"%d", ReverbLevel * 100 / kReverbMax);
}

// The About box's texts: centred on x = 243 at these baselines.
const int kAboutCentreX = 243;
// One baseline for each entry of the lines array in PaintAbout; the two must stay the same length
// and in the same order.
const int kAboutBaselines[] = {237, 253, 270, 282, 294, 306};
const int kAboutLargeLines = 2;                            // the version and copyright in the larger size
const int kAboutLargeTenths = 90, kAboutSmallTenths = 70;  // tenths of a point
const COLORREF kAboutTextColour = RGB(0, 0, 0);

// The caller owns the font and must delete it. 720 is 72 points an inch times ten, so 90 tenths
// give 11 pixels and 70 tenths give 9, as MulDiv rounds to the nearest. The negative height asks
// for character height without the internal leading.
HFONT AboutFont(int tenthsOfPoint) {
    // Point sizes drawn at 90 pixels an inch, as the program's other text.
    int pixels = MulDiv(tenthsOfPoint, 90, 720);
    return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

void PaintAbout(HWND dialog) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    GdiMutexLock lock;
    HPALETTE oldPalette = nullptr;
    // The palette has to be selected and realized before the picture is drawn, or a palette
    // display would map its colours wrongly.
    if (ProgramPalette) {
        oldPalette = SelectPalette(dc, ProgramPalette, FALSE);
        RealizePalette(dc);
    }
    HBITMAP picture = HBITMAP(LoadImageW(AppInstance, MAKEINTRESOURCEW(IDB_ABOUT), IMAGE_BITMAP, 0, 0, 0));
    // Without the picture the texts are still drawn.
    if (picture) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, picture);
        BitBlt(dc, 0, 0, kAboutWidth, kAboutHeight, memory, 0, 0, SRCCOPY);
        // The bitmap must be out of the memory context before it can be deleted.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(picture);
    }
    HFONT large = AboutFont(kAboutLargeTenths), small = AboutFont(kAboutSmallTenths);
    HGDIOBJ oldFont = SelectObject(dc, large);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kAboutTextColour);
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    const UINT lines[] = {IDS_ABOUT_VERSION,          IDS_ABOUT_COPYRIGHT,        IDS_ABOUT_CREDIT_FIRST,
                          IDS_ABOUT_CREDIT_FIRST + 1, IDS_ABOUT_CREDIT_FIRST + 2, IDS_ABOUT_CREDIT_LAST};
    for (int i = 0; i < 6; i++) {
        // The first two lines use the large font; from index 2 on, the small one.
        if (i == kAboutLargeLines) SelectObject(dc, small);
        std::wstring text = ResourceString(lines[i]);
        TextOutW(dc, kAboutCentreX, kAboutBaselines[i], text.c_str(), int(text.size()));
    }
    // Puts the original font back first, because a font still selected into a context must not be
    // deleted.
    SelectObject(dc, oldFont);
    DeleteObject(large);
    DeleteObject(small);
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    EndPaint(dialog, &ps);
}

}  // namespace

// Answers 1 for go on and 0 for stop. A dialog the user has switched off counts as go on, so
// callers need no test of the setting themselves.
INT_PTR RunAdviceDialog(int dialogId) {
    const Advice* advice = FindAdvice(dialogId);
    if (!advice || !(GlobalSettings.*advice->show)) return 1;
    // Set before the window opens, because the procedure needs the row from WM_INITDIALOG on. The
    // previous row is put back afterwards, so a dialog opened from inside another doesn't lose the
    // outer one's row.
    const Advice* outer = gOpenAdvice;
    gOpenAdvice = advice;
    INT_PTR result = UniDialogBoxParam(MAKEINTRESOURCEW(dialogId), MainFrameWindow, AdviceDlgProc);
    gOpenAdvice = outer;
    return result;
}

INT_PTR CALLBACK AdviceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    const Advice* advice = gOpenAdvice;
    if (!advice) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        CentreOnMainWindow(dialog);
        // Starts checked, since RunAdviceDialog opens the window only while the setting is on.
        CheckDlgButton(dialog, advice->showBox, BST_CHECKED);
        if (advice->dialog == IDD_RHYTHM_WARNING)
            UniSetDlgItemText(dialog, IDC_RHYTHM_PAGES, RhythmWarningPages.c_str());
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id == advice->showBox) {
            // Written at the click, so the choice holds whichever way the dialog is then closed.
            GlobalSettings.*advice->show = IsDlgButtonChecked(dialog, advice->showBox) == BST_CHECKED;
            return TRUE;
        }
        // IDOK is what Enter sends when there is no default button, so it acts as the go-on
        // button, including opening the tips where the row asks for that.
        if (id == advice->goOn || id == IDOK) {
            if (advice->opensTips) OpenHelpFile(L"ScanTips.htm");
            EndDialog(dialog, 1);
            return TRUE;
        }
        // With no stop button, IDCANCEL is left unhandled and Escape doesn't end the dialog.
        if (advice->stop && (id == advice->stop || id == IDCANCEL)) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        break;
    }
    case WM_CLOSE: EndDialog(dialog, advice->closeResult); return TRUE;
    }
    return FALSE;
}

namespace {

// The pages are stored first because the dialog copies them into its text while it opens. With the
// warning switched off this returns true without asking.
bool AskToWriteDespiteBadTiming(const wchar_t* pages) {
    RhythmWarningPages = pages;
    return RunAdviceDialog(IDD_RHYTHM_WARNING) == 1;
}

// Before a score or MIDI file is written: true to write it.
bool ConfirmBarTimings() { return CheckBarTimings(false, nullptr, nullptr, nullptr, -1, nullptr, nullptr); }

}  // namespace

void InstallBarTimingCheck() {
    BarTimingHooks timing;
    // The settings are read at each call, so a change takes effect without installing the hooks
    // again.
    timing.showBadTiming = [] { return GlobalSettings.showBadTiming; };
    timing.showWarningDialog = [] { return GlobalSettings.showBtWarning; };
    timing.askToContinue = AskToWriteDespiteBadTiming;
    SetBarTimingHooks(timing);
    // Fetched, changed and set back, so that score file hooks installed elsewhere survive; the
    // MIDI hooks below are handled the same way.
    ScoreFileHooks scoreFile = GetScoreFileHooks();
    scoreFile.checkBarTimings = ConfirmBarTimings;
    scoreFile.guitarProgramVersion = GuitarProgramVersion;
    SetScoreFileHooks(scoreFile);
    MidiWriterHooks midi = GetMidiWriterHooks();
    midi.confirmBarTiming = ConfirmBarTimings;
    // A MIDI file written names the score in the window titles.
    midi.afterSave = [](const wchar_t* path) { SetScoreWindowTitles(path); };
    SetMidiWriterHooks(midi);
}

INT_PTR CALLBACK ScanAnotherDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        CentreOnMainWindow(dialog);
        // Counts the page just done, then names the one after it: a counter of 0 becomes 1 and the
        // text says 2.
        ScannedPageCounter++;
        wchar_t text[64];
        // The resource text serves as the format, so it must hold one integer placeholder and fit
        // in 64 characters once filled in.
        swprintf(text, 64, ResourceString(IDS_SCAN_NEXT_PAGE).c_str(), ScannedPageCounter + 1);
        UniSetDlgItemText(dialog, IDC_SCAN_ANOTHER, text);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDC_SCAN_ANOTHER: EndDialog(dialog, 1); return TRUE;
        case IDC_SCAN_FINISH:
            // Each way out ends with 1, so -1 in the counter is the only sign that the user chose
            // to finish.
            ScannedPageCounter = -1;
            EndDialog(dialog, 1);
            return TRUE;
        }
        break;
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    }
    return FALSE;
}

INT_PTR RunScanAnotherDialog() {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_SCAN_ANOTHER), MainFrameWindow, ScanAnotherDlgProc);
}

INT_PTR CALLBACK ReverbDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    // FALSE tells Windows to keep the focus that InitReverb has set.
    case WM_INITDIALOG: InitReverb(dialog); return FALSE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        // Relies on the radio buttons having consecutive ids from Dead to Custom, as
        // CheckRadioButton does too.
        if (id >= IDC_REVERB_DEAD && id <= IDC_REVERB_CUSTOM) {
            FollowReverbChoice(dialog);
            return TRUE;
        }
        if (id == IDOK || id == IDC_REVERB_OK) {
            ConfirmReverb(dialog);
            EndDialog(dialog, 1);
            return TRUE;
        }
        // Leaves without ConfirmReverb, so the globals keep their values. The result is 1 here as
        // well, but RunReverbDialog ignores it.
        if (id == IDCANCEL || id == IDC_REVERB_CANCEL) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        break;
    }
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    }
    return FALSE;
}

void RunReverbDialog() { UniDialogBoxParam(MAKEINTRESOURCEW(IDD_REVERB), MainFrameWindow, ReverbDlgProc); }

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        // The client area takes the picture's size.
        RECT frame = {0, 0, kAboutWidth, kAboutHeight};
        // Grows the rectangle by the borders and caption; left and top can turn negative, hence
        // the subtractions for width and height below.
        AdjustWindowRectEx(&frame, DWORD(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongW(dialog, GWL_EXSTYLE)));
        SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Must follow the resizing, so that the final size is what gets centred.
        CentreOnMainWindow(dialog);
        SetFocus(dialog);
        return FALSE;
    }
    case WM_PAINT: PaintAbout(dialog); return TRUE;
    case WM_ERASEBKGND: return TRUE;  // the picture covers the whole box
    case WM_LBUTTONDOWN:
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    }
    return FALSE;
}

void RunAboutDialog() { UniDialogBoxParam(MAKEINTRESOURCEW(IDD_ABOUT), MainFrameWindow, AboutDlgProc); }
