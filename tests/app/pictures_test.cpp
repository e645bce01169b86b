// Every icon and bitmap the program loads is among its resources, in the size
// its users draw it at.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/windowclasses.h"
#include "render/drawingresources.h"
#include "resources/resourceids.h"

namespace {

HINSTANCE Module() { return GetModuleHandleW(nullptr); }

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    return {info.bmWidth, info.bmHeight};
}

TEST(Pictures, EveryIconLoadsAtBothSizes) {
    const int icons[] = {101, 168, 190, 175,   191,   11910, 230,   231,   287,   289,  290,
                         291, 292, 293, 10425, 10426, 10427, 10428, 11901, 11902, 11903};
    for (int id : icons) {
        SCOPED_TRACE(id);
        for (int size : {16, 32}) {
            HICON icon =
                static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
            ASSERT_NE(nullptr, icon);
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(icon, &info));
            EXPECT_EQ(size, BitmapSize(info.hbmColor).cx);
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(icon);
        }
    }
}

TEST(Pictures, BitmapsHaveTheSizesTheirPaintersUse) {
    struct Case {
        int id;
        int width, height;
    } cases[] = {
        {457, 473,      384}, // splash
        {456, 486,      384}, // About
        {200, 18 * 7,   32 }, // bar lines
        {201, 18 * 17,  32 }, // clefs
        {264, 23 * 17,  58 }, // clefs of the owner-drawn menu
        {265, 25 * 7,   27 }, // bar lines of the owner-drawn menu
        {351, 16,       16 }, // the first and the last toolbar picture
        {650, 16,       16 },
        {409, 2,        21 }, // a button frame's left cap
        {700, 18 * 128, 18 }, // keypad glyphs, a cell a code below 128
        {701, 36 * 19,  18 }, // keypad glyphs of codes 128..146, two cells each
        {702, 28,       28 }, // keypad key backgrounds: light, then the fourth voice's
        {707, 28,       28 },
        {708, 28,       56 }, // the tall Enter key's
        {713, 28,       56 },
        {714, 60,       18 }, // a keypad tab's three looks
        {719, 40,       18 }, // a voice button's two looks
        {723, 18,       9  }, // the layout toggle's two looks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        HBITMAP bitmap = static_cast<HBITMAP>(
            LoadImageW(Module(), MAKEINTRESOURCEW(c.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        ASSERT_NE(nullptr, bitmap);
        SIZE size = BitmapSize(bitmap);
        EXPECT_EQ(c.width, size.cx);
        EXPECT_EQ(c.height, size.cy);
        DeleteObject(bitmap);
    }
}

// The palette bitmap's colour table is the program palette: it must offer the
// colours the interface and the score are drawn in.
TEST(Pictures, ThePaletteBitmapHoldsTheProgramColours) {
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(Module(), MAKEINTRESOURCEW(IDB_PALETTE), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(nullptr, bitmap);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RGBQUAD table[256];
    UINT count = GetDIBColorTable(memory, 0, 256, table);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    EXPECT_EQ(256u, count);
    std::vector<COLORREF> colours;
    for (UINT i = 0; i < count; i++)
        colours.push_back(RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue));
    const COLORREF wanted[] = {
        RGB(224, 224, 239),  // the score window's band
        RGB(0, 0, 0),       RGB(255, 255, 255), RGB(221, 0, 0),   RGB(242, 229, 218),
        RGB(60, 110, 255),  RGB(51, 200, 0),    RGB(255, 153, 0), RGB(255, 123, 219),  // voice selection
        RGB(14, 14, 140),   RGB(32, 113, 0),    RGB(160, 96, 0),  RGB(128, 0, 128),    // voice colours
    };
    for (COLORREF colour : wanted) {
        SCOPED_TRACE(colour);
        EXPECT_NE(colours.end(), std::find(colours.begin(), colours.end(), colour));
    }
}

TEST(Pictures, TheSharedSetAndTheToolbarBitmapsAllLoad) {
    LoadSharedPictures(Module());
    const int images[kSharedImageListCount] = {7, 17, 17, 7};
    for (int i = 0; i < kSharedImageListCount; i++) {
        SCOPED_TRACE(kSharedImageListIds[i]);
        ASSERT_NE(nullptr, SharedPictures.imageLists[i]);
        EXPECT_EQ(images[i], ImageList_GetImageCount(SharedPictures.imageLists[i]));
    }
    for (int i = 0; i < kSharedIconCount; i++)
        EXPECT_NE(nullptr, SharedPictures.icons[i]) << kSharedIconIds[i];
    EXPECT_NE(nullptr, SharedPictures.about);
    ReleaseSharedPictures();
    EXPECT_EQ(nullptr, SharedPictures.about);

    LoadToolbarBitmaps();
    for (HBITMAP b : ToolbarButtonImages) EXPECT_NE(nullptr, b);
    for (HBITMAP b : ToolbarDeviceImages) EXPECT_NE(nullptr, b);
    for (HBITMAP b : ToolbarFrameImages) EXPECT_NE(nullptr, b);
    ReleaseToolbarBitmaps();
}

}  // namespace
