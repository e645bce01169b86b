// Cleaning, the content box and cropping: hole and speck sizes follow the
// resolution, and a crop too narrow to hold a page is refused.
#include <gtest/gtest.h>

#include "pagedrawing.h"
#include "reading/pipeline/pageclean.h"

namespace pageclean_test {

using pagedrawing::Page;

// A black block with a white hole of `hole` pixels square, and a black speck
// of `speck` pixels square on white paper, plus enough pinholes in the block
// that the page counts as noisy.
Page NoisyPage(int hole, int speck) {
    Page page(400, 300);
    page.Fill(40, 40, 200, 200);
    // Pinholes on the rows and bytes the noise measure samples.
    for (int32_t y = 50; y < 200; y += 7)
        for (int32_t x = 152; x < 200; x += 16) page.Set(x, y, false);
    // The hole starts at (100, 100), well left of the pinholes, which begin at column 152, so the
    // two never merge.
    for (int32_t y = 100; y < 100 + hole; y++)
        for (int32_t x = 100; x < 100 + hole; x++) page.Set(x, y, false);
    // Fill includes its end corner, hence the -1: a speck of 2 covers columns 300 and 301.
    page.Fill(300, 100, 300 + speck - 1, 100 + speck - 1);
    return page;
}

// Only the top-left pixel of the hole is looked at, and likewise of the speck below, so these
// positions must match those drawn in NoisyPage.
bool HoleFilled(const Page& page) { return page.Black(100, 100); }
bool SpeckRemoved(const Page& page) { return !page.Black(300, 100); }

struct SizeCase {
    const char* name;
    int dpi, size;
    bool holeFilled, speckRemoved;
};
// Hole and speck share one size in each row, so the rows around a limit show the two limits apart:
// at 300 dpi a size of 3 still has its hole filled while its speck stays, and at 4 both are left
// alone.
const SizeCase kSizeCases[] = {
    {"96 dpi cleans nothing, size 2",       96,  2, false, false},
    {"300 dpi, size 2",                     300, 2, true,  true },
    {"300 dpi, size 3",                     300, 3, true,  false},
    {"300 dpi, size 4",                     300, 4, false, false},
    {"600 dpi, size 4 (a 5-box closes it)", 600, 4, true,  true },
    {"600 dpi, size 5",                     600, 5, true,  false},
};

TEST(PageCleaning, HoleAndSpeckSizesFollowTheResolution) {
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.name);
        Page page = NoisyPage(c.size, c.size);
        CleanPageBits(page.Plane(), c.dpi, false, false);
        EXPECT_EQ(c.holeFilled, HoleFilled(page));
        EXPECT_EQ(c.speckRemoved, SpeckRemoved(page));
    }
}

// The hole of 2 pixels that is filled at 300 dpi in the table above must stay open here, while the
// speck and a lone dot still go.
TEST(PageCleaning, HandwrittenMusicOnlyLosesDotsAndSpecks) {
    Page page = NoisyPage(2, 2);
    page.Set(350, 250);
    CleanPageBits(page.Plane(), 300, true, false);
    EXPECT_FALSE(HoleFilled(page));
    EXPECT_TRUE(SpeckRemoved(page));
    EXPECT_FALSE(page.Black(350, 250));
}

TEST(PageCleaning, SizesAtCommonResolutions) {
    struct Row {
        int dpi;
        CleaningSizes want;
    };
    const Row rows[] = {
        {96,  {0, 0, 1, 1}},
        {300, {3, 2, 1, 1}},
        {600, {6, 4, 3, 2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dpi);
        CleaningSizes got = CleaningSizesAt(r.dpi);
        EXPECT_EQ(r.want.holeLimit, got.holeLimit);
        EXPECT_EQ(r.want.speckLimit, got.speckLimit);
        EXPECT_EQ(r.want.holeStep, got.holeStep);
        EXPECT_EQ(r.want.speckStep, got.speckStep);
    }
}

TEST(PageCrop, BoxOfTwoColumnsIsRefused) {
    int32_t l = 10, t = 10, r = 12, b = 100;
    EXPECT_FALSE(ClampCropBox(400, 300, &l, &t, &r, &b));
    // This box overhangs the page on every side. The clamped right and bottom are the last column
    // and row, 399 and 299, not the page's width and height.
    l = -5, t = -5, r = 500, b = 500;
    ASSERT_TRUE(ClampCropBox(400, 300, &l, &t, &r, &b));
    EXPECT_EQ(0, l);
    EXPECT_EQ(399, r);
    EXPECT_EQ(299, b);
}

TEST(PageCrop, ContentBoxIsWidenedAndKeptOnThePage) {
    Page page(1200, 1500);
    page.Fill(200, 300, 1000, 1300);
    ContentBox box;
    ASSERT_TRUE(FindContentBox(page.Plane(), 300, &box));
    // The margin is 150 pixels at 300 dpi, half an inch. All four widened edges still fall inside
    // the 1200 x 1500 page, so the sums hold exactly.
    EXPECT_EQ(200 - 150, box.left);
    EXPECT_EQ(300 - 150, box.top);
    EXPECT_EQ(1000 + 150, box.right);
    EXPECT_EQ(1300 + 150, box.bottom);
    Page blank(1200, 1500);
    // The box still holds the first page's result, so the -1 shows that a failed search overwrites
    // it.
    EXPECT_FALSE(FindContentBox(blank.Plane(), 300, &box));
    EXPECT_EQ(-1, box.left);
}

TEST(PageBorder, FrameOfTwoPixelsIsCleared) {
    // With 37 columns the last byte of pixels is only partly used, so the right frame, columns 35
    // and 36, starts and ends inside a byte.
    Page page(37, 20);
    page.Fill(0, 0, 36, 19);
    WhitenPageBorder(page.Plane());
    EXPECT_FALSE(page.Black(0, 5));
    EXPECT_FALSE(page.Black(1, 5));
    EXPECT_TRUE(page.Black(2, 5));
    EXPECT_TRUE(page.Black(34, 5));
    EXPECT_FALSE(page.Black(35, 5));
    EXPECT_FALSE(page.Black(10, 1));
    EXPECT_FALSE(page.Black(10, 18));
    EXPECT_TRUE(page.Black(10, 17));
}

}  // namespace pageclean_test
