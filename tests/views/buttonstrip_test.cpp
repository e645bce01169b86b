// The score view's Play and Stop strip drawn on a white surface: its backdrop
// covers the buttons and slants out at the top.
#include <windows.h>
// clang-format off
#include <gdiplus.h>
// clang-format on

#include <gtest/gtest.h>

#include "unicode/utils/viewwindows.h"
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

}  // namespace buttonstrip_test
