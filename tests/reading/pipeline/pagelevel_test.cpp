// Levelling and turning: a skewed page is measured and levelled, a page on its
// side is recognised, and the turns give the page back when undone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "pagedrawing.h"
#include "reading/pipeline/pagelevel.h"

namespace pagelevel_test {

using pagedrawing::Page;

const int kDpi = 300;

Page StavesPage(int32_t width, int32_t height, double slope) {
    Page page(width, height);
    for (int32_t top = 150; top + 120 < height - 60; top += 240) {
        pagedrawing::DrawStave(page, 100, width - 100, top, 20, 3, slope);
        for (int32_t x = 250; x < width - 200; x += 120)
            pagedrawing::DrawHead(page, x, top + 50 + (x % 3) * 10, 24, 18);
    }
    return page;
}

// The rows of the first stave line at two columns far apart.
// A page of scattered ink: each pixel black one time in `oneIn`, from a fixed seed.
Page SpeckledPage(int32_t width, int32_t height, uint32_t seed, uint32_t oneIn) {
    Page page(width, height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % oneIn == 0) page.Set(x, y);
        }
    return page;
}

int32_t FirstInkRow(const Page& page, int32_t x) {
    for (int32_t y = 0; y < page.height; y++)
        if (page.Black(x, y)) return y;
    return -1;
}

TEST(PageLevel, SkewedPageIsMeasuredAndLevelled) {
    Page page = StavesPage(1400, 1000, 2.0);
    const double angle = MeasurePageAngle(page.Plane(), 2, kDpi);
    EXPECT_NEAR(2.0, angle, 0.1);
    int32_t w = 0, h = 0;
    RotatedPageSize(page.width, page.height, angle, &w, &h);
    Page level(w, h);
    RotatePageBits(page.Plane(), level.Plane(), angle);
    const int32_t left = FirstInkRow(level, w / 4), right = FirstInkRow(level, 3 * w / 4);
    ASSERT_GE(left, 0);
    EXPECT_NEAR(left, right, 2);
}

TEST(PageLevel, LevelPageScoresBestAtZero) {
    Page page = StavesPage(1400, 1000, 0);
    EXPECT_NEAR(0.0, MeasurePageAngle(page.Plane(), 2, kDpi), 0.06);
}

Page OnSide(Page& upright) {
    Page side(upright.height, upright.width);
    TurnBitsOnSide(upright.Plane(), side.Plane(), kTurnClockwise);
    return side;
}

TEST(PageLevel, PageOnItsSideIsRecognised) {
    Page upright = StavesPage(1200, 1600, 0);
    Page side = OnSide(upright);
    EXPECT_FALSE(IsPageOnSide(upright.Plane(), 2, kDpi));
    EXPECT_TRUE(IsPageOnSide(side.Plane(), 2, kDpi));
}

// The on-side sums read a 1-bit page a word at a time; the same page a
// byte a pixel is read pixel by pixel. Runs that cross word boundaries, end
// at the box's and the page's edges and lines a row either side of a sampled
// row or column must give both the same totals, and ink in a row's padding
// past the page's width must count for nothing.
TEST(PageLevel, OnSideSumsOfBitsMatchThoseOfBytes) {
    const int32_t W = 1001, H = 333;
    Page page = SpeckledPage(W, H, 12345, 7);
    for (int32_t y = 20; y < H; y += 37) page.Fill(0, y, W - 1, y);  // lines along whole rows
    for (int32_t x = 63; x < W; x += 64) page.Fill(x, 0, x, H - 1);  // down whole columns at word ends
    page.Fill(120, 101, 640, 101);                                   // beside a sampled row
    page.Fill(401, 50, 401, 300);                                    // beside a sampled column
    for (int32_t y = 0; y < H; y++) page.bits[size_t(y) * page.rowBytes + size_t(page.rowBytes) - 1] = 0xFF;
    std::vector<uint8_t> bytes(size_t(W) * H, 255);
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++)
            if (page.Black(x, y)) bytes[size_t(y) * W + x] = 0;
    const BitPlane grey{bytes.data(), W, H, W};
    struct Case {
        const char* name;
        int32_t left, top, right, bottom, minRun;
    } cases[] = {
        {"whole page, short runs", 0,  0, W,   H,   2 },
        {"whole page, long runs",  0,  0, W,   H,   75},
        {"inner box",              37, 9, 930, 300, 9 },
        {"box ending mid-word",    5,  1, 700, 332, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t bitRows = 0, bitColumns = 0, byteRows = 0, byteColumns = 0;
        OnSideRunTotals(page.Plane(), 2, c.left, c.top, c.right, c.bottom, c.minRun, &bitRows, &bitColumns);
        OnSideRunTotals(grey, 256, c.left, c.top, c.right, c.bottom, c.minRun, &byteRows, &byteColumns);
        EXPECT_GT(bitRows, 0);
        EXPECT_GT(bitColumns, 0);
        EXPECT_EQ(byteRows, bitRows);
        EXPECT_EQ(byteColumns, bitColumns);
    }
}

// The rotation skips the pixels whose four source pixels are paper; every
// other pixel must get its bilinear vote as before. Single pixels of ink at
// word ends, in the last column and row, and set padding bits past the
// width are where a skip would go wrong.
TEST(PageLevel, RotationVotesFromEveryInkedNeighbourhood) {
    const int32_t W = 301, H = 211;
    Page page = SpeckledPage(W, H, 99, 41);
    for (int32_t y = 0; y < H; y += 7) page.Set(W - 1, y);
    for (int32_t x = 63; x < W; x += 64) page.Set(x, H - 1);
    for (int32_t y = 0; y < H; y++) page.bits[size_t(y) * page.rowBytes + size_t(page.rowBytes) - 1] |= 0xF0;
    for (double angle : {3.7, -2.2, 0.4}) {
        SCOPED_TRACE(angle);
        int32_t w = 0, h = 0;
        RotatedPageSize(W, H, angle, &w, &h);
        Page turned(w, h);
        RotatePageBits(page.Plane(), turned.Plane(), angle);
        const double t = angle * 3.14159265358979323846 / 180, c = std::cos(t), s = std::sin(t);
        const double startX = t > 0 ? W * s * s : H * s * c, startY = t > 0 ? -W * s * c : H * s * s;
        int64_t inked = 0;
        for (int32_t Y = 0; Y < h; Y++) {
            double sx = startX - Y * s, sy = startY + Y * c;
            for (int32_t X = 0; X < w; X++, sx += c, sy += s) {
                const int32_t ix = int32_t(std::trunc(sx)), iy = int32_t(std::trunc(sy));
                bool black = false;
                if (ix >= 0 && ix < W && iy >= 0 && iy < H) {
                    const double fx = sx - ix, fy = sy - iy;
                    const bool right = fx > 0 && ix + 1 < W, below = fy > 0 && iy + 1 < H;
                    double vote = page.Black(ix, iy) * (1 - fx) * (1 - fy);
                    if (below) vote += page.Black(ix, iy + 1) * (1 - fx) * fy;
                    if (right && below) vote += page.Black(ix + 1, iy + 1) * fx * fy;
                    if (right) vote += page.Black(ix + 1, iy) * fx * (1 - fy);
                    black = vote >= 0.5;
                }
                inked += black;
                ASSERT_EQ(black, turned.Black(X, Y)) << X << "," << Y;
            }
        }
        EXPECT_GT(inked, 0);
    }
}

TEST(PageLevel, HalfTurnTwiceGivesThePageBack) {
    Page page = StavesPage(1001, 700, 0.5);
    page.Set(0, 0);
    page.Set(1000, 10);
    const std::vector<uint8_t> before = page.bits;
    std::vector<uint8_t> grey(size_t(1001) * 700);
    for (size_t i = 0; i < grey.size(); i++) grey[i] = uint8_t(i * 7);
    const std::vector<uint8_t> greyBefore = grey;
    GreyPlane g{grey.data(), 1001, 700, 1001};
    TurnPageUpsideDownInPlace(page.Plane(), &g);
    EXPECT_TRUE(page.Black(1000, 699));  // pixel (x, y) goes to (W - 1 - x, H - 1 - y)
    EXPECT_TRUE(page.Black(0, 689));
    EXPECT_EQ(greyBefore[0], grey[size_t(699) * 1001 + 1000]);
    for (int32_t y = 0; y < 700; y++)
        for (int32_t x = 1001; x < 1024; x++) ASSERT_FALSE(page.Black(x, y)) << "padding bit " << x;
    TurnPageUpsideDownInPlace(page.Plane(), &g);
    EXPECT_EQ(before, page.bits);
    EXPECT_EQ(greyBefore, grey);
}

TEST(PageLevel, ClockwiseThenAnticlockwiseGivesThePageBack) {
    Page page = StavesPage(1001, 700, 0.5);
    page.Set(0, 0);
    Page side = OnSide(page);
    EXPECT_TRUE(side.Black(699, 0));  // clockwise: the top-left corner goes to the top right
    Page back(page.width, page.height);
    TurnBitsOnSide(side.Plane(), back.Plane(), kTurnAnticlockwise);
    EXPECT_EQ(page.bits, back.bits);

    std::vector<uint8_t> grey(size_t(5) * 3), turned(size_t(4) * 5, 255), again(size_t(5) * 3);
    for (size_t i = 0; i < grey.size(); i++) grey[i] = uint8_t(i);
    TurnGreyOnSide({grey.data(), 5, 3, 5}, {turned.data(), 3, 5, 4}, kTurnClockwise);
    EXPECT_EQ(255, turned[3]);  // the row padding stays white
    TurnGreyOnSide({turned.data(), 3, 5, 4}, {again.data(), 5, 3, 5}, kTurnAnticlockwise);
    EXPECT_EQ(grey, again);
}

// The page photographed bowed and a little askew: each column sunk by
// drop x ((x - middle) / half width)^2 rows plus `tilt` rows per column, so
// its lines slope most at the right end.
Page BowedPage(const Page& page, double drop, double tilt) {
    Page out(page.width, page.height);
    for (int32_t x = 0; x < page.width; x++) {
        const double u = (x - page.width / 2.0) / (page.width / 2.0);
        const int32_t dy = int32_t(std::lround(drop * u * u + tilt * x));
        for (int32_t y = 0; y < page.height; y++)
            if (page.Black(x, y)) out.Set(x, y + dy);
    }
    return out;
}

// Only a page whose staves show it upside down is turned half over, however
// its lines slope at their ends.
struct HalfTurnCase {
    const char* name;
    double drop, tilt;
    bool halfOver, upsideDown;
};
const HalfTurnCase kHalfTurnCases[] = {
    {"flat, upright",              0,  0,     false, false},
    {"flat, half over",            0,  0,     true,  true },
    {"bowed and askew, upright",   40, 0.025, false, false},
    {"bowed and askew, half over", 40, 0.025, true,  true },
};

TEST(PageLevel, BowedPageIsTakenUpsideDownOnlyWhenItIs) {
    const Page printed = pagedrawing::PrintedMusicPage(2000, 1400, 2, 2, 2);
    for (const HalfTurnCase& c : kHalfTurnCases) {
        SCOPED_TRACE(c.name);
        const Page bowed = BowedPage(printed, c.drop, c.tilt);
        Page page = c.halfOver ? pagedrawing::TurnedPage(bowed, pagedrawing::Turn::kHalf) : bowed;
        EXPECT_EQ(c.upsideDown, IsPageUpsideDown(page.Plane(), kDpi));
    }
}

TEST(PageLevel, PageWithoutStavesIsNeverTakenUpsideDown) {
    Page blank(1200, 1600);
    Page words(1200, 1600);  // lines of short marks, as a page of text
    for (int32_t y = 200; y < 1400; y += 60)
        for (int32_t x = 100 + (y % 7) * 10; x < 900; x += 40) words.Fill(x, y, x + 24, y + 18);
    Page halfText = pagedrawing::TurnedPage(words, pagedrawing::Turn::kHalf);
    const struct {
        const char* name;
        Page* page;
    } cases[] = {
        {"blank",                 &blank   },
        {"text",                  &words   },
        {"text turned half over", &halfText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(IsPageUpsideDown(c.page->Plane(), kDpi));
    }
}

}  // namespace pagelevel_test
