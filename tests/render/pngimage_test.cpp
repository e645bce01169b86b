// Tests of the PNG writer and reader.
#include <gtest/gtest.h>

#include <zlib.h>

#include "render/pngimage.h"

namespace {

// Red follows x, green follows y and blue is constant, so swapped axes or channels show up. Pixel
// (2, 3) is 0x0E215A. A channel must stay below 256, which holds up to x = 36 and y = 23.
RgbImage Gradient(int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            image.pixels.push_back(uint32_t(x * 7) << 16 | uint32_t(y * 11) << 8 | 0x5A);
    return image;
}

TEST(PngImage, RoundTrips) {
    RgbImage image = Gradient(23, 17);
    RgbImage back;
    ASSERT_TRUE(DecodePng(EncodePng(image), &back));
    EXPECT_EQ(23, back.width);
    EXPECT_EQ(17, back.height);
    EXPECT_EQ(image.pixels, back.pixels);
}

// Each proper prefix, from no bytes to all but the last, has to be refused. The width 77 is a
// marker: a failed decode must leave the output as it was.
TEST(PngImage, RefusesEveryTruncation) {
    std::vector<uint8_t> bytes = EncodePng(Gradient(9, 5));
    RgbImage out;
    out.width = 77;
    for (size_t n = 0; n < bytes.size(); n++) {
        ASSERT_FALSE(DecodePng({bytes.data(), n}, &out)) << "cut at byte " << n;
        ASSERT_EQ(77, out.width);
    }
}

TEST(PngImage, RefusesDamagedBytes) {
    std::vector<uint8_t> bytes = EncodePng(Gradient(9, 5));
    RgbImage out;
    std::vector<uint8_t> flipped = bytes;
    flipped[45] ^= 0x10;  // inside the image data: the chunk's check sum fails
    EXPECT_FALSE(DecodePng(flipped, &out));

    // A header asking for a huge picture, with a correct check sum.
    std::vector<uint8_t> huge = bytes;
    // Offset 16 is the top byte of the width, after 8 signature bytes, 4 of length and 4 of type.
    huge[16] = 0x7F;
    // The check sum covers the type and the 13 header bytes, 17 from offset 12, and is stored
    // big-endian at 29..32. Without this repair the check sum alone could cause the refusal and
    // the size would go untested.
    uLong crc = crc32(0, huge.data() + 12, 17);
    for (int i = 0; i < 4; i++) huge[29 + i] = uint8_t(crc >> (24 - 8 * i));
    EXPECT_FALSE(DecodePng(huge, &out));
}

// Row filters of other writers: one row of each type, hand-made.
TEST(PngImage, UndoesEveryRowFilter) {
    // 2 x 5 grey pixels, the filter type first in each row.
    const uint8_t rows[] = {
        0, 5,  9,   // none: 5, 9
        1, 10, 20,  // sub: 10, 10 + 20
        2, 5,  21,  // up: 10 + 5, 30 + 21
        3, 8,  25,  // average: 8 + (0 + 15) / 2, 25 + (15 + 51) / 2
        4, 0,  20,  // Paeth: 0 + 15 (above), 20 + 58 (above)
    };
    std::vector<uint8_t> raw(rows, rows + sizeof(rows));
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    ASSERT_EQ(Z_OK, compress(packed.data(), &packedSize, raw.data(), uLong(raw.size())));
    // compress has replaced the bound with the real length; the unused tail must not get into the
    // chunk.
    packed.resize(packedSize);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Appends one chunk: big-endian length, four type letters, data, check sum. The sum starts at
    // the type, so the start is noted after the length is written.
    auto chunk = [&png](const char* type, std::vector<uint8_t> data) {
        uint32_t n = uint32_t(data.size());
        for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(n >> s));
        size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        uLong crc = crc32(0, png.data() + start, uInt(png.size() - start));
        for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(crc >> s));
    };
    // Width 2, height 5, 8 bits a sample, colour type 0 for grey, no interlacing.
    chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 5, 8, 0, 0, 0, 0});
    chunk("IDAT", packed);
    chunk("IEND", {});

    RgbImage out;
    ASSERT_TRUE(DecodePng(png, &out));
    auto grey = [&out](int x, int y) { return int(out.At(x, y) & 0xFF); };
    EXPECT_EQ(5, grey(0, 0));
    EXPECT_EQ(9, grey(1, 0));
    EXPECT_EQ(10, grey(0, 1));
    EXPECT_EQ(30, grey(1, 1));
    EXPECT_EQ(15, grey(0, 2));
    EXPECT_EQ(51, grey(1, 2));
    EXPECT_EQ(15, grey(0, 3));
    EXPECT_EQ(58, grey(1, 3));
    EXPECT_EQ(15, grey(0, 4));
    // Left is 15, above 58 and above left 15, so the Paeth estimate is 58 and the pixel above
    // wins: 20 + 58.
    EXPECT_EQ(78, grey(1, 4));
    EXPECT_EQ(0x0F0F0Fu, out.At(0, 2)) << "grey spreads to all three channels";
}

}  // namespace
