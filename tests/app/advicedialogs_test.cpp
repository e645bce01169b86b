// The advice dialogs, the next-page question, Reverb and the About box,
// opened for real and driven as a user would.
#include "app/advicedialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/globalsettings.h"
#include "app/stubs/scanning.h"
#include "scan/scanflow.h"
#include "apptesting.h"
#include "dialogdriver.h"
#include "resources/resourceids.h"
#include "foundation/messages.h"

namespace {

using namespace apptesting;
using namespace dialogdriver;

// The settings group the fixture deletes around each test and ReadStored looks in for the saved
// value.
const wchar_t* const kGlobal = L"Global settings";

// Deletes the stored group and resets GlobalSettings both before and after a test, so neither a
// saved value nor one left in memory reaches the next test, even when an earlier run was broken
// off before its TearDown.
class AdviceDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // GetModuleHandleW(nullptr) is the module of the running executable, so resources looked
        // up through AppInstance come from the test program itself.
        AppInstance = GetModuleHandleW(nullptr);
        DeleteGroup(kGlobal);
        GlobalSettings = {};
    }
    void TearDown() override {
        DeleteGroup(kGlobal);
        GlobalSettings = {};
    }
    // While this lives, a message box is noted in gBoxes and answered with IDOK instead of waiting
    // for a user. As a member it is built before SetUp and destroyed after TearDown, when the
    // previous handler returns.
    BoxRecorder boxes_;
};

// Runs each case twice: first with its setting on, where the way of closing decides between 1 (go
// on) and 0, then with the setting off, where the answer must be 1 without a dialog.
TEST_F(AdviceDialogs, ButtonsEscAndCloseBoxAnswerAsTheirDialogSays) {
    struct Case {
        const char* name;
        int dialog;
        // A pointer to member, so that one loop can set and read a different setting for each
        // dialog.
        bool GlobalSettingsRecord::*show;
        int showBox;
        int action;  // a button, IDOK, IDCANCEL, or 0 for the close box
        INT_PTR result;
    };
    const Case cases[] = {
        {"320 OK",         IDD_BPP_ADVICE,      &GlobalSettingsRecord::showBppWarning,           IDC_BPP_SHOW_NEXT_TIME,    IDC_BPP_OK,
         1                                                                                                                                     },
        {"320 close box",  IDD_BPP_ADVICE,      &GlobalSettingsRecord::showBppWarning,           IDC_BPP_SHOW_NEXT_TIME,    0,
         1                                                                                                                                     },
        {"341 Enter",      IDD_COLOUR_WARNING,  &GlobalSettingsRecord::showWin2000ColourWarning,
         IDC_COLOUR_SHOW_NEXT_TIME,                                                                                         IDOK,             1},
        {"341 close box",  IDD_COLOUR_WARNING,  &GlobalSettingsRecord::showWin2000ColourWarning,
         IDC_COLOUR_SHOW_NEXT_TIME,                                                                                         0,                1},
        {"1139 Close",     IDD_STAVES_ADVICE,   &GlobalSettingsRecord::showBadStavesWarning,
         IDC_STAVES_SHOW_NEXT_TIME,                                                                                         IDC_STAVES_CLOSE, 0},
        {"1139 close box", IDD_STAVES_ADVICE,   &GlobalSettingsRecord::showBadStavesWarning,
         IDC_STAVES_SHOW_NEXT_TIME,                                                                                         0,                0},
        {"1140 Esc",       IDD_ACCURACY_ADVICE, &GlobalSettingsRecord::showAccuracyWarning,
         IDC_ACCURACY_SHOW_NEXT_TIME,                                                                                       IDCANCEL,         0},
        {"345 Yes",        IDD_RHYTHM_WARNING,  &GlobalSettingsRecord::showBtWarning,            IDC_RHYTHM_SHOW_NEXT_TIME,
         IDC_RHYTHM_YES,                                                                                                                      1},
        {"345 Enter",      IDD_RHYTHM_WARNING,  &GlobalSettingsRecord::showBtWarning,            IDC_RHYTHM_SHOW_NEXT_TIME,
         IDOK,                                                                                                                                1},
        {"345 No",         IDD_RHYTHM_WARNING,  &GlobalSettingsRecord::showBtWarning,            IDC_RHYTHM_SHOW_NEXT_TIME,
         IDC_RHYTHM_NO,                                                                                                                       0},
        {"345 close box",  IDD_RHYTHM_WARNING,  &GlobalSettingsRecord::showBtWarning,            IDC_RHYTHM_SHOW_NEXT_TIME,
         0,                                                                                                                                   0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round: the end of the round before switched its setting off, and
        // neighbouring cases share one. Without this, "320 close box" would find its dialog
        // suppressed after "320 OK".
        GlobalSettings.*c.show = true;
        RhythmWarningPages = L"2, 5";
        bool boxTicked = false;
        std::wstring pages;
        INT_PTR result = RunDialog([&] { return RunAdviceDialog(c.dialog); },
                                   [&](HWND dialog) {
                                       // The tick and the page list are read before the action,
                                       // because the controls are gone once the dialog has closed.
                                       boxTicked = Checked(dialog, c.showBox);
                                       pages = ItemText(dialog, IDC_RHYTHM_PAGES);
                                       // 0 cannot be a button here, so it marks the close box.
                                       // IDOK and IDCANCEL go in as commands, standing for Enter
                                       // and Esc; other ids are clicked as buttons.
                                       if (c.action == 0)
                                           Close(dialog);
                                       else if (c.action == IDOK || c.action == IDCANCEL)
                                           Command(dialog, c.action);
                                       else
                                           Click(dialog, c.action);
                                   });
        EXPECT_EQ(c.result, result);
        EXPECT_TRUE(boxTicked);
        EXPECT_TRUE(GlobalSettings.*c.show) << "the setting stays on while the box stays ticked";
        // The page list was read from whichever dialog was open, but it has a meaning only in the
        // rhythm warning, which must show RhythmWarningPages unchanged.
        if (c.dialog == IDD_RHYTHM_WARNING) {
            EXPECT_EQ(L"2, 5", pages);
        }
        GlobalSettings.*c.show = false;
        // Called without a driver, so nothing here would close a dialog that did appear. The
        // answer is 1 even for dialogs whose close box gives 0, such as 1139: a suppressed warning
        // must not stop the work.
        EXPECT_EQ(1, RunAdviceDialog(c.dialog)) << "a dialog switched off answers go on without showing";
    }
}

TEST_F(AdviceDialogs, UncheckedAccuracyAdviceStaysOffAfterARestart) {
    // The group was deleted in SetUp, so this load finds nothing stored; the assertion after it
    // makes sure the advice starts switched on.
    LoadGlobalSettings();
    ASSERT_TRUE(GlobalSettings.showAccuracyWarning);
    INT_PTR result = RunDialog([] { return RunAdviceDialog(IDD_ACCURACY_ADVICE); },
                               [](HWND dialog) {
                                   // One click removes the tick. Closing by the close box still
                                   // has to keep that choice, although the answer is 0.
                                   Click(dialog, IDC_ACCURACY_SHOW_NEXT_TIME);
                                   Close(dialog);
                               });
    EXPECT_EQ(0, result);
    EXPECT_FALSE(GlobalSettings.showAccuracyWarning);
    ASSERT_TRUE(SaveGlobalSettings());
    // Plays the restart: with the record in memory reset, the value checked after the load has to
    // come from the registry.
    GlobalSettings = {};
    LoadGlobalSettings();
    // The setting is stored as a word, not a number: Text() gives an empty string for a value that
    // is not REG_SZ, so a DWORD would fail here too.
    EXPECT_EQ(L"False", ReadStored(kGlobal, L"Show AccuracyWarning dialog").Text());
    EXPECT_FALSE(GlobalSettings.showAccuracyWarning);
    EXPECT_EQ(1, RunAdviceDialog(IDD_ACCURACY_ADVICE));

    // Unticked and ticked again before closing keeps the advice on.
    GlobalSettings.showBtWarning = true;
    RunDialog([] { return RunAdviceDialog(IDD_RHYTHM_WARNING); },
              [](HWND dialog) {
                  Click(dialog, IDC_RHYTHM_SHOW_NEXT_TIME);
                  Click(dialog, IDC_RHYTHM_SHOW_NEXT_TIME);
                  Click(dialog, IDC_RHYTHM_NO);
              });
    EXPECT_TRUE(GlobalSettings.showBtWarning);
}

// Both buttons answer 1, so a caller learns from ScannedPageCounter which one was pressed: Scan
// adds one to it, Finish sets it to -1.
TEST_F(AdviceDialogs, NextPageQuestionCountsThePagesAndFinishStopsTheRun) {
    ScannedPageCounter = 0;
    std::wstring label;
    EXPECT_EQ(1, RunDialog([] { return RunScanAnotherDialog(); },
                           [&](HWND dialog) {
                               label = ItemText(dialog, IDC_SCAN_ANOTHER);
                               Click(dialog, IDC_SCAN_ANOTHER);
                           }));
    // The label names the page to come, the counter plus 2: 0 gives page 2 here, and after one
    // Scan the counter of 1 gives page 3.
    EXPECT_EQ(L"&Scan  (page 2)", label);
    EXPECT_EQ(1, ScannedPageCounter);
    EXPECT_EQ(1, RunDialog([] { return RunScanAnotherDialog(); },
                           [&](HWND dialog) {
                               label = ItemText(dialog, IDC_SCAN_ANOTHER);
                               Click(dialog, IDC_SCAN_FINISH);
                           }));
    EXPECT_EQ(L"&Scan  (page 3)", label);
    EXPECT_EQ(-1, ScannedPageCounter);
    // Finish left -1 behind, and the fixture does not reset this counter.
    ScannedPageCounter = 0;
}

// Puts the reverb globals into a known state: level 60, which the dialog shows as the concert hall
// preset, reverb in use and no custom percentage.
class ReverbDialog : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        ReverbLevel = 60;
        UseReverb = true;
        ReverbPercentText[0] = 0;
    }
    // The starting values also serve as the state to leave behind, so the tests' changes do not
    // outlast them.
    void TearDown() override { SetUp(); }
};

// The percentage field is enabled and filled only in the custom case; the presets leave it
// disabled and empty. Cancel must leave the level as it was.
TEST_F(ReverbDialog, OpensOnThePresetOrTheCustomPercentage) {
    struct Case {
        const char* name;
        int level;
        const wchar_t* percentText;
        int checked;
        bool editEnabled;
    };
    const Case cases[] = {
        {"church",       81, L"",   IDC_REVERB_CHURCH,       false},
        {"dead",         0,  L"",   IDC_REVERB_DEAD,         false},
        {"concert hall", 60, L"",   IDC_REVERB_CONCERT_HALL, false},
        {"custom 40 %",  50, L"39", IDC_REVERB_CUSTOM,       true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReverbLevel = c.level;
        wcscpy_s(ReverbPercentText, c.percentText);
        int checked = 0;
        bool enabled = false;
        std::wstring shown;
        // The comma expression gives RunDialog an INT_PTR to return; the 1 carries no meaning and
        // is not checked.
        RunDialog([] { return INT_PTR((RunReverbDialog(), 1)); },
                  [&](HWND dialog) {
                      // Relies on the radio buttons' resource ids running without a gap from
                      // IDC_REVERB_DEAD to IDC_REVERB_CUSTOM. If none is ticked, checked stays 0
                      // and the comparison fails.
                      for (int id = IDC_REVERB_DEAD; id <= IDC_REVERB_CUSTOM; id++)
                          if (Checked(dialog, id)) checked = id;
                      enabled = Enabled(dialog, IDC_REVERB_PERCENT);
                      shown = ItemText(dialog, IDC_REVERB_PERCENT);
                      Click(dialog, IDC_REVERB_CANCEL);
                  });
        EXPECT_EQ(c.checked, checked);
        EXPECT_EQ(c.editEnabled, enabled);
        EXPECT_EQ(c.percentText, shown);
        EXPECT_EQ(c.level, ReverbLevel);
    }
}

// A percentage becomes a level of 0..127, rounded down, and the text kept matches that level
// rather than the typing: 40 gives 40 * 127 / 100 = 50.8, so 50, and 50 * 100 / 127 = 39.4, so
// "39". Entries above 100 end as 127 and "100".
TEST_F(ReverbDialog, CustomPercentagesAreScaledAndClamped) {
    struct Case {
        const wchar_t* typed;
        int level;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"40",      50,  L"39" },
        {L"150",     127, L"100"},
        {L"100",     127, L"100"},
        {L"0",       0,   L"0"  },
        {L"9999999", 127, L"100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.typed)));
        RunDialog([] { return INT_PTR((RunReverbDialog(), 1)); },
                  [&](HWND dialog) {
                      // Custom comes first because the percentage field is disabled while a preset
                      // is chosen.
                      Click(dialog, IDC_REVERB_CUSTOM);
                      EXPECT_TRUE(Enabled(dialog, IDC_REVERB_PERCENT));
                      SetText(dialog, IDC_REVERB_PERCENT, c.typed);
                      Click(dialog, IDC_REVERB_USE);
                      Click(dialog, IDC_REVERB_OK);
                  });
        EXPECT_EQ(c.level, ReverbLevel);
        EXPECT_STREQ(c.text, ReverbPercentText);
        EXPECT_FALSE(UseReverb);
        // The click on the Use box toggles it, so it has to start ticked again for the next case
        // to end with UseReverb false.
        UseReverb = true;
    }
    RunDialog([] { return INT_PTR((RunReverbDialog(), 1)); },
              [](HWND dialog) {
                  // Choosing a preset disables the percentage field again. The preset and the
                  // toggled Use box are then abandoned by closing.
                  Click(dialog, IDC_REVERB_CATHEDRAL);
                  EXPECT_FALSE(Enabled(dialog, IDC_REVERB_PERCENT));
                  Click(dialog, IDC_REVERB_USE);
                  Close(dialog);
              });
    // 127 is the level the last case of the loop left.
    EXPECT_EQ(127, ReverbLevel) << "closing changes nothing";
    EXPECT_TRUE(UseReverb);
}

// The About box as drawn on the screen: the picture fills it from (0, 0);
// the texts lie below its upper part.
TEST(AboutBox, ShowsItsPictureAtTheOriginAndClosesOnAClick) {
    AppInstance = GetModuleHandleW(nullptr);
    const int kCompareRows = 220;  // above the first text line
    // LR_CREATEDIBSECTION keeps the picture's own colours instead of converting them to the
    // display's format while loading.
    HBITMAP picture = HBITMAP(
        LoadImageW(AppInstance, MAKEINTRESOURCEW(IDB_ABOUT), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(nullptr, picture);
    BITMAPINFO info = {};
    // The negative height asks for rows from the top down, so pixel (x, y) is at y * kAboutWidth +
    // x. At 32 bits a pixel, rows need no padding and each pixel fills one uint32_t.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kAboutWidth, -kAboutHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> expected(size_t(kAboutWidth) * kAboutHeight), seen(expected.size());
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, picture, 0, kAboutHeight, expected.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(picture);

    RECT client = {};
    RunDialog([] { return INT_PTR((RunAboutDialog(), 1)); },
              [&](HWND dialog) {
                  Sleep(300);  // let it paint
                  GetClientRect(dialog, &client);
                  HDC dc = GetDC(dialog);
                  HDC memory = CreateCompatibleDC(dc);
                  // Made from the window's DC, not from the memory DC: a new memory DC holds a
                  // monochrome bitmap, and a copy compatible with that would lose the colours.
                  HBITMAP copy = CreateCompatibleBitmap(dc, kAboutWidth, kAboutHeight);
                  HGDIOBJ old = SelectObject(memory, copy);
                  BitBlt(memory, 0, 0, kAboutWidth, kAboutHeight, dc, 0, 0, SRCCOPY);
                  // GetDIBits requires that the bitmap is not selected into a DC, so the old one
                  // goes back first.
                  SelectObject(memory, old);
                  GetDIBits(memory, copy, 0, kAboutHeight, seen.data(), &info, DIB_RGB_COLORS);
                  DeleteObject(copy);
                  DeleteDC(memory);
                  ReleaseDC(dialog, dc);
                  // Posted rather than sent, so the click reaches the dialog through its message
                  // loop, as a real one does.
                  PostMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
                  // The second StillOpen is asked only when the first says the box is open; the
                  // check fails only if both do.
                  EXPECT_FALSE(StillOpen(dialog) && StillOpen(dialog)) << "a click closes the box";
              });
    EXPECT_EQ(kAboutWidth, client.right);
    EXPECT_EQ(kAboutHeight, client.bottom);
    int differing = 0;
    for (int y = 0; y < kCompareRows; y++)
        for (int x = 0; x < kAboutWidth; x++) {
            size_t i = size_t(y) * kAboutWidth + x;
            // The top byte of a 32-bit BI_RGB pixel carries no colour, so it is masked out of the
            // comparison.
            if ((expected[i] & 0xFFFFFF) != (seen[i] & 0xFFFFFF)) differing++;
        }
    EXPECT_EQ(0, differing) << "pixels unlike the picture in its upper part";
    // The text lines change the lower part.
    int changedBelow = 0;
    for (int y = 225; y < 310; y++)
        for (int x = 0; x < kAboutWidth; x++) {
            size_t i = size_t(y) * kAboutWidth + x;
            if ((expected[i] & 0xFFFFFF) != (seen[i] & 0xFFFFFF)) changedBelow++;
        }
    // A lower bound instead of an exact count, as the pixels the text touches depend on the font
    // and its smoothing.
    EXPECT_GT(changedBelow, 500);
}

}  // namespace
