// Text: the text operators placing glyphs (measured with a Type 3 font whose
// glyph is a box), every render mode, fonts the file leaves out drawn at the
// file's widths, a font program FreeType refuses, and the glyph limit.
// Pages are drawn at 72 dots per inch, so a point is a pixel and user y runs
// up from the page's foot.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pdf/font.h"
#include "platform/pdf/geometry.h"
#include "platform/pdf/drawnpage.h"
#include "platform/pdf/pdfbuilder.h"
#include "platform/pdf/render.h"

using namespace pdf;
using pdftest::Box;
using pdftest::ContentPagePdf;
using pdftest::Draw;
using pdftest::Grey;
using pdftest::InkBox;

namespace text_test {

// The stand-in faces as the build ships them.
class PdfText : public ::testing::Test {
protected:
    void SetUp() override { SetSubstituteFontFolder(MERROWDALE_PDF_FONTS); }
};

// A Type 3 font whose glyph, for the space and for A, is a box 500 wide
// and 700 high in a 1000-unit em, advancing 600: at 20 points a box of
// 10 x 14 points every 12 points.
const char* const kBoxFont =
    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.001 0 0 0.001 0 0] "
    "/CharProcs << /box 5 0 R >> /Encoding << /Type /Encoding /Differences [32 /box 65 /box] >> "
    "/FirstChar 32 /LastChar 65 /Widths [600 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
    "600] >>";
const std::string kBoxProc = "600 0 0 0 500 700 d1 0 0 500 700 re f";
const std::string kBoxGlyph =
    "<< /Length " + std::to_string(kBoxProc.size()) + " >>\nstream\n" + kBoxProc + "\nendstream";
const char* const kBoxResources = "/Font << /T3 4 0 R >>";

Raster DrawBoxes(const std::string& text) {
    return Draw("0 g BT /T3 20 Tf " + text + " ET", kBoxResources, {kBoxFont, kBoxGlyph});
}

// Each operator that places glyphs moves the boxes where the text state says.
TEST_F(PdfText, OperatorsPlaceGlyphs) {
    struct Case {
        const char* name;
        const char* text;
        Box ink;
    } cases[] = {
        {"Tj",                   "10 10 Td (AA) Tj",                   {10, 76, 31, 89}},
        {"TJ moves back",        "10 10 Td [(A) -500 (A)] TJ",         {10, 76, 41, 89}},
        {"char spacing",         "5 Tc 10 10 Td (AA) Tj",              {10, 76, 36, 89}},
        {"word spacing",         "10 Tw 10 10 Td ( A) Tj",             {10, 76, 41, 89}},
        {"horizontal scale",     "50 Tz 10 10 Td (AA) Tj",             {10, 76, 20, 89}},
        {"rise",                 "5 Ts 10 10 Td (A) Tj",               {10, 71, 19, 84}},
        {"Tm",                   "1 0 0 1 50 50 Tm (A) Tj",            {50, 36, 59, 49}},
        {"leading and quote",    "30 TL 10 50 Td (A) Tj (A) '",        {10, 36, 19, 79}},
        {"TD sets the leading",  "10 60 Td 0 -20 TD (A) Tj T* (A) Tj", {10, 46, 19, 79}},
        {"double quote",         "20 TL 10 40 Td 0 7 (AA) \"",         {10, 66, 38, 79}},
        {"scaled by the matrix", "2 0 0 1 5 10 Tm (A) Tj",             {5, 76, 24, 89} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ink, InkBox(DrawBoxes(c.text)));
    }
}

// A left-out Helvetica at 100 points: its stand-in's "I" is a bar. Modes 0
// to 2 fill, stroke (1 point wide) or both, 3 shows nothing; 4 to 7 add the
// glyph to the clip, which a grey fill of the whole page after the text
// object then shows.
TEST_F(PdfText, EachRenderModePaintsAndClips) {
    const std::string font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    Raster filled = Draw("BT /F1 100 Tf 20 10 Td (I) Tj ET", font);
    Box bar = InkBox(filled);
    ASSERT_GT(bar.x1 - bar.x0, 6) << bar;
    ASSERT_GT(bar.y1 - bar.y0, 60) << bar;
    const int cx = (bar.x0 + bar.x1) / 2, cy = (bar.y0 + bar.y1) / 2;
    enum Tone { kBlack, kGrey, kWhite };
    struct Case {
        int mode;
        Tone centre, edge;
    } cases[] = {
        {0, kBlack, kBlack},
        {1, kWhite, kBlack},
        {2, kBlack, kBlack},
        {3, kWhite, kWhite},
        {4, kGrey,  kGrey },
        {5, kGrey,  kGrey },
        {6, kGrey,  kGrey },
        {7, kGrey,  kGrey },
    };
    auto expect = [](Tone tone, int grey, const char* where) {
        if (tone == kBlack) {
            EXPECT_LT(grey, 100) << where;  // a 1-point stroke spreads over two pixels
        } else if (tone == kGrey) {
            EXPECT_NEAR(128, grey, 20) << where;
        } else {
            EXPECT_GT(grey, 240) << where;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Raster r = Draw("0 g 0 G 1 w BT /F1 100 Tf " + std::to_string(c.mode) + " Tr 20 10 Td (I) Tj ET " +
                            (c.mode >= 4 ? "0.5 g 0 0 100 100 re f" : ""),
                        font);
        expect(c.centre, Grey(r, cx, cy), "centre");
        int edge = 255;
        for (int x = bar.x0 - 1; x <= bar.x0 + 1; x++) edge = std::min(edge, Grey(r, x, cy));
        expect(c.edge, edge, "edge");
        expect(kWhite, Grey(r, bar.x1 + 10, cy), "outside");
    }
}

// A font the file leaves out is drawn with a stand-in face, each glyph
// widened or narrowed to the file's width for its code; without widths, at
// the face's own. Symbol and ZapfDingbats take their codes through the
// symbol faces' own encodings.
TEST_F(PdfText, LeftOutFontsDrawAtTheirWidths) {
    struct Case {
        const char* name;
        const char* font;
        const char* text;
        int inkFrom, inkTo;  // the rightmost inked column lies within
    } cases[] = {
        {"Helvetica at its widths",  "/BaseFont /Helvetica /FirstChar 65 /LastChar 65 /Widths [1000]", "(A)",
         55,                                                                                                       61 },
        {"Helvetica without widths", "/BaseFont /Helvetica",                                           "(A)",  39, 45 },
        {"two at the file's widths", "/BaseFont /Helvetica /FirstChar 65 /LastChar 65 /Widths [1000]", "(AA)",
         105,                                                                                                      111},
        {"Times bold",               "/BaseFont /Times-Bold /FirstChar 65 /LastChar 65 /Widths [722]", "(A)",  38, 50 },
        {"Symbol alpha",             "/BaseFont /Symbol",                                              "(a)",  20, 55 },
        {"ZapfDingbats circle",      "/BaseFont /ZapfDingbats",                                        "(l)",  20, 55 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Draw(std::string("BT /F1 50 Tf 10 40 Td ") + c.text + " Tj ET",
                        std::string("/Font << /F1 << /Type /Font /Subtype /Type1 ") + c.font + " >> >>", {},
                        120, 100);
        Box ink = InkBox(r);
        EXPECT_NEAR(10, ink.x0, 3) << ink;
        EXPECT_GE(ink.x1, c.inkFrom) << ink;
        EXPECT_LE(ink.x1, c.inkTo) << ink;
    }
}

// A composite font with an embedded TrueType program: two-byte codes read
// through Identity-H as CIDs, CIDs to glyphs directly or through a
// CIDToGIDMap stream, advances from /W. Glyph 36 of Liberation Sans is "A";
// at 50 points with a width of 1000 the second A starts 50 points on.
TEST_F(PdfText, CompositeFontsReadCodesWidthsAndGlyphMaps) {
    std::ifstream in(MERROWDALE_PDF_FONTS "/LiberationSans-Regular.ttf", std::ios::binary);
    std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(program.size(), 10000u);
    const std::string cidToGid("\0\0\0\x24", 4);  // CID 0 to glyph 0, CID 1 to glyph 36
    struct Case {
        const char* name;
        const char* map;
        const char* text;
        const char* widths;
        int inkFrom, inkTo;
    } cases[] = {
        {"identity",                "/Identity", "<00240024>", "[36 [1000]]", 90, 95},
        {"identity, default width", "/Identity", "<00240024>", "[]",          70, 75},
        {"a map stream",            "9 0 R",     "<00010001>", "[1 1 1000]",  90, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r =
            Draw("BT /F1 50 Tf 10 40 Td " + std::string(c.text) + " Tj ET", "/Font << /F1 4 0 R >>",
                 {"<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
                  "/DescendantFonts [5 0 R] >>",
                  std::string("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /DW 600 "
                              "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                              "/FontDescriptor 6 0 R /CIDToGIDMap ") +
                      c.map + " /W " + c.widths + " >>",
                  "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 7 0 R >>",
                  "<< /Length " + std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream",
                  "<< >>", "<< /Length 4 >>\nstream\n" + cidToGid + "\nendstream"},
                 120, 100);
        Box ink = InkBox(r);
        EXPECT_NEAR(10, ink.x0, 2) << ink;
        EXPECT_GE(ink.x1, c.inkFrom) << ink;
        EXPECT_LE(ink.x1, c.inkTo) << ink;
    }
}

// A font program FreeType refuses leaves its glyphs out; its advances still
// move the text, and the other fonts of the page still draw.
TEST_F(PdfText, RefusedFontProgramDrawsNothingButThePageRenders) {
    const std::string resources = "/Font << /T3 4 0 R /Bad 6 0 R >>";
    Raster r =
        Draw("0 g BT /Bad 20 Tf 10 10 Td (AAAA) Tj /T3 20 Tf (A) Tj ET", resources,
             {kBoxFont, kBoxGlyph,
              "<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FirstChar 65 /LastChar 65 /Widths [500] "
              "/FontDescriptor 7 0 R >>",
              "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontFile2 8 0 R >>",
              "<< /Length 16 >>\nstream\nnot a font at al\nendstream"});
    // Four advances of 10 points, then the box.
    EXPECT_EQ((Box{50, 76, 59, 89}), InkBox(r));
}

// Every glyph counts against the page's glyph limit, shown or not.
TEST_F(PdfText, GlyphsBeyondTheLimitRefuseThePage) {
    std::string many(kMaxPageGlyphs + 1, 'A');
    try {
        DrawBoxes("3 Tr (" + many + ") Tj");
        ADD_FAILURE() << "rendered";
    } catch (const PdfException& e) {
        EXPECT_EQ(PageTooComplexMessage(kMaxPageGlyphs, "glyphs"), e.what());
    }
    EXPECT_NO_THROW(DrawBoxes("3 Tr (" + many.substr(1) + ") Tj"));
}

}  // namespace text_test
