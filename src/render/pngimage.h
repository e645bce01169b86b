// pngimage.h: 8-bit RGB pictures written to and read from PNG bytes, for the
// renderer's reference images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Pixels row by row from the top, each 0x00RRGGBB.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Largest side a PNG may have before it is refused, so that a damaged header
// cannot ask for gigabytes.
const int kMaxPngSide = 16384;

// A PNG of 8-bit RGB colour, not interlaced.
std::vector<uint8_t> EncodePng(const RgbImage& image);
// Reads 8-bit greyscale, RGB, grey with alpha and RGBA PNGs that are not
// interlaced (alpha is dropped). On malformed input false and *out unchanged.
bool DecodePng(std::span<const uint8_t> bytes, RgbImage* out);

bool WritePngFile(const wchar_t* path, const RgbImage& image);
bool ReadPngFile(const wchar_t* path, RgbImage* out);
