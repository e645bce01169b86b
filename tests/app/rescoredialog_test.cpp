#include "app/rescoredialog.h"

#include <gtest/gtest.h>

#include "resources/resourceids.h"
#include "score/score.h"
#include "score/streams.h"
#include "unicode/utils/messages.h"

namespace {

TEST(RescoreDialogClicks, ClicksTakeStavesAndToggleVoices) {
    struct Case {
        const char* name;
        uint8_t available, selected;
        bool nowSelected;
        int x;
        uint8_t after;
        bool selectAgain;
    };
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
        SCOPED_TRACE(c.button * 100 + c.focused);
        EXPECT_EQ(c.target, RescoreMoveTarget(c.button, c.focused, c.last));
    }
}

int gRuns = 0, gRunCount = 0;
const LayoutPageSize* gRunSize = nullptr;
bool gRunPortrait = true;

class RescoreDialog : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        gRuns = 0;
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
    EXPECT_EQ((std::vector<bool>{false, false, false, true, true, true}), ButtonsEnabled());

    List(LB_SETSEL, FALSE, 2);  // staff 3 left out: its selection moves with it
    List(LB_SETCARETINDEX, 4, FALSE);
    Command(IDC_RESCORE_TO_TOP);
    const int order[] = {5, 2, 3, 4, 1, 6};
    for (int k = 0; k < 6; k++) EXPECT_EQ(order[k], StaffVoiceList[k].staff) << k;
    EXPECT_EQ(0, List(LB_GETCARETINDEX));
    EXPECT_EQ(0, List(LB_GETSEL, 2));
    EXPECT_EQ(1, List(LB_GETSEL, 4));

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
    CheckRadioButton(dialog_, IDC_RESCORE_PORTRAIT, IDC_RESCORE_LANDSCAPE, IDC_RESCORE_LANDSCAPE);
    SendDlgItemMessageW(dialog_, IDC_RESCORE_PAGE_SIZE, CB_SETCURSEL, 4, 0);
    Command(IDC_RESCORE_OK);
    ASSERT_EQ(1, gRuns);
    EXPECT_EQ(3, gRunCount);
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
    StaffVoiceList[1].selectedVoices = 0;
    Command(IDC_RESCORE_CANCEL);
    EXPECT_EQ(1, gRuns);
    EXPECT_EQ(IDC_RESCORE_LANDSCAPE, RememberedRescoreChoice().orientation);
    EXPECT_EQ(4, RememberedRescoreChoice().pageSize);

    Open(3);
    EXPECT_EQ(3, List(LB_GETSELCOUNT));
    EXPECT_EQ(0x1, StaffVoiceList[1].selectedVoices);
}

}  // namespace
