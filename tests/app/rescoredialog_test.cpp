/*
 * Checks the Rescore dialog at three depths: the pure click and move functions, the live dialog
 * with a recording runner in place of the layout, and OK with the real hooks on a generated score.
 * The fixtures share global state (MainScore, StaffVoiceList, the stave names), so each test sets
 * it up before the dialog opens and TearDown resets the score's part of it. RescoreRun builds on
 * RescoreDialog: it takes the recording runner out again and works in a data folder of its own.
 * Dialog messages are sent rather than posted, so their effects can be checked on the next line.
 */
#include "app/rescoredialog.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/generalsettings.h"
#include "apptesting.h"
#include "building/layoutdriver.h"
#include "building/scorenotes.h"
#include "export/musicxmlwriter.h"
#include "pages/currentpages.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streambuilder.h"
#include "score/streams.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

namespace {

TEST(RescoreDialogClicks, ClicksTakeStavesAndToggleVoices) {
    struct Case {
        const char* name;
        // Bit masks with bit 0 for voice 1: 0x3 is a staff with voices 1 and 2.
        uint8_t available, selected;
        // Whether the list box shows the row as selected after the click, since it has already
        // toggled the row by then.
        bool nowSelected;
        int x;
        uint8_t after;
        // The value the function returns. In every case it is true exactly when a voice is left in
        // the mask, so a staff with no voices ends up unselected.
        bool selectAgain;
    };
    // For example, x = 124 hits voice 1, and 0x3 without bit 0 is 0x2. At x = 160 the click hits
    // voice 3, which 0x3 does not offer, so the mask stays as it was. At x = 900 it is voice 4,
    // and 0xF without bit 3 is 0x7.
    const Case cases[] = {
        {"selecting takes every voice",     0x7, 0x1, true,  10,  0x7, true },
        {"name area leaves the staff out",  0x3, 0x3, false, 50,  0x0, false},
        {"voice 3 of a two-voice staff",    0x3, 0x3, false, 160, 0x3, true },
        {"only voice toggled off",          0x3, 0x1, false, 130, 0x0, false},
        {"far right is voice 4",            0xF, 0xF, false, 900, 0x7, true },
        {"124 to 143 is voice 1",           0x3, 0x3, false, 124, 0x2, true },
        {"143 is still voice 1",            0x3, 0x3, false, 143, 0x2, true },
        {"another item's click: name area", 0x3, 0x3, false, 0,   0x0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StaffVoiceEntry e = {};
        e.availableVoices = c.available;
        e.selectedVoices = c.selected;
        EXPECT_EQ(c.selectAgain, ApplyRescoreListClick(e, c.nowSelected, c.x));
        EXPECT_EQ(c.after, e.selectedVoices);
    }
}

TEST(RescoreDialogClicks, MoveTargets) {
    struct Case {
        int button, focused, last, target;
    };
    // Jumps of four stop at the ends of the list: up from row 2 gives 0, not -2, and down from row
    // 7 of a list ending at 9 gives 9, not 11.
    const Case cases[] = {
        {IDC_RESCORE_TO_TOP,    4, 9, 0},
        {IDC_RESCORE_UP_FOUR,   2, 9, 0},
        {IDC_RESCORE_UP_FOUR,   6, 9, 2},
        {IDC_RESCORE_UP,        3, 9, 2},
        {IDC_RESCORE_DOWN,      3, 9, 4},
        {IDC_RESCORE_DOWN_FOUR, 7, 9, 9},
        {IDC_RESCORE_DOWN_FOUR, 1, 9, 5},
        {IDC_RESCORE_TO_BOTTOM, 2, 9, 9},
    };
    for (const Case& c : cases) {
        // Button and row are packed into one number for the trace; rows stay below 100, so the two
        // can be told apart.
        SCOPED_TRACE(c.button * 100 + c.focused);
        EXPECT_EQ(c.target, RescoreMoveTarget(c.button, c.focused, c.last));
    }
}

// The runner is a lambda without captures, so what it was called with has to be kept in globals.
int gRuns = 0, gRunCount = 0;
const LayoutPageSize* gRunSize = nullptr;
bool gRunPortrait = true;

class RescoreDialog : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        gRuns = 0;
        // Returning true reports a finished rescore, so OK can be tested without a score being
        // laid out.
        SetRescoreRunnerForTesting([](int count, const LayoutPageSize* size, bool portrait) {
            gRuns++;
            gRunCount = count;
            gRunSize = size;
            gRunPortrait = portrait;
            return true;
        });
    }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
        SetRescoreRunnerForTesting(nullptr);
        MainScore.staveCount = 0;
        for (int slot = 0; slot < kScoreSlotCount; slot++) StaveAttributes.name[slot][0] = 0;
    }
    // May be called several times in a test: the previous dialog goes first, and what the new one
    // shows then comes from remembered choices. Slot 0 is not a staff, so Open(3) sets a
    // staveCount of 4 and names slots 1 to 3.
    void Open(int staves) {
        if (dialog_) DestroyWindow(dialog_);
        MainScore.staveCount = staves + 1;
        for (int s = 1; s <= staves; s++) swprintf(StaveAttributes.name[s], kStaveNameChars, L"Part %d", s);
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RESCORE), nullptr,
                                     RescoreDlgProc, 0);
        ASSERT_NE(nullptr, dialog_);
    }
    LRESULT List(UINT message, WPARAM w = 0, LPARAM l = 0) {
        return SendDlgItemMessageW(dialog_, IDC_RESCORE_STAVES, message, w, l);
    }
    void Command(int id) { SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    // Relies on the six move buttons having consecutive ids, from the top button to the bottom
    // one. The three upward moves come first in the result.
    std::vector<bool> ButtonsEnabled() {
        std::vector<bool> enabled;
        for (int id = IDC_RESCORE_TO_TOP; id <= IDC_RESCORE_TO_BOTTOM; id++)
            enabled.push_back(IsWindowEnabled(GetDlgItem(dialog_, id)) != FALSE);
        return enabled;
    }
    HWND dialog_ = nullptr;
};

TEST_F(RescoreDialog, OpensWithEveryStaffSelectedAndMovesByExchange) {
    Open(6);
    ASSERT_EQ(6, List(LB_GETCOUNT));
    EXPECT_EQ(6, List(LB_GETSELCOUNT));
    // The focus starts on the first row, where no upward move is possible.
    EXPECT_EQ((std::vector<bool>{false, false, false, true, true, true}), ButtonsEnabled());

    // LB_SETSEL takes the flag first and the row second: row 2 is staff 3.
    List(LB_SETSEL, FALSE, 2);  // staff 3 left out: its selection moves with it
    List(LB_SETCARETINDEX, 4, FALSE);
    Command(IDC_RESCORE_TO_TOP);
    // The focused row changes places with the target instead of pushing the rows between them
    // down: 1 2 3 4 5 6 becomes 5 2 3 4 1 6.
    const int order[] = {5, 2, 3, 4, 1, 6};
    for (int k = 0; k < 6; k++) EXPECT_EQ(order[k], StaffVoiceList[k].staff) << k;
    // The focus follows staff 5 to row 0. Row 2 was no part of the exchange and stays unselected.
    EXPECT_EQ(0, List(LB_GETCARETINDEX));
    EXPECT_EQ(0, List(LB_GETSEL, 2));
    EXPECT_EQ(1, List(LB_GETSEL, 4));

    // The move left the focus on row 0, so it is put back on row 4, which now holds staff 1.
    // Moving down exchanges it with staff 6 and reaches the last row, which turns the downward
    // buttons off.
    List(LB_SETCARETINDEX, 4, FALSE);
    Command(IDC_RESCORE_DOWN);
    EXPECT_EQ(6, StaffVoiceList[4].staff);
    EXPECT_EQ(1, StaffVoiceList[5].staff);
    EXPECT_EQ((std::vector<bool>{true, true, true, false, false, false}), ButtonsEnabled());

    Open(1);
    EXPECT_EQ((std::vector<bool>(6, false)), ButtonsEnabled());
}

TEST_F(RescoreDialog, OkRemembersThePaperAndCancelDoesNot) {
    Open(3);
    // Neither CheckRadioButton nor CB_SETCURSEL sends the dialog a notification, so OK has to read
    // the controls themselves.
    CheckRadioButton(dialog_, IDC_RESCORE_PORTRAIT, IDC_RESCORE_LANDSCAPE, IDC_RESCORE_LANDSCAPE);
    SendDlgItemMessageW(dialog_, IDC_RESCORE_PAGE_SIZE, CB_SETCURSEL, 4, 0);
    Command(IDC_RESCORE_OK);
    ASSERT_EQ(1, gRuns);
    EXPECT_EQ(3, gRunCount);
    // The same entry of the table is expected, not an equal copy; the combo box index is the table
    // index.
    EXPECT_EQ(&RescorePageSizes[4], gRunSize);  // A4
    EXPECT_FALSE(gRunPortrait);

    Open(3);
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog_, IDC_RESCORE_LANDSCAPE));
    EXPECT_EQ(4, SendDlgItemMessageW(dialog_, IDC_RESCORE_PAGE_SIZE, CB_GETCURSEL, 0, 0));
    wchar_t name[64];
    SendDlgItemMessageW(dialog_, IDC_RESCORE_PAGE_SIZE, CB_GETLBTEXT, 1, LPARAM(name));
    EXPECT_STREQ(L"Tabloid (11 x 17\")", name);
    CheckRadioButton(dialog_, IDC_RESCORE_PORTRAIT, IDC_RESCORE_LANDSCAPE, IDC_RESCORE_PORTRAIT);
    SendDlgItemMessageW(dialog_, IDC_RESCORE_PAGE_SIZE, CB_SETCURSEL, 0, 0);
    // Written straight into the shared list, to show that opening the dialog again rebuilds the
    // list and does not keep what a cancelled one left.
    StaffVoiceList[1].selectedVoices = 0;
    Command(IDC_RESCORE_CANCEL);
    EXPECT_EQ(1, gRuns);
    // Cancel must leave the choice remembered by the earlier OK, although the controls showed
    // portrait and the first size.
    EXPECT_EQ(IDC_RESCORE_LANDSCAPE, RememberedRescoreChoice().orientation);
    EXPECT_EQ(4, RememberedRescoreChoice().pageSize);

    Open(3);
    EXPECT_EQ(3, List(LB_GETSELCOUNT));
    EXPECT_EQ(0x1, StaffVoiceList[1].selectedVoices);
}

// A score of `bars` bars on one page: staff 1 holds voice 1 (stems up, heads
// above the middle line) and voice 2 (stems down), staff 2 one voice.
void GeneratedScore(int bars) {
    score_test::StreamBuilder one, two;
    // Time(4, 5) stands for four of duration 5, which the inner loop fills with four chords of
    // that duration.
    one.Time(4, 5);
    two.Time(4, 5);
    for (int b = 0; b < bars; b++) {
        for (int q = 0; q < 4; q++) {
            // Voice 1 moves between positions 6 and 7, voice 2 between -3 and -1. Because voice 1
            // lies high, its stems turn down once it is alone on the staff, which is what the run
            // test counts.
            one.Chord(5, 0, 6 + q % 2).Chord(5, 1, -3 + q % 3, true);
            two.Chord(5, 0, q);
        }
        one.BarEnd();
        two.BarEnd();
    }
    const score_test::StreamBuilder* staves[] = {nullptr, &one, &two};
    // Every slot gets a stream, even an unused one: a page start and an end byte. The block
    // pointers are overwritten, so the score must have been cleared beforehand.
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        std::vector<uint8_t> bytes;
        if (slot == 1 || slot == 2) bytes = staves[slot]->bytes;
        bytes.push_back(kPageStartByte);
        bytes.push_back(kEndOfStreamByte);
        ScoreStreams.block[slot] = static_cast<uint8_t*>(malloc(bytes.size()));
        memcpy(ScoreStreams.block[slot], bytes.data(), bytes.size());
        ScoreStreams.used[slot] = int32_t(bytes.size());
    }
    ScorePages.pageCount = 1;
    ScorePages.currentPage = 1;
    MainScore.staveCount = 3;
    MainScore.resolution = 300;
    ScoreSaved = true;
}

// Chords of staff 1's first voice whose stems point down.
int DownStemsOfFirstVoice() {
    int down = 0;
    building_test::ForEachChordToken(1, [&](const uint8_t* token) {
        // Voices count from 0 in the token, so 0 is voice 1 of the dialog.
        if (ChordToken::Voice::Get(token) == 0) down += ChordToken::StemDown::Get(token);
    });
    return down;
}

// OK rescores for real, with the editor, renderer and settings connected as
// the program connects them: on a generated score long enough for ten pages,
// every kept note is there (read with the score model's reader), a voice left
// out is gone and the stems of its staff are derived again, and the new score
// saves, reads back and exports as MusicXML (checked against the DTD by the
// test that follows this one).
class RescoreRun : public RescoreDialog {
protected:
    void SetUp() override {
        // The base goes first because it installs the recording runner, which the next line
        // removes so that OK does the real work.
        RescoreDialog::SetUp();
        SetRescoreRunnerForTesting(nullptr);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps test programs that run at the same time out of each other's
        // folders; the removal below clears leftovers of an earlier process with the same id.
        profile_ =
            std::filesystem::path(temp) / (L"merrowdale-rescore-" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::remove_all(profile_);
        std::filesystem::create_directories(profile_);
        // The folder is redirected before InitDataFolder, so that the pages path below leads into
        // the test profile.
        SetAppDataFolderForTesting(profile_.c_str());
        ASSERT_TRUE(InitDataFolder());
        wchar_t pages[MAX_PATH];
        ASSERT_TRUE(BuildPagesPath(pages, L""));
        std::filesystem::create_directories(pages);
        ClearScore();
        ScoreFormatVersion = kCurrentScoreFormatVersion;
        InstallRescoreHooks();
    }
    void TearDown() override {
        // The dialog is destroyed first, while the hooks are still installed.
        RescoreDialog::TearDown();
        ClearScore();
        SetRescoreHooks({});
        SetLayoutDriverHooks({});
        SetAppDataFolderForTesting(nullptr);
        // Run again without the override, so that the program no longer uses the profile when it
        // is deleted. The error code keeps a file that cannot be removed from throwing.
        InitDataFolder();
        std::error_code ignored;
        std::filesystem::remove_all(profile_, ignored);
    }
    std::filesystem::path profile_;
};

TEST_F(RescoreRun, OkLaysOutAgainKeepingEveryChosenNote) {
    apptesting::BoxRecorder boxes;
    struct Case {
        const char* name;
        uint8_t firstStaffVoices;
        int downStems;  // of staff 1's first voice afterwards
    };
    // With both voices kept, voice 1 has its stems up, hence 0. With voice 2 left out, all its
    // chords turn: 600 bars of 4 give 2400 stems down.
    const Case cases[] = {
        {"all-voices",       0x3, 0      },
        {"second-voice-out", 0x1, 600 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearScore();
        GeneratedScore(600);
        // Read before the dialog runs, with the same reader used afterwards. Leaving out voice 2
        // means dropping voice index 1 of staff 1 from the expected notes.
        building_test::ScoreNoteLists expected = building_test::ReadScoreNotes();
        if (c.firstStaffVoices == 0x1) expected[1].erase(1);
        Open(2);
        StaffVoiceList[0].selectedVoices = c.firstStaffVoices;
        SendDlgItemMessageW(dialog_, IDC_RESCORE_PAGE_SIZE, CB_SETCURSEL, 4, 0);  // A4
        Command(IDC_RESCORE_OK);
        EXPECT_EQ(std::vector<std::wstring>{}, apptesting::gBoxes);
        EXPECT_GE(ScorePages.pageCount, 10);
        EXPECT_EQ(expected, building_test::ReadScoreNotes());
        EXPECT_EQ(c.downStems, DownStemsOfFirstVoice());

        wchar_t path[MAX_PATH];
        ASSERT_TRUE(BuildPagesPath(path, L"rescored.myr"));
        ASSERT_TRUE(WriteScoreFile(path, false, 0, false, false, 0, true));
        const int pages = ScorePages.pageCount;
        // Cleared between writing and reading, so the page count and notes compared below can come
        // from nowhere but the file. The page count is kept in a local for the same reason.
        ClearScore();
        ASSERT_TRUE(ReadScoreFile(path, false, false));
        EXPECT_EQ(pages, ScorePages.pageCount);
        EXPECT_EQ(expected, building_test::ReadScoreNotes());
        std::filesystem::create_directories(MERROWDALE_RESCORE_SAMPLES);
        // The empty wide literal makes the joined folder literal wide. The case name is widened
        // character by character, which suits its plain ASCII.
        const std::wstring xml = std::wstring(L"" MERROWDALE_RESCORE_SAMPLES L"/") +
                                 std::wstring(c.name, c.name + strlen(c.name)) + L".xml";
        EXPECT_TRUE(WriteMusicXmlFile(xml.c_str()));
    }
}

// "Automatic page margins" is the user's saved preference: Rescore lays its
// score out without it (only the score's working copy goes off), and the
// preference is still on afterwards, to be saved as the user chose it.
TEST_F(RescoreRun, OkLeavesTheSavedAutomaticPageMarginsOn) {
    const bool saved = GeneralSettings.automaticPageMargins;
    GeneralSettings.automaticPageMargins = true;
    // Both settings start on, so the working copy can be off afterwards only if the rescore turned
    // it off.
    WorkingAutomaticPageMargins = true;
    GeneratedScore(8);
    Open(2);
    Command(IDC_RESCORE_OK);
    EXPECT_GE(ScorePages.pageCount, 1);
    EXPECT_FALSE(WorkingAutomaticPageMargins) << "the rescored score is laid out without them";
    EXPECT_TRUE(GeneralSettings.automaticPageMargins) << "the user's preference";
    GeneralSettings.automaticPageMargins = saved;
    WorkingAutomaticPageMargins = saved;
}

}  // namespace
