/*
 * Builds the application's main window as start-up does, drives it with real window messages and
 * reads the outcome back from the window tree, the menus and the program's globals. The fixture
 * resets those globals before it creates the frame, since menus and placement are settled during
 * creation, and closes the frame again after the test body. Message boxes are read back as texts
 * from gBoxes. Globals the fixture does not reset, such as the pane width and the page zoom, are
 * put back by the tests that change them, so test order does not matter for them.
 */
#include <gtest/gtest.h>

#include <cwctype>
#include <map>
#include <string>

#include "app/frame.h"
#include "app/globalsettings.h"
#include "app/privatemessages.h"
#include "app/readpagemerge.h"
#include "app/viewzoom.h"
#include "app/stubs/reading.h"
#include "app/windowclasses.h"
#include "reading/pipeline/symbolglyphs.h"
#include "render/drawingresources.h"
#include "resources/resourceids.h"
#include "apptesting.h"
#include "views/pagelist.h"
#include "views/viewcoords.h"
#include "foundation/outsideprograms.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"

namespace frame_test {

using namespace apptesting;

// The item is a position unless the caller passes MF_BYCOMMAND. The buffer starts empty, so an
// item without text, such as a separator, gives an empty string; longer texts are cut at 127
// characters.
std::wstring ItemText(HMENU menu, UINT item, UINT by = MF_BYPOSITION) {
    wchar_t text[128] = L"";
    GetMenuStringW(menu, item, text, 128, by);
    return text;
}

// Looks the command up by its id, so the item may also sit in a submenu of the popup.
bool Checked(HMENU popup, UINT command) {
    return (GetMenuState(popup, command, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

class FrameWindow : public testing::Test {
protected:
    // The state is reset before the frame is created: a zeroed MainWindowPlacement is what makes
    // the frame open maximized, and the menus are built from what is found installed. A failed
    // assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        ForgetTamberlyDetection();
        GlobalSettings = {};
        MainWindowPlacement = {};
        ReadingBusy = 0;
        RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
        frame_ = MainFrameWindow;
        ASSERT_TRUE(IsWindow(frame_));
        PumpMessages();
    }
    void TearDown() override {
        // A frame that is reading refuses to close, and RefusesToCloseWhileReading leaves the flag
        // set, so it is cleared before the frame is closed.
        ReadingBusy = 0;
        CloseTestFrame();
    }
    HWND frame_ = nullptr;
    BoxRecorder boxes_;
};

TEST_F(FrameWindow, HasItsPanesMenusAndAccelerators) {
    EXPECT_EQ(FrameMenus.bars[kEmptyFrameMenuIndex], GetMenu(frame_));
    EXPECT_TRUE(IsWindowVisible(frame_));
    EXPECT_TRUE(IsZoomed(frame_)) << "an unset saved placement opens maximized";
    for (HWND pane : {MdiClientWindow, PageListWindow, ToolbarWindow}) {
        EXPECT_TRUE(IsWindow(pane));
        EXPECT_EQ(frame_, GetParent(pane));
    }
    RECT client{}, mdi{};
    GetClientRect(frame_, &client);
    GetWindowRect(MdiClientWindow, &mdi);
    // The RECT is passed as two points, which turns both corners from screen to frame client
    // coordinates in one call.
    MapWindowPoints(nullptr, frame_, reinterpret_cast<POINT*>(&mdi), 2);
    EXPECT_EQ(PageListPaneWidth, mdi.left);
    EXPECT_EQ(kToolbarHeight, mdi.top);
    EXPECT_EQ(client.right, mdi.right);
    // A document window that is not open is held as the AbsentSlot value of its number, not as
    // null, so the comparison must be with that value.
    EXPECT_EQ(AbsentSlot(1), OutputChildWindow);
    EXPECT_EQ(AbsentSlot(2), ScannedChildWindow);
    EXPECT_EQ(AbsentSlot(4), HandwritingChildWindow);

    // The popups count is also used to find the last popup: the score bar has 8, so its Help popup
    // is read at position 7.
    struct BarCase {
        int index;
        int popups;
        const wchar_t* last;
    } bars[] = {
        {kEmptyFrameMenuIndex,  3, L"&Help"},
        {kScoreMenuIndex,       8, L"&Help"},
        {kPageMenuIndex,        6, L"&Help"},
        {kHandwritingMenuIndex, 7, L"&Help"}
    };
    for (const BarCase& c : bars) {
        SCOPED_TRACE(c.index);
        HMENU bar = FrameMenus.bars[c.index];
        EXPECT_EQ(c.popups, GetMenuItemCount(bar));
        EXPECT_EQ(c.last, ItemText(bar, c.popups - 1));
        // Without the notation program installed there is nothing to send to.
        EXPECT_EQ(UINT(-1), GetMenuState(bar, 42068, MF_BYCOMMAND));
        // GetMenuState answers -1 for an id that is nowhere in the menu, so this asks for the item
        // to be missing and not merely greyed.
        EXPECT_EQ(UINT(-1), GetMenuState(bar, 42069, MF_BYCOMMAND));
        for (int i = 0; i < GetMenuItemCount(GetSubMenu(bar, 0)); i++)
            EXPECT_NE(L"Send &to", ItemText(GetSubMenu(bar, 0), i));
    }
    // The bar shown without documents has no Window popup; the page bar has it at position 4, and
    // the stored handle must be that same popup.
    EXPECT_EQ(nullptr, FrameMenus.windowPopups[kEmptyFrameMenuIndex]);
    EXPECT_EQ(L"&Window", ItemText(FrameMenus.bars[kPageMenuIndex], 4));
    EXPECT_EQ(GetSubMenu(FrameMenus.bars[kPageMenuIndex], 4), FrameMenus.windowPopups[kPageMenuIndex]);

    HMENU create = GetSubMenu(FrameMenus.bars[kScoreMenuIndex], 4);
    EXPECT_EQ(FrameMenus.barLinePopup, GetSubMenu(create, 1));
    EXPECT_EQ(L"&Barline", ItemText(create, 1));
    EXPECT_EQ(FrameMenus.symbolPopup, GetSubMenu(create, 7));
    EXPECT_EQ(7, GetMenuItemCount(FrameMenus.barLinePopup));
    EXPECT_EQ(9, GetMenuItemCount(FrameMenus.symbolPopup));
    // The fifth of the seven bar line items starts a second column, so the popup shows four items
    // and then three.
    EXPECT_TRUE(GetMenuState(FrameMenus.barLinePopup, 4, MF_BYPOSITION) & MF_MENUBARBREAK);

    ASSERT_EQ(3, GetMenuItemCount(FrameMenus.scanPopup));
    EXPECT_EQ(L"Scann&er Setup...", ItemText(FrameMenus.scanPopup, 0));
    EXPECT_EQ(L"Scan &Pages...\tCtrl+W", ItemText(FrameMenus.scanPopup, 1));
    EXPECT_EQ(L"Scan One Pa&ge...", ItemText(FrameMenus.scanPopup, 2));
    // With no buffer and a count of 0, CopyAcceleratorTableW only returns the number of entries in
    // the table.
    EXPECT_EQ(30, CopyAcceleratorTableW(FrameMenus.accelerators, nullptr, 0));
}

// The status texts of reading and stave location need a window to show in:
// the status bar runs along the frame's bottom edge, below both panes, at
// every size of the frame.
TEST_F(FrameWindow, StatusBarRunsAlongTheBottomBelowThePanes) {
    ASSERT_TRUE(IsWindow(StatusBarWindow));
    EXPECT_EQ(frame_, GetParent(StatusBarWindow));
    EXPECT_TRUE(IsWindowVisible(StatusBarWindow));
    auto inFrame = [this](HWND w) {
        RECT box{};
        GetWindowRect(w, &box);
        MapWindowPoints(nullptr, frame_, reinterpret_cast<POINT*>(&box), 2);
        return box;
    };
    // The frame opens maximized, so it is restored before its height is varied. Height 0 means
    // that the restored size is checked as it is, before 700 and 450 are set.
    ShowWindow(frame_, SW_RESTORE);
    for (int height : {0, 700, 450}) {
        SCOPED_TRACE(height);
        if (height) SetWindowPos(frame_, nullptr, 0, 0, 900, height, SWP_NOZORDER | SWP_NOMOVE);
        RECT client{};
        GetClientRect(frame_, &client);
        const RECT status = inFrame(StatusBarWindow);
        EXPECT_EQ(client.bottom, status.bottom);
        EXPECT_EQ(client.right, status.right);
        EXPECT_GT(status.bottom, status.top);
        // Equal edges mean that the panes neither leave a gap above the status bar nor run beneath
        // it. No messages are pumped in the loop, so the layout must be finished when SetWindowPos
        // returns.
        EXPECT_EQ(status.top, inFrame(MdiClientWindow).bottom);
        EXPECT_EQ(status.top, inFrame(PageListWindow).bottom);
    }
    SetWindowTextW(StatusBarWindow, L"3 staves were found.");
    wchar_t text[64] = L"";
    GetWindowTextW(StatusBarWindow, text, 64);
    EXPECT_STREQ(L"3 staves were found.", text);
}

TEST_F(FrameWindow, CheckMarksFollowTheSettings) {
    GlobalSettings.viewPalette = false;
    GlobalSettings.showBadTiming = true;
    GlobalSettings.printGuitarTabRhythm = false;
    // Changing a setting does not move its check mark; this call carries the settings into the
    // menus. Expression and swing are not set here, so the checks on them rest on their usual
    // level 2 and kind 0.
    SetMenuCheckMarks();
    HMENU bar = FrameMenus.bars[kScoreMenuIndex];
    EXPECT_FALSE(Checked(GetSubMenu(bar, 2), 42010));
    EXPECT_TRUE(Checked(GetSubMenu(bar, 2), 40083));
    EXPECT_FALSE(Checked(GetSubMenu(bar, 3), 42089));
    EXPECT_TRUE(Checked(GetSubMenu(bar, 5), 42052)) << "espressivo level 2";
    EXPECT_TRUE(Checked(GetSubMenu(bar, 5), 42054)) << "no swing";
    EXPECT_FALSE(Checked(GetSubMenu(bar, 5), 42049));
}

TEST_F(FrameWindow, ResizingCollapsesANarrowPageListAndKeepsTheSplitInside) {
    PageListPaneWidth = 40;
    ScansSectionHeight = 5;
    SetWindowPos(frame_, nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    // WM_SIZE is sent outright, so the layout runs with the width of 40 and the split of 5 even if
    // the call above left the size unchanged.
    SendMessageW(frame_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
    EXPECT_EQ(kCollapsedPageListWidth, PageListPaneWidth);
    RECT pane{};
    GetClientRect(PageListWindow, &pane);
    EXPECT_EQ(ClampPageListSplit(5, pane.bottom), ScansSectionHeight);
    // Without this check a clamp that returned 5 untouched would satisfy the line above.
    EXPECT_GT(ScansSectionHeight, 5);
    PageListPaneWidth = 320;
}

TEST_F(FrameWindow, ZoomStepsActOnTheActivePageDocumentWithinItsLimits) {
    MDICREATESTRUCTW mcs{};
    mcs.szClass = L"ScannedM";
    mcs.szTitle = L"Page";
    mcs.hOwner = GetModuleHandleW(nullptr);
    mcs.x = mcs.y = 0;
    mcs.cx = 400;
    mcs.cy = 300;
    mcs.style = WS_VISIBLE;
    // The slot must hold the new child, because ZoomActiveView is expected to return that handle
    // for the active page window.
    ScannedChildWindow = reinterpret_cast<HWND>(
        SendMessageW(MdiClientWindow, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    ASSERT_TRUE(ScannedChildWindow);
    SendMessageW(MdiClientWindow, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(ScannedChildWindow), 0);
    // 40 times 4/3 is 53.33 and is stored as 53. 800 times 1.25 would be 1000 and 40 times 0.2
    // would be 8; both lie outside the limits and leave the zoom where it was.
    struct Case {
        const char* name;
        int before;
        double factor;
        int after;
    } cases[] = {
        {"zoom in",         40,  4.0 / 3, 53 },
        {"past the top",    800, 1.25,    800},
        {"past the bottom", 40,  0.2,     40 }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewZoomState.pageZoomPercent = c.before;
        EXPECT_EQ(ScannedChildWindow, ZoomActiveView(c.factor));
        EXPECT_EQ(c.after, ViewZoomState.pageZoomPercent);
    }
    EXPECT_EQ(1.33, ViewZoomState.scoreZoom) << "the score view keeps its zoom";
    SendMessageW(MdiClientWindow, WM_MDIDESTROY, reinterpret_cast<WPARAM>(ScannedChildWindow), 0);
    ScannedChildWindow = AbsentSlot(2);
    ViewZoomState.pageZoomPercent = 50;
}

TEST_F(FrameWindow, RefusesToCloseWhileReading) {
    ReadingBusy = 1;
    EXPECT_EQ(0, SendMessageW(frame_, WM_QUERYENDSESSION, 0, 0));
    SendMessageW(frame_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(frame_));
    EXPECT_TRUE(IsWindow(MdiClientWindow));
    // Each of the two requests, ending the session and closing the window, shows its own box. The
    // assertion is fatal because the next line reads the first entry.
    ASSERT_EQ(2u, gBoxes.size());
    EXPECT_NE(std::wstring::npos, gBoxes[0].find(L"whilst it is reading"));
}

TEST_F(FrameWindow, CloseKeepsThePlacementAndEndsTheLoop) {
    SendMessageW(frame_, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(frame_));
    EXPECT_EQ(nullptr, MdiClientWindow);
    // 44 is the size of WINDOWPLACEMENT: three 4-byte fields, two points of 8 bytes and a
    // rectangle of 16.
    EXPECT_EQ(44u, MainWindowPlacement.length);
    EXPECT_EQ(UINT(SW_SHOWMAXIMIZED), MainWindowPlacement.showCmd);
    MSG msg;
    // Taking WM_QUIT out of the thread's queue both proves it was posted and keeps it from ending
    // the message loop of a later test.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(0u, msg.wParam);
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(FrameWindow, PrivateMessages) {
    EXPECT_EQ(1, SendMessageW(frame_, PM_ENGINEFAILURE, 0, 0));
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_NE(std::wstring::npos, gBoxes[0].find(L"SERIOUS ERROR"));
    EXPECT_EQ(1, SendMessageW(frame_, PM_READINGDONE, 0, 0));
    EXPECT_EQ(1, SendMessageW(frame_, PM_QHWFINISHED, 0, 0));
    InstallReadPageMergeHooks();              // as start-up does
    SendMessageW(frame_, PM_PAGEREAD, 0, 0);  // the merge always ends with PM_READINGDONE
    MSG msg;
    // The merge's closing message is posted, so it waits in the queue and has to be fetched there;
    // the three answers of 1 above come from sent messages.
    EXPECT_TRUE(PeekMessageW(&msg, frame_, PM_READINGDONE, PM_READINGDONE, PM_REMOVE));
}

// The letter after '&' in a menu text, lower case; 0 for none.
wchar_t AccessKey(const std::wstring& text) {
    // The search stops at the tab, where the accelerator text begins, and at the last character,
    // so a closing '&' marks nothing. "Scan &Pages...\tCtrl+W" gives 'p'.
    for (size_t i = 0; i + 1 < text.size() && text[i] != L'\t'; i++) {
        if (text[i] != L'&') continue;
        if (text[i + 1] != L'&') return wchar_t(towlower(text[i + 1]));
        // "&&" shows a plain ampersand, so both characters are passed over: "A && &B" gives 'b'.
        i++;
    }
    return 0;
}

// A letter typed in an open menu runs the first item it marks: an item that
// shares its letter with one above it cannot be reached from the keyboard
// (Preferences once ran Scanner Setup, Print ran Scan Pages).
TEST_F(FrameWindow, EveryFileMenuItemHasALetterOfItsOwn) {
    for (int index : {kEmptyFrameMenuIndex, kScoreMenuIndex, kPageMenuIndex, kHandwritingMenuIndex}) {
        SCOPED_TRACE(index);
        HMENU file = GetSubMenu(FrameMenus.bars[index], 0);
        std::map<wchar_t, std::wstring> owners;
        int lettered = 0;
        for (int i = 0; i < GetMenuItemCount(file); i++) {
            std::wstring text = ItemText(file, UINT(i));
            wchar_t key = AccessKey(text);
            // Separators and unmarked items have no letter and cannot clash.
            if (!key) continue;
            lettered++;
            // emplace keeps the first owner of a letter, so on a clash the message can name both
            // items.
            auto [owner, fresh] = owners.emplace(key, text);
            EXPECT_TRUE(fresh) << "\"" << owner->second << "\" and \"" << text << "\"";
        }
        // Guards against a menu without letters passing because there was nothing to compare.
        EXPECT_GE(lettered, 12);
        EXPECT_NE(0, AccessKey(ItemText(file, IDM_PREFERENCES, MF_BYCOMMAND)));
    }
}

// After a display change the drawing tables are made again; the mutex and the
// glyph table of the start stay.
TEST_F(FrameWindow, DisplayChangeRebuildsTheDrawingTables) {
    CreateTypefaceMetrics();
    HANDLE mutex = GdiMutex();
    const SymbolGlyphEntry* glyphs = SymbolGlyphTable.entries;
    // Were the table still null here, the comparison at the end would pass without showing that
    // the table was kept.
    ASSERT_NE(nullptr, glyphs);
    // Spoils one colour so that the rebuild can be seen: only tables made again bring back 153,
    // 153, 153.
    ColourTable[3] = RGB(1, 1, 1);
    SendMessageW(frame_, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
    EXPECT_EQ(RGB(153, 153, 153), ColourTable[3]);
    EXPECT_EQ(mutex, GdiMutex());
    EXPECT_EQ(glyphs, SymbolGlyphTable.entries);
    ReleaseToolbarBitmaps();
}

}  // namespace frame_test
