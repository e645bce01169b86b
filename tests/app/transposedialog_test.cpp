// The Transpose dialog opened for real over staves of the main score, and the
// Transpose command on a staff that cannot be transposed.
#include "app/transposedialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../score/scorestaves.h"
#include "../score/streambuilder.h"
#include "dialogdriver.h"
#include "editing/editstate.h"
#include "editing/undoring.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"

namespace transposedialog_test {

using namespace dialogdriver;
using score_test::MainScoreStaves;
using Stream = score_test::StreamBuilder;

// The index counts scale steps from 0 for a unison, so 7 is an octave and 14 two. Type 1 gives the
// major or perfect size, type 0 one semitone more and type 2 one less: a third is 4, so index 2
// with type 2 gives 3. An unknown type such as 9 counts like type 1, and going down flips the
// sign. A narrowed unison comes out as -1 even upwards.
TEST(TransposeSemitonesTest, IntervalsByIndexTypeAndDirection) {
    struct Case {
        int index, type;
        bool down;
        int semitones;
    } cases[] = {
        {7,  2, false, 11 },
        {14, 0, false, 25 },
        {7,  1, false, 12 },
        {2,  2, false, 3  },
        {3,  0, false, 6  },
        {4,  1, false, 7  },
        {4,  1, true,  -7 },
        {0,  2, false, -1 },
        {0,  0, true,  -1 },
        {6,  0, false, 12 },
        {8,  2, true,  -13},
        {4,  9, false, 7  },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.semitones, TransposeSemitones(c.index, c.type, c.down)) << c.index << "/" << c.type;
}

// One log for all three hooks, so that a test can compare the order of calls across them.
std::vector<std::string> Calls;
void RecordSnapshot() { Calls.push_back("snapshot"); }
// The log puts the key flag before the semitones, unlike the parameters: "notes 2 1 25" is staff
// 2, keys included, 25 semitones up.
void RecordNotes(int staff, int semitones, bool keys) {
    Calls.push_back("notes " + std::to_string(staff) + " " + std::to_string(keys) + " " +
                    std::to_string(semitones));
}
// The index counts staves from 0 while RecordNotes gets them from 1, so staff 2 appears here as 1.
// Returning true reports success, so the dialog has no failing staff to announce.
bool RecordTranspose(bool down, int index, int interval, int type) {
    Calls.push_back("transpose " + std::to_string(down) + " " + std::to_string(index) + " " +
                    std::to_string(interval) + " " + std::to_string(type));
    return true;
}

std::vector<std::wstring> Boxes;
// Answers at once without opening a window, since a real box would hold up the test until someone
// closed it.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    Boxes.push_back(text);
    return IDOK;
}

// Staff 1 "Flute", staff 2 without a name, staff 3 a tablature "Guitar".
class TransposeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        MainFrameWindow = ScoreViewWindow = nullptr;
        // The dialog remembers its last choices in this record; a fresh one keeps a test from
        // starting with those of the test before.
        TransposeDialogState = TransposeDialogRecord();
        TransposeHooks = {RecordSnapshot, RecordNotes, RecordTranspose};
        Calls.clear();
        Boxes.clear();
        previousBox = SetMessageBoxHandler(RecordBox);
        ResetEditState();
        // Without hit boxes there is no current object, so the dialog opens on the whole score
        // unless a test adds one.
        ObjectHitBoxCount = 0;
        Stream s = Stream().Clef(kClefTreble).Bar().End();
        staves.Set(1, s.bytes);
        staves.Set(2, s.bytes);
        staves.Set(3, s.bytes, 6, true);
        // The names live in a global table, so copies are taken before the test names overwrite
        // them. Entry 0 is left alone, as staves count from 1.
        for (int i = 1; i <= 3; i++) savedNames[i] = StaveAttributes.name[i];
        wcscpy(StaveAttributes.name[1], L"Flute");
        StaveAttributes.name[2][0] = L'\0';
        wcscpy(StaveAttributes.name[3], L"Guitar");
    }
    void TearDown() override {
        for (int i = 1; i <= 3; i++) wcscpy(StaveAttributes.name[i], savedNames[i].c_str());
        TransposeHooks = DefaultTransposeDialogHooks();
        SetMessageBoxHandler(previousBox);
        ResetEditState();
        ObjectHitBoxCount = 0;
    }
    MainScoreStaves staves;
    std::wstring savedNames[4];
    MessageBoxHandler previousBox = nullptr;
};

TEST_F(TransposeDialog, ListsTheStavesAndPreselectsTheCurrentObjectsStaff) {
    std::vector<std::wstring> items;
    LRESULT preselected = -1;
    // The callback acts on the open dialog and has to end by closing it, or RunDialog would not
    // come back.
    RunDialog(RunTransposeDialog, [&](HWND dialog) {
        LRESULT count = SendDlgItemMessageW(dialog, IDC_TRANSPOSE_STAFF, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < count; i++) {
            wchar_t text[64] = L"";
            SendDlgItemMessageW(dialog, IDC_TRANSPOSE_STAFF, CB_GETLBTEXT, i, LPARAM(text));
            items.push_back(text);
        }
        preselected = SendDlgItemMessageW(dialog, IDC_TRANSPOSE_STAFF, CB_GETCURSEL, 0, 0);
        Click(dialog, IDC_TRANSPOSE_CANCEL);
    });
    // Whole Score takes entry 0, so each staff's entry equals its number; a staff without a name
    // is listed by that number.
    EXPECT_EQ((std::vector<std::wstring>{L"Whole Score", L"Flute", L"Staff 2", L"Guitar"}), items);
    EXPECT_EQ(0, preselected);
    EXPECT_TRUE(Calls.empty()) << "Cancel changes nothing";

    // CurrentObject is an index into the hit boxes, so box 0 needs a count of 1 to be valid. Its
    // staff 3 should then select entry 3.
    ObjectHitBoxes[0] = {};
    ObjectHitBoxes[0].staff = 3;
    ObjectHitBoxes[0].offset = 0;
    ObjectHitBoxCount = 1;
    EditState.CurrentObject = 0;
    RunDialog(RunTransposeDialog, [&](HWND dialog) {
        preselected = SendDlgItemMessageW(dialog, IDC_TRANSPOSE_STAFF, CB_GETCURSEL, 0, 0);
        Close(dialog);
    });
    EXPECT_EQ(3, preselected);
}

TEST_F(TransposeDialog, WholeScoreRespellsAllButTablatureThenTransposesEachStaff) {
    // Set to 1 beforehand so that the reset to 0 by the command shows.
    UndoStateSaved = 1;
    RunDialog(RunTransposeDialog, [&](HWND dialog) {
        // A minor third down, key signatures left alone.
        SendDlgItemMessageW(dialog, IDC_TRANSPOSE_INTERVAL, CB_SETCURSEL, 2, 0);
        SendDlgItemMessageW(dialog, IDC_TRANSPOSE_TYPE, CB_SETCURSEL, 2, 0);
        Click(dialog, IDC_TRANSPOSE_DOWN);
        // A click flips the box, which starts out checked, so the notes calls carry 0 for the
        // keys.
        Click(dialog, IDC_TRANSPOSE_KEYS);
        Click(dialog, IDC_TRANSPOSE_OK);
    });
    // The notes of every staff but the tablature go down three semitones.
    std::vector<std::string> want = {"snapshot",     "notes 1 0 -3",      "transpose 1 0 2 2",
                                     "notes 2 0 -3", "transpose 1 1 2 2", "transpose 1 2 2 2"};
    // The snapshot comes first, while the score is still unchanged. For each staff the notes are
    // handled before the staff itself; the tablature, index 2, gets only the second call.
    EXPECT_EQ(want, Calls);
    EXPECT_EQ(0, UndoStateSaved);

    // The next opening shows the last choices; one staff is transposed alone.
    LRESULT interval = -1, type = -1;
    // Both flags start as the opposite of what is expected, so they pass only if the dialog was
    // really read.
    bool down = false, keys = true;
    Calls.clear();
    RunDialog(RunTransposeDialog, [&](HWND dialog) {
        interval = SendDlgItemMessageW(dialog, IDC_TRANSPOSE_INTERVAL, CB_GETCURSEL, 0, 0);
        type = SendDlgItemMessageW(dialog, IDC_TRANSPOSE_TYPE, CB_GETCURSEL, 0, 0);
        down = Checked(dialog, IDC_TRANSPOSE_DOWN) && !Checked(dialog, IDC_TRANSPOSE_UP);
        keys = Checked(dialog, IDC_TRANSPOSE_KEYS);
        // Entry 2 is staff 2, which reaches the transpose hook as index 1.
        SendDlgItemMessageW(dialog, IDC_TRANSPOSE_STAFF, CB_SETCURSEL, 2, 0);
        SendDlgItemMessageW(dialog, IDC_TRANSPOSE_INTERVAL, CB_SETCURSEL, 14, 0);
        SendDlgItemMessageW(dialog, IDC_TRANSPOSE_TYPE, CB_SETCURSEL, 0, 0);
        Click(dialog, IDC_TRANSPOSE_UP);
        // The remembered state is unchecked, so this click turns the key signatures back on.
        Click(dialog, IDC_TRANSPOSE_KEYS);
        Command(dialog, IDOK);
    });
    EXPECT_EQ(2, interval);
    EXPECT_EQ(2, type);
    EXPECT_TRUE(down);
    EXPECT_FALSE(keys);
    // Two octaves augmented up: 25 semitones.
    EXPECT_EQ((std::vector<std::string>{"snapshot", "notes 2 1 25", "transpose 0 1 14 0"}), Calls);
}

TEST_F(TransposeDialog, AFailingStaffIsReportedAndTheOthersAreTransposed) {
    // Staff 1 holds a chord symbol with a root no spelling has; staff 2 a G.
    Stream bad = Stream().Clef(kClefTreble).ChordSymbol(20, 10).Bar().End();
    Stream good = Stream().Clef(kClefTreble).ChordSymbol(10, 10).Bar().End();
    staves.Set(1, bad.bytes);
    staves.Set(2, good.bytes);
    // Only this hook becomes the real routine; snapshot and notes are still just recorded, so the
    // chord symbols are what changes in the staves.
    TransposeHooks.transposeStaff = TransposeStaff;
    RunDialog(RunTransposeDialog, [&](HWND dialog) {
        SendDlgItemMessageW(dialog, IDC_TRANSPOSE_INTERVAL, CB_SETCURSEL, 1, 0);  // a major second up
        SendDlgItemMessageW(dialog, IDC_TRANSPOSE_TYPE, CB_SETCURSEL, 1, 0);
        Click(dialog, IDC_TRANSPOSE_OK);
    });
    // One box for three staves: only the failing one is reported, and the run goes on after it.
    ASSERT_EQ(1u, Boxes.size());
    // Position 0 means the text begins with this sentence; the support address may follow
    // anywhere.
    EXPECT_EQ(0u, Boxes[0].find(L"Sorry, there is a problem transposing the staff."));
    EXPECT_NE(std::wstring::npos, Boxes[0].find(SupportAddress));
    EXPECT_EQ(bad.bytes, MainScoreStaves::Get(1)) << "the failing staff is as it was";
    const std::vector<uint8_t> after = MainScoreStaves::Get(2);
    // The clef is element 0, so starts[1] is the offset of the chord symbol. Its root moves from
    // 10 to 13.
    EXPECT_EQ(13, ChordSymbolRoot(after.data() + good.starts[1], kCurrentScoreFormatVersion))
        << "G up a second: A";
}

// The index counts from 0, so the three staves of the fixture are 0 to 2, and both 3 and -1 fall
// outside. Each refused call returns false and shows one box; the accepted one adds none.
TEST_F(TransposeDialog, CommandOnAStaffTheScoreDoesNotHoldTellsTheUser) {
    EXPECT_FALSE(TransposeStaff(false, 3, 4, 1));  // staff number 4 of 4 slots
    EXPECT_FALSE(TransposeStaff(true, -1, 4, 1));
    EXPECT_EQ(2u, Boxes.size());
    EXPECT_TRUE(TransposeStaff(false, 0, 4, 1));
    EXPECT_EQ(2u, Boxes.size());
}

}  // namespace transposedialog_test
