// The developer tools' page loader: 1-bit TIFF and BMP files go straight into
// the engine's bit rows (leftmost pixel in the lowest bit, rows padded to 32
// bits), and must give the same page as their grey reading thresholded.
#include "pageimage.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pageimage_test {

// 13 pixels wide: a row ends inside its second byte.
const int kWidth = 13, kHeight = 4;

bool IsBlack(int x, int y) { return (x * 3 + y * 5) % 7 < 3; }

std::string TempPath(const char* name) { return (std::filesystem::path(testing::TempDir()) / name).string(); }

// The expected bit rows of the pattern.
std::vector<uint8_t> PatternBits() {
    const int rowBytes = (kWidth + 31) / 32 * 4;
    std::vector<uint8_t> bits(size_t(rowBytes) * kHeight, 0);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            if (IsBlack(x, y)) bits[size_t(y * rowBytes + x / 8)] |= uint8_t(1u << (x % 8));
    return bits;
}

// A TIFF of the pattern: 1 bit a pixel with the given photometric, or 8 bits
// of grey (0 and 255).
void WriteTiff(const std::string& path, int bitsPerSample, uint16_t photometric) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(nullptr, tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(kHeight));
    for (int y = 0; y < kHeight; y++) {
        std::vector<uint8_t> row(kWidth, 0);
        for (int x = 0; x < kWidth; x++) {
            const bool dark = IsBlack(x, y);
            if (bitsPerSample == 8) {
                row[size_t(x)] = dark ? 0 : 255;
            } else if (dark == (photometric == PHOTOMETRIC_MINISWHITE)) {
                row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
        }
        // The fill bits after the last pixel are set, as a careless writer
        // may leave them: they must not turn into black pixels.
        if (bitsPerSample == 1) row[kWidth / 8] |= uint8_t(0xFF >> (kWidth % 8));
        ASSERT_EQ(1, TIFFWriteScanline(tif, row.data(), uint32_t(y), 0));
    }
    TIFFClose(tif);
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A bottom-up 1-bit BMP of the pattern with the given palette greys; index 1
// marks the black pixels.
void WriteBmp(const std::string& path, uint8_t grey0, uint8_t grey1) {
    const size_t stride = 4, offset = 14 + 40 + 8;
    std::vector<uint8_t> b(offset + stride * kHeight, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(&b, 2, uint32_t(b.size()));
    Put32(&b, 10, uint32_t(offset));
    Put32(&b, 14, 40);
    Put32(&b, 18, kWidth);
    Put32(&b, 22, kHeight);
    b[26] = 1;
    b[28] = 1;
    Put32(&b, 46, 2);
    for (int c = 0; c < 3; c++) {
        b[54 + size_t(c)] = grey0;
        b[58 + size_t(c)] = grey1;
    }
    for (int y = 0; y < kHeight; y++) {
        uint8_t* row = &b[offset + stride * size_t(kHeight - 1 - y)];
        for (int x = 0; x < kWidth; x++)
            if (IsBlack(x, y)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Whatever way a file holds the pattern, the page read is the pattern's bits,
// and only the two-level files skip the grey copy.
TEST(PageImage, TwoLevelFilesGoStraightToBitsAndReadLikeGreyOnes) {
    struct Case {
        const char* name;
        bool tiff;
        int bitsPerSample;
        uint16_t photometric;
        uint8_t grey0, grey1;
        bool twoLevel;
    } cases[] = {
        {"white-is-zero.tif",   true,  1, PHOTOMETRIC_MINISWHITE, 0,   0,  true },
        {"black-is-zero.tif",   true,  1, PHOTOMETRIC_MINISBLACK, 0,   0,  true },
        {"grey.tif",            true,  8, PHOTOMETRIC_MINISBLACK, 0,   0,  false},
        {"white-black.bmp",     false, 1, 0,                      255, 0,  true },
 // Index 1 dark but not black: grey, whose half threshold still
  // makes it black.
        {"white-darkgrey.bmp",  false, 1, 0,                      255, 60, false},
        {"lightgrey-black.bmp", false, 1, 0,                      200, 0,  false},
    };
    const std::vector<uint8_t> expected = PatternBits();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath(c.name);
        if (c.tiff)
            WriteTiff(path, c.bitsPerSample, c.photometric);
        else
            WriteBmp(path, c.grey0, c.grey1);
        GreyPage grey;
        BitPage bits;
        std::string error;
        ASSERT_TRUE(ReadTwoLevelOrGreyPageImage(path, &grey, &bits, &error)) << error;
        EXPECT_EQ(c.twoLevel ? kWidth : 0, bits.width);
        EXPECT_EQ(c.twoLevel ? 0u : size_t(kWidth * kHeight), grey.pixels.size());
        if (c.twoLevel) {
            EXPECT_EQ(expected, bits.bytes);
        }

        BitPage page;
        ASSERT_TRUE(ReadPageImage(path, &page, &error)) << error;
        EXPECT_EQ(kWidth, page.width);
        EXPECT_EQ(kHeight, page.height);
        EXPECT_EQ(expected, page.bytes);
        std::remove(path.c_str());
    }
}

}  // namespace pageimage_test
