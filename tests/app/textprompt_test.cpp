// The text prompt and the Time Signature dialog, opened for real and driven
// as a user would.
#include "app/textprompt.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialogdriver.h"
#include "editing/editstate.h"
#include "editing/standins.h"
#include "editing/undoring.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"

namespace {

using namespace dialogdriver;

class TextPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        // The prompt is owned by the handwriting window or the frame: none here,
        // whatever windows earlier tests made and closed.
        HandwritingWindow = MainFrameWindow = nullptr;
    }
};

// The caller has to be able to tell two answers apart: null means the prompt was cancelled, an
// empty string means it was confirmed with nothing typed. The pointer is read after the dialog has
// closed, so the text must outlive it.
TEST_F(TextPrompt, NullDefaultOpensEmptyEscGivesNullEnterGivesEmpty) {
    std::wstring label, shown;
    // Starts as neither null nor empty, so a prompt that never returned cannot be taken for a
    // cancelled one.
    const wchar_t* answer = L"unset";
    RunDialog([&] { return INT_PTR((answer = PromptForText(L"Name 100% of it:", nullptr)) != nullptr); },
              [&](HWND dialog) {
                  label = ItemText(dialog, IDC_PROMPT_LABEL);
                  shown = ItemText(dialog, IDC_PROMPT_ANSWER);
                  Command(dialog, IDCANCEL);
              });
    EXPECT_EQ(L"Name 100% of it:", label) << "a percent sign shows as it is";
    EXPECT_EQ(L"", shown);
    EXPECT_EQ(nullptr, answer);
    EXPECT_FALSE(PromptBusy);

    RunDialog([&] { return INT_PTR((answer = PromptForText(L"Title", L"Old")) != nullptr); },
              [&](HWND dialog) {
                  shown = ItemText(dialog, IDC_PROMPT_ANSWER);
                  // An emptied field must come back as the empty string and not as the default
                  // "Old".
                  SetText(dialog, IDC_PROMPT_ANSWER, L"");
                  Command(dialog, IDOK);
              });
    EXPECT_EQ(L"Old", shown);
    ASSERT_NE(nullptr, answer);
    EXPECT_STREQ(L"", answer);

    // The third run leaves through the OK button instead of the Enter command; both must hand back
    // the typed text.
    RunDialog([&] { return INT_PTR((answer = PromptForText(L"Title", L"Old")) != nullptr); },
              [&](HWND dialog) {
                  SetText(dialog, IDC_PROMPT_ANSWER, L"Sonata in C");
                  Click(dialog, IDC_PROMPT_OK);
              });
    ASSERT_NE(nullptr, answer);
    EXPECT_STREQ(L"Sonata in C", answer);
}

// PromptBusy marks the open prompt. The second call has to come back with null on the driver's own
// thread, as a real second dialog would hold the driver there and the first would never be closed.
// The refused call must not disturb the open prompt either, and the mark is off at the end.
TEST_F(TextPrompt, CloseBoxCancelsAndAnOpenPromptRefusesASecond) {
    const wchar_t* answer = L"unset";
    const wchar_t* second = L"unset";
    RunDialog([&] { return INT_PTR((answer = PromptForText(L"Title", L"x")) != nullptr); },
              [&](HWND dialog) {
                  // While one prompt is open a second returns at once, without a dialog.
                  second = PromptForText(L"Again", nullptr);
                  Close(dialog);
              });
    EXPECT_EQ(nullptr, second);
    EXPECT_EQ(nullptr, answer);
    EXPECT_FALSE(PromptBusy);
}

// A staff stream holding one time signature, with the cursor on it.
class TimeSignatureDialog : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        // The dialog remembers its last confirmed choice here between openings, so each test
        // starts it again at 4/4 with no texts.
        TimeSignatureDialogState = {IDC_TIME_4_4, L"", L"", 0, 0};
        EditingCalls.clear();
        CurrentTemplateKind = -1;
        // Two zero bytes are what LastApplied reads as no signature written.
        InsertionTemplates[3][0] = InsertionTemplates[3][1] = 0;
        // No object under the cursor, so the dialog opens from the remembered state unless a test
        // calls CursorOn.
        EditState.CurrentObject = -1;
        ObjectHitBoxCount = 0;
    }
    void TearDown() override {
        FreeScoreStreams(ScoreStreams);
        EditState.InsertMode = 0;
        EditState.CurrentObject = -1;
        ObjectHitBoxCount = 0;
    }
    // Makes a stream of three used bytes on staff 1 and one hit box that leads to it. Staff and
    // offset go into the hit box alone, so a test can aim it at a place where no signature can be
    // read. The earlier streams are freed first, which lets a test call this once for each case.
    void CursorOn(uint8_t byte0, uint8_t byte1, int staff = 1, int offset = 0) {
        FreeScoreStreams(ScoreStreams);
        ScoreStreams.block[1] = static_cast<uint8_t*>(calloc(32, 1));
        ScoreStreams.block[1][0] = byte0;
        ScoreStreams.block[1][1] = byte1;
        ScoreStreams.block[1][2] = 0x90;
        ScoreStreams.used[1] = 3;
        ObjectHitBoxes[0] = {};
        ObjectHitBoxes[0].staff = staff;
        ObjectHitBoxes[0].offset = offset;
        ObjectHitBoxCount = 1;
        EditState.CurrentObject = 0;
    }
    // What the dialog showed right after it opened, before the driver changed anything.
    struct Seen {
        int checked = 0;
        bool hide = false, comboEnabled = false;
        std::wstring top, bottom;
        bool stayedOpen = false;
    };
    // Opens the dialog; `act` drives it after what it shows is noted.
    Seen Open(const std::function<void(HWND)>& act) {
        Seen seen;
        RunDialog([] { return INT_PTR(UniDialogBoxParamForTest()); },
                  [&](HWND dialog) {
                      // Relies on the button identifiers from IDC_TIME_2_2 to IDC_TIME_OTHER being
                      // consecutive. If none is checked, the result stays 0, which matches no
                      // expected preset.
                      for (int id = IDC_TIME_2_2; id <= IDC_TIME_OTHER; id++)
                          if (Checked(dialog, id)) seen.checked = id;
                      seen.hide = Checked(dialog, IDC_TIME_HIDE);
                      seen.comboEnabled =
                          Enabled(dialog, IDC_TIME_NUMERATOR) && Enabled(dialog, IDC_TIME_DENOMINATOR);
                      seen.top = ItemText(dialog, IDC_TIME_NUMERATOR);
                      seen.bottom = ItemText(dialog, IDC_TIME_DENOMINATOR);
                      act(dialog);
                  });
        return seen;
    }
    // Opens the dialog from the test program's own resources and without an owner window, so its
    // template has to be linked into the test.
    static INT_PTR UniDialogBoxParamForTest() {
        return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TIME_SIGNATURE), nullptr,
                               TimeSignatureDlgProc, 0);
    }
    // The time template the dialog applied, "" while it holds none (the
    // tests empty it first).
    static std::string LastApplied() {
        const uint8_t* t = InsertionTemplates[3];
        if (t[0] == 0 && t[1] == 0) return "";
        char text[8];
        snprintf(text, sizeof text, "%02X %02X", t[0], t[1]);
        return text;
    }
};

// The numerator sits in the upper five bits of byte 0: 0x2B is 5 * 8 + 3, so 5. The low three bits
// of byte 1 give the denominator as 2 to the power of 7 minus their value: 5 means 4, and 4 means
// 8. In the same byte 0x08 hides the signature and 0x20 asks for the symbol. A 3/4 with the symbol
// bit fits no preset, opens as Other and is written back without that bit.
TEST_F(TimeSignatureDialog, OpensOnTheSignatureAtTheCursor) {
    struct Case {
        const char* name;
        uint8_t byte0, byte1;
        int checked;
        bool hide, comboEnabled;
        const wchar_t *top, *bottom;
        const char* applied;  // confirmed without change
    };
    const Case cases[] = {
        {"common time",   0x23, 0x25, IDC_TIME_COMMON, false, false, L"4", L"4", "23 25"},
        {"cut time",      0x13, 0x26, IDC_TIME_CUT,    false, false, L"2", L"2", "13 26"},
        {"5/4 is Other",  0x2B, 0x05, IDC_TIME_OTHER,  false, true,  L"5", L"4", "2B 05"},
        {"hidden 3/4",    0x1B, 0x0D, IDC_TIME_3_4,    true,  false, L"3", L"4", "1B 0D"},
        {"3/4 as symbol", 0x1B, 0x25, IDC_TIME_OTHER,  false, true,  L"3", L"4", "1B 05"},
        {"6/8",           0x33, 0x04, IDC_TIME_6_8,    false, false, L"6", L"8", "33 04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has just been confirmed and remembered, so the state is reset to keep it
        // from showing through.
        TimeSignatureDialogState = {IDC_TIME_4_4, L"", L"", 0, 0};
        CursorOn(c.byte0, c.byte1);
        Seen seen = Open([](HWND dialog) { Command(dialog, IDOK); });
        EXPECT_EQ(c.checked, seen.checked);
        EXPECT_EQ(c.hide, seen.hide);
        EXPECT_EQ(c.comboEnabled, seen.comboEnabled);
        EXPECT_EQ(c.top, seen.top);
        EXPECT_EQ(c.bottom, seen.bottom);
        // The template is not emptied between these cases, but each expects other bytes than the
        // one before, so a dialog that wrote nothing would be noticed.
        EXPECT_EQ(c.applied, LastApplied());
    }
}

TEST_F(TimeSignatureDialog, FirstOpeningWithoutASignatureShowsFourFour) {
    int pictures = 0;
    Seen seen = Open([&](HWND dialog) {
        // Counts the buttons that return an icon. The Other button lies outside this range and is
        // not asked.
        for (int id = IDC_TIME_2_2; id <= IDC_TIME_COMMON; id++)
            if (SendDlgItemMessageW(dialog, id, BM_GETIMAGE, IMAGE_ICON, 0)) pictures++;
        Click(dialog, IDC_TIME_CANCEL);
    });
    EXPECT_EQ(7, pictures) << "every preset shows its picture";
    EXPECT_EQ(IDC_TIME_4_4, seen.checked);
    EXPECT_FALSE(seen.comboEnabled);
    EXPECT_EQ(L"4", seen.top);
    EXPECT_EQ(L"4", seen.bottom);
    EXPECT_TRUE(EditingCalls.empty());
}

// The stream holds a valid 5/4, which would switch the preset to Other if it were read. A preset
// still at 4/4 with no valid texts therefore shows that the bad position was turned down.
TEST_F(TimeSignatureDialog, BrokenHitBoxesReadAsNoSignature) {
    struct Case {
        const char* name;
        int staff, offset;
    };
    // A signature takes two bytes. At offset 2 of the three used bytes just one is left, so that
    // position is past the end although the offset itself is still inside. Staff 2 is a possible
    // staff, but it has no stream.
    const Case cases[] = {
        {"staff past the streams", kScoreSlotCount, 0 },
        {"negative staff",         -1,              0 },
        {"staff without a stream", 2,               0 },
        {"offset past the end",    1,               2 },
        {"negative offset",        1,               -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeSignatureDialogState = {IDC_TIME_4_4, L"", L"", 0, 0};
        CursorOn(0x2B, 0x05, c.staff, c.offset);
        ReadTimeSignatureAtCursor();
        EXPECT_EQ(IDC_TIME_4_4, TimeSignatureDialogState.chosenPreset);
        EXPECT_EQ(0, TimeSignatureDialogState.textsValid);
    }
    CursorOn(0x2B, 0x05);
    EditState.CurrentObject = 1;  // past the list's count
    ReadTimeSignatureAtCursor();
    EXPECT_EQ(IDC_TIME_4_4, TimeSignatureDialogState.chosenPreset);
}

// Five bits hold the numerator, so 31 is the largest and 32 is refused along with 0. The
// denominator must be a power of two up to 128. For 12/8 hidden, byte 0 is 12 * 8 + 3 = 0x63 and
// byte 1 is 4 + 8 = 0x0C.
TEST_F(TimeSignatureDialog, OtherWritesItsNumbersAndRefusesBadOnes) {
    struct Case {
        const char* name;
        const wchar_t *top, *bottom;
        bool hide;
        const char* applied;  // "" when the dialog beeps and stays open
    };
    const Case cases[] = {
        {"7/16",                     L"7",  L"16",  false, "3B 03"},
        {"12/8 hidden",              L"12", L"8",   true,  "63 0C"},
        {"31/128",                   L"31", L"128", false, "FB 00"},
        {"1/1",                      L"1",  L"1",   false, "0B 07"},
        {"numerator 32",             L"32", L"4",   false, ""     },
        {"numerator 0",              L"0",  L"4",   false, ""     },
        {"denominator 6",            L"3",  L"6",   false, ""     },
        {"denominator not a number", L"3",  L"x",   false, ""     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditingCalls.clear();
        // Emptied for each case; otherwise the bytes of an accepted entry would look like the
        // result of a refused one.
        InsertionTemplates[3][0] = InsertionTemplates[3][1] = 0;
        TimeSignatureDialogState = {IDC_TIME_4_4, L"", L"", 0, 0};
        bool stayedOpen = false;
        Open([&](HWND dialog) {
            Click(dialog, IDC_TIME_OTHER);
            EXPECT_TRUE(Enabled(dialog, IDC_TIME_NUMERATOR));
            SetText(dialog, IDC_TIME_NUMERATOR, c.top);
            SetText(dialog, IDC_TIME_DENOMINATOR, c.bottom);
            if (c.hide) Click(dialog, IDC_TIME_HIDE);
            Click(dialog, IDC_TIME_OK);
            stayedOpen = StillOpen(dialog);
            if (stayedOpen) {
                EXPECT_EQ(c.top, ItemText(dialog, IDC_TIME_NUMERATOR)) << "the input stays as typed";
                // A refused entry leaves the dialog open, so it has to be cancelled here or
                // RunDialog would not return.
                Click(dialog, IDC_TIME_CANCEL);
            }
        });
        EXPECT_EQ(c.applied, LastApplied());
        // The two results go together: the dialog stays open exactly when nothing was written.
        EXPECT_EQ(c.applied[0] == 0, stayedOpen);
        if (c.applied[0]) {
            EXPECT_EQ(IDC_TIME_OTHER, TimeSignatureDialogState.chosenPreset);
            EXPECT_STREQ(c.top, TimeSignatureDialogState.numeratorText);
        } else {
            EXPECT_EQ(IDC_TIME_4_4, TimeSignatureDialogState.chosenPreset) << "a refused entry keeps nothing";
        }
    }
}

// First confirms 9/8, which is 9 * 8 + 3 = 0x4B and 04, and then changes preset, numerator and
// Hide three times without confirming. Each new opening must show 9/8 again, so it also proves
// that the round before left nothing behind.
TEST_F(TimeSignatureDialog, CancelKeepsThePreviousStateAndTemplate) {
    Open([](HWND dialog) {
        Click(dialog, IDC_TIME_OTHER);
        SetText(dialog, IDC_TIME_NUMERATOR, L"9");
        SetText(dialog, IDC_TIME_DENOMINATOR, L"8");
        Click(dialog, IDC_TIME_OK);
    });
    // The rounds below compare against this state, so they are not worth running if it was not
    // reached.
    ASSERT_EQ("4B 04", LastApplied());
    // The three ways out are the Cancel button, the IDCANCEL command and the close box.
    for (int how : {0, 1, 2}) {
        SCOPED_TRACE(how);
        Seen seen = Open([&](HWND dialog) {
            Click(dialog, IDC_TIME_2_4);
            SetText(dialog, IDC_TIME_NUMERATOR, L"5");
            Click(dialog, IDC_TIME_HIDE);
            if (how == 0) Click(dialog, IDC_TIME_CANCEL);
            if (how == 1) Command(dialog, IDCANCEL);
            if (how == 2) Close(dialog);
        });
        EXPECT_EQ(IDC_TIME_OTHER, seen.checked);
        EXPECT_EQ(L"9", seen.top);
        EXPECT_EQ(L"8", seen.bottom);
        EXPECT_EQ(IDC_TIME_OTHER, TimeSignatureDialogState.chosenPreset);
        EXPECT_STREQ(L"9", TimeSignatureDialogState.numeratorText);
        EXPECT_EQ(0, TimeSignatureDialogState.hide);
        EXPECT_EQ(0x4B, InsertionTemplates[3][0]);
        EXPECT_EQ("4B 04", LastApplied());
    }
}

}  // namespace
