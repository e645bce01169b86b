// The Add part menu in a real handwriting window with the program's own
// menu connection and the real pen input, driven by mouse messages: an
// empty score shows the instrument menu under Add part and adding a part
// closes it; Piano is two one-staff parts of one instrument in a window too
// short for two staves, one part of two staves in a tall one; Orchestra adds
// its fifteen parts in order after the current part and stops at 64 parts;
// Other... asks for a name until it is usable.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../handwriting/window/windowfixture.h"
#include "app/handwritingcontrols.h"
#include "apptesting.h"
#include "foundation/messages.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"

namespace instrumentmenu_test {

std::vector<std::wstring> gAnswers;  // the prompt's answers, first first; none left: cancelled
std::vector<std::wstring> gQuestions, gErrors;

class InstrumentMenu : public windowfixture::HandwritingWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(apptesting::OpenTestProfile(L"instrumentmenu", &profile_));
        HandwritingWindowTest::SetUp();
        PenInputHooks p = GetPenInputHooks();
        p.penDown = HandwritingPenDown;
        p.penMove = HandwritingPenMove;
        p.penUp = HandwritingPenUp;
        SetPenInputHooks(p);
        ConnectPopupMenus();
        PopupMenuHooks h = GetPopupMenuHooks();
        h.prompt = [](const wchar_t* question, const wchar_t*) -> const wchar_t* {
            gQuestions.push_back(question);
            if (gAnswers.empty()) return nullptr;
            static std::wstring answer;
            answer = gAnswers.front();
            gAnswers.erase(gAnswers.begin());
            return answer.c_str();
        };
        h.showError = [](const wchar_t* text) { gErrors.push_back(text); };
        SetPopupMenuHooks(h);
        gAnswers.clear();
        gQuestions.clear();
        gErrors.clear();
        placement_ = HandwritingPlacement;
    }
    void TearDown() override {
        HandwritingPlacement = placement_;
        DeleteAllPopupMenus();
        SetPopupMenuHooks({});
        SetPenEditHooks({});
        HandwritingWindowTest::TearDown();
        apptesting::CloseTestProfile(profile_);
    }
    void MouseClick(POINT p) {
        SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    static bool MenuOpen() {
        const HandwritingPopupMenu* m = FindPopupMenu(kMenuSetArea, kInstrumentMenu);
        return m && m->open;
    }
    // Opens the menu with Add part (unless it is open) and chooses a row.
    void Choose(int32_t code) {
        if (!MenuOpen()) MouseClick(Centre(kPartButtonSet, kAddPartControl));
        ASSERT_TRUE(MenuOpen());
        RECT r{};
        ASSERT_TRUE(GetMenuItemRect(FindPopupMenu(kMenuSetArea, kInstrumentMenu), code, &r));
        MouseClick({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    static std::wstring Names() {
        std::wstring all;
        for (int i = 0; i < TrackCount; i++) all += (i ? L", " : L"") + std::wstring(NoteTracks[i].name);
        return all;
    }
    std::wstring profile_;
    int32_t placement_ = 0;
};

TEST_F(InstrumentMenu, AnEmptyScoreShowsTheInstrumentsUnderAddPartAndAddingOneClosesThem) {
    UpdateEmptyScoreControls();
    ASSERT_TRUE(MenuOpen());
    RECT add{};
    ASSERT_TRUE(GetControlRect(kPartButtonSet, kAddPartControl, &add));
    const HandwritingPopupMenu* m = FindPopupMenu(kMenuSetArea, kInstrumentMenu);
    EXPECT_EQ(add.left, m->left) << "under the button, from its left edge";
    EXPECT_LE(m->bottom, AreaWindowHeight());
    Resize(900, 640);
    EXPECT_TRUE(MenuOpen()) << "still offered in the resized window";

    Choose(0);  // Flute
    ASSERT_EQ(1, TrackCount);
    EXPECT_EQ(L"Flute", Names());
    EXPECT_EQ(0, CurrentInkPart);
    EXPECT_EQ(1, NoteTracks[0].voiceCount);
    EXPECT_FALSE(MenuOpen()) << "adding the first part closes the menu";
    EXPECT_FALSE(OpenMenuBox(nullptr));
    int bars = 0;
    for (const InkBar* b = NoteTracks[0].firstBar; b; b = b->next) bars++;
    EXPECT_GE(bars, 2) << "a header bar and a bar to write in";

    // A score read from a file while the menu shows: the controls rebuilt
    // for its parts close it.
    MakeParts(0);
    UpdateEmptyScoreControls();
    ASSERT_TRUE(MenuOpen());
    MakeParts(1);
    EXPECT_FALSE(MenuOpen());
}

TEST_F(InstrumentMenu, PianoIsTwoOneStaffPartsOfOneInstrumentOnlyInAShortWindow) {
    HandwritingPlacement = kPanelAtTop;  // the area's own: its height decides
    for (const int height : {600, 700}) {
        SCOPED_TRACE(height);
        Resize(800, height);
        MakeParts(0);
        const bool tall = IsWindowTallEnough();
        ASSERT_EQ(height == 700, tall);
        Choose(8);  // Piano
        if (tall) {
            ASSERT_EQ(1, TrackCount);
            EXPECT_EQ(2, NoteTracks[0].voiceCount);
            EXPECT_EQ(2, NoteTracks[0].firstBar->staffCount);
        } else {
            ASSERT_EQ(2, TrackCount);
            EXPECT_EQ(L"Piano, Piano", Names());
            EXPECT_EQ(1, NoteTracks[0].voiceCount);
            EXPECT_EQ(1, NoteTracks[1].voiceCount);
            EXPECT_EQ(0, NoteTracks[0].flags & kTrackContinuationFlag) << "the treble part leads";
            EXPECT_NE(0, NoteTracks[1].flags & kTrackContinuationFlag) << "the bass part continues it";
            EXPECT_EQ(0, CurrentInkPart);
        }
        EXPECT_FALSE(MenuOpen());
    }
}

TEST_F(InstrumentMenu, OrchestraAddsItsPartsInOrderAfterTheCurrentPartAndStopsAtSixtyFour) {
    MakeParts(2);
    std::wcscpy(NoteTracks[0].name, L"First");
    std::wcscpy(NoteTracks[1].name, L"Last");
    CurrentInkPart = 0;
    Choose(kOrchestraRow);
    EXPECT_EQ(
        L"First, Flutes, Oboes, Clarinets, Bassoons, French Horns, French Horns, Trumpets, Trombones, "
        L"Tuba, Timpani, Violins I, Violins II, Violas, Violoncellos, Double Basses, Last",
        Names());

    MakeParts(60);
    CurrentInkPart = 59;
    Choose(kOrchestraRow);
    ASSERT_EQ(64, TrackCount);
    EXPECT_EQ(std::wstring(L"Violins II"), NoteTracks[60].name)
        << "the last four insertions of the series, each before the one before it";
    EXPECT_EQ(std::wstring(L"Double Basses"), NoteTracks[63].name);
    EXPECT_FALSE(IsControlLive(kPartButtonSet, kAddPartControl)) << "Add part off at 64 parts";
}

TEST_F(InstrumentMenu, OtherAsksForANameUntilItIsUsableAndCancelAddsNothing) {
    MakeParts(1);
    gAnswers = {L"", L"Tuba\x7f", L"Harp"};
    Choose(kOtherRow);
    EXPECT_EQ(3u, gQuestions.size());
    EXPECT_EQ(L"Enter instrument", gQuestions.front());
    EXPECT_EQ(2u, gErrors.size()) << "an empty name and one with a control character are refused";
    ASSERT_EQ(2, TrackCount);
    EXPECT_EQ(std::wstring(L"Harp"), NoteTracks[1].name);

    gQuestions.clear();
    CurrentInkPart = 0;  // Add part sits by the current part: this one is in view
    BuildHandwritingControls();
    Choose(kOtherRow);  // no answer: cancelled
    EXPECT_EQ(1u, gQuestions.size());
    EXPECT_EQ(2, TrackCount);
    EXPECT_FALSE(MenuOpen());
}

// The part menu, pressed with the mouse, puts Delete and the move buttons on
// the current part's band (the shell's part rectangle, as the program
// installs it); only a move with a part to pass is offered, and the tap guard
// starts, fading the title and the part buttons.
TEST_F(InstrumentMenu, ThePartMenuShowsTheMoveButtonsOnTheCurrentPartWhereThereIsAPartToPass) {
    ControlHooks c = GetControlHooks();
    c.currentPartRect = GetCurrentPartRect;
    SetControlHooks(c);
    HandwritingPlacement = kPanelAtTop;  // the area's own height makes Piano two parts
    Resize(800, 600);
    MakeParts(0);
    Choose(8);  // Piano: two parts in this short window
    Choose(0);  // Flute, after the piano
    ASSERT_EQ(L"Piano, Piano, Flute", Names());
    const struct {
        int32_t current;
        bool up, down;
    } cases[] = {
        {2, true,  false},
        {1, false, true },
        {0, false, true }
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.current);
        SelectPartInView(k.current, true);
        TapGuardSince = TapGuardAfter = -1;
        BuildHandwritingControls();
        MouseClick(Centre(kPartButtonSet, kPartMenuControl));
        ASSERT_TRUE(ArePartEditButtonsShown());
        EXPECT_GE(TapGuardSince, 0) << "the title and part buttons fade while the buttons show";
        EXPECT_EQ(k.up, IsControlLive(kPartButtonSet, kMoveUpControl));
        EXPECT_EQ(k.down, IsControlLive(kPartButtonSet, kMoveDownControl));
        RECT band{}, up{}, down{};
        ASSERT_TRUE(GetCurrentPartRect(&band));
        ASSERT_TRUE(GetControlRect(kPartButtonSet, kMoveUpControl, &up));
        ASSERT_TRUE(GetControlRect(kPartButtonSet, kMoveDownControl, &down));
        EXPECT_GT(band.bottom, band.top);
        EXPECT_EQ(band.top, up.top) << "Move up at the band's top";
        EXPECT_EQ(band.bottom, down.bottom) << "Move down at its bottom";
        EXPECT_EQ(AreaWindowWidth() / 2, (up.left + up.right) / 2);
    }

    // A tap on the area puts the buttons away; the window paints between the
    // press and the release, long after the fade-out ended, and the release
    // lifts the guard: a paint must follow, or the title stays faded out.
    TapGuardSince -= 1000;
    const POINT empty{AreaWindowWidth() / 2 + 200, 20 + AreaWindowHeight() / 2};
    SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(empty.x, empty.y));
    UpdateWindow(window_);
    ASSERT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
    SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(empty.x, empty.y));
    EXPECT_FALSE(ArePartEditButtonsShown());
    EXPECT_EQ(-1, TapGuardSince);
    EXPECT_GE(TapGuardAfter, 0) << "the title and part buttons fade back in";
    EXPECT_TRUE(GetUpdateRect(window_, nullptr, FALSE)) << "a paint runs the fade-in";
}

}  // namespace instrumentmenu_test
