// Rendering: image pages with their transforms, the codecs, flat fills, pages
// the renderer must refuse, and the grey TIFF it writes.
#include "platform/pdf/render.h"

#include <tiffio.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/pdf/imagedecode.h"
#include "platform/pdf/pdfbuilder.h"

using namespace pdf;
using namespace pdftest;

namespace {

struct XObject {
    std::string dict;
    std::string data;
};

// One page of w x h points whose content is given; images are /Im0, /Im1...
std::string ContentPdf(const std::string& content, const std::vector<XObject>& xobjects = {},
                       const std::string& pageExtra = "", double w = 72, double h = 36) {
    PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    int tree = b.Reserve();
    std::string names;
    for (size_t i = 0; i < xobjects.size(); i++)
        names += "/Im" + std::to_string(i) + " " +
                 std::to_string(b.AddStream(xobjects[i].dict, xobjects[i].data)) + " 0 R ";
    int stream = b.AddStream("", content);
    int page = b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                     std::to_string(h) + "] /Resources << /XObject << " + names + " >> >> /Contents " +
                     std::to_string(stream) + " 0 R " + pageExtra + " >>");
    b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    return b.Build(1);
}

Raster Render(const std::string& file, double dpi, int page = 0) {
    Document doc;
    doc.LoadBytes(file);
    return RenderPage(doc, page, dpi);
}

int At(const Raster& r, int x, int y) { return r.pixels[size_t(y) * size_t(r.width) + size_t(x)]; }

struct Probe {
    int x, y, grey;
};

void ExpectProbes(const Raster& r, const std::vector<Probe>& probes, int tolerance = 0) {
    for (const Probe& p : probes)
        EXPECT_NEAR(p.grey, At(r, p.x, p.y), tolerance) << "at " << p.x << "," << p.y;
}

const std::string kGreyImage8x4 =
    "/Type /XObject /Subtype /Image /Width 8 /Height 4 /ColorSpace /DeviceGray "
    "/BitsPerComponent 8";

std::wstring TempPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

}  // namespace

// The quadrant picture (black top-left quarter) on a 72 x 36 point page at
// 144 dots per inch: 144 x 72 pixels, black exactly in the top-left quarter.
TEST(PdfRender, ImagePagesInEveryCodec) {
    struct Case {
        const char* name;
        Codec codec;
        int tolerance;
    } cases[] = {
        {"raw",   Codec::kRaw,   0 },
        {"flate", Codec::kFlate, 0 },
        {"dct",   Codec::kDct,   24}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Render(ImagePdf({GreyPage(72, 36, 16, 8, QuadrantPicture(16, 8), c.codec)}), 144);
        ASSERT_EQ(144, r.width);
        ASSERT_EQ(72, r.height);
        ExpectProbes(r,
                     {
                         {10,  10, 0  },
                         {60,  30, 0  },
                         {80,  10, 255},
                         {10,  40, 255},
                         {140, 70, 255}
        },
                     c.tolerance);
    }
}

TEST(PdfRender, TwoPagesOfDifferentSizes) {
    std::string file = ImagePdf({GreyPage(72, 36, 2, 2, std::vector<uint8_t>(4, 0)),
                                 GreyPage(144, 288, 2, 2, std::vector<uint8_t>(4, 255))});
    Raster first = Render(file, 100, 0);
    Raster second = Render(file, 100, 1);
    EXPECT_EQ(100, first.width);
    EXPECT_EQ(50, first.height);
    EXPECT_EQ(200, second.width);
    EXPECT_EQ(400, second.height);
    EXPECT_EQ(0, At(first, 50, 25));
    EXPECT_EQ(255, At(second, 100, 200));
}

// Placements: where the picture lands and which way up.
TEST(PdfRender, ImagesFollowTheirTransforms) {
    struct Case {
        const char* name;
        std::string cm;
        std::string pageExtra;
        std::vector<Probe> probes;  // at 72 dpi on the 72 x 36 page
    } cases[] = {
        {"right half",   "36 0 0 36 36 0",    "",           {{40, 5, 0}, {60, 5, 255}, {40, 25, 255}, {10, 5, 255}}},
        {"upside down",  "-72 0 0 -36 72 36", "",           {{60, 30, 0}, {10, 5, 255}}                            },
        {"quarter turn", "0 -36 72 0 0 36",   "",           {{50, 10, 0}, {10, 10, 255}, {50, 30, 255}}            },
 // The page turned clockwise: 36 x 72 pixels, the top-left corner now top right.
        {"page rotated", "72 0 0 36 0 0",     "/Rotate 90", {{30, 5, 0}, {5, 5, 255}, {30, 60, 255}}               },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Render(
            ContentPdf("q " + c.cm + " cm /Im0 Do Q",
                       {
                           {kGreyImage8x4,
                            std::string(reinterpret_cast<const char*>(QuadrantPicture(8, 4).data()), 32)}
        },
                       c.pageExtra),
            72);
        ExpectProbes(r, c.probes);
    }
}

TEST(PdfRender, FlatFillsMasksInlineImagesAndForms) {
    // A stencil mask painted in mid grey over a black rectangle on the left.
    std::string mask = "/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true";
    std::string formDict =
        "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [36 0 0 36 36 0] "
        "/Resources << /XObject << /Im0 3 0 R >> >>";  // 3: the image, first after the tree
    struct Case {
        const char* name;
        std::string content;
        std::vector<XObject> xobjects;
        std::vector<Probe> probes;
    } cases[] = {
        {"rectangles",
         "0 g 0 0 36 36 re f 0.5 g 36 0 36 18 re f",                                   {},
         {{10, 10, 0}, {50, 30, 128}, {50, 5, 255}}                                                                                                                },
        {"stencil mask",
         "0.5 g q 72 0 0 36 0 0 cm /Im0 Do Q",                                         {{mask, std::string("\x0F", 1)}},
         {{5, 10, 128}, {60, 10, 255}}                                                                                                                             },
        {"inline image",
         "q 72 0 0 36 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID " + std::string("\x00\xFF", 2) + " EI Q",
         {},
         {{10, 10, 0}, {60, 10, 255}}},
        {"invisible text",              "BT 3 Tr /F1 12 Tf (hidden words) Tj ET 0 g 0 0 10 10 re f",                                                           {},                   {{5, 30, 0}}},
        {"form",
         "/Im1 Do",                                                                     {{kGreyImage8x4, std::string(32, '\0')}, {formDict, "/Im0 Do"}},
         {{50, 10, 0}, {10, 10, 255}}            },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Render(ContentPdf(c.content, c.xobjects), 72);
        ExpectProbes(r, c.probes, 1);
    }
}

// Scaling up, moving by opposite amounts and scaling down leaves a transform
// whose translation is NaN: the fill it places must paint nothing (and never
// reach an integer conversion) while the rest of the page still draws.
TEST(PdfRender, AnOverflowedTransformPaintsNothing) {
    std::string up, down;
    for (int i = 0; i < 30; i++) {
        up += "10000000000 0 0 10000000000 0 0 cm ";
        down += "0.0000000001 0 0 0.0000000001 0 0 cm ";
    }
    std::string content = "q " + up + "1 0 0 1 10000000000 0 cm 1 0 0 1 -10000000000 0 cm " + down +
                          "0 g 0 0 36 36 re f Q 0.5 g 36 0 36 36 re f";
    Raster r = Render(ContentPdf(content), 72);
    ExpectProbes(r,
                 {
                     {10, 10, 255},
                     {50, 10, 128}
    },
                 1);
}

TEST(PdfRender, RefusesBadImages) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<XObject> xobjects;
    } cases[] = {
        {
         "huge image",                                                        "/Im0 Do",
         {{"/Subtype /Image /Width 100000 /Height 100000 /BitsPerComponent 8", "x"}},
         },
        {
         "bad jpeg",                                                                   "/Im0 Do",
         {{"/Subtype /Image /Width 8 /Height 8 /Filter /DCTDecode", "not a jpeg"}},
         },
        {
         "unknown filter","/Im0 Do",
         {{"/Subtype /Image /Width 8 /Height 8 /Filter /BogusDecode", "x"}},
         },
        {"jpx image",                                                                             "/Im0 Do",                                                               {{"/Subtype /Image /Width 8 /Height 8 /Filter /JPXDecode", "x"}}},
        {
         "damaged jbig2", "/Im0 Do",
         {{"/Subtype /Image /Width 8 /Height 8 /Filter /JBIG2Decode", "not jbig2"}},
         },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Render(ContentPdf(c.content, c.xobjects), 72);
            ADD_FAILURE() << "rendered";
        } catch (const PdfException&) {
        }
    }
}

// Image data cut short: the rows that came keep their pixels, the rest is white.
TEST(PdfRender, ShortImageDataLeavesTheRestWhite) {
    Raster r = Render(ContentPdf("q 72 0 0 36 0 0 cm /Im0 Do Q",
                                 {
                                     {kGreyImage8x4, std::string(16, '\0')}
    }),
                      72);
    ExpectProbes(r, {
                        {10, 5,  0  },
                        {10, 30, 255}
    });
}

// CCITT group 4 data as a fax TIFF holds it, written by libtiff's encoder.
TEST(PdfRender, DecodesCcittFax) {
    const int w = 64, h = 16;
    std::wstring path = TempPath(L"pdf_ccitt_test.tif");
    TIFF* tif = TIFFOpenW(path.c_str(), "w");
    ASSERT_NE(nullptr, tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    for (int y = 0; y < h; y++) {
        uint8_t row[w / 8] = {};
        if (y < h / 2) row[0] = row[1] = 0xFF;  // black: the left 16 columns of the top half
        TIFFWriteScanline(tif, row, uint32_t(y), 0);
    }
    TIFFClose(tif);
    tif = TIFFOpenW(path.c_str(), "r");
    ASSERT_NE(nullptr, tif);
    std::string raw(size_t(TIFFRawStripSize(tif, 0)), '\0');
    TIFFReadRawStrip(tif, 0, raw.data(), tsize_t(raw.size()));
    TIFFClose(tif);
    std::filesystem::remove(path);
    std::string dict =
        "/Subtype /Image /Width 64 /Height 16 /BitsPerComponent 1 /ColorSpace /DeviceGray "
        "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 64 /Rows 16 >>";
    Raster r = Render(ContentPdf("q 72 0 0 36 0 0 cm /Im0 Do Q",
                                 {
                                     {dict, raw}
    }),
                      72);
    ExpectProbes(r, {
                        {5,  5,  0  },
                        {15, 30, 255},
                        {40, 5,  255}
    });
}

namespace {

// A JBIG2 segment: number, type, the segments it refers to, page 1 (0 for a
// globals segment), and its data.
std::string Jbig2Segment(uint32_t number, int type, std::vector<uint8_t> refersTo, int page,
                         const std::string& data) {
    std::string out = Be32(number);
    out.push_back(char(type));
    out.push_back(char(refersTo.size() << 5));
    for (uint8_t r : refersTo) out.push_back(char(r));
    out.push_back(char(page));
    return out + Be32(uint32_t(data.size())) + data;
}

// Width, height, position 0,0, combined by OR: the start of every region.
std::string Jbig2RegionInfo(uint32_t w, uint32_t h) { return Be32(w) + Be32(h) + Be32(0) + Be32(0) + '\0'; }

std::string Jbig2PageInfo(uint32_t number, uint32_t w, uint32_t h) {
    return Jbig2Segment(number, 48, {}, 1, Be32(w) + Be32(h) + Be32(0) + Be32(0) + std::string(3, '\0'));
}

// MMR (group 4) data of a 1-bit picture, 1 = black, from libtiff's encoder.
std::string Mmr(int w, int h, const std::function<bool(int, int)>& black) {
    std::vector<uint8_t> rows(size_t((w + 7) / 8) * size_t(h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (black(x, y)) rows[size_t(y * ((w + 7) / 8) + x / 8)] |= uint8_t(0x80 >> (x % 8));
    return TiffStrip(rows, w, h, 1, COMPRESSION_CCITTFAX4);
}

}  // namespace

// Hand-made embedded JBIG2 streams: an immediate generic region (MMR), and a
// halftone region whose patterns come from a dictionary in /JBIG2Globals.
TEST(PdfRender, DecodesJbig2Images) {
    const int w = 64, h = 16;
    std::string region = Jbig2Segment(1, 38, {}, 1,
                                      Jbig2RegionInfo(w, h) + '\x01' +
                                          Mmr(w, h, [](int x, int y) { return x < 16 && y < 8; })) +
                         Jbig2Segment(2, 49, {}, 1, "");
    std::string generic = Jbig2PageInfo(0, w, h) + region;
    // Patterns 8 x 8: 0 white, 1 black. The grid is 8 x 2 cells of 8 pixels,
    // gray values (one bit plane) in a checkerboard. On the page a cell is 9
    // by 18 pixels.
    std::string globals = Jbig2Segment(
        0, 16, {}, 0,
        std::string("\x01\x08\x08", 3) + Be32(1) + Mmr(16, 8, [](int x, int) { return x >= 8; }));
    std::string halftone = Jbig2PageInfo(1, w, h) +
                           Jbig2Segment(2, 22, {0}, 1,
                                        Jbig2RegionInfo(w, h) + '\x01' + Be32(8) + Be32(2) + Be32(0) +
                                            Be32(0) + std::string("\x08\x00\x00\x00", 4) +
                                            Mmr(8, 2, [](int x, int y) { return (x + y) % 2 == 0; })) +
                           Jbig2Segment(3, 49, {}, 1, "");
    const std::string image =
        "/Subtype /Image /Width 64 /Height 16 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter "
        "/JBIG2Decode";
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        std::vector<Probe> probes;
    } cases[] = {
        {"generic region",        image,                    generic, {{5, 5, 0}, {15, 30, 255}, {40, 5, 255}, {20, 5, 255}}                         },
 // The globals stream travels as a second object (4 0 R) beside the image.
        {"halftone from globals",
         image + " /DecodeParms << /JBIG2Globals 4 0 R >>",
         halftone,                                                   {{4, 9, 0}, {13, 9, 255}, {4, 27, 255}, {13, 27, 0}, {67, 9, 255}, {67, 27, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Render(ContentPdf("q 72 0 0 36 0 0 cm /Im0 Do Q",
                                     {
                                         {c.dict, c.data },
                                         {"",     globals}
        }),
                          72);
        ExpectProbes(r, c.probes);
    }
    // Without its globals the halftone has no patterns: an error, not a blank
    // image. A page header asking for 100000 x 100000 pixels (1.25 GB) is
    // refused before the decoder allocates it.
    std::string huge = Jbig2PageInfo(0, 100000, 100000) + region;
    for (const std::string& data : {halftone, huge}) {
        SCOPED_TRACE(data.size());
        EXPECT_THROW(Render(ContentPdf("q 72 0 0 36 0 0 cm /Im0 Do Q",
                                       {
                                           {image, data}
        }),
                            72),
                     PdfException);
    }
}

// A black 4 x 1 image over a page filled with grey 128, made partly
// transparent by a soft mask (of its size or smaller), colour key ranges, or
// an image mask.
TEST(PdfRender, ImagesShowThroughTheirMasks) {
    const std::string image =
        "/Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
    struct Case {
        const char* name;
        std::string extra;    // of the image's dictionary
        std::string samples;  // of the image
        XObject mask;         // object 4
        int expected[4];      // at the centre of each image column
    };
    const std::string black(4, '\0');
    // clang-format off
    const Case cases[] = {
        {"soft mask",         " /SMask 4 0 R",    black, {image, std::string("\x00\xFF\x80\xFF", 4)}, {128, 0, 64, 0}},
        {"smaller soft mask", " /SMask 4 0 R",    black,
         {"/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string("\x00\xFF", 2)},
         {128, 128, 0, 0}},
        {"colour key",        " /Mask [190 255]", std::string("\x00\xC8\xFA\x64", 4), {"", ""}, {0, 128, 128, 100}},
        {"image mask",        " /Mask 4 0 R",     black,
         {"/Subtype /Image /Width 4 /Height 1 /ImageMask true", std::string("\x50", 1)}, {0, 128, 0, 128}},
        {"unreadable mask",   " /SMask 4 0 R",    black, {image + " /Filter /BogusDecode", "x"}, {0, 0, 0, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Render(ContentPdf("0.5 g 0 0 72 36 re f q 72 0 0 36 0 0 cm /Im0 Do Q",
                                     {
                                         {image + c.extra, c.samples},
                                         c.mask
        }),
                          72);
        for (int col = 0; col < 4; col++) EXPECT_NEAR(c.expected[col], At(r, 9 + 18 * col, 18), 1) << col;
    }
}

TEST(PdfRender, WritesAGreyTiffAtItsResolution) {
    Raster r = Render(ImagePdf({GreyPage(72, 36, 16, 8, QuadrantPicture(16, 8))}), 300);
    std::wstring path = TempPath(L"pdf_render_test.tif");
    WriteGreyTiff(r, path.c_str());
    TIFF* tif = TIFFOpenW(path.c_str(), "r");
    ASSERT_NE(nullptr, tif);
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, photometric = 9;
    float xres = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    EXPECT_EQ(300u, w);
    EXPECT_EQ(150u, h);
    EXPECT_EQ(8, bits);
    EXPECT_EQ(PHOTOMETRIC_MINISBLACK, photometric);
    EXPECT_FLOAT_EQ(300, xres);
    ASSERT_EQ(255, At(r, 200, 10));
    std::vector<uint8_t> row(w);
    for (uint32_t y = 0; y <= 10; y++) TIFFReadScanline(tif, row.data(), y, 0);
    EXPECT_EQ(0, row[10]);
    EXPECT_EQ(255, row[200]);
    TIFFClose(tif);
    std::filesystem::remove(path);
}
