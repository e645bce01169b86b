// Loading the region textures from files and from the compiled-in bitmaps.
#include "foundation/regiontextures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/pagedraw.h"

namespace {

// GetTempPathW returns the folder with a trailing backslash, so the name can be appended directly.
std::wstring TempPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

// A 3 x 2 24-bit BMP whose pixel (x, y from the top) is (r 10x, g 20y, b 7).
void WriteSmallBmp(const std::wstring& path) {
    // Three pixels take 9 bytes, padded to 12 because BMP rows are multiples of 4 bytes.
    const int width = 3, height = 2, rowBytes = 12;
    // 54 bytes are the 14-byte file header and the 40-byte info header. With two rows of 12 the
    // file has 78 bytes, and all fields not set below stay zero.
    std::vector<uint8_t> file(54 + rowBytes * height);
    // Writes a number lowest byte first, as BMP headers require, whatever the alignment of the
    // offset.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++) file[size_t(at + i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // The bottom row comes first in the file: pixel (2, 0) of the top row starts at 54 +
            // 12 + 6 = 72. Each pixel is blue, green, red.
            size_t at = 54 + size_t((height - 1 - y) * rowBytes + 3 * x);
            file[at] = 7;
            file[at + 1] = uint8_t(20 * y);
            file[at + 2] = uint8_t(10 * x);
        }
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
}

TEST(RegionTextures, FromAFileKeepsItsPixels) {
    std::wstring path = TempPath(L"regiontexture_test.bmp");
    WriteSmallBmp(path);
    // The name is one that has a compiled-in bitmap, so the 3 x 2 size proves that the file was
    // preferred to it.
    BITMAPINFO* dib = LoadRegionTexture(path.c_str(), L"InputRegionTexture");
    ASSERT_NE(nullptr, dib);
    EXPECT_EQ(3, dib->bmiHeader.biWidth);
    EXPECT_EQ(2, dib->bmiHeader.biHeight);
    EXPECT_EQ(24, dib->bmiHeader.biBitCount);
    const uint8_t* topRow = DibPixels(dib) + DibRowBytes(dib);  // rows are stored bottom first
    // Pixel (2, 0) from the top: blue 7, green 20 * 0, red 10 * 2.
    EXPECT_EQ(7, topRow[3 * 2]);
    EXPECT_EQ(0, topRow[3 * 2 + 1]);
    EXPECT_EQ(20, topRow[3 * 2 + 2]);
    EXPECT_EQ(20, DibPixels(dib)[1]) << "bottom row, green 20";
    FreeDib(dib);
    _wremove(path.c_str());
}

TEST(RegionTextures, MissingFileFallsBackToTheCompiledBitmap) {
    std::wstring missing = TempPath(L"no such texture.bmp");
    for (const wchar_t* name : {L"InputRegionTexture", L"ScoreRegionTexture"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        BITMAPINFO* dib = LoadRegionTexture(missing.c_str(), name);
        ASSERT_NE(nullptr, dib);
        EXPECT_EQ(kRegionTexturePeriod, dib->bmiHeader.biWidth);
        EXPECT_EQ(kRegionTexturePeriod, dib->bmiHeader.biHeight);
        EXPECT_EQ(24, dib->bmiHeader.biBitCount);
        FreeDib(dib);
    }
    // The fallback needs a name that exists among the compiled-in bitmaps. With a null or unknown
    // name and no file the result is null.
    EXPECT_EQ(nullptr, LoadRegionTexture(missing.c_str(), nullptr));
    EXPECT_EQ(nullptr, LoadRegionTexture(missing.c_str(), L"NoSuchBitmap"));
}

TEST(RegionTextures, LoadAndReleaseBoth) {
    ASSERT_TRUE(LoadRegionTextures());
    ASSERT_NE(nullptr, InputRegionTexture);
    ASSERT_NE(nullptr, ScoreRegionTexture);
    // Runs while both textures are already loaded, so both globals must be valid again afterwards.
    ASSERT_TRUE(LoadRegionTextures()) << "loading again replaces them";
    ReleaseRegionTextures();
    EXPECT_EQ(nullptr, InputRegionTexture);
    EXPECT_EQ(nullptr, ScoreRegionTexture);
    // A second release finds both pointers null and must accept that.
    ReleaseRegionTextures();
}

}  // namespace
