// Reading Windows bitmaps: the palette decides what is ink, every depth the
// program reads lands in the sprite pixel for pixel, and every damaged or
// unsupported file is refused with its own message.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "imagetesting.h"
#include "pages/imagefiles.h"

namespace {

using imagetesting::LoadedImage;
using imagetesting::LoadImageFile;
using imagetesting::ScratchFolder;

// The picture every case draws: grey level 0-255 at (x, y), top row 0.
int TestPicture(int x, int y) { return (x * 37 + y * 91 + (x * y) % 13 * 19) % 256; }

// Stores the low 16 bits of v low byte first, as BMP needs on any host: 0x4D58 becomes 58 4D. The
// vector must already reach at + 1, since nothing here grows it.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

struct BmpLayout {
    int width, height, bits;
    std::vector<int> palette;  // grey level of each entry (for bits <= 8)
    uint32_t compression = 0;
    // 300 dpi: 11811 * 0.0254 = 299.9994.
    int32_t pixelsPerMetre = 11811;
    int infoBytes = 40;        // 12: the old header with 3-byte colours; 124: the V5 header
    int32_t storedHeight = 0;  // when not 0, written instead of height (negative: top-down)
};

// The palette entry nearest to a grey level.
int NearestEntry(const std::vector<int>& palette, int level) {
    // Entry 0 gives way only to a strictly smaller distance, so the lowest index wins a tie. With
    // {255, 0}, level 127 is 128 from white and 127 from black and picks entry 1; level 128 picks
    // entry 0.
    int best = 0;
    for (int i = 1; i < int(palette.size()); i++)
        if (std::abs(palette[i] - level) < std::abs(palette[best] - level)) best = i;
    return best;
}

// A bottom-up BMP of TestPicture, mapped to the nearest palette entry.
std::vector<uint8_t> MakeBmp(const BmpLayout& s) {
    const int infoBytes = s.infoBytes;
    const bool coreHeader = infoBytes == 12;
    const int entryBytes = coreHeader ? 3 : 4;
    const int tableBytes = s.bits <= 8 ? int(s.palette.size()) * entryBytes : 0;
    // Rows are padded to whole 32-bit words: 21 pixels of 1 bit give (21 + 31) / 32 * 4 = 4 bytes,
    // 10 pixels of 4 bits give (40 + 31) / 32 * 4 = 8.
    const int rowBytes = (s.width * s.bits + 31) / 32 * 4;
    const uint32_t pixelOffset = 14 + infoBytes + tableBytes;
    // The code below relies on the zero fill: row padding is never written, pixel bits are only
    // ORed in, and a colour count left at 0 means the full table for the depth, so palette needs
    // 2, 16 or 256 entries.
    std::vector<uint8_t> b(pixelOffset + size_t(rowBytes) * s.height, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, uint32_t(b.size()));
    Put32(b, 10, pixelOffset);
    Put32(b, 14, infoBytes);
    // storedHeight changes only the header field. The buffer size and row order still follow
    // height, so a file can claim to be top-down while its rows stay the same.
    int32_t height = s.storedHeight ? s.storedHeight : s.height;
    // The 12-byte header keeps width and height in 16 bits, which moves the fields after them, and
    // has no place for compression or resolution.
    if (coreHeader) {
        Put16(b, 18, s.width);
        Put16(b, 20, height);
        Put16(b, 22, 1);
        Put16(b, 24, s.bits);
    } else {
        Put32(b, 18, s.width);
        Put32(b, 22, uint32_t(height));
        Put16(b, 26, 1);
        Put16(b, 28, s.bits);
        Put32(b, 30, s.compression);
        Put32(b, 38, uint32_t(s.pixelsPerMetre));
        Put32(b, 42, uint32_t(s.pixelsPerMetre));
    }
    // One value for all three colour bytes makes the entry a pure grey. Depths over 8 bits have no
    // table and skip the loop.
    for (size_t i = 0; s.bits <= 8 && i < s.palette.size(); i++)
        for (int k = 0; k < 3; k++) b[14 + infoBytes + i * entryBytes + k] = uint8_t(s.palette[i]);
    for (int y = 0; y < s.height; y++) {
        // y counts from the top of the picture, but the file holds the bottom row first: with 7
        // rows, row 0 lands in slot 6 and row 6 right at pixelOffset.
        uint8_t* row = &b[pixelOffset + size_t(s.height - 1 - y) * rowBytes];
        for (int x = 0; x < s.width; x++) {
            int level = TestPicture(x, y);
            if (s.bits > 8) {
                for (int k = 0; k < s.bits / 8; k++) row[x * (s.bits / 8) + k] = uint8_t(level);
                continue;
            }
            int v = NearestEntry(s.palette, level);
            int bitPos = x * s.bits;
            // The leftmost pixel takes the high bits of a byte. With 4 bits, x = 3 gives bitPos
            // 12: byte 1, shift 8 - 4 - 4 = 0, the low half. With 1 bit, x = 10 gives byte 1,
            // shift 5.
            row[bitPos / 8] |= uint8_t(v << (8 - s.bits - bitPos % 8));
        }
    }
    return b;
}

// Levels run evenly from 0 to 255, or back down when reversed; 16 entries step by 17. At least two
// entries are needed, as the step divides by entries - 1.
std::vector<int> GreyRamp(int entries, bool reversed) {
    std::vector<int> p;
    for (int i = 0; i < entries; i++) {
        int level = entries == 256 ? i : i * 255 / (entries - 1);
        p.push_back(reversed ? 255 - level : level);
    }
    return p;
}

// What the sprite should hold for a pixel drawn with palette entry level `g`.
int ExpectedPixel(int bits, int g) {
    // A 1-bit sprite stores ink, so dark is 1 whichever way round the palette was. Four bits keep
    // the upper half of the grey byte: level 34 gives 34 * 16 / 256 = 2, its own index in the
    // rising ramp.
    switch (bits) {
    case 1: return g < 128 ? 1 : 0;
    case 4: return g * 16 / 256;
    }
    return g;
}

struct ReadCase {
    const char* name;
    BmpLayout layout;
    // Bits left over in the last 32-bit word of a row: width 21 at 1 bit leaves 32 - 21 = 11,
    // width 10 at 4 bits leaves 64 - 40 = 24.
    int32_t unusedEndBits;
};
// Each depth comes with a rising and a falling palette, so a reader that copied raw palette
// indexes would fail one of the two.
const ReadCase kReadCases[] = {
    {"1 bit, white then black",        {21, 7, 1, {255, 0}},                          11},
    {"1 bit, black then white",        {21, 7, 1, {0, 255}},                          11},
    {"1 bit, one pixel wide",          {1, 5, 1, {255, 0}},                           31},
    {"1 bit, black first, whole word", {32, 3, 1, {0, 255}},                          0 },
    {"4 bits, dark to light",          {10, 6, 4, GreyRamp(16, false)},               24},
    {"4 bits, light to dark",          {11, 6, 4, GreyRamp(16, true)},                20},
    {"8 bits, dark to light",          {13, 9, 8, GreyRamp(256, false)},              24},
    {"8 bits, light to dark",          {16, 4, 8, GreyRamp(256, true)},               0 },
    {"4 bits, V5 header",              {9, 5, 4, GreyRamp(16, false), 0, 11811, 124}, 28},
    {"1 bit, old 12-byte header",      {19, 4, 1, {0, 255}, 0, 0, 12},                13},
    {"8 bits, old 12-byte header",     {6, 3, 8, GreyRamp(256, true), 0, 0, 12},      16},
};

TEST(BmpRead, EveryDepthLandsPixelForPixelWhateverThePaletteOrder) {
    ScratchFolder folder;
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        std::wstring path = folder.Write(L"page.bmp", MakeBmp(c.layout));
        LoadedImage r = LoadImageFile(path);
        ASSERT_EQ(0u, r.infoError);
        ASSERT_EQ(0u, r.loadError);
        int mode = c.layout.bits == 1 ? 18 : c.layout.bits == 4 ? 20 : 21;
        EXPECT_EQ(mode, r.info.mode);
        EXPECT_EQ(mode, r.size.mode);
        EXPECT_EQ(c.layout.width, r.size.width);
        EXPECT_EQ(c.layout.height, r.size.height);
        EXPECT_EQ(c.layout.height - 1, r.info.heightMinus1);
        EXPECT_EQ(r.info.widthWordsMinus1, r.sprite.widthWordsMinus1);
        EXPECT_EQ(c.unusedEndBits, r.sprite.unusedEndBits);
        int wrong = 0;
        for (int y = 0; y < c.layout.height; y++)
            for (int x = 0; x < c.layout.width; x++) {
                // The expected pixel goes the same way as the file: nearest entry first, then that
                // entry's level, since the picture's own level need not be in the palette.
                int g = c.layout.palette[NearestEntry(c.layout.palette, TestPicture(x, y))];
                // wrong goes up with each mismatch, but only the first three are printed, so a
                // shifted picture doesn't flood the log.
                if (r.Pixel(x, y) != ExpectedPixel(c.layout.bits, g) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << r.Pixel(x, y);
            }
        EXPECT_EQ(0, wrong);
        EXPECT_TRUE(imagetesting::RowPaddingIsClear(r));
        // The area now records exactly what its sprite occupies.
        EXPECT_EQ(60 + r.sprite.rowBytes * r.size.height, ReadSpriteAreaField(r.area, kSpriteAreaSize));
    }
}

TEST(BmpRead, TrueColourOnlyWhenAllowed) {
    ScratchFolder folder;
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        BmpLayout layout{7, 3, bits, {}};
        std::wstring path = folder.Write(L"texture.bmp", MakeBmp(layout));
        std::vector<uint8_t> block(2048);
        SpriteArea* area = InitSpriteArea(block.data(), int32_t(block.size()));
        // The same area is used again right after this refusal, so a refused load must leave it
        // fit for the next one.
        EXPECT_EQ(kImageErrTrueColour, imagetesting::ErrorOf(LoadPageImage(area, path.c_str(), false)));
        ASSERT_EQ(nullptr, LoadPageImage(area, path.c_str(), true));
        SpriteHeader sprite;
        SpriteSize size;
        ASSERT_EQ(nullptr, FindSprite(area, "scanned", &sprite));
        ASSERT_EQ(nullptr, GetSpriteSize(area, "scanned", &size));
        EXPECT_EQ(bits, size.mode);
        EXPECT_EQ(7, size.width);
        // Top row of the picture first, channels as the file holds them.
        EXPECT_EQ(TestPicture(2, 0), sprite.pixels[2 * bits / 8]);
        // Row 2, pixel 5, second channel: at 24 bits that is byte 5 * 24 / 8 + 1 = 16 of the row.
        // The level there is (185 + 182 + 10 * 19) % 256 = 45.
        EXPECT_EQ(TestPicture(5, 2), sprite.pixels[2 * sprite.rowBytes + 5 * bits / 8 + 1]);
    }
}

TEST(BmpRead, ResolutionIsRoundedHalfUp) {
    ScratchFolder folder;
    // An inch is 0.0254 m, so 3780 gives 96.01 dpi. 3800 and 3799 lie on either side of 96.5, and
    // 0 must stay 0.
    const struct {
        int32_t pixelsPerMetre, dpi;
    } cases[] = {
        {11811, 300},
        {3780,  96 },
        {3800,  97 }, // 96.52
        {3799,  96 }, // 96.49
        {0,     0  },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixelsPerMetre);
        BmpLayout layout{8, 2, 8, GreyRamp(256, false)};
        layout.pixelsPerMetre = c.pixelsPerMetre;
        ImageFileInfo info{};
        ASSERT_EQ(nullptr, GetImageFileInfo(folder.Write(L"r.bmp", MakeBmp(layout)).c_str(), &info));
        EXPECT_EQ(c.dpi, info.resolutionDpi);
    }
}

// How a file is refused: by GetImageFileInfo before anything is allocated, or
// by LoadPageImage.
struct RefusalCase {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    unsigned infoError;
    unsigned loadError;  // with the area GetImageFileInfo asked for (or 2 KB)
};

// 1278 bytes: 54 of headers, 1024 of colour table and 10 rows of 20 bytes. The cuts and patches
// below count on this layout.
std::vector<uint8_t> Good() { return MakeBmp({20, 10, 8, GreyRamp(256, false)}); }
// Takes the file by value, so calls can be nested. The offsets passed in are those MakeBmp fills:
// 10 pixel offset, 18 width, 22 height, 28 bits per pixel.
std::vector<uint8_t> With(std::vector<uint8_t> b, size_t at, uint32_t v, int bytes = 4) {
    if (bytes == 2) {
        Put16(b, at, v);
    } else {
        Put32(b, at, v);
    }
    return b;
}

const RefusalCase kRefusals[] = {
    {"not BM",                    [] { return With(Good(), 0, 'X' | 'M' << 8, 2); },                 10266, 10266},
    {"empty file",                [] { return std::vector<uint8_t>{}; },                             10266, 10266},
    {"headers cut short",
     [] {
         auto b = Good();
         b.resize(40);
         return b;
     },                                                                                              10266, 10266},
    {"RLE compressed",
     [] {
         return MakeBmp({8, 2, 8, GreyRamp(256, false), 1});
     },                                                                                              10288, 10288},
    {"24 bits",
     [] {
         return MakeBmp({8, 2, 24, {}});
     },                                                                                              10263, 10263},
    {"16 bits",                   [] { return With(Good(), 28, 16, 2); },                            10266, 10266},
    {"top-down",
     [] {
         BmpLayout s{8, 2, 8, GreyRamp(256, false)};
         s.storedHeight = -2;
         return MakeBmp(s);
     },                                                                                              10266, 10266},
    {"zero width",                [] { return With(Good(), 18, 0); },                                10266, 10266},
    {"rows cut short",
     [] {
         auto b = Good();
         // One byte short: the headers are whole, so GetImageFileInfo accepts the file and only
         // the load, which needs the rows, fails.
         b.resize(b.size() - 1);
         return b;
     },                                                                                              0,     10268},
    {"colour table cut short",
     [] {
         auto b = Good();
         // Byte 300 lies inside the colour table, which runs from 54 to 1078.
         b.resize(300);
         return b;
     },                                                                                              0,     10268},
    {"pixel offset past the end", [] { return With(Good(), 10, 0x7FFFFFF0); },                       0,     10268},
 // 1 GiB of rows or more: refused with the memory message instead of an
  // allocation of a wrapped or absurd size.
    {"huge height",               [] { return With(Good(), 22, 0x7FFFFFFF); },                       10267, 10267},
    {"huge width and height",     [] { return With(With(Good(), 18, 0x10000000), 22, 0x10000000); }, 10267,
     10267                                                                                                       },
};

TEST(BmpRead, DamagedOrUnsupportedFilesAreRefusedWithTheirMessage) {
    ScratchFolder folder;
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        std::wstring path = folder.Write(L"bad.bmp", c.bytes());
        ImageFileInfo info{};
        ImageErrorRecord* error = GetImageFileInfo(path.c_str(), &info);
        EXPECT_EQ(c.infoError, imagetesting::ErrorOf(error));
        if (error) {
            EXPECT_NE(L'\0', error->text[0]);
        }
        // After a refusal areaBytes can't be relied on, so the load gets a fixed 2 KB and must
        // refuse by its own look at the file.
        size_t size = c.infoError ? 2048 : size_t(info.areaBytes);
        std::vector<uint8_t> block(size);
        SpriteArea* area = InitSpriteArea(block.data(), int32_t(size));
        EXPECT_EQ(c.loadError, imagetesting::ErrorOf(LoadPageImage(area, path.c_str(), false)));
    }
}

TEST(BmpRead, MissingFileAndSmallAreaAreRefused) {
    ScratchFolder folder;
    ImageFileInfo info{};
    EXPECT_EQ(kImageErrCannotOpen,
              imagetesting::ErrorOf(GetImageFileInfo(folder.Path(L"none.bmp").c_str(), &info)));

    std::wstring path = folder.Write(L"page.bmp", Good());
    ASSERT_EQ(nullptr, GetImageFileInfo(path.c_str(), &info));
    const int32_t needed = 60 + 20 * 10;
    // 20 pixels of 8 bits fill five words without padding, so 260 bytes is the exact need: 259
    // must fail and 260 must pass.
    for (int32_t areaSize : {needed - 1, needed}) {
        std::vector<uint8_t> block(size_t(info.areaBytes));
        SpriteArea* area = InitSpriteArea(block.data(), areaSize);
        EXPECT_EQ(areaSize < needed ? kImageErrNoMemory : 0u,
                  imagetesting::ErrorOf(LoadPageImage(area, path.c_str(), false)))
            << "areaSize " << areaSize;
    }
    // The file is good, so this refusal comes from the null area alone.
    EXPECT_EQ(kImageErrNotFound, imagetesting::ErrorOf(LoadPageImage(nullptr, path.c_str(), false)));
}

}  // namespace
