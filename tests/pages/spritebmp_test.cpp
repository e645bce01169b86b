/*
 * Tests WriteSpriteAsBmp by building small sprites in memory, writing them to a temporary file and
 * checking the bytes against the BMP layout. A Sprite creates and looks up its own area, so a test
 * can fill pixels through Row before the write. The BmpFile fixture supplies a path where no file
 * exists yet and resets the shared PageImageAreas afterwards. ReadBytes brings the file back and
 * small helpers pick the header fields out of it; one test has Windows decode the file instead.
 * The last two tests include the refusals.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pages/sprites.h"
#include "filebytes.h"

namespace {

// BMP fields are little-endian, so the bytes 74, 0, 0, 0 give 74 on any host. There is no bounds
// check: assert the file size before reading a field.
uint32_t U32At(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}
uint16_t U16At(const std::vector<uint8_t>& f, size_t at) { return uint16_t(f[at] | f[at + 1] << 8); }

// A sprite in a block of its own size plus some slack.
struct Sprite {
    std::vector<uint8_t> block;
    SpriteArea* area;
    SpriteHeader header;
    Sprite(int32_t width, int32_t height, int mode, const char* name = "scanned") {
        // 60 is the 16-byte area header plus the 44-byte sprite header; the image follows them
        // directly.
        int64_t bytes = 60 + SpriteImageBytes(width, height, mode) + 16;
        block.assign(size_t(bytes), 0);
        area = InitSpriteArea(block.data(), int32_t(bytes));
        // EXPECT, because ASSERT returns from the function and does not compile in a constructor.
        EXPECT_EQ(nullptr, CreateSprite(area, name, width, height, mode));
        // header.pixels points into block, so block must keep its storage for as long as Row is
        // used.
        EXPECT_EQ(nullptr, FindSprite(area, name, &header));
    }
    uint8_t* Row(int y) { return header.pixels + size_t(y) * header.rowBytes; }
};

// Each test writes into a folder of its own under the temporary folder.
class BmpFile : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"spritebmp_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        path_ = folder_ + L"\\page.bmp";
        DeleteFileW(path_.c_str());
    }
    void TearDown() override {
        DeleteFileW(path_.c_str());
        RemoveDirectoryW(folder_.c_str());
        // The resolution test stores a pointer to a sprite that no longer exists here, and it must
        // not reach a later test.
        PageImageAreas = {};
    }
    std::wstring folder_, path_;
};

TEST_F(BmpFile, OneBitRowsGoBottomUpWithTheBitOrderReversed) {
    Sprite s(10, 3, kSpriteMode1Bit);
    s.Row(0)[0] = 0x01;  // leftmost pixel of the top row
    s.Row(2)[1] = 0x02;  // pixel 9 of the bottom row
    ASSERT_EQ(nullptr, WriteSpriteAsBmp(s.area, path_.c_str()));

    std::vector<uint8_t> f = ReadBytes(path_);
    // 14 bytes of file header, 40 of info header and two 4-byte colours make 62. Ten pixels need 2
    // bytes, padded to 4 per row.
    ASSERT_EQ(62u + 3 * 4, f.size());
    EXPECT_EQ('B', f[0]);
    EXPECT_EQ('M', f[1]);
    EXPECT_EQ(74u, U32At(f, 2));
    EXPECT_EQ(0u, U32At(f, 6));
    EXPECT_EQ(62u, U32At(f, 10));
    EXPECT_EQ(40u, U32At(f, 14));
    EXPECT_EQ(10u, U32At(f, 18));
    // A positive height marks the rows as running bottom-up.
    EXPECT_EQ(3u, U32At(f, 22));
    EXPECT_EQ(1, U16At(f, 26));
    EXPECT_EQ(1, U16At(f, 28));
    EXPECT_EQ(0u, U32At(f, 30));
    EXPECT_EQ(0u, U32At(f, 34));
    // Without a page resolution the file says 96 dpi: 96 / 0.0254 = 3779.5, rounded to 3780 pixels
    // per metre.
    EXPECT_EQ(3780u, U32At(f, 38));
    EXPECT_EQ(3780u, U32At(f, 42));
    EXPECT_EQ(0u, U32At(f, 46));
    EXPECT_EQ(0u, U32At(f, 50));
    EXPECT_EQ(0x00FFFFFFu, U32At(f, 54)) << "index 0 is white";
    EXPECT_EQ(0u, U32At(f, 58)) << "index 1 is black";
    const std::vector<uint8_t> rows(f.begin() + 62, f.end());
    // The bottom row comes first, its 0x02 reversed to 0x40. The top row comes last, its 0x01
    // turned into 0x80, because BMP keeps the leftmost pixel in the highest bit.
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x40, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0}), rows);
}

TEST_F(BmpFile, WindowsReadsTheSameInkBack) {
    Sprite s(10, 3, kSpriteMode1Bit);
    s.Row(0)[0] = 0x01;
    s.Row(2)[1] = 0x02;
    ASSERT_EQ(nullptr, WriteSpriteAsBmp(s.area, path_.c_str()));

    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, path_.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(nullptr, bitmap);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 10; x++) {
            // GetPixel counts y from the top, so these are the sprite's own coordinates although
            // the file stores the rows upside down.
            bool ink = (x == 0 && y == 0) || (x == 9 && y == 2);
            EXPECT_EQ(ink ? RGB(0, 0, 0) : RGB(255, 255, 255), GetPixel(dc, x, y)) << x << "," << y;
        }
    }
    // A bitmap cannot be deleted while it is selected into a device context.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(BmpFile, EveryDepthHasItsOffsetColoursAndRowsInFileOrder) {
    struct Case {
        const char* name;
        int mode, width;
        uint32_t pixelOffset, bits, rowBytes;
    };
    // The pixel offset is 54 plus 4 bytes per palette colour: 54 + 16 * 4 = 118 and 54 + 256 * 4 =
    // 1078. The two deepest formats have no palette.
    const Case cases[] = {
        {"4 bits",  kSpriteMode4Bit,  10, 118,  4,  8 },
        {"8 bits",  kSpriteMode8Bit,  5,  1078, 8,  8 },
        {"24 bits", kSpriteMode24Bit, 3,  54,   24, 12},
        {"32 bits", kSpriteMode32Bit, 3,  54,   32, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int height = 4;
        Sprite s(c.width, height, c.mode);
        // Rows are at most 12 bytes long, so 16 * y + i differs for every byte, padding included,
        // and a misplaced row or byte shows up.
        for (int y = 0; y < height; y++)
            for (int i = 0; i < s.header.rowBytes; i++) s.Row(y)[i] = uint8_t(16 * y + i);
        ASSERT_EQ(nullptr, WriteSpriteAsBmp(s.area, path_.c_str()));

        std::vector<uint8_t> f = ReadBytes(path_);
        ASSERT_EQ(c.pixelOffset + c.rowBytes * height, f.size());
        EXPECT_EQ(f.size(), U32At(f, 2));
        EXPECT_EQ(c.pixelOffset, U32At(f, 10));
        EXPECT_EQ(uint32_t(c.width), U32At(f, 18));
        EXPECT_EQ(c.bits, U16At(f, 28));
        if (c.bits == 4) {
            EXPECT_EQ(0u, U32At(f, 54));
            EXPECT_EQ(0x000F0F0Fu, U32At(f, 54 + 4 * 1)) << "255 x 1 / 16 = 15, rounded down";
            EXPECT_EQ(0x00EFEFEFu, U32At(f, 54 + 4 * 15)) << "255 x 15 / 16 = 239";
        }
        if (c.bits == 8) {
            for (uint32_t i = 0; i < 256; i++) ASSERT_EQ(i * 0x010101u, U32At(f, 54 + 4 * i));
        }
        for (int fileRow = 0; fileRow < height; fileRow++) {
            // File row 0 holds sprite row 3. Only the row order changes at these depths; the bytes
            // within a row stay as they are.
            int spriteRow = height - 1 - fileRow;
            for (uint32_t i = 0; i < c.rowBytes; i++)
                ASSERT_EQ(uint8_t(16 * spriteRow + i), f[c.pixelOffset + fileRow * c.rowBytes + i])
                    << "file row " << fileRow << " byte " << i;
        }
    }
}

TEST_F(BmpFile, ThePageImageCarriesThePageResolution) {
    struct Case {
        const char* name;
        bool isPageImage;
        int dpi;
        uint32_t pixelsPerMetre;
    };
    const Case cases[] = {
        {"page image at 300 dpi", true,  300, 11811},
        {"page image at 200 dpi", true,  200, 7874 },
        {"any other area",        false, 300, 3780 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sprite s(8, 2, kSpriteMode8Bit);
        Sprite other(8, 2, kSpriteMode8Bit);
        // The resolution applies only when the written area is the page image. The third case
        // keeps 300 dpi but names another area, and gets the default 3780; for the page image, 300
        // / 0.0254 gives 11811.
        PageImageAreas.pageImage = c.isPageImage ? s.area : other.area;
        PageImageAreas.resolutionDpi = c.dpi;
        ASSERT_EQ(nullptr, WriteSpriteAsBmp(s.area, path_.c_str()));
        std::vector<uint8_t> f = ReadBytes(path_);
        ASSERT_GE(f.size(), 54u);
        EXPECT_EQ(c.pixelsPerMetre, U32At(f, 38));
        EXPECT_EQ(c.pixelsPerMetre, U32At(f, 42));
    }
}

TEST_F(BmpFile, Width16383IsWrittenAnd16384IsRefusedLeavingTheOldFile) {
    Sprite narrow(16383, 2, kSpriteMode1Bit);
    ASSERT_EQ(nullptr, WriteSpriteAsBmp(narrow.area, path_.c_str()));
    std::vector<uint8_t> written = ReadBytes(path_);
    // 16383 bits round up to 512 words, which is 2048 bytes per row.
    EXPECT_EQ(62u + 2048 * 2, written.size());
    EXPECT_EQ(16383u, U32At(written, 18));

    Sprite wide(16384, 2, kSpriteMode1Bit);
    ImageErrorRecord* error = WriteSpriteAsBmp(wide.area, path_.c_str());
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(10273, error->status);
    EXPECT_EQ(std::wstring(L"This bitmap is too wide to be saved (>= 16384)."), error->text);
    EXPECT_EQ(written, ReadBytes(path_)) << "the earlier file must survive";
}

TEST_F(BmpFile, ReportsAreasAndPathsItCannotUse) {
    Sprite s(8, 2, kSpriteMode8Bit);
    ImageErrorRecord* error = WriteSpriteAsBmp(s.area, (folder_ + L"\\missing\\page.bmp").c_str());
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(10270, error->status);
    EXPECT_EQ(std::wstring(L"File cannot be created."), error->text);

    error = WriteSpriteAsBmp(nullptr, path_.c_str());
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(10275, error->status);

    // CreateSprite refuses mode 22, so the field is overwritten after the sprite is made.
    WriteSpriteAreaField(s.area, kSpriteMode, 22);
    error = WriteSpriteAsBmp(s.area, path_.c_str());
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(10269, error->status);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path_.c_str())) << "no file for a refused sprite";
}

}  // namespace
