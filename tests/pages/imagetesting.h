// imagetesting.h: what the image-file tests share: a scratch folder with a
// non-ASCII name, files written from bytes, and an image loaded the way the
// program loads one (measure, allocate what was reported, load).
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages/imagefiles.h"

namespace imagetesting {

// A fresh folder per test. Its name is not ASCII, so every file the tests read
// or write goes through the wide paths the program uses for users' files.
class ScratchFolder {
public:
    ScratchFolder() {
        folder_ = std::filesystem::temp_directory_path() /
                  (L"img_\u00e9t\u00e9_\u4e50\u8b5c_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                   std::to_wstring(next_++));
        std::filesystem::create_directories(folder_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::wstring Path(const std::wstring& name) const { return (folder_ / name).wstring(); }

    std::wstring Write(const std::wstring& name, const std::vector<uint8_t>& bytes) const {
        std::wstring path = Path(name);
        FILE* f = _wfopen(path.c_str(), L"wb");
        EXPECT_NE(nullptr, f);
        if (f) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }

    static std::vector<uint8_t> Read(const std::wstring& path) {
        std::vector<uint8_t> bytes;
        FILE* f = _wfopen(path.c_str(), L"rb");
        if (!f) return bytes;
        uint8_t chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
        return bytes;
    }

private:
    std::filesystem::path folder_;
    static inline int next_ = 0;
};

// An image file as the program opens it. infoError / loadError are the string
// numbers of the failures (0 for none).
struct LoadedImage {
    unsigned infoError = 0;
    unsigned loadError = 0;
    ImageFileInfo info{};
    std::vector<uint8_t> block;
    SpriteArea* area = nullptr;
    SpriteHeader sprite{};
    SpriteSize size{};

    // Bits of the pixel as the sprite stores it: 0/1 (1 = ink), 0-15 or 0-255.
    int Pixel(int x, int y) const {
        const uint8_t* row = sprite.pixels + size_t(y) * size_t(sprite.rowBytes);
        switch (size.mode) {
        case kSpriteMode1Bit: return (row[x / 8] >> (x % 8)) & 1;
        case kSpriteMode4Bit: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
        }
        return row[x];
    }
};

inline unsigned ErrorOf(ImageErrorRecord* r) { return r ? unsigned(r->status) : 0; }

// Measures the file, allocates what it asks for (recording `extraArea` more or
// less in areaSize, as callers add a little) and loads it.
inline LoadedImage LoadImageFile(const std::wstring& path, bool allowTrueColour = false,
                                 int64_t extraArea = 8) {
    LoadedImage r;
    r.info.mode = -1;
    r.infoError = ErrorOf(GetImageFileInfo(path.c_str(), &r.info));
    if (r.infoError) return r;
    int64_t areaBytes = r.info.areaBytes + extraArea;
    r.block.assign(size_t(std::max<int64_t>(areaBytes, kSpritePixelRows)), 0xCC);
    r.area = InitSpriteArea(r.block.data(), int32_t(areaBytes));
    r.loadError = ErrorOf(LoadPageImage(r.area, path.c_str(), allowTrueColour));
    if (r.loadError) return r;
    EXPECT_EQ(nullptr, FindSprite(r.area, "scanned", &r.sprite));
    EXPECT_EQ(nullptr, GetSpriteSize(r.area, "scanned", &r.size));
    return r;
}

// Bytes after the last pixel of every row must be clear: consumers scan whole
// words, and ink there would be a line down the right edge.
inline bool RowPaddingIsClear(const LoadedImage& r) {
    int bits = r.size.mode == kSpriteMode1Bit ? 1 : r.size.mode == kSpriteMode4Bit ? 4 : 8;
    for (int y = 0; y < r.size.height; y++) {
        const uint8_t* row = r.sprite.pixels + size_t(y) * size_t(r.sprite.rowBytes);
        for (int64_t bit = int64_t(r.size.width) * bits; bit < int64_t(r.sprite.rowBytes) * 8; bit++) {
            int64_t byte = bit / 8;
            int within = bits == 1 ? int(bit % 8) : 7 - int(bit % 8);
            if ((row[byte] >> within) & 1) return false;
        }
    }
    return true;
}

}  // namespace imagetesting
