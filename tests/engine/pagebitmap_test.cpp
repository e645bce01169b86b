/*
 * Exercises the one-bit page image: header encoding, loading, run walks, pixel counts, clearing,
 * saved copies and byte extraction. Apart from the header tests, which work on local images, a
 * test draws on a TestPage, loads it, and then calls engine functions that act on a single current
 * page shared by them all. Expected values come from short tables or from rereading the TestPage
 * pixel by pixel, since it keeps its own pixels when the engine's page is cleared. Order matters:
 * a page must be loaded before it is saved, and saved before it is restored. Misuse is expected to
 * surface as EngineFatalError.
 */
#include "engine/core/pagebitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/fatal.h"
#include "testpage.h"

namespace {

using engine::CurrentPage;
using engine::EngineFatalError;
using enginetest::EngineCoreTest;
using enginetest::TestPage;

class PageBitmapTest : public EngineCoreTest {};

// Assembles the value byte by byte, so the result does not depend on the host's byte order. The
// top byte is widened to unsigned before the shift because shifting a byte of 128 or more by 24
// would not fit a signed int. Bytes 00 FF FF FF read back as -256.
int32_t GetLE(const uint8_t* at) { return int32_t(at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24); }

// A width of 33 is the smallest that needs a second word: 2 words are 8 bytes per row, so 5 rows
// take 40 bytes. The sizes in the table follow from that, for example 40 + 76 = 116 at offset 0.
TEST_F(PageBitmapTest, HeaderOfA33PixelWidePage) {
    const int32_t height = 5;
    // All bits start set so that the check after the header is initialised proves the rows were
    // really cleared, not that they happened to be zero.
    std::vector<uint32_t> rows(size_t(height) * 2, 0xFFFFFFFFu);
    engine::PageBitmap image;
    engine::InitBitImageHeader(&image, rows.data(), 33, height, "onebpp");
    EXPECT_EQ(2, image.wordsPerRow);
    EXPECT_EQ(40, engine::BitImageDataBytes(33, height));
    for (uint32_t w : rows) EXPECT_EQ(0u, w) << "the rows start white";

    uint8_t h[engine::kBitImageHeaderBytes];
    ASSERT_TRUE(engine::EncodeBitImageHeader(image, h));
    struct Field {
        int offset;
        int32_t value;
    };
    // Offset 44 holds the index of the last used bit in a row's final word. Pixel 32 is bit 0 of
    // the second word, hence 0 here.
    const Field kFields[] = {
        {0,  height * 8 + 76},
        {4,  1              },
        {8,  16             },
        {12, height * 8 + 76},
        {16, height * 8 + 60},
        {32, 1              },
        {36, 4              },
        {40, 0              },
        {44, 0              },
        {48, 60             },
        {52, 60             },
        {56, 18             },
        {60, -256           },
        {64, -256           },
        {68, 0              },
        {72, 0              }
    };
    for (const Field& f : kFields) EXPECT_EQ(f.value, GetLE(h + f.offset)) << "offset " << f.offset;
    // Compares all 12 bytes of the name field, so the bytes after the name must be zero too, not
    // just the first terminator.
    EXPECT_EQ(0, std::memcmp(h + 20, "onebpp\0\0\0\0\0\0", 12));

    // Decoding gets back the width of 33 from the words per row and the last bit, as the other
    // direction of the same rule.
    engine::PageBitmap back{};
    ASSERT_TRUE(engine::DecodeBitImageHeader(h, sizeof h, &back));
    EXPECT_EQ(33, back.width);
    EXPECT_EQ(height, back.height);
    EXPECT_EQ(2, back.wordsPerRow);
    EXPECT_STREQ("onebpp", back.name);
}

TEST_F(PageBitmapTest, HeaderRoundTripsEveryLastBitAndKeepsElevenNameCharacters) {
    // The widths sit on both sides of word boundaries: 32 gives last bit 31, 63 gives 30, 64 gives
    // 31 and 2480 gives 15. Width 1 gives 0, the lowest value.
    for (int32_t width : {1, 31, 32, 63, 64, 2480}) {
        SCOPED_TRACE(width);
        engine::PageBitmap image{};
        // Null rows are accepted here because a height of 0 leaves no pixels to clear. The name is
        // cut to 11 characters so that the 12-byte field still ends in a zero.
        engine::InitBitImageHeader(&image, nullptr, width, 0, "a-very-long-image-name");
        EXPECT_STREQ("a-very-long", image.name);
        uint8_t h[engine::kBitImageHeaderBytes];
        ASSERT_TRUE(engine::EncodeBitImageHeader(image, h));
        EXPECT_EQ((width - 1) % 32, GetLE(h + 44));
        engine::PageBitmap back{};
        ASSERT_TRUE(engine::DecodeBitImageHeader(h, sizeof h, &back));
        EXPECT_EQ(width, back.width);
        EXPECT_STREQ("a-very-long", back.name);
    }
}

TEST_F(PageBitmapTest, DecodeRefusesTruncatedAndInconsistentHeaders) {
    // A width of 100 needs 4 words per row, so 3 rows take 12 words.
    std::vector<uint32_t> rows(3 * 4);
    engine::PageBitmap image;
    engine::InitBitImageHeader(&image, rows.data(), 100, 3, "textline");
    uint8_t good[engine::kBitImageHeaderBytes];
    ASSERT_TRUE(engine::EncodeBitImageHeader(image, good));

    engine::PageBitmap out{};
    // A marker that no valid header could produce; it shows whether a refused decode wrote to the
    // output.
    out.width = -7;
    // Tries each length from 0 up to one byte short of a full header; the full length is left out
    // because it would be accepted.
    for (size_t n = 0; n < sizeof good; n++)
        EXPECT_FALSE(engine::DecodeBitImageHeader(good, n, &out)) << "cut at " << n;
    EXPECT_EQ(-7, out.width) << "a refused header leaves the output alone";

    struct Corruption {
        const char* name;
        int offset;
        uint8_t value;
    };
    // Each case spoils one byte. A last bit of 32 is refused because a word's bits run from 0 to
    // 31. The name case sets the field's final byte, offset 31, and is refused even though
    // "textline" has already ended before it.
    const Corruption kCases[] = {
        {"block size",             0,  0x55},
        {"image count",            4,  2   },
        {"pixel format",           56, 8   },
        {"last bit past the word", 44, 32  },
        {"rows offset",            48, 64  },
        {"name not ended",         31, 'x' },
        {"first bit",              40, 1   },
    };
    for (const Corruption& c : kCases) {
        SCOPED_TRACE(c.name);
        uint8_t bad[engine::kBitImageHeaderBytes];
        // Starts again from the good header for each case, so a refusal can only come from the one
        // byte changed below.
        std::memcpy(bad, good, sizeof bad);
        bad[c.offset] = c.value;
        EXPECT_FALSE(engine::DecodeBitImageHeader(bad, sizeof bad, &out));
    }
}

// Pixels beyond the width share the last word of a row with real ones, so counts and walks that
// read whole words rely on loading to zero them.
TEST_F(PageBitmapTest, LoadCopiesPixelsAndClearsDirtyPadding) {
    TestPage page(45, 6);
    page.FillRandom(7, 30);
    page.DirtyPadding();
    page.Load();
    const engine::PageBitmap& p = CurrentPage();
    EXPECT_STREQ("onebpp", p.name);
    ASSERT_EQ(45, p.width);
    ASSERT_EQ(6, p.height);
    ASSERT_EQ(2, p.wordsPerRow);
    for (int32_t y = 0; y < p.height; y++) {
        int32_t expected = 0;
        for (int32_t x = 0; x < p.width; x++) {
            // Within a word the lowest bit is the leftmost pixel: x = 33 is bit 1 of the row's
            // second word.
            bool black = (p.rows[y * 2 + x / 32] >> (x % 32)) & 1;
            EXPECT_EQ(page.Get(x, y), black) << x << "," << y;
            expected += page.Get(x, y);
        }
        // With 45 columns the second word holds 13 pixels, in bits 0 to 12, so bits 13 and up must
        // be zero.
        EXPECT_EQ(0u, p.rows[y * 2 + 1] >> 13) << "padding of row " << y;
        // The span reaches far past both edges, so the count must be clipped to the page and still
        // equal the row's total.
        EXPECT_EQ(expected, engine::CountRowBlack(y, -100, 1000));
    }
}

TEST_F(PageBitmapTest, ThickeningStartsRunsOnlyFromUnsetPixels) {
    struct Case {
        const char* name;
        std::vector<int32_t> black;
        std::vector<int32_t> expected;
    };
    // Thickening paints three pixels rightwards from a black source pixel, unless that pixel was
    // already painted by an earlier run. With 10 and 11 black, 10 paints 10 to 12 and 11 then
    // starts nothing, so 13 stays white. With 10 and 13, 13 is still unset and starts its own run
    // to 15. Near the edge, 36 paints 36 to 38, while 37 and 39 start nothing and 39 is merely
    // kept.
    const Case kCases[] = {
        {"single pixel",             {10},         {10, 11, 12}            },
        {"two neighbours",           {10, 11},     {10, 11, 12}            },
        {"pixels t apart",           {10, 13},     {10, 11, 12, 13, 14, 15}},
        {"across a word boundary",   {31},         {31, 32, 33}            },
        {"last columns never start", {36, 37, 39}, {36, 37, 38, 39}        },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestPage page(40, 2);  // thicken 3: starts only at x < 37
        // Only row 1 gets ink; row 0 stays white so that the last check can show thickening does
        // not spread between rows.
        for (int32_t x : c.black) page.Set(x, 1);
        page.Load(3);
        std::vector<int32_t> got;
        for (int32_t x = 0; x < 40; x++)
            if (engine::CountRowBlack(1, x, x + 1)) got.push_back(x);
        EXPECT_EQ(c.expected, got);
        EXPECT_EQ(0, engine::CountRowBlack(0, 0, 40));
    }
}

TEST_F(PageBitmapTest, LoadRefusesImpossibleSizesAndReplacesTheLastPage) {
    TestPage page(10, 10);
    EXPECT_THROW(engine::LoadPageBitmap(page.bytes.data(), 10, 0, 0), EngineFatalError);
    EXPECT_THROW(engine::LoadPageBitmap(page.bytes.data(), -1, 10, 0), EngineFatalError);

    // One column wide, rows 2 to 5, so the page has exactly one vertical run.
    page.FillRect(3, 2, 4, 6);
    page.Load();
    ASSERT_EQ(1, engine::VerticalRunCount());
    // Leaves a saved copy behind on purpose. Saving while a copy is kept is fatal, so the last
    // save in this test passes only if loading the second page discarded this one.
    engine::SavePageBitmap();
    TestPage other(20, 4);
    other.Load();
    EXPECT_EQ(20, CurrentPage().width);
    EXPECT_EQ(0, engine::VerticalRunCount()) << "the runs belong to the new page";
    engine::SavePageBitmap();  // the old page's copy went with it
}

// At most one copy exists at a time: saving needs a page and no kept copy, and restoring needs a
// kept copy and uses it up.
TEST_F(PageBitmapTest, SaveAndRestoreBracketAChangedPage) {
    // Depends on the fixture starting each test without a current page, whatever an earlier test
    // loaded.
    EXPECT_THROW(engine::SavePageBitmap(), EngineFatalError) << "no page yet";
    TestPage page(70, 8);
    page.FillRandom(3, 50);
    page.Load();
    EXPECT_THROW(engine::RestorePageBitmap(), EngineFatalError) << "nothing saved";
    engine::SavePageBitmap();
    EXPECT_THROW(engine::SavePageBitmap(), EngineFatalError) << "a copy is already kept";
    // The rectangle arguments are top, left, bottom, right, with the last two exclusive: 8 rows by
    // 70 columns, the whole page.
    int32_t before = engine::CountRectBlack(0, 0, 8, 70);
    for (int32_t y = 0; y < 8; y++) engine::ClearRowSpan(y, 0, 70);
    EXPECT_EQ(0, engine::CountRectBlack(0, 0, 8, 70));
    engine::RestorePageBitmap();
    EXPECT_EQ(before, engine::CountRectBlack(0, 0, 8, 70));
    EXPECT_THROW(engine::RestorePageBitmap(), EngineFatalError) << "the copy was dropped";
    engine::SavePageBitmap();  // and may be taken again
}

// Releasing is allowed with no page loaded, with a page and a saved copy, and again straight
// afterwards. Counting with no page is fatal, unlike counting a row off a loaded page, which gives
// 0.
TEST_F(PageBitmapTest, ReleaseIsIdempotent) {
    engine::ReleasePageBitmap();
    TestPage page(5, 5);
    page.Load();
    engine::SavePageBitmap();
    engine::ReleasePageBitmap();
    engine::ReleasePageBitmap();
    EXPECT_EQ(nullptr, CurrentPage().rows);
    EXPECT_THROW(engine::CountRowBlack(0, 0, 5), EngineFatalError);
}

// A page of 40 x 6 for the column walks; column 5 holds rows 1-2 and 4-5 (the
// last row), column 6 is black from the top to row 3, column 7 is white.
class ColumnWalkTest : public PageBitmapTest {
protected:
    // The base set-up has to run first because loading needs the engine state it prepares. The
    // TestPage is gone when this returns, so the tests see only what loading handed to the engine.
    void SetUp() override {
        PageBitmapTest::SetUp();
        TestPage page(40, 6);
        page.FillRect(5, 1, 6, 3);
        page.FillRect(5, 4, 6, 6);
        page.FillRect(6, 0, 7, 4);
        page.Load();
    }
};

// The result is the first black row at or below the start, or the smaller of the limit and the
// page height when there is none. Ink on the last row is not looked at: from row 5, which is black
// in column 5, the answer is 6, the same as for nothing found.
TEST_F(ColumnWalkTest, NextBlackDownNeverReportsTheLastRow) {
    struct Case {
        const char* name;
        int32_t y, x, limit, expected;
    };
    // The limit also wins when it lies above the start: from row 4 with limit 2 the answer is 2,
    // so a caller cannot assume the result is at or below its start.
    const Case kCases[] = {
        {"first run",                    0, 5, 6,   1},
        {"on a black pixel",             2, 5, 6,   2},
        {"only the last row's run left", 3, 5, 6,   4},
        {"from the last row",            5, 5, 6,   6},
        {"white column, limit H",        0, 7, 6,   6},
        {"white column, limit past H",   0, 7, 100, 6},
        {"white column, limit inside",   0, 7, 3,   3},
        {"limit before the run",         0, 5, 1,   1},
        {"start below the limit",        4, 5, 2,   2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, engine::NextBlackDown(c.y, c.x, c.limit));
    }
    EXPECT_THROW(engine::NextBlackDown(0, 40, 6), EngineFatalError);
    EXPECT_THROW(engine::NextBlackDown(0, -1, 6), EngineFatalError);
}

// Downward walks treat the limit as exclusive and return the first row after the run. Upward walks
// treat it as inclusive and return the row just above the run, or one less than the limit when
// they are stopped by it or find nothing.
TEST_F(ColumnWalkTest, RunEndsUpAndDownStopAtTheEdgesAndLimits) {
    struct Case {
        const char* name;
        // The three walks take row, column and limit in the same order, which lets one table drive
        // them all.
        int32_t (*walk)(int32_t, int32_t, int32_t);
        int32_t y, x, limit, expected;
    };
    // Column 6 is black in rows 0 to 3. Going up from row 3 with limit 2, rows 3 and 2 are passed
    // and the answer is 1, although row 1 is black as well. A negative limit acts as 0, so -1 is
    // the lowest answer.
    const Case kCases[] = {
        {"down to a white row",         engine::BlackRunEndDown, 1, 5, 6,  3 },
        {"down through the last row",   engine::BlackRunEndDown, 4, 5, 6,  6 },
        {"down, limit past the page",   engine::BlackRunEndDown, 4, 5, 50, 6 },
        {"down, limit inside the run",  engine::BlackRunEndDown, 0, 6, 2,  2 },
        {"up to a white row",           engine::BlackRunEndUp,   5, 5, 0,  3 },
        {"up through the top row",      engine::BlackRunEndUp,   3, 6, 0,  -1},
        {"up, limit inside the run",    engine::BlackRunEndUp,   3, 6, 2,  1 },
        {"up, negative limit",          engine::BlackRunEndUp,   3, 6, -5, -1},
        {"previous black above",        engine::PrevBlackUp,     3, 5, 0,  2 },
        {"no black above",              engine::PrevBlackUp,     5, 7, 0,  -1},
        {"no black down to the limit",  engine::PrevBlackUp,     0, 5, 0,  -1},
        {"none down to a limit inside", engine::PrevBlackUp,     5, 7, 2,  1 },
        {"negative limit counts as 0",  engine::PrevBlackUp,     5, 7, -9, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.walk(c.y, c.x, c.limit));
    }
}

// Run-end walks must start on black, and the previous-black and rightward next-black walks on
// white. NextBlackDown is the exception: it accepts a black start and returns it. The last two
// calls start off the page, at row 6 and column 40.
TEST_F(ColumnWalkTest, WalksFromAPixelOfTheWrongColourOrOffThePageAreFatal) {
    EXPECT_THROW(engine::BlackRunEndDown(0, 5, 6), EngineFatalError);
    EXPECT_THROW(engine::BlackRunEndUp(0, 7, 0), EngineFatalError);
    EXPECT_THROW(engine::PrevBlackUp(1, 5, 0), EngineFatalError);
    EXPECT_THROW(engine::NextBlackRight(1, 5, 40), EngineFatalError);
    EXPECT_THROW(engine::BlackRunEndRight(0, 5, 40), EngineFatalError);
    EXPECT_THROW(engine::BlackRunEndDown(6, 5, 6), EngineFatalError);
    EXPECT_THROW(engine::PrevBlackUp(0, 40, 0), EngineFatalError);
}

TEST_F(PageBitmapTest, RowWalksMatchAPixelByPixelReading) {
    for (int32_t width : {1, 31, 32, 33, 95, 130}) {
        SCOPED_TRACE(width);
        TestPage page(width, 6);
        page.FillRandom(uint32_t(width), 45);
        // Row 0 ends in black and row 1 in white, so both kinds of walk meet the right edge. With
        // the padding dirtied, a walk that read past the width would give a different answer.
        page.Set(width - 1, 0);  // runs that touch the right edge
        page.Set(width - 1, 1, false);
        page.DirtyPadding();
        page.Load();
        for (int32_t y = 0; y < 6; y++) {
            for (int32_t x = 0; x < width; x++) {
                // The limits cover an empty range, a single pixel, a stop in a later word, the
                // exact width and one past the page, which must act like the width.
                for (int32_t limit : {x, x + 1, x + 40, width, width + 7}) {
                    int32_t cap = limit < width ? limit : width;
                    // A black start is already known to belong to the run, so the scan begins one
                    // further on; the loop then advances while the colour stays that of the start
                    // pixel.
                    int32_t c = x + (page.Get(x, y) ? 1 : 0);
                    while (c < cap && page.Get(c, y) != !page.Get(x, y)) c++;
                    // The clamp matters when the limit is x itself: a black start has already
                    // moved c to x + 1, yet the expected answer is x.
                    int32_t expected = c < cap ? c : cap;
                    if (page.Get(x, y)) {
                        ASSERT_EQ(expected, engine::BlackRunEndRight(y, x, limit))
                            << x << "," << y << " " << limit;
                    } else {
                        ASSERT_EQ(expected, engine::NextBlackRight(y, x, limit))
                            << x << "," << y << " " << limit;
                    }
                }
            }
        }
    }
}

TEST_F(PageBitmapTest, CountsAndClearingMatchAPixelByPixelReadingInsideThePage) {
    TestPage page(101, 9);
    page.FillRandom(11, 50);
    page.Load();
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; i++) {
        // Gives rows from -3 to 11 and, below, columns from -15 to 114, so rectangles overlap each
        // edge. The cast comes before the subtraction because the generator's values are unsigned
        // and would wrap instead of going negative. Ends may come out reversed, and such a
        // rectangle must count 0.
        int32_t y0 = int32_t(rng() % 15) - 3, y1 = int32_t(rng() % 15) - 3;
        int32_t x0 = int32_t(rng() % 130) - 15, x1 = int32_t(rng() % 130) - 15;
        int32_t expected = 0;
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++)
                expected += (x >= 0 && x < 101 && y >= 0 && y < 9) && page.Get(x, y);
        ASSERT_EQ(expected, engine::CountRectBlack(y0, x0, y1, x1))
            << y0 << " " << x0 << " " << y1 << " " << x1;
    }
    EXPECT_EQ(0, engine::CountRowBlack(-1, 0, 101));
    EXPECT_EQ(0, engine::CountRowBlack(9, 0, 101));

    // Rows -1 and 9 are off the page and must change nothing. The other spans are clipped: -10 to
    // 3 clears columns 0 to 2, and 99 to 500 clears columns 99 and 100.
    engine::ClearRowSpan(4, 20, 70);
    engine::ClearRowSpan(-1, 0, 101);
    engine::ClearRowSpan(9, 0, 101);
    engine::ClearRowSpan(5, -10, 3);
    engine::ClearRowSpan(6, 99, 500);
    for (int32_t y = 0; y < 9; y++) {
        for (int32_t x = 0; x < 101; x++) {
            // The TestPage still has the original pixels, so each pixel must match it unless one
            // of the three effective spans covers it.
            bool cleared = (y == 4 && x >= 20 && x < 70) || (y == 5 && x < 3) || (y == 6 && x >= 99);
            EXPECT_EQ(page.Get(x, y) && !cleared, engine::CountRowBlack(y, x, x + 1) == 1) << x << "," << y;
        }
    }
}

TEST_F(PageBitmapTest, ColumnCountsSampleEveryOtherRowAtLargeSpaces) {
    TestPage page(3, 40);
    page.FillRect(0, 0, 1, 40);                          // column 0 all black
    for (int32_t y = 0; y < 40; y += 2) page.Set(1, y);  // column 1 on even rows
    page.Load();
    // The tests use one space at which rows are sampled and one at which all are read; they do not
    // fix where between the two the change happens.
    const int32_t kSpace20 = 20 * 1024, kSpace10 = 10 * 1024;
    struct Case {
        const char* name;
        int32_t x, y0, y1, space, expected;
    };
    // Sampling reads every second row from y0 and scales the count up, so the result is an
    // estimate. Seven rows read rows 0, 2, 4 and 6, and 4 x 7/4 = 7. Eleven rows read 6 and double
    // them, giving 12, more than the range holds. Column 1 shows the bias: rows 0 to 9 hold 5
    // black pixels but give 10 when sampling starts on an even row, and rows 1 to 10 give 0.
    const Case kCases[] = {
        {"7 rows at space 20: 4 read, x7/4",     0, 0,  7,   kSpace20, 7 },
        {"5 rows: 3 read, x5/3",                 0, 0,  5,   kSpace20, 5 },
        {"9 rows: 5 read, x9/5",                 0, 0,  9,   kSpace20, 9 },
        {"3 rows are all read",                  0, 0,  3,   kSpace20, 3 },
        {"8 rows: 4 read, x2",                   0, 0,  8,   kSpace20, 8 },
        {"11 rows: 6 read, x2",                  0, 0,  11,  kSpace20, 12},
        {"even rows only, sampled on them",      1, 0,  10,  kSpace20, 10},
        {"even rows only, sampled between them", 1, 1,  11,  kSpace20, 0 },
        {"small space counts every row",         1, 1,  11,  kSpace10, 5 },
        {"clipped to the page",                  0, -5, 100, kSpace10, 40},
        {"column off the page",                  3, 0,  40,  kSpace10, 0 },
        {"empty range",                          0, 8,  8,   kSpace10, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, engine::CountColumnBlack(c.x, c.y0, c.y1, c.space));
    }
}

TEST_F(PageBitmapTest, SegmentGapsCountWhiteStepsAlongTheSegment) {
    TestPage page(200, 100);
    page.FillRect(10, 50, 190, 52);   // a horizontal bar, rows 50-51
    page.FillRect(100, 10, 102, 90);  // a vertical bar, columns 100-101
    page.FillRect(10, 50, 12, 52);
    page.Load();
    struct Case {
        const char* name;
        int32_t y0, x0, y1, x1, expected;
    };
    // One step is taken per pixel along the longer direction, looking a little to each side for
    // ink. Row 48 still reaches the bar at row 50, but row 47 does not, so its 20 steps all count.
    // At x = 105 the 80 steps lose the two that cross rows 50 and 51, leaving 78. At column 197
    // the page is white, yet the answer is 0, because steps whose window does not fit are not
    // counted.
    const Case kCases[] = {
        {"along the horizontal bar",              50, 10,  50, 190,  0   },
        {"just under it: the window reaches it",  48, 10,  48, 190,  0   },
        {"three rows under it",                   47, 20,  47, 40,   20  },
        {"along the vertical bar",                10, 100, 90, 100,  0   },
        {"parallel to it, ends swapped",          90, 105, 10, 105,  78  },
        {"across the bar: only its rows are ink", 40, 150, 60, 150,  18  },
        {"the diagonal takes the smaller count",  0,  0,   40, 40,   40  },
        {"a point",                               5,  5,   5,  5,    0   },
        {"window cut by the right edge",          0,  197, 30, 197,  0   },
        {"capped at 1024",                        0,  0,   0,  2000, 1024},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, engine::CountSegmentGaps(c.y0, c.x0, c.y1, c.x1));
    }
}

TEST_F(PageBitmapTest, ByteRegionsHoldThePagePixelsAndZerosOffThePage) {
    TestPage page(50, 20);
    page.FillRandom(9, 40);
    page.Load();
    struct Case {
        const char* name;
        int32_t row, column, rows, columns;
    };
    // A region may hang over the page or miss it entirely; pixels off the page read as 0. The
    // second case runs from row -4 to 25 and column -9 to 60 on a page of 20 rows and 50 columns.
    const Case kCases[] = {
        {"inside",                  3,  5,   10, 30},
        {"over every edge",         -4, -9,  30, 70},
        {"unaligned start, short",  7,  13,  2,  3 },
        {"wholly outside",          25, 60,  4,  4 },
 // Larger than an arena block: the bytes come from the heap uncleared.
        {"wholly left of the page", 0,  -80, 20, 40},
        {"left edge, rows below",   15, -3,  10, 60},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Both pointers must start null: the call fills them in and refuses a region that already
        // has pixels.
        engine::ByteRegion region{c.row, c.column, c.rows, c.columns, nullptr, nullptr};
        engine::ExtractRegionBytes(&region);
        for (int32_t i = 0; i < c.rows; i++) {
            // Rows lie one after another without gaps, one byte per pixel, so row i starts i *
            // columns bytes in.
            ASSERT_EQ(region.pixels + i * c.columns, region.rowStarts[i]);
            for (int32_t j = 0; j < c.columns; j++) {
                int32_t x = c.column + j, y = c.row + i;
                bool on = x >= 0 && x < 50 && y >= 0 && y < 20 && page.Get(x, y);
                ASSERT_EQ(on ? 1 : 0, region.rowStarts[i][j]) << x << "," << y;
            }
        }
        EXPECT_THROW(engine::ExtractRegionBytes(&region), EngineFatalError) << "already filled";
        // The caller owns both blocks, the pixels and the row table, and each needs its own free.
        // This follows the repeat call above, which needs the region still filled.
        engine::ArenaFree(&region.pixels);
        engine::ArenaFree(&region.rowStarts);
    }
    engine::ByteRegion empty{0, 0, 0, 5, nullptr, nullptr};
    EXPECT_THROW(engine::ExtractRegionBytes(&empty), EngineFatalError);
}

}  // namespace
