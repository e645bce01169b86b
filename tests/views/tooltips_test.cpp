// Every toolbar tooltip fits the window the tooltip control makes for it: the
// control sizes its window by measuring the text in its font, so a font that
// draws wider than it measures cuts the end of the tip off.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "foundation/messages.h"
#include "views/toolbar.h"

namespace tooltips_test {

// The rightmost inked column of the text drawn as the tooltip control draws
// it (left-aligned from x 0), or -1 when nothing is inked.
int LastInkedColumn(HDC dc, const std::wstring& text, int width, int height) {
    RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawTextW(dc, text.c_str(), -1, &all, DT_EXTERNALLEADING | DT_NOPREFIX);
    for (int x = width - 1; x >= 0; x--)
        for (int y = 0; y < height; y++)
            if (GetPixel(dc, x, y) != RGB(255, 255, 255)) return x;
    return -1;
}

TEST(ToolbarTooltips, EveryTipFitsTheWidthItIsMeasuredAt) {
    AppInstance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0,
                               0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, tip);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(tip, WM_GETFONT, 0, 0));
    const int width = 800, height = 40;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, canvas);
    HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    int tips = 0;
    for (int key = 0; key < 64; key++) {
        const ToolbarButtonDef* row = FindToolbarButtonDef(key);
        if (!row || !row->tooltipId) continue;
        wchar_t text[80] = L"";
        LoadStringOrEmpty(text, row->tooltipId);
        if (!text[0]) continue;
        SCOPED_TRACE(testing::Message() << "key " << key << ", string " << row->tooltipId);
        tips++;
        RECT measured{0, 0, 0, 0};
        DrawTextW(dc, text, -1, &measured, DT_EXTERNALLEADING | DT_CALCRECT | DT_NOPREFIX);
        EXPECT_LT(LastInkedColumn(dc, text, width, height), measured.right);
    }
    EXPECT_GE(tips, 30);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(canvas);
    DeleteDC(dc);
    DestroyWindow(tip);
}

}  // namespace tooltips_test
