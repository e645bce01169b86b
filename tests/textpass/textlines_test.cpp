// From character boxes to text lines: boxes without ink of their own, rows of
// dots, and lines grown from the tallest box, clear of the staves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testpage.h"
#include "text/textlines.h"
#include "textpages.h"

namespace textlines_test {

using enginetest::TestPage;
using textpages::kDpi;

// The right and bottom edges are exclusive: a box at 100 with width 10 ends at 110, so the gap
// between two boxes is the next left minus the previous right, the sum the cases below rely on.
TextCharBox Box(int left, int top, int width, int height, uint8_t density = 100) {
    return TextCharBox{left, int16_t(left + width), int16_t(top), int16_t(top + height), density};
}

TEST(DropSparseBoxesTest, OnlyInkWhollyInsideTheBoxCounts) {
    // A 10 x 10 box at (100, 100): its window is 12 x 12 = 144 pixels, and
    // 12 % of it (the threshold of a box neither tall nor wide) is 18 pixels.
    struct Case {
        const char* name;
        int innerPixels;
        bool reachOut;  // a stroke from the inner ink leaves the window
        bool kept;
    };
    const Case cases[] = {
        {"18 inner pixels stay",                      18, false, true },
        {"17 inner pixels go",                        17, false, false},
        {"ink running out of the box does not count", 40, true,  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page(300, 300);
        // Pixels fill rows of eight from (101, 101), so they touch neither the box edge nor its
        // window: 18 pixels make two full rows and two pixels of a third.
        for (int k = 0; k < c.innerPixels; k++) page.Set(101 + k % 8, 101 + k / 8);
        // The stroke runs along the top row of the inner pixels and out past the window, which
        // ends near column 110. All 40 pixels connect to it, so none count, although 40 is well
        // above the 18 needed.
        if (c.reachOut) page.FillRect(101, 101, 200, 102);
        TextCharBox boxes[] = {Box(100, 100, 10, 10), Box(200, 200, 4, 4)};
        page.FillRect(200, 200, 204, 204);  // a solid neighbour that always stays
        int count = 2;
        DropSparseBoxes(textpages::ImageOf(page), boxes, &count);
        // This has to be an ASSERT: the next line indexes with count - 1, which would be out of
        // range if both boxes were dropped.
        ASSERT_EQ(c.kept ? 2 : 1, count);
        EXPECT_EQ(200, boxes[count - 1].left);  // the neighbour moved down unharmed
        // The 4 x 4 neighbour is measured in a 6 x 6 window, so its 16 ink pixels give 1600 / 36 =
        // 44 percent, replacing the 100 that Box put in.
        EXPECT_EQ(100 * 16 / 36, boxes[count - 1].density);
        if (c.kept) {
            // 18 pixels of 144 are 12.5 percent, stored truncated.
            EXPECT_EQ(12, boxes[0].density);
        }
    }
}

TEST(ClearConnectedInkTest, ReachesAsFarAsItsChainsAndNoFurther) {
    InkWindow w;
    w.width = 700;
    w.height = 3;
    w.pixels.assign(size_t(w.width * w.height), 0);
    // The row has to be longer than kClearInkReach + 1 pixels, or the clearing would reach its end
    // and the limit would go untested.
    for (int x = 0; x < 600; x++) w.At(x, 1) = 1;
    w.At(650, 1) = 1;  // not connected
    ClearConnectedInk(w, 0, 1, 0);
    int left = 0;
    // Pixels are 0 or 1, so the sum is the number of ink pixels left; the final + 1 in the
    // expected value is the lone pixel at 650.
    for (uint8_t p : w.pixels) left += p;
    // The start and the kClearInkReach pixels after it are cleared.
    EXPECT_EQ(600 - (kClearInkReach + 1) + 1, left);
    EXPECT_EQ(1, w.At(kClearInkReach + 1, 1));
    EXPECT_EQ(0, w.At(kClearInkReach, 1));
}

TEST(RemoveDotRunsTest, RowsOfMoreThanFourDotsGoButTheirAnchor) {
    struct Case {
        const char* name;
        int dots;
        int gap;
        int expected;
    };
    // Dots of 8 x 8 (dpi/20 is 15): gaps below dpi/5 (60) chain.
    const Case cases[] = {
        {"five dots keep the first", 5, 20, 1},
        {"four dots stay",           4, 20, 4},
        {"five dots too far apart",  5, 60, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextCharBox> boxes;
        // Its right edge is 50 pixels from the first dot, close enough to chain, but at 40 x 40 it
        // is too large to count as a dot.
        boxes.push_back(Box(10, 10, 40, 40));  // a letter before the row stays
        // The pitch is dot width plus gap: a gap of 20 puts the lefts at 100, 128, 156 and so on.
        // The gap of 60 sits exactly on the limit, which no longer chains.
        for (int k = 0; k < c.dots; k++) boxes.push_back(Box(100 + k * (8 + c.gap), 40, 8, 8));
        int count = int(boxes.size());
        RemoveDotRuns(boxes.data(), &count, kDpi);
        EXPECT_EQ(c.expected + 1, count);
        EXPECT_EQ(10, boxes[0].left);
        EXPECT_EQ(100, boxes[1].left);
    }
}

// The lines as lists of the lefts of their boxes.
std::vector<std::vector<int>> Lines(std::vector<TextCharBox> boxes, const std::vector<StaveRecord>& staves) {
    // FindTextLines reorders the boxes in place and may lower the count, so this helper takes its
    // own copy of the list and the const case tables stay unchanged.
    int count = int(boxes.size()), lineCount = 0;
    std::vector<TextLineRecord> lines(kMaxTextLines);
    TextPageImage page;
    page.width = 2400;
    page.height = 3000;
    page.dpi = kDpi;
    FindTextLines(boxes.data(), &count, lines.data(), &lineCount, staves.data(), int(staves.size()), page);
    std::vector<std::vector<int>> out;
    int first = 0;
    for (int l = 0; l < lineCount; l++) {
        out.emplace_back();
        // A line record holds only its end index; its boxes start where the previous line ended.
        // Ends of 2 and 3 mean boxes 0 and 1, then box 2.
        for (int i = first; i < lines[size_t(l)].end; i++) out.back().push_back(boxes[size_t(i)].left);
        first = lines[size_t(l)].end;
    }
    // The lines must cover the remaining boxes without leftovers, so the last end equals the
    // count, also when both are 0.
    EXPECT_EQ(first, count);
    return out;
}

StaveRecord StaveAt(int left, int top, int system) {
    StaveRecord s{};
    s.left = int16_t(left);
    s.right = 2200;
    s.top = int16_t(top);
    s.bottom = int16_t(top + 80);
    s.lineCount = 5;
    s.system = int16_t(system);
    return s;
}

TEST(FindTextLinesTest, LinesGrowFromTheTallestBoxWithinTheirLimits) {
    using L = std::vector<std::vector<int>>;
    const std::vector<StaveRecord> none;
    // This stave covers columns 400 to 2200 and rows 1000 to 1080. Letters at row 1100 lie 20
    // below it and get the narrower limit: 520 to 550 is a gap of 30 and joins, 551 splits. In the
    // name case the gap from 390 to 402 is only 12, yet the box at 402 starts past the stave's
    // left and is cut off.
    const std::vector<StaveRecord> stave = {StaveAt(400, 1000, 0)};
    struct Case {
        const char* name;
        std::vector<TextCharBox> boxes;
        const std::vector<StaveRecord>* staves;
        // Lines are listed in the order they are grown, tallest starting box first, not by
        // position. In the last case the 20 high shape at 124 therefore comes before the 5 high
        // mark at 126, although the mark lies higher and has no stem in the first line to join
        // through.
        L expected;
    };
    // Letters 30 high: beside a stave words join across a gap of up to 30,
    // away from staves across 45.
    const Case cases[] = {
        {"no staves: 45 joins",                                   {Box(100, 100, 20, 30), Box(165, 100, 20, 30)},   &none,  L{{100, 165}}  },
        {"no staves: 46 splits",                                  {Box(100, 100, 20, 30), Box(166, 100, 20, 30)},   &none,  L{{100}, {166}}},
        {"beside a stave: 30 joins",                              {Box(500, 1100, 20, 30), Box(550, 1100, 20, 30)}, &stave, L{{500, 550}}  },
        {"beside a stave: 31 splits",
         {Box(500, 1100, 20, 30), Box(551, 1100, 20, 30)},
         &stave,
         L{{500}, {551}}                                                                                                                   },
        {"a name ends at the stave's left",
         {Box(340, 1020, 20, 30), Box(370, 1020, 20, 30), Box(402, 1020, 20, 30)},
         &stave,
         L{{340, 370}, {402}}                                                                                                              },
        {"the tallest box anchors; boxes come out left to right",
         {Box(200, 100, 20, 20), Box(130, 95, 20, 30), Box(160, 100, 20, 20)},
         &none,
         L{{130, 160, 200}}                                                                                                                },
        {"a trailing hyphen joins beyond the gap",
         {Box(500, 1100, 20, 30), Box(560, 1112, 10, 3)},
         &stave,
         L{{500, 560}}                                                                                                                     },
        {"a hyphen with a box between stays apart",
         {Box(500, 1100, 20, 30), Box(580, 1112, 10, 3), Box(560, 1112, 3, 4)},
         &stave,
         L{{500}, {560}, {580}}                                                                                                            },
        {"the dot of an i joins once its stem is in the line",
         {Box(100, 100, 20, 30), Box(125, 88, 5, 5), Box(124, 100, 8, 30)},
         &none,
         L{{100, 124, 125}}                                                                                                                },
        {"a mark above belongs to the shape in its columns",
         {Box(100, 100, 20, 30), Box(126, 88, 4, 5), Box(124, 160, 8, 20)},
         &none,
         L{{100}, {124}, {126}}                                                                                                            },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Lines(c.boxes, *c.staves));
    }
}

TEST(FindTextLinesTest, StopsAtTheLineLimitAndDropsTheRest) {
    std::vector<TextCharBox> boxes;
    // Boxes 5 high at a pitch of 10 leave 5 blank rows between them, so each forms a line of its
    // own and five are left over at the limit.
    for (int k = 0; k < kMaxTextLines + 5; k++) boxes.push_back(Box(100, 10 + 10 * k, 20, 5));
    int count = int(boxes.size()), lineCount = 0;
    std::vector<TextLineRecord> lines(kMaxTextLines);
    TextPageImage page;
    page.width = 400;
    page.height = 4000;
    page.dpi = kDpi;
    FindTextLines(boxes.data(), &count, lines.data(), &lineCount, nullptr, 0, page);
    EXPECT_EQ(kMaxTextLines, lineCount);
    // The count shrinks with the lines: boxes that got no line are cut from the list, so no index
    // beyond the last line's end stays in use.
    EXPECT_EQ(kMaxTextLines, count);
    EXPECT_EQ(5, lines[0].height);
}

}  // namespace textlines_test
