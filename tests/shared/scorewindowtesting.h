// scorewindowtesting.h: the real score window of a frame of its own, in a
// temporary profile whose pages folder takes the undo snapshots, for the
// tests that edit or show the score in its window. `ScoreWindowTest` opens
// and closes the frame and puts back every global and hook a window test
// may change; `FullPageScoreWindow` shows the full sample page (twelve piano
// systems), `ScoreViewTest` a small two-stave page the test writes, with the
// shell's popups and dialogs recorded instead of shown. The helpers compare
// streams byte for byte, check the tables an edit keeps in step against a
// fresh layout, and drive the pointer through the score view's messages.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../app/apptesting.h"
#include "../testscores.h"
#include "../views/viewstesting.h"
#include "app/documentwindows.h"
#include "app/dragtrack.h"
#include "app/frame.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/viewconnect.h"
#include "app/windowclasses.h"
#include "editing/drags.h"
#include "editing/editorhooks.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/keycommands.h"
#include "editing/pagerealign.h"
#include "editing/performancemode.h"
#include "editing/scoreviewclick.h"
#include "editing/standins.h"
#include "editing/templates.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/panepainting.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

namespace scorewindowtesting {

using apptesting::CloseTestFrame;
using apptesting::PumpMessages;

using Streams = std::vector<std::vector<uint8_t>>;
using Bytes = std::vector<uint8_t>;

// What the keys report and the edits beep, and what the shell was asked for.
inline bool gCtrl = false, gShift = false;
inline int gBeeps = 0;
inline std::vector<std::string> gShellCalls;  // one text a call
inline HMENU gStaffPopup = nullptr;

// The streams of the score's staves.
inline Streams CopyStreams() {
    Streams s(size_t(MainScore.staveCount));
    for (int i = 0; i < MainScore.staveCount; i++)
        if (ScoreStreams.block[i])
            s[size_t(i)].assign(ScoreStreams.block[i], ScoreStreams.block[i] + ScoreStreams.used[i]);
    return s;
}

// Up to eight bytes from `at`, in hexadecimal.
inline std::string Hex(const Bytes& bytes, size_t at) {
    std::string text;
    char two[4];
    for (size_t i = at; i < bytes.size() && i < at + 8; i++) {
        snprintf(two, sizeof two, "%02X ", bytes[i]);
        text += two;
    }
    return text;
}

// The streams equal `expected` byte for byte; the first difference is told.
inline void ExpectStreams(const Streams& expected, const char* what) {
    Streams actual = CopyStreams();
    EXPECT_EQ(expected.size(), actual.size()) << what << ": staves";
    if (expected.size() != actual.size()) return;
    for (size_t s = 0; s < expected.size(); s++) {
        size_t n = std::min(expected[s].size(), actual[s].size()), i = 0;
        while (i < n && expected[s][i] == actual[s][i]) i++;
        if (i < n || expected[s].size() != actual[s].size()) {
            ADD_FAILURE() << what << ": staff " << s << " differs at byte " << i << " of "
                          << expected[s].size() << " (now " << actual[s].size() << "): was "
                          << Hex(expected[s], i) << ", now " << Hex(actual[s], i);
            return;
        }
    }
}

inline uint8_t* BoxToken(int i) {
    return ScoreStreams.block[ObjectHitBoxes[i].staff] + ObjectHitBoxes[i].offset;
}
inline uint8_t* TokenOfBox(int i) { return BoxToken(i); }
inline Bytes BoxBytes(int i) {
    const uint8_t* t = BoxToken(i);
    return Bytes(t, t + ScoreTokenLength(t));
}

// Every stream parses to its end.
inline void ExpectStreamsParse() {
    for (int s = 0; s < MainScore.staveCount; s++) {
        const uint8_t* stream = ScoreStreams.block[s];
        int32_t at = 0, used = ScoreStreams.used[s];
        while (stream && at < used && TokenFitsBefore(stream, at, used))
            at = NextTokenOffset(stream, at, used);
        EXPECT_EQ(used, at) << "staff " << s << " parses to its end";
    }
}

// Streams that parse to their ends, boxes on whole tokens, a selection never
// of one entry, a ring within its bounds.
inline void ExpectEditInvariants() {
    ExpectStreamsParse();
    for (int i = 0; i < ObjectHitBoxCount; i++) {
        const ObjectHitBox& b = ObjectHitBoxes[i];
        if (b.staff < 0) continue;
        EXPECT_TRUE(TokenFitsBefore(ScoreStreams.block[b.staff], b.offset, ScoreStreams.used[b.staff])) << i;
    }
    EXPECT_NE(1, EditState.SelectionCount);
    if (EditState.SelectionCount >= 2) {
        EXPECT_EQ(-1, EditState.CurrentObject);
    }
    EXPECT_LT(EditState.CurrentObject, int(ObjectHitBoxCount));
    EXPECT_LE(UndoRing.count, kUndoSlots - 1);
}

struct BoxLink {
    int staff, offset;
    bool operator==(const BoxLink&) const = default;
};

inline std::vector<BoxLink> Links() {
    std::vector<BoxLink> links;
    for (int i = 0; i < ObjectHitBoxCount; i++)
        links.push_back({ObjectHitBoxes[i].staff, ObjectHitBoxes[i].offset});
    return links;
}

inline std::vector<int> RowFirsts() {
    std::vector<int> firsts;
    for (int r = 0; r < StaffRowExtents.count; r++) firsts.push_back(StaffRowExtents.rows[r].firstHitBox);
    return firsts;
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

// The shell's popups and dialogs, recorded in gShellCalls instead of shown.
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

// A frame of its own in a temporary profile, with the settings, modes and
// view state a fresh program has; TearDown puts back every hook and global
// a window test changes, so that a failing test leaves nothing behind.
class ScoreWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(apptesting::OpenTestProfile(L"window", &profile_));
        savedClickHooks_ = GetScoreViewClickHooks();
        savedEditorHooks_ = GetEditorHooks();
        gCtrl = gShift = false;
        gBeeps = 0;
        gShellCalls.clear();
        gStaffPopup = nullptr;
        SetEditBeepForTesting([] { gBeeps++; });
        SetControlKeyQueryForTesting([] { return gCtrl; });
        SetShiftKeyQueryForTesting([] { return gShift; });
        GlobalSettings = {};
        GeneralSettings = {};  // earlier tests leave the settings they read
        PerformanceMode = false;
        ScoreFormatVersion = kCurrentScoreFormatVersion;
        RewriteNotes = 0;  // an earlier dialog may have left "Rewrite notes" on
        TidyNotesPending = 0;
        StaveAttributes = StaveAttributeArrays();
        ImageStripSize = kImageStripOff;
        ViewZoomState = ViewZoomRecord();
        ScoreViewScroll.x = ScoreViewScroll.y = 0;
        RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
        InstallDocumentWindowHooks();
        ASSERT_TRUE(IsWindow(MainFrameWindow));
    }
    void TearDown() override {
        SetPressClockForTesting(nullptr);
        SetDigitClockForTesting(nullptr);
        SetControlKeyQueryForTesting(nullptr);
        SetShiftKeyQueryForTesting(nullptr);
        SetEditBeepForTesting(nullptr);
        SetReplaceFileWriteRoutineForTesting(nullptr);
        SetStreamGrowthFailureForTesting(false);
        SetEditorHooks(savedEditorHooks_);
        SetScoreViewClickHooks(savedClickHooks_);
        ObjectDragEnd();
        DragHandlers = {};
        EditorPendingPress = -1;
        TidyNotesPending = 0;
        RewriteNotes = 0;
        InsertBefore = 0;
        InsertionBox = {};
        InsertionX = 0;
        TemplateChecked = 0;
        HideTimeSignatureOption = 0;
        ScoreViewEmpty = 0;
        PerformanceMode = false;
        ScorePages.pageCount = ScorePages.currentPage = 0;
        MainScore.entryCount = 0;
        ClearScorePagePlaces();
        ClearUndoRing();
        ResetEditState();
        ResetInsertionTemplates();
        ScannedChildWindow = ScannedPageWindow = AbsentSlot(2);
        CloseTestFrame();
        HoveredPane = nullptr;
        ObjectHitBoxCount = 0;
        StaffRowExtents.count = 0;
        CurrentRow = HoverBox = -1;
        apptesting::CloseTestProfile(profile_);
    }

    // The score becomes the page `p` of one stave of page tokens and the
    // two "Piano" staves, each row closed as a system.
    void WriteSamplePage(SamplePage p) {
        for (int s = 0; s < p.systems; s++) {
            p.treble.SystemEnd();
            p.bass.SystemEnd();
        }
        score_.Set(0, p.page.PageStart().End().bytes);
        score_.Set(1, p.treble.PageStart().End().bytes, 5, false, L"Piano");
        score_.Set(2, p.bass.PageStart().End().bytes, 5, false, L"Piano");
        score_.Finish(2100, 2970, kFullPageStaveSize);
    }
    // The score window shows the score set up, laid out afresh.
    static void ShowScore() {
        ShowScoreWindow();
        ASSERT_TRUE(IsLiveWindow(ScoreViewWindow));
        PumpMessages();
        Relayout();
    }
    static void Relayout() {
        LayoutScoreWindow(false, false);
        RelayoutScoreView();
    }
    // Each hit box gets its entry, as page reading would have given it, and
    // each row its right end 60 page units right of its last object; every
    // page is a stored page whose working data keep the entries (undo
    // snapshots carry them).
    static void PlaceAsRead() {
        const double sx = ScoreWindowMetrics.imageScaleX / 100, sy = ScoreWindowMetrics.imageScaleY / 100;
        for (int i = 0; i < ObjectHitBoxCount; i++) {
            const ObjectHitBox& b = ObjectHitBoxes[i];
            MainScore.entries[i] = {int32_t(b.x0 / sx), int32_t(b.x1 / sx), int32_t(b.y0 / sy),
                                    int32_t(b.y1 / sy)};
        }
        MainScore.entryCount = ObjectHitBoxCount;
        MainScore.systemCount = std::max(MainScore.systemCount, int32_t(1));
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

    // The n-th box (of staff `staff`, or any) whose token passes `test`.
    template <typename Test>
    static int NthBox(int n, Test test, int staff = -1) {
        for (int i = 0; i < ObjectHitBoxCount; i++)
            if (ObjectHitBoxes[i].staff >= 0 && (staff < 0 || ObjectHitBoxes[i].staff == staff) &&
                test(BoxToken(i)) && n-- == 0)
                return i;
        return -1;
    }
    static bool IsChord(const uint8_t* t) { return TokenKindOf(t) == kChordToken; }
    static bool IsRest(const uint8_t* t) { return TokenKindOf(t) == kRestToken; }
    static bool IsClef(const uint8_t* t) { return TokenKindOf(t) == kClefToken; }

    // Every table the edit kept in step is what a fresh layout of the streams
    // gives; the page starts are those the streams hold.
    void ExpectTablesInStep(const char* what) {
        SCOPED_TRACE(what);
        // The paint that follows every edit in the program tidies the page.
        UpdateWindow(ScoreViewWindow);
        PumpMessages();
        EXPECT_EQ(0, TidyNotesPending);
        ExpectStreamsParse();
        for (int s = 0; s < MainScore.staveCount; s++) {
            int32_t starts[kMaxScorePages + 1];
            int pages =
                FindStreamPageStarts(ScoreStreams.block[s], ScoreStreams.used[s], starts, kMaxScorePages);
            for (int p = 1; p <= std::min(pages, int(ScorePages.pageCount)); p++)
                EXPECT_EQ(starts[p - 1], ScorePages.pageStarts[p][s]) << "staff " << s << " page " << p;
        }
        EXPECT_EQ(ObjectHitBoxCount, MainScore.entryCount) << "one entry a box";
        std::vector<BoxLink> edited = Links();
        std::vector<int> rows = RowFirsts();
        Relayout();
        // A realigning layout moves the placements; the next edit would save them.
        SaveWorkingPageData(false);
        std::vector<BoxLink> laid = Links();
        size_t i = 0;
        while (i < edited.size() && i < laid.size() && edited[i] == laid[i]) i++;
        EXPECT_EQ(laid.size(), edited.size()) << "boxes";
        if (i < std::min(edited.size(), laid.size()))
            ADD_FAILURE() << "box " << i << " names staff " << edited[i].staff << " offset "
                          << edited[i].offset << ", the layout staff " << laid[i].staff << " offset "
                          << laid[i].offset;
        EXPECT_EQ(RowFirsts(), rows) << "rows' first boxes";
    }
    // Undo gives the streams of before_, redo those after the edit.
    void ExpectUndoRedo(bool redo = true) {
        Streams after = CopyStreams();
        ASSERT_NE(before_, after) << "the edit changed the streams";
        UndoScoreEdit();
        ExpectStreams(before_, "undo");
        RedoScoreEdit();
        if (redo) ExpectStreams(after, "redo");
        Relayout();
    }

    std::wstring profile_;
    TestScore score_;
    Streams before_;
    apptesting::BoxRecorder boxes_;
    ScoreViewClickHooks savedClickHooks_;
    EditorHooks savedEditorHooks_;
};

// The full sample page (twelve piano systems with a title, dynamics and
// lyrics), engraved and laid out; original_ holds its streams.
class FullPageScoreWindow : public ScoreWindowTest {
protected:
    void SetUp() override {
        ScoreWindowTest::SetUp();
        if (HasFatalFailure()) return;
        BuildFullPage(score_);
        ShowScore();
        ASSERT_GT(ObjectHitBoxCount, 100);
        ResetEditState();
        ClearUndoRing();
        original_ = CopyStreams();
    }
    static inline int& beeps_ = gBeeps;
    Streams original_;
};

// A page the test writes (UsePage), placed as read, with the views and the
// editor connected to the shell and the shell's popups recorded.
class ScoreViewTest : public ScoreWindowTest {
protected:
    void SetUp() override {
        ScoreWindowTest::SetUp();
        if (HasFatalFailure()) return;
        ConnectViewsToShell();
        ConnectEditing();
        InstallShellHooks();
        // A held press becomes a drag after 200 ms: the clock stands still so
        // that a slow machine does not turn the tests' clicks into drags.
        SetPressClockForTesting([] { return int32_t(0); });
    }

    void UsePage(const SamplePage& p) {
        WriteSamplePage(p);
        Show();
    }
    void Show() {
        MainScore.entryCount = 0;
        ShowScore();
        PlaceAsRead();
        Relayout();
        ResetEditState();
        ResetInsertionTemplates();
        HoverBox = -1;
        strcpy(PageImageSpriteName, "scanned");
        SetFocus(ScoreViewWindow);
        before_ = CopyStreams();
    }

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
    void ExpectUndoRedo() {
        ScoreWindowTest::ExpectUndoRedo();
        strcpy(PageImageSpriteName, "scanned");  // the page has no stored image to load
    }
};

}  // namespace scorewindowtesting
