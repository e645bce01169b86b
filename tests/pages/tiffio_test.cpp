// TIFF pages in and out: the page of a multi-page file the caller selects, the
// grey levels and ink of each depth, the resolution rules, and the writer whose
// files the reader brings back byte for byte.
#include <windows.h>  // before tiffio.h, which must accept basetsd.h's INT32

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <tiffio.h>

#include "imagetesting.h"
#include "pages/imagefiles.h"

namespace {

using imagetesting::ErrorOf;
using imagetesting::LoadedImage;
using imagetesting::LoadImageFile;
using imagetesting::ScratchFolder;

// One page to write: its stored samples come from `sample` (0 or 1 for 1 bit).
struct TiffPage {
    uint32_t width, height;
    uint16_t bits, photometric, compression;
    // Gives the value as stored in the file, before the photometric field gives it a meaning. A
    // 1-bit min-is-black page therefore has to supply the inverse of Ink to show the same ink.
    std::function<int(int, int)> sample;
    // Written to both the X and the Y resolution fields, so test pages have square pixels.
    float xResolution = 300;
    uint16_t unit = RESUNIT_INCH;  // 0: no ResolutionUnit field
    // TIFF wants tile sides in multiples of 16, and the tiled cases here use 16.
    uint32_t tileSide = 0;         // 0: in strips of 8 rows
};

// The pattern repeats every 7 pixels, not 8, so a row shifted by a whole byte no longer matches.
// Pixel (3,0) gives 9 % 7 = 2, which is ink; pixel (1,0) gives 3, which is not.
int Ink(int x, int y) { return (x * 3 + y * 5) % 7 < 3 ? 1 : 0; }
// 29 is odd, so the first 256 pixels of a row all get different values and a shifted or swapped
// column shows up. Pixel (1,0) is 29, (0,1) is 53, and (9,0) wraps from 261 to 5.
int Grey(int x, int y) { return (x * 29 + y * 53) % 256; }

// The page's samples in square tiles; the tiles past its right and lower
// edges padded with zero samples.
void WriteTiles(TIFF* tif, const TiffPage& p) {
    // Both tile sides must be set before TIFFTileSize below, which works from them and from the
    // depth and sample count that WriteTiff has already set.
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tileSide);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tileSide);
    // A 16-pixel tile row takes 2 bytes at 1 bit and 16 bytes at 8 bits.
    const uint32_t rowBytes = p.bits == 1 ? (p.tileSide + 7) / 8 : p.tileSide;
    std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
    // The loops below index the buffer by rowBytes, so a tile smaller than that arithmetic expects
    // would be overrun.
    ASSERT_GE(tile.size(), size_t(rowBytes) * p.tileSide);
    for (uint32_t top = 0; top < p.height; top += p.tileSide)
        for (uint32_t left = 0; left < p.width; left += p.tileSide) {
            // Clearing does two jobs: it supplies the zero padding of edge tiles, and it removes
            // the previous tile's bits, which the 1-bit branch would otherwise OR into.
            std::fill(tile.begin(), tile.end(), 0);
            // The bounds stop at the page edge. On a page 37 wide with 16-pixel tiles, the third
            // tile starts at 32 and receives 5 real columns.
            for (uint32_t y = top; y < std::min(p.height, top + p.tileSide); y++)
                for (uint32_t x = left; x < std::min(p.width, left + p.tileSide); x++) {
                    uint8_t* row = &tile[size_t(y - top) * rowBytes];
                    int v = p.sample(int(x), int(y));
                    if (p.bits == 1) {
                        // TIFF's default fill order puts the leftmost pixel in the high bit:
                        // column 0 of the tile shifts by 7 and sets 0x80, column 7 sets 0x01.
                        row[(x - left) / 8] |= uint8_t(v << (7 - (x - left) % 8));
                    } else {
                        row[x - left] = uint8_t(v);
                    }
                }
            // libtiff finds the tile from a pixel position inside it, so the corner coordinates
            // are passed rather than a tile number.
            ASSERT_NE(-1, TIFFWriteTile(tif, tile.data(), left, top, 0, 0));
        }
}

// A failed ASSERT returns from this function alone, which is why callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop the test as well.
void WriteTiff(const std::wstring& path, const std::vector<TiffPage>& pages) {
    TIFF* tif = TIFFOpenW(path.c_str(), "w");
    ASSERT_NE(nullptr, tif);
    // Writing a directory starts a fresh, empty one, so the fields are set again for each page.
    // They also have to be in place before the page's first strip or tile is written.
    for (const TiffPage& p : pages) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.xResolution);
        // Leaving the field out differs from writing RESUNIT_NONE: the resolution test expects an
        // absent unit to read as inches.
        if (p.unit) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.unit);
        if (p.tileSide) {
            // Tiled pages take their own path because scanline writing works on strips alone. They
            // still need their directory written before the next page begins.
            ASSERT_NO_FATAL_FAILURE(WriteTiles(tif, p));
            ASSERT_EQ(1, TIFFWriteDirectory(tif));
            continue;
        }
        // A page 21 rows high gets strips of 8, 8 and 5 rows, so the short last strip is exercised
        // too.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < p.height; y++) {
            // The 1-bit branch ORs into the row, so the last row's bits must go first. This also
            // keeps the bits after the last pixel zero.
            std::fill(row.begin(), row.end(), 0);
            for (uint32_t x = 0; x < p.width; x++) {
                int v = p.sample(int(x), int(y));
                if (p.bits == 1) {
                    row[x / 8] |= uint8_t(v << (7 - x % 8));
                } else {
                    row[x] = uint8_t(v);
                }
            }
            // Rows go in from top to bottom, as libtiff needs for compressed strips, whose rows
            // cannot be written in random order.
            ASSERT_EQ(1, TIFFWriteScanline(tif, row.data(), y, 0));
        }
        // Finishes this page and makes libtiff ready to take the fields of the next one.
        ASSERT_EQ(1, TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
}

// Restores the page selection the tests change.
struct SourcePageScope {
    // Runs on an early ASSERT return as well. The selection is global, so without this a later
    // test could ask a one-page file for its third page.
    ~SourcePageScope() {
        SourcePageIndex = 0;
        SourcePageCount = 1;
    }
};

TEST(TiffRead, EachPageOfAThreePageFileLoadsOnItsOwn) {
    ScratchFolder folder;
    SourcePageScope restore;
    // The pages differ in size, and between them in depth, photometric meaning and compression, so
    // loading the wrong page cannot pass unnoticed. The 17-pixel page also leaves most of its
    // third byte as padding.
    const std::vector<TiffPage> pages = {
        {40,  20,                    1,                      PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, Ink}, // 1 = ink
        {  30, 10,                     8, PHOTOMETRIC_MINISBLACK,   COMPRESSION_PACKBITS,                  Grey   }, // 0 = black
        { 17,  9, 1,       PHOTOMETRIC_MINISBLACK,                                                                   COMPRESSION_NONE,
         [](int x,                                                           int y) { return 1 - Ink(x, y); }}, // 0 = ink
    };
    std::wstring path = folder.Path(L"opus.tif");
    ASSERT_NO_FATAL_FAILURE(WriteTiff(path, pages));
    SourcePageCount = 3;
    for (int index = 0; index < 3; index++) {
        SCOPED_TRACE(index);
        const TiffPage& p = pages[size_t(index)];
        SourcePageIndex = index;
        LoadedImage r = LoadImageFile(path);
        ASSERT_EQ(0u, r.infoError);
        ASSERT_EQ(0u, r.loadError);
        // 8-bit pages load as mode 21 and 1-bit pages as mode 18. The info query and the loaded
        // sprite have to agree on it.
        EXPECT_EQ(p.bits == 8 ? 21 : 18, r.info.mode);
        EXPECT_EQ(r.info.mode, r.size.mode);
        EXPECT_EQ(int32_t(p.width), r.size.width);
        EXPECT_EQ(int32_t(p.height), r.size.height);
        EXPECT_EQ(300, r.info.resolutionDpi);
        int wrong = 0;
        for (int y = 0; y < int(p.height); y++)
            for (int x = 0; x < int(p.width); x++) {
                // Both 1-bit pages are compared with Ink although the last one stores the inverse:
                // once loaded, 1 means ink whatever the file's photometric field says.
                int want = p.bits == 8 ? Grey(x, y) : Ink(x, y);
                // The count goes up for each mismatch because wrong++ is evaluated only when the
                // pixels differ. Just the first three are reported one by one, which keeps a badly
                // broken page from flooding the log.
                if (r.Pixel(x, y) != want && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(0, wrong);
        EXPECT_TRUE(imagetesting::RowPaddingIsClear(r));
    }
    // The index counts from zero, so 3 is one past the last page. Both the info query and the load
    // must refuse it rather than fall back to another page.
    SourcePageIndex = 3;
    ImageFileInfo info{};
    EXPECT_EQ(kImageErrTiffReadFailed, ErrorOf(GetImageFileInfo(path.c_str(), &info)));
    std::vector<uint8_t> block(4096);
    EXPECT_EQ(kImageErrTiffReadFailed,
              ErrorOf(LoadPageImage(InitSpriteArea(block.data(), 4096), path.c_str(), false)));
}

// Strips decode straight into the page's rows and any other layout through
// libtiff's colour raster: both must give the same page.
TEST(TiffRead, StripsAndTilesReadAlike) {
    ScratchFolder folder;
    // Stored under min-is-black, the inverted samples describe the same picture as Ink does under
    // min-is-white, so the expected pixels below need no special case.
    auto inkZero = [](int x, int y) { return 1 - Ink(x, y); };
    const struct {
        const char* name;
        TiffPage page;
    } cases[] = {
        {"8-bit grey, LZW strips",         {37, 21, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, Grey}},
        {"8-bit grey, tiles",
         {37, 21, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, Grey, 300, RESUNIT_INCH, 16}           },
        {"1-bit min-is-white, LZW strips", {37, 21, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, Ink} },
        {"1-bit min-is-white, tiles",
         {37, 21, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, Ink, 300, RESUNIT_INCH, 16}            },
        {"1-bit min-is-black, tiles",
         {37, 21, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, inkZero, 300, RESUNIT_INCH, 16}       },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name; opening with "w" discards what the previous case wrote.
        std::wstring path = folder.Path(L"layout.tif");
        ASSERT_NO_FATAL_FAILURE(WriteTiff(path, {c.page}));
        LoadedImage r = LoadImageFile(path);
        ASSERT_EQ(0u, r.loadError);
        // 37 x 21 is a multiple of neither 8 nor 16. The tiled pages therefore end in partial
        // tiles on the right (5 columns) and at the bottom (5 rows), whose padding must not reach
        // the page.
        ASSERT_EQ(37, r.size.width);
        int wrong = 0;
        for (int y = 0; y < 21; y++)
            for (int x = 0; x < 37; x++) {
                int want = c.page.bits == 8 ? Grey(x, y) : Ink(x, y);
                if (r.Pixel(x, y) != want && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(0, wrong);
        // At 1 bit the last 3 bits of the fifth byte in a row lie past pixel 37, and they must be
        // clear whichever way the page was decoded.
        EXPECT_TRUE(imagetesting::RowPaddingIsClear(r));
    }
}

TEST(TiffRead, EightBitMinIsWhiteKeepsItsStoredBytes) {
    ScratchFolder folder;
    std::wstring path = folder.Path(L"grey.tif");
    // The sample function ignores y, so the three rows are alike and any row may be checked.
    // Column 0 is fixed at 40.
    ASSERT_NO_FATAL_FAILURE(WriteTiff(path, {
                                                {5, 3, 8, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE,
                                                 [](int x, int) { return x == 0 ? 40 : Grey(x, 1); }}
    }));
    LoadedImage r = LoadImageFile(path);
    ASSERT_EQ(0u, r.loadError);
    // Turning min-is-white into min-is-black would give 255 - 40 = 215 here. Grey(3, 1) is 140 and
    // would become 115.
    EXPECT_EQ(40, r.Pixel(0, 2));
    EXPECT_EQ(Grey(3, 1), r.Pixel(3, 0));
}

TEST(TiffRead, ResolutionFollowsItsUnit) {
    ScratchFolder folder;
    const int32_t oldDpi = PageImageAreas.resolutionDpi;
    // 400 matches no other expected result in the table, so a case that yields it must have taken
    // it from this setting.
    PageImageAreas.resolutionDpi = 400;
    // Centimetres are multiplied by 2.54 and truncated: 118.11 gives 299.9994, hence 299. With
    // RESUNIT_NONE the stored 72 is ignored and 200 is used. A name ending in .pdf.tif takes the
    // current setting instead of the file's 72.
    const struct {
        const char* name;
        const wchar_t* file;
        float xResolution;
        uint16_t unit;
        int32_t dpi;
    } cases[] = {
        {"inch",                          L"a.tif",       300.f,   RESUNIT_INCH,       300},
        {"inch, truncated",               L"a.tif",       150.9f,  RESUNIT_INCH,       150},
        {"centimetre",                    L"a.tif",       118.11f, RESUNIT_CENTIMETER, 299},
        {"no unit",                       L"a.tif",       72.f,    RESUNIT_NONE,       200},
        {"unit absent: inch",             L"a.tif",       240.f,   0,                  240},
        {"a rendered PDF page",           L"doc.pdf.tif", 72.f,    RESUNIT_INCH,       400},
        {"a rendered PDF page, any case", L"doc.PDF.TIF", 72.f,    RESUNIT_INCH,       400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiffPage page{8, 2, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, Ink, c.xResolution, c.unit};
        std::wstring path = folder.Path(c.file);
        ASSERT_NO_FATAL_FAILURE(WriteTiff(path, {page}));
        ImageFileInfo info{};
        // A null result means success here; on failure the function returns an error, which other
        // tests take apart with ErrorOf.
        ASSERT_EQ(nullptr, GetImageFileInfo(path.c_str(), &info));
        EXPECT_EQ(c.dpi, info.resolutionDpi);
    }
    PageImageAreas.resolutionDpi = oldDpi;
}

TEST(TiffRead, FilesLibtiffCannotReadAreRefusedQuietly) {
    ScratchFolder folder;
    // The first case has a valid little-endian signature, but the text after it is read as a
    // directory offset far past the end of its 14 bytes. The last has a good big-endian header
    // pointing at offset 8, exactly where the file ends.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"not a TIFF",  {'I', 'I', '*', 0, 'n', 'o', 't', ' ', 'a', ' ', 'T', 'I', 'F', 'F'}},
        {"empty",       {}                                                                  },
        {"header only", {'M', 'M', 0, '*', 0, 0, 0, 8}                                      },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = folder.Write(L"bad.tiff", c.bytes);
        ImageFileInfo info{};
        EXPECT_EQ(kImageErrTiffReadFailed, ErrorOf(GetImageFileInfo(path.c_str(), &info)));
        std::vector<uint8_t> block(4096);
        // The load is tried even though the info query has failed, since it must refuse the file
        // by itself.
        EXPECT_EQ(kImageErrTiffReadFailed,
                  ErrorOf(LoadPageImage(InitSpriteArea(block.data(), 4096), path.c_str(), false)));
    }
}

// A small page whose directory is made to claim 100000 x 100000 pixels: a 40 GB
// raster. Refused with the memory message before anything of that size is
// asked for.
TEST(TiffRead, PagesPastTheBufferCapAreRefusedBeforeAllocating) {
    ScratchFolder folder;
    std::wstring path = folder.Path(L"huge.tif");
    ASSERT_NO_FATAL_FAILURE(WriteTiff(path, {
                                                {8, 2, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, Ink}
    }));
    std::vector<uint8_t> b = ScratchFolder::Read(path);
    ASSERT_GE(b.size(), 8u);
    // The reading and patching below assume little-endian order, which a file starting with 'I'
    // has.
    ASSERT_EQ('I', b[0]);  // libtiff writes in the host's order
    auto u16 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    // Bytes 4 to 7 of the header hold the offset of the first directory, put together here from
    // two 16-bit halves.
    size_t directory = u16(4) | u16(6) << 16;
    ASSERT_LT(directory + 2, b.size());
    int patched = 0;
    for (uint32_t i = 0; i < u16(directory); i++) {
        // A directory is a 2-byte entry count followed by 12-byte entries: tag (2), type (2),
        // count (4) and value (4).
        size_t entry = directory + 2 + i * 12;
        if (u16(entry) != TIFFTAG_IMAGEWIDTH && u16(entry) != TIFFTAG_IMAGELENGTH) continue;
        // Replaces all but the tag. The type is rewritten too, because 100000 does not fit a
        // SHORT. The value is 0x000186A0 with its low byte first.
        const uint8_t longValue[10] = {4, 0, 1, 0, 0, 0, 0xA0, 0x86, 0x01, 0x00};  // LONG, 1, 100000
        std::copy(longValue, longValue + 10, b.begin() + long(entry + 2));
        patched++;
    }
    // Unless both the width and the height were changed, the page would not have the size this
    // test is about.
    ASSERT_EQ(2, patched);
    folder.Write(L"huge.tif", b);

    ImageFileInfo info{};
    // The size is refused already by the info query, with the same error as the load.
    EXPECT_EQ(kImageErrTiffNoMemory, ErrorOf(GetImageFileInfo(path.c_str(), &info)));
    std::vector<uint8_t> block(4096);
    EXPECT_EQ(kImageErrTiffNoMemory,
              ErrorOf(LoadPageImage(InitSpriteArea(block.data(), 4096), path.c_str(), false)));
}

// ---------------------------------------------------------------------------
// Writing

// An area holding one sprite of this size whose pixel bytes are `fill`(i).
struct SpriteBlock {
    // Owns the memory that area and sprite.pixels point into, so it must not be resized while they
    // are in use.
    std::vector<uint8_t> bytes;
    SpriteArea* area;
    SpriteHeader sprite;
    SpriteBlock(int32_t width, int32_t height, int mode, const char* name = "scanned") {
        int64_t image = SpriteImageBytes(width, height, mode);
        // Allows for the pixel bytes plus kSpritePixelRows in front of them, and starts as zeros.
        bytes.assign(size_t(image + kSpritePixelRows), 0);
        area = InitSpriteArea(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(nullptr, CreateSprite(area, name, width, height, mode));
        EXPECT_EQ(nullptr, FindSprite(area, name, &sprite));
    }
    // Pixels only: the bits after the last pixel of each row stay clear.
    void Paint(const std::function<int(int, int)>& value, int32_t width, int32_t height, int bits) {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                uint8_t* row = sprite.pixels + size_t(y) * size_t(sprite.rowBytes);
                if (bits == 1) {
                    // Sprites keep the leftmost pixel in the low bit, the reverse of the TIFF
                    // order used by WriteTiff: x = 0 sets 0x01 here and 0x80 there.
                    row[x / 8] |= uint8_t(value(x, y) << (x % 8));
                } else {
                    row[x] = uint8_t(value(x, y));
                }
            }
    }
};

// For tags libtiff returns as 16-bit values. TIFFGetField writes through the pointer by the tag's
// own type, so a wider field such as the float resolution needs its own variable. An absent field
// without a default reads as 0.
uint16_t Field16(TIFF* tif, uint32_t tag) {
    uint16_t v = 0;
    TIFFGetField(tif, tag, &v);
    return v;
}

TEST(TiffWrite, SpritesComeBackByteForByteWithTheirFields) {
    ScratchFolder folder;
    const int32_t oldDpi = PageImageAreas.resolutionDpi;
    PageImageAreas.resolutionDpi = 250;
    const struct {
        const char* name;
        int32_t width, height;
        int mode, bits;
        uint16_t compression;
    } cases[] = {
        {"1 bit",              37, 11, 18, 1, COMPRESSION_CCITTRLE},
        {"1 bit, whole words", 64, 3,  18, 1, COMPRESSION_CCITTRLE},
        {"8 bits",             13, 7,  21, 8, COMPRESSION_PACKBITS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteBlock s(c.width, c.height, c.mode);
        s.Paint(c.bits == 1 ? Ink : Grey, c.width, c.height, c.bits);
        std::wstring path = folder.Path(L"out.tif");
        ASSERT_EQ(nullptr, WriteSpriteAsTiff(s.area, path.c_str()));

        // The fields are checked through libtiff itself, so an error shared by the writer and our
        // reader cannot hide. The file is closed again before the reader opens it.
        TIFF* tif = TIFFOpenW(path.c_str(), "r");
        ASSERT_NE(nullptr, tif);
        EXPECT_EQ(c.compression, Field16(tif, TIFFTAG_COMPRESSION));
        // Holds for 8 bits as well. The reader leaves such bytes as stored, so the grey values
        // survive the round trip unchanged.
        EXPECT_EQ(PHOTOMETRIC_MINISWHITE, Field16(tif, TIFFTAG_PHOTOMETRIC));
        EXPECT_EQ(c.bits, Field16(tif, TIFFTAG_BITSPERSAMPLE));
        EXPECT_EQ(1, Field16(tif, TIFFTAG_SAMPLESPERPIXEL));
        EXPECT_EQ(RESUNIT_INCH, Field16(tif, TIFFTAG_RESOLUTIONUNIT));
        float xres = 0;
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
        EXPECT_FLOAT_EQ(250.f, xres);
        TIFFClose(tif);

        LoadedImage r = LoadImageFile(path);
        ASSERT_EQ(0u, r.loadError);
        ASSERT_EQ(c.mode, r.size.mode);
        // Row length and height have to match before the memcmp below, which takes the pixels as
        // one run of rowBytes times height.
        ASSERT_EQ(s.sprite.rowBytes, r.sprite.rowBytes);
        ASSERT_EQ(c.height, r.size.height);
        // The padding after each row's last pixel is compared too; Paint left it clear, so the
        // reader must do the same.
        EXPECT_EQ(0, std::memcmp(s.sprite.pixels, r.sprite.pixels, size_t(s.sprite.rowBytes) * c.height));
    }
    PageImageAreas.resolutionDpi = oldDpi;
}

TEST(TiffWrite, LeftmostInkPixelIsTheFilesHighBit) {
    ScratchFolder folder;
    SpriteBlock s(8, 1, kSpriteMode1Bit);
    // Sets the low bit, the sprite's leftmost pixel, which must come out as the high bit 0x80 in
    // the file.
    s.sprite.pixels[0] = 0x01;
    std::wstring path = folder.Path(L"one.tif");
    ASSERT_EQ(nullptr, WriteSpriteAsTiff(s.area, path.c_str()));
    TIFF* tif = TIFFOpenW(path.c_str(), "r");
    ASSERT_NE(nullptr, tif);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
    ASSERT_EQ(1, TIFFReadScanline(tif, row.data(), 0, 0));
    EXPECT_EQ(0x80, row[0]);
    TIFFClose(tif);
}

TEST(TiffWrite, RefusesWhatItCannotWrite) {
    ScratchFolder folder;
    SpriteBlock good(8, 2, kSpriteMode8Bit);
    SpriteBlock badMode(8, 2, kSpriteMode8Bit);
    // Only the mode is changed after the sprite was built as a proper 8-bit one, so the refusal
    // can be put down to the mode.
    WriteSpriteAreaField(badMode.area, kSpriteMode, 19);
    const std::wstring missingFolder = folder.Path(L"no such folder\\x.tif");
    EXPECT_EQ(kImageErrNotFound, ErrorOf(WriteSpriteAsTiff(nullptr, folder.Path(L"a.tif").c_str())));
    EXPECT_EQ(kImageErrBadMode, ErrorOf(WriteSpriteAsTiff(badMode.area, folder.Path(L"b.tif").c_str())));
    EXPECT_EQ(kImageErrCannotCreate, ErrorOf(WriteSpriteAsTiff(good.area, missingFolder.c_str())));
    EXPECT_EQ(kImageErrCannotCreate, ErrorOf(WriteSpriteAsTiff(good.area, nullptr)));
    // Neither a missing area nor a bad mode may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.Path(L"a.tif")));
    EXPECT_FALSE(std::filesystem::exists(folder.Path(L"b.tif")));
}

// The page-image areas as the save commands find them, restored afterwards.
class SaveCommands : public testing::Test {
protected:
    void SetUp() override {
        saved_ = PageImageAreas;
        names_ = SavedImageNames;
        // Starts with empty names, so whatever a test finds there was put there by the save or by
        // the test itself.
        SavedImageNames = {};
        PageImageAreas.pageImage = page_.area;
        PageImageAreas.secondImage = nullptr;
        PageImageAreas.resolutionDpi = 300;
    }
    // Runs after a fatal failure too. page_ and second_ are destroyed afterwards, and the globals
    // must not go on pointing into their memory.
    void TearDown() override {
        PageImageAreas = saved_;
        SavedImageNames = names_;
    }
    ScratchFolder folder_;
    // The two sprites differ in depth, so the mode of a saved file tells which one was written.
    SpriteBlock page_{24, 10, kSpriteMode1Bit};
    SpriteBlock second_{24, 10, kSpriteMode8Bit};
    PageImageAreaSet saved_{};
    SavedImageNameSet names_{};
};

TEST_F(SaveCommands, TiffPrefersTheSecondImageAndRemembersThePath) {
    std::wstring path = folder_.Path(L"page.tif");
    ASSERT_TRUE(SavePageImageAsTiff(path.c_str()));
    // With no second image set, the 1-bit page image is the one saved.
    EXPECT_EQ(kSpriteMode1Bit, LoadImageFile(path).size.mode);
    EXPECT_EQ(path, SavedImageNames.tiff.lastSaved);
    EXPECT_EQ(path, SavedImageNames.tiff.proposed);
    // The names are kept per format: saving a TIFF leaves the BMP names alone.
    EXPECT_EQ(std::wstring(), SavedImageNames.bmp.lastSaved);

    PageImageAreas.secondImage = second_.area;
    ASSERT_TRUE(SavePageImageAsTiff(path.c_str()));
    EXPECT_EQ(kSpriteMode8Bit, LoadImageFile(path).size.mode);
}

TEST_F(SaveCommands, BmpWritesThePageImageAndRemembersThePath) {
    // Set on purpose although the BMP command does not use it: the file must still be 1 bit,
    // unlike a TIFF saved in the same state.
    PageImageAreas.secondImage = second_.area;
    std::wstring path = folder_.Path(L"page.bmp");
    ASSERT_TRUE(SavePageImageAsBmp(path.c_str()));
    EXPECT_EQ(kSpriteMode1Bit, LoadImageFile(path).size.mode);
    EXPECT_EQ(path, SavedImageNames.bmp.lastSaved);
    EXPECT_EQ(path, SavedImageNames.bmp.proposed);
}

TEST_F(SaveCommands, AFailedSaveLeavesTheNamesAndExplainsWhy) {
    // A known name in both proposals lets the end of the test tell an untouched name from a
    // cleared or replaced one.
    std::wcscpy(SavedImageNames.tiff.proposed, L"opus");
    std::wcscpy(SavedImageNames.bmp.proposed, L"opus");
    std::wstring bad = folder_.Path(L"missing\\page");
    EXPECT_FALSE(SavePageImageAsTiff((bad + L".tif").c_str()));
    EXPECT_EQ(int32_t(kImageErrCannotCreate), ImageErrorText.status);
    EXPECT_FALSE(SavePageImageAsBmp((bad + L".bmp").c_str()));
    EXPECT_EQ(int32_t(kImageErrCannotCreate), ImageErrorText.status);
    // SetUp left the second image null, so now there is nothing to save and the status changes
    // from cannot-create to not-found.
    PageImageAreas.pageImage = nullptr;
    EXPECT_FALSE(SavePageImageAsTiff(folder_.Path(L"x.tif").c_str()));
    EXPECT_EQ(int32_t(kImageErrNotFound), ImageErrorText.status);
    EXPECT_EQ(std::wstring(L"opus"), SavedImageNames.tiff.proposed);
    EXPECT_EQ(std::wstring(L"opus"), SavedImageNames.bmp.proposed);
    EXPECT_EQ(std::wstring(), SavedImageNames.tiff.lastSaved);
}

}  // namespace
