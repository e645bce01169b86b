// Vector drawing: fills by both rules, strokes with their caps, joins, miter
// limit, dashes and thinnest width, clipping, colours in every space, and
// the work limits of one page. Pages are drawn at 72 dots per inch, so a
// point is a pixel and user y runs up from the page's foot.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

namespace paths_test {

struct Probe {
    int x, y, grey;
};

void ExpectGreys(const Raster& r, const std::vector<Probe>& probes, int tolerance) {
    for (const Probe& p : probes)
        EXPECT_NEAR(p.grey, Grey(r, p.x, p.y), tolerance) << "at " << p.x << "," << p.y;
}

// A 10-point line from x 30 to 70 at user y 50 (device row 50): butt caps
// end at its points, round and square ones half the width beyond. A cap
// number out of range (one a fuzzer found beyond an int) is clamped.
TEST(PdfPaths, EachCapGivesItsExtent) {
    struct Case {
        const char* name;
        const char* cap;
        Box ink;
        bool square;
    } cases[] = {
        {"butt",         "0",          {30, 45, 69, 54}, false},
        {"round",        "1",          {25, 45, 74, 54}, false},
        {"square",       "2",          {25, 45, 74, 54}, true },
        {"out of range", "8048780000", {25, 45, 74, 54}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Draw(std::string("10 w ") + c.cap + " J 30 50 m 70 50 l S");
        EXPECT_EQ(c.ink, InkBox(r));
        // Only the square cap fills the corners beyond the line's ends.
        EXPECT_EQ(c.square, Grey(r, 25, 45) < 128);
    }
}

// A 20-point line turning a right angle at (60, 50), from the left and then
// down: the outer corner is square with a miter, cut by a bevel, rounded by a
// round join; a miter limit below the right angle's 1.414 makes it a bevel.
TEST(PdfPaths, EachJoinShapesTheOuterCorner) {
    struct Case {
        const char* name;
        std::string style;
        bool nearCorner;  // ink 6 points out from the corner on the diagonal
        bool atCorner;    // ink 8.5 points out, inside the miter's square
    } cases[] = {
        {"miter",         "0 j",       true,  true },
        {"round",         "1 j",       true,  false},
        {"bevel",         "2 j",       false, false},
        {"miter limited", "0 j 1.4 M", false, false},
        {"miter kept",    "0 j 1.5 M", true,  true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Draw("20 w " + c.style + " 20 50 m 60 50 l 60 10 l S");
        // User (66, 56) is device pixel (66, 44); the corner of the miter is user (70, 60).
        EXPECT_EQ(c.nearCorner, Grey(r, 65, 43) < 128) << Grey(r, 65, 43);
        EXPECT_EQ(c.atCorner, Grey(r, 68, 41) < 128) << Grey(r, 68, 41);
        // The inner side and the line's ends do not change.
        EXPECT_EQ(0, Grey(r, 40, 45));
        EXPECT_EQ(0, Grey(r, 55, 80));
        EXPECT_EQ(255, Grey(r, 40, 35));
    }
}

// A 4-point line along row 50 from x 0 to 100, dashed 6 on, 3 off: the
// phase moves the pattern's start, an odd array repeats with on and off
// swapped, and a dash pattern carries on round the corners of a path.
TEST(PdfPaths, DashesFollowTheirPatternFromThePhase) {
    struct Case {
        const char* name;
        std::string dash;
        std::vector<double> pattern;  // on, off, ...
        double phase;
    } cases[] = {
        {"6 on 3 off",          "[6 3] 0 d",   {6, 3},             0},
        {"with a phase of 2",   "[6 3] 2 d",   {6, 3},             2},
        {"phase past a period", "[6 3] 11 d",  {6, 3},             2},
        {"odd array",           "[5] 1 d",     {5, 5},             1},
        {"three lengths",       "[4 2 1] 0 d", {4, 2, 1, 4, 2, 1}, 0},
        {"empty: solid",        "[] 0 d",      {100, 0},           0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Draw("4 w " + c.dash + " 0 50 m 100 50 l S");
        double period = 0;
        for (double v : c.pattern) period += v;
        std::string expected, got;
        for (int x = 0; x < 100; x++) {
            // Where the pixel's centre falls in the pattern.
            double at = std::fmod(x + 0.5 + c.phase, period);
            size_t k = 0;
            while (at >= c.pattern[k]) at -= c.pattern[k++];
            expected += k % 2 == 0 ? '#' : '.';
            got += Grey(r, x, 50) < 128 ? '#' : '.';
        }
        EXPECT_EQ(expected, got);
    }
}

// Width 0 and widths thinner than a pixel draw the thinnest line: one pixel,
// fully dark, whatever the transform; a wider line keeps its width.
TEST(PdfPaths, TheThinnestLineIsOnePixel) {
    struct Case {
        const char* name;
        std::string content;
        int rows;  // dark rows in column 50 around row 50
    } cases[] = {
        {"width 0",                 "0 w 10 49.5 m 90 49.5 l S",                   1},
        {"width 0 under a scale",   "10 0 0 10 0 0 cm 0 w 1 4.95 m 9 4.95 l S",    1},
        {"width 0 under a squeeze", "1 0 0 0.01 0 0 cm 0 w 10 4950 m 90 4950 l S", 1},
        {"width 0.1",               "0.1 w 10 49.5 m 90 49.5 l S",                 1},
        {"width 3",                 "3 w 10 49.5 m 90 49.5 l S",                   3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Draw(c.content);
        int dark = 0;
        for (int y = 40; y < 60; y++) dark += Grey(r, 50, y) < 128;
        EXPECT_EQ(c.rows, dark);
        EXPECT_EQ(0, Grey(r, 50, 50));
    }
}

// A five-pointed star drawn in one stroke: the even-odd rule leaves its
// pentagon open, the nonzero rule fills it; the points are filled by both.
TEST(PdfPaths, AnEvenOddStarKeepsItsHole) {
    const std::string star = "50 95 m 76 14 l 8 64 l 92 64 l 24 14 l h ";
    struct Case {
        const char* name;
        std::string op;
        int centre;
    } cases[] = {
        {"nonzero",                  "f",  0  },
        {"even-odd",                 "f*", 255},
        {"even-odd fill and stroke", "B*", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raster r = Draw(star + c.op);
        EXPECT_EQ(c.centre, Grey(r, 50, 52));
        ExpectGreys(r,
                    {
                        {50, 12, 0  },
                        {14, 38, 0  },
                        {85, 38, 0  },
                        {5,  5,  255},
                        {50, 95, 255}
        },
                    0);
    }
}

// Nothing is painted outside a clip: a rectangle, a triangle (a mask), an
// even-odd ring, two clips narrowing each other, and an image; Q restores the
// whole page.
TEST(PdfPaths, NothingIsPaintedOutsideTheClip) {
    const std::string image =
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Decode [1 0] /Length 1 >>\nstream\n\xFF\nendstream";
    struct Case {
        const char* name;
        std::string clip;
        std::vector<Probe> inside, outside;
    } cases[] = {
        {"rectangle",
         "20 20 60 60 re W n",                            {{21, 21, 0}, {78, 78, 0}},
         {{19, 50, 255}, {80, 50, 255}, {50, 19, 255}}             },
        {"triangle",
         "10 10 m 90 10 l 50 90 l h W n",                 {{50, 80, 0}, {15, 88, 0}},
         {{15, 50, 255}, {85, 50, 255}, {50, 5, 255}, {5, 95, 255}}},
        {"even-odd ring",
         "10 10 80 80 re 30 30 40 40 re W* n",            {{15, 50, 0}, {50, 85, 0}},
         {{50, 50, 255}, {35, 35, 255}, {5, 5, 255}}               },
        {"narrowed twice",
         "0 0 50 100 re W n 0 0 m 100 0 l 0 100 l h W n", {{10, 80, 0}, {40, 60, 0}},
         {{60, 80, 255}, {45, 10, 255}}                            },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& paint :
             {std::string("0 0 100 100 re f"), std::string("100 0 0 100 0 0 cm /Im0 Do")}) {
            SCOPED_TRACE(paint);
            Raster r = Draw("q " + c.clip + " 0 g " + paint + " Q 0.5 g 0 0 3 3 re f",
                            "/XObject << /Im0 4 0 R >>", {image});
            ExpectGreys(r, c.inside, 0);
            ExpectGreys(r, c.outside, 0);
            EXPECT_EQ(128, Grey(r, 1, 98));  // drawn after Q: the clip is gone
        }
    }
}

// The same colour operators in upper case: they set the stroke colour.
std::string StrokeColour(const std::string& fill) {
    std::string out, word;
    std::istringstream in(fill);
    while (in >> word) {
        if (word == "g" || word == "rg" || word == "k" || word == "cs" || word == "sc" || word == "scn")
            for (char& ch : word) ch = char(toupper(ch));
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// Fill and stroke colours in the spaces images know, patterns and shadings
// in their mean colour.
TEST(PdfPaths, ColoursInEverySpace) {
    const std::string spaces =
        "/ColorSpace << /Ix [/Indexed /DeviceRGB 1 <000000FF0000>] /Sep [/Separation /Spot /DeviceCMYK 4 0 "
        "R] "
        "/Icc [/ICCBased 5 0 R] /Pat [/Pattern /DeviceGray] >> "
        "/Pattern << /Ramp << /PatternType 2 /Shading 6 0 R >> /Dots 7 0 R >> /Shading << /Ramp 6 0 R >>";
    const std::vector<std::string> objects = {
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>",
        "<< /N 3 /Length 0 >>\nstream\n\nendstream",
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function "
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions "
        "[<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [1] "
        "/C1 [1] /N 1 >>] >> >>",
        // A coloured tiling pattern whose cell is black on its left quarter.
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 /Resources << >> "
        "/Length 15 >>\nstream\n0 g 0 0 1 4 re f\nendstream",
    };
    struct Case {
        const char* name;
        std::string colour;
        int grey;
    } cases[] = {
        {"grey",                 "0.5 g",                     128},
        {"rgb",                  "1 0 0 rg",                  76 },
        {"cmyk",                 "0 0 0 0.5 k",               128},
        {"indexed",              "/Ix cs 1 sc",               76 },
        {"separation tint",      "/Sep cs 0.5 scn",           128},
        {"icc based rgb",        "/Icc cs 0 1 0 sc",          150},
        {"device space by name", "/DeviceRGB cs 0 0 1 sc",    29 },
        {"space starts black",   "/DeviceCMYK cs",            0  },
        {"shading pattern",      "/Pattern cs /Ramp scn",     128},
        {"tiling pattern",       "/Pattern cs /Dots scn",     191},
        {"uncoloured pattern",   "/Pat cs 0.25 /Missing scn", 64 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool stroke : {false, true}) {
            std::string colour = stroke ? StrokeColour(c.colour) : c.colour;
            Raster r =
                Draw(colour + (stroke ? " 40 w 0 50 m 100 50 l S" : " 0 0 100 100 re f"), spaces, objects);
            EXPECT_NEAR(c.grey, Grey(r, 50, 50), 2) << (stroke ? "stroke" : "fill");
        }
    }
    // A shading fills the clip in its mean colour, and nothing beyond it.
    Raster r = Draw("q 20 20 30 30 re W n /Ramp sh Q", spaces, objects);
    ExpectGreys(r,
                {
                    {30, 70, 128},
                    {10, 70, 255},
                    {60, 30, 255}
    },
                2);
}

// A page asking for more work than a page may take is refused with the
// limit it passed; a page just within it draws.
TEST(PdfPaths, APageBeyondItsWorkLimitsIsRefused) {
    std::string fills;
    std::string curves;
    for (int i = 0; i < 500; i++) fills += "0 0 100 100 re f ";
    for (int i = 0; i < 5000; i++) curves += "1000000 1000000 -1000000 1000000 0 0 c ";
    std::string nested, oneAfterAnother;
    for (int i = 0; i < 20; i++) {
        nested += "q 10 10 m 90 10 l 50 90 l h W n ";
        oneAfterAnother += "q 10 10 m 90 10 l 50 90 l h W n 0 g 0 0 100 100 re f Q ";
    }
    struct Case {
        const char* name;
        std::string content;
        std::string message;  // empty: drawn
    } cases[] = {
        {"a page painted over 500 times", fills,
         PageTooComplexMessage(kMaxPagePaintings,                                                   "times the page's pixels painted")   },
        {"a page painted over 300 times", fills.substr(0,                    fills.size() * 3 / 5), ""                                   },
        {"millions of dashes",            "[0.00002] 0 d 0 50 m 100 50 l S",
         PageTooComplexMessage(kMaxPagePathSegments,                                                "path segments")                     },
        {"clip masks nested 20 deep",     nested,
         PageTooComplexMessage(kMaxPageClipMasks,                                                   "page-sized clip masks held at once")},
        {"clip masks one after another",  oneAfterAnother,                   ""                   },
        {"a path that is never painted",              "0 0 m " + curves,
         PageTooComplexMessage(kMaxPagePathSegments,                              "path segments")                                     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Draw(c.content);
            EXPECT_EQ("", c.message);
        } catch (const PdfException& e) {
            EXPECT_EQ(c.message, e.what());
        }
    }
}

}  // namespace paths_test
