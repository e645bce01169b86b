// The keypad's items drawn from its pictures into a bitmap: every key a
// layout enables shows a glyph, a pressed key takes the current voice's
// colour, a blank key shows its background only, the tall Enter key is
// covered to its foot.
#include "views/keypaddraw.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "keypadtesting.h"
#include "foundation/windowslots.h"
#include "views/keypad.h"
#include "views/toolbar.h"

namespace keypaddraw_test {

const int kSide = keypadtesting::kKeySide;

// A 32-bit top-down bitmap the items are drawn into; every pixel starts white.
struct Canvas {
    Canvas() {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        old = SelectObject(dc, bitmap);
        std::memset(bits, 0xFF, sizeof(uint32_t) * kWidth * kHeight);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const {
        uint32_t p = bits[y * kWidth + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // Pixels inside the box darker than a mid grey: the glyph's ink.
    int DarkPixels(int x0, int y0, int x1, int y1) const {
        int count = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                COLORREF c = At(x, y);
                if (GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c) < 1000) count++;
            }
        return count;
    }
    static const int kWidth = 12 * kSide, kHeight = 4 * kSide;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    uint32_t* bits = nullptr;
};

class KeypadDrawing : public keypadtesting::KeypadFixture {
protected:
    void SetUp() override {
        voice = 0;
        OpenKeypad(336, 112, kWideKeypadKeys, KeypadHooks());
    }
    void Draw(const Canvas& canvas, int item) {
        HDC old = CurrentDrawDC;
        CurrentDrawDC = canvas.dc;
        DrawToolbarItem(strip, item);
        CurrentDrawDC = old;
    }
    int InkOf(const Canvas& canvas, int item) {
        const ToolbarItem& it = strip->items[size_t(item)];
        return canvas.DarkPixels(it.x + 4, it.y + 4, it.x + it.width - 4, it.y + it.height - 4);
    }
};

TEST_F(KeypadDrawing, EveryKeyALayoutEnablesShowsAGlyphAndBlankKeysNone) {
    for (int layout = 0; layout <= kWideKeypad; layout++) {
        SelectKeypadLayout(layout);
        int keys = layout == kWideKeypad ? kWideKeypadKeys : kNarrowKeypadKeys;
        for (int k = 0; k < keys; k++) {
            Canvas canvas;
            int item = kFirstKeypadKey + k;
            Draw(canvas, item);
            SCOPED_TRACE(testing::Message() << "layout " << layout << " code " << strip->items[item].code);
            if (KeypadKeyGroup(layout, k) == kKeypadBlankGroup)
                EXPECT_EQ(0, InkOf(canvas, item));
            else
                EXPECT_GT(InkOf(canvas, item), 3);
        }
    }
}

TEST_F(KeypadDrawing, APressedKeyTakesTheColourOfTheCurrentVoice) {
    SelectKeypadLayout(0);
    const int half = 19;
    const ToolbarItem& key = strip->items[half];
    struct Case {
        int voice;
        bool greenest, bluest;
    } cases[] = {
        {0, false, true },
        {1, true,  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        SelectKeypadVoice(c.voice);
        SetKeypadItemChecked(half, true);
        Canvas canvas;
        Draw(canvas, half);
        COLORREF edge = canvas.At(key.x + 5, key.y + key.height / 2);
        EXPECT_EQ(c.greenest, GetGValue(edge) > GetRValue(edge) && GetGValue(edge) > GetBValue(edge));
        EXPECT_EQ(c.bluest, GetBValue(edge) > GetRValue(edge) && GetBValue(edge) > GetGValue(edge));
    }
    SetKeypadItemChecked(half, false);
    Canvas released;
    Draw(released, half);
    COLORREF grey = released.At(key.x + 5, key.y + key.height / 2);
    EXPECT_EQ(GetRValue(grey), GetBValue(grey)) << "a released key is grey";
}

TEST_F(KeypadDrawing, TheTallEnterKeyIsCoveredToItsFoot) {
    SelectKeypadLayout(0);
    const int enter = 25;
    strip->items[enter].x = 0;
    strip->items[enter].y = 0;
    strip->items[enter].height = 2 * kSide;
    Canvas canvas;
    Draw(canvas, enter);
    EXPECT_NE(RGB(255, 255, 255), canvas.At(14, 2 * kSide - 4)) << "the background reaches the foot";
    EXPECT_GT(canvas.DarkPixels(4, kSide - 12, kSide - 4, kSide + 12), 3) << "the tie glyph in the middle";
}

// Released pictures are deleted, not left for a later drawing: the next
// drawing loads them again and draws the key as before.
TEST_F(KeypadDrawing, ReleasedPicturesLoadAgainForTheNextDrawing) {
    SelectKeypadLayout(0);
    const int half = 19;
    Canvas first;
    Draw(first, half);
    ASSERT_TRUE(KeypadPicturesLoaded());
    ReleaseKeypadBitmaps();
    EXPECT_FALSE(KeypadPicturesLoaded());
    ReleaseKeypadBitmaps();  // twice is harmless
    Canvas again;
    Draw(again, half);
    EXPECT_TRUE(KeypadPicturesLoaded());
    EXPECT_GT(InkOf(again, half), 3);
    EXPECT_EQ(0, std::memcmp(first.bits, again.bits, sizeof(uint32_t) * Canvas::kWidth * Canvas::kHeight));
}

}  // namespace keypaddraw_test
