// The Find and replace dialog opened for real: the remembered search, the
// separators of the style lists and what each button hands to the find routine.
#include "app/findreplacedialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/stubs/commands.h"
#include "dialogdriver.h"
#include "resources/resourceids.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"

namespace findreplacedialog_test {

using namespace dialogdriver;

// Opens the modal dialog through RunDialog with a script that acts on its controls. The fixture
// swaps the program's find and reset routines for recorders, so a search becomes an entry in
// Searches and a reset one in CommandCalls. FindReplaceState is cleared only in SetUp and so lasts
// from one opening to the next within a test, which the second test depends on. The scripts fill
// locals that are checked after the dialog has closed.
struct Search {
    int command;
    std::wstring find, replace;
    int findStyle, replaceStyle;
    bool matchCase, wholeWords;
};
std::vector<Search> Searches;

// Finds a match on every Find next; Replace uses it up.
bool RecordSearch(HWND dialog, int command) {
    // Reads the shared record and not the controls, so an entry is right only if the dialog stored
    // its fields before calling the routine.
    const FindReplaceRecord& s = FindReplaceState;
    Searches.push_back(
        {command, s.findText, s.replaceText, s.findStyle, s.replaceStyle, s.matchCase, s.wholeWords});
    EnableWindow(GetDlgItem(dialog, IDC_FIND_REPLACE), command == IDC_FIND_NEXT);
    return true;
}
void RecordReset() { CommandCalls.push_back("ResetFindPosition"); }

// Keeps the two routines found at the start and puts them back in TearDown, so tests elsewhere in
// the program do not run into the recorders. Frame and view are null, so the dialog is opened
// without either window.
class FindReplaceDialog : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        MainFrameWindow = ScoreViewWindow = nullptr;
        FindReplaceState = FindReplaceRecord();
        previous = FindReplaceAction;
        FindReplaceAction = RecordSearch;
        previousReset = ResetFindPosition;
        ResetFindPosition = RecordReset;
        Searches.clear();
        CommandCalls.clear();
    }
    void TearDown() override {
        FindReplaceAction = previous;
        ResetFindPosition = previousReset;
    }
    bool (*previous)(HWND, int) = nullptr;
    void (*previousReset)() = nullptr;
};

// CB_SETCURSEL changes the selection without notifying the parent, so CBN_SELCHANGE is sent by
// hand. Without it the dialog would not get the chance to move off a separator.
void ChooseStyle(HWND dialog, int combo, int item) {
    SendDlgItemMessageW(dialog, combo, CB_SETCURSEL, WPARAM(item), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), LPARAM(GetDlgItem(dialog, combo)));
}
int Style(HWND dialog, int combo) { return int(SendDlgItemMessageW(dialog, combo, CB_GETCURSEL, 0, 0)); }

TEST_F(FindReplaceDialog, ReplaceWaitsForAMatchAndEachButtonHandsOverTheSearch) {
    FindReplaceState.findText[0] = L'x';  // emptied at the first opening
    // Both start as the opposite of the expected answer, so a script that did not run cannot pass.
    bool replaceAtStart = true, replaceAfterFind = false;
    std::wstring anyItem, keepItem;
    RunDialog(RunFindReplaceDialog, [&](HWND dialog) {
        replaceAtStart = Enabled(dialog, IDC_FIND_REPLACE);
        // CB_GETLBTEXT takes no buffer size, so this must have room for the longest item read into
        // it.
        wchar_t text[64];
        SendDlgItemMessageW(dialog, IDC_FIND_STYLE, CB_GETLBTEXT, 0, LPARAM(text));
        anyItem = text;
        SendDlgItemMessageW(dialog, IDC_REPLACE_STYLE, CB_GETLBTEXT, 0, LPARAM(text));
        keepItem = text;
        SetText(dialog, IDC_FIND_TEXT, L"Allegro");
        SetText(dialog, IDC_REPLACE_TEXT, L"Presto");
        ChooseStyle(dialog, IDC_FIND_STYLE, 4);
        Click(dialog, IDC_FIND_MATCH_CASE);
        Click(dialog, IDC_FIND_NEXT);
        // Must be read before the next click: the recorder disables Replace again for any command
        // but Find next.
        replaceAfterFind = Enabled(dialog, IDC_FIND_REPLACE);
        Click(dialog, IDC_FIND_REPLACE);
        Click(dialog, IDC_FIND_REPLACE_ALL);
        Command(dialog, IDOK);  // stores, searches nothing
        Click(dialog, IDC_FIND_CANCEL);
    });
    EXPECT_FALSE(replaceAtStart);
    EXPECT_TRUE(replaceAfterFind);
    EXPECT_EQ(L"Any", anyItem);
    EXPECT_EQ(L"Keep existing", keepItem);
    // Find next, Replace and Replace all give one entry each; neither IDOK nor Cancel adds a
    // fourth.
    ASSERT_EQ(3u, Searches.size());
    EXPECT_EQ(IDC_FIND_NEXT, Searches[0].command);
    EXPECT_EQ(IDC_FIND_REPLACE, Searches[1].command);
    EXPECT_EQ(IDC_FIND_REPLACE_ALL, Searches[2].command);
    EXPECT_EQ(L"Allegro", Searches[0].find);
    EXPECT_EQ(L"Presto", Searches[0].replace);
    EXPECT_EQ(4, Searches[0].findStyle);
    EXPECT_EQ(23, FindStyleSubCode(Searches[0].findStyle)) << "Tempo";
    EXPECT_TRUE(Searches[0].matchCase);
    EXPECT_FALSE(Searches[0].wholeWords);
    // Closing forgets the find position and the view's highlight.
    EXPECT_EQ("ResetFindPosition", CommandCalls.empty() ? "" : CommandCalls.back());
}

// Items 1 and 11 are separators, in the find list and the replace list; choosing one should land
// on the item after it, 2 and 12. Those corrected items are what the second opening must show.
TEST_F(FindReplaceDialog, SecondOpeningShowsTheLastSearchAndSeparatorsAreSkipped) {
    int afterFirstSeparator = -1, afterSecondSeparator = -1;
    RunDialog(RunFindReplaceDialog, [&](HWND dialog) {
        SetText(dialog, IDC_FIND_TEXT, L"rit.");
        SetText(dialog, IDC_REPLACE_TEXT, L"rall.");
        ChooseStyle(dialog, IDC_FIND_STYLE, 1);
        afterFirstSeparator = Style(dialog, IDC_FIND_STYLE);
        ChooseStyle(dialog, IDC_REPLACE_STYLE, 11);
        afterSecondSeparator = Style(dialog, IDC_REPLACE_STYLE);
        Click(dialog, IDC_FIND_WHOLE_WORDS);
        Command(dialog, IDOK);
        Close(dialog);
    });
    EXPECT_EQ(2, afterFirstSeparator);
    EXPECT_EQ(12, afterSecondSeparator);
    EXPECT_TRUE(Searches.empty()) << "IDOK searches nothing";

    std::wstring find, replace;
    int findStyle = -1, replaceStyle = -1;
    // Again set against the expected values: whole words was ticked in the first opening and match
    // case was not.
    bool matchCase = true, wholeWords = false, replaceEnabled = true;
    RunDialog(RunFindReplaceDialog, [&](HWND dialog) {
        find = ItemText(dialog, IDC_FIND_TEXT);
        replace = ItemText(dialog, IDC_REPLACE_TEXT);
        findStyle = Style(dialog, IDC_FIND_STYLE);
        replaceStyle = Style(dialog, IDC_REPLACE_STYLE);
        matchCase = Checked(dialog, IDC_FIND_MATCH_CASE);
        wholeWords = Checked(dialog, IDC_FIND_WHOLE_WORDS);
        replaceEnabled = Enabled(dialog, IDC_FIND_REPLACE);
        // Enter in the find box presses the default button, Find next.
        PostMessageW(GetDlgItem(dialog, IDC_FIND_TEXT), WM_KEYDOWN, VK_RETURN, 0);
        // The key was posted, since the dialog's message loop is what turns Enter into the default
        // button. The pause gives it time to be handled before the cancel.
        Sleep(200);
        Command(dialog, IDCANCEL);
    });
    EXPECT_EQ(L"rit.", find);
    EXPECT_EQ(L"rall.", replace);
    EXPECT_EQ(2, findStyle);
    EXPECT_EQ(12, replaceStyle);
    EXPECT_FALSE(matchCase);
    EXPECT_TRUE(wholeWords);
    EXPECT_FALSE(replaceEnabled) << "the find position is not kept";
    // The first opening recorded nothing, so this single entry comes from the Enter key.
    ASSERT_EQ(1u, Searches.size());
    EXPECT_EQ(IDC_FIND_NEXT, Searches[0].command);
    EXPECT_EQ(L"rit.", Searches[0].find);
}

}  // namespace findreplacedialog_test
