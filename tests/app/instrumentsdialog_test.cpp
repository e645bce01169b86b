/*
 * Checks the staff list dialog, the dialog that names an instrument, and the word-list functions
 * that supply the names. The list tests call those functions on hand-built bytes. The dialog tests
 * open real windows: the fixture loads small word lists, puts staves into the global score and
 * installs hooks that only log to gCalls, so a test can compare the resulting score as well as the
 * order of calls. Staves sit in slots from 1 up, while list rows and CurrentInstrumentIndex count
 * from 0. SetStaves has to run before Open, because the dialog fills its list from the score while
 * it is created.
 */
#include "app/instrumentsdialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/generalsettings.h"
#include "dialogdriver.h"
#include "editing/undoring.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/streams.h"
#include "text/wordlists.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"

namespace {

using Names = std::vector<std::string>;

// Two sections in the file's layout: a separator before the first instrument,
// code records before names, a further name of the same instrument.
const char kInstruments[] = "\3\0\1IPiccolo\0Ottavino\0\1JFlute\0\3\0\1AOboe\0\2BHorn\0\3\0\1CHarp\0\0";

// A name counts only when its terminating zero lies within the list's size. Dropping one byte from
// the full list removes just the end byte, and Harp is still returned; dropping two also removes
// Harp's own terminator, and the section comes back empty. A section number past the last one
// gives an empty result.
TEST(InstrumentWordLists, SectionsWalkStopsAtTheListsEnd) {
    struct Case {
        const char* name;
        std::string bytes;
        int section;
        Names expected;
    };
    // The length is passed because the bytes hold zeros: without it the string would end at the
    // first zero, after one byte. Subtracting one drops only the zero that the literal adds by
    // itself, not the list's own end byte.
    const std::string full(kInstruments, sizeof kInstruments - 1);
    // The formatter's array alignment fails on this table.
    // clang-format off
    const Case cases[] = {
        {"first section after the leading separator", full, 0, Names{"Piccolo", "Flute"}},
        {"codes between names are skipped", full, 1, Names{"Oboe", "Horn"}},
        {"the last section runs to the end byte", full, 2, Names{"Harp"}},
        {"past the last section", full, 3, Names{}},
        {"a list without its final zero", full.substr(0, full.size() - 1), 2, Names{"Harp"}},
        {"a name without its terminator", full.substr(0, full.size() - 2), 2, Names{}},
        {"cut inside a code record", std::string("\1AOboe\0\3", 8), 0, Names{"Oboe"}},
        {"no separator before the first name", std::string("\1AOboe\0\3\0\1BTuba\0\0", 17), 1, Names{"Tuba"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size copy, so that reading past the size would be found by the heap checks.
        char* copy = static_cast<char*>(malloc(c.bytes.size() + 1));
        memcpy(copy, c.bytes.data(), c.bytes.size());
        // The byte after the counted ones is not zero, so a walk that ignored the size would read
        // HarpX in the case without a terminator, and could not pass by finding a chance zero.
        copy[c.bytes.size()] = 'X';
        const WordList list = {copy, c.bytes.size()};
        EXPECT_EQ(c.expected, SectionInstrumentNames(&list, c.section));
        free(copy);
    }
    // A missing list is valid input and has no names.
    EXPECT_EQ(Names{}, SectionInstrumentNames(nullptr, 0));

    // Subtracting one from sizeof leaves Perc without a terminator inside the list, while Woodwind
    // and Brass are complete.
    const char sections[] = "Woodwind\0Brass\0Perc";
    const WordList cut = {sections, sizeof sections - 1};
    const Names names = InstrumentSectionNames(&cut);
    // The result has nine entries although the list holds two complete names; entries without a
    // name are empty strings. This is an ASSERT because the next lines index into the vector.
    ASSERT_EQ(9u, names.size());
    EXPECT_EQ("Brass", names[1]);
    EXPECT_EQ("", names[2]);  // no terminator: not taken
}

// Log of the hook calls in the order they happen. It is shared by the whole file, so SetUp empties
// it, and tests that prepare state through the dialog clear it again before the step they check.
std::vector<std::string> gCalls;

// Reads the first column of each row, since the zeroed item leaves iSubItem at 0. A text longer
// than kStaveNameChars - 1 characters would come back cut.
std::vector<std::wstring> ItemTexts(HWND list) {
    std::vector<std::wstring> texts;
    const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int k = 0; k < count; k++) {
        wchar_t text[kStaveNameChars] = L"";
        LVITEMW item = {};
        item.pszText = text;
        item.cchTextMax = kStaveNameChars;
        SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(k), LPARAM(&item));
        texts.push_back(text);
    }
    return texts;
}

// Fixture holding at most one staff list dialog, in dialog_. The score, word lists, hooks and
// settings it works on are globals, so SetUp gives them known values and TearDown puts back or
// empties what would otherwise reach the next test.
class InstrumentsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        // The list view window class has to be registered before a dialog template that uses it
        // can be created.
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        gCalls.clear();
        InstrumentDialogHooks hooks;
        hooks.takeUndoSnapshot = [] { gCalls.push_back("undo"); };
        hooks.relayoutScoreView = [] { gCalls.push_back("relayout"); };
        hooks.respellStaff = [](int staff, int) { gCalls.push_back("respell " + std::to_string(staff)); };
        SetInstrumentDialogHooks(hooks);
        // Both are globals that tests here change: the rewrite flag adds a respell call after a
        // rename, and the section decides which names are offered first.
        RewriteNotesFlag = false;
        CurrentSection = 0;
        GeneralSettings.instrumentLanguage = kLanguageEnglish;
        SetWordListForTesting(kInstTypeText, "Wood\0Brass\0Keys\0", 16);
        SetWordListForTesting(kInstrText, kInstruments, sizeof kInstruments - 1);
        const char german[] = "\3\0\1IPikkolo\0\1JQuerfloete\0\3\0\1AOboe\0\2BHorn\0\3\0\1CHarfe\0\0";
        SetWordListForTesting(kInstTypeTextD, "Holz\0Blech\0Tasten\0", 18);
        SetWordListForTesting(kInstrTextD, german, sizeof german - 1);
    }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
        InstrumentsDialogWindow = nullptr;
        // The logging hooks are taken out again, so that code run by later tests does not write to
        // gCalls.
        SetInstrumentDialogHooks(DefaultInstrumentDialogHooks());
        for (WordListId id : {kInstTypeText, kInstrText, kInstTypeTextD, kInstrTextD})
            SetWordListForTesting(id, nullptr, 0);
        FreeScoreStreams(ScoreStreams);
        ScorePages = {};
        MainScore.staveCount = 0;
        StaveAttributes = StaveAttributeArrays();
    }
    // Staves named by `names`; a staff whose name starts with '*' holds a rest.
    void SetStaves(const std::vector<std::wstring>& names) {
        FreeScoreStreams(ScoreStreams);
        // The count includes the unused slot 0: three names give a count of 4 and staves 1 to 3.
        MainScore.staveCount = int(names.size()) + 1;
        for (size_t k = 0; k < names.size(); k++) {
            const int s = int(k) + 1;
            wcscpy(StaveAttributes.name[s], names[k].c_str());
            static const uint8_t kEmpty[] = {0x80, 0x88, 0x90};
            static const uint8_t kNote[] = {0x80, 0x05, 0x00, 0x80, 0x88, 0x90};  // a rest
            const bool note = names[k].size() && names[k][0] == L'*';
            const uint8_t* bytes = note ? kNote : kEmpty;
            const int32_t size = note ? int32_t(sizeof kNote) : int32_t(sizeof kEmpty);
            // The block is larger than the bytes copied into it; used, not the block's size, says
            // how much of it is stream: 3 bytes for an empty staff, 6 for one with a rest.
            ScoreStreams.block[s] = static_cast<uint8_t*>(malloc(64));
            memcpy(ScoreStreams.block[s], bytes, size_t(size));
            ScoreStreams.used[s] = size;
        }
    }
    // Opens the dialog modeless, so the test keeps control and can inspect it between commands. A
    // dialog left from an earlier round of a loop is destroyed first. With current at 0 the
    // dialog's own first selection is kept.
    void Open(int current = 0) {
        if (dialog_) DestroyWindow(dialog_);
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_INSTRUMENTS), nullptr,
                                     InstrumentsDlgProc, 0);
        ASSERT_NE(nullptr, dialog_);
        if (current != 0) Select({current});
    }
    HWND List() { return GetDlgItem(dialog_, IDC_INSTRUMENT_STAVES); }
    void Select(const std::vector<int>& items) {
        // Index -1 addresses all rows, so the old selection is cleared before the new one is made.
        // An empty list of items therefore leaves nothing selected.
        ListView_SetItemState(List(), -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        for (int item : items)
            ListView_SetItemState(List(), item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        // Brings the buttons in line with the new selection at once, so that Enabled can be asked
        // right after Select.
        UpdateInstrumentButtons(dialog_);
    }
    std::vector<std::wstring> ListNames() { return ItemTexts(List()); }
    // Gives the first selected row, or -1 when there is none.
    int SelectedItem() { return int(ListView_GetNextItem(List(), -1, LVNI_SELECTED)); }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(dialog_, id)) != FALSE; }
    // Sends the command straight to the dialog, which a disabled button would not do. Tests can
    // thus check that the handler itself refuses a command, not just that its button is grey.
    void Command(int id) { SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    HWND dialog_ = nullptr;
};

// Thirteen and fourteen staves lie on either side of the point where the column gives up the width
// of a vertical scroll bar. Row 2 has an empty name and is shown by its staff number, 2 + 1 = 3.
// The first row is selected on opening.
TEST_F(InstrumentsDialog, ColumnNarrowsForFourteenStavesAndEmptyNamesAreNumbered) {
    for (int staves : {13, 14}) {
        SCOPED_TRACE(staves);
        std::vector<std::wstring> names(size_t(staves), L"Viola");
        names[2] = L"";
        SetStaves(names);
        Open();
        RECT client;
        GetClientRect(List(), &client);
        const int scrollBar = staves >= 14 ? GetSystemMetrics(SM_CXVSCROLL) : 0;
        EXPECT_EQ(client.right - scrollBar, ListView_GetColumnWidth(List(), 0));
        EXPECT_EQ(L"Staff 3", ListNames()[2]);
        EXPECT_EQ(0, SelectedItem());
    }
}

// The selected name is taken out and put back at the target row, and the names between shift by
// one. Targets are held within the list: up four from row 2 would be -2 and becomes 0, down four
// from row 3 would be 7 and becomes 5.
TEST_F(InstrumentsDialog, MoveButtonsMoveOneNameToItsInsertionPoint) {
    struct Case {
        const char* name;
        int selected, button;
        std::vector<std::wstring> after;
        int selectedAfter;
    };
    const Case cases[] = {
        {"down one from the second of three",
         1,                                      IDC_INSTRUMENT_DOWN,
         {L"A", L"C", L"B", L"D", L"E", L"F"},
         2                                                                                                        },
        {"up one",                            2, IDC_INSTRUMENT_UP,        {L"A", L"C", L"B", L"D", L"E", L"F"}, 1},
        {"to the top",                        4, IDC_INSTRUMENT_TO_TOP,    {L"E", L"A", L"B", L"C", L"D", L"F"}, 0},
        {"up four stops at the top",          2, IDC_INSTRUMENT_UP_FOUR,   {L"C", L"A", L"B", L"D", L"E", L"F"}, 0},
        {"down four",                         0, IDC_INSTRUMENT_DOWN_FOUR, {L"B", L"C", L"D", L"E", L"A", L"F"}, 4},
        {"down four stops at the bottom",
         3,                                      IDC_INSTRUMENT_DOWN_FOUR,
         {L"A", L"B", L"C", L"E", L"F", L"D"},
         5                                                                                                        },
        {"to the bottom",                     1, IDC_INSTRUMENT_TO_BOTTOM, {L"A", L"C", L"D", L"E", L"F", L"B"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetStaves({L"A", L"B", L"C", L"D", L"E", L"F"});
        Open(c.selected);
        Select({c.selected});
        uint8_t* streamBefore = ScoreStreams.block[1];
        gCalls.clear();
        Command(c.button);
        EXPECT_EQ(c.after, ListNames());
        EXPECT_EQ(c.selectedAfter, SelectedItem());
        // List row s - 1 and staff slot s must agree, so the move has to reach the score as well
        // as the list on screen.
        for (int s = 1; s <= 6; s++) EXPECT_EQ(c.after[size_t(s - 1)], StaveAttributes.name[s]);
        EXPECT_EQ(streamBefore, ScoreStreams.block[1]);  // the streams stay
        // A move asks for exactly one relayout and takes no undo snapshot.
        EXPECT_EQ(std::vector<std::string>{"relayout"}, gCalls);
    }
}

// Rename, delete and the move buttons need exactly one selected staff. Delete also needs that
// staff to be without notes, and the moves are off in the direction where the list ends. The
// button for a new staff ignores the selection and goes off only when 64 staves exist.
TEST_F(InstrumentsDialog, ButtonStatesFollowTheSelection) {
    SetStaves({L"*A", L"B", L"*C"});
    Open();
    struct Case {
        const char* name;
        std::vector<int> selected;
        bool rename, remove, up, down;
    };
    const Case cases[] = {
        {"first staff, with notes",  {0},    true,  false, false, true },
        {"middle staff, empty",      {1},    true,  true,  true,  true },
        {"last staff: no move down", {2},    true,  false, true,  false},
        {"two staves",               {0, 1}, false, false, false, false},
        {"none",                     {},     false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.selected);
        EXPECT_EQ(c.rename, Enabled(IDC_INSTRUMENT_RENAME));
        EXPECT_EQ(c.remove, Enabled(IDC_INSTRUMENT_DELETE));
        EXPECT_TRUE(Enabled(IDC_INSTRUMENT_NEW));
        // This loop and the next rely on the button ids being consecutive, with the upward moves
        // from IDC_INSTRUMENT_TO_TOP to IDC_INSTRUMENT_UP. If the ids were renumbered, the loops
        // could skip buttons or check nothing.
        for (int id = IDC_INSTRUMENT_TO_TOP; id <= IDC_INSTRUMENT_UP; id++)
            EXPECT_EQ(c.up, Enabled(id)) << id;
        for (int id = IDC_INSTRUMENT_DOWN; id <= IDC_INSTRUMENT_TO_BOTTOM; id++)
            EXPECT_EQ(c.down, Enabled(id)) << id;
    }
    SetStaves(std::vector<std::wstring>(64, L"*V"));
    Open();
    EXPECT_FALSE(Enabled(IDC_INSTRUMENT_NEW));
}

TEST_F(InstrumentsDialog, DeletingTheEmptyStaffMovesTheLaterStavesUpWithTheirStreams) {
    SetStaves({L"*A", L"B", L"*C", L"*D"});
    ScorePages.pageCount = 2;
    // Gives the empty staff a different page start from the others, so the later checks can tell
    // that the offsets travel with their streams. Each offset points at the last byte of its
    // stream: 2 of 3 bytes, or 5 of 6.
    for (int s = 1; s <= 4; s++) ScorePages.pageStarts[2][s] = s == 2 ? 2 : 5;
    uint8_t* blockB = ScoreStreams.block[2];
    uint8_t* blockC = ScoreStreams.block[3];
    Open();
    Select({0});
    Command(IDC_INSTRUMENT_DELETE);  // staff 1 has notes: nothing happens
    EXPECT_EQ(5, MainScore.staveCount);
    EXPECT_TRUE(gCalls.empty());

    Select({1});
    Command(IDC_INSTRUMENT_DELETE);
    // Deleting logs a snapshot and no relayout call, unlike a move.
    EXPECT_EQ(std::vector<std::string>{"undo"}, gCalls);
    EXPECT_EQ(4, MainScore.staveCount);
    EXPECT_EQ((std::vector<std::wstring>{L"*A", L"*C", L"*D"}), ListNames());
    EXPECT_STREQ(L"*C", StaveAttributes.name[2]);
    EXPECT_EQ(blockC, ScoreStreams.block[2]);
    EXPECT_EQ(6, ScoreStreams.used[2]);
    EXPECT_EQ(5, ScorePages.pageStarts[2][2]);
    // The deleted staff waits in the slot past the last one, compacted.
    EXPECT_EQ(blockB, ScoreStreams.block[4]);
    EXPECT_EQ(3, ScoreStreams.used[4]);
    EXPECT_STREQ(L"B", StaveAttributes.name[4]);
    EXPECT_EQ(2, ScorePages.pageStarts[2][4]);
}

// Calls DeleteStaff directly, on a staff with a rest that the dialog's command would refuse. The
// two bytes 0x05 0x00 drop out, so 6 bytes become 4, and the page start behind them moves from 5
// to 3, still pointing at 0x90.
TEST_F(InstrumentsDialog, DeleteStaffKeepsOnlyControlBytesAndRemapsPageStarts) {
    SetStaves({L"*A"});
    ScorePages.pageCount = 2;
    ScorePages.pageStarts[2][1] = 5;  // after the rest, the bar line and the page start
    DeleteStaff(1);
    EXPECT_EQ(1, MainScore.staveCount);
    ASSERT_EQ(4, ScoreStreams.used[1]);
    const uint8_t expected[] = {0x80, 0x80, 0x88, 0x90};
    EXPECT_EQ(0, memcmp(expected, ScoreStreams.block[1], 4));
    EXPECT_EQ(3, ScorePages.pageStarts[2][1]);
}

// The Instrument dialog, opened for real on the test's thread.
INT_PTR RunInstrumentDialog(const std::function<void(HWND)>& script) {
    // Each script has to end by closing the dialog; the value returned here is the dialog's own
    // result, which the tests compare.
    return dialogdriver::RunDialog(
        [] { return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_INSTRUMENT), nullptr, InstrumentDlgProc); },
        script);
}

std::vector<std::wstring> AvailableNames(HWND dialog) {
    return ItemTexts(GetDlgItem(dialog, IDC_INSTRUMENT_AVAILABLE));
}

void SelectListItem(HWND dialog, int id, int item) {
    // Changing the state makes the list view notify the dialog, as a user's click would, and the
    // dialog refills the available names from that.
    ListView_SetItemState(GetDlgItem(dialog, id), item, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
}

TEST_F(InstrumentsDialog, LanguageSwitchKeepsTheSectionAndTheLastSectionRunsToTheEnd) {
    SetStaves({L"A", L"B"});
    CurrentInstrumentIndex = 0;
    // The script copies what it sees into these, because the controls are gone once the dialog has
    // closed.
    std::vector<std::wstring> english, german, last;
    std::wstring name, continueLabel;
    const INT_PTR result = RunInstrumentDialog([&](HWND dialog) {
        name = dialogdriver::ItemText(dialog, IDC_INSTRUMENT_NAME);
        continueLabel = dialogdriver::ItemText(dialog, IDC_INSTRUMENT_CONTINUE);
        SelectListItem(dialog, IDC_INSTRUMENT_SECTIONS, 0);
        english = AvailableNames(dialog);
        dialogdriver::Click(dialog, IDC_INSTRUMENT_GERMAN);
        german = AvailableNames(dialog);
        SelectListItem(dialog, IDC_INSTRUMENT_SECTIONS, 2);
        last = AvailableNames(dialog);
        dialogdriver::Click(dialog, IDC_INSTRUMENT_BACK);
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ(L"A", name);
    EXPECT_EQ(L"&Rename", continueLabel);
    EXPECT_EQ((std::vector<std::wstring>{L"Piccolo", L"Flute"}), english);
    EXPECT_EQ((std::vector<std::wstring>{L"Pikkolo", L"Querfloete"}), german);
    EXPECT_EQ((std::vector<std::wstring>{L"Harfe"}), last);
    EXPECT_EQ(kLanguageGerman, GeneralSettings.instrumentLanguage);
    EXPECT_EQ(2, CurrentSection);
    EXPECT_STREQ(L"A", StaveAttributes.name[1]);
}

// Index 0 or 1 names an existing staff; index 2 is one past the last of two staves and stands for
// a new one. The result alone does not tell whether a name was stored: the close box returns 1
// like a rename, yet changes nothing.
TEST_F(InstrumentsDialog, ContinueCancelAndDoubleClickOnTheInstrumentDialog) {
    struct Case {
        const char* name;
        int index;  // CurrentInstrumentIndex
        bool rewrite;
        std::function<void(HWND)> script;
        INT_PTR result;
        int staveCount;
        const wchar_t* storedName;  // of staff index + 1
        std::vector<std::string> calls;
    };
    const auto typeAndCancel = [](HWND dialog) {
        dialogdriver::SetText(dialog, IDC_INSTRUMENT_NAME, L"Tuba");
        dialogdriver::Click(dialog, IDC_INSTRUMENT_BACK);
    };
    const auto doubleClickOboe = [](HWND dialog) {
        SelectListItem(dialog, IDC_INSTRUMENT_SECTIONS, 1);
        SelectListItem(dialog, IDC_INSTRUMENT_AVAILABLE, 0);
        // Built by hand, as no mouse is involved: the header names the list and the double click,
        // and iItem the row, here Oboe in section 1.
        NMITEMACTIVATE click = {};
        click.hdr = {GetDlgItem(dialog, IDC_INSTRUMENT_AVAILABLE), UINT_PTR(IDC_INSTRUMENT_AVAILABLE),
                     UINT(NM_DBLCLK)};
        click.iItem = 0;
        SendMessageW(dialog, WM_NOTIFY, IDC_INSTRUMENT_AVAILABLE, LPARAM(&click));
    };
    const auto clickContinue = [](HWND dialog) { dialogdriver::Click(dialog, IDC_INSTRUMENT_CONTINUE); };
    const auto closeBox = [](HWND dialog) { dialogdriver::Close(dialog); };
    const Case cases[] = {
        {"cancel after typing keeps the name", 0, false, typeAndCancel,   0, 3, L"A",       {}                               },
        {"cancel creates no staff",            2, false, typeAndCancel,   0, 3, L"",        {}                               },
        {"new staff keeps its offered name",   2, false, clickContinue,   1, 4, L"Staff 3", {"undo", "relayout"}             },
        {"double click renames and closes",    1, false, doubleClickOboe, 1, 3, L"Oboe",    {"undo", "relayout"}             },
        {"rewrite flag respells",              1, true,  doubleClickOboe, 1, 3, L"Oboe",    {"undo", "respell 2", "relayout"}},
        {"close box stores nothing",           0, false, closeBox,        1, 3, L"A",       {}                               },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetStaves({L"A", L"B"});
        CurrentSection = 0;
        CurrentInstrumentIndex = c.index;
        RewriteNotesFlag = c.rewrite;
        gCalls.clear();
        UndoStateSaved = 1;
        EXPECT_EQ(c.result, RunInstrumentDialog(c.script));
        // A stored name is a change the undo ring has not saved.
        EXPECT_EQ(c.calls.empty() ? 1 : 0, UndoStateSaved);
        EXPECT_EQ(c.staveCount, MainScore.staveCount);
        // SetStaves leaves slot 3 untouched when given two names, so the case expecting an empty
        // name there has to run before the one that stores Staff 3.
        EXPECT_STREQ(c.storedName, StaveAttributes.name[c.index + 1]);
        EXPECT_EQ(c.calls, gCalls);
        if (c.staveCount == 4) {
            EXPECT_EQ(5, StaveAttributes.lineCount[3]);
        }
    }
}

}  // namespace
