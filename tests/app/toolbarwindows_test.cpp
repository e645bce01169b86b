// The program's own toolbars and the keypad as windows: the main toolbar's
// split scan button driven with mouse messages, and the keypad's layout
// toggle, which places the window anew, rebuilds its keys, sets its
// translucency and keeps the choice in the general settings.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/documentwindows.h"
#include "app/frame.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/windowclasses.h"
#include "apptesting.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/keypad.h"
#include "views/toolbar.h"

namespace toolbarwindows_test {

using namespace apptesting;

// What the popup menu showed while it was open; the timer closes it.
RECT gPopupBox = {};
// Stays set once the callback has run, so a test clears it before it opens a menu.
bool gPopupSeen = false;

// Runs from the menu's own message loop while the button press is still being handled. A tick that
// finds no visible popup leaves the timer running, so the next one tries again. The rectangle is
// read before EndMenu, because the popup window is gone afterwards.
void CALLBACK ClosePopup(HWND, UINT, UINT_PTR timer, DWORD) {
    // #32768 is the system's window class for menus.
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup || !IsWindowVisible(popup)) return;
    gPopupSeen = true;
    GetWindowRect(popup, &gPopupBox);
    KillTimer(nullptr, timer);
    EndMenu();
}

class ToolbarWindows : public testing::Test {
protected:
    void SetUp() override {
        GlobalSettings = {};
        MainWindowPlacement = {};
        // The layout toggle writes this setting, so the value found here goes back in TearDown.
        savedOwnKeypad = GeneralSettings.useOwnKeypad;
        GeneralSettings.useOwnKeypad = false;
        RegisterClassesAndCreateFrame(GetModuleHandleW(nullptr));
        InstallDocumentWindowHooks();
        ASSERT_TRUE(IsWindow(MainFrameWindow));
        PumpMessages();
    }
    void TearDown() override {
        CloseTestFrame();
        GeneralSettings.useOwnKeypad = savedOwnKeypad;
        KeypadLayout = -1;
    }
    // The centre of an item in client coordinates, packed as mouse messages carry it: an item at x
    // 10 and 20 wide is hit at x 20.
    static LPARAM Point(const ToolbarItem& item) {
        return MAKELPARAM(item.x + item.width / 2, item.y + item.height / 2);
    }
    bool savedOwnKeypad = false;
};

TEST_F(ToolbarWindows, TheScanArrowLightsBothHalvesAndOpensItsMenuBelowIt) {
    const ToolbarStrip* strip = GetToolbarItems(ToolbarWindow);
    ASSERT_NE(nullptr, strip);
    ASSERT_GE(strip->items.size(), 2u);
    const ToolbarItem &scan = strip->items[0], &arrow = strip->items[1];
    ASSERT_EQ(1, scan.key);
    ASSERT_EQ(2, arrow.key);

    SendMessageW(ToolbarWindow, WM_MOUSEMOVE, 0, Point(arrow));
    EXPECT_EQ(kItemHover, arrow.state);
    EXPECT_EQ(kItemHover, scan.state) << "the pair lights as one";

    gPopupSeen = false;
    // The timer has to be running before the press: the menu is tracked inside that SendMessage,
    // which returns only once the menu has closed.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, ClosePopup);
    SendMessageW(ToolbarWindow, WM_LBUTTONDOWN, MK_LBUTTON, Point(arrow));
    // Ends the timer also when no popup came up and the callback never stopped it.
    KillTimer(nullptr, timer);
    SendMessageW(ToolbarWindow, WM_LBUTTONUP, 0, Point(arrow));
    ASSERT_TRUE(gPopupSeen) << "the scanning menu opened";
    RECT bar{};
    GetWindowRect(ToolbarWindow, &bar);
    // Both sides are screen coordinates; the item's offset counts from the window's corner.
    EXPECT_EQ(bar.left + arrow.x, gPopupBox.left);
    EXPECT_EQ(bar.top + arrow.y + arrow.height + 1, gPopupBox.top);
}

TEST_F(ToolbarWindows, TheLayoutTogglePlacesTheKeypadAnewAndKeepsTheChoice) {
    GlobalSettings.translucentWindows = true;
    ShowScoreWindow();
    ASSERT_TRUE(IsLiveWindow(KeypadWindow));
    ASSERT_EQ(0, KeypadLayout);
    // The toggle keeps this index in both layouts, so one number serves both presses.
    const int toggle = 9;
    struct Case {
        int layout;
        LONG width, height;
        size_t items;
        BYTE alpha;
    } cases[] = {
        {kWideKeypad, 336, 112, 54, 235},
        {0,           112, 189, 28, 220},
    };
    // The order matters: the first press goes from layout 0 to the wide one, the second comes
    // back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        KeypadPressButton(toggle);
        EXPECT_EQ(c.layout, KeypadLayout);
        EXPECT_EQ(c.layout == kWideKeypad, GeneralSettings.useOwnKeypad);
        RECT client{};
        GetClientRect(KeypadWindow, &client);
        EXPECT_EQ(c.width, client.right);
        EXPECT_EQ(c.height, client.bottom);
        EXPECT_EQ(c.items, GetToolbarItems(KeypadWindow)->items.size());
        EXPECT_EQ(kToggleButton, GetToolbarItems(KeypadWindow)->items[toggle].behaviour);
        BYTE alpha = 0;
        DWORD flags = 0;
        // The layered window call is optional, so the translucency is compared only where it
        // exists.
        if (GetOptionalWindowCalls().setLayeredWindowAttributes) {
            ASSERT_TRUE(GetLayeredWindowAttributes(KeypadWindow, nullptr, &alpha, &flags));
            EXPECT_EQ(c.alpha, alpha);
        }
    }
}

}  // namespace toolbarwindows_test
