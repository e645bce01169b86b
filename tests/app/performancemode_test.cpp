// Performance Mode and find and replace in the real score window showing the
// full sample page: entering and leaving the mode through the menu command,
// the screens it steps through, and searches and replacements over the
// page's title, dynamics and lyrics, each undone back to the same bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apptesting.h"
#include "editing/findreplace.h"
#include "editing/instrumentnames.h"
#include "editing/performancemode.h"
#include "resources/resourceids.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "../shared/scorewindowtesting.h"

namespace performancemode_test {

using namespace apptesting;
using namespace scorewindowtesting;

// Connects the mode to the real frame on top of the full-page fixture. Tests enter it through the
// menu command or by calling EnterPerformanceMode, and TearDown leaves it however the test ended,
// so the base fixture is torn down with the ordinary score view in place.
class PerformanceModeWindow : public FullPageScoreWindow {
protected:
    void SetUp() override {
        FullPageScoreWindow::SetUp();
        ASSERT_TRUE(IsWindow(PerformanceWindow));
        ConnectPerformanceMode();
        // IsWindowVisible also asks the parents, so a child of a hidden frame would count as
        // hidden whatever the mode did.
        ShowWindow(MainFrameWindow, SW_SHOW);
    }
    void TearDown() override {
        ExitPerformanceMode();
        FullPageScoreWindow::TearDown();
    }
    // Sends the command as a menu choice, with 0 in the high word, and then handles the queued
    // messages, so that work the command posted is done before the caller checks anything.
    void Command(int id) {
        SendMessageW(MainFrameWindow, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        PumpMessages();
    }
};

TEST_F(PerformanceModeWindow, LeavingPutsBackPageScrollAndZoomWithNothingSelected) {
    const double zoom = 2.0;
    SetViewZoom(zoom, true);
    ScoreViewScroll.x = 30;
    ScoreViewScroll.y = 120;
    HWND scoreWindow = ScoreViewWindow;
    // ShowCursor returns the new display count: from 0 it gives 1, less 1 is the 0 from before,
    // and the call with FALSE takes the step back.
    const int cursorCount = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    ClickSelectObject(10, false, false, -1);
    ClickSelectObject(20, true, false, -1);
    ASSERT_EQ(2, EditState.SelectionCount);

    Command(IDM_PERFORMANCE_MODE);
    ASSERT_TRUE(PerformanceMode);
    EXPECT_EQ(PerformanceWindow, ScoreViewWindow);
    EXPECT_TRUE(IsWindowVisible(PerformanceWindow));
    EXPECT_EQ(0, EditState.SelectionCount);
    EXPECT_EQ(-1, EditState.CurrentObject);
    EXPECT_LE(ViewZoomState.scoreZoom, 1.5);
    auto checked = [] {
        return (GetMenuState(GetMenu(MainFrameWindow), IDM_PERFORMANCE_MODE, MF_BYCOMMAND) & MF_CHECKED) != 0;
    };
    EXPECT_TRUE(checked());

    // A second entry changes nothing.
    const double performanceZoom = ViewZoomState.scoreZoom;
    // A second entry that saved the view again would save the performance window and its zoom as
    // the state to go back to, and the checks after leaving would fail.
    EnterPerformanceMode();
    EXPECT_EQ(performanceZoom, ViewZoomState.scoreZoom);
    EXPECT_EQ(PerformanceWindow, ScoreViewWindow);

    Command(IDM_PERFORMANCE_MODE);
    EXPECT_FALSE(PerformanceMode);
    EXPECT_EQ(scoreWindow, ScoreViewWindow);
    EXPECT_FALSE(IsWindowVisible(PerformanceWindow));
    EXPECT_DOUBLE_EQ(zoom, ViewZoomState.scoreZoom);
    EXPECT_EQ(1, ScorePages.currentPage);
    EXPECT_EQ(0, EditState.SelectionCount);
    EXPECT_FALSE(checked());
    // The cursor is shown again: its display count is back where it was.
    EXPECT_EQ(cursorCount, ShowCursor(TRUE) - 1);
    ShowCursor(FALSE);
}

TEST_F(PerformanceModeWindow, ScreensShowEveryRowOnceAndStopAtTheEnds) {
    EnterPerformanceMode();
    int first = -1, last = -1;
    ASSERT_TRUE(GetViewHooks().performanceRows(&first, &last));
    EXPECT_EQ(0, first);
    EXPECT_FALSE(StepPerformanceScreen(-2)) << "no screen before the first";
    // Row numbers are inclusive, so if the first screen shows rows 0 to 3, next is 4 and the
    // second screen must begin there. Rows come in pairs, which makes each first row even and each
    // last row odd: 4 to 7 passes, 3 to 6 does not.
    int next = last + 1, screens = 1;
    while (StepPerformanceScreen(2)) {
        ASSERT_TRUE(GetViewHooks().performanceRows(&first, &last));
        EXPECT_EQ(next, first) << "screens follow one another";
        // The staves of a system (treble and bass) stay together.
        EXPECT_EQ(0, first % 2);
        EXPECT_EQ(1, last % 2);
        next = last + 1;
        screens++;
    }
    EXPECT_EQ(StaffRowExtents.count, next) << "every row is on a screen";
    EXPECT_FALSE(StepPerformanceScreen(2));
    // On the last screen a step of -1 is still accepted, unlike a further step of 2, and the
    // page's last row stays in view.
    EXPECT_TRUE(StepPerformanceScreen(-1));
    ASSERT_TRUE(GetViewHooks().performanceRows(&first, &last));
    EXPECT_EQ(StaffRowExtents.count - 1, last);
    EXPECT_GE(screens, 1);
}

// ---- Find and replace ------------------------------------------------------------

class FindAndReplace : public FullPageScoreWindow {
protected:
    // The search position and the dialog's record are globals that outlive a test, so each test
    // starts from empty ones. The Escape key is read from gEscape instead of the keyboard.
    void SetUp() override {
        FullPageScoreWindow::SetUp();
        FindState = FindMatchState();
        FindReplaceState = FindReplaceRecord();
        SetEscapeHeldSourceForTesting([] { return gEscape; });
        gEscape = false;
    }
    void TearDown() override {
        SetEscapeHeldSourceForTesting(nullptr);
        FullPageScoreWindow::TearDown();
    }
    static std::wstring MatchedText() {
        std::wstring text;
        if (FindState.matchObject < 0) return L"<none>";
        GetTextTokenString(TokenOfBox(FindState.matchObject), &text);
        return text;
    }
    // Counts the hit boxes whose whole text equals the wanted one, so after an edit the page must
    // be laid out again first. The subcode is the upper five bits of the token's first byte: 8 to
    // 15 give 1, a lyric. A negative subcode accepts every text.
    static int CountTexts(const wchar_t* wanted, int subcode = -1) {
        int n = 0;
        for (int i = 0; i < HitBoxCount(); i++) {
            const uint8_t* t = TokenOfBox(i);
            std::wstring text;
            if (TokenKindOf(t) == kTextToken && GetTextTokenString(t, &text) && text == wanted &&
                (subcode < 0 || t[0] / 8 == subcode))
                n++;
        }
        return n;
    }
    static void Set(int style, const wchar_t* search, int replaceStyle, const wchar_t* replacement) {
        FindReplaceState.findStyle = style;
        wcscpy(FindReplaceState.findText, search);
        FindReplaceState.replaceStyle = replaceStyle;
        wcscpy(FindReplaceState.replaceText, replacement);
    }
    static inline bool gEscape = false;
};

const int kLyricsStyle = 5, kExpressionStyle = 2, kTitleStyle = 12;  // combo indexes

TEST_F(FindAndReplace, StyleIndexesNameTheirTextSubcodes) {
    // Each pair is a combo index and its subcode. The function takes the index less 2, so lyrics
    // pass 3 and get 1, while 0, 1 and 40 pass -2, -1 and 38 and get 0.
    const int expected[][2] = {
        {kExpressionStyle, 21},
        {kLyricsStyle,     1 },
        {kTitleStyle,      5 },
        {11,               0 },
        {17,               17},
        {0,                0 },
        {1,                0 },
        {40,               0 }
    };
    for (const auto& e : expected) EXPECT_EQ(e[1], FindCategoryToTextSubkind(e[0] - 2)) << e[0];
}

TEST_F(FindAndReplace, AnEmptySearchMatchesEachTextOfTheStyleWhole) {
    Set(kExpressionStyle, L"", kAnyTextStyle, L"");
    int found = 0;
    // FindState carries the position from call to call: each search goes on behind the last match,
    // and the call that finds nothing more returns false and resets it.
    while (FindNextText(nullptr, FindReplaceState.findStyle, L"", false, false)) {
        std::wstring text = MatchedText();
        EXPECT_TRUE(text == L"mf" || text == L"p") << "only expressions";
        EXPECT_EQ(0, FindState.matchStart);
        EXPECT_EQ(int(text.size()), FindState.matchEnd);
        found++;
    }
    EXPECT_EQ(kFullPageSystems * 2, found);
    EXPECT_EQ(-1, FindState.matchObject) << "the state is reset at the end";
}

// The streams of the page as they were, with every lyric "la" reading "lo":
// nothing else may change, so each lyric still follows its note.
Streams WithLyricsRenamed(Streams streams) {
    // Wide text is stored with two bytes a character, low byte first, so the letter a lies at
    // offset 2 of the search bytes, and at offset 1 in the narrow form.
    const bool wide = ScoreFormatVersion >= kFirstWideTextVersion;
    const std::vector<uint8_t> la =
        wide ? std::vector<uint8_t>{'l', 0, 'a', 0} : std::vector<uint8_t>{'l', 'a'};
    for (std::vector<uint8_t>& bytes : streams) {
        const int32_t used = int32_t(bytes.size());
        for (int32_t at = 0; at < used && TokenFitsBefore(bytes.data(), at, used);
             at = NextTokenOffset(bytes.data(), at, used)) {
            const uint8_t* t = bytes.data() + at;
            std::wstring text;
            if (TokenKindOf(t) != kTextToken || t[0] / 8 != 1 || !GetTextTokenString(t, &text) ||
                text != L"la")
                continue;
            auto end = bytes.begin() + at + ScoreTokenLength(t);
            auto found = std::search(bytes.begin() + at, end, la.begin(), la.end());
            // One letter replaces another of the same size, so no token changes its length and the
            // rest of the stream stays where it is.
            if (found != end) found[wide ? 2 : 1] = 'o';
        }
    }
    return streams;
}

// The page carries no placements (as after loading a score whose pages hold
// no working data): a replacement once re-attached the row and carried its
// other lyrics off their notes, and the reordered hit boxes made Replace all
// skip a quarter of them.
TEST_F(FindAndReplace, ReplaceAllChangesEveryLyricInPlaceAndUndoGivesTheBytesBack) {
    ASSERT_EQ(0, MainScore.entryCount);
    Set(kLyricsStyle, L"la", kAnyTextStyle, L"lo");
    ASSERT_TRUE(RunFindReplace(nullptr, IDC_FIND_REPLACE_ALL));
    ExpectStreams(WithLyricsRenamed(original_), "every lyric renamed where it stands");
    Relayout();
    EXPECT_EQ(kFullPageSystems * 4, CountTexts(L"lo", 1));
    ASSERT_FALSE(gBoxes.empty());
    EXPECT_NE(std::wstring::npos,
              gBoxes.back().find(std::to_wstring(kFullPageSystems * 4) + L" replacements"));
    // One undo takes back the whole run, so Replace all must count as a single undo step.
    UndoScoreEdit();
    ExpectStreams(original_, "after undo");
}

// A lyric restyled as a title leaves its row for the page's texts and the end
// of the hit-box list, where a search of any style would meet it again.
TEST_F(FindAndReplace, ReplaceAllVisitsEachTextOnceWhenTheEditsReorderTheBoxes) {
    // Search and replacement are the same word, so a lyric already made a title still matches. A
    // run that met it again would report more than four replacements per system.
    Set(kAnyTextStyle, L"la", kTitleStyle, L"la");
    ASSERT_TRUE(RunFindReplace(nullptr, IDC_FIND_REPLACE_ALL));
    ASSERT_FALSE(gBoxes.empty());
    EXPECT_NE(std::wstring::npos,
              gBoxes.back().find(std::to_wstring(kFullPageSystems * 4) + L" replacements"));
    Relayout();
    EXPECT_EQ(kFullPageSystems * 4, CountTexts(L"la", 5));
    EXPECT_EQ(0, CountTexts(L"la", 1));
    EXPECT_EQ(kFullPageSystems * 2, CountTexts(L"mf") + CountTexts(L"p")) << "other texts untouched";
}

TEST_F(FindAndReplace, ReplaceAllWithoutAMatchReportsNoneAndChangesNothing) {
    Set(kAnyTextStyle, L"zzz", kAnyTextStyle, L"y");
    ASSERT_TRUE(RunFindReplace(nullptr, IDC_FIND_REPLACE_ALL));
    ASSERT_FALSE(gBoxes.empty());
    EXPECT_NE(std::wstring::npos, gBoxes.back().find(L"0 replacements"));
    EXPECT_EQ(1, UndoStateSaved) << "nothing changed since the snapshot";
    ExpectStreams(original_, "no match");
}

// An empty replacement has two meanings: with the style left as it is it deletes the match, with a
// named style it keeps the text and changes only its style.
TEST_F(FindAndReplace, EmptyReplacementDeletesWithKeepAndRestylesWithAStyle) {
    Set(kAnyTextStyle, L"Twelve Systems", kAnyTextStyle, L"");
    ASSERT_TRUE(FindNextText(nullptr, kAnyTextStyle, FindReplaceState.findText, true, false));
    ASSERT_TRUE(ReplaceCurrentMatch(kAnyTextStyle, L""));
    Relayout();
    EXPECT_EQ(0, CountTexts(L"Twelve Systems")) << "deleted";

    FindState = FindMatchState();
    ASSERT_TRUE(FindNextText(nullptr, kExpressionStyle, L"mf", true, true));
    ASSERT_TRUE(ReplaceCurrentMatch(kTitleStyle, L""));
    Relayout();
    EXPECT_EQ(1, CountTexts(L"mf", 5)) << "the text stays, now a title";
    EXPECT_EQ(0, FindState.matchStart) << "a note text that became a page text restarts the range";
}

TEST_F(FindAndReplace, ReplacementsOverTheLimitAreRefused) {
    ASSERT_TRUE(FindNextText(nullptr, kLyricsStyle, L"la", true, false));
    std::wstring longText(kMaxReplacementChars + 1, L'x');
    EXPECT_FALSE(ReplaceCurrentMatch(kAnyTextStyle, longText.c_str()));
    ExpectStreams(original_, "refused");
}

TEST_F(FindAndReplace, EscapeStopsReplaceAllBetweenReplacements) {
    Set(kLyricsStyle, L"la", kAnyTextStyle, L"lo");
    // Escape is held before the run begins, so it stops ahead of the first replacement, and the
    // run still counts as handled and reports 0.
    gEscape = true;
    ASSERT_TRUE(RunFindReplace(nullptr, IDC_FIND_REPLACE_ALL));
    EXPECT_EQ(kFullPageSystems * 4, CountTexts(L"la"));
    ASSERT_FALSE(gBoxes.empty());
    EXPECT_NE(std::wstring::npos, gBoxes.back().find(L"0 replacements"));
}

}  // namespace performancemode_test
