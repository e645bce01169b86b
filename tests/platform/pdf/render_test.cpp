// Rendering: image pages with their transforms, the codecs, flat fills, pages
// the renderer must refuse, and the grey TIFF it writes.
#include "platform/pdf/render.h"

#include <tiffio.h>

#include <gtest/gtest.h>

#include <filesystem>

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

TEST(PdfRender, RefusesVectorContentAndBadImages) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<XObject> xobjects;
        bool vector;  // refused as vector content, not as damage
    } cases[] = {
        {"stroked line",   "0 0 m 72 36 l S",              {},                                                                          true},
        {"filled curve",   "0 0 m 10 0 20 20 30 0 c f",    {},                                                                          true},
        {"visible text",   "BT /F1 12 Tf (Allegro) Tj ET", {},                                                                          true},
        {"shading",        "/Sh0 sh",                      {},                                                                          true},
        {"huge image",
         "/Im0 Do",                                        {{"/Subtype /Image /Width 100000 /Height 100000 /BitsPerComponent 8", "x"}},
         false                                                                                                                              },
        {"bad jpeg",
         "/Im0 Do",                                        {{"/Subtype /Image /Width 8 /Height 8 /Filter /DCTDecode", "not a jpeg"}},
         false                                                                                                                              },
        {"unknown filter",
         "/Im0 Do",                                        {{"/Subtype /Image /Width 8 /Height 8 /Filter /LZWDecode", "x"}},
         false                                                                                                                              },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Render(ContentPdf(c.content, c.xobjects), 72);
            ADD_FAILURE() << "rendered";
        } catch (const PdfException& e) {
            EXPECT_EQ(c.vector, std::string(e.what()) == kVectorContentMessage) << e.what();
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
