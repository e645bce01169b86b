// The document windows inside the frame: their strips, panes and floating
// windows, the score window's handling of presses, wheel, keys and scrolling,
// and the routing of pane events, driven with the messages a user's input
// sends.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app/documentwindows.h"
#include "app/dragtrack.h"
#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/keyrouting.h"
#include "app/panerouting.h"
#include "app/privatemessages.h"
#include "app/scorewindow.h"
#include "app/stubs/commands.h"
#include "app/stubs/handwriting.h"
#include "handwriting/documents/handwritingundo.h"
#include "handwriting/ink/inkediting.h"
#include "app/stubs/reading.h"
#include "app/windowclasses.h"
#include "apptesting.h"
#include "editing/editstate.h"
#include "editing/keycommands.h"
#include "editing/standins.h"
#include "editing/undoring.h"
#include "render/drawingresources.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "pages/pagelist.h"
#include "views/badtiming.h"
#include "views/pagelist.h"
#include "views/viewcoords.h"
#include "foundation/outsideprograms.h"
#include "foundation/timers.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/standins.h"
#include "views/staveediting.h"
#include "views/stavepage.h"
#include "views/toolbar.h"
#include "views/readingqueue.h"
#include "views/scorewindowlayout.h"

namespace {

using namespace apptesting;

// Walks the direct children in Z order: each found window is passed back as the starting point for
// the next search, and the loop ends on null, so no match gives 0. A null parent would make the
// search run over the top-level windows instead.
int CountChildren(HWND parent, const wchar_t* className) {
    int count = 0;
    for (HWND w = FindWindowExW(parent, nullptr, className, nullptr); w;
         w = FindWindowExW(parent, w, className, nullptr))
        count++;
    return count;
}

// Callback for EnumThreadWindows, whose LPARAM carries the address of the caller's int. It returns
// TRUE even after a match, because FALSE would end the enumeration and a second keypad would go
// uncounted.
BOOL CALLBACK CountKeypads(HWND window, LPARAM count) {
    wchar_t name[32] = L"";
    GetClassNameW(window, name, 32);
    if (wcscmp(name, L"TambKeypad") == 0) ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// The keypad floats, so it is no child of the score window and CountChildren would miss it.
// Counting all top-level windows of this thread, hidden ones included, also finds a keypad whose
// handle in KeypadWindow was overwritten by a second one.
int CountKeypadWindows() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountKeypads, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The whole string has to match, numbers included, so "HandleSelectionKey 39" would not match a
// recorded 395. Neither order nor repetition is checked; tests that need those look at the
// vector's size and entries themselves.
bool Recorded(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Each of the three score pages is listed with a reading-errors notice
// waiting; the notice's advice counts each page shown afresh.
int gNoticesShown = 0;
// Joins two tables that count differently: the list's records start at 0, the score's places at 1,
// and the shared pageId ties them. For p = 2, records[1] and ScorePagePlaces[2] both get 802. The
// counter is not zeroed here but in DisarmReadingNotices, so the two calls belong in pairs.
void ArmReadingNotices() {
    PageList.count = 3;
    for (int p = 1; p <= 3; p++) {
        PageRecord& r = PageList.records[p - 1];
        // The record is emptied first, so that fields an earlier test filled cannot change how the
        // page is treated.
        r = PageRecord{};
        r.pageId = 800 + p;
        r.state = kPageStateMerged;
        r.removedMark = int16_t(p);
        r.flags = kPageManyErrors;
        ScorePagePlaces[p].pageId = 800 + p;
    }
    // Starts from default hooks, so this replaces the whole set and leaves just the advice hook
    // filled in. The lambda captures nothing and therefore counts in a global.
    ReadingQueueHooks hooks;
    hooks.showAdviceDialog = [](int) { gNoticesShown++; };
    SetReadingQueueHooks(hooks);
}
// Puts back default hooks, not the ones found before arming. It also zeroes gNoticesShown, so a
// test must check the count before calling this.
void DisarmReadingNotices() {
    PageList.count = 0;
    ClearScorePagePlaces();
    SetReadingQueueHooks(ReadingQueueHooks());
    gNoticesShown = 0;
}

// WM_MDIGETACTIVE answers with the handle of the MDI client's active child, or null when there is
// none.
HWND ActiveDocument() { return reinterpret_cast<HWND>(SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0, 0)); }

// Gives each test a real frame with the document window hooks installed. Much of the state lies in
// globals that outlive the frame, so SetUp puts the ones the tests rely on to known values and
// TearDown takes back what could reach into the next test. Input is sent as messages, and its
// effect is read from the globals or from the recorded calls.
class DocumentWindows : public testing::Test {
protected:
    // The globals are set before the frame is created, so that its windows are built from known
    // values. A failed ASSERT here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override {
        ForgetTamberlyDetection();
        GlobalSettings = {};
        MainWindowPlacement = {};
        ReadingBusy = 0;
        ViewInputLock = false;
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ScoreSaved = true;
        MainScore.staveCount = 0;
        ImageStripSize = kImageStripOff;
        // The 1.33 is the score zoom that the image strip and wheel tests calculate with: a strip
        // of size 30 becomes 39 pixels, the fraction being cut off.
        ViewZoomState = {1.33, false, 50, false};
        PerformanceMode = false;
        ScanPreviewOpen = false;
        HoveredPane = nullptr;  // a pane an earlier test hovered is gone with its frame
        // Has each selection key written into EditingCalls with its code, which is how the tests
        // see that a key got as far as the score editor. TearDown removes the trace again.
        SetSelectionKeyTraceForTesting(
            [](int code) { EditingCalls.push_back("HandleSelectionKey " + std::to_string(code)); });
        RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
        InstallDocumentWindowHooks();
        frame_ = MainFrameWindow;
        ASSERT_TRUE(IsWindow(frame_));
        PumpMessages();
        // Cleared last, after the pending messages have been handled, so that calls recorded while
        // the frame was being built do not count towards a test's expectations.
        ViewCalls.clear();
        EditingCalls.clear();
        HandwritingCalls.clear();
    }
    void TearDown() override {
        // An empty, saved score has nothing to ask about when its window closes. This has to come
        // before CloseTestFrame, since tests may leave a page count of 1 with an unsaved score and
        // a box answer of Cancel.
        ScorePages.pageCount = ScorePages.currentPage = 0;
        ScoreSaved = true;
        CloseTestFrame();
        // Marks the page and handwriting slots as closed, so that the next test does not take a
        // handle from the destroyed frame for an open window.
        ScannedChildWindow = ScannedPageWindow = AbsentSlot(2);
        HandwritingChildWindow = HandwritingWindow = AbsentSlot(4);
        HoveredPane = nullptr;
        KeypadDragActive = DetailDragActive = RhythmErrorDragActive = false;
        DragHandlers = {};
        SetSelectionKeyTraceForTesting(nullptr);
        ChordClickState = 0;
        ClearBadTimingList();
        HandwritingStripButtons.clear();
        ObjectHitBoxCount = 0;
    }
    // Sends a message as the user's input would reach the score view.
    LRESULT ToView(UINT message, WPARAM wParam, LPARAM lParam) {
        // SendMessage calls the window procedure directly and returns when it is done, so results
        // can be checked without pumping. It also bypasses TranslateMessage, so a key sent this
        // way is a bare WM_KEYDOWN with no WM_CHAR after it.
        return SendMessageW(ScoreViewWindow, message, wParam, lParam);
    }
    HWND frame_ = nullptr;
    BoxRecorder boxes_;
};

// Showing the window a second time must reuse what exists: the same view handle, one strip, one
// keypad and no buttons added twice.
TEST_F(DocumentWindows, ShowingTheScoreWindowTwiceMakesOneStripAndOneKeypad) {
    ShowScoreWindow();
    ASSERT_TRUE(IsLiveWindow(OutputChildWindow));
    const ToolbarStrip* strip = GetToolbarItems(ScoreToolbarWindow);
    ASSERT_NE(nullptr, strip);
    // Kept as a number before the second call, so that buttons appended to the same strip would
    // show up as a difference.
    size_t items = strip->items.size();
    HWND view = ScoreViewWindow;
    ShowScoreWindow();
    EXPECT_EQ(view, ScoreViewWindow);
    EXPECT_EQ(1, CountChildren(OutputChildWindow, L"OwnToolbar"));
    EXPECT_EQ(1, CountKeypadWindows());
    EXPECT_EQ(items, GetToolbarItems(ScoreToolbarWindow)->items.size());
    EXPECT_EQ(2u, ScoreStripButtons.size());

    EXPECT_EQ(OutputChildWindow, ActiveDocument());
    EXPECT_EQ(FrameMenus.bars[kScoreMenuIndex], GetMenu(frame_));
    EXPECT_EQ(ScoreViewWindow, GetFocus());
    for (HWND w : {DetailWindow, RhythmErrorWindow, KeypadWindow}) EXPECT_TRUE(IsLiveWindow(w));
    EXPECT_EQ(0, KeypadLayout) << "the compact keypad";
    EXPECT_EQ(28u, GetToolbarItems(KeypadWindow)->items.size());

    // With the image strip off the view takes all the height below the strip band.
    RECT client{}, box{};
    GetClientRect(OutputChildWindow, &client);
    GetWindowRect(ScoreViewWindow, &box);
    EXPECT_EQ(client.bottom - kDocumentStripHeight, box.bottom - box.top);
    // GetWindowRect gives screen coordinates. The height compared above is the same in either
    // system, but the edges can only be held against the client area after this conversion; the 2
    // treats the RECT as its two corner points.
    MapWindowPoints(nullptr, OutputChildWindow, reinterpret_cast<POINT*>(&box), 2);
    EXPECT_LE(box.bottom, client.bottom) << "the view's scroll bar stays inside";
    EXPECT_LE(box.right, client.right);
}

// The image strip takes its size times the zoom, at most half the height below the strip band.
TEST_F(DocumentWindows, TheScoreViewMakesRoomForTheImageStrip) {
    ShowScoreWindow();
    RECT client{};
    GetClientRect(OutputChildWindow, &client);
    // The height that the image strip and the view share. The strip's cap is half of it in integer
    // division: size 5000 would ask for 6650 pixels and is cut to below / 2.
    int below = client.bottom - kDocumentStripHeight;
    struct Case {
        const char* name;
        int size;
        int strip;
    } cases[] = {
        {"off",   kImageStripOff, 0        },
        {"small", 30,             39       }, // 30 x 1.33
        {"large", 5000,           below / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageStripSize = c.size;
        EXPECT_EQ(c.strip, ImageStripHeightPixels());
        // Changing ImageStripSize alone sends no message, so the window is told its unchanged
        // client size again to make it lay out its panes. For the small strip the view's top is
        // then 39 plus the band and its height is below - 39.
        SendMessageW(OutputChildWindow, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(client.right, client.bottom));
        RECT view{};
        GetWindowRect(ScoreViewWindow, &view);
        MapWindowPoints(nullptr, OutputChildWindow, reinterpret_cast<POINT*>(&view), 2);
        EXPECT_EQ(c.strip + kDocumentStripHeight, view.top) << "right below the strip";
        EXPECT_EQ(below - c.strip, view.bottom - view.top);
        // The score window's own layout puts the view in the same place.
        LayoutScoreWindow(false, false);
        RECT laidOut{};
        GetWindowRect(ScoreViewWindow, &laidOut);
        MapWindowPoints(nullptr, OutputChildWindow, reinterpret_cast<POINT*>(&laidOut), 2);
        EXPECT_TRUE(EqualRect(&view, &laidOut));
    }
    ImageStripSize = kImageStripOff;
}

// Sizing the window narrows the image strip by a scroll bar only while it
// reaches down beside the score view's vertical scroll bar.
TEST_F(DocumentWindows, TheImageStripMakesRoomForTheScrollBarOnlyBesideIt) {
    ShowScoreWindow();
    ImageStripSize = 30;  // 39 pixels: the view starts 39 below the strip's top
    RECT client{};
    GetClientRect(OutputChildWindow, &client);
    // Puts the view 39 pixels below the band first. The cases then alter only the strip, so a
    // height of 39 ends exactly at the view's top and 59 reaches 20 pixels into it.
    SendMessageW(OutputChildWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    struct Case {
        const char* name;
        int height;
        int width;
    } cases[] = {
        {"ending at the view's top", 39,      client.right + 1                                 },
        {"reaching into the view",   39 + 20, client.right + 1 - GetSystemMetrics(SM_CXVSCROLL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The width of 100 is deliberately wrong, so the expected width can only come from the
        // WM_SIZE that follows. With the left edge at -1, a width of client.right + 1 ends at the
        // client's right edge; beside the view's scroll bar that bar's width is taken off.
        SetWindowPos(ImageStripWindow, nullptr, -1, kDocumentStripHeight, 100, c.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(OutputChildWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        RECT strip{};
        GetWindowRect(ImageStripWindow, &strip);
        EXPECT_EQ(c.width, strip.right - strip.left);
        EXPECT_EQ(c.height, strip.bottom - strip.top) << "the strip keeps its height";
    }
    ImageStripSize = kImageStripOff;
}

TEST_F(DocumentWindows, TheScoreStripLaysItsItemsOutLeftToRight) {
    ShowScoreWindow();
    const std::vector<ToolbarItem>& items = GetToolbarItems(ScoreToolbarWindow)->items;
    // Fatal on purpose: the checks below index items 0 and 2 directly.
    ASSERT_GE(items.size(), 5u);
    EXPECT_EQ(kItemLabel, items[0].state);
    EXPECT_STREQ(L"Page", items[0].label);
    EXPECT_EQ(8, items[0].x);
    // Each item follows the previous one with its gap and one pixel.
    for (size_t i = 1; i < items.size(); i++) {
        SCOPED_TRACE(i);
        const ToolbarItem& before = items[i - 1];
        // An item of no width takes up one pixel all the same, hence the last term. An item at 100
        // that is 27 wide, followed by one with gap 3, puts the next at 100 + 27 + 1 + 3 = 131.
        EXPECT_EQ(before.x + before.width + 1 + items[i].gap + (before.width == 0 ? 1 : 0), items[i].x);
        EXPECT_EQ(2, items[i].y);
    }
    EXPECT_EQ(19, items[2].key);
    EXPECT_EQ(kAutoRepeatButton, items[2].behaviour);
    EXPECT_EQ(27, items[2].width) << "22 and 5";
    // Without the notation program there is no button to send the score to it.
    for (const ToolbarItem& item : items) EXPECT_NE(22, item.key);
}

// The table lists the items in strip order. A key of -1 stands for an empty label, for which only
// the state is compared, as its other columns have no meaning.
TEST_F(DocumentWindows, TheMainToolbarHoldsItsTenItems) {
    const ToolbarStrip* strip = GetToolbarItems(ToolbarWindow);
    ASSERT_NE(nullptr, strip);
    ASSERT_EQ(10u, strip->items.size());
    struct Row {
        int key;  // -1: empty label
        int command;
        int group, index;
    } rows[] = {
        {1,  40014, 2, 1},
        {2,  0,     2, 2},
        {36, 42271, 1, 1},
        {41, 42314, 1, 1},
        {0,  40017, 1, 1},
        {-1, 0,     1, 1},
        {5,  42088, 1, 1},
        {6,  42005, 1, 1},
        {-1, 0,     1, 1},
        {7,  42045, 1, 1},
    };
    for (size_t i = 0; i < 10; i++) {
        SCOPED_TRACE(i);
        const ToolbarItem& item = strip->items[i];
        EXPECT_EQ(1, item.y);
        if (rows[i].key < 0) {
            EXPECT_EQ(kItemLabel, item.state);
            continue;
        }
        EXPECT_EQ(rows[i].key, item.key);
        EXPECT_EQ(rows[i].command, item.commandId);
        EXPECT_EQ(rows[i].group, item.groupSize);
        EXPECT_EQ(rows[i].index, item.groupIndex);
    }
    EXPECT_EQ(4, strip->items[0].x);
    // Every button has a picture of its own.
    std::vector<int> images;
    // Collects the picture numbers seen so far; each must be absent from the list before it is
    // added, which catches two buttons sharing a picture. Labels are left out because they have
    // none to compare.
    for (const ToolbarItem& item : strip->items) {
        if (item.state == kItemLabel) continue;
        EXPECT_GE(item.image, 0);
        EXPECT_LT(item.image, kToolbarButtonImageCount);
        EXPECT_EQ(images.end(), std::find(images.begin(), images.end(), item.image));
        images.push_back(item.image);
    }
    EXPECT_EQ(13, strip->items[1].width) << "8 and 5, no label";
    // Only a lower bound can be checked, since the label's width depends on the font: 26 + 5 = 31
    // is the button without its text.
    EXPECT_GT(strip->items[0].width, 31) << "26 and 5 and the label's width";
}

// These codes are the numbers the rest of the key handling works with. Two of them return in the
// wheel test, where Performance Mode sends 414 (Page Down) and 30 (Home) to the editor.
TEST_F(DocumentWindows, KeysMapToCommandCodes) {
    struct Case {
        const char* name;
        int key;
        bool shift, ctrl, alt;
        int code;
    } cases[] = {
        {"Ctrl+Home",          VK_HOME,    false, true,  false, 62  },
        {"Home",               VK_HOME,    false, false, false, 30  },
        {"Shift+F1",           VK_F1,      true,  false, false, 401 },
        {"Ctrl+F12",           VK_F12,     false, true,  false, 492 },
        {"Alt+A",              'A',        false, false, true,  2113},
        {"numeric-pad 1",      VK_NUMPAD1, false, false, false, 65  },
        {"Ctrl+numeric-pad 1", VK_NUMPAD1, false, true,  false, 577 },
        {"Shift+5",            '5',        true,  false, false, 1077},
        {"Delete",             VK_DELETE,  false, false, false, 127 },
        {"Page Down",          VK_NEXT,    false, false, false, 414 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, MapKeyWithModifiers(c.key, c.shift, c.ctrl, c.alt));
    }
}

TEST_F(DocumentWindows, AKeyGoesToTheKeypadFirstThenToTheEditor) {
    ShowScoreWindow();
    // Bit 24 of a key message's lParam marks an extended key. The separate End key sets it, while
    // the numeric pad's 1 with Num Lock off sends the same VK_END without it, so this bit alone
    // tells the two apart.
    const LPARAM extended = 1 << 24;
    std::memset(KeypadToolFlags, 0, sizeof KeypadToolFlags);
    ToView(WM_KEYDOWN, VK_END, 0);  // the numeric pad's 1: the keypad's "32nd note"
    EXPECT_EQ(1, KeypadToolFlags[74]);
    EXPECT_FALSE(Recorded(EditingCalls, "HandleSelectionKey 395")) << "the keypad took it";
    ToView(WM_KEYDOWN, VK_END, extended);
    EXPECT_TRUE(Recorded(EditingCalls, "HandleSelectionKey 395"));
    std::memset(KeypadToolFlags, 0, sizeof KeypadToolFlags);
    ViewInputLock = true;
    // The 395 recorded by the previous press has to go, or the check for an empty list would fail
    // whatever the lock does.
    EditingCalls.clear();
    ToView(WM_KEYDOWN, VK_END, extended);
    EXPECT_TRUE(EditingCalls.empty()) << "the reading thread holds the input";
    ViewInputLock = false;
}

TEST_F(DocumentWindows, KeysInThePageAndHandwritingWindowsReachTheirOwnCommands) {
    ShowPageWindow();
    ASSERT_TRUE(IsLiveWindow(ScannedPageWindow));
    // A stave is selected and no drag is under way, so Esc has the selection itself to end.
    SelectedStave = 0;
    StaveDragMode = -1;
    EXPECT_EQ(0, SendMessageW(ScannedPageWindow, WM_KEYDOWN, VK_ESCAPE, 0)) << "the stave commands took Esc";
    EXPECT_EQ(-1, SelectedStave) << "Esc ends the stave selection";
    EXPECT_TRUE(EditingCalls.empty()) << "nothing of the page view's keys reaches the score editor";

    ShowHandwritingWindow();
    ASSERT_TRUE(IsLiveWindow(HandwritingWindow));
    // A part renamed, undone with the undo key and done again with the redo key.
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    // The step is added while the name is still "Flute", since undo brings back what the track
    // held at that moment. Renaming first would record "Oboe" and undo would change nothing. Code
    // 602 then undoes and 601 redoes, and both return false although they did their work.
    std::wcscpy(NoteTracks[0].name, L"Flute");
    UndoStep* step = nullptr;
    ASSERT_TRUE(AddRenameUndo(&step, 0));
    std::wcscpy(NoteTracks[0].name, L"Oboe");
    EXPECT_FALSE(DispatchChildKey(602, HandwritingWindow)) << "undo is done, the key left to others";
    EXPECT_STREQ(L"Flute", NoteTracks[0].name);
    EXPECT_FALSE(DispatchChildKey(601, HandwritingWindow));
    EXPECT_STREQ(L"Oboe", NoteTracks[0].name);
    ClearUndoHistory();
    BLWClearAllTracks();
    EXPECT_FALSE(DispatchChildKey(27, HandwritingWindow)) << "Esc with no gesture under way";
    // A press under way with a stroke begun: Esc cancels it.
    PenDragActive = 1;
    AddLivePoint(100, 100);
    EXPECT_TRUE(DispatchChildKey(27, HandwritingWindow));
    EXPECT_FALSE(HandwritingGestureActive());
    EXPECT_EQ(0u, LivePointCount) << "the stroke being written is dropped";
    EXPECT_TRUE(EditingCalls.empty());
}

// Windows sends one message for each button, both with the two MK_ flags set. The first gives the
// combined event 256 and the second must add nothing, so exactly one call is recorded. Event
// coordinates count upwards from the view's top, so a client y of 40 arrives as -40.
TEST_F(DocumentWindows, ARightPressWhileLeftIsHeldIsOneBothButtonsEvent) {
    ShowScoreWindow();
    ToView(WM_RBUTTONDOWN, MK_RBUTTON | MK_LBUTTON, MAKELPARAM(30, 40));
    ToView(WM_LBUTTONDOWN, MK_RBUTTON | MK_LBUTTON, MAKELPARAM(30, 40));
    ASSERT_EQ(1u, EditingCalls.size());
    EXPECT_EQ("ScoreViewMouseEvent 30 -40 256", EditingCalls[0]);

    struct Case {
        const char* name;
        UINT message;
        WPARAM keys;
        const char* event;
    } cases[] = {
        {"left press",  WM_LBUTTONDOWN,   MK_LBUTTON, "ScoreViewMouseEvent 5 -6 1024"},
        {"right press", WM_RBUTTONDOWN,   MK_RBUTTON, "ScoreViewMouseEvent 5 -6 2"   },
        {"double",      WM_LBUTTONDBLCLK, MK_LBUTTON, "ScoreViewMouseEvent 5 -6 4"   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditingCalls.clear();
        ToView(c.message, c.keys, MAKELPARAM(5, 6));
        ASSERT_EQ(1u, EditingCalls.size());
        EXPECT_EQ(c.event, EditingCalls[0]);
        // No release is ever sent here, so the press is ended by hand before the next case sends
        // its own.
        EndPressTracking(ScoreViewWindow);
    }
}

// No press comes before this release. CurrentObject going to -1 means that no object is selected,
// and the keypad flag set by hand shows that the keypad is refreshed along with the selection.
TEST_F(DocumentWindows, ALeftReleaseOffTheStripClearsTheSelection) {
    ShowScoreWindow();
    EditState.SelectionCount = 3;
    EditState.CurrentObject = 7;
    KeypadToolFlags[3] = 1;
    ToView(WM_LBUTTONUP, 0, MAKELPARAM(300, 300));
    EXPECT_EQ(0, EditState.SelectionCount);
    EXPECT_EQ(-1, EditState.CurrentObject);
    EXPECT_EQ(0, KeypadToolFlags[3]) << "the keypad describes the empty selection";
}

// The numbers make one wheel notch 48 pixels: 80 + 48 = 128 is held at the range's 100, and 100 -
// 48 = 52. The wheel's amount travels as a signed value in the high word of wParam, the held keys
// in the low word.
TEST_F(DocumentWindows, TheWheelScrollsZoomsOrTurnsThroughTheScore) {
    ShowScoreWindow();
    ScoreViewScroll.maxY = 100;
    ScoreViewScroll.y = 80;
    ToView(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(100, ScoreViewScroll.y) << "towards the user moves down, within the range";
    ToView(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(52, ScoreViewScroll.y);

    ToView(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, -120), 0);
    EXPECT_DOUBLE_EQ(1.0, ViewZoomState.scoreZoom) << "1.33 x 0.75 snaps to 1";
    ToView(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    // Zooming in snaps as well: 1 / 0.75 is 1.3333, which would miss 1.33 by far more than the
    // tolerance allowed here.
    EXPECT_NEAR(1.33, ViewZoomState.scoreZoom, 1e-9);

    // Position and range are set again because the zooming before may have changed them. With 52
    // of 100 there is room to move both ways, so an unwanted scroll would show.
    ScoreViewScroll.maxY = 100;
    ScoreViewScroll.y = 52;
    PerformanceMode = true;
    ToView(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    ToView(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    EXPECT_EQ(52, ScoreViewScroll.y) << "Performance Mode never scrolls";
    ASSERT_EQ(2u, EditingCalls.size());
    EXPECT_EQ("HandleSelectionKey 414", EditingCalls[0]);
    EXPECT_EQ("HandleSelectionKey 30", EditingCalls[1]);
    PerformanceMode = false;
}

TEST_F(DocumentWindows, PageKeysAtTheEndsOfThePageTurnTheScore) {
    ShowScoreWindow();
    // An A4 page: the turned page is laid out taller than the view.
    ScorePageWidth254 = 2100;
    ScorePageHeight254 = 2970;
    ArmReadingNotices();
    struct Case {
        const char* name;
        int page, position, code;
        int pageAfter, positionAfter;
    } cases[] = {
        {"page down at the bottom of page 2", 2, 200, SB_PAGEDOWN, 3, 0  },
        {"page down at the end",              3, 200, SB_PAGEDOWN, 3, 200},
        {"page up at the top of page 2",      2, 0,   SB_PAGEUP,   1, -1 }, // the bottom
        {"page up at the top of page 1",      1, 0,   SB_PAGEUP,   1, 0  },
        {"line down inside the page",         2, 100, SB_LINEDOWN, 2, 116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own page, range and position, because a turn in the case
        // before changes the current page and lays the view out anew.
        ScorePages.pageCount = 3;
        ScorePages.currentPage = c.page;
        ScoreViewScroll.maxY = 200;
        ScoreViewScroll.y = c.position;
        ToView(WM_VSCROLL, c.code, 0);
        EXPECT_EQ(c.pageAfter, ScorePages.currentPage);
        // Turning back lands at the bottom of the page before, whose range comes from the new
        // layout and is not known beforehand; -1 in the table stands for it. The range must also
        // be above 0, or top and bottom would be the same place and the check would prove nothing.
        if (c.positionAfter < 0) {
            EXPECT_GT(ScoreViewScroll.maxY, 0) << "the page is taller than the view";
            EXPECT_EQ(ScoreViewScroll.maxY, ScoreViewScroll.y);
        } else {
            EXPECT_EQ(c.positionAfter, ScoreViewScroll.y);
        }
    }
    ScorePageWidth254 = ScorePageHeight254 = 0;
    // Only the first and third cases turn a page, 2 to 3 and 2 to 1. The cases at either end of
    // the score and the line step stay where they are and show no notice.
    EXPECT_EQ(2, gNoticesShown) << "two pages shown afresh";
    DisarmReadingNotices();
}

// ScrollStep returns the signed distance to move, not the new position. From 20 in a range of 100,
// the bottom is 80 away and a thumb at 70 is 50 away; a line up at 0 gives 0 instead of -16. A
// page size of 0 still moves by 1, so paging cannot get stuck.
TEST_F(DocumentWindows, ScrollStepsStayWithinTheRange) {
    struct Case {
        const char* name;
        int code, position, range, page, track, step;
    } cases[] = {
        {"line up at the top", SB_LINEUP,     0,  100, 40, 0,  0  },
        {"line up",            SB_LINEUP,     20, 100, 40, 0,  -16},
        {"page down",          SB_PAGEDOWN,   20, 100, 40, 0,  40 },
        {"page of nothing",    SB_PAGEDOWN,   20, 100, 0,  0,  1  },
        {"bottom",             SB_BOTTOM,     20, 100, 40, 0,  80 },
        {"thumb",              SB_THUMBTRACK, 20, 100, 40, 70, 50 },
        {"own code",           0x8000,        20, 100, 40, 10, -10},
        {"unknown code",       SB_ENDSCROLL,  20, 100, 40, 0,  0  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.step, ScrollStep(c.code, c.position, c.range, c.page, c.track));
    }
}

TEST_F(DocumentWindows, ARhythmErrorPressSelectsTheBadBarUnderIt) {
    ShowScoreWindow();
    ScorePages.pageCount = 1;
    ScorePages.currentPage = 1;
    BadTimingNavigator.records[0] = {1, 0, 2, 40};
    BadTimingNavigator.records[1] = {1, 0, 3, 90};
    BadTimingNavigator.count = BadTimingNavigator.shown = 2;
    // The bad bar's object lies far right: bringing it into view scrolls.
    ObjectHitBoxCount = 1;
    // The 3 and 90 match the second record, so only row 1 has an object to bring into view. The
    // first record's 2 and 40 fit no hit box.
    ObjectHitBoxes[0] = {3000, 3010, 10, 20, 3, 90, 0};
    // SetScrollPos keeps a position within the bar's range, so the bar needs room for x = 3000
    // just as ScoreViewScroll does.
    SetScrollRange(ScoreViewWindow, SB_HORZ, 0, 6000, FALSE);
    ScoreViewScroll.maxX = 6000;
    struct Case {
        const char* name;
        int y, row;
    } cases[] = {
        {"18 pixels down",    18,  1 },
        {"the first row",     5,   0 },
        {"past the last bar", 50,  -1},
        {"above the first",   -20, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the bar and the stored position go back to 0, so that a scroll made by an earlier
        // case is not credited to this one.
        SetScrollPos(ScoreViewWindow, SB_HORZ, 0, FALSE);
        ScoreViewScroll.x = 0;
        RoutePaneMouseEvent({5, -c.y, kPaneEventAltClick, RhythmErrorWindow});
        EXPECT_EQ(c.row, BadTimingNavigator.highlight);
        // Row 0 is highlighted too but must not scroll, because highlighting and bringing into
        // view are separate results of the press.
        EXPECT_EQ(c.row == 1, ScoreViewScroll.x > 0);
    }
}

TEST_F(DocumentWindows, ASecondKeypadDragWhileTheFirstRunsIsIgnored) {
    ShowScoreWindow();
    RoutePaneMouseEvent({4, -4, kPaneEventDragStart, KeypadWindow});
    EXPECT_TRUE(KeypadDragActive);
    EXPECT_EQ(&MoveKeypadWithPointer, DragHandlers.motion);
    // Emptied by hand while the drag is still active: had the second start been accepted, it would
    // have filled the handlers again. EndKeypadDrag then ends the first drag, which lets the third
    // start through.
    DragHandlers = {};
    RoutePaneMouseEvent({4, -4, kPaneEventDragStart, KeypadWindow});
    EXPECT_EQ(nullptr, DragHandlers.motion);
    EndKeypadDrag();
    RoutePaneMouseEvent({4, -4, kPaneEventDragStart, KeypadWindow});
    EXPECT_EQ(&EndKeypadDrag, DragHandlers.end);

    // A drag of the Detail window has its own callbacks and flag.
    RoutePaneMouseEvent({4, -4, kPaneEventDragStart, DetailWindow});
    // The keypad's third drag has not been ended at this point, so its flag does not hold back the
    // Detail window. The handlers are a single shared set, and the latest accepted start owns
    // them.
    EXPECT_TRUE(DetailDragActive);
    EXPECT_EQ(&MoveDetailWithPointer, DragHandlers.motion);
}

TEST_F(DocumentWindows, PaneEventsReachTheSubsystemOwningThePane) {
    ShowPageWindow();
    ASSERT_TRUE(IsLiveWindow(ScannedPageWindow));
    // The page view's stave under the click is selected.
    POINT at = ClientToImage({10, 20});
    PageStaveRecord stave;
    // The box is built around the click after converting it to image coordinates, so the test
    // holds at whatever zoom and scroll position the page view has.
    stave.left = int16_t(at.x - 5), stave.right = int16_t(at.x + 600);
    stave.top = int16_t(at.y - 2), stave.bottom = int16_t(at.y + 8), stave.lineCount = 5;
    PageViewLayout.staves[0] = stave;
    PageViewLayout.staveCount = 1;
    RoutePaneMouseEvent({10, -20, kPaneEventClick, ScannedPageWindow});
    EXPECT_EQ(0, SelectedStave);
    SelectedStave = -1;
    PageViewLayout.staveCount = 0;
    // The frame's real page list takes its click: the scan under it is selected.
    PageList.count = 1;
    PageList.records[0] = PageRecord{};
    wcscpy(PageList.records[0].name, L"scan");
    // The pane has to be laid out after the record is filled in, so that the click below finds the
    // scan's entry at its place.
    LayoutPageListPane();
    RoutePaneMouseEvent({11, -65, kPaneEventClick, PageListWindow});
    EXPECT_EQ(kPageSelected, PageList.records[0].flags);
    PageList.count = 0;

    ShowHandwritingWindow();
    ASSERT_TRUE(IsLiveWindow(HandwritingWindow));
    // A single button that lies under the click at 10, 10 but not under the one at 200, 200. The
    // first click therefore starts no contact and the second does.
    HandwritingStripButtons = {
        {false, 0, 0, 22, 22, -1, 0, 0, 0, 0}
    };
    // A click and a drag reach the window's pointer entries as its own
    // mouse messages do: one contact, at the pane's point. The area's size
    // is the window's, as the shell gives it (presses at its edges drop).
    const HandwritingAreaHooks savedArea = GetHandwritingAreaHooks();
    HandwritingAreaHooks area;
    area.windowSize = [](int32_t* width, int32_t* height) {
        RECT r{};
        GetClientRect(HandwritingWindow, &r);
        *width = r.right;
        *height = r.bottom;
    };
    SetHandwritingAreaHooks(area);
    ResetPointerState();
    RoutePaneMouseEvent({10, -10, kPaneEventClick, HandwritingWindow});
    EXPECT_EQ(0, TouchContacts.count) << "the strip button took the click";
    RoutePaneMouseEvent({200, -200, kPaneEventClick, HandwritingWindow});
    ASSERT_EQ(1, TouchContacts.count);
    EXPECT_EQ(200, TouchContacts.contacts[0].x0);
    // Contacts count from below the strip band, so the band's height comes off the pane's y. x0
    // and y0 hold where the contact began, while the drag further down is seen in x and y.
    EXPECT_EQ(200 - kDocumentStripHeight, TouchContacts.contacts[0].y0);
    RoutePaneMouseEvent({210, -220, kPaneEventDragStart, HandwritingWindow});
    EXPECT_EQ(210, TouchContacts.contacts[0].x);
    EXPECT_EQ(220 - kDocumentStripHeight, TouchContacts.contacts[0].y);
    EndDragGesture();
    ResetPointerState();
    SetHandwritingAreaHooks(savedArea);
}

TEST_F(DocumentWindows, ARefusedSaveQueryKeepsTheScoreWindowAndItsFloatingWindows) {
    ShowScoreWindow();
    ScorePages.pageCount = 1;
    ScoreSaved = false;
    gBoxAnswer = IDCANCEL;
    // 4096 is the score window's answer for a refused close. The 0 for WM_QUERYENDSESSION tells
    // Windows that the session may not end. Each message asks its own question, which makes the
    // two boxes counted below.
    EXPECT_EQ(4096, SendMessageW(OutputChildWindow, WM_CLOSE, 0, 0));
    EXPECT_EQ(0, SendMessageW(OutputChildWindow, WM_QUERYENDSESSION, 0, 0));
    for (HWND w : {OutputChildWindow, ScoreViewWindow, DetailWindow, RhythmErrorWindow, KeypadWindow})
        EXPECT_TRUE(IsLiveWindow(w));
    EXPECT_EQ(2u, gBoxes.size());

    // The score is still marked unsaved and the box would still answer Cancel, so the window can
    // only close because a score without pages raises no question.
    ScorePages.pageCount = 0;
    // Closing overwrites the globals, so the handles are copied first; otherwise there would be
    // nothing left to test with IsWindow.
    HWND keypad = KeypadWindow, document = OutputChildWindow;
    SendMessageW(OutputChildWindow, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(document));
    EXPECT_FALSE(IsWindow(keypad));
    EXPECT_EQ(AbsentSlot(1), OutputChildWindow);
    EXPECT_EQ(AbsentSlot(1), ScoreViewWindow);
    EXPECT_EQ(nullptr, KeypadWindow);
    EXPECT_EQ(MainFrameWindow, ScoreDialogOwner())
        << "a dialog owned by the closed view's marker never opens";
    ShowScoreWindow();
    EXPECT_TRUE(IsLiveWindow(OutputChildWindow)) << "a closed score window opens again";
    EXPECT_EQ(ScoreViewWindow, ScoreDialogOwner());
}

// One document's refusal must not stop the others from closing: the score window stays after
// Cancel, while the page window goes.
TEST_F(DocumentWindows, CloseAllGoesOnPastARefusal) {
    ShowScoreWindow();
    ShowPageWindow();
    HWND page = ScannedChildWindow;
    ScorePages.pageCount = 1;
    ScoreSaved = false;
    gBoxAnswer = IDCANCEL;
    EXPECT_EQ(0, SendMessageW(frame_, WM_COMMAND, IDM_CLOSE_ALL, 0));
    EXPECT_TRUE(IsLiveWindow(OutputChildWindow));
    EXPECT_FALSE(IsWindow(page));
    EXPECT_EQ(1u, gBoxes.size()) << "the score window asked once";
}

TEST_F(DocumentWindows, ClosedAcquisitionClosesOnlyAScanPreview) {
    ShowPageWindow();
    SendMessageW(frame_, PM_CLOSEDACQ, 0, 0);
    EXPECT_TRUE(IsLiveWindow(ScannedPageWindow)) << "an ordinary page stays";
    EXPECT_EQ(17u, GetToolbarItems(PageToolbarWindow)->items.size());
    // Takes the ordinary page window away and marks its slots closed by hand, so that the next
    // ShowPageWindow builds a new one. The strip is filled according to ScanPreviewOpen: 17 items
    // for a page, a single one for a preview.
    SendMessageW(MdiClientWindow, WM_MDIDESTROY, reinterpret_cast<WPARAM>(ScannedChildWindow), 0);
    ScannedChildWindow = ScannedPageWindow = AbsentSlot(2);

    ScanPreviewOpen = true;
    ShowPageWindow();
    ASSERT_EQ(1u, GetToolbarItems(PageToolbarWindow)->items.size());
    EXPECT_EQ(34, GetToolbarItems(PageToolbarWindow)->items[0].key);
    SendMessageW(frame_, PM_CLOSEDACQ, 0, 0);
    EXPECT_EQ(AbsentSlot(2), ScannedPageWindow);
    EXPECT_FALSE(ScanPreviewOpen);
    EXPECT_TRUE(GetMenuState(FrameMenus.bars[kPageMenuIndex], IDM_TURN_UPSIDE_DOWN, MF_BYCOMMAND) & MF_GRAYED)
        << "no page to turn";
}

TEST_F(DocumentWindows, TheWindowListCommandsGoOnToTheFrame) {
    ShowScoreWindow();
    ShowPageWindow();
    ASSERT_EQ(ScannedChildWindow, ActiveDocument());
    // 50000 is the id of the first document in the MDI window list. The score window was opened
    // first, so choosing it brings that window back in front of the page window, and the menu bar
    // changes with it.
    SendMessageW(frame_, WM_COMMAND, 50000, 0);
    EXPECT_EQ(OutputChildWindow, ActiveDocument());
    EXPECT_EQ(FrameMenus.bars[kScoreMenuIndex], GetMenu(frame_));
}

TEST_F(DocumentWindows, FloatingWindowsFollowTheFrame) {
    ShowWindow(frame_, SW_RESTORE);
    SetWindowPos(frame_, nullptr, 10, 10, 900, 700, SWP_NOZORDER);
    ShowScoreWindow();
    RECT before{}, after{};
    GetWindowRect(KeypadWindow, &before);
    // The size stays the same, so only the move can shift the keypad: 60 - 10 = 50 across and 30 -
    // 10 = 20 down. SetWindowPos sends its messages before it returns, so nothing needs pumping.
    SetWindowPos(frame_, nullptr, 60, 30, 900, 700, SWP_NOZORDER);
    GetWindowRect(KeypadWindow, &after);
    EXPECT_EQ(before.left + 50, after.left);
    EXPECT_EQ(before.top + 20, after.top);
}

// Opening the page window makes the score window inactive, which hides the keypad without touching
// its View flag; activating the score window again shows it once more.
TEST_F(DocumentWindows, DeactivationHidesTheFloatingWindows) {
    GlobalSettings.viewPalette = true;
    ScorePages.pageCount = 1;
    ShowScoreWindow();
    EXPECT_TRUE(IsWindowVisible(KeypadWindow));
    EXPECT_FALSE(IsWindowVisible(DetailWindow)) << "its View flag is off";
    ShowPageWindow();
    EXPECT_FALSE(IsWindowVisible(KeypadWindow));
    SendMessageW(MdiClientWindow, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(OutputChildWindow), 0);
    EXPECT_TRUE(IsWindowVisible(KeypadWindow));
}

// The score editor's popup menus report back to the score window, which
// passes no command on to the frame.
TEST_F(DocumentWindows, PopupChoicesStayWithTheScoreWindow) {
    ShowScoreWindow();
    ShowPageWindow();
    HWND page = ScannedChildWindow;
    EXPECT_EQ(0, SendMessageW(OutputChildWindow, WM_COMMAND, IDM_CLOSE_ALL, 0));
    EXPECT_TRUE(IsWindow(page)) << "Close All never reached the frame";

    // The menus' ids are small numbers that overlap: 3 is a choice in the staff menu here and
    // "replacing it" in the place menu below. ScoreWindowPopup says which menu the id belongs to,
    // so it must be set before the command arrives.
    ScoreWindowPopup = TrackedPopup::kStaff;
    CurrentStaffRow = 2;
    MainScore.staveCount = 5;
    // Without pages the snapshot the reassignment asks for first empties the ring.
    UndoRing.count = UndoRing.current = 5;
    ToView(WM_COMMAND, 3, 0);
    EXPECT_EQ(0, UndoRing.count) << "the reassignment asked for its snapshot";
    EXPECT_EQ(TrackedPopup::kNone, ScoreWindowPopup);

    struct Case {
        const char* name;
        int id, pages, place;
        size_t boxes;
    } cases[] = {
        {"at the end",         0, 3,   4,   0},
        {"before the current", 1, 3,   1,   0},
        {"after the current",  2, 3,   3,   0},
        {"replacing it",       3, 3,   2,   0},
        {"into a full score",  0, 400, 401, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gBoxes.clear();
        ScorePages.pageCount = c.pages;
        ScorePages.currentPage = 2;
        // Set anew for each case, since a handled choice leaves no popup pending. With page 2 of 3
        // current, the ids give 3 + 1 = 4, 2 - 1 = 1, 2 + 1 = 3 and 2 itself. In the full score
        // the index still becomes 401, but with a message.
        ScoreWindowPopup = TrackedPopup::kReadPlace;
        ToView(WM_COMMAND, c.id, 0);
        EXPECT_EQ(c.place, ReadPlaceIndex);
        ASSERT_EQ(c.boxes, gBoxes.size());
        if (c.boxes) {
            EXPECT_NE(std::wstring::npos, gBoxes[0].find(L"maximum number of pages"));
        }
    }
}

// The band above the image strip, as the screen shows it.
TEST_F(DocumentWindows, TheScoreWindowPaintsItsBandInColour27) {
    ShowScoreWindow();
    // Three different channel values, so that red and blue swapped on the way would fail the
    // comparison.
    ColourTable[27] = RGB(200, 40, 60);
    // The strip lies over the band and would cover the pixel that is read.
    ShowWindow(ScoreToolbarWindow, SW_HIDE);
    RedrawWindow(OutputChildWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    PumpMessages();
    POINT point = {40, 12};
    ClientToScreen(OutputChildWindow, &point);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, 1, 1, screen, point.x, point.y, SRCCOPY);
    // GDI may batch its drawing calls, so the copy has to be flushed before the bitmap's memory is
    // read directly.
    GdiFlush();
    uint32_t pixel = *static_cast<uint32_t*>(bits);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back in first.
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // A 32-bit DIB pixel holds red in its third byte and blue in the lowest, the reverse of a
    // COLORREF. The expected pixel is 0x00C8283C, which the shifts take apart into 200, 40 and 60.
    EXPECT_EQ(RGB(200, 40, 60), RGB((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255));
}

// Disabled entries can still stand in the table and are skipped, so the result counts the
// callbacks still in force for exactly this window and function.
int CountTimerCallbacks(HWND window, TimerCallback callback) {
    int n = 0;
    for (int i = 0; i < TimerCallbackTable.count; i++)
        if (!TimerCallbackTable.entries[i].disabled && TimerCallbackTable.entries[i].window == window &&
            TimerCallbackTable.entries[i].callback == callback)
            n++;
    return n;
}

// At most one pane is hovered at a time. Entering the page view adds its cursor callback once, and
// leaving it takes the callback away and sets the hovered stave to -1. The pointer on the frame's
// caption is over no pane, so that ends the hover as well.
TEST_F(DocumentWindows, HoverMovesFromPaneToPane) {
    ShowPageWindow();
    TrackPaneHover(ScannedPageWindow);
    EXPECT_EQ(ScannedPageWindow, HoveredPane);
    EXPECT_EQ(1, CountTimerCallbacks(ScannedPageWindow, PageViewCursorCallback));
    PageViewHoveredStave = 2;
    TrackPaneHover(PageListWindow);
    EXPECT_EQ(PageListWindow, HoveredPane);
    EXPECT_EQ(0, CountTimerCallbacks(ScannedPageWindow, PageViewCursorCallback));
    EXPECT_EQ(-1, PageViewHoveredStave);
    TrackPaneHover(ScannedPageWindow);
    SendMessageW(frame_, WM_NCMOUSEMOVE, HTCAPTION, 0);
    EXPECT_EQ(nullptr, HoveredPane);
    EXPECT_EQ(0, CountTimerCallbacks(ScannedPageWindow, PageViewCursorCallback));
}

}  // namespace
