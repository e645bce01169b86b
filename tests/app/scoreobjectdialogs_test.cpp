// The Key Signature, Clef, Multirest, Tuplet and Fingering dialogs, opened for
// real and driven as a user would; what they hand to score editing is read
// back from the recorded calls and the templates.
#include "app/scoreobjectdialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/globalsettings.h"
#include "app/stubs/commands.h"
#include "dialogdriver.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/standins.h"
#include "editing/templates.h"
#include "editing/undoring.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"

namespace scoreobjectdialogs_test {

using namespace dialogdriver;

// Opens each dialog through RunDialog, with a callback that plays the user on the live window, and
// checks the outcome once the dialog has closed. The fixture swaps the appliers and the message
// box handler for recorders, so results arrive as strings in CommandCalls and Boxes. A test lays
// raw token bytes in ScoreStreams with Stream and points hit box 0 at one with CurrentAt; the
// dialog then opens on that token's values or, without a token, on those remembered in
// ScoreObjectDialogState. This state is global, so SetUp clears it and TearDown puts the swapped
// handlers back. Two tuplet tests install the real ApplyTupletValues and look at
// InsertionTemplates or EditingCalls instead.
std::vector<std::wstring> Boxes;
// Answers IDOK at once and shows nothing; a real modal box would wait for a click and hang the
// run.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    Boxes.push_back(text);
    return IDOK;
}

// One staff stream (staff 1) holding the given bytes; the current object, when
// asked, is hit box 0 at `offset` of `staff`.
class ScoreObjectDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        MainFrameWindow = ScoreViewWindow = nullptr;
        // A fresh record gives each test the same remembered values. The 2 bars and the tuplet
        // count 3 expected further down come from it, so a changed default in the record breaks
        // those tests.
        ScoreObjectDialogState = ScoreObjectDialogRecord();
        ScoreObjectDialogState.tupletBracketKnown = true;
        EditState.BatchMode = 0;
        // Saved before the recorders go in, because TearDown restores from this copy.
        previousAppliers = ObjectAppliers;
        ObjectAppliers = {[](int choice) { Record("ApplyKeySignature", choice); },
                          [](int choice) { Record("ApplyClef", choice); },
                          [](int bars) { Record("ApplyMultirest", bars); },
                          [](int count, int normalCount) {
                              // The bracket is no argument of this applier: it is read from the
                              // global at the moment of the call. The dialog must therefore set
                              // TupletBracketOption before it calls, or the recorded text shows
                              // the old value.
                              char text[80];
                              snprintf(text, sizeof text, "ApplyTupletValues %d %d bracket %d", count,
                                       normalCount, int(TupletBracketOption));
                              CommandCalls.push_back(text);
                          }};
        CommandCalls.clear();
        EditingCalls.clear();
        Boxes.clear();
        previousBox = SetMessageBoxHandler(RecordBox);
        ResetEditState();
        ObjectHitBoxCount = 0;
        FreeScoreStreams(ScoreStreams);
    }
    void TearDown() override {
        ObjectAppliers = previousAppliers;
        SetMessageBoxHandler(previousBox);
        FreeScoreStreams(ScoreStreams);
        ResetEditState();
        ObjectHitBoxCount = 0;
    }
    // Static because the recording lambdas capture nothing and so have no fixture object to call
    // it on. The inner parentheses build a std::string first, since two character pointers cannot
    // be added.
    static void Record(const char* name, int value) {
        CommandCalls.push_back(name + (" " + std::to_string(value)));
    }
    ScoreObjectAppliers previousAppliers{};
    void Stream(const std::vector<uint8_t>& bytes, int slot = 1) {
        // Replaces whatever the slot held, so a test may fill the same slot twice. The 16 extra
        // bytes are zeroed slack for reads just past the last token; `used` leaves them out, so an
        // offset in the slack still counts as outside the stream.
        free(ScoreStreams.block[slot]);
        ScoreStreams.block[slot] = static_cast<uint8_t*>(calloc(bytes.size() + 16, 1));
        memcpy(ScoreStreams.block[slot], bytes.data(), bytes.size());
        ScoreStreams.used[slot] = int32_t(bytes.size());
    }
    void CurrentAt(int staff, int32_t offset) {
        // The box is zeroed first, so that no field of an earlier layout survives beside the staff
        // and offset given here. Nothing checks the two values, which lets a test name a place
        // that does not exist.
        ObjectHitBoxes[0] = {};
        ObjectHitBoxes[0].staff = staff;
        ObjectHitBoxes[0].offset = offset;
        ObjectHitBoxCount = 1;
        EditState.CurrentObject = 0;
    }
    // Matches the whole string, so the value must be right as well as the applier's name.
    bool Called(const std::string& call) const {
        for (const std::string& c : CommandCalls)
            if (c == call) return true;
        return false;
    }
    // For proving that an applier was not called with whatever value. rfind from position 0 can
    // match only at the start of the string.
    bool CalledStarting(const char* prefix) const {
        for (const std::string& c : CommandCalls)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }
    MessageBoxHandler previousBox = nullptr;
};

// ---- Key signature ----

TEST_F(ScoreObjectDialogs, KeyOpensOnTheKeyAtTheCursorAndAppliesTheChoice) {
    // In 0x3A the low three bits, 010, are the kind and the high half byte, 3, is the count.
    Stream({0x3A, 0x90});  // kind 2, three sharps
    CurrentAt(1, 0);
    std::wstring shown;
    bool sharps = false;
    RunDialog(RunKeySignatureDialog, [&](HWND dialog) {
        shown = ItemText(dialog, IDC_KEY_NUMBER);
        sharps = Checked(dialog, IDC_KEY_SHARPS) && !Checked(dialog, IDC_KEY_FLATS);
        Click(dialog, IDC_KEY_OK);
    });
    EXPECT_EQ(L"3", shown);
    EXPECT_TRUE(sharps);
    // The choice handed over counts from 7 for no signs: three sharps give 7 + 3 = 10, and the two
    // flats below give 7 - 2 = 5.
    EXPECT_TRUE(Called("ApplyKeySignature 10"));

    // Two flats, typed over a key of the other sign.
    CommandCalls.clear();
    RunDialog(RunKeySignatureDialog, [&](HWND dialog) {
        Click(dialog, IDC_KEY_FLATS);
        SetText(dialog, IDC_KEY_NUMBER, L"2");
        // Sends IDOK, the command Windows makes of the Enter key, where the first run clicked the
        // dialog's own button; both must apply the choice.
        Command(dialog, IDOK);
    });
    EXPECT_TRUE(Called("ApplyKeySignature 5"));
}

TEST_F(ScoreObjectDialogs, KeyCountOutsideNoughtToSevenChangesNothing) {
    for (const wchar_t* typed : {L"8", L"-1", L"x", L""}) {
        CommandCalls.clear();
        // Set again for each text, to a value none of them could yield, so that a stray write such
        // as 0 for \"x\" would show.
        ScoreObjectDialogState.keyCount = 4;
        // Starts as true so that a callback that never ran fails the check below.
        bool stayed = true;
        RunDialog(RunKeySignatureDialog, [&](HWND dialog) {
            SetText(dialog, IDC_KEY_NUMBER, typed);
            Click(dialog, IDC_KEY_OK);
            stayed = StillOpen(dialog);
        });
        EXPECT_FALSE(stayed) << "the dialog closes";
        EXPECT_FALSE(CalledStarting("ApplyKeySignature"))
            << "typed " << testing::PrintToString(std::wstring(typed));
        EXPECT_EQ(4, ScoreObjectDialogState.keyCount);
    }
}

TEST_F(ScoreObjectDialogs, CurrentObjectOutsideTheStreamsIsNoObject) {
    // A key token at offset 0 of staff 1; boxes from an older layout name
    // places the streams do not hold, or a text whose length runs past the end.
    Stream({0x3A, 0x90});
    // The length field says 40 bytes, but the stream holds 4. The token starts inside the stream
    // and still has to be refused, because reading it whole would run past the block.
    Stream({0x77, 40, 0, 0}, 2);
    // Offset 2 is the first one past the two used bytes of staff 1. Slot 0 is not filled here, 70
    // and -3 lie outside the staves, and the last case is the overlong text.
    struct Case {
        int staff;
        int32_t offset;
    } cases[] = {
        {1,  2  },
        {1,  500},
        {1,  -1 },
        {0,  0  },
        {70, 0  },
        {-3, 0  },
        {2,  0  }
    };
    for (const Case& c : cases) {
        CurrentAt(c.staff, c.offset);
        EXPECT_EQ(nullptr, CurrentObjectToken()) << c.staff << " " << c.offset;
        // Differs from the 3 in the stream, so a dialog that read the key token after all would
        // show 3 instead of 5.
        ScoreObjectDialogState.keyCount = 5;
        std::wstring shown;
        RunDialog(RunKeySignatureDialog, [&](HWND dialog) {
            shown = ItemText(dialog, IDC_KEY_NUMBER);
            Click(dialog, IDC_KEY_CANCEL);
        });
        EXPECT_EQ(L"5", shown) << "the remembered count, staff " << c.staff << " offset " << c.offset;
    }
    // The counter-check: a valid box gives the token's own address in the stream, so the null
    // results above come from the bad places and not from a lookup that finds nothing.
    CurrentAt(1, 0);
    EXPECT_EQ(ScoreStreams.block[1], CurrentObjectToken());
}

// ---- Clef ----

TEST(ClefChoices, TokensMapToTheirListItems) {
    // The first byte is the clef number times 8 plus kind 1: 57 is 7 * 8 + 1, the bass clef. The
    // second byte picks the octave form; codes without a list item, such as 3 for clef 1 or 6 for
    // clef 7, fall back to the plain clef. 88 has kind 0 and is no clef, and 121 is clef 15, which
    // the list lacks; both give item 0.
    struct Case {
        uint8_t first, second;
        int choice;
    } cases[] = {
        {9,   0, 0 },
        {9,   1, 6 },
        {9,   2, 5 },
        {9,   4, 4 },
        {9,   3, 0 },
        {17,  5, 8 },
        {25,  0, 9 },
        {33,  0, 1 },
        {41,  0, 2 },
        {49,  0, 13},
        {57,  0, 3 },
        {57,  1, 12},
        {57,  2, 11},
        {57,  6, 3 },
        {65,  0, 15},
        {73,  0, 14},
        {81,  2, 16},
        {1,   3, 7 },
        {88,  1, 0 },
        {121, 0, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.choice, ClefChoiceOfToken(c.first, c.second)) << int(c.first) << "/" << int(c.second);
}

TEST_F(ScoreObjectDialogs, ClefOpensOnTheBassClefWithItsOctaveAndAppliesTheList) {
    Stream({57, 1, 0x90});  // bass clef, octave code 1
    CurrentAt(1, 0);
    LRESULT selected = -1, itemHeight = 0;
    RunDialog(RunClefDialog, [&](HWND dialog) {
        selected = SendDlgItemMessageW(dialog, IDC_CLEF_LIST, LB_GETCURSEL, 0, 0);
        itemHeight = SendDlgItemMessageW(dialog, IDC_CLEF_LIST, LB_GETITEMHEIGHT, 0, 0);
        // One click turns the option on from the fresh record's unchecked state. OK has to carry
        // it both to the remembered state and to the global RewriteNotes.
        Click(dialog, IDC_CLEF_REWRITE);
        Click(dialog, IDC_CLEF_OK);
    });
    EXPECT_EQ(12, selected);
    EXPECT_EQ(58, itemHeight);
    EXPECT_TRUE(Called("ApplyClef 12"));
    EXPECT_TRUE(ScoreObjectDialogState.rewriteNotes);
    EXPECT_EQ(1, RewriteNotes);

    // A double click on another item applies it at once; no clef at the cursor
    // opens on the last choice.
    EditState.CurrentObject = -1;
    CommandCalls.clear();
    RunDialog(RunClefDialog, [&](HWND dialog) {
        selected = SendDlgItemMessageW(dialog, IDC_CLEF_LIST, LB_GETCURSEL, 0, 0);
        // Setting the selection by message sends the dialog no notification, so the double click
        // is sent by hand in the form a list box uses: control id and code in one word, the list's
        // window in the other.
        SendDlgItemMessageW(dialog, IDC_CLEF_LIST, LB_SETCURSEL, 10, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_CLEF_LIST, LBN_DBLCLK),
                     LPARAM(GetDlgItem(dialog, IDC_CLEF_LIST)));
    });
    EXPECT_EQ(12, selected);
    EXPECT_TRUE(Called("ApplyClef 10"));
    // SetUp does not reset this global, so the test that switched it on clears it.
    RewriteNotes = 0;
}

// ---- Multi-bar rest ----

TEST_F(ScoreObjectDialogs, MultirestArrowsStopAtTheEndsAndTheBarsComeFromTheRest) {
    // 300 bars: (0x12 << 4) | 0xC, kind 5 with bit 3.
    Stream({0xCD, 0x12, 0x90});
    CurrentAt(1, 0);
    std::wstring opened, top, bottom, keyed;
    RunDialog(RunMultirestDialog, [&](HWND dialog) {
        opened = ItemText(dialog, IDC_MULTIREST_BARS);
        HWND arrows = GetDlgItem(dialog, IDC_MULTIREST_ARROWS);
        // Three steps from 1022 reach 1023 on the first and must stay there for the other two;
        // likewise from 2 down to 1. Stopping one step short of the end would not show whether the
        // limit holds.
        SetText(dialog, IDC_MULTIREST_BARS, L"1022");
        for (int i = 0; i < 3; i++) SendMessageW(dialog, WM_VSCROLL, SB_LINEUP, LPARAM(arrows));
        top = ItemText(dialog, IDC_MULTIREST_BARS);
        SetText(dialog, IDC_MULTIREST_BARS, L"2");
        for (int i = 0; i < 3; i++) SendMessageW(dialog, WM_VSCROLL, SB_LINEDOWN, LPARAM(arrows));
        bottom = ItemText(dialog, IDC_MULTIREST_BARS);
        // The key goes to the edit field and not to the dialog, so the field itself has to deal
        // with it: from 1, two presses give 3.
        SendDlgItemMessageW(dialog, IDC_MULTIREST_BARS, WM_KEYDOWN, VK_UP, 0);
        SendDlgItemMessageW(dialog, IDC_MULTIREST_BARS, WM_KEYDOWN, VK_UP, 0);
        keyed = ItemText(dialog, IDC_MULTIREST_BARS);
        Click(dialog, IDC_MULTIREST_OK);
    });
    EXPECT_EQ(L"300", opened);
    EXPECT_EQ(L"1023", top);
    EXPECT_EQ(L"1", bottom);
    EXPECT_EQ(L"3", keyed);
    EXPECT_TRUE(Called("ApplyMultirest 3"));
    EXPECT_EQ(3, ScoreObjectDialogState.multirestBars);
}

// The values just outside 1 to 1023, and an empty field. With no current object and nothing
// accepted, the remembered count stays at the fresh record's 2.
TEST_F(ScoreObjectDialogs, MultirestOutOfRangeIsRefused) {
    for (const wchar_t* typed : {L"0", L"1024", L""}) {
        CommandCalls.clear();
        RunDialog(RunMultirestDialog, [&](HWND dialog) {
            SetText(dialog, IDC_MULTIREST_BARS, typed);
            Command(dialog, IDOK);
        });
        EXPECT_FALSE(CalledStarting("ApplyMultirest"));
        EXPECT_EQ(2, ScoreObjectDialogState.multirestBars);
    }
}

// ---- Tuplet ----

TEST_F(ScoreObjectDialogs, TupletWithoutCurrentObjectAppliesItsTemplate) {
    // Expected bytes 3 and 4 of the template. The bracket is the top bit of the count, so 3 with a
    // bracket is 0x83, which is why a count cannot pass 127. A number typed without a colon leaves
    // the second value 0.
    struct Case {
        const wchar_t* typed;
        bool bracket;
        uint8_t count, second;
    } cases[] = {
        {L"3:2",     false, 3,        2  },
        {L"3:2",     true,  3 | 0x80, 2  },
        {L"5",       true,  5 | 0x80, 0  },
        {L"127:126", false, 127,      126}
    };
    // The real applier replaces the recorder here, since the template it writes is what is
    // checked.
    ObjectAppliers.tupletValues = ApplyTupletValues;
    for (const Case& c : cases) {
        EditingCalls.clear();
        // Filled with a value that is not expected anywhere, so that a byte the applier fails to
        // write shows up, the two zeros included.
        memset(InsertionTemplates[6], 0xEE, 8);
        RunDialog(RunTupletDialog, [&](HWND dialog) {
            SetText(dialog, IDC_TUPLET_NUMBER, c.typed);
            CheckDlgButton(dialog, IDC_TUPLET_BRACKET, c.bracket ? BST_CHECKED : BST_UNCHECKED);
            Click(dialog, IDC_TUPLET_OK);
        });
        const uint8_t* t = InsertionTemplates[6];
        std::vector<uint8_t> got(t, t + 5), want = {0x86, 0, 0, c.count, c.second};
        EXPECT_EQ(want, got) << testing::PrintToString(std::wstring(c.typed));
        EXPECT_EQ(6, CurrentTemplateKind);
        EXPECT_EQ(1, EditState.InsertMode) << "armed for the next click";
        EXPECT_TRUE(Boxes.empty());
    }
    EXPECT_EQ(127, ScoreObjectDialogState.tupletCount);
}

TEST_F(ScoreObjectDialogs, InvalidTupletShowsItsMessageAndAppliesNothing) {
    ObjectAppliers.tupletValues = ApplyTupletValues;
    // 127:126 is accepted in the test above, so 128 and 3:127 are each one past the largest value
    // allowed.
    for (const wchar_t* typed : {L"1", L"128", L"3:127", L"x"}) {
        Boxes.clear();
        EditingCalls.clear();
        RunDialog(RunTupletDialog, [&](HWND dialog) {
            SetText(dialog, IDC_TUPLET_NUMBER, typed);
            Command(dialog, IDOK);
        });
        // Ends the test when no box came up, because the next line reads the first one.
        ASSERT_EQ(1u, Boxes.size()) << testing::PrintToString(std::wstring(typed));
        EXPECT_EQ(L"This is not a valid tuplet.", Boxes[0]);
        EXPECT_TRUE(EditingCalls.empty());
    }
}

TEST_F(ScoreObjectDialogs, TupletGoesToEditingsApplierWithTheBracketChosen) {
    // A rest, kind 5, is current. It holds no tuplet numbers, so the dialog opens on the
    // remembered count, 3.
    Stream({0x25, 0x10, 0x90});
    CurrentAt(1, 0);
    ScoreObjectDialogState.tupletBracket = true;
    std::wstring shown;
    bool bracket = false;
    RunDialog(RunTupletDialog, [&](HWND dialog) {
        shown = ItemText(dialog, IDC_TUPLET_NUMBER);
        bracket = Checked(dialog, IDC_TUPLET_BRACKET);
        SetText(dialog, IDC_TUPLET_NUMBER, L"6:4");
        Click(dialog, IDC_TUPLET_OK);
    });
    EXPECT_EQ(L"3", shown);
    EXPECT_TRUE(bracket);
    EXPECT_TRUE(Called("ApplyTupletValues 6 4 bracket 1"));
    EXPECT_TRUE(EditingCalls.empty());
}

std::vector<uint8_t> StreamAtSnapshot;
// Stands in for the undo snapshot and copies staff 1 as it is at that moment. If the format change
// ran before the snapshot, the copy would already hold the new bracket.
bool RecordSnapshot() {
    StreamAtSnapshot.assign(ScoreStreams.block[1], ScoreStreams.block[1] + ScoreStreams.used[1]);
    return true;
}

TEST_F(ScoreObjectDialogs, FormatForAllTupletsIsUndoableAndMarksTheScoreUnsaved) {
    // Two tuplets, one with a bracket, around a rest whose second byte looks
    // like a tuplet's first: the walk goes token by token.
    const std::vector<uint8_t> before = {0x86, 0, 0, 0x83, 2, 0x25, 0x86, 0x86, 0, 0, 0x05, 4, 0x90};
    Stream(before);
    // Starts with 0x06 where the others have 0x86: the low three bits, 6, make it a tuplet,
    // whatever the top bit says.
    const std::vector<uint8_t> tuplet2 = {0x06, 0, 0, 0x03, 2};
    Stream(tuplet2, 2);
    StreamAtSnapshot.clear();
    auto previous = TakeTupletFormatSnapshot;
    TakeTupletFormatSnapshot = RecordSnapshot;
    // Both flags start at the opposite of what is expected, so the change itself has to flip them.
    UndoStateSaved = 1;
    ScoreSaved = true;
    GlobalSettings.bracketTuplets = false;
    // Stream fills slots without touching the score's stave count, so it is set by hand to take in
    // staves 1 and 2, and put back to 0 at the end.
    MainScore.staveCount = 3;
    SetTupletBracketSetting([] { return GlobalSettings.bracketTuplets; });
    bool stayed = false;
    RunDialog(RunTupletDialog, [&](HWND dialog) {
        CheckDlgButton(dialog, IDC_TUPLET_BRACKET, BST_CHECKED);
        Click(dialog, IDC_TUPLET_APPLY_ALL);
        stayed = StillOpen(dialog);
        // Cancel comes after the change on purpose: what Apply to all did must survive it.
        Click(dialog, IDC_TUPLET_CANCEL);
    });
    TakeTupletFormatSnapshot = previous;
    EXPECT_TRUE(stayed) << "the dialog stays open";
    EXPECT_EQ(before, StreamAtSnapshot) << "the snapshot holds the score before the change";
    std::vector<uint8_t> after = before;
    after[10] = 0x85;
    EXPECT_EQ(after,
              std::vector<uint8_t>(ScoreStreams.block[1], ScoreStreams.block[1] + ScoreStreams.used[1]));
    EXPECT_EQ(0x83, ScoreStreams.block[2][3]);
    EXPECT_EQ(0, UndoStateSaved);
    EXPECT_FALSE(ScoreSaved);
    EXPECT_TRUE(GlobalSettings.bracketTuplets);
    EXPECT_TRUE(ScoreObjectDialogState.tupletBracket);
    EXPECT_TRUE(CommandCalls.empty() && EditingCalls.empty()) << "nothing applied at the cursor";
    GlobalSettings.bracketTuplets = false;
    SetTupletBracketSetting(nullptr);
    MainScore.staveCount = 0;
}

// ---- Fingering ----

TEST_F(ScoreObjectDialogs, FingeringShowsAndWritesTheFiveValues) {
    // Fingers 0, 3, -, 10, 1 in the half bytes after the three header bytes.
    uint8_t* token = InsertionTemplates[7];
    // Each byte holds two fingers, the lower half first: 0x30 is 0 then 3, 0xA0 is none then 10,
    // and 0x01 starts with 1. Choosing 5 for the third finger therefore turns 0xA0 into 0xA5 and
    // leaves the 10 alone.
    const uint8_t fingering[] = {0x7F, 7, 0, 0x30, 0xA0, 0x01, 0, 0, 0, 0};
    memcpy(token, fingering, sizeof fingering);
    EditState.CurrentTemplate = token;
    LRESULT shown[5] = {};
    RunDialog(RunFingeringDialog, [&](HWND dialog) {
        for (int i = 0; i < 5; i++)
            shown[i] = SendDlgItemMessageW(dialog, IDC_FINGER_FIRST + i, CB_GETCURSEL, 0, 0);
        SendDlgItemMessageW(dialog, IDC_FINGER_FIRST + 2, CB_SETCURSEL, 5, 0);
        Click(dialog, IDC_FINGERING_OK);
    });
    EXPECT_EQ(-1, shown[0]) << "a first value of 0 leaves the first list without a choice";
    EXPECT_EQ(3, shown[1]);
    EXPECT_EQ(0, shown[2]);
    EXPECT_EQ(10, shown[3]);
    EXPECT_EQ(1, shown[4]);
    EXPECT_EQ(0x30, token[3]) << "the first value stays 0";
    EXPECT_EQ(0xA5, token[4]);
    EXPECT_EQ(0x01, token[5]);
    // Three header bytes plus the 7 given in the length field.
    EXPECT_EQ(10, EditState.TemplateLength);

    RunDialog(RunFingeringDialog, [&](HWND dialog) {
        SendDlgItemMessageW(dialog, IDC_FINGER_FIRST, CB_SETCURSEL, 1, 0);
        Click(dialog, IDC_FINGERING_CANCEL);
    });
    EXPECT_EQ(0x30, token[3]) << "Cancel writes nothing";

    // A template of another kind (a chord symbol) is left alone.
    const uint8_t chord[] = {0x77, 7, 0, 0, 0, 2, 0, 0, 0x2A, 0x19};
    memcpy(token, chord, sizeof chord);
    RunDialog(RunFingeringDialog, [&](HWND dialog) {
        SendDlgItemMessageW(dialog, IDC_FINGER_FIRST + 1, CB_SETCURSEL, 4, 0);
        Click(dialog, IDC_FINGERING_OK);
    });
    EXPECT_EQ(std::vector<uint8_t>(chord, chord + sizeof chord),
              std::vector<uint8_t>(token, token + sizeof chord));
}

}  // namespace scoreobjectdialogs_test
