// JPEG pages: turned upright by their EXIF orientation, measured as they will
// load, and refused (never fatal) when libjpeg cannot make sense of them.
#include <windows.h>  // before jpeglib.h, which must accept rpcndr.h's boolean

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "imagetesting.h"
#include "pages/imagefiles.h"

namespace {

using imagetesting::ErrorOf;
using imagetesting::LoadedImage;
using imagetesting::LoadImageFile;
using imagetesting::ScratchFolder;

// Four flat quadrants, so that any turn or mirror moves a level elsewhere.
const int kQuadrantLevels[2][2] = {
    {0,   80 }, // top left, top right
    {160, 240}, // bottom left, bottom right
};
// Integer division picks the half: with w = 30, x = 14 gives 28 / 30 = 0 and x = 15 gives 30 / 30
// = 1. Both x and y must lie inside the picture, or the table is read out of range.
int Quadrants(int x, int y, int w, int h) { return kQuadrantLevels[y * 2 / h][x * 2 / w]; }

// The defaults describe a well-formed entry: tag 274 (Orientation), type 3 (SHORT), one value, and
// a directory right behind the eight-byte TIFF header. Tests spoil one field at a time. Member
// order matters, because {6, true} fills orientation and bigEndian by position.
struct ExifFields {
    uint16_t orientation = 0;
    bool bigEndian = false;
    uint16_t tag = 274;
    uint16_t type = 3;
    uint32_t count = 1;
    uint32_t directoryOffset = 8;
};

// "Exif\0\0", a TIFF header and a directory of one entry.
std::vector<uint8_t> ExifMarker(const ExifFields& e) {
    // TIFF offsets count from behind these six bytes, so directory offset 8 is byte 14 of the
    // vector. The finished marker is 32 bytes long, 26 of them TIFF data.
    std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    auto u16 = [&](uint32_t v) {
        if (e.bigEndian) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        } else {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
    };
    // Going through u16 turns words and bytes together: 8 becomes 08 00 00 00 in Intel order and
    // 00 00 00 08 in Motorola order.
    auto u32 = [&](uint32_t v) {
        if (e.bigEndian) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    };
    if (e.bigEndian) {
        b.insert(b.end(), {'M', 'M', 0, 42});
    } else {
        b.insert(b.end(), {'I', 'I', 42, 0});
    }
    // Changing directoryOffset changes this number alone; the directory is still written at offset
    // 8. An offset of 40 therefore points past the 26 bytes of TIFF data.
    u32(e.directoryOffset);
    u16(1);
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    u16(e.orientation);
    u16(0);
    u32(0);  // no further directory
    return b;
}

// A grey JPEG of Quadrants, with the APP1 marker when one is given.
std::vector<uint8_t> MakeJpeg(int w, int h, const std::vector<uint8_t>& app1 = {}) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be set before jpeg_create_compress, which can already report through
    // it. The standard one ends the process on a fatal error, so w and h must be sizes libjpeg
    // accepts.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Given a null buffer, jpeg_mem_dest allocates its own and enlarges it as needed. Pointer and
    // size are final after jpeg_finish_compress, and the caller releases the buffer with free.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers between jpeg_start_compress and the first scanline, so this
    // call cannot move into or behind the loop.
    if (!app1.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
    std::vector<uint8_t> row(static_cast<size_t>(w));
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < w; x++) row[size_t(x)] = uint8_t(Quadrants(x, int(cinfo.next_scanline), w, h));
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

// Where upright pixel (u, v) (column, row) comes from in a w x h source.
void SourceOf(int orientation, int u, int v, int w, int h, int* x, int* y) {
    // In a 30 x 20 source, orientation 6 takes upright (0, 0) from (0, 19), the bottom left
    // corner, and orientation 8 takes it from (29, 0), the top right. The w and h are those of the
    // source, not of the upright picture.
    switch (orientation) {
    case 3: *x = w - 1 - u, *y = h - 1 - v; return;
    case 6: *x = v, *y = h - 1 - u; return;
    case 8: *x = w - 1 - v, *y = u; return;
    }
    *x = u, *y = v;
}

struct OrientationCase {
    const char* name;
    std::vector<uint8_t> app1;
    int turn;  // the orientation that must be applied
};

TEST(JpegRead, ExifOrientationTurnsThePictureUpright) {
    ScratchFolder folder;
    const int w = 30, h = 20;  // neither a multiple of 4 after turning
    ExifFields bigEndianSix{6, true};
    ExifFields noTag{6};
    noTag.tag = 275;
    const OrientationCase cases[] = {
        {"no EXIF",                 {},                       1},
        {"orientation 1",           ExifMarker({1}),          1},
        {"orientation 3",           ExifMarker({3}),          3},
        {"orientation 6",           ExifMarker({6}),          6},
        {"orientation 8",           ExifMarker({8}),          8},
        {"orientation 6, Motorola", ExifMarker(bigEndianSix), 6},
        {"orientation 9: unturned", ExifMarker({9}),          1},
        {"no orientation tag",      ExifMarker(noTag),        1},
    };
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = folder.Write(L"photo.jpg", MakeJpeg(w, h, c.app1));
        const bool turned = c.turn >= 5;
        const int uprightW = turned ? h : w, uprightH = turned ? w : h;
        // Rows are padded to whole four-byte words: an upright width of 30 gives 32, while 20
        // stays 20. The padding loop at the end therefore has columns to check in the cases that
        // are 30 wide.
        const int stride = (uprightW + 3) / 4 * 4;

        JpegImage image;
        ASSERT_TRUE(LoadJpegImage(path.c_str(), &image));
        EXPECT_EQ(stride, image.width);
        EXPECT_EQ(stride, image.stride);
        EXPECT_EQ(uprightH, image.height);

        LoadedImage r = LoadImageFile(path);
        ASSERT_EQ(0u, r.infoError);
        ASSERT_EQ(0u, r.loadError);
        EXPECT_EQ(21, r.info.mode);
        EXPECT_EQ(300, r.info.resolutionDpi);
        EXPECT_EQ(stride / 4 - 1, r.info.widthWordsMinus1);
        EXPECT_EQ(uprightH - 1, r.info.heightMinus1);
        ASSERT_EQ(kSpriteMode8Bit, r.size.mode);
        ASSERT_EQ(stride, r.size.width);
        ASSERT_EQ(uprightH, r.size.height);
        // This takes one sample in each quadrant: across 30 columns u is 2 and 17, read at 4 and
        // 19, clear of the edge at 15. JPEG is lossy, hence the tolerance of 12, well below the 80
        // between neighbouring levels.
        for (int v = 2; v < uprightH; v += uprightH / 2) {
            for (int u = 2; u < uprightW; u += uprightW / 2) {
                int x, y;
                SourceOf(c.turn, u + 2, v + 2, w, h, &x, &y);
                EXPECT_NEAR(Quadrants(x, y, w, h), r.Pixel(u + 2, v + 2), 12)
                    << "at " << u + 2 << "," << v + 2;
            }
        }
        for (int u = uprightW; u < stride; u++) EXPECT_EQ(255, r.Pixel(u, 0)) << "padding column " << u;
    }
}

TEST(JpegRead, ExifOrientationIsReadOnlyFromAWellFormedEntry) {
    ExifFields wrongType{6};
    wrongType.type = 4;
    ExifFields twoValues{6};
    twoValues.count = 2;
    ExifFields directoryOutside{6};
    directoryOutside.directoryOffset = 40;
    const struct {
        const char* name;
        std::vector<uint8_t> marker;
        int orientation;
    } cases[] = {
        {"Intel order",            ExifMarker({6}),                     6},
        {"Motorola order",         ExifMarker({8, true}),               8},
        {"type LONG",              ExifMarker(wrongType),               0},
        {"two values",             ExifMarker(twoValues),               0},
        {"value 9",                ExifMarker({9}),                     0},
        {"directory past the end", ExifMarker(directoryOutside),        0},
        {"no TIFF header",
         {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 42, 0, 8, 0, 0, 0, 1, 0,
          18,  1,   3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0},
         0                                                               },
        {"not Exif",
         {'J', 'F', 'I', 'F', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
          18,  1,   3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0},
         0                                                               },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.orientation, ExifOrientationFromMarker(c.marker.data(), c.marker.size()));
    }
    // Every shorter length must give 0. Lengths 28 to 31 hold the whole entry and lose just part
    // of the closing directory link, and they are refused as well.
    std::vector<uint8_t> valid = ExifMarker({6});
    for (size_t n = 0; n < valid.size(); n++)
        EXPECT_EQ(0, ExifOrientationFromMarker(valid.data(), n)) << "cut at byte " << n;
}

// The offset of a JPEG's frame header (SOF0) marker.
size_t FrameHeaderAt(const std::vector<uint8_t>& jpeg) {
    // The search starts behind the two-byte start marker, so a return of 0 can mean "not found"
    // without being mistaken for a position.
    for (size_t i = 2; i + 1 < jpeg.size(); i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i;
    return 0;
}

// A damaged file is a refused file: the message, and the next file loads.
TEST(JpegRead, DamagedFilesAreRefusedAndTheNextOneLoads) {
    ScratchFolder folder;
    const std::vector<uint8_t> good = MakeJpeg(24, 16);
    const size_t frame = FrameHeaderAt(good);
    ASSERT_GT(frame, 0u);
    std::vector<uint8_t> huge = good;  // 65000 x 65000: far past the buffer cap
    // Behind the marker come two bytes of length and one of precision, then height at +5 and width
    // at +7, high byte first. 0xFD 0xE8 is 65000.
    huge[frame + 5] = huge[frame + 7] = 0xFD;
    huge[frame + 6] = huge[frame + 8] = 0xE8;
    std::vector<uint8_t> garbage = good;
    for (size_t i = 2; i < garbage.size(); i++) garbage[i] = uint8_t(i * 7);
    // infoError is the result of measuring; loading is expected to report kImageErrBadFile in all
    // the cases, even for the huge picture that measuring refuses for memory. The cut at frame + 4
    // keeps the frame marker and its length but loses the dimensions.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        unsigned infoError;
    } cases[] = {
        {"empty",                   {},                                             kImageErrBadFile },
        {"start marker only",       {good[0], good[1]},                             kImageErrBadFile },
        {"cut inside the headers",  {good.begin(), good.begin() + long(frame) + 4}, kImageErrBadFile },
        {"garbage after the start", garbage,                                        kImageErrBadFile },
        {"65000 x 65000",           huge,                                           kImageErrNoMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = folder.Write(L"bad.jpg", c.bytes);
        LoadedImage r = LoadImageFile(path);
        EXPECT_EQ(c.infoError, r.infoError);
        // LoadImageFile gave up after measuring, so loading is tried here on its own, with an area
        // of fixed size.
        std::vector<uint8_t> block(8192);
        ImageErrorRecord* error = LoadPageImage(InitSpriteArea(block.data(), 8192), path.c_str(), false);
        EXPECT_EQ(kImageErrBadFile, ErrorOf(error));
        JpegImage image;
        EXPECT_FALSE(LoadJpegImage(path.c_str(), &image));
        EXPECT_TRUE(image.pixels.empty());

        LoadedImage next = LoadImageFile(folder.Write(L"good.jpg", good));
        EXPECT_EQ(0u, next.loadError);
    }
    JpegImage image;
    EXPECT_FALSE(LoadJpegImage(folder.Path(L"missing.jpg").c_str(), &image));
}

// A file cut inside its image data loads: the rows that arrived are right and
// the rest are what libjpeg makes of the end marker supplied in their place.
TEST(JpegRead, FileCutInsideTheImageDataStillLoads) {
    ScratchFolder folder;
    std::vector<uint8_t> jpeg = MakeJpeg(64, 64);
    size_t scan = 0;  // the start-of-scan marker: image data follows it
    for (size_t i = 2; i + 1 < jpeg.size() && !scan; i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) scan = i;
    ASSERT_GT(scan, 0u);
    // Half of the bytes from the scan marker onwards remain. Rows are stored from the top down, so
    // the checks below look at row 5 and leave the lower part alone.
    jpeg.resize(scan + (jpeg.size() - scan) / 2);
    LoadedImage r = LoadImageFile(folder.Write(L"cut.jpg", jpeg));
    ASSERT_EQ(0u, r.infoError);
    ASSERT_EQ(0u, r.loadError);
    ASSERT_EQ(64, r.size.width);
    ASSERT_EQ(64, r.size.height);
    EXPECT_NEAR(0, r.Pixel(10, 5), 12);
    EXPECT_NEAR(80, r.Pixel(50, 5), 12);
}

}  // namespace
