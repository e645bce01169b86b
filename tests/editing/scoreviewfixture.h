// scoreviewfixture.h: a small two-stave page shown in the real score window
// for the click and template tests: the page laid out and placed as read,
// the streams kept to compare byte for byte, the tables checked against a
// fresh layout after an edit, undo and redo checked, and the pointer moved
// and buttons pressed through the score view's own messages.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../app/apptesting.h"
#include "../testscores.h"
#include "../views/viewstesting.h"
#include "app/documentwindows.h"
#include "app/dragtrack.h"
#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/viewconnect.h"
#include "app/windowclasses.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/pagerealign.h"
#include "editing/scoreviewclick.h"
#include "editing/standins.h"
#include "editing/templates.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "score/scorefile.h"
#include "unicode/utils/folders.h"
#include "unicode/utils/messages.h"
#include "unicode/utils/viewwindows.h"
#include "unicode/utils/windowslots.h"
#include "views/hover.h"
#include "views/panepainting.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"

namespace scoreviewfixture {

using apptesting::CloseTestFrame;
using apptesting::PumpMessages;

using Streams = std::vector<std::vector<uint8_t>>;

inline bool gCtrl = false, gShift = false;
inline int gBeeps = 0;
// What the click reached outside the editor, one text a call.
inline std::vector<std::string> gShellCalls;
inline HMENU gStaffPopup = nullptr;

inline Streams CopyStreams() {
    Streams s(size_t(MainScore.staveCount));
    for (int i = 0; i < MainScore.staveCount; i++)
        if (ScoreStreams.block[i])
            s[size_t(i)].assign(ScoreStreams.block[i], ScoreStreams.block[i] + ScoreStreams.used[i]);
    return s;
}

inline const uint8_t* BoxToken(int i) {
    return ScoreStreams.block[ObjectHitBoxes[i].staff] + ObjectHitBoxes[i].offset;
}

inline std::vector<uint8_t> BoxBytes(int i) {
    const uint8_t* t = BoxToken(i);
    return std::vector<uint8_t>(t, t + ScoreTokenLength(t));
}

inline void InstallShellHooks() {
    ScoreViewClickHooks hooks;
    hooks.runDialog = [](int id) -> INT_PTR {
        gShellCalls.push_back("dialog " + std::to_string(id));
        return IDCANCEL;
    };
    hooks.trackPopup = [](ScoreViewPopup popup, int, int) {
        gShellCalls.push_back(popup == ScoreViewPopup::kCreateMenu ? "create menu" : "bar-line popup");
    };
    hooks.trackStaffPopup = [](HMENU menu, int row, int, int) {
        gStaffPopup = menu;
        gShellCalls.push_back("staff popup " + std::to_string(row));
    };
    hooks.startDrag = [](const ScoreViewClickEvent& e) {
        gShellCalls.push_back("drag " + std::to_string(e.button));
    };
    SetScoreViewClickHooks(hooks);
}

// A two-stave page ("Piano") of `systems` rows whose bars the test fills;
// rows start at page x 50, systems 120 page units apart.
struct SamplePage {
    Tokens treble, bass, page;
    int systems = 1;
    void Row(int system) {
        int y = 60 + 120 * system;
        treble.RowStart(50, y);
        bass.RowStart(50, y + 60);
    }
};

class ScoreViewTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        profile_ = std::wstring(temp) + L"merrowdale-clicks-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(profile_.c_str(), nullptr);
        SetAppDataFolderForTesting(profile_.c_str());
        ASSERT_TRUE(InitDataFolder());
        SetUpPagesFolder();
        GlobalSettings = {};
        PerformanceMode = false;
        ImageStripSize = kImageStripOff;
        ViewZoomState = ViewZoomRecord();
        ScoreViewScroll.x = ScoreViewScroll.y = 0;
        ScoreFormatVersion = kCurrentScoreFormatVersion;
        RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
        InstallDocumentWindowHooks();
        ConnectViewsToShell();
        ConnectEditing();
        InstallShellHooks();
        gCtrl = gShift = false;
        gBeeps = 0;
        gShellCalls.clear();
        gStaffPopup = nullptr;
        SetControlKeyQueryForTesting([] { return gCtrl; });
        SetShiftKeyQueryForTesting([] { return gShift; });
        SetEditBeepForTesting([] { gBeeps++; });
        // A held press becomes a drag after 200 ms: the clock stands still so
        // that a slow machine does not turn the tests' clicks into drags.
        SetPressClockForTesting([] { return int32_t(0); });
        RewriteNotes = 0;
        ASSERT_TRUE(IsWindow(MainFrameWindow));
    }
    void TearDown() override {
        SetPressClockForTesting(nullptr);
        SetControlKeyQueryForTesting(nullptr);
        SetShiftKeyQueryForTesting(nullptr);
        SetEditBeepForTesting(nullptr);
        SetScoreViewClickHooks({});
        TidyNotesPending = 0;
        InsertBefore = 0;
        TemplateChecked = 0;
        HideTimeSignatureOption = 0;
        ScoreViewEmpty = 0;
        ScorePages.pageCount = ScorePages.currentPage = 0;
        MainScore.entryCount = 0;
        ClearScorePagePlaces();
        ClearUndoRing();
        ResetEditState();
        ResetInsertionTemplates();
        CloseTestFrame();
        HoveredPane = nullptr;
        ObjectHitBoxCount = 0;
        StaffRowExtents.count = 0;
        CurrentRow = HoverBox = -1;
        wchar_t pages[MAX_PATH];
        BuildPagesPath(pages, L"*");
        EmptyFolder(pages);
        EmptyFolder((profile_ + L"\\*").c_str());
        SetAppDataFolderForTesting(nullptr);
        InitDataFolder();
        RemoveDirectoryW(profile_.c_str());
    }

    void UsePage(SamplePage p) {
        for (int s = 0; s < p.systems; s++) {
            p.treble.SystemEnd();
            p.bass.SystemEnd();
        }
        score_.Set(0, p.page.PageStart().End().bytes);
        score_.Set(1, p.treble.PageStart().End().bytes, 5, false, L"Piano");
        score_.Set(2, p.bass.PageStart().End().bytes, 5, false, L"Piano");
        score_.Finish(2100, 2970, kFullPageStaveSize);
        Show();
    }
    void Show() {
        MainScore.entryCount = 0;
        ShowScoreWindow();
        ASSERT_TRUE(IsLiveWindow(ScoreViewWindow));
        PumpMessages();
        Relayout();
        PlaceAsRead();
        Relayout();
        ResetEditState();
        ResetInsertionTemplates();
        HoverBox = -1;
        strcpy(PageImageSpriteName, "scanned");
        SetFocus(ScoreViewWindow);
        before_ = CopyStreams();
    }
    static void Relayout() {
        LayoutScoreWindow(false, false);
        RelayoutScoreView();
    }
    // Each hit box gets its entry, as page reading would have given it.
    static void PlaceAsRead() {
        const double sx = ScoreWindowMetrics.imageScaleX / 100, sy = ScoreWindowMetrics.imageScaleY / 100;
        for (int i = 0; i < ObjectHitBoxCount; i++) {
            const ObjectHitBox& b = ObjectHitBoxes[i];
            MainScore.entries[i] = {int32_t(b.x0 / sx), int32_t(b.x1 / sx), int32_t(b.y0 / sy),
                                    int32_t(b.y1 / sy)};
        }
        MainScore.entryCount = ObjectHitBoxCount;
        MainScore.systemCount = std::max(MainScore.systemCount, int32_t(1));
        // The page's staves as read: each row ends 60 page units right of its last object.
        MainScore.layoutRowCount = std::min(int(StaffRowExtents.count), kMaxLayoutRows);
        for (int r = 0; r < MainScore.layoutRowCount; r++) {
            int right = StaffRowExtents.rows[r].left;
            for (int i = 0; i < ObjectHitBoxCount; i++)
                if (ObjectHitBoxes[i].row == r) right = std::max(right, int(ObjectHitBoxes[i].x1));
            MainScore.layoutRows[r].right = int16_t(right / sx + 60);
            MainScore.layoutRows[r].slot = int16_t(r < RowRecordCount ? RowRecords.staff[r] : 1);
        }
        for (int p = 1; p <= ScorePages.pageCount; p++) ScorePagePlaces[p] = {40 + p, 300, 100 + p, 0};
        SaveWorkingPageData(false);
    }

    template <typename Test>
    static int NthBox(int n, Test test, int staff = -1) {
        for (int i = 0; i < ObjectHitBoxCount; i++)
            if ((staff < 0 || ObjectHitBoxes[i].staff == staff) && test(BoxToken(i)) && n-- == 0) return i;
        return -1;
    }
    static bool IsChord(const uint8_t* t) { return TokenKindOf(t) == kChordToken; }
    static bool IsClef(const uint8_t* t) { return TokenKindOf(t) == kClefToken; }

    // The pointer over view point (vx, vy), through the score view's messages.
    static POINT MoveTo(int vx, int vy) {
        POINT p = viewstesting::ClientPointOf(vx, vy);
        SendMessageW(ScoreViewWindow, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
        return p;
    }
    // The view y of staff position q on the staff of row `row` (16 its middle line).
    static int PositionY(int row, int q) { return StaffRowExtents.rows[row].middle - 3 * (q - 16); }
    // The middle of hit box `box` at staff position q.
    static POINT OnBox(int box, int q) {
        const ObjectHitBox& b = ObjectHitBoxes[box];
        return {(b.x0 + b.x1) / 2, PositionY(b.row, q)};
    }
    // A press and, for the right button, its release. A left release that
    // no drag waits for drops the cursor object (the drags' part), so the
    // press tracking is ended without one.
    static void Press(UINT down, UINT up, WPARAM keys, POINT client) {
        SendMessageW(ScoreViewWindow, down, keys, MAKELPARAM(client.x, client.y));
        if (up == WM_RBUTTONUP) SendMessageW(ScoreViewWindow, up, 0, MAKELPARAM(client.x, client.y));
        EndPressTracking(ScoreViewWindow);
        PumpMessages();
    }
    static void Click(POINT view) { Press(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, MoveTo(view.x, view.y)); }
    static void DoubleClick(POINT view) {
        Press(WM_LBUTTONDBLCLK, WM_LBUTTONUP, MK_LBUTTON, MoveTo(view.x, view.y));
    }
    static void RightClick(POINT view) {
        Press(WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, MoveTo(view.x, view.y));
    }
    // Both buttons: the copy click.
    static void AltClick(POINT view) {
        POINT p = MoveTo(view.x, view.y);
        SendMessageW(ScoreViewWindow, WM_RBUTTONDOWN, MK_RBUTTON | MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessageW(ScoreViewWindow, WM_LBUTTONDOWN, MK_RBUTTON | MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessageW(ScoreViewWindow, WM_RBUTTONUP, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        EndPressTracking(ScoreViewWindow);
        PumpMessages();
    }

    // The click state, for failure messages.
    static std::string State() {
        return "hover " + std::to_string(HoverBox) + ", row " + std::to_string(CurrentRow) + ", cursor " +
               std::to_string(EditState.CurrentObject) + ", insert " + std::to_string(EditState.InsertMode) +
               ", beeps " + std::to_string(gBeeps) + ", boxes " + std::to_string(apptesting::gBoxes.size()) +
               (CurrentRow >= 0 ? ", row x " + std::to_string(StaffRowExtents.rows[CurrentRow].left) + ".." +
                                      std::to_string(StaffRowExtents.rows[CurrentRow].right)
                                : "");
    }

    // Every stream parses to its end and the hit boxes name the tokens a
    // fresh layout names.
    void ExpectTablesInStep(const char* what) {
        SCOPED_TRACE(what);
        UpdateWindow(ScoreViewWindow);
        PumpMessages();
        for (int s = 0; s < MainScore.staveCount; s++) {
            const uint8_t* stream = ScoreStreams.block[s];
            int32_t at = 0, used = ScoreStreams.used[s];
            while (stream && at < used && TokenFitsBefore(stream, at, used))
                at = NextTokenOffset(stream, at, used);
            EXPECT_EQ(used, at) << "staff " << s << " parses to its end";
        }
        EXPECT_EQ(ObjectHitBoxCount, MainScore.entryCount) << "one entry a box";
        std::vector<std::pair<int, int>> edited, laid;
        for (int i = 0; i < ObjectHitBoxCount; i++)
            edited.push_back({ObjectHitBoxes[i].staff, ObjectHitBoxes[i].offset});
        Relayout();
        SaveWorkingPageData(false);
        for (int i = 0; i < ObjectHitBoxCount; i++)
            laid.push_back({ObjectHitBoxes[i].staff, ObjectHitBoxes[i].offset});
        EXPECT_EQ(laid, edited) << "hit boxes";
    }
    // Undo gives the streams before the edit, redo those after it.
    void ExpectUndoRedo() {
        Streams after = CopyStreams();
        ASSERT_NE(before_, after) << "the edit changed the streams";
        UndoScoreEdit();
        EXPECT_EQ(before_, CopyStreams()) << "undo";
        RedoScoreEdit();
        EXPECT_EQ(after, CopyStreams()) << "redo";
        Relayout();
        strcpy(PageImageSpriteName, "scanned");  // the page has no stored image to load
    }

    std::wstring profile_;
    TestScore score_;
    Streams before_;
    apptesting::BoxRecorder boxes_;
};

}  // namespace scoreviewfixture
