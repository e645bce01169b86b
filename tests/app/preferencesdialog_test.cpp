/*
 * Clicks through the preferences dialog from scripts and checks the settings record, the registry
 * and the calls that replaced hooks recorded. The fixture empties the settings group and puts
 * fakes in place of page layout, keypad, shell launch and MIDI output; these are globals, so
 * TearDown puts defaults back. RunPreferences opens the dialog, hands it to a script and expects
 * the script to close it with OK or Cancel. Scanner tests add fake WIA and TWAIN sources, and
 * language tests build a temporary program folder. The text recognition dialog is tested both from
 * its button and as a window created on its own.
 */
#include "app/preferencesdialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/generalsettings.h"
#include "app/preferencebinding.h"
#include "app/stubs/commands.h"
#include "app/stubs/midi.h"
#include "app/stubs/scanning.h"
#include "foundation/folders.h"
#include "scan/fakesource.h"
#include "scan/fakewia.h"
#include "scan/scanlog.h"
#include "scan/twainsession.h"
#include "scan/wiascan.h"
#include "app/textrecognitiondialog.h"
#include "text/textpass.h"
#include "apptesting.h"
#include "dialogdriver.h"
#include "midi/midiplayer.h"
#include "midi/midirecorder.h"
#include "midi/playbackstate.h"
#include "resources/resourceids.h"
#include "score/streams.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"

// The preferences dialog and the text recognition preferences, opened for
// real; what they store is read back from the test prefix's registry.
namespace preferencesdialog_test {

using namespace dialogdriver;

const wchar_t kGeneral[] = L"General settings";
// These index PreferencePageWindows and are also the tab positions in the full dialog, so a
// reordered page needs both to move together.
const int kScanning = 0, kReading = 1, kEditing = 2, kAdvanced = 3;

// Globals, because the hooks are functions without captures and cannot reach the fixture. SetUp
// clears both lists.
std::vector<std::string> gCalls;
std::vector<std::wstring> gLaunched;

HINSTANCE RecordLaunch(const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                       const wchar_t*) {
    // Joins the call as operation, file and parameters with bars between, a null parameter list
    // becoming empty text. The value returned is above 32, which is how ShellExecute reports
    // success.
    gLaunched.push_back(std::wstring(operation) + L"|" + file + L"|" + (parameters ? parameters : L""));
    return HINSTANCE(42);
}

HWND Page(int index) { return PreferencePageWindows[index]; }

// The visible dialog of the thread with this caption.
HWND FindDialogTitled(DWORD thread, const wchar_t* caption) {
    // The dialog is opened by another message and may not be there yet, so this looks up to 300
    // times, 10 ms apart, which is about three seconds, and then gives null.
    for (int i = 0; i < 300; i++) {
        struct Search {
            const wchar_t* caption;
            HWND found;
        } search = {caption, nullptr};
        EnumThreadWindows(
            thread,
            [](HWND window, LPARAM lParam) -> BOOL {
                // Enumeration goes on while the callback returns TRUE, so a hidden window or
                // another caption is passed over, and the first match ends it with FALSE.
                auto* s = reinterpret_cast<Search*>(lParam);
                if (!IsWindowVisible(window) || Text(window) != s->caption) return TRUE;
                s->found = window;
                return FALSE;
            },
            LPARAM(&search));
        if (search.found) return search.found;
        Sleep(10);
    }
    return nullptr;
}

class PreferencesDialog : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        // The stored group goes first, so that the load finds nothing left by an earlier run and
        // each test begins with the defaults.
        apptesting::DeleteGroup(kGeneral);
        LoadGeneralSettings();
        gCalls.clear();
        gLaunched.clear();
        CommandCalls.clear();
        // Each hook adds a word to gCalls instead of touching a score or a keypad, so a test can
        // compare which ones ran, how often and in what order.
        PreferenceBindingHooks hooks;
        hooks.realignScorePage = [] { gCalls.push_back("realign"); };
        hooks.saveWorkingPageData = [] { gCalls.push_back("save page"); };
        hooks.selectKeypadLayout = [](int layout) { gCalls.push_back("keypad " + std::to_string(layout)); };
        SetPreferenceBindingHooks(hooks);
        SetPreferencesDialogHooks({RecordLaunch});
        // Two ports and the maker's hidden one, which is never listed.
        midiOutput_.SetDevices({
            {L"Synth A",          1, 1},
            {kHiddenMidiPortName, 1, 2},
            {L"Synth B",          1, 3}
        });
        // The fake system and the pointer to the chosen device are in place before InitMidiOutput,
        // so that the output starts on these ports and not on the machine's.
        SetMidiOutputSystem(&midiOutput_);
        SetMidiPortConfiguredIndex(&GeneralSettings.midiPlaybackDevice);
        InitMidiOutput(false);
        // Without pages a change of the margins has no score to realign; the margin test sets its
        // own count.
        ScorePages.pageCount = 0;
    }
    void TearDown() override {
        SetPreferenceBindingHooks(DefaultPreferenceBindingHooks());
        SetPreferencesDialogHooks({UniShellExecute});
        // The output is released while the fake is still installed. The fake is a member of the
        // fixture, so the global pointer to it must be cleared before the fixture is destroyed.
        ReleaseDirectMusic();
        SetMidiOutputSystem(nullptr);
        SetMidiPortConfiguredIndex(nullptr);
        MidiPortTable.count = 0;
        PlaybackState = PlaybackStateRecord();
        ScorePages = {};
        MdiClientWindow = ScannedChildWindow = OutputChildWindow = HandwritingChildWindow = nullptr;
        apptesting::DeleteGroup(kGeneral);
    }
    // Opens "Preferences..." and runs the script against the open dialog.
    void RunPreferences(const std::function<void(HWND)>& script) {
        // The script has to end by clicking OK or Cancel, since the checks below are made on a
        // closed dialog: the window handle is cleared and the mode is back to the full dialog
        // either way.
        RunDialog(
            [] {
                OpenPreferencesDialog(nullptr);
                return INT_PTR(1);
            },
            script);
        EXPECT_EQ(nullptr, PreferencesWindow);
        EXPECT_EQ(kPreferencesFull, PreferencesMode);
    }
    void ConfirmOnce() {
        RunPreferences([](HWND dialog) { Click(dialog, IDC_PREFS_OK); });
    }
    RecordingMidiOutput midiOutput_;
};

TEST(PreferencePagePlacement, FollowsTheScreensDpi) {
    struct Case {
        int dpi;
        RECT expected;
    };
    // The size comes from a tab area of 400 by 300. The width is 400 less 6, or 394, at each of
    // these resolutions, while the height loses 26 at 96 dpi and 27 at the two higher ones.
    const Case cases[] = {
        {96,  {17, 37, 17 + 394, 37 + 274}},
        {120, {21, 43, 21 + 394, 43 + 273}},
        {144, {25, 52, 25 + 394, 52 + 273}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        const RECT at = PreferencePagePlacement(c.dpi, 400, 300);
        EXPECT_EQ(c.expected.left, at.left);
        EXPECT_EQ(c.expected.top, at.top);
        EXPECT_EQ(c.expected.right, at.right);
        EXPECT_EQ(c.expected.bottom, at.bottom);
    }
}

TEST(SystemPlaybackCommand, StartsRundllFromTheSystemFolder) {
    // The two folders differ in their trailing backslash: one is added to the first and none is
    // doubled in the second. The flag picks the parameters, true giving the shell32 form.
    const SystemPlaybackCommand nt6 = MakeSystemPlaybackCommand(L"C:\\windows\\system32", true);
    EXPECT_EQ(L"C:\\windows\\system32\\RunDLL32.exe", nt6.file);
    EXPECT_EQ(L"shell32.dll,Control_RunDLL MMSys.cpl,,0", nt6.parameters);
    const SystemPlaybackCommand older = MakeSystemPlaybackCommand(L"C:\\WINNT\\System32\\", false);
    EXPECT_EQ(L"C:\\WINNT\\System32\\RunDLL32.exe", older.file);
    EXPECT_EQ(L"MMSys.cpl,ShowAudioPropertySheet", older.parameters);
}

TEST_F(PreferencesDialog, AdvancedTextButtonNeedsTextAndPrintedMusic) {
    struct Case {
        bool readText, handwritten, enabled;
    };
    for (const Case& c : {
             Case{true,  false, true },
             Case{false, false, false},
             Case{true,  true,  false}
    }) {
        SCOPED_TRACE(testing::Message() << "text " << c.readText << ", handwritten " << c.handwritten);
        GeneralSettings.readText = c.readText;
        GeneralSettings.readHandwrittenMusic = c.handwritten;
        // Starts as the opposite of what is expected, so the case fails if the script never reads
        // the button.
        bool enabled = !c.enabled;
        RunPreferences([&](HWND dialog) {
            enabled = Enabled(Page(kReading), IDC_PREFS_ADVANCED_TEXT);
            Click(dialog, IDC_PREFS_CANCEL);
        });
        EXPECT_EQ(c.enabled, enabled);
    }
}

// Handwriting turns off all four controls, and a second click gives them back. Turning text off
// affects the advanced button but leaves small notes enabled, so the two rules are told apart.
TEST_F(PreferencesDialog, ReadingPageFollowsTextAndHandwritingClicks) {
    GeneralSettings.readText = true;
    GeneralSettings.readHandwrittenMusic = false;
    RunPreferences([](HWND dialog) {
        HWND reading = Page(kReading);
        Click(reading, IDC_PREFS_HANDWRITTEN);
        for (int item :
             {IDC_PREFS_SMALL_NOTES, IDC_PREFS_GUITAR_FRAMES, IDC_PREFS_TEXT, IDC_PREFS_ADVANCED_TEXT})
            EXPECT_FALSE(Enabled(reading, item)) << item;
        Click(reading, IDC_PREFS_HANDWRITTEN);
        EXPECT_TRUE(Enabled(reading, IDC_PREFS_ADVANCED_TEXT));
        Click(reading, IDC_PREFS_TEXT);
        EXPECT_FALSE(Enabled(reading, IDC_PREFS_ADVANCED_TEXT));
        EXPECT_TRUE(Enabled(reading, IDC_PREFS_SMALL_NOTES));
        Click(dialog, IDC_PREFS_CANCEL);
    });
}

// A stored 5 matches none of the three radio buttons. OK with none checked must leave the number
// alone instead of writing a default, and choosing the TWAIN dialog afterwards replaces it with 2.
TEST_F(PreferencesDialog, UnknownScanningInterfaceChecksNoRadioAndIsKept) {
    apptesting::StoreDword(kGeneral, L"Scanning interface", 5);
    LoadGeneralSettings();
    ASSERT_EQ(5, GeneralSettings.scanningInterface);
    RunPreferences([](HWND dialog) {
        for (int item : {IDC_PREFS_AUTOMATIC_SCANNING, IDC_PREFS_OWN_SCAN_DIALOG, IDC_PREFS_TWAIN_DIALOG})
            EXPECT_FALSE(Checked(Page(kScanning), item)) << item;
        Click(dialog, IDC_PREFS_OK);
    });
    EXPECT_EQ(5u, apptesting::ReadStored(kGeneral, L"Scanning interface").Dword());

    RunPreferences([](HWND dialog) {
        Click(Page(kScanning), IDC_PREFS_TWAIN_DIALOG);
        Click(dialog, IDC_PREFS_OK);
    });
    EXPECT_EQ(2u, apptesting::ReadStored(kGeneral, L"Scanning interface").Dword());
}

// The period must be a number of at least 1. Both 0 and -3 are too small and the word is no
// number, so each is stored as 5, while 12 goes through unchanged. Reading the registry checks
// that the corrected value is what gets written.
TEST_F(PreferencesDialog, AutoSavePeriodBelowOneOrNotANumberIsStoredAsFive) {
    struct Case {
        const wchar_t* typed;
        DWORD stored;
    };
    for (const Case& c : {
             Case{L"0",   5 },
             Case{L"ten", 5 },
             Case{L"-3",  5 },
             Case{L"12",  12}
    }) {
        SCOPED_TRACE(testing::Message() << c.typed);
        RunPreferences([&](HWND dialog) {
            SetText(Page(kAdvanced), IDC_PREFS_AUTO_SAVE, c.typed);
            Click(dialog, IDC_PREFS_OK);
        });
        EXPECT_EQ(c.stored, apptesting::ReadStored(kGeneral, L"Auto save period").Dword());
    }
}

TEST_F(PreferencesDialog, ConfirmingTwiceKeepsBoundSettingsAndTurnsUnboundOnesOff) {
    GeneralSettingsRecord& s = GeneralSettings;
    // The values are a mixture of off and on, so an OK that cleared or set everything alike would
    // fail.
    s.readSlurs = false;
    s.readArticulation = true;
    s.autoRotate = true;
    s.outputDragMode = 1;
    s.useOwnKeypad = true;
    s.autoSavePeriod = 7;
    // These four have no control on the pages, so OK turns them off, whereas the settings above
    // are read back from their controls.
    s.qhwNarrowStrokes = s.qhwBidirectionalBeams = s.readInOneVoiceOnly = s.quickPrefs = true;
    // The second round starts from what the first one stored, which shows that confirming again
    // without a change alters nothing more.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ConfirmOnce();
        EXPECT_FALSE(s.readSlurs);
        EXPECT_TRUE(s.readArticulation);
        EXPECT_TRUE(s.autoRotate);
        EXPECT_EQ(1, s.outputDragMode);
        EXPECT_TRUE(s.useOwnKeypad);
        EXPECT_EQ(7, s.autoSavePeriod);
        EXPECT_FALSE(s.qhwNarrowStrokes || s.qhwBidirectionalBeams || s.readInOneVoiceOnly || s.quickPrefs);
    }
    EXPECT_EQ(std::vector<std::string>{}, gCalls);  // no layout switch, no realignment
}

TEST_F(PreferencesDialog, ChangedKeypadLayoutSwitchesTheKeypad) {
    GeneralSettings.useOwnKeypad = true;
    RunPreferences([](HWND dialog) {
        Click(Page(kEditing), IDC_PREFS_OTHER_KEYPAD);
        Click(dialog, IDC_PREFS_OK);
    });
    EXPECT_FALSE(GeneralSettings.useOwnKeypad);
    // The hook gets 0 for the other layout and is called once. The test above shows that it is not
    // called when the choice stays the same.
    EXPECT_EQ(std::vector<std::string>{"keypad 0"}, gCalls);
}

TEST_F(PreferencesDialog, PageMarginsSwitchedOnRealignOnlyAScoreWithPages) {
    for (int pages : {0, 1}) {
        SCOPED_TRACE(pages);
        // The click toggles the box, and the round before has turned the margins on. Without this
        // reset the second round would switch them off.
        GeneralSettings.automaticPageMargins = false;
        WorkingAutomaticPageMargins = false;
        ScorePages.pageCount = pages;
        gCalls.clear();
        RunPreferences([](HWND dialog) {
            Click(Page(kEditing), IDC_PREFS_PAGE_MARGINS);
            Click(dialog, IDC_PREFS_OK);
        });
        EXPECT_TRUE(GeneralSettings.automaticPageMargins);
        EXPECT_TRUE(WorkingAutomaticPageMargins) << "the layout takes the new setting up";
        // With a page the score is realigned first and its working data saved after it. With none
        // both steps are left out, though the two flags still change.
        const std::vector<std::string> expected =
            pages ? std::vector<std::string>{"realign", "save page"} : std::vector<std::string>{};
        EXPECT_EQ(expected, gCalls);
    }
}

TEST_F(PreferencesDialog, ThreeStateBoxesAlternateBetweenCheckedAndUnchecked) {
    GeneralSettings.readSlurs = true;
    RunPreferences([](HWND dialog) {
        HWND reading = Page(kReading);
        // The box starts checked. A Windows automatic three-state box would go from checked to the
        // undetermined state, so the first expected value, unchecked, shows that this state is
        // skipped. Three clicks end on unchecked, which OK stores as off.
        const UINT expected[] = {BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED};
        for (UINT state : expected) {
            Click(reading, IDC_PREFS_SLURS);
            EXPECT_EQ(state, IsDlgButtonChecked(reading, IDC_PREFS_SLURS));
        }
        Click(dialog, IDC_PREFS_OK);
    });
    EXPECT_FALSE(GeneralSettings.readSlurs);
}

TEST_F(PreferencesDialog, ScannerSetupShowsTheScanningPageOnly) {
    // True at first, so the check at the end also fails if the second call is never reached.
    bool secondOpened = true;
    RunDialog([] { return INT_PTR(OpenScannerSetup()); },
              [&](HWND dialog) {
                  HWND tabs = GetDlgItem(dialog, IDC_PREFS_TABS);
                  EXPECT_EQ(1, int(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)));
                  EXPECT_EQ(kPreferencesScannerSetup, PreferencesMode);
                  EXPECT_TRUE(IsWindowVisible(Page(kScanning)));
                  // A tab change notice does not switch pages.
                  NMHDR notice = {tabs, IDC_PREFS_TABS, UINT(TCN_SELCHANGE)};
                  // TCM_SETCURSEL sends no TCN_SELCHANGE to the parent, so the notice has to be
                  // sent by hand. In this mode the single tab stands for the scanning page, and
                  // the reading page must remain hidden.
                  SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
                  PreferencesCurrentPage = kScanning;
                  SendMessageW(dialog, WM_NOTIFY, IDC_PREFS_TABS, LPARAM(&notice));
                  EXPECT_FALSE(IsWindowVisible(Page(kReading)));
                  // A second call while the dialog is open is refused and returns false, leaving
                  // the open dialog in place.
                  secondOpened = OpenScannerSetup();
                  Click(dialog, IDC_PREFS_CANCEL);
              });
    EXPECT_FALSE(secondOpened);
    EXPECT_EQ(kPreferencesFull, PreferencesMode);
}

TEST_F(PreferencesDialog, ScanningPageFollowsTheInterfaceAndQuickScan) {
    GeneralSettings.scanningInterface = 2;
    GeneralSettings.fasterAutomaticScan = false;
    RunPreferences([](HWND dialog) {
        HWND scanning = Page(kScanning);
        struct Step {
            int click;
            bool prompt, faster, fasterNote;
        };
        // The steps build on one another, and a click of 0 only checks the page as it was filled.
        // The prompt belongs to the two dialog interfaces, faster scanning to the automatic one,
        // and the note needs both the automatic interface and a ticked faster box.
        const Step steps[] = {
            {0,                            true,  false, false}, // as filled: TWAIN
            {IDC_PREFS_AUTOMATIC_SCANNING, false, true,  false},
            {IDC_PREFS_FASTER_SCAN,        false, true,  true },
            {IDC_PREFS_OWN_SCAN_DIALOG,    true,  false, false},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.click);
            if (step.click) Click(scanning, step.click);
            EXPECT_EQ(step.prompt, Enabled(scanning, IDC_PREFS_PROMPT_NEXT_PAGE));
            EXPECT_EQ(step.prompt, Enabled(scanning, IDC_PREFS_PROMPT_NOTE));
            EXPECT_EQ(step.faster, Enabled(scanning, IDC_PREFS_FASTER_SCAN));
            EXPECT_EQ(step.fasterNote, Enabled(scanning, IDC_PREFS_FASTER_NOTE));
        }
        Click(dialog, IDC_PREFS_OK);
    });
    // The last click chose the program's own dialog, stored as 1. The faster box is disabled by
    // then but still ticked, and its tick is stored all the same.
    EXPECT_EQ(1, GeneralSettings.scanningInterface);
    EXPECT_TRUE(GeneralSettings.fasterAutomaticScan);
}

TEST_F(PreferencesDialog, ScannerChoiceShowsWiaScannersOrTheTwainButton) {
    struct Case {
        const char* name;
        bool fakeScanners;  // else the system's WIA, which lists nothing under Wine
        int32_t scanningInterface;
        bool listShown;
        int entries;
    } cases[] = {
        {"the system's WIA",                 false, 1, false, 1},
        {"two WIA scanners",                 true,  1, true,  2},
        {"two WIA scanners, TWAIN's dialog", true,  2, false, 2},
    };
    // The list is shown only when there are scanners and the interface is not TWAIN's dialog;
    // otherwise the button takes its place. The list is filled even while hidden: two names in the
    // third case, and in the first a single row saying that there are none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fakeScanners) {
            fakewia::Install();
            fakewia::Wia().scanners = {fakewia::Flatbed(L"Flatbed One", L"{1}"),
                                       fakewia::Flatbed(L"Flatbed Two", L"{2}")};
        }
        GeneralSettings.scanningInterface = c.scanningInterface;
        RunPreferences([&c](HWND dialog) {
            HWND list = GetDlgItem(Page(kScanning), IDC_PREFS_SCANNER_LIST);
            HWND button = GetDlgItem(Page(kScanning), IDC_PREFS_SELECT_TWAIN);
            // The window functions return a BOOL in which any nonzero value means yes, so it is
            // turned into a bool before the comparison.
            EXPECT_EQ(c.listShown, IsWindowVisible(list) != FALSE);
            EXPECT_EQ(c.listShown, IsWindowEnabled(list) != FALSE);
            EXPECT_EQ(!c.listShown, IsWindowVisible(button) != FALSE);
            EXPECT_EQ(!c.listShown, IsWindowEnabled(button) != FALSE);
            EXPECT_EQ(LRESULT(c.entries), SendMessageW(list, CB_GETCOUNT, 0, 0));
            wchar_t first[128] = L"";
            SendMessageW(list, CB_GETLBTEXT, 0, LPARAM(first));
            EXPECT_EQ(c.fakeScanners ? std::wstring(L"Flatbed One") : ResourceString(IDS_NO_WIA_SCANNERS),
                      first);
            Click(dialog, IDC_PREFS_CANCEL);
        });
        // Each round ends with the system's WIA back in place, which the final check after the
        // loop relies on.
        fakewia::Uninstall();
    }
    EXPECT_FALSE(ListWiaScanners(nullptr)) << "the system's WIA lists no scanner here";
}

// The scan log of the test profile.
std::string ScanLogText() {
    // The file is read as raw bytes in blocks of 4096. If it cannot be opened the result is an
    // empty text.
    wchar_t path[MAX_PATH];
    BuildPagesPath(path, L"ScanLog.txt");
    std::string text;
    if (FILE* file = _wfopen(path, L"rb")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
        fclose(file);
    }
    return text;
}

TEST_F(PreferencesDialog, ChoosingATwainScannerLogsEachStep) {
    using Lines = std::vector<std::string>;
    // A selection that reaches the source manager starts with these three lines and ends with the
    // three below, so the cases list only what comes between.
    const Lines opened = {"twainselect() -> Open DSM", "twainselect() -> Select DS",
                          "TWSelectDS() -> Entered"};
    const Lines closed = {"TWSelectDS() -> Exiting", "twainselect() -> Close DSM",
                          "twainselect() -> Function successful"};
    struct Case {
        const char* name;
        bool sourceOpen, managerPresent;
        uint16_t answer;
        Lines log;  // in this order among the log's lines
        bool refused, chosen;
    };
    const Case cases[] = {
        {"refused while a source is open", true,  true,  TWRC_SUCCESS, {},                                                                       true,  false},
        {"no source manager",
         false,                                   false,
         TWRC_SUCCESS,                                                 {"twainselect() -> Open DSM", "TWOpenDSM() -> Can't find TWAIN_32.DLL",
          "twainselect() -> Function successful"},
         false,                                                                                                                                         false},
        {"the user chooses",
         false,                                   true,
         TWRC_SUCCESS,                                                 {"TWSelectDS() -> Open SM again", "TWSelectDS() -> New source selected"},
         false,                                                                                                                                         true },
        {"the user cancels",               false, true,  TWRC_CANCEL,  {"TWSelectDS() -> User pressed cancel"},                                  false, false},
        {"the selection fails",            false, true,  TWRC_FAILURE, {"TWSelectDS() -> Failure"},                                              false, false},
    };
    apptesting::BoxRecorder boxes;
    std::wstring profile;
    ASSERT_TRUE(apptesting::OpenTestProfile(L"twainselect", &profile));
    // Points at a folder that is not there, so that the case without a manager cannot pick up a
    // TWAIN library installed on the machine.
    SetSourceManagerFolderForTesting(L"C:\\no-source-manager");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakesource::Install();
        fakesource::Fake().userSelectAnswer = c.answer;
        if (!c.managerPresent) SetDsmEntryForTesting(nullptr);
        TwainSession.sourceOpen = c.sourceOpen;
        // Restarted for each case, otherwise the lines of an earlier selection would be found
        // again.
        RestartScanLogForTesting();
        apptesting::gBoxes.clear();
        RunPreferences([](HWND dialog) {
            Click(Page(kScanning), IDC_PREFS_SELECT_TWAIN);
            Click(dialog, IDC_PREFS_CANCEL);
        });
        const std::vector<std::wstring> refusal = {L"Please close the current scanning interface first."};
        EXPECT_EQ(c.refused ? refusal : std::vector<std::wstring>{}, apptesting::gBoxes);
        const std::string log = ScanLogText();
        Lines expected = c.log;
        // The frame is added around the case's own lines: cancelling expects 3 + 1 + 3 = 7 lines
        // and choosing 3 + 2 + 3 = 8. The case without a manager lists all its lines itself, and a
        // refusal expects none.
        if (c.managerPresent && !c.refused) {
            expected.insert(expected.begin(), opened.begin(), opened.end());
            expected.insert(expected.end(), closed.begin(), closed.end());
        }
        // Each line is searched from where the last one was found, so the order counts but other
        // lines may lie between. A missing line leaves the position alone, and the following ones
        // are still looked for.
        size_t at = 0;
        for (const std::string& line : expected) {
            const size_t found = log.find(line, at);
            EXPECT_NE(std::string::npos, found) << line << " in\n" << log;
            if (found != std::string::npos) at = found;
        }
        if (c.refused) {
            // The refusal comes before the selection begins, so not even its first line may be
            // logged.
            EXPECT_EQ(std::string::npos, log.find("twainselect"));
        }
        EXPECT_EQ(c.chosen, std::string(TwainSourceIdentity.productName) == "Fake scanner");
        // The manager must be closed again after each outcome, including a cancelled or failed
        // selection.
        EXPECT_EQ(0, TwainSession.managerOpen);
    }
    SetDsmEntryForTesting(nullptr);
    SetSourceManagerFolderForTesting(nullptr);
    TwainSession = TwainSessionState{};
    apptesting::CloseTestProfile(profile);
}

// An MDI client whose active child the test chooses.
HWND gActiveChild = nullptr;
// Answers the one question the dialog asks an MDI client about its active child, and leaves the
// rest to Windows. A null answer means that no document is open.
LRESULT CALLBACK FakeMdiClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MDIGETACTIVE) return LRESULT(gActiveChild);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(PreferencesDialog, FirstPageFollowsTheActiveDocumentWindow) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = FakeMdiClientProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PreferencesTestMdi";
    RegisterClassW(&windowClass);
    HWND windows[4] = {};
    for (HWND& w : windows)
        w = CreateWindowW(L"PreferencesTestMdi", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The first window plays the MDI client and the other three the document windows. They can
    // share a class because they are told apart by handle alone.
    MdiClientWindow = windows[0];
    ScannedChildWindow = windows[1];
    OutputChildWindow = windows[2];
    HandwritingChildWindow = windows[3];
    struct Case {
        HWND active;
        int page;
    };
    // The scanned page leads to the reading settings, and both the output and the handwriting
    // window to the editing ones. With no active document the scanning page comes first.
    for (const Case& c : {
             Case{windows[1], kReading },
             Case{windows[2], kEditing },
             Case{windows[3], kEditing },
             Case{nullptr,    kScanning}
    }) {
        gActiveChild = c.active;
        int tab = -1;
        bool visible = false;
        RunPreferences([&](HWND dialog) {
            tab = int(SendDlgItemMessageW(dialog, IDC_PREFS_TABS, TCM_GETCURSEL, 0, 0));
            visible = IsWindowVisible(Page(c.page));
            // Switching tabs hides the first page and shows the chosen one.
            const int other = c.page == kAdvanced ? kScanning : kAdvanced;
            SendDlgItemMessageW(dialog, IDC_PREFS_TABS, TCM_SETCURSEL, WPARAM(other), 0);
            NMHDR notice = {GetDlgItem(dialog, IDC_PREFS_TABS), IDC_PREFS_TABS, UINT(TCN_SELCHANGE)};
            SendMessageW(dialog, WM_NOTIFY, IDC_PREFS_TABS, LPARAM(&notice));
            EXPECT_FALSE(IsWindowVisible(Page(c.page)));
            EXPECT_TRUE(IsWindowVisible(Page(other)));
            Click(dialog, IDC_PREFS_CANCEL);
        });
        EXPECT_EQ(c.page, tab);
        EXPECT_TRUE(visible);
    }
    // TearDown clears the global handles to these windows, so no later test sees a destroyed one.
    for (HWND w : windows) DestroyWindow(w);
}

TEST_F(PreferencesDialog, PageSitsInsideTheTabControlByTheDpiRule) {
    RunPreferences([](HWND dialog) {
        HDC dc = GetDC(dialog);
        const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
        ReleaseDC(dialog, dc);
        RECT tab = {}, page = {};
        GetClientRect(GetDlgItem(dialog, IDC_PREFS_TABS), &tab);
        GetWindowRect(Page(kScanning), &page);
        // The expected rectangle is in the dialog's coordinates, while GetWindowRect gives screen
        // ones. A RECT is laid out as two points, so both corners are converted in one call.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&page), 2);
        const RECT expected = PreferencePagePlacement(dpi, tab.right, tab.bottom);
        EXPECT_EQ(expected.left, page.left);
        EXPECT_EQ(expected.top, page.top);
        EXPECT_EQ(tab.right - 6, page.right - page.left);
        EXPECT_EQ(expected.bottom - expected.top, page.bottom - page.top);
        Click(dialog, IDC_PREFS_CANCEL);
    });
}

TEST_F(PreferencesDialog, PlaybackDeviceListAndItsChoice) {
    GeneralSettings.midiPlaybackDevice = 1;
    RunPreferences([](HWND dialog) {
        HWND combo = GetDlgItem(Page(kAdvanced), IDC_PREFS_MIDI_DEVICE);
        // Three ports are set up but two are listed, because the hidden one is left out. Entry 1
        // is therefore Synth B.
        EXPECT_EQ(2, int(SendMessageW(combo, CB_GETCOUNT, 0, 0)));
        EXPECT_EQ(1, int(SendMessageW(combo, CB_GETCURSEL, 0, 0)));
        // CB_SETCURSEL sends no CBN_SELCHANGE, so the notice is sent by hand below.
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        SendMessageW(Page(kAdvanced), WM_COMMAND, MAKEWPARAM(IDC_PREFS_MIDI_DEVICE, CBN_SELCHANGE),
                     LPARAM(combo));
        Click(dialog, IDC_PREFS_CANCEL);
    });
    // A device choice takes effect at once and Cancel does not take it back.
    EXPECT_EQ(0, GeneralSettings.midiPlaybackDevice);
    EXPECT_EQ(0, midiOutput_.openDevice()) << "Synth A is opened";

    // While a play is paused the list keeps the ports of its last rebuild.
    midiOutput_.SetDevices({
        {kHiddenMidiPortName, 1, 2}
    });
    // Any time other than -1 stands for a paused play here. The fake now offers only the hidden
    // port, so a rebuilt list would be empty, and the two entries show that no rebuild took place.
    PlaybackState.pausedTime = 1;
    RunPreferences([](HWND dialog) {
        HWND combo = GetDlgItem(Page(kAdvanced), IDC_PREFS_MIDI_DEVICE);
        EXPECT_EQ(2, int(SendMessageW(combo, CB_GETCOUNT, 0, 0)));
        Click(dialog, IDC_PREFS_CANCEL);
    });
    PlaybackState.pausedTime = -1;
    RunPreferences([](HWND dialog) {
        HWND combo = GetDlgItem(Page(kAdvanced), IDC_PREFS_MIDI_DEVICE);
        EXPECT_EQ(L"No playback devices available", Text(combo));
        EXPECT_FALSE(IsWindowEnabled(combo));
        Click(dialog, IDC_PREFS_CANCEL);
    });
}

TEST_F(PreferencesDialog, SystemPlaybackPropertiesStartsRundllByItsFullPath) {
    RunPreferences([](HWND dialog) {
        Click(Page(kAdvanced), IDC_PREFS_SYSTEM_PLAYBACK);
        Click(dialog, IDC_PREFS_CANCEL);
    });
    // The expected path is built from the system folder Windows reports, so the test does not
    // depend on where Windows is installed.
    wchar_t system[MAX_PATH] = L"";
    GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_EQ(1u, gLaunched.size());
    EXPECT_EQ(std::wstring(L"open|") + system + L"\\RunDLL32.exe|shell32.dll,Control_RunDLL MMSys.cpl,,0",
              gLaunched[0]);
}

// A program folder where the given languages are installed: their engine
// data and their OCR language files, with the Latin script's file.
class LanguageFolder {
public:
    // Saves the program folder and the text pass seam, then points both at a new folder under the
    // temporary one. The process id in its name keeps runs side by side from sharing it.
    explicit LanguageFolder(const std::vector<const wchar_t*>& languages) {
        wchar_t temp[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, temp);
        root_ = std::wstring(temp) + L"prefs-langs-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        saved_ = ResourceFolderPath;
        savedSeam_ = GetTextPassSeam();
        std::wstring path = root_;
        CreateDirectoryW(path.c_str(), nullptr);
        // CreateDirectoryW makes one level at a time, so each parent is created before its child.
        // The path ends at the language folder, below which each language gets its own.
        for (const wchar_t* part : {L"Resources\\", L"Orvak\\", L"Langs\\"}) {
            path += part;
            CreateDirectoryW(path.c_str(), nullptr);
        }
        CreateDirectoryW((root_ + L"Resources\\iDRS").c_str(), nullptr);
        Write(root_ + L"Resources\\iDRS\\latin.ocr", "MERROWDALE OCR SCRIPT 1\nscript latin\n");
        for (const wchar_t* language : languages) {
            const std::wstring folder = path + language;
            CreateDirectoryW(folder.c_str(), nullptr);
            Write(folder + L"\\langdata.txt", "");
            files_.push_back(folder + L"\\langdata.txt");
            const std::string name(language, language + wcslen(language));
            // Knows three languages: any name but English and German gets the Italian code, so a
            // further language needs its own code here. German, for example, gives grm.ytr with
            // the line code grm.
            const std::string code = name == "English" ? "eng" : name == "German" ? "grm" : "itl";
            const std::wstring ytr =
                root_ + L"Resources\\iDRS\\" + std::wstring(code.begin(), code.end()) + L".ytr";
            Write(ytr, "MERROWDALE OCR LANGUAGE 1\ncode " + code + "\nscript latin\nengine " + name + "\n");
            files_.push_back(ytr);
            dirs_.push_back(folder);
        }
        SetProgramFolder(root_.c_str());
        Ansi() = std::string(root_.begin(), root_.end());
        TextPassSeam seam = savedSeam_;
        // The seam takes a function without captures that returns a plain pointer, so the text
        // lives in a static string that outlasts the call.
        seam.programFolder = [] { return Ansi().c_str(); };
        SetTextPassSeam(seam);
    }
    ~LanguageFolder() {
        SetTextPassSeam(savedSeam_);
        SetProgramFolder(saved_.c_str());
        // RemoveDirectoryW takes only empty folders, so the files go first, then the language
        // folders, then their parents from the inside out. The empty last entry stands for the
        // root itself.
        for (const std::wstring& file : files_) DeleteFileW(file.c_str());
        DeleteFileW((root_ + L"Resources\\iDRS\\latin.ocr").c_str());
        for (const std::wstring& folder : dirs_) RemoveDirectoryW(folder.c_str());
        for (const wchar_t* part :
             {L"Resources\\iDRS", L"Resources\\Orvak\\Langs", L"Resources\\Orvak", L"Resources", L""})
            RemoveDirectoryW((root_ + part).c_str());
    }

private:
    static std::string& Ansi() {
        static std::string folder;
        return folder;
    }
    static void Write(const std::wstring& path, const std::string& text) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    std::wstring root_, saved_;
    TextPassSeam savedSeam_;
    std::vector<std::wstring> files_, dirs_;
};

TEST_F(PreferencesDialog, CancelRestoresTheLanguageChosenInTextRecognition) {
    LanguageFolder folder({L"English", L"German", L"Italian"});
    GeneralSettings.textLanguage = GeneralSettings.instrumentLanguage = 1;  // German
    // Taken in the test body, the thread the dialogs belong to, and handed to the script for its
    // window search.
    const DWORD self = GetCurrentThreadId();
    // Cancel comes first because it puts German back, so the round with OK starts from the same
    // setting.
    for (int button : {IDC_PREFS_CANCEL, IDC_PREFS_OK}) {
        SCOPED_TRACE(button);
        int during = -1;
        RunPreferences([&](HWND dialog) {
            // Posted, not sent: a sent click would return only after the text dialog had closed,
            // and the script could never work on it.
            PostMessageW(GetDlgItem(Page(kReading), IDC_PREFS_ADVANCED_TEXT), BM_CLICK, 0, 0);
            HWND text = FindDialogTitled(self, L"Text recognition preferences");
            ASSERT_NE(nullptr, text);
            // The 2 is a position in the list sorted by name, while the setting for Italian is 4.
            SendDlgItemMessageW(text, IDC_TEXT_LANGUAGE, CB_SETCURSEL, 2, 0);  // Italian
            SendMessageW(text, WM_COMMAND, MAKEWPARAM(IDC_TEXT_LANGUAGE, CBN_SELCHANGE), 0);
            // Read while both dialogs are still open: the new language applies at once, and it is
            // the main dialog's button that decides whether it stays.
            during = GeneralSettings.instrumentLanguage;
            Click(text, IDC_TEXT_CLOSE);
            // Waits up to a second for the text dialog to go away before the main dialog's button
            // is clicked.
            for (int i = 0; i < 100 && IsWindow(text); i++) Sleep(10);
            Click(dialog, button);
        });
        EXPECT_EQ(4, during);
        const int kept = button == IDC_PREFS_OK ? 4 : 1;
        EXPECT_EQ(kept, GeneralSettings.textLanguage);
        EXPECT_EQ(kept, GeneralSettings.instrumentLanguage);
    }
}

// Creates the dialog without a modal loop, using the program's own dialog procedure, so a test can
// read and click its controls directly from its own thread.
class TextRecognitionDialog : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        for (bool& chosen : PendingTextTypes) chosen = false;
    }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
    }
    void Open() {
        dialog_ = CreateDialogParamW(AppInstance, MAKEINTRESOURCEW(IDD_TEXT_RECOGNITION), nullptr,
                                     TextRecognitionPrefsDlgProc, 0);
        ASSERT_NE(nullptr, dialog_);
    }
    std::vector<std::wstring> Languages() {
        std::vector<std::wstring> names;
        HWND combo = GetDlgItem(dialog_, IDC_TEXT_LANGUAGE);
        const int count = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int k = 0; k < count; k++) {
            wchar_t name[80] = L"";
            SendMessageW(combo, CB_GETLBTEXT, WPARAM(k), LPARAM(name));
            names.push_back(name);
        }
        return names;
    }
    int Selected() { return int(SendDlgItemMessageW(dialog_, IDC_TEXT_LANGUAGE, CB_GETCURSEL, 0, 0)); }
    HWND dialog_ = nullptr;
};

TEST_F(TextRecognitionDialog, ListsPresentLanguagesByNameAndSelectsTheCurrentOne) {
    // Given out of alphabetical order, so the expected list proves that the names are sorted by
    // the dialog.
    LanguageFolder folder({L"Italian", L"English", L"German"});
    struct Case {
        // The first number is the setting and the second the list position: Italian is 4 as a
        // setting but third in the list, at position 2.
        int language, selected;
    };
    // French (2) has no data: the first entry is shown, the setting stays.
    for (const Case& c : {
             Case{0, 0},
             Case{1, 1},
             Case{4, 2},
             Case{2, 0}
    }) {
        SCOPED_TRACE(c.language);
        GeneralSettings.textLanguage = GeneralSettings.instrumentLanguage = c.language;
        Open();
        EXPECT_EQ((std::vector<std::wstring>{L"English", L"German", L"Italian"}), Languages());
        EXPECT_EQ(c.selected, Selected());
        EXPECT_EQ(c.language, GeneralSettings.textLanguage);
        DestroyWindow(dialog_);
        // Cleared so that TearDown does not destroy the window a second time.
        dialog_ = nullptr;
    }
}

TEST_F(TextRecognitionDialog, BoxesShowStoredTypesAndClicksChangeTheWorkingCopy) {
    for (bool& type : GeneralSettings.readTextType) type = false;
    // One type alone is on, so the checks show which box it belongs to: 13 is the instruments box,
    // and the clicks below tie fingering to 15 and expression to 5.
    GeneralSettings.readTextType[13] = true;
    Open();
    EXPECT_TRUE(Checked(dialog_, IDC_TEXT_INSTRUMENTS));
    EXPECT_FALSE(Checked(dialog_, IDC_TEXT_FINGERING));
    Click(dialog_, IDC_TEXT_FINGERING);
    Click(dialog_, IDC_TEXT_EXPRESSION);
    EXPECT_TRUE(PendingTextTypes[15]);
    EXPECT_TRUE(PendingTextTypes[5]);
    EXPECT_FALSE(GeneralSettings.readTextType[15]);  // only OK of the preferences stores them
}

}  // namespace preferencesdialog_test
