/*
 * Compares the engine's lists of vertical black runs with slower, plainer walks over the same
 * pixels. A test draws on a TestPage and loads it, after which the run list is already there to
 * read, and ListedRuns turns it into tuples that compare directly with ReferenceRuns or with
 * literal expectations. The page list and its count are shared engine state, so tests that need a
 * fresh scan release the list first. Page runs that touch the bottom row are left out, whereas the
 * separate list for text line images keeps them.
 */
#include "engine/core/runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "engine/core/fatal.h"
#include "testpage.h"

namespace {

using enginetest::EngineCoreTest;
using enginetest::TestPage;
using ColumnRun = std::tuple<int32_t, int32_t, int32_t>;  // x, top, end

class VerticalRunsTest : public EngineCoreTest {};

// The page's runs the obvious way: walk every column with the pixel queries.
std::vector<ColumnRun> ReferenceRuns() {
    const engine::PageBitmap& p = engine::CurrentPage();
    std::vector<ColumnRun> runs;
    for (int32_t x = 0; x < p.width; x++) {
        // Both queries take row, column and limit, and return a row at or past the limit when they
        // find nothing before it. A run that reaches the bottom ends the column unrecorded: with
        // height 10 and ink on rows 1-2 and 6-9, the first run gives (1, 3), the second ends at 10
        // and the loop breaks. Continuing from y = end makes progress, because that row is white.
        for (int32_t y = 0;;) {
            int32_t top = engine::NextBlackDown(y, x, p.height);
            if (top >= p.height) break;
            int32_t end = engine::BlackRunEndDown(top, x, p.height);
            if (end >= p.height) break;
            runs.emplace_back(x, top, end);
            y = end;
        }
    }
    return runs;
}

std::vector<ColumnRun> ListedRuns() {
    std::vector<ColumnRun> runs;
    const engine::VerticalRun* r = engine::VerticalRunList();
    // A count of 0 or -1 skips the loop, so a null list is not read.
    for (int32_t i = 0; i < engine::VerticalRunCount(); i++) {
        EXPECT_EQ(0, r[i].startsOnLine + r[i].endsOnLine + r[i].liesOnLine) << "flags start at 0";
        runs.emplace_back(r[i].x, r[i].top, r[i].end);
    }
    return runs;
}

// The scan's callback receives only a flag, so its counter and its stopping point live in globals.
// Each test that uses them must set both before scanning.
int32_t gPolls;
int32_t gStopAtPoll;
int32_t StopAfterSomePolls(int32_t flag) {
    EXPECT_EQ(1, flag);
    // Returning 1 lets the scan go on and 0 cancels it. With gStopAtPoll at 3, the first two calls
    // return 1 and the third returns 0.
    return ++gPolls >= gStopAtPoll ? 0 : 1;
}

TEST_F(VerticalRunsTest, EdgePagesGiveTheDocumentedRuns) {
    struct Case {
        const char* name;
        int32_t width, height;
        void (*draw)(TestPage&);
        std::vector<ColumnRun> expected;
    };
    // Rectangles are left, top, right, bottom with the last two exclusive, like a run's end. On
    // the 30-row page, ink down to row 28 ends at 29 and is listed, while ink on row 29 would end
    // at 30 and is not. That is also why the one-row page has no runs.
    const Case kCases[] = {
        {"white page",                                       40, 30, [](TestPage&) {},                               {}                                              },
        {"ink only on the bottom row",                       40, 30, [](TestPage& p) { p.FillRect(0, 29, 40, 30); }, {}                                              },
        {"column black down to row H - 2",
         40,                                                     30,
         [](TestPage& p) { p.FillRect(7, 0, 8, 29); },
         {{7, 0, 29}}                                                                                                                                                },
        {"column black to the bottom",                       40, 30, [](TestPage& p) { p.FillRect(7, 3, 8, 30); },   {}                                              },
        {"a run ends the column when it reaches the bottom",
         5,                                                      10,
         [](TestPage& p) {
             p.FillRect(2, 1, 3, 3);
             p.FillRect(2, 6, 3, 10);
         },                                                                                                          {{2, 1, 3}}                                     },
        {"one-row page",                                     33, 1,  [](TestPage& p) { p.FillRect(0, 0, 33, 1); },   {}                                              },
        {"runs on both sides of a word boundary",
         70,                                                     4,
         [](TestPage& p) {
             // Columns 31 and 32, and 63 and 64, fall in different 32-bit words, so runs must come
             // out in column order across both borders.
             p.FillRect(31, 0, 33, 2);
             p.FillRect(63, 1, 65, 3);
         },                                                                                                          {{31, 0, 2}, {32, 0, 2}, {63, 1, 3}, {64, 1, 3}}},
        {"runs across a 32-row block",                       2,  80, [](TestPage& p) { p.FillRect(1, 30, 2, 70); },  {{1, 30, 70}}                                   },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestPage page(c.width, c.height);
        c.draw(page);
        page.Load();
        EXPECT_EQ(c.expected, ListedRuns());
    }
}

TEST_F(VerticalRunsTest, WordWiseScanMatchesTheColumnWalk) {
    const int32_t kWidths[] = {1, 31, 32, 33, 64, 100, 300, 520};  // the last two span several strips
    const int32_t kHeights[] = {1, 2, 31, 32, 33, 70};
    for (int32_t w : kWidths) {
        for (int32_t h : kHeights) {
            for (int density : {10, 50, 90}) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << density << "% ink");
                TestPage page(w, h);
                // The first argument differs for each combination, for example 33 * 1000 + 32 * 10
                // + 50 = 33370, so the pages are not all filled from one value.
                page.FillRandom(uint32_t(w * 1000 + h * 10 + density), density);
                page.DirtyPadding();
                page.Load();
                // ASSERT stops at the first page that differs; later ones would only add long list
                // dumps.
                ASSERT_EQ(ReferenceRuns(), ListedRuns());
            }
        }
    }
}

TEST_F(VerticalRunsTest, ListingIntoASmallBufferStillCountsEveryRun) {
    TestPage page(50, 40);
    page.FillRandom(21, 40);
    page.Load();
    std::vector<ColumnRun> all = ReferenceRuns();
    // Guarantees far more runs than the ten records offered below.
    ASSERT_GT(all.size(), 100u);
    std::vector<engine::VerticalRun> some(10);
    // The return value is the full count, not the number written; only the first 10 runs are
    // stored.
    EXPECT_EQ(int32_t(all.size()), engine::ListVerticalRuns(some.data(), 10, nullptr));
    for (int i = 0; i < 10; i++) EXPECT_EQ(all[i], ColumnRun(some[i].x, some[i].top, some[i].end));
    // A null buffer only counts, whatever capacity is passed with it.
    EXPECT_EQ(int32_t(all.size()), engine::ListVerticalRuns(nullptr, 1000, nullptr));
}

TEST_F(VerticalRunsTest, APageWithMoreRunsThanTheFirstListIsScannedAgainIntoAnExactList) {
    // Ink on every even row: 600 runs in each of 500 columns.
    TestPage page(500, 1200);
    // The last inked row is 1198, so its run ends at 1199, short of the height, and is counted
    // with the rest.
    for (int32_t y = 0; y < 1200; y += 2) page.FillRect(0, y, 500, y + 1);
    page.Load();
    ASSERT_EQ(300000, engine::VerticalRunCount());
    // The first list must be too small, or the second scan would not be exercised.
    ASSERT_GT(300000, engine::kFirstRunListRecords);
    EXPECT_EQ(ReferenceRuns(), ListedRuns());
}

TEST_F(VerticalRunsTest, ACancelledScanLeavesNoListAndACountOfMinusOne) {
    TestPage page(500, 1200);
    for (int32_t y = 0; y < 1200; y += 2) page.FillRect(0, y, 500, y + 1);
    page.Load();
    struct Case {
        const char* name;
        int32_t stopAt;
    };
    // The first scan polls 500 times, once for each column, so poll 503 falls on the third column
    // of the second scan.
    const Case kCases[] = {
        {"in the first scan",  3      },
        {"in the second scan", 500 + 3}
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Loading has already built a list, and an existing list would be kept without a single
        // poll.
        engine::ReleaseVerticalRuns();
        gPolls = 0;
        gStopAtPoll = c.stopAt;
        EXPECT_EQ(engine::kRunScanCancelled, engine::CountVerticalRuns(StopAfterSomePolls));
        EXPECT_EQ(c.stopAt, gPolls) << "polled once per column";
        EXPECT_EQ(nullptr, engine::VerticalRunList());
        EXPECT_EQ(-1, engine::VerticalRunCount());
        // A cancelled scan does not block a later one: null means success, and the count of -1 is
        // replaced.
        EXPECT_EQ(nullptr, engine::CountVerticalRuns(nullptr));
        EXPECT_EQ(300000, engine::VerticalRunCount());
    }
}

TEST_F(VerticalRunsTest, AnExistingListIsKeptWithoutAScan) {
    TestPage page(20, 20);
    page.FillRect(3, 3, 4, 9);
    page.Load();
    const engine::VerticalRun* list = engine::VerticalRunList();
    gPolls = 0;
    // Any poll would cancel at once, so a rescan could not go unnoticed.
    gStopAtPoll = 1;
    EXPECT_EQ(nullptr, engine::CountVerticalRuns(StopAfterSomePolls));
    EXPECT_EQ(0, gPolls);
    EXPECT_EQ(list, engine::VerticalRunList());
    // Releasing twice is allowed, and the count is then 0 rather than the -1 of a cancelled scan.
    engine::ReleaseVerticalRuns();
    engine::ReleaseVerticalRuns();
    EXPECT_EQ(0, engine::VerticalRunCount());
}

TEST_F(VerticalRunsTest, ScanningWithoutAPageIsFatal) {
    EXPECT_THROW(engine::ListVerticalRuns(nullptr, 0, nullptr), engine::EngineFatalError);
}

TEST_F(VerticalRunsTest, TextLineImagesListRunsThatReachTheBottomToo) {
    // Heights that end inside a word and on a word's last bit.
    for (int32_t height : {9, 32, 64}) {
        SCOPED_TRACE(height);
        TestPage drawn(45, height);
        drawn.FillRandom(uint32_t(height), 50);
        drawn.FillRect(40, 0, 41, height);  // a column black from top to bottom
        drawn.FillRect(41, height - 3, 42, height);
        // 45 columns need two 32-bit words per row, with the lowest bit leftmost: column 40 is bit
        // 8 of the row's second word.
        std::vector<uint32_t> rows(size_t(height) * 2);
        engine::PageBitmap image;
        engine::InitBitImageHeader(&image, rows.data(), 45, height, engine::kTextLineImageName);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < 45; x++)
                if (drawn.Get(x, y)) rows[size_t(y) * 2 + size_t(x / 32)] |= 1u << (x % 32);

        // ReferenceRuns does not fit here, since it reads the current page and drops runs at the
        // bottom. This walk lets a run end at height itself.
        std::vector<ColumnRun> expected;
        for (int32_t x = 0; x < 45; x++) {
            for (int32_t y = 0; y < height;) {
                if (!drawn.Get(x, y)) {
                    y++;
                    continue;
                }
                int32_t top = y;
                while (y < height && drawn.Get(x, y)) y++;
                expected.emplace_back(x, top, y);
            }
        }
        ASSERT_EQ(int32_t(expected.size()), engine::ListImageVerticalRuns(image));
        std::vector<ColumnRun> got;
        for (int32_t i = 0; i < engine::ImageRunCount(); i++) {
            const engine::ImageRun& r = engine::ImageRunList()[i];
            EXPECT_EQ(0, r.label + r.cut);
            got.emplace_back(r.x, r.top, r.end);
        }
        EXPECT_EQ(expected, got);
        // Checked on its own, so that the full-height run cannot be missing from both lists
        // unnoticed.
        EXPECT_NE(std::find(got.begin(), got.end(), ColumnRun(40, 0, height)), got.end());
    }
    engine::ReleaseTextLineImageRuns();
    EXPECT_EQ(0, engine::ImageRunCount());
    EXPECT_EQ(nullptr, engine::ImageRunList());
}

}  // namespace
