// pageimage.h: page images read from TIFF, PNG, BMP or JPEG files as grey or
// as the engine's 1-bit rows (least significant bit leftmost, rows padded to 32
// bits, 1 black). orvak_probe and readpage read their pages through it, and so
// do the native engine tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BitPage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;  // height x ((width + 31) / 32) x 4
    void SetBlack(int32_t x, int32_t y);
};

// 8 bits a pixel, 0 black, rows of width bytes.
struct GreyPage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Reads the first page of the file as it holds it: a file of two levels (a
// 1-bit TIFF stored top row first in strips, or a 1-bit BMP whose two colours
// are black and white) straight into 1-bit rows in *bits, without a grey copy;
// any other into *grey, leaving *bits empty (width 0). False with a message in
// *error when the file cannot be read.
bool ReadTwoLevelOrGreyPageImage(const std::string& path, GreyPage* grey, BitPage* bits, std::string* error);

// Reads the first page of the file, thresholding grey and colour at half
// brightness. False with a message in *error when the file cannot be read.
bool ReadPageImage(const std::string& path, BitPage* page, std::string* error);
