// Line, arc, row-span and kerning helpers against hand-worked values.
#include "foundation/smallhelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

namespace {

// ---- Row spans ----

TEST(SmallHelpersRowSpan, SetsAndClearsTheLimitedSpan) {
    // Each row gives an x range and the bits it should leave set. `to` is exclusive and is also
    // cut to width - 1, so the last column stays clear: 30 to 40 in a 40-wide bitmap sets 30 to
    // 38. A range or row outside the bitmap sets nothing.
    struct Case {
        const char* name;
        int row, from, to;
        int firstSet, endSet;  // x range expected set; empty when equal
    } cases[] = {
        {"to is limited to width - 1",    1,  30, 40, 30, 39},
        {"from equal to to sets nothing", 1,  5,  5,  0,  0 },
        {"negative from counts as 0",     1,  -5, 3,  0,  3 },
        {"from past the width",           1,  40, 45, 0,  0 },
        {"negative to",                   1,  0,  -1, 0,  0 },
        {"negative row",                  -1, 0,  10, 0,  0 },
        {"row at the height",             3,  0,  10, 0,  0 },
        {"crosses bytes",                 0,  6,  18, 6,  18},
    };
    const int width = 40, height = 3, rowBytes = RowSpanBitmapRowBytes(width);
    ASSERT_EQ(8, rowBytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bits(size_t(rowBytes * (height + 1)));  // a guard row after the bitmap
        SetBitmapRowSpan({bits.data(), width, height}, true, c.row, c.from, c.to);
        // The scan includes the guard row and the 24 padding bits past column 39, so a write to
        // row 3 or to x 40 and beyond shows up as a mismatch.
        for (int y = 0; y <= height; y++)
            for (int x = 0; x < rowBytes * 8; x++) {
                bool expected = y == c.row && x >= c.firstSet && x < c.endSet;
                // Bit 0 of a byte is its leftmost pixel: the span 6 to 18 takes bits 6 and 7 of
                // byte 0, the whole of byte 1, and bits 0 and 1 of byte 2.
                ASSERT_EQ(expected, ((bits[size_t(y * rowBytes + x / 8)] >> (x % 8)) & 1) != 0)
                    << "x " << x << " y " << y;
            }
    }
}

TEST(SmallHelpersRowSpan, ClearLeavesTheRestOfTheRow) {
    // Rows are 8 bytes apart, so row 1 starts at bits[8]. Clearing 4 to 12 takes the high four
    // bits of that byte and the low four of the next.
    std::vector<uint8_t> bits(8 * 2, 0xFF);
    SetBitmapRowSpan({bits.data(), 40, 2}, false, 1, 4, 12);
    EXPECT_EQ(0x0F, bits[8]);
    EXPECT_EQ(0xF0, bits[9]);
    EXPECT_EQ(0xFF, bits[10]);
    EXPECT_EQ(0xFF, bits[0]) << "row 0 untouched";
}

// ---- Kerning ----

TEST(SmallHelpersKerning, PairsOfTheTwoFonts) {
    // The pair is ordered, and a pair without kerning gives 0 rather than a failure. For font 7
    // the face name decides whether the italic pairs apply, and a null face counts as no match.
    struct Case {
        const char* name;
        int font;
        const wchar_t* face;
        double size;
        wchar_t first, second;
        double expected;
    } cases[] = {
        {"italic f f",                  7,                L"EBGaramond12-Italic.ttf",  20,  L'f', L'f', -13.5},
        {"face compared ignoring case", 7,                L"ebgaramond12-ITALIC.TTF",  20,  L'f', L'f', -13.5},
        {"italic space f",              7,                L"EBGaramond12-Italic.ttf",  20,  L' ', L'f', -8.5 },
        {"italic m p",                  7,                L"EBGaramond12-Italic.ttf",  100, L'm', L'p', -3.5 },
        {"italic s f",                  7,                L"EBGaramond12-Italic.ttf",  20,  L's', L'f', -5.5 },
        {"italic pair reversed",        7,                L"EBGaramond12-Italic.ttf",  20,  L'p', L'f', 0    },
        {"upright face",                7,                L"EBGaramond12-Regular.ttf", 20,  L'f', L'f', 0    },
        {"no face",                     7,                nullptr,                     20,  L'f', L'f', 0    },
        {"script N o",                  kScriptTitleFont, L"Tangerine",                20,  L'N', L'o', -8.5 },
        {"script e M",                  kScriptTitleFont, L"Tangerine",                100, L'e', L'M', 6.2  },
        {"script other pair",           kScriptTitleFont, L"Tangerine",                20,  L'f', L'f', 0    },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.expected, KerningAdjustment(c.font, c.face, c.size, c.first, c.second), 1e-9);
    }
}

// ---- Polylines ----

TEST(SmallHelpersAngle, MeanOfSegmentDirections) {
    // y grows downwards, so a falling line has a positive angle. Segments are averaged without
    // regard to length: 0 and 45 degrees give 22.5, where weighting by the lengths 10 and 14.1
    // would give about 26.4.
    struct Case {
        const char* name;
        std::vector<SegmentPoint> points;
        bool ok;
        double degrees;
    } cases[] = {
        {"flat then 45 down",              {{0, 0, 9}, {10, 0, 9}, {20, 10, 9}}, true,  22.5},
        {"rising on the page is negative", {{0, 10, 0}, {10, 0, 0}},             true,  -45 },
        {"straight left",                  {{10, 0, 0}, {0, 0, 0}},              true,  180 },
        {"one point",                      {{3, 4, 0}},                          false, 0   },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no case expects. The one-point case wants 0 along with the false
        // result, so the output must be written on failure too.
        double angle = 99;
        EXPECT_EQ(c.ok, MeanSegmentAngle(c.points.data(), int(c.points.size()), &angle));
        EXPECT_NEAR(c.degrees, angle, 1e-9);
    }
}

// ---- Arcs ----

// 256 columns, 20 rows; row 11 is black in the given column range.
struct ArcPage {
    static const int kRowBytes = 32, kHeight = 20;
    std::vector<uint8_t> bits = std::vector<uint8_t>(kRowBytes * kHeight);
    ArcPage(int row, int fromColumn, int toColumn) {
        for (int x = fromColumn; x < toColumn; x++)
            bits[size_t(row * kRowBytes + x / 8)] |= uint8_t(1 << (x % 8));
    }
    ArcImage Image() const { return {bits.data(), kRowBytes, kHeight}; }
};

TEST(SmallHelpersArc, CoverageOfStraightArcs) {
    // The result is the percentage of black among the samples inside the image. Between 0 and 200
    // the samples are 0, 64, 128 and 192, so ink up to column 128 gives 2 of 4, or 50. In the 200
    // to 400 case the columns from 256 on drop out of both counts, which leaves 100.
    struct Case {
        const char* name;
        int inkFrom, inkTo;  // black columns of row 11
        int baseRow;
        int16_t x0, x1;
        int expected;
    } cases[] = {
        {"fully black row",                                 0, 256, 10, 0,   200, 100},
        {"half: samples 0 and 64 black, 128 and 192 white", 0, 128, 10, 0,   200, 50 },
        {"white row",                                       0, 0,   10, 0,   200, 0  },
        {"row off the image",                               0, 256, 40, 0,   200, 0  },
        {"x0 at x1",                                        0, 256, 10, 100, 100, 0  },
        {"columns past the row are not counted",            0, 256, 10, 200, 400, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArcPage page(11, c.inkFrom, c.inkTo);
        // Both ends and the middle have the same height, so the arc is straight and reads row
        // baseRow + 1. The shared height itself does not matter: it is 5 here and 10 in the next
        // test, and both read row 11.
        EXPECT_EQ(c.expected,
                  ArcInkCoverage(page.Image(), c.baseRow, c.x0, c.x1, 5, int16_t((c.x0 + c.x1) / 2), 5, 5));
    }
}

TEST(SmallHelpersArc, BentArcLeavesAStraightInkRow) {
    // Only row 11 is black: a straight arc at row base + 1 lies on it all the
    // way, an arc bowed 6 rows up leaves it after its start.
    ArcPage page(11, 0, 256);
    EXPECT_EQ(100, ArcInkCoverage(page.Image(), 10, 0, 192, 10, 96, 10, 10));
    EXPECT_LT(ArcInkCoverage(page.Image(), 10, 0, 192, 10, 96, 4, 10), 100);
}

// ---- Lines ----

// 32 x 32, row 10 black (1 bit) or 100 (8 bit).
struct LinePage {
    std::vector<uint8_t> bits;
    // Points into bits, so the image of a copied page would still refer to the first page's
    // buffer.
    LineImage image;
    explicit LinePage(bool oneBit) {
        int rowBytes = oneBit ? 4 : 32;
        bits.assign(size_t(rowBytes * 32), 0);
        for (int x = 0; x < 32; x++) {
            if (oneBit)
                bits[size_t(10 * rowBytes + x / 8)] |= uint8_t(1 << (x % 8));
            else
                bits[size_t(10 * rowBytes + x)] = 100;
        }
        image = {bits.data(), rowBytes, 32, 32, oneBit ? kLinePixelFormat1Bit : 21};
    }
};

TEST(SmallHelpersLine, InkSumAndExit) {
    // A black 1-bit sample counts 4 and an 8-bit sample its value times 4, so two samples of 100
    // give 800. The exit flag is separate from the sum: a line whose ink was counted still reports
    // leaving through a watched side, and leaving at the bottom is reported even when the sides
    // are not watched.
    struct Case {
        const char* name;
        bool oneBit;
        int offset;
        bool exitSides;
        int expected;
        bool exited;
    } cases[] = {
  // Horizontal line from position 8: samples x = 8 and 24 (x = -8 is outside).
        {"1 bit on the ink row",                  true,  10, true,  2 * 4,       true },
        {"8 bit on the ink row",                  false, 10, true,  2 * 100 * 4, true },
        {"off the ink row",                       true,  11, true,  0,           true },
        {"side exits not watched",                true,  10, false, 2 * 4,       false},
        {"below the image: leaves at the bottom", true,  40, false, 0,           true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinePage page(c.oneBit);
        bool exited = false;
        EXPECT_EQ(c.expected, LineInkSum(page.image, 8, c.exitSides, 1.0, 0.0, c.offset, &exited));
        EXPECT_EQ(c.exited, exited);
    }
}

TEST(SmallHelpersLine, ProfileStepFollowsTheResolution) {
    // The steps fit dpi / 100 in whole numbers, held between 1 and 4: 199 gives 1, 50 is raised
    // from 0, and 1200 is cut from 12.
    struct Case {
        int dpi, step;
    } cases[] = {
        {50,   1},
        {150,  1},
        {199,  1},
        {200,  2},
        {300,  3},
        {600,  4},
        {1200, 4}
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(c.step, LineProfileStep(c.dpi));
    }
}

TEST(SmallHelpersLine, ProfileIsSharpestAlongTheInk) {
    LinePage page(true);
    const double tilt = 0.3;
    double along = LineProfileContrast(page.image, 150, 0, 16, false, 1.0, 0.0);
    // At 0.3 radians, samples 16 apart along a line lie about 4.7 rows from one another, so a line
    // can hit the single inked row once at most and the differences are smaller.
    double across = LineProfileContrast(page.image, 150, 0, 16, false, std::cos(tilt), std::sin(tilt));
    EXPECT_GT(along, 0);
    EXPECT_GT(along, across);
}

TEST(SmallHelpersLine, ProfileEndsWhenNoLineLeavesThroughTheWatchedSides) {
    // Vertical lines right of offset 0 lie left of the image: they only ever
    // leave through the side, which this call does not watch, so only the
    // image's extent ends the forward run.
    LinePage page(true);
    // The backward run does reach the image, but from position 0 its samples fall on rows 0 and 16
    // and miss the ink on row 10, so it adds nothing either.
    EXPECT_EQ(0, LineProfileContrast(page.image, 300, 0, 16, false, 0.0, 1.0));
    LineImage empty{};
    EXPECT_EQ(0, LineProfileContrast(empty, 300, 0, 16, true, 1.0, 0.0));
}

// The profile as the sum over its lines of LineInkSum, one line at a time:
// the skew search's measure, which the profile must give to the last bit
// however it shares work between lines.
double ProfileOfLineSums(const LineImage& image, int dpi, int position, int startOffset, bool exitSides,
                         double cos, double sin) {
    const int step = LineProfileStep(dpi);
    auto run = [&](int first, int by) {
        double total = 0;
        bool exited = false;
        // A line at offset o passes |o| pixels from the origin, and no image point is farther away
        // than width + height, so lines past this limit hold no ink. The 64-bit counter keeps the
        // stepping clear of int overflow.
        for (int64_t o = first; std::llabs(o) <= int64_t(image.width) + image.height; o += by) {
            const int a = LineInkSum(image, position, exitSides, cos, sin, int(o), &exited);
            const int b = LineInkSum(image, position, exitSides, cos, sin, int(o + 1), &exited);
            // Tested before the addition, so the pair on which the exit is reported adds nothing.
            if (exited) break;
            // The difference becomes a double before it is squared, so a large one cannot overflow
            // int. Squares of whole numbers add up exactly in a double below 2^53, which is why
            // totals can be compared for equality.
            total += double(a - b) * double(a - b);
        }
        return total;
    };
    // An exit in one run leaves the other going. The backward run starts 4 below startOffset
    // whatever the step: from 16 at step 1, pairs begin at 12, 11 and down, and at 16, 17 and up,
    // but not at 13, 14 or 15.
    return run(startOffset - 4, -step) + run(startOffset, step);
}

TEST(SmallHelpersLine, ProfileEqualsTheSumOfItsLines) {
    struct Case {
        const char* name;
        bool oneBit;
        double maxDegrees;  // angles drawn from [-max, max); 0: a whole-number direction
        int inkPercent;
        int trials;
    } cases[] = {
        {"1 bit, skews the search tries",  true,  8,   30, 60 },
        {"8 bit, skews the search tries",  false, 8,   30, 60 },
        {"1 bit, any direction",           true,  180, 50, 60 },
        {"8 bit, any direction",           false, 180, 50, 60 },
        {"1 bit, steep, sparse ink",       true,  90,  3,  60 },
 // (3, 4) / 5 and the like: many samples fall within a rounding of a
  // pixel's edge, where a product rounded once less (a fused
  // multiply-add) moves one a pixel. Such a sample is rare among a
  // line's, hence the many trials.
        {"1 bit, whole-number directions", true,  0,   50, 400},
        {"8 bit, whole-number directions", false, 0,   50, 400},
    };
    const double kWholeDirections[][2] = {
        {0.6,  0.8  },
        {0.8,  -0.6 },
        {0.28, 0.96 },
        {-0.6, 0.8  },
        {0.96, -0.28},
    };
    // The fixed seed makes a run repeatable. The cases draw from one generator in turn, so
    // changing a row or adding a draw shifts the data of those after it.
    std::mt19937 random(104);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < c.trials; trial++) {
            const int width = std::uniform_int_distribution<int>(1, 160)(random);
            const int height = std::uniform_int_distribution<int>(1, 160)(random);
            const int rowBytes = c.oneBit ? (width + 7) / 8 : width;
            std::vector<uint8_t> bits(size_t(rowBytes) * size_t(height));
            std::uniform_int_distribution<int> percent(0, 99), byte(0, 255);
            for (uint8_t& b : bits) {
                if (!c.oneBit) {
                    b = percent(random) < c.inkPercent ? uint8_t(byte(random)) : 0;
                    continue;
                }
                // Fills whole bytes, so the unused bits past the width in a row's last byte may
                // hold ink too. A read beyond the width by just one of the two measures could then
                // change its sum.
                for (int k = 0; k < 8; k++)
                    if (percent(random) < c.inkPercent) b = uint8_t(b | (1u << k));
            }
            const LineImage image{bits.data(), rowBytes, width, height, c.oneBit ? kLinePixelFormat1Bit : 0};
            // With maxDegrees 0 this angle goes unused, and the direction comes from the table
            // instead.
            const double degrees =
                std::uniform_real_distribution<double>(-c.maxDegrees, c.maxDegrees)(random);
            const double a = degrees * std::numbers::pi / 180;
            const double cos = c.maxDegrees > 0 ? std::cos(a) : kWholeDirections[trial % 5][0];
            const double sin = c.maxDegrees > 0 ? std::sin(a) : kWholeDirections[trial % 5][1];
            const int position = std::uniform_int_distribution<int>(-2 * width, 2 * width)(random);
            const int offset = std::uniform_int_distribution<int>(-2 * height, 2 * height)(random);
            // Steps 3 and 1 alternate while the sides are watched on every third trial, so six
            // trials in a row cover the four combinations.
            const int dpi = trial % 2 ? 300 : 100;
            const bool exitSides = trial % 3 == 0;
            SCOPED_TRACE(testing::Message()
                         << "trial " << trial << ", " << width << " x " << height << ", " << cos << ", "
                         << sin << ", position " << position << ", offset " << offset);
            EXPECT_EQ(ProfileOfLineSums(image, dpi, position, offset, exitSides, cos, sin),
                      LineProfileContrast(image, dpi, position, offset, exitSides, cos, sin));
        }
    }
}

}  // namespace
