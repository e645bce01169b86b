// The score view's Play and Stop strip drawn on a white surface: its backdrop
// covers the buttons and slants out at the top.
#include <windows.h>
// clang-format off
#include <gdiplus.h>
// clang-format on

#include <gtest/gtest.h>

#include <vector>

#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/toolbar.h"

namespace buttonstrip_test {

TEST(ButtonStrip, TheBackdropCoversTheButtonsAndSlantsOutAtTheTop) {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token, &input, nullptr));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 120, 40);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, 120, 40};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    std::vector<StripButton> saved = ScoreStripButtons;
    ScoreStripButtons.clear();
    AddStripButton(1, 30);
    AddStripButton(25, 40);
    HDC previous = CurrentDrawDC;
    CurrentDrawDC = dc;
    DrawButtonStripBackdrop(5, 5);  // two buttons of 22: 48 pixels wide
    CurrentDrawDC = previous;
    auto dark = [dc](int x, int y) { return GetRValue(GetPixel(dc, x, y)) < 128; };
    EXPECT_TRUE(dark(20, 15)) << "over the buttons";
    EXPECT_TRUE(dark(5 + 48 + 8, 6)) << "the slant near the top";
    EXPECT_FALSE(dark(5 + 48 + 8, 26)) << "beside the slant lower down";
    EXPECT_FALSE(dark(20, 32)) << "below the band";
    ScoreStripButtons = saved;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    Gdiplus::GdiplusShutdown(token);
}

// A press on Play or Stop is a click on a clickable rectangle (it starts no
// drag); the rectangles float with the view, so the scrolled point is tested.
TEST(ButtonStrip, ClickableRectanglesAreTheStripsVisibleButtons) {
    HWND pane =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(pane);
    const HWND keptView = ScoreViewWindow;
    const ViewScrollState keptScroll = ScoreViewScroll;
    std::vector<StripButton> saved = ScoreStripButtons;
    ScoreStripButtons.clear();
    AddStripButton(1, 30);
    AddStripButton(25, 40);
    ScoreViewWindow = pane;
    const struct {
        const char* name;
        int scrollX, scrollY;
        int x, y;  // client pixels
        bool stopHidden;
        int expected;
    } cases[] = {
        {"on Play",                0,   0,   10, 10, false, 0 },
        {"on Stop",                0,   0,   35, 10, false, 1 },
        {"on Stop, view scrolled", 300, 120, 35, 10, false, 1 },
        {"beside the strip",       0,   0,   80, 10, false, -1},
        {"below it",               0,   0,   10, 40, false, -1},
        {"on a hidden Stop",       0,   0,   35, 10, true,  -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreViewScroll.x = c.scrollX;
        ScoreViewScroll.y = c.scrollY;
        ScoreStripButtons[1].hidden = c.stopHidden;
        EXPECT_EQ(c.expected, FindClickableRectangle(c.x + c.scrollX, c.y + c.scrollY));
    }
    SetWindowPos(pane, nullptr, 0, 0, 400, 40, SWP_NOZORDER | SWP_NOMOVE);
    ScoreViewScroll = {};
    EXPECT_EQ(-1, FindClickableRectangle(10, 10)) << "a pane too low shows no strip";
    ScoreViewWindow = keptView;
    ScoreViewScroll = keptScroll;
    ScoreStripButtons = saved;
    DestroyWindow(pane);
}

}  // namespace buttonstrip_test
