// Parsing: tokens and objects, filters, cross-references (classic, streams,
// incremental updates, rebuilt), page trees, and damaged files.
#include "platform/pdf/document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>

#include "platform/pdf/filters.h"
#include "platform/pdf/lexer.h"
#include "platform/pdf/pdfbuilder.h"
#include "platform/pdf/render.h"

using namespace pdf;
using pdftest::PdfBuilder;

namespace {

Object Parse(const std::string& text) {
    Lexer lex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return lex.ParseObject();
}

// Catalog 1, page tree 2, then one page per box, in order.
std::string PagesPdf(const std::vector<std::string>& pageEntries, const std::string& treeEntries = "") {
    PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    int tree = b.Reserve();
    std::string kids;
    for (const std::string& entries : pageEntries)
        kids += std::to_string(b.Add("<< /Type /Page /Parent 2 0 R " + entries + " >>")) + " 0 R ";
    b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageEntries.size()) + " " +
                    treeEntries + " >>");
    return b.Build(1);
}

struct PageSize {
    double width, height;
};

std::vector<PageSize> PageSizes(const std::string& file) {
    Document doc;
    doc.LoadBytes(file);
    std::vector<PageSize> sizes;
    for (int i = 0; i < doc.PageCount(); i++) {
        const PageInfo& p = doc.Page(i);
        sizes.push_back({p.rotate % 180 ? p.box.Height() : p.box.Width(),
                         p.rotate % 180 ? p.box.Width() : p.box.Height()});
    }
    return sizes;
}

// Loads the bytes and draws every page small; a damaged file may throw.
void DrawAll(const std::string& bytes) {
    Document doc;
    try {
        doc.LoadBytes(bytes);
        for (int i = 0; i < doc.PageCount(); i++) RenderPage(doc, i, 36);
    } catch (const PdfException&) {
    }
}

// Copies of file with four bytes overwritten each, drawn.
void Overwrite(const std::string& file, int copies) {
    uint32_t seed = 12345;
    for (int round = 0; round < copies; round++) {
        std::string damaged = file;
        for (int k = 0; k < 4; k++) {
            seed = seed * 1103515245u + 12345u;
            damaged[(seed >> 8) % damaged.size()] = char(seed >> 24);
        }
        DrawAll(damaged);
    }
}

// Every cut of file and 2,000 copies with bytes overwritten, each drawn.
void Damage(const std::string& file) {
    for (size_t n = 0; n < file.size(); n++) DrawAll(file.substr(0, n));
    Overwrite(file, 2000);
}

}  // namespace

TEST(PdfLexer, ParsesEveryKindOfObject) {
    Object o = Parse(
        "<< /Name#20x (a\\(b\\)\\101\\\nc) /Hex <41 42 4> /Arr [1 -2.5 true null 12 0 R /N] "
        "/D << /Inner 7 >> >>");
    ASSERT_EQ(ObjectType::kDict, o.type);
    ASSERT_NE(nullptr, o.Find("Name x"));
    EXPECT_EQ("a(b)Ac", o.Find("Name x")->text);
    EXPECT_EQ(std::string("AB@"), o.Find("Hex")->text);
    const Object& arr = *o.Find("Arr");
    ASSERT_EQ(6u, arr.items.size());
    EXPECT_EQ(1, arr.items[0].integer);
    EXPECT_DOUBLE_EQ(-2.5, arr.items[1].real);
    EXPECT_TRUE(arr.items[2].boolean);
    EXPECT_TRUE(arr.items[3].IsNull());
    EXPECT_EQ(ObjectType::kRef, arr.items[4].type);
    EXPECT_EQ(12, arr.items[4].integer);
    EXPECT_TRUE(arr.items[5].IsName("N"));
    EXPECT_EQ(7, o.Find("D")->Find("Inner")->integer);
}

TEST(PdfLexer, RefusesMalformedAndDeepObjects) {
    const std::string tooDeep(200, '[');
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"unclosed array",      "[1 2 3"       },
        {"unclosed dictionary", "<< /A 1"      },
        {"key not a name",      "<< 1 2 >>"    },
        {"stray keyword",       "foo"          },
        {"too deep",            tooDeep.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Parse(c.text), PdfException);
    }
}

TEST(PdfLexer, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
    Object o = Parse("<< /A 1 /B 2 /A 3 >>");
    ASSERT_EQ(2u, o.entries.size());
    EXPECT_EQ("A", o.entries[0].first);
    EXPECT_EQ(3, o.entries[0].second.integer);
    EXPECT_EQ("B", o.entries[1].first);
}

// A parser that looks each key up among all the keys before it takes minutes
// over 200,000 keys; a linear one takes milliseconds.
TEST(PdfLexer, ADictionaryOfManyKeysParsesInLinearTime) {
    const int kKeys = 200000;
    std::string text = "<<";
    for (int i = 0; i < kKeys; i++) text += " /K" + std::to_string(i) + " " + std::to_string(i);
    text += " /K7 -7 >>";
    Object o = Parse(text);
    ASSERT_EQ(size_t(kKeys), o.entries.size());
    EXPECT_EQ(-7, o.Find("K7")->integer);
    EXPECT_EQ(kKeys - 1, o.Find(("K" + std::to_string(kKeys - 1)).c_str())->integer);
}

TEST(PdfFilters, DecodeWhatTheEncodersWrote) {
    std::string text = "staff lines and noteheads, staff lines and noteheads";
    EXPECT_EQ(text, FlateDecode(pdftest::Deflated(text), kMaxDecodedBytes));
    EXPECT_EQ("Man ", Ascii85Decode("9jqo^~>"));
    EXPECT_EQ("Ma", Ascii85Decode("9jn~>"));
    EXPECT_EQ(std::string("\x01\x02\xAB", 3), AsciiHexDecode("01 02a b>"));
    EXPECT_EQ("abcccccc", RunLengthDecode(std::string("\x02"
                                                      "abc"
                                                      "\xFC"
                                                      "c"
                                                      "\x80",
                                                      7),
                                          100));
}

TEST(PdfFilters, UndoesThePngUpPredictor) {
    // Two rows of three bytes, the second stored as its difference from the first.
    std::string encoded = std::string("\x02\x01\x02\x03\x02\x01\x01\x01", 8);
    Object parms = Parse("<< /Predictor 12 /Columns 3 >>");
    EXPECT_EQ(std::string("\x01\x02\x03\x02\x03\x04", 6), ApplyPredictor(encoded, parms));
}

// The widest parameters make a 64 MiB row: a few bytes of data must not
// allocate it. A stream shorter than one row gives what it holds; a short row
// after full ones is padded to the full width.
TEST(PdfFilters, APredictorRowIsSizedByTheDataNotTheParameters) {
    Object widest = Parse("<< /Predictor 12 /Colors 32 /BitsPerComponent 16 /Columns 1048576 >>");
    EXPECT_EQ("abc", ApplyPredictor(std::string("\x00"
                                                "abc",
                                                4),
                                    widest));
    EXPECT_EQ("", ApplyPredictor("", widest));
    Object threeColumns = Parse("<< /Predictor 12 /Columns 3 >>");
    EXPECT_EQ(std::string("\x01\x02\x03\x02\x02\x03", 6),
              ApplyPredictor(std::string("\x02\x01\x02\x03\x02\x01", 6), threeColumns));
}

TEST(PdfFilters, StopOutputBeyondTheCap) {
    std::string zeros(5000, '\0');
    EXPECT_THROW(FlateDecode(pdftest::Deflated(zeros), 1000), PdfException);
    EXPECT_THROW(RunLengthDecode(std::string("\x81\x00\x81\x00", 4), 200), PdfException);
    EXPECT_THROW(FlateDecode("not zlib at all", kMaxDecodedBytes), PdfException);
}

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(char(v));
    return out;
}

// Clear, the literals 0 to 255, end: the table fills past 511 entries, so the
// codes widen from 9 to 10 bits after nineBitCodes codes.
std::string LiteralsLzw(int nineBitCodes) {
    pdftest::BitWriter w;
    for (int code = -1; code <= 256; code++) {
        int width = code + 1 < nineBitCodes ? 9 : 10;
        w.Put(code < 0 ? 256 : code == 256 ? 257 : uint32_t(code), width);
    }
    return w.Bytes();
}

std::string AllBytes() {
    std::string out;
    for (int i = 0; i < 256; i++) out.push_back(char(i));
    return out;
}

}  // namespace

TEST(PdfFilters, LzwDecodesKnownStreams) {
    struct Case {
        const char* name;
        std::string data;
        int earlyChange;
        std::string expected;
    } cases[] = {
  // The format's own example: a code used the moment it is made (258).
        {"published example", Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}), 1, "-----A---B"},
        {"no end code",       Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x84}),       1, "-----A---B"},
 // Clear, A, clear, B, 258 (BB, not AB: the clear emptied the table), end.
        {"clear mid-stream",  Bytes({0x80, 0x10, 0x60, 0x04, 0x28, 0x14, 0x04}),             1, "ABBB"      },
        {"early change",      LiteralsLzw(255),                                              1, AllBytes()  },
        {"no early change",   LiteralsLzw(256),                                              0, AllBytes()  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, LzwDecode(c.data, c.earlyChange, kMaxDecodedBytes));
    }
    // Clear, A, then 300: a code beyond the table.
    EXPECT_THROW(LzwDecode(Bytes({0x80, 0x10, 0x65, 0x80}), 1, kMaxDecodedBytes), PdfException);
    EXPECT_THROW(LzwDecode(LiteralsLzw(255), 1, 100), PdfException);
}

// libtiff's LZW is the same code with early change: its output over a busy
// picture reaches 12-bit codes and full tables; with the TIFF predictor it
// also goes through DecodeParms.
TEST(PdfFilters, LzwReadsWhatLibtiffWrote) {
    const int w = 211, h = 97;
    std::vector<uint8_t> pixels(size_t(w) * h);
    uint32_t seed = 12345;
    for (size_t i = 0; i < pixels.size(); i++) {
        seed = seed * 1103515245 + 12345;
        pixels[i] = uint8_t(i % 7 == 0 ? seed >> 24 : (i / w) * 3 + (i % w) / 16);
    }
    std::string expected(pixels.begin(), pixels.end());
    for (int predictor : {1, 2}) {
        SCOPED_TRACE(predictor);
        std::string lzw = pdftest::TiffStrip(pixels, w, h, 8, COMPRESSION_LZW, predictor);
        ASSERT_FALSE(lzw.empty());
        PdfBuilder b;
        int stream = b.AddStream("/Filter /LZWDecode /DecodeParms << /Predictor " +
                                     std::to_string(predictor) + " /Columns " + std::to_string(w) + " >>",
                                 lzw);
        b.Add("<< /Type /Catalog >>");
        Document doc;
        doc.LoadBytes(b.Build(stream + 1));
        EXPECT_EQ(expected, doc.DecodeStream(*doc.Get(stream)));
    }
}

TEST(PdfDocument, ReadsPageCountSizesAndInheritedBoxes) {
    std::string file = PagesPdf({"/MediaBox [0 0 595 842]", "/MediaBox [0 0 2880 4320] /Rotate 90", "",
                                 "/MediaBox [0 0 600 800] /CropBox [10 20 310 420]"},
                                "/MediaBox [0 0 612 792]");
    std::vector<PageSize> sizes = PageSizes(file);
    ASSERT_EQ(4u, sizes.size());
    EXPECT_DOUBLE_EQ(595, sizes[0].width);
    EXPECT_DOUBLE_EQ(842, sizes[0].height);
    EXPECT_DOUBLE_EQ(4320, sizes[1].width);  // turned a quarter
    EXPECT_DOUBLE_EQ(2880, sizes[1].height);
    EXPECT_DOUBLE_EQ(612, sizes[2].width);  // from the tree
    EXPECT_DOUBLE_EQ(300, sizes[3].width);  // the crop box
    EXPECT_DOUBLE_EQ(400, sizes[3].height);
}

TEST(PdfDocument, IncrementalUpdateReplacesObjects) {
    std::string file = PagesPdf({"/MediaBox [0 0 100 200]"});
    size_t oldXref = file.rfind("startxref");
    std::string oldOffset = file.substr(oldXref + 10, file.find('\n', oldXref + 10) - oldXref - 10);
    size_t objAt = file.size();
    file += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>\nendobj\n";
    size_t xrefAt = file.size();
    char entry[32];
    snprintf(entry, sizeof entry, "%010zu 00000 n \n", objAt);
    file += "xref\n3 1\n" + std::string(entry) + "trailer\n<< /Size 4 /Root 1 0 R /Prev " + oldOffset +
            " >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    Document doc;
    doc.LoadBytes(file);
    ASSERT_EQ(1, doc.PageCount());
    EXPECT_DOUBLE_EQ(300, doc.Page(0).box.Width());
    EXPECT_FALSE(doc.WasRebuilt());
}

// A cross-reference stream (with a PNG predictor) and objects packed in an
// object stream, as PDF 1.5 writers make them.
TEST(PdfDocument, ReadsCrossReferenceAndObjectStreams) {
    const std::string parts[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 123 456] >>"};
    std::string objects, header;
    for (int i = 0; i < 3; i++) {
        header += std::to_string(i + 1) + " " + std::to_string(objects.size()) + " ";
        objects += parts[i] + " ";
    }
    std::string file = "%PDF-1.5\n";
    size_t objStmAt = file.size();
    std::string packed = pdftest::Deflated(header + objects);
    file += "4 0 obj\n<< /Type /ObjStm /N 3 /First " + std::to_string(header.size()) +
            " /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed +
            "\nendstream\nendobj\n";
    size_t xrefAt = file.size();
    // Rows of W [1 2 1]: type, field 2, field 3; PNG "up" row filters.
    std::vector<std::string> rows = {std::string("\x00\x00\x00\x00", 4), std::string("\x02\x00\x04\x00", 4),
                                     std::string("\x02\x00\x04\x01", 4), std::string("\x02\x00\x04\x02", 4),
                                     std::string("\x01\x00\x00\x00", 4), std::string("\x01\x00\x00\x00", 4)};
    rows[4][1] = char(objStmAt >> 8);
    rows[4][2] = char(objStmAt & 0xFF);
    rows[5][1] = char(xrefAt >> 8);
    rows[5][2] = char(xrefAt & 0xFF);
    std::string filtered, prior(4, '\0');
    for (const std::string& r : rows) {
        filtered += '\x02';
        for (int i = 0; i < 4; i++) filtered += char(r[size_t(i)] - prior[size_t(i)]);
        prior = r;
    }
    std::string xdata = pdftest::Deflated(filtered);
    file +=
        "5 0 obj\n<< /Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R /Filter /FlateDecode "
        "/DecodeParms << /Predictor 12 /Columns 4 >> /Length " +
        std::to_string(xdata.size()) + " >>\nstream\n" + xdata + "\nendstream\nendobj\nstartxref\n" +
        std::to_string(xrefAt) + "\n%%EOF\n";
    Document doc;
    doc.LoadBytes(file);
    EXPECT_FALSE(doc.WasRebuilt());
    ASSERT_EQ(1, doc.PageCount());
    EXPECT_DOUBLE_EQ(123, doc.Page(0).box.Width());
    EXPECT_DOUBLE_EQ(456, doc.Page(0).box.Height());
}

TEST(PdfDocument, RebuildsADamagedCrossReference) {
    std::string good = PagesPdf({"/MediaBox [0 0 100 200]", "/MediaBox [0 0 300 400]"});
    struct Case {
        const char* name;
        std::string file;
    };
    std::string shifted = good;
    shifted.insert(shifted.find("1 0 obj"), "% a comment that moves every object\n");
    std::string noXref = good.substr(0, good.find("xref")) + "%%EOF\n";
    std::string badStartxref = good;
    badStartxref.replace(badStartxref.rfind("startxref\n") + 10, 1, "9");
    std::string noTrailer = good.substr(0, good.find("xref"));
    const Case cases[] = {
        {"objects moved",                      shifted     },
        {"no table",                           noXref      },
        {"startxref wrong",                    badStartxref},
        {"no trailer, found by its catalogue", noTrailer   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        ASSERT_NO_THROW(doc.LoadBytes(c.file));
        ASSERT_EQ(2, doc.PageCount());
        EXPECT_DOUBLE_EQ(300, doc.Page(1).box.Width());
        EXPECT_TRUE(doc.WasRebuilt());
    }
}

TEST(PdfDocument, RefusesLoopsAndFilesWithoutPages) {
    PdfBuilder selfKid;
    selfKid.Add("<< /Type /Catalog /Pages 2 0 R >>");
    selfKid.Add("<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
    PdfBuilder lengthLoop;
    lengthLoop.Add("<< /Type /Catalog /Pages 2 0 R >>");
    lengthLoop.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    lengthLoop.Add("<< /Type /Page /Contents 4 0 R >>");
    lengthLoop.Add("<< /Length 4 0 R >>\nstream\nabc\nendstream");
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"page tree names itself", selfKid.Build(1)                         },
        {"no header",              "hello"                                  },
        {"no catalogue",           "%PDF-1.4\n1 0 obj\n<< /A 1 >>\nendobj\n"},
        {"empty",                  ""                                       },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        EXPECT_THROW(
            {
                doc.LoadBytes(c.file);
                doc.PageCount();
            },
            PdfException);
    }
    Document loop;
    loop.LoadBytes(lengthLoop.Build(1));
    ASSERT_EQ(1, loop.PageCount());
    EXPECT_NO_THROW(loop.Lookup(loop.Page(0).dict, "Contents"));
}

TEST(PdfDocument, PrevChainLoopEnds) {
    std::string file = PagesPdf({"/MediaBox [0 0 100 200]"});
    size_t xrefAt = file.find("xref\n0 ");
    size_t trailer = file.find("<< /Size");
    file.insert(trailer + 2, " /Prev " + std::to_string(xrefAt) + " ");
    Document doc;
    doc.LoadBytes(file);
    EXPECT_EQ(1, doc.PageCount());
}

// Every cut of a file, and every file with bytes overwritten, either renders
// or throws: nothing reads past the end, loops or crashes. The files: image
// pages, and a page of paths, strokes, dashes, clips and shadings (its
// content left uncompressed, so that damage reaches the operators).
TEST(PdfDocument, SurvivesTruncationAndCorruption) {
    std::string images = pdftest::ImagePdf(
        {pdftest::GreyPage(100, 50, 4, 2, std::vector<uint8_t>(8, 128)),
         pdftest::GreyPage(50, 100, 8, 8, std::vector<uint8_t>(64, 0), pdftest::Codec::kDct)});
    std::string vector = pdftest::VectorDrawingPdf(false);
    ASSERT_NE(std::string::npos, vector.find(" re W n"));
    std::string text = pdftest::TextPagePdf(false);
    for (const std::string& file : {images, vector, text}) {
        SCOPED_TRACE(file.size());
        Damage(file);
    }
}
// The pages of notation and typesetting programs, with their fonts embedded
// (CFF, Type 1 and TrueType), cut at every object's start and end and in
// the middle of every stream, and 100 copies with bytes overwritten (which
// mostly breaks a compressed font program, whose glyphs are then left out).
TEST(PdfDocument, SurvivesDamagedFilesWithFonts) {
    for (const char* name : {"melody-text.pdf", "groff-text.pdf", "cairo-text.pdf"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(MERROWDALE_PDF_FIXTURES "/") + name, std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(file.size(), 1000u);
        std::vector<size_t> cuts;
        for (size_t at = file.find(" obj"); at != std::string::npos; at = file.find(" obj", at + 1))
            cuts.push_back(at);
        for (size_t at = file.find("endobj"); at != std::string::npos; at = file.find("endobj", at + 1))
            cuts.push_back(at + 6);
        for (size_t at = file.find("stream"); at != std::string::npos; at = file.find("stream", at + 1)) {
            size_t end = file.find("endstream", at);
            if (end != std::string::npos && end > at) cuts.push_back((at + end) / 2);
            if (end == std::string::npos) break;
            at = end + 9;
        }
        ASSERT_GT(cuts.size(), 20u);
        for (size_t cut : cuts) DrawAll(file.substr(0, cut));
        Overwrite(file, 100);
    }
}
